#pragma once
// Replacing a file whole: the new content is written to a temporary file beside the final
// name and renamed over it, so a failed or interrupted write leaves the old file (or no
// file) instead of half a new one. Thread-safe.
#include <QByteArray>
#include <QString>

namespace orvane {

enum class FileAccess {
    Shared,    // 0644: a file meant for others too
    OwnerOnly, // 0600: every file of the school (its settings, database, photos and backups)
};

// Writes data to path, creating or replacing it, with the given access: the file never
// exists under either name with wider access. False when the folder is missing or the file
// could not be written in full; nothing is left behind then. A link at path is replaced by
// the file, never followed. The file is built under a name of atomicWriteTemplate's, which
// carries the writer's process id, so that one left by a killed writer can be told from a
// write in progress.
bool writeFileAtomically(const QString &path, const QByteArray &data, FileAccess access = FileAccess::Shared);

// The name of the temporary file beside path: "." + name + ".tmp-<pid>-XXXXXX".
QString atomicWriteTemplate(const QString &path);

// Creates path as a new, empty regular file readable and writable by its owner only,
// whatever the umask: for a database file that the engine then fills (the engine gives its
// "-wal" and "-shm" files the mode of the main file). False when it exists or cannot be made.
bool createOwnerOnlyFile(const QString &path);

// Makes path a folder of its owner's only (0700, whatever the umask): created when missing
// (missing parents too, with the usual mode), narrowed when it exists. A link to a folder is
// used as it is, never narrowed (what it leads to is not the school's own). False when path
// is not a folder (nor a link to one), or cannot be made or narrowed.
bool makeOwnerOnlyFolder(const QString &path);

// Narrows an existing regular file (never through a link) to owner-only access. True when it
// now has it; false when path is missing, a link or cannot be changed.
bool restrictToOwner(const QString &path);

} // namespace orvane
