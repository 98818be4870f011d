// Restore: lists the backups of the application directory (this program's folder, or the
// installation the launcher names) and puts a chosen one back as the live database, after
// the management password.
#include "common/core/Paths.h"
#include "common/core/SchoolFiles.h"
#include "common/ui/QtChinese.h"
#include "restore/RestoreWindow.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    orvane::startProgramWindows();
    // A restore killed part way left its copy of a whole database beside the live one.
    orvane::removeDeadLeftovers(orvane::programDirectory());
    orvane::restore::RestoreWindow window(orvane::programDirectory());
    window.show();
    return app.exec();
}
