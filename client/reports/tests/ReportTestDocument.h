/*
 * Builds the small purchase document that the report tests lay out and export. One pair of
 * functions makes text objects and bands, another fills the two data sets, and the last joins the
 * bands into a format whose expressions name those sets, so an engine must be given them as
 * BSORDER and BSITEM. Tests then change the format or a record before preparing it. They reach
 * bands by position, so the band order here is part of the contract.
 */
#pragma once

#include "client/reports/ReportFormat.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Decimal.h"

namespace quendix::test {

// Leaves top at its default; a caller placing a text lower in its band sets top afterwards.
inline ReportObject text(const QString &name, double left, double width, const QString &content)
{
    ReportObject o;
    o.name = name;
    o.left = left;
    o.width = width;
    o.height = 5;
    o.text = content;
    return o;
}

// An empty dataSet is for bands that do not run over records.
inline ReportBand band(BandType type, double height, std::vector<ReportObject> objects, const QString &dataSet = {})
{
    ReportBand b;
    b.type = type;
    b.height = height;
    b.dataSet = dataSet;
    b.objects = std::move(objects);
    return b;
}

// A document: header BSORDER with one row, lines BSITEM with QUANTITY = n
// and AMOUNT = 1.5 n.
inline void fillDocument(ClientDataSet &header, ClientDataSet &lines, int count)
{
    header.AddFieldDef(FieldDef{QStringLiteral("DJBH"), FieldType::ftString, 30});
    header.CreateDataSet();
    header.Append();
    header.FieldByName(u"DJBH").SetAsString(QStringLiteral("JH0001"));
    header.Post();
    lines.AddFieldDef(FieldDef{QStringLiteral("ID"), FieldType::ftString, 50});
    lines.AddFieldDef(FieldDef{QStringLiteral("QUANTITY"), FieldType::ftCurrency});
    lines.AddFieldDef(FieldDef{QStringLiteral("AMOUNT"), FieldType::ftCurrency});
    lines.CreateDataSet();
    // Counting from 1 keeps record number, ID and QUANTITY equal, so tests can work out sums: 20
    // lines give 20 * 21 / 2 = 210.
    for (int i = 1; i <= count; ++i) {
        lines.Append();
        lines.FieldByName(u"ID").SetAsString(QStringLiteral("G%1").arg(i));
        lines.FieldByName(u"QUANTITY").SetAsCurrency(Decimal::fromInt(i));
        lines.FieldByName(u"AMOUNT").SetAsCurrency(Decimal::fromInt(i) * *Decimal::fromString(QStringLiteral("1.5")));
        lines.Post();
    }
}

// Title 15 mm, page header 10, rows 5, footer 8, page footer 8 on A4 with
// 10 mm margins: 48 rows on the first page, 51 on the others.
inline ReportFormat documentFormat()
{
    // Band positions: 0 title, 1 page header, 2 rows, 3 sums, 4 page footer. The body ends at 297
    // - 10 - 8 = 279 mm, so (279 - 35) / 5 gives 48 whole rows on the first page.
    ReportFormat f;
    ReportPage p;
    p.bands.push_back(band(BandType::ReportTitle, 15,
                           {text(QStringLiteral("Title"), 0, 100, QStringLiteral("进货单 [BSORDER.\"DJBH\"]"))}));
    p.bands.push_back(band(BandType::PageHeader, 10, {text(QStringLiteral("Head"), 0, 40, QStringLiteral("编码"))}));
    ReportObject amount = text(QStringLiteral("Amount"), 70, 30, QStringLiteral("[BSITEM.\"AMOUNT\"]"));
    amount.displayFormat = QStringLiteral("#,##0.00");
    p.bands.push_back(band(BandType::MasterData, 5,
                           {text(QStringLiteral("Line"), 0, 10, QStringLiteral("[Line#]")),
                            text(QStringLiteral("Id"), 10, 30, QStringLiteral("[BSITEM.\"ID\"]")),
                            text(QStringLiteral("Qty"), 40, 30, QStringLiteral("[BSITEM.\"QUANTITY\"]")), amount},
                           QStringLiteral("BSITEM")));
    ReportObject sumAmount = text(QStringLiteral("SumAmount"), 70, 30, QStringLiteral("[SUM(BSITEM.\"AMOUNT\")]"));
    sumAmount.displayFormat = QStringLiteral("#,##0.00");
    // Two spellings of SUM are used on purpose of coverage: the field in its own brackets here,
    // bare in SumAmount.
    p.bands.push_back(band(BandType::Footer, 8,
                           {text(QStringLiteral("SumQty"), 40, 30, QStringLiteral("合计 [SUM([BSITEM.\"QUANTITY\"])]")),
                            sumAmount, text(QStringLiteral("Count"), 0, 30, QStringLiteral("[COUNT()]行"))}));
    p.bands.push_back(
        band(BandType::PageFooter, 8,
             {text(QStringLiteral("PageNo"), 0, 60, QStringLiteral("第[Page#]页/共[TotalPages#]页")),
              text(QStringLiteral("PageQty"), 60, 40, QStringLiteral("本页 [SUM(BSITEM.\"QUANTITY\")]"))}));
    f.pages.push_back(p);
    return f;
}

} // namespace quendix::test
