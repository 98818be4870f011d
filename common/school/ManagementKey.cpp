#include "common/school/ManagementKey.h"

#include "common/core/Database.h"
#include "common/core/PasswordHash.h"
#include "common/core/School.h"
#include "common/core/SchoolSettings.h"

namespace orvane::school {

QByteArray withManagementKey(const QByteArray &settings, const QByteArray &value) {
    return withSettings(settings, {settingChange(setting::ManagementKey, QString::fromLatin1(value))});
}

std::optional<QString> readManagementKey(FILE *in, QString *error) {
    QByteArray line;
    bool ended = false;
    // One byte over the limit (and a line end) is enough to know the line is too long.
    for (int c; line.size() <= MaxManagementKeyBytes + 1 && (c = std::fgetc(in)) != EOF;) {
        if (c == '\n') {
            ended = true;
            break;
        }
        line += static_cast<char>(c);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > MaxManagementKeyBytes) {
        *error = QStringLiteral("the password is longer than %1 bytes; nothing was changed.")
                     .arg(MaxManagementKeyBytes);
        return std::nullopt;
    }
    if (!ended && std::ferror(in)) {
        *error = QStringLiteral("cannot read the password");
        return std::nullopt;
    }
    return QString::fromLocal8Bit(line);
}

bool setManagementKey(const QString &dir, const QString &password, QString *error) {
    const QString hash = hashPassword(password);
    if (hash.isEmpty()) {
        *error = QStringLiteral("cannot hash the key");
        return false;
    }
    // The school's key lives in its table Setting (the one every PC asks) when the school's
    // database opens, its values first taken over from the file when the table holds none; the
    // file keeps its copy. A school whose database does not open yet has the file's alone.
    SchoolSettings settings(dir);
    const School school(dir);
    Database db;
    if (!school.databaseMissing() && school.open(db) && adoptSchoolSettings(db, settings))
        return settings.writeSchool(db, {settingChange(setting::ManagementKey, hash)}, error);
    return settings.write({settingChange(setting::ManagementKey, hash)}, error);
}

} // namespace orvane::school
