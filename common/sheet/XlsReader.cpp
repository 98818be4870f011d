/*
 * Hands an .xls workbook to a separate parser program and turns its binary answer back into sheet
 * names and rows. openXls copies the bytes into a sealed memory file, runs the parser once with
 * "sheets", and keeps the descriptor in an XlsWorkbook. Each readRows call runs the parser again
 * on that descriptor with "rows", the sheet index and a row count. runParser forks, limits and
 * execs the child, then collects its standard output under a deadline and a size cap; PipeIn and
 * the decode functions read that output and refuse anything out of range, out of order or followed
 * by stray bytes.
 */
#include "common/sheet/XlsReader.h"

#include "common/core/Paths.h"
#include "common/sheet/parser/XlsParse.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane::sheet {

namespace {

using xlsparse::ValueKind;

// Runs the parser program on the workbook in fd with the arguments given and returns what it
// wrote; nullopt when it could not start, failed, crashed, ran out of time or wrote too much.
std::optional<QByteArray> runParser(int workbookFd, const QList<QByteArray> &args) {
    const QByteArray program = QFile::encodeName(helperProgram(QString::fromLatin1(XlsParserProgram)));
    // Everything the child needs is made before the fork: after it, only plain system calls.
    std::vector<QByteArray> argStore{program};
    for (const QByteArray &a : args)
        argStore.push_back(a);
    // argv points into the buffers of argStore, so argStore must stay unchanged until execve; the
    // trailing null ends the list.
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char *envp[] = {nullptr};
    const rlimit memory{rlim_t(XlsParserMemoryCap), rlim_t(XlsParserMemoryCap)};
    // The soft limit sends SIGXCPU at XlsParserCpuSeconds and the hard limit ends the child a
    // second later; either way the exit status check below fails the run.
    const rlimit cpu{rlim_t(XlsParserCpuSeconds), rlim_t(XlsParserCpuSeconds + 1)};
    const rlimit none{0, 0};

    int p[2];
    // O_CLOEXEC keeps the pipe out of other children; the copy that dup2 makes onto standard
    // output does not carry the flag, so it survives execve.
    if (pipe2(p, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) {
        ::close(p[0]);
        ::close(p[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        // The workbook as standard input, the pipe as standard output; standard error stays
        // (a sanitizer's report of the parser lands there). Every other descriptor is closed.
        if (dup2(workbookFd, 0) < 0 || dup2(p[1], 1) < 0)
            _exit(127);
        // Closes every descriptor from 3 up, including the original workbookFd and both pipe ends.
        syscall(SYS_close_range, 3u, ~0u, 0u);
        // No core file either: it would hold the workbook's content.
        if (setrlimit(RLIMIT_AS, &memory) != 0 || setrlimit(RLIMIT_CPU, &cpu) != 0 ||
            setrlimit(RLIMIT_CORE, &none) != 0)
            _exit(127);
        // An ignored SIGPIPE would survive execve; with the default, a parser writing after the
        // read end is closed early simply ends.
        signal(SIGPIPE, SIG_DFL);
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    ::close(p[1]);
    QByteArray data;
    bool ok = true;
    QDeadlineTimer deadline(XlsChildTimeoutMs);
    char buf[65536];
    for (;;) {
        pollfd pfd{p[0], POLLIN, 0};
        const int ready = poll(&pfd, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means the deadline passed; any other poll error also fails the run.
        if (ready <= 0) {
            ok = false; // out of time
            break;
        }
        const ssize_t n = ::read(p[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or a read error stops reading; success is then decided by the exit status.
        if (n <= 0)
            break;
        data.append(buf, n);
        if (data.size() > XlsOutputCap) {
            ok = false;
            break;
        }
    }
    ::close(p[0]);
    // Only a failed run is killed; after end of file the child is already exiting, and waitpid
    // reaps it either way.
    if (!ok)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit with status 0 yields data.
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return data;
}

// ---- The parser's output, read with every length checked ---------------------------------

class PipeIn {
  public:
    // Keeps a reference to data, which must outlive it; each read fails without moving on when too
    // few bytes remain, and values are read in native byte order.
    explicit PipeIn(const QByteArray &data) : d_(data) {}
    bool u32(uint32_t &v) { return take(&v, sizeof v); }
    bool f64(double &v) { return take(&v, sizeof v); }
    bool u8(uint8_t &v) { return take(&v, 1); }
    bool text(QString &s) {
        uint32_t n;
        // The length is checked against the bytes left before any conversion, so a huge length
        // fails instead of reading past the end.
        if (!u32(n) || qint64(n) > d_.size() - pos_)
            return false;
        s = QString::fromUtf8(d_.constData() + pos_, qsizetype(n));
        pos_ += n;
        return true;
    }
    bool atEnd() const { return pos_ == d_.size(); }

  private:
    bool take(void *v, qint64 n) {
        if (d_.size() - pos_ < n)
            return false;
        std::memcpy(v, d_.constData() + pos_, size_t(n));
        pos_ += n;
        return true;
    }
    const QByteArray &d_;
    qint64 pos_ = 0;
};

// The text of a number shown as a date or time (shape 1 date, 2 date and time, 3 time).
QString serialText(double serial, uint8_t shape, bool date1904) {
    // A serial that has no date or time, such as -1 with shape 1, falls back to "-1".
    if (shape == 3) {
        if (std::optional<QString> t = renderTimeOfDay(serial))
            return *t;
    } else if (std::optional<QString> d = renderDateSerial(serial, date1904)) {
        return *d;
    }
    return renderNumber(serial);
}

class XlsWorkbook : public Workbook {
  public:
    XlsWorkbook(int fd, QStringList names) : fd_(fd), names_(std::move(names)) {}
    ~XlsWorkbook() override { ::close(fd_); }

    QStringList sheetNames() const override { return names_; }

    std::optional<SheetRows> readRows(int sheet, int maxRows) override {
        if (sheet < 0 || sheet >= names_.size() || maxRows < 0)
            return std::nullopt;
        const std::optional<QByteArray> data = runParser(
            fd_, {"rows", QByteArray::number(sheet), QByteArray::number(std::min(maxRows, MaxSheetRows))});
        if (!data)
            return std::nullopt;
        return decodeXlsRows(*data, maxRows);
    }

  private:
    int fd_;
    QStringList names_;
};

} // namespace

std::optional<QStringList> decodeXlsSheetNames(const QByteArray &data) {
    PipeIn in(data);
    uint32_t count = 0;
    // A count over 65535 fails before any name is read.
    if (!in.u32(count) || count > 65535)
        return std::nullopt;
    QStringList names;
    for (uint32_t i = 0; i < count; ++i) {
        QString name;
        if (!in.text(name))
            return std::nullopt;
        names << name;
    }
    return names;
}

std::optional<SheetRows> decodeXlsRows(const QByteArray &data, int maxRows) {
    PipeIn in(data);
    uint32_t first = 0;
    uint8_t date1904 = 0;
    if (!in.u32(first) || first >= uint32_t(MaxSheetRows) || !in.u8(date1904))
        return std::nullopt;
    SheetRows out;
    out.firstRow = int(first);
    for (;;) {
        uint32_t r, c;
        uint8_t kind;
        if (!in.u32(r))
            return std::nullopt;
        // The cell list ends with this sentinel row number rather than a count.
        if (r == xlsparse::EndOfCells)
            break;
        // Rows from the first one on, at most maxRows of them; cells in row and column order.
        if (r < first || r - first >= uint32_t(std::max(maxRows, 0)) || !in.u32(c) ||
            c >= uint32_t(MaxSheetColumns) || !in.u8(kind))
            return std::nullopt;
        QString text;
        switch (kind) {
        case xlsparse::IntValue: {
            uint32_t v;
            if (!in.u32(v))
                return std::nullopt;
            // The value is taken as a signed 32-bit number: 0xFFFFFFFF reads as "-1".
            text = QString::number(int32_t(v));
            break;
        }
        case xlsparse::NumberValue: {
            double v;
            if (!in.f64(v))
                return std::nullopt;
            text = renderNumber(v);
            break;
        }
        case xlsparse::SerialValue: {
            double v;
            uint8_t shape;
            if (!in.f64(v) || !in.u8(shape))
                return std::nullopt;
            text = serialText(v, shape, date1904 != 0);
            break;
        }
        case xlsparse::TextValue:
        case xlsparse::DateTimeText:
            if (!in.text(text))
                return std::nullopt;
            // A date-time text at midnight keeps only its date part: the nine characters of "
            // 00:00:00" are removed.
            if (kind == xlsparse::DateTimeText && text.endsWith(QLatin1String(" 00:00:00")))
                text.chop(9);
            break;
        default:
            return std::nullopt;
        }
        // Cells without text are not stored, so they neither add rows nor widen columnCount.
        if (text.isEmpty())
            continue;
        const size_t row = r - first;
        // Skipped rows in between become empty rows.
        if (row >= out.rows.size())
            out.rows.resize(row + 1);
        SheetRow &cells = out.rows[row];
        // Columns must strictly ascend within a row; a repeated or lower column rejects the whole
        // output.
        if (!cells.empty() && cells.back().column >= int(c))
            return std::nullopt;
        cells.push_back({int(c), std::move(text)});
        out.columnCount = std::max(out.columnCount, int(c) + 1);
    }
    // Bytes left after the end marker also reject the output.
    if (!in.atEnd())
        return std::nullopt;
    return out;
}

std::unique_ptr<Workbook> openXls(const QByteArray &bytes) {
    // The parser reads exactly the bytes that were read and checked: a sealed memory file.
    const int fd = memfd_create("workbook", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return nullptr;
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0) {
            ::close(fd);
            return nullptr;
        }
        written += n;
    }
    // The seals forbid any later write or size change and any change to the seals, so each parser
    // run sees the same bytes.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    const std::optional<QByteArray> data = runParser(fd, {"sheets"});
    const std::optional<QStringList> names = data ? decodeXlsSheetNames(*data) : std::nullopt;
    if (!names) {
        ::close(fd);
        return nullptr;
    }
    // On success the workbook takes over the descriptor and closes it when destroyed.
    return std::make_unique<XlsWorkbook>(fd, *names);
}

} // namespace orvane::sheet
