/*
 * Drives the text helpers through tables of input and expected output: splitting, SQL clause
 * helpers, number parsing, replacing, key filtering, barcode conversion and a search for bracketed
 * blocks that respects quotes. The rows fix edge behaviour, such as zero for unreadable numbers
 * and unchanged text for a code that does not fit. Most helpers just return a result, but
 * GetSTRList, WhereOrAnd and FindQuotedBlock also write to their arguments.
 */
#include "foundation/TextRoutines.h"

#include "foundation/Exception.h"

#include <gtest/gtest.h>

using namespace quendix;

namespace {

QString utf8Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(TextRoutines, GetSTRListCuts)
{
    // Parts are trimmed. A delimiter at the very end adds no further part, while ;; in the middle
    // gives an empty one; a lone ; therefore gives one empty part and empty text gives none. The
    // two-character delimiter does not split at all.
    const struct {
        const char *text;
        const char *delimiter;
        QStringList parts;
    } cases[] = {
        {"a; b;;c;", ";", {utf8Text("a"), utf8Text("b"), utf8Text(""), utf8Text("c")}},
        {"", ";", {}},
        {"a||b", "||", {utf8Text("a||b")}},
        {" x , y ", ",", {utf8Text("x"), utf8Text("y")}},
        {";", ";", {utf8Text("")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitToList(utf8Text(c.text), utf8Text(c.delimiter)), c.parts) << c.text;

    // GetSTRList appends to what the list already holds, and without a delimiter it splits at the
    // semicolon.
    QStringList list{utf8Text("kept")};
    GetSTRList(list, utf8Text("1;2"));
    EXPECT_EQ(list, (QStringList{utf8Text("kept"), utf8Text("1"), utf8Text("2")}));
}

TEST(TextRoutines, SqlHelpers)
{
    // The flag remembers that a condition has been started: the first call returns WHERE and sets
    // it, the next returns AND.
    bool flag = false;
    EXPECT_EQ(WhereOrAnd(flag), utf8Text("WHERE "));
    EXPECT_TRUE(flag);
    EXPECT_EQ(WhereOrAnd(flag), utf8Text(" AND "));

    // Only an uppercase WHERE with text in front of it is cut off; in lower case or at the very
    // start the statement comes back whole.
    const struct { const char *sql; const char *cut; } cases[] = {
        {"SELECT * FROM T WHERE A=1", "SELECT * FROM T "},
        {"WHERE A=1", "WHERE A=1"},
        {"SELECT * FROM T where A=1", "SELECT * FROM T where A=1"},
        {"SELECT 1", "SELECT 1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CutWhere(utf8Text(c.sql)), utf8Text(c.cut)) << c.sql;
}

TEST(TextRoutines, NumbersFromText)
{
    // Being numeric does not mean fitting an int: -3.5, 1e3 and 99999999999 pass IsNumeric yet
    // give 0 as an integer, the last because it exceeds 32 bits. A comma is refused both as
    // decimal sign and as thousands mark.
    const struct { const char *text; bool numeric; int asInt; double asFloat; } cases[] = {
        {"12", true, 12, 12.0},
        {" -3.5 ", true, 0, -3.5},
        {"1e3", true, 0, 1000.0},
        {"1,5", false, 0, 0.0},
        {"1,000", false, 0, 0.0},
        {"", false, 0, 0.0},
        {"abc", false, 0, 0.0},
        {"inf", false, 0, 0.0},
        {"99999999999", true, 0, 99999999999.0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsNumeric(utf8Text(c.text)), c.numeric) << c.text;
        EXPECT_EQ(StrToIntZero(utf8Text(c.text)), c.asInt) << c.text;
        EXPECT_DOUBLE_EQ(StrToFloatZero(utf8Text(c.text)), c.asFloat) << c.text;
    }
}

TEST(TextRoutines, CheckReservedChars)
{
    EXPECT_NO_THROW(CheckReservedChars(utf8Text("正常文本 abc-1")));
    for (const char *bad : {"O'K", "a*", "say \"x\"", "why?", "50%", "a_b"}) {
        try {
            CheckReservedChars(utf8Text(bad));
            // Reached when nothing was thrown. ADD_FAILURE lets the loop go on to the other texts,
            // where FAIL would leave the test.
            ADD_FAILURE() << bad;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), utf8Text("不能有'\"%*?_等字符出现，因为系统已经使用！"));
        }
    }
}

TEST(TextRoutines, SmallTextRoutines)
{
    EXPECT_EQ(RightText(utf8Text("abcdef"), 2), utf8Text("ef"));
    EXPECT_EQ(RightText(utf8Text("ab"), 5), utf8Text("ab"));
    EXPECT_EQ(RightText(utf8Text("ab"), 0), utf8Text(""));

    // The width varies by character: A and the newline take two digits, 41 and 0A, while 中 takes
    // four, 4E2D.
    EXPECT_EQ(TextToHex(utf8Text("A\n中")), utf8Text("410A4E2D"));

    // The emoji is a surrogate pair in UTF-16, and the cut must keep both halves. Not every small
    // n cuts: abc with 1 stays whole.
    const struct { const char *text; int n; const char *left; } cuts[] = {
        {"abcdef", 3, "abc"},
        {"abc", 3, "abc"},
        {"abc", 1, "abc"},
        {"中文字符", 2, "中文"},
        {"a😀b", 2, "a😀"},
    };
    for (const auto &c : cuts)
        EXPECT_EQ(DbcsLeft(utf8Text(c.text), c.n), utf8Text(c.left)) << c.text;
}

TEST(TextRoutines, ReplaceAll)
{
    // Replacing repeats until the old text is gone: the three blanks become two, then one. That
    // would never end when the new text contains the old, hence the single pass in the third row.
    const struct { const char *text; const char *from; const char *to; const char *result; } cases[] = {
        {"a  b   c", "  ", " ", "a b c"},
        {"xAx", "A", "B", "xBx"},
        {"ab", "a", "aa", "aab"},   // New contains Old: each occurrence once
        {"abc", "", "x", "abc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReplaceAll(utf8Text(c.text), utf8Text(c.from), utf8Text(c.to)), utf8Text(c.result)) << c.text;
}

TEST(TextRoutines, FilterKeyByKind)
{
    const QChar backspace(u'\b');
    const struct { int kind; const char *allowed; bool backspace; } cases[] = {
        {1, "0123456789-.", true},
        {2, "0123456789-", true},
        {3, "0123456789", true},
        {5, "0123456789.", true},
        {6, "", true},
        {4, "", false},
        {9, "", false},
    };
    // The letter and the blank are in no allowed list, so they test refusal for each kind; a
    // refused key comes back as a null QChar.
    const QString probe = utf8Text("0123456789-.a ");
    for (const auto &c : cases) {
        for (QChar key : probe) {
            const bool expected = utf8Text(c.allowed).contains(key);
            EXPECT_EQ(FilterKeyByKind(key, c.kind), expected ? key : QChar()) << c.kind << " " << key.toLatin1();
        }
        EXPECT_EQ(FilterKeyByKind(backspace, c.kind), c.backspace ? backspace : QChar()) << c.kind;
    }
}

TEST(TextRoutines, EanToIsbn)
{
    // The 978 prefix and the last digit are dropped and a new check digit is computed with weights
    // 10 down to 2. For 711121382 the sum is 151, which leaves 8 modulo 11, and 11 - 8 gives 3. A
    // remainder of 1 would need the value 10, written as x.
    const struct { const char *code; const char *isbn; } cases[] = {
        {"9787111213826", "7111213823"},
        {"9780306406157", "0306406152"},
        {"9787111213842", "711121384x"},  // remainder 1
        {"9787111213897", "7111213890"},  // remainder 0
        {"978711121382", "978711121382"}, // 12 characters: unchanged
        {"978ABC1213826", "978ABC1213826"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EanToIsbn(utf8Text(c.code)), utf8Text(c.isbn)) << c.code;
}

TEST(TextRoutines, FindQuotedBlock)
{
    // Positions count from 1: start is the first character of Open, end the last character of
    // Close. In 1+[[x]]+2 the [[ begins at 3 and the ]] ends at 7. Inner pairs nest, and a Close
    // inside quotes does not count.
    const struct { const char *text; const char *open; const char *close; qsizetype start; bool found; const char *block; qsizetype end; } cases[] = {
        {"(a(b)c)d", "(", ")", 1, true, "a(b)c", 7},
        {"(a')'b)", "(", ")", 1, true, "a')'b", 7},
        {"x(\")\")", "(", ")", 2, true, "\")\"", 6},
        {"x[a]", "[", "]", 1, false, "", 1},   // no Open at the start
        {"[a[b]", "[", "]", 1, false, "a[b]", 1},  // never closed: the rest of the text
        {"x[a']'", "[", "]", 2, false, "a']'", 2},  // the only Close is quoted
        {"ab", "[", "]", 5, false, "", 5},
        {"", "[", "]", 1, false, "", 1},
        {"1+[[x]]+2", "[[", "]]", 3, true, "x", 7},
    };
    for (const auto &c : cases) {
        // Stale on purpose: a failed search must still write both outputs. The end then equals
        // start, and block is empty without an Open, or the rest of the text when no Close
        // follows.
        QString block = utf8Text("stale");
        qsizetype end = -1;
        qsizetype start = c.start;
        EXPECT_EQ(FindQuotedBlock(utf8Text(c.text), utf8Text(c.open), utf8Text(c.close), block, end, start), c.found)
            << c.text;
        EXPECT_EQ(block, utf8Text(c.block)) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
        EXPECT_EQ(start, c.start) << c.text;
    }
}

TEST(TextRoutines, Tables)
{
    // Index 0 is level one, so entry n names level n + 1.
    EXPECT_EQ(LevelNameTable[0], u"一级");
    EXPECT_EQ(LevelNameTable[10], u"十一级");
    EXPECT_EQ(LevelNameTable[19], u"二十级");
    EXPECT_EQ(LevelNameTable[20], u"二十一级");
    EXPECT_EQ(LevelNameTable[49], u"五十级");
    EXPECT_EQ(CodeKindTable[3], u"助记码");
}

} // namespace
