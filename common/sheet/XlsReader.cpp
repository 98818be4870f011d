#include "common/sheet/XlsReader.h"

#include <freexl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace orvane::sheet {

namespace {

// Renders a freexl cell; "" for an empty one.
QString cellText(const FreeXL_CellValue &v) {
    switch (v.type) {
    case FREEXL_CELL_INT: return QString::number(v.value.int_value);
    case FREEXL_CELL_DOUBLE: return renderNumber(v.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_TIME:
        return v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
    case FREEXL_CELL_DATETIME: {
        QString s = v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
        if (s.endsWith(QLatin1String(" 00:00:00")))
            s.chop(9);
        return s;
    }
    default: return QString();
    }
}

class XlsWorkbook : public Workbook {
public:
    XlsWorkbook(int fd, const void *handle, QStringList names) : fd_(fd), handle_(handle), names_(std::move(names)) {}
    ~XlsWorkbook() override {
        freexl_close(handle_);
        ::close(fd_);
    }

    QStringList sheetNames() const override { return names_; }

    std::optional<SheetRows> readRows(int sheet, int maxRows) override {
        if (sheet < 0 || sheet >= names_.size() || maxRows < 0)
            return std::nullopt;
        if (freexl_select_active_worksheet(handle_, static_cast<unsigned short>(sheet)) != FREEXL_OK)
            return std::nullopt;
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle_, &rows, &columns) != FREEXL_OK)
            return std::nullopt;
        SheetRows out;
        const unsigned int take = std::min<unsigned int>(rows, unsigned(std::min(maxRows, MaxSheetRows)));
        out.rows.resize(take);
        for (unsigned int r = 0; r < take; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle_, r, c, &v) != FREEXL_OK)
                    continue;
                QString text = cellText(v);
                if (text.isEmpty())
                    continue;
                out.rows[r].push_back({c, std::move(text)});
                out.columnCount = std::max(out.columnCount, c + 1);
            }
        }
        // A sheet ends with its last row that holds a text.
        while (!out.rows.empty() && out.rows.back().empty())
            out.rows.pop_back();
        return out;
    }

private:
    int fd_;
    const void *handle_;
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
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    const void *handle = nullptr;
    if (freexl_open(path.constData(), &handle) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        ::close(fd);
        return nullptr;
    }
    unsigned int password = 0, count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &password) != FREEXL_OK || password == FREEXL_BIFF_OBFUSCATED ||
        freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) {
        freexl_close(handle);
        ::close(fd);
        return nullptr;
    }
    QStringList names;
    for (unsigned int i = 0; i < count && i < 65535; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) != FREEXL_OK || !name)
            break;
        names << QString::fromUtf8(name);
    }
    return std::make_unique<XlsWorkbook>(fd, handle, names);
}

} // namespace orvane::sheet
