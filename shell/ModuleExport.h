#pragma once
// The exports of the nine module libraries as the launcher offers them. Immutable; thread-safe.
#include <QList>
#include <QString>

namespace orvane::shell {

struct ModuleExport {
    QString library;   // file name without ".so"
    QString name;      // the export's Chinese name; looked up by its GBK bytes
    int textCount;     // 2: database path and password; 3: plus the application directory
    bool returnsCount; // the result is a number to show, not the window's load result
    QString window;    // the caption of the window it opens, which its button shows
};

// Every export, grouped by library in the order the launcher shows them.
const QList<ModuleExport> &moduleExports();

// The export of that name, or nullptr.
const ModuleExport *findExport(const QString &name);

// The programs that ship beside the libraries and show one window of their own, by the
// caption the launcher and the menu give them.
struct ToolProgram {
    QString program; // file name in the library directory
    QString caption;
};
const QList<ToolProgram> &toolPrograms();

// The program of that caption, or nullptr.
const ToolProgram *findTool(const QString &caption);

} // namespace orvane::shell
