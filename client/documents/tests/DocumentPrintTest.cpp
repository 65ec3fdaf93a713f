/*
 * Prints documents from the document window through the print preview into a PDF file and checks
 * what the poppler tools read back from it. Before each test the fixture seeds two more partners
 * and a stored print format. A test enters documents, then printToPdfText arms a handler for the
 * preview, presses the print button and returns the text of doc.pdf. The second test arms a
 * handler for the designer from inside the preview's handler, so the format is designed while the
 * preview is open, and then examines the same PDF with pdfinfo.
 */
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/reports/PrintFormats.h"
#include "client/reports/ReportDesigner.h"
#include "client/reports/ReportFormat.h"
#include "client/widgets/tests/WindowSteps.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace quendix;
using namespace quendix::test;

namespace {

// Held as UTF-8 bytes, which is why its uses go through QString::fromUtf8.
constexpr const char *kFormat = "单据格式";

// Header texts in the title, the lines in a band over BSITEM.
QByteArray documentFormat()
{
    ReportFormat f;
    ReportPage p;
    ReportBand title;
    title.type = BandType::ReportTitle;
    title.height = 30;
    // The texts share one width and height and differ in their top: at 0, 8 and 16 with a height
    // of 6 they leave gaps of 2, and the last one ends at 22, inside the title's height of 30.
    const auto text = [](const QString &name, double top, const QString &content, const QString &format = {}) {
        ReportObject o;
        o.name = name;
        o.top = top;
        o.width = 150;
        o.height = 6;
        o.text = content;
        o.displayFormat = format;
        return o;
    };
    title.objects = {
        text(QStringLiteral("Number"), 0, QStringLiteral("单号 [BSORDER.\"DJBH\"]")),
        text(QStringLiteral("Date"), 8, QStringLiteral("[BSORDER.\"ORDERDATE\"]"), QStringLiteral("yyyy-mm-dd")),
        text(QStringLiteral("Partner"), 16, QStringLiteral("往来单位 [BSORDER.\"DWMC\"]"))};
    ReportBand lines;
    lines.type = BandType::MasterData;
    lines.height = 6;
    lines.dataSet = QStringLiteral("BSITEM");
    lines.objects = {
        text(QStringLiteral("Line"), 0, QStringLiteral("款号 [BSITEM.\"ID\"] 数量 [BSITEM.\"QUANTITY\"]"))};
    p.bands = {title, lines};
    f.pages.push_back(p);
    return f.save();
}

class DocumentPrintTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // Deleted before they are inserted, so rows left by an earlier test cannot clash with the
        // new ones. The tests refer to these partners by number.
        sql(QStringLiteral("DELETE FROM KESH WHERE CUSTNO IN (3,4)"));
        sql(QStringLiteral("INSERT INTO KESH (CORPNO, CUSTNO, COMPANY, ZJM, P_S, STATE) VALUES"
                           " (0,3,'乙供应商','YGY',1,0), (0,4,'丙供应商','BGY',1,0)"));
        sql(QStringLiteral("DELETE FROM QUENDIX_PRINT WHERE PRINT_ID=901"));
        WRITEVALUE(QStringLiteral("QUENDIX_PRINT"), QStringLiteral("USERID"), QStringLiteral("PRINT_ID;PRINT_NAME"),
                   {Variant(kTestType), Variant(QString::fromUtf8(kFormat))}, {Variant(QString())}, 3);
        // The format is stored under the same type and name as the row written above and the
        // choice remembered below; a change to the name or type has to reach all three calls.
        WritePrintData(kTestType, false, QString::fromUtf8(kFormat), documentFormat());
        RememberPrintFormat(kTestType, QString::fromUtf8(kFormat), false);
        // In 16 binary digits 1 << 15 is a one followed by fifteen zeros, so the other options are
        // off. printToPdfText needs the preview, because it does all its work there.
        UpdateSession([](SessionValues &s) { s.SetMainOptions(1 << 15); }); // option 1: preview
    }

    // Enters and saves a document of Partner on Day with Qty of A001.
    QString enterDocument(DocumentWindow *w, int Partner, QDate Day, int Qty)
    {
        // ToolButton3 starts a new document and ToolButton7 saves it. The checks after them print
        // the prompts asked so far, so a refusal shows its reason.
        press(w, "ToolButton3");
        EXPECT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        // The number is on the header as soon as adding starts, so it can be read before the save.
        const QString number = w->Header().FieldByName(u"DJBH").AsString();
        w->findChild<QDateEdit *>(QStringLiteral("ORDERDATE"))->setDate(Day);
        w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QString::number(Partner));
        scan(w, QStringLiteral("A001"));
        EXPECT_TRUE(enter(w, 0, QStringLiteral("QUANTITY"), QString::number(Qty)));
        press(w, "ToolButton7");
        EXPECT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        return number;
    }

    // Prints the window's current document through the preview's PDF
    // filter and gives the PDF's text; InPreview runs in the preview first.
    QString printToPdfText(DocumentWindow *w, const std::function<void(QWidget *)> &InPreview = {},
                           const QStringList &PdfToTextOptions = {})
    {
        const QString pdf = m_dir.filePath(QStringLiteral("doc.pdf"));
        // Without this a PDF left by an earlier call could satisfy the checks although nothing was
        // printed.
        QFile::remove(pdf);
        m_prompts->answerText(pdf);
        // Has to be armed before ToolButton18 is pressed: the PDF is read right after that press,
        // so the whole visit to the preview takes place during it.
        RunWhenShown(QStringLiteral("FRM_PRINTVIEW"), [InPreview](QWidget *view) {
            // Runs before the target is chosen and the print started, so a format changed here is
            // the one that gets printed.
            if (InPreview)
                InPreview(view);
            auto *target = view->findChild<QComboBox *>(QStringLiteral("ComboBox3"));
            target->setCurrentIndex(target->findText(QStringLiteral("PDF文件")));
            view->findChild<QPushButton *>(QStringLiteral("BTN_PRINT"))->click();
            view->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
        });
        press(w, "ToolButton18");
        QProcess p;
        // The closing "-" makes pdftotext write to standard output instead of a file; its options
        // have to stand before the file name.
        p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
                PdfToTextOptions + QStringList{pdf, QStringLiteral("-")});
        // A failure is returned as text, so the caller's checks fail and print the reason.
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QStringLiteral("pdftotext failed: ") + QString::fromUtf8(p.readAllStandardError());
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

// A page of three documents; the user steps to the third and prints it: the
// printed header is the third one's, over its own lines.
TEST_F(DocumentPrintTest, ThePrintedHeaderIsTheDocumentOnScreen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    // What is typed for one document and the number the window gives it. Partner, day and quantity
    // differ in all three, so a printed value tells which document it came from.
    struct Entered {
        int partner;
        QDate day;
        int qty;
        QString number;
    };
    Entered docs[] = {
        {1, QDate(2026, 12, 1), 11, {}}, {3, QDate(2026, 12, 2), 22, {}}, {4, QDate(2026, 12, 3), 33, {}}};
    for (Entered &d : docs)
        d.number = enterDocument(w, d.partner, d.day, d.qty);
    w->close();

    // The reopened window loads all three saved documents and stands on the first, so two steps
    // reach the third.
    w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Header().RecordCount(), 3);
    press(w, "ToolButton15");
    press(w, "ToolButton15");
    ASSERT_EQ(w->Header().FieldByName(u"DJBH").AsString(), docs[2].number);
    const QString text = printToPdfText(w);
    EXPECT_TRUE(text.contains(QStringLiteral("单号 ") + docs[2].number)) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("2026-12-03"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("往来单位 丙供应商"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("款号 A001 数量 33"))) << qPrintable(text);
    // A print of the whole page would carry these numbers too, and a header taken from the first
    // record would show 2026-12-01.
    for (const Entered &other : {docs[0], docs[1]})
        EXPECT_FALSE(text.contains(other.number)) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("2026-12-01"))) << qPrintable(text);
    // The window still shows the third document.
    EXPECT_EQ(w->Header().FieldByName(u"DJBH").AsString(), docs[2].number);
}

// Types Value into the designer's property row named Name.
bool setProperty(QWidget *Designer, const QString &Name, const QString &Value)
{
    // Column 0 holds the property names and column 1 the values. False means that the grid has no
    // such row, for instance because something else is selected in the designer.
    auto *grid = Designer->findChild<QTableWidget *>(QStringLiteral("PropertyGrid"));
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (grid->item(r, 0) && grid->item(r, 0)->text() == Name) {
            grid->item(r, 1)->setText(Value);
            QApplication::processEvents();
            return true;
        }
    }
    return false;
}

// Chooses Text in the designer's list named Box, as a user picks it.
void choose(QWidget *Designer, const char *Box, const QString &Text)
{
    // A failed ASSERT ends only this helper; the calling test goes on with its next step.
    auto *box = Designer->findChild<QComboBox *>(QLatin1String(Box));
    ASSERT_NE(box, nullptr) << Box;
    const int i = box->findText(Text);
    ASSERT_GE(i, 0) << qPrintable(Text);
    box->setCurrentIndex(i);
    // Qt sends activated only for a pick made by the user, not for setCurrentIndex, so it is
    // emitted by hand.
    Q_EMIT box->activated(i);
    QApplication::processEvents();
}

// From an empty format: the user designs a title and the lines, turns the
// page to A5 landscape with 15 mm margins, undoes and redoes a margin,
// saves, and prints the saved document: the PDF has that paper and the
// texts sit inside those margins.
TEST_F(DocumentPrintTest, APageDesignedA5LandscapePrintsOnThatPaper)
{
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (pdfinfo.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    // Replaces the format that SetUp stored under this name, so whatever is printed comes from the
    // designer.
    WritePrintData(kTestType, false, QString::fromUtf8(kFormat), ReportFormat().save());
    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    const QString number = enterDocument(w, 3, QDate(2026, 12, 5), 7);
    press(w, "ToolButton10"); // posted
    ASSERT_EQ(w->Header().FieldByName(u"STATE").AsInteger(), 1) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // No margin is -1: if the designer never runs, the value stays and the check for 10 fails.
    double bottomAfterUndo = -1;
    // Runs as InPreview. The designer's handler is armed first, then BitBtn5 opens the designer;
    // the format is saved and the designer closed before the preview goes on to print.
    const auto design = [&](QWidget *view) {
        RunWhenShown(QStringLiteral("ReportDesigner"), [&](QWidget *d) {
            auto *canvas = static_cast<ReportDesigner *>(d)->Canvas();
            const auto trigger = [d](const char *name) { d->findChild<QAction *>(QLatin1String(name))->trigger(); };
            const auto addBand = [d](const QString &caption) {
                // The band kinds are menu entries told apart by their captions; a caption that
                // matches none adds nothing.
                for (QAction *a : d->findChild<QToolButton *>(QStringLiteral("AddBandCmd"))->menu()->actions())
                    if (a->text() == caption)
                        a->trigger();
            };
            // Clicks five pixels inside the band's top left corner, which selects the band for the
            // steps that follow.
            const auto clickBand = [canvas](int b) {
                QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->BandRect(b).topLeft() + QPoint(5, 5));
            };
            addBand(QStringLiteral("报表标题"));
            clickBand(0);
            trigger("AddTextCmd");
            EXPECT_TRUE(setProperty(d, QStringLiteral("Text"), QStringLiteral("单号 [BSORDER.\"DJBH\"]")));
            EXPECT_TRUE(setProperty(d, QStringLiteral("Width"), QStringLiteral("120")));
            addBand(QStringLiteral("主数据"));
            clickBand(1);
            EXPECT_TRUE(setProperty(d, QStringLiteral("DataSet"), QStringLiteral("BSITEM")));
            clickBand(1);
            trigger("AddTextCmd");
            EXPECT_TRUE(setProperty(d, QStringLiteral("Text"), QStringLiteral("款号 [BSITEM.\"ID\"]")));
            // Below the bands nothing is selected: the grid shows the page.
            QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(5, canvas->height() - 5));
            choose(d, "PaperSizeBox", QStringLiteral("A5"));
            choose(d, "OrientationBox", QStringLiteral("landscape"));
            for (const char *margin : {"LeftMargin", "TopMargin", "RightMargin", "BottomMargin"})
                EXPECT_TRUE(setProperty(d, QLatin1String(margin), QStringLiteral("15"))) << margin;
            // The bottom margin was the last change, so one undo takes it from 15 back to 10 and
            // the redo restores 15 before the save.
            trigger("UndoCmd");
            bottomAfterUndo = static_cast<ReportDesigner *>(d)->Format().pages[0].marginBottom;
            trigger("RedoCmd");
            trigger("SaveCmd");
            d->close();
        });
        view->findChild<QPushButton *>(QStringLiteral("BitBtn5"))->click();
    };
    // With -bbox each word comes as an element with its position in points, so a word stands
    // between > and <.
    const QString text = printToPdfText(w, design, {QStringLiteral("-bbox")});
    EXPECT_DOUBLE_EQ(bottomAfterUndo, 10);
    EXPECT_TRUE(text.contains(number)) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral(">A001<"))) << qPrintable(text);

    // A5 across: 210 x 148 mm.
    QProcess info;
    info.start(pdfinfo, {m_dir.filePath(QStringLiteral("doc.pdf"))});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString shown = QString::fromUtf8(info.readAllStandardOutput());
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(shown);
    ASSERT_TRUE(size.hasMatch()) << qPrintable(shown);
    // A point is 1/72 inch and an inch 25.4 mm: 210 mm are 595.3 points and 148 mm are 419.5.
    EXPECT_NEAR(size.captured(1).toDouble(), 210 / 25.4 * 72, 1);
    EXPECT_NEAR(size.captured(2).toDouble(), 148 / 25.4 * 72, 1);
    // The title's first word starts at the left margin of 15 mm.
    const QRegularExpressionMatch word =
        QRegularExpression(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>单号</word>")).match(text);
    ASSERT_TRUE(word.hasMatch()) << qPrintable(text);
    // 15 mm are 42.5 points, with two points of play.
    EXPECT_NEAR(word.captured(1).toDouble(), 15 / 25.4 * 72, 2);
    // Its text box (6 mm high) starts 15 mm down.
    EXPECT_GT(word.captured(2).toDouble(), 15 / 25.4 * 72 - 1);
    // 21 mm is the margin of 15 plus the box height of 6, so the word's top has to lie between
    // about 41.5 and 59.5 points.
    EXPECT_LT(word.captured(2).toDouble(), 21 / 25.4 * 72);
}

} // namespace
