// Restore: lists the backups of the application directory (this program's folder, or the
// installation the launcher names) and puts a chosen one back as the live database, after
// the management password.
#include "common/core/Paths.h"
#include "restore/RestoreWindow.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    orvane::restore::RestoreWindow window(orvane::programDirectory());
    window.show();
    return app.exec();
}
