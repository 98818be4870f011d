#include "common/sheet/parser/Biff.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace orvane::xlsparse {

namespace {

uint16_t u16(const unsigned char *p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t u32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint32_t EndOfChain = 0xFFFFFFFEu;

// ---- The compound file -------------------------------------------------------------------

class CompoundFile {
  public:
    CompoundFile(const unsigned char *data, size_t size) : d_(data), size_(size) {}

    bool load() {
        static const unsigned char magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (size_ < 512 || std::memcmp(d_, magic, 8) != 0)
            return false;
        const uint16_t shift = u16(d_ + 0x1E);
        if (shift != 9 && shift != 12)
            return false;
        sector_ = size_t(1) << shift;
        if (u16(d_ + 0x20) != 6)
            return false;
        sectorCount_ = size_ / sector_ > 0 ? (size_ + sector_ - 1) / sector_ - 1 : 0;
        // The sectors of the allocation table: 109 in the header, then the chain of the
        // header's extension sectors.
        std::vector<uint32_t> fatSectors;
        for (int i = 0; i < 109; ++i) {
            const uint32_t s = u32(d_ + 0x4C + 4 * i);
            if (s < sectorCount_)
                fatSectors.push_back(s);
        }
        uint32_t difat = u32(d_ + 0x44);
        const size_t perSector = sector_ / 4 - 1;
        for (size_t guard = 0; difat < sectorCount_ && guard < sectorCount_; ++guard) {
            const unsigned char *s = sectorData(difat);
            if (!s)
                return false;
            for (size_t i = 0; i < perSector; ++i) {
                const uint32_t v = u32(s + 4 * i);
                if (v < sectorCount_)
                    fatSectors.push_back(v);
            }
            difat = u32(s + 4 * perSector);
        }
        // More table than the file has sectors is a broken file.
        if (fatSectors.size() > sectorCount_)
            return false;
        fat_.reserve(fatSectors.size() * (sector_ / 4));
        for (uint32_t s : fatSectors) {
            const unsigned char *p = sectorData(s);
            if (!p)
                return false;
            for (size_t i = 0; i < sector_ / 4; ++i)
                fat_.push_back(u32(p + 4 * i));
        }
        directory_ = chain(u32(d_ + 0x30), SIZE_MAX);
        return !directory_.empty();
    }

    // The named stream's bytes (the name compared without regard to ASCII case).
    std::optional<std::string> stream(const char *name) {
        const size_t entries = directory_.size() / 128;
        if (entries == 0)
            return std::nullopt;
        const unsigned char *root = reinterpret_cast<const unsigned char *>(directory_.data());
        for (size_t e = 0; e < entries; ++e) {
            const unsigned char *entry = root + 128 * e;
            if (entry[0x42] != 2 || !nameIs(entry, name))
                continue;
            const uint32_t start = u32(entry + 0x74);
            // A stream is never larger than the file that holds it.
            const uint64_t size = std::min<uint64_t>(u32(entry + 0x78), size_);
            if (size < u32(d_ + 0x38))
                return miniStream(root, start, size_t(size));
            std::string s = chain(start, size_t(size));
            if (s.size() < size)
                return std::nullopt;
            return s;
        }
        return std::nullopt;
    }

  private:
    const unsigned char *sectorData(uint32_t s) const {
        const size_t offset = (size_t(s) + 1) * sector_;
        if (s >= sectorCount_ || offset + sector_ > size_)
            return nullptr;
        return d_ + offset;
    }

    // The bytes of the chain from start, at most limit of them; a broken chain ends it.
    std::string chain(uint32_t start, size_t limit) const {
        std::string out;
        uint32_t s = start;
        for (size_t guard = 0; s != EndOfChain && guard <= fat_.size() && out.size() < limit; ++guard) {
            const unsigned char *p = sectorData(s);
            if (!p || s >= fat_.size())
                break;
            out.append(reinterpret_cast<const char *>(p), std::min(sector_, limit - out.size()));
            s = fat_[s];
        }
        return out;
    }

    std::optional<std::string> miniStream(const unsigned char *root, uint32_t start, size_t size) const {
        // The mini stream is the root entry's stream; its table is a chain of its own.
        const std::string mini = chain(u32(root + 0x74), std::min<size_t>(u32(root + 0x78), size_));
        const std::string tableBytes = chain(u32(d_ + 0x3C), SIZE_MAX);
        const size_t tableLength = tableBytes.size() / 4;
        const auto *table = reinterpret_cast<const unsigned char *>(tableBytes.data());
        std::string out;
        uint32_t s = start;
        for (size_t guard = 0; s != EndOfChain && guard <= tableLength && out.size() < size; ++guard) {
            const size_t offset = size_t(s) * 64;
            if (s >= tableLength || offset + 64 > mini.size())
                return std::nullopt;
            out.append(mini, offset, std::min<size_t>(64, size - out.size()));
            s = u32(table + 4 * size_t(s));
        }
        if (out.size() < size)
            return std::nullopt;
        return out;
    }

    static bool nameIs(const unsigned char *entry, const char *name) {
        const size_t bytes = u16(entry + 0x40);
        const size_t length = std::strlen(name);
        if (bytes != 2 * (length + 1) || bytes > 64)
            return false;
        for (size_t i = 0; i < length; ++i) {
            const uint16_t ch = u16(entry + 2 * i);
            const auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
            if (ch > 0x7F || lower(ch) != lower(static_cast<unsigned char>(name[i])))
                return false;
        }
        return true;
    }

    const unsigned char *d_;
    size_t size_;
    size_t sector_ = 512;
    size_t sectorCount_ = 0;
    std::vector<uint32_t> fat_;
    std::string directory_;
};

// ---- Records ------------------------------------------------------------------------------

constexpr uint16_t BofRecord = 0x0809, EofRecord = 0x000A, BoundSheetRecord = 0x0085, FormulaRecord = 0x0006,
                   StringRecord = 0x0207, ContinueRecord = 0x003C, SstRecord = 0x00FC, FormatRecord = 0x041E,
                   XfRecord = 0x00E0, DateModeRecord = 0x0022, FilePassRecord = 0x002F,
                   LabelSstRecord = 0x00FD, LabelRecord = 0x0204, NumberRecord = 0x0203, RkRecord = 0x027E,
                   MulRkRecord = 0x00BD, BoolErrRecord = 0x0205;

// A cursor over the records of a stream; each record's length is checked against the stream.
class Records {
  public:
    Records(const std::string &stream, size_t pos) : s_(stream), pos_(pos) {}
    bool next() {
        if (pos_ + 4 > s_.size())
            return false;
        const auto *p = reinterpret_cast<const unsigned char *>(s_.data()) + pos_;
        type = u16(p);
        length = u16(p + 2);
        if (pos_ + 4 + length > s_.size())
            return false;
        data = p + 4;
        pos_ += 4 + length;
        return true;
    }
    // The type of the record after the current one, 0 when there is none.
    uint16_t peek() const {
        return pos_ + 4 <= s_.size() ? u16(reinterpret_cast<const unsigned char *>(s_.data()) + pos_) : 0;
    }
    uint16_t type = 0, length = 0;
    const unsigned char *data = nullptr;

  private:
    const std::string &s_;
    size_t pos_;
};

void appendUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// UTF-16 code units as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8Of(const std::vector<uint16_t> &units) {
    std::string out;
    out.reserve(units.size() * 3);
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

// A text that may run on from its record into CONTINUE records: the pieces read as one
// sequence of bytes, except that the characters of a text split between two records go on
// with a flag byte of their own (one- or two-byte characters).
class Pieces {
  public:
    void add(const unsigned char *data, size_t length) { pieces_.push_back({data, length}); }

    bool byte(uint8_t &v) {
        if (!settle())
            return false;
        v = pieces_[i_].data[pos_++];
        return true;
    }
    bool u16(uint16_t &v) {
        uint8_t a, b;
        if (!byte(a) || !byte(b))
            return false;
        v = uint16_t(a | (b << 8));
        return true;
    }
    bool u32(uint32_t &v) {
        uint16_t a, b;
        if (!u16(a) || !u16(b))
            return false;
        v = uint32_t(a) | uint32_t(b) << 16;
        return true;
    }
    bool skip(size_t n) {
        while (n > 0) {
            if (!settle())
                return false;
            const size_t take = std::min(n, pieces_[i_].length - pos_);
            pos_ += take;
            n -= take;
        }
        return true;
    }
    // A unicode string: count characters, a flag byte, optional rich-text and phonetic sizes,
    // the characters, then the rich-text runs and phonetic data (skipped). UTF-8.
    bool string(size_t count, std::string &out) {
        uint8_t flags;
        if (!byte(flags))
            return false;
        uint16_t runs = 0;
        uint32_t phonetic = 0;
        if ((flags & 0x08) && !u16(runs))
            return false;
        if ((flags & 0x04) && !u32(phonetic))
            return false;
        bool wide = flags & 0x01;
        std::vector<uint16_t> units;
        units.reserve(std::min<size_t>(count, 32768));
        while (units.size() < count) {
            if (pos_ >= pieces_[i_].length) {
                // The characters go on in the next record, after a flag byte of their own.
                if (i_ + 1 >= pieces_.size())
                    return false;
                ++i_;
                pos_ = 0;
                uint8_t more;
                if (!byte(more))
                    return false;
                wide = more & 0x01;
                continue;
            }
            if (wide) {
                uint16_t u;
                if (!u16(u))
                    return false;
                units.push_back(u);
            } else {
                uint8_t b;
                if (!byte(b))
                    return false;
                units.push_back(b);
            }
        }
        out = utf8Of(units);
        return skip(size_t(runs) * 4) && skip(phonetic);
    }

  private:
    // Moves past the end of exhausted pieces; false at the end of the last one.
    bool settle() {
        while (i_ < pieces_.size() && pos_ >= pieces_[i_].length) {
            ++i_;
            pos_ = 0;
        }
        return i_ < pieces_.size();
    }
    struct Piece {
        const unsigned char *data;
        size_t length;
    };
    std::vector<Piece> pieces_;
    size_t i_ = 0, pos_ = 0;
};

// The record r and the CONTINUE records after it, as pieces.
Pieces continued(Records &r) {
    Pieces p;
    p.add(r.data, r.length);
    while (r.peek() == ContinueRecord && r.next())
        p.add(r.data, r.length);
    return p;
}

// A string of one record: count (8 or 16 bits) and its characters; nullopt when cut short.
std::optional<std::string> recordString(const unsigned char *data, size_t length, bool shortCount) {
    Pieces p;
    p.add(data, length);
    size_t count;
    if (shortCount) {
        uint8_t n;
        if (!p.byte(n))
            return std::nullopt;
        count = n;
    } else {
        uint16_t n;
        if (!p.u16(n))
            return std::nullopt;
        count = n;
    }
    std::string s;
    if (!p.string(count, s))
        return std::nullopt;
    return s;
}

const char *errorText(uint8_t code) {
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    default:
        return "#N/A";
    }
}

double rkValue(uint32_t rk) {
    double d;
    if (rk & 0x02) {
        d = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, sizeof d);
    }
    return rk & 0x01 ? d / 100 : d;
}

// For a formula's text result: the STRING record after it (shared-formula, array and table
// records may stand between); nullopt when there is none before the next cell.
std::optional<std::string> followingString(Records &r) {
    for (int guard = 0; guard < 8; ++guard) {
        const uint16_t next = r.peek();
        if (next == StringRecord) {
            if (!r.next())
                return std::nullopt;
            Pieces p = continued(r);
            uint16_t count;
            std::string s;
            if (!p.u16(count) || !p.string(count, s))
                return std::nullopt;
            return s;
        }
        if (next != 0x04BC && next != 0x0221 && next != 0x0236)
            return std::nullopt;
        if (!r.next())
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// ---- Formulas worked out -------------------------------------------------------------------

namespace {

// A value met while working out a formula.
struct FValue {
    enum Kind : uint8_t { Blank, Number, Text, Boolean, Error } kind = Blank;
    double number = 0; // Number; Boolean: 1 or 0
    std::string text;  // Text (UTF-8); Error: its text ("#VALUE!")
};

FValue errorValue(const char *text) {
    FValue v;
    v.kind = FValue::Error;
    v.text = text;
    return v;
}

FValue numberValue(double d) {
    if (!std::isfinite(d))
        return errorValue("#NUM!");
    FValue v;
    v.kind = FValue::Number;
    v.number = d == 0 ? 0 : d; // no negative zero
    return v;
}

// The most characters (UTF-16 units) a cell's text holds; a longer result is an error.
constexpr size_t MaxTextUnits = 32767;
// Limits of one read: references followed one inside another, tokens worked, and bytes of
// text made. Past them a formula keeps its saved result.
constexpr int MaxReferenceDepth = 64;
constexpr size_t MaxFormulaWork = size_t(4) << 20;
constexpr size_t MaxFormulaTextBytes = size_t(64) << 20;

size_t utf16Units(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) == 0x80 ? 0 : c >= 0xF0 ? 2 : 1;
    return n;
}

// A number as LibreOffice shows it in a text (its "General" shape): an integer below 2^53
// whole; otherwise at most 15 significant digits, in plain notation from 1E-14 up to below
// 1E+15 and as "1.5E+016" (a sign and three digits) outside.
std::string generalText(double x) {
    if (x == 0)
        return "0";
    char buf[64];
    if (x == std::floor(x) && std::fabs(x) < 9007199254740992.0) {
        std::snprintf(buf, sizeof buf, "%.0f", x);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.14e", x);
    std::string s(buf);
    const bool negative = s[0] == '-';
    if (negative)
        s.erase(0, 1);
    const size_t e = s.find('e');
    if (e == std::string::npos || e < 2)
        return buf;
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    const int exponent = std::atoi(s.c_str() + e + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = negative ? "-" : "";
    if (exponent >= -14 && exponent < 15) {
        if (exponent < 0) {
            out += "0." + std::string(size_t(-exponent - 1), '0') + digits;
        } else if (size_t(exponent) + 1 >= digits.size()) {
            out += digits + std::string(size_t(exponent) + 1 - digits.size(), '0');
        } else {
            out += digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1)
        out += "." + digits.substr(1);
    std::snprintf(buf, sizeof buf, "E%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + buf;
}

// A text read as a number, as arithmetic on a text does: a plain decimal number between
// optional blanks; nullopt for anything else (the empty text included).
std::optional<double> numberOfText(const std::string &text) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    if (b == e || e - b > 400)
        return std::nullopt;
    std::string t = text.substr(b, e - b);
    size_t i = 0;
    if (t[i] == '+' || t[i] == '-')
        ++i;
    size_t mantissa = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
        ++i, ++mantissa;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            ++i, ++mantissa;
    }
    if (mantissa == 0)
        return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        size_t exponent = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            ++i, ++exponent;
        if (exponent == 0)
            return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    if (t[0] == '+')
        t.erase(0, 1);
    double d = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// The value as a number for arithmetic: an error when it has none.
FValue asNumber(const FValue &v) {
    switch (v.kind) {
    case FValue::Blank:
        return numberValue(0);
    case FValue::Number:
    case FValue::Boolean:
        return numberValue(v.number);
    case FValue::Text:
        if (std::optional<double> d = numberOfText(v.text))
            return numberValue(*d);
        return errorValue("#VALUE!");
    case FValue::Error:
        break;
    }
    return v;
}

// The value as a text for "&" and CONCATENATE; a boolean is the number it stands for.
std::string asText(const FValue &v) {
    switch (v.kind) {
    case FValue::Blank:
        return {};
    case FValue::Number:
    case FValue::Boolean:
        return generalText(v.number);
    case FValue::Text:
    case FValue::Error:
        break;
    }
    return v.text;
}

// Cell records' value of a cell as its saved result.
FValue savedValue(const Cell &c) {
    FValue v;
    switch (c.kind) {
    case Cell::Number:
        v.kind = FValue::Number;
        v.number = c.number;
        break;
    case Cell::Text:
        v.kind = c.text.empty() ? FValue::Blank : FValue::Text;
        v.text = c.text;
        break;
    case Cell::Boolean:
        v.kind = FValue::Boolean;
        v.number = c.text == "TRUE" ? 1 : 0;
        break;
    case Cell::Error:
        v.kind = FValue::Error;
        v.text = c.text;
        break;
    }
    return v;
}

// The tokens of a FORMULA record: after row, column, format, result, flags and chain, their
// size and the tokens; nullopt when the record is cut short.
std::optional<std::pair<const unsigned char *, size_t>> formulaTokens(const unsigned char *data,
                                                                      size_t length) {
    if (length < 22)
        return std::nullopt;
    const size_t size = u16(data + 20);
    if (22 + size > length)
        return std::nullopt;
    return std::make_pair(data + 22, size);
}

} // namespace

// The formulas of one sheet worked out from their tokens, each cell's at most once per read;
// the sheet's cells are indexed on the first reference. Any thread; one object per read.
class FormulaValues {
  public:
    FormulaValues(const BiffBook &book, size_t sheet) : book_(book), sheet_(sheet) {}

    // The value of the formula record's tokens, when they can be worked out here.
    std::optional<FValue> value(const unsigned char *data, size_t length) {
        const auto tokens = formulaTokens(data, length);
        if (!tokens)
            return std::nullopt;
        FValue v;
        if (evaluate(tokens->first, tokens->second, 0, v) != Outcome::Worked)
            return std::nullopt;
        return v;
    }

  private:
    // Unknown: a token outside the set worked out here (the saved result stands); Cycle: a
    // reference leads back to a formula being worked out; Abort: a limit was passed.
    enum class Outcome { Worked, Unknown, Cycle, Abort };

    struct Source {
        FValue saved;
        const unsigned char *tokens = nullptr; // a formula's, else null
        size_t size = 0;
        enum State : uint8_t { New, Working, Done, Saved, InCycle } state = New;
        FValue worked;
    };

    static uint32_t key(uint32_t row, uint32_t column) { return row << 16 | column; }

    void index() {
        indexed_ = true;
        book_.walkSheet(sheet_, false, [this](Cell &c, Records &r) {
            if (c.kind == Cell::Text && c.text.empty()) {
                std::optional<std::string> text = followingString(r);
                c.text = text.value_or(std::string());
            }
            Source &s = cells_[key(c.row, c.column)];
            s.saved = savedValue(c);
            if (r.type == FormulaRecord) {
                if (const auto tokens = formulaTokens(r.data, r.length)) {
                    s.tokens = tokens->first;
                    s.size = tokens->second;
                }
            }
        });
    }

    Outcome cellValue(uint32_t row, uint32_t column, int depth, FValue &out) {
        if (depth >= MaxReferenceDepth)
            return Outcome::Abort;
        if (!indexed_)
            index();
        const auto it = cells_.find(key(row, column));
        if (it == cells_.end()) {
            out = FValue{};
            return Outcome::Worked;
        }
        Source &s = it->second;
        if (!s.tokens) {
            out = s.saved;
            return Outcome::Worked;
        }
        switch (s.state) {
        case Source::Working:
        case Source::InCycle:
            return Outcome::Cycle;
        case Source::Done:
            out = s.worked;
            return Outcome::Worked;
        case Source::Saved:
            out = s.saved;
            return Outcome::Worked;
        case Source::New:
            break;
        }
        s.state = Source::Working;
        FValue v;
        switch (evaluate(s.tokens, s.size, depth + 1, v)) {
        case Outcome::Worked:
            s.state = Source::Done;
            s.worked = v;
            out = std::move(v);
            return Outcome::Worked;
        case Outcome::Unknown:
            // A formula not worked out here stands for its saved result.
            s.state = Source::Saved;
            out = s.saved;
            return Outcome::Worked;
        case Outcome::Cycle:
            s.state = Source::InCycle;
            return Outcome::Cycle;
        case Outcome::Abort:
            break;
        }
        s.state = Source::New; // a later read from nearer may still work it out
        return Outcome::Abort;
    }

    bool charge(const FValue &v) {
        textBytes_ += v.text.size();
        return textBytes_ <= MaxFormulaTextBytes;
    }

    Outcome evaluate(const unsigned char *t, size_t n, int depth, FValue &result) {
        std::vector<FValue> stack;
        size_t i = 0;
        const auto need = [&](size_t bytes) { return i + bytes <= n; };
        while (i < n) {
            if (++work_ > MaxFormulaWork)
                return Outcome::Abort;
            const uint8_t ptg = t[i++];
            switch (ptg) {
            case 0x03:
            case 0x04:
            case 0x05:
            case 0x06: { // + - * /
                if (stack.size() < 2)
                    return Outcome::Unknown;
                const FValue b = asNumber(stack.back());
                stack.pop_back();
                const FValue a = asNumber(stack.back());
                FValue &r = stack.back();
                if (a.kind == FValue::Error)
                    r = a;
                else if (b.kind == FValue::Error)
                    r = b;
                else if (ptg == 0x03)
                    r = numberValue(a.number + b.number);
                else if (ptg == 0x04)
                    r = numberValue(a.number - b.number);
                else if (ptg == 0x05)
                    r = numberValue(a.number * b.number);
                else
                    r = b.number == 0 ? errorValue("#DIV/0!") : numberValue(a.number / b.number);
                break;
            }
            case 0x08: { // &
                if (stack.size() < 2)
                    return Outcome::Unknown;
                FValue b = std::move(stack.back());
                stack.pop_back();
                FValue &a = stack.back();
                if (a.kind == FValue::Error)
                    break;
                if (b.kind == FValue::Error) {
                    a = std::move(b);
                    break;
                }
                FValue r;
                r.kind = FValue::Text;
                r.text = asText(a) + asText(b);
                if (utf16Units(r.text) > MaxTextUnits)
                    r = errorValue("#VALUE!");
                if (!charge(r))
                    return Outcome::Abort;
                a = std::move(r);
                break;
            }
            case 0x12: // unary +: the value as it is
            case 0x15: // parentheses
                if (stack.empty())
                    return Outcome::Unknown;
                break;
            case 0x13: { // unary -
                if (stack.empty())
                    return Outcome::Unknown;
                const FValue a = asNumber(stack.back());
                stack.back() = a.kind == FValue::Error ? a : numberValue(-a.number);
                break;
            }
            case 0x17: { // a text: count, flags, characters
                if (!need(2))
                    return Outcome::Unknown;
                const size_t count = t[i];
                const bool wide = t[i + 1] & 0x01;
                if (t[i + 1] & ~0x01)
                    return Outcome::Unknown;
                const size_t bytes = count * (wide ? 2 : 1);
                if (!need(2 + bytes))
                    return Outcome::Unknown;
                std::vector<uint16_t> units;
                for (size_t k = 0; k < count; ++k)
                    units.push_back(wide ? u16(t + i + 2 + 2 * k) : t[i + 2 + k]);
                i += 2 + bytes;
                FValue v;
                v.kind = FValue::Text;
                v.text = utf8Of(units);
                if (!charge(v))
                    return Outcome::Abort;
                stack.push_back(std::move(v));
                break;
            }
            case 0x19: // an attribute: only a space or a volatile mark, which change nothing
                if (!need(3) || (t[i] != 0x01 && t[i] != 0x40 && t[i] != 0x41))
                    return Outcome::Unknown;
                i += 3;
                break;
            case 0x1C: // an error constant
                if (!need(1))
                    return Outcome::Unknown;
                stack.push_back(errorValue(errorText(t[i])));
                i += 1;
                break;
            case 0x1D: { // a boolean
                if (!need(1))
                    return Outcome::Unknown;
                FValue v;
                v.kind = FValue::Boolean;
                v.number = t[i] ? 1 : 0;
                stack.push_back(v);
                i += 1;
                break;
            }
            case 0x1E: // an integer
                if (!need(2))
                    return Outcome::Unknown;
                stack.push_back(numberValue(u16(t + i)));
                i += 2;
                break;
            case 0x1F: { // a number
                if (!need(8))
                    return Outcome::Unknown;
                double d;
                std::memcpy(&d, t + i, sizeof d);
                stack.push_back(numberValue(d));
                i += 8;
                break;
            }
            case 0x24:
            case 0x44:
            case 0x64: { // a cell of this sheet
                if (!need(4))
                    return Outcome::Unknown;
                const uint32_t row = u16(t + i), column = u16(t + i + 2) & 0x3FFF;
                i += 4;
                FValue v;
                const Outcome o = cellValue(row, column, depth, v);
                if (o != Outcome::Worked)
                    return o;
                if (!charge(v))
                    return Outcome::Abort;
                stack.push_back(std::move(v));
                break;
            }
            case 0x22:
            case 0x42:
            case 0x62: { // a function of a variable number of arguments
                if (!need(3))
                    return Outcome::Unknown;
                const size_t count = t[i] & 0x7F;
                const uint16_t function = u16(t + i + 1) & 0x7FFF;
                i += 3;
                constexpr uint16_t Concatenate = 336;
                if (function != Concatenate || count == 0 || stack.size() < count)
                    return Outcome::Unknown;
                FValue r;
                r.kind = FValue::Text;
                for (size_t k = stack.size() - count; k < stack.size(); ++k) {
                    if (stack[k].kind == FValue::Error) {
                        r = stack[k];
                        break;
                    }
                    r.text += asText(stack[k]);
                    if (utf16Units(r.text) > MaxTextUnits) {
                        r = errorValue("#VALUE!");
                        break;
                    }
                }
                stack.resize(stack.size() - count);
                if (!charge(r))
                    return Outcome::Abort;
                stack.push_back(std::move(r));
                break;
            }
            default:
                return Outcome::Unknown;
            }
        }
        if (stack.size() != 1)
            return Outcome::Unknown;
        result = std::move(stack.back());
        // A formula that shows an empty cell shows 0.
        if (result.kind == FValue::Blank)
            result = numberValue(0);
        return Outcome::Worked;
    }

    const BiffBook &book_;
    size_t sheet_;
    std::unordered_map<uint32_t, Source> cells_;
    bool indexed_ = false;
    size_t work_ = 0;
    size_t textBytes_ = 0;
};

std::optional<std::string> workbookStream(const unsigned char *data, size_t size) {
    CompoundFile cf(data, size);
    if (!cf.load())
        return std::nullopt;
    if (auto s = cf.stream("Workbook"))
        return s;
    return cf.stream("Book");
}

NumberShape shapeOfFormatCode(const std::string &code) {
    std::string plain;
    bool quoted = false, bracket = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char ch = code[i];
        if (quoted) {
            quoted = ch != '"';
        } else if (bracket) {
            // [h], [mm] and [ss] are elapsed times; colours and conditions say nothing.
            if (ch == ']')
                bracket = false;
            else if (ch == 'h' || ch == 'H' || ch == 's' || ch == 'S')
                plain += 'h';
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == '[') {
            bracket = true;
        } else if (ch == '\\' || ch == '_' || ch == '*') {
            ++i; // the next character is shown as itself
        } else {
            plain += char(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
        }
    }
    if (plain.find("general") != std::string::npos)
        return NumberShape::Plain;
    const bool date = plain.find_first_of("yd") != std::string::npos;
    const bool time = plain.find_first_of("hs") != std::string::npos;
    // Without hours or seconds an "m" is a month.
    const bool month = !time && plain.find('m') != std::string::npos;
    if ((date || month) && time)
        return NumberShape::DateTime;
    if (date || month)
        return NumberShape::Date;
    if (time)
        return NumberShape::Time;
    return NumberShape::Plain;
}

NumberShape shapeOfBuiltInFormat(int id) {
    switch (id) {
    case 18:
    case 19:
    case 20:
    case 21:
    case 32:
    case 33:
    case 34:
    case 35:
    case 45:
    case 46:
    case 47:
    case 55:
    case 56:
        return NumberShape::Time;
    case 22:
        return NumberShape::DateTime;
    default:
        break;
    }
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58))
        return NumberShape::Date;
    return NumberShape::Plain;
}

bool BiffBook::load(std::string stream) {
    stream_ = std::move(stream);
    Records r(stream_, 0);
    // BIFF8 only: version 0x0600 in the first BOF.
    if (!r.next() || r.type != BofRecord || r.length < 4 || u16(r.data) != 0x0600)
        return false;
    std::vector<std::pair<int, std::string>> formats;
    std::vector<uint16_t> xfFormats;
    while (r.next() && r.type != EofRecord) {
        switch (r.type) {
        case FilePassRecord:
            return false; // encrypted
        case DateModeRecord:
            date1904_ = r.length >= 2 && u16(r.data) == 1;
            break;
        case BoundSheetRecord:
            if (r.length >= 8) {
                offsets_.push_back(u32(r.data));
                names_.push_back(recordString(r.data + 6, r.length - 6, true).value_or(std::string()));
            }
            break;
        case FormatRecord:
            if (r.length >= 2) {
                if (auto code = recordString(r.data + 2, r.length - 2, false))
                    formats.emplace_back(u16(r.data), std::move(*code));
            }
            break;
        case XfRecord:
            if (r.length >= 4 && xfFormats.size() < 65536)
                xfFormats.push_back(u16(r.data + 2));
            break;
        case SstRecord: {
            Pieces p = continued(r);
            uint32_t total, unique;
            if (!p.u32(total) || !p.u32(unique))
                break;
            // A string takes at least three bytes: a count larger than the record can hold
            // ends where the bytes do.
            for (uint32_t i = 0; i < unique; ++i) {
                uint16_t count;
                std::string s;
                if (!p.u16(count) || !p.string(count, s))
                    break;
                sst_ += s;
                sstEnds_.push_back(uint32_t(sst_.size()));
            }
            break;
        }
        default:
            break;
        }
    }
    xfShapes_.reserve(xfFormats.size());
    for (uint16_t id : xfFormats) {
        NumberShape shape = shapeOfBuiltInFormat(id);
        for (const auto &[fid, code] : formats)
            if (fid == id)
                shape = shapeOfFormatCode(code);
        xfShapes_.push_back(shape);
    }
    return true;
}

NumberShape BiffBook::shapeOfXf(uint16_t xf) const {
    return xf < xfShapes_.size() ? xfShapes_[xf] : NumberShape::Plain;
}

std::string BiffBook::sharedString(uint32_t index) const {
    if (index >= sstEnds_.size())
        return {};
    const uint32_t start = index == 0 ? 0 : sstEnds_[index - 1];
    return sst_.substr(start, sstEnds_[index] - start);
}

// Walks the value cells of a sheet's substream (not those of charts nested in it) and hands
// each to sink(cell, records), in record order. A formula's text result is read by the sink
// through textOf, so a walk that only looks at rows reads no texts.
template <class Sink> void BiffBook::walkSheet(size_t sheet, bool formulasOnly, Sink &&sink) const {
    if (sheet >= offsets_.size())
        return;
    Records r(stream_, offsets_[sheet]);
    if (!r.next() || r.type != BofRecord)
        return;
    int depth = 1;
    while (depth > 0 && r.next()) {
        if (r.type == BofRecord) {
            ++depth;
            continue;
        }
        if (r.type == EofRecord) {
            --depth;
            continue;
        }
        if (depth != 1 || r.length < 6)
            continue;
        const unsigned char *d = r.data;
        Cell c;
        c.row = u16(d);
        c.column = u16(d + 2);
        const uint16_t xf = u16(d + 4);
        if (r.type == FormulaRecord) {
            if (r.length < 20)
                continue;
            const unsigned char *v = d + 6;
            if (u16(v + 6) != 0xFFFF) {
                std::memcpy(&c.number, v, sizeof c.number);
                c.shape = shapeOfXf(xf);
                sink(c, r);
            } else if (v[0] == 0) { // a text, in the STRING record that follows
                c.kind = Cell::Text;
                sink(c, r);
            } else if (v[0] == 1) {
                c.kind = Cell::Boolean;
                c.text = v[2] ? "TRUE" : "FALSE";
                sink(c, r);
            } else if (v[0] == 2) {
                c.kind = Cell::Error;
                c.text = errorText(v[2]);
                sink(c, r);
            } // 3: the empty text
            continue;
        }
        if (formulasOnly)
            continue;
        switch (r.type) {
        case LabelSstRecord:
            if (r.length >= 10) {
                c.kind = Cell::Text;
                c.text = sharedString(u32(d + 6));
                if (!c.text.empty())
                    sink(c, r);
            }
            break;
        case LabelRecord:
            if (r.length >= 8) {
                c.kind = Cell::Text;
                c.text = recordString(d + 6, r.length - 6, false).value_or(std::string());
                if (!c.text.empty())
                    sink(c, r);
            }
            break;
        case NumberRecord:
            if (r.length >= 14) {
                std::memcpy(&c.number, d + 6, sizeof c.number);
                c.shape = shapeOfXf(xf);
                sink(c, r);
            }
            break;
        case RkRecord:
            if (r.length >= 10) {
                c.number = rkValue(u32(d + 6));
                c.shape = shapeOfXf(xf);
                sink(c, r);
            }
            break;
        case MulRkRecord: {
            // Row, first column, then six bytes (format, value) per column, then the last column.
            const size_t n = (r.length - 6) / 6;
            for (size_t i = 0; i < n; ++i) {
                Cell m;
                m.row = c.row;
                m.column = uint16_t(c.column + i);
                const unsigned char *e = d + 4 + 6 * i;
                m.number = rkValue(u32(e + 2));
                m.shape = shapeOfXf(u16(e));
                sink(m, r);
            }
            break;
        }
        case BoolErrRecord:
            if (r.length >= 8) {
                c.kind = d[7] ? Cell::Error : Cell::Boolean;
                c.text = d[7] ? errorText(d[6]) : d[6] ? "TRUE" : "FALSE";
                sink(c, r);
            }
            break;
        default:
            break;
        }
    }
}

std::vector<Cell> BiffBook::cells(size_t sheet, uint32_t firstRow, uint32_t endRow, bool formulasOnly) const {
    std::vector<Cell> out;
    FormulaValues formulas(*this, sheet);
    walkSheet(sheet, formulasOnly, [&](Cell &c, Records &r) {
        if (c.row < firstRow || c.row >= endRow)
            return;
        if (r.type == FormulaRecord) {
            if (std::optional<FValue> v = formulas.value(r.data, r.length)) {
                switch (v->kind) {
                case FValue::Number:
                case FValue::Blank:
                    c.kind = Cell::Number;
                    c.number = v->number;
                    c.shape = shapeOfXf(u16(r.data + 4));
                    c.text.clear();
                    break;
                case FValue::Text:
                    if (v->text.empty())
                        return; // an empty text holds no value
                    c.kind = Cell::Text;
                    c.text = std::move(v->text);
                    break;
                case FValue::Boolean:
                    c.kind = Cell::Boolean;
                    c.text = v->number != 0 ? "TRUE" : "FALSE";
                    break;
                case FValue::Error:
                    c.kind = Cell::Error;
                    c.text = std::move(v->text);
                    break;
                }
                out.push_back(std::move(c));
                return;
            }
        }
        if (c.kind == Cell::Text && c.text.empty()) {
            std::optional<std::string> text = followingString(r);
            if (!text || text->empty())
                return;
            c.text = std::move(*text);
        }
        out.push_back(std::move(c));
    });
    return out;
}

std::optional<uint32_t> BiffBook::firstRow(size_t sheet, bool formulasOnly) const {
    std::optional<uint32_t> first;
    walkSheet(sheet, formulasOnly, [&](Cell &c, Records &r) {
        if (first && *first <= c.row)
            return;
        if (c.kind == Cell::Text && c.text.empty()) {
            const std::optional<std::string> text = followingString(r);
            if (!text || text->empty())
                return;
        }
        first = c.row;
    });
    return first;
}

} // namespace orvane::xlsparse
