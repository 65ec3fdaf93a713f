/*
 * Drives the script editor as a user would, to check the list of library functions beside the text
 * and the call that a chosen row inserts. A step is arranged with RunWhenShown before
 * ShowScriptEditor is called; it works on the open window, copies what it sees into locals of the
 * test and closes the window with Escape, and the expectations follow afterwards. ScriptCallText,
 * which makes a call out of a declaration, is also checked on its own.
 */
#include "client/scripting/ScriptLibrary.h"
#include "client/widgets/ScriptEditor.h"
#include "client/widgets/tests/PromptsFixture.h"
#include "client/widgets/tests/WindowSteps.h"

#include <QLabel>
#include <QTest>
#include <QTreeWidget>

using namespace quendix;

namespace {

using ScriptFunctionList = test::PromptsFixture;

// The function rows of the list, as category -> declaration.
QMultiMap<QString, QString> rowsOf(const QTreeWidget &List)
{
    // A multimap, because one category holds many declarations. The tree has two levels:
    // categories on top and their functions below.
    QMultiMap<QString, QString> rows;
    for (int i = 0; i < List.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *category = List.topLevelItem(i);
        for (int j = 0; j < category->childCount(); ++j)
            rows.insert(category->text(0), category->child(j)->text(0));
    }
    return rows;
}

QTreeWidgetItem *rowOf(const QTreeWidget &List, const QString &Declaration)
{
    // The recursive flag is needed because the functions are children of the category rows. The
    // text must match exactly, and a missing row gives null.
    const QList<QTreeWidgetItem *> found = List.findItems(Declaration, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

TEST_F(ScriptFunctionList, ShowsTheLibrarysDeclarationsByCategoryAndInsertsTheChosenCall)
{
    // Registered before the editor opens, so that the list it builds can include a function added
    // from outside the library. It is looked for among the expected rows further down.
    RegisterScriptFunction(
        QStringLiteral("LIST_TEST_ADDED"), [](const std::vector<Variant> &) { return Variant(1); },
        {QStringLiteral("FUNCTION LIST_TEST_ADDED(FID:STRING):INTEGER;"), QString(), QStringLiteral("由上层加入")});
    const QString getValue = QStringLiteral("FUNCTION GETVALUE(FTABLENAME,FREFFIELD,FKEYFIELD:STRING;FKEYVALUE:ARRAY "
                                            "OF VARIANT;FIsSysDataBase:Boolean=False):"
                                            "VARIANT;");
    const QString sqlField = QStringLiteral(
        "FUNCTION GET_SQLFIELD(FSQL,FREFFIELD:STRING;FINDEX:INTEGER;FIsSysDataBase:Boolean=False):VARIANT;");
    QMultiMap<QString, QString> rows;
    QString shownDescription;
    QString tip;
    // Set in advance, because the question comes up while ShowScriptEditor is still running and
    // the test cannot act in between.
    m_prompts->answer(PromptAnswer::Yes);
    test::RunWhenShown(QStringLiteral("Teditor"), [&](QWidget *w) {
        auto *list = w->findChild<QTreeWidget *>(QStringLiteral("FunctionList"));
        ASSERT_TRUE(list);
        rows = rowsOf(*list);
        QTreeWidgetItem *row = rowOf(*list, sqlField);
        ASSERT_TRUE(row);
        // A missing row leaves the tip empty, so the comparison below reports it instead of the
        // test crashing on a null row.
        tip = rowOf(*list, getValue) ? rowOf(*list, getValue)->toolTip(0) : QString();
        list->setFocus();
        list->setCurrentItem(row);
        // Read after the row has become the current one, since the label describes the selected
        // function.
        shownDescription = w->findChild<QLabel *>(QStringLiteral("FunctionDescription"))->text();
        QTest::keyClick(list, Qt::Key_Return);
        // A category row inserts nothing.
        list->setCurrentItem(row->parent());
        QTest::keyClick(list, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // The text starts as a lone ";" to show that the call goes in at the cursor, in front of what
    // is already there.
    QString text = QStringLiteral(";");
    EXPECT_TRUE(ShowScriptEditor(false, text, ScriptEditorKind::Script));
    // A single call although Return was pressed twice: the second press was on the category row.
    // FIsSysDataBase has a default value, so it is left out of the call.
    EXPECT_EQ(text, QStringLiteral("GET_SQLFIELD(FSQL, FREFFIELD, FINDEX);"));
    EXPECT_EQ(shownDescription, sqlField + QStringLiteral("\n根据Sql返回表中的值"));
    EXPECT_EQ(tip, QStringLiteral("根据表名和匹配的条件返回表中的值"));

    // A sample from several categories. The declarations keep the spelling they were registered
    // with, hence the mix of FUNCTION, Function and function.
    const std::pair<const char *, const char *> expected[] = {
        {"网络函数", "FUNCTION PUB_DATE:TDATETIME;"},
        {"管理软件函数", "FUNCTION GET_HASQX(FID,FITEM_ID:INTEGER):BOOLEAN;"},
        {"管理软件函数", "Function FindQovForm(FId: Integer):TCustomQovForm;"},
        {"字符串函数", "FUNCTION GET_LIKE_VALUE(FFIELDNAME,FVALUE:STRING;SUBSQL:STRING):STRING;"},
        {"财务函数", "function cvt(rf:Double): string;"},
        {"其它", "function VarArrayOf(const Values: ARRAY OF Variant): Variant;"},
        {"管理软件函数", "FUNCTION LIST_TEST_ADDED(FID:STRING):INTEGER;"},
    };
    for (const auto &[category, declaration] : expected)
        EXPECT_TRUE(rows.contains(QString::fromUtf8(category), QString::fromUtf8(declaration))) << declaration;
    EXPECT_TRUE(rows.contains(QStringLiteral("网络函数"), getValue));
    // Classes are made by "new", not called: they are not in the list.
    for (const QString &declaration : rows)
        EXPECT_FALSE(declaration.contains(QLatin1String("TMenuItem"))) << qPrintable(declaration);
}

TEST_F(ScriptFunctionList, SqlTextsHaveNoFunctionList)
{
    // Starts as true, so the test also fails when the window never appears and the step does not
    // run.
    bool hasList = true;
    test::RunWhenShown(QStringLiteral("Teditor"), [&](QWidget *w) {
        hasList = w->findChild<QTreeWidget *>(QStringLiteral("FunctionList")) != nullptr;
        QTest::keyClick(w, Qt::Key_Escape);
    });
    QString text = QStringLiteral("SELECT 1");
    // Nothing was changed before Escape, so the editor reports false.
    EXPECT_FALSE(ShowScriptEditor(false, text, ScriptEditorKind::Sql));
    EXPECT_FALSE(hasList);
}

TEST(ScriptCallText, NamesTheParametersACallMustPass)
{
    // Names sharing one type are split, VAR and const are dropped, and parameters with a default
    // are left out. A function without parameters still gets "()". The default ';' in GetSTRList
    // checks that a quoted semicolon does not end a parameter, and EXECSQL that the closing
    // semicolon may be missing.
    const std::pair<const char *, const char *> cases[] = {
        {"Function PUB_CORPNO:Integer;", "PUB_CORPNO()"},
        {"FUNCTION SELECT_Corp(FCAPTION:STRING;FISMUL:BOOLEAN;VAR FCORPNAME:STRING;VAR F_CORPNO:STRING):BOOLEAN;",
         "SELECT_Corp(FCAPTION, FISMUL, FCORPNAME, F_CORPNO)"},
        {"procedure GetSTRList(List: TSTRINGS; const FieldNames: string;FKEY:string=';');",
         "GetSTRList(List, FieldNames)"},
        {"procedure EXECSQL(FSQL:STRING;FIsSysDataBase:Boolean=False)", "EXECSQL(FSQL)"},
        {"PROCEDURE WRITEVALUE(FTABLENAME,FWRITEFIELD,FKEYFIELD:STRING;FKEYVALUE,FWRITEVALUE:ARRAY OF Variant;FIS_ADD:"
         "INTEGER;FIsSysDataBase:Boolean=False);",
         "WRITEVALUE(FTABLENAME, FWRITEFIELD, FKEYFIELD, FKEYVALUE, FWRITEVALUE, FIS_ADD)"},
    };
    for (const auto &[declaration, call] : cases)
        EXPECT_EQ(ScriptCallText(QString::fromUtf8(declaration)), QString::fromUtf8(call)) << declaration;
}

} // namespace
