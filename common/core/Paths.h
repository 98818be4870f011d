#pragma once
// Program directory, application directory and path building. Thread-safe.
#include <QString>

namespace orvane {

// Directory of the running program's file, without a final separator. A host that runs an
// installation other than its own folder names it in the environment variable below, which
// then stands for the program directory in the whole process. Tests may point it elsewhere
// with setProgramDirectoryOverride (an empty text removes the override), which goes first.
QString programDirectory();
inline constexpr char ProgramDirectoryVariable[] = "ORVANE_PROGRAM_DIR";
void setProgramDirectoryOverride(const QString &dir);

// The file of one of the system's own helper programs (the .xls parser of the import): it is
// installed beside the programs that start it, so it is looked up in the folder of the
// running program's own file, never through the program-directory variable (which names
// the application directory's data). Tests, which run from another folder, point the lookup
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
