#include "common/core/SettingsWriter.h"

#include "common/core/AtomicFile.h"
#include "common/core/Gbk.h"
#include "common/core/SafeFile.h"

#include <QFileInfo>

#include <utility>

namespace orvane {

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

// Section and key names are ASCII, and so are "[", "=" and the line ends; a line never
// starts inside a double-byte character, so lines can be examined byte-wise in GBK too.
QByteArray lowerTrimmed(const QByteArray &b) {
    return b.trimmed().toLower();
}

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

// A line of the file and the line end that follows it ("" after the last line). A line ends
// at a line feed, a carriage return, or both together, exactly where the reader (readSetting)
// ends it: a lone carriage return ends a line as well.
struct Line {
    QByteArray text;
    QByteArray end;
};

QList<Line> splitLines(const QByteArray &file) {
    QList<Line> lines;
    qsizetype pos = 0;
    for (;;) {
        qsizetype eol = pos;
        while (eol < file.size() && file[eol] != '\n' && file[eol] != '\r')
            ++eol;
        Line l{file.mid(pos, eol - pos), {}};
        if (eol < file.size())
            l.end =
                file.mid(eol, file[eol] == '\r' && eol + 1 < file.size() && file[eol + 1] == '\n' ? 2 : 1);
        pos = eol + l.end.size();
        lines << l;
        if (l.end.isEmpty())
            return lines;
    }
}

QByteArray joinLines(const QList<Line> &lines) {
    QByteArray out;
    for (const Line &l : lines)
        out += l.text + l.end;
    return out;
}

QByteArray applyOne(const QByteArray &file, const SettingChange &c, bool utf8) {
    QString value = c.value;
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    const QByteArray encodedKey = c.key.toLatin1();
    const QByteArray line = encodedKey + '=' + (utf8 ? value.toUtf8() : toGbk(value));
    const QByteArray wantSection = c.section.trimmed().toLatin1().toLower();
    const QByteArray wantKey = c.key.trimmed().toLatin1().toLower();
    const QByteArray eol = file.contains("\r\n") ? "\r\n" : "\n";

    QList<Line> lines = splitLines(file);
    bool inSection = false;     // in a section of that name (a name may come back later)
    bool inFirst = false;       // in the first section of that name, which takes a new key
    qsizetype insertAfter = -1; // its last setting line, or its header
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &text = lines[i].text;
        QByteArray name;
        if (isSectionLine(text, &name)) {
            inSection = name == wantSection;
            inFirst = inSection && insertAfter < 0;
            if (inFirst)
                insertAfter = i;
            continue;
        }
        if (!inSection)
            continue;
        // A line without "=" is a key without a value, as the reader has it.
        const qsizetype eq = text.indexOf('=');
        if (lowerTrimmed(eq < 0 ? text : text.left(eq)) == wantKey) {
            lines[i].text = line;
            return joinLines(lines);
        }
        if (inFirst && isSettingLine(text))
            insertAfter = i;
    }
    if (insertAfter >= 0) {
        // After a last line without an end, the new line ends the file likewise.
        Line added{line, eol};
        if (lines[insertAfter].end.isEmpty())
            std::swap(lines[insertAfter].end, added.end);
        lines.insert(insertAfter + 1, added);
        return joinLines(lines);
    }
    QByteArray out = file;
    if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
        out += eol;
    out += '[' + c.section.toLatin1() + ']' + eol + line + eol;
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
    // A settings file that is a link is written where it leads, and stays a link: the
    // school's folder may keep its settings elsewhere on purpose. One that leads nowhere is
    // refused, rather than creating a file wherever it points.
    QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (target.isEmpty()) {
            *error = QStringLiteral("%1 是指向 %2 的链接, 那里没有文件").arg(path, info.symLinkTarget());
            return false;
        }
        info = QFileInfo(target);
    }
    const QString file = info.filePath();
    QByteArray current;
    if (info.exists()) {
        const std::optional<QByteArray> bytes = readRegularFile(file, SettingsFileCap);
        if (!bytes) {
            *error = QStringLiteral("无法读取 %1").arg(file);
            return false;
        }
        current = *bytes;
    } else if (!QFileInfo(info.absolutePath()).isDir()) {
        *error = QStringLiteral("%1 不存在").arg(info.absolutePath());
        return false;
    }
    if (!writeFileAtomically(file, withSettings(current, changes), FileAccess::OwnerOnly)) {
        *error = QStringLiteral("无法写入 %1").arg(file);
        return false;
    }
    return true;
}

} // namespace orvane
