/*
 * Drives the store window through its real buttons, fields and grid, then reads ALLSTORE back with
 * SQL to see what was written. The fixture plants company 1 with a root row, a store and a
 * location, opens the window over them and gives the tests short helpers for selecting, adding and
 * reading rows. Answers are queued in m_prompts before the click that asks for them, and refusals
 * are read from it afterwards. The adding and deleting is done in company 0, apart from the test
 * that switches the company; company 1's rows show what must stay separate.
 */
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/StoreTree.h"
#include "client/masterdata/tests/MasterDataFixture.h"
#include "client/masterdata/Tfaddstore.h"
#include "client/masterdata/TfaddstoreClass.h"
#include "foundation/ClientDataSet.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace quendix;
using quendix::test::MasterDataTest;

namespace {

class Stores : public MasterDataTest
{
protected:
    void SetUp() override
    {
        MasterDataTest::SetUp();
        sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION, TREENO, UP_NO) VALUES (1, '分公司', 1, 0)"));
        // Numbers 5 and 6 are taken in company 1 alone. If numbers ran across companies, the first
        // store added to company 0 would get 7, not the 1 that the first test expects.
        sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES"
                           " (1, -1, '所有', 0, 0), (1, 5, '外地库', 1, -1), (1, 6, '外地货位', 2, 5)"));
        // The window is made after the rows above, so that Prepare already finds company 1 and its
        // stores.
        m_window = std::make_unique<Tfaddstore>(TfaddstoreClass::Instance());
        m_window->Prepare();
        m_window->show();
    }
    StoreTree *tree() const { return m_window->Stores(); }
    void select(int Store) const { tree()->Tree()->setCurrentItem(tree()->FindNode(Store)); }
    void press(const char *Button, int Store) const
    {
        select(Store);
        m_window->findChild<QPushButton *>(QString::fromLatin1(Button))->click();
    }
    // Returns the number of the new store by reading the highest one in company 0. TREENO=1 leaves
    // out the locations, which draw on the same numbers. After a refused add this would give the
    // number of an earlier store, so call it only where the add succeeds.
    int addStore(const QString &Name)
    {
        m_prompts->answerText(Name);
        press("BitBtn1", -1);
        return value(QStringLiteral("SELECT MAX(STORENO) AS V FROM ALLSTORE WHERE CORPNO=0 AND TREENO=1")).toInt();
    }
    void tool(const char *Name) const
    {
        m_window->Locations()->findChild<QToolButton *>(QString::fromLatin1(Name))->click();
    }
    void addLocation(int Store, const QString &Name)
    {
        select(Store);
        tool("btAdd");
        type(Name);
        tool("btSave");
    }
    void type(const QString &Name) const
    {
        auto *edit = m_window->findChild<QLineEdit *>(QStringLiteral("DESCRIPTION"));
        edit->setText(Name);
        // setText resets the modified flag of a QLineEdit, so the flag is set after it to make the
        // text count as typed by a user.
        edit->setModified(true);
    }
    // Moves the location list to the row of location Name.
    void current(const QString &Name) const
    {
        ClientDataSet &ds = m_window->Locations()->DataSet();
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with
        // whatever row was current before.
        ASSERT_TRUE(ds.Locate(QStringLiteral("DESCRIPTION"), {Variant(Name)})) << qPrintable(Name);
    }
    // Gives name, TREENO and UP_NO in one string: a store 一号库 under the root reads "一号库,1,-1". A
    // number that has no row compares equal to an empty QString, which the delete test relies on.
    static QString row(int Corp, int No)
    {
        return value(QStringLiteral("SELECT DESCRIPTION || ',' || TREENO || ',' || UP_NO AS V FROM ALLSTORE"
                                    " WHERE CORPNO=%1 AND STORENO=%2")
                         .arg(Corp)
                         .arg(No));
    }
    QString error() const { return m_prompts->lastText(ScriptedPromptService::Kind::Error); }

    std::unique_ptr<Tfaddstore> m_window;
};

} // namespace

TEST_F(Stores, StoresAreNumberedInTheirCompanyAndNamedUniquelyThere)
{
    const int first = addStore(QStringLiteral("一号库"));
    EXPECT_EQ(first, 1) << "the root row does not count";
    EXPECT_EQ(row(0, first), QStringLiteral("一号库,1,-1"));
    // Another company's store name may be used again.
    const int second = addStore(QStringLiteral("外地库"));
    EXPECT_EQ(second, 2);

    struct Case {
        const char *button;
        int store;
        const char *name;
        const char *refusal;
    };
    const Case cases[] = {
        {"BitBtn1", -1, " ", "库房不能为空"},
        {"BitBtn1", first, "一号库", "增加库房出错！库房重复"},
        {"BitBtn2", second, "一号库", "您输入的库房名称在本级别下已经重复"},
    };
    for (const Case &c : cases) {
        // Clearing first makes error() speak of this case and not of the one before.
        m_prompts->clear();
        m_prompts->answerText(QString::fromUtf8(c.name));
        press(c.button, c.store);
        EXPECT_EQ(error(), QString::fromUtf8(c.refusal)) << c.name;
    }
    // Three rows are the root and the two stores, so no refused add left a row behind.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM ALLSTORE WHERE CORPNO=0")), QStringLiteral("3"));

    // Renaming to another company's store name is no clash.
    m_prompts->answerText(QStringLiteral("外地货位"));
    press("BitBtn2", first);
    EXPECT_EQ(row(0, first), QStringLiteral("外地货位,1,-1"));
    EXPECT_EQ(tree()->FindNode(first)->text(0), QStringLiteral("外地货位"));
    EXPECT_EQ(row(1, 6), QStringLiteral("外地货位,2,5"));
}

TEST_F(Stores, LocationsBelongToAStoreAndShareItsCompanysNumbers)
{
    const int store = addStore(QStringLiteral("一号库"));
    const int other = addStore(QStringLiteral("二号库"));

    m_prompts->clear();
    select(-1);
    tool("btAdd");
    EXPECT_EQ(error(), QStringLiteral("请选择库房增加"));
    EXPECT_FALSE(m_window->Locations()->IsEditing());

    addLocation(store, QStringLiteral("A区"));
    const int location = value(QStringLiteral("SELECT STORENO AS V FROM ALLSTORE WHERE DESCRIPTION='A区'")).toInt();
    // The stores took 1 and 2, and the location goes on with 3 from the same series.
    EXPECT_EQ(location, 3);
    EXPECT_EQ(row(0, location), QString(QStringLiteral("A区,2,%1")).arg(store));

    m_prompts->clear();
    addLocation(store, QStringLiteral("A区"));
    EXPECT_EQ(error(), QStringLiteral("货位不能重复"));
    // The refused row is still being edited; it is cancelled before the tree moves on to the other
    // store.
    m_window->Locations()->CancelRow();
    addLocation(other, QStringLiteral("A区")); // the same name in another store

    // A rename keeps the number.
    select(store);
    current(QStringLiteral("A区"));
    tool("btEdit");
    type(QStringLiteral("B区"));
    tool("btSave");
    EXPECT_EQ(row(0, location), QString(QStringLiteral("B区,2,%1")).arg(store));

    // The root lists every store's locations.
    select(-1);
    // Two remain: B区 in the first store and A区 in the second, as the refused duplicate was
    // cancelled.
    EXPECT_EQ(m_window->Locations()->DataSet().RecordCount(), 2);
}

TEST_F(Stores, AStoreOrLocationInUseIsNeitherDeletedNorEdited)
{
    const int store = addStore(QStringLiteral("一号库"));
    const int empty = addStore(QStringLiteral("空库"));
    addLocation(store, QStringLiteral("A1"));
    const int location = value(QStringLiteral("SELECT STORENO AS V FROM ALLSTORE WHERE DESCRIPTION='A1'")).toInt();

    m_prompts->clear();
    press("BitBtn3", store);
    EXPECT_EQ(error(), QStringLiteral("库房\"一号库\"已经使用，不能删除")) << "it has a location";

    // Stock in the location: the location is in use.
    sql(QStringLiteral("INSERT INTO CURRENTS (CORPNO, STORENO, HW, ID, QUANTITY) VALUES (0, %1, %2, 'S1/红/M', 3)")
            .arg(store)
            .arg(location));
    select(store);
    current(QStringLiteral("A1"));
    m_prompts->clear();
    tool("btDelete");
    EXPECT_EQ(error(), QStringLiteral("这个货位\"A1\"已经使用，不能删除"));
    tool("btEdit");
    EXPECT_EQ(error(), QStringLiteral("货位\"A1\"已经使用，不能编辑"));
    EXPECT_FALSE(m_window->Locations()->IsEditing());
    // The stock row goes before the next obstacle is planted, so that the next refusal can come
    // only from the document line.
    sql(QStringLiteral("DELETE FROM CURRENTS"));

    // A document line naming the location.
    sql(QStringLiteral("ALTER TABLE BSCITEMS ADD COLUMN IF NOT EXISTS HW integer"));
    sql(QStringLiteral(
            "INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, HW) VALUES (0, 120, 'T1', 1, 'S1/红/M', %1)")
            .arg(location));
    m_prompts->clear();
    tool("btDelete");
    EXPECT_EQ(error(), QStringLiteral("这个货位\"A1\"已经使用，不能删除"));
    sql(QStringLiteral("DELETE FROM BSCITEMS"));

    m_prompts->clear();
    m_prompts->answer(PromptAnswer::Yes);
    tool("btDelete");
    // The comparison is with the whole list, so exactly one question was asked and no refusal came
    // with it.
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("删除货位A1吗?")});
    EXPECT_EQ(row(0, location), QString());

    // A document header naming the store.
    sql(QStringLiteral("ALTER TABLE BSCARGO ADD COLUMN IF NOT EXISTS STORENO integer"));
    sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STORENO) VALUES (0, 120, 'T1', %1)").arg(empty));
    m_prompts->clear();
    press("BitBtn3", empty);
    EXPECT_EQ(error(), QStringLiteral("库房\"空库\"已经使用，不能删除"));
    sql(QStringLiteral("DELETE FROM BSCARGO"));

    m_prompts->clear();
    m_prompts->answer(PromptAnswer::Yes);
    press("BitBtn3", empty);
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("删除库房空库吗?")});
    EXPECT_EQ(row(0, empty), QString());
    EXPECT_EQ(tree()->FindNode(empty), nullptr);
}

TEST_F(Stores, SwitchingTheCompanyShowsItsStoresAndWritesItsRootRow)
{
    // Without its root row, company 1 shows whether switching to it writes the row anew.
    sql(QStringLiteral("DELETE FROM ALLSTORE WHERE CORPNO=1 AND STORENO=-1"));
    auto *corps = m_window->findChild<QComboBox *>(QStringLiteral("CORPNO"));
    EXPECT_TRUE(corps->isEnabled()) << "the head office may look at every company";
    // The item is found by the company number kept as its data, not by its position or text.
    corps->setCurrentIndex(corps->findData(1));
    EXPECT_EQ(m_window->Company(), 1);
    EXPECT_EQ(row(1, -1), QStringLiteral("所有,0,0"));
    EXPECT_NE(tree()->FindNode(5), nullptr);
    EXPECT_EQ(m_window->Locations()->DataSet().RecordCount(), 1);

    m_prompts->answerText(QStringLiteral("新库"));
    // Store 5 is selected, yet the new store must hang under the root. Its number is 7 because
    // location 6 holds the highest one in company 1.
    press("BitBtn1", 5);
    EXPECT_EQ(row(1, 7), QStringLiteral("新库,1,-1")) << "under the root, numbered after the company's location";
}

TEST_F(Stores, ALocationIsTypedIntoTheGridAndEnterGoesOnToTheNextCell)
{
    const int store = addStore(QStringLiteral("一号库"));
    select(store);
    tool("btAdd");
    QTableView *grid = m_window->Locations()->Grid();
    // RecNo counts from 1 and the rows of the model from 0.
    const int row = m_window->Locations()->DataSet().RecNo() - 1;
    ASSERT_TRUE(typeIntoCell(grid, row, QStringLiteral("货位名称"), QStringLiteral("C区")));
    QWidget *cell = nullptr;
    // Several cell editors may exist under the grid at once; the visible one is the editor in use.
    for (QWidget *w : grid->findChildren<QWidget *>(QStringLiteral("CellEditor")))
        if (w->isVisible())
            cell = w;
    ASSERT_TRUE(cell);
    QTest::keyClick(cell, Qt::Key_Return);
    EXPECT_EQ(grid->currentIndex().column(), columnTitled(grid, QStringLiteral("货位位置")));
    ASSERT_TRUE(typeIntoCell(grid, row, QStringLiteral("货位位置"), QStringLiteral("二楼")));
    tool("btSave");
    EXPECT_EQ(
        value(QStringLiteral("SELECT DESCRIPTION || ',' || ADDRESS AS V FROM ALLSTORE WHERE UP_NO=%1").arg(store)),
        QStringLiteral("C区,二楼"));
}
