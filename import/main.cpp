// Import: the program that adds students to the school's database from a workbook. It takes
// no arguments; the database and its password are found through its own directory.
#include "common/core/Paths.h"
#include "common/core/SchoolFiles.h"
#include "common/ui/QtChinese.h"
#include "import/ImportWindow.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    orvane::startProgramWindows();
    // Leftovers of writers killed part way (copies of the database, settings) go first.
    orvane::removeDeadLeftovers(orvane::programDirectory());
    orvane::import::ImportWindow window(orvane::import::importDatabase());
    window.run();
    return 0;
}
