/*
 * Checks that a stored print format receives a query window's condition and its rows in the order
 * the user sorted them. The suite writes a small query into the server's tables and registers the
 * query and report modules; each test then stores a format that prints the condition and one line
 * per row. The test opens the query, sorts the view, presses print and reads the prepared pages
 * out of the preview. The query number 2993 ties the query, its stored format and the window
 * together and must be the same throughout.
 */
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/queries/QueryModules.h"
#include "client/queries/TQueryPublicFrm.h"
#include "client/reports/PrintFormats.h"
#include "client/reports/ReportFormat.h"
#include "client/reports/ReportModules.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/tests/PickerServerFixture.h"
#include "foundation/SettingsFile.h"
#include "server/tests/TestServer.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace quendix;
using quendix::test::PickerServerTest;
using quendix::test::WhenShown;

namespace {

// Query 2993: goods lines and one text condition; its stored format prints
// the condition and one line per BSITEM row.
void writeQuery()
{
    auto &server = test::SharedTestServer();
    // Rows from an earlier run are removed from all three tables, so that the inserts below meet
    // no old definition of the query.
    for (const char *t : {"USERQUERYS", "USERQUERYFIELD", "USERQUERYWHERE"})
        server.ExecuteAsOwner(QStringLiteral("DELETE FROM master.%1 WHERE QUERYNO = 2993").arg(QLatin1String(t)));
    // The quantities 2, 5, 1 and 4 have no ties, and sorting them gives an order unlike that of
    // the goods numbers. A print that ignored the view's sorting would therefore be noticed.
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYS (DLFS, QUERYNO, QUERYNAME, QUERYSROT, QUERYCHECKGS, QUERYOPENGS) VALUES "
        "(1, 2993, '商品汇总', 1, 'SELECT * FROM (VALUES (''K1/01/S''::varchar(30),2), (''K2/01/M'',5), "
        "(''K3/02/L'',1), (''K4/01/S'',4)) AS t(ID, QTY) WHERE ID LIKE <% RESULT = SqlLike(ID_VALUE.Text) %>', '')"));
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYFIELD (DLFS, QUERYNO, FIELDEN, FIELDINDEX, FIELDCN, FIELDSUM, FIELDWIDTH, "
        "DISPLAYFORMAT) VALUES (1, 2993, 'ID', 1, '商品', 0, 90, ''), (1, 2993, 'QTY', 2, '数量', 1, 60, '0')"));
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYWHERE (DLFS, QUERYNO, WHERE_NAME, WHERE_INDEX, WHERE_TYPE, WHERE_CN) VALUES "
        "(1, 2993, 'ID', 1, 0, '商品')"));
}

// Builds the format in code: a title band printed once with the condition, and a data band
// repeated for each row of BSITEM. The object names Condition and Id are what the test later
// searches the prepared pages for.
QByteArray lineFormat()
{
    ReportFormat f;
    ReportPage p;
    ReportBand title;
    title.type = BandType::ReportTitle;
    title.height = 10;
    ReportObject condition;
    condition.name = QStringLiteral("Condition");
    condition.text = QStringLiteral("[QueryWhere.\"ID_VALUE1\"]");
    title.objects.push_back(condition);
    ReportBand lines;
    lines.type = BandType::MasterData;
    lines.dataSet = QStringLiteral("BSITEM");
    ReportObject id;
    id.name = QStringLiteral("Id");
    id.text = QStringLiteral("[BSITEM.\"ID\"]");
    // Copies the goods object and changes the name, position and text, so the quantity is printed
    // beside the goods number and not on top of it.
    ReportObject qty = id;
    qty.name = QStringLiteral("Qty");
    qty.left = 40;
    qty.text = QStringLiteral("[BSITEM.\"QTY\"]");
    lines.objects = {id, qty};
    p.bands = {title, lines};
    f.pages.push_back(p);
    return f.save();
}

class QueryPrintFormat : public PickerServerTest
{
protected:
    // The modules must be registered before FindQovForm is asked for the window. The query is
    // written once, as no test changes it.
    static void SetUpTestSuite()
    {
        PickerServerTest::SetUpTestSuite();
        registerQueryModules();
        registerReportModules();
        writeQuery();
    }
    void SetUp() override
    {
        PickerServerTest::SetUp();
        ASSERT_TRUE(m_settings.isValid());
        // Settings go to a temporary folder, so the print choice remembered below does not end up
        // in another settings file.
        SetSettingsFilePath(m_settings.filePath(QStringLiteral("QUENDIX.INI")));
        UpdateSession([](SessionValues &s) { s.SetMainOptions(1 << 15); }); // option 1: preview
        // The old row is deleted, a new one is written, then the format's data, and last the
        // format is remembered as the one to print with. The name 明细格式 has to be the same in all
        // three calls for them to mean one format.
        EXECSQL(QStringLiteral("DELETE FROM QUENDIX_PRINT WHERE PRINT_ID = 2993"));
        WRITEVALUE(QStringLiteral("QUENDIX_PRINT"), QStringLiteral("USERID"), QStringLiteral("PRINT_ID;PRINT_NAME"),
                   {Variant(2993), Variant(QStringLiteral("明细格式"))}, {Variant(QString())}, 3);
        WritePrintData(2993, false, QStringLiteral("明细格式"), lineFormat());
        RememberPrintFormat(2993, QStringLiteral("明细格式"), false);
    }
    void TearDown() override
    {
        // Query windows are closed here, also after a failed assertion, while the fixture is still
        // in place. The base class is taken down last.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<TQueryPublicFrm *>(w))
                w->close();
        }
        QApplication::processEvents();
        SetSettingsFilePath(QString());
        PickerServerTest::TearDown();
    }

    QTemporaryDir m_settings;
};

} // namespace

// 默认打印管理器 hands the stored format the conditions as QueryWhere and
// the result as BSITEM, in the order the 明细 view is sorted in.
TEST_F(QueryPrintFormat, StoredFormatReadsBsitemInTheViewsOrder)
{
    // Runs the query at once with the condition K. All four goods numbers begin with K, so the
    // full result of four rows is expected.
    FindQovForm(2000)->Execute({QStringLiteral("QueryId=2993"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                                QStringLiteral("ID_VALUE.Text=K")});
    TQueryPublicFrm *w = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets()) {
        // The window carries the query number as its tag, which tells it from other top-level
        // windows.
        if (auto *q = qobject_cast<TQueryPublicFrm *>(t); q && q->Tag() == 2993 && q->isVisible())
            w = q;
    }
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Items().RecordCount(), 4) << m_prompts->askedTexts().join(u'|').toStdString();
    // Column 1 is the quantity, counted from 0. Descending, the quantities are 5, 4, 2, 1, which
    // gives K2, K4, K1, K3, the order expected below.
    w->View(TQueryPublicFrm::DetailLevel)->sortByColumn(1, Qt::DescendingOrder);
    w->findChild<QComboBox *>(QStringLiteral("PrintPath"))->setCurrentIndex(1);
    QStringList ids;
    QString condition;
    // Set up before the click, because the preview opens and closes while the click is being
    // handled. The prepared text must be copied out here, before the preview is closed.
    WhenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *d) {
        auto *view = static_cast<TFRM_PRINTVIEW *>(d);
        for (const auto *item : view->Prepared().find(0, QStringLiteral("Id")))
            ids.append(item->text);
        const auto title = view->Prepared().find(0, QStringLiteral("Condition"));
        // A missing title leaves the condition empty, so the comparison below fails instead of the
        // test crashing on title[0].
        condition = title.empty() ? QString() : title[0]->text;
        d->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("PrintButton")), Qt::LeftButton);
    // Any prompt here would mean that printing asked or complained about something, and its text
    // is then shown with the failure.
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << m_prompts->askedTexts().join(u'|').toStdString();
    EXPECT_EQ(condition, QStringLiteral("K"));
    EXPECT_EQ(ids,
              (QStringList{QStringLiteral("K2/01/M"), QStringLiteral("K4/01/S"), QStringLiteral("K1/01/S"),
                           QStringLiteral("K3/02/L")}));
    // The result keeps no print order afterwards.
    EXPECT_TRUE(w->Items().IndexName().isEmpty());
}
