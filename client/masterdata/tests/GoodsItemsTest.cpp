/*
 * Tests two ways in which goods rows get written: CreateStyleItems, which turns a style into one
 * goods item per colour and size, and the card TFRM_CARGOITEM, which edits a single item and its
 * prices per company. The StyleItems fixture holds the style in a data set and passes it with a
 * StyleItemScript to the generator, while the barcode formula is set separately beforehand. The
 * GoodsCard fixture loads a card, clicks and fills its boxes by object name, and then reads CARGO
 * and CARGOPRC back. Formula, session and user rights live outside the objects under test, so
 * tests that change them put values back.
 */
#include "client/core/DataSetRequests.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/BarcodeFormula.h"
#include "client/masterdata/StyleItemGeneration.h"
#include "client/masterdata/tests/MasterDataFixture.h"
#include "client/masterdata/TFRM_CARGOITEM.h"
#include "client/masterdata/TFRM_CARGOITEMClass.h"
#include "client/shell/RightsChecks.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace quendix;
using quendix::test::MasterDataTest;

namespace {

// The position in these lists gives the code stored by SetUp: colours count from 01 and sizes from
// 05, so 蓝 is 02 and L is 07. The two ranges do not overlap, so a barcode shows at once if the
// codes were swapped.
const QStringList kColours{QStringLiteral("红"), QStringLiteral("蓝"), QStringLiteral("白")};
const QStringList kSizes{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L"), QStringLiteral("XL")};

// A style S1 of three colours and four sizes with its prices, as the style
// master holds it while saving.
class StyleItems : public MasterDataTest
{
protected:
    // Style, colours and sizes share the table VQ_SET and are told apart by TYPE 0, 1 and 2. The
    // data set is opened last, once the style row exists, and is placed on that row for the
    // generator.
    void SetUp() override
    {
        MasterDataTest::SetUp();
        sql(QStringLiteral(
            "INSERT INTO VQ_SET (ID, TYPE, NAME, CATNO, UNITNAME, UnitTax, Cargo_Type, IS_USED, BZ, SB, CF,"
            " LL, DJ, JXSL, XXSL) VALUES ('S1', 0, '衬衫', 3, '件', 1, 0, 1, 'GB18401', '羽', '棉',"
            " '涤', '牌', 17, 13)"));
        for (int i = 0; i < kColours.size(); ++i)
            sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, IDNO, IS_USED) VALUES ('%1', 1, '0%2', 1)")
                    .arg(kColours[i])
                    .arg(i + 1));
        // The arguments after the number ask for two digits in base 10 padded with zeros, so S
        // becomes 05 and XL becomes 08.
        for (int i = 0; i < kSizes.size(); ++i)
            sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, IDNO, IS_USED) VALUES ('%1', 2, '%2', 1)")
                    .arg(kSizes[i])
                    .arg(i + 5, 2, 10, QLatin1Char('0')));
        // The three prices are constants added by the query, not values read from the style row.
        // The generated price rows are later expected to carry the same 60, 150 and 200.
        OPEN_DATASET(m_style,
                     QStringLiteral("SELECT ID, NAME, CATNO, UNITNAME, UnitTax, Cargo_Type, IS_USED, BZ, SB, CF,"
                                    " LL, DJ, JXSL, XXSL, CAST(60 AS numeric(18,4)) AS JHDJ1,"
                                    " CAST(150 AS numeric(18,4)) AS XSDJ1, CAST(200 AS numeric(18,4)) AS LSDJ1"
                                    " FROM VQ_SET WHERE TYPE=0 AND ID='S1'"));
        m_style.First();
    }
    void TearDown() override
    {
        // The formula is kept outside the fixture and would otherwise carry over into the next
        // test.
        SetBarcodeFormula(QString());
        MasterDataTest::TearDown();
    }
    // Saves the style as a whole: three colours by four sizes give twelve calls with IDs such as
    // S1/蓝/L. Running it again uses the same IDs, so it saves the existing items once more instead
    // of adding new ones.
    void generate(const QString &Formula, const QString &Custom)
    {
        SetBarcodeFormula(Formula);
        StyleItemScript window(m_style, Custom);
        for (const QString &c : kColours)
            for (const QString &s : kSizes)
                CreateStyleItems(window, m_style, QStringLiteral("S1/") + c + u'/' + s);
    }
    static QString barcode(const QString &Id)
    {
        return value(QStringLiteral("SELECT BARCODE AS V FROM CARGO WHERE ID='%1'").arg(Id));
    }

    // The style row the generator reads from. A test may edit it between two saves to act as a
    // changed style.
    ClientDataSet m_style;
};

// A goods row with prices of the head office and of company 1.
class GoodsCard : public MasterDataTest
{
protected:
    // S1/红/M has different prices in companies 0 and 1, so a value in a box shows which company it
    // came from. S1/蓝/M supplies a second barcode for the duplicate check.
    void SetUp() override
    {
        MasterDataTest::SetUp();
        sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION, TREENO, UP_NO) VALUES (1, '分公司', 1, 0)"));
        sql(QStringLiteral("INSERT INTO CARGRCAT (CATNO, DESCRIPTION, UP_NO, TREENO) VALUES (3, '衬衫类', -1, 1)"));
        sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, SUBHEAD, CATNO, BARCODE, UNITNAME, UNITTAX, CREATE_USERID,"
                           " CREATE_DATE) VALUES ('S1/红/M', '衬衫', 'CS', 3, '690001', '件', 1, 1,"
                           " '2026-01-02 03:04:05')"));
        sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, BARCODE) VALUES ('S1/蓝/M', '衬衫', '690002')"));
        sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, XSDJ1, LSDJ1) VALUES (0, 'S1/红/M', 60, 150, 200),"
                           " (1, 'S1/红/M', 70, 160, 210)"));
    }
    // Replaces the previous card, so a loop can start each case with a fresh one. The goods are
    // loaded before the company list is prepared, and the card is left in browse mode until btEdit
    // is clicked.
    void open(const QString &Id)
    {
        m_card = std::make_unique<TFRM_CARGOITEM>(TFRM_CARGOITEMClass::Instance());
        m_card->LoadGoods(Id);
        m_card->PrepareCompanies();
        m_card->show();
    }
    QLineEdit *box(const char *Name) const { return m_card->findChild<QLineEdit *>(QString::fromLatin1(Name)); }
    // setText puts the text in directly and skips the check made on typed keys. That is how a test
    // gets an invalid number into a box, while calculations that follow a changed text still run.
    void type(const char *Name, const QString &Text) const { box(Name)->setText(Text); }
    void click(const char *Name) const { m_card->findChild<QPushButton *>(QString::fromLatin1(Name))->click(); }
    // Looks the entry up by the company number in its item data, so the test does not depend on
    // the order of the list.
    void chooseCompany(int CorpNo) const
    {
        auto *corps = m_card->findChild<QComboBox *>(QStringLiteral("cbCorp"));
        corps->setCurrentIndex(corps->findData(CorpNo));
    }
    // Gives the three prices as "60,150,200". The float8 casts remove trailing zeros, so a stored
    // 60.0000 also reads 60.
    static QString prices(int CorpNo, const QString &Id)
    {
        return value(QStringLiteral("SELECT JHDJ1::float8 || ',' || XSDJ1::float8 || ',' || LSDJ1::float8 AS V"
                                    " FROM CARGOPRC WHERE CORPNO=%1 AND ID='%2'")
                         .arg(CorpNo)
                         .arg(Id));
    }

    std::unique_ptr<TFRM_CARGOITEM> m_card;
};

} // namespace

TEST_F(StyleItems, EveryColourAndSizeBecomesAGoodsItemWithTheFormulasBarcode)
{
    struct Case {
        const char *formula;
        const char *custom;
        const char *barcode; // of S1/蓝/L
    };
    // The first template joins style S1, colour code 02 and size code 07 to S10207. In a custom
    // formula the parts in square brackets are evaluated and the rest is copied: X stays, and the
    // expression adds "S1", "-" and the IDNO found for ID L with TYPE 2, giving XS1-07. A text
    // without brackets becomes the barcode as it stands.
    const Case cases[] = {
        {"@款号@颜色代码@尺码代码", "", "S10207"},
        {"@款号/@颜色名/@尺码名", "", "S1/蓝/L"},
        {"自定义", "[BsItem.FieldByName('Id').AsString]/[颜色]/[尺码]", "S1/蓝/L"},
        {"自定义", "X[款号 + '-' + GETVALUE('VQ_SET','IDNO','ID;TYPE',[尺码,2])]", "XS1-07"},
        {"自定义", "FIXED", "FIXED"},
    };
    for (const Case &c : cases) {
        generate(QString::fromUtf8(c.formula), QString::fromUtf8(c.custom));
        // The item already exists from the second round on, so this also shows that saving again
        // replaces the barcode when a formula is set.
        EXPECT_EQ(barcode(QStringLiteral("S1/蓝/L")), QString::fromUtf8(c.barcode)) << c.formula << c.custom;
    }
    // Still twelve after five rounds, because later rounds update the items of the first.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CARGO")), QStringLiteral("12"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CARGOPRC WHERE CORPNO=0 AND JHDJ1=60 AND XSDJ1=150"
                                   " AND LSDJ1=200")),
              QStringLiteral("12"));
    // Follows the style's columns into the goods row: IS_USED 1 becomes USESTATE 0, BZ goes to
    // SPBS, SB to BB, CF to CARGOTYPE, LL to ATTR13 and DJ to ATTR21, while the last rates 17 and
    // 13 keep their names. SUBHEAD is not in the style query; CS are the pinyin initials of the
    // name 衬衫.
    EXPECT_EQ(value(QStringLiteral("SELECT NAME || ',' || CATNO || ',' || UNITNAME || ',' || USESTATE || ',' || SPBS"
                                   " || ',' || BB || ',' || CARGOTYPE || ',' || ATTR13 || ',' || ATTR21 || ',' || JXSL"
                                   " || ',' || XXSL || ',' || SUBHEAD AS V FROM CARGO WHERE ID='S1/白/XL'")),
              QStringLiteral("衬衫,3,件,0,GB18401,羽,棉,涤,牌,17,13,CS"));
}

TEST_F(StyleItems, ASecondSaveKeepsWhoMadeTheItemsAndAStoppedStyleStopsThem)
{
    generate(QStringLiteral("@款号@颜色代码@尺码代码"), QString());
    // A creator and a date that the generator would not produce itself, so an overwrite during the
    // second save would be noticed.
    sql(QStringLiteral("UPDATE CARGO SET CREATE_USERID=7, CREATE_DATE='2020-05-06 07:08:09'"));
    m_style.Edit();
    // The flag is changed in the data set, which is what the generator reads. IS_USED 0 is
    // expected to arrive in the items as USESTATE 2.
    m_style.FieldByName(u"IS_USED").SetAsInteger(0);
    m_style.Post();
    // Saving as another user separates the two columns: EDIT_USERID must become 2 while
    // CREATE_USERID stays 7.
    UpdateSession([](SessionValues &s) { s.PUB_UserId = 2; });
    generate(QStringLiteral("@款号@颜色代码@尺码代码"), QString());
    UpdateSession([](SessionValues &s) { s.PUB_UserId = 1; });
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CARGO WHERE CREATE_USERID=7 AND EDIT_USERID=2"
                                   " AND CREATE_DATE='2020-05-06 07:08:09' AND USESTATE=2")),
              QStringLiteral("12"));
}

TEST_F(StyleItems, AFailingFormulaWritesNothingOfTheItem)
{
    SetBarcodeFormula(CustomFormulaChoice());
    // The expression lacks its right operand, so it fails when the item's barcode is worked out.
    StyleItemScript window(m_style, QStringLiteral("[颜色 + ]"));
    try {
        CreateStyleItems(window, m_style, QStringLiteral("S1/红/S"));
        // Reached when no exception came; without it the test would pass even if the broken
        // formula were accepted.
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("执行公式出错：运算式错误 '颜色 + '")))
            << qPrintable(e.message());
    }
    // Neither the goods row nor its price row may remain, since an item without its barcode would
    // be half written.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CARGO")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CARGOPRC")), QStringLiteral("0"));
}

TEST_F(StyleItems, NewItemsTakeAnInternalBarcodeOnceUnlessTheTypeIsD)
{
    // A known start for the counter, so the number of barcodes drawn can be read from its final
    // value.
    sql(QStringLiteral("UPDATE XTCS SET BARCODE_NO='1' WHERE CORPNO=0"));
    UpdateSession([](SessionValues &s) { s.PUB_BarcodeType = QStringLiteral("3"); });
    SetBarcodeFormula(QString());
    StyleItemScript window(m_style, QString());
    CreateStyleItems(window, m_style, QStringLiteral("S1/红/S"));
    const QString first = barcode(QStringLiteral("S1/红/S"));
    EXPECT_EQ(first.size(), 13) << qPrintable(first);
    // The same ID again: the item now exists, so it must not draw another number.
    CreateStyleItems(window, m_style, QStringLiteral("S1/红/S"));
    EXPECT_EQ(barcode(QStringLiteral("S1/红/S")), first) << "an item keeps its barcode";

    // With a template the counter still moves once for the new item.
    SetBarcodeFormula(QStringLiteral("@款号@颜色代码@尺码代码"));
    CreateStyleItems(window, m_style, QStringLiteral("S1/红/M"));
    EXPECT_EQ(barcode(QStringLiteral("S1/红/M")), QStringLiteral("S10106"));
    // The counter went from 1 to 2 for S1/红/S, stayed there when that item was saved again, and
    // went to 3 for S1/红/M although the template supplied its barcode.
    EXPECT_EQ(value(QStringLiteral("SELECT BARCODE_NO AS V FROM XTCS WHERE CORPNO=0")), QStringLiteral("3"));

    // With type D a new item is left without an internal barcode.
    UpdateSession([](SessionValues &s) { s.PUB_BarcodeType = QStringLiteral("D"); });
    SetBarcodeFormula(QString());
    CreateStyleItems(window, m_style, QStringLiteral("S1/红/L"));
    EXPECT_EQ(barcode(QStringLiteral("S1/红/L")), QString());
}

TEST_F(GoodsCard, ShowsTheHeadOfficePricesAndSavesAnotherCompanysWithTheLimits)
{
    open(QStringLiteral("S1/红/M"));
    EXPECT_EQ(box("ID")->text(), QStringLiteral("S1/红/M"));
    EXPECT_EQ(box("CATNO")->text(), QStringLiteral("衬衫类"));
    EXPECT_EQ(box("CREATE_USER")->text(), QStringLiteral("系统管理员"));
    EXPECT_EQ(box("LSDJ1")->text(), QStringLiteral("200"));
    // Both rates are percentages of the retail price LSDJ1: 150 / 200 gives 75.00 and 60 / 200
    // gives 30.00.
    EXPECT_EQ(box("XSRATE")->text(), QStringLiteral("75.00"));
    EXPECT_EQ(box("JHRATE")->text(), QStringLiteral("30.00"));
    EXPECT_FALSE(box("XSDJ1")->isEnabled());
    EXPECT_FALSE(box("UPLIMIT")->isEnabled());

    click("btEdit");
    EXPECT_TRUE(box("UPLIMIT")->isEnabled());
    // Editing unlocks a part of the boxes; the name stays locked even then.
    EXPECT_FALSE(box("NAME")->isEnabled());
    chooseCompany(1);
    EXPECT_EQ(box("XSDJ1")->text(), QStringLiteral("160"));
    type("XSRATE", QStringLiteral("50"));
    // Typing a rate recalculates the price from company 1's retail price: 210 × 50 % = 105.
    EXPECT_EQ(box("XSDJ1")->text(), QStringLiteral("105"));
    // A retail price of zero would be a division by zero in the rate, so the rate is shown as 0
    // instead.
    type("LSDJ1", QStringLiteral("0"));
    EXPECT_EQ(box("XSRATE")->text(), QStringLiteral("0"));
    // From here the retail price drives the rate and leaves the wholesale box alone, which is why
    // 105 and not 150 is saved below.
    type("LSDJ1", QStringLiteral("300"));
    type("UPLIMIT", QStringLiteral("20"));
    // A letter typed into a number box is not taken.
    type("LOWLIMIT", QString());
    QTest::keyClicks(box("LOWLIMIT"), QStringLiteral("1x5"));
    EXPECT_EQ(box("LOWLIMIT")->text(), QStringLiteral("15"));
    click("btSave");
    EXPECT_FALSE(m_card->IsEditing());
    // The same button closes the card in browse mode, so its caption shows that editing has ended.
    EXPECT_EQ(m_card->findChild<QPushButton *>(QStringLiteral("btSave"))->text(), QStringLiteral("关闭"));

    // The purchase price 70 was never touched and is kept, and the head office row checked next
    // must not change at all.
    EXPECT_EQ(prices(1, QStringLiteral("S1/红/M")), QStringLiteral("70,105,300"));
    EXPECT_EQ(prices(0, QStringLiteral("S1/红/M")), QStringLiteral("60,150,200"));
    EXPECT_EQ(value(QStringLiteral("SELECT UPLIMIT || ',' || LOWLIMIT || ',' || EDIT_USERID || ','"
                                   " || CREATE_DATE AS V FROM CARGO WHERE ID='S1/红/M'")),
              QStringLiteral("20,15,1,2026-01-02 03:04:05"));
}

TEST_F(GoodsCard, ARefusedSaveWritesNothing)
{
    sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, BARCODE) VALUES ('S1/红/M/X', '衬衫', '690003')"));
    struct Case {
        const char *id;
        const char *box;
        const char *text;
        bool unique;
        const char *refusal;
    };
    // The first ID has three slashes where two are allowed. 690002 belongs to S1/蓝/M and is
    // refused while the uniqueness box is ticked. 1x0 gets into the box through setText and is
    // caught when the card is saved.
    const Case cases[] = {
        {"S1/红/M/X", "UPLIMIT", "5", false, "对不起，服装编号不合法。只能包含两个“/”"},
        {"S1/红/M", "BARCODE", "690002", true, "服装条码重复!"},
        {"S1/红/M", "XSDJ1", "1x0", false, "“1x0”不是有效的数字"},
    };
    for (const Case &c : cases) {
        m_prompts->clear();
        open(QString::fromUtf8(c.id));
        click("btEdit");
        m_card->findChild<QCheckBox *>(QStringLiteral("cbBarcodeUnique"))->setChecked(c.unique);
        type(c.box, QString::fromUtf8(c.text));
        click("btSave");
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QString::fromUtf8(c.refusal)) << c.id;
        // A refused save leaves the card in editing, so the user can correct the entry.
        EXPECT_TRUE(m_card->IsEditing());
    }
    // The fixture rows start without an EDIT_DATE, so a value in any of them would reveal a
    // partial write.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CARGO WHERE EDIT_DATE IS NOT NULL")),
              QStringLiteral("0"));
    EXPECT_EQ(prices(0, QStringLiteral("S1/红/M")), QStringLiteral("60,150,200"));

    // The unchanged barcode passes although another row has it too.
    sql(QStringLiteral("UPDATE CARGO SET BARCODE='690001' WHERE ID='S1/蓝/M'"));
    open(QStringLiteral("S1/红/M"));
    click("btEdit");
    m_card->findChild<QCheckBox *>(QStringLiteral("cbBarcodeUnique"))->setChecked(true);
    click("btSave");
    EXPECT_FALSE(m_card->IsEditing());
}

TEST_F(GoodsCard, AGoodsRowRemovedMeanwhileIsWrittenAgainOnlyWhenAsked)
{
    open(QStringLiteral("S1/红/M"));
    click("btEdit");
    // The rows vanish after the card has loaded them, as if another user had deleted them during
    // the edit. What is written later can come only from the card.
    sql(QStringLiteral("DELETE FROM CARGO WHERE ID='S1/红/M'"));
    sql(QStringLiteral("DELETE FROM CARGOPRC"));
    m_prompts->answer(PromptAnswer::Cancel);
    click("btSave");
    // Comparing the whole list also proves that one question was asked and no error followed it.
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("这个服装编号不存在，是否增加？")});
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CARGO WHERE ID='S1/红/M'")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CARGOPRC")), QStringLiteral("0"));
    // After Cancel the card stays in editing with its values, so the same save can be tried again.
    EXPECT_TRUE(m_card->IsEditing());

    m_prompts->answer(PromptAnswer::Ok);
    click("btSave");
    // The original creation date comes back too: the row is rebuilt from the loaded record, not
    // made as a new item of today.
    EXPECT_EQ(value(QStringLiteral("SELECT NAME || ',' || CREATE_USERID || ',' || CARGO_TYPE || ',' || CREATE_DATE"
                                   " AS V FROM CARGO WHERE ID='S1/红/M'")),
              QStringLiteral("衬衫,1,0,2026-01-02 03:04:05"));
    // The head office prices are restored although no price was typed, because the card still
    // holds them.
    EXPECT_EQ(prices(0, QStringLiteral("S1/红/M")), QStringLiteral("60,150,200"));
}

TEST_F(GoodsCard, WithoutTheCostRightThePurchasePriceIsHiddenAndKept)
{
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=2"));
    sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (2, 262, 2)"));
    // User, company and rights have to be in place before the card opens, since it decides while
    // loading which prices to show and what to lock.
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 2;
        s.PUB_RightsUserId = 2;
        s.PUB_CORPNO = 1;
        s.PUB_PriceType = 1;
    });
    LoadUserRights(2);
    open(QStringLiteral("S1/红/M"));
    EXPECT_EQ(box("JHDJ1")->text(), QStringLiteral("没有权限"));
    EXPECT_EQ(box("XSDJ1")->text(), QStringLiteral("160")) << "the login company's prices";
    EXPECT_FALSE(m_card->findChild<QComboBox *>(QStringLiteral("cbCorp"))->isEnabled());
    click("btEdit");
    // The box stays read-only in editing, so the placeholder text cannot be replaced by a price.
    EXPECT_TRUE(box("JHDJ1")->isReadOnly());
    type("LSDJ1", QStringLiteral("320"));
    click("btSave");
    // The rights and the user are put back before the checks, so a failed expectation cannot leave
    // them changed.
    CloseUserRights();
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 1;
        s.PUB_RightsUserId = 1;
    });
    EXPECT_FALSE(m_card->IsEditing());
    // The box shows words instead of a number, yet 70 survives: a hidden price is left as stored
    // and not taken from the box.
    EXPECT_EQ(prices(1, QStringLiteral("S1/红/M")), QStringLiteral("70,160,320"));
}

TEST_F(GoodsCard, ShowCargoItemOpensTheCardModallyWithTheCategoryAsked)
{
    sql(QStringLiteral("INSERT INTO CARGRCAT (CATNO, DESCRIPTION, UP_NO, TREENO) VALUES (4, '夹克类', -1, 1)"));
    QString category;
    QString save;
    // Registered first because ShowCargoItem returns after the card has closed. The texts are
    // copied out inside the callback while the card exists, and the click at its end lets the call
    // return.
    whenShown(QStringLiteral("TFRM_CARGOITEM"), [&](QWidget *w) {
        category = w->findChild<QLineEdit *>(QStringLiteral("CATNO"))->text();
        save = w->findChild<QPushButton *>(QStringLiteral("btSave"))->text();
        w->findChild<QPushButton *>(QStringLiteral("btSave"))->click(); // closes in browse mode
    });
    // The ID is a pattern that S1/红/M matches. The stored category is 3, so seeing 夹克类 shows that
    // the passed CATNO=4 takes precedence over the row.
    ShowCargoItem(0, QStringLiteral("S1/红/%"), {QStringLiteral("CATNO=4")});
    EXPECT_EQ(category, QStringLiteral("夹克类"));
    EXPECT_EQ(save, QStringLiteral("关闭"));
}

TEST_F(GoodsCard, UpAndDownMoveAlongTheEnabledBoxesAndCaptionClicksMarkThem)
{
    open(QStringLiteral("S1/红/M"));
    // Qt reports a focus widget for the active window, so the focus checks mean nothing until the
    // card is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_card.get()));
    click("btEdit");
    // Starting to edit places the focus in the first enabled box of the chain.
    ASSERT_EQ(QApplication::focusWidget(), box("UPLIMIT"));
    struct Step {
        Qt::Key key;
        const char *from;
        const char *to;
    };
    // Disabled boxes are passed over; the finished-product box keeps Down.
    const Step steps[] = {
        {Qt::Key_Down, "UPLIMIT", "LOWLIMIT"}, {Qt::Key_Down, "LOWLIMIT", "BARCODE"},
        {Qt::Key_Down, "BARCODE", "ATTR9"},    {Qt::Key_Down, "ATTR9", "ATTR9"},
        {Qt::Key_Up, "ATTR9", "BARCODE"},      {Qt::Key_Up, "UPLIMIT", "UPLIMIT"},
    };
    // Each step sets its own starting box, so one wrong move does not spoil the steps after it. Up
    // in UPLIMIT stays put because no enabled box comes before it.
    for (const Step &s : steps) {
        box(s.from)->setFocus();
        QTest::keyClick(box(s.from), s.key);
        EXPECT_EQ(QApplication::focusWidget(), box(s.to)) << s.from << " -> " << s.to;
    }

    auto *name = m_card->findChild<QLabel *>(QStringLiteral("lbNAME"));
    // The first click puts an asterisk before the caption and the second takes it away again.
    QTest::mouseClick(name, Qt::LeftButton);
    EXPECT_EQ(name->text(), QStringLiteral("*品    名:"));
    QTest::mouseClick(name, Qt::LeftButton);
    EXPECT_EQ(name->text(), QStringLiteral("品    名:"));
    auto *id = m_card->findChild<QLabel *>(QStringLiteral("lbID"));
    QTest::mouseClick(id, Qt::LeftButton);
    // The caption of the ID does not take the mark, so it reads the same after a click.
    EXPECT_EQ(id->text(), QStringLiteral("服装编号:"));
}

TEST_F(GoodsCard, TheUnitListIsReadOnItsFirstDropDownAndTheButtonOpensTheExtraCodes)
{
    sql(QStringLiteral("DELETE FROM CARGO_MB WHERE MB_TYPE=86"));
    sql(QStringLiteral("INSERT INTO CARGO_MB (MB_TYPE, MB_NAME) VALUES (86, '套'), (86, '件')"));
    sql(QStringLiteral("DELETE FROM CARGO_APPEND"));
    open(QStringLiteral("S1/红/M"));
    auto *unit = m_card->findChild<QComboBox *>(QStringLiteral("UNITNAME"));
    // Still empty after loading: the units are fetched when the list is first opened, which
    // showPopup stands for here.
    EXPECT_EQ(unit->count(), 0);
    unit->showPopup();
    unit->hidePopup();
    EXPECT_EQ(unit->count(), 2);
    EXPECT_EQ(unit->currentText(), QStringLiteral("件")) << "the unit shown is kept";

    auto *extra = m_card->findChild<QPushButton *>(QStringLiteral("btExtraCodes"));
    // Extra codes can be entered while the card is being edited and not before.
    EXPECT_FALSE(extra->isEnabled());
    click("btEdit");
    // The code dialog holds up the click that opens it, so its handling is registered beforehand.
    whenShown(QStringLiteral("TFRM_YPDM"), [](QWidget *w) {
        auto *grid = w->findChild<QTableWidget *>(QStringLiteral("StringGrid1"));
        grid->item(0, 1)->setText(QStringLiteral("A-100"));
        w->findChild<QPushButton *>(QStringLiteral("btOK"))->click();
    });
    extra->click();
    // The row is stored by the dialog's own btOK; the card's btSave was never clicked. The text
    // from the second column of the first grid row ends up in COST.
    EXPECT_EQ(value(QStringLiteral("SELECT ZDLX || ',' || COST AS V FROM CARGO_APPEND WHERE ID='S1/红/M'")),
              QStringLiteral("100,A-100"));
}
