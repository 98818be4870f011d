#pragma once
// The files of a school as files: who may read them, and what killed writers left behind.
// - Every folder of the school (Config, data, Photos, Backup) is its owner's only (0700),
//   every file in them too (0600): the settings hold the database password, the database,
//   photos and backups hold the students.
// - A writer builds a file under a temporary name beside its final one; one killed part way
//   leaves it there, a full copy of what it was writing. Those names carry the writer's
//   process id, so a leftover is removed once its writer is gone, never while it writes.
// Thread-safe.
#include <QString>
#include <QStringList>

namespace orvane {

// Whether the process pid is gone (never this process): what a writer left under a name that
// carries its pid may then be removed.
bool processIsGone(qint64 pid);

// The school's own folders under appDir, in this order.
QStringList schoolFolders(const QString &appDir);

// Narrows the school of appDir: each of its folders to 0700 and each regular file directly in
// them to 0600 (group's and others' bits, and the execute bits, taken away). Links are never
// followed (a folder that is a link is left as it is, with what it leads to), nothing outside
// those folders is touched, and a folder that is missing is left missing. *narrowed gets the path of each
// folder and file that was wider. False, with *error naming the first that could not be narrowed (another
// owner's, a read-only file system).
bool narrowSchoolAccess(const QString &appDir, QStringList *narrowed, QString *error);

// Files and folders held longer than this after their last change count as a killed writer's
// when their names carry no process id (those of earlier versions): no write of the school
// takes that long without touching them.
inline constexpr qint64 NamelessLeftoverAgeSeconds = 3600;

// Removes, in the school's folders of appDir, what writers that are gone left behind: the
// temporary files of whole-file writes (settings, photos), the copies of a restore, the
// partial backups and their journals, new database files being built, and the photo staging
// folders of copies. A leftover whose name carries a process id goes when that process is
// gone; one of an earlier version's name without it when it is older than
// NamelessLeftoverAgeSeconds. Links are removed as links, never followed. Returns the paths
// removed.
QStringList removeDeadLeftovers(const QString &appDir);

} // namespace orvane
