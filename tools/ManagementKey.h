#pragma once
// Setting the management password of an application directory: its salted hash goes into
// [KEY] key of Config/user.ini, the rest of the file kept byte for byte. Used by orvane-init.
#include <QByteArray>
#include <QString>

namespace orvane::tools {

// The settings file's bytes with [KEY] key set to value: the key's line replaced where it
// exists, added under [KEY] where the section exists, otherwise a [KEY] section appended.
// Sections and keys match without regard to letter case, as the reader matches them.
QByteArray withManagementKey(const QByteArray &settings, const QByteArray &value);

// Stores the salted hash of password as the management key of dir's settings file, written
// beside it and renamed into place. False, with *error set, on failure.
bool setManagementKey(const QString &dir, const QString &password, QString *error);

} // namespace orvane::tools
