#include "common/core/SettingsWriter.h"

#include "common/core/AtomicFile.h"
#include "common/core/Gbk.h"
#include "common/core/SafeFile.h"

#include <QFileInfo>

namespace orvane {

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

struct Codec {
    bool utf8 = false;
    QString decode(const QByteArray &b) const { return utf8 ? QString::fromUtf8(b) : fromGbk(b); }
    QByteArray encode(const QString &s) const { return utf8 ? s.toUtf8() : toGbk(s); }
};

// Names match as the reader matches them: blanks around them ignored, ASCII letter case too.
QString folded(QString s) {
    s = s.trimmed();
    for (QChar &c : s) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return s;
}

// The section a line opens ("" with *isSection false when it opens none).
QString sectionOf(const QString &line, bool *isSection) {
    const QString t = line.trimmed();
    const qsizetype close = t.indexOf(u']');
    *isSection = t.startsWith(u'[') && close > 0;
    return *isSection ? folded(t.mid(1, close - 1)) : QString();
}

QByteArray withSetting(const QByteArray &file, const Codec &codec, const SettingChange &change) {
    // Line breaks split the file byte-wise: "\n" is never part of a GBK or UTF-8 character.
    QList<QByteArray> lines = file.split('\n');
    const QByteArray eol = file.contains("\r\n") ? "\r" : "";
    QString value = change.value;
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    const QByteArray keyLine = codec.encode(change.key + u'=' + value);
    const QString wantSection = folded(change.section);
    const QString wantKey = folded(change.key);

    qsizetype firstSection = -1; // header line of the first section with the name
    qsizetype lastOfFirst = -1;  // its last non-blank line
    bool inSection = false;
    bool inFirst = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray raw = lines[i];
        if (i == 0 && raw.startsWith(Bom))
            raw = raw.mid(Bom.size());
        const QString line = codec.decode(raw);
        bool isSection = false;
        const QString name = sectionOf(line, &isSection);
        if (isSection) {
            inSection = name == wantSection;
            inFirst = inSection && firstSection < 0;
            if (inFirst)
                firstSection = lastOfFirst = i;
            else if (firstSection >= 0 && !inSection)
                inFirst = false;
            continue;
        }
        if (inFirst && !line.trimmed().isEmpty())
            lastOfFirst = i;
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (folded(eq < 0 ? line : line.left(eq)) != wantKey)
            continue;
        const QByteArray bom = (i == 0 && lines[i].startsWith(Bom)) ? Bom : QByteArray();
        lines[i] = bom + keyLine + (lines[i].endsWith('\r') ? "\r" : "");
        return lines.join('\n');
    }
    if (firstSection >= 0) {
        lines.insert(lastOfFirst + 1, keyLine + eol);
        return lines.join('\n');
    }
    QByteArray out = file;
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += eol + "\n";
    out += codec.encode(u'[' + change.section + u']') + eol + "\n" + keyLine + eol + "\n";
    return out;
}

} // namespace

QByteArray withSettings(const QByteArray &file, const QList<SettingChange> &changes) {
    Codec codec;
    codec.utf8 = file.startsWith(Bom);
    QByteArray out = file;
    for (const SettingChange &change : changes)
        out = withSetting(out, codec, change);
    return out;
}

bool writeSettings(const QString &path, const QList<SettingChange> &changes, QString *error) {
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    QByteArray current;
    if (info.exists()) {
        const std::optional<QByteArray> bytes = readRegularFile(path, SettingsFileCap);
        if (!bytes)
            return fail(QStringLiteral("cannot read %1").arg(path));
        current = *bytes;
    } else if (!QFileInfo(info.absolutePath()).isDir()) {
        return fail(QStringLiteral("%1 does not exist").arg(info.absolutePath()));
    }
    if (!writeFileAtomically(path, withSettings(current, changes), FileAccess::OwnerOnly))
        return fail(QStringLiteral("cannot write %1").arg(path));
    return true;
}

} // namespace orvane
