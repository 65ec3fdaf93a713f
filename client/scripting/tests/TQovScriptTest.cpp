/*
 * Tests whole scripts against a test server and real widgets: what a script can read, change, open
 * and show, and how its errors and time-outs are reported. A test usually builds the widgets or
 * datasets, registers them with the script under the names its source uses, calls Run, and then
 * reads the script's global variables or the widgets themselves. Steps for windows that a script
 * opens are arranged before the call that opens them, as that call waits for the user. Tests that
 * change the shared server or the module registry put back what later tests rely on.
 */
#include "client/core/RequestFunctions.h"
#include "client/scripting/ScriptMenus.h"
#include "client/scripting/TQOV_ExpressionCache.h"
#include "client/scripting/TQovScript.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/tests/PickerServerFixture.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "client/widgets/TQOV_DBEditEh.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"
#include "foundation/Field.h"
#include "server/tests/TestServer.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>

using namespace quendix;
using quendix::test::PickerServerTest;
using quendix::test::WhenShown;

namespace {

using WindowScript = PickerServerTest;

// A top-level "var" of the script is a property of the global object, which is how the tests read
// results back. A name that was never set gives undefined.
QJSValue global(TQovScript &s, const char *name)
{
    return s.Engine().globalObject().property(QLatin1String(name));
}

} // namespace

TEST_F(WindowScript, ReadsThroughTheRequestFunctionsAndTheWindowsDataSet)
{
    // Declared before the script, so it is destroyed after the engine whose wrapper refers to it.
    ClientDataSet lines;
    TQovScript script(QStringLiteral("单据脚本"), QStringLiteral(R"(
        var name = GETVALUE('CARGO', 'NAME', 'ID', ['A100/01/S']);
        var both = GETVALUE('CARGO', 'NAME;UNITNAME', 'ID', VarArrayOf('A100/01/S'));
        var known = GETVALUE_IS('CARGO', 'ID', ['A100/01/S']) && !GETVALUE_IS('CARGO', 'ID', ['none']);
        var ds = new TClientDataSet();
        OPEN_DATASET(ds, "SELECT ID, NAME FROM CARGO WHERE ID LIKE 'A100/%' ORDER BY ID", -1);
        var ids = [];
        ds.First();
        while (!ds.Eof) { ids.push(ds.FieldByName('ID').AsString); ds.Next(); }
        OPEN_DATASET(BSITEM, "SELECT ID FROM CARGO WHERE ID = 'BX1/01/40'", -1);
        var viaAlias = BsItem.FieldByName('ID').AsString;
        var count = GET_SQLFIELD('SELECT COUNT(*) AS N FROM CARGO', 'N', 1);
        var corp = PUB_CORPNO() + PUB_USERID();
        var cond = GET_LIKE_VALUE('A.ID', 'X;Y', '');
        var wholesale = GET_YDJ(0, 'xsdj1', 'A100/01/S');
        var prices = GET_YDJ(0, 'LSDJ1;JHDJ1', 'A100/01/S');
        var byKind = GET_YDJ(0, 3, 'A100/01/S');
    )"));
    // Registered before Run, because the source uses BSITEM in its top-level statements.
    script.AddDataSet(QStringLiteral("BSITEM"), lines, {QStringLiteral("BsItem")});
    ASSERT_TRUE(script.Run()) << qPrintable(script.LastError());
    EXPECT_EQ(global(script, "name").toString(), QStringLiteral("白衬衫"));
    // Field names joined by ";" give an array in the same order, so index 1 holds UNITNAME.
    EXPECT_EQ(global(script, "both").property(1).toString(), QStringLiteral("件"));
    EXPECT_TRUE(global(script, "known").toBool());
    EXPECT_EQ(global(script, "ids").toVariant().toStringList(),
              (QStringList{QStringLiteral("A100/01/M"), QStringLiteral("A100/01/S")}));
    // The script opened its query into the window's own dataset, so the row is visible from C++
    // too. The alias BsItem reads the same dataset.
    EXPECT_EQ(lines.FieldByName(u"ID").AsString(), QStringLiteral("BX1/01/40"));
    EXPECT_EQ(global(script, "viaAlias").toString(), QStringLiteral("BX1/01/40"));
    EXPECT_EQ(global(script, "count").toInt(), 7);
    EXPECT_EQ(global(script, "corp").toInt(), 1);
    EXPECT_EQ(global(script, "cond").toString(), QStringLiteral(" AND ( A.ID IN ('X','Y'))"));
    // The script wrote 'xsdj1' in lower case, so the name of a price field is matched without
    // regard to case.
    EXPECT_EQ(global(script, "wholesale").toNumber(), 80);
    // Two names joined by ";" give both prices in the order asked for: 100 for LSDJ1 and 50 for
    // JHDJ1. Kind 3 below gives 100, the same price as LSDJ1.
    EXPECT_EQ(global(script, "prices").toVariant().toList(), (QVariantList{100.0, 50.0}));
    EXPECT_EQ(global(script, "byKind").toNumber(), 100);
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty());
}

TEST_F(WindowScript, SetsAndReadsTheDisplayListOfAKeyCombo)
{
    TQOV_ComboBox combo;
    combo.addItems({QStringLiteral("1"), QStringLiteral("2")});
    TQovScript script(QStringLiteral("窗体脚本"), QStringLiteral(R"(
        var before = CATNO.DISPLIST.length;
        CATNO.DISPLIST = ['1=现金', '2=支票'];
        var after = CATNO.DISPLIST.join('|');
    )"));
    // The combo is registered as it is, without a wrapper, so DISPLIST is reached as a property of
    // the widget. It lives on the stack, which is why AddObject must keep the collector from
    // deleting it.
    script.AddObject(QStringLiteral("CATNO"), &combo);
    ASSERT_TRUE(script.Run()) << qPrintable(script.LastError());
    EXPECT_EQ(global(script, "before").toInt(), 0);
    EXPECT_EQ(global(script, "after").toString(), QStringLiteral("1=现金|2=支票"));
    // The entry '1=现金' is matched to the item "1" by the part before "=", and the part after it
    // becomes the text shown for that item.
    EXPECT_EQ(combo.DisplayText(0), QStringLiteral("现金"));
    EXPECT_EQ(combo.DisplayText(1), QStringLiteral("支票"));
}

TEST_F(WindowScript, BuildsAndShowsPopupMenusWhoseItemsRunTheirHandlers)
{
    // A menu of the window with one action already in it. The script renames that action and adds
    // a second one, while pm is a menu the script makes for itself.
    QMenu windowMenu;
    windowMenu.addAction(QStringLiteral("刷新"));
    QLineEdit edit;
    // The script reads this name back through PopupComponent.objectName, which shows that the very
    // same widget comes out again.
    edit.setObjectName(QStringLiteral("EDIT1"));
    TQovScript script(QStringLiteral("菜单脚本"), QStringLiteral(R"(
        var clicked = [];
        function clickHandler(Sender) { clicked.push(Sender.CAPTION); }
        var pm = new TPopupMenu(null);
        var print = new TMenuItem(pm);
        print.CAPTION = '打印';
        print.OnClick = clickHandler;
        var more = new TMenuItem(pm);
        more.Caption = '更多';
        var sub = new TMenuItem(pm);
        sub.CAPTION = '导出';
        sub.OnClick = clickHandler;
        more.Add(sub);
        pm.Items.Add(print);
        pm.Items.Add(more);
        var shape = pm.Items.Count + ':' + pm.Items.Items(1).CAPTION + ':' + pm.Items.Items(1).Items(0).CAPTION;
        var outside = pm.Items.Items(5);
        pm.PopupComponent = EDIT1;
        var component = pm.PopupComponent.objectName;
        POPUPMENU1.Items.Items(0).CAPTION = '重新读取';
        var extra = new TMenuItem(null);
        extra.CAPTION = '失败';
        extra.OnClick = function(Sender) { throw new Error('菜单出错'); };
        POPUPMENU1.Items.Add(extra);
        POPUPMENU1.Popup(20, 30);
        function items() { return [pm.Items.Items(0), pm.Items.Items(1).Items(0)]; }
    )"));
    script.AddPopupMenu(QStringLiteral("POPUPMENU1"), windowMenu);
    script.AddObject(QStringLiteral("EDIT1"), &edit);
    ASSERT_TRUE(script.Run()) << qPrintable(script.LastError());
    // Two items in pm, the caption of the second, and the caption of the item nested in it. An
    // index past the end, as in Items(5), gives null instead of an error.
    EXPECT_EQ(global(script, "shape").toString(), QStringLiteral("2:更多:导出"));
    EXPECT_TRUE(global(script, "outside").isNull());
    EXPECT_EQ(global(script, "component").toString(), QStringLiteral("EDIT1"));

    // The garbage collector must not take items that belong to a menu.
    script.Engine().collectGarbage();
    QJSValue items;
    // The script's items function hands the menu items back to C++, where they can be triggered
    // like a user's click.
    ASSERT_TRUE(script.Call(QStringLiteral("items"), {}, &items));
    for (quint32 i = 0; i < 2; ++i) {
        auto *item = qobject_cast<ScriptMenuItem *>(items.property(i).toQObject());
        ASSERT_NE(item, nullptr);
        // Triggering the action runs the OnClick handler through the script's event runner, with
        // the item as Sender. The captions collected in clicked show which items ran and in what
        // order.
        item->Action()->trigger();
    }
    EXPECT_EQ(global(script, "clicked").toVariant().toStringList(),
              (QStringList{QStringLiteral("打印"), QStringLiteral("导出")}));

    ASSERT_EQ(windowMenu.actions().size(), 2);
    EXPECT_EQ(windowMenu.actions().at(0)->text(), QStringLiteral("重新读取"));
    // Still open after Run has returned, so Popup does not hold up the script until the menu is
    // closed.
    EXPECT_TRUE(windowMenu.isVisible());
    EXPECT_EQ(windowMenu.pos(), QPoint(20, 30));
    windowMenu.hide();
    // This handler throws after Run has long finished. The event runner still catches the error
    // and shows it with the script's name, which is what the next two checks look for.
    windowMenu.actions().at(1)->trigger();
    EXPECT_TRUE(m_prompts->lastText(ScriptedPromptService::Kind::Error).startsWith(QStringLiteral("脚本“菜单脚本”第")))
        << qPrintable(m_prompts->lastText(ScriptedPromptService::Kind::Error));
    EXPECT_TRUE(m_prompts->lastText(ScriptedPromptService::Kind::Error).contains(QStringLiteral("菜单出错")));
}

TEST_F(WindowScript, CallsPickersWithVarArguments)
{
    // Ref makes a holder for a VAR argument: GetCargoID writes the chosen code into codes.value,
    // since a plain script string could not be changed by the function called.
    TQovScript script(QStringLiteral("选择"), QStringLiteral(R"(
        function pick() {
            var codes = Ref('');
            var ok = GetCargoID(0, -1, false, codes, 'LSDJ1', '');
            var chosen = SHOW_SELECT_ID("WHERE A.ID LIKE 'BX1%'", false);
            return (ok ? codes.value : 'cancel') + '|' + chosen;
        }
    )"));
    ASSERT_TRUE(script.Run());
    // Far beyond the run's limit: the user's time at a picker does not count.
    script.SetTimeLimit(300);
    // Arranged before Call, which does not return until both pickers are closed. The wait of 500
    // ms is longer than the limit of 300 ms, so the call would be interrupted if the clock kept
    // running.
    WhenShown(QStringLiteral("TPickNoForm"), [](QWidget *w) {
        QTest::qWait(500);
        auto *g = w->findChild<QTableView *>(QStringLiteral("dbgCargo"));
        g->setCurrentIndex(g->model()->index(0, 0));
        QTest::keyClick(g, Qt::Key_Return, Qt::ControlModifier);
        // The step for the second picker can be arranged this late, because the script goes on to
        // open that picker after this step has returned and the first one has closed.
        WhenShown(QStringLiteral("TSELECT_ID_FRM"), [](QWidget *w2) {
            QTest::keyClick(w2->findChild<QTableView *>(QStringLiteral("dbgCargo")), Qt::Key_Return);
        });
    });
    QJSValue result;
    ASSERT_TRUE(script.Call(QStringLiteral("pick"), {}, &result)) << qPrintable(script.LastError());
    // The first part was written through the VAR argument, the second is the return value of
    // SHOW_SELECT_ID.
    EXPECT_EQ(result.toString(), QStringLiteral("A100/01/M|BX1/01/40"));
}

TEST_F(WindowScript, ErrorsNameTheScriptAndTheLine)
{
    struct Case {
        const char *source;
        const char *expected;
    };
    const Case cases[] = {
        {"var a = 1;\nvar b = 2;\nnoSuchFunction();\n",
         "脚本“单据脚本”第3行出错：ReferenceError: noSuchFunction is not defined"},
        {"var a = 1;\nvar b = ;\n", "脚本“单据脚本”第2行出错：SyntaxError"},
        {"\n\nGETVALUE('NO_SUCH_TABLE', 'X', 'Y', [1]);",
         "脚本“单据脚本”第3行出错：Error: relation \"no_such_table\" does not exist"},
        // A price is named by its field or kind; anything else is refused.
        {"GET_YDJ(0, '2.0', 'A100/01/S');", "脚本“单据脚本”第1行出错：Error: 去得预订价出错，传入的字段参数非法"},
        {"GET_YDJ(0, 'XSDJ1;JHDJ2', 'A100/01/S');",
         "脚本“单据脚本”第1行出错：Error: 去得预订价出错，传入的字段参数非法"},
    };
    for (const Case &c : cases) {
        // Prompts of the previous case are dropped, so the text checked below can come from this
        // case alone.
        m_prompts->clear();
        TQovScript script(QStringLiteral("单据脚本"), QString::fromUtf8(c.source));
        EXPECT_FALSE(script.Run());
        // Compared by its beginning, which leaves room for whatever the engine or the database
        // adds after it.
        EXPECT_TRUE(script.LastError().startsWith(QString::fromUtf8(c.expected))) << qPrintable(script.LastError());
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), script.LastError());
    }
}

TEST_F(WindowScript, ARunawayScriptIsInterruptedAndTheScriptStaysUsable)
{
    TQovScript script(QStringLiteral("死循环"),
                      QStringLiteral("function spin() { while (true) {} }\n"
                                     "function ok() { return 42; }"));
    ASSERT_TRUE(script.Run());
    // Shortened after Run. The limit is read when a run starts, so it applies to the calls that
    // follow.
    script.SetTimeLimit(300);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(script.Call(QStringLiteral("spin"), {}));
    EXPECT_LT(clock.elapsed(), 3000);
    // The lower bound shows that the script was stopped by the limit and not by an earlier error.
    // It lies a little under 300 ms to allow for timer precision, and the upper bound is wide for
    // slow machines.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("脚本“死循环”运行超过0.3秒，已被中止"));
    QJSValue result;
    // The interruption must not stick to the engine: another function of the same script runs
    // normally right afterwards.
    ASSERT_TRUE(script.Call(QStringLiteral("ok"), {}, &result));
    EXPECT_EQ(result.toInt(), 42);
}

TEST_F(WindowScript, TheGlobalScriptComesFromTheCatalogue)
{
    // The catalogue is the server's to write: the owner's connection stands in for the designer.
    test::SharedTestServer().ExecuteAsOwner(QStringLiteral("UPDATE master.userdatabase SET DefaultScript = "
                                                           "'function TAX(x) { return x * 0.13; }'"));
    ASSERT_TRUE(LoadScript());
    // The source calls TAX without defining it, so it can run only because Run evaluates the
    // global script in the same engine first.
    TQovScript script(QStringLiteral("报表"), QStringLiteral("var t = TAX(100);"));
    ASSERT_TRUE(script.Run());
    EXPECT_DOUBLE_EQ(global(script, "t").toNumber(), 13);

    // A text that does not parse. LoadScript must refuse it and show the engine's SyntaxError
    // after its own introduction.
    test::SharedTestServer().ExecuteAsOwner(
        QStringLiteral("UPDATE master.userdatabase SET DefaultScript = 'function ( {'"));
    EXPECT_FALSE(LoadScript());
    EXPECT_TRUE(m_prompts->lastText(ScriptedPromptService::Kind::Error)
                    .startsWith(QStringLiteral("对不起，装入系统数据库缺省公式出错。错误原码：SyntaxError")))
        << qPrintable(m_prompts->lastText(ScriptedPromptService::Kind::Error));
    // The TAX script loaded before is gone too: LoadScript clears the old text before it reads the
    // new one.
    EXPECT_TRUE(GlobalScript().isEmpty());
    // Puts the catalogue and the process-wide text back to no script, as other tests run their
    // scripts on the same state. A Null field counts as success.
    test::SharedTestServer().ExecuteAsOwner(QStringLiteral("UPDATE master.userdatabase SET DefaultScript = NULL"));
    ASSERT_TRUE(LoadScript());
}

TEST_F(WindowScript, TheExpressionCacheCompilesEachTextOnce)
{
    // Run must come before the cache is used, because the expressions refer to variables that the
    // script's source defines.
    TQovScript script(QStringLiteral("款式"), QStringLiteral("var 颜色 = '01'; var SIZE = 'M';"));
    ASSERT_TRUE(script.Run());
    TQOV_ExpressionCache cache(script);
    QString error;
    Variant value;
    // The expression is evaluated in the script's engine, so it sees 颜色 and SIZE and joins them
    // into A100/01/M.
    cache.Evaluate(QStringLiteral("'A100/' + 颜色 + '/' + SIZE"), error, value);
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    EXPECT_EQ(value.toString(), QStringLiteral("A100/01/M"));
    cache.Evaluate(QStringLiteral("1 + 2"), error, value);
    EXPECT_EQ(value.toInt(), 3);
    cache.Evaluate(QStringLiteral("1 + 2"), error, value);
    // Three evaluations but two texts: the second "1 + 2" used the function already there.
    EXPECT_EQ(cache.Count(), 2);
    // Wrapped into a function this text does not parse, so it fails at compiling. It must leave
    // the count at 2 and the value Null instead of the earlier 3.
    cache.Evaluate(QStringLiteral("1 +"), error, value);
    EXPECT_TRUE(error.startsWith(QStringLiteral("运算式错误 '1 +': "))) << qPrintable(error);
    EXPECT_TRUE(value.isNull());
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << "the cache reports, it does not show";
}

// The check reads the text the way SQL does. Semicolons and words such as DELETE inside quotes or
// comments do not count, and one closing semicolon is allowed. A second statement, a DELETE within
// WITH, SELECT INTO, an open quote and an empty text are refused.
TEST(ReadOnlyQuery, OneSelectOnly)
{
    const struct {
        const char *sql;
        bool accepted;
    } cases[] = {
        {"SELECT 1", true},
        {"  select a from t where b='x;y' ;", true},
        {"SELECT 'DELETE' AS A -- ; DELETE FROM T\n", true},
        {"SELECT 1; DELETE FROM T", false},
        {"SELECT 1 /* ; */; DROP TABLE T", false},
        {"DELETE FROM T RETURNING ID", false},
        {"WITH x AS (DELETE FROM T RETURNING *) SELECT * FROM x", false},
        {"SELECT * INTO T2 FROM T", false},
        {"SELECT 'open", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsReadOnlyQuery(QString::fromUtf8(c.sql)), c.accepted) << c.sql;
}

namespace {

// A module that records how a script opened it.
class RecordingModule final : public TCustomQovFormClass
{
public:
    // The id is what the registry finds the module by, so one class can play both the query module
    // and an unrelated one.
    explicit RecordingModule(int Id)
        : m_id(Id)
    {
    }
    int GetModuleId() const override { return m_id; }
    // Notes the call as "id:param,param" and reports success, so a test can tell which module was
    // opened and with what, without any window.
    bool Execute(const QStringList &Params) const override
    {
        opened.append(QString::number(m_id) + u':' + Params.join(u','));
        return true;
    }
    // Mutable, because Execute is const and still has to record.
    mutable QStringList opened;

private:
    int m_id;
};

} // namespace

// A query's scripts run under whoever opens the query: they read and open
// other queries, but a write, another module or a database function that
// writes is refused, and the table stays as it was.
TEST_F(WindowScript, QueryScriptsReadAndOpenQueriesButWriteNothing)
{
    auto &server = test::SharedTestServer();
    // The table lives on the shared server and may be left from an earlier run, so it is created
    // only if missing and emptied before the test counts its rows.
    server.ExecuteAsOwner(QStringLiteral("CREATE TABLE IF NOT EXISTS SCRIPT_WRITES (N integer)"));
    server.ExecuteAsOwner(QStringLiteral("DELETE FROM SCRIPT_WRITES"));
    // A plain SELECT of this function inserts a row. The text of such a query looks like reading,
    // so the cases that use it depend on the database refusing the write.
    server.ExecuteAsOwner(QStringLiteral("CREATE OR REPLACE FUNCTION SCRIPT_WRITE() RETURNS integer LANGUAGE sql AS "
                                         "'INSERT INTO SCRIPT_WRITES VALUES (1) RETURNING N'"));
    // 2000 is the module that opens queries, 285 stands for any other module. Both record, so the
    // test sees whether a refused call reached them.
    RecordingModule queries(2000), other(285);
    RegisterFormClass(&queries);
    RegisterFormClass(&other);
    struct Case {
        const char *call;
        const char *result;
    };
    // Each call is paired with a part of its result or of the error it must raise. In the second
    // case 25 generated rows opened with 2 give the last 5, starting at 21, hence "7/5/21".
    // QueryId 3000 lies just past the range that may be opened.
    const Case cases[] = {
        {"GET_SQLFIELD('SELECT COUNT(*) AS N FROM CARGO', 'N')", "7"},
        {"(function() { var ds = new TClientDataSet(); OPEN_DATASET(ds, 'SELECT ID FROM CARGO ORDER BY ID', 0);"
         " var a = ds.RecordCount; OPEN_DATASET(ds, 'SELECT g FROM generate_series(1, 25) g ORDER BY g', 2);"
         " return a + '/' + ds.RecordCount + '/' + ds.FieldByName('g').AsString; })()",
         "7/5/21"},
        {"FindQovForm(2000).Execute(['QueryId=2110', 'Show=1', 'StoreNo_Value.Bak_Text=3'])", "true"},
        {"FindQovForm(2000).Execute(['QueryId=3000', 'Show=1'])", "查询的脚本只能打开编号在2000到2999之间的查询"},
        {"FindQovForm(285).Execute([])", "查询的脚本只能打开编号在2000到2999之间的查询"},
        {"EXECSQL('DELETE FROM CARGO')", "报表和查询的脚本只能读取数据,不能调用EXECSQL"},
        {"WriteRegValue('x', 1, 'y')", "报表和查询的脚本只能读取数据,不能调用WriteRegValue"},
        {"GET_SQLFIELD('SELECT SCRIPT_WRITE() AS N', 'N')", "read-only"},
        {"(function() { var ds = new TClientDataSet(); OPEN_DATASET(ds, 'SELECT SCRIPT_WRITE() AS N', -1); "
         "return ds.RecordCount; })()",
         "read-only"},
    };
    for (const Case &c : cases) {
        // The call is put into a try block, so a refusal ends up as text in out and Run itself
        // succeeds. A fresh script for each case keeps one call from affecting the next.
        TQovScript script(QStringLiteral("查询2995"),
                          QStringLiteral("var out; try { out = String(%1); } catch (e) { out = e.message; }")
                              .arg(QString::fromUtf8(c.call)),
                          ScriptAccess::ReadOnlyOpensQueries);
        ASSERT_TRUE(script.Run()) << qPrintable(script.LastError());
        EXPECT_TRUE(global(script, "out").toString().contains(QString::fromUtf8(c.result)))
            << c.call << " gave " << qPrintable(global(script, "out").toString());
    }
    // The registry was given pointers to locals of this test, so they have to be taken out before
    // the test ends.
    UnregisterFormClass(&queries);
    UnregisterFormClass(&other);
    // One entry, although three cases called Execute: the query outside the range and module 285
    // were refused before any module was opened.
    EXPECT_EQ(queries.opened, QStringList(QStringLiteral("2000:QueryId=2110,Show=1,StoreNo_Value.Bak_Text=3")));
    EXPECT_TRUE(other.opened.isEmpty());
    // Counted through the program's own function, outside any script: neither SELECT of
    // SCRIPT_WRITE left a row, and the refused DELETE left the seven rows of CARGO.
    EXPECT_EQ(GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS N FROM SCRIPT_WRITES"), QStringLiteral("N")).toInt(), 0);
    EXPECT_EQ(GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS N FROM CARGO"), QStringLiteral("N")).toInt(), 7);
    // A report's script opens no query.
    TQovScript report(
        QStringLiteral("ReportScript"),
        QStringLiteral("var out; try { out = FindQovForm(2000); out = String(out.Execute(['QueryId=2110'])); }"
                       " catch (e) { out = e.message; }"),
        ScriptAccess::ReadOnly);
    // Registered again so that FindQovForm has a module to find. The refusal must come from the
    // script's access and not from a missing module.
    RegisterFormClass(&queries);
    ASSERT_TRUE(report.Run());
    UnregisterFormClass(&queries);
    EXPECT_EQ(global(report, "out").toString(),
              QStringLiteral("报表和查询的脚本只能读取数据,不能调用FindQovForm(..).Execute"));
}

// A script sees an edit with its hidden value and buttons, and a grid's
// columns by field name.
TEST_F(WindowScript, SeesEditButtonsAndGridColumns)
{
    TQOV_DBEditEh edit;
    ClientDataSet rows;
    rows.AddFieldDef(FieldDef{QStringLiteral("ID"), FieldType::ftString, 20});
    rows.AddFieldDef(FieldDef{QStringLiteral("QTY"), FieldType::ftInteger});
    rows.CreateDataSet();
    // One row is enough here: the script works on the columns, not on the data.
    rows.Append();
    rows.FieldByName(u"ID").SetAsString(QStringLiteral("A/RED/M"));
    rows.FieldByName(u"QTY").SetAsInteger(3);
    rows.Post();
    // The order of declaration matters: the grid goes before the model and the model before the
    // dataset it reads.
    DataSetModel model(rows);
    QTableView grid;
    grid.setModel(&model);
    // The button is made through Add and then reached again by index, and the column is looked up
    // as 'qty' and as 'QTY'. Both times the settings must be found on the second way in. Index is
    // read into kept before the last line moves the column, so it is still 1 there.
    TQovScript script(QStringLiteral("查询2995"), QStringLiteral(R"(
        STORENO_VALUE.BAK_TEXT = '3,12';
        STORENO_VALUE.Text = '甲店,乙店';
        var clicks = 0, sender = null;
        var b = STORENO_VALUE.EditButtons.Add();
        b.Style = 1;
        STORENO_VALUE.EditButtons[0].OnClick = function(Sender, Handled) {
            clicks++; sender = Sender.BAK_TEXT; Handled.value = clicks > 1;
        };
        var count = STORENO_VALUE.EditButtons.Count;
        var qty = QOV_DBGRID1.Columns.FINDFIELDNAME('qty');
        qty.Visible = false;
        qty.Title.Caption = '数量';
        QOV_DBGRID1.Columns.Items(0).Width = 77;
        qty.Footer.ValueType = 1;
        var again = QOV_DBGRID1.Columns.FINDFIELDNAME('QTY');
        var kept = again.Footer.ValueType + '/' + again.FieldName + '/' + again.Index;
        var none = QOV_DBGRID1.Columns.FINDFIELDNAME('NONE');
        QOV_DBGRID1.Columns[1].Index = 0;
    )"));
    // AddControl and not AddObject, as EditButtons and Columns belong to the script's view of an
    // edit and a grid.
    script.AddControl(QStringLiteral("STORENO_VALUE"), &edit);
    script.AddControl(QStringLiteral("QOV_DBGRID1"), &grid);
    ASSERT_TRUE(script.Run()) << qPrintable(script.LastError());
    EXPECT_EQ(edit.BakText(), QStringLiteral("3,12"));
    EXPECT_EQ(edit.text(), QStringLiteral("甲店,乙店"));
    EXPECT_EQ(global(script, "count").toInt(), 1);
    ASSERT_EQ(edit.ButtonCount(), 1);
    // The script's Style = 1 arrives as the ellipsis button.
    EXPECT_EQ(edit.Button(0)->Style(), TEditButtonEh::ebsEllipsisEh);
    // The first click is not handled, so the button's own work runs; the
    // second is.
    int defaults = 0;
    // Stands for the button's own work. Click returns what the handler left in Handled: false on
    // the first click, so Default runs, and true on the second, so it does not. That leaves
    // defaults at 1 and clicks at 2.
    edit.Button(0)->Default = [&] { ++defaults; };
    EXPECT_FALSE(edit.Button(0)->Click());
    EXPECT_TRUE(edit.Button(0)->Click());
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(global(script, "clicks").toInt(), 2);
    EXPECT_EQ(global(script, "sender").toString(), QStringLiteral("3,12"));
    EXPECT_TRUE(grid.isColumnHidden(1));
    EXPECT_EQ(grid.columnWidth(0), 77);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("数量"));
    // The footer's type was set through the first lookup and read through the second, so it is
    // kept with the column and not with the object that a lookup returns.
    EXPECT_EQ(global(script, "kept").toString(), QStringLiteral("1/QTY/1"));
    EXPECT_TRUE(global(script, "none").isNull());
    // Setting Index moves the column on screen only. In the model QTY is still column 1, which is
    // why the hidden state and the caption above are also checked at 1.
    EXPECT_EQ(grid.horizontalHeader()->visualIndex(1), 0);
}

TEST_F(WindowScript, ReadsAFieldsDataSetAndWritesAPickersDateTime)
{
    ClientDataSet rows;
    rows.AddFieldDef(FieldDef{QStringLiteral("ID"), FieldType::ftString, 20});
    rows.AddFieldDef(FieldDef{QStringLiteral("QTY"), FieldType::ftInteger});
    rows.CreateDataSet();
    // Two rows with different quantities, so that a value read from the wrong row shows.
    for (const auto &[id, qty] : {std::pair{"A/RED/M", 3}, std::pair{"A/RED/L", 5}}) {
        rows.Append();
        rows.FieldByName(u"ID").SetAsString(QString::fromUtf8(id));
        rows.FieldByName(u"QTY").SetAsInteger(qty);
        rows.Post();
    }
    DataSetModel model(rows);
    QTableView grid;
    grid.setModel(&model);
    // The second row, whose QTY is 5, with the ID cell as the current one. The script goes from
    // the selected field to its dataset and from there to another field of the same row.
    grid.setCurrentIndex(model.index(1, 0));
    QDateTimeEdit from(QDateTime(QDate(2026, 12, 1), QTime(8, 30)));
    QDateTimeEdit to;
    QDateTimeEdit typed;
    // Script months count from 0: getMonth gives 11 for December, so 1 is added when reading, and
    // the 8 in new Date(2008, 8, 10, 13, 23) means September.
    TQovScript script(QStringLiteral("单据脚本"), QStringLiteral(R"(
        var f = BSITEM.FieldByName('QTY');
        var same = f.DataSet === BSITEM;
        var count = f.DataSet.RecordCount;
        var viaGrid = QOV_DBGRID1.SelectedField.DataSet.FieldByName('QTY').AsInteger;
        var d = RQ1.DateTime;
        var read = d.getFullYear() + '-' + (d.getMonth() + 1) + '-' + d.getDate() + ' ' + d.getHours() + ':' + d.getMinutes();
        RQ2.DateTime = new Date(2008, 8, 10, 13, 23);
        RQ3.DateTime = '2008-09-10T13:23:00';
    )"));
    script.AddDataSet(QStringLiteral("BSITEM"), rows);
    script.AddControl(QStringLiteral("QOV_DBGRID1"), &grid);
    script.AddControl(QStringLiteral("RQ1"), &from);
    script.AddControl(QStringLiteral("RQ2"), &to);
    script.AddControl(QStringLiteral("RQ3"), &typed);
    ASSERT_TRUE(script.Run()) << qPrintable(script.LastError());
    // Field.DataSet gives the very object registered as BSITEM, so a script may compare the two
    // with "===".
    EXPECT_TRUE(global(script, "same").toBool());
    EXPECT_EQ(global(script, "count").toInt(), 2);
    EXPECT_EQ(global(script, "viaGrid").toInt(), 5);
    EXPECT_EQ(global(script, "read").toString(), QStringLiteral("2026-12-1 8:30"));
    // The Date object and the text '2008-09-10T13:23:00' must both arrive as this local time. The
    // text names no time zone, so it must not be shifted.
    const QDateTime expected(QDate(2008, 9, 10), QTime(13, 23));
    EXPECT_EQ(to.dateTime(), expected);
    EXPECT_EQ(typed.dateTime(), expected);
}
