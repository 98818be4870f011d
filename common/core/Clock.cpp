#include "common/core/Clock.h"

#include <mutex>

namespace orvane {

namespace {
std::mutex clockMutex;
std::function<QDateTime()> &clockOverride() {
    static std::function<QDateTime()> fn;
    return fn;
}
} // namespace

QDateTime makeDateTime(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

QDateTime zeroDateTime() {
    return makeDateTime(1899, 12, 30);
}

bool isNeverSet(const QDate &day) {
    return day.year() == 1899;
}

QString storedDateTime(const QDateTime &t) {
    return (t.isValid() ? t : zeroDateTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime now() {
    {
        std::lock_guard lock(clockMutex);
        if (clockOverride())
            return clockOverride()();
    }
    const QDateTime local = QDateTime::currentDateTime();
    const QTime t = local.time();
    return QDateTime(local.date(), QTime(t.hour(), t.minute(), t.second()), Qt::UTC);
}

void setNowOverride(std::function<QDateTime()> fn) {
    std::lock_guard lock(clockMutex);
    clockOverride() = std::move(fn);
}

} // namespace orvane
