/*
 * Drives the query designer window with keys, clicks and typed cells, then reads the catalogue
 * tables by SQL to see what was really stored. The designer has three grids: the queries, and the
 * columns and conditions of the current query, which are stored under its QUERYNO. The fixture
 * opens the window through the form registry, supplies answers to prompts and keeps error texts
 * for lastError(). Answers and editor steps have to be set up before the click or key that needs
 * them. SetUp and TearDown clear rows, windows and session values, because the tests share one
 * server and one session.
 */
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/queries/QueryConditionPanel.h"
#include "client/queries/QueryConditionValue.h"
#include "client/queries/QueryDesignGrid.h"
#include "client/queries/QueryModules.h"
#include "client/queries/TQueryPublicFrm.h"
#include "client/queries/TQueryToolFrm.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/TFmDBHead1.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/tests/PickerServerFixture.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "server/tests/TestServer.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Messages in failures as text.
static void PrintTo(const QString &Text, std::ostream *Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

using namespace quendix;
using quendix::test::PickerServerTest;

namespace {

// The statement must name its result column N, as that is the field read here.
int catalogueInt(const QString &Sql)
{
    return GET_SQLFIELD(Sql, QStringLiteral("N"), 1, true).toInt();
}

// Counts the rows stored for a query number on the server, independent of what the grids currently
// show.
int rowsOf(const char *Table, int QueryNo)
{
    return catalogueInt(QStringLiteral("SELECT COUNT(*) AS N FROM master.%1 WHERE DLFS=1 AND QUERYNO=%2")
                            .arg(QLatin1String(Table))
                            .arg(QueryNo));
}

// Fixture for the designer tests. Its helpers act through the widgets as a user would, so that key
// handling, row checks and prompts take part, and the tests then compare the catalogue with the
// grids.
class QueryTool : public PickerServerTest
{
protected:
    // Static and not virtual, so it hides the base function and has to call it. The modules are
    // registered once for the suite; without that, open() would not find module 247.
    static void SetUpTestSuite()
    {
        PickerServerTest::SetUpTestSuite();
        registerQueryModules();
    }

    void SetUp() override
    {
        PickerServerTest::SetUp();
        auto &server = test::SharedTestServer();
        // Numbers outside 2000-2999 are cleared as well: a test expects no rows under 1999 and
        // 3000, and a leftover one would make it fail.
        for (const char *t : {"USERQUERYS", "USERQUERYFIELD", "USERQUERYWHERE"})
            server.ExecuteAsOwner(QStringLiteral("DELETE FROM master.%1 WHERE QUERYNO IN (1999, 2000, 2999, 3000, 3001)"
                                                 " OR QUERYNO BETWEEN 2950 AND 2959")
                                      .arg(QLatin1String(t)));
    }

    void TearDown() override
    {
        // Qt returns the list by value, so closing windows does not disturb the loop.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<TQueryToolFrm *>(w)) {
                // Edits are dropped first, so that a test which stopped halfway does not close the
                // window with a row still in edit.
                for (QueryDesignGrid *g : {&d->Queries(), &d->Columns(), &d->Conditions()})
                    g->CancelRow();
                d->close();
            }
            if (qobject_cast<TQueryPublicFrm *>(w))
                w->close();
        }
        // Lets events posted by the closing windows run while the session values are still those
        // of the test.
        QApplication::processEvents();
        CloseUserRights();
        // The rights test switches to user 5; the tests after it expect user 1 again.
        UpdateSession([](SessionValues &s) {
            s.PUB_UserId = 1;
            s.PUB_RightsUserId = 1;
        });
        PickerServerTest::TearDown();
    }

    // Query 2950 with two columns and two conditions (the second of type 33).
    static void writeQuery()
    {
        auto &server = test::SharedTestServer();
        // 2952 is the bystander: its number is the one already in use, and its rows must survive
        // changes to 2950. The two differ in QUERYSROT, which the sort box test relies on.
        server.ExecuteAsOwner(QStringLiteral("INSERT INTO master.USERQUERYS (DLFS, QUERYNO, QUERYNAME, QUERYSROT, "
                                             "QUERYCHECKGS) VALUES (1, 2950, '旧号', 1, 'SELECT 1 AS A'), "
                                             "(1, 2952, '别的', 0, 'SELECT 1 AS A')"));
        server.ExecuteAsOwner(QStringLiteral("INSERT INTO master.USERQUERYFIELD (DLFS, QUERYNO, FIELDEN, FIELDINDEX, "
                                             "FIELDCN) VALUES (1, 2950, 'A', 1, '甲'), (1, 2950, 'B', 2, '乙'), "
                                             "(1, 2952, 'A', 1, '甲')"));
        // Type 33 is written straight into the table because the designer refuses to save a row
        // with it.
        server.ExecuteAsOwner(QStringLiteral("INSERT INTO master.USERQUERYWHERE (DLFS, QUERYNO, WHERE_NAME, "
                                             "WHERE_INDEX, WHERE_TYPE, WHERE_CN) VALUES (1, 2950, 'X', 1, 0, '条件'), "
                                             "(1, 2950, 'BAD', 2, 33, '坏的')"));
    }

    // Opens the designer the way a menu item does and returns its window, or null after recording
    // a failure, so callers assert the result before using it. Execute() throws when the user
    // lacks the right.
    TQueryToolFrm *open()
    {
        const TCustomQovFormClass *c = FindQovForm(247);
        if (!c) {
            // ADD_FAILURE is used because the ASSERT macros return without a value and so do not
            // compile in a function that returns a pointer.
            ADD_FAILURE() << "module 247 is not registered";
            return nullptr;
        }
        c->Execute({});
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *d = qobject_cast<TQueryToolFrm *>(w);
            // The visibility check passes over a designer that has been closed but still exists.
            if (d && d->isVisible())
                return d;
        }
        ADD_FAILURE() << "no designer window";
        return nullptr;
    }

    // Makes the grid row with Value in Field current, as a click would.
    static bool selectRow(QueryDesignGrid &Grid, const QString &Field, const QString &Value)
    {
        ClientDataSet &rows = Grid.DataSet();
        for (int r = 0; r < rows.RecordCount(); ++r) {
            QString v;
            // FieldByName reads row r inside the callback, so the value is copied out before the
            // callback ends.
            rows.ReadRow(r, [&] { v = rows.FieldByName(Field).AsString(); });
            if (v == Value) {
                Grid.Grid()->setCurrentIndex(Grid.Grid()->model()->index(r, 0));
                // Model rows count from 0 and RecNo from 1. The comparison also returns false when
                // the dataset did not follow the grid, for instance because the row being left
                // could not be saved.
                return rows.RecNo() == r + 1;
            }
        }
        return false;
    }

    // Index of Field in the dataset's current row. The column is looked up by field name, so the
    // helper does not depend on the order of the columns. When there is no such column, a failure
    // is recorded and the index is invalid.
    static QModelIndex cell(QueryDesignGrid &Grid, const QString &Field)
    {
        QTableView *g = Grid.Grid();
        for (int c = 0; c < g->model()->columnCount(); ++c)
            if (Grid.FieldOfColumn(c).compare(Field, Qt::CaseInsensitive) == 0)
                return g->model()->index(Grid.DataSet().RecNo() - 1, c);
        ADD_FAILURE() << "no column " << Field.toStdString();
        return {};
    }

    // Types Text into the current row's cell as a user would.
    static void typeCell(QueryDesignGrid &Grid, const QString &Field, const QString &Text)
    {
        QTableView *g = Grid.Grid();
        const QModelIndex index = cell(Grid, Field);
        // The cell is made current before editing starts, so moving there from another grid's
        // unsaved row has its usual effects.
        g->setCurrentIndex(index);
        g->edit(index);
        QLineEdit *editor = nullptr;
        // An editor closed earlier may still be among the children, so the visible one is taken.
        for (QLineEdit *w : g->findChildren<QLineEdit *>(QStringLiteral("CellEditor")))
            if (w->isVisible())
                editor = w;
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_NE(editor, nullptr) << Field.toStdString();
        // Replaces the whole content of the cell. The Return that follows ends the cell's edit and
        // leaves the row unsaved; a second Return on the grid, or its Post button, saves the row.
        editor->setText(Text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The cell is written and its editor closed from the event loop.
        QApplication::processEvents();
    }

    static void click(QWidget *Window, const char *Name)
    {
        // Looks for any kind of button by object name, which lets the same helper toggle the sort
        // check box.
        auto *b = Window->findChild<QAbstractButton *>(QString::fromLatin1(Name));
        ASSERT_NE(b, nullptr) << Name;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Types into the script editor and saves it.
    void saveInEditor(const QString &Text)
    {
        // Answers the question about saving that Escape brings up in the editor. Call this before
        // the click that opens the editor, since the steps wait for its window to be shown.
        m_prompts->answer(PromptAnswer::Yes);
        // Text is captured by value because the steps run after this function has returned.
        test::RunWhenShown(QStringLiteral("Teditor"), [Text](QWidget *w) {
            QTest::keyClicks(w->findChild<QWidget *>(QStringLiteral("Editor")), Text);
            QTest::keyClick(w, Qt::Key_Escape);
        });
    }

    // Empty when no error has been shown since the prompts were last cleared. The text stays until
    // then, so a test that expects a second error, or none after one, calls clear() in between.
    QString lastError() const { return m_prompts->lastText(ScriptedPromptService::Kind::Error); }
};

} // namespace

// Goes the whole way once: query, columns, condition and SQL are entered in the designer, and the
// Test button then runs them from what was stored.
TEST_F(QueryTool, AQueryWrittenInTheDesignerRunsFromItsTestButton)
{
    TQueryToolFrm *d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("查询报表设计器"));
    QueryDesignGrid &queries = d->Queries();
    QTest::keyClick(queries.Grid(), Qt::Key_Insert);
    typeCell(queries, QStringLiteral("QUERYNO"), QStringLiteral("2950"));
    typeCell(queries, QStringLiteral("QUERYNAME"), QStringLiteral("设计的查询"));
    // The cell editor is closed by now, so this Return goes to the grid and saves the row.
    QTest::keyClick(queries.Grid(), Qt::Key_Return);
    ASSERT_EQ(lastError(), QString());
    EXPECT_EQ(rowsOf("USERQUERYS", 2950), 1);
    // Nobody typed a sort flag, so 1 is what the designer gives a new query.
    EXPECT_EQ(catalogueInt(QStringLiteral("SELECT QUERYSROT AS N FROM master.USERQUERYS WHERE QUERYNO=2950")), 1);

    // Two columns, numbered in turn, and a condition.
    for (const auto &[name, caption] : {std::pair{"N", "数"}, std::pair{"L", "行"}}) {
        // Columns can be added only once the query is saved; they are stored under its number.
        click(d, "ColumnGridAdd");
        typeCell(d->Columns(), QStringLiteral("FIELDEN"), QString::fromUtf8(name));
        typeCell(d->Columns(), QStringLiteral("FIELDCN"), QString::fromUtf8(caption));
        click(d, "ColumnGridPost");
        ASSERT_EQ(lastError(), QString()) << name;
    }
    EXPECT_EQ(catalogueInt(QStringLiteral("SELECT FIELDINDEX AS N FROM master.USERQUERYFIELD "
                                          "WHERE QUERYNO=2950 AND FIELDEN='N'")),
              1);
    EXPECT_EQ(catalogueInt(QStringLiteral("SELECT FIELDINDEX AS N FROM master.USERQUERYFIELD "
                                          "WHERE QUERYNO=2950 AND FIELDEN='L'")),
              2);
    click(d, "ConditionGridAdd");
    // The condition ROWS is read in the template as ROWS_VALUE. Its type is left at the default,
    // which must give a text value.
    typeCell(d->Conditions(), QStringLiteral("WHERE_NAME"), QStringLiteral("ROWS"));
    typeCell(d->Conditions(), QStringLiteral("WHERE_CN"), QStringLiteral("行数"));
    click(d, "ConditionGridPost");
    ASSERT_EQ(lastError(), QString());

    // Number() turns the typed text into a number, so the literal is bare: "3" gives
    // generate_series(1, 3) and the rows r1, r2 and r3. Without it the literal would be the string
    // '3'.
    const QString sql = QStringLiteral("SELECT g AS N, 'r' || g AS L FROM generate_series(1, "
                                       "<[ Number(ROWS_VALUE.Text) ]>) g");
    saveInEditor(sql);
    click(d, "BtnQuerySql");
    // The stored text must equal the typed one, with its quotes and block marks unchanged.
    EXPECT_EQ(GETVALUE(QStringLiteral("master.USERQUERYS"), QStringLiteral("QUERYCHECKGS"),
                       QStringLiteral("DLFS;QUERYNO"), {Variant(1), Variant(2950)}, true)
                  .toString(),
              sql);

    click(d, "BtnTest");
    ASSERT_EQ(lastError(), QString());
    TQueryPublicFrm *shown = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *q = qobject_cast<TQueryPublicFrm *>(w);
        // The Tag of a query window is its query number, which tells this window from other query
        // windows.
        if (q && q->isVisible() && q->Tag() == 2950)
            shown = q;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("设计的查询"));
    // The value is set on the condition itself, past the input panel. RunQuery() has to expand the
    // template again to pick it up.
    shown->Query().Conditions().Value(QStringLiteral("ROWS_VALUE"))->SetText(QStringLiteral("3"));
    shown->RunQuery();
    ASSERT_EQ(shown->Items().RecordCount(), 3);
    shown->Items().Last();
    EXPECT_EQ(shown->Items().FieldByName(u"L").AsString(), QStringLiteral("r3"));
}

// Renumbering has to move the rows of three tables together. The test tries a number in use, a
// move that fails partway and a move that succeeds.
TEST_F(QueryTool, ANewNumberTakesTheColumnsAndConditionsAlongOrNothingMoves)
{
    writeQuery();
    TQueryToolFrm *d = open();
    ASSERT_NE(d, nullptr);
    QueryDesignGrid &queries = d->Queries();
    ASSERT_TRUE(selectRow(queries, QStringLiteral("QUERYNO"), QStringLiteral("2950")));
    // Selecting the query is enough to load its columns.
    EXPECT_EQ(d->Columns().DataSet().RecordCount(), 2);

    // A number in use is refused before anything moves.
    typeCell(queries, QStringLiteral("QUERYNO"), QStringLiteral("2952"));
    QTest::keyClick(queries.Grid(), Qt::Key_Return);
    EXPECT_EQ(lastError(), QStringLiteral("对不起,您输入的编号已经存在"));
    // The refused row stays open for correction, so Escape is needed to bring back the number
    // 2950.
    EXPECT_TRUE(queries.IsEditing());
    QTest::keyClick(queries.Grid(), Qt::Key_Escape);
    EXPECT_EQ(rowsOf("USERQUERYFIELD", 2950), 2);

    // Rows left behind at the new number make the move fail as a whole.
    test::SharedTestServer().ExecuteAsOwner(
        QStringLiteral("INSERT INTO master.USERQUERYFIELD (DLFS, QUERYNO, FIELDEN, FIELDINDEX, FIELDCN) "
                       "VALUES (1, 2951, 'A', 1, '孤')"));
    // Drops the message of the first attempt, so that the check below sees an error of this one.
    m_prompts->clear();
    typeCell(queries, QStringLiteral("QUERYNO"), QStringLiteral("2951"));
    QTest::keyClick(queries.Grid(), Qt::Key_Return);
    // Any error will do here. What matters is that the query and its rows are all still under
    // 2950, although 2951 itself was free in USERQUERYS.
    EXPECT_NE(lastError(), QString());
    EXPECT_EQ(rowsOf("USERQUERYS", 2950), 1);
    EXPECT_EQ(rowsOf("USERQUERYS", 2951), 0);
    EXPECT_EQ(rowsOf("USERQUERYFIELD", 2950), 2);
    EXPECT_EQ(rowsOf("USERQUERYWHERE", 2950), 2);
    QTest::keyClick(queries.Grid(), Qt::Key_Escape);

    // Removes the stray column that blocked the move, so the same number can now succeed.
    test::SharedTestServer().ExecuteAsOwner(QStringLiteral("DELETE FROM master.USERQUERYFIELD WHERE QUERYNO=2951"));
    // A column typed but not yet saved is saved before the query changes.
    ASSERT_TRUE(selectRow(d->Columns(), QStringLiteral("FIELDEN"), QStringLiteral("A")));
    typeCell(d->Columns(), QStringLiteral("FIELDCN"), QStringLiteral("改过"));
    // Typing into the cell has not saved the row. The next edit, in the queries grid, must do that
    // before the number changes.
    ASSERT_TRUE(d->Columns().IsEditing());
    m_prompts->clear();
    typeCell(queries, QStringLiteral("QUERYNO"), QStringLiteral("2951"));
    QTest::keyClick(queries.Grid(), Qt::Key_Return);
    ASSERT_EQ(lastError(), QString());
    EXPECT_EQ(rowsOf("USERQUERYS", 2950), 0);
    EXPECT_EQ(rowsOf("USERQUERYFIELD", 2950), 0);
    EXPECT_EQ(rowsOf("USERQUERYWHERE", 2950), 0);
    EXPECT_EQ(rowsOf("USERQUERYS", 2951), 1);
    EXPECT_EQ(rowsOf("USERQUERYFIELD", 2951), 2);
    EXPECT_EQ(rowsOf("USERQUERYWHERE", 2951), 2);
    // The caption typed before the move arrives under the new number, so the pending row was
    // neither lost nor left behind under 2950.
    EXPECT_EQ(GETVALUE(QStringLiteral("master.USERQUERYFIELD"), QStringLiteral("FIELDCN"),
                       QStringLiteral("DLFS;QUERYNO;FIELDEN"),
                       {Variant(1), Variant(2951), Variant(QStringLiteral("A"))}, true)
                  .toString(),
              QStringLiteral("改过"));
    // The lists follow the query.
    EXPECT_EQ(d->Columns().DataSet().RecordCount(), 2);
    // The list must have been reloaded under the new number; rows still carrying 2950 would be
    // saved against a query that is gone.
    EXPECT_EQ(d->Columns().DataSet().FieldByName(u"QUERYNO").AsInteger(), 2951);
}

// The prompt decides whether anything is deleted, and a deletion takes the column and condition
// rows with it. Rows left behind would turn up again under a later query of the same number, which
// the last part tries.
TEST_F(QueryTool, DeletingAQueryDeletesItsColumnsAndConditions)
{
    writeQuery();
    TQueryToolFrm *d = open();
    ASSERT_NE(d, nullptr);
    QueryDesignGrid &queries = d->Queries();
    ASSERT_TRUE(selectRow(queries, QStringLiteral("QUERYNO"), QStringLiteral("2950")));
    // Cancelled: nothing goes.
    m_prompts->answer(PromptAnswer::Cancel);
    QTest::keyClick(queries.Grid(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(rowsOf("USERQUERYS", 2950), 1);

    m_prompts->answer(PromptAnswer::Ok);
    QTest::keyClick(queries.Grid(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(rowsOf("USERQUERYS", 2950), 0);
    EXPECT_EQ(rowsOf("USERQUERYFIELD", 2950), 0);
    EXPECT_EQ(rowsOf("USERQUERYWHERE", 2950), 0);
    // The other query keeps its own.
    EXPECT_EQ(rowsOf("USERQUERYS", 2952), 1);
    EXPECT_EQ(rowsOf("USERQUERYFIELD", 2952), 1);

    // A new query of the old number, appended below the last, starts empty.
    queries.DataSet().Last();
    // Down on the last row appends a new one, hence the move to the last row first.
    QTest::keyClick(queries.Grid(), Qt::Key_Down);
    ASSERT_TRUE(queries.IsEditing());
    typeCell(queries, QStringLiteral("QUERYNO"), QStringLiteral("2950"));
    typeCell(queries, QStringLiteral("QUERYNAME"), QStringLiteral("新的"));
    QTest::keyClick(queries.Grid(), Qt::Key_Return);
    ASSERT_EQ(lastError(), QString());
    // The lists are read again for the new query, so zero rows means that nothing of the old 2950
    // is left in the catalogue or the grids.
    EXPECT_EQ(d->Columns().DataSet().RecordCount(), 0);
    EXPECT_EQ(d->Conditions().DataSet().RecordCount(), 0);
}

// One row typed into one grid, with the message expected when it is saved.
struct Refusal {
    const char *what;
    int grid; // 0 queries, 1 columns, 2 conditions
    bool newRow; // else the row of the first cell's value
    // Typed in this order. For an existing row the first pair also finds the row, so its value
    // must be the one already stored.
    std::vector<std::pair<const char *, const char *>> cells;
    const char *message; // "" when the row is stored
};

TEST_F(QueryTool, EachRowIsCheckedBeforeItIsSent)
{
    writeQuery();
    // Both ends of the range are tried from either side: 1999 and 3000 are refused, 2000 and 2999
    // stored. Names are compared trimmed and without case, so "a " repeats column A and "x"
    // repeats condition X. Retyping a row's own name is no repetition. The condition of type 33 is
    // refused although just its caption changes, because the whole row is checked.
    const Refusal cases[] = {
        {"number below",
         0,
         true,
         {{"QUERYNO", "1999"}, {"QUERYNAME", "q"}},
         "对不起,您输入的编号非法.只能接受2000-2999之间的值"},
        {"plug-in number",
         0,
         true,
         {{"QUERYNO", "3000"}, {"QUERYNAME", "q"}},
         "对不起,您输入的编号非法.只能接受2000-2999之间的值"},
        {"first number", 0, true, {{"QUERYNO", "2000"}, {"QUERYNAME", "q"}}, ""},
        {"last number", 0, true, {{"QUERYNO", "2999"}, {"QUERYNAME", "q"}}, ""},
        {"number in use", 0, true, {{"QUERYNO", "2952"}, {"QUERYNAME", "q"}}, "对不起,您输入的编号已经存在"},
        {"blank name", 0, true, {{"QUERYNO", "2953"}, {"QUERYNAME", "  "}}, "对不起,描述不能为空"},
        {"blank column", 1, true, {{"FIELDEN", " "}, {"FIELDCN", "c"}}, "对不起,字段名称不能为空"},
        {"blank caption", 1, true, {{"FIELDEN", "C"}, {"FIELDCN", " "}}, "对不起,中文名称不能为空"},
        {"column twice", 1, true, {{"FIELDEN", "a "}, {"FIELDCN", "c"}}, "对不起,字段名称重复"},
        {"unchanged name", 1, false, {{"FIELDEN", "A"}, {"FIELDCN", "新甲"}}, ""},
        {"blank condition", 2, true, {{"WHERE_NAME", ""}, {"WHERE_CN", "c"}}, "对不起,条件名称不能为空"},
        {"blank condition caption", 2, true, {{"WHERE_NAME", "Y"}, {"WHERE_CN", ""}}, "对不起,中文名称不能为空"},
        {"condition twice", 2, true, {{"WHERE_NAME", "x"}, {"WHERE_CN", "c"}}, "对不起,条件名称重复"},
        {"condition type 33", 2, false, {{"WHERE_NAME", "BAD"}, {"WHERE_CN", "改"}}, "对不起,条件类型非法"},
    };
    TQueryToolFrm *d = open();
    ASSERT_NE(d, nullptr);
    for (const Refusal &c : cases) {
        // Selected again for every case, because the cases that store 2000 and 2999 leave another
        // query current, and new columns and conditions belong to the current query.
        ASSERT_TRUE(selectRow(d->Queries(), QStringLiteral("QUERYNO"), QStringLiteral("2950"))) << c.what;
        QueryDesignGrid &grid = c.grid == 0 ? d->Queries() : c.grid == 1 ? d->Columns() : d->Conditions();
        m_prompts->clear();
        if (c.newRow) {
            QTest::keyClick(grid.Grid(), Qt::Key_Insert);
            ASSERT_TRUE(grid.IsEditing()) << c.what;
        } else {
            ASSERT_TRUE(selectRow(grid, QString::fromLatin1(c.cells[0].first), QString::fromUtf8(c.cells[0].second)))
                << c.what;
        }
        for (const auto &[field, value] : c.cells)
            typeCell(grid, QString::fromLatin1(field), QString::fromUtf8(value));
        // The cells are complete, so this saves the row and runs the checks.
        QTest::keyClick(grid.Grid(), Qt::Key_Return);
        EXPECT_EQ(lastError(), QString::fromUtf8(c.message)) << c.what;
        // A refused row stays in edit, nothing sent.
        EXPECT_EQ(grid.IsEditing(), *c.message != 0) << c.what;
        // A refused row would otherwise stay in edit and get in the way of selecting the next
        // case's row.
        QTest::keyClick(grid.Grid(), Qt::Key_Escape);
    }
    EXPECT_EQ(rowsOf("USERQUERYS", 1999), 0);
    EXPECT_EQ(rowsOf("USERQUERYS", 3000), 0);
    EXPECT_EQ(rowsOf("USERQUERYS", 2953), 0);
    EXPECT_EQ(rowsOf("USERQUERYS", 2000), 1);
    EXPECT_EQ(rowsOf("USERQUERYS", 2999), 1);
    // Still the two from writeQuery: the refused columns added nothing, and the accepted case
    // changed an existing row.
    EXPECT_EQ(rowsOf("USERQUERYFIELD", 2950), 2);
    EXPECT_EQ(rowsOf("USERQUERYWHERE", 2950), 2);
    EXPECT_EQ(GETVALUE(QStringLiteral("master.USERQUERYFIELD"), QStringLiteral("FIELDCN"),
                       QStringLiteral("DLFS;QUERYNO;FIELDEN"),
                       {Variant(1), Variant(2950), Variant(QStringLiteral("A"))}, true)
                  .toString(),
              QStringLiteral("新甲"));
}

TEST_F(QueryTool, OrderButtonsAndTheSortBoxReachTheCatalogue)
{
    writeQuery();
    TQueryToolFrm *d = open();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(selectRow(d->Queries(), QStringLiteral("QUERYNO"), QStringLiteral("2950")));
    // Reads the position from the server, because the order in the grid alone would not show that
    // the move was stored.
    const auto order = [](const char *Name) {
        return catalogueInt(QStringLiteral("SELECT FIELDINDEX AS N FROM master.USERQUERYFIELD WHERE QUERYNO=2950 "
                                           "AND FIELDEN='%1'")
                                .arg(QLatin1String(Name)));
    };
    // The grid's model stays consistent through the moves and reloads.
    QAbstractItemModelTester tester(d->Columns().Grid()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // "上" on the first row changes nothing; "下" swaps with the next.
    ASSERT_TRUE(selectRow(d->Columns(), QStringLiteral("FIELDEN"), QStringLiteral("A")));
    // A is already first, so there is no row to swap with and its index stays 1.
    click(d, "ColumnGridUp");
    EXPECT_EQ(order("A"), 1);
    // A goes from 1 to 2 and B from 2 to 1; both rows have to be written, or two columns would
    // share a number.
    click(d, "ColumnGridDown");
    EXPECT_EQ(order("A"), 2);
    EXPECT_EQ(order("B"), 1);
    // The moved column stays current, so pressing the button again goes on moving the same column.
    EXPECT_EQ(d->Columns().DataSet().RecNo(), 2);
    EXPECT_EQ(d->Columns().DataSet().FieldByName(u"FIELDEN").AsString(), QStringLiteral("A"));
    click(d, "ColumnGridDown");
    EXPECT_EQ(order("A"), 2);

    auto *sort = d->findChild<QCheckBox *>(QStringLiteral("SortBox"));
    // The box shows the flag of the current query, which writeQuery sets to 1 for 2950.
    ASSERT_TRUE(sort->isChecked());
    click(d, "SortBox");
    // The click is stored at once, without a separate save of the row.
    EXPECT_EQ(catalogueInt(QStringLiteral("SELECT QUERYSROT AS N FROM master.USERQUERYS WHERE QUERYNO=2950")), 0);
    ASSERT_TRUE(selectRow(d->Queries(), QStringLiteral("QUERYNO"), QStringLiteral("2952")));
    // 2952 was written with 0. The box has to follow the selection, or the next click would store
    // the wrong value for this query.
    EXPECT_FALSE(sort->isChecked());
    click(d, "SortBox");
    EXPECT_EQ(catalogueInt(QStringLiteral("SELECT QUERYSROT AS N FROM master.USERQUERYS WHERE QUERYNO=2952")), 1);
}

// User 5 opens the designer through its menu item only with item -1 of
// 247, and even then the database maintenance is not his.
TEST_F(QueryTool, TheDesignerNeedsItsRightAndMaintenanceIsTheAdministratorsAlone)
{
    auto &server = test::SharedTestServer();
    // Starts user 5 without rights, whatever an earlier run left behind.
    server.ExecuteAsOwner(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID = 5"));
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 5;
        s.PUB_RightsUserId = 5;
    });
    LoadUserRights(5);
    // Caught by hand because EXPECT_THROW does not give access to the message, which names the
    // module.
    try {
        FindQovForm(247)->Execute({});
        ADD_FAILURE() << "opened without the right";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("您没有执行“查询报表设计器”的权限"));
    }

    server.ExecuteAsOwner(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (5, 247, -1)"));
    // Rights are loaded into the client, so the new row counts after loading them again.
    LoadUserRights(5);
    TQueryToolFrm *d = open();
    ASSERT_NE(d, nullptr);
    m_prompts->clear();
    click(d, "BtnDatabase");
    EXPECT_EQ(lastError(), QStringLiteral("对不起,数据库维护只能由系统管理员使用"));
    // One prompt in total: the refusal is shown once and no further question follows it.
    EXPECT_EQ(m_prompts->askedTexts().size(), 1);
}

// The table designer opened from the query designer has its own help
// page, asked for once, though the help window takes the focus.
TEST_F(QueryTool, TheNumberColumnShowsAQuerysWholeNumber)
{
    writeQuery();
    TQueryToolFrm *d = open();
    ASSERT_NE(d, nullptr);
    QueryDesignGrid &queries = d->Queries();
    ASSERT_TRUE(selectRow(queries, QStringLiteral("QUERYNO"), QStringLiteral("2952")));
    QTableView *g = queries.Grid();
    const int column = cell(queries, QStringLiteral("QUERYNO")).column();
    // The cell's text has a margin each side.
    EXPECT_LE(g->fontMetrics().horizontalAdvance(QStringLiteral("2952")) + 6, g->columnWidth(column));
}

TEST_F(QueryTool, F1InTheTableDesignerOpenedFromTheDesignerAsksForItsOwnPage)
{
    TFmDBHead1 module;
    QList<int> pages;
    // Stands in for the help window: it notes the page and opens a modal dialog on top, which
    // takes the focus as the real one would. The timer is started before exec(), which blocks
    // until the dialog is accepted.
    module.SetHelpHook([&](QWidget *Form, int Page) {
        pages.append(Page);
        QDialog help(Form);
        QTimer::singleShot(0, &help, &QDialog::accept);
        help.exec();
    });
    TQueryToolFrm *d = open();
    ASSERT_NE(d, nullptr);
    // Registered before the click on BtnDatabase, since the comparison after that click expects
    // these steps to have run.
    test::RunWhenShown(QStringLiteral("QueryTableFrm"), [&](QWidget *designer) {
        designer->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(designer));
        auto *version = designer->findChild<QSpinBox *>(QStringLiteral("EdtVersion"));
        // F1 is pressed in a child control, so the key has to find its way from there to the
        // designer's help page.
        version->setFocus();
        QTest::keyClick(version, Qt::Key_F1);
        QTRY_VERIFY(!pages.isEmpty());
        // Waits a little after the first request, so that a second one caused by the focus coming
        // back would be counted as well.
        QTest::qWait(50);
        designer->close();
    });
    click(d, "BtnDatabase");
    // The list must hold exactly one page. The prompts are printed on failure because a refused or
    // failed opening shows there.
    EXPECT_EQ(pages, QList<int>{254}) << qPrintable(m_prompts->askedTexts().join(u'\n'));
}

TEST_F(QueryTool, TypesAndScriptsAreChosenAndEditedOnTheirCells)
{
    writeQuery();
    TQueryToolFrm *d = open();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(selectRow(d->Queries(), QStringLiteral("QUERYNO"), QStringLiteral("2950")));
    QueryDesignGrid &columns = d->Columns();
    ASSERT_TRUE(selectRow(columns, QStringLiteral("FIELDEN"), QStringLiteral("B")));
    // Sends a click and then a double click, as a mouse does. The events go to the viewport
    // because visualRect() is in its coordinates.
    const auto doubleClick = [](QueryDesignGrid &Grid, const char *Field) {
        QTableView *g = Grid.Grid();
        const QModelIndex index = cell(Grid, QString::fromLatin1(Field));
        const QPoint at = g->visualRect(index).center();
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
    };

    // The type shows as its text and is stored as soon as it is chosen.
    EXPECT_EQ(cell(columns, QStringLiteral("FIELDTYPE")).data().toString(), QStringLiteral("标准"));
    test::RunWhenShown(QStringLiteral("TFRM_SELECT_GROUP"), [](QWidget *w) {
        // The third button stands for type 2, as the stored value below confirms: the buttons are
        // in the order of the type numbers, from 0.
        w->findChildren<QAbstractButton *>().at(2)->click();
        QTest::keyClick(w, Qt::Key_Return);
    });
    doubleClick(columns, "FIELDTYPE");
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(catalogueInt(QStringLiteral("SELECT FIELDTYPE AS N FROM master.USERQUERYFIELD WHERE QUERYNO=2950 AND "
                                          "FIELDEN='B'")),
              2);
    EXPECT_EQ(cell(columns, QStringLiteral("FIELDTYPE")).data().toString(), QStringLiteral("服装列（关键）"));

    // The column's click script is written by its key.
    saveInEditor(QStringLiteral("x=1;"));
    // Double-clicking the name cell opens the column's click script instead of an editor for the
    // name. The script is stored as soon as the editor is closed with Yes.
    doubleClick(columns, "FIELDEN");
    EXPECT_EQ(GETVALUE(QStringLiteral("master.USERQUERYFIELD"), QStringLiteral("DBCLICKGS"),
                       QStringLiteral("DLFS;QUERYNO;FIELDEN"),
                       {Variant(1), Variant(2950), Variant(QStringLiteral("B"))}, true)
                  .toString(),
              QStringLiteral("x=1;"));

    // A condition's properties go with the row's save.
    QueryDesignGrid &conditions = d->Conditions();
    QHeaderView *header = conditions.Grid()->horizontalHeader();
    QStringList titles;
    // Goes by visual position, so the titles come in the order shown, even where that differs from
    // the order in the model.
    for (int v = 0; v < header->count(); ++v)
        titles << conditions.Grid()->model()->headerData(header->logicalIndex(v), Qt::Horizontal).toString();
    EXPECT_EQ(titles.join(u','), QStringLiteral("条件名称,中文名称,类型,只读,宽度,提示,属性"));
    ASSERT_TRUE(selectRow(conditions, QStringLiteral("WHERE_NAME"), QStringLiteral("X")));
    saveInEditor(QStringLiteral("Items=A;B"));
    doubleClick(conditions, "WHEREPROP");
    // Unlike the column's script, the properties are put into the row and leave it in edit; the
    // Post button below writes them.
    EXPECT_TRUE(conditions.IsEditing());
    click(d, "ConditionGridPost");
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(GETVALUE(QStringLiteral("master.USERQUERYWHERE"), QStringLiteral("WHEREPROP"),
                       QStringLiteral("DLFS;QUERYNO;WHERE_NAME"),
                       {Variant(1), Variant(2950), Variant(QStringLiteral("X"))}, true)
                  .toString(),
              QStringLiteral("Items=A;B"));

    // The open script of the query.
    saveInEditor(QStringLiteral("var a;"));
    click(d, "BtnOpenScript");
    // Stored by closing the editor, with no save of the query row, just as with the SQL text
    // behind BtnQuerySql.
    EXPECT_EQ(GETVALUE(QStringLiteral("master.USERQUERYS"), QStringLiteral("QUERYOPENGS"),
                       QStringLiteral("DLFS;QUERYNO"), {Variant(1), Variant(2950)}, true)
                  .toString(),
              QStringLiteral("var a;"));
}
