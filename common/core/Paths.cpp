#include "common/core/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

namespace orvane {

namespace {
std::mutex pathsMutex;
QString &programDirOverride() {
    static QString dir;
    return dir;
}
QString &helperDirOverride() {
    static QString dir;
    return dir;
}
// The folder of the running program's own file, as the kernel knows it.
QString executableDirectory() {
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return QFileInfo(exe.symLinkTarget()).absolutePath();
}
} // namespace

QString programDirectory() {
    {
        std::lock_guard lock(pathsMutex);
        if (!programDirOverride().isEmpty())
            return programDirOverride();
    }
    // A launcher that runs an installation elsewhere stands that installation in for its own
    // folder, for every library it loads (each holds its own copy of this code).
    const QString installed = qEnvironmentVariable(ProgramDirectoryVariable);
    if (!installed.isEmpty())
        return installed;
    return executableDirectory();
}

QString helperProgram(const QString &name) {
    QString dir;
    {
        std::lock_guard lock(pathsMutex);
        dir = helperDirOverride();
    }
    if (dir.isEmpty())
        dir = libraryDirectory();
    return dir + QLatin1Char('/') + name;
}

void setHelperDirectoryOverride(const QString &dir) {
    std::lock_guard lock(pathsMutex);
    helperDirOverride() = dir;
}

QString libraryDirectoryFor(const QString &exeDir) {
    const QString installed = QDir::cleanPath(exeDir + QStringLiteral("/" ORVANE_RELATIVE_LIBDIR));
    return QFileInfo(installed).isDir() ? installed : exeDir;
}

QString libraryDirectory() {
    return libraryDirectoryFor(executableDirectory());
}

void setProgramDirectoryOverride(const QString &dir) {
    std::lock_guard lock(pathsMutex);
    programDirOverride() = dir;
}

QString installedProgramDirectory() {
    return executableDirectory();
}

QString userDataDirectory() {
    // The XDG rule: an unset, empty or relative XDG_DATA_HOME means ~/.local/share.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/orvane"));
}

QStringList missingFromApplicationDirectory(const QString &dir) {
    QStringList missing;
    if (!QFileInfo(settingsFile(dir)).isFile())
        missing << QStringLiteral("Config/user.ini");
    if (!QFileInfo(appendPath(dir, QStringLiteral("/data"))).isDir())
        missing << QStringLiteral("data/");
    return missing;
}

QString appendPath(const QString &dir, const QString &fixed) {
    QString tail = fixed;
    tail.replace('\\', '/');
    return dir + tail;
}

QString settingsFile(const QString &dir) {
    return appendPath(dir, QStringLiteral("/Config/user.ini"));
}

QString photoFile(const QString &appDir, const QString &number) {
    // The number names a file inside Photos and nothing else.
    if (number.isEmpty() || number == "." || number == ".." || number.contains('/') ||
        number.contains('\\') || number.contains(QChar(0)))
        return QString();
    return appendPath(appDir, "/Photos/" + number + ".pzv");
}

} // namespace orvane
