/*
 * Tests the general list window with a one-column table: how the toolbar and status line follow
 * the state, when closing is refused, and what happens to a row the server will not store or
 * delete. The fixture builds the window by hand: it gives the panel its table and query, opens it
 * and binds a single line edit. The tests then click toolbar buttons, type into that edit, and
 * check the labels, the prompts and the table.
 */
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/MasterDataListWindow.h"
#include "client/masterdata/tests/MasterDataFixture.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/TCustomQovFormClass.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace quendix;
using quendix::test::MasterDataTest;

namespace {

// The smallest class the window can be built with; it only supplies a module number.
class AnyModule final : public TCustomQovFormClass
{
public:
    int GetModuleId() const override { return 9001; }
};

// A plain list over the size layers: one code column, nothing checked on
// the client, so the server's key is what refuses a row.
class ListWindow : public MasterDataTest
{
protected:
    // The base set-up has emptied CM_C_ORDER, so A and B are its only rows and the window opens on
    // A.
    void SetUp() override
    {
        MasterDataTest::SetUp();
        sql(QStringLiteral("INSERT INTO CM_C_ORDER (C_NAME) VALUES ('A'), ('B')"));
        m_window = std::make_unique<MasterDataListWindow>(m_class);
        MasterDataListPanel *panel = m_window->Panel();
        // The table name comes first and the query that fills the list second. The query sorts by
        // code, which is why the second position below holds B.
        panel->SetTable(QStringLiteral("CM_C_ORDER"), QStringLiteral("SELECT C_NAME FROM CM_C_ORDER ORDER BY C_NAME"));
        m_name = new QLineEdit(panel->EditPanel());
        m_name->setObjectName(QStringLiteral("C_NAME"));
        (new QFormLayout(panel->EditPanel()))->addRow(QStringLiteral("层"), m_name);
        panel->Open();
        panel->Binder().bind(m_name, QStringLiteral("C_NAME"));
        m_window->show();
    }

    QToolButton *button(const char *Name) const
    {
        return m_window->findChild<QToolButton *>(QString::fromLatin1(Name));
    }
    QString label(const char *Name) const { return m_window->findChild<QLabel *>(QString::fromLatin1(Name))->text(); }
    // Replaces the whole text as a user would. The edit is disabled while browsing, so a row must
    // be in edit first.
    void type(const QString &Text)
    {
        m_name->selectAll();
        QTest::keyClicks(m_name, Text);
    }

    // Declared before the window so that it is destroyed after it.
    AnyModule m_class;
    std::unique_ptr<MasterDataListWindow> m_window;
    // A Qt child of the edit panel, which deletes it.
    QLineEdit *m_name = nullptr;
};

} // namespace

TEST_F(ListWindow, TheToolbarFollowsTheStateAndTheStatusShowsRowsAndPosition)
{
    EXPECT_EQ(label("StatusRows"), QStringLiteral("记录行数: 2"));
    EXPECT_EQ(label("StatusPosition"), QStringLiteral("记录位置: 1"));
    button("btNext")->click();
    EXPECT_EQ(label("StatusPosition"), QStringLiteral("记录位置: 2"));
    EXPECT_EQ(m_name->text(), QStringLiteral("B"));

    struct Expect {
        const char *button;
        bool browsing;
    };
    // The flag is the enabled state while browsing on row 2. These buttons all flip when editing
    // starts, so the second loop expects the negated flag.
    const Expect buttons[] = {{"btAdd", true},     {"btEdit", true},  {"btDelete", true}, {"btSave", false},
                              {"btCancel", false}, {"btFirst", true}, {"btExit", true}};
    for (const Expect &e : buttons)
        EXPECT_EQ(button(e.button)->isEnabled(), e.browsing) << e.button;
    EXPECT_FALSE(m_name->isEnabled());
    button("btEdit")->click();
    for (const Expect &e : buttons)
        EXPECT_EQ(button(e.button)->isEnabled(), !e.browsing) << e.button;
    EXPECT_TRUE(m_name->isEnabled());
    button("btCancel")->click();
    EXPECT_TRUE(button("btAdd")->isEnabled());
}

TEST_F(ListWindow, ClosingIsRefusedWhileARowIsEdited)
{
    button("btAdd")->click();
    type(QStringLiteral("C"));
    // close() returns false when the window rejects the close event. The same call succeeds at the
    // end, once the row is saved.
    EXPECT_FALSE(m_window->close());
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Warning), QStringLiteral("请保存后退出!"));
    EXPECT_TRUE(m_window->isVisible());

    button("btSave")->click();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CM_C_ORDER WHERE C_NAME='C'")), QStringLiteral("1"));
    EXPECT_TRUE(m_window->close());
}

TEST_F(ListWindow, ARowTheServerRefusesIsKeptForCorrection)
{
    // "A" exists: the server's key refuses the new row; it stays in edit
    // with what was typed, and a corrected code is saved.
    button("btAdd")->click();
    type(QStringLiteral("A"));
    button("btSave")->click();
    EXPECT_FALSE(m_prompts->lastText(ScriptedPromptService::Kind::Error).isEmpty());
    EXPECT_TRUE(m_window->Panel()->IsEditing());
    EXPECT_EQ(m_name->text(), QStringLiteral("A"));
    EXPECT_FALSE(m_window->close());

    // Overwrites the code in the row still pending and does not start a new one. The final list
    // A,B,D shows that the refused A left no second row.
    type(QStringLiteral("D"));
    button("btSave")->click();
    EXPECT_FALSE(m_window->Panel()->IsEditing());
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(C_NAME::text, ',' ORDER BY C_NAME) AS V FROM CM_C_ORDER")),
              QStringLiteral("A,B,D"));
}

// The list drops the row before the server has agreed, so a refusal must restore it and leave no
// pending delete.
TEST_F(ListWindow, ADeleteTheServerRefusesBringsTheRowBack)
{
    // The row goes from the server behind the window's back, and a trigger
    // refuses deleting what remains, standing in for any server refusal.
    sql(QStringLiteral("CREATE OR REPLACE FUNCTION test_refuse_delete() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$BEGIN RAISE EXCEPTION 'refused'; END$$"));
    sql(QStringLiteral(
        "CREATE TRIGGER test_refuse BEFORE DELETE ON CM_C_ORDER FOR EACH ROW EXECUTE FUNCTION test_refuse_delete()"));
    button("btDelete")->click();
    // The base set-up empties this table before each test, and a trigger left in place would
    // refuse that too.
    sql(QStringLiteral("DROP TRIGGER test_refuse ON CM_C_ORDER"));
    EXPECT_FALSE(m_prompts->lastText(ScriptedPromptService::Kind::Error).isEmpty());
    EXPECT_EQ(label("StatusRows"), QStringLiteral("记录行数: 2"));
    EXPECT_EQ(m_window->Panel()->DataSet().ChangeCount(), 0);
}
