// The one export of Number.so: today's trial students, for the host to show. It opens no
// window, so it never shows or flashes one, and needs no application object or display.
#include "number/TrialCount.h"

namespace {
orvane::number::TrialCounter counter;
} // namespace

ORVANE_EXPORT2(trialStudentCount, "\xbb\xf1\xc8\xa1\xca\xd4\xcc\xfd\xd1\xa7\xd4\xb1" /* 获取试听学员 */) {
    return counter.query(a, b);
}
