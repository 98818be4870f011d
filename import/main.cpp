// Import: the program that adds students to the school's database from a workbook. It takes
// no arguments; the database and its password are found through its own directory.
#include "import/ImportWindow.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    orvane::import::ImportWindow window(orvane::import::importDatabase());
    window.run();
    return 0;
}
