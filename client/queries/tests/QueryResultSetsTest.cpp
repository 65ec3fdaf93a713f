/*
 * Tests how query result lines are condensed into grouped rows and into a colour and size grid,
 * and how a display format is adapted for a workbook. The result set tests fill a Lines fixture,
 * run BuildGroupedRows or BuildSizeGridRows into a separate data set and read the outcome back
 * through cell and number. Both helpers read the current record, so a test first moves there with
 * First and Next or with Locate. The expected figures follow from the added lines and can be
 * worked out by hand.
 */
#include "client/queries/QueryExcelExport.h"
#include "client/queries/QueryResultSets.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Decimal.h"
#include "foundation/Field.h"

#include <gtest/gtest.h>

using namespace quendix;

namespace {

// One name serves as both field names, so it must match a field definition of the data set it
// describes.
QueryColumn column(const char *Name, int Type, bool Sum = false)
{
    QueryColumn c;
    c.FieldEn = QLatin1String(Name);
    c.FieldCn = QLatin1String(Name);
    c.FieldType = Type;
    c.Sum = Sum;
    return c;
}

// Goods lines: ID (goods), STORE (key), NAME (plain: a group shows it only
// when all its rows share it), QTY (summed size quantity), AMOUNT (summed
// plain), BAL (a running balance per goods item and store).
struct Lines {
    ClientDataSet items;
    std::vector<QueryColumn> columns{column("ID", 1),        column("STORE", 2),        column("NAME", 0),
                                     column("QTY", 3, true), column("AMOUNT", 0, true), column("BAL", 4)};
    // The definitions have to be complete before CreateDataSet, and add can append only after it.
    // Their names repeat those in columns.
    Lines()
    {
        items.AddFieldDef(FieldDef{QStringLiteral("ID"), FieldType::ftString, 40});
        items.AddFieldDef(FieldDef{QStringLiteral("STORE"), FieldType::ftString, 10});
        items.AddFieldDef(FieldDef{QStringLiteral("NAME"), FieldType::ftString, 20});
        items.AddFieldDef(FieldDef{QStringLiteral("QTY"), FieldType::ftCurrency});
        items.AddFieldDef(FieldDef{QStringLiteral("AMOUNT"), FieldType::ftCurrency});
        items.AddFieldDef(FieldDef{QStringLiteral("BAL"), FieldType::ftCurrency});
        items.CreateDataSet();
    }
    // Appends and posts one line. The order of the calls matters to the tests: it decides which
    // balance is an item's last and in which order the cross values appear.
    void add(const QString &Id, const char *Store, const char *Name, int Qty, int Amount, int Balance = 0)
    {
        items.Append();
        items.FieldByName(u"ID").SetAsString(Id);
        items.FieldByName(u"STORE").SetAsString(QLatin1String(Store));
        items.FieldByName(u"NAME").SetAsString(QLatin1String(Name));
        items.FieldByName(u"QTY").SetAsCurrency(Decimal::fromInt(Qty));
        items.FieldByName(u"AMOUNT").SetAsCurrency(Decimal::fromInt(Amount));
        items.FieldByName(u"BAL").SetAsCurrency(Decimal::fromInt(Balance));
        items.Post();
    }
};

QString cell(ClientDataSet &Rows, const char *Field)
{
    return Rows.FieldByName(QString::fromLatin1(Field)).AsString();
}

// Comparing the double exactly is fine here, as the tests use small whole numbers.
double number(ClientDataSet &Rows, const char *Field)
{
    return Rows.FieldByName(QString::fromLatin1(Field)).AsCurrency().toDouble();
}

} // namespace

// The style is the part of the ID before the first slash, so colours and sizes of A fall together
// while its two stores stay apart.
TEST(QueryResultSets, GroupsByStyleAndKeyAndAddsTheSums)
{
    Lines l;
    l.add(QStringLiteral("B/RED/M"), "S2", "b1", 1, 10);
    l.add(QStringLiteral("A/RED/M"), "S1", "a1", 2, 20);
    l.add(QStringLiteral("A/BLUE/L"), "S1", "a2", 3, 30);
    l.add(QStringLiteral("A/RED/S"), "S2", "a3", 4, 40);
    ClientDataSet groups;
    BuildGroupedRows(l.items, l.columns, groups);
    ASSERT_EQ(groups.RecordCount(), 3);
    // The rows come out ordered by style and store although B was added first. A in S1 joins two
    // lines: 2 + 3 = 5 and 20 + 30 = 50, with a blank name because a1 and a2 differ.
    const char *expected[][5] = {
        {"A", "S1", "", "5", "50"}, {"A", "S2", "a3", "4", "40"}, {"B", "S2", "b1", "1", "10"}};
    int i = 0;
    for (groups.First(); !groups.Eof(); groups.Next(), ++i) {
        EXPECT_EQ(cell(groups, "ID"), QLatin1String(expected[i][0]));
        EXPECT_EQ(cell(groups, "STORE"), QLatin1String(expected[i][1]));
        EXPECT_EQ(cell(groups, "NAME"), QLatin1String(expected[i][2]));
        EXPECT_EQ(number(groups, "QTY"), QString::fromLatin1(expected[i][3]).toDouble());
        EXPECT_EQ(number(groups, "AMOUNT"), QString::fromLatin1(expected[i][4]).toDouble());
    }
    // Built again from a new result, nothing of the old one stays.
    Lines again;
    again.add(QStringLiteral("C/01/M"), "S1", "c", 7, 70);
    // Uses the same target on purpose: the three earlier rows must be gone, not added to.
    BuildGroupedRows(again.items, again.columns, groups);
    ASSERT_EQ(groups.RecordCount(), 1);
    EXPECT_EQ(number(groups, "QTY"), 7.0);
}

TEST(QueryResultSets, SizeGridOfThreeColoursAndSixSizes)
{
    const QStringList sizes{QStringLiteral("XS"), QStringLiteral("S"),  QStringLiteral("M"),
                            QStringLiteral("L"),  QStringLiteral("XL"), QStringLiteral("XXL")};
    const QStringList colours{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")};
    Lines l;
    // Colour c, size s: quantity 10c + s, in two stores for size M.
    for (int c = 0; c < 3; ++c) {
        // The sizes go into the IDs in lower case while the layer lists them in upper case, so
        // this also checks that matching ignores case. The colour counts from 1 here: colour 02 in
        // size M gets 10 * 2 + 2 = 22.
        for (int s = 0; s < 6; ++s)
            l.add(QStringLiteral("K1/%1/%2").arg(colours[c], sizes[s].toLower()), "S1", "k", 10 * (c + 1) + s, 1);
        l.add(QStringLiteral("K1/%1/M").arg(colours[c]), "S2", "k", 100, 1);
    }
    // A size in no layer counts in the total only; an ID without "/" is a style.
    l.add(QStringLiteral("K1/01/F"), "S1", "k", 5, 1);
    l.add(QStringLiteral("SOLO"), "S1", "solo", 9, 1);
    ClientDataSet grid;
    // The two empty names leave the cross display off, so the store remains a key.
    const SizeGridShape shape =
        BuildSizeGridRows(l.items, l.columns, {QStringLiteral("QTY"), {}, {}}, {{QStringLiteral("0层"), sizes}}, grid);
    EXPECT_EQ(shape.GoodsColumn, QStringLiteral("ID"));
    EXPECT_EQ(shape.SizeCount, 6);
    // The store is a key: one row per style, colour and store.
    ASSERT_EQ(grid.RecordCount(), 7);
    QStringList fields;
    for (const FieldDef &d : grid.FieldDefs())
        fields.append(d.name);
    // The colour column follows the goods column, and the size columns come after the keys and the
    // plain column. Only the first ten fields are compared; the order of the rest is left open.
    EXPECT_EQ(fields.mid(0, 10).join(u','),
              QStringLiteral("ID,DTL_YS,STORE,NAME,DTL_CM0,DTL_CM1,DTL_CM2,DTL_CM3,DTL_CM4,DTL_CM5"));
    ASSERT_TRUE(
        grid.Locate(QStringLiteral("ID;DTL_YS;STORE"),
                    {Variant(QStringLiteral("K1")), Variant(QStringLiteral("02")), Variant(QStringLiteral("S1"))}));
    // The sizes of colour 02 in S1 hold 20 to 25 in layer order. The 100 of size M in S2 must not
    // show up here.
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(number(grid, QStringLiteral("DTL_CM%1").arg(s).toLatin1().constData()), 20.0 + s) << s;
    // The sizes add 0 + 1 + 2 + 3 + 4 + 5 = 15 to six times 20, giving 135.
    EXPECT_EQ(number(grid, "QTY"), 6 * 20.0 + 15);
    ASSERT_TRUE(
        grid.Locate(QStringLiteral("ID;DTL_YS;STORE"),
                    {Variant(QStringLiteral("K1")), Variant(QStringLiteral("01")), Variant(QStringLiteral("S1"))}));
    // 60 + 15 from the six sizes plus the 5 of size F, which has no column of its own: 80 in
    // total.
    EXPECT_EQ(number(grid, "QTY"), 6 * 10.0 + 15 + 5);
    EXPECT_EQ(number(grid, "DTL_CM2"), 12.0);
    ASSERT_TRUE(
        grid.Locate(QStringLiteral("ID;DTL_YS;STORE"),
                    {Variant(QStringLiteral("K1")), Variant(QStringLiteral("03")), Variant(QStringLiteral("S2"))}));
    EXPECT_EQ(number(grid, "DTL_CM2"), 100.0);
    // S2 has size M only; a size without goods reads as 0.
    EXPECT_EQ(number(grid, "DTL_CM0"), 0.0);
    ASSERT_TRUE(grid.Locate(QStringLiteral("ID"), Variant(QStringLiteral("SOLO"))));
    // Without a slash there is no colour part, so the colour is empty, yet the quantity still
    // reaches the total.
    EXPECT_EQ(cell(grid, "DTL_YS"), QString());
    EXPECT_EQ(number(grid, "QTY"), 9.0);
}

TEST(QueryResultSets, CrossDisplaySpreadsTheDataColumnOverTheKeyValues)
{
    Lines l;
    l.add(QStringLiteral("A/RED/M"), "S3", "a", 1, 0);
    l.add(QStringLiteral("A/RED/L"), "S1", "a", 2, 0);
    l.add(QStringLiteral("A/RED/M"), "S3", "a", 4, 0);
    l.add(QStringLiteral("A/BLUE/M"), "S2", "a", 8, 0);
    ClientDataSet grid;
    // The quantity fills the size columns, the store is the column spread out, and the quantity
    // again is the data summed under each store.
    const SizeGridShape shape =
        BuildSizeGridRows(l.items, l.columns, {QStringLiteral("QTY"), QStringLiteral("STORE"), QStringLiteral("QTY")},
                          {{QStringLiteral("A"), {QStringLiteral("M"), QStringLiteral("L")}},
                           {QStringLiteral("B"), {QStringLiteral("M")}}},
                          grid);
    // The values stand in order of first appearance, not sorted, and their index numbers the
    // columns: S3 is DTL_JX0, S1 is DTL_JX1, S2 is DTL_JX2.
    EXPECT_EQ(shape.CrossValues, (QStringList{QStringLiteral("S3"), QStringLiteral("S1"), QStringLiteral("S2")}));
    // The store is spread, not a key: one row per style and colour.
    ASSERT_EQ(grid.RecordCount(), 2);
    ASSERT_TRUE(grid.Locate(QStringLiteral("DTL_YS"), Variant(QStringLiteral("RED"))));
    // Two red lines in S3: 1 + 4 = 5. Red has nothing in S2, so DTL_JX2 is 0.
    EXPECT_EQ(number(grid, "DTL_JX0"), 5.0);
    EXPECT_EQ(number(grid, "DTL_JX1"), 2.0);
    EXPECT_EQ(number(grid, "DTL_JX2"), 0.0);
    // M is at position 0 of both layers: counted once per layer.
    EXPECT_EQ(number(grid, "DTL_CM0"), 10.0);
    // L stands in the first layer alone, at position 1, so its 2 counts once; M counts (1 + 4)
    // twice.
    EXPECT_EQ(number(grid, "DTL_CM1"), 2.0);
}

// Both views: a balance is the sum of where each goods item (in each store)
// ended, a plain value shows only when every row of the group holds it.
TEST(QueryResultSets, BalancesAreWhereEachItemEndedAndUnsharedValuesAreBlank)
{
    // A/RED/M in S1 goes from 5 to 3 and A/BLUE/M from 4 to 6; only the later figure of each may
    // enter a sum.
    Lines l;
    l.add(QStringLiteral("A/RED/M"), "S1", "a", 1, 0, 5);
    l.add(QStringLiteral("A/RED/L"), "S1", "a", 1, 0, 2);
    l.add(QStringLiteral("A/RED/M"), "S1", "a", 1, 0, 3);
    l.add(QStringLiteral("A/RED/M"), "S2", "a", 1, 0, 7);
    l.add(QStringLiteral("A/BLUE/M"), "S1", "a", 1, 0, 4);
    l.add(QStringLiteral("A/BLUE/M"), "S1", "b", 1, 0, 6);
    ClientDataSet groups;
    BuildGroupedRows(l.items, l.columns, groups);
    ClientDataSet grid;
    // Spreading the store takes it out of the row key, so a grid row spans all stores, but the
    // balances are still followed per item and store.
    BuildSizeGridRows(l.items, l.columns, {QStringLiteral("QTY"), QStringLiteral("STORE"), QStringLiteral("QTY")},
                      {{QStringLiteral("0层"), {QStringLiteral("M"), QStringLiteral("L")}}}, grid);
    struct Case {
        ClientDataSet *rows;
        // The first key is the style A in all four cases; key2 is the store for the groups and the
        // colour for the grid.
        const char *keys;
        const char *key2;
        const char *name;
        double balance;
    };
    const Case cases[] = {
        {&groups, "ID;STORE", "S1", "", 11.0}, // 3 + 2 + 6, names a and b
        {&groups, "ID;STORE", "S2", "a", 7.0},
        {&grid, "ID;DTL_YS", "RED", "a", 12.0}, // 3 + 2 in S1, 7 in S2
        {&grid, "ID;DTL_YS", "BLUE", "", 6.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key2);
        // A failed Locate must end the test, or the checks below would read some other row.
        ASSERT_TRUE(
            c.rows->Locate(QLatin1String(c.keys), {Variant(QStringLiteral("A")), Variant(QLatin1String(c.key2))}));
        EXPECT_EQ(cell(*c.rows, "NAME"), QLatin1String(c.name));
        EXPECT_EQ(number(*c.rows, "BAL"), c.balance);
    }
}

// A spreadsheet shows "10." for a whole number under optional decimals.
TEST(QueryExcelExport, WholeNumbersLoseTheOptionalDecimals)
{
    struct Case {
        const char *display;
        bool whole;
        const char *workbook;
    };
    // Optional decimals go only when the value is whole; the fixed ones in 0.00 stay. The colour
    // prefix is dropped from the format, and an empty format stays empty.
    const Case cases[] = {
        {"#,##0.####", true, "#,##0"},  {"#,##0.####", false, "#,##0.####"}, {"0.##", true, "0"},
        {"#,##0.00", true, "#,##0.00"}, {"[clRed]0.##", true, "0"},          {"", true, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(quendix::WorkbookNumberFormat(QString::fromUtf8(c.display), c.whole), QString::fromUtf8(c.workbook))
            << c.display << " " << c.whole;
}
