/*
 * Drives the goods category tree through its buttons and its move signal, then checks the CARGRCAT
 * rows that result and the messages shown. The fixture shows a new tree for each test; scripted
 * answers play the user and are queued before the click that asks for them. Names are compared
 * among the children of one parent, and TREENO holds the level, counted from 1 below the root.
 */
#include "client/masterdata/GoodsCategoryTree.h"
#include "client/masterdata/tests/MasterDataFixture.h"

#include <QPushButton>
#include <QTreeWidget>

using namespace quendix;
using quendix::test::MasterDataTest;

namespace {

class CategoryTree : public MasterDataTest
{
protected:
    void SetUp() override
    {
        MasterDataTest::SetUp();
        m_tree = std::make_unique<GoodsCategoryTree>();
        m_tree->resize(300, 400);
        m_tree->show();
        m_tree->Reload();
    }

    // Adds Name under the node of Parent (-1 the root) through the button.
    int add(int Parent, const QString &Name)
    {
        m_tree->Tree()->setCurrentItem(m_tree->FindNode(Parent));
        // The click asks for the name before it returns, so the answer has to be waiting by then.
        m_prompts->answerText(Name);
        m_tree->findChild<QPushButton *>(QStringLiteral("btAddNode"))->click();
        // The highest CATNO is the new category's only when the add succeeded; after a refused
        // name it is that of an older row.
        return value(QStringLiteral("SELECT MAX(CATNO) AS V FROM CARGRCAT")).toInt();
    }
    // The row as "name,parent,level": "Long,1,2" is a category Long under category 1 on the second
    // level.
    QString row(int Id) const
    {
        return value(
            QStringLiteral("SELECT DESCRIPTION || ',' || UP_NO || ',' || TREENO AS V FROM CARGRCAT WHERE CATNO=%1")
                .arg(Id));
    }
    // The buttons act on the current node, so it is selected first; a test queues the answers to
    // the button's questions before calling this.
    void press(const char *Button, int Node)
    {
        m_tree->Tree()->setCurrentItem(m_tree->FindNode(Node));
        m_tree->findChild<QPushButton *>(QString::fromLatin1(Button))->click();
    }
    // Drops Node onto Target: the view's drop asks the editor to move
    // (offscreen there is no drag to run).
    void drop(int Node, int Target)
    {
        TreeEditorView *view = m_tree->Tree();
        view->setCurrentItem(m_tree->FindNode(Node));
        // A pair that CanDrop turns down sends no signal, so such a drop changes nothing and shows
        // no message.
        if (TreeEditorView::CanDrop(view->currentItem(), m_tree->FindNode(Target)))
            Q_EMIT view->moveRequested(view->currentItem(), m_tree->FindNode(Target));
    }

    // Destroyed with the fixture object, after TearDown has run, so the tree still exists while
    // the base class cleans up.
    std::unique_ptr<GoodsCategoryTree> m_tree;
};

} // namespace

TEST_F(CategoryTree, CategoriesAreNumberedFromOneAndCheckedAmongTheirSiblings)
{
    const int shirts = add(-1, QStringLiteral("Shirts"));
    EXPECT_EQ(shirts, 1);
    EXPECT_EQ(row(shirts), QStringLiteral("Shirts,-1,1"));
    const int child = add(shirts, QStringLiteral("Long"));
    EXPECT_EQ(row(child), QStringLiteral("Long,1,2"));

    struct Case {
        const char *name;
        const char *refusal;
    };
    // Two blanks count as an empty name, and "shirts" collides with the stored "Shirts" because
    // case is ignored.
    const Case cases[] = {{"  ", "服装分类不能为空"}, {"shirts", "分类不能重复！"}};
    for (const Case &c : cases) {
        m_prompts->clear();
        add(-1, QString::fromUtf8(c.name));
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QString::fromUtf8(c.refusal)) << c.name;
    }
    // Shirts and Long are two of the three rows; the third is no category added here, so neither
    // refused name left a row.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CARGRCAT")), QStringLiteral("3"));

    // A rename that changes only the case and blanks changes nothing; a
    // sibling's name is refused.
    add(-1, QStringLiteral("Coats"));
    m_prompts->clear();
    m_prompts->answerText(QStringLiteral("shirts "));
    press("btRenameNode", shirts);
    EXPECT_EQ(row(shirts), QStringLiteral("Shirts,-1,1"));
    m_prompts->answerText(QStringLiteral("Coats"));
    press("btRenameNode", shirts);
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("您输入的分类名称在本级别下已经重复"));
    m_prompts->answerText(QStringLiteral("衬衫"));
    press("btRenameNode", shirts);
    EXPECT_EQ(row(shirts), QStringLiteral("衬衫,-1,1"));
    EXPECT_EQ(m_tree->FindNode(shirts)->text(0), QStringLiteral("衬衫"));
}

TEST_F(CategoryTree, ACategoryWithChildrenGoodsOrStylesIsNotDeleted)
{
    const int parent = add(-1, QStringLiteral("上衣"));
    const int withGoods = add(parent, QStringLiteral("衬衫"));
    const int withStyle = add(parent, QStringLiteral("夹克"));
    const int empty = add(parent, QStringLiteral("T恤"));
    sql(QStringLiteral("INSERT INTO CARGO (ID, CATNO) VALUES ('K001/红/XL', %1)").arg(withGoods));
    sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, CATNO) VALUES ('K002', 0, %1)").arg(withStyle));

    struct Case {
        int node;
        const char *refusal;
    };
    // The parent is refused for its child categories, the other two for what refers to them: a
    // CARGO row or a VQ_SET row of TYPE 0. Both of these give the same message.
    const Case cases[] = {
        {parent, "分类已经有下级！"}, {withGoods, "分类下已经有款式！"}, {withStyle, "分类下已经有款式！"}};
    for (const Case &c : cases) {
        m_prompts->clear();
        press("btDeleteNode", c.node);
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QString::fromUtf8(c.refusal)) << c.node;
    }
    m_prompts->clear();
    m_prompts->answer(PromptAnswer::Yes);
    press("btDeleteNode", empty);
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("删除服装分类T恤吗?")});
    // Four categories were added and one deleted. CATNO>0 keeps rows that are not added categories
    // out of the count.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CARGRCAT WHERE CATNO>0")), QStringLiteral("3"));
    // The selection passes to the deleted node's parent.
    EXPECT_EQ(m_tree->SelectedId(), parent);
}

TEST_F(CategoryTree, AMovedCategoryTakesItsLevelsAlongAndKeepsItsGoods)
{
    const int a = add(-1, QStringLiteral("A"));
    const int b = add(a, QStringLiteral("B"));
    const int moved = add(-1, QStringLiteral("M"));
    const int m1 = add(moved, QStringLiteral("M1"));
    const int m2 = add(m1, QStringLiteral("M2"));
    sql(QStringLiteral("INSERT INTO CARGO (ID, CATNO) VALUES ('K001/红/XL', %1)").arg(m2));

    // Onto itself, its parent or its own child: not accepted.
    for (const auto &[node, target] : {std::pair{moved, moved}, std::pair{moved, -1}, std::pair{moved, m1}})
        EXPECT_FALSE(TreeEditorView::CanDrop(m_tree->FindNode(node), m_tree->FindNode(target)));

    // B is on level 2, so M goes from level 1 to 3, and M1 and M2 shift by the same two levels,
    // from 2 and 3 to 4 and 5. Their UP_NO stays as it was.
    drop(moved, b);
    EXPECT_EQ(row(moved), QStringLiteral("M,%1,3").arg(b));
    EXPECT_EQ(row(m1), QStringLiteral("M1,%1,4").arg(moved));
    EXPECT_EQ(row(m2), QStringLiteral("M2,%1,5").arg(m1));
    EXPECT_EQ(value(QStringLiteral("SELECT CATNO AS V FROM CARGO WHERE ID='K001/红/XL'")), QString::number(m2));
    EXPECT_EQ(m_tree->SelectedId(), moved);
    EXPECT_EQ(m_tree->FindNode(moved)->parent(), m_tree->FindNode(b));

    // A target that already holds the name refuses the move.
    const int other = add(a, QStringLiteral("M"));
    m_prompts->clear();
    // CanDrop lets this pair through, as it does not look at names; the clash with the M already
    // under B is found by the move itself, which reports it and leaves the row alone.
    drop(other, b);
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("对不起，您要移动的目标内已经存在\"M\"了！"));
    EXPECT_EQ(row(other), QStringLiteral("M,%1,2").arg(a));
}
