#include "tools/ManagementKey.h"

#include "common/core/AtomicFile.h"
#include "common/core/PasswordHash.h"
#include "common/core/Paths.h"
#include "common/core/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

namespace orvane::tools {

namespace {

// Section and key names are ASCII; a GBK trail byte never starts a line, so lines can be
// examined byte-wise.
QByteArray lowerTrimmed(const QByteArray &b) { return b.trimmed().toLower(); }

bool isSectionLine(const QByteArray &line, QByteArray *name) {
    const QByteArray t = line.trimmed();
    if (!t.startsWith('['))
        return false;
    const qsizetype end = t.indexOf(']');
    if (end < 0)
        return false;
    *name = lowerTrimmed(t.mid(1, end - 1));
    return true;
}

} // namespace

QByteArray withManagementKey(const QByteArray &settings, const QByteArray &value) {
    QList<QByteArray> lines = settings.split('\n');
    const bool crlf = settings.contains("\r\n");
    const QByteArray eol = crlf ? "\r" : "";
    const QByteArray keyLine = "key=" + value;
    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray name;
        if (isSectionLine(lines[i], &name)) {
            if (section >= 0)
                break; // the [KEY] section ended without the key
            if (name == "key")
                section = i;
            continue;
        }
        if (section < 0)
            continue;
        const qsizetype eq = lines[i].indexOf('=');
        if (eq > 0 && lowerTrimmed(lines[i].left(eq)) == "key") {
            lines[i] = keyLine + (lines[i].endsWith('\r') ? "\r" : "");
            return lines.join('\n');
        }
    }
    if (section >= 0) {
        lines.insert(section + 1, keyLine + eol);
        return lines.join('\n');
    }
    QByteArray out = settings;
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += eol + "\n";
    out += "[KEY]" + eol + "\n" + keyLine + eol + "\n";
    return out;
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
        *error = QStringLiteral("the password is longer than %1 bytes; nothing was changed.").arg(MaxManagementKeyBytes);
        return std::nullopt;
    }
    if (!ended && std::ferror(in)) {
        *error = QStringLiteral("cannot read the password");
        return std::nullopt;
    }
    return QString::fromLocal8Bit(line);
}

bool setManagementKey(const QString &dir, const QString &password, QString *error) {
    const QString file = settingsFile(dir);
    const QFileInfo info(file);
    QByteArray current;
    if (info.exists()) {
        const auto bytes = readRegularFile(file, SettingsFileCap);
        if (!bytes) {
            *error = QStringLiteral("cannot read %1").arg(file);
            return false;
        }
        current = *bytes;
    } else if (!QFileInfo(info.absolutePath()).isDir()) {
        *error = QStringLiteral("%1 does not exist").arg(info.absolutePath());
        return false;
    }
    const QString hash = hashPassword(password);
    if (hash.isEmpty()) {
        *error = QStringLiteral("cannot hash the key");
        return false;
    }
    // The settings file holds the database password: only its owner may read it.
    if (!writeFileAtomically(file, withManagementKey(current, hash.toLatin1()), FileAccess::OwnerOnly)) {
        *error = QStringLiteral("cannot write %1").arg(file);
        return false;
    }
    return true;
}

} // namespace orvane::tools
