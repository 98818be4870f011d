#include "common/core/SchoolFiles.h"

#include "common/core/DatabaseFile.h"
#include "common/core/Paths.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/SchoolSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

// Narrows the file or folder at path (never through a link): a folder to 0700, a file to its
// owner's read and write bits. -1 when it could not be, 1 when it was wider, 0 when it already was so.
int narrow(const QString &path, bool folder) {
    const int fd = ::open(native(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return -1;
    struct stat st {};
    int result = -1;
    if (::fstat(fd, &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) {
        const mode_t keep = folder ? 0700 : 0600;
        const mode_t mode = st.st_mode & 07777;
        const mode_t wanted = folder ? 0700 : (mode & keep);
        result = mode == wanted ? 0 : ::fchmod(fd, wanted) == 0 ? 1 : -1;
    }
    ::close(fd);
    return result;
}

struct LeftoverName {
    QRegularExpression name; // with the writer's process id as its first group, or none
    bool folder;
};

// The names writers give what they build, folder by folder ("" for none of the school's
// folders), with those earlier versions gave without a process id.
const QList<LeftoverName> &leftoverNames(const QString &folder) {
    auto re = [](const char *pattern) { return QRegularExpression(QString::fromLatin1(pattern)); };
    // Whole-file writes (writeFileAtomically) in any folder.
    static const LeftoverName atomicTemp{re("^\\..+\\.tmp-(\\d+)-[A-Za-z0-9]{6}$"), false};
    static const QList<LeftoverName> config{
        atomicTemp,
        {re("^\\.user\\.ini\\.[A-Za-z0-9]{6}$"), false},
    };
    static const QList<LeftoverName> photos{
        atomicTemp,
        {re("^\\..+\\.pzv\\.[A-Za-z0-9]{6}$"), false},
        // The photos of a copy wait in a folder of their own until its rows are committed.
        {re("^\\.incoming-(\\d+)-[A-Za-z0-9]{6}$"), true},
        {re("^\\.incoming-[A-Za-z0-9]{6}$"), true},
    };
    static const QList<LeftoverName> data{
        atomicTemp,
        // A restore's copy, a new database being built (by orvane-init, or by a copy from the
        // server first built as "data.mdb.from-server-<pid>"), a copy under a new key, and
        // their logs. The old file a key change keeps ("data.mdb.rekey-old-<pid>") is never
        // among them: it may be the only file the recorded key opens
        // (recoverInterruptedRekey decides).
        {re("^data\\.mdb\\.(?:restore|new|from-server|rekey)-(\\d+)(?:\\.new-\\d+)?(?:-wal|-shm|-journal)?$"),
         false},
        {re("^data\\.mdb\\.from-server-(\\d+)-photos-[A-Za-z0-9]{6}$"), true},
        {re("^data\\.mdb\\.from-server(?:\\.new-\\d+)?(?:-wal|-shm|-journal)?$"), false},
        {re("^data\\.mdb\\.from-server-photos-[A-Za-z0-9]{6}$"), true},
    };
    static const QList<LeftoverName> backup{
        atomicTemp,
        // A backup being written, or a copy of one being restored to a server, and its logs.
        {re("^.+\\.partial-(\\d+)(?:-journal|-wal|-shm)?$"), false},
    };
    static const QList<LeftoverName> none;
    return folder == QLatin1String("Config")   ? config
           : folder == QLatin1String("Photos") ? photos
           : folder == QLatin1String("data")   ? data
           : folder == QLatin1String("Backup") ? backup
                                               : none;
}

// Whether the entry name, found in folder as st tells, is a leftover of a writer that is gone.
bool isDeadLeftover(const QList<LeftoverName> &names, const QString &name, const struct stat &st) {
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return false;
    for (const LeftoverName &n : names) {
        if (n.folder != folder)
            continue;
        const QRegularExpressionMatch m = n.name.match(name);
        if (!m.hasMatch())
            continue;
        if (n.name.captureCount() >= 1) {
            bool ok = false;
            const qint64 pid = m.captured(1).toLongLong(&ok);
            return ok && processIsGone(pid);
        }
        return QDateTime::currentSecsSinceEpoch() - qint64(st.st_mtime) > NamelessLeftoverAgeSeconds;
    }
    return false;
}

} // namespace

bool processIsGone(qint64 pid) {
    return pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

QStringList schoolFolders(const QString &appDir) {
    QStringList folders;
    for (const char *name : {"/Config", "/data", "/Photos", "/Backup"})
        folders << appendPath(appDir, QLatin1String(name));
    return folders;
}

bool narrowSchoolAccess(const QString &appDir, QStringList *narrowed, QString *error) {
    for (const QString &folder : schoolFolders(appDir)) {
        // A missing folder stays missing; a link in a folder's place leads elsewhere (backups
        // on another disk): nothing there is the school's to change.
        struct stat st {};
        if (::lstat(native(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const int r = narrow(folder, true);
        if (r < 0) {
            if (error)
                *error = QStringLiteral("cannot restrict %1 to its owner").arg(folder);
            return false;
        }
        if (r > 0 && narrowed)
            *narrowed << folder;
        DIR *d = ::opendir(native(folder).constData());
        if (!d) {
            if (error)
                *error = QStringLiteral("cannot read %1").arg(folder);
            return false;
        }
        QStringList files;
        while (const dirent *e = ::readdir(d)) {
            const QString name = QFile::decodeName(e->d_name);
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            struct stat fs {};
            const QString path = folder + '/' + name;
            if (::lstat(native(path).constData(), &fs) == 0 && S_ISREG(fs.st_mode))
                files << path;
        }
        ::closedir(d);
        for (const QString &file : files) {
            const int f = narrow(file, false);
            if (f < 0) {
                if (error)
                    *error = QStringLiteral("cannot restrict %1 to its owner").arg(file);
                return false;
            }
            if (f > 0 && narrowed)
                *narrowed << file;
        }
    }
    return true;
}

QStringList removeDeadLeftovers(const QString &appDir) {
    QStringList removed;
    // A key change killed part way is settled first: its old file either goes back in place
    // or goes, by which of the two files the recorded key opens.
    if (schoolServer(appDir).isEmpty())
        removed << recoverInterruptedRekey(schoolDatabaseFile(appDir),
                                           SchoolSettings(appDir).databasePassword());
    for (const QString &folder : schoolFolders(appDir)) {
        const QList<LeftoverName> &names = leftoverNames(folder.section('/', -1));
        DIR *d = ::opendir(native(folder).constData());
        if (!d)
            continue;
        QStringList gone;
        const bool inData = folder.endsWith(QLatin1String("/data"));
        const bool inBackup = folder.endsWith(QLatin1String("/Backup"));
        while (const dirent *e = ::readdir(d)) {
            // Photos may hold a hundred thousand files: only a name that may be a leftover's
            // (a dot first, or one of the database's and the backups' own) is looked at.
            const char *raw = e->d_name;
            if (raw[0] != '.' && !(inData && std::strncmp(raw, "data.mdb.", 9) == 0) &&
                !(inBackup && std::strstr(raw, ".partial-")))
                continue;
            const QString name = QFile::decodeName(raw);
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            struct stat st {};
            const QString path = folder + '/' + name;
            if (::lstat(native(path).constData(), &st) == 0 && isDeadLeftover(names, name, st))
                gone << path;
        }
        ::closedir(d);
        for (const QString &path : gone) {
            struct stat st {};
            if (::lstat(native(path).constData(), &st) != 0)
                continue;
            // removeRecursively removes a link inside as a link, never what it leads to.
            const bool ok = S_ISDIR(st.st_mode) ? QDir(path).removeRecursively() : QFile::remove(path);
            if (ok)
                removed << path;
        }
    }
    return removed;
}

} // namespace orvane
