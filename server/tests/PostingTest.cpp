/*
 * Drives the database's posting routine through post() and checks what it leaves in stock, partner
 * balances, sources and document headers, comparing figures as text. Two table-driven tests build
 * their documents with sql(), post any prerequisites, take a snapshot() and then post, take back
 * or expect a refusal; each case sits in a transaction that is never committed, so document
 * numbers can repeat between cases. The other tests cover negative stock, rounding, rebuilding
 * spoilt figures, repairing header totals and the optional card routine. They start from the
 * fixture's 8 pieces of A worth 80, with 100 owed to supplier 5 and 80 owed by customer 7.
 */
#include "server/tests/PostingFixture.h"

#include <string>
#include <utility>
#include <vector>

namespace quendix::test {
namespace {

// One figure to read after posting. text() takes row 0, column 0 of the answer and the comparison
// is by text, so a query has to join several figures into one cell and should cast numerics to
// float8: otherwise a stored scale such as 13.0000 would not match "13".
struct Check {
    // Plain pointers, which is enough because the queries are string literals, including those the
    // SOURCE macro joins together at compile time.
    const char *query;
    const char *expected;
};

// A settlement (tables "sfk") or invoice ("skfp") of partner custno whose
// one line puts the whole amount on a source.
std::string oneLine(const char *tables, int djlx, const char *djbh, int custno, int amount, int sourceType,
                    const char *source)
{
    // The header's subtotal and the line's amount both come from %5, so the two agree by
    // construction; a case that needs them to differ has to write its own statements. The company
    // is 1 for the document and for the source. For example, oneLine("sfk", 106, "S1", 5, 60, 96,
    // "R0") makes S1 of partner 5 over 60 with one line of 60 on R0. The last statement has no
    // ";", so whatever is put before the result must end in one, and whatever follows must begin
    // with one.
    return QStringLiteral(
               "INSERT INTO %1_order (corpno, djlx, djbh, custno, subtotal) VALUES (1, %2, '%3', %4, %5);"
               "INSERT INTO %1_item (corpno, djlx, djbh, itemno, link_ocorpno, link_odjlx, link_odjbh, amount)"
               " VALUES (1, %2, '%3', 1, 1, %6, '%7', %5)")
        .arg(QString::fromLatin1(tables), QString::number(djlx), QString::fromLatin1(djbh), QString::number(custno),
             QString::number(amount), QString::number(sourceType), QString::fromLatin1(source))
        .toStdString();
}

// One document to post and take back. The cases are brace-initialised by position, so a field
// added in the middle shifts every initialiser after it.
struct PostingCase {
    const char *name;
    // A std::string and not a literal pointer, because some cases append the text oneLine() builds
    // at run time. sql() splits it at each ";", so no value inside the statements may contain that
    // character.
    std::string setup; // documents, posted with `before` first
    // Documents that must already be posted for the case to make sense, such as the order a
    // receipt completes. They are posted ahead of the snapshot and stay posted when the document
    // under test is taken back.
    std::vector<std::pair<int, const char *>> before;
    // The table holding the document's header, pasted into SQL as a name. It has to have the
    // columns state, shheren, cz_date and djbh, which the loop reads or writes for every case.
    const char *headerTable;
    int djlx;
    const char *djbh;
    // May be empty, as for the goods request; the case then still proves the header's change and
    // the full restoration.
    std::vector<Check> checks; // after posting
};

// Each case is a round trip: prepare, snapshot, post, check the named figures, take back, snapshot
// again. The checks name just the figures of interest, while the comparison of the two snapshots
// catches any side effect the taking back left in the figures kSnapshot covers.
TEST_F(PostingTest, EachTypePostsItsEffectsAndTakingBackRestoresEverything)
{
    // Expected figures follow from the fixture's average of 10. The purchase return takes 4 pieces
    // out at 40 although its line says 44, which is what the supplier's balance drops by: 100 - 44
    // = 56. Units count too: 2 units of 2 pieces take out 4 pieces. A dozen returned at 12 a piece
    // adds 144, giving 20 pieces worth 224; without a cost it comes in at 10 a piece, giving 200.
    // The transfer's line amount of 999 has no effect. B, new to the store, is valued at the 7 in
    // cargoprc: 3 x 7 = 21.
    const PostingCase cases[] = {
        {"receipt",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 96, 'R1', 5, 10, 60);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 96, 'R1', 1, 'A', 5, 60)",
         {},
         "bscargo",
         96,
         "R1",
         {{kStockA, "13|140"}, {kSupplier, "160|0|0|160"}}},
        {"purchase return at the average",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 97, 'P1', 5, 10, 44);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 97, 'P1', 1, 'A', 4, 44)",
         {},
         "bscargo",
         97,
         "P1",
         {{kStockA, "4|40"},
          {kSupplier, "56|0|0|56"},
          {"SELECT cb::float8 || '|' || (SELECT cbje::float8 FROM bscargo WHERE djbh = 'P1') FROM bscitems WHERE djbh "
           "= 'P1'",
           "10|40"}}},
        {"delivery in units of two pieces",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 98, 'D1', 7, 10, 50);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, unit_tax, amount) VALUES (1, 98, 'D1', 1, "
         "'A', 2, 2, 50)",
         {},
         "bscargo",
         98,
         "D1",
         {{kStockA, "4|40"},
          {kCustomer, "130|0|0|130"},
          {"SELECT cb::float8 || '|' || (SELECT cbje::float8 FROM bscargo WHERE djbh = 'D1') FROM bscitems WHERE djbh "
           "= 'D1'",
           "10|40"}}},
        {"sales return at its cost",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 99, 'T1', 7, 10, 15);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount, cb) VALUES (1, 99, 'T1', 1, 'A', 1, "
         "15, 12)",
         {},
         "bscargo",
         99,
         "T1",
         {{kStockA, "9|92"}, {kCustomer, "65|0|0|65"}}},
        // CB is per piece: a dozen comes back at twelve times it.
        {"sales return of a dozen at its cost",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 99, 'T1', 7, 10, 150);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, unit_tax, amount, cb) VALUES (1, 99, 'T1', "
         "1, "
         "'A', 1, 12, 150, 12)",
         {},
         "bscargo",
         99,
         "T1",
         {{kStockA, "20|224"},
          {kCustomer, "-70|0|0|-70"},
          {"SELECT cbje::float8 FROM bscargo WHERE djbh = 'T1'", "144"}}},
        {"sales return of a dozen without a cost at the average",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 99, 'T1', 7, 10, 150);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, unit_tax, amount) VALUES (1, 99, 'T1', 1, "
         "'A', 1, 12, 150)",
         {},
         "bscargo",
         99,
         "T1",
         {{kStockA, "20|200"}, {"SELECT cb::float8 FROM bscitems WHERE djbh = 'T1'", "10"}}},
        {"other issue",
         "INSERT INTO bscargo (corpno, djlx, djbh, storeno) VALUES (1, 120, 'O1', 10);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 120, 'O1', 1, 'A', 3)",
         {},
         "bscargo",
         120,
         "O1",
         {{kStockA, "5|50"}}},
        {"other receipt at a location",
         "INSERT INTO bscargo (corpno, djlx, djbh, storeno) VALUES (1, 121, 'I1', 10);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount, hw) VALUES (1, 121, 'I1', 1, 'A', 2, "
         "30, 11)",
         {},
         "bscargo",
         121,
         "I1",
         {{kStockA, "8|80"},
          {"SELECT quantity::float8 || '|' || amount::float8 FROM currents WHERE storeno = 10 AND hw = 11", "2|30"}}},
        {"transfer between stores",
         "INSERT INTO ykd_order (corpno, djlx, djbh, storeno, storeno2) VALUES (1, 105, 'M1', 10, 11);"
         "INSERT INTO ykd_item (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 105, 'M1', 1, 'A', 3, "
         "999)",
         {},
         "ykd_order",
         105,
         "M1",
         {{kStockA, "5|50"},
          {"SELECT quantity::float8 || '|' || amount::float8 FROM currents WHERE storeno = 11", "3|30"}}},
        {"transfer between companies",
         "INSERT INTO fhd_order (corpno, djlx, djbh, corpno1, storeno1, corpno2, storeno2) VALUES (1, 122, 'F1', 1, "
         "10, 2, 20);"
         "INSERT INTO fhd_item (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 122, 'F1', 1, 'A', 4)",
         {},
         "fhd_order",
         122,
         "F1",
         {{kStockA, "4|40"},
          {"SELECT quantity::float8 || '|' || amount::float8 FROM currents WHERE corpno = 2 AND storeno = 20",
           "4|40"}}},
        {"single-goods stock-taking",
         "INSERT INTO pdd_order (corpno, djlx, djbh, pd_type, storeno) VALUES (1, 123, 'K1', 1, 10);"
         "INSERT INTO pdd_item (corpno, djlx, djbh, itemno, id, quantity, price, amount, show_quantity, yk_quantity, "
         "yk_amount)"
         " VALUES (1, 123, 'K1', 1, 'A', 8, 10, 80, 6, -2, -20)",
         {},
         "pdd_order",
         123,
         "K1",
         {{kStockA, "6|60"}}},
        // The sheets count 9 of A and 3 of B, which the book does not hold.
        {"whole-store stock-taking with its count sheets",
         "INSERT INTO pdd_order (corpno, djlx, djbh, pd_type, storeno) VALUES (1, 123, 'K0', 0, 10);"
         "INSERT INTO pdd_item (corpno, djlx, djbh, itemno, id, quantity, price, amount) VALUES (1, 123, 'K0', 1, 'A', "
         "8, 10, 80);"
         "INSERT INTO pdd_order (corpno, djlx, djbh, link_djbh, storeno) VALUES (1, 172, 'C1', 'K0', 10), (1, 172, "
         "'C2', 'K0', 10);"
         "INSERT INTO pdd_item (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 172, 'C1', 1, 'A', 5), (1, 172, "
         "'C1', 2, 'B', 3),"
         " (1, 172, 'C2', 1, 'A', 4)",
         {},
         "pdd_order",
         123,
         "K0",
         {{kStockA, "9|90"},
          {"SELECT quantity::float8 || '|' || amount::float8 FROM currents WHERE id = 'B'", "3|21"},
          {"SELECT subtotal::float8 || '|' || quantity::float8 FROM pdd_order WHERE djbh = 'K0'", "31|4"}}},
        // Ten pieces counted against a line in units of three: the stock is
        // ten pieces, not three units and a third rounded.
        {"whole-store stock-taking of pieces against a line in units",
         "INSERT INTO pdd_order (corpno, djlx, djbh, pd_type, storeno) VALUES (1, 123, 'K0', 0, 10);"
         "INSERT INTO pdd_item (corpno, djlx, djbh, itemno, id, unit_tax) VALUES (1, 123, 'K0', 1, 'A', 3);"
         "INSERT INTO pdd_order (corpno, djlx, djbh, link_djbh, storeno) VALUES (1, 172, 'C1', 'K0', 10);"
         "INSERT INTO pdd_item (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 172, 'C1', 1, 'A', 10)",
         {},
         "pdd_order",
         123,
         "K0",
         {{kStockA, "10|100"}}},
        {"retail bill",
         "INSERT INTO lsd_order (corpno, djlx, djbh, storeno) VALUES (1, 125, 'L1', 10);"
         "INSERT INTO lsd_item (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 125, 'L1', 1, 'A', 2, 50)",
         {},
         "lsd_order",
         125,
         "L1",
         {{kStockA, "6|60"}, {"SELECT cbje::float8 FROM lsd_order WHERE djbh = 'L1'", "20"}}},
        // Two out at the average 10, one taken back at the 12 it was sold at.
        {"retail bill taking goods back at their cost",
         "INSERT INTO lsd_order (corpno, djlx, djbh, storeno) VALUES (1, 125, 'L2', 10);"
         "INSERT INTO lsd_item (corpno, djlx, djbh, itemno, id, quantity, amount, cb) VALUES (1, 125, 'L2', 1, 'A', 2, "
         "50, 0), (1, 125, 'L2', 2, 'A', -1, -25, 12)",
         {},
         "lsd_order",
         125,
         "L2",
         {{kStockA, "7|72"}, {"SELECT cbje::float8 FROM lsd_order WHERE djbh = 'L2'", "8"}}},
        {"purchase order",
         "INSERT INTO orders (corpno, djlx, djbh, custno) VALUES (1, 89, 'G1', 5)",
         {},
         "orders",
         89,
         "G1",
         {{kStockA, "8|80"}}},
        {"goods request",
         "INSERT INTO sqdh_order (corpno, djlx, djbh) VALUES (1, 100, 'Q1')",
         {},
         "sqdh_order",
         100,
         "Q1",
         {}},
        {"receipt completing its order",
         "INSERT INTO orders (corpno, djlx, djbh, custno) VALUES (1, 89, 'G2', 5);"
         "INSERT INTO orderitm (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 89, 'G2', 1, 'A', 5);"
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 96, 'R2', 5, 10, 50);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount, link_ocorpno, link_odjbh, "
         "link_odjlx, link_oitemno)"
         " VALUES (1, 96, 'R2', 1, 'A', 5, 50, 1, 'G2', 89, 1)",
         {{89, "G2"}},
         "bscargo",
         96,
         "R2",
         {{"SELECT crksl::float8 FROM orderitm WHERE djbh = 'G2'", "5"},
          {"SELECT p1 FROM orders WHERE djbh = 'G2'", "1"}}},
        {"delivery against part of a sales order",
         "INSERT INTO orders (corpno, djlx, djbh, custno) VALUES (1, 92, 'G3', 7);"
         "INSERT INTO orderitm (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 92, 'G3', 1, 'A', 5);"
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 98, 'D2', 7, 10, 30);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount, link_ocorpno, link_odjbh, "
         "link_odjlx, link_oitemno)"
         " VALUES (1, 98, 'D2', 1, 'A', 3, 30, 1, 'G3', 92, 1)",
         {{92, "G3"}},
         "bscargo",
         98,
         "D2",
         {{"SELECT crksl::float8 FROM orderitm WHERE djbh = 'G3'", "3"},
          {"SELECT p1 FROM orders WHERE djbh = 'G3'", "0"}}},
        {"part payment",
         oneLine("sfk", 106, "S1", 5, 60, 96, "R0"),
         {},
         "sfk_order",
         106,
         "S1",
         {{kSupplier, "40|0|0|100"}, {SOURCE("R0"), "60|0|0|0"}}},
        {"part payment closed by hand",
         "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal, jqfs) VALUES (1, 106, 'S2', 5, 60, 1);"
         "INSERT INTO sfk_item (corpno, djlx, djbh, itemno, link_ocorpno, link_odjlx, link_odjbh, amount) VALUES (1, "
         "106, 'S2', 1, 1, 96, 'R0', 60)",
         {},
         "sfk_order",
         106,
         "S2",
         {{SOURCE("R0"), "60|0|1|0"}}},
        {"payment using the advance and the opening balance",
         "UPDATE kesh SET qcyfkye = 30;"
         "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal) VALUES (1, 112, 'V1', 5, 20);"
         "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal, yfk, qcje) VALUES (1, 106, 'S3', 5, 50, 20, 30);"
         "INSERT INTO sfk_item (corpno, djlx, djbh, itemno, link_ocorpno, link_odjlx, link_odjbh, amount) VALUES"
         " (1, 106, 'S3', 1, 1, 96, 'R0', 70)",
         {{112, "V1"}},
         "sfk_order",
         106,
         "S3",
         // The lines carry what is paid now and the advance; the opening
         // figure stays and nothing of it is open any more.
         {{kSupplier, "30|0|30|100"},
          {SOURCE("R0"), "70|0|0|0"},
          {"SELECT user_opening_open(true, 1, 5)::float8", "0"}}},
        {"customer receipt that also pays part of the opening",
         "UPDATE cust SET qcyskye = 50;"
         "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal, qcje) VALUES (1, 107, 'S6', 7, 80, 20);"
         "INSERT INTO sfk_item (corpno, djlx, djbh, itemno, link_ocorpno, link_odjlx, link_odjbh, amount) VALUES"
         " (1, 107, 'S6', 1, 1, 98, 'D0', 80)",
         {},
         "sfk_order",
         107,
         "S6",
         {{kCustomer, "0|0|50|80"},
          {SOURCE("D0"), "80|0|1|0"},
          {"SELECT user_opening_open(false, 1, 7)::float8", "30"}}},
        {"customer receipt in full",
         oneLine("sfk", 107, "S4", 7, 80, 98, "D0"),
         {},
         "sfk_order",
         107,
         "S4",
         {{kCustomer, "0|0|0|80"}, {SOURCE("D0"), "80|0|1|0"}}},
        {"refund paid for a sales return",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 99, 'T2', 7, 10, 15);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount, cb) VALUES (1, 99, 'T2', 1, 'A', 1, "
         "15, 10);"
             + oneLine("sfk", 108, "S5", 7, 15, 99, "T2"),
         {{99, "T2"}},
         "sfk_order",
         108,
         "S5",
         {{kCustomer, "80|0|0|65"}, {SOURCE("T2"), "15|0|1|0"}}},
        {"refund received for a purchase return",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 97, 'P2', 5, 10, 20);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 97, 'P2', 1, 'A', 2, 20);"
             + oneLine("sfk", 109, "S6", 5, 20, 97, "P2"),
         {{97, "P2"}},
         "sfk_order",
         109,
         "S6",
         {{kSupplier, "100|0|0|80"}, {SOURCE("P2"), "20|0|1|0"}}},
        {"invoice received",
         oneLine("skfp", 110, "N1", 5, 100, 96, "R0"),
         {},
         "skfp_order",
         110,
         "N1",
         {{kSupplier, "100|0|0|0"}, {SOURCE("R0"), "0|100|0|1"}}},
        {"invoice issued in part",
         oneLine("skfp", 111, "N2", 7, 50, 98, "D0"),
         {},
         "skfp_order",
         111,
         "N2",
         {{kCustomer, "80|0|0|30"}, {SOURCE("D0"), "0|50|0|0"}}},
        {"return invoice for a purchase return",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 97, 'P3', 5, 10, 20);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 97, 'P3', 1, 'A', 2, 20);"
             + oneLine("skfp", 135, "N3", 5, 20, 97, "P3"),
         {{97, "P3"}},
         "skfp_order",
         135,
         "N3",
         {{kSupplier, "80|0|0|100"}}},
        {"return invoice received for a sales return",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 99, 'T3', 7, 10, 15);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount, cb) VALUES (1, 99, 'T3', 1, 'A', 1, "
         "15, 10);"
             + oneLine("skfp", 134, "N4", 7, 15, 99, "T3"),
         {{99, "T3"}},
         "skfp_order",
         134,
         "N4",
         {{kCustomer, "65|0|0|80"}}},
        {"advance paid",
         "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal) VALUES (1, 112, 'V2', 5, 25)",
         {},
         "sfk_order",
         112,
         "V2",
         {{kSupplier, "100|25|0|100"}}},
        {"advance received",
         "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal) VALUES (1, 113, 'V3', 7, 25)",
         {},
         "sfk_order",
         113,
         "V3",
         {{kCustomer, "80|25|0|80"}}},
    };
    // Money cases read the partner figures in the order of kSupplier and kCustomer. Payment S3
    // shows how they move: its line of 70 is the 50 paid now plus 20 of the advance, so 100 falls
    // to 30 and the advance of 20 to 0. The 30 in qcje is outside the lines; the stored opening
    // figure stays 30, and what is still open of it becomes 30 - 30 = 0. Invoices leave the first
    // figure alone and lower the last one, as N2 does from 80 to 30.
    for (const PostingCase &c : cases) {
        // Adds the case's name to the message of a failure below; without it a failed comparison
        // in this shared loop would not say which row of the table it belongs to.
        SCOPED_TRACE(c.name);
        // It is never committed, so leaving the loop body rolls the case back, also when an ASSERT
        // returns early. That is what lets T1, K0 and S6 appear in more than one case. post()
        // opens its own unit inside this one and commits just that.
        DbTransaction undo(db()); // each case starts from the fixture's data
        sql(c.setup.c_str());
        // These have to go before the snapshot: the order or return they post changes state and
        // balances that taking back the tested document must leave in place.
        for (const auto &[djlx, djbh] : c.before)
            ASSERT_EQ(post(djlx, djbh), QString());
        // The reference for the round trip. It holds the partner balances, the settled and
        // invoiced figures of sources, order progress, line costs and the number of journal rows,
        // so a forgotten reversal in one of these shows up even where the case has no check for
        // it.
        const QStringList before = snapshot();
        // Plants a recognisable date so that the header checks below can prove that neither
        // posting nor taking back touches cz_date. There is no WHERE, so other documents in the
        // table get it as well; that does no harm, since the snapshot leaves the column out and
        // the case is rolled back.
        db().ExecuteSql(
            QStringLiteral("UPDATE %1 SET cz_date = '2026-01-02 03:04:05'").arg(QString::fromLatin1(c.headerTable)));

        // post() answers an empty text on success and the refusal's text otherwise, so a failure
        // here prints the reason. It is an ASSERT because the checks below mean nothing for a
        // document that was not posted.
        ASSERT_EQ(post(c.djlx, c.djbh), QString());
        // EXPECT and not ASSERT, so one wrong figure does not hide the others; the query is
        // printed because several checks of a case can expect similar numbers.
        for (const Check &check : c.checks)
            EXPECT_EQ(text(check.query), QString::fromUtf8(check.expected)) << check.query;
        // Kept in a variable because the same query is read again after taking back. It selects by
        // djbh alone, so a case must not give the same number to two documents in one header
        // table. In SQL a null in one of the three columns would make the whole joined text null
        // and fail the comparison.
        const QString header =
            QStringLiteral("SELECT state || '|' || shheren || '|' || cz_date FROM %1 WHERE djbh = '%2'")
                .arg(QString::fromLatin1(c.headerTable), QString::fromLatin1(c.djbh));
        // State 1, and 3 as the user, since post() passes user 3 to the routine; the date is still
        // the planted one.
        EXPECT_EQ(db().Query(header).text(0, 0), QStringLiteral("1|3|2026-01-02 03:04:05"));

        // The same document with direction -1. It relies on the posting above having succeeded, as
        // a document that is not posted is refused here.
        ASSERT_EQ(post(c.djlx, c.djbh, -1), QString());
        // The lists are compared line by line in a fixed order. A stock row whose quantity and
        // amount are both back at 0 does not count as a difference, because the snapshot skips
        // such rows; store 11 after the transfer is an example. A row left with 0 pieces but some
        // value would count.
        EXPECT_EQ(snapshot(), before);
        // A purchase order taken back has no auditor; everything else keeps
        // the user who took it back.
        EXPECT_EQ(db().Query(header).text(0, 0),
                  c.djlx == 89 ? QStringLiteral("0|-1|2026-01-02 03:04:05")
                               : QStringLiteral("0|3|2026-01-02 03:04:05"));
    }
}

// One posting or taking back that has to be refused. Unlike PostingCase it names no header table,
// because the loop compares the states of several tables at once instead.
struct RefusalCase {
    const char *name;
    std::string setup;
    std::vector<std::pair<int, const char *>> before; // posted first
    int djlx;
    const char *djbh;
    // Passed straight to post(): 1 posts, -1 takes back.
    int direction;
    // The complete text expected, compared character by character, so rewording a message in the
    // routine means changing it here too. A null pointer marks the one case that needs an extra
    // step and whose expected text stands in the loop.
    const char *message;
};

// For each case the test checks three things: the wording, the unchanged figures, and the
// unchanged document states. The wording matters because a document can be refused for the wrong
// reason and still change nothing.
TEST_F(PostingTest, RefusalsSayWhyAndChangeNothing)
{
    // A payment S1 of supplier 5 on one receipt of company 1. Header and line amounts have
    // separate placeholders, %1 and %5, so that cases can make them disagree, which oneLine()
    // cannot.
    const char *payment =
        "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal, yfk, qcje) VALUES (1, 106, 'S1', 5, %1, %2, %3);"
        "INSERT INTO sfk_item (corpno, djlx, djbh, itemno, link_ocorpno, link_odjlx, link_odjbh, amount) VALUES (1, "
        "106, 'S1', 1, 1, 96, '%4', %5)";
    // Takes the amounts as text and pastes them in unchanged. What the lines must add up to is
    // subtotal plus yfk, without qcje: pay("0", "10", "0", "R0", "10") gets past the sum check and
    // fails on the missing advance, while pay("10", "0", "5", "R0", "15") fails on the sum, 15
    // against 10.
    const auto pay = [payment](const char *subtotal, const char *yfk, const char *qcje, const char *source,
                               const char *amount) {
        // The form of arg() that takes all five texts replaces them in one pass, so a percent sign
        // inside an inserted value would not be taken for a placeholder.
        return QString::fromUtf8(payment)
            .arg(QString::fromLatin1(subtotal), QString::fromLatin1(yfk), QString::fromLatin1(qcje),
                 QString::fromLatin1(source), QString::fromLatin1(amount))
            .toStdString();
    };
    // Nine pieces out of a stock of 8, so one is missing. Two cases use it: the first is refused
    // as it stands, the second lowers the quantity in the loop before posting.
    const char *issue =
        "INSERT INTO bscargo (corpno, djlx, djbh, storeno) VALUES (1, 120, 'O1', 10);"
        "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 120, 'O1', 1, 'A', 9)";
    // The amounts in the messages can be worked out. R1 makes the stock 9 pieces worth 280;
    // issuing 8 takes 248.8889 and leaves 1 worth 31.1111, so taking back R1 would leave 0 pieces
    // and 31.1111 - 200 = -168.8889. Issuing 7 leaves 2 worth 62.2222, hence 1 piece and
    // -137.7778. The strict order of 5 has 3 delivered, and 3 more make 6. Of an opening balance
    // of 30, S0 used 25, so a use of 10 is short by 5. Of the advance of 10, S1 used 4, so taking
    // it back is short by 4.
    const RefusalCase cases[] = {
        {"posted twice", "", {}, 96, "R0", 1, "对不起，单据“R0”不是未审核状态，不能审核"},
        {"taken back unposted",
         "INSERT INTO orders (corpno, djlx, djbh) VALUES (1, 92, 'G1')",
         {},
         92,
         "G1",
         -1,
         "对不起，单据“G1”不是已审核状态，不能反审核"},
        {"missing", "", {}, 97, "NONE", 1, "对不起，单据“NONE”不存在"},
        {"issue beyond the stock",
         issue,
         {},
         120,
         "O1",
         1,
         "对不起，商品“A”在库房“总仓”货位“默认货位”的库存不足（还差1），不能出库"},
        {"taking back a receipt whose goods left", issue, {}, 96, "R0", -1, nullptr},
        // R1 raises the average to 280/9; the issue takes it out, and
        // taking R1 back would leave a value without the pieces to carry it.
        {"taking back a receipt whose stock left at its average",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 96, 'R1', 5, 10, 200);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 96, 'R1', 1, 'A', 1, "
         "200);"
         "INSERT INTO bscargo (corpno, djlx, djbh, storeno) VALUES (1, 120, 'O1', 10);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 120, 'O1', 1, 'A', 8)",
         {{96, "R1"}, {120, "O1"}},
         96,
         "R1",
         -1,
         "对不起，商品“A”在库房“总仓”货位“默认货位”的库存已经出库，反审核后将剩下数量0、金额-168.8889，不能反审核"},
        {"taking back a receipt leaving pieces with a negative value",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 96, 'R1', 5, 10, 200);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 96, 'R1', 1, 'A', 1, "
         "200);"
         "INSERT INTO bscargo (corpno, djlx, djbh, storeno) VALUES (1, 120, 'O1', 10);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 120, 'O1', 1, 'A', 7)",
         {{96, "R1"}, {120, "O1"}},
         96,
         "R1",
         -1,
         "对不起，商品“A”在库房“总仓”货位“默认货位”的库存已经出库，反审核后将剩下数量1、金额-137.7778，不能反审核"},
        {"header amount other than the sum of its lines",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 98, 'D1', 7, 10, 50);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 98, 'D1', 1, 'A', 1, 30),"
         " (1, 98, 'D1', 2, 'A', 1, 10)",
         {},
         98,
         "D1",
         1,
         "对不起，单据“D1”的明细金额合计40和单据金额50不相等"},
        {"second delivery beyond a strictly executed order",
         "INSERT INTO orders (corpno, djlx, djbh, custno, method2) VALUES (1, 92, 'G1', 7, '严格执行');"
         "INSERT INTO orderitm (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 92, 'G1', 1, 'A', 5);"
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 98, 'D1', 7, 10, 30),"
         " (1, 98, 'D2', 7, 10, 30);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount, link_ocorpno, link_odjbh, "
         "link_odjlx, link_oitemno)"
         " VALUES (1, 98, 'D1', 1, 'A', 3, 30, 1, 'G1', 92, 1), (1, 98, 'D2', 1, 'A', 3, 30, 1, 'G1', 92, 1)",
         {{92, "G1"}, {98, "D1"}},
         98,
         "D2",
         1,
         "对不起，订单“G1”是严格执行的，商品“A”的发货数量6超过了订货数量5"},
        {"receipt beyond a strictly executed order",
         "INSERT INTO orders (corpno, djlx, djbh, custno, method2) VALUES (1, 89, 'G1', 5, '严格执行');"
         "INSERT INTO orderitm (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 89, 'G1', 1, 'A', 2);"
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 96, 'R1', 5, 10, 30);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount, link_ocorpno, link_odjbh, "
         "link_odjlx, link_oitemno)"
         " VALUES (1, 96, 'R1', 1, 'A', 3, 30, 1, 'G1', 89, 1)",
         {{89, "G1"}},
         96,
         "R1",
         1,
         "对不起，订单“G1”是严格执行的，商品“A”的入库数量3超过了订货数量2"},
        {"delivery against another company's order",
         "INSERT INTO orders (corpno, djlx, djbh, custno, state) VALUES (2, 92, 'G5', 7, 1);"
         "INSERT INTO orderitm (corpno, djlx, djbh, itemno, id, quantity) VALUES (2, 92, 'G5', 1, 'A', 5);"
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 98, 'D1', 7, 10, 30);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount, link_ocorpno, link_odjbh, "
         "link_odjlx, link_oitemno)"
         " VALUES (1, 98, 'D1', 1, 'A', 3, 30, 2, 'G5', 92, 1)",
         {},
         98,
         "D1",
         1,
         "对不起，订单“G5”是其他公司的单据，不能发货"},
        {"transfer into its own store",
         "INSERT INTO ykd_order (corpno, djlx, djbh, storeno, storeno2) VALUES (1, 105, 'M1', 10, 10);"
         "INSERT INTO ykd_item (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 105, 'M1', 1, 'A', 1)",
         {},
         105,
         "M1",
         1,
         "对不起，单据“M1”的出库房和入库房不能一致"},
        {"transfer from no company",
         "INSERT INTO fhd_order (corpno, djlx, djbh, corpno1, storeno1, corpno2, storeno2) VALUES (1, 122, 'F1', -1, "
         "10, 2, 20);"
         "INSERT INTO fhd_item (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 122, 'F1', 1, 'A', 1)",
         {},
         122,
         "F1",
         1,
         "对不起，单据“F1”的调出公司不存在"},
        {"payment above the open amount",
         pay("101", "0", "0", "R0", "101"),
         {},
         106,
         "S1",
         1,
         "对不起，源单“R0”只有100未结算，不能再结算金额101"},
        {"payment of an unposted receipt",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 96, 'R9', 5, 10, 10);"
             + oneLine("sfk", 106, "S1", 5, 10, 96, "R9"),
         {},
         106,
         "S1",
         1,
         "对不起，源单“R9”还没有审核，不能结算"},
        {"payment of another supplier's receipt",
         "INSERT INTO kesh (corpno, custno) VALUES (1, 6);" + oneLine("sfk", 106, "S1", 6, 10, 96, "R0"),
         {},
         106,
         "S1",
         1,
         "对不起，源单“R0”不是这个往来单位的单据"},
        {"payment whose lines do not add up",
         pay("50", "0", "0", "R0", "40"),
         {},
         106,
         "S1",
         1,
         "对不起，单据“S1”的明细金额合计40和单据金额50不相等"},
        {"negative payment", pay("-10", "0", "0", "R0", "-10"), {}, 106, "S1", 1, "对不起，单据“S1”的金额不能是负数"},
        {"advance used beyond the advance",
         pay("0", "10", "0", "R0", "10"),
         {},
         106,
         "S1",
         1,
         "对不起，往来单位“供应商”的预付款余额不足（还差10）"},
        {"opening balance used beyond it",
         pay("10", "0", "10", "R0", "10"),
         {},
         106,
         "S1",
         1,
         "对不起，往来单位“供应商”的期初余额不足（还差10）"},
        {"opening balance used beyond what a posted payment left of it",
         "UPDATE kesh SET qcyfkye = 30;"
         "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal, qcje) VALUES (1, 106, 'S0', 5, 0, 25);"
             + pay("10", "0", "10", "R0", "10"),
         {{106, "S0"}},
         106,
         "S1",
         1,
         "对不起，往来单位“供应商”的期初余额不足（还差5）"},
        {"payment whose lines carry the opening part too",
         "UPDATE kesh SET qcyfkye = 5;" + pay("10", "0", "5", "R0", "15"),
         {},
         106,
         "S1",
         1,
         "对不起，单据“S1”的明细金额合计15和单据金额10不相等"},
        {"payment of another company's receipt",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal, state)"
         " VALUES (2, 96, 'R5', 5, 20, 10, 1);"
         "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal) VALUES (1, 106, 'S1', 5, 10);"
         "INSERT INTO sfk_item (corpno, djlx, djbh, itemno, link_ocorpno, link_odjlx, link_odjbh, amount) VALUES (1, "
         "106, 'S1', 1, 2, 96, 'R5', 10)",
         {},
         106,
         "S1",
         1,
         "对不起，源单“R5”是其他公司的单据，不能结算"},
        {"invoice of another company's delivery",
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal, state)"
         " VALUES (2, 98, 'D5', 7, 20, 10, 1);"
         "INSERT INTO skfp_order (corpno, djlx, djbh, custno, subtotal) VALUES (1, 111, 'N1', 7, 10);"
         "INSERT INTO skfp_item (corpno, djlx, djbh, itemno, link_ocorpno, link_odjlx, link_odjbh, amount) VALUES (1, "
         "111, 'N1', 1, 2, 98, 'D5', 10)",
         {},
         111,
         "N1",
         1,
         "对不起，源单“D5”是其他公司的单据，不能开票"},
        {"taking back a paid receipt",
         pay("10", "0", "0", "R0", "10"),
         {{106, "S1"}},
         96,
         "R0",
         -1,
         "对不起，单据“R0”已经被单据“S1”结算或开票，不能反审核"},
        {"taking back an invoiced delivery",
         oneLine("skfp", 111, "N1", 7, 5, 98, "D0"),
         {{111, "N1"}},
         98,
         "D0",
         -1,
         "对不起，单据“D0”已经被单据“N1”结算或开票，不能反审核"},
        {"invoice above the open amount",
         oneLine("skfp", 110, "N1", 5, 101, 96, "R0"),
         {},
         110,
         "N1",
         1,
         "对不起，源单“R0”只有100未开票，不能再开票金额101"},
        {"taking back an order with deliveries",
         "INSERT INTO orders (corpno, djlx, djbh, custno) VALUES (1, 92, 'G1', 7);"
         "INSERT INTO orderitm (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 92, 'G1', 1, 'A', 5);"
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 98, 'D1', 7, 10, 10);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount, link_ocorpno, link_odjbh, "
         "link_odjlx, link_oitemno)"
         " VALUES (1, 98, 'D1', 1, 'A', 1, 10, 1, 'G1', 92, 1)",
         {{92, "G1"}, {98, "D1"}},
         92,
         "G1",
         -1,
         "对不起，订单“G1”已经有发货，不能反审核"},
        {"order with a line priced below 0",
         "INSERT INTO orders (corpno, djlx, djbh, custno) VALUES (1, 92, 'G1', 7);"
         "INSERT INTO orderitm (corpno, djlx, djbh, itemno, id, quantity, price) VALUES (1, 92, 'G1', 1, 'A', 5, 10),"
         " (1, 92, 'G1', 2, 'B', 1, -240)",
         {},
         92,
         "G1",
         1,
         "对不起，订单“G1”的商品“B”单价小于0，不能审核"},
        {"delivery against an unposted order",
         "INSERT INTO orders (corpno, djlx, djbh, custno) VALUES (1, 92, 'G1', 7);"
         "INSERT INTO orderitm (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 92, 'G1', 1, 'A', 5);"
         "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 98, 'D1', 7, 10, 10);"
         "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount, link_ocorpno, link_odjbh, "
         "link_odjlx, link_oitemno)"
         " VALUES (1, 98, 'D1', 1, 'A', 1, 10, 1, 'G1', 92, 1)",
         {},
         98,
         "D1",
         1,
         "对不起，订单“G1”不存在或还没有审核"},
        {"empty advance",
         "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal) VALUES (1, 113, 'V1', 7, 0)",
         {},
         113,
         "V1",
         1,
         "对不起，单据“V1”的金额必须大于0"},
        {"taking back a used advance",
         "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal) VALUES (1, 112, 'V1', 5, 10);"
         "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal, yfk) VALUES (1, 106, 'S1', 5, 0, 4);"
         "INSERT INTO sfk_item (corpno, djlx, djbh, itemno, link_ocorpno, link_odjlx, link_odjbh, amount) VALUES (1, "
         "106, 'S1', 1, 1, 96, 'R0', 4)",
         {{112, "V1"}, {106, "S1"}},
         112,
         "V1",
         -1,
         "对不起，往来单位“供应商”的预付款余额不足（还差4）"},
        {"whole-store stock-taking without count sheets",
         "INSERT INTO pdd_order (corpno, djlx, djbh, pd_type, storeno) VALUES (1, 123, 'K0', 0, 10)",
         {},
         123,
         "K0",
         1,
         "对不起，盘点单“K0”还没有实盘单，不能审核"},
        {"shop daily report",
         "INSERT INTO xsrb_order (corpno, djlx, djbh) VALUES (1, 287, 'X1')",
         {},
         287,
         "X1",
         1,
         "对不起，销售日报只作记录，不需要审核"},
        {"count sheet",
         "INSERT INTO pdd_order (corpno, djlx, djbh) VALUES (1, 172, 'C1')",
         {},
         172,
         "C1",
         1,
         "对不起，实盘单随盘点单记账，不能单独审核"},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Left uncommitted on purpose, as in the test above, so S1, O1 or G1 can be created afresh
        // in the next case.
        DbTransaction undo(db());
        // An empty setup is fine: sql() skips empty parts, so the cases that need nothing beyond
        // the fixture run no statement here.
        sql(c.setup.c_str());
        for (const auto &[djlx, djbh] : c.before)
            ASSERT_EQ(post(djlx, djbh), QString());
        // Tests for the null message and not for the case's name. With 9 pieces the issue itself
        // would be refused, so it is cut to 7 and posted: 8 - 7 = 1 piece stays. R0 brought 10, so
        // taking it back lacks 10 - 1 = 9, the number in the text expected below.
        if (!c.message) { // the issue leaves one piece; taking back R0 would need ten
            sql("UPDATE bscitems SET quantity = 7 WHERE djbh = 'O1'");
            ASSERT_EQ(post(120, "O1"), QString());
        }
        // Taken after all preparation, including the extra issue above, so that a difference later
        // can come from the refused call alone.
        const QStringList before = snapshot();
        // The snapshot holds no document states, so they are read separately; a refusal that came
        // after the state had been set would otherwise go unnoticed. Ordering inside string_agg
        // keeps the text the same between two reads, since a union has no order of its own.
        const QString states = QStringLiteral(
            "SELECT string_agg(djbh || state, ',' ORDER BY djbh) FROM (SELECT djbh, state FROM bscargo"
            " UNION ALL SELECT djbh, state FROM orders UNION ALL SELECT djbh, state FROM sfk_order"
            " UNION ALL SELECT djbh, state FROM skfp_order UNION ALL SELECT djbh, state FROM pdd_order) s");
        const QString statesBefore = db().Query(states).text(0, 0);
        // The refusal arrives as an exception that post() turns into its text. By then its inner
        // unit has been rolled back to the savepoint. Without that PostgreSQL would reject every
        // further statement in the case's transaction, and the comparisons below could not be
        // read.
        EXPECT_EQ(post(c.djlx, c.djbh, c.direction),
                  c.message
                      ? QString::fromUtf8(c.message)
                      : QStringLiteral("对不起，商品“A”在库房“总仓”货位“默认货位”的库存不足（还差9），不能反审核"));
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(db().Query(states).text(0, 0), statesBefore);
    }
}

// The same issue of 9 out of 8 pieces that is refused above for want of stock goes through here;
// the company's fkc is what makes the difference.
TEST_F(PostingTest, NegativeStockIsAllowedWhereTheCompanyAllowsIt)
{
    // The switch is set for company 1, whose store 10 the issue draws from, and has to be set
    // before the posting that depends on it.
    sql("UPDATE corp SET fkc = 1 WHERE corpno = 1;"
        "INSERT INTO bscargo (corpno, djlx, djbh, storeno) VALUES (1, 120, 'O1', 10);"
        "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 120, 'O1', 1, 'A', 9)");
    ASSERT_EQ(post(120, "O1"), QString());
    // All the stock left with all its value; the missing piece at the
    // average it had.
    EXPECT_EQ(text(kStockA), QStringLiteral("-1|-10"));
    // The cost per piece stays at the old average: the 8 pieces in stock carry 80 and the missing
    // one 10, together 90 over 9 pieces.
    EXPECT_EQ(text("SELECT cb::float8 FROM bscitems WHERE djbh = 'O1'"), QStringLiteral("10"));
}

// Pins down the rounding to four decimals, first by calling the rounding function directly and
// then through the cost of an issue that falls exactly on a half.
TEST_F(PostingTest, MoneyRoundsHalfToEven)
{
    // Each value is chosen for its distance from a half in the fifth decimal. 0.00015 and 0.00025
    // both give 0.0002, because the even neighbour wins on either side; negative values mirror
    // this. 1.00004999 is just under the half and 1.000050001 just over it, so digits beyond the
    // fifth must not be cut off before deciding.
    const std::pair<const char *, const char *> cases[] = {
        {"0.00005", "0"},          {"0.00015", "0.0002"},   {"0.00025", "0.0002"},
        {"-0.00025", "-0.0002"},   {"-0.00035", "-0.0004"}, {"1.00004999", "1"},
        {"1.000050001", "1.0001"}, {"12.34565", "12.3456"}, {"2.5", "2.5"},
    };
    // The value goes into the SQL as a decimal literal, which PostgreSQL reads as an exact
    // numeric. Passed through a double, 0.00015 would no longer be exactly a half and the test
    // would prove nothing. trim_scale drops trailing zeros, so the result can be compared with a
    // short text.
    for (const auto &[value, rounded] : cases)
        EXPECT_EQ(
            db().Query(QStringLiteral("SELECT trim_scale(user_round(%1))").arg(QString::fromLatin1(value))).text(0, 0),
            QString::fromLatin1(rounded))
            << value;

    // One of two pieces worth 10.0001 leaves at exactly half of it.
    sql("INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 96, 'R1', 5, 10, 10.0001);"
        "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 96, 'R1', 1, 'B', 2, "
        "10.0001);"
        "INSERT INTO bscargo (corpno, djlx, djbh, storeno) VALUES (1, 120, 'O1', 10);"
        "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 120, 'O1', 1, 'B', 1)");
    // The receipt goes first because it brings the only pieces of B the issue can take.
    ASSERT_EQ(post(96, "R1"), QString());
    ASSERT_EQ(post(120, "O1"), QString());
    // Half of 10.0001 is 5.00005; the fourth decimal is 0 and therefore even, so it rounds down to
    // 5. Rounding halves up would give 5.0001.
    EXPECT_EQ(text("SELECT cb::float8 || '|' || (SELECT cbje::float8 FROM bscargo WHERE djbh = 'O1') FROM bscitems"
                   " WHERE djbh = 'O1'"),
              QStringLiteral("5|5"));
    // What stays is the old value less the rounded cost, 10.0001 - 5 = 5.0001, so the odd last
    // decimal remains in the stock and the two parts still add up to the receipt.
    EXPECT_EQ(text("SELECT quantity::float8 || '|' || amount::float8 FROM currents WHERE id = 'B'"),
              QStringLiteral("1|5.0001"));
}

// Posts a mixed set of documents, spoils the figures derived from them and expects the
// recalculation routines to arrive at exactly what posting had written, down to the last decimal.
TEST_F(PostingTest, RecalculationRebuildsWhatPostingBuilt)
{
    // The set is built so that the figures are not trivial. R1 adds 3 pieces for 50 to 8 worth 80,
    // an average of 130/11, so later costs depend on rounding and on the order of documents. S1
    // settles 50 of R0's 100 with 10 of the advance, uses the whole opening 30 and sets jqfs.
    // Supplier 5 ends at 100 + 50 - 20 - 50 = 80 owed, 10 of advance and 100 + 50 - 20 - 100 = 30
    // not invoiced.
    sql("UPDATE kesh SET qcyfkye = 30;"
        "INSERT INTO orders (corpno, djlx, djbh, custno) VALUES (1, 89, 'G1', 5);"
        "INSERT INTO orderitm (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 89, 'G1', 1, 'A', 5);"
        "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal) VALUES (1, 96, 'R1', 5, 10, 50), (1, 97, "
        "'P1', 5, 10, 20),"
        " (1, 99, 'T1', 7, 10, 15);"
        "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, amount, cb, link_ocorpno, link_odjbh, "
        "link_odjlx, link_oitemno)"
        " VALUES (1, 96, 'R1', 1, 'A', 3, 50, 0, 1, 'G1', 89, 1), (1, 97, 'P1', 1, 'A', 2, 20, 0, -1, '', -1, -1),"
        " (1, 99, 'T1', 1, 'A', 1, 15, 12, -1, '', -1, -1);"
        "INSERT INTO ykd_order (corpno, djlx, djbh, storeno, storeno2) VALUES (1, 105, 'M1', 10, 11);"
        "INSERT INTO ykd_item (corpno, djlx, djbh, itemno, id, quantity) VALUES (1, 105, 'M1', 1, 'A', 4);"
        "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal, yfk, qcje, jqfs) VALUES (1, 112, 'V1', 5, 20, 0, "
        "0, 0),"
        " (1, 106, 'S1', 5, 40, 10, 30, 1), (1, 113, 'V2', 7, 9, 0, 0, 0), (1, 107, 'S2', 7, 30, 0, 0, 0);"
        "INSERT INTO sfk_item (corpno, djlx, djbh, itemno, link_ocorpno, link_odjlx, link_odjbh, amount) VALUES"
        " (1, 106, 'S1', 1, 1, 96, 'R0', 50), (1, 107, 'S2', 1, 1, 98, 'D0', 30);"
        "INSERT INTO skfp_order (corpno, djlx, djbh, custno, subtotal) VALUES (1, 110, 'N1', 5, 100), (1, 111, 'N2', "
        "7, 80);"
        "INSERT INTO skfp_item (corpno, djlx, djbh, itemno, link_ocorpno, link_odjlx, link_odjbh, amount) VALUES"
        " (1, 110, 'N1', 1, 1, 96, 'R0', 100), (1, 111, 'N2', 1, 1, 98, 'D0', 80)");
    // The order matters: G1 has to be posted before the receipt R1 that refers to it, and the
    // advance V1 before S1, which uses 10 of it. The stock documents also fix the averages, so
    // swapping them would change the costs.
    for (const auto &[djlx, djbh] : std::vector<std::pair<int, const char *>>{{89, "G1"},
                                                                              {96, "R1"},
                                                                              {97, "P1"},
                                                                              {99, "T1"},
                                                                              {105, "M1"},
                                                                              {112, "V1"},
                                                                              {106, "S1"},
                                                                              {113, "V2"},
                                                                              {107, "S2"},
                                                                              {110, "N1"},
                                                                              {111, "N2"}})
        ASSERT_EQ(post(djlx, djbh), QString()) << djbh;
    // The figures as posting left them, which the routines below have to reproduce.
    const QStringList posted = snapshot();

    // Everything the routines rebuild, spoilt; the opening balance is the
    // user's figure and is left alone.
    sql("UPDATE currents SET quantity = quantity + 1, amount = 0;"
        "INSERT INTO currents (corpno, storeno, hw, id, quantity, amount) VALUES (1, 11, -1, 'B', 5, 5);"
        "UPDATE kesh SET yfye = 1, yufye = 2, ysfpye = 3;"
        "UPDATE cust SET ysye = 1, yusye = 2, ykfpye = 3;"
        "UPDATE bscargo SET sfkje = 0, skfpje = 1, p2 = 1 - p2, p3 = 0;"
        "UPDATE orderitm SET crksl = 0;"
        "UPDATE orders SET p1 = 1");
    // Guards the test itself: if the spoiling had changed nothing, the equality after the
    // recalculation would hold without any work being done.
    EXPECT_NE(snapshot(), posted);
    // A result above 0 is expected from each of the three routines because each has something to
    // put right. toInt() gives 0 for a text that is not a number, so an unexpected answer fails as
    // well.
    EXPECT_GT(text("SELECT user_recalc_cb()").toInt(), 0);
    EXPECT_GT(text("SELECT user_recalc_yfk()").toInt(), 0);
    EXPECT_GT(text("SELECT user_recalc_ysk()").toInt(), 0);
    // Compared after all three have run, since the spoilt figures are spread over stock, suppliers
    // and customers. The invented 5 pieces of B in store 11 have no document behind them, so they
    // must be gone or at 0 in both quantity and amount.
    EXPECT_EQ(snapshot(), posted);
    // A second run finds nothing left to do, which shows that the result is stable and that the
    // answers above 0 came from the spoilt figures.
    EXPECT_EQ(text("SELECT user_recalc_cb()"), QStringLiteral("0"));

    // One store alone: the other keeps its spoilt figures.
    const QString store10 = text("SELECT amount FROM currents WHERE storeno = 10 AND id = 'A'");
    // Read after the full recalculation, so this is the right value to find again once store 11
    // has been recalculated.
    const QString store11 = text("SELECT amount FROM currents WHERE storeno = 11 AND id = 'A'");
    // Spoils both stores alike, so that the difference between them afterwards can come from the
    // call for store 11 alone.
    sql("UPDATE currents SET amount = amount + 1");
    // The 0 is not a count of corrections here, as the next check shows that this call did correct
    // store 11. PostgreSQL folds the unquoted name to lower case, so the capitals make no
    // difference.
    EXPECT_EQ(text("SELECT User_ReCalcStoreCb(1, 11)"), QStringLiteral("0"));
    EXPECT_EQ(text("SELECT amount FROM currents WHERE storeno = 11 AND id = 'A'"), store11);
    // Taking off the 1 that was added gives the old figure just when the store was left untouched;
    // had it been recalculated, the result would be 1 too low.
    EXPECT_EQ(text("SELECT amount - 1 FROM currents WHERE storeno = 10 AND id = 'A'"), store10);
}

// The maintenance's check of header totals values a posted document's cost
// as posting did, from its journal: boxes of three pieces at an average of
// a third leave CBJE far from QUANTITY x CB and still correct.
TEST_F(PostingTest, TheDataCheckLeavesTheCostsPostingBookedAlone)
{
    // R0 and D0 come from the fixture without a header quantity, so theirs are filled in to agree
    // with their lines; otherwise the check would have more to repair than the numbers below allow
    // for. Header quantities count units and not pieces: R1 has 3, which at 3 pieces each is 9
    // pieces of B worth 10.
    sql("UPDATE bscargo SET quantity = 10 WHERE djbh = 'R0'; UPDATE bscargo SET quantity = 2 WHERE djbh = 'D0';"
        "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno, subtotal, quantity) VALUES"
        " (1, 96, 'R1', 5, 10, 10, 3), (1, 98, 'D1', 7, 10, 30, 2), (1, 98, 'D2', 7, 10, 12, 2),"
        " (1, 99, 'T1', 7, 10, 9, 1), (1, 98, 'D3', 7, 10, 5, 1);"
        "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, unit_tax, amount, cb) VALUES"
        " (1, 96, 'R1', 1, 'B', 3, 3, 10, 0), (1, 98, 'D1', 1, 'B', 1, 3, 20, 0), (1, 98, 'D1', 2, 'B', 1, 3, 10, 0),"
        " (1, 98, 'D2', 1, 'B', 2, 1, 12, 0), (1, 99, 'T1', 1, 'B', 1, 3, 9, 1.1111),"
        " (1, 98, 'D3', 1, 'B', 1, 3, 5, 1.1111);"
        "INSERT INTO lsd_order (corpno, djlx, djbh, storeno, subtotal, quantity) VALUES (1, 125, 'L1', 10, 7, 2);"
        "INSERT INTO lsd_item (corpno, djlx, djbh, itemno, id, quantity, unit_tax, amount) VALUES"
        " (1, 125, 'L1', 1, 'B', 1, 3, 4), (1, 125, 'L1', 2, 'B', 1, 1, 3)");
    // D3 is left out on purpose: it stays unposted and shows how a document without journal
    // entries is treated. R1 goes first, as it supplies the goods the others take.
    for (const auto &[djlx, djbh] :
         std::vector<std::pair<int, const char *>>{{96, "R1"}, {98, "D1"}, {98, "D2"}, {99, "T1"}, {125, "L1"}})
        ASSERT_EQ(post(djlx, djbh), QString()) << djbh;
    // The totals of every header but D3 in one text, so a single comparison shows whether the
    // check changed any of them. D3 is excluded because its cost is meant to change.
    const char *headers = "SELECT string_agg(djbh || ' ' || subtotal::float8 || '|' || quantity::float8 || '|'"
                          " || cbje::float8, ', ' ORDER BY djbh) FROM (SELECT djbh, subtotal, quantity, cbje"
                          " FROM bscargo WHERE djbh <> 'D3' UNION ALL SELECT djbh, subtotal, quantity, cbje"
                          " FROM lsd_order) h";
    const QString posted = text(headers);
    // D1 takes two boxes, 6 of the 9 pieces, so its cost is 10 x 6 / 9 = 6.6667. These are ASSERTs
    // because the rest of the test relies on this starting point.
    ASSERT_EQ(text("SELECT cbje::float8 FROM bscargo WHERE djbh = 'D1'"), QStringLiteral("6.6667"));
    // The stored costs are per piece and rounded, so quantity times cost would give 2 x 1.1111 =
    // 2.2222 for the document, a third of what was booked. A check that valued lines this way
    // would spoil a correct header.
    ASSERT_EQ(text("SELECT string_agg(cb::float8::text, ' ' ORDER BY itemno) FROM bscitems WHERE djbh = 'D1'"),
              QStringLiteral("1.1111 1.1111"));

    EXPECT_EQ(text("SELECT user_repair_totals('BSCARGO')"), QStringLiteral("1")); // D3 before posting
    // The retail bill has the same mix, a box of 3 and a single piece, and its booked cost must be
    // accepted as it is.
    EXPECT_EQ(text("SELECT user_repair_totals('LSD_ORDER')"), QStringLiteral("0"));
    // The counts alone would not show a value rewritten wrongly, so the totals themselves are
    // compared. For D3 the result is one box of 3 pieces at 1.1111 each, 3.3333.
    EXPECT_EQ(text(headers), posted) << qPrintable(posted);
    // Before posting the cost is the lines' per piece.
    EXPECT_EQ(text("SELECT cbje::float8 FROM bscargo WHERE djbh = 'D3'"), QStringLiteral("3.3333"));

    // A posted figure the journal does not agree with is repaired to it.
    sql("UPDATE bscargo SET cbje = 0 WHERE djbh IN ('D1', 'T1'); UPDATE lsd_order SET cbje = 1");
    // Two documents, D1 and T1, were set to 0. D3 is not counted again, since the first run
    // already put it right.
    EXPECT_EQ(text("SELECT user_repair_totals('BSCARGO')"), QStringLiteral("2"));
    // L1 is the one bill in the table, and its cost was set to 1.
    EXPECT_EQ(text("SELECT user_repair_totals('LSD_ORDER')"), QStringLiteral("1"));
    // Back to the booked figures, including D1's 6.6667, which could not be obtained from its
    // rounded costs per piece.
    EXPECT_EQ(text(headers), posted);
}

} // namespace
} // namespace quendix::test

namespace quendix::test {
namespace {

// The member-card part of a retail bill is a routine of its own that may or
// may not be installed: with it, posting and taking back call it in the
// bill's transaction; a refusal there takes the whole posting back.
TEST_F(PostingTest, ARetailBillRunsTheCardRoutineWhenItIsInstalled)
{
    // The bill carries a value in vipno, so the absence of the routine is tested on a bill that
    // has a card and not on one that would have no use for it.
    sql("INSERT INTO lsd_order (corpno, djlx, djbh, storeno, vipno) VALUES (1, 125, 'L3', 10, 'C1');"
        "INSERT INTO lsd_item (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 125, 'L3', 1, 'A', 1, 30)");
    // Puts the database into the state without the routine, whether or not it was there before; IF
    // EXISTS keeps the statement from failing when there is nothing to drop.
    db().ExecuteSql(QStringLiteral("DROP FUNCTION IF EXISTS user_vip_post_125(text, boolean)"));
    ASSERT_EQ(post(125, "L3"), QString()) << "without the routine";
    // Taking back must work without the routine too, and it returns L3 to the unposted state that
    // posting it again below requires.
    ASSERT_EQ(post(125, "L3", -1), QString());
    // A log for the routine created next: one row for each call, with the document and the
    // direction it was given.
    db().ExecuteSql(QStringLiteral("CREATE TABLE card_calls (djbh citext, reverse boolean)"));
    // Sent with ExecuteSql() and not with sql(), which would split the function's body at its
    // semicolons. For L4 the routine raises its error before the insert; for other bills it just
    // records the call.
    db().ExecuteSql(QStringLiteral(
        "CREATE FUNCTION user_vip_post_125(fdjbh citext, freverse boolean) RETURNS void LANGUAGE plpgsql AS $$"
        " BEGIN IF fdjbh = 'L4' THEN RAISE EXCEPTION '对不起，会员卡余额不足'; END IF;"
        " INSERT INTO card_calls VALUES (fdjbh, freverse); END $$"));
    ASSERT_EQ(post(125, "L3"), QString());
    ASSERT_EQ(post(125, "L3", -1), QString());
    // false sorts before true, so the posting comes first in the text. Exactly two entries also
    // show that each direction calls the routine once; the first round trip, made without it,
    // could leave none.
    EXPECT_EQ(text("SELECT string_agg(djbh || ':' || reverse, ' ' ORDER BY reverse) FROM card_calls"),
              QStringLiteral("L3:false L3:true"));
    sql("INSERT INTO lsd_order (corpno, djlx, djbh, storeno, vipno) VALUES (1, 125, 'L4', 10, 'C2');"
        "INSERT INTO lsd_item (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 125, 'L4', 1, 'A', 1, 30)");
    // Taken with L4 inserted but not posted, so the comparison covers the refused posting alone.
    const QStringList before = snapshot();
    // The routine's own message comes through unchanged, with nothing added by the posting around
    // it.
    EXPECT_EQ(post(125, "L4"), QStringLiteral("对不起，会员卡余额不足"));
    // The piece of A on the bill is still in stock and the journal has no new row, so a failure in
    // the card part leaves no half of the posting behind.
    EXPECT_EQ(snapshot(), before);
    // The snapshot does not contain a bill's state, so it is checked on its own: L4 is still
    // unposted and could be posted later.
    EXPECT_EQ(text("SELECT state FROM lsd_order WHERE djbh = 'L4'"), QStringLiteral("0"));
}

} // namespace
} // namespace quendix::test
