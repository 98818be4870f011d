#pragma once
// Conversion between Unicode text and the GBK bytes used at the system's edges
// (export names and texts, the settings file, byte-counting rules). Thread-safe.
#include <QByteArray>
#include <QString>

namespace orvane {

// GBK bytes of a text; a character GBK cannot hold becomes "?".
QByteArray toGbk(const QString &text);
// True when GBK holds every character of the text (toGbk then loses nothing).
bool fitsGbk(const QString &text);
// Text of GBK bytes; invalid sequences become U+FFFD, never a failure.
QString fromGbk(const QByteArray &bytes);
QString fromGbk(const char *bytes); // a null pointer is the empty text
// Length of the text's GBK form in bytes (a Chinese character counts two).
int gbkLength(const QString &text);

} // namespace orvane
