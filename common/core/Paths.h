#pragma once
// Program directory, application directory and path building. Thread-safe.
#include <QString>
#include <QStringList>

namespace orvane {

// Directory of the running program's file, without a final separator. A host that runs an
// installation other than its own folder names it in the environment variable below, which
// then stands for the program directory in the whole process. Tests may point it elsewhere
// with setProgramDirectoryOverride (an empty text removes the override), which goes first.
QString programDirectory();
inline constexpr char ProgramDirectoryVariable[] = "ORVANE_PROGRAM_DIR";
void setProgramDirectoryOverride(const QString &dir);

// Where the module libraries and the programs that ship with them (Restore, Import and any
// helper they start) lie. In a build they are beside the running program; in an installation
// the programs in bin/ find them in the package's library folder, ORVANE_RELATIVE_LIBDIR away
// (../lib/orvane), which also holds the tools themselves. The school's data never lives here:
// that is the application directory, and it stands in for the program directory through the
// variable above.
QString libraryDirectory();
// The same rule for a program whose file lies in exeDir.
QString libraryDirectoryFor(const QString &exeDir);

// The folder of the running program's own file, whatever application directory it runs: an
// installation that keeps its school beside its programs (a build's app folder) runs that
// school. The libraries and tools are found through libraryDirectory().
QString installedProgramDirectory();

// The school's own folder when no application directory is given and none is installed
// beside the programs: $XDG_DATA_HOME/orvane (~/.local/share/orvane by default).
QString userDataDirectory();

// What dir lacks to be an application directory: "Config/user.ini" (a file) and "data/"
// (a folder), in that order; empty when it is one.
QStringList missingFromApplicationDirectory(const QString &dir);

// The file of one of the system's own helper programs (the .xls parser of the import): it is
// installed beside the programs that start it, so it is looked up in the library directory
// above, never through the program-directory variable (which names the application
// directory's data). Tests, which run from another folder, point the lookup
// at the build's program folder with setHelperDirectoryOverride (an empty text removes it).
QString helperProgram(const QString &name);
void setHelperDirectoryOverride(const QString &dir);

// dir followed by a fixed text that begins with "/" or "\"; "\" becomes "/".
QString appendPath(const QString &dir, const QString &fixed);

// The settings file under a directory: dir + "/Config/user.ini".
QString settingsFile(const QString &dir);

// The photo file of a student under the application directory: appDir/Photos/<number>.pzv,
// or "" when the number would lead the path out of Photos (a "/", "\", "..", NUL, or empty).
QString photoFile(const QString &appDir, const QString &number);

} // namespace orvane
