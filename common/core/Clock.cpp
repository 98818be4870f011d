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

QDateTime readStoredDateTime(const char *p, int len) {
    // What the system writes, "yyyy-MM-dd HH:mm:ss", is read without building texts: a report
    // reads it for every row. Anything else goes through the general reading below.
    if (len == 19 && p[4] == '-' && p[7] == '-' && p[10] == ' ' && p[13] == ':' && p[16] == ':') {
        auto number = [p](int at, int digits) {
            int v = 0;
            for (int i = at; i < at + digits; ++i) {
                if (p[i] < '0' || p[i] > '9')
                    return -1;
                v = v * 10 + (p[i] - '0');
            }
            return v;
        };
        const int y = number(0, 4), mo = number(5, 2), d = number(8, 2);
        const int h = number(11, 2), mi = number(14, 2), s = number(17, 2);
        if (y > 0 && QDate::isValid(y, mo, d) && h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 60)
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    }
    // Date and time are read apart: a stored clock time is never checked against the local
    // time zone, where it may fall into a daylight-saving gap.
    const QString s = QString::fromLatin1(p, len);
    const qsizetype blank = s.indexOf(' ');
    const QDate date = QDate::fromString(blank < 0 ? s : s.left(blank), "yyyy-MM-dd");
    const QTime time = blank < 0 ? QTime(0, 0) : QTime::fromString(s.mid(blank + 1), "HH:mm:ss");
    if (!date.isValid() || !time.isValid())
        return zeroDateTime();
    return QDateTime(date, time, Qt::UTC);
}

} // namespace orvane
