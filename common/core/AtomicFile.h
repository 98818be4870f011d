#pragma once
// Replacing a file whole: the new content is written to a temporary file beside the final
// name and renamed over it, so a failed or interrupted write leaves the old file (or no
// file) instead of half a new one. Thread-safe.
#include <QByteArray>
#include <QString>

namespace orvane {

// Permissions of a file that holds a secret (the settings file holds the database password).
inline constexpr int PrivateFileMode = 0600;

// Writes data to path, creating or replacing it, with the permissions mode (readable like
// the other files of the application directory by default). False when the folder is
// missing or the file could not be written in full; nothing is left behind then. A link at
// path is replaced by the file, never followed.
bool writeFileAtomically(const QString &path, const QByteArray &data, int mode = 0644);

} // namespace orvane
