/*
 * Tests conversion between QString and GBK bytes. gbkLength counts the bytes of the GBK form, and
 * toGbk and fromGbk round-trip text that GBK can hold. A character outside GBK becomes a single
 * "?", and bytes that cannot be decoded turn into U+FFFD without losing the text after them.
 */
#include "common/core/Gbk.h"

#include <gtest/gtest.h>

#include <ostream>

static void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace orvane {
namespace {

QString u8(const char *s) {
    return QString::fromUtf8(s);
}

// ASCII takes one byte, while Chinese and full-width characters take two each. The emoji counts as
// one because it is written as "?".
TEST(Gbk, LengthCountsBytesOfTheGbkForm) {
    const struct {
        const char *text;
        int bytes;
    } cases[] = {
        {"", 0}, {"abc", 3}, {"中文", 4}, {"a中b", 4}, {"８", 2}, {"，", 2}, {"😀", 1}, // not in GBK: one "?"
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(gbkLength(u8(c.text)), c.bytes);
    }
}

TEST(Gbk, RoundTrip) {
    for (const char *text : {"", "plain ASCII", "欢迎$姓名$，请进", "<XM>会计<KC>初级<BC>周末班,", "乚乗"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fromGbk(toGbk(u8(text))), u8(text));
    }
    EXPECT_EQ(toGbk(u8("中")), QByteArray("\xD6\xD0"));
    EXPECT_EQ(fromGbk(QByteArray("\xD6\xD0\xCE\xC4")), u8("中文"));
    EXPECT_EQ(toGbk(u8("a😀b")), QByteArray("a?b"));
}

// Each bad sequence must give at least one replacement character and keep the valid text after it.
// A null pointer decodes to an empty string.
TEST(Gbk, InvalidBytesDecodeWithoutFailing) {
    const struct {
        const char *name;
        QByteArray bytes;
        const char *tail; // the valid text after the bad bytes survives
    } cases[] = {
        {"lone lead byte at the end", "abc\x81", "abc"},
        {"lead byte before ASCII",
         "\x81\x0A"
         "abc",
         "abc"},
        {"four-byte GB18030 form",
         "\x81\x30\x81\x30"
         "abc",
         "abc"},
        {"0xFF bytes",
         "\xFF\xFF"
         "abc",
         "abc"},
        {"NUL bytes inside",
         QByteArray("\x00\xFE\x00"
                    "abc",
                    6),
         "abc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = fromGbk(c.bytes);
        EXPECT_TRUE(text.contains(u8(c.tail)));
        EXPECT_TRUE(text.contains(QChar(0xFFFD)));
    }
    EXPECT_EQ(fromGbk(static_cast<const char *>(nullptr)), QString());
}

} // namespace
} // namespace orvane
