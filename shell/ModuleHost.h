#pragma once
// Loads module libraries from the launcher's folder and calls their exports the way the
// school's host program does. Used on the GUI thread only: an export runs its window there.
#include "shell/ModuleExport.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>

namespace orvane::shell {

class ModuleHost {
  public:
    // libraryDir: where the .so files lie; appDir: the application directory, no final "/".
    ModuleHost(const QString &libraryDir, const QString &appDir);
    ModuleHost(const ModuleHost &) = delete;
    ModuleHost &operator=(const ModuleHost &) = delete;

    QString appDir() const { return appDir_; }
    QString libraryDir() const { return libraryDir_; }
    QString databasePath() const;
    // The school's server of [Database] Server=, for showing: where it leads (serverLocation(),
    // never a password; the key's name when it is no connection string); "" when the school
    // keeps its file. Read afresh.
    QString serverShown() const;
    // [Database] Password of the application directory's settings file, read afresh.
    QString databasePassword() const;
    QString libraryPath(const QString &library) const;
    bool libraryExists(const QString &library) const;

    struct Result {
        bool called = false; // false: the library or export could not be found; see error
        int32_t value = 0;   // the export's result
        QString error;
        int countError = 0; // a count export: errno it left, 0 when it counted (countFailure)
    };

    // Loads the export's library (it then stays loaded) and calls the export with the
    // database path, the password from the settings file and, for three-text exports, the
    // application directory, all as GBK. Blocks while the export's window is open. A text
    // that GBK cannot hold is not passed on changed: the call is not made, and error says why.
    Result call(const ModuleExport &e);

    // The same call made ready on this thread (library loaded, export found, texts read) to
    // be made later, on any thread; an empty function, with error set, when it cannot be.
    // A count export leaves in errno whether it counted (see countFailure).
    std::function<int32_t()> bindCall(const ModuleExport &e, QString *error);

    // Why a count export could not count, from the errno it left; "" for 0 (it counted).
    QString countFailure(int error) const;

  private:
    void *load(const QString &library, QString *error);

    QString libraryDir_;
    QString appDir_;
    std::map<QString, void *> handles_;
};

} // namespace orvane::shell
