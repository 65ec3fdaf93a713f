/*
 * Checks how numbers and dates become display text under format strings with digit places,
 * grouping, literal text and sections for negative and zero values. Decimals and doubles are
 * formatted through separate functions, and date patterns are first translated into the form
 * QDateTime::toString takes. The last test runs the same rules through the fields of a dataset.
 */
#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"
#include "foundation/DisplayFormat.h"

#include <gtest/gtest.h>

using namespace quendix;

namespace {

Decimal dec(const char *text)
{
    // Takes only text that parses, because the optional is dereferenced without a check.
    return *Decimal::fromString(QString::fromLatin1(text));
}

TEST(DisplayFormat, Decimals)
{
    struct Case {
        const char *value;
        const char *format;
        const char *expected;
    };
    // A # place shows a digit only if there is one, a 0 place always does: 0.5 gives .5 under #.##
    // but 0.5 under 0.##. The section is chosen after rounding, so -0.001 at two places counts as
    // zero and takes the third section. An empty negative section falls back to the first one with
    // a minus sign, while a filled one supplies its own marks, as in (3.50). Quoted semicolons do
    // not split sections, and % is plain text that does not multiply by 100.
    const Case cases[] = {
        // digits, grouping, required places
        {"1234.5", "#,##0.00", "1,234.50"},
        {"1234567", ",#.##", "1,234,567"},
        {"3.1", "#.####", "3.1"},
        {"12", "#.####", "12"},
        {"0.5", "#.##", ".5"},
        {"0.5", "0.##", "0.5"},
        {"0", "#.####", "0"},
        {"5", "000", "005"},
        {"0.0001", "#.##", "0"},
        // literal text before and after, quoted text
        {"12.5", "￥#.####", "￥12.5"},
        {"12", "￥#,##0.00元", "￥12.00元"},
        {"1234", "#,##0.00\"元\"", "1,234.00元"},
        {"42", "'No.'0000", "No.0042"},
        {"5", "\"#0;\"0", "#0;5"},
        {"17", "#%", "17%"},
        {"12", "合计", "合计"},
        // negatives: the sign before the literal text, none for what rounds to zero
        {"-12.345", "0.00", "-12.35"},
        {"-12.5", "￥#.####", "-￥12.5"},
        {"-0.004", "0.00", "0.00"},
        // sections for negative values and zero
        {"-3.5", "0.00;(0.00)", "(3.50)"},
        {"-1234.5", ",#.##;-,#.##", "-1,234.5"},
        {"0", "0.00;-0.00;零", "零"},
        {"-0.001", "0.00;;零", "零"},
        {"-2", "0.00;;零", "-2.00"},
        // exact: half away from zero at the fourth place, places past four are zeros
        {"1.005", "0.00", "1.01"},
        {"123456789012345.6789", "0.0000", "123456789012345.6789"},
        {"1.2345", "0.000000", "1.234500"},
        // no format: the number as it is
        {"12.5", "", "12.5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDecimal(dec(c.value), QString::fromUtf8(c.format)), QString::fromUtf8(c.expected))
            << c.value << " " << c.format;
}

TEST(DisplayFormat, Doubles)
{
    struct Case {
        double value;
        const char *format;
        const char *expected;
    };
    // The double nearest to 1.005 lies just below it, so it gives 1.00 here where the exact
    // decimal above gives 1.01. As with decimals, -0.001 loses its sign once it rounds to zero.
    const Case cases[] = {
        {1234567.125, "#,##0.000", "1,234,567.125"},
        {1.005, "0.00", "1.00"}, // 1.00499999... as a double
        {-0.25, "￥0.0#", "-￥0.25"},
        {0.5, "#.##", ".5"},
        {-0.001, "0.00", "0.00"},
        {0.1, "", "0.1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatNumber(c.value, QString::fromUtf8(c.format)), QString::fromUtf8(c.expected))
            << c.value << " " << c.format;
}

TEST(DisplayFormat, DatePatterns)
{
    // 0.5625 of a day is 13:30. The 7 ms are added separately so that the zzz pattern has
    // something to show.
    const QDateTime at = DateTimeValue::toQDateTime(39701.5625).addMSecs(7);
    // m means month except after an hour, where it means minutes: yyyy-m-d h:mm uses it both ways.
    // n always gives minutes. Qt tells the two apart by letter case, so patterns cannot be handed
    // over as they are.
    const std::pair<const char *, const char *> cases[] = {
        {"yyyy-mm-dd hh:nn:ss", "2008-09-10 13:30:00"},
        {"yyyy\"年\"m\"月\"d\"日\"", "2008年9月10日"},
        {"yyyy-m-d h:mm", "2008-9-10 13:30"},
        {"hh:nn:ss.zzz", "13:30:00.007"},
        {"'at' hh:nn", "at 13:30"},
        {"yyyy-MM-dd HH:mm", "2008-09-10 13:30"},
    };
    for (const auto &[format, expected] : cases)
        EXPECT_EQ(at.toString(DisplayDatePattern(QString::fromUtf8(format))), QString::fromUtf8(expected)) << format;
}

// Each kind of field goes through its own path to the formatter.
TEST(DisplayFormat, FieldDisplayText)
{
    ClientDataSet ds;
    ds.AddFieldDef(
        {.name = QStringLiteral("N"), .type = FieldType::ftInteger, .displayFormat = QStringLiteral("0000")});
    ds.AddFieldDef(
        {.name = QStringLiteral("PRICE"), .type = FieldType::ftCurrency, .displayFormat = QStringLiteral("￥#.####")});
    ds.AddFieldDef(
        {.name = QStringLiteral("RATE"), .type = FieldType::ftFloat, .displayFormat = QStringLiteral("0.0%")});
    ds.AddFieldDef(
        {.name = QStringLiteral("DAY"), .type = FieldType::ftDateTime, .displayFormat = QStringLiteral("yyyy-mm-dd")});
    // Never given a value below, so it stays null when the row is posted.
    ds.AddFieldDef(
        {.name = QStringLiteral("BLANK"), .type = FieldType::ftCurrency, .displayFormat = QStringLiteral("￥#.####")});
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(u"N").SetAsInteger(7);
    ds.FieldByName(u"PRICE").SetAsDecimal(dec("12.5"));
    ds.FieldByName(u"RATE").SetAsFloat(12.34);
    ds.FieldByName(u"DAY").SetAsDateTime(39701.5625);
    ds.Post();
    EXPECT_EQ(ds.FieldByName(u"N").DisplayText(), QStringLiteral("0007"));
    EXPECT_EQ(ds.FieldByName(u"PRICE").DisplayText(), QStringLiteral("￥12.5"));
    // AsString ignores the display format; only DisplayText applies it.
    EXPECT_EQ(ds.FieldByName(u"PRICE").AsString(), QStringLiteral("12.5"));
    // 12.34 is rounded to one place and the sign appended, without scaling by 100.
    EXPECT_EQ(ds.FieldByName(u"RATE").DisplayText(), QStringLiteral("12.3%"));
    // The stored value still holds 13:30; the format just leaves the time out.
    EXPECT_EQ(ds.FieldByName(u"DAY").DisplayText(), QStringLiteral("2008-09-10"));
    // A null value shows nothing, not the symbol.
    EXPECT_EQ(ds.FieldByName(u"BLANK").DisplayText(), QString());
}

} // namespace
