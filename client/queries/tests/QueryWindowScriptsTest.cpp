/*
 * Runs scripts against open query windows and checks both what they are refused and what they can
 * change. The first test stores a query of its own in the server's database with the owner's
 * rights, then clicks its cells through the client. The others evaluate scripts directly and read
 * the effect back from script globals, model roles, footer texts and a spin box. Scripts reach the
 * grid by the name QOV_DBGRID1 and its columns by field name, while the checks address the same
 * columns by position or caption.
 */
#include "client/core/RequestFunctions.h"
#include "client/queries/tests/QueryWindowFixture.h"
#include "client/queries/TQueryPublicFrm.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/ClientLookups.h"
#include "client/widgets/QovFormRegistry.h"
#include "foundation/Exception.h"
#include "server/tests/TestServer.h"

#include <QFont>
#include <QHeaderView>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

// The query window's scripts: click scripts that may not write, the goods-ID
// functions, the looks a script gives a column.

using namespace quendix;
using quendix::test::QueryWindow;

// The click scripts of query 2998 try to write: straight, through a
// database function inside a SELECT, and by opening a module that is no
// query. Each is refused and the table stays empty.
TEST_F(QueryWindow, ClickScriptsWriteNothing)
{
    auto &server = test::SharedTestServer();
    server.ExecuteAsOwner(QStringLiteral("CREATE TABLE IF NOT EXISTS QUERY_WRITES (N integer)"));
    server.ExecuteAsOwner(QStringLiteral("DELETE FROM QUERY_WRITES"));
    // A SELECT that calls this function looks harmless as text and still inserts a row, so a check
    // of the statement's wording would not catch it. The refusal expected for it is the database's
    // own "read-only" error.
    server.ExecuteAsOwner(QStringLiteral("CREATE OR REPLACE FUNCTION QUERY_WRITE() RETURNS integer LANGUAGE sql AS "
                                         "'INSERT INTO QUERY_WRITES VALUES (1) RETURNING N'"));
    // Any definition of query 2998 already there is removed, so that the one inserted below is the
    // only one.
    for (const char *t : {"USERQUERYS", "USERQUERYFIELD"})
        server.ExecuteAsOwner(QStringLiteral("DELETE FROM master.%1 WHERE QUERYNO = 2998").arg(QLatin1String(t)));
    server.ExecuteAsOwner(QStringLiteral("INSERT INTO master.USERQUERYS (DLFS, QUERYNO, QUERYNAME, QUERYSROT, "
                                         "QUERYCHECKGS, QUERYOPENGS) VALUES (1, 2998, '写入', 0, "
                                         "'SELECT 1 AS A, 2 AS B, 3 AS C', '')"));
    // One way of writing for each column. Their order A, B, C has to match the list of refusals
    // that the loop below indexes by column.
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYFIELD (DLFS, QUERYNO, FIELDEN, FIELDINDEX, FIELDCN, FIELDWIDTH, DBCLICKGS) VALUES "
        "(1, 2998, 'A', 1, 'A', 60, 'EXECSQL(\"INSERT INTO QUERY_WRITES VALUES (2)\")'), "
        "(1, 2998, 'B', 2, 'B', 60, 'GET_SQLFIELD(\"SELECT QUERY_WRITE() AS N\", \"N\")'), "
        "(1, 2998, 'C', 3, 'C', 60, 'FindQovForm(2000).Execute([\"QueryId=3000\", \"Show=1\"])')"));
    // The right is added only where it is missing, so a repeated run makes no duplicate.
    server.ExecuteAsOwner(
        QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) SELECT 5, 2998, -1 WHERE NOT EXISTS "
                       "(SELECT 1 FROM RIGHTSITM WHERE USERID = 5 AND ID = 2998)"));
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2998"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")});
    ASSERT_NE(w, nullptr);
    w->SetCurrentLevel(TQueryPublicFrm::DetailLevel);
    ASSERT_EQ(w->View(TQueryPublicFrm::DetailLevel)->model()->rowCount(), 1);
    // The refusals come from different places: the script function by its name, the database, and
    // the range of query numbers, for which 3000 is the first number too high.
    const QString refused[] = {QStringLiteral("不能调用EXECSQL"), QStringLiteral("read-only"),
                               QStringLiteral("只能打开编号在2000到2999之间的查询")};
    for (int column = 0; column < 3; ++column) {
        try {
            // The script's error reaches the caller as an exception, so the next line is reached
            // only when a click was not refused.
            w->ClickCell(TQueryPublicFrm::DetailLevel, 0, column);
            ADD_FAILURE() << "column " << column << " ran";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().contains(refused[column])) << qPrintable(e.message());
        }
    }
    // A refusal message alone does not prove that nothing was stored, so the table is counted as
    // well.
    EXPECT_EQ(GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS N FROM QUERY_WRITES"), QStringLiteral("N")).toInt(), 0);
}

// The full client's scripts split goods IDs.
TEST_F(QueryWindow, ScriptsSplitGoodsIds)
{
    // Has to come before Run, as the script calls GET_VQSEEK.
    registerGoodsIdScriptFunction();
    // The parts between the slashes count from 0. They are asked for out of order (2, 0, 1), so
    // that a function which ignored the index could not give M|A|RED.
    TQovScript script(QStringLiteral("查询2995"),
                      QStringLiteral("var parts = [GET_VQSEEK('A/RED/M', 2), GET_VQSEEK('A/RED/M', 0), "
                                     "GET_VQSEEK('A/RED/M', 1)].join('|');"),
                      ScriptAccess::ReadOnlyOpensQueries);
    ASSERT_TRUE(script.Run()) << qPrintable(script.LastError());
    EXPECT_EQ(script.Engine().globalObject().property(QStringLiteral("parts")).toString(), QStringLiteral("M|A|RED"));
}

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
    // The names reach the script as plain numbers; ebsMinusEh and fvtStaticText share the value 5.
    EXPECT_EQ(script.Engine().globalObject().property(QStringLiteral("styles")).toString(), QStringLiteral("0,1,5,5"));
    QTableView *view = w->View(TQueryPublicFrm::DetailLevel);
    const QModelIndex amount = view->model()->index(0, 3);
    EXPECT_EQ(amount.data(Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_TRUE(amount.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHCenter);
    // The average of the five amounts: 63.75 / 5 = 12.75. The count for ID is 5, and a column set
    // to fvtNon has an empty footer.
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
    // Found by its caption; without a match n ends at the column count and the checks below fail.
    int n = 0; // the column of N
    while (n < grid->model()->columnCount() && grid->model()->headerData(n, Qt::Horizontal) != QStringLiteral("数"))
        ++n;
    // The title button looks like one: underlined, with a hint; others not.
    EXPECT_TRUE(grid->model()->headerData(n, Qt::Horizontal, Qt::FontRole).value<QFont>().underline());
    EXPECT_FALSE(grid->model()->headerData(n, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty());
    EXPECT_FALSE(grid->model()->headerData(n == 0 ? 1 : 0, Qt::Horizontal, Qt::FontRole).value<QFont>().underline());
    // Aims at the middle of the title, clear of the edges where a press would resize the column.
    const QPoint at(header->sectionViewportPosition(n) + header->sectionSize(n) / 2, header->height() / 2);
    // The first click sorts upwards and the second downwards, so the highest of the three rows
    // ends on top.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(grid->model()->index(0, n).data().toString(), QStringLiteral("3"));

    // The spin box starts at 0, so a result of 40 shows that the script both read and set its
    // value.
    QSpinBox spin;
    spin.setRange(0, 100);
    script.AddControl(QStringLiteral("SPIN"), &spin);
    ASSERT_TRUE(script.EvaluateQuiet(QStringLiteral("SPIN.Value = SPIN.Value + 40;"), QStringLiteral("t")));
    EXPECT_EQ(spin.value(), 40);
}
