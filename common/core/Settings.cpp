#include "common/core/Settings.h"

#include "common/core/Gbk.h"
#include "common/core/SafeFile.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace orvane {

namespace {

// The profile reader's buffer is 10240 bytes including the terminating NUL.
constexpr int MaxValueBytes = 10239;

// The profile reader trims only ASCII blanks; a full-width space is part of the text.
bool isBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '\v' || u == '\f';
}

QStringView trimBlanks(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

char16_t asciiLower(char16_t u) {
    return (u >= 'A' && u <= 'Z') ? char16_t(u + ('a' - 'A')) : u;
}

// Names match without regard to ASCII letter case only: Unicode folding would also make a
// full-width letter or the Kelvin sign equal to an ASCII one, which the file format does not.
bool sameName(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode()))
            return false;
    return true;
}

QString decodeFile(const QByteArray &bytes) {
    static const QByteArray bom("\xEF\xBB\xBF");
    if (bytes.startsWith(bom))
        return QString::fromUtf8(bytes.constData() + bom.size(), bytes.size() - bom.size());
    return fromGbk(bytes);
}

// The longest prefix of value whose GBK form fits in MaxValueBytes, ending on a whole
// character. toGbk gives one GBK character (1 or 2 bytes; "?" for a character GBK lacks)
// per code point, so walking both in step finds the cut without splitting either form.
QString cutToGbkLimit(const QString &value) {
    if (value.size() <= MaxValueBytes / 2)
        return value; // at most two bytes per UTF-16 unit: cannot exceed the limit
    const QByteArray gbk = toGbk(value);
    if (gbk.size() <= MaxValueBytes)
        return value;
    qsizetype bytes = 0, units = 0;
    while (units < value.size() && bytes < gbk.size()) {
        const unsigned char lead = static_cast<unsigned char>(gbk[bytes]);
        const int charBytes = (lead >= 0x81 && lead <= 0xFE && bytes + 1 < gbk.size()) ? 2 : 1;
        if (bytes + charBytes > MaxValueBytes)
            break;
        bytes += charBytes;
        // The same unit-to-character rule as toGbk uses.
        units += (value[units].isHighSurrogate() && units + 1 < value.size()) ? 2 : 1;
    }
    return value.left(units);
}

} // namespace

namespace {

// The value of key in section of a file's decoded text, as readSettingWhole gives it.
std::optional<QString> findSetting(const QString &text, const QString &section, const QString &key) {
    const QStringView wantSection = trimBlanks(section);
    const QStringView wantKey = trimBlanks(key);

    // Keys before the first section header belong to no section and are never found.
    bool inSection = false;
    qsizetype pos = 0;
    const qsizetype end = text.size();
    while (pos < end) {
        qsizetype eol = pos;
        while (eol < end && text[eol] != u'\n' && text[eol] != u'\r')
            ++eol;
        const QStringView line = trimBlanks(QStringView(text).sliced(pos, eol - pos));
        pos = eol + 1;
        if (line.isEmpty())
            continue;
        if (line.front() == u'[') {
            const qsizetype close = line.indexOf(u']');
            if (close > 0) {
                // A section of the same name written again later is searched as well.
                inSection = sameName(trimBlanks(line.sliced(1, close - 1)), wantSection);
                continue;
            }
        }
        if (!inSection)
            continue;
        // A line without "=" is a key with no value, as the profile reader has it.
        const qsizetype eq = line.indexOf(u'=');
        const QStringView name = trimBlanks(eq < 0 ? line : line.first(eq));
        if (!sameName(name, wantKey))
            continue;
        if (eq < 0)
            return QString();
        return trimBlanks(line.sliced(eq + 1)).toString();
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> readSettingWhole(const QString &file, const QString &section, const QString &key) {
    // Only a regular file of at most SettingsFileCap bytes is read; a FIFO, a device, a
    // directory or a larger file reads as a missing one, without waiting or filling memory.
    const std::optional<QByteArray> bytes = readRegularFile(file, SettingsFileCap);
    if (!bytes)
        return std::nullopt;
    return findSetting(decodeFile(*bytes), section, key);
}

std::vector<std::optional<QString>> readSettingsWhole(const QString &file,
                                                      const std::vector<std::pair<QString, QString>> &keys) {
    std::vector<std::optional<QString>> values(keys.size());
    const std::optional<QByteArray> bytes = readRegularFile(file, SettingsFileCap);
    if (!bytes)
        return values;
    const QString text = decodeFile(*bytes);
    for (size_t i = 0; i < keys.size(); ++i)
        values[i] = findSetting(text, keys[i].first, keys[i].second);
    return values;
}

QString settingAsRead(const std::optional<QString> &whole) {
    return whole ? cutToGbkLimit(*whole) : QString();
}

QString readSetting(const QString &file, const QString &section, const QString &key) {
    const std::optional<QString> value = readSettingWhole(file, section, key);
    return value ? cutToGbkLimit(*value) : QString();
}

double settingNumber(const QString &text) {
    // Full-width digits, signs and point to ASCII; anything else that is not ASCII cannot
    // be part of the number and stops the scan like any other character.
    std::string s;
    s.reserve(size_t(text.size()));
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xFF10 && u <= 0xFF19)
            s.push_back(char('0' + (u - 0xFF10)));
        else if (u == 0xFF0B)
            s.push_back('+');
        else if (u == 0xFF0D)
            s.push_back('-');
        else if (u == 0xFF0E)
            s.push_back('.');
        else if (u < 0x80 && u != 0)
            s.push_back(char(u));
        else
            s.push_back('\x7F'); // a stop character
    }

    // Only a plain decimal number is accepted (no hex, "inf" or "nan" as strtod would).
    auto digit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    bool anyDigit = false;
    while (digit(i)) {
        ++i;
        anyDigit = true;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (digit(i)) {
            ++i;
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (digit(j)) {
            while (digit(j))
                ++j;
            i = j;
        }
    }
    // The process locale may use a decimal comma (Qt adopts the environment's), so the
    // conversion runs under the C locale explicitly.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string number = s.substr(start, i - start);
    return strtod_l(number.c_str(), nullptr, cLocale);
}

double readSettingNumber(const QString &file, const QString &section, const QString &key) {
    return settingNumber(readSetting(file, section, key));
}

} // namespace orvane
