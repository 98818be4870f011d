#pragma once
// Qt's own texts (standard buttons, file dialogs, context menus) in Chinese, from the
// translations Debian ships (qt6-translations-l10n), for every program and module window: the
// launcher, Restore, Import and a module library whose host has no application object call
// it once they have one. GUI thread, after the application object.
#include <QString>

namespace orvane {

// Installs Qt's Chinese translations into the running application, once per application
// object, and makes Chinese (China) the default locale of Qt's own date and number texts;
// false when they are not installed (Qt's texts then stay English).
//
// With ORVANE_PRINT_QT_OK set in the environment, it then prints the text of a standard OK
// button on standard output and ends the process: how a test, or a person wondering why a box
// reads "OK", sees what a program's standard buttons read without opening a window.
bool installQtChinese();

// The text a standard OK button reads in this application, its mnemonic marker removed.
QString standardOkText();

// A program's start, once its QApplication exists: its window icon and Qt's Chinese texts.
void startProgramWindows();

} // namespace orvane
