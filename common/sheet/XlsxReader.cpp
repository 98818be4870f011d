#include "common/sheet/XlsxReader.h"

#include "common/sheet/parser/Biff.h"

#include <expat.h>
#include <minizip/unzip.h>

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <cstring>
#include <functional>

namespace orvane::sheet {

namespace {

// ---- The archive, read from memory --------------------------------------------------------

struct MemoryStream {
    const QByteArray *bytes;
    qint64 pos = 0;
};

voidpf memOpen(voidpf opaque, const void *, int mode) {
    if (mode & ZLIB_FILEFUNC_MODE_WRITE)
        return nullptr;
    return new MemoryStream{static_cast<const QByteArray *>(opaque)};
}
uLong memRead(voidpf, voidpf stream, void *buf, uLong size) {
    auto *s = static_cast<MemoryStream *>(stream);
    const qint64 left = s->bytes->size() - s->pos;
    const qint64 n = std::clamp<qint64>(qint64(size), 0, std::max<qint64>(left, 0));
    if (n > 0)
        std::memcpy(buf, s->bytes->constData() + s->pos, size_t(n));
    s->pos += n;
    return uLong(n);
}
uLong memWrite(voidpf, voidpf, const void *, uLong) {
    return 0;
}
ZPOS64_T memTell(voidpf, voidpf stream) {
    return ZPOS64_T(static_cast<MemoryStream *>(stream)->pos);
}
long memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto *s = static_cast<MemoryStream *>(stream);
    qint64 base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = s->pos;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = s->bytes->size();
        break;
    default:
        return -1;
    }
    if (offset > ZPOS64_T(s->bytes->size()))
        return -1;
    const qint64 target = base + qint64(offset);
    if (target < 0 || target > s->bytes->size())
        return -1;
    s->pos = target;
    return 0;
}
int memClose(voidpf, voidpf stream) {
    delete static_cast<MemoryStream *>(stream);
    return 0;
}
int memError(voidpf, voidpf) {
    return 0;
}

class Archive {
  public:
    explicit Archive(const QByteArray &bytes) {
        zlib_filefunc64_def io{};
        io.zopen64_file = memOpen;
        io.zread_file = memRead;
        io.zwrite_file = memWrite;
        io.ztell64_file = memTell;
        io.zseek64_file = memSeek;
        io.zclose_file = memClose;
        io.zerror_file = memError;
        io.opaque = const_cast<QByteArray *>(&bytes);
        zip_ = unzOpen2_64("workbook", &io);
    }
    ~Archive() {
        if (zip_)
            unzClose(zip_);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;
    bool isOpen() const { return zip_ != nullptr; }

    bool has(const QString &name) {
        return zip_ && unzLocateFile(zip_, name.toUtf8().constData(), 2) == UNZ_OK;
    }

    // Streams the uncompressed bytes of a part to sink, at most XlsxPartCap of them; sink
    // returns false to stop early (which is no failure). False when the part is missing,
    // corrupt or larger than the cap.
    bool stream(const QString &name, const std::function<bool(const char *, int, bool last)> &sink) {
        if (!zip_ || unzLocateFile(zip_, name.toUtf8().constData(), 2) != UNZ_OK)
            return false;
        if (unzOpenCurrentFile(zip_) != UNZ_OK)
            return false;
        static constexpr int Chunk = 64 * 1024;
        std::unique_ptr<char[]> buf(new char[Chunk]);
        qint64 total = 0;
        bool ok = true;
        for (;;) {
            const int n = unzReadCurrentFile(zip_, buf.get(), Chunk);
            if (n < 0) {
                ok = false;
                break;
            }
            total += n;
            if (total > XlsxPartCap) {
                ok = false;
                break;
            }
            if (!sink(buf.get(), n, n == 0))
                break;
            if (n == 0)
                break;
        }
        // A part cut short or failing its checksum is a corrupt file.
        if (unzCloseCurrentFile(zip_) != UNZ_OK && ok)
            ok = false;
        return ok;
    }

  private:
    unzFile zip_ = nullptr;
};

// ---- Streaming XML ---------------------------------------------------------------------

// The local part of an expanded name ("uri|local" with the namespace separator).
const char *localName(const char *name) {
    const char *bar = std::strrchr(name, '|');
    return bar ? bar + 1 : name;
}

// A parse of one part with bounded depth and no document type declaration. Subclasses see
// local names and text.
class XmlPart {
  public:
    virtual ~XmlPart() = default;

    // Parses the part of the archive; false when it is missing, unreadable or malformed.
    // A handler may call stop() to end early (no failure).
    bool parse(Archive &zip, const QString &name) {
        XML_Parser p = XML_ParserCreateNS(nullptr, '|');
        if (!p)
            return false;
        parser_ = p;
        XML_SetUserData(p, this);
        XML_SetElementHandler(p, &XmlPart::onStart, &XmlPart::onEnd);
        XML_SetCharacterDataHandler(p, &XmlPart::onText);
        XML_SetStartDoctypeDeclHandler(p, &XmlPart::onDoctype);
        XML_SetEntityDeclHandler(p, &XmlPart::onEntity);
        XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
        bool malformed = false;
        const bool read = zip.stream(name, [&](const char *data, int n, bool last) {
            if (XML_Parse(p, data, n, last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
                malformed = !stopped_ || hostile_;
                return false;
            }
            return !stopped_;
        });
        XML_ParserFree(p);
        parser_ = nullptr;
        return read && !malformed && !hostile_;
    }

  protected:
    virtual void start(const char *local, const char **attrs) = 0;
    virtual void end(const char *local) = 0;
    virtual void text(const char *, int) {}

    void stop() {
        stopped_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }
    void reject() {
        hostile_ = true;
        stop();
    }

    // The value of the attribute with this local name, or nullptr.
    static const char *attr(const char **attrs, const char *local) {
        for (int i = 0; attrs[i]; i += 2)
            if (std::strcmp(localName(attrs[i]), local) == 0)
                return attrs[i + 1];
        return nullptr;
    }

    int depth_ = 0;

  private:
    static void onStart(void *self, const XML_Char *name, const XML_Char **attrs) {
        auto *x = static_cast<XmlPart *>(self);
        if (x->stopped_)
            return;
        if (++x->depth_ > XmlDepthCap) {
            x->reject();
            return;
        }
        x->start(localName(name), attrs);
    }
    static void onEnd(void *self, const XML_Char *name) {
        auto *x = static_cast<XmlPart *>(self);
        if (x->stopped_)
            return;
        x->end(localName(name));
        --x->depth_;
    }
    static void onText(void *self, const XML_Char *s, int len) {
        auto *x = static_cast<XmlPart *>(self);
        if (!x->stopped_)
            x->text(s, len);
    }
    // A workbook part never declares a document type: one that does is refused, and with it
    // every entity.
    static void onDoctype(void *self, const XML_Char *, const XML_Char *, const XML_Char *, int) {
        static_cast<XmlPart *>(self)->reject();
    }
    static void onEntity(void *self, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                         const XML_Char *, const XML_Char *, const XML_Char *) {
        static_cast<XmlPart *>(self)->reject();
    }

    XML_Parser parser_ = nullptr;
    bool stopped_ = false;
    bool hostile_ = false;
};

// ---- Relationships and the workbook part ------------------------------------------------

struct Relationship {
    QString id, type, target;
};

class RelsPart : public XmlPart {
  public:
    std::vector<Relationship> rels;

  protected:
    void start(const char *local, const char **attrs) override {
        if (std::strcmp(local, "Relationship") != 0)
            return;
        Relationship r;
        if (const char *v = attr(attrs, "Id"))
            r.id = QString::fromUtf8(v);
        if (const char *v = attr(attrs, "Type"))
            r.type = QString::fromUtf8(v);
        if (const char *v = attr(attrs, "Target"))
            r.target = QString::fromUtf8(v);
        if (const char *mode = attr(attrs, "TargetMode"); mode && std::strcmp(mode, "External") == 0)
            return;
        rels.push_back(std::move(r));
    }
    void end(const char *) override {}
};

struct SheetEntry {
    QString name, relId;
};

class WorkbookPart : public XmlPart {
  public:
    std::vector<SheetEntry> sheets;
    bool date1904 = false;

  protected:
    void start(const char *local, const char **attrs) override {
        if (std::strcmp(local, "sheet") == 0) {
            const char *name = attr(attrs, "name");
            const char *id = attr(attrs, "id");
            if (name && id)
                sheets.push_back({QString::fromUtf8(name), QString::fromUtf8(id)});
        } else if (std::strcmp(local, "workbookPr") == 0) {
            const char *v = attr(attrs, "date1904");
            date1904 = v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0);
        }
    }
    void end(const char *) override {}
};

using xlsparse::NumberShape;

// Number formats: how each cell style shows a number (the same rules as the .xls reader).
class StylesPart : public XmlPart {
  public:
    std::vector<NumberShape> shapes; // by cell style index

  protected:
    void start(const char *local, const char **attrs) override {
        if (std::strcmp(local, "numFmt") == 0) {
            const char *id = attr(attrs, "numFmtId");
            const char *code = attr(attrs, "formatCode");
            if (id && code)
                customShapes_.insert(std::atoi(id), xlsparse::shapeOfFormatCode(code));
        } else if (std::strcmp(local, "cellXfs") == 0) {
            inCellXfs_ = true;
        } else if (inCellXfs_ && std::strcmp(local, "xf") == 0 && shapes.size() < 65536) {
            const char *v = attr(attrs, "numFmtId");
            const int id = v ? std::atoi(v) : 0;
            shapes.push_back(customShapes_.contains(id) ? customShapes_.value(id)
                                                        : xlsparse::shapeOfBuiltInFormat(id));
        }
    }
    void end(const char *local) override {
        if (std::strcmp(local, "cellXfs") == 0)
            inCellXfs_ = false;
    }

  private:
    QHash<int, NumberShape> customShapes_;
    bool inCellXfs_ = false;
};

// A text of the workbook with its escapes undone: "_xHHHH_" stands for the UTF-16 unit HHHH
// (how the format keeps control characters, and "_x005F_" a literal "_" before such a form).
// One left-to-right pass: what a sequence decodes to is not read again.
QString unescapeText(const QByteArray &utf8) {
    const QString in = QString::fromUtf8(utf8);
    if (!in.contains(QLatin1String("_x")))
        return in;
    QString out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Only a lower-case "x" starts an escape; "_X0041_" is plain text.
        if (in[i] == '_' && i + 6 < in.size() && in[i + 1] == 'x' && in[i + 6] == '_') {
            bool ok = false;
            const ushort unit = in.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(unit);
                i += 6;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

// Shared strings: the texts of <t> in each <si>, phonetic runs left out. Only the strings
// whose numbers are wanted are kept, and the parse stops after the last of them: what the
// table costs follows the cells that refer to it, not the length of the table.
class SharedStringsPart : public XmlPart {
  public:
    // wanted: ascending, without repeats.
    explicit SharedStringsPart(const std::vector<quint32> &wanted) : wanted_(wanted) {
        strings.reserve(wanted.size());
    }
    std::vector<QString> strings; // the text of wanted[i]; "" for a number the table lacks

  protected:
    void start(const char *local, const char **) override {
        if (std::strcmp(local, "si") == 0) {
            inSi_ = true;
            keep_ = next_ < wanted_.size() && wanted_[next_] == index_;
            current_.clear();
        } else if (std::strcmp(local, "rPh") == 0) {
            ++phonetic_;
        } else if (inSi_ && !phonetic_ && std::strcmp(local, "t") == 0) {
            inT_ = true;
        }
    }
    void end(const char *local) override {
        if (std::strcmp(local, "si") == 0) {
            if (keep_) {
                strings.push_back(unescapeText(current_));
                if (++next_ == wanted_.size())
                    stop(); // every string wanted is read
            }
            ++index_;
            inSi_ = false;
        } else if (std::strcmp(local, "rPh") == 0) {
            --phonetic_;
        } else if (std::strcmp(local, "t") == 0) {
            inT_ = false;
        }
    }
    void text(const char *s, int len) override {
        if (inT_ && keep_)
            current_.append(s, len);
    }

  private:
    const std::vector<quint32> &wanted_;
    size_t next_ = 0;
    quint32 index_ = 0;
    QByteArray current_;
    bool inSi_ = false, inT_ = false, keep_ = false;
    int phonetic_ = 0;
};

// "B12" -> column 1 (row part ignored); -1 when there are no letters or too many.
int columnOfReference(const char *ref) {
    int col = 0, letters = 0;
    for (const char *p = ref; *p; ++p) {
        const char ch = *p;
        if (ch >= 'A' && ch <= 'Z')
            col = col * 26 + (ch - 'A' + 1);
        else if (ch >= 'a' && ch <= 'z')
            col = col * 26 + (ch - 'a' + 1);
        else
            break;
        if (++letters > 3)
            return -1;
    }
    return letters ? col - 1 : -1;
}

// A cell of a shared string, its text still to be looked up.
struct SharedCell {
    quint32 row; // in out.rows
    int column;
    quint32 index; // in the shared strings
};

// One worksheet, read as a stream up to the rows asked for: maxRows rows from the first row
// that holds a value. A cell of a shared string keeps its number (in shared); its text is
// looked up once the rows are read, so such a cell counts as a value where the rows start
// (a leading row whose shared strings all turn out empty is dropped afterwards).
class WorksheetPart : public XmlPart {
  public:
    WorksheetPart(int maxRows, const std::vector<NumberShape> &shapes, bool date1904)
        : maxRows_(maxRows), shapes_(shapes), date1904_(date1904) {}

    SheetRows out;
    std::vector<SharedCell> shared;

  protected:
    void start(const char *local, const char **attrs) override {
        if (std::strcmp(local, "row") == 0) {
            const char *r = attr(attrs, "r");
            const long n = r ? std::atol(r) : 0;
            row_ = n >= 1 && n <= MaxSheetRows ? int(n - 1) : row_ + 1;
            if (row_ >= MaxSheetRows || (first_ >= 0 && row_ - first_ >= maxRows_)) {
                stop(); // the rows asked for are all read
                return;
            }
            inRow_ = true;
            column_ = -1;
            cells_.clear();
        } else if (inRow_ && std::strcmp(local, "c") == 0) {
            const char *r = attr(attrs, "r");
            const int c = r ? columnOfReference(r) : -1;
            column_ = c >= 0 ? c : column_ + 1;
            const char *t = attr(attrs, "t");
            type_ = t ? QByteArray(t) : QByteArray();
            const char *s = attr(attrs, "s");
            style_ = s ? std::atoi(s) : 0;
            value_.clear();
            inlineText_.clear();
            inCell_ = true;
        } else if (inCell_ && std::strcmp(local, "v") == 0) {
            inV_ = true;
        } else if (inCell_ && std::strcmp(local, "rPh") == 0) {
            ++phonetic_;
        } else if (inCell_ && !phonetic_ && std::strcmp(local, "t") == 0) {
            inT_ = true;
        }
    }

    void end(const char *local) override {
        if (std::strcmp(local, "v") == 0) {
            inV_ = false;
        } else if (std::strcmp(local, "t") == 0) {
            inT_ = false;
        } else if (std::strcmp(local, "rPh") == 0) {
            if (phonetic_ > 0)
                --phonetic_;
        } else if (inCell_ && std::strcmp(local, "c") == 0) {
            inCell_ = false;
            if (column_ < MaxSheetColumns) {
                if (type_ == "s") {
                    bool ok = false;
                    const qlonglong i = value_.trimmed().toLongLong(&ok);
                    if (ok && i >= 0 && i <= 0xffffffffLL)
                        cells_.push_back({{column_, QString()}, qint64(i)});
                } else if (QString text = cellText(); !text.isEmpty()) {
                    cells_.push_back({{column_, std::move(text)}, -1});
                }
            }
        } else if (inRow_ && std::strcmp(local, "row") == 0) {
            inRow_ = false;
            finishRow();
        }
    }

    void text(const char *s, int len) override {
        if (inV_)
            value_.append(s, len);
        else if (inT_)
            inlineText_.append(s, len);
    }

  private:
    QString cellText() const {
        if (type_ == "inlineStr")
            return unescapeText(inlineText_);
        if (type_ == "str" || type_ == "e")
            return QString::fromUtf8(value_);
        if (type_ == "b")
            return value_.trimmed().isEmpty() ? QString()
                   : value_.trimmed() == "0"  ? QStringLiteral("FALSE")
                                              : QStringLiteral("TRUE");
        if (type_ == "d") {
            const QDateTime dt = QDateTime::fromString(QString::fromUtf8(value_.trimmed()), Qt::ISODate);
            if (!dt.isValid())
                return QString::fromUtf8(value_);
            return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                            : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        // A number, shown as a date or a time when its style says so.
        const QByteArray v = value_.trimmed();
        if (v.isEmpty())
            return QString();
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            return QString::fromUtf8(value_);
        const NumberShape shape =
            style_ >= 0 && size_t(style_) < shapes_.size() ? shapes_[size_t(style_)] : NumberShape::Plain;
        if (shape == NumberShape::Time) {
            if (const std::optional<QString> time = renderTimeOfDay(d))
                return *time;
        } else if (shape != NumberShape::Plain) {
            if (const std::optional<QString> date = renderDateSerial(d, date1904_))
                return *date;
        }
        return renderNumber(d);
    }

    void finishRow() {
        std::stable_sort(cells_.begin(), cells_.end(),
                         [](const Pending &a, const Pending &b) { return a.cell.column < b.cell.column; });
        // A cell given twice keeps its last value.
        std::vector<Pending> row;
        for (Pending &c : cells_) {
            if (!row.empty() && row.back().cell.column == c.cell.column)
                row.back() = std::move(c);
            else
                row.push_back(std::move(c));
        }
        if (row.empty())
            return;
        // Rows above the first one holding a value are left out.
        if (first_ < 0)
            first_ = row_;
        if (row_ < first_)
            return;
        const size_t at = size_t(row_ - first_);
        if (at >= out.rows.size())
            out.rows.resize(at + 1);
        SheetRow &cells = out.rows[at];
        cells.clear();
        cells.reserve(row.size());
        for (Pending &p : row) {
            if (p.shared >= 0)
                shared.push_back({quint32(at), p.cell.column, quint32(p.shared)});
            cells.push_back(std::move(p.cell));
        }
        out.firstRow = first_;
    }

    struct Pending {
        SheetCell cell;
        qint64 shared; // the shared string's number, -1 for a cell with its own text
    };

    const int maxRows_;
    const std::vector<NumberShape> &shapes_;
    const bool date1904_;

    int row_ = -1, first_ = -1, column_ = -1, style_ = 0, phonetic_ = 0;
    bool inRow_ = false, inCell_ = false, inV_ = false, inT_ = false;
    QByteArray type_, value_, inlineText_;
    std::vector<Pending> cells_;
};

// Gives the cells of shared strings their texts and drops the cells left without one, with
// the rows before the first that holds a text and after the last.
void resolveShared(SheetRows &rows, const std::vector<SharedCell> &shared, const std::vector<quint32> &wanted,
                   const std::vector<QString> &strings) {
    for (const SharedCell &c : shared) {
        const auto it = std::lower_bound(wanted.begin(), wanted.end(), c.index);
        const size_t i = size_t(it - wanted.begin());
        if (i >= strings.size() || *it != c.index)
            continue;
        SheetRow &row = rows.rows[c.row];
        const auto cell = std::lower_bound(row.begin(), row.end(), c.column,
                                           [](const SheetCell &a, int col) { return a.column < col; });
        if (cell != row.end() && cell->column == c.column)
            cell->text = strings[i];
    }
    rows.columnCount = 0;
    for (SheetRow &row : rows.rows) {
        std::erase_if(row, [](const SheetCell &c) { return c.text.isEmpty(); });
        if (!row.empty())
            rows.columnCount = std::max(rows.columnCount, row.back().column + 1);
    }
    size_t lead = 0;
    while (lead < rows.rows.size() && rows.rows[lead].empty())
        ++lead;
    if (lead > 0) {
        rows.rows.erase(rows.rows.begin(), rows.rows.begin() + qsizetype(lead));
        rows.firstRow += int(lead);
    }
    while (!rows.rows.empty() && rows.rows.back().empty())
        rows.rows.pop_back();
}

// ---- Part names ---------------------------------------------------------------------------

// The part a relationship target names, from the folder of the part that holds it.
QString resolvePart(const QString &folder, const QString &target) {
    QString path = target.startsWith('/') ? target.mid(1) : folder + target;
    QStringList out;
    for (const QString &seg : path.split('/', Qt::SkipEmptyParts)) {
        if (seg == QLatin1String("."))
            continue;
        if (seg == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out << seg;
    }
    return out.join('/');
}

QString folderOf(const QString &part) {
    const qsizetype slash = part.lastIndexOf('/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

QString relsOf(const QString &part) {
    const qsizetype slash = part.lastIndexOf('/');
    return folderOf(part) + "_rels/" + part.mid(slash + 1) + ".rels";
}

class XlsxWorkbook : public Workbook {
  public:
    explicit XlsxWorkbook(const QByteArray &bytes) : bytes_(bytes) {}

    bool load() {
        Archive zip(bytes_);
        if (!zip.isOpen())
            return false;
        QString workbook = QStringLiteral("xl/workbook.xml");
        RelsPart root;
        if (root.parse(zip, QStringLiteral("_rels/.rels"))) {
            for (const Relationship &r : root.rels)
                if (r.type.endsWith(QLatin1String("/officeDocument"))) {
                    workbook = resolvePart(QString(), r.target);
                    break;
                }
        }
        WorkbookPart wb;
        if (!wb.parse(zip, workbook))
            return false;
        date1904_ = wb.date1904;
        RelsPart rels;
        rels.parse(zip, relsOf(workbook)); // without it no sheet can be found
        const QString folder = folderOf(workbook);
        for (const SheetEntry &s : wb.sheets) {
            QString part;
            for (const Relationship &r : rels.rels)
                if (r.id == s.relId)
                    part = resolvePart(folder, r.target);
            names_ << s.name;
            parts_ << part;
        }
        for (const Relationship &r : rels.rels) {
            if (r.type.endsWith(QLatin1String("/sharedStrings")))
                sharedStringsPart_ = resolvePart(folder, r.target);
            else if (r.type.endsWith(QLatin1String("/styles")))
                stylesPart_ = resolvePart(folder, r.target);
        }
        return true;
    }

    QStringList sheetNames() const override { return names_; }

    std::optional<SheetRows> readRows(int sheet, int maxRows) override {
        if (sheet < 0 || sheet >= parts_.size() || parts_[sheet].isEmpty() || maxRows < 0)
            return std::nullopt;
        Archive zip(bytes_);
        if (!zip.isOpen() || !loadStyles(zip))
            return std::nullopt;
        if (maxRows == 0)
            return zip.has(parts_[sheet]) ? std::optional<SheetRows>(SheetRows()) : std::nullopt;
        WorksheetPart ws(maxRows, shapes_, date1904_);
        if (!ws.parse(zip, parts_[sheet]))
            return std::nullopt;
        // Only the shared strings these rows refer to are read.
        std::vector<quint32> wanted;
        wanted.reserve(ws.shared.size());
        for (const SharedCell &c : ws.shared)
            wanted.push_back(c.index);
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        std::vector<QString> strings;
        if (!wanted.empty() && !sharedStringsPart_.isEmpty() && zip.has(sharedStringsPart_)) {
            SharedStringsPart sst(wanted);
            if (!sst.parse(zip, sharedStringsPart_))
                return std::nullopt;
            strings = std::move(sst.strings);
        }
        resolveShared(ws.out, ws.shared, wanted, strings);
        return std::move(ws.out);
    }

  private:
    // The cell styles' number shapes, read once; a workbook may have none.
    bool loadStyles(Archive &zip) {
        if (stylesLoaded_)
            return true;
        if (!stylesPart_.isEmpty() && zip.has(stylesPart_)) {
            StylesPart styles;
            if (!styles.parse(zip, stylesPart_))
                return false;
            shapes_ = std::move(styles.shapes);
        }
        stylesLoaded_ = true;
        return true;
    }

    const QByteArray bytes_;
    QStringList names_, parts_;
    QString sharedStringsPart_, stylesPart_;
    bool date1904_ = false;
    bool stylesLoaded_ = false;
    std::vector<NumberShape> shapes_;
};

} // namespace

std::unique_ptr<Workbook> openXlsx(const QByteArray &bytes) {
    auto wb = std::make_unique<XlsxWorkbook>(bytes);
    if (!wb->load())
        return nullptr;
    return wb;
}

} // namespace orvane::sheet
