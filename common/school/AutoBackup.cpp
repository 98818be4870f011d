/*
 * Makes and manages the school's backups in the Backup folder of the application directory.
 * writeCheckedBackup writes one under a stamped name and keeps it only if it reads back sound.
 * makeAutomaticBackup writes one with the automatic tail, copies it to a configured folder if one
 * is set, then prunes older automatic backups. The folder's file names are the shared state:
 * parseName reads each backup's time and whether it is automatic, and dailyBackupDue, lastBackup
 * and pruning all work from that.
 */
#include "common/school/AutoBackup.h"

#include "common/core/AtomicFile.h"
#include "common/core/DatabaseFile.h"
#include "common/core/Paths.h"
#include "common/core/School.h"
#include "common/core/SchoolFiles.h"
#include "common/core/SchoolSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>
#include <set>
#include <unistd.h>

namespace orvane::school {

namespace {

QString backupFolder(const QString &appDir) {
    return appendPath(appDir, QStringLiteral("/Backup"));
}

// The stamp's time of a backup's file name, with whether it is automatic; nothing for a name
// that is not a backup's, or is a copy a restore kept.
struct Named {
    QDateTime time;
    bool automatic = false;
};
std::optional<Named> parseName(const QString &name) {
    // "data", a yyyyMMdd-HHmmss stamp, an optional "-自动" and an optional "-N", then ".bak"; any
    // other name gives nothing.
    static const QRegularExpression re(QStringLiteral("^data([0-9]{8}-[0-9]{6})(-自动)?(-[0-9]+)?\\.bak$"));
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    const QDateTime read = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
    // The digits can still form no real date or time, such as month 13; such names are not
    // backups.
    if (!read.isValid())
        return std::nullopt;
    // A naive date-time, as now() gives (Clock.h).
    return Named{QDateTime(read.date(), read.time(), Qt::UTC), !m.captured(2).isEmpty()};
}

QStringList backupNames(const QString &appDir) {
    // Hidden files are listed too. The pattern is looser than parseName, so callers still filter
    // each name through it.
    return QDir(backupFolder(appDir)).entryList({QStringLiteral("data*.bak")}, QDir::Files | QDir::Hidden);
}

// Copies file into folder under its own name: written beside it and renamed into place, so a
// copy cut short (a drive pulled out) never stands under a backup's name.
QString copyInto(const QString &file, const QString &folder, QString *error) {
    const QFileInfo dir(folder);
    if (!dir.isDir()) {
        *error = QStringLiteral("备份副本的文件夹 %1 不存在(U 盘没有插上?)").arg(folder);
        return QString();
    }
    const QString target = folder + QLatin1Char('/') + QFileInfo(file).fileName();
    // The process id keeps two processes copying at once from writing the same partial file.
    const QString partial = target + QStringLiteral(".partial-%1").arg(::getpid());
    QFile::remove(partial);
    if (!QFile::copy(file, partial)) {
        QFile::remove(partial);
        *error = QStringLiteral("无法把备份复制到 %1").arg(folder);
        return QString();
    }
    // The target is removed first because QFile::rename does not overwrite an existing file.
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        *error = QStringLiteral("无法在 %1 写入 %2").arg(folder, QFileInfo(target).fileName());
        return QString();
    }
    return target;
}

} // namespace

QString writeCheckedBackup(const QString &appDir, const QString &password, const QDateTime &t,
                           const QString &tail, QString *error) {
    const QString folder = backupFolder(appDir);
    removeDeadLeftovers(appDir);
    if (!makeOwnerOnlyFolder(folder)) {
        *error = QStringLiteral("无法建立文件夹 %1").arg(folder);
        return QString();
    }
    const QString target = newBackupPath(folder, backupStamp(t) + tail);
    // An empty path is reported as too many backups in that second.
    if (target.isEmpty()) {
        *error = QStringLiteral("%1 这一秒的备份太多").arg(backupStamp(t));
        return QString();
    }
    // backUp fills *error itself when it fails.
    if (!School(appDir).backUp(password, target, error))
        return QString();
    // A backup counts only once what was written reads back whole.
    if (checkDatabaseFile(target, password) != DatabaseCheck::Sound) {
        QFile::remove(target);
        *error = QStringLiteral("写入的备份没有通过完整性检查,已删除");
        return QString();
    }
    return target;
}

AutomaticBackup makeAutomaticBackup(const QString &appDir, const QDateTime &t) {
    AutomaticBackup b;
    // The password travels only to the engine; it is never shown.
    b.written =
        writeCheckedBackup(appDir, SchoolSettings(appDir).databasePassword(), t, AutomaticTail, &b.error);
    // The copy and the pruning run only once a checked backup exists.
    b.made = !b.written.isEmpty();
    if (!b.made)
        return b;
    const QString copyFolder = SchoolSettings(appDir).value(setting::BackupCopy).trimmed();
    // A failed copy is recorded in copyError but leaves the backup made.
    if (!copyFolder.isEmpty())
        b.copied = copyInto(b.written, copyFolder, &b.copyError);
    const QString folder = backupFolder(appDir);
    // Pruning runs after the new backup is written, so it counts as the newest. Only names
    // actually removed are reported.
    for (const QString &name : automaticBackupsToPrune(backupNames(appDir)))
        if (QFile::remove(folder + QLatin1Char('/') + name))
            b.removed << name;
    return b;
}

bool dailyBackupDue(const QString &appDir, const QDate &day) {
    for (const QString &name : backupNames(appDir))
        if (const std::optional<Named> n = parseName(name); n && n->automatic && n->time.date() == day)
            return false;
    return true;
}

std::optional<QDateTime> lastBackup(const QString &appDir) {
    std::optional<QDateTime> last;
    for (const QString &name : backupNames(appDir))
        if (const std::optional<Named> n = parseName(name); n && (!last || n->time > *last))
            last = n->time;
    return last;
}

QStringList automaticBackupsToPrune(const QStringList &names) {
    std::vector<std::pair<QDateTime, QString>> automatic;
    for (const QString &name : names)
        if (const std::optional<Named> n = parseName(name); n && n->automatic)
            automatic.emplace_back(n->time, name);
    // Newest first: the first of each period seen is the one kept for it. Within one second,
    // "-2" is newer than none, "-10" newer than "-9".
    std::sort(automatic.begin(), automatic.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        // At the same second a longer name sorts first, then the greater text, which gives the
        // suffix order described above.
        if (a.second.size() != b.second.size())
            return a.second.size() > b.second.size();
        return a.second > b.second;
    });
    std::set<QString> kept;
    // Walks newest first, skips any backup of a period already kept, and stops once count periods
    // are taken. kept is shared by the three passes, so one backup may stand for a day, a week and
    // a month.
    const auto keep = [&](int count, auto periodOf) {
        std::set<qint64> periods;
        for (const auto &[time, name] : automatic) {
            const qint64 period = periodOf(time.date());
            if (periods.count(period))
                continue;
            if (int(periods.size()) == count)
                break;
            periods.insert(period);
            kept.insert(name);
        }
    };
    keep(KeptDays, [](const QDate &d) { return d.toJulianDay(); });
    keep(KeptWeeks, [](const QDate &d) {
        int year = 0;
        const int week = d.weekNumber(&year);
        // ISO week with its own year, so a week that crosses the new year is one period;
        // year*100+week stays unique since weeks end at 53.
        return qint64(year) * 100 + week;
    });
    keep(KeptMonths, [](const QDate &d) { return qint64(d.year()) * 100 + d.month(); });
    QStringList pruned;
    for (const auto &[time, name] : automatic)
        if (!kept.count(name))
            pruned << name;
    return pruned;
}

LastBackupLine lastBackupLine(const std::optional<QDateTime> &last, const QDateTime &now) {
    if (!last)
        return {QStringLiteral("还没有数据库备份！"), true};
    const QString when = last->toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Flagged only when more than 48 hours have passed; a last backup later than now gives a
    // negative span and is not flagged.
    if (last->secsTo(now) > 2 * 24 * 3600)
        return {QStringLiteral("上次备份: %1, 已超过两天,请检查备份！").arg(when), true};
    return {QStringLiteral("上次备份: %1").arg(when), false};
}

} // namespace orvane::school
