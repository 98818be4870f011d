#pragma once
// Student cards: one card per student at ID-1 size (85.60 x 53.98 mm) with the school's name,
// the photo, the name, the number in large digits, the number as a Code 128 barcode and as a
// QR code, the class type and the first course. Printed ten to an A4 page with cut marks, or
// one to a page of the card's own size (a card printer); to a printer, its preview, or a PDF
// file. The barcodes are drawn as rectangles at the device's resolution, quiet zones included.
// Reading the students uses the record set's thread; painting and writing use the GUI thread
// (or a thread with a QGuiApplication).
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

class QPagedPaintDevice;
class QPainter;
class QRectF;

namespace orvane {

class Database;
class RecordSet;

struct CardStudent {
    QString number, name, classType;
    QString course; // the course of the first enrolment entry
    QByteArray photo;
};

enum class CardLayout {
    TenPerPage, // A4, two columns of five, with cut marks
    OnePerPage, // pages of the card's size
};

namespace cards {

// The card's size in millimetres.
inline constexpr double WidthMm = 85.60;
inline constexpr double HeightMm = 53.98;
inline constexpr int PerSheet = 10;

// The layout kept in the settings of appDir (the Cards key), and keeping one there.
CardLayout savedLayout(const QString &appDir);
bool saveLayout(const QString &appDir, CardLayout layout);
// The school's name (the School key): the school's own, from its table Setting through db
// when db is given and the table can be read, else the settings file's of appDir. Reads db on
// the thread that uses it.
QString schoolName(const QString &appDir, Database *db = nullptr);

// Whether a Code 128 barcode can carry number: printable ASCII only. A number with other
// characters (Chinese, for one) gets the QR code alone.
bool fitsCode128(const QString &number);
// The numbers of students that get no Code 128 barcode.
QStringList qrOnlyNumbers(const QList<CardStudent> &students);

// The card's page and where each card of a page lies on it (millimetres from the page's
// top left corner).
QSizeF pageSizeMm(CardLayout layout);
QList<QRectF> cardPlacesMm(CardLayout layout);

// The students whose 编号 is one of numbers, in the order asked (the first row of a number in
// record-set order, as the desk finds it), with their photos from the school of appDir; a
// number no student has is added to *missing. Nothing when the table cannot be read. Closes
// the record set.
std::optional<QList<CardStudent>> readByNumbers(RecordSet &rs, const QStringList &numbers,
                                                const QString &appDir, QStringList *missing = nullptr);
// The students whose 报名时间 lies on a day from from to to (both included), in record-set order.
std::optional<QList<CardStudent>> readRegistered(RecordSet &rs, QDate from, QDate to, const QString &appDir);

// Sets device's page for layout (no margins) and paints the cards on as many pages as they
// need. False when the painter cannot begin on the device.
bool paint(QPagedPaintDevice &device, const QList<CardStudent> &students, const QString &school,
           CardLayout layout);
// Writes the cards to a PDF file, replacing it whole. False, with *error set, on failure.
bool writePdf(const QString &file, const QList<CardStudent> &students, const QString &school,
              CardLayout layout, QString *error = nullptr);

} // namespace cards
} // namespace orvane
