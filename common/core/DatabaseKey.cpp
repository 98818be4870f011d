/*
 * Makes a new random key, judges a key a person gives, and changes the key of a school kept in a
 * file. changeSchoolDatabaseKey checks the new key, then hands rekeyDatabaseFile a storeKey
 * callback that writes the key to the settings and reads it back, and maps the rekey's outcome to
 * a KeyChange. knownDatabaseKeys lists, from the same settings, the keys to try on an older
 * backup.
 */
#include "common/core/DatabaseKey.h"

#include "common/core/DatabaseFile.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/School.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/SchoolSettings.h"

#include <sodium.h>

namespace orvane {

namespace {

// The blanks the settings reader trims from a value's ends.
bool isAsciiBlank(QChar c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

} // namespace

QString newDatabaseKey() {
    if (sodium_init() < 0)
        return QString();
    // The 16 raw bytes become 32 hex digits and are wiped afterwards so they do not stay on the
    // stack.
    unsigned char bytes[NewDatabaseKeyBytes];
    randombytes_buf(bytes, sizeof bytes);
    const QString key =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
    sodium_memzero(bytes, sizeof bytes);
    return key;
}

QString databaseKeyProblem(const QString &key) {
    if (key.isEmpty())
        return QStringLiteral("数据库密码不能为空。");
    if (key.size() > MaxDatabaseKeyLength)
        return QStringLiteral("数据库密码太长 (最多 %1 个字符)。").arg(MaxDatabaseKeyLength);
    for (const QChar c : key) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return QStringLiteral("数据库密码里不能有换行等控制字符。");
    }
    // The loop above already refused tab, vertical tab and form feed, which are control
    // characters, so this catches a space. key is known to be non-empty here, so front() and
    // back() are valid.
    if (isAsciiBlank(key.front()) || isAsciiBlank(key.back()))
        return QStringLiteral("数据库密码的开头和结尾不能是空格。");
    if (!fitsGbk(key))
        return QStringLiteral("数据库密码里有设置文件 (GBK) 存不下的字符。");
    return QString();
}

KeyChangeResult changeSchoolDatabaseKey(const QString &appDir, const QString &newKey) {
    if (School(appDir).onServer())
        return {KeyChange::OnServer, QStringLiteral("the school is on a server")};
    if (const QString problem = databaseKeyProblem(newKey); !problem.isEmpty())
        return {KeyChange::Failed, problem};
    const SchoolSettings settings(appDir);
    const QString oldKey = settings.databasePassword();
    // The raw stored value, kept so it can be written back exactly when the read-back fails;
    // oldKey is used only when no value is stored.
    const std::optional<QString> stored = settings.whole(setting::Password);
    QString storeError;
    // rekeyDatabaseFile calls this after the new file is in place. Returning false makes it put
    // the old file back (NotStored), or report Broken when it cannot.
    const auto storeKey = [&] {
        if (!settings.write({settingChange(setting::Password, newKey)}, &storeError))
            return false;
        if (settings.databasePassword() == newKey)
            return true;
        // The file gives the key back otherwise than it was written: the former value again.
        storeError =
            QStringLiteral("%1 does not give the new key back as it was written").arg(settings.file());
        settings.write({settingChange(setting::Password, stored.value_or(oldKey))});
        return false;
    };
    QString error;
    switch (rekeyDatabaseFile(schoolDatabaseFile(appDir), oldKey, newKey, storeKey, &error)) {
    case RekeyResult::Rekeyed:
        return {KeyChange::Changed, QString()};
    case RekeyResult::InUse:
        return {KeyChange::InUse, error};
    case RekeyResult::WrongKey:
    case RekeyResult::Failed:
        return {KeyChange::Failed, error};
    case RekeyResult::NotStored:
        return {KeyChange::Failed, error + QStringLiteral(": ") + storeError};
    case RekeyResult::Broken:
        return {KeyChange::Broken, error + QStringLiteral(": ") + storeError};
    }
    // Reached only for a value outside the enum.
    return {KeyChange::Failed, error};
}

QStringList knownDatabaseKeys(const QString &appDir) {
    const SchoolSettings settings(appDir);
    // Example: Password "abc" and FileKey "abc" give ["abc", ""]. The empty key always comes last
    // and appears once.
    QStringList keys{settings.databasePassword()};
    if (settings.whole(setting::FileKey).has_value()) {
        const QString fileKey = settings.value(setting::FileKey);
        if (!keys.contains(fileKey))
            keys << fileKey;
    }
    if (!keys.contains(QString()))
        keys << QString();
    return keys;
}

} // namespace orvane
