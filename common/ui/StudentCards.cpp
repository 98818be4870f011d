/*
 * Lays out student ID cards and paints them onto a paged device, or into a PDF file. The read
 * functions scan the trainee table through a record set, build a CardStudent from each matching
 * row, add photos by number, and close the set. paint sets the page, converts millimetres to
 * device units through the device's logical DPI, and gives each student a slot among cardPlacesMm,
 * starting a new page and drawing cut marks whenever the slot wraps to 0. CardPainter draws one
 * card in card-relative millimetres, with barcodes that encode takes from zint as vector
 * rectangles. writePdf runs paint inside a QSaveFile.
 */
#include "common/ui/StudentCards.h"

#include "common/core/Enrolment.h"
#include "common/core/PhotoStore.h"
#include "common/core/RecordSet.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"
#include "common/core/SchoolSettings.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QSaveFile>

#include <zint.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace orvane::cards {

namespace {

namespace tr = schema::trainee;

constexpr double A4WidthMm = 210.0;
constexpr double A4HeightMm = 297.0;
constexpr int SheetColumns = 2;
constexpr int SheetRows = 5;
// Cut marks: from this far outside the cards' block to this far, along each cutting line.
constexpr double CutMarkFromMm = 2.0;
constexpr double CutMarkToMm = 8.0;
constexpr double MarginMm = 3.0;

// A barcode as zint lays it out: dark rectangles in the symbol's own units, quiet zones
// included in its width and height.
struct Symbol {
    double width = 0;
    double height = 0;
    std::vector<QRectF> bars;
};

// Encodes the UTF-8 bytes of text and takes zint's vector output. It gives nothing when creating,
// encoding or vector output fails, or when the result has no size or no dark rectangles. The
// unique_ptr frees the symbol on every return path.
std::optional<Symbol> encode(int symbology, const QString &text) {
    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> z(ZBarcode_Create(), &ZBarcode_Delete);
    if (!z)
        return std::nullopt;
    z->symbology = symbology;
    z->show_hrt = 0;
    // The quiet zones count in the vector width, so symbol() scales them into the box along with
    // the bars and keeps them in proportion.
    z->output_options |= BARCODE_QUIET_ZONES;
    if (symbology == BARCODE_QRCODE) {
        z->option_1 = 2; // error correction M: a worn card still reads
        z->input_mode = UNICODE_MODE;
        // A number beyond ASCII says that its bytes are UTF-8 (ECI 26): without it readers take
        // them as Shift JIS. An ASCII number goes without, as every reader expects it.
        if (!fitsCode128(text))
            z->eci = 26;
    }
    const QByteArray data = text.toUtf8();
    if (ZBarcode_Encode(z.get(), reinterpret_cast<const unsigned char *>(data.constData()),
                        int(data.size())) >= ZINT_ERROR)
        return std::nullopt;
    // The 0 asks for no rotation; a missing vector is treated like an error.
    if (ZBarcode_Buffer_Vector(z.get(), 0) >= ZINT_ERROR || !z->vector)
        return std::nullopt;
    Symbol s;
    s.width = z->vector->width;
    s.height = z->vector->height;
    // Walks zint's linked list of rectangles and keeps only the dark ones; any other colour is
    // dropped as background.
    for (const zint_vector_rect *r = z->vector->rectangles; r; r = r->next) {
        if (r->colour == -1 || r->colour == 7) // the foreground, or black
            s.bars.emplace_back(r->x, r->y, r->width, r->height);
    }
    if (s.width <= 0 || s.height <= 0 || s.bars.empty())
        return std::nullopt;
    return s;
}

// Paints one card with its top left corner at origin (device units), dots device units per mm.
class CardPainter {
  public:
    // dots is device units per millimetre. Every layout number below is in millimetres from the
    // card's top left corner; at() and rect() scale it and add the origin that each paint call
    // sets.
    CardPainter(QPainter &p, double dots) : p_(p), dots_(dots) {}

    void paint(QPointF origin, const CardStudent &student, const QString &school) {
        origin_ = origin;
        // Worked example: 85.60 − 2 × 3 = 79.6 mm of usable width for the school line, the rule
        // and the Code 128 bars.
        const double innerWidth = WidthMm - 2 * MarginMm;
        // The school's name over a rule across the card.
        text(QRectF(MarginMm, 2.0, innerWidth, 5.0), school, 3.6, true, Qt::AlignLeft | Qt::AlignVCenter);
        p_.setPen(QPen(QColor(30, 60, 120), 0.35 * dots_));
        p_.drawLine(at(MarginMm, 7.6), at(WidthMm - MarginMm, 7.6));

        photo(QRectF(MarginMm, 9.5, 18.0, 24.0), student.photo);

        // Worked example: textX = 3 + 18 + 2.5 = 23.5 mm, to the right of the 18 mm photo. qrX =
        // 85.6 − 3 − 21 = 61.6 mm. textWidth = 61.6 − 1 − 23.5 = 37.1 mm, which leaves a 1 mm gap
        // before the QR code.
        const double textX = MarginMm + 18.0 + 2.5;
        const double qrSize = 21.0;
        const double qrX = WidthMm - MarginMm - qrSize;
        const double textWidth = qrX - 1.0 - textX;
        text(QRectF(textX, 9.0, textWidth, 6.0), student.name, 4.2, true, Qt::AlignLeft | Qt::AlignVCenter);
        fittedNumber(QRectF(textX, 15.0, textWidth, 8.0), student.number);
        text(QRectF(textX, 23.5, textWidth, 4.5), student.classType, 3.0, false,
             Qt::AlignLeft | Qt::AlignVCenter);
        text(QRectF(textX, 28.0, textWidth, 4.5), student.course, 3.0, false,
             Qt::AlignLeft | Qt::AlignVCenter);

        // The QR code is drawn whenever encoding succeeds. The Code 128 bars are added only for
        // printable-ASCII numbers, at 35–51 mm down, below the photo that ends at 33.5 mm and
        // inside the 53.98 mm card.
        if (const std::optional<Symbol> qr = encode(BARCODE_QRCODE, student.number))
            symbol(*qr, QRectF(qrX, 9.0, qrSize, qrSize), true);
        if (fitsCode128(student.number)) {
            if (const std::optional<Symbol> bars = encode(BARCODE_CODE128, student.number))
                symbol(*bars, QRectF(MarginMm, 35.0, innerWidth, 16.0), false);
        }
    }

  private:
    QPointF at(double x, double y) const { return origin_ + QPointF(x * dots_, y * dots_); }
    QRectF rect(const QRectF &mm) const {
        return QRectF(at(mm.x(), mm.y()), QSizeF(mm.width() * dots_, mm.height() * dots_));
    }

    // The pixel size is the height in mm times dots, at least 1. Worked example: at 1200 dpi dots
    // ≈ 47.24, so 4.2 mm gives 198 px. The families are tried in the order listed.
    QFont font(double heightMm, bool bold) const {
        QFont f;
        f.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
        f.setPixelSize(std::max(1, qRound(heightMm * dots_)));
        f.setBold(bold);
        return f;
    }

    // Empty text draws nothing. Otherwise the text is elided to the box width, measured against
    // the painter's device so the metrics match its resolution.
    void text(const QRectF &mm, const QString &s, double heightMm, bool bold, Qt::Alignment align) {
        if (s.isEmpty())
            return;
        const QFont f = font(heightMm, bold);
        p_.setFont(f);
        p_.setPen(Qt::black);
        const QRectF r = rect(mm);
        const QString shown = QFontMetricsF(f, p_.device()).elidedText(s, Qt::ElideRight, r.width());
        p_.drawText(r, int(align) | Qt::TextSingleLine, shown);
    }

    // The number in large digits, smaller only as far as a long number needs to fit.
    void fittedNumber(const QRectF &mm, const QString &number) {
        const QRectF r = rect(mm);
        // Starts at 6.5 mm and steps down by 0.25 mm while the number is wider than the box. It
        // stops at 2.5 mm, at most 16 steps, and anything still too wide is then elided.
        double height = 6.5;
        QFont f = font(height, true);
        while (height > 2.5 && QFontMetricsF(f, p_.device()).horizontalAdvance(number) > r.width()) {
            height -= 0.25;
            f = font(height, true);
        }
        p_.setFont(f);
        p_.setPen(Qt::black);
        const QString shown = QFontMetricsF(f, p_.device()).elidedText(number, Qt::ElideRight, r.width());
        p_.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

    void photo(const QRectF &mm, const QByteArray &bytes) {
        const QRectF r = rect(mm);
        // An empty or undecodable photo leaves a thin grey frame of the photo's size in its place.
        const QImage image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
        if (image.isNull()) {
            p_.setPen(QPen(QColor(160, 160, 160), 0.2 * dots_));
            p_.setBrush(Qt::NoBrush);
            p_.drawRect(r);
            return;
        }
        // The image is scaled to fit with its aspect kept, then centred. Worked example: a square
        // image in the 18 × 24 mm box becomes 18 × 18 mm, placed 3 mm down.
        QSizeF size = image.size();
        size.scale(r.size(), Qt::KeepAspectRatio);
        const QRectF target(r.x() + (r.width() - size.width()) / 2, r.y() + (r.height() - size.height()) / 2,
                            size.width(), size.height());
        p_.drawImage(target, image);
    }

    // A barcode in box: a QR code square and centred, bars stretched to the box's height with
    // their modules as wide as the box allows.
    void symbol(const Symbol &s, const QRectF &mm, bool square) {
        const QRectF box = rect(mm);
        // sx and sy are device units per symbol unit. Bars stretch independently to fill the box,
        // so their centring offsets are zero. A QR code takes the smaller scale and is centred
        // along the other axis.
        double sx = box.width() / s.width;
        double sy = box.height() / s.height;
        if (square)
            sx = sy = std::min(sx, sy);
        const double x0 = box.x() + (box.width() - s.width * sx) / 2;
        const double y0 = box.y() + (box.height() - s.height * sy) / 2;
        // Antialiasing is switched off only while the bars are filled, so their edges are not
        // blended; the painter's previous setting is restored afterwards.
        const bool antialiased = p_.testRenderHint(QPainter::Antialiasing);
        p_.setRenderHint(QPainter::Antialiasing, false);
        for (const QRectF &b : s.bars)
            p_.fillRect(QRectF(x0 + b.x() * sx, y0 + b.y() * sy, b.width() * sx, b.height() * sy), Qt::black);
        p_.setRenderHint(QPainter::Antialiasing, antialiased);
    }

    QPainter &p_;
    double dots_;
    QPointF origin_;
};

// Draws strokes 2 to 8 mm outside the block at both ends of each of the 3 vertical and 6
// horizontal cutting lines, so no mark enters a card. Coordinates are page millimetres times dots,
// with no card origin.
void cutMarks(QPainter &p, double dots, const QRectF &blockMm) {
    p.setPen(QPen(Qt::black, 0.2 * dots));
    const auto line = [&](double x1, double y1, double x2, double y2) {
        p.drawLine(QPointF(x1 * dots, y1 * dots), QPointF(x2 * dots, y2 * dots));
    };
    for (int c = 0; c <= SheetColumns; ++c) {
        const double x = blockMm.left() + c * WidthMm;
        line(x, blockMm.top() - CutMarkToMm, x, blockMm.top() - CutMarkFromMm);
        line(x, blockMm.bottom() + CutMarkFromMm, x, blockMm.bottom() + CutMarkToMm);
    }
    for (int r = 0; r <= SheetRows; ++r) {
        const double y = blockMm.top() + r * HeightMm;
        line(blockMm.left() - CutMarkToMm, y, blockMm.left() - CutMarkFromMm, y);
        line(blockMm.right() + CutMarkFromMm, y, blockMm.right() + CutMarkToMm, y);
    }
}

// Worked example: the block is 171.2 × 269.9 mm, centred on A4 at left (210 − 171.2) / 2 = 19.4 mm
// and top (297 − 269.9) / 2 = 13.55 mm.
QRectF sheetBlockMm() {
    const QSizeF block(SheetColumns * WidthMm, SheetRows * HeightMm);
    return QRectF(QPointF((A4WidthMm - block.width()) / 2, (A4HeightMm - block.height()) / 2), block);
}

// The course is empty when the enrolment text yields no entry. The photo is left empty for
// addPhotos to fill.
CardStudent cardOf(const RecordSet &rs) {
    const QList<EnrolmentEntry> entries = readEnrolmentText(rs.readText(tr::Courses));
    return {rs.readText(tr::Number),
            rs.readText(tr::Name),
            rs.readText(tr::ClassType),
            entries.isEmpty() ? QString() : entries.first().course,
            {}};
}

// A student without a stored photo gets an empty byte array, which photo() draws as a frame.
void addPhotos(RecordSet &rs, QList<CardStudent> &students, const QString &appDir) {
    const PhotoStore photos(rs.database(), appDir);
    for (CardStudent &s : students)
        s.photo = photos.read(s.number).value_or(QByteArray());
}

} // namespace

// Only a stored "1", after trimming, means one card per page. Anything else, including no value,
// gives ten per page.
CardLayout savedLayout(const QString &appDir) {
    return SchoolSettings(appDir).value(setting::Cards).trimmed() == QLatin1String("1")
               ? CardLayout::OnePerPage
               : CardLayout::TenPerPage;
}

bool saveLayout(const QString &appDir, CardLayout layout) {
    return SchoolSettings(appDir).write({settingChange(
        setting::Cards, layout == CardLayout::OnePerPage ? QStringLiteral("1") : QStringLiteral("10"))});
}

// Without db, the value read from appDir's settings file is returned.
QString schoolName(const QString &appDir, Database *db) {
    SchoolSettings settings(appDir);
    if (db)
        settings.readSchool(*db);
    return settings.value(setting::School);
}

// An empty number is rejected, so it gets no Code 128 and is listed by qrOnlyNumbers.
bool fitsCode128(const QString &number) {
    if (number.isEmpty())
        return false;
    for (const QChar c : number) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

QStringList qrOnlyNumbers(const QList<CardStudent> &students) {
    QStringList out;
    for (const CardStudent &s : students) {
        if (!fitsCode128(s.number))
            out << s.number;
    }
    return out;
}

QSizeF pageSizeMm(CardLayout layout) {
    return layout == CardLayout::OnePerPage ? QSizeF(WidthMm, HeightMm) : QSizeF(A4WidthMm, A4HeightMm);
}

// Places run row by row: slot i lies in row i / 2 and column i % 2 of the centred block.
QList<QRectF> cardPlacesMm(CardLayout layout) {
    if (layout == CardLayout::OnePerPage)
        return {QRectF(0, 0, WidthMm, HeightMm)};
    const QRectF block = sheetBlockMm();
    QList<QRectF> places;
    for (int r = 0; r < SheetRows; ++r) {
        for (int c = 0; c < SheetColumns; ++c)
            places << QRectF(block.left() + c * WidthMm, block.top() + r * HeightMm, WidthMm, HeightMm);
    }
    return places;
}

std::optional<QList<CardStudent>> readByNumbers(RecordSet &rs, const QStringList &numbers,
                                                const QString &appDir, QStringList *missing) {
    // Each asked number starts with an empty card; a number asked twice is one key. seen makes
    // only the first matching row count. The callback returns whether some asked number is still
    // unseen.
    QHash<QString, CardStudent> found;
    for (const QString &n : numbers)
        found.insert(n, CardStudent{});
    QHash<QString, bool> seen;
    const bool read = scanEach(rs, schema::Trainee, [&](RecordSet &row) {
        const QString number = row.readText(tr::Number);
        if (found.contains(number) && !seen.value(number)) {
            seen.insert(number, true);
            found[number] = cardOf(row);
        }
        return seen.size() < found.size();
    });
    // The record set is closed on failure as well as on success.
    if (!read) {
        rs.close();
        return std::nullopt;
    }
    QList<CardStudent> students;
    // Results follow the order of numbers, and a number asked twice appears twice. Numbers never
    // seen go to *missing when it is given.
    for (const QString &n : numbers) {
        if (seen.value(n))
            students << found.value(n);
        else if (missing)
            *missing << n;
    }
    addPhotos(rs, students, appDir);
    rs.close();
    return students;
}

std::optional<QList<CardStudent>> readRegistered(RecordSet &rs, QDate from, QDate to, const QString &appDir) {
    QList<CardStudent> students;
    // Compares only the enrolment day, with both ends included. The callback returns true for
    // every row, so the whole table is read.
    const bool read = scanEach(rs, schema::Trainee, [&](RecordSet &row) {
        const QDate day = row.readDateTime(tr::Enrolled).date();
        if (day >= from && day <= to)
            students << cardOf(row);
        return true;
    });
    if (!read) {
        rs.close();
        return std::nullopt;
    }
    addPhotos(rs, students, appDir);
    rs.close();
    return students;
}

bool paint(QPagedPaintDevice &device, const QList<CardStudent> &students, const QString &school,
           CardLayout layout) {
    // One per page uses a custom page exactly the card's size; ExactMatch keeps it from being
    // snapped to a standard size. Zero margins make card places count from the page's corner.
    const QSizeF page = pageSizeMm(layout);
    const QPageSize size =
        layout == CardLayout::OnePerPage
            ? QPageSize(page, QPageSize::Millimeter, QStringLiteral("ID-1"), QPageSize::ExactMatch)
            : QPageSize(QPageSize::A4);
    device.setPageLayout(
        QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter p;
    if (!p.begin(&device))
        return false;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Worked example: the 1200 dpi set by writePdf gives about 47.24 device units per mm.
    const double dots = device.logicalDpiX() / 25.4;
    const QList<QRectF> places = cardPlacesMm(layout);
    CardPainter card(p, dots);
    for (qsizetype i = 0; i < students.size(); ++i) {
        // With ten places, student 10 gets slot 0, so a new page starts and new cut marks are
        // drawn; with one place, every student after the first starts a page. No students means
        // the painter only begins and ends.
        const qsizetype slot = i % places.size();
        if (i > 0 && slot == 0)
            device.newPage();
        if (slot == 0 && layout == CardLayout::TenPerPage)
            cutMarks(p, dots, sheetBlockMm());
        card.paint(QPointF(places[slot].x() * dots, places[slot].y() * dots), students[i], school);
    }
    return p.end();
}

bool writePdf(const QString &file, const QList<CardStudent> &students, const QString &school,
              CardLayout layout, QString *error) {
    // QSaveFile replaces the file only on commit, and cancelWriting leaves the old file when
    // painting fails.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    {
        // The inner block ends the writer's life before commit, so it no longer refers to out when
        // the file is replaced.
        QPdfWriter pdf(&out);
        pdf.setResolution(1200);
        pdf.setCreator(QStringLiteral("Orvane"));
        pdf.setTitle(QStringLiteral("学员卡"));
        if (!paint(pdf, students, school, layout)) {
            out.cancelWriting();
            if (error)
                *error = QStringLiteral("the PDF could not be drawn");
            return false;
        }
    }
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace orvane::cards
