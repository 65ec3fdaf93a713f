#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/reports/PrintFormats.h"
#include "client/reports/ReportFormat.h"
#include "client/widgets/tests/WindowSteps.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

using namespace quendix;
using namespace quendix::test;

namespace {

constexpr const char *kFormat = "单据格式";

// Header texts in the title, the lines in a band over BSITEM.
QByteArray documentFormat()
{
    ReportFormat f;
    ReportPage p;
    ReportBand title;
    title.type = BandType::ReportTitle;
    title.height = 30;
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
        sql(QStringLiteral("DELETE FROM KESH WHERE CUSTNO IN (3,4)"));
        sql(QStringLiteral("INSERT INTO KESH (CORPNO, CUSTNO, COMPANY, ZJM, P_S, STATE) VALUES"
                           " (0,3,'乙供应商','YGY',1,0), (0,4,'丙供应商','BGY',1,0)"));
        sql(QStringLiteral("DELETE FROM QUENDIX_PRINT WHERE PRINT_ID=901"));
        WRITEVALUE(QStringLiteral("QUENDIX_PRINT"), QStringLiteral("USERID"), QStringLiteral("PRINT_ID;PRINT_NAME"),
                   {Variant(kTestType), Variant(QString::fromUtf8(kFormat))}, {Variant(QString())}, 3);
        WritePrintData(kTestType, false, QString::fromUtf8(kFormat), documentFormat());
        RememberPrintFormat(kTestType, QString::fromUtf8(kFormat), false);
        UpdateSession([](SessionValues &s) { s.SetMainOptions(1 << 15); }); // option 1: preview
    }

    // Enters and saves a document of Partner on Day with Qty of A001.
    QString enterDocument(DocumentWindow *w, int Partner, QDate Day, int Qty)
    {
        press(w, "ToolButton3");
        EXPECT_TRUE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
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
    // filter and gives the PDF's text.
    QString printToPdfText(DocumentWindow *w)
    {
        const QString pdf = m_dir.filePath(QStringLiteral("doc.pdf"));
        QFile::remove(pdf);
        m_prompts->answerText(pdf);
        RunWhenShown(QStringLiteral("FRM_PRINTVIEW"), [](QWidget *view) {
            auto *target = view->findChild<QComboBox *>(QStringLiteral("ComboBox3"));
            target->setCurrentIndex(target->findText(QStringLiteral("PDF文件")));
            view->findChild<QPushButton *>(QStringLiteral("BTN_PRINT"))->click();
            view->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
        });
        press(w, "ToolButton18");
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {pdf, QStringLiteral("-")});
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
    for (const Entered &other : {docs[0], docs[1]})
        EXPECT_FALSE(text.contains(other.number)) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("2026-12-01"))) << qPrintable(text);
    // The window still shows the third document.
    EXPECT_EQ(w->Header().FieldByName(u"DJBH").AsString(), docs[2].number);
}

} // namespace
