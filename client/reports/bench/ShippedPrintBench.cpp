// Prepares a long document on the shipped formats of a few document types
// and writes it through the preview's filters, printing how long each step
// took and the peak memory, at several line counts so that work growing
// faster than the lines shows. Run by hand: shipped_print_bench [lines...];
// SHIPPED_PRINT_ONLY picks one format, SHIPPED_PRINT_EXPORTS the files,
// SHIPPED_PRINT_LONG gives every third line a name that wraps.
#include "client/reports/ReportEngine.h"
#include "client/reports/ReportExporter.h"
#include "client/reports/ReportRender.h"
#include "client/widgets/ScriptedPromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/tests/BenchMode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace quendix;

namespace {

// The peak since the process started, in kilobytes on Linux. It never falls, so a small count run
// after a large one still shows the large one's peak; give the counts in rising order to compare
// them.
long maxRssKb()
{
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0)
        throw Exception(QStringLiteral("getrusage"));
    return u.ru_maxrss;
}

// One row of the catalogue: module is its PRINT_ID, by which main chooses, and format is the
// decoded print format.
struct Shipped {
    int module;
    QString name;
    ReportFormat format;
};

// The shipped formats that print a document's lines.
std::vector<Shipped> shippedFormats()
{
    // The path is fixed at compile time, so the program needs the source tree it was built from.
    QFile f(QStringLiteral(QUENDIX_SOURCE_DIR "/catalogue/master/QUENDIX_PRINT.json"));
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(f.fileName());
    std::vector<Shipped> out;
    for (const QJsonValue &row : QJsonDocument::fromJson(f.readAll()).object().value(u"rows").toArray()) {
        const QJsonObject o = row.toObject();
        // The data is stored as hex text whose first two characters are not part of the bytes and
        // are skipped.
        const QByteArray data = QByteArray::fromHex(o.value(u"PRINT_DATA").toString().mid(2).toLatin1());
        // The search runs over the raw bytes, where the quote after BSITEM. is escaped, so the
        // backslash is part of the pattern. Formats that name no field of BSITEM this way are left
        // out.
        if (data.contains("BSITEM.\\\""))
            out.push_back({o.value(u"PRINT_ID").toInt(), o.value(u"PRINT_NAME").toString(), ReportFormat::load(data)});
    }
    return out;
}

// Styles of three colours in four sizes, a line each.
void fill(ClientDataSet &header, ClientDataSet &lines, int count)
{
    // Of the header fields only DJBH gets a value; the rest are there so that formats naming them
    // find the field.
    for (const char *field : {"DJBH", "DWMC", "MEMO", "STORENAME", "STORENAME2", "VIPNO"})
        header.AddFieldDef(FieldDef{QString::fromLatin1(field), FieldType::ftString, 40});
    for (const char *field : {"ORDERDATE", "CZ_DATE"})
        header.AddFieldDef(FieldDef{QString::fromLatin1(field), FieldType::ftDateTime});
    for (const char *field : {"SUBTOTAL", "CARD_VALUE", "CARD_POINTS", "YSJE", "SKJE", "ZLJE"})
        header.AddFieldDef(FieldDef{QString::fromLatin1(field), FieldType::ftCurrency});
    header.CreateDataSet();
    header.Append();
    header.FieldByName(u"DJBH").SetAsString(QStringLiteral("PD202612180001"));
    header.Post();
    for (const char *field : {"ID", "SPMC", "YSCM", "LINK_ODJBH"})
        lines.AddFieldDef(FieldDef{QString::fromLatin1(field), FieldType::ftString, 50});
    for (const char *field : {"QUANTITY", "PRICE", "AMOUNT"})
        lines.AddFieldDef(FieldDef{QString::fromLatin1(field), FieldType::ftCurrency});
    lines.CreateDataSet();
    static const char *colours[] = {"RED", "BLUE", "BLACK"};
    static const char *sizes[] = {"S", "M", "L", "XL"};
    for (int i = 0; i < count; ++i) {
        lines.Append();
        lines.FieldByName(u"ID").SetAsString(QStringLiteral("K%1/%2/%3")
                                                 .arg(i / 12 + 1, 5, 10, QLatin1Char('0'))
                                                 .arg(QLatin1String(colours[i / 4 % 3]), QLatin1String(sizes[i % 4])));
        // SHIPPED_PRINT_LONG: names that wrap over two or three lines.
        lines.FieldByName(u"SPMC").SetAsString((qEnvironmentVariableIsEmpty("SHIPPED_PRINT_LONG")
                                                    ? QStringLiteral("女式长袖衬衫 %1")
                                                    : QStringLiteral("女式长袖真丝衬衫秋冬新款宽松大码 %1 号 "
                                                                     "加绒加厚保暖内搭打底上衣")
                                                            .repeated(i % 3 == 0 ? 1 : 0)
                                                        + QStringLiteral("女式衬衫 %1"))
                                                   .arg(i / 12 + 1));
        // Money documents settle a document a line.
        lines.FieldByName(u"LINK_ODJBH").SetAsString(QStringLiteral("JH%1").arg(i + 1, 6, 10, QLatin1Char('0')));
        lines.FieldByName(u"QUANTITY").SetAsCurrency(Decimal::fromInt(i % 7 + 1));
        lines.FieldByName(u"PRICE").SetAsCurrency(Decimal::fromInt(89));
        lines.FieldByName(u"AMOUNT").SetAsCurrency(Decimal::fromInt((i % 7 + 1) * 89));
        lines.Post();
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A message the report shows goes to the output, not to a box nobody closes.
    auto prompts = std::make_unique<ScriptedPromptService>();
    // Taken before the move, as the loop still needs to read the messages after the service has
    // been handed over.
    ScriptedPromptService *asked = prompts.get();
    const std::unique_ptr<PromptService> previous = SetPromptService(std::move(prompts));
    try {
        std::vector<int> counts;
        for (int i = 1; i < argc; ++i)
            counts.push_back(QByteArray(argv[i]).toInt());
        // Without arguments a single count is run, which shows a time but not how it grows.
        if (counts.empty())
            counts = {quendix::test::BenchSize(10000, 50)};
        // SHIPPED_PRINT_ONLY: one format ("125标准格式"), else those of a
        // delivery, a purchase receipt and a stock-taking.
        const QString only = qEnvironmentVariable("SHIPPED_PRINT_ONLY");
        QTemporaryDir dir;
        if (!dir.isValid())
            throw Exception(QStringLiteral("没有临时目录"));
        // SHIPPED_PRINT_ONLY has to equal the module number and the name joined without a space.
        // Without it, every format of the three modules is run, each with all counts.
        for (const auto &[module, name, format] : shippedFormats()) {
            if (only.isEmpty() ? module != 98 && module != 96 && module != 123
                               : only != QStringLiteral("%1%2").arg(module).arg(name))
                continue;
            for (const int count : counts) {
                // New data sets for each count, because fill defines the fields and creates the
                // set each time.
                ClientDataSet header, lines;
                fill(header, lines, count);
                QElapsedTimer timer;
                // Filling the data is not timed. Further down, restart() returns the time since
                // the last start and begins again, so each figure covers one step only.
                timer.start();
                ReportEngine engine(format, {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}});
                // Has to be set before Prepare. The layer lists the same four sizes that fill
                // gives the lines.
                engine.SetSizeLayerSource([] { return QStringList{QStringLiteral("第0层=S;M;L;XL")}; });
                const PreparedReport report = engine.Prepare();
                const qint64 prepared = timer.restart();
                const long rssPrepared = maxRssKb();
                // An A4 page at about 150 dpi: 210 mm by 1240 / 210 = 5.9 pixels a millimetre. A
                // new QImage has undefined contents, hence the white fill. Creating the image
                // counts towards the page's time.
                QImage image(1240, 1754, QImage::Format_RGB32);
                image.fill(Qt::white);
                {
                    // The inner block ends the painter before the timer is read.
                    QPainter painter(&image);
                    PaintPreparedPage(painter, report.pages.back(), 1240 / 210.0);
                }
                const qint64 shown = timer.restart();
                QString exports;
                // Exporters without an extension and those for bmp, jpg, tif and gif are passed
                // over.
                for (const auto &e : ReportExporters()) {
                    if (e->Extension().isEmpty()
                        || QStringList{QStringLiteral("bmp"), QStringLiteral("jpg"), QStringLiteral("tif"),
                                       QStringLiteral("gif")}
                               .contains(e->Extension()))
                        continue;
                    // SHIPPED_PRINT_EXPORTS: the extensions to write ("pdf csv"), else all.
                    if (!qEnvironmentVariableIsEmpty("SHIPPED_PRINT_EXPORTS")
                        && !qEnvironmentVariable("SHIPPED_PRINT_EXPORTS").split(u' ').contains(e->Extension()))
                        continue;
                    // The file name is the same for every count, so a later run overwrites the
                    // files of an earlier one.
                    e->Export(report, dir.filePath(QStringLiteral("out.") + e->Extension()), QStringLiteral("bench"));
                    exports += QStringLiteral(", %1 %2 ms").arg(e->Extension()).arg(timer.restart());
                }
                // Counted over all pages, to tell whether time grows with the items or faster.
                size_t items = 0;
                for (const PreparedPage &p : report.pages)
                    items += p.items.size();
                std::printf("%d %s %d lines: %zu pages %zu items; prepare %lld ms, page shown %lld ms%s; "
                            "maxrss %ld MB after prepare, %ld MB after exports\n",
                            module, qPrintable(name), count, report.pages.size(), items,
                            static_cast<long long>(prepared), static_cast<long long>(shown), qPrintable(exports),
                            rssPrepared / 1024, maxRssKb() / 1024);
                // Messages raised during this run are listed under its figures, then cleared so
                // that the next run shows only its own.
                for (const QString &text : asked->askedTexts())
                    std::printf("  shown: %s\n", qPrintable(text));
                asked->clear();
                // Lets each result appear at once even when the output goes to a pipe or file, as
                // later runs can take long.
                std::fflush(stdout);
            }
        }
        // There is no time limit here; only an exception gives another status.
        return 0;
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
