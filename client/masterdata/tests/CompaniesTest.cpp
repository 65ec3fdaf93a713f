/*
 * Tests the company window TFRM_SETCORP and the settings card TFRM_CORPITEM against database
 * tables and a scripted prompt service. The fixture first brings the tables to a known state; a
 * test then opens a window or card, drives it through its methods and named widgets, and compares
 * return values, the prompts recorded in m_prompts and rows read back by SQL. Replies to prompts
 * are queued before the call that asks for them, since that call needs its answer while it runs.
 * Session values decide what a login sees, so they are set before the window or card is built.
 */
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/tests/BranchFixture.h"
#include "client/masterdata/TFRM_CORPITEM.h"
#include "client/masterdata/TFRM_SETCORP.h"
#include "client/masterdata/TreeEditor.h"
#include "foundation/Exception.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace quendix;
using quendix::test::BranchTest;
using Kind = ScriptedPromptService::Kind;

namespace {

// The head office, a branch 1 with a department, and nothing else.
class Companies : public BranchTest
{
protected:
    // Rows that carry a CORPNO are cleared before CORP itself, and addBranch comes last because
    // the cleanup would delete the branch it creates. User 1 and company 0 survive, so the tests
    // can rely on both.
    void SetUp() override
    {
        BranchTest::SetUp();
        for (const char *s :
             {"DELETE FROM USERS WHERE USERID<>1", "DELETE FROM RIGHTSITM", "DELETE FROM BSCARGO",
              "DELETE FROM CARGOPRC", "DELETE FROM DEPT WHERE CORPNO<>0", "DELETE FROM CORP WHERE CORPNO<>0"})
            sql(QString::fromUtf8(s));
        // Known costing values on the head office: the tests later expect 进价核算 in the company list
        // and in the refusal text of the settings card.
        sql(QStringLiteral("UPDATE CORP SET JJFS='进价核算', PRICE_TYPE=0, FKC=0, CHECKUPLOWLIMIT=0 WHERE CORPNO=0"));
        addBranch(QStringLiteral("进价核算"));
    }

    std::unique_ptr<TFRM_SETCORP> open()
    {
        auto w = std::make_unique<TFRM_SETCORP>(TFRM_SETCORPClass::Instance());
        // The unique_ptr owns the window. With WA_DeleteOnClose left on, closing it would delete
        // the object and the pointer would then delete it a second time.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->LoadTree();
        w->show();
        return w;
    }

    // Makes the node of CorpNo current, which is how the tests tell the window's add, rename and
    // delete which company is meant. The node must already be in the tree, so a company inserted
    // by SQL needs a LoadTree first.
    static void select(TFRM_SETCORP &W, int CorpNo)
    {
        W.Companies()->Tree()->setCurrentItem(W.Companies()->FindNode(CorpNo));
    }

    // Packs the whole table into one string of number:name:parent:level:method, ordered by number.
    // "2:新分公司:1:2:进价核算" is company 2 below company 1 on level 2. COALESCE is needed for JJFS
    // because a NULL would turn the joined text into NULL and string_agg would then drop that
    // company silently.
    static QString companies()
    {
        return value(
            QStringLiteral("SELECT string_agg(CORPNO || ':' || DESCRIPTION || ':' || UP_NO || ':' || TREENO || ':' "
                           "|| COALESCE(JJFS, ''), ' ' ORDER BY CORPNO) AS V FROM CORP"));
    }
};

} // namespace

TEST_F(Companies, ABranchIsAddedUnderTheSelectedCompanyWithANameUnusedAnywhere)
{
    auto w = open();
    EXPECT_EQ(w->Companies()->Tree()->topLevelItem(0)->text(0), QStringLiteral("总公司"));
    select(*w, 1);
    m_prompts->answerText(QStringLiteral("新分公司"));
    EXPECT_TRUE(w->AddCompany());
    EXPECT_EQ(m_prompts->asked().back().title, QStringLiteral("增加分公司"));
    // The new company gets the next number 2, its parent's number 1 as UP_NO, level 2 (one more
    // than its parent) and the same costing method as the other two.
    EXPECT_EQ(companies(), QStringLiteral("0:总公司:-1:0:进价核算 1:北京分公司:0:1:进价核算 2:新分公司:1:2:进价核算"));

    // The name is checked against every company, not only the siblings.
    select(*w, 0);
    struct Case {
        const char *name;
        const char *refusal;
    };
    // The first name was just given to company 2, which lies below company 1 and so is no sibling
    // of a child of the head office. The second consists of blanks alone and counts as empty.
    for (const Case &c : {Case{"新分公司", "公司名称不能重复！"}, Case{"  ", "公司名称不能空！"}}) {
        m_prompts->answerText(QString::fromUtf8(c.name));
        EXPECT_FALSE(w->AddCompany());
        EXPECT_EQ(m_prompts->lastText(Kind::Error), QString::fromUtf8(c.refusal));
    }
    // Head office, branch 1 and the one accepted addition; the two refused names left no row.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CORP")), QStringLiteral("3"));

    // A rename checks the siblings only.
    sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION, TREENO, UP_NO) VALUES (3, '上海分公司', 1, 0)"));
    // Company 3 was inserted behind the window's back, so the tree is read again before the
    // renames.
    w->LoadTree();
    select(*w, 2);
    m_prompts->answerText(QStringLiteral("上海分公司"));
    // Company 2 sits below 1 while the existing 上海分公司 sits below 0, so the same name is accepted
    // on another level.
    EXPECT_TRUE(w->RenameCompany());
    select(*w, 1);
    m_prompts->answerText(QStringLiteral("上海分公司"));
    // Companies 1 and 3 share the parent 0, so here the same name is a duplicate and is refused.
    EXPECT_FALSE(w->RenameCompany());
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("您输入的公司名称在本级别下已经重复"));
}

TEST_F(Companies, DeletingACompanyInUseIsRefused)
{
    // Companies 2 and 3 are placed beside branch 1, and 4 below 3. Together with the user added
    // next, this gives each refusal its own company and leaves 4 as one that can go.
    sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION, TREENO, UP_NO) VALUES (2, '天津分公司', 1, 0), "
                       "(3, '河北分公司', 1, 0), (4, '下级', 2, 3)"));
    sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO) VALUES (2, '王五', 2)"));
    auto w = open();
    struct Case {
        int corp;
        const char *refusal;
    };
    // Company 1 is held by its department, 2 by user 2, and 3 by its child 4.
    const Case cases[] = {
        {1, "这个公司下有部门存在，不能删除"},
        {2, "公司已经在人员档案中被使用，不能删除！"},
        {3, "公司已经有下级，不能删除！"},
    };
    for (const Case &c : cases) {
        // Clearing the record keeps a message from the previous case from satisfying this one.
        m_prompts->clear();
        select(*w, c.corp);
        EXPECT_FALSE(w->DeleteCompany());
        EXPECT_EQ(m_prompts->lastText(Kind::Error), QString::fromUtf8(c.refusal)) << c.corp;
    }
    // The head office: nothing happens at all.
    m_prompts->clear();
    select(*w, 0);
    EXPECT_FALSE(w->DeleteCompany());
    EXPECT_TRUE(m_prompts->asked().empty());

    // Company 4 has no child, user or department, so the deletion gets as far as its question,
    // which carries the company's name 下级.
    m_prompts->answer(PromptAnswer::Yes);
    select(*w, 4);
    EXPECT_TRUE(w->DeleteCompany());
    EXPECT_EQ(m_prompts->asked().back().text, QStringLiteral("删除机构下级吗?"));
    // After the deletion the selection moves to the parent of the removed node, so the window
    // still has a current company.
    EXPECT_EQ(w->SelectedCorp(), 3);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CORP WHERE CORPNO=4")), QStringLiteral("0"));
}

TEST_F(Companies, ABranchLoginSeesItsOwnCompanyAndMayOnlyRenameIt)
{
    // Has to precede open(), because the tree and the department list are filled there for the
    // login company.
    UpdateSession([](SessionValues &s) { s.PUB_CORPNO = 1; });
    auto w = open();
    ASSERT_EQ(w->Companies()->Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(w->Companies()->Tree()->topLevelItem(0)->text(0), QStringLiteral("北京分公司"));
    EXPECT_EQ(w->Departments()->DataSet().RecordCount(), 1);
    // Called directly because no context menu is opened here; it decides which actions are
    // visible.
    w->UpdateMenu();
    EXPECT_FALSE(w->findChild<QAction *>(QStringLiteral("miAdd"))->isVisible());
    EXPECT_FALSE(w->findChild<QAction *>(QStringLiteral("miDelete"))->isVisible());
    EXPECT_TRUE(w->findChild<QAction *>(QStringLiteral("miSettings"))->isVisible());
    m_prompts->answerText(QStringLiteral("北京公司"));
    // No node was selected by the test, so the rename works on the company that is current after
    // loading, the branch itself.
    EXPECT_TRUE(w->RenameCompany());
    EXPECT_EQ(value(QStringLiteral("SELECT DESCRIPTION AS V FROM CORP WHERE CORPNO=1")), QStringLiteral("北京公司"));
}

TEST_F(Companies, ADepartmentNamedByStaffCanNeitherBeEditedNorDeleted)
{
    auto w = open();
    select(*w, 1);
    MasterDataListPanel *depts = w->Departments();
    auto *name = depts->EditPanel()->findChild<QLineEdit *>(QStringLiteral("DESCRIPTION"));
    auto button = [&](const char *Name) { return depts->findChild<QToolButton *>(QString::fromLatin1(Name)); };
    // As typed: the panel finishes a modified edit before it posts.
    auto type = [&](const QString &Text) {
        name->setText(Text);
        // QLineEdit::setText clears the modified flag, so the flag has to be set after the text,
        // not before.
        name->setModified(true);
    };

    button("btAdd")->click();
    // The tree is locked while a department is being edited, so the company cannot change under an
    // unsaved record.
    EXPECT_FALSE(w->Companies()->Tree()->isEnabled());
    type(QStringLiteral("销售部"));
    button("btSave")->click();
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("部门名称不能重复"));
    // The refused save left the panel in editing with its new record, so a second name can be
    // tried without pressing btAdd again.
    type(QStringLiteral("财务部"));
    button("btSave")->click();
    EXPECT_TRUE(w->Companies()->Tree()->isEnabled());
    EXPECT_EQ(
        value(QStringLiteral("SELECT string_agg(DESCRIPTION::text, ',' ORDER BY DESCRIPTION) AS V FROM DEPT WHERE "
                             "CORPNO=1")),
        QStringLiteral("财务部,销售部"));

    // The user row refers to the department by its name, not by a number, so renaming a department
    // in use would break that link just as deleting it would.
    sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO, DEPTID) VALUES (2, '王五', 1, '财务部')"));
    // The panel's buttons act on the current record of the data set, so Locate chooses the
    // department for both the edit and the delete below.
    depts->DataSet().Locate(QStringLiteral("DESCRIPTION"), Variant(QStringLiteral("财务部")));
    m_prompts->clear();
    button("btEdit")->click();
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("这个部门已经被人员档案引用，不能编辑"));
    EXPECT_FALSE(depts->IsEditing());
    button("btDelete")->click();
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("这个部门已经被人员档案引用，不能删除"));

    // The other one is renamed, then deleted after the warning.
    depts->DataSet().Locate(QStringLiteral("DESCRIPTION"), Variant(QStringLiteral("销售部")));
    button("btEdit")->click();
    type(QStringLiteral("市场部"));
    button("btSave")->click();
    // Renaming and deleting act on the same current record, so 市场部 is the one that disappears and
    // 财务部 remains.
    m_prompts->answer(PromptAnswer::Ok);
    button("btDelete")->click();
    EXPECT_EQ(m_prompts->asked().back().text, QStringLiteral("真的要删除吗？"));
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(DESCRIPTION::text, ',') AS V FROM DEPT WHERE CORPNO=1")),
              QStringLiteral("财务部"));
}

TEST_F(Companies, TheSettingsCardSavesABranchAndRefusesTheCostingMethodOnceDocumentsExist)
{
    // Puts the session into a known state, so that the checks after the save can tell whether
    // saving branch 1 touched it.
    UpdateSession([](SessionValues &s) {
        s.PUB_CostMethod.clear();
        s.SetDisplayFormats(QString(), QString(), QString());
    });
    {
        TFRM_CORPITEM card(TFRM_CORPITEMClass::Instance(), 1);
        card.Load();
        // The fixture emptied BSCARGO, so the price type can still be changed.
        EXPECT_TRUE(card.findChild<QComboBox *>(QStringLiteral("PRICE_TYPE"))->isEnabled());
        EXPECT_EQ(card.findChild<QComboBox *>(QStringLiteral("JJFS"))->currentText(), QStringLiteral("进价核算"));
        card.findChild<QComboBox *>(QStringLiteral("PRICE_TYPE"))->setCurrentIndex(2);
        card.findChild<QComboBox *>(QStringLiteral("JJFS"))->setCurrentText(QStringLiteral("先进先出"));
        card.findChild<QCheckBox *>(QStringLiteral("FKC"))->setChecked(true);
        card.findChild<QComboBox *>(QStringLiteral("PriceDisplayFormat"))->setCurrentText(QStringLiteral("0.00"));
        card.findChild<QCheckBox *>(QStringLiteral("CheckUpLowLimit"))->setChecked(true);
        card.findChild<QPushButton *>(QStringLiteral("btOk"))->click();
        EXPECT_EQ(card.ModalResult(), mrOk) << qPrintable(m_prompts->askedTexts().join(u'|'));
    }
    // The expected text is five columns run together: PRICE_TYPE 2, JJFS 先进先出, FKC 1,
    // PRICEDISPLAYFORMAT 0.00 and CHECKUPLOWLIMIT 1.
    EXPECT_EQ(
        value(QStringLiteral("SELECT PRICE_TYPE || JJFS || FKC || PRICEDISPLAYFORMAT || CHECKUPLOWLIMIT AS V FROM "
                             "CORP WHERE CORPNO=1")),
        QStringLiteral("2先进先出10.001"));
    // Another company than the login one leaves the session alone.
    EXPECT_EQ(Session().PUB_CostMethod, QString());
    // Still the format from before the save, not the 0.00 stored for branch 1.
    EXPECT_EQ(Session().PUB_PriceDisplayFormat, QStringLiteral("￥#.####"));

    // With documents only the two running methods may be taken up.
    sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH) VALUES (0, 96, 'X1')"));
    // Matches the method stored for company 0, so the refusal names 进价核算 as the method being left.
    UpdateSession([](SessionValues &s) { s.PUB_CostMethod = QStringLiteral("进价核算"); });
    struct Case {
        const char *method;
        bool allowed;
    };
    // The allowed method comes last, so the refused cards run against an unchanged company and the
    // checks after the loop see the one successful save.
    for (const Case c : {Case{"分批认定", false}, Case{"后进先出", false}, Case{"移动平均", true}}) {
        m_prompts->clear();
        TFRM_CORPITEM card(TFRM_CORPITEMClass::Instance(), 0);
        card.Load();
        EXPECT_FALSE(card.findChild<QComboBox *>(QStringLiteral("PRICE_TYPE"))->isEnabled());
        card.findChild<QComboBox *>(QStringLiteral("JJFS"))->setCurrentText(QString::fromUtf8(c.method));
        // Changed in each round along with the method; it reaches the session through the round
        // that is saved.
        card.findChild<QComboBox *>(QStringLiteral("AmountDisplayFormat"))->setCurrentText(QStringLiteral("0.00"));
        card.findChild<QPushButton *>(QStringLiteral("btOk"))->click();
        EXPECT_EQ(card.ModalResult() == mrOk, c.allowed) << c.method;
        if (!c.allowed) {
            EXPECT_EQ(m_prompts->lastText(Kind::Error),
                      QStringLiteral("对不起，由于这个公司名下已经有业务发生，所以不能将记价方式由【进价核算】调整为【")
                          + QString::fromUtf8(c.method) + QStringLiteral("】"));
        }
    }
    // The login company's session follows the save.
    EXPECT_EQ(Session().PUB_CostMethod, QStringLiteral("移动平均"));
    EXPECT_EQ(Session().PUB_AmountDisplayFormat, QStringLiteral("0.00"));
    EXPECT_EQ(value(QStringLiteral("SELECT JJFS AS V FROM CORP WHERE CORPNO=0")), QStringLiteral("移动平均"));
}

TEST_F(Companies, CopyingPricesReplacesTheBranchsPricesAllOrNothing)
{
    sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION, TREENO, UP_NO) VALUES (2, '天津分公司', 1, 0)"));
    sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, LSDJ3) VALUES (1, 'A', 10, 30), (1, 'B', 11, 31), "
                       "(2, 'OLD', 5, 6)"));
    // Lists company 2's prices as ID=JHDJ1/LSDJ3, for example "A=10/30". The integer casts drop
    // the decimals so that the text is easy to compare.
    const auto prices = [] {
        return value(
            QStringLiteral("SELECT string_agg(ID || '=' || JHDJ1::int || '/' || LSDJ3::int, ' ' ORDER BY ID) AS "
                           "V FROM CARGOPRC WHERE CORPNO=2"));
    };
    TFRM_CORPITEM card(TFRM_CORPITEMClass::Instance(), 1);
    card.Load();
    // CopyPrices opens the company chooser and waits in it, so the choice is registered beforehand
    // and carried out once the dialog appears. CorpNo is captured by value because the callback
    // runs after pick has returned. The node is found by the company number in its user data.
    const auto pick = [](int CorpNo) {
        whenShown(QStringLiteral("TFRM_XZFL"), [CorpNo](QWidget *d) {
            auto *tree = d->findChild<QTreeWidget *>(QStringLiteral("TreeView1"));
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                if ((*it)->data(0, Qt::UserRole).toInt() == CorpNo)
                    tree->setCurrentItem(*it);
            d->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        });
    };
    // The head office and the company itself are refused before anything is deleted.
    for (const auto &[target, refusal] :
         {std::pair{0, "对不起，不能将当前公司的价格发布到总公司"}, std::pair{1, "对不起，不能将价格发布给自己"}}) {
        pick(target);
        // EXPECT_THROW checks the type alone, so the inner handler compares the message and
        // rethrows for the outer check.
        EXPECT_THROW(
            {
                try {
                    card.CopyPrices();
                } catch (const Exception &e) {
                    EXPECT_EQ(e.message(), QString::fromUtf8(refusal));
                    throw;
                }
            },
            Exception);
    }
    EXPECT_EQ(prices(), QStringLiteral("OLD=5/6"));

    // A failing insert keeps the branch's old prices.
    sql(QStringLiteral(
        "CREATE OR REPLACE FUNCTION test_refuse_b() RETURNS trigger LANGUAGE plpgsql AS "
        "$$BEGIN IF NEW.ID = 'B' AND NEW.CORPNO = 2 THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END$$"));
    // The trigger rejects goods B for company 2 and lets A through, so the copy breaks within its
    // inserts and everything it had already changed must be undone.
    sql(QStringLiteral(
        "CREATE TRIGGER test_refuse BEFORE INSERT ON CARGOPRC FOR EACH ROW EXECUTE FUNCTION test_refuse_b()"));
    // Choice and confirmation are both used up by one run, so they are set again for the next. The
    // refused targets above needed no confirmation, since they fail before the question.
    pick(2);
    m_prompts->answer(PromptAnswer::Ok);
    EXPECT_THROW(card.CopyPrices(), Exception);
    sql(QStringLiteral("DROP TRIGGER test_refuse ON CARGOPRC"));
    EXPECT_EQ(prices(), QStringLiteral("OLD=5/6"));

    pick(2);
    m_prompts->answer(PromptAnswer::Ok);
    card.CopyPrices();
    // The last prompt is the completion notice, so the question is the one before it. It names the
    // target first and the card's own company as the source.
    EXPECT_EQ(m_prompts->asked()[m_prompts->asked().size() - 2].text,
              QStringLiteral(
                  "这个操作将会把天津分公司内设置的所有商品价格清除，然后同步成和北京分公司一样的价格。是否继续？"));
    EXPECT_EQ(m_prompts->lastText(Kind::Information), QStringLiteral("同步完成"));
    // OLD is gone as well: the target ends up with exactly the source's rows, not a mixture of
    // both.
    EXPECT_EQ(prices(), QStringLiteral("A=10/30 B=11/31"));
}
