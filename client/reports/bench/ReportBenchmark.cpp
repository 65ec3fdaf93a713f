// Prepares a 1,000-line document (about 25 pages) and writes it as PDF,
// printing how long each step took. Exit status 1 when the total is 1 s or
// more.
#include "client/reports/ReportEngine.h"
#include "client/reports/ReportRender.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/tests/BenchMode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace quendix;

namespace {

// Makes one text object of the test format. Its height of 6 fills the MasterData band exactly, and
// the bottom frame gives each text a line to draw as well.
ReportObject text(const QString &name, double left, double width, const QString &content, const QString &format = {})
{
    ReportObject o;
    o.name = name;
    o.left = left;
    o.width = width;
    o.height = 6;
    o.text = content;
    o.displayFormat = format;
    o.frame.bottom = true;
    return o;
}

// Builds the format in code, so the benchmark needs no stored one. The columns begin at 0, 40, 110
// and 140 and end at 190, and the header, data and footer bands share these positions.
ReportFormat documentFormat()
{
    ReportFormat f;
    ReportPage p;
    // Only the MasterData band passes a data set name; for the others it stays empty.
    const auto band = [](BandType type, double height, std::vector<ReportObject> objects, const QString &ds = {}) {
        ReportBand b;
        b.type = type;
        b.height = height;
        b.dataSet = ds;
        b.objects = std::move(objects);
        return b;
    };
    p.bands.push_back(band(BandType::ReportTitle, 20,
                           {text(QStringLiteral("T"), 0, 190, QStringLiteral("销售开单 [BSORDER.\"DJBH\"]"))}));
    p.bands.push_back(band(BandType::PageHeader, 10,
                           {text(QStringLiteral("H1"), 0, 40, QStringLiteral("编码")),
                            text(QStringLiteral("H2"), 40, 70, QStringLiteral("名称")),
                            text(QStringLiteral("H3"), 110, 30, QStringLiteral("数量")),
                            text(QStringLiteral("H4"), 140, 50, QStringLiteral("金额"))}));
    p.bands.push_back(
        band(BandType::MasterData, 6,
             {text(QStringLiteral("ID"), 0, 40, QStringLiteral("[BSITEM.\"ID\"]")),
              text(QStringLiteral("SPMC"), 40, 70, QStringLiteral("[BSITEM.\"SPMC\"]")),
              text(QStringLiteral("QTY"), 110, 30, QStringLiteral("[BSITEM.\"QUANTITY\"]"), QStringLiteral("0")),
              text(QStringLiteral("AMT"), 140, 50, QStringLiteral("[BSITEM.\"AMOUNT\"]"), QStringLiteral("#,##0.00"))},
             QStringLiteral("BSITEM")));
    p.bands.push_back(band(
        BandType::Footer, 10,
        {text(QStringLiteral("S1"), 110, 30, QStringLiteral("[SUM(BSITEM.\"QUANTITY\")]")),
         text(QStringLiteral("S2"), 140, 50, QStringLiteral("[SUM(BSITEM.\"AMOUNT\")]"), QStringLiteral("#,##0.00"))}));
    // The total page count appears on every page, though it is known only once the last page has
    // been laid out, so the measured time includes that work.
    p.bands.push_back(band(BandType::PageFooter, 10,
                           {text(QStringLiteral("P"), 0, 190, QStringLiteral("第[Page#]页/共[TotalPages#]页"))}));
    f.pages.push_back(p);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // QApplication picks its platform plug-in when constructed, so this has to come before it.
    // Offscreen lets the benchmark run without a display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        // The engine gets pointers to both data sets, so they are declared ahead of it and outlive
        // it.
        ClientDataSet header, lines;
        header.AddFieldDef(FieldDef{QStringLiteral("DJBH"), FieldType::ftString, 30});
        header.CreateDataSet();
        header.Append();
        header.FieldByName(u"DJBH").SetAsString(QStringLiteral("XS202612160001"));
        header.Post();
        lines.AddFieldDef(FieldDef{QStringLiteral("ID"), FieldType::ftString, 50});
        lines.AddFieldDef(FieldDef{QStringLiteral("SPMC"), FieldType::ftString, 100});
        lines.AddFieldDef(FieldDef{QStringLiteral("QUANTITY"), FieldType::ftCurrency});
        lines.AddFieldDef(FieldDef{QStringLiteral("AMOUNT"), FieldType::ftCurrency});
        lines.CreateDataSet();
        const int count = quendix::test::BenchSize(1000, 50);
        for (int i = 1; i <= count; ++i) {
            lines.Append();
            lines.FieldByName(u"ID").SetAsString(QStringLiteral("K%1/01/M").arg(i, 4, 10, QChar(u'0')));
            lines.FieldByName(u"SPMC").SetAsString(QStringLiteral("女式长袖衬衫 %1").arg(i));
            lines.FieldByName(u"QUANTITY").SetAsCurrency(Decimal::fromInt(i % 7 + 1));
            lines.FieldByName(u"AMOUNT").SetAsCurrency(Decimal::fromInt((i % 7 + 1) * 89));
            lines.Post();
        }
        const ReportFormat format = documentFormat();
        // Removes the PDF with the directory when the block is left, also after an exception.
        QTemporaryDir dir;
        if (!dir.isValid())
            throw Exception(QStringLiteral("没有临时目录"));
        QElapsedTimer timer;
        // The data and the format are ready by now, so only the engine and the PDF are timed.
        timer.start();
        ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
        const PreparedReport report = engine.Prepare();
        const qint64 prepared = timer.elapsed();
        ExportPdf(report, dir.filePath(QStringLiteral("bench.pdf")));
        // The timer was not restarted, so this covers both steps, and the PDF's share is total
        // less prepared.
        const qint64 total = timer.elapsed();
        std::printf("%d lines, %zu pages: prepared in %lld ms, PDF written in %lld ms, total %lld ms\n", count,
                    report.pages.size(), static_cast<long long>(prepared), static_cast<long long>(total - prepared),
                    static_cast<long long>(total));
        // 999 ms passes and 1000 ms fails, except in a quick run, where the time does not count.
        return total < 1000 || quendix::test::BenchQuick() ? 0 : 1;
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        // Status 2 tells a run that broke off from one that was merely too slow.
        return 2;
    }
}
