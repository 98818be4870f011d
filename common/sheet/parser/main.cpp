// orvane-xls-parser: reads an Excel 97-2003 workbook for the import, in a process of its own.
// The workbook comes as standard input (a file, never a pipe); the result goes to standard
// output as raw values. The program that starts it limits its memory and processor time, so
// a workbook that crashes or floods the parser ends only this process.
//   orvane-xls-parser sheets
//   orvane-xls-parser rows SHEET MAXROWS
#include "common/sheet/parser/XlsParse.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class FdOutput : public orvane::xlsparse::Output {
  public:
    explicit FdOutput(int fd) : fd_(fd) {}

  protected:
    bool write(const void *data, size_t size) override {
        const char *p = static_cast<const char *>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            size -= size_t(n);
        }
        return true;
    }

  private:
    int fd_;
};

bool readInput(std::string &out) {
    struct stat st;
    if (fstat(0, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = pread(0, out.data() + got, out.size() - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

bool number(const char *text, int &out) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 0x7fffffff)
        return false;
    out = int(v);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    std::string file;
    if (argc < 2 || !readInput(file))
        return 2;
    // freexl opens by name: the name of standard input.
    const char *path = "/proc/self/fd/0";
    FdOutput out(1);
    if (argc == 2 && std::strcmp(argv[1], "sheets") == 0)
        return orvane::xlsparse::writeSheetNames(file, path, out) ? 0 : 1;
    int sheet = 0, maxRows = 0;
    if (argc == 4 && std::strcmp(argv[1], "rows") == 0 && number(argv[2], sheet) && number(argv[3], maxRows))
        return orvane::xlsparse::writeRows(file, path, sheet, maxRows, out) ? 0 : 1;
    return 2;
}
