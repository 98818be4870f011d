#include "common/core/SettingsWriter.h"

#include "common/core/AtomicFile.h"
#include "common/core/Gbk.h"
#include "common/core/SafeFile.h"

#include <QFileInfo>

namespace orvane {

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

// Section and key names are ASCII, and so are "[", "=" and the line ends; a line never
// starts inside a double-byte character, so lines can be examined byte-wise in GBK too.
QByteArray lowerTrimmed(const QByteArray &b) { return b.trimmed().toLower(); }

bool isSectionLine(const QByteArray &line, QByteArray *name) {
    const QByteArray t = line.trimmed();
    if (!t.startsWith('['))
        return false;
    const qsizetype end = t.indexOf(']');
    if (end <= 0)
        return false;
    *name = lowerTrimmed(t.mid(1, end - 1));
    return true;
}

bool isSettingLine(const QByteArray &line) {
    const QByteArray t = line.trimmed();
    return !t.isEmpty() && !t.startsWith(';') && !t.startsWith('#');
}

QByteArray applyOne(const QByteArray &file, const SettingChange &c, bool utf8) {
    QString value = c.value;
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    const QByteArray encodedKey = c.key.toLatin1();
    const QByteArray line =
        encodedKey + '=' + (utf8 ? value.toUtf8() : toGbk(value));
    const QByteArray wantSection = c.section.trimmed().toLatin1().toLower();
    const QByteArray wantKey = c.key.trimmed().toLatin1().toLower();
    const QByteArray eol = file.contains("\r\n") ? "\r" : "";

    QList<QByteArray> lines = file.split('\n');
    bool inSection = false;      // in a section of that name (a name may come back later)
    bool inFirst = false;        // in the first section of that name, which takes a new key
    qsizetype insertAfter = -1;  // its last setting line, or its header
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray name;
        if (isSectionLine(lines[i], &name)) {
            inSection = name == wantSection;
            inFirst = inSection && insertAfter < 0;
            if (inFirst)
                insertAfter = i;
            continue;
        }
        if (!inSection)
            continue;
        // A line without "=" is a key without a value, as the reader has it.
        const qsizetype eq = lines[i].indexOf('=');
        if (lowerTrimmed(eq < 0 ? lines[i] : lines[i].left(eq)) == wantKey) {
            lines[i] = line + (lines[i].endsWith('\r') ? "\r" : "");
            return lines.join('\n');
        }
        if (inFirst && isSettingLine(lines[i]))
            insertAfter = i;
    }
    if (insertAfter >= 0) {
        lines.insert(insertAfter + 1, line + eol);
        return lines.join('\n');
    }
    QByteArray out = file;
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += eol + "\n";
    out += '[' + c.section.toLatin1() + ']' + eol + "\n" + line + eol + "\n";
    return out;
}

} // namespace

QByteArray withSettings(const QByteArray &file, const QList<SettingChange> &changes) {
    // The reader takes the byte-order mark off before it reads the first line.
    const bool utf8 = file.startsWith(Bom);
    QByteArray out = utf8 ? file.mid(Bom.size()) : file;
    for (const SettingChange &c : changes)
        out = applyOne(out, c, utf8);
    return utf8 ? Bom + out : out;
}

bool writeSettings(const QString &path, const QList<SettingChange> &changes, QString *error) {
    QString ignored;
    if (!error)
        error = &ignored;
    const QFileInfo info(path);
    QByteArray current;
    if (info.exists()) {
        const std::optional<QByteArray> bytes = readRegularFile(path, SettingsFileCap);
        if (!bytes) {
            *error = QStringLiteral("无法读取 %1").arg(path);
            return false;
        }
        current = *bytes;
    } else if (!QFileInfo(info.absolutePath()).isDir()) {
        *error = QStringLiteral("%1 不存在").arg(info.absolutePath());
        return false;
    }
    if (!writeFileAtomically(path, withSettings(current, changes), FileAccess::OwnerOnly)) {
        *error = QStringLiteral("无法写入 %1").arg(path);
        return false;
    }
    return true;
}

} // namespace orvane
