#pragma once
// Setting the management password of an application directory: its salted hash goes into
// [KEY] key of Config/user.ini, the rest of the file kept byte for byte. Used by orvane-init.
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <optional>

namespace orvane::school {

// The settings file's bytes with [KEY] key set to value: the key's line replaced where it
// exists, added under [KEY] where the section exists, otherwise a [KEY] section appended.
// Sections and keys match without regard to letter case, as the reader matches them.
QByteArray withManagementKey(const QByteArray &settings, const QByteArray &value);

// The longest management password --set-key takes, in bytes.
constexpr qsizetype MaxManagementKeyBytes = 65536;

// The new management password: the first line of in (without its line end), read whole.
// Nothing, with *error set, when no line comes or the line is longer than
// MaxManagementKeyBytes.
std::optional<QString> readManagementKey(FILE *in, QString *error);

// Stores the salted hash of password as the management key of dir's settings file, written
// beside it and renamed into place, readable by its owner only. False, with *error set, on failure.
bool setManagementKey(const QString &dir, const QString &password, QString *error);

} // namespace orvane::school
