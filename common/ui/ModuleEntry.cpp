#include "common/ui/ModuleEntry.h"

#include "common/ui/QtChinese.h"

#include <QApplication>
#include <QThread>

namespace orvane {

bool guiAvailable() {
    if (QCoreApplication *app = QCoreApplication::instance())
        return qobject_cast<QApplication *>(app) && QThread::currentThread() == app->thread();
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           (platform.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

int32_t runExport(TextSlots &store, std::initializer_list<const char *> texts, const WindowFactory &make) {
    store.store(texts);
    if (!guiAvailable())
        return 0;
    // A host without a QApplication gets one for the time of the call.
    std::unique_ptr<QApplication> own;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char arg0[] = "orvane";
        static char *argv[] = {arg0, nullptr};
        own = std::make_unique<QApplication>(argc, argv);
    }
    // Whatever host opened it, the window's standard buttons and dialogs speak Chinese.
    installQtChinese();
    std::unique_ptr<ModuleWindow> window = make(store.texts());
    if (!window)
        return 0;
    const int result = window->run();
    window.reset();
    return result;
}

} // namespace orvane
