// A stand-in module library for the launcher test: it records the texts the host passes
// (one per line, bytes as received) in the file named by ORVANE_STUB_OUT and answers with
// a fixed result, so the test sees exactly what the launcher looked up and passed. 签到 also
// records the program directory that the library sees, in the same name + ".dir". With
// ORVANE_STUB_WINDOW set, 签到 and 新增项目 also note their call (export and process id) in
// name + ".calls" and keep a window open until it is closed, as a module window does.
#include "common/core/Paths.h"
#include "common/ui/ModuleEntry.h"

#include <QDialog>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
void record(std::initializer_list<const char *> texts) {
    const char *out = std::getenv("ORVANE_STUB_OUT");
    if (!out)
        return;
    if (FILE *f = std::fopen(out, "wb")) {
        for (const char *t : texts)
            std::fprintf(f, "%s\n", t ? t : "(null)");
        std::fclose(f);
    }
}
// The window an export keeps open while ORVANE_STUB_WINDOW is set.
void holdWindow(const char *exportName, const char *caption) {
    const char *out = std::getenv("ORVANE_STUB_OUT");
    if (!out || !std::getenv("ORVANE_STUB_WINDOW"))
        return;
    if (FILE *f = std::fopen((std::string(out) + ".calls").c_str(), "ab")) {
        std::fprintf(f, "%s %ld\n", exportName, static_cast<long>(::getpid()));
        std::fclose(f);
    }
    QDialog window;
    window.setWindowTitle(QString::fromUtf8(caption));
    window.exec();
}
} // namespace

// 签到: three texts, window created.
ORVANE_EXPORT3(stubCheckIn, "\xc7\xa9\xb5\xbd") {
    record({a, b, c});
    if (const char *out = std::getenv("ORVANE_STUB_OUT")) {
        if (FILE *f = std::fopen((std::string(out) + ".dir").c_str(), "wb")) {
            std::fputs(orvane::programDirectory().toUtf8().constData(), f);
            std::fclose(f);
        }
    }
    holdWindow("签到", "Orvane");
    return 1;
}

// 新增项目: two texts, window could not be created.
ORVANE_EXPORT2(stubAddProject, "\xd0\xc2\xd4\xf6\xcf\xee\xc4\xbf") {
    record({a, b});
    holdWindow("新增项目", "新增项目");
    return 0;
}

// 获取试听学员: a count, which it tells the host it took (errno 0), as Number.so does.
ORVANE_EXPORT2(stubTrialCount, "\xbb\xf1\xc8\xa1\xca\xd4\xcc\xfd\xd1\xa7\xd4\xb1") {
    record({a, b});
    errno = 0;
    return 7;
}
