// Formulas worked out by the .xls records reader, on workbook streams built here record by
// record: references followed only so deep, cells that refer to themselves, texts past a
// cell's size, and tokens the reader does not work out, which keep the saved result.
#include "common/sheet/parser/Biff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace orvane::xlsparse;

namespace {

void put16(std::string &s, uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}

std::string record(uint16_t type, const std::string &body) {
    std::string r;
    put16(r, type);
    put16(r, uint16_t(body.size()));
    return r + body;
}

// Tokens: a number, a text of one-byte characters, a reference, and operators.
std::string num(double d) {
    std::string t(1, char(0x1F));
    t.append(reinterpret_cast<const char *>(&d), sizeof d);
    return t;
}
std::string str(const std::string &latin1) {
    std::string t{char(0x17), char(latin1.size()), char(0)};
    return t + latin1;
}
std::string ref(uint16_t row, uint16_t column) {
    std::string t(1, char(0x44));
    put16(t, row);
    put16(t, uint16_t(column | 0xC000));
    return t;
}
const std::string Add(1, char(0x03)), Concat(1, char(0x08));

// A FORMULA record at row, column 0 with a saved number result and the tokens.
std::string formula(uint16_t row, double saved, const std::string &tokens, int cutShort = 0) {
    std::string b;
    put16(b, row);
    put16(b, 0);
    put16(b, 0); // format
    b.append(reinterpret_cast<const char *>(&saved), sizeof saved);
    put16(b, 0); // flags
    b.append(4, '\0');
    put16(b, uint16_t(tokens.size() + size_t(cutShort)));
    return record(0x0006, b + tokens);
}

// A workbook stream of one sheet holding these cell records.
std::string workbook(const std::string &cells) {
    const std::string bof = record(0x0809, std::string("\x00\x06\x10\x00", 4) + std::string(12, '\0'));
    const std::string eof = record(0x000A, "");
    std::string sheetName{char(1), char(0), 'S'};
    const auto boundSheet = [&](uint32_t offset) {
        std::string b(reinterpret_cast<const char *>(&offset), 4);
        put16(b, 0);
        return record(0x0085, b + sheetName);
    };
    const std::string globals = bof + boundSheet(0) + eof;
    return bof + boundSheet(uint32_t(globals.size())) + eof + bof + cells + eof;
}

std::vector<Cell> read(const std::string &stream) {
    BiffBook book;
    EXPECT_TRUE(book.load(stream));
    return book.cells(0, 0, 65536);
}

std::string shown(const Cell &c) {
    if (c.kind == Cell::Number) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", c.number);
        return buf;
    }
    return c.text;
}

} // namespace

TEST(BiffFormulas, AChainDeeperThanTheLimitKeepsItsSavedResultsWhereItIsTooDeep) {
    // Row r is "=A(r+2)+1" (the row below), the last row a number: read from the top, the
    // first rows lie too deep to follow and keep their saved -1, the rows near the end are
    // worked out; the read ends.
    constexpr int Rows = 300;
    std::string cells;
    for (int r = 0; r < Rows; ++r)
        cells += formula(uint16_t(r), -1, ref(uint16_t(r + 1), 0) + num(1) + Add);
    std::string last;
    put16(last, Rows);
    put16(last, 0);
    put16(last, 0);
    const double one = 1;
    last.append(reinterpret_cast<const char *>(&one), 8);
    cells += record(0x0203, last);
    const std::vector<Cell> out = read(workbook(cells));
    ASSERT_EQ(out.size(), size_t(Rows + 1));
    EXPECT_EQ(shown(out[0]), "-1");
    EXPECT_EQ(shown(out[Rows - 1]), "2");
    EXPECT_EQ(shown(out[Rows - 10]), "11");
    EXPECT_EQ(shown(out[Rows]), "1");
}

TEST(BiffFormulas, TokensNotWorkedOutKeepTheSavedResult) {
    std::string text255(255, 'x');
    struct Case {
        const char *name;
        std::string record;
        std::string expected;
    };
    std::string area{char(0x25)}; // a range A1:B2
    area += std::string("\x00\x00\x01\x00\x00\xC0\x01\xC0", 8);
    std::string otherSheet{char(0x3A)}; // Sheet2!A1
    otherSheet += std::string("\x01\x00\x00\x00\x00\xC0", 6);
    const std::vector<Case> cases{
        {"itself", formula(0, 7, ref(0, 0) + num(1) + Add), "7"},
        {"a range", formula(0, 8, area), "8"},
        {"another sheet", formula(0, 9, otherSheet), "9"},
        {"tokens cut short", formula(0, 10, num(1) + num(2) + Add, 5), "10"},
        {"an operator without operands", formula(0, 11, num(1) + Add), "11"},
        {"two values left", formula(0, 12, num(1) + num(2)), "12"},
        {"worked out", formula(0, 13, str("a") + num(0.5) + Concat), "a0.5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Cell> out = read(workbook(c.record));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(shown(out[0]), c.expected);
    }
}

TEST(BiffFormulas, ATextLongerThanACellHoldsIsAnError) {
    // Each row joins the row above to itself: 255, 510, ... characters; past 32,767 the
    // result is #VALUE!, as the office suite gives it.
    std::string cells = formula(0, 0, str(std::string(255, 'x')));
    for (int r = 1; r < 10; ++r)
        cells += formula(uint16_t(r), 0, ref(uint16_t(r - 1), 0) + ref(uint16_t(r - 1), 0) + Concat);
    const std::vector<Cell> out = read(workbook(cells));
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[7].text, std::string(255 << 7, 'x')); // 32,640 characters
    EXPECT_EQ(out[8].text, "#VALUE!");
    EXPECT_EQ(out[9].text, "#VALUE!");
}
