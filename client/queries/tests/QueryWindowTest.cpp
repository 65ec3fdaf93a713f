#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/queries/QueryBandedHeader.h"
#include "client/queries/QueryChartPages.h"
#include "client/queries/QueryConditionPanel.h"
#include "client/queries/QueryFilterBar.h"
#include "client/queries/QueryGroupBox.h"
#include "client/queries/QueryModules.h"
#include "client/queries/TQueryPublicFrm.h"
#include "client/queries/TQueryPublicFrmClass.h"
#include "client/queries/TSelDateRangeFrm.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/ShortCutCodes.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/tests/PickerServerFixture.h"
#include "client/widgets/TQOV_DBEditEh.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/SettingsFile.h"
#include "server/tests/TestServer.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFont>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>

using namespace quendix;
using quendix::test::PickerServerTest;
using quendix::test::Sql;
using quendix::test::WhenShown;

namespace {

// Query 2995: goods lines of two styles in two stores, a summed quantity
// and a summed cost column hidden from users without right (-1, 1), whose
// goods cells open query 2996 with the clicked row's goods and cost.
void writeQueries()
{
    auto &server = test::SharedTestServer();
    for (const char *t : {"USERQUERYS", "USERQUERYFIELD", "USERQUERYWHERE"})
        server.ExecuteAsOwner(QStringLiteral("DELETE FROM master.%1 WHERE QUERYNO IN (2992, 2994, 2995, 2996, 2997)")
                                  .arg(QLatin1String(t)));
    // Query 2992: a store condition with a picker button and no company.
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYS (DLFS, QUERYNO, QUERYNAME, QUERYSROT, QUERYCHECKGS, QUERYOPENGS) VALUES "
        "(1, 2992, '库房', 0, 'SELECT 1 AS N', '')"));
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYWHERE (DLFS, QUERYNO, WHERE_NAME, WHERE_INDEX, WHERE_TYPE, WHERE_CN, WHEREPROP) "
        "VALUES (1, 2992, 'STORE', 1, 0, '库房', 'EditButtons.Count=1\nEditButtons[0].Style=ebsEllipsisEh\n"
        "EditButtons[0].OnClick=SelectStore')"));
    // Query 2994: sales lines of three partners, two summed columns.
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYS (DLFS, QUERYNO, QUERYNAME, QUERYSROT, QUERYCHECKGS, QUERYOPENGS) VALUES "
        "(1, 2994, '往来销售', 1, 'SELECT * FROM (VALUES (''甲公司''::varchar(20),''K1/01/S''::varchar(30),1,10.0), "
        "(''乙公司'',''K1/01/M'',2,20.5),"
        " (''甲公司'',''K2/01/S'',3,30.25), (''丙公司'',''K1/02/S'',4,1.0), (''乙公司'',''K2/02/M'',5,2.0))"
        " AS t(CUSTNO, ID, QTY, AMOUNT)', '')"));
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYFIELD (DLFS, QUERYNO, FIELDEN, FIELDINDEX, FIELDCN, FIELDSUM, FIELDWIDTH, "
        "DISPLAYFORMAT) VALUES (1, 2994, 'CUSTNO', 1, '往来单位', 0, 80, ''), (1, 2994, 'ID', 2, '商品', 0, 90, ''), "
        "(1, 2994, 'QTY', 3, '数量', 1, 60, '0'), (1, 2994, 'AMOUNT', 4, '金额', 1, 80, '0.00')"));
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYS (DLFS, QUERYNO, QUERYNAME, QUERYSROT, QUERYCHECKGS, QUERYOPENGS) VALUES "
        "(1, 2995, '库存明细', 1, "
        "'SELECT * FROM (VALUES (''K1/01/S''::varchar(30),''S1''::varchar(10),1,10.0), (''K1/01/M'',''S1'',2,20.0), "
        "(''K1/02/S'',''S2'',3,30.0),"
        " (''K2/01/S'',''S1'',4,40.0), (''O''''1/01/S'',''S1'',5,1.0), (''50%/01/S'',''S2'',6,1.0), "
        "(''50X/01/S'',''S2'',7,1.0))"
        " AS t(ID, STORE, QTY, COST) WHERE ID LIKE <% RESULT = SqlLike(ID_VALUE.Text == ''所有'' ? '''' : "
        "ID_VALUE.Text) %>"
        " AND <[ RQ_VALUE1.DateTime ]> <= <[ RQ_VALUE2.DateTime ]> ORDER BY ID', "
        "'function Note(v) { return v === undefined ? ''none'' : String(v); }'), "
        "(1, 2996, '明细', 0, 'SELECT 1 AS N', ''), "
        "(1, 2997, '行', 0, 'SELECT g AS N, ''r'' || g AS L FROM generate_series(1, <[ Number(ROWS_VALUE.Text) ]>) g', "
        "'')"));
    server.ExecuteAsOwner(
        QStringLiteral("INSERT INTO master.USERQUERYFIELD (DLFS, QUERYNO, FIELDEN, FIELDINDEX, FIELDCN) VALUES "
                       "(1, 2997, 'L', 1, '行'), (1, 2997, 'N', 2, '数')"));
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYWHERE (DLFS, QUERYNO, WHERE_NAME, WHERE_INDEX, WHERE_TYPE, WHERE_CN) VALUES "
        "(1, 2997, 'ROWS', 1, 0, '行数')"));
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYFIELD (DLFS, QUERYNO, FIELDEN, FIELDINDEX, FIELDCN, FIELDSUM, FIELDWIDTH, HASQX,"
        " DISPLAYFORMAT, FIELDTYPE, DBCLICKGS) VALUES "
        "(1, 2995, 'ID', 1, '商品', 0, 90, 0, '', 1, "
        "'FindQovForm(2000).Execute([\"QueryId=2996\", \"Show=1\", \"GOODS_VALUE.Text=\" + ID,"
        " \"NOTE_VALUE.Text=\" + Note(typeof COST === \"undefined\" ? undefined : COST)])'), "
        "(1, 2995, 'STORE', 2, '库房', 0, 60, 0, '', 2, ''), "
        "(1, 2995, 'QTY', 3, '数量', 1, 60, 0, '0', 3, ''), "
        "(1, 2995, 'COST', 4, '成本', 1, 80, 1, '[clRed]0.00', 0, '')"));
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYWHERE (DLFS, QUERYNO, WHERE_NAME, WHERE_INDEX, WHERE_TYPE, WHERE_CN, WHEREPROP) "
        "VALUES "
        "(1, 2995, 'ID', 1, 0, '商品', ''), (1, 2995, 'NOTE', 2, 0, '备注', 'Text=[''x'']\nBak_Text=[''y'']'), "
        "(1, 2995, 'RQ', 3, 1, '日期', ''), (1, 2995, 'RQ2', 4, 1, '日期2', ''), "
        "(1, 2995, 'DAY', 5, 2, '截止', ''), (1, 2995, 'DAY2', 6, 2, '截止2', ''), "
        "(1, 2995, 'KIND', 7, 3, '类别', 'Items=A;B;C'), (1, 2995, 'KIND2', 8, 3, '类别2', "
        "'Items=X;Y\nDispList=甲;乙'), "
        "(1, 2996, 'GOODS', 1, 0, '商品', ''), (1, 2996, 'NOTE', 2, 0, '备注', '')"));
    // A stored width too narrow for a date.
    server.ExecuteAsOwner(QStringLiteral(
        "UPDATE master.USERQUERYWHERE SET WHERE_WIDTH = 60 WHERE QUERYNO = 2995 AND WHERE_NAME = 'DAY2'"));
}

// What the window hands the desktop to open.
class OpenedUrls final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &Url) { urls.append(Url); }
};

OpenedUrls &openedUrls()
{
    static OpenedUrls opened;
    return opened;
}

// The rows of a workbook's first sheet, cells joined by "|", as the Debian
// package python3-openpyxl reads them.
QStringList workbookRows(const QString &File)
{
    QProcess python;
    python.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                   : QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import openpyxl,sys\n"
                                 "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "for r in ws.iter_rows(values_only=True): print('|'.join('' if v is None else "
                                 "str(v) for v in r))"),
                  File});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

class QueryWindow : public PickerServerTest
{
protected:
    static void SetUpTestSuite()
    {
        PickerServerTest::SetUpTestSuite();
        registerQueryModules();
        writeQueries();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &openedUrls(), "open");
        // User 5 may open both queries but not see costs.
        auto &server = test::SharedTestServer();
        server.ExecuteAsOwner(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID = 5"));
        server.ExecuteAsOwner(
            QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (5, 2995, -1), (5, 2996, -1)"));
    }
    void SetUp() override
    {
        PickerServerTest::SetUp();
        ASSERT_TRUE(m_settings.isValid());
        SetSettingsFilePath(m_settings.filePath(QStringLiteral("QUENDIX.INI")));
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<TQueryPublicFrm *>(w))
                w->close();
        }
        QApplication::processEvents();
        CloseUserRights();
        SetSettingsFilePath(QString());
        PickerServerTest::TearDown();
    }
    static void asCostlessUser()
    {
        UpdateSession([](SessionValues &s) {
            s.PUB_UserId = 5;
            s.PUB_RightsUserId = 5;
        });
        LoadUserRights(5);
    }
    static TQueryPublicFrm *open(const QStringList &Params)
    {
        const TCustomQovFormClass *c = FindQovForm(2000);
        if (!c)
            return nullptr;
        c->Execute(Params);
        TQueryPublicFrm *found = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *q = qobject_cast<TQueryPublicFrm *>(w);
            if (q && q->isVisible() && q->Tag() == Params.first().section(u'=', 1).toInt())
                found = q;
        }
        return found;
    }
    static QString cell(TQueryPublicFrm &W, TQueryPublicFrm::Level L, int Row, int Column)
    {
        return W.View(L)->model()->index(Row, Column).data().toString();
    }

    QTemporaryDir m_settings;
};

} // namespace

TEST_F(QueryWindow, OpensWithThePresetsRunsAndSumsInTheFooter)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ID_VALUE.Text=K"), QStringLiteral("RQ=ALL"), QStringLiteral("DAY=MAX"),
                               QStringLiteral("KIND_VALUE.ItemIndex=2"), QStringLiteral("KIND2_VALUE.Text=Y")});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("库存明细"));
    EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("ID_VALUE"))->text(), QStringLiteral("K"));
    EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("NOTE_VALUE"))->text(), QStringLiteral("x"));
    EXPECT_EQ(w->findChild<QDateEdit *>(QStringLiteral("RQ_VALUE1"))->date(), QDate(2000, 1, 1));
    EXPECT_EQ(w->findChild<QDateEdit *>(QStringLiteral("DAY_VALUE"))->date(), QDate(2040, 12, 31));
    EXPECT_EQ(w->findChild<QComboBox *>(QStringLiteral("KIND_VALUE"))->currentText(), QStringLiteral("C"));
    EXPECT_EQ(w->findChild<QComboBox *>(QStringLiteral("KIND2_VALUE"))->currentText(), QStringLiteral("乙"));
    // Ran: four rows, grouped into three (style, store) rows shown first.
    EXPECT_EQ(w->Items().RecordCount(), 4);
    EXPECT_EQ(w->CurrentLevel(), TQueryPublicFrm::DataLevel);
    ASSERT_EQ(w->View(TQueryPublicFrm::DataLevel)->model()->rowCount(), 3);
    EXPECT_EQ(cell(*w, TQueryPublicFrm::DataLevel, 0, 0), QStringLiteral("K1"));
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DataLevel, QStringLiteral("QTY")), QStringLiteral("10"));
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("COST")), QStringLiteral("100.00"));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("StatusCount"))->text(), QStringLiteral("3"));

    // A typed condition changes the next run.
    QLineEdit *id = w->findChild<QLineEdit *>(QStringLiteral("ID_VALUE"));
    id->clear();
    QTest::keyClicks(id, QStringLiteral("K1/01"));
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("QueryButton")), Qt::LeftButton);
    EXPECT_EQ(w->Items().RecordCount(), 2);
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("QTY")), QStringLiteral("3"));
}

TEST_F(QueryWindow, DateBoxesShowTheWholeDateAndCaptionsStayInsideTheirFrames)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1")});
    ASSERT_NE(w, nullptr);
    // The widest dates of the format, one box with a stored width too narrow.
    for (const char *name : {"RQ_VALUE1", "RQ_VALUE2", "DAY_VALUE", "DAY2_VALUE"}) {
        auto *box = w->findChild<QDateEdit *>(QLatin1String(name));
        ASSERT_TRUE(box) << name;
        for (const QDate date : {QDate(2026, 12, 28), QDate(2000, 11, 30)}) {
            box->setDate(date);
            const auto *edit = box->findChild<QLineEdit *>();
            ASSERT_TRUE(edit);
            // The line edit keeps two pixels each side of its text.
            const int room =
                edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right() - 4;
            EXPECT_GE(room, edit->fontMetrics().horizontalAdvance(edit->text()))
                << name << " " << qPrintable(edit->text());
        }
    }
    // In a window too narrow for one row of conditions the panels wrap; each
    // caption stays inside its panel's frame and no panel lies over another.
    QWidget *window = w->window();
    window->showNormal();
    window->resize(360, 400);
    QApplication::processEvents();
    auto *conditions = w->findChild<QueryConditionPanel *>(QStringLiteral("PanWhere"));
    ASSERT_NE(conditions, nullptr);
    std::vector<QRect> placed;
    for (QFrame *panel : conditions->findChildren<QFrame *>(Qt::FindDirectChildrenOnly)) {
        if (!panel->isVisible())
            continue;
        for (const QRect &other : placed)
            EXPECT_FALSE(other.intersects(panel->geometry())) << qPrintable(panel->objectName());
        placed.push_back(panel->geometry());
        EXPECT_TRUE(conditions->rect().contains(panel->geometry())) << qPrintable(panel->objectName());
        auto *caption = panel->findChild<QLabel *>(panel->objectName() + QStringLiteral("_CAPTION"));
        ASSERT_NE(caption, nullptr) << qPrintable(panel->objectName());
        EXPECT_TRUE(panel->contentsRect().contains(caption->geometry()))
            << qPrintable(panel->objectName()) << " " << caption->geometry().y() << "+" << caption->height();
    }
    EXPECT_GE(placed.size(), 2u);
    w->close();
}

TEST_F(QueryWindow, ApostropheAndPercentMatchLiterally)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ID_VALUE.Text=O'1"), QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Items().RecordCount(), 1);
    w->Query().Conditions().Value(QStringLiteral("ID_VALUE"))->SetText(QStringLiteral("50%"));
    w->RunQuery();
    ASSERT_EQ(w->Items().RecordCount(), 1);
    EXPECT_EQ(w->Items().FieldByName(u"ID").AsString(), QStringLiteral("50%/01/S"));
}

TEST_F(QueryWindow, CostsReachNeitherTheExportNorTheClickScriptWithoutTheRight)
{
    for (bool costless : {false, true}) {
        if (costless)
            asCostlessUser();
        TQueryPublicFrm *w =
            open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                  QStringLiteral("ID_VALUE.Text=K1/01/M"), QStringLiteral("RQ=ALL")});
        ASSERT_NE(w, nullptr);
        w->SetCurrentLevel(TQueryPublicFrm::DetailLevel);
        QTableView *view = w->View(TQueryPublicFrm::DetailLevel);
        ASSERT_EQ(view->model()->rowCount(), 1);
        EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("COST")),
                  costless ? QStringLiteral("无权限") : QStringLiteral("20.00"));
        EXPECT_EQ(cell(*w, TQueryPublicFrm::DetailLevel, 0, 3),
                  costless ? QStringLiteral("无权限") : QStringLiteral("20.00"));

        // The click opens query 2996 with the row's goods and what it saw of
        // the cost, whose column the user hid.
        view->setColumnHidden(3, true);
        w->ClickCell(TQueryPublicFrm::DetailLevel, 0, 0);
        view->setColumnHidden(3, false);
        TQueryPublicFrm *next = nullptr;
        for (QWidget *t : QApplication::topLevelWidgets()) {
            if (auto *q = qobject_cast<TQueryPublicFrm *>(t); q && q->Tag() == 2996 && q->isVisible())
                next = q;
        }
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->Query().Conditions().Value(QStringLiteral("GOODS_VALUE"))->Text(), QStringLiteral("K1/01/M"));
        EXPECT_EQ(next->Query().Conditions().Value(QStringLiteral("NOTE_VALUE"))->Text(),
                  costless ? QStringLiteral("none") : QStringLiteral("20"));
        next->close();

        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        const QString file = out.filePath(QStringLiteral("q.xlsx"));
        m_prompts->answerText(out.filePath(QStringLiteral("q")));
        openedUrls().urls.clear();
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("ExportButton")), Qt::LeftButton);
        // Named .xlsx and handed to the desktop's program for it.
        EXPECT_EQ(openedUrls().urls, QList<QUrl>{QUrl::fromLocalFile(file)});
        const QStringList lines = workbookRows(file);
        ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines[0].section(u'|', 0, 0), QStringLiteral("库存明细"));
        EXPECT_EQ(lines[1], costless ? QStringLiteral("商品|库房|数量") : QStringLiteral("商品|库房|数量|成本"));
        EXPECT_EQ(lines[2], costless ? QStringLiteral("K1/01/M|S1|2") : QStringLiteral("K1/01/M|S1|2|20"));
        // The sum row under the summed columns.
        EXPECT_EQ(lines[3], costless ? QStringLiteral("||2") : QStringLiteral("||2|20"));
        w->close();
    }
}

TEST_F(QueryWindow, RefusesAUserWithoutTheQuerysRightAndFillsADataSetWithoutAWindow)
{
    asCostlessUser();
    test::SharedTestServer().ExecuteAsOwner(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID = 5 AND ID = 2996"));
    LoadUserRights(5);
    try {
        FindQovForm(2000)->Execute({QStringLiteral("QueryId=2996"), QStringLiteral("Show=1")});
        ADD_FAILURE() << "opened";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("您没有执行“明细”的权限"));
    }
    test::SharedTestServer().ExecuteAsOwner(
        QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (5, 2996, -1)"));
    ClientDataSet rows;
    TQueryPublicFrmClass::FillDataSet(
        {QStringLiteral("QueryId=2995"), QStringLiteral("ID_VALUE.Text=K2"), QStringLiteral("RQ=ALL")}, rows);
    ASSERT_EQ(rows.RecordCount(), 1);
    EXPECT_TRUE(rows.FieldByName(u"COST").IsNull());
    EXPECT_EQ(rows.FieldByName(u"QTY").AsInteger(), 4);
}

TEST_F(QueryWindow, SizeGridAndLayoutFile)
{
    Sql(QStringLiteral("DELETE FROM CM_C_ITEM"));
    Sql(QStringLiteral("DELETE FROM CM_C_ORDER"));
    Sql(QStringLiteral("INSERT INTO CM_C_ORDER (C_NAME) VALUES ('上衣')"));
    Sql(QStringLiteral("INSERT INTO CM_C_ITEM (C_NAME, CM_ID, CM_INDEX) VALUES ('上衣', 'S', 1), ('上衣', 'M', 2)"));
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ID_VALUE.Text=K"), QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    w->BuildSizeGrid({QStringLiteral("QTY"), {}, {}}, true);
    ClientDataSet &grid = w->SizeGrid();
    // (K1, 01, S1), (K1, 02, S2), (K2, 01, S1)
    ASSERT_EQ(grid.RecordCount(), 3);
    ASSERT_TRUE(
        grid.Locate(QStringLiteral("ID;DTL_YS"), {Variant(QStringLiteral("K1")), Variant(QStringLiteral("01"))}));
    EXPECT_EQ(grid.FieldByName(u"DTL_CM0").AsInteger(), 1);
    EXPECT_EQ(grid.FieldByName(u"DTL_CM1").AsInteger(), 2);
    EXPECT_EQ(grid.FieldByName(u"QTY").AsInteger(), 3);
    auto *header = static_cast<QueryBandedHeader *>(w->View(TQueryPublicFrm::SizeLevel)->horizontalHeader());
    EXPECT_EQ(header->Captions(header->count() > 3 ? 3 : 0),
              (QStringList{QStringLiteral("数量"), QStringLiteral("S")}));
    // A new run never shows the old grid.
    w->RunQuery();
    EXPECT_FALSE(grid.Active());

    QTableView *detail = w->View(TQueryPublicFrm::DetailLevel);
    detail->setColumnWidth(1, 133);
    detail->horizontalHeader()->moveSection(2, 0);
    const QString file = w->LayoutFile();
    w->close();
    QApplication::processEvents();
    ASSERT_TRUE(QFile::exists(file));
    TQueryPublicFrm *again = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1")});
    ASSERT_NE(again, nullptr);
    QTableView *view = again->View(TQueryPublicFrm::DetailLevel);
    EXPECT_EQ(view->columnWidth(1), 133);
    EXPECT_EQ(view->horizontalHeader()->logicalIndex(0), 2);
    again->RestoreDefaultLayout();
    EXPECT_EQ(view->columnWidth(1), 60);
    EXPECT_EQ(view->horizontalHeader()->logicalIndex(0), 0);
}

// The 二维 view leaves for a workbook as it is shown: each size column under
// its size, and added up under the grid as the quantity is.
TEST_F(QueryWindow, TheSizeGridsWorkbookHasTheSizesAndTheirSums)
{
    Sql(QStringLiteral("DELETE FROM CM_C_ITEM"));
    Sql(QStringLiteral("DELETE FROM CM_C_ORDER"));
    Sql(QStringLiteral("INSERT INTO CM_C_ORDER (C_NAME) VALUES ('上衣')"));
    Sql(QStringLiteral("INSERT INTO CM_C_ITEM (C_NAME, CM_ID, CM_INDEX) VALUES ('上衣', 'S', 1), ('上衣', 'M', 2)"));
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ID_VALUE.Text=K"), QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    w->BuildSizeGrid({QStringLiteral("QTY"), {}, {}}, true);
    // Kept as built: the question to build it again is answered No.
    m_prompts->answer(PromptAnswer::No);
    w->SetCurrentLevel(TQueryPublicFrm::SizeLevel);
    ASSERT_EQ(w->CurrentLevel(), TQueryPublicFrm::SizeLevel);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString file = out.filePath(QStringLiteral("grid.xlsx"));
    w->ExportExcel(file);
    const QStringList rows = workbookRows(file);
    // Title, captions, (K1, 01, S1), (K1, 02, S2), (K2, 01, S1), the sums.
    ASSERT_EQ(rows.size(), 6) << rows.join(u'\n').toStdString();
    const QStringList captions = rows[1].split(u'|');
    const qsizetype small = captions.indexOf(QStringLiteral("S"));
    const qsizetype medium = captions.indexOf(QStringLiteral("M"));
    const qsizetype quantity = captions.indexOf(QStringLiteral("数量"));
    ASSERT_GE(small, 0) << rows[1].toStdString();
    ASSERT_GE(medium, 0) << rows[1].toStdString();
    ASSERT_GE(quantity, 0) << rows[1].toStdString();
    const QStringList sums = rows[5].split(u'|');
    EXPECT_EQ(sums.value(small), QStringLiteral("8"));
    EXPECT_EQ(sums.value(medium), QStringLiteral("2"));
    EXPECT_EQ(sums.value(quantity), QStringLiteral("10"));
}

// Each sum stands under its column whatever the width of the row numbers.
TEST_F(QueryWindow, FooterCellsStandUnderTheirColumns)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    w->SetCurrentLevel(TQueryPublicFrm::DetailLevel);
    QTableView *view = w->View(TQueryPublicFrm::DetailLevel);
    auto *footer = view->parentWidget()->findChild<QTableWidget *>(view->objectName() + QStringLiteral("_Footer"));
    ASSERT_NE(footer, nullptr);
    ASSERT_GT(view->model()->rowCount(), 0);
    QTRY_VERIFY(footer->isVisible());
    ASSERT_TRUE(footer->isVisible());
    int sums = 0;
    for (int c = 0; c < footer->columnCount(); ++c) {
        const QTableWidgetItem *item = footer->item(0, c);
        if (!item || view->isColumnHidden(c))
            continue;
        ++sums;
        const QPoint cell = view->viewport()->mapToGlobal(view->visualRect(view->model()->index(0, c)).topLeft());
        const QPoint sum = footer->viewport()->mapToGlobal(footer->visualItemRect(item).topLeft());
        EXPECT_EQ(sum.x(), cell.x()) << item->text().toStdString();
    }
    EXPECT_GT(sums, 0);
}

// 明细 shows the rows in the server's order until the user sorts by a title.
TEST_F(QueryWindow, TheDetailViewKeepsTheServersOrderUntilSorted)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    w->SetCurrentLevel(TQueryPublicFrm::DetailLevel);
    QTableView *view = w->View(TQueryPublicFrm::DetailLevel);
    ASSERT_TRUE(view->isSortingEnabled());
    ClientDataSet &items = w->Items();
    ASSERT_GT(items.RecordCount(), 2);
    QStringList served;
    for (items.First(); !items.Eof(); items.Next())
        served.append(items.FieldByName(u"ID").AsString());
    const auto shown = [&] {
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out.append(cell(*w, TQueryPublicFrm::DetailLevel, r, 0));
        return out;
    };
    EXPECT_EQ(shown(), served);
    view->sortByColumn(0, Qt::DescendingOrder);
    QStringList descending = served;
    std::sort(descending.begin(), descending.end(), std::greater<>());
    EXPECT_EQ(shown(), descending);
}

// F5 runs the query wherever the focus is, a condition's editor among them.
TEST_F(QueryWindow, F5RunsTheQueryFromAConditionsEditor)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ID_VALUE.Text=K"), QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    ASSERT_EQ(w->Items().RecordCount(), 4);
    for (const char *name : {"ID_VALUE", "RQ_VALUE1", "KIND_VALUE"}) {
        SCOPED_TRACE(name);
        auto *id = w->findChild<QLineEdit *>(QStringLiteral("ID_VALUE"));
        id->clear();
        QTest::keyClicks(id, QString::fromLatin1(std::strcmp(name, "ID_VALUE") == 0 ? "K1/01" : "K2"));
        auto *editor = w->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(editor, nullptr);
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        EXPECT_EQ(w->Items().RecordCount(), std::strcmp(name, "ID_VALUE") == 0 ? 2 : 1);
        id->clear();
        QTest::keyClicks(id, QStringLiteral("K"));
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("QueryButton")), Qt::LeftButton);
        ASSERT_EQ(w->Items().RecordCount(), 4);
    }
}

TEST_F(QueryWindow, DateRangeDialog)
{
    TSelDateRangeFrm d(QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)));
    d.show();
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("Month2")), Qt::LeftButton);
    EXPECT_EQ(d.StartDate(), QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
    EXPECT_EQ(d.EndDate(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)));
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("Quarter3")), Qt::LeftButton);
    EXPECT_EQ(d.EndDate().date(), QDate(2024, 9, 30));
    // An end before the start is refused by Enter as by the button.
    d.findChild<QCalendarWidget *>(QStringLiteral("EndCalendar"))->setSelectedDate(QDate(2024, 1, 1));
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Warning),
              QStringLiteral("日期范围错误-->起始日期大于终止日期 !"));
    d.findChild<QCalendarWidget *>(QStringLiteral("EndCalendar"))->setSelectedDate(QDate(2024, 7, 2));
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(QueryWindow, ChartsDrawAsManyRowsAsTheEditorSays)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2997"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ROWS_VALUE.Text=0")});
    ASSERT_NE(w, nullptr);
    // No rows: back to the data page.
    w->Pages().setCurrentIndex(4);
    EXPECT_EQ(w->Pages().currentIndex(), 0);
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("您没有执行查询或者数据为空，不能查看图表！"));
    w->Query().Conditions().Value(QStringLiteral("ROWS_VALUE"))->SetText(QStringLiteral("100"));
    w->RunQuery();
    for (int page = 1; page <= 7; ++page) {
        w->Pages().setCurrentIndex(page);
        ASSERT_EQ(w->Pages().currentIndex(), page);
        EXPECT_EQ(w->Charts().PointCount(), 30) << page;
    }
    w->findChild<QSpinBox *>(QStringLiteral("ChartRowCount"))->setValue(40);
    EXPECT_EQ(w->Charts().PointCount(), 40);
}

// The click scripts of query 2998 try to write: straight, through a
// database function inside a SELECT, and by opening a module that is no
// query. Each is refused and the table stays empty.
TEST_F(QueryWindow, ClickScriptsWriteNothing)
{
    auto &server = test::SharedTestServer();
    server.ExecuteAsOwner(QStringLiteral("CREATE TABLE IF NOT EXISTS QUERY_WRITES (N integer)"));
    server.ExecuteAsOwner(QStringLiteral("DELETE FROM QUERY_WRITES"));
    server.ExecuteAsOwner(QStringLiteral("CREATE OR REPLACE FUNCTION QUERY_WRITE() RETURNS integer LANGUAGE sql AS "
                                         "'INSERT INTO QUERY_WRITES VALUES (1) RETURNING N'"));
    for (const char *t : {"USERQUERYS", "USERQUERYFIELD"})
        server.ExecuteAsOwner(QStringLiteral("DELETE FROM master.%1 WHERE QUERYNO = 2998").arg(QLatin1String(t)));
    server.ExecuteAsOwner(QStringLiteral("INSERT INTO master.USERQUERYS (DLFS, QUERYNO, QUERYNAME, QUERYSROT, "
                                         "QUERYCHECKGS, QUERYOPENGS) VALUES (1, 2998, '写入', 0, "
                                         "'SELECT 1 AS A, 2 AS B, 3 AS C', '')"));
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYFIELD (DLFS, QUERYNO, FIELDEN, FIELDINDEX, FIELDCN, FIELDWIDTH, DBCLICKGS) VALUES "
        "(1, 2998, 'A', 1, 'A', 60, 'EXECSQL(\"INSERT INTO QUERY_WRITES VALUES (2)\")'), "
        "(1, 2998, 'B', 2, 'B', 60, 'GET_SQLFIELD(\"SELECT QUERY_WRITE() AS N\", \"N\")'), "
        "(1, 2998, 'C', 3, 'C', 60, 'FindQovForm(2000).Execute([\"QueryId=3000\", \"Show=1\"])')"));
    server.ExecuteAsOwner(
        QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) SELECT 5, 2998, -1 WHERE NOT EXISTS "
                       "(SELECT 1 FROM RIGHTSITM WHERE USERID = 5 AND ID = 2998)"));
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2998"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")});
    ASSERT_NE(w, nullptr);
    w->SetCurrentLevel(TQueryPublicFrm::DetailLevel);
    ASSERT_EQ(w->View(TQueryPublicFrm::DetailLevel)->model()->rowCount(), 1);
    const QString refused[] = {QStringLiteral("不能调用EXECSQL"), QStringLiteral("read-only"),
                               QStringLiteral("只能打开编号在2000到2999之间的查询")};
    for (int column = 0; column < 3; ++column) {
        try {
            w->ClickCell(TQueryPublicFrm::DetailLevel, 0, column);
            ADD_FAILURE() << "column " << column << " ran";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().contains(refused[column])) << qPrintable(e.message());
        }
    }
    EXPECT_EQ(GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS N FROM QUERY_WRITES"), QStringLiteral("N")).toInt(), 0);
}

// The full client's scripts split goods IDs.
TEST_F(QueryWindow, ScriptsSplitGoodsIds)
{
    registerGoodsIdScriptFunction();
    TQovScript script(QStringLiteral("查询2995"),
                      QStringLiteral("var parts = [GET_VQSEEK('A/RED/M', 2), GET_VQSEEK('A/RED/M', 0), "
                                     "GET_VQSEEK('A/RED/M', 1)].join('|');"),
                      ScriptAccess::ReadOnlyOpensQueries);
    ASSERT_TRUE(script.Run()) << qPrintable(script.LastError());
    EXPECT_EQ(script.Engine().globalObject().property(QStringLiteral("parts")).toString(), QStringLiteral("M|A|RED"));
}

// A condition's edit carries the value behind its text, both ways.
TEST_F(QueryWindow, ConditionEditsCarryTheValueBehindTheirText)
{
    TQueryPublicFrm *w =
        open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("NOTE_VALUE.Bak_Text=3,12"),
              QStringLiteral("NOTE_VALUE.Text=甲店,乙店")});
    ASSERT_NE(w, nullptr);
    auto *edit = w->findChild<TQOV_DBEditEh *>(QStringLiteral("NOTE_VALUE"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->BakText(), QStringLiteral("3,12"));
    EXPECT_EQ(edit->text(), QStringLiteral("甲店,乙店"));
    edit->SetBakText(QStringLiteral("5"));
    EXPECT_EQ(w->Query().Conditions().Value(QStringLiteral("NOTE_VALUE"))->BakText(), QStringLiteral("5"));
    w->Query().Conditions().Value(QStringLiteral("NOTE_VALUE"))->SetBakText(QStringLiteral("-1"));
    EXPECT_EQ(edit->BakText(), QStringLiteral("-1"));
}

// A query without size columns opens on its rows without a word; a run that
// fails leaves no rows of the run before it.
TEST_F(QueryWindow, OpensQuietlyAndAFailedRunLeavesEmptyViews)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2997"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ROWS_VALUE.Text=3")});
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << m_prompts->askedTexts().join(u'|').toStdString();
    EXPECT_EQ(w->CurrentLevel(), TQueryPublicFrm::DetailLevel);
    ASSERT_EQ(w->View(TQueryPublicFrm::DetailLevel)->model()->rowCount(), 3);
    w->Query().Conditions().Value(QStringLiteral("ROWS_VALUE"))->SetText(QStringLiteral("x"));
    EXPECT_THROW(w->RunQuery(), Exception);
    EXPECT_EQ(w->Items().RecordCount(), 0);
    EXPECT_EQ(w->View(TQueryPublicFrm::DetailLevel)->model()->rowCount(), 0);
}

// Ctrl+F finds a goods code in the view that is current: 明细, or 数据 with
// its style rows; in 二维 there is no 查找. (Goods codes are character
// columns: the dialog leaves memo columns out.)
TEST_F(QueryWindow, FindLocatesAGoodsCodeInTheDetailAndDataViews)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ID_VALUE.Text=K"), QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    const auto find = [&](TQueryPublicFrm::Level L, const QString &Code) {
        w->SetCurrentLevel(L);
        QTableView *view = w->View(L);
        view->setFocus();
        QString title;
        WhenShown(QStringLiteral("FrmCxLocateDlg"), [&](QWidget *d) {
            // The goods column, wherever the saved layout put it.
            auto *fields = d->findChild<QComboBox *>(QStringLiteral("cbFields"));
            const int goods = fields->findText(QStringLiteral("商品"));
            fields->setCurrentIndex(goods);
            Q_EMIT fields->activated(goods);
            title = fields->currentText();
            d->findChild<QLineEdit *>(QStringLiteral("edValue"))->setText(Code);
            d->findChild<QPushButton *>(QStringLiteral("btNext"))->click();
            d->findChild<QPushButton *>(QStringLiteral("btClose"))->click();
        });
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(title, QStringLiteral("商品"));
        const QModelIndex at = view->currentIndex();
        return at.isValid() ? view->model()->index(at.row(), 0).data().toString() : QString();
    };
    EXPECT_EQ(find(TQueryPublicFrm::DetailLevel, QStringLiteral("K1/02")), QStringLiteral("K1/02/S"));
    EXPECT_EQ(find(TQueryPublicFrm::DataLevel, QStringLiteral("K2")), QStringLiteral("K2"));

    QAction *findAction = nullptr;
    for (QAction *a : w->findChild<QMenu *>(QStringLiteral("POPUPMENU"))->actions()) {
        if (a->text() == QStringLiteral("查找"))
            findAction = a;
    }
    ASSERT_NE(findAction, nullptr);
    EXPECT_TRUE(findAction->isVisible());
    WhenShown(QStringLiteral("FrmVqgeSet"), [](QWidget *d) { static_cast<QDialog *>(d)->accept(); });
    w->SetCurrentLevel(TQueryPublicFrm::SizeLevel);
    ASSERT_EQ(w->CurrentLevel(), TQueryPublicFrm::SizeLevel);
    EXPECT_FALSE(findAction->isVisible());
}

namespace {

QStringList rowsOf(const QAbstractItemModel &Model)
{
    QStringList rows;
    for (int r = 0; r < Model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < Model.columnCount(); ++c)
            cells.append(Model.index(r, c).data().toString());
        rows.append(cells.join(u'|'));
    }
    return rows;
}

} // namespace

// A column title dropped into the group-by box groups the rows: a group row
// with its count, the group's rows, a footer with its sums. The filter row
// narrows every sum; hiding the box ungroups.
TEST_F(QueryWindow, GroupsByPartnerWithGroupFootersAndFiltersByColumn)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2994"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")});
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->CurrentLevel(), TQueryPublicFrm::DetailLevel);
    QTableView *view = w->View(TQueryPublicFrm::DetailLevel);
    EXPECT_TRUE(view->toolTip().contains(QStringLiteral("在标题点击鼠标右键可以进行分组")));
    QueryGroupBox *box = w->GroupBox(TQueryPublicFrm::DetailLevel);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isVisible());
    w->findChild<QCheckBox *>(QStringLiteral("GroupCheck"))->setChecked(true);
    ASSERT_TRUE(box->isVisible());

    QMimeData mime;
    mime.setData(QLatin1String(QueryGroupBox::MimeType), QByteArrayLiteral("CUSTNO"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
    EXPECT_EQ(box->Fields(), QStringList{QStringLiteral("CUSTNO")});

    // Groups in the order of their values, each row where the result had it.
    EXPECT_EQ(rowsOf(*view->model()),
              (QStringList{QStringLiteral("往来单位：丙公司  记录行:1|||"), QStringLiteral("丙公司|K1/02/S|4|1.00"),
                           QStringLiteral("||4|1.00"), QStringLiteral("往来单位：乙公司  记录行:2|||"),
                           QStringLiteral("乙公司|K1/01/M|2|20.50"), QStringLiteral("乙公司|K2/02/M|5|2.00"),
                           QStringLiteral("||7|22.50"), QStringLiteral("往来单位：甲公司  记录行:2|||"),
                           QStringLiteral("甲公司|K1/01/S|1|10.00"), QStringLiteral("甲公司|K2/01/S|3|30.25"),
                           QStringLiteral("||4|40.25")}));
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("AMOUNT")), QStringLiteral("63.75"));
    // A click on a group row runs nothing; the status counts result rows.
    w->ClickCell(TQueryPublicFrm::DetailLevel, 0, 0);
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("StatusCount"))->text(), QStringLiteral("5"));

    w->findChild<QCheckBox *>(QStringLiteral("FilterCheck"))->setChecked(true);
    QueryFilterBar &filter = w->Filter(TQueryPublicFrm::DetailLevel);
    ASSERT_TRUE(filter.Row()->isVisible());
    ASSERT_NE(filter.Row()->cellWidget(0, 3), nullptr);
    filter.SetFilter(3, QStringLiteral(">5"));
    filter.SetFilter(1, QStringLiteral("k*"));
    EXPECT_EQ(rowsOf(*view->model()),
              (QStringList{QStringLiteral("往来单位：乙公司  记录行:1|||"), QStringLiteral("乙公司|K1/01/M|2|20.50"),
                           QStringLiteral("||2|20.50"), QStringLiteral("往来单位：甲公司  记录行:2|||"),
                           QStringLiteral("甲公司|K1/01/S|1|10.00"), QStringLiteral("甲公司|K2/01/S|3|30.25"),
                           QStringLiteral("||4|40.25")}));
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("AMOUNT")), QStringLiteral("60.75"));
    EXPECT_EQ(filter.Text(), QStringLiteral("商品 k* 并且 金额 >5"));
    EXPECT_EQ(filter.Box()->findChild<QLabel *>(QStringLiteral("FilterText"))->text(), filter.Text());

    w->findChild<QCheckBox *>(QStringLiteral("GroupCheck"))->setChecked(false);
    EXPECT_EQ(view->model()->rowCount(), 3);
    w->findChild<QCheckBox *>(QStringLiteral("FilterCheck"))->setChecked(false);
    EXPECT_EQ(view->model()->rowCount(), 5);
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("AMOUNT")), QStringLiteral("63.75"));
}

namespace {

// The window's print button through the preview into Pdf, read back as text
// (pages split by form feeds).
QString printedText(TQueryPublicFrm &W, const QString &PdfToText, const QString &Pdf)
{
    WhenShown(QStringLiteral("QueryPrintPreview"), [Pdf](QWidget *d) {
        auto *preview = static_cast<QPrintPreviewDialog *>(d);
        preview->printer()->setOutputFormat(QPrinter::PdfFormat);
        preview->printer()->setOutputFileName(Pdf);
        preview->findChild<QPrintPreviewWidget *>()->print();
        preview->accept();
    });
    QTest::mouseClick(W.findChild<QPushButton *>(QStringLiteral("PrintButton")), Qt::LeftButton);
    QProcess p;
    p.start(PdfToText, {QStringLiteral("-layout"), Pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// 界面打印管理器 prints the view as it is shown: sorted, filtered, grouped
// with the group footers, and the chart on a chart page.
TEST_F(QueryWindow, GridPrintShowsTheRowsAsTheViewDoes)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2994"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")});
    ASSERT_NE(w, nullptr);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const auto print = [&](const QString &Name) { return printedText(*w, pdftotext, out.filePath(Name)); };
    QTableView *view = w->View(TQueryPublicFrm::DetailLevel);
    view->sortByColumn(3, Qt::DescendingOrder);
    w->findChild<QCheckBox *>(QStringLiteral("FilterCheck"))->setChecked(true);
    w->Filter(TQueryPublicFrm::DetailLevel).SetFilter(3, QStringLiteral(">=2"));
    QString text = print(QStringLiteral("sorted.pdf"));
    QStringList goods;
    for (const QString &line : text.split(u'\n')) {
        const qsizetype at = line.indexOf(QStringLiteral("K"));
        if (at >= 0 && line.contains(u'/'))
            goods.append(line.mid(at, 7));
    }
    EXPECT_EQ(goods,
              (QStringList{QStringLiteral("K2/01/S"), QStringLiteral("K1/01/M"), QStringLiteral("K1/01/S"),
                           QStringLiteral("K2/02/M")}))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("金额 >=2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("62.75"))) << text.toStdString();

    w->findChild<QCheckBox *>(QStringLiteral("GroupCheck"))->setChecked(true);
    w->GroupBox(TQueryPublicFrm::DetailLevel)->SetFields({QStringLiteral("CUSTNO")});
    text = print(QStringLiteral("grouped.pdf"));
    const qsizetype yi = text.indexOf(QStringLiteral("往来单位：乙公司"));
    const qsizetype jia = text.indexOf(QStringLiteral("往来单位：甲公司"));
    ASSERT_GE(yi, 0) << text.toStdString();
    ASSERT_GT(jia, yi) << text.toStdString();
    EXPECT_TRUE(text.mid(yi, jia - yi).contains(QStringLiteral("22.50"))) << text.toStdString();
    EXPECT_TRUE(text.mid(jia).contains(QStringLiteral("40.25"))) << text.toStdString();

    w->Pages().setCurrentIndex(2);
    ASSERT_EQ(w->Pages().currentIndex(), 2);
    print(QStringLiteral("chart.pdf"));
    const QString chart = out.filePath(QStringLiteral("chart.pdf"));
    EXPECT_GT(QFile(chart).size(), 1000);
}

// A view longer than a page: every page has the window's caption at its
// head, the maker and the date at its foot and the column titles; the
// summary heads the first page only; no row is lost or printed twice at a
// page break. The status bar counts the pages as they are built.
TEST_F(QueryWindow, GridPrintRepeatsCaptionAndMakerOnEveryPage)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const int count = 150;
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2997"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ROWS_VALUE.Text=%1").arg(count)});
    ASSERT_NE(w, nullptr);
    auto *status = w->findChild<QLabel *>(QStringLiteral("StatusProgress"));
    ASSERT_NE(status, nullptr);
    QStringList shown;
    QObject::connect(w, &TQueryPublicFrm::ProgressShown, w, [&](const QString &Text) {
        EXPECT_EQ(status->text(), Text);
        shown.append(Text);
    });
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString text = printedText(*w, pdftotext, out.filePath(QStringLiteral("long.pdf")));
    QStringList pages = text.split(u'\f');
    while (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    ASSERT_GE(pages.size(), 3) << text.toStdString();

    const QString maker = QStringLiteral("制表人：")
        + GETVALUE(QStringLiteral("Users"), QStringLiteral("Nbr"), QStringLiteral("UserId"),
                   {Variant(Session().PUB_UserId)})
              .toString();
    const QRegularExpression titles(QStringLiteral("^\\s*数\\s+行\\s*$"), QRegularExpression::MultilineOption);
    const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s+r(\\d+)\\s*$"), QRegularExpression::MultilineOption);
    std::vector<int> printed;
    for (int p = 0; p < pages.size(); ++p) {
        const QString &page = pages.at(p);
        const QStringList lines = page.trimmed().split(u'\n');
        EXPECT_EQ(lines.first().trimmed(), w->windowTitle()) << p << page.toStdString();
        EXPECT_TRUE(lines.last().contains(maker)) << p << page.toStdString();
        EXPECT_TRUE(lines.last().contains(QStringLiteral("制表日期："))) << p << page.toStdString();
        EXPECT_TRUE(titles.match(page).hasMatch()) << p << page.toStdString();
        EXPECT_EQ(page.contains(QStringLiteral("行数：%1").arg(count)), p == 0) << p << page.toStdString();
        for (auto m = row.globalMatch(page); m.hasNext();) {
            const QRegularExpressionMatch r = m.next();
            EXPECT_EQ(r.captured(1), r.captured(2));
            printed.push_back(r.captured(1).toInt());
        }
    }
    std::vector<int> expected(count);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(printed, expected);

    // Preview and printing each build the pages, counting up to 100%, then
    // clear the panel.
    ASSERT_FALSE(shown.isEmpty());
    const QRegularExpression percent(QStringLiteral("^正在整理打印数据\\.\\.\\.(\\d+)%$"));
    int last = 0;
    int builds = 0;
    for (const QString &t : shown) {
        if (t.isEmpty()) {
            EXPECT_EQ(last, 100);
            ++builds;
            last = 0;
            continue;
        }
        const QRegularExpressionMatch m = percent.match(t);
        ASSERT_TRUE(m.hasMatch()) << t.toStdString();
        EXPECT_GT(m.captured(1).toInt(), last) << t.toStdString();
        last = m.captured(1).toInt();
    }
    EXPECT_GE(builds, 1);
    EXPECT_TRUE(shown.back().isEmpty());
    EXPECT_TRUE(status->text().isEmpty());
}

// Enter in a condition edit is its picker button's shortcut; the button is
// the edit's own, so a script may take over its click.
TEST_F(QueryWindow, EnterClicksTheConditionsPickerAndScriptsMayTakeItOver)
{
    // 2992 has no company condition: its store picker says so.
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2992"), QStringLiteral("Show=1")});
    ASSERT_NE(w, nullptr);
    auto *edit = w->findChild<TQOV_DBEditEh *>(QStringLiteral("STORE_VALUE"));
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->ButtonCount(), 1);
    EXPECT_EQ(edit->Button(0)->ShortCut(), KeySequenceToShortCut(QKeySequence(Qt::Key_Return)));
    const QString refusal = QStringLiteral("这个报表没有公司条件。不能选择库房");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), refusal);
    ASSERT_TRUE(w->Query().Script().EvaluateQuiet(
        QStringLiteral("STORE_VALUE.EditButtons[0].OnClick = function(Sender, Handled) {"
                       " STORE_VALUE.Text = 'by script'; Handled.value = true; };"),
        QStringLiteral("t")))
        << qPrintable(w->Query().Script().LastError());
    m_prompts->clear();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << m_prompts->askedTexts().join(u'|').toStdString();
    EXPECT_EQ(edit->text(), QStringLiteral("by script"));
}

#include "QueryWindowTest.moc"

// What the open script or a click script gives a column is drawn: the
// cells' colour and alignment, the footer's kind, a title that sorts as a
// button; number editors and the enumeration names are there for scripts.
TEST_F(QueryWindow, ColumnLooksScriptsSetAreDrawn)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2994"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")});
    ASSERT_NE(w, nullptr);
    TQovScript &script = w->Query().Script();
    ASSERT_TRUE(script.EvaluateQuiet(
        QStringLiteral("var c = QOV_DBGRID1.Columns.FINDFIELDNAME('AMOUNT');"
                       "c.Color = clRed; c.Alignment = taCenter; c.Footer.ValueType = fvtAvg;"
                       "QOV_DBGRID1.Columns.FINDFIELDNAME('ID').Footer.ValueType = fvtCount;"
                       "QOV_DBGRID1.Columns.FINDFIELDNAME('QTY').Footer.ValueType = fvtNon;"
                       "var styles = [ebsDropDownEh, ebsEllipsisEh, ebsMinusEh, fvtStaticText].join(',');"),
        QStringLiteral("t")))
        << qPrintable(script.LastError());
    EXPECT_EQ(script.Engine().globalObject().property(QStringLiteral("styles")).toString(), QStringLiteral("0,1,5,5"));
    QTableView *view = w->View(TQueryPublicFrm::DetailLevel);
    const QModelIndex amount = view->model()->index(0, 3);
    EXPECT_EQ(amount.data(Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_TRUE(amount.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHCenter);
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("AMOUNT")), QStringLiteral("12.75"));
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("ID")), QStringLiteral("5"));
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("QTY")), QString());
    // Kept over a new run.
    w->RunQuery();
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("AMOUNT")), QStringLiteral("12.75"));
    // A static footer shows the text the script gives it.
    ASSERT_TRUE(script.EvaluateQuiet(QStringLiteral("var q = QOV_DBGRID1.Columns.FINDFIELDNAME('QTY');"
                                                    "q.Footer.ValueType = fvtStaticText; q.Footer.Value = '小计';"),
                                     QStringLiteral("t")))
        << qPrintable(script.LastError());
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("QTY")), QStringLiteral("小计"));

    // 2997 sorts by no title; a title button does.
    TQueryPublicFrm *rows = open({QStringLiteral("QueryId=2997"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                                  QStringLiteral("ROWS_VALUE.Text=3")});
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(rows->Query().Script().EvaluateQuiet(
        QStringLiteral("QOV_DBGRID1.Columns.FINDFIELDNAME('N').Title.TitleButton = true;"), QStringLiteral("t")));
    QTableView *grid = rows->View(TQueryPublicFrm::DetailLevel);
    QHeaderView *header = grid->horizontalHeader();
    int n = 0; // the column of N
    while (n < grid->model()->columnCount() && grid->model()->headerData(n, Qt::Horizontal) != QStringLiteral("数"))
        ++n;
    // The title button looks like one: underlined, with a hint; others not.
    EXPECT_TRUE(grid->model()->headerData(n, Qt::Horizontal, Qt::FontRole).value<QFont>().underline());
    EXPECT_FALSE(grid->model()->headerData(n, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty());
    EXPECT_FALSE(grid->model()->headerData(n == 0 ? 1 : 0, Qt::Horizontal, Qt::FontRole).value<QFont>().underline());
    const QPoint at(header->sectionViewportPosition(n) + header->sectionSize(n) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(grid->model()->index(0, n).data().toString(), QStringLiteral("3"));

    QSpinBox spin;
    spin.setRange(0, 100);
    script.AddControl(QStringLiteral("SPIN"), &spin);
    ASSERT_TRUE(script.EvaluateQuiet(QStringLiteral("SPIN.Value = SPIN.Value + 40;"), QStringLiteral("t")));
    EXPECT_EQ(spin.value(), 40);
}
