// Prints a stock-taking and a delivery of many lines as the user does: the
// document opened in its window, printed to the preview on each shipped
// format, then written to PDF, xlsx and CSV from there. Prints how long each
// step took and the peak memory, and checks the PDF holds every line and
// total. Run by hand: document_print_bench (DOCUMENT_PRINT_KEEP=<folder>
// keeps the files).
#include "client/core/SessionValues.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/reports/PrintFormats.h"
#include "client/sales/SalesDocuments.h"
#include "client/warehouse/StockTaking.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/tests/BenchMode.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/resource.h>

#include <cstdio>
#include <map>

using namespace quendix;
using namespace quendix::test;

namespace {

// DOCUMENT_PRINT_LINES sets another count, to see how the times grow.
const int kLines = qEnvironmentVariableIntValue("DOCUMENT_PRINT_LINES") > 0
    ? qEnvironmentVariableIntValue("DOCUMENT_PRINT_LINES")
    : BenchSize(10000, 60);

// Linux gives ru_maxrss in kilobytes. It is the peak of the whole process and does not fall, so
// the figure for a later format includes what earlier ones needed.
long maxRssMb()
{
    rusage u{};
    EXPECT_EQ(getrusage(RUSAGE_SELF, &u), 0);
    return u.ru_maxrss / 1024;
}

// Finds the window that Execute opened by leaving out those that were there before. Returns null
// if none appeared, which the caller checks.
DocumentWindow *openWindow(const DocumentWindowClass &k, const QStringList &Params)
{
    const QList<QWidget *> before = QApplication::topLevelWidgets();
    k.Execute(Params);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<DocumentWindow *>(w); d && !before.contains(w))
            return d;
    return nullptr;
}

// "1,068.00" as a number.
double figure(const QString &Text)
{
    return QString(Text).remove(u',').toDouble();
}

// Fills the goods table with a pattern that can be computed, so that expectWhole can work out the
// right totals from kLines alone, without asking the database.
class DocumentPrintBench : public DocumentTest
{
protected:
    // The PDF's text holds every line once, in the size grid each style
    // and colour once (every one in each size) with each page's total the
    // sum of its rows, and the grand total of the pieces.
    static void expectWhole(const QString &Text, bool Grid)
    {
        // This repeats the quantity formula of the SQL in the tests below: style number modulo 7,
        // plus 1, with twelve lines to a style. For 60 lines the styles 1 to 5 have 2, 3, 4, 5 and
        // 6 pieces a line, so the total is 20 * 12 = 240. Both places must change together.
        int pieces = 0;
        for (int g = 0; g < kLines; ++g)
            pieces += (g / 12 + 1) % 7 + 1;
        // In the line format the first word is the full goods number, such as PB00001/RED/S. In
        // the size grid it is the style alone, with the colour as the second word.
        static const QRegularExpression line(QStringLiteral("^PB\\d{5}/\\S+$"));
        static const QRegularExpression style(QStringLiteral("^PB\\d{5}$"));
        std::map<QString, int> printed;
        QString total;
        // pdftotext ends each page with a form feed. The sums start afresh on each page, because
        // they are compared with that page's own total.
        for (const QString &page : Text.split(u'\f')) {
            std::vector<double> sums;
            for (const QString &text : page.split(u'\n')) {
                const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
                if (words.isEmpty())
                    continue;
                if (!Grid && line.match(words[0]).hasMatch()) {
                    ++printed[words[0]];
                } else if (Grid && words.size() > 2 && style.match(words[0]).hasMatch()) {
                    ++printed[words[0] + u' ' + words[1]];
                    // Figures are added up by their position in the row, from the third word on.
                    // The vector grows to the widest row seen on the page.
                    sums.resize(std::max(sums.size(), static_cast<size_t>(words.size() - 2)), 0);
                    for (qsizetype f = 2; f < words.size(); ++f)
                        sums[static_cast<size_t>(f - 2)] += figure(words[f]);
                } else if (words[0] == QStringLiteral("本页合计")) {
                    std::vector<double> shown;
                    for (qsizetype f = 1; f < words.size(); ++f)
                        shown.push_back(figure(words[f]));
                    // Comparing whole vectors also checks the number of columns. It relies on the
                    // total standing below the rows of its page, so that sums is complete by now.
                    EXPECT_EQ(shown, sums) << qPrintable(text);
                } else if (words[0] == QStringLiteral("合计")) {
                    // A later line replaces an earlier one, so the last 合计 of the document is what
                    // gets checked.
                    total = text;
                }
            }
        }
        // In the grid the four sizes of a colour share a row, so 60 lines make 15 rows. The + 3
        // rounds up, so that 61 lines make 16.
        EXPECT_EQ(printed.size(), static_cast<size_t>(Grid ? (kLines + 3) / 4 : kLines));
        for (const auto &[key, times] : printed)
            EXPECT_EQ(times, 1) << qPrintable(key);
        // The spaces around the number keep 240 from being found inside 1240.
        EXPECT_TRUE(total.contains(QStringLiteral(" %1 ").arg(pieces))) << qPrintable(total);
    }

    void SetUp() override
    {
        DocumentTest::SetUp();
        sql(QStringLiteral("DELETE FROM CM_C_ITEM"));
        sql(QStringLiteral("DELETE FROM CM_C_ORDER"));
        sql(QStringLiteral("DELETE FROM VQ_SET WHERE TYPE=2"));
        // The four sizes are the ones the goods numbers below end in.
        sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, IS_USED, DataIndex) VALUES"
                           " ('S',2,1,1),('M',2,1,2),('L',2,1,3),('XL',2,1,4)"));
        // Goods left from an earlier run would add lines, since the tests take every PB number. In
        // the insert the size changes with each row, the colour every 4 and the style every 12:
        // row 17 gives style 17 / 12 + 1 = 2, the second colour and the second size, so
        // PB00002/BLUE/M. The doubled percent signs become single ones only through the replace,
        // as arg has no such escape.
        sql(QStringLiteral("DELETE FROM CARGO WHERE ID LIKE 'PB%'"));
        // Styles of three colours in four sizes.
        sql(QStringLiteral(
                "INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE) SELECT 'PB' ||"
                " lpad((g / 12 + 1)::text, 5, '0') || '/' || (ARRAY['RED','BLUE','BLACK'])[g / 4 %% 3 + 1]"
                " || '/' || (ARRAY['S','M','L','XL'])[g %% 4 + 1], '女式长袖衬衫' || (g / 12 + 1), '件', 1, 0"
                " FROM generate_series(0, %1 - 1) g")
                .arg(kLines)
                .replace(QStringLiteral("%%"), QStringLiteral("%")));
        UpdateSession([](SessionValues &s) { s.SetMainOptions(1 << 15); }); // option 1: preview
    }

    // Opens the document in Class's window and prints it with each shipped
    // format of Djlx to the preview and from there to each file.
    void printAll(const DocumentWindowClass &Class, int Djlx, const QString &Djbh)
    {
        // The PDF can be checked only through its text, so the test is skipped before any window
        // is opened if the tool is missing.
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        for (const QString &format : {QStringLiteral("标准格式"), QStringLiteral("颜色尺码")}) {
            // Has to be set before the print button is pressed, so that the document is printed
            // with this format.
            RememberPrintFormat(Djlx, format, true);
            QElapsedTimer t;
            t.start();
            DocumentWindow *w = openWindow(Class, {QStringLiteral("DJBH=") + Djbh, QStringLiteral("CORPNO=0")});
            ASSERT_NE(w, nullptr) << qPrintable(m_prompts->askedTexts().join(u'\n'));
            ASSERT_EQ(w->Lines().RecordCount(), kLines);
            // restart returns the time so far and starts from zero, so each figure covers one
            // step.
            const qint64 opened = t.restart();
            qint64 prepared = 0;
            std::vector<std::pair<QString, qint64>> files;
            // The handler is set up before the button is pressed, because the preview is shown and
            // closed again during that press. It fills prepared and files by reference, and both
            // are read afterwards.
            RunWhenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *view) {
                prepared = t.restart();
                auto *target = view->findChild<QComboBox *>(QStringLiteral("ComboBox3"));
                const std::pair<const char *, const char *> kinds[] = {
                    {"PDF文件", "pdf"}, {"Excel文件", "xlsx"}, {"CSV文件", "csv"}};
                for (const auto &[kind, extension] : kinds) {
                    const QString name = QString::fromUtf8(kind);
                    const QString path = m_dir.filePath(QStringLiteral("out.") + QLatin1String(extension));
                    // The answer has to be ready before the click, since the button asks for the
                    // file name while it is being handled.
                    m_prompts->answerText(path);
                    target->setCurrentIndex(target->findText(name));
                    t.restart();
                    view->findChild<QPushButton *>(QStringLiteral("BTN_PRINT"))->click();
                    // The click returns when the file is written, so the time taken here is that
                    // of the whole export.
                    files.emplace_back(path, t.restart());
                    EXPECT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
                }
                view->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
            });
            t.restart();
            press(w, "ToolButton18");
            // If the preview did not appear, files is empty. The check must stand before files[0]
            // is used, and the prompts shown may tell the reason.
            ASSERT_EQ(files.size(), 3u) << qPrintable(m_prompts->askedTexts().join(u'\n'));
            QProcess p;
            // -layout keeps the cells of a printed row on one line of text, which expectWhole
            // needs to read rows word by word. The final dash sends the text to standard output.
            p.start(pdftotext, {QStringLiteral("-layout"), files[0].first, QStringLiteral("-")});
            ASSERT_TRUE(p.waitForFinished(120000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
            const QString text = QString::fromUtf8(p.readAllStandardOutput());
            expectWhole(text, format == QStringLiteral("颜色尺码"));
            std::printf("%d %s, %d lines: window opened %lld ms, preview prepared %lld ms, pdf %lld ms, xlsx %lld ms,"
                        " csv %lld ms; maxrss %ld MB; pdf %lld KB, %lld pages\n",
                        Djlx, qPrintable(format), kLines, static_cast<long long>(opened),
                        static_cast<long long>(prepared), static_cast<long long>(files[0].second),
                        static_cast<long long>(files[1].second), static_cast<long long>(files[2].second), maxRssMb(),
                        static_cast<long long>(QFileInfo(files[0].first).size() / 1024),
                        static_cast<long long>(text.count(u'\f')));
            std::fflush(stdout);
            if (!qEnvironmentVariableIsEmpty("DOCUMENT_PRINT_KEEP")) {
                const QString keep =
                    qEnvironmentVariable("DOCUMENT_PRINT_KEEP") + QStringLiteral("/%1-%2").arg(Djlx).arg(format);
                for (const auto &f : files) {
                    // QFile::copy does not overwrite, so the file of an earlier run is removed
                    // first. The names look like 123-标准格式.pdf.
                    QFile::remove(keep + u'.' + QFileInfo(f.first).suffix());
                    QFile::copy(f.first, keep + u'.' + QFileInfo(f.first).suffix());
                }
            }
            // The window is removed before the next format, so that openWindow finds a new one and
            // the opening time is measured afresh.
            w->close();
            delete w;
        }
    }
};

TEST_F(DocumentPrintBench, AStockTaking)
{
    for (const char *table : {"PDD_ITEM", "PDD_ORDER"})
        sql(QStringLiteral("DELETE FROM %1 WHERE CORPNO=0").arg(QLatin1String(table)));
    sql(QStringLiteral(
        "INSERT INTO PDD_ORDER (CORPNO, DJLX, DJBH, PD_TYPE, STORENO, STATE) VALUES (0,123,'KB',0,34,0)"));
    // The style number is cut out of the goods number: PB00002/BLUE/M gives 00002, so the quantity
    // is 2 % 7 + 1 = 3 and the amount 3 * 89 = 267. This agrees with the count of pieces in
    // expectWhole.
    sql(QStringLiteral(
            "INSERT INTO PDD_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID, UNIT_TAX, HW, QUANTITY, PRICE, AMOUNT)"
            " SELECT 0, 123, 'KB', ROW_NUMBER() OVER (ORDER BY ID), ID, 1, -1,"
            " SUBSTRING(ID FROM 3 FOR 5)::integer %% 7 + 1, 89, (SUBSTRING(ID FROM 3 FOR 5)::integer %% 7 + 1) * 89"
            " FROM CARGO WHERE ID LIKE 'PB%%'")
            .replace(QStringLiteral("%%"), QStringLiteral("%")));
    printAll(TFRM_KFPD_MAINClass(), 123, QStringLiteral("KB"));
}

// Uses the same goods and the same quantities as the stock-taking, so the same check fits both.
// The lines also carry the goods name in SPMC.
TEST_F(DocumentPrintBench, ADelivery)
{
    for (const char *table : {"BSCITEMS", "BSCARGO"})
        sql(QStringLiteral("DELETE FROM %1 WHERE CORPNO=0").arg(QLatin1String(table)));
    sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STATE, CUSTNO, STORENO) VALUES (0,98,'XB',0,1,34)"));
    sql(QStringLiteral(
            "INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, SPMC, UNIT_TAX, HW, QUANTITY, PRICE,"
            " AMOUNT) SELECT 0, 98, 'XB', ROW_NUMBER() OVER (ORDER BY ID), ID, NAME, 1, -1,"
            " SUBSTRING(ID FROM 3 FOR 5)::integer %% 7 + 1, 89, (SUBSTRING(ID FROM 3 FOR 5)::integer %% 7 + 1) * 89"
            " FROM CARGO WHERE ID LIKE 'PB%%'")
            .replace(QStringLiteral("%%"), QStringLiteral("%")));
    printAll(TFRM_XSCKClass(), 98, QStringLiteral("XB"));
}

} // namespace
