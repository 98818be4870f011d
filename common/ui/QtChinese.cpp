#include "common/ui/QtChinese.h"

#include "common/ui/WindowIcon.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace orvane {

namespace {

// Set on the application object once its translators are in: a module window opened by a
// host that already installed them (the launcher) adds no second set.
const char InstalledProperty[] = "orvaneQtChinese";

bool loadInto(QCoreApplication *app) {
    // qtbase holds every text of Qt's own the windows show: buttons, file and print dialogs,
    // context menus.
    auto *t = new QTranslator(app);
    if (!t->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    return true;
}

} // namespace

QString standardOkText() {
    QDialogButtonBox box(QDialogButtonBox::Ok);
    return box.button(QDialogButtonBox::Ok)->text().remove(QLatin1Char('&'));
}

bool installQtChinese() {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    bool installed = app->property(InstalledProperty).toBool();
    if (!installed) {
        // Every text the school reads is Chinese, whatever the computer's language.
        installed = loadInto(app);
        app->setProperty(InstalledProperty, installed);
        // Dates and months in Qt's dialogs (a file dialog's "修改日期") read as in Chinese too.
        if (installed)
            QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }
    if (qEnvironmentVariableIsSet("ORVANE_PRINT_QT_OK")) {
        std::fputs((standardOkText() + QLatin1Char('\n')).toUtf8().constData(), stdout);
        std::fflush(stdout);
        std::_Exit(0);
    }
    return installed;
}

void startProgramWindows() {
    QApplication::setWindowIcon(orvaneIcon());
    installQtChinese();
}

} // namespace orvane
