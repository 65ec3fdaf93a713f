/*
 * Tests how ScanGoodsIntoDocument turns the text of an edit into document lines, depending on scan
 * mode, options and document type. Goods are seeded once for the suite; ambiguous input goes to a
 * picker hook that records the request and returns m_chosen, and messages end up in a scripted
 * prompt service. Options and batch positions live in the global session values, so they are set
 * before a scan, and the batch positions are put back to 0 afterwards. The remaining tests cover
 * adding a single line, cycling the scan mode, cutting batch numbers and the window that stores
 * the batch settings.
 */
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/shell/BatchNumbers.h"
#include "client/shell/GoodsScanning.h"
#include "client/shell/tests/ShellServicesFixture.h"
#include "client/shell/TFrmPCSet.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/ScriptedPromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/TextRoutines.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace quendix;
using quendix::test::LogIn;
using quendix::test::Sql;

namespace {

const QString kIsbnEan = QStringLiteral("9787111213826");

// Builds an empty in-memory document with just the four fields these tests use. The field
// definitions have to be complete before CreateDataSet(), which creates the dataset from them.
std::unique_ptr<ClientDataSet> Lines()
{
    auto ds = std::make_unique<ClientDataSet>();
    for (const char *name : {"ID", "SPMC", "FJZD"}) {
        FieldDef def;
        def.name = QString::fromLatin1(name);
        def.size = 50;
        ds->AddFieldDef(def);
    }
    FieldDef qty;
    qty.name = QStringLiteral("QUANTITY");
    qty.type = FieldType::ftBCD;
    ds->AddFieldDef(qty);
    ds->CreateDataSet();
    return ds;
}

// "ID×quantity" per line, with "#batch" when the line has one.
QStringList Read(ClientDataSet &lines)
{
    QStringList out;
    // Leaves the dataset at its end, so a caller that wants to look at a row afterwards has to
    // call First() again.
    for (lines.First(); !lines.Eof(); lines.Next()) {
        // A line of 3 pieces of JK001/R/S reads "JK001/R/Sx3", and one piece with batch B001 reads
        // "JK001/R/Sx1#B001".
        QString line = lines.FieldByName(u"ID").AsString() + u'x' + lines.FieldByName(u"QUANTITY").AsString();
        if (!lines.FieldByName(u"FJZD").AsString().isEmpty())
            line += u'#' + lines.FieldByName(u"FJZD").AsString();
        out.append(line);
    }
    return out;
}

// Installs a scripted prompt service and a recording picker for the length of one test. Both are
// global, so TearDown() has to undo them before the fixture they refer to is gone.
class GoodsScanningTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The rows are chosen for their overlaps: JK001 is the start of two codes, JK002 of one,
        // barcode 7000 belongs to two goods, and STOP1 has USESTATE 2, which keeps it from being
        // found.
        Sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, BARCODE, SUBHEAD, USESTATE) VALUES"
                           " ('JK001/R/S','夹克','6901','JK',0), ('JK001/R/M','夹克','6902','JK',0),"
                           " ('JK002/B/L','夹克','6903','JKB',0), ('STOP1','停用','6904','TY',2),"
                           " ('SAME1','同码','7000','TM',0), ('SAME2','同码','7000','TM',0),"
                           " ('")
            + EanToIsbn(kIsbnEan) + QStringLiteral("/1','书','','SH',0)"));
        // EXTRA1 leads to one item and EXTRA2 to two. NOTBARCODE is stored under ZDLX 50 and must
        // not be found, unlike the values under 101, 150 and 151.
        Sql(QStringLiteral("INSERT INTO CARGO_APPEND (ID, ZDLX, COST) VALUES ('JK002/B/L',101,'EXTRA1'),"
                           " ('JK001/R/S',150,'EXTRA2'), ('JK001/R/M',151,'EXTRA2'), ('JK002/B/L',50,'NOTBARCODE')"));
        // BOX2 belongs to company 12 while the tests log in for company 11, so scanning it has to
        // fail.
        Sql(QStringLiteral(
            "INSERT INTO PLLR_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY) VALUES"
            " (11,140,'BOX1',1,'JK001/R/S',3), (11,140,'BOX1',2,'JK002/B/L',2), (12,140,'BOX2',1,'SAME1',1)"));
    }

    void SetUp() override
    {
        LogIn(1, 11);
        auto prompts = std::make_unique<ScriptedPromptService>();
        // The raw pointer is taken before ownership moves to the prompt service holder; it must
        // not be used after TearDown() has replaced the service.
        m_prompts = prompts.get();
        SetPromptService(std::move(prompts));
        // Setting a hook returns the previous one. It is kept for TearDown() and for the test of
        // the default picker.
        m_defaultPicker = SetGoodsPickerHook([this](const GoodsPickRequest &r) {
            m_pickerWhere = r.where;
            m_candidates = r.candidates;
            return m_chosen;
        });
    }
    void TearDown() override
    {
        // The installed hook captures this fixture, so it has to be replaced before the fixture is
        // destroyed.
        SetGoodsPickerHook(m_defaultPicker);
        SetPromptService(nullptr);
        // Batch positions left in the session would cut pieces out of the barcodes scanned by
        // later tests.
        UpdateSession([](SessionValues &v) { v.PUB_BatchFrom = v.PUB_BatchTo = v.PUB_BatchReverse = 0; });
        LogIn(1, 0);
    }

    static void SetOptions(const char *options)
    {
        // Fills up to 16 characters with "0": "01" becomes "0100000000000000", which switches on
        // character 2 alone.
        UpdateSession(
            [&](SessionValues &v) { v.PUB_MainOptions = QString::fromLatin1(options).leftJustified(16, u'0'); });
    }

    ScriptedPromptService *m_prompts = nullptr;
    GoodsPickerHook m_defaultPicker;
    // What the picker hook answers; an empty list stands for a picker closed without a choice.
    QStringList m_chosen;
    // Stays empty as long as the picker has not been opened, so it has to be cleared between scans
    // that share a fixture.
    QString m_pickerWhere;
    QStringList m_candidates;
};

// One scan with its settings and everything it may leave behind: lines, message, picker request
// and the text in the edit.
struct ScanCase {
    const char *label;
    QString mode;
    const char *options; // PUB_MainOptions from character 1: 2 exact, 3 more barcodes, 4 append, 5 ISBN
    // May hold several codes separated by line breaks, which are scanned in order.
    QString input;
    QStringList chosen; // the picker's answer
    // Expected lines in the format of Read().
    QStringList lines;
    QString message; // shown when the scan stops, empty when none
    // Typed text appears as a LIKE prefix with "\" as escape character; goods found through extra
    // barcodes are given as a list of IDs instead.
    QString pickerWhere; // the picker's WHERE, empty when it did not open
    // In code mode a single picked item replaces the typed text by its full code, and several
    // picked items empty the edit. In the other cases the input stays as it was, also after a pick
    // by barcode or mnemonic code.
    QString inputAfter;
};

TEST_F(GoodsScanningTest, CodesOfEveryKindBecomeLines)
{
    // The seeded book's code. The EAN case expects only its first ten characters as the line's ID,
    // without the "/1".
    const QString isbnGoods = EanToIsbn(kIsbnEan) + QStringLiteral("/1");
    // In the multi-line case "JK002" and "JK002/B/L" with trailing spaces are the same item and
    // add up to 2; NO'PE then stops the scan, so SAME1 is not reached, but the line already added
    // stays. Mnemonic codes differ from the other modes: "jkb" opens the picker although one item
    // matches, regardless of case, and closing the picker gives the not-found message, where code
    // mode stays silent.
    const ScanCase cases[] = {
        {"exact code",
         kScanModeCode,
         "01",
         QStringLiteral("JK001/R/S"),
         {},
         {QStringLiteral("JK001/R/Sx1")},
         {},
         {},
         QStringLiteral("JK001/R/S")},
        {"exact code refuses a prefix",
         kScanModeCode,
         "01",
         QStringLiteral("JK001"),
         {},
         {},
         QStringLiteral("商品编码[JK001]不存在"),
         {},
         QStringLiteral("JK001")},
        {"like code, one match",
         kScanModeCode,
         "0",
         QStringLiteral("JK002"),
         {},
         {QStringLiteral("JK002/B/Lx1")},
         {},
         {},
         QStringLiteral("JK002")},
        {"like code, several: picker, one chosen",
         kScanModeCode,
         "0",
         QStringLiteral("JK001"),
         {QStringLiteral("JK001/R/M")},
         {QStringLiteral("JK001/R/Mx1")},
         {},
         QStringLiteral("A.ID LIKE 'JK001%' ESCAPE '\\'"),
         QStringLiteral("JK001/R/M")},
        {"like code, several chosen",
         kScanModeCode,
         "0",
         QStringLiteral("JK001"),
         {QStringLiteral("JK001/R/M"), QStringLiteral("JK001/R/S")},
         {QStringLiteral("JK001/R/Mx1"), QStringLiteral("JK001/R/Sx1")},
         {},
         QStringLiteral("A.ID LIKE 'JK001%' ESCAPE '\\'"),
         QString()},
        {"like code, nothing chosen",
         kScanModeCode,
         "0",
         QStringLiteral("JK001"),
         {},
         {},
         {},
         QStringLiteral("A.ID LIKE 'JK001%' ESCAPE '\\'"),
         QStringLiteral("JK001")},
        {"stopped goods are not found",
         kScanModeCode,
         "0",
         QStringLiteral("STOP1"),
         {},
         {},
         QStringLiteral("商品编码[STOP1]不存在"),
         {},
         QStringLiteral("STOP1")},
        {"lines add up and stop at an unknown code",
         kScanModeCode,
         "0",
         QStringLiteral("JK002\nJK002/B/L  \nNO'PE\nSAME1"),
         {},
         {QStringLiteral("JK002/B/Lx2")},
         QStringLiteral("商品编码[NO'PE]不存在"),
         {},
         QStringLiteral("JK002\nJK002/B/L  \nNO'PE\nSAME1")},
        {"EAN of a book",
         kScanModeCode,
         "00001",
         kIsbnEan,
         {},
         {isbnGoods.left(10) + QStringLiteral("x1")},
         {},
         {},
         kIsbnEan},
        {"barcode",
         kScanModeBarcode,
         "0",
         QStringLiteral("6901"),
         {},
         {QStringLiteral("JK001/R/Sx1")},
         {},
         {},
         QStringLiteral("6901")},
        {"barcode twice adds up",
         kScanModeBarcode,
         "0",
         QStringLiteral("6901\n6901"),
         {},
         {QStringLiteral("JK001/R/Sx2")},
         {},
         {},
         QStringLiteral("6901\n6901")},
        {"barcode twice appending",
         kScanModeBarcode,
         "0001",
         QStringLiteral("6901\n6901"),
         {},
         {QStringLiteral("JK001/R/Sx1"), QStringLiteral("JK001/R/Sx1")},
         {},
         {},
         QStringLiteral("6901\n6901")},
        {"barcode of several goods",
         kScanModeBarcode,
         "0",
         QStringLiteral("7000"),
         {QStringLiteral("SAME2")},
         {QStringLiteral("SAME2x1")},
         {},
         QStringLiteral("A.BARCODE LIKE '7000%' ESCAPE '\\'"),
         QStringLiteral("7000")},
        {"extra barcode without the option",
         kScanModeBarcode,
         "0",
         QStringLiteral("EXTRA1"),
         {},
         {},
         QStringLiteral("商品条码[EXTRA1]不存在！"),
         {},
         QStringLiteral("EXTRA1")},
        {"extra barcode",
         kScanModeBarcode,
         "001",
         QStringLiteral("EXTRA1"),
         {},
         {QStringLiteral("JK002/B/Lx1")},
         {},
         {},
         QStringLiteral("EXTRA1")},
        {"extra barcode of several goods",
         kScanModeBarcode,
         "001",
         QStringLiteral("EXTRA2"),
         {QStringLiteral("JK001/R/S")},
         {QStringLiteral("JK001/R/Sx1")},
         {},
         QStringLiteral("A.ID IN ('JK001/R/M','JK001/R/S')"),
         QStringLiteral("EXTRA2")},
        {"extra code that is no barcode",
         kScanModeBarcode,
         "001",
         QStringLiteral("NOTBARCODE"),
         {},
         {},
         QStringLiteral("商品条码[NOTBARCODE]不存在！"),
         {},
         QStringLiteral("NOTBARCODE")},
        {"box code",
         kScanModeBoxCode,
         "0",
         QStringLiteral("BOX1"),
         {},
         {QStringLiteral("JK001/R/Sx3"), QStringLiteral("JK002/B/Lx2")},
         {},
         {},
         QStringLiteral("BOX1")},
        {"box of another company",
         kScanModeBoxCode,
         "0",
         QStringLiteral("BOX2"),
         {},
         {},
         QStringLiteral("箱码不存在！"),
         {},
         QStringLiteral("BOX2")},
        {"mnemonic code",
         kScanModeMnemonic,
         "0",
         QStringLiteral("jkb"),
         {QStringLiteral("JK002/B/L")},
         {QStringLiteral("JK002/B/Lx1")},
         {},
         QStringLiteral("A.SUBHEAD LIKE 'jkb%' ESCAPE '\\'"),
         QStringLiteral("jkb")},
        {"mnemonic code, nothing chosen",
         kScanModeMnemonic,
         "0",
         QStringLiteral("jk"),
         {},
         {},
         QStringLiteral("商品助记码不存在！"),
         QStringLiteral("A.SUBHEAD LIKE 'jk%' ESCAPE '\\'"),
         QStringLiteral("jk")},
        {"unknown mnemonic code",
         kScanModeMnemonic,
         "0",
         QStringLiteral("QQ"),
         {},
         {},
         QStringLiteral("商品助记码不存在！"),
         {},
         QStringLiteral("QQ")},
        {"other mode", QStringLiteral("其它"), "0", QStringLiteral("6901"), {}, {}, {}, {}, QStringLiteral("6901")},
    };
    // The cases share one fixture, so the picker's answer and records and the prompts are reset,
    // and each scan gets a new document and edit.
    for (const ScanCase &c : cases) {
        SetOptions(c.options);
        m_chosen = c.chosen;
        m_pickerWhere.clear();
        m_prompts->clear();
        auto lines = Lines();
        QLineEdit edit;
        edit.setText(c.input);
        // The last argument is the document type; for 96 no batch number is stored in the lines.
        ScanGoodsIntoDocument(*lines, &edit, c.mode, 96);
        EXPECT_EQ(Read(*lines), c.lines) << c.label;
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Information), c.message) << c.label;
        EXPECT_EQ(m_pickerWhere, c.pickerWhere) << c.label;
        EXPECT_EQ(edit.text(), c.inputAfter) << c.label;
        // Checked for refused and abandoned scans too: a flag left set would outlast the scan, as
        // it is global.
        EXPECT_FALSE(BulkChangeFlag) << c.label;
    }
}

TEST_F(GoodsScanningTest, TypedCodesAreTakenLiterally)
{
    // Codes that differ from the typed one only where it holds a wildcard
    // or the escape character.
    Sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, USESTATE) VALUES ('AB1/黑/M','甲',0), ('A_1/黑/M','乙',0),"
                       " ('500/1/1','丙',0), ('50%/1/1','丁',0), ('A1/白/L','戊',0), ('A\\1/白/L','己',0)"));
    // Character 2 is off, so a typed code is looked up as a prefix, the lookup in which wildcards
    // could do harm.
    SetOptions("0");
    // Without escaping, "A_1" would also match AB1/黑/M, "50%" would match 500/1/1, and "A\1" would
    // be read as "A1" and find A1/白/L. The leading space in " A1" counts as part of the code,
    // whereas trailing spaces are dropped.
    const struct {
        const char *input;
        QStringList lines;
        const char *message;
    } cases[] = {
        {"A_1", {QStringLiteral("A_1/黑/Mx1")}, ""},
        {"50%", {QStringLiteral("50%/1/1x1")}, ""},
        {"A\\1", {QStringLiteral("A\\1/白/Lx1")}, ""},
        // One goods item matches "AB%" as a pattern: it is not added.
        {"AB%", {}, "商品编码[AB%]不存在"},
        {" A1", {}, "商品编码[ A1]不存在"},
        {"'", {}, "商品编码[']不存在"},
    };
    for (const auto &c : cases) {
        m_chosen.clear();
        m_pickerWhere.clear();
        m_prompts->clear();
        auto lines = Lines();
        QLineEdit edit(QString::fromUtf8(c.input));
        ScanGoodsIntoDocument(*lines, &edit, kScanModeCode, 96);
        EXPECT_EQ(Read(*lines), c.lines) << c.input;
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Information), QString::fromUtf8(c.message))
            << c.input;
        // A wildcard taking effect would find two goods for "A_1" or "50%" and open the picker.
        EXPECT_TRUE(m_pickerWhere.isEmpty()) << c.input;
    }
}

TEST_F(GoodsScanningTest, PickerGetsTheCandidatesFound)
{
    SetOptions("0");
    m_chosen = {QStringLiteral("SAME1")};
    auto lines = Lines();
    QLineEdit edit(QStringLiteral("7000"));
    ScanGoodsIntoDocument(*lines, &edit, kScanModeBarcode, 96);
    // The order in which the candidates arrive is not part of what is tested.
    m_candidates.sort();
    EXPECT_EQ(m_candidates, (QStringList{QStringLiteral("SAME1"), QStringLiteral("SAME2")}));
}

TEST_F(GoodsScanningTest, TheDefaultPickerIsTheGoodsPickerOverTheAmbiguousGoods)
{
    SetOptions("0");
    // Puts back the hook that SetUp() replaced, so a real modal window opens during the scan.
    SetGoodsPickerHook(m_defaultPicker);
    auto lines = Lines();
    QLineEdit edit(QStringLiteral("7000"));
    // -1 tells a callback that found no picker or no grid from a grid without rows.
    int offered = -1;
    // Has to be queued before the scan: the scan blocks in the picker's own event loop, and it is
    // that loop which runs the callback.
    QTimer::singleShot(0, [&] {
        QWidget *picker = QApplication::activeModalWidget();
        // Leaves only the lambda when it fails; offered then keeps its -1 and the check after the
        // scan fails as well.
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->objectName(), QStringLiteral("TSELECT_ID_FRM"));
        if (auto *grid = picker->findChild<QTableView *>(QStringLiteral("dbgCargo")))
            offered = grid->model()->rowCount();
        // Ends the modal loop; without it ScanGoodsIntoDocument would not return.
        picker->close(); // chooses nothing
    });
    ScanGoodsIntoDocument(*lines, &edit, kScanModeBarcode, 96);
    // SAME1 and SAME2, the two goods with barcode 7000.
    EXPECT_EQ(offered, 2);
    EXPECT_EQ(lines->RecordCount(), 0);
}

TEST_F(GoodsScanningTest, BatchBarcodesMakeLinesOfTheirOwnWithTheBatch)
{
    SetOptions("0");
    // Characters 5 to 8 of "6901B001" are the batch "B001", and the remaining "6901" is the
    // barcode. "6903" has only 4 characters, so nothing is cut from it.
    UpdateSession([](SessionValues &v) {
        v.PUB_BatchFrom = 5;
        v.PUB_BatchTo = 8;
        v.PUB_BatchReverse = 0;
    });
    // With type 96 the batch is still cut off and the two equal codes still make two lines,
    // although the append option is off; only the batch itself is not stored.
    for (int djlx : {98, 99, 96}) {
        auto lines = Lines();
        QLineEdit edit(QStringLiteral("6901B001\n6901B001\n6903"));
        ScanGoodsIntoDocument(*lines, &edit, kScanModeBarcode, djlx);
        if (djlx == 96) // only sales documents keep the batch
            EXPECT_EQ(Read(*lines),
                      (QStringList{QStringLiteral("JK001/R/Sx1"), QStringLiteral("JK001/R/Sx1"),
                                   QStringLiteral("JK002/B/Lx1")}));
        else // appending goes on after a batch code
            EXPECT_EQ(Read(*lines),
                      (QStringList{QStringLiteral("JK001/R/Sx1#B001"), QStringLiteral("JK001/R/Sx1#B001"),
                                   QStringLiteral("JK002/B/Lx1")}))
                << djlx;
    }
}

TEST_F(GoodsScanningTest, BulkChangeFlagIsSetWhileAddingAndClearedAfterARefusal)
{
    SetOptions("0");
    auto lines = Lines();
    QLineEdit edit(QStringLiteral("6901\n6903"));
    std::vector<bool> seen;
    // Called for a new line once its ID is set. It records the flag at that moment and refuses the
    // second item, JK002/B/L.
    const auto fill = [&](ClientDataSet &l) {
        seen.push_back(BulkChangeFlag);
        if (l.FieldByName(u"ID").AsString() == u"JK002/B/L")
            throw Exception(QStringLiteral("商品已停用"));
        l.FieldByName(u"SPMC").SetAsString(QStringLiteral("夹克"));
    };
    try {
        ScanGoodsIntoDocument(*lines, &edit, kScanModeBarcode, 96, fill);
        // Reached only if the scan swallows the exception.
        FAIL() << "the refusal must reach the caller";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("商品已停用"));
    }
    // Two entries: the flag was set for the accepted line as well as for the refused one.
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_FALSE(BulkChangeFlag);
    // The refused line was given up, not left in an unfinished insert, and the line before it is
    // kept.
    EXPECT_EQ(lines->state(), ClientDataSet::State::Browse);
    EXPECT_EQ(Read(*lines), QStringList{QStringLiteral("JK001/R/Sx1")});
    // Read() has moved to the end of the dataset.
    lines->First();
    EXPECT_EQ(lines->FieldByName(u"SPMC").AsString(), QStringLiteral("夹克"));
}

TEST(AddGoodsLineTest, QuantityAndEmptyIds)
{
    auto lines = Lines();
    // A quantity of -1 counts as 1, so the second call brings the line to 1 + 4 = 5. The blank ID
    // adds nothing, and the true in the last call forces a line of its own with 2 instead of a
    // total of 7.
    AddGoodsLine(*lines, QStringLiteral("A"), false, -1);
    AddGoodsLine(*lines, QStringLiteral("A"), false, 4);
    AddGoodsLine(*lines, QStringLiteral("  "), false, 1);
    AddGoodsLine(*lines, QStringLiteral("A"), true, 2);
    EXPECT_EQ(Read(*lines), (QStringList{QStringLiteral("Ax5"), QStringLiteral("Ax2")}));
}

TEST(NextScanModeTest, CyclesThroughTheFourModes)
{
    // A text that is none of the modes: the first step from it leads to the code mode, and the
    // fifth step is back there after a full round.
    QLabel label(QStringLiteral("别的"));
    QStringList seen;
    for (int i = 0; i < 5; ++i) {
        NextScanMode(&label);
        seen.append(label.text());
    }
    EXPECT_EQ(seen, (QStringList{kScanModeCode, kScanModeBarcode, kScanModeBoxCode, kScanModeMnemonic, kScanModeCode}));
}

// Expected result of one cut: the positions are counted from 1 and both ends belong to the batch.
struct BatchCase {
    int from, to, reverse;
    const char *code;
    // Empty when the cut does not apply; goods is then the unchanged code.
    const char *batch;
    const char *goods;
};

TEST(BatchNumbersTest, CutsTheBatchAtItsPositions)
{
    // With reverse 1 the positions count from the right end: in the 15 characters
    // "123456789ABCDEF" position 9 is "7" and position 12 is "4", so the batch is "4567", still
    // read from left to right. In the last case the batch takes up the whole code and no goods
    // code remains.
    const BatchCase cases[] = {
        {9, 12, 0, "123456789ABCDEF", "9ABC", "12345678DEF"},
        {9, 12, 1, "123456789ABCDEF", "4567", "12389ABCDEF"},
        {9, 12, 0, "123456789AB", "", "123456789AB"}, // shorter than the last position
        {9, 12, 0, "123456789ABC", "9ABC", "12345678"},
        {0, 12, 0, "123456789ABCDEF", "", "123456789ABCDEF"}, // first position 0: off
        {12, 12, 0, "123456789ABCDEF", "", "123456789ABCDEF"}, // to <= from: off
        {1, 2, 1, "12", "12", ""},
    };
    for (const BatchCase &c : cases) {
        UpdateSession([&](SessionValues &v) {
            v.PUB_BatchFrom = c.from;
            v.PUB_BatchTo = c.to;
            v.PUB_BatchReverse = c.reverse;
        });
        const QString code = QString::fromLatin1(c.code);
        // The first character of an empty C string is 0, so a case with an expected batch is also
        // one where the cut must apply.
        EXPECT_EQ(IsBatchCutApplicable(code), *c.batch != 0) << c.code << ' ' << c.from << '-' << c.to;
        EXPECT_EQ(GetBatchNo(code), QString::fromLatin1(c.batch)) << c.code << ' ' << c.from << '-' << c.to;
        EXPECT_EQ(StripBatchNo(code), QString::fromLatin1(c.goods)) << c.code << ' ' << c.from << '-' << c.to;
    }
    // These are plain tests without the fixture's TearDown(), so the positions are reset here.
    UpdateSession([](SessionValues &v) { v.PUB_BatchFrom = v.PUB_BatchTo = v.PUB_BatchReverse = 0; });
}

TEST_F(GoodsScanningTest, BatchSettingsWindowSavesTheCutAndTheSwitch)
{
    UpdateSession([](SessionValues &v) {
        // Character 1 is on from the start, to show that saving another switch leaves it alone.
        v.PUB_Switches = QStringLiteral("1000000000000000");
        v.PUB_BatchFrom = 3;
        v.PUB_BatchTo = 6;
    });
    {
        // The first window takes its values from the session and is cancelled: the 9 typed into it
        // must not get there.
        TFrmPCSet window;
        EXPECT_EQ(window.windowTitle(), QStringLiteral("批次号管理设置"));
        EXPECT_EQ(window.findChild<QSpinBox *>(QStringLiteral("edFrom"))->value(), 3);
        window.findChild<QSpinBox *>(QStringLiteral("edFrom"))->setValue(9);
        window.findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    }
    EXPECT_EQ(Session().PUB_BatchFrom, 3);

    TFrmPCSet window;
    // Index 1 is the direction counted from the right end, stored as 1.
    window.findChild<QComboBox *>(QStringLiteral("cbDirection"))->setCurrentIndex(1);
    window.findChild<QSpinBox *>(QStringLiteral("edFrom"))->setValue(9);
    window.findChild<QSpinBox *>(QStringLiteral("edTo"))->setValue(12);
    window.findChild<QCheckBox *>(QStringLiteral("cbCheckCustomer"))->setChecked(true);
    window.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);

    // Reads the stored row for company 0 back from the server. The array holds the columns in the
    // order of the list: first position, last position, direction and switches.
    const Variant row = GETVALUE(QStringLiteral("XTCS"), QStringLiteral("FHYDZFS;FHYTYZK;HYDZFS;KCBJ"),
                                 QStringLiteral("CORPNO"), {Variant(0)});
    ASSERT_TRUE(row.isArray());
    EXPECT_EQ(row.array().element(0).toInt(), 9);
    EXPECT_EQ(row.array().element(1).toInt(), 12);
    EXPECT_EQ(row.array().element(2).toInt(), 1);
    // The 16 switch characters are stored as one binary number with character 1 as its highest
    // bit. The checkbox turned on character 6, so 32768 + 1024 = 33792.
    EXPECT_EQ(row.array().element(3).toInt(), 0b1000010000000000);
    const SessionValues s = Session();
    EXPECT_EQ(s.PUB_Switches, QStringLiteral("1000010000000000"));
    EXPECT_EQ(s.PUB_BatchReverse, 1);
    // The new cut works at once, without another log-in.
    EXPECT_EQ(GetBatchNo(QStringLiteral("123456789ABCDEF")), QStringLiteral("4567"));
    // TearDown() resets the batch values in the session only, so the stored row has to be cleared
    // here.
    Sql(QStringLiteral("UPDATE XTCS SET FHYDZFS=0, FHYTYZK=0, HYDZFS=0, KCBJ=0 WHERE CORPNO=0"));
}

} // namespace
