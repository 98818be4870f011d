/*
 * Tests the stored enrolment text, in which each entry is a project, course and shift introduced
 * by <XM>, <KC> and <BC>. The builder and reader are checked against each other and against texts
 * as they may be stored, odd ones included. readableEnrolment and enrolmentFromSheet convert to
 * and from the form lists show, which joins fields with "·" and entries with "；".
 * renameInEnrolment and enrolmentUses act on one kind of field. The PrintTo overloads make failing
 * expectations print QStrings and entries as readable text.
 */
#include "common/core/Enrolment.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets gtest show a QString as quoted text in failure messages.
static void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace orvane {

// Defined in orvane beside EnrolmentEntry so that argument-dependent lookup finds it, printing an
// entry as {project | course | shift}.
void PrintTo(const EnrolmentEntry &e, std::ostream *os) {
    *os << "{" << e.project.toStdString() << " | " << e.course.toStdString() << " | " << e.shift.toStdString()
        << "}";
}

namespace {

// The literals are UTF-8 source text, so they are decoded as UTF-8 to keep the Chinese names
// intact.
QString u8(const char *s) {
    return QString::fromUtf8(s);
}
EnrolmentEntry entry(const char *p, const char *c, const char *s) {
    return {u8(p), u8(c), u8(s)};
}

// Every entry is followed by a comma, the last one too. An empty list builds an empty text, and a
// repeated entry is written again in order. entryText writes the three markers even for empty
// fields and adds no comma.
TEST(Enrolment, BuildsOneCommaAfterEveryEntry) {
    EXPECT_EQ(buildEnrolmentText({}), QString());
    EXPECT_EQ(buildEnrolmentText({entry("项目名称", "课程名称", "班次名称")}),
              u8("<XM>项目名称<KC>课程名称<BC>班次名称,"));
    EXPECT_EQ(buildEnrolmentText({entry("A", "x", "1"), entry("A", "x", "1")}),
              u8("<XM>A<KC>x<BC>1,<XM>A<KC>x<BC>1,"));
    EXPECT_EQ(entryText(entry("", "", "")), u8("<XM><KC><BC>"));
}

// Reading a built text must give back the same list, including empty lists, duplicates, empty
// fields and a character outside the Basic Multilingual Plane.
TEST(Enrolment, RoundTrip) {
    const QList<QList<EnrolmentEntry>> lists = {
        {},
        {entry("A", "x", "1")},
        {entry("A", "x", "1"), entry("B", "y", "2"), entry("A", "z", "3")},
        {entry("会计", "初级会计", "周末班"), entry("会计", "初级会计", "周末班")},
        {entry("", "", ""), entry("😀", "c", "")},
    };
    for (const auto &list : lists) {
        SCOPED_TRACE(buildEnrolmentText(list).toStdString());
        EXPECT_EQ(readEnrolmentText(buildEnrolmentText(list)), list);
    }
}

TEST(Enrolment, ReadsTextsAsStored) {
    struct Case {
        const char *name;
        const char *text;
        QList<EnrolmentEntry> expected;
    };
    // Traced rules: the text is split at every comma, so "<XM>A,B<KC>x<BC>1," gives "<XM>A" and
    // "B<KC>x<BC>1". A project runs from the first <XM> to the first <KC> and a course from the
    // first <KC> to the first <BC>; a name whose closing marker is missing or comes first is left
    // empty. A shift runs from the first <BC> to the end of the piece, so "<BC>s<XM>A<KC>c" gives
    // shift "s<XM>A<KC>c" and project "A".
    const Case cases[] = {
        {"empty text", "", {}},
        {"no final comma", "<XM>A<KC>x<BC>1", {entry("A", "x", "1")}},
        {"lower-case markers", "<xm>A<kc>x<bc>1,", {entry("A", "x", "1")}},
        {"mixed-case markers", "<Xm>A<kC>x<Bc>1,", {entry("A", "x", "1")}},
        {"entry without markers", "plain,", {entry("", "", "")}},
        {"empty pieces between commas", ",,", {entry("", "", ""), entry("", "", "")}},
        {"comma inside a name splits the entry",
         "<XM>A,B<KC>x<BC>1,",
         {entry("", "", ""), entry("", "x", "1")}},
        {"missing shift marker", "<XM>A<KC>x,", {entry("A", "", "")}},
        {"missing course marker", "<XM>A<BC>1,", {entry("", "", "1")}},
        {"shift runs to the end of the entry", "<XM>A<KC>x<BC>1<XM>,", {entry("A", "x", "1<XM>")}},
        {"markers out of order", "<BC>s<XM>A<KC>c,", {entry("A", "", "s<XM>A<KC>c")}},
        {"first markers are used", "<XM>A<KC>x<KC>y<BC>1<BC>2,", {entry("A", "x<KC>y", "1<BC>2")}},
        // The Kelvin sign folds to "k" in Unicode but is not an ASCII letter.
        {"only ASCII letters fold", "<XM>A<\u212AC>x<BC>1,", {entry("", "", "1")}},
        {"full-width markers are not markers", "＜XM＞A<KC>x<BC>1,", {entry("", "x", "1")}},
        {"Chinese names",
         "<XM>会计<KC>初级<BC>周末班,<XM>电脑<KC>办公<BC>晚班,",
         {entry("会计", "初级", "周末班"), entry("电脑", "办公", "晚班")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readEnrolmentText(u8(c.text)), c.expected);
    }
}

// Only the empty piece after a final separator is dropped; leading and inner empty pieces stay.
// For example, "a,b,," gives "a", "b" and "". A separator may be longer than one character, as
// "<>" shows.
TEST(Enrolment, SplitPieces) {
    struct Case {
        const char *text;
        const char *sep;
        QStringList expected;
    };
    const Case cases[] = {
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {"a,", ",", {"a"}},
        {",", ",", {""}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b,,", ",", {"a", "b", ""}},
        {"课程$班次|会计$周末|", "|", {u8("课程$班次"), u8("会计$周末")}},
        {"课程$班次", "$", {u8("课程"), u8("班次")}},
        {"$x", "$", {"", "x"}},
        {"a<>b<>", "<>", {"a", "b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.sep);
        EXPECT_EQ(splitPieces(u8(c.text), u8(c.sep)), c.expected);
    }
}

} // namespace
// How lists show an enrolment text, and how the import takes that form back.
TEST(Enrolment, ReadableFormAndBack) {
    struct Case {
        const char *name;
        QString stored;
        QString readable;
        QString fromReadable; // what the import stores for the readable text
    };
    // Readable form: markers are dropped, the three fields are joined by "·" and entries by "；". A
    // piece without markers is shown as it is. The import writes upper-case markers back and ends
    // every entry with a comma.
    const std::vector<Case> cases{
        {"two entries", u8("<XM>电脑培训<KC>办公软件<BC>上午班,<XM>英语<KC>英语口语<BC>晚班,"),
         u8("电脑培训·办公软件·上午班；英语·英语口语·晚班"),
         u8("<XM>电脑培训<KC>办公软件<BC>上午班,<XM>英语<KC>英语口语<BC>晚班,")},
        {"no final comma", u8("<XM>A<KC>x<BC>1"), u8("A·x·1"), u8("<XM>A<KC>x<BC>1,")},
        {"lower-case markers", u8("<xm>A<kc>x<bc>1,"), u8("A·x·1"), u8("<XM>A<KC>x<BC>1,")},
        {"empty names", u8("<XM><KC><BC>,"), u8("··"), u8("<XM><KC><BC>,")},
        {"a piece without markers shown as it is", u8("<XM>A<KC>x<BC>1,英语培训,"), u8("A·x·1；英语培训"),
         u8("<XM>A<KC>x<BC>1,英语培训,")},
        {"text without markers", u8("英语"), u8("英语"), u8("英语")},
        {"empty", QString(), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readableEnrolment(c.stored), c.readable);
        EXPECT_EQ(enrolmentFromSheet(c.readable), c.fromReadable);
        // Read back, the stored text and the imported one hold the same entries.
        EXPECT_EQ(readEnrolmentText(enrolmentFromSheet(c.readable)), readEnrolmentText(c.stored));
    }
    // Pieces and markers as the readers take them apart: empty pieces kept but the one after the
    // last comma, the first marker of a kind counting, a name whose closing marker is missing or
    // comes first left empty.
    const std::vector<std::pair<QString, QString>> shown{
        {u8(","), u8("")},
        {u8(",,"), u8("；")},
        {u8("a,,b"), u8("a；；b")},
        {u8("a,,"), u8("a；")},
        {u8("<KC>x<XM>A<BC>1,"), u8("·x<XM>A·1")},
        {u8("<XM>A<BC>1<KC>x,"), u8("A<BC>1··1<KC>x")},
        {u8("<XM>A<KC>x,"), u8("A··")},
        {u8("<BC>1<BC>2,"), u8("··1<BC>2")},
        {u8("前<Xm>A<kC>x<bC>1后,<XM"), u8("A·x·1后；<XM")},
    };
    // Traced from the second-to-last pair: "<XM>A<BC>1<KC>x," gives project "A<BC>1", an empty
    // course (its <BC> comes before its <KC>) and shift "1<KC>x". Text before the first marker is
    // not shown, and the non-empty "<XM" after the last comma is kept as a piece of its own.
    for (const auto &[stored, readable] : shown)
        EXPECT_EQ(readableEnrolment(stored), readable) << stored.toStdString();
    // The markup itself is stored as it stands; ";" separates entries like "；".
    EXPECT_EQ(enrolmentFromSheet(u8("<xm>A<KC>x<BC>1")), u8("<xm>A<KC>x<BC>1"));
    // Both ";" and "；" split entries, and the separator at the end adds no empty entry.
    EXPECT_EQ(enrolmentFromSheet(u8("A·x·1;B·y·2；")), u8("<XM>A<KC>x<BC>1,<XM>B<KC>y<BC>2,"));
    // A piece with only two fields is not taken as an entry and is stored unchanged.
    EXPECT_EQ(enrolmentFromSheet(u8("A·x")), u8("A·x"));
}

TEST(Enrolment, RenameTouchesOnlyTheNamedField) {
    struct Case {
        const char *name;
        EnrolmentField field;
        QString before;
        QString after; // "" when unchanged
    };
    // "英语" appears here as a project, a course and a shift, inside the longer name "英语口语", behind
    // lower-case markers and as a piece without markers. Only fields of the chosen kind that equal
    // it exactly are renamed, and their markers keep their case.
    const QString text =
        u8("<XM>英语<KC>英语<BC>英语,<xm>英语<kc>口语<bc>晚班,<XM>英语口语<KC>x<BC>英语,英语,");
    const std::vector<Case> cases{
        {"projects", EnrolmentField::Project, text,
         u8("<XM>英语培训<KC>英语<BC>英语,<xm>英语培训<kc>口语<bc>晚班,<XM>英语口语<KC>x<BC>英语,英语,")},
        {"courses", EnrolmentField::Course, text,
         u8("<XM>英语<KC>英语培训<BC>英语,<xm>英语<kc>口语<bc>晚班,<XM>英语口语<KC>x<BC>英语,英语,")},
        {"shifts", EnrolmentField::Shift, text,
         u8("<XM>英语<KC>英语<BC>英语培训,<xm>英语<kc>口语<bc>晚班,<XM>英语口语<KC>x<BC>英语培训,英语,")},
        {"no use", EnrolmentField::Project, u8("<XM>英语口语<KC>英语<BC>1,"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString renamed = renameInEnrolment(c.before, c.field, u8("英语"), u8("英语培训"));
        EXPECT_EQ(renamed, c.after.isEmpty() ? c.before : c.after);
        // enrolmentUses must be true exactly when the rename changes the text.
        EXPECT_EQ(enrolmentUses(c.before, c.field, u8("英语")), !c.after.isEmpty());
    }
}

} // namespace orvane
