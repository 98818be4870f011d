// The desk's start-up as a receptionist meets it: the real program `orvane --open 签到` started
// on a school folder until its window "Orvane" is mapped on the X display, beside an empty Qt
// window (this program started with --empty-window) in the same run, round by round in turn.
// A program of its own (not Google Benchmark): it needs an X display (xvfb-run) and the built
// orvane, orvane-init and module libraries beside each other.
//
//   xvfb-run -a -s "-screen 0 1280x900x24" build/bench/startup_bench [rounds] [appdir] [built]
//
// built is the folder of another build's orvane and libraries (another branch's, for a
// before-and-after in the same conditions); by default this build's.
// Without appdir a demo school is made with orvane-init --demo in a temporary folder. The
// time of a round runs from the start of the process to the MapNotify of its top-level
// window, as the X server reports it; the process is then ended. Reported: median, lowest and
// highest of each, their ratio, and the processor time the desk's process used until then
// (user + system, read from /proc before it is ended).
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Top-level windows mapped on the display, by their WM_NAME.
class MapWatch {
  public:
    MapWatch() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
        ok_ = true;
    }
    ~MapWatch() { xcb_disconnect(c_); }
    bool ok() const { return ok_; }

    // Waits until a top-level window named title is mapped; the time it was seen, or nothing
    // after timeoutMs.
    std::optional<Clock::time_point> waitForMap(const std::string &title, int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            xcb_generic_event_t *e = xcb_poll_for_event(c_);
            if (!e) {
                usleep(200);
                continue;
            }
            const auto at = Clock::now();
            const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t w = mapped ? reinterpret_cast<xcb_map_notify_event_t *>(e)->window : 0;
            free(e);
            if (mapped && name(w) == title)
                return at;
        }
        return std::nullopt;
    }

  private:
    std::string name(xcb_window_t w) {
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        std::string s;
        if (r) {
            s.assign(static_cast<const char *>(xcb_get_property_value(r)),
                     size_t(xcb_get_property_value_length(r)));
            free(r);
        }
        return s;
    }
    xcb_connection_t *c_ = nullptr;
    xcb_window_t root_ = 0;
    bool ok_ = false;
};

// Processor time (user + system) of a running process so far, in ms.
double cpuMs(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = close + 2; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += line[i];
        }
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 13)
        return -1;
    return (std::stod(fields[11]) + std::stod(fields[12])) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct Round {
    double ms = -1;
    double cpuMs = -1;
};

Round startOnce(MapWatch &watch, const QString &program, const QStringList &arguments,
                const std::string &title) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = Clock::now();
    p.start();
    Round r;
    if (!p.waitForStarted(5000))
        return r;
    if (const auto mapped = watch.waitForMap(title, 10000)) {
        r.ms = std::chrono::duration<double, std::milli>(*mapped - start).count();
        r.cpuMs = cpuMs(p.processId());
    }
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void report(const char *what, const std::vector<Round> &rounds) {
    std::vector<double> ms, cpu;
    for (const Round &r : rounds) {
        ms.push_back(r.ms);
        cpu.push_back(r.cpuMs);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-14s median %7.1f ms  lowest %7.1f  highest %7.1f  processor %6.1f ms (median)\n", what,
                median(ms), ms.front(), ms.back(), median(cpu));
}

int emptyWindow(int argc, char **argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("empty"));
    w.resize(714, 688);
    w.show();
    return app.exec();
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "--empty-window")
        return emptyWindow(argc, argv);
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const QString built = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(ORVANE_APP_DIR);
    const QString orvane = built + QStringLiteral("/orvane");
    QTemporaryDir tmp;
    QString school = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (school.isEmpty()) {
        school = tmp.path() + QStringLiteral("/school");
        if (QProcess::execute(built + QStringLiteral("/orvane-init"), {school, QStringLiteral("--demo")}) !=
            0) {
            std::fprintf(stderr, "orvane-init --demo %s failed\n", qPrintable(school));
            return 1;
        }
    }
    MapWatch watch;
    if (!watch.ok()) {
        std::fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    const QStringList desk{QStringLiteral("--appdir"), school, QStringLiteral("--open"),
                           QStringLiteral("签到")};
    // One of each first: the files they load are then in the page cache for every round.
    startOnce(watch, orvane, desk, "Orvane");
    startOnce(watch, QCoreApplication::applicationFilePath(), {QStringLiteral("--empty-window")}, "empty");
    std::vector<Round> deskRounds, emptyRounds;
    for (int i = 0; i < rounds; ++i) {
        const Round e = startOnce(watch, QCoreApplication::applicationFilePath(),
                                  {QStringLiteral("--empty-window")}, "empty");
        const Round d = startOnce(watch, orvane, desk, "Orvane");
        if (e.ms < 0 || d.ms < 0) {
            std::fprintf(stderr, "a window was not mapped within 10 s\n");
            return 1;
        }
        emptyRounds.push_back(e);
        deskRounds.push_back(d);
    }
    std::printf("%d rounds, school %s, program %s\n", rounds, qPrintable(school), qPrintable(orvane));
    report("empty window", emptyRounds);
    report("desk (签到)", deskRounds);
    std::vector<double> e, d;
    for (int i = 0; i < rounds; ++i) {
        e.push_back(emptyRounds[size_t(i)].ms);
        d.push_back(deskRounds[size_t(i)].ms);
    }
    std::printf("desk / empty window: %.2fx (medians)\n", median(d) / median(e));
    return 0;
}
