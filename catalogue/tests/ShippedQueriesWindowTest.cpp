/*
 * Runs the shipped queries in their windows against a test server and compares the result with
 * figures worked out separately. The documents are inserted by SQL and posted by the server once,
 * and the tests share that database. A test opens a window, runs the query, and then reads its
 * detail rows, style groups, size grid or footer texts. The expected values come from the detail
 * rows, from the stock and posting tables, or from numbers worked out by hand from the documents.
 * The tests that alter rows others rely on put them back, and the session is set anew before each
 * test.
 */
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/queries/QueryConditionPanel.h"
#include "client/queries/QueryDefinition.h"
#include "client/queries/TQueryPublicFrm.h"
#include "client/queries/TQueryPublicFrmClass.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/ScriptedPromptService.h"
#include "client/widgets/tests/SharedServerConnection.h"
#include "client/widgets/TQOV_DBEditEh.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Decimal.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "server/tests/TestServer.h"
#include "ShippedQueryNumbers.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMap>
#include <QStringList>

#include <memory>

namespace quendix::test {
namespace {

// The initialiser registers the environment before main runs, so it is in place when the tests
// start. GoogleTest takes ownership of the object. Nothing reads the variable, hence the
// maybe_unused.
[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new SharedServerConnection);

// Two styles (K1 shirts, K2 trousers) in two colours and the sizes S, M, L,
// moved in two stores of company 1 by documents the server posts.
struct Line {
    // Style, colour and size joined by slashes, such as K1/01/S. The tests cut the id into these
    // three parts, so a goods id here has to keep that shape.
    const char *id;
    int quantity;
    // Whole money per piece. A line's amount is quantity times price, so 0 gives a line without
    // value, as in M1 and O1.
    int price;
};
// One document of company 1, independent of the tables it is stored in: postHistory picks those by
// type and writes the header totals from the lines.
struct Document {
    // 89 goes to orders, 105 to ykd_order, 125 to lsd_order and every other type to bscargo, each
    // with its own item table.
    int type;
    const char *number;
    const char *date;
    // Written as SQL NULL when 0. The insert statements for types 105 and 125 leave it out
    // altogether.
    int partner; // 0: none
    int store;
    int store2; // transfers
    std::vector<Line> lines;
};

// The rows stand in date order, which is also the order they are posted in: R1 and R2 bring goods
// into stores 10 and 11 before D1 and D2 take them out, and R3 brings the K2/02/L that L1 sells.
// Many expected figures further down are derived from these rows, so changing one quantity or
// price means working those out again.
std::vector<Document> history()
{
    // Every goods once, 10, 11, ... 21 pieces.
    static const char *const ids[] = {"K1/01/S", "K1/01/M", "K1/01/L", "K1/02/S", "K1/02/M", "K1/02/L",
                                      "K2/01/S", "K2/01/M", "K2/01/L", "K2/02/S", "K2/02/M", "K2/02/L"};
    std::vector<Line> everything;
    int n = 0;
    // The counter makes every quantity different, so a value that lands in the wrong size or
    // colour shows up. Together they are 10 + 11 + ... + 21 = 186 pieces, worth 1860 at price 10.
    for (const char *id : ids)
        everything.push_back({id, 10 + n++, 10});
    return {
        {89, "G1", "2026-01-03", 5, 10, 0, {{"K1/01/S", 5, 10}, {"K2/01/M", 4, 10}}},
        {96, "R1", "2026-01-05", 5, 10, 0, everything},
        {96,
         "R2",
         "2026-01-06",
         5,
         11,
         0,
         {{"K1/01/S", 5, 10}, {"K1/01/M", 5, 10}, {"K1/01/L", 5, 10}, {"K2/02/S", 5, 12}, {"K2/02/M", 5, 12}}},
        {96, "R3", "2026-01-07", 5, 11, 0, {{"K2/02/L", 4, 12}}},
        {97, "B1", "2026-01-08", 5, 10, 0, {{"K1/02/M", 1, 10}}},
        {98,
         "D1",
         "2026-01-10",
         7,
         10,
         0,
         {{"K1/01/S", 2, 20}, {"K1/01/M", 3, 20}, {"K2/01/L", 4, 25}, {"K2/02/S", 1, 25}}},
        {98, "D2", "2026-01-11", 7, 11, 0, {{"K1/01/L", 2, 20}, {"K2/02/M", 1, 25}}},
        {98, "D3", "2026-01-12", 7, 10, 0, {{"K1/02/S", 1, 20}}},
        {99, "T1", "2026-01-13", 7, 10, 0, {{"K1/01/S", 1, 20}}},
        {105, "M1", "2026-01-15", 0, 10, 11, {{"K2/01/S", 3, 0}}},
        {120, "O1", "2026-01-16", 0, 10, 0, {{"K1/02/L", 1, 0}}},
        {125, "L1", "2026-01-20", 0, 11, 0, {{"K1/01/M", 1, 35}, {"K2/02/L", 2, 45}}},
    };
}

// The header total is computed from the lines, so the two cannot drift apart. R2 gives 15 x 10 +
// 10 x 12 = 270.
int subtotal(const Document &D)
{
    int sum = 0;
    for (const Line &l : D.lines)
        sum += l.quantity * l.price;
    return sum;
}

// Pieces over all lines, for the header: R2 has five lines of 5 and gives 25.
int quantity(const Document &D)
{
    int sum = 0;
    for (const Line &l : D.lines)
        sum += l.quantity;
    return sum;
}

void post(const QString &Statement)
{
    SharedTestServer().ExecuteAsOwner(Statement);
}

// The documents as their windows save them, then posted by the server;
// afterwards a payment and a receipt over three documents each, both also
// paying against the opening balance.
void postHistory()
{
    // A company that already exists keeps its row, description included. The inserts after this
    // one have no such clause, which is one reason the history is posted a single time.
    post(QStringLiteral("INSERT INTO corp (corpno, description) VALUES (1, '一公司'), (2, '二公司')"
                        " ON CONFLICT (corpno) DO NOTHING"));
    post(QStringLiteral("INSERT INTO allstore (corpno, storeno, description, treeno, up_no) VALUES"
                        " (1, 10, '总仓', 1, -1), (1, 11, '门店', 2, -1), (2, 20, '二仓', 1, -1)"));
    post(QStringLiteral("INSERT INTO cargrcat (catno, description, up_no, treeno) VALUES (11, '衬衫类', -1, 1),"
                        " (12, '裤类', -1, 2)"));
    post(QStringLiteral("INSERT INTO users (userid, nbr, corpno, deptid) VALUES (3, '张三', 1, '销售部')"));
    // He posts both companies' documents: the right to use every store.
    post(QStringLiteral("INSERT INTO rightsitm (userid, id, item_id) VALUES (3, -1, 6)"));
    post(QStringLiteral("INSERT INTO cm_c_order (c_name) VALUES ('上衣')"));
    // The order of the sizes matters: the size-grid test expects S, M and L in DTL_CM0, DTL_CM1
    // and DTL_CM2.
    post(QStringLiteral(
        "INSERT INTO cm_c_item (c_name, cm_id, cm_index) VALUES ('上衣', 'S', 1), ('上衣', 'M', 2), ('上衣', 'L', 3)"));
    // The opening balance of 40 is larger than the 30 that payment P1 takes from it. The customer
    // below likewise starts with 40, of which receipt C1 takes 20.
    post(QStringLiteral(
        "INSERT INTO kesh (corpno, custno, company, zjm, qcyfkye) VALUES (1, 5, '苏州面料', 'SZML', 40)"));
    post(QStringLiteral(
        "INSERT INTO cust (corpno, custno, company, zjm, qcyskye) VALUES (1, 7, '上海百货', 'SHBH', 40)"));
    // Two styles, two colours and three sizes give the twelve ids that history() lists. The goods
    // cards have to cover every id used in the documents.
    for (const char *style : {"K1", "K2"}) {
        for (const char *colour : {"01", "02"}) {
            for (const char *size : {"S", "M", "L"}) {
                const QString id =
                    QStringLiteral("%1/%2/%3").arg(QLatin1String(style), QLatin1String(colour), QLatin1String(size));
                // The style alone decides name and category, so all six items of a style share one
                // name. The grouped views can therefore still show SPMC where other columns go
                // blank.
                const bool shirt = QLatin1String(style) == QLatin1String("K1");
                post(QStringLiteral("INSERT INTO cargo (id, name, unitname, unittax, catno, lowlimit, uplimit)"
                                    " VALUES ('%1', '%2', '件', 1, %3, 3, 20)")
                         .arg(id, shirt ? QStringLiteral("衬衫") : QStringLiteral("长裤"),
                              shirt ? QStringLiteral("11") : QStringLiteral("12")));
                post(QStringLiteral(
                         "INSERT INTO cargoprc (corpno, id, jhdj1, xsdj1, lsdj1) VALUES (1, '%1', 10, 20, 35)")
                         .arg(id));
            }
        }
    }
    for (const Document &d : history()) {
        // Fills three columns at once: for R1 it reads 1, 96, 'R1', that is corpno, djlx and djbh.
        // The statements below therefore have fewer placeholders than columns.
        const QString key = QStringLiteral("1, %1, '%2'").arg(d.type).arg(QLatin1String(d.number));
        const QString date = QLatin1String(d.date);
        const QString partner = d.partner ? QString::number(d.partner) : QStringLiteral("NULL");
        // Counts the lines within this document. It is incremented before use, so item numbers
        // start at 1.
        int item = 0;
        QStringList lines;
        // Each case writes the header first and then all lines in one insert. The arg call with
        // several strings replaces its placeholders in one pass, and each later arg call takes the
        // lowest number still left, so the order of the calls must follow the numbering.
        switch (d.type) {
        case 89:
            post(QStringLiteral("INSERT INTO orders (corpno, djlx, djbh, orderdate, custno, subtotal, quantity) VALUES"
                                " (%1, '%2', %3, %4, %5)")
                     .arg(key, date, partner)
                     .arg(subtotal(d))
                     .arg(quantity(d)));
            for (const Line &l : d.lines)
                lines.append(QStringLiteral("(%1, %2, '%3', %4, %5)")
                                 .arg(key)
                                 .arg(++item)
                                 .arg(QLatin1String(l.id))
                                 .arg(l.quantity)
                                 .arg(l.quantity * l.price));
            post(QStringLiteral("INSERT INTO orderitm (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES ")
                 + lines.join(u','));
            break;
        case 105:
            post(QStringLiteral("INSERT INTO ykd_order (corpno, djlx, djbh, orderdate, storeno, storeno2, quantity)"
                                " VALUES (%1, '%2', %3, %4, %5)")
                     .arg(key, date)
                     .arg(d.store)
                     .arg(d.store2)
                     .arg(quantity(d)));
            // The amount is a fixed 0 here: a transfer moves pieces between two stores of the same
            // company and its lines carry no price.
            for (const Line &l : d.lines)
                lines.append(QStringLiteral("(%1, %2, '%3', %4, 0)")
                                 .arg(key)
                                 .arg(++item)
                                 .arg(QLatin1String(l.id))
                                 .arg(l.quantity));
            post(QStringLiteral("INSERT INTO ykd_item (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES ")
                 + lines.join(u','));
            break;
        case 125:
            post(QStringLiteral("INSERT INTO lsd_order (corpno, djlx, djbh, orderdate, storeno, p_s, zdr, subtotal,"
                                " quantity) VALUES (%1, '%2', %3, 3, 1, %4, %5)")
                     .arg(key, date)
                     .arg(d.store)
                     .arg(subtotal(d))
                     .arg(quantity(d)));
            // The placeholder %5 stands twice and arg replaces both, so price and ls_price receive
            // the same value. K1/01/M in L1 gets 35 for both.
            for (const Line &l : d.lines)
                lines.append(QStringLiteral("(%1, %2, '%3', %4, %5, %6, %5)")
                                 .arg(key)
                                 .arg(++item)
                                 .arg(QLatin1String(l.id))
                                 .arg(l.quantity)
                                 .arg(l.price)
                                 .arg(l.quantity * l.price));
            post(QStringLiteral(
                     "INSERT INTO lsd_item (corpno, djlx, djbh, itemno, id, quantity, price, amount, ls_price) VALUES ")
                 + lines.join(u','));
            break;
        // Takes 96, 97, 98, 99 and 120. Returns are stored with positive quantities like the rest,
        // so it is the queries that must turn their sign.
        default:
            post(QStringLiteral("INSERT INTO bscargo (corpno, djlx, djbh, orderdate, custno, storeno, p_s, subtotal,"
                                " quantity) VALUES (%1, '%2', %3, %4, 3, %5, %6)")
                     .arg(key, date, partner)
                     .arg(d.store)
                     .arg(subtotal(d))
                     .arg(quantity(d)));
            for (const Line &l : d.lines)
                lines.append(QStringLiteral("(%1, %2, '%3', %4, %5, %6, -1)")
                                 .arg(key)
                                 .arg(++item)
                                 .arg(QLatin1String(l.id))
                                 .arg(l.quantity)
                                 .arg(l.price)
                                 .arg(l.quantity * l.price));
            post(QStringLiteral("INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, price, amount, hw)"
                                " VALUES ")
                 + lines.join(u','));
            break;
        }
        // Each document is posted before the next one is inserted, so every posting finds the
        // stock left by the earlier ones. The last argument is the number of the user created
        // above, who is also written as p_s.
        post(QStringLiteral("SELECT user_execdj(1, '%1', %2, 1, 3)").arg(QLatin1String(d.number)).arg(d.type));
    }
    // 进货付款 over R1, R2, R3 and 30 of the opening; 销售收款 over D1-D3 and 20.
    post(QStringLiteral("INSERT INTO sfk_order (corpno, djlx, djbh, orderdate, custno, p_s, subtotal, qcje) VALUES"
                        " (1, 106, 'P1', '2026-02-01', 5, 3, 60, 30), (1, 107, 'C1', '2026-02-02', 7, 3, 30, 20)"));
    // The link columns name the document each line pays. The lines add up to the header's
    // subtotal, 10 + 20 + 30 = 60 for P1 and 3 x 10 = 30 for C1, while the part paid against the
    // opening balance stands in the header alone.
    post(
        QStringLiteral("INSERT INTO sfk_item (corpno, djlx, djbh, itemno, link_ocorpno, link_odjlx, link_odjbh, amount)"
                       " VALUES (1, 106, 'P1', 1, 1, 96, 'R1', 10), (1, 106, 'P1', 2, 1, 96, 'R2', 20),"
                       " (1, 106, 'P1', 3, 1, 96, 'R3', 30), (1, 107, 'C1', 1, 1, 98, 'D1', 10),"
                       " (1, 107, 'C1', 2, 1, 98, 'D2', 10), (1, 107, 'C1', 3, 1, 98, 'D3', 10)"));
    // Payment and receipt come after the loop because they refer to documents that must be posted
    // by then.
    post(QStringLiteral("SELECT user_execdj(1, 'P1', 106, 1, 3)"));
    post(QStringLiteral("SELECT user_execdj(1, 'C1', 107, 1, 3)"));
}

// Company 2 sells pairs (two pieces a unit, priced per piece, tag 20):
// 3 pairs of K3/01/S bought for 100 (6 pieces, 16.6667 each, as the window
// takes a typed amount) and 4 of K3/01/M at 18; 2 pairs of S delivered at
// 18 and 1 of M at 20, 1 pair of M sold at the till at 18. Two of the six
// pieces worth 100 leave at 66.6667, their CB 16.6667 makes 66.6668. Both
// are left below their lower limit of 5 pieces: 2 of S, 4 of M.
void postSecondCompany()
{
    post(QStringLiteral("INSERT INTO kesh (corpno, custno, company, zjm) VALUES (2, 5, '杭州面料', 'HZML')"));
    post(QStringLiteral("INSERT INTO cust (corpno, custno, company, zjm) VALUES (2, 7, '南京百货', 'NJBH')"));
    // The unit holds two pieces (unittax 2), and the lower limit of 5 is compared with pieces, not
    // pairs. The upper limit 0 means that the card sets none.
    for (const char *id : {"K3/01/S", "K3/01/M"}) {
        post(QStringLiteral("INSERT INTO cargo (id, name, unitname, unittax, catno, lowlimit, uplimit) VALUES"
                            " ('%1', '袜子', '双', 2, 12, 5, 0)")
                 .arg(QLatin1String(id)));
        post(QStringLiteral("INSERT INTO cargoprc (corpno, id, jhdj1, xsdj1, lsdj1) VALUES (2, '%1', 18, 20, 20)")
                 .arg(QLatin1String(id)));
    }
    // Header quantities count pairs and amounts count money per piece: R4 has 3 + 4 = 7 pairs
    // worth 100 + 144 = 244, D4 has 2 + 1 = 3 pairs worth 72 + 40 = 112.
    post(QStringLiteral("INSERT INTO bscargo (corpno, djlx, djbh, orderdate, custno, storeno, p_s, subtotal, quantity)"
                        " VALUES (2, 96, 'R4', '2026-01-05', 5, 20, 3, 244, 7), (2, 98, 'D4', '2026-01-10', 7, 20, 3,"
                        " 112, 3)"));
    // An amount is pairs x 2 x price, so 4 pairs at 18 make 144. The first line is the exception:
    // 3 x 2 x 16.6667 would be 100.0002, and the typed 100 is kept. The discount is the price as a
    // percentage of the tag 20, so 18 gives 90 and 16.6667 gives 83.33.
    post(QStringLiteral("INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, spmc, unitname, unit_tax, quantity,"
                        " price, amount, ls_price, discount, hw) VALUES"
                        " (2, 96, 'R4', 1, 'K3/01/S', '袜子', '双', 2, 3, 16.6667, 100, 20, 83.33, -1),"
                        " (2, 96, 'R4', 2, 'K3/01/M', '袜子', '双', 2, 4, 18, 144, 20, 90, -1),"
                        " (2, 98, 'D4', 1, 'K3/01/S', '袜子', '双', 2, 2, 18, 72, 20, 90, -1),"
                        " (2, 98, 'D4', 2, 'K3/01/M', '袜子', '双', 2, 1, 20, 40, 20, 100, -1)"));
    post(QStringLiteral("INSERT INTO lsd_order (corpno, djlx, djbh, orderdate, storeno, p_s, zdr, subtotal, quantity,"
                        " xsje) VALUES (2, 125, 'L2', '2026-01-20', 20, 3, 1, 36, 1, 40)"));
    // The single pair is worth 2 x 18 = 36 at its price and 2 x 20 = 40 at its tag. These two
    // figures return in the discount test as amount and list amount.
    post(QStringLiteral("INSERT INTO lsd_item (corpno, djlx, djbh, itemno, id, spmc, unitname, unit_tax, quantity,"
                        " price, amount, ls_price, lsje, discount, hw) VALUES"
                        " (2, 125, 'L2', 1, 'K3/01/M', '袜子', '双', 2, 1, 18, 36, 20, 40, 90, -1)"));
    // Each string closes the quote that the statement opens, so the first one becomes
    // user_execdj(2, 'R4', 96, 1, 3). The receipt must come first, because the delivery and the
    // till sale draw on its stock.
    for (const char *d : {"R4', 96", "D4', 98", "L2', 125"})
        post(QStringLiteral("SELECT user_execdj(2, '%1, 1, 3)").arg(QLatin1String(d)));
}

class ShippedQueryWindows : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Set-up of the suite can run more than once in a process, for example when the tests are
        // repeated. The flag keeps the documents from being inserted and posted a second time.
        static bool posted = false;
        if (!posted) {
            postHistory();
            postSecondCompany();
        }
        posted = true;
    }
    void SetUp() override
    {
        // Every test starts as user 1 in company 1. This also undoes the switch to user 9 made by
        // the test of the company right.
        UpdateSession([](SessionValues &v) {
            v.PUB_UserId = 1;
            v.PUB_RightsUserId = 1;
            v.PUB_CORPNO = 1;
        });
        auto prompts = std::make_unique<ScriptedPromptService>();
        // The raw pointer has to be taken before the move, which leaves prompts empty.
        m_prompts = prompts.get();
        SetPromptService(std::move(prompts));
    }
    void TearDown() override { SetPromptService(nullptr); }

    // The query's window, its conditions at their defaults, every date range
    // over the whole history.
    static std::unique_ptr<TQueryPublicFrm> open(int Query, QStringList Parameters = {})
    {
        // The conditions are read before the definition is moved into the expander; after the move
        // d must not be used.
        QueryDefinition d = LoadQueryDefinition(Query);
        for (const QueryConditionRow &c : d.Conditions) {
            // Conditions of type 1 are the date ranges. Each is appended as name=ALL behind the
            // caller's own parameters, and the finished list goes to both the expander and the
            // window.
            if (c.Type == 1)
                Parameters.append(c.Name + QStringLiteral("=ALL"));
        }
        auto query = std::make_unique<QueryTextExpander>(std::move(d), Parameters, false);
        return std::make_unique<TQueryPublicFrm>(TQueryPublicFrmClass::Instance(), std::move(query), Parameters);
    }

    // Does not own the service, which was handed to SetPromptService. It is of use only between
    // SetUp and TearDown.
    ScriptedPromptService *m_prompts = nullptr;
};

// A row's value of each of Fields, joined: the key of a group.
QString keyOf(ClientDataSet &D, const QStringList &Fields, const QString &Goods, int GoodsPart)
{
    // With GoodsPart 0 the goods field K1/01/S counts as K1, so detail rows get the same key as
    // the group of their style. Pass -1 for rows that already hold the bare style. The order of
    // Fields is part of the key, so both sides of a comparison must use the same list.
    QStringList parts;
    for (const QString &f : Fields) {
        const QString v = D.FieldByName(f).AsString();
        parts.append(f == Goods && GoodsPart >= 0 ? GET_VQSEEK(v, GoodsPart) : v);
    }
    return parts.join(u'|');
}

} // namespace

// Every shipped query that shows goods: 数据 adds up the rows of 明细 per
// style (and key column), and 二维 spreads each quantity over its size.
TEST_F(ShippedQueryWindows, EveryGoodsQueryGroupsByStyleAndSpreadsTheSizes)
{
    // Counts the queries that reach the comparison, for the lower bound at the end of the test.
    int goodsQueries = 0;
    for (const QString &number : shippedQueries()) {
        SCOPED_TRACE(testing::Message() << "query " << number.toStdString());
        const QueryDefinition d = LoadQueryDefinition(number.toInt());
        QString goods;
        QStringList keys;
        QStringList sums;
        QStringList quantities;
        bool showsGoods = false;
        // Sorts the columns by their role: type 1 is the goods, type 2 a further group key, type 3
        // a quantity for the size grid. Sum is looked at independently, so one column can be in
        // both quantities and sums.
        for (const QueryColumn &c : d.Columns) {
            const QString f = c.FieldEn.toUpper();
            if (c.FieldType == 1)
                goods = f;
            if (c.FieldType == 2)
                keys.append(f);
            if (c.FieldType == 3)
                quantities.append(f);
            if (c.Sum)
                sums.append(f);
            showsGoods = showsGoods || (f == QStringLiteral("ID") && c.FieldCn.contains(QStringLiteral("商品")));
        }
        // Must hold in both directions: an ID column captioned 商品 needs a column of type 1, and a
        // type 1 column must not occur without such an ID column.
        EXPECT_EQ(showsGoods, !goods.isEmpty()) << "the goods column is not of type 1";
        EXPECT_TRUE(quantities.isEmpty() || !goods.isEmpty()) << "size-grid quantities without goods";
        if (goods.isEmpty())
            continue;
        ++goodsQueries;
        // Declared outside the try block because the window is used after it. A query that throws
        // is recorded as a failure and the loop goes on, so one run reports every broken query.
        std::unique_ptr<TQueryPublicFrm> w;
        try {
            w = open(number.toInt());
            w->RunQuery();
        } catch (const Exception &e) {
            ADD_FAILURE() << e.message().toStdString();
            continue;
        }
        EXPECT_EQ(w->CurrentLevel(), TQueryPublicFrm::DataLevel);
        ClientDataSet &items = w->Items();
        // The detail rows are filled although the window stands at the 数据 level. Without any rows
        // both sides of the later comparisons would be empty and would agree without having tested
        // anything.
        ASSERT_GT(items.RecordCount(), 0);

        // 数据: one row per style and key, with the sums of its lines.
        const QStringList groupKey = QStringList{goods} + keys;
        QMap<QString, QMap<QString, Decimal>> expected;
        for (items.First(); !items.Eof(); items.Next()) {
            // Looking up the key creates the entry, so a group is counted even when the query has
            // no summed columns. A new Decimal starts at zero.
            QMap<QString, Decimal> &row = expected[keyOf(items, groupKey, goods, 0)];
            for (const QString &s : sums)
                row[s] = row[s] + items.FieldByName(s).AsCurrency();
        }
        ClientDataSet &groups = w->Groups();
        // Equal counts together with the key check below mean that no group is missing and none is
        // split over several rows.
        EXPECT_EQ(groups.RecordCount(), expected.size());
        for (groups.First(); !groups.Eof(); groups.Next()) {
            const QString key = keyOf(groups, groupKey, goods, -1);
            // Checked before the values are read, because indexing a QMap with an unknown key
            // would insert an empty entry instead of failing.
            ASSERT_TRUE(expected.contains(key)) << key.toStdString();
            EXPECT_FALSE(groups.FieldByName(goods).AsString().contains(u'/')) << key.toStdString();
            for (const QString &s : sums)
                EXPECT_EQ(groups.FieldByName(s).AsCurrency(), expected[key][s])
                    << key.toStdString() << " " << s.toStdString();
        }

        // 二维: per style, colour and key, each size's quantity in its cell.
        const QStringList sizes{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L")};
        for (const QString &q : quantities) {
            SCOPED_TRACE(q.toStdString());
            QMap<QString, std::vector<Decimal>> cells;
            for (items.First(); !items.Eof(); items.Next()) {
                const QString id = items.FieldByName(goods).AsString();
                // Style and colour come from the id and the size is left out, since it selects the
                // cell. A query without key columns ends its key with a bare separator, and the
                // grid side below builds it in the same way.
                const QString key = GET_VQSEEK(id, 0) + u'|' + GET_VQSEEK(id, 1) + u'|' + keyOf(items, keys, goods, -1);
                std::vector<Decimal> &row = cells[key];
                // Gives a new key three zero cells and changes nothing on later visits. Sizes
                // without any row are thus expected to be 0 and not absent.
                row.resize(3);
                const qsizetype at = sizes.indexOf(GET_VQSEEK(id, 2));
                ASSERT_GE(at, 0) << id.toStdString();
                row[size_t(at)] = row[size_t(at)] + items.FieldByName(q).AsCurrency();
            }
            // Built anew for each quantity column, so the grid has to be fetched after this call.
            w->BuildSizeGrid({q, {}, {}}, true);
            ClientDataSet &grid = w->SizeGrid();
            EXPECT_EQ(grid.RecordCount(), cells.size());
            for (grid.First(); !grid.Eof(); grid.Next()) {
                // The grid keeps style and colour in two columns, the goods field and DTL_YS,
                // where the detail row has them in one id.
                const QString key = grid.FieldByName(goods).AsString() + u'|' + grid.FieldByName(u"DTL_YS").AsString()
                    + u'|' + keyOf(grid, keys, goods, -1);
                ASSERT_TRUE(cells.contains(key)) << key.toStdString();
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(grid.FieldByName(QStringLiteral("DTL_CM%1").arg(k)).AsCurrency(), cells[key][size_t(k)])
                        << key.toStdString() << " " << sizes[k].toStdString();
            }
        }
    }
    // A lower bound, so that the test fails if the column types were lost and the loop skipped
    // nearly every query. An exact count would have to change with each new query.
    EXPECT_GE(goodsQueries, 25);
}

// A payment over three documents counts its header's figures once, and the
// goods-document lists count returns negative.
TEST_F(ShippedQueryWindows, HeaderFiguresOnceAndReturnsNegative)
{
    struct Case {
        int query;
        const char *field;
        const char *footer;
    };
    // The payments show the difference: QCJE of P1 is 30, but added up over its three lines it
    // would be 90; for C1 it is 20 instead of 60. AMOUNT belongs to the lines and does add up, 10
    // + 20 + 30 = 60.
    const Case cases[] = {
        // R1 1860 + R2 270 + R3 48 - B1 10; 186 + 25 + 4 - 1 pieces.
        {2004, "SUBTOTAL", "2,168.00"},
        {2004, "QUANTITY", "214"},
        // D1 225 + D2 65 + D3 20 - T1 20; 10 + 3 + 1 - 1 pieces.
        {2011, "SUBTOTAL", "290.00"},
        {2011, "QUANTITY", "13"},
        {2005, "QCJE", "30.00"},
        {2005, "AMOUNT", "60.00"},
        {2012, "QCJE", "20.00"},
        {2012, "AMOUNT", "30.00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "query " << c.query << " " << c.field);
        std::unique_ptr<TQueryPublicFrm> w = open(c.query);
        w->RunQuery();
        EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QLatin1String(c.field)), QLatin1String(c.footer));
    }
}

// The stock ledger's 数据 view: each style's balance is its stock, summed
// over its items; the day, business and document of one row are blank.
TEST_F(ShippedQueryWindows, TheLedgersGroupedBalanceIsTheStylesStock)
{
    std::unique_ptr<TQueryPublicFrm> w = open(2057);
    w->RunQuery();
    ASSERT_EQ(w->CurrentLevel(), TQueryPublicFrm::DataLevel);
    ClientDataSet &groups = w->Groups();
    ASSERT_EQ(groups.RecordCount(), 2);
    for (groups.First(); !groups.Eof(); groups.Next()) {
        const QString style = groups.FieldByName(u"ID").AsString();
        SCOPED_TRACE(style.toStdString());
        // Reads the stock directly, apart from the query under test. The slash in the pattern
        // keeps K1 from matching a longer style name, and the doubled percent sign, which arg
        // leaves alone, matches like a single one. trim_scale drops trailing zeros so that the
        // texts can be compared.
        const QString stock =
            GET_SQLFIELD(QStringLiteral("SELECT trim_scale(sum(QUANTITY))||'|'||trim_scale(sum(AMOUNT))"
                                        " AS F FROM CURRENTS WHERE CORPNO = 1 AND ID LIKE '%1/%%'")
                             .arg(style),
                         QStringLiteral("F"))
                .toString();
        EXPECT_EQ(groups.FieldByName(u"BALANCE_QUANTITY").AsCurrency().toString() + u'|'
                      + groups.FieldByName(u"BALANCE_AMOUNT").AsCurrency().toString(),
                  stock);
        for (const char16_t *blank : {u"ORDERDATE", u"DJLXNAME", u"DJBH", u"STORENAME"})
            EXPECT_TRUE(groups.FieldByName(blank).AsString().isEmpty()) << QString::fromUtf16(blank).toStdString();
        EXPECT_EQ(groups.FieldByName(u"SPMC").AsString(),
                  style == u"K1" ? QStringLiteral("衬衫") : QStringLiteral("长裤"));
    }
}

// The 二维 view of the ledger and of the sales list: a colour's balance is
// where each of its items ended, and a value its rows do not share is blank.
TEST_F(ShippedQueryWindows, TheSizeGridShowsTheGroupsValuesNotOneRows)
{
    struct Case {
        int query;
        const char *style, *colour, *field, *shown;
    };
    // Cases of one query stand together because the window is opened again whenever the query
    // number changes. The 6 pieces of K1/01 are 2 + 3 from D1 and 2 from D2 less 1 from T1, at 20
    // each 120. K2/02 went out of stores 10 and 11 at the same price, so its store is blank and
    // its price is shown.
    const Case cases[] = {
        // K1/01 left in D1 and D2 from two stores and came back in T1.
        {2057, "K1", "01", "SPMC", "衬衫"},
        {2057, "K1", "01", "DJBH", ""},
        {2057, "K1", "01", "DJLXNAME", ""},
        {2057, "K1", "01", "STORENAME", ""},
        {2058, "K1", "01", "DJBH", ""},
        {2058, "K1", "01", "DJLXNAME", ""},
        {2058, "K1", "01", "STORENAME", ""},
        {2058, "K1", "01", "COMPANY", "上海百货"},
        {2058, "K1", "01", "PRICE", "20"},
        {2058, "K1", "01", "QUANTITY", "6"},
        {2058, "K1", "01", "AMOUNT", "120"},
        // K1/02 sold once: the grid row is that line.
        {2058, "K1", "02", "DJBH", "D3"},
        {2058, "K1", "02", "STORENAME", "总仓"},
        {2058, "K2", "02", "STORENAME", ""},
        {2058, "K2", "02", "PRICE", "25"},
    };
    std::unique_ptr<TQueryPublicFrm> w;
    // No query has the number 0, so the first case opens a window.
    int query = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "query " << c.query << " " << c.style << "/" << c.colour << " " << c.field);
        if (c.query != query) {
            query = c.query;
            w = open(query);
            w->RunQuery();
            // The two queries name their quantity differently: the ledger has OUT_QUANTITY, the
            // sales list QUANTITY.
            w->BuildSizeGrid({query == 2057 ? QStringLiteral("OUT_QUANTITY") : QStringLiteral("QUANTITY"), {}, {}},
                             true);
        }
        ClientDataSet &grid = w->SizeGrid();
        // Moves the grid to the row of this style and colour. The field check below reads the
        // current row, so the test stops here if there is none.
        ASSERT_TRUE(grid.Locate(QStringLiteral("ID;DTL_YS"),
                                {Variant(QString::fromLatin1(c.style)), Variant(QString::fromLatin1(c.colour))}));
        EXPECT_EQ(grid.FieldByName(QString::fromLatin1(c.field)).AsString().toStdString(), c.shown);
    }
    // The ledger's balances: each colour's stock, summed over its sizes.
    w = open(2057);
    w->RunQuery();
    w->BuildSizeGrid({QStringLiteral("OUT_QUANTITY"), {}, {}}, true);
    ClientDataSet &grid = w->SizeGrid();
    // Two styles in two colours. The sizes have become columns and no longer make rows of their
    // own.
    ASSERT_EQ(grid.RecordCount(), 4);
    for (grid.First(); !grid.Eof(); grid.Next()) {
        // Rebuilds the front of the id, such as K1/01, so that the pattern below covers all sizes
        // of that colour.
        const QString goods = grid.FieldByName(u"ID").AsString() + u'/' + grid.FieldByName(u"DTL_YS").AsString();
        SCOPED_TRACE(goods.toStdString());
        const QString stock =
            GET_SQLFIELD(QStringLiteral("SELECT trim_scale(sum(QUANTITY))||'|'||trim_scale(sum(AMOUNT))"
                                        " AS F FROM CURRENTS WHERE CORPNO = 1 AND ID LIKE '%1/%%'")
                             .arg(goods),
                         QStringLiteral("F"))
                .toString();
        EXPECT_EQ((grid.FieldByName(u"BALANCE_QUANTITY").AsCurrency().toString() + u'|'
                   + grid.FieldByName(u"BALANCE_AMOUNT").AsCurrency().toString())
                      .toStdString(),
                  stock.toStdString());
    }
}

// Store limits as the stock-limit window saves a new row with one limit
// typed (the other stays -1): a -1 is no limit, so the goods card's applies,
// and no -1 is added into the group's or the footer's limits.
TEST_F(ShippedQueryWindows, AnUnsetStoreLimitLeavesTheGoodsCardsLimit)
{
    post(QStringLiteral("INSERT INTO cargostorelimit (corpno, storeno, id, uplimit, lowlimit) VALUES"
                        " (2, 20, 'K3/01/S', -1, 10), (2, 20, 'K3/01/M', 3, -1)"));
    // The destructor runs even when an ASSERT leaves the test early. The rows must go, because
    // another test of query 2116 expects the limits of the goods cards.
    struct Cleanup {
        ~Cleanup() { post(QStringLiteral("DELETE FROM cargostorelimit WHERE corpno = 2")); }
    } cleanup;
    // The condition has two sides: Bak_Text carries the company number and Text the name shown for
    // it.
    std::unique_ptr<TQueryPublicFrm> w =
        open(2116, {QStringLiteral("CORPNO_VALUE.Bak_Text=2"), QStringLiteral("CORPNO_VALUE.Text=二公司")});
    w->RunQuery();
    const auto figures = [](ClientDataSet &D) {
        return D.FieldByName(u"QUANTITY").AsString() + u'|' + D.FieldByName(u"LOWLIMIT").AsString() + u'|'
            + D.FieldByName(u"UPLIMIT").AsString() + u'|' + D.FieldByName(u"ALARM").AsString() + u'|'
            + D.FieldByName(u"DIFFERENCE").AsString();
    };
    // Order counts in this comparison: M has to come before S. M's 4 pieces are also above its
    // upper limit of 3, and the expected alarm is still the one for the lower limit.
    QStringList lines;
    ClientDataSet &items = w->Items();
    for (items.First(); !items.Eof(); items.Next())
        lines.append(items.FieldByName(u"ID").AsString() + u'|' + figures(items));
    // M: 4 pieces below the card's 5 (its store sets only the upper limit);
    // S: 2 below the store's 10, no upper limit on store or card.
    EXPECT_EQ(lines.join(u',').toStdString(), "K3/01/M|4|5|3|低于下限|1,K3/01/S|2|10|0|低于下限|8");
    ClientDataSet &groups = w->Groups();
    ASSERT_EQ(groups.RecordCount(), 1);
    groups.First();
    // Sums of the two rows: 4 + 2 pieces, limits 5 + 10 and 3 + 0, differences 1 + 8. Had the -1
    // entries been added in, the limits would read 9 and 2.
    EXPECT_EQ(figures(groups).toStdString(), "6|15|3|低于下限|9");
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("LOWLIMIT")).toStdString(), "15");
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("UPLIMIT")).toStdString(), "3");
}

// The daily sales ranking's 数据 view: a style's sales of each day apart,
// its day shown, a rank only where the group is a single ranked item.
TEST_F(ShippedQueryWindows, TheDailyRankingKeepsItsDaysApart)
{
    std::unique_ptr<TQueryPublicFrm> w = open(2074);
    w->RunQuery();
    ClientDataSet &items = w->Items();
    // From day and style to the ranks of all items sold there. The length of each list tells
    // whether the group stands for a single item.
    QMap<QString, QStringList> ranks;
    for (items.First(); !items.Eof(); items.Next())
        ranks[items.FieldByName(u"DAY").AsString() + u'|' + GET_VQSEEK(items.FieldByName(u"ID").AsString(), 0)].append(
            items.FieldByName(u"RANKNO").AsString());
    // D1, D2 and D3 on three days, T1 the day after.
    ASSERT_GE(ranks.size(), 5);
    ClientDataSet &groups = w->Groups();
    EXPECT_EQ(groups.RecordCount(), ranks.size());
    for (groups.First(); !groups.Eof(); groups.Next()) {
        const QString key = groups.FieldByName(u"DAY").AsString() + u'|' + groups.FieldByName(u"ID").AsString();
        ASSERT_TRUE(ranks.contains(key)) << key.toStdString();
        // D1 sells K1 in sizes S and M, two ranked items, so that group has to show no rank. A
        // list with one entry must show exactly that rank.
        EXPECT_EQ(groups.FieldByName(u"RANKNO").AsString(), ranks[key].size() == 1 ? ranks[key].first() : QString())
            << key.toStdString();
    }
}

// The discount statistics of company 2's pairs: the list amount is the tag
// price of every piece, and the cost of what left is what the posting booked.
TEST_F(ShippedQueryWindows, DiscountsCountEveryPieceAtItsTagPriceAndCostIsWhatThePostingBooked)
{
    struct Case {
        int query;
        const char *id;
        const char *quantity, *amount, *list, *discount, *cost;
    };
    // Quantities are in pieces, list is pieces x 20 and discount is list less amount: 6 pieces
    // bought for 100 have a list amount of 120 and a discount of 20. The cost of S delivered is 4
    // of 6 pieces worth 100, 66.6667; two pieces of M cost 2 x 18 = 36. A null cost is not
    // compared.
    const Case cases[] = {
        {2092, "K3/01/S", "6", "100", "120", "20", nullptr}, {2092, "K3/01/M", "8", "144", "160", "16", nullptr},
        {2093, "K3/01/S", "4", "72", "80", "8", "66.6667"},  {2093, "K3/01/M", "2", "40", "40", "0", "36"},
        {2094, "K3/01/M", "2", "36", "40", "4", "36"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "query " << c.query << " " << c.id);
        std::unique_ptr<TQueryPublicFrm> w =
            open(c.query, {QStringLiteral("CORPNO_VALUE.Bak_Text=2"), QStringLiteral("CORPNO_VALUE.Text=二公司")});
        w->RunQuery();
        ClientDataSet &items = w->Items();
        bool found = false;
        // Does not stop at the first match, so every row with this id must show the figures. The
        // found flag catches the case that no row has it.
        for (items.First(); !items.Eof(); items.Next()) {
            if (items.FieldByName(u"ID").AsString() != QLatin1String(c.id))
                continue;
            found = true;
            const auto figure = [&](const char *Field) {
                return items.FieldByName(QString::fromLatin1(Field)).AsCurrency().toString();
            };
            EXPECT_EQ(figure("QUANTITY"), QLatin1String(c.quantity));
            EXPECT_EQ(figure("AMOUNT"), QLatin1String(c.amount));
            EXPECT_EQ(figure("LIST_AMOUNT"), QLatin1String(c.list));
            EXPECT_EQ(figure("DISCOUNT_AMOUNT"), QLatin1String(c.discount));
            if (c.cost) {
                EXPECT_EQ(figure("COST"), QLatin1String(c.cost));
            }
        }
        EXPECT_TRUE(found);
    }
    // The delivery's cost column adds up to the cost its posting booked.
    std::unique_ptr<TQueryPublicFrm> w =
        open(2093, {QStringLiteral("CORPNO_VALUE.Bak_Text=2"), QStringLiteral("CORPNO_VALUE.Text=二公司")});
    w->RunQuery();
    Decimal cost;
    ClientDataSet &items = w->Items();
    for (items.First(); !items.Eof(); items.Next())
        cost = cost + items.FieldByName(u"COST").AsCurrency();
    // The rows give 66.6667 + 36 = 102.6667. Multiplying the pieces by the rounded unit cost would
    // give 102.6668, so the comparison notices a cost column computed that way.
    EXPECT_EQ(cost.toString(),
              GET_SQLFIELD(QStringLiteral("SELECT trim_scale(CBJE)::text AS F FROM BSCARGO"
                                          " WHERE CORPNO = 2 AND DJBH = 'D4'"),
                           QStringLiteral("F"))
                  .toString());
}

// A database of catalogue 10: its goods columns as they were shipped get
// the style and size-grid types, one its users changed keeps its type.
TEST_F(ShippedQueryWindows, TheUpgradeMendsTheColumnsAsShippedBefore)
{
    // A template: arg returns a new string, so the same text serves for both queries below.
    const QString type = QStringLiteral(
        "SELECT FIELDTYPE AS F FROM MASTER.USERQUERYFIELD WHERE DLFS = 1 AND QUERYNO = %1 AND FIELDEN = '%2'");
    const auto figure = [](const QString &Sql) { return GET_SQLFIELD(Sql, QStringLiteral("F")).toString(); };
    // Puts this column back to type 0, the state the upgrade is meant to change. It needs no
    // restoring later, as the upgrade itself sets it to 1.
    post(QStringLiteral(
        "UPDATE master.userqueryfield SET fieldtype = 0 WHERE dlfs = 1 AND queryno = 2039 AND fielden = 'ID'"));
    // Type 2 stands for a user's own choice, which the upgrade has to leave alone.
    post(QStringLiteral(
        "UPDATE master.userqueryfield SET fieldtype = 2 WHERE dlfs = 1 AND queryno = 2040 AND fielden = 'ID'"));
    post(QStringLiteral("SELECT user_upgrade_11_queries()"));
    EXPECT_EQ(figure(type.arg(2039).arg(QStringLiteral("ID"))), QStringLiteral("1"));
    EXPECT_EQ(figure(type.arg(2040).arg(QStringLiteral("ID"))), QStringLiteral("2"));
    // The test of all goods queries expects type 1 here. The checks above are EXPECT and not
    // ASSERT, so this line runs even when one of them fails.
    post(QStringLiteral(
        "UPDATE master.userqueryfield SET fieldtype = 1 WHERE dlfs = 1 AND queryno = 2040 AND fielden = 'ID'"));
}

// The stock alarm's 数据 view: a style whose items are all short of their
// lower limits is short of the limits added up, by the differences added up.
TEST_F(ShippedQueryWindows, AStyleBelowItsLimitsShowsTheLimitsItIsBelow)
{
    std::unique_ptr<TQueryPublicFrm> w =
        open(2116, {QStringLiteral("CORPNO_VALUE.Bak_Text=2"), QStringLiteral("CORPNO_VALUE.Text=二公司")});
    w->RunQuery();
    ClientDataSet &groups = w->Groups();
    ASSERT_EQ(groups.RecordCount(), 1);
    groups.First();
    EXPECT_EQ(groups.FieldByName(u"ALARM").AsString(), QStringLiteral("低于下限"));
    EXPECT_EQ(groups.FieldByName(u"QUANTITY").AsCurrency().toString(), QStringLiteral("6"));
    // No store limits exist at this point, so the cards apply: 5 + 5 = 10 against 2 + 4 = 6
    // pieces. The difference of 4 is 3 for S and 1 for M.
    EXPECT_EQ(groups.FieldByName(u"LOWLIMIT").AsCurrency().toString(), QStringLiteral("10"));
    EXPECT_EQ(groups.FieldByName(u"DIFFERENCE").AsCurrency().toString(), QStringLiteral("4"));
}

// Without system right 4 every company condition stays at the login
// company: not enabled, its picker refused, and put back before each run.
TEST_F(ShippedQueryWindows, WithoutTheRightEveryCompanyConditionIsTheLoginCompany)
{
    post(QStringLiteral("INSERT INTO users (userid, nbr, corpno) VALUES (9, '王五', 1) ON CONFLICT DO NOTHING"));
    // Clears what the user may already have, so that the one right inserted next is all he holds.
    post(QStringLiteral("DELETE FROM rightsitm WHERE userid = 9"));
    post(QStringLiteral("INSERT INTO rightsitm (userid, id, item_id) VALUES (9, -1, 1)"));
    UpdateSession([](SessionValues &v) {
        v.PUB_UserId = 9;
        v.PUB_RightsUserId = 9;
    });
    // Comes after the inserts and the session change so that the rights loaded are those of user 9
    // as just written.
    LoadUserRights(9);
    int companies = 0;
    for (const QString &number : shippedQueries()) {
        SCOPED_TRACE(testing::Message() << "query " << number.toStdString());
        // Asks for company 2 on purpose; the checks below expect company 1 all the same.
        std::unique_ptr<TQueryPublicFrm> w = open(
            number.toInt(), {QStringLiteral("CORPNO_VALUE.Bak_Text=2"), QStringLiteral("CORPNO_VALUE.Text=二公司")});
        QueryConditionValue *corp = w->Query().Conditions().Value(QStringLiteral("CORPNO_VALUE"));
        if (!corp)
            continue;
        ++companies;
        EXPECT_EQ(corp->BakText(), QStringLiteral("1"));
        EXPECT_EQ(corp->Text(), QStringLiteral("一公司"));
        auto *edit = w->findChild<QLineEdit *>(QStringLiteral("CORPNO_VALUE"));
        ASSERT_NE(edit, nullptr);
        EXPECT_FALSE(edit->isEnabled());
        // The button is optional, so its absence is no failure, whereas the edit field must exist.
        if (auto *button = w->findChild<TEditButtonEh *>(QStringLiteral("CORPNO_VALUE_BUTTON0")))
            EXPECT_FALSE(button->Action()->isEnabled());
        // The action is called directly, past the disabled controls, and has to refuse by itself.
        EXPECT_THROW(w->Conditions().RunAction(QStringLiteral("SelectCorp"), edit), Exception);
        // The script may set the values, and the evaluation is expected to succeed. It is the run
        // that follows which must put the company back and disable the field again.
        EXPECT_TRUE(w->Query().Script().EvaluateQuiet(
            QStringLiteral("CORPNO_VALUE.Bak_Text = '2'; CORPNO_VALUE.Enabled = true;"), QStringLiteral("t")));
        w->RunQuery();
        EXPECT_EQ(corp->BakText(), QStringLiteral("1"));
        EXPECT_FALSE(edit->isEnabled());
    }
    // Guards against a loop that skipped its checks because the condition was not found under this
    // name.
    EXPECT_GE(companies, 60);
    CloseUserRights();
}

} // namespace quendix::test
