// The one export of Number.so: today's trial students, for the host to show. It opens no
// window, so it never shows or flashes one, and needs no application object or display.
#include "number/TrialCount.h"

#include <cerrno>

namespace {
orvane::number::TrialCounter counter;
} // namespace

ORVANE_EXPORT2(trialStudentCount, "\xbb\xf1\xc8\xa1\xca\xd4\xcc\xfd\xd1\xa7\xd4\xb1" /* 获取试听学员 */) {
    // The result is the count, or the last one when this call could not count; errno tells
    // which (see TrialCount.h), for a host that wants to show a failure as one.
    const orvane::number::TrialCounter::Answer answer = counter.ask(a, b);
    errno = answer.error;
    return answer.count;
}
