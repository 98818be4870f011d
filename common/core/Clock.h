#pragma once
// "Now" as the system's date-times use it: a local date and time without a time zone
// (the QDateTime is in Qt::UTC spec so that no daylight-saving shift ever applies).
// Thread-safe.
#include <QDateTime>
#include <functional>

namespace orvane {

QDateTime now();
// Tests set a fixed clock; an empty function restores the real one.
void setNowOverride(std::function<QDateTime()> fn);

// The zero date 1899-12-30 00:00:00: the value of a never-set date-time.
QDateTime zeroDateTime();
// True for the day of a date-time never set: any day of the year 1899 (the zero date's year;
// no record of the school's is that old).
bool isNeverSet(const QDate &day);
// A naive date-time from its parts (Qt::UTC spec, see above).
QDateTime makeDateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
// A date-time as the database stores it, "yyyy-MM-dd HH:mm:ss"; an invalid one stores the
// zero date.
QString storedDateTime(const QDateTime &t);
// A stored text (UTF-8 bytes) read as a date-time: "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd"; any
// other text reads as the zero date.
QDateTime readStoredDateTime(const char *p, int len);

} // namespace orvane
