#include "common/sheet/XlsReader.h"

#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace orvane::sheet {

namespace {

// ---- The child's side: plain C calls only, the raw values written to the pipe -------------

class PipeOut {
public:
    explicit PipeOut(int fd) : fd_(fd) {}
    bool ok() const { return ok_; }
    void bytes(const void *p, size_t n) {
        const char *c = static_cast<const char *>(p);
        while (ok_ && n > 0) {
            const ssize_t w = ::write(fd_, c, n);
            if (w <= 0) {
                ok_ = false;
                return;
            }
            c += w;
            n -= size_t(w);
        }
    }
    void u32(uint32_t v) { bytes(&v, sizeof v); }
    void text(const char *s) {
        const uint32_t n = s ? uint32_t(std::strlen(s)) : 0;
        u32(n);
        bytes(s, n);
    }

private:
    int fd_;
    bool ok_ = true;
};

// Opens the workbook in the child; null when freexl refuses it or it is password protected.
const void *openInChild(const char *path) {
    const void *handle = nullptr;
    if (freexl_open(path, &handle) != FREEXL_OK)
        return nullptr;
    unsigned int password = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &password) != FREEXL_OK || password == FREEXL_BIFF_OBFUSCATED) {
        freexl_close(handle);
        return nullptr;
    }
    return handle;
}

// [count] then [length, bytes] per sheet name.
bool writeSheetNames(const char *path, PipeOut &out) {
    const void *handle = openInChild(path);
    if (!handle)
        return false;
    unsigned int count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        return false;
    count = std::min(count, 65535u);
    std::vector<const char *> names;
    for (unsigned int i = 0; i < count; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) != FREEXL_OK || !name)
            break;
        names.push_back(name);
    }
    out.u32(uint32_t(names.size()));
    for (const char *n : names)
        out.text(n);
    return out.ok();
}

enum CellKind : uint8_t { IntCell = 1, DoubleCell = 2, TextCell = 3, DateTimeCell = 4 };

// [rows] then per cell [row, column, kind, value], ended by a row of 0xffffffff.
bool writeRows(const char *path, int sheet, int maxRows, PipeOut &out) {
    const void *handle = openInChild(path);
    if (!handle || freexl_select_active_worksheet(handle, static_cast<unsigned short>(sheet)) != FREEXL_OK)
        return false;
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
        return false;
    const unsigned int take = std::min<unsigned int>(rows, unsigned(std::min(maxRows, MaxSheetRows)));
    out.u32(take);
    for (unsigned int r = 0; r < take && out.ok(); ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK)
                continue;
            uint8_t kind;
            switch (v.type) {
            case FREEXL_CELL_INT: kind = IntCell; break;
            case FREEXL_CELL_DOUBLE: kind = DoubleCell; break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_TIME: kind = TextCell; break;
            case FREEXL_CELL_DATETIME: kind = DateTimeCell; break;
            default: continue;
            }
            out.u32(r);
            out.u32(c);
            out.bytes(&kind, 1);
            if (kind == IntCell)
                out.u32(uint32_t(v.value.int_value));
            else if (kind == DoubleCell)
                out.bytes(&v.value.double_value, sizeof(double));
            else
                out.text(v.value.text_value);
        }
    }
    out.u32(0xffffffffu);
    return out.ok();
}

// Runs work in a child process and returns what it wrote; nullopt when the child failed,
// crashed, ran out of time or wrote too much.
std::optional<QByteArray> runInChild(const std::function<bool(PipeOut &)> &work) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) {
        ::close(p[0]);
        ::close(p[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(p[0]);
        signal(SIGPIPE, SIG_DFL);
        PipeOut out(p[1]);
        _exit(work(out) ? 0 : 1);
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
        if (ready <= 0) {
            ok = false; // out of time
            break;
        }
        const ssize_t n = ::read(p[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buf, n);
        if (data.size() > XlsOutputCap) {
            ok = false;
            break;
        }
    }
    ::close(p[0]);
    if (!ok)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return data;
}

// ---- The parent's side: the child's output read with every length checked ----------------

class PipeIn {
public:
    explicit PipeIn(const QByteArray &data) : d_(data) {}
    bool u32(uint32_t &v) { return take(&v, sizeof v); }
    bool f64(double &v) { return take(&v, sizeof v); }
    bool u8(uint8_t &v) { return take(&v, 1); }
    bool text(QString &s) {
        uint32_t n;
        if (!u32(n) || qint64(n) > d_.size() - pos_)
            return false;
        s = QString::fromUtf8(d_.constData() + pos_, qsizetype(n));
        pos_ += n;
        return true;
    }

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

class XlsWorkbook : public Workbook {
public:
    XlsWorkbook(int fd, QStringList names) : fd_(fd), names_(std::move(names)) {}
    ~XlsWorkbook() override { ::close(fd_); }

    QStringList sheetNames() const override { return names_; }

    std::optional<SheetRows> readRows(int sheet, int maxRows) override {
        if (sheet < 0 || sheet >= names_.size() || maxRows < 0)
            return std::nullopt;
        const QByteArray path = pathOf(fd_);
        const std::optional<QByteArray> data =
            runInChild([&](PipeOut &out) { return writeRows(path.constData(), sheet, maxRows, out); });
        if (!data)
            return std::nullopt;
        PipeIn in(*data);
        uint32_t rows = 0;
        if (!in.u32(rows) || rows > uint32_t(MaxSheetRows))
            return std::nullopt;
        SheetRows out;
        out.rows.resize(rows);
        for (;;) {
            uint32_t r, c;
            uint8_t kind;
            if (!in.u32(r))
                return std::nullopt;
            if (r == 0xffffffffu)
                break;
            if (r >= rows || !in.u32(c) || c >= uint32_t(MaxSheetColumns) || !in.u8(kind))
                return std::nullopt;
            QString text;
            if (kind == IntCell) {
                uint32_t v;
                if (!in.u32(v))
                    return std::nullopt;
                text = QString::number(int32_t(v));
            } else if (kind == DoubleCell) {
                double v;
                if (!in.f64(v))
                    return std::nullopt;
                text = renderNumber(v);
            } else if (kind == TextCell || kind == DateTimeCell) {
                if (!in.text(text))
                    return std::nullopt;
                if (kind == DateTimeCell && text.endsWith(QLatin1String(" 00:00:00")))
                    text.chop(9);
            } else {
                return std::nullopt;
            }
            if (text.isEmpty())
                continue;
            SheetRow &row = out.rows[r];
            // The child sends each row's cells in column order.
            if (!row.empty() && row.back().column >= int(c))
                return std::nullopt;
            row.push_back({int(c), std::move(text)});
            out.columnCount = std::max(out.columnCount, int(c) + 1);
        }
        // A sheet ends with its last row that holds a text.
        while (!out.rows.empty() && out.rows.back().empty())
            out.rows.pop_back();
        return out;
    }

    static QByteArray pathOf(int fd) { return "/proc/self/fd/" + QByteArray::number(fd); }

private:
    int fd_;
    QStringList names_;
};

} // namespace

std::unique_ptr<Workbook> openXls(const QByteArray &bytes) {
    const int fd = memfd_create("workbook", MFD_CLOEXEC);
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
    const QByteArray path = XlsWorkbook::pathOf(fd);
    const std::optional<QByteArray> data = runInChild([&](PipeOut &out) { return writeSheetNames(path.constData(), out); });
    QStringList names;
    bool ok = data.has_value();
    if (ok) {
        PipeIn in(*data);
        uint32_t count = 0;
        ok = in.u32(count) && count <= 65535;
        for (uint32_t i = 0; ok && i < count; ++i) {
            QString name;
            ok = in.text(name);
            names << name;
        }
    }
    if (!ok) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<XlsWorkbook>(fd, names);
}

} // namespace orvane::sheet
