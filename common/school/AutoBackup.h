#pragma once
// The school's backups made by themselves: one at the first start of the launcher each day
// and one each day from orvane-backup (a systemd user timer, or cron), written through the
// school's one backup (School::backUp: the file's online backup, the server's copy), checked
// whole before it counts, copied to [Other] BackupCopy when that names a folder, and pruned
// to the last 7 daily, 4 weekly and 12 monthly automatic backups. Backups made by hand (the
// launcher's button) and the copies a restore keeps (-还原前) are never removed. One thread
// per call; calls for one school may run in several processes at once.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane::school {

// What an automatic backup's name carries after its stamp: Backup/data<stamp>-自动.bak.
inline const QString AutomaticTail = QStringLiteral("-自动");

// How many automatic backups are kept: the newest of each of the last days, weeks (ISO weeks)
// and months that have one.
inline constexpr int KeptDays = 7, KeptWeeks = 4, KeptMonths = 12;

// Writes a backup of the school of appDir into Backup/data<stamp of t><tail>.bak (keyed with
// password; a second within the same second gets "-2", "-3", ... after it), then checks what was written (it
// opens with the key, holds the layout and passes the integrity check); one that fails the check is removed.
// The path written, or
// "" with *error set.
QString writeCheckedBackup(const QString &appDir, const QString &password, const QDateTime &t,
                           const QString &tail, QString *error);

struct AutomaticBackup {
    bool made = false;   // a backup was written and checked
    QString written;     // its path
    QString error;       // why none was made
    QString copied;      // its copy in [Other] BackupCopy ("" when none was asked or it failed)
    QString copyError;   // why the copy failed ("" when it did not)
    QStringList removed; // the automatic backups pruned
};

// An automatic backup of the school of appDir taken at t, keyed with [Database] Password:
// written, checked, copied, pruned.
AutomaticBackup makeAutomaticBackup(const QString &appDir, const QDateTime &t);

// Whether no automatic backup of day is in the school's Backup folder yet.
bool dailyBackupDue(const QString &appDir, const QDate &day);

// The time of the newest backup in the school's Backup folder, automatic or made by hand (a
// -还原前 copy is not one); nothing when there is none.
std::optional<QDateTime> lastBackup(const QString &appDir);

// The automatic backups among names (file names of the Backup folder) that are not kept:
// each name is data<yyyyMMdd-HHmmss>-自动.bak (possibly with -2, -3 ... after the stamp); other
// names are never among them.
QStringList automaticBackupsToPrune(const QStringList &names);

// The launcher's line about the last backup: when it was made, a warning past two days.
struct LastBackupLine {
    QString text;
    bool warn = false;
};
LastBackupLine lastBackupLine(const std::optional<QDateTime> &last, const QDateTime &now);

} // namespace orvane::school
