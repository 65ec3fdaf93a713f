/*
 * Works the table designer window as a user would and checks what reaches the test server. Saving
 * a grid row writes to the catalogue tables in master; a saved routine is also created in the
 * database at once, while tables and columns wait there for SYNC_DATABASE. A case usually seeds
 * rows through owner(), calls open(), edits with insert(), type() and editText(), then reads back
 * with value() or catalogueValue(). Answers to prompts are queued before the action that asks, and
 * refusals are read with lastWarning(). The server is shared, so names begin with TD_ and are
 * wiped before and after each case.
 */
#include "client/core/ClientTransport.h"
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/queries/TableDesigner.h"
#include "client/queries/TQueryTableFrm.h"
#include "client/shell/TFmDBHead1.h"
#include "client/widgets/GridInputCommit.h"
#include "client/widgets/tests/PickerServerFixture.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "server/tests/TestServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <memory>
#include <optional>

using namespace quendix;
using quendix::test::PickerServerTest;

namespace {

// Runs a statement directly on the shared server, past the designer and its checks, to seed, clean
// up and restore.
void owner(const QString &Sql)
{
    test::SharedTestServer().ExecuteAsOwner(Sql);
}

// One value of a statement on the user (or the system) database, as text.
QString value(const QString &Sql, bool System = false)
{
    // The field is fetched by the name V, so each statement passed in has to name its result
    // column V.
    return GET_SQLFIELD(Sql, QStringLiteral("V"), 1, System).toString();
}

QString catalogueValue(const QString &Sql)
{
    return value(Sql, true);
}

// The designer's rows of the tables, routines and functions these tests make.
void forgetDesigns()
{
    // The backslash makes the underscore literal. Unescaped, LIKE takes it for any character, and
    // TD_% would also match a name such as TDX1.
    for (const char *t : {"USERTABLE", "USERFIELD", "USERINDEX", "USERINDEXITEM"})
        owner(QStringLiteral("DELETE FROM master.%1 WHERE U_TABLE LIKE 'TD\\_%'").arg(QLatin1String(t)));
    owner(QStringLiteral("DELETE FROM master.USERPROCEDURE WHERE U_PROCEDURENAME LIKE 'TD\\_%'"));
    owner(QStringLiteral("DELETE FROM master.USERFUNCTION WHERE U_FUNCTIONNAME LIKE 'TD\\_%'"));
    // The designer's routines exist in the database as well as in the catalogue. PostgreSQL folds
    // unquoted names to lower case, hence td here and TD above. The regprocedure text includes the
    // argument types, so DROP ROUTINE hits the right one even if a name is overloaded.
    owner(QStringLiteral("DO $$ DECLARE r record; BEGIN FOR r IN SELECT oid::regprocedure AS p FROM pg_proc"
                         " WHERE pronamespace = current_schema()::regnamespace AND proname LIKE 'td\\_%' LOOP"
                         " EXECUTE 'DROP ROUTINE ' || r.p; END LOOP; END $$"));
    // A table and a sequence are not in pg_proc, so the loop above misses them. IF EXISTS lets
    // cases that never made them pass through here.
    owner(QStringLiteral("DROP TABLE IF EXISTS td_new"));
    owner(QStringLiteral("DROP SEQUENCE IF EXISTS td_seq"));
}

// Table TD_T (ID integer key, A varchar(10)) with index TD_T_IX on A,
// procedure TD_P and function TD_F, as catalogue rows.
void seedTable()
{
    owner(QStringLiteral(
        "INSERT INTO master.USERTABLE (U_DATABASE, U_TABLE, U_DESCRIPTION) VALUES ('QOV_JXC', 'TD_T', 't')"));
    // The fields take U_ORDER 1 and 2, so the next field added to TD_T should be number 3.
    owner(QStringLiteral(
        "INSERT INTO master.USERFIELD (U_DATABASE, U_TABLE, U_FIELD, U_ORDER, U_TYPE, U_SIZE, U_REQUIRED)"
        " VALUES ('QOV_JXC', 'TD_T', 'ID', 1, 'integer', 0, 1), ('QOV_JXC', 'TD_T', 'A', 2, 'varchar', 10, 0)"));
    owner(QStringLiteral(
        "INSERT INTO master.USERINDEX (U_DATABASE, U_TABLE, U_INDEX) VALUES ('QOV_JXC', 'TD_T', 'TD_T_IX')"));
    owner(QStringLiteral("INSERT INTO master.USERINDEXITEM (U_DATABASE, U_TABLE, U_INDEX, U_INDEXFIELD, U_ORDER)"
                         " VALUES ('QOV_JXC', 'TD_T', 'TD_T_IX', 'A', 1)"));
    owner(QStringLiteral("INSERT INTO master.USERPROCEDURE (U_DATABASE, U_PROCEDURENAME, U_PROCEDUREVALUE)"
                         " VALUES ('QOV_JXC', 'TD_P', '')"));
    owner(QStringLiteral("INSERT INTO master.USERFUNCTION (U_DATABASE, U_FUNCTIONNAME, U_FUNCTIONVALUE)"
                         " VALUES ('QOV_JXC', 'TD_F', '')"));
}

// The %s goes into the text as it stands, since nothing here formats it. The routine's name from
// its grid row takes that place on saving, which is why the same text still works after a rename.
QString sqlFunction(const char *Body)
{
    return QStringLiteral("CREATE FUNCTION %s() RETURNS integer LANGUAGE sql AS $$ ") + QString::fromLatin1(Body)
        + QStringLiteral(" $$");
}

// Fixture that owns one designer window and offers grid steps in terms of field names and values.
// The steps mimic a user's clicks and keys, so that the designer's own checks and saves run.
class TableDesigner : public PickerServerTest
{
protected:
    void SetUp() override
    {
        PickerServerTest::SetUp();
        // Cleaning up here too removes what an interrupted earlier run may have left. It comes
        // after the base SetUp.
        forgetDesigns();
    }
    void TearDown() override
    {
        // The window goes first, so that no open designer still holds the rows being deleted and
        // it is gone before the base class tears down.
        m_window.reset();
        forgetDesigns();
        PickerServerTest::TearDown();
    }

    // Loads the rows before showing the window. Seed beforehand what the grids should contain, and
    // call this before grid(), which reads through m_window.
    TQueryTableFrm &open()
    {
        m_window = std::make_unique<TQueryTableFrm>();
        m_window->Load();
        m_window->show();
        return *m_window;
    }

    QTableView *grid(const char *Name) const { return m_window->findChild<QTableView *>(QString::fromLatin1(Name)); }

    // Finds the grid column that shows a field. Column numbers and field numbers can differ, so
    // fieldOfColumn translates before the names are compared, ignoring case. A missing field
    // records a failure and gives 0, so the case runs on but is marked failed.
    static int column(QTableView *Grid, const char *Field)
    {
        const auto *m = static_cast<DataSetModel *>(Grid->model());
        for (int c = 0; c < m->columnCount(); ++c) {
            if (m->dataSet().FieldDefs()[static_cast<size_t>(m->fieldOfColumn(c))].name.compare(QLatin1String(Field),
                                                                                                Qt::CaseInsensitive)
                == 0)
                return c;
        }
        ADD_FAILURE() << "no column " << Field;
        return 0;
    }

    // Compares the edit value of the cells, not their display text, and returns the first exact
    // match. As in column(), a miss records a failure and gives 0.
    static int rowOf(QTableView *Grid, const char *Field, const QString &Value)
    {
        const int c = column(Grid, Field);
        for (int r = 0; r < Grid->model()->rowCount(); ++r) {
            if (Grid->model()->index(r, c).data(Qt::EditRole).toString() == Value)
                return r;
        }
        ADD_FAILURE() << "no row " << qPrintable(Value);
        return 0;
    }

    // Makes Row current as a click on it would.
    static void select(QTableView *Grid, int Row) { Grid->setCurrentIndex(Grid->model()->index(Row, 0)); }

    // Types Value into the cell, as leaving the cell posts it.
    static void type(QTableView *Grid, int Row, const char *Field, const QString &Value)
    {
        Grid->model()->setData(Grid->model()->index(Row, column(Grid, Field)), Value);
    }

    // Insert in the grid; the new row's number.
    static int insert(QTableView *Grid)
    {
        // The Insert key appends, so the new row is the last one. It stays pending until a post is
        // accepted or Escape drops it.
        QTest::keyClick(Grid, Qt::Key_Insert);
        return Grid->model()->rowCount() - 1;
    }

    // Double-clicks Row and saves Text in the editor that opens.
    // Then answers the questions the save asks.
    void editText(QTableView *Grid, int Row, const QString &Text, std::optional<PromptAnswer> Then = std::nullopt)
    {
        // The answers are used in the order they are queued: first the question whether to save
        // the text, then the one the save itself may ask.
        m_prompts->answer(PromptAnswer::Yes); // "内容已经修改,是否保存?"
        if (Then)
            m_prompts->answer(*Then);
        // Registered before the double click that opens the editor. Ctrl+A makes the typed text
        // replace the old, and Escape on the window closes it, which brings up the question
        // answered above.
        test::RunWhenShown(QStringLiteral("Teditor"), [Text](QWidget *w) {
            QWidget *editor = w->findChild<QWidget *>(QStringLiteral("Editor"));
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, Text);
            QTest::keyClick(w, Qt::Key_Escape);
        });
        Q_EMIT Grid->doubleClicked(Grid->model()->index(Row, 0));
    }

    // The last refusal shown, as a warning of the grid or an error of a command.
    std::string lastWarning() const
    {
        // Searches from the newest prompt back and passes over mere questions. An earlier refusal
        // is still found if the last action raised none; with no refusal at all the result is
        // empty.
        const auto &asked = m_prompts->asked();
        for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
            if (it->kind == ScriptedPromptService::Kind::Warning || it->kind == ScriptedPromptService::Kind::Error)
                return it->text.toStdString();
        }
        return {};
    }

    std::unique_ptr<TQueryTableFrm> m_window;
};

// F1 in the designer asks for its help page, 254.
TEST_F(TableDesigner, F1AsksForTheDesignersHelpPage)
{
    TFmDBHead1 module;
    int page = -1;
    // The hook notes the page asked for. Starting from -1 tells "never called" apart from a page
    // number.
    module.SetHelpHook([&](QWidget *, int Page) { page = Page; });
    TQueryTableFrm &w = open();
    w.activateWindow();
    // The key press needs the window to be active, and window systems activate asynchronously, so
    // the case waits here; the page is awaited in the same way below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    auto *version = w.findChild<QSpinBox *>(QStringLiteral("EdtVersion"));
    version->setFocus();
    QTest::keyClick(version, Qt::Key_F1);
    QTRY_COMPARE(page, 254);
}

TEST_F(TableDesigner, ARoutineSavedReachesTheDatabaseAndAFailingTextKeepsTheOldOne)
{
    owner(
        QStringLiteral("INSERT INTO master.USERFUNCTION (U_DATABASE, U_FUNCTIONNAME, U_FUNCTIONVALUE) VALUES "
                       "('QOV_JXC', 'TD_FN', 'CREATE FUNCTION %s() RETURNS integer LANGUAGE sql AS $$ SELECT 1 $$')"));
    // The function is seeded in the database and in the catalogue, so the first save has to
    // replace one that exists rather than create it.
    owner(QStringLiteral("CREATE FUNCTION td_fn() RETURNS integer LANGUAGE sql AS $$ SELECT 1 $$"));
    open();
    QTableView *functions = grid("GridFunctions");
    const int row = rowOf(functions, "U_FUNCTIONNAME", QStringLiteral("TD_FN"));

    editText(functions, row, sqlFunction("SELECT 2"));
    // A save has two effects, checked separately here: the function runs with the new body, and
    // the catalogue holds the new text.
    EXPECT_EQ(value(QStringLiteral("SELECT td_fn() AS V")), QStringLiteral("2"));
    EXPECT_TRUE(catalogueValue(QStringLiteral("SELECT U_FUNCTIONVALUE AS V FROM master.USERFUNCTION WHERE "
                                              "U_FUNCTIONNAME='TD_FN'"))
                    .contains(QStringLiteral("SELECT 2")));

    // The drop and the failing text are one transaction on the server.
    editText(functions, row, sqlFunction("SELEC 3"));
    EXPECT_NE(lastWarning().find("syntax"), std::string::npos) << lastWarning();
    // If the drop had been kept without the create, this call would fail. It still gives 2, and
    // the catalogue text has not moved on either.
    EXPECT_EQ(value(QStringLiteral("SELECT td_fn() AS V")), QStringLiteral("2"));
    EXPECT_TRUE(catalogueValue(QStringLiteral("SELECT U_FUNCTIONVALUE AS V FROM master.USERFUNCTION WHERE "
                                              "U_FUNCTIONNAME='TD_FN'"))
                    .contains(QStringLiteral("SELECT 2")));
    // A text that makes anything but this routine is refused before it
    // runs: a sequence, which no rollback takes back, stays as it was.
    owner(QStringLiteral("CREATE SEQUENCE td_seq"));
    editText(functions, row, QStringLiteral("SELECT nextval('td_seq')"));
    EXPECT_EQ(lastWarning(), "对不起，过程[TD_FN]的内容只能是一条创建[TD_FN]的CREATE FUNCTION或CREATE PROCEDURE语句");
    // A fresh sequence reads 1/false. One call of nextval would turn is_called to true and give
    // 1/true, even if the transaction were rolled back.
    EXPECT_EQ(value(QStringLiteral("SELECT last_value || '/' || is_called AS V FROM td_seq")),
              QStringLiteral("1/false"));
    EXPECT_EQ(value(QStringLiteral("SELECT td_fn() AS V")), QStringLiteral("2"));
    // Until the pending text is given up, no other row changes.
    type(functions, row == 0 ? 1 : 0, "U_FUNCTIONNAME", QStringLiteral("TD_FN3"));
    EXPECT_EQ(lastWarning(), "对不起,请先保存当前的修改,或按Esc键取消");
    // Escape gives up the refused text. Without it the rename below would be turned away like the
    // edit above.
    QTest::keyClick(functions, Qt::Key_Escape);

    // A new name drops the routine of the old one.
    type(functions, row, "U_FUNCTIONNAME", QStringLiteral("TD_FN2"));
    // to_regproc gives null for an unknown name instead of raising an error, so the absence of the
    // old function can be queried.
    EXPECT_EQ(value(QStringLiteral("SELECT to_regproc('td_fn') IS NULL AS V")), QStringLiteral("True"));
    EXPECT_EQ(value(QStringLiteral("SELECT td_fn2() AS V")), QStringLiteral("2"));

    // Deleting the row drops its routine.
    m_prompts->answer(PromptAnswer::Ok);
    // The row is looked up again by its new name, as it need not have kept its number after the
    // rename.
    select(functions, rowOf(functions, "U_FUNCTIONNAME", QStringLiteral("TD_FN2")));
    QTest::keyClick(functions, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(value(QStringLiteral("SELECT to_regproc('td_fn2') IS NULL AS V")), QStringLiteral("True"));
    // The pattern covers TD_FN, TD_FN2 and the refused TD_FN3, so a count of 0 shows that no name
    // used here remains.
    EXPECT_EQ(catalogueValue(QStringLiteral("SELECT COUNT(*) AS V FROM master.USERFUNCTION WHERE U_FUNCTIONNAME LIKE "
                                            "'TD\\_FN%'")),
              QStringLiteral("0"));
}

TEST_F(TableDesigner, ANewNameOfARoutineTheDatabaseHasAsksBeforeReplacingIt)
{
    // This function exists in the database alone, with no catalogue row, so the designer cannot
    // know it from its own grid.
    owner(QStringLiteral("CREATE FUNCTION td_other() RETURNS integer LANGUAGE sql AS $$ SELECT 7 $$"));
    open();
    QTableView *functions = grid("GridFunctions");
    const int row = insert(functions);
    // Queued before the name is typed, because type() posts the row and the post asks the
    // question.
    m_prompts->answer(PromptAnswer::Cancel);
    type(functions, row, "U_FUNCTIONNAME", QStringLiteral("TD_OTHER"));
    EXPECT_EQ(m_prompts->askedTexts().filter(QStringLiteral("TD_OTHER")).first(),
              QStringLiteral("数据库中已经有名为“TD_OTHER”的存储过程或函数,保存后它将被替换,是否继续?"));
    EXPECT_EQ(lastWarning(), std::string("“TD_OTHER”没有保存"));
    // After Cancel neither side has changed: the function still gives 7 and the catalogue has no
    // row for it.
    EXPECT_EQ(value(QStringLiteral("SELECT td_other() AS V")), QStringLiteral("7"));
    EXPECT_EQ(catalogueValue(QStringLiteral("SELECT COUNT(*) AS V FROM master.USERFUNCTION WHERE "
                                            "U_FUNCTIONNAME='TD_OTHER'")),
              QStringLiteral("0"));

    // The unsaved row is still in the grid with its name. Yes saves the text and Ok then agrees to
    // replace the function.
    editText(functions, row, sqlFunction("SELECT 8"), PromptAnswer::Ok);
    EXPECT_EQ(value(QStringLiteral("SELECT td_other() AS V")), QStringLiteral("8"));
    EXPECT_EQ(catalogueValue(QStringLiteral("SELECT COUNT(*) AS V FROM master.USERFUNCTION WHERE "
                                            "U_FUNCTIONNAME='TD_OTHER'")),
              QStringLiteral("1"));
}

// Runs a table of bad entries, each in a freshly inserted row, and checks the message, that Escape
// removes the row, and that the catalogue counts end as they began.
TEST_F(TableDesigner, SavesAreRefusedWithTheirReasonAndWriteNothing)
{
    seedTable();
    // Each typed cell is posted on its own, so earlier entries of a case may be refused too; the
    // message compared is the one after the last.
    struct Case {
        const char *grid;
        std::vector<std::pair<const char *, const char *>> typed; // in order; the last one posts the refusal
        const char *refusal;
    };
    // The order of typing matters for the fields. C1 alone fails for lack of a type. Typing the
    // size 0 first makes varchar fail on its length, while choosing integer with the size
    // untouched fails because a new row already carries a length.
    const Case cases[] = {
        {"GridTables", {{"U_TABLE", " "}}, "对不起,表名不能为空"},
        {"GridTables", {{"U_TABLE", "TD_T"}}, "对不起,您输入的表名已经存在"},
        {"GridTables", {{"U_TABLE", "TD_EMPTY"}}, "对不起,您这张表没有设定字段.不能保存"},
        {"GridTables", {{"U_TABLE", "TD X"}}, "对不起,名称“TD X”不是有效的名称,只能使用字母、数字和下划线"},
        {"GridFields", {{"U_FIELD", ""}}, "对不起,字段名称不能为空"},
        {"GridFields", {{"U_FIELD", "ID"}}, "对不起,您输入的字段已经存在."},
        {"GridFields", {{"U_FIELD", "C1"}}, "对不起,您输入的字段类型不正确"},
        {"GridFields", {{"U_FIELD", "C1"}, {"U_SIZE", "0"}, {"U_TYPE", "varchar"}}, "对不起,字段长度不能为0"},
        {"GridFields", {{"U_FIELD", "C1"}, {"U_TYPE", "integer"}}, "对不起,您这种类型的字段不能输入长度"},
        {"GridIndexes", {{"U_INDEX", ""}}, "对不起,索引名称不能为空"},
        {"GridIndexes", {{"U_INDEX", "TD_T_IX"}}, "对不起,您输入的索引名已经存在"},
        {"GridProcedures", {{"U_PROCEDURENAME", ""}}, "对不起,存储过程名称不能为空"},
        {"GridProcedures", {{"U_PROCEDURENAME", "TD_P"}}, "对不起,您输入的存储过程名已经存在"},
        {"GridFunctions", {{"U_FUNCTIONNAME", ""}}, "对不起,函数名称不能为空"},
        {"GridFunctions", {{"U_FUNCTIONNAME", "TD_F"}}, "对不起,您输入的函数已经存在"},
    };
    // Joins five counts in a fixed order: tables, fields, indexes, procedures, functions. After
    // seedTable that is 1/2/1/1/1, so a stray row of any kind changes the text.
    const QString rows =
        QStringLiteral("SELECT (SELECT COUNT(*) FROM master.USERTABLE WHERE U_TABLE LIKE 'TD\\_%') || '/' ||"
                       " (SELECT COUNT(*) FROM master.USERFIELD WHERE U_TABLE LIKE 'TD\\_%') || '/' ||"
                       " (SELECT COUNT(*) FROM master.USERINDEX WHERE U_TABLE LIKE 'TD\\_%') || '/' ||"
                       " (SELECT COUNT(*) FROM master.USERPROCEDURE WHERE U_PROCEDURENAME LIKE 'TD\\_%') || '/' ||"
                       " (SELECT COUNT(*) FROM master.USERFUNCTION WHERE U_FUNCTIONNAME LIKE 'TD\\_%') AS V");
    const QString before = catalogueValue(rows);
    open();
    QTableView *tables = grid("GridTables");
    for (const Case &c : cases) {
        // The field and index grids follow the current table, and a case on GridTables moves that
        // away, so TD_T is selected again each time.
        select(tables, rowOf(tables, "U_TABLE", QStringLiteral("TD_T")));
        QTableView *g = grid(c.grid);
        const int row = insert(g);
        for (const auto &[field, text] : c.typed)
            type(g, row, field, QString::fromUtf8(text));
        EXPECT_EQ(lastWarning(), std::string(c.refusal)) << c.grid << " " << c.typed.back().second;
        QTest::keyClick(g, Qt::Key_Escape);
        // insert() returned the old row count as the new row's number, so the count equals row
        // again once the refused row has gone. With two rows before, the new one is number 2 and
        // Escape brings the count back to 2.
        EXPECT_EQ(g->model()->rowCount(), row) << "the refused row was given up";
    }
    EXPECT_EQ(catalogueValue(rows), before);
    // Integer without a length passes.
    QTableView *fields = grid("GridFields");
    const int row = insert(fields);
    type(fields, row, "U_FIELD", QStringLiteral("C1"));
    type(fields, row, "U_TYPE", QStringLiteral("integer"));
    // The posts before this one are refused, first for the missing type and then for the length.
    // Setting the size to 0 removes the last objection and the row is saved.
    type(fields, row, "U_SIZE", QStringLiteral("0"));
    // Type and order are joined into one text: integer as the third field, after ID and A, reads
    // integer3.
    EXPECT_EQ(catalogueValue(QStringLiteral("SELECT U_TYPE || U_ORDER AS V FROM master.USERFIELD WHERE U_TABLE='TD_T'"
                                            " AND U_FIELD='C1'")),
              QStringLiteral("integer3"));
    EXPECT_EQ(m_window->findChild<QLabel *>(QStringLiteral("LblFieldCount"))->text(), QStringLiteral("3"));
}

TEST_F(TableDesigner, ATableAndItsFieldsReachTheDatabaseAtTheNextSynchronisation)
{
    open();
    QTableView *tables = grid("GridTables");
    QTableView *fields = grid("GridFields");
    // The table is refused for now but its row stays pending, and the fields entered next belong
    // to it.
    const int table = insert(tables);
    type(tables, table, "U_TABLE", QStringLiteral("TD_NEW"));
    EXPECT_EQ(lastWarning(), std::string("对不起,您这张表没有设定字段.不能保存"));
    // Columns are saved while their table is still new.
    int row = insert(fields);
    type(fields, row, "U_FIELD", QStringLiteral("ID"));
    // With the length at 0 beforehand, integer is acceptable the moment it is chosen.
    type(fields, row, "U_SIZE", QStringLiteral("0"));
    // The type from the list of the type column.
    const QModelIndex typeCell = fields->model()->index(row, column(fields, "U_TYPE"));
    fields->setCurrentIndex(typeCell);
    fields->edit(typeCell);
    // The combo box exists only while the cell is being edited, so it is looked up after edit().
    // The list shows a caption, 整数型, while the catalogue stores integer.
    auto *types = fields->findChild<QComboBox *>(QStringLiteral("TypeEditor"));
    ASSERT_NE(types, nullptr);
    types->setCurrentIndex(types->findText(QStringLiteral("整数型")));
    // Choosing an entry in code does not leave the cell, so the editor is committed explicitly.
    CommitGridEditor(fields);
    EXPECT_EQ(catalogueValue(QStringLiteral("SELECT U_TYPE AS V FROM master.USERFIELD WHERE U_TABLE='TD_NEW'")),
              QStringLiteral("integer"));
    // The key box, ticked with the space bar.
    fields->setCurrentIndex(fields->model()->index(row, column(fields, "U_REQUIRED")));
    QTest::keyClick(fields, Qt::Key_Space);
    EXPECT_EQ(catalogueValue(QStringLiteral("SELECT U_REQUIRED AS V FROM master.USERFIELD WHERE U_TABLE='TD_NEW'")),
              QStringLiteral("1"));
    // The table now has a field, so the save that was refused above goes through and writes its
    // catalogue row.
    ASSERT_TRUE(m_window->SavePending()) << qPrintable(m_prompts->askedTexts().join(u'|'));
    EXPECT_EQ(catalogueValue(QStringLiteral("SELECT COUNT(*) AS V FROM master.USERTABLE WHERE U_TABLE='TD_NEW'")),
              QStringLiteral("1"));
    SYNC_DATABASE();
    // information_schema holds the folded, lower-case names, so the comparison uses td_new and id.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(column_name, ',') AS V FROM information_schema.columns"
                                   " WHERE table_name='td_new'")),
              QStringLiteral("id"));

    row = insert(fields);
    type(fields, row, "U_FIELD", QStringLiteral("NAME"));
    type(fields, row, "U_TYPE", QStringLiteral("varchar"));
    type(fields, row, "U_SIZE", QStringLiteral("20"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM information_schema.columns WHERE table_name='td_new'"
                                   " AND column_name='name'")),
              QStringLiteral("0"))
        << "the database changes only at the synchronisation";
    // This synchronisation meets a table that already exists and has to add the new column to it.
    SYNC_DATABASE();
    // The type name and length are joined without a space, so a varchar of 20 reads "character
    // varying20".
    EXPECT_EQ(value(QStringLiteral("SELECT data_type || character_maximum_length AS V FROM information_schema.columns"
                                   " WHERE table_name='td_new' AND column_name='name'")),
              QStringLiteral("character varying20"));
}

TEST_F(TableDesigner, IndexColumnsFollowTheirIndexAndATableTakesItsRowsAlong)
{
    seedTable();
    open();
    QTableView *tables = grid("GridTables");
    QTableView *indexes = grid("GridIndexes");
    // Selecting the table fills the index grid with its one seeded index.
    select(tables, rowOf(tables, "U_TABLE", QStringLiteral("TD_T")));
    ASSERT_EQ(indexes->model()->rowCount(), 1);

    // Has to be in place before the double click, which opens the list of fields. Ticking every
    // entry also puts back A, which was there already.
    test::WhenShown(QStringLiteral("TFRM_SELECTCZRIGHT"), [](QWidget *w) {
        auto *list = w->findChild<QListWidget *>(QStringLiteral("CheckListBox1"));
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Checked);
        w->findChild<QAbstractButton *>(QStringLiteral("OKBtn"))->click();
    });
    Q_EMIT indexes->doubleClicked(indexes->model()->index(0, 0));
    const QString items = QStringLiteral("SELECT string_agg(U_INDEX || ':' || U_INDEXFIELD, ',' ORDER BY U_ORDER) AS V"
                                         " FROM master.USERINDEXITEM WHERE U_TABLE='TD_T'");
    // A was the only column at first, yet ID now comes before it: the new order is that of the
    // list, not that in which columns joined the index.
    EXPECT_EQ(catalogueValue(items), QStringLiteral("TD_T_IX:ID,TD_T_IX:A"));

    // Index columns refer to their index by name, so a rename has to reach their rows too.
    type(indexes, 0, "U_INDEX", QStringLiteral("TD_T_IX2"));
    EXPECT_EQ(catalogueValue(items), QStringLiteral("TD_T_IX2:ID,TD_T_IX2:A"));

    m_prompts->answer(PromptAnswer::Ok);
    QTest::keyClick(tables, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(m_prompts->askedTexts().last(), QStringLiteral("是否删除当前记录?"));
    // Adds the counts of all four catalogue tables. None can be negative, so 0 means that each one
    // is empty of TD_T.
    EXPECT_EQ(catalogueValue(QStringLiteral(
                  "SELECT (SELECT COUNT(*) FROM master.USERTABLE WHERE U_TABLE='TD_T') + (SELECT COUNT(*) FROM"
                  " master.USERFIELD WHERE U_TABLE='TD_T') + (SELECT COUNT(*) FROM master.USERINDEX WHERE"
                  " U_TABLE='TD_T') + (SELECT COUNT(*) FROM master.USERINDEXITEM WHERE U_TABLE='TD_T') AS V")),
              QStringLiteral("0"));
}

// Tries to raise the catalogue version by one and expects a refusal, with the stored number
// unchanged.
TEST_F(TableDesigner, TheCatalogueVersionStaysWhereTheServerStillStarts)
{
    const QString version = QStringLiteral("SELECT U_VERSION AS V FROM master.USERDATABASE WHERE U_DATABASE='QOV_JXC'");
    const QString before = catalogueValue(version);
    open();
    auto *edit = m_window->findChild<QSpinBox *>(QStringLiteral("EdtVersion"));
    auto *save = m_window->findChild<QAbstractButton *>(QStringLiteral("BtnSaveVersion"));
    EXPECT_EQ(edit->value(), before.toInt());
    // The save button stays disabled until the number differs from the stored one.
    EXPECT_FALSE(save->isEnabled());
    edit->setValue(before.toInt() + 1);
    ASSERT_TRUE(save->isEnabled());
    save->click();
    // A single arg() fills both places of %1, so the range named in the message starts and ends at
    // the present version.
    EXPECT_EQ(lastWarning(), QStringLiteral("对不起，系统数据库版本号只能在%1到%1之间").arg(before).toStdString());
    EXPECT_EQ(catalogueValue(version), before);
}

TEST_F(TableDesigner, TheDatabaseFormulaIsSavedWithItsNotice)
{
    // COALESCE turns a missing script into an empty text, which the restore at the end writes back
    // as NULL.
    const QString script =
        QStringLiteral("SELECT COALESCE(DefaultScript, '') AS V FROM master.USERDATABASE WHERE U_DATABASE='QOV_JXC'");
    const QString before = catalogueValue(script);
    open();
    // Answers the editor's question whether to save; it is queued before the button opens the
    // editor.
    m_prompts->answer(PromptAnswer::Yes);
    test::RunWhenShown(QStringLiteral("Teditor"), [](QWidget *w) {
        QWidget *editor = w->findChild<QWidget *>(QStringLiteral("Editor"));
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("var tdScript = 1;"));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    m_window->findChild<QAbstractButton *>(QStringLiteral("BtnDatabaseScript"))->click();
    EXPECT_EQ(catalogueValue(script), QStringLiteral("var tdScript = 1;"));
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Information),
              QStringLiteral("您修改了系统数据库公式，需要将软件退出后重新登录才会生效"));
    // Puts the old script back, because the server is shared. Dollar quoting lets the script
    // contain single quotes without ending the literal.
    owner(QStringLiteral("UPDATE master.USERDATABASE SET DefaultScript = %1 WHERE U_DATABASE='QOV_JXC'")
              .arg(before.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("$q$") + before + QStringLiteral("$q$")));
}

// Tests the restriction on both sides: the client will not open the designer for another user, and
// the server rejects that user's change even when the designer is bypassed.
TEST_F(TableDesigner, OnlyTheAdministratorDesigns)
{
    // Changes the user number in the client's session values alone, while the connection stays
    // that of the first user. It is set back before the server part.
    UpdateSession([](SessionValues &s) { s.PUB_UserId = 5; });
    ShowTableDesigner();
    EXPECT_EQ(lastWarning(), std::string("对不起,表属性设计只能由系统管理员使用"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    UpdateSession([](SessionValues &s) { s.PUB_UserId = 1; });

    // The server refuses another user's session whatever its client does.
    seedTable();
    // ON CONFLICT DO NOTHING lets the case run again on a server that already has user 2.
    owner(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO, ISFIRED) VALUES (2, 'td', 0, '否') ON CONFLICT DO "
                         "NOTHING"));
    CHANGE_PASSWORD(2, QString(), QStringLiteral("td2x"));
    // The server knows a user by the connection, so changing users takes a disconnect and a new
    // login.
    const auto reconnect = [](int User, const QString &Password) {
        DisconnectServer();
        ConnectServer(QStringLiteral("127.0.0.1"), test::SharedTestServer().port(), 10, 1, User, Password);
    };
    reconnect(2, QStringLiteral("td2x"));
    ClientDataSet rows;
    // Reading the catalogue works for user 2; the refusal comes when the change is applied.
    OPEN_DATASET(rows,
                 QStringLiteral("SELECT U_DATABASE, U_TABLE, U_DESCRIPTION FROM master.USERTABLE WHERE U_TABLE='TD_T'"),
                 -1, true);
    // Edit and Post change the rows held by the client. APPLY_CATALOGUE is what sends them, so the
    // exception is expected there.
    rows.Edit();
    rows.FieldByName(u"U_DESCRIPTION").SetAsString(QStringLiteral("changed"));
    rows.Post();
    try {
        APPLY_CATALOGUE(QStringLiteral("MASTER..USERTABLE"), {&rows});
        ADD_FAILURE() << "user 2 changed the catalogue";
    } catch (const QOV_SERVEREngineError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("对不起，只有系统管理员才能修改数据库的结构"));
    }
    // Back to user 1 before the check, which also leaves the cleanup its usual connection. The
    // description is still the seeded t.
    reconnect(1, QString());
    EXPECT_EQ(catalogueValue(QStringLiteral("SELECT U_DESCRIPTION AS V FROM master.USERTABLE WHERE U_TABLE='TD_T'")),
              QStringLiteral("t"));
}

} // namespace
