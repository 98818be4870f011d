#pragma once
// Replacing a file whole: the new content is written to a temporary file beside the final
// name and renamed over it, so a failed or interrupted write leaves the old file (or no
// file) instead of half a new one. Thread-safe.
#include <QByteArray>
#include <QString>

namespace orvane {

enum class FileAccess {
    Shared,    // 0644: readable like the other files of the application directory
    OwnerOnly, // 0600: a file holding a secret (Config/user.ini holds the database password)
};

// Writes data to path, creating or replacing it, with the given access: the file never
// exists under either name with wider access. False when the folder is missing or the file
// could not be written in full; nothing is left behind then. A link at path is replaced by
// the file, never followed.
bool writeFileAtomically(const QString &path, const QByteArray &data, FileAccess access = FileAccess::Shared);

// Narrows an existing regular file (never through a link) to owner-only access. True when it
// now has it; false when path is missing, a link or cannot be changed.
bool restrictToOwner(const QString &path);

} // namespace orvane
