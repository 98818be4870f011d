#pragma once
// The backups of an application directory as the restore window lists them: files
// "data" + stamp + ".bak" in Backup, each shown by its stamp. Thread-safe.
#include <QString>
#include <QStringList>

namespace orvane::restore {

// The shown name of a backup file name: every ".bak" removed, then every "data", each in
// one left-to-right pass that drops non-overlapping occurrences, compares exactly
// (case-sensitive) and does not scan its own result again.
QString shownBackupName(const QString &fileName);

// The shown names of the files (directories skipped) in appDir's Backup folder that match
// "*.bak", in the order the file system returns them; empty when the folder is missing.
QStringList listBackups(const QString &appDir);

// The file the restore reads for a shown name: appDir + "/Backup/data" + shown + ".bak".
QString backupFileFor(const QString &appDir, const QString &shown);

enum class BackupPlace {
    Inside,  // a regular file directly in Backup, reached without a link
    Missing, // no such file, or not a regular file
    Outside, // a link, or a file that resolves to somewhere other than Backup
};

// Where the file the restore reads for a shown name lies: only a backup Inside is restored.
BackupPlace placeOfBackup(const QString &appDir, const QString &shown);

} // namespace orvane::restore
