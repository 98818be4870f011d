// A host program without a QApplication of its own, as a plain C host would be: it loads a
// catalogue library and calls its add export. A start-up routine closes whatever window the
// export shows, so each call returns by itself.
// Usage: BareHost LIBRARY DBPATH PASSWORD. Prints one result per call.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <dlfcn.h>

namespace {

void closeWindowsSoon() {
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
    });
    timer->start(200);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4)
        return 2;
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return 3;
    using Export = int (*)(const char *, const char *);
    auto add = reinterpret_cast<Export>(dlsym(lib, "\xd0\xc2\xd4\xf6\xcf\xee\xc4\xbf")); // 新增项目
    if (!add)
        return 4;
    // No display and no platform named: the window cannot be created.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("QT_QPA_PLATFORM");
    std::printf("%d\n", add(argv[2], argv[3]));
    // With a platform, the export makes its own application object, every time.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qAddPreRoutine(closeWindowsSoon);
    std::printf("%d\n", add(argv[2], argv[3]));
    std::printf("%d\n", add("/nonexistent/data.mdb", argv[3]));
    std::printf("%d\n", QCoreApplication::instance() == nullptr ? 1 : 0);
    std::fflush(stdout);
    dlclose(lib);
    return 0;
}
