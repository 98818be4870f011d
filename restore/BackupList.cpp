/*
 * Maps the files in an application directory's Backup folder to the names the restore window
 * shows, and back again. listBackups strips each matching file name with shownBackupName.
 * backupFileFor rebuilds a path from a shown name, and placeOfBackup checks that path without
 * following links.
 */
#include "restore/BackupList.h"

#include "common/core/Paths.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace orvane::restore {

namespace {

QString removeEvery(const QString &text, const QString &what) {
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(what, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        out += QStringView(text).mid(from, at - from);
        // The search resumes past the whole match, so overlapping occurrences count once: removing
        // "aa" from "aaa" leaves "a".
        from = at + what.size();
    }
    out += QStringView(text).mid(from);
    return out;
}

} // namespace

QString shownBackupName(const QString &fileName) {
    // ".bak" goes first: "data7.bak" becomes "data7", then "7".
    return removeEvery(removeEvery(fileName, QStringLiteral(".bak")), QStringLiteral("data"));
}

QStringList listBackups(const QString &appDir) {
    QStringList names;
    // No sorting: the order in which the folder yields its entries.
    QDirIterator it(appendPath(appDir, QStringLiteral("/Backup")), {QStringLiteral("*.bak")},
                    QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        if (info.isDir())
            continue;
        names << shownBackupName(info.fileName());
    }
    return names;
}

QString backupFileFor(const QString &appDir, const QString &shown) {
    return appendPath(appDir, QStringLiteral("\\Backup\\data") + shown + QStringLiteral(".bak"));
}

BackupPlace placeOfBackup(const QString &appDir, const QString &shown) {
    const QString path = backupFileFor(appDir, shown);
    struct stat st {};
    // lstat reports a link itself, not its target; a failed call, as for a missing file, gives
    // Missing.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return BackupPlace::Missing;
    if (S_ISLNK(st.st_mode))
        return BackupPlace::Outside;
    if (!S_ISREG(st.st_mode))
        return BackupPlace::Missing;
    // A shown name may hold separators ("\..\..") that lead the rebuilt name out of the folder.
    const QString folder = QFileInfo(appendPath(appDir, QStringLiteral("/Backup"))).canonicalFilePath();
    const QString holder = QFileInfo(path).canonicalPath();
    // Canonical paths resolve links and ".." parts, and they are empty for a missing folder. Only
    // a file whose folder is Backup itself counts as Inside, so a file in a subfolder is Outside.
    return !folder.isEmpty() && holder == folder ? BackupPlace::Inside : BackupPlace::Outside;
}

} // namespace orvane::restore
