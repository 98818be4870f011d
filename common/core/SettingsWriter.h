#pragma once
// Changing values of the settings file (Config/user.ini) in place: only the values set are
// touched; every other line (unknown keys and sections, comments, blank lines, line ends) is
// kept byte for byte, and the file keeps its encoding (GBK, or UTF-8 after a byte-order mark).
// Thread-safe.
#include <QByteArray>
#include <QList>
#include <QString>

namespace orvane {

struct SettingChange {
    QString section;
    QString key;
    QString value;
};

// The file's bytes with each change applied, as the reader (readSetting) will find them:
// the first line of the key in a section of that name (names without regard to ASCII letter
// case) gets "key=value"; a key not there yet is added after the last setting of the first
// such section; a section not there yet is appended. A line break in a value becomes a blank,
// so a value can never start a line of its own.
QByteArray withSettings(const QByteArray &file, const QList<SettingChange> &changes);

// Applies the changes to the settings file at path (created when missing, its folder must
// exist) and writes it whole beside it and renamed into place, readable by its owner only
// (it holds the database password). A path that is a link is written where the link leads,
// and the link stays; a link that leads nowhere is refused. False, with *error set, when it
// cannot be read or written.
bool writeSettings(const QString &path, const QList<SettingChange> &changes, QString *error = nullptr);

} // namespace orvane
