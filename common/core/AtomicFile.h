#pragma once
// Replacing a file whole: the new content is written to a temporary file beside the final
// name and renamed over it, so a failed or interrupted write leaves the old file (or no
// file) instead of half a new one. Thread-safe.
#include <QByteArray>
#include <QString>

namespace orvane {

// Writes data to path, creating or replacing it. False when the folder is missing or the
// file could not be written in full; nothing is left behind then. A link at path is
// replaced by the file, never followed. The file gets the permission bits given (readable by
// all by default, as photos are; a file holding a secret passes 0600).
bool writeFileAtomically(const QString &path, const QByteArray &data, int permissions = 0644);

} // namespace orvane
