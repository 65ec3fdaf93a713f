/*
 * Drives the windows that edit rows under a combined key, plus the extra-code and price-level
 * dialogs, through their real widgets against the test server's database. A test opens a window,
 * types into cells or answers a picker, and clicks save. It then compares the recorded error
 * message, the editor's state and the rows the tables hold. The helpers act on the data set's
 * current record, so a row must be added or selected before a cell is read or typed. Rows written
 * straight to the database stand in for data that was there before the window opened or was added
 * by others.
 */
#include "client/core/SessionValues.h"
#include "client/masterdata/CustomerTermsModules.h"
#include "client/masterdata/KeyedRowsWindow.h"
#include "client/masterdata/tests/MasterDataFixture.h"
#include "client/masterdata/TFRM_CARGOPRC.h"
#include "client/masterdata/TFRM_YPDM.h"
#include "client/shell/PriceRoutines.h"
#include "client/widgets/tests/WindowSteps.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace quendix;
using quendix::test::MasterDataTest;

namespace {

// Holds one open window and its editor for the helpers. open() has to run before button(), cell()
// or typeCell(); the price-level test instead points m_editor at its own form and so cannot use
// button(), which searches m_window.
class KeyedRows : public MasterDataTest
{
protected:
    // The base set-up runs first because it connects, resets the session and empties CARGO and the
    // categories other than -1. Without that the fixed numbers inserted below would collide with
    // rows of the previous test.
    void SetUp() override
    {
        MasterDataTest::SetUp();
        for (const char *table : {"PFZK_SP", "PFZK_SPFL", "XSTH_SPZK", "XSTH_SPFLZK", "CARGOSTORELIMIT", "GROUP_PRICE",
                                  "CARGO_APPEND", "CUST", "CUSTCAT"})
            sql(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
        // The store row numbered -1 stays; the stock limit test checks that the store lookup
        // leaves it out.
        sql(QStringLiteral("DELETE FROM ALLSTORE WHERE STORENO<>-1"));
        sql(QStringLiteral("DELETE FROM CORP WHERE CORPNO<>0"));
        sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION, TREENO, UP_NO) VALUES (1, '上海分公司', 1, 0)"));
        sql(QStringLiteral("INSERT INTO CARGRCAT (CATNO, DESCRIPTION, UP_NO, TREENO) VALUES "
                           "(10, '衬衫', -1, 1), (20, '鞋', -1, 1)"));
        // The shirt A100/01/S is in category 10 and the shoe B200/01/40 in category 20, so a
        // discount for one category must not reach the goods of the other.
        sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, CATNO, UNITNAME, USESTATE) VALUES "
                           "('A100/01/S', '白衬衫', 10, '件', 0), ('B200/01/40', '皮鞋', 20, '双', 0)"));
        sql(QStringLiteral("INSERT INTO CUSTCAT (CATNO, DESCRIPTION, UP_NO, TREENO, CUST_TYPE) VALUES "
                           "(1, '批发客户', -1, 1, 2)"));
        // Customers 101 and 102 belong to company 0, the session's company, and 103 to company 1.
        // A window of company 0 must therefore treat 103 as unknown.
        sql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, ZJM, CATNO, STATE) VALUES "
                           "(0, 101, '上海百货', 'SHBH', 1, 0), (0, 102, '南京商场', 'NJSC', 1, 0), "
                           "(1, 103, '分公司客户', 'FGS', 1, 0)"));
        sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES "
                           "(0, 1, '总仓', 1, -1), (0, 2, '门店仓', 1, -1), (1, 3, '分公司仓', 1, -1)"));
    }

    // Opening a second window in one test replaces the first. m_editor is fetched again each time
    // because the previous pointer belongs to the window just replaced.
    void open(const KeyedRowsFormClass &Class)
    {
        m_window = Class.CreateWindow();
        m_window->show();
        m_editor = m_window->Editor();
    }

    QToolButton *button(const char *Name) const
    {
        return m_window->findChild<QToolButton *>(QString::fromLatin1(Name));
    }

    // Finds the column by field name, so a test does not depend on the column order, and takes the
    // row from the current record. RecNo counts from 1 and model rows from 0: record 1 is row 0.
    QModelIndex cell(const QString &Field) const
    {
        QTableView *g = m_editor->Grid();
        for (int c = 0; c < g->model()->columnCount(); ++c)
            if (m_editor->FieldOfColumn(c) == Field)
                return g->model()->index(m_editor->DataSet().RecNo() - 1, c);
        // This failure does not stop the test; the caller goes on with an invalid index.
        ADD_FAILURE() << "no column " << Field.toStdString();
        return {};
    }

    // Types Text into the current row's cell as a user would: open the
    // cell's editor, fill it, Enter.
    void typeCell(const QString &Field, const QString &Text)
    {
        QTableView *g = m_editor->Grid();
        const QModelIndex index = cell(Field);
        g->setCurrentIndex(index);
        g->edit(index);
        QWidget *editor = nullptr;
        // The grid can hold more than one child of this name, so the visible one is taken as the
        // editor just opened.
        for (QWidget *w : g->findChildren<QWidget *>(QStringLiteral("CellEditor")))
            if (w->isVisible())
                editor = w;
        // A fatal assertion leaves only typeCell; the calling test carries on with its next line.
        ASSERT_NE(editor, nullptr) << Field.toStdString();
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // An editable box takes text that is not in its list, which the refusal cases need. In
            // a fixed box unknown text gives index -1 and clears the choice.
            if (combo->isEditable())
                combo->setEditText(Text);
            else
                combo->setCurrentIndex(combo->findText(Text));
        } else {
            qobject_cast<QLineEdit *>(editor)->setText(Text);
        }
        // The key goes to the editor, not the grid, so that the text is committed to the row
        // before the next cell is opened.
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // Gives the text as the grid displays it, which may differ from the stored value: a discount
    // of 100 reads "100%".
    QString shown(const QString &Field) const { return cell(Field).data().toString(); }

    // Adds a row, types the cells given and saves; the error shown ("" when
    // the row was saved).
    QString addRow(const std::vector<std::pair<QString, QString>> &Cells)
    {
        // Old messages are cleared first, or an error from an earlier row would be taken for this
        // one. A refused row stays in edit, so the caller has to cancel it before adding another.
        m_prompts->clear();
        button("btAdd")->click();
        for (const auto &[field, text] : Cells)
            typeCell(field, text);
        button("btSave")->click();
        return m_prompts->lastText(ScriptedPromptService::Kind::Error);
    }

    std::unique_ptr<KeyedRowsWindow> m_window;
    // Borrowed from the open window or form, never deleted here.
    KeyedRowsEditor *m_editor = nullptr;
};

// Arms the answer to the customer picker and returns at once, so call it before the action that
// opens the dialog. CustNo is captured by value because the step runs later. The row is found by
// comparing displayed text in all columns; if nothing matches, the selection stays as it was and
// OK is still clicked.
void pickCustomer(int CustNo)
{
    quendix::test::RunWhenShown(QStringLiteral("TPickCustDlg"), [CustNo](QWidget *w) {
        auto *g = w->findChild<QTableView *>(QStringLiteral("wwDBGrid1"));
        for (int r = 0; r < g->model()->rowCount(); ++r)
            for (int c = 0; c < g->model()->columnCount(); ++c)
                if (g->model()->index(r, c).data().toString() == QString::number(CustNo))
                    g->setCurrentIndex(g->model()->index(r, c));
        w->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
    });
}

// Works like pickCustomer, but looks in the goods grid and confirms with Ctrl+Enter on it instead
// of a button.
void pickGoods(const QString &Id)
{
    quendix::test::RunWhenShown(QStringLiteral("TPickNoForm"), [Id](QWidget *w) {
        auto *g = w->findChild<QTableView *>(QStringLiteral("dbgCargo"));
        for (int r = 0; r < g->model()->rowCount(); ++r)
            for (int c = 0; c < g->model()->columnCount(); ++c)
                if (g->model()->index(r, c).data().toString() == Id)
                    g->setCurrentIndex(g->model()->index(r, c));
        QTest::keyClick(g, Qt::Key_Return, Qt::ControlModifier);
    });
}

} // namespace

// Follows one discount from an empty new row through both pickers to the server, then reads it
// back with the price routines. This ties the window and the routines to the same stored values.
TEST_F(KeyedRows, ADiscountByGoodsIsPickedSavedAndReadByThePriceRoutines)
{
    open(TFRM_PFZK_SPClass());
    button("btAdd")->click();
    // These are the defaults of a new row, seen before anything is typed.
    EXPECT_EQ(shown(QStringLiteral("DISCOUNT")), QStringLiteral("100%"));
    EXPECT_EQ(shown(QStringLiteral("JB")), QStringLiteral("无"));
    // The key cells are filled only by their pickers: a double click opens them.
    QTableView *g = m_editor->Grid();
    // visualRect gives viewport coordinates, so the events are sent to the viewport and not to the
    // grid itself. A plain click comes first, as with a real mouse, where a double click follows a
    // single one.
    const auto doubleClick = [&](const char *Field) {
        const QPoint at = g->visualRect(cell(QLatin1String(Field))).center();
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
    };
    // The step has to be waiting before the double click.
    pickCustomer(102);
    doubleClick("CUSTNO");
    pickGoods(QStringLiteral("A100/01/S"));
    doubleClick("ID");
    EXPECT_EQ(shown(QStringLiteral("ID")), QStringLiteral("A100/01/S"));
    // The percent sign belongs to the display: 85 is typed without it, and the price routine below
    // returns plain 85.
    typeCell(QStringLiteral("DISCOUNT"), QStringLiteral("85"));
    typeCell(QStringLiteral("JB"), QStringLiteral("三级"));
    button("btSave")->click();
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QString());
    EXPECT_FALSE(m_editor->IsEditing());

    EXPECT_EQ(GET_PRICE_JB(QStringLiteral("A100/01/S"), 102, 1), QStringLiteral("三级"));
    EXPECT_EQ(GET_PRICE_JB_DISCOUNT(QStringLiteral("A100/01/S"), 102, 1), Decimal::fromInt(85));
    EXPECT_EQ(GET_PRICE_JB(QStringLiteral("A100/01/S"), 101, 1), QString()) << "another customer has no row";
}

// The category row applies through the category of the goods: 20 covers B200/01/40, while
// A100/01/S in category 10 finds no level. A row for category -1 then takes precedence over the
// specific one.
TEST_F(KeyedRows, ADiscountByCategoryIsReadForTheGoodsOfTheCategoryUnlessAnAllCategoriesRowExists)
{
    open(TFRM_PFZK_SPFLClass());
    EXPECT_EQ(addRow({{QStringLiteral("CUSTNO"), QStringLiteral("101")},
                      {QStringLiteral("CATNO"), QStringLiteral("鞋")},
                      {QStringLiteral("DISCOUNT"), QStringLiteral("90")},
                      {QStringLiteral("JB"), QStringLiteral("二级")}}),
              QString());
    EXPECT_EQ(shown(QStringLiteral("CATNO")), QStringLiteral("鞋"));
    EXPECT_EQ(GET_PRICE_JB(QStringLiteral("B200/01/40"), 101, 2), QStringLiteral("二级"));
    EXPECT_EQ(GET_PRICE_JB_DISCOUNT(QStringLiteral("B200/01/40"), 101, 2), Decimal::fromInt(90));
    EXPECT_EQ(GET_PRICE_JB(QStringLiteral("A100/01/S"), 101, 2), QString());

    // Written past the window, which is not reloaded. Both rows now exist for customer 101, and
    // the level changes from that of category 20 to that of category -1.
    sql(QStringLiteral("INSERT INTO PFZK_SPFL (CORPNO, CATNO, CUSTNO, JB, DISCOUNT) VALUES (0, -1, 101, '五级', 70)"));
    EXPECT_EQ(GET_PRICE_JB(QStringLiteral("B200/01/40"), 101, 2), QStringLiteral("五级"));
}

// Each case breaks one rule and satisfies the others, so the message identifies the rule that
// refused the row. The seeded row for customer 101 and category 10 makes the third case a
// duplicate.
TEST_F(KeyedRows, TheDiscountRulesRefuseInTheirOrderAndADuplicateKey)
{
    sql(QStringLiteral("INSERT INTO PFZK_SPFL (CORPNO, CATNO, CUSTNO, JB, DISCOUNT) VALUES (0, 10, 101, '无', 100)"));
    open(TFRM_PFZK_SPFLClass());
    struct Case {
        const char *customer;
        const char *category;
        const char *level;
        const char *message;
    };
    // The two level cases try a number in digits and one in Chinese numerals; neither is in the
    // list, and both get the same message.
    const Case cases[] = {
        {"", "鞋", "无", "您输入的往来单位编号不存在！"},
        {"999", "鞋", "无", "您输入的往来单位编号不存在！"},
        {"101", "衬衫", "无", "编码重复！"},
        {"101", "鞋", "51级", "级别不能修改只能选择"},
        {"101", "鞋", "五十一级", "级别不能修改只能选择"},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<QString, QString>> cells{{QStringLiteral("CATNO"), QString::fromUtf8(c.category)},
                                                       {QStringLiteral("JB"), QString::fromUtf8(c.level)}};
        // An empty customer means that the cell is left untouched, not that empty text is typed
        // into it.
        if (*c.customer)
            cells.emplace_back(QStringLiteral("CUSTNO"), QString::fromUtf8(c.customer));
        EXPECT_EQ(addRow(cells), QString::fromUtf8(c.message)) << c.customer << " " << c.level;
        EXPECT_TRUE(m_editor->IsEditing()) << "a refused row stays in edit";
        // Ends the refused row so that the next case starts from browsing.
        button("btCancel")->click();
    }
    // Only the seeded row is left: none of the five refused rows reached the table.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM PFZK_SPFL")), QStringLiteral("1"));

    // Editing the row without changing its key is no duplicate.
    m_prompts->clear();
    // Back to the seeded row, whose key 101 and 10 is already in the table. The duplicate check
    // must not count the row being edited against itself.
    m_editor->DataSet().First();
    typeCell(QStringLiteral("DISCOUNT"), QStringLiteral("95"));
    button("btSave")->click();
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QString());
    // The cast drops decimals, so the text compares equal to "95" whatever scale the column has.
    EXPECT_EQ(value(QStringLiteral("SELECT DISCOUNT::int AS V FROM PFZK_SPFL")), QStringLiteral("95"));
}

// A duplicate key is used to get a new row that is refused and still in edit; Esc must then remove
// it from both the grid and the pending changes.
TEST_F(KeyedRows, EscOnTheGridDropsARefusedNewRow)
{
    sql(QStringLiteral("INSERT INTO PFZK_SPFL (CORPNO, CATNO, CUSTNO, JB, DISCOUNT) VALUES (0, 10, 101, '无', 100)"));
    open(TFRM_PFZK_SPFLClass());
    EXPECT_EQ(addRow({{QStringLiteral("CUSTNO"), QStringLiteral("101")},
                      {QStringLiteral("CATNO"), QStringLiteral("衬衫")},
                      {QStringLiteral("JB"), QStringLiteral("无")}}),
              QStringLiteral("编码重复！"));
    // Fatal on purpose: without a pending row the key press below would test something else.
    ASSERT_TRUE(m_editor->IsEditing());
    QTest::keyClick(m_editor->Grid(), Qt::Key_Escape);
    EXPECT_FALSE(m_editor->IsEditing());
    // No change may stay pending, and the one record left is the seeded one.
    EXPECT_EQ(m_editor->DataSet().ChangeCount(), 0);
    EXPECT_EQ(m_editor->DataSet().RecordCount(), 1);
    EXPECT_TRUE(m_window->isVisible()) << "Esc with a row pending drops the row, not the window";
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM PFZK_SPFL")), QStringLiteral("1"));
}

// The cases run in one window, and the refused ones leave nothing behind for the later ones. At
// least one rate must be positive and neither may be zero: 20 with -1 is saved, 20 with 0 is
// refused.
TEST_F(KeyedRows, TheReturnRateRulesAsATableOfInputsAndMessages)
{
    // The first row sets up the duplicate case. The second has the customer and goods of the last
    // case but belongs to company 1, which shows that the company is part of the key.
    sql(QStringLiteral("INSERT INTO XSTH_SPZK (CORPNO, CUSTNO, ID, SLL, JEL, TS) VALUES "
                       "(0, 102, 'A100/01/S', 10, 10, 7), (1, 101, 'B200/01/40', 10, 10, 7)"));
    open(TFRM_XSTH_SPZKClass());
    struct Case {
        const char *customer;
        const char *goods;
        const char *sll;
        const char *jel;
        const char *ts;
        const char *message; // "" = saved
    };
    // The first two cases break more than one rule and so fix the order. Rates -1 and -1 with 0
    // days report the rates, not the days; 0 with -1 reports the pair of rates, not the single
    // zero.
    const Case cases[] = {
        {"101", "B200/01/40", "-1", "-1", "0", "数量百分率和金额百分率不能同时为零或负数"},
        {"101", "B200/01/40", "0", "-1", "30", "数量百分率和金额百分率不能同时为零或负数"},
        {"101", "B200/01/40", "20", "0", "30", "数量百分率和金额百分率不能为零"},
        {"101", "B200/01/40", "20", "10", "0", "退货天数不能为零或负数"},
        {"103", "B200/01/40", "20", "10", "30", "您输入的客户编号不存在"},
        {"101", "X999", "20", "10", "30", "您输入的商品编号不存在"},
        {"102", "A100/01/S", "20", "10", "30", "不能重复"},
        // The same customer and goods as a row of company 1.
        {"101", "B200/01/40", "20", "-1", "30", ""},
    };
    for (const Case &c : cases) {
        const QString error = addRow({{QStringLiteral("CUSTNO"), QString::fromUtf8(c.customer)},
                                      {QStringLiteral("ID"), QString::fromUtf8(c.goods)},
                                      {QStringLiteral("SLL"), QString::fromUtf8(c.sll)},
                                      {QStringLiteral("JEL"), QString::fromUtf8(c.jel)},
                                      {QStringLiteral("TS"), QString::fromUtf8(c.ts)}});
        EXPECT_EQ(error, QString::fromUtf8(c.message)) << c.customer << " " << c.sll << " " << c.jel << " " << c.ts;
        // A saved row has already left edit, so only refused rows are cancelled.
        if (m_editor->IsEditing())
            button("btCancel")->click();
    }
    EXPECT_EQ(value(QStringLiteral("SELECT SLL||','||JEL||','||TS AS V FROM XSTH_SPZK WHERE CORPNO=0 AND CUSTNO=101")),
              QStringLiteral("20,-1,30"));
    // Two seeded rows plus the one saved case.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM XSTH_SPZK")), QStringLiteral("3"));
}

// Typed text must be matched as it stands, although the underscore, percent sign and backslash
// have a meaning in SQL LIKE patterns and the quote ends a string literal. Two windows over
// different tables are checked with the same goods.
TEST_F(KeyedRows, SearchesFindTheTypedTextLiterally)
{
    // The ids come in pairs that only a literal search tells apart. As a pattern, A_1 would also
    // match AB1, 50% would match 500, and A\1 would match A1, since the backslash escapes the next
    // character. The doubled backslash in the source is a single character.
    const QString ids = QStringLiteral("('A_1/1/1'), ('AB1/1/1'), ('50%/1/1'), ('500/1/1'), ('A\\1/1/1'), ('A1/1/1')");
    sql(QStringLiteral("INSERT INTO PFZK_SP (CORPNO, CUSTNO, ID, DISCOUNT, JB) SELECT 0, 101, ID, 1, '' FROM (VALUES ")
        + ids + QStringLiteral(") V(ID)"));
    sql(QStringLiteral("INSERT INTO CARGOSTORELIMIT (CORPNO, STORENO, ID, UPLIMIT, LOWLIMIT) SELECT 0, 1, ID, 9, 1"
                       " FROM (VALUES ")
        + ids + QStringLiteral(") V(ID)"));
    // The blank before A1 shows that surrounding space is not part of the search. The lone quote
    // must find nothing and raise no error.
    const struct {
        const char *typed;
        QStringList found;
    } cases[] = {
        {"A_1", {QStringLiteral("A_1/1/1")}},
        {"50%", {QStringLiteral("50%/1/1")}},
        {"A\\1", {QStringLiteral("A\\1/1/1")}},
        {" A1", {QStringLiteral("A1/1/1")}},
        {"'", {}},
    };
    for (const KeyedRowsFormClass *window : {&TFRM_PFZK_SPClass(), &TFRM_CargoStoreLimitClass()}) {
        open(*window);
        auto *text = m_window->findChild<QLineEdit *>(QStringLiteral("FIND_TEXT"));
        ASSERT_NE(text, nullptr);
        for (const auto &c : cases) {
            m_prompts->clear();
            text->setText(QString::fromUtf8(c.typed));
            QTest::keyClick(text, Qt::Key_Return);
            QStringList found;
            ClientDataSet &rows = m_editor->DataSet();
            // Reads the filtered rows from the data set, which moves the current record. Since a
            // case expects one row at most, the order of the rows does not matter.
            for (rows.First(); !rows.Eof(); rows.Next())
                found << rows.FieldByName(u"ID").AsString();
            EXPECT_EQ(found, c.found) << window->GetModuleId() << ' ' << c.typed;
            EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QString()) << c.typed;
        }
    }
}

// Covers the company box, the store lookup, the defaults and the key of a limit row, first as head
// office and then as a branch.
TEST_F(KeyedRows, AStockLimitIsKeyedByStoreAndGoodsAndTheCompanyBoxNeedsTheHeadOffice)
{
    open(TFRM_CargoStoreLimitClass());
    auto *corp = m_window->findChild<QComboBox *>(QStringLiteral("TEMP_CORPNO"));
    EXPECT_TRUE(corp->isEnabled()) << "head office, user 1 holds every right";
    EXPECT_EQ(corp->currentData().toInt(), 0);
    QStringList stores;
    // Store 3 belongs to company 1 and must be missing too.
    for (const auto &[number, text] : m_editor->Lookup(QStringLiteral("STORENO")))
        stores << number;
    EXPECT_EQ(stores, (QStringList{QStringLiteral("1"), QStringLiteral("2")})) << "the company's, without -1";

    button("btAdd")->click();
    EXPECT_EQ(shown(QStringLiteral("UPLIMIT")), QStringLiteral("-1"));
    EXPECT_EQ(shown(QStringLiteral("LOWLIMIT")), QStringLiteral("-1"));
    button("btCancel")->click();
    sql(QStringLiteral("INSERT INTO CARGOSTORELIMIT (CORPNO, STORENO, ID, UPLIMIT, LOWLIMIT) VALUES "
                       "(0, 1, 'A100/01/S', 50, 5)"));
    // The limit was inserted past the window, so the editor is reloaded to show it.
    m_editor->Reload();
    QTableView *g = m_editor->Grid();
    // Adds a limit for the same goods in the given store and returns the error. The store is typed
    // by its name; the goods come from the picker, which Ctrl+Enter on the ID cell opens, so the
    // picker's answer is armed just before.
    const auto addLimit = [&](const QString &Store) {
        m_prompts->clear();
        button("btAdd")->click();
        typeCell(QStringLiteral("STORENO"), Store);
        pickGoods(QStringLiteral("A100/01/S"));
        g->setCurrentIndex(cell(QStringLiteral("ID")));
        QTest::keyClick(g, Qt::Key_Return, Qt::ControlModifier);
        button("btSave")->click();
        return m_prompts->lastText(ScriptedPromptService::Kind::Error);
    };
    // Store 1 already has a limit for these goods, while store 2 has none. The second call
    // succeeds with the same goods, so the key is the pair and not the goods alone.
    EXPECT_EQ(addLimit(QStringLiteral("总仓")), QStringLiteral("编码重复！"));
    button("btCancel")->click();
    EXPECT_EQ(addLimit(QStringLiteral("门店仓")), QString());
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(STORENO::text, ',' ORDER BY STORENO) AS V FROM CARGOSTORELIMIT")),
              QStringLiteral("1,2"));

    // A branch cannot switch the company.
    UpdateSession([](SessionValues &s) { s.PUB_CORPNO = 1; });
    open(TFRM_CargoStoreLimitClass());
    // Put back right after opening, so the rest of the test runs as head office. The checks below
    // still see a branch window because it took its company when it opened.
    UpdateSession([](SessionValues &s) { s.PUB_CORPNO = 0; });
    EXPECT_FALSE(m_window->findChild<QComboBox *>(QStringLiteral("TEMP_CORPNO"))->isEnabled());
    // The two limits saved above belong to company 0 and do not show for company 1.
    EXPECT_EQ(m_editor->DataSet().RecordCount(), 0);
}

// A code is stored under 100 plus its row position. From the rows A, blank, B and a, the result is
// 100=A and 102=B: the blank is skipped but keeps its place, so 101 stays unused, and the last row
// is dropped as a repeat of A in another case.
TEST_F(KeyedRows, ExtraCodesAreStoredByPositionWithoutCaseDuplicates)
{
    // The row with ZDLX 5 lies outside the dialog's range: it must be neither loaded as a code nor
    // removed by the save.
    sql(QStringLiteral("INSERT INTO CARGO_APPEND (ID, ZDLX, COST) VALUES ('A100/01/S', 100, 'OLD'), "
                       "('A100/01/S', 5, 'OTHER RANGE')"));
    TFRM_YPDM form(QStringLiteral("A100/01/S"));
    form.LoadCodes();
    form.show();
    QTableWidget *grid = form.Grid();
    ASSERT_EQ(form.Codes(), QStringList{QStringLiteral("OLD")});
    // Enter on the last row adds one.
    for (int i = 0; i < 3; ++i) {
        // Three presses on the growing last row turn the one loaded row into four.
        grid->setCurrentCell(grid->rowCount() - 1, 1);
        QTest::keyClick(grid, Qt::Key_Return);
    }
    ASSERT_EQ(grid->rowCount(), 4);
    grid->item(0, 1)->setText(QStringLiteral("A"));
    grid->item(1, 1)->setText(QStringLiteral(" "));
    grid->item(2, 1)->setText(QStringLiteral("B"));
    grid->item(3, 1)->setText(QStringLiteral("a"));
    form.findChild<QPushButton *>(QStringLiteral("btOK"))->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ZDLX||'='||COST, ',' ORDER BY ZDLX) AS V FROM CARGO_APPEND")),
              QStringLiteral("5=OTHER RANGE,100=A,102=B"));
}

// Saving replaces the stored codes. When one insert fails, both old codes must still be there,
// which requires the whole save to be undone and not just the failing row.
TEST_F(KeyedRows, AFailingInsertOfExtraCodesLeavesTheOldCodes)
{
    sql(QStringLiteral("INSERT INTO CARGO_APPEND (ID, ZDLX, COST) VALUES ('A100/01/S', 100, 'OLD1'), "
                       "('A100/01/S', 101, 'OLD2')"));
    sql(QStringLiteral("CREATE OR REPLACE FUNCTION test_refuse_code() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$BEGIN IF NEW.COST='BAD' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END$$"));
    // Only inserts are intercepted, and only the value BAD is refused, so NEW in the first row
    // gets through before the second one fails.
    sql(QStringLiteral("CREATE TRIGGER test_refuse BEFORE INSERT ON CARGO_APPEND FOR EACH ROW "
                       "EXECUTE FUNCTION test_refuse_code()"));
    TFRM_YPDM form(QStringLiteral("A100/01/S"));
    form.LoadCodes();
    form.show();
    form.Grid()->item(0, 1)->setText(QStringLiteral("NEW"));
    form.Grid()->item(1, 1)->setText(QStringLiteral("BAD"));
    form.findChild<QPushButton *>(QStringLiteral("btOK"))->click();
    // Dropped before the checks because the server is shared between tests; a trigger left behind
    // would make creating it again fail.
    sql(QStringLiteral("DROP TRIGGER test_refuse ON CARGO_APPEND"));
    EXPECT_FALSE(m_prompts->lastText(ScriptedPromptService::Kind::Error).isEmpty());
    EXPECT_TRUE(form.isVisible()) << "the typed codes stay for another try";
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ZDLX||'='||COST, ',' ORDER BY ZDLX) AS V FROM CARGO_APPEND")),
              QStringLiteral("100=OLD1,101=OLD2"));
}

// Takes one style through a taken level, a level not in the list, a price derived from a rate, and
// saves made while an input is still open.
TEST_F(KeyedRows, PriceLevelsOfAStyleRefuseATakenLevelAndFollowTheirRates)
{
    sql(QStringLiteral(
        "INSERT INTO GROUP_PRICE (ID, GROUP_NAME, JHDJ1, XSDJ1, LSDJ1) VALUES ('S1', '一级', 40, 60, 80)"));
    TFRM_CARGOPRC form(QStringLiteral("S1"));
    form.LoadRows();
    form.show();
    // Lets shown(), cell() and typeCell() work on this form, although no window was opened through
    // open().
    m_editor = form.Editor();
    const auto box = [&](const char *Name) { return form.findChild<QLineEdit *>(QString::fromLatin1(Name)); };
    // The rates are percentages of the retail price 80: 40 is 50.00 and 60 is 75.00.
    EXPECT_EQ(box("JHZK")->text(), QStringLiteral("50.00"));
    EXPECT_EQ(box("XSZK")->text(), QStringLiteral("75.00"));

    const auto save = [&] {
        m_prompts->clear();
        form.findChild<QToolButton *>(QStringLiteral("btSave"))->click();
        return m_prompts->lastText(ScriptedPromptService::Kind::Error);
    };
    form.findChild<QToolButton *>(QStringLiteral("btAdd"))->click();
    // A new row starts with the first level, which this style already has, so saving it unchanged
    // is refused.
    EXPECT_EQ(shown(QStringLiteral("GROUP_NAME")), QStringLiteral("一级"));
    EXPECT_EQ(save(), QStringLiteral("组重复!"));
    typeCell(QStringLiteral("GROUP_NAME"), QStringLiteral("VIP"));
    EXPECT_EQ(save(), QStringLiteral("组不能修改，请在下拉框内选择!"));
    typeCell(QStringLiteral("GROUP_NAME"), QStringLiteral("二级"));
    EXPECT_EQ(save(), QString());

    // A rate typed sets the price from the retail price: 80 at 50 is 40.
    m_editor->DataSet().First();
    // Selecting first makes the typed text replace 75.00 instead of being added to it.
    box("XSZK")->selectAll();
    QTest::keyClicks(box("XSZK"), QStringLiteral("50"));
    EXPECT_TRUE(m_editor->IsEditing());
    EXPECT_EQ(save(), QString());
    // The second level was saved without a price and therefore reads 0.00.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(GROUP_NAME||'='||XSDJ1::numeric(10,2), ',' ORDER BY XSDJ1 DESC) "
                                   "AS V FROM GROUP_PRICE")),
              QStringLiteral("一级=40.00,二级=0.00"));

    // A price typed and saved without leaving its cell.
    ASSERT_TRUE(m_editor->DataSet().Locate(QStringLiteral("GROUP_NAME"), Variant(QStringLiteral("二级"))));
    QTableView *g = m_editor->Grid();
    const QModelIndex price = cell(QStringLiteral("XSDJ1"));
    g->setCurrentIndex(price);
    g->edit(price);
    // The editor is still open and gets no Enter, so the save itself has to commit its text.
    auto *editor = qobject_cast<QLineEdit *>(g->indexWidget(price));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("55"));
    EXPECT_EQ(save(), QString());
    EXPECT_EQ(value(QStringLiteral("SELECT XSDJ1::numeric(10,2)::text AS V FROM GROUP_PRICE WHERE GROUP_NAME='二级'")),
              QStringLiteral("55.00"));

    // A new level whose price is typed into its box and saved at once.
    form.findChild<QToolButton *>(QStringLiteral("btAdd"))->click();
    typeCell(QStringLiteral("GROUP_NAME"), QStringLiteral("三级"));
    box("XSDJ1")->setFocus();
    box("XSDJ1")->selectAll();
    QTest::keyClicks(box("XSDJ1"), QStringLiteral("66"));
    // A click made from code does not move the focus, so the box never loses it and the save has
    // to take over 66 by itself.
    EXPECT_EQ(save(), QString());
    EXPECT_EQ(value(QStringLiteral("SELECT XSDJ1::numeric(10,2)::text AS V FROM GROUP_PRICE WHERE GROUP_NAME='三级'")),
              QStringLiteral("66.00"));
}
