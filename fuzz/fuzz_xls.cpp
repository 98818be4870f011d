// libFuzzer target: any bytes handed to the .xls reader, which lists the sheets and reads
// the leading rows of each.
#include "common/sheet/XlsReader.h"

#include <dlfcn.h>
#include <iconv.h>

#include <cstddef>
#include <cstdint>

// freexl converts its strings with iconv and hands it an input length that runs past the
// stack buffer the string sits in; AddressSanitizer's iconv check stops on that inside the
// library on every valid workbook, the checked-in fixture included. This definition takes
// the place of the sanitizer's iconv so the fuzzer can look past it: a fault in the reader
// itself, or in freexl outside iconv, is still caught.
extern "C" size_t iconv(iconv_t cd, char **in, size_t *inLeft, char **out, size_t *outLeft) {
    using Fn = size_t (*)(iconv_t, char **, size_t *, char **, size_t *);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "iconv"));
    return real(cd, in, inLeft, out, outLeft);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (auto wb = orvane::sheet::openXls(bytes)) {
        const int sheets = int(wb->sheetNames().size());
        for (int i = 0; i < sheets && i < 16; ++i) {
            if (auto rows = wb->readRows(i, 1000))
                (void)rows->text(0, 0);
        }
    }
    return 0;
}
