// libFuzzer target: any bytes handed to the .xlsx reader, which lists the sheets and reads
// the leading rows of each.
#include "common/sheet/XlsxReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (auto wb = orvane::sheet::openXlsx(bytes)) {
        const int sheets = int(wb->sheetNames().size());
        for (int i = 0; i < sheets && i < 16; ++i) {
            if (auto rows = wb->readRows(i, 1000))
                (void)rows->text(0, 0);
        }
    }
    return 0;
}
