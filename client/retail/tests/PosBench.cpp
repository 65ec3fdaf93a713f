// The point of sale's speed, run by hand (pos_bench): from a scan to the
// line shown with its price and the figures updated, with 2,000 goods and
// 100 lines on the bill; and saving with the posting of a 20-line bill,
// next to plain SQL of the same writes and to the save and posting requests
// alone.
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentHooks.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/retail/tests/RetailShop.h"
#include "client/retail/TFRM_LSKD.h"
#include "client/retail/TFRM_LSKDClass.h"
#include "foundation/tests/BenchMode.h"
#include "server/tests/PlainLibpq.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

using namespace quendix;
using namespace quendix::test;

namespace {

class PosBench : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        SetUpShop({1});
        sql(QStringLiteral("DELETE FROM CARGO WHERE ID LIKE 'P%'"));
        sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE, CATNO) SELECT"
                           " 'P'||lpad(n::text,4,'0'), '货'||n, '件', 1, 0, n % 20 FROM generate_series(1,2000) n"));
        sql(QStringLiteral("DELETE FROM CARGOPRC WHERE ID LIKE 'P%'"));
        sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, XSDJ1, LSDJ1) SELECT 0, 'P'||lpad(n::text,4,'0'),"
                           " 10, 20, 30 FROM generate_series(1,2000) n"));
        sql(QStringLiteral("SELECT count(user_stock_move(0,0,'OPEN',n,0,801,-1,('P'||lpad(n::text,4,'0'))::citext,"
                           "1000,10000)) FROM generate_series(1,2000) n"));
        DocumentHooks hooks = CurrentDocumentHooks();
        hooks.printWithFormat = [](const PrintRequest &) {};
        SetDocumentHooks(hooks);
    }

    static void scanInto(TFRM_LSKD *w, const QString &Code)
    {
        auto *input = w->findChild<QLineEdit *>(QStringLiteral("INPUT_BM"));
        input->setText(Code);
        QTest::keyClick(input, Qt::Key_Return);
    }

    static QString code(int n) { return QStringLiteral("P%1").arg(n, 4, 10, QChar(u'0')); }

    // A copy of bill Number under NewNumber, as the window's datasets hold
    // a bill before its save: the header and its lines as new rows.
    static void copyBill(const QString &Number, const QString &NewNumber, ClientDataSet &Header, ClientDataSet &Lines)
    {
        for (auto [ds, table] : {std::pair{&Header, "LSD_ORDER"}, std::pair{&Lines, "LSD_ITEM"}}) {
            ClientDataSet saved;
            const QString from =
                QStringLiteral(" FROM %1 WHERE CORPNO=0 AND DJLX=125 AND DJBH=").arg(QString::fromLatin1(table));
            OPEN_DATASET(saved, QStringLiteral("SELECT *") + from + u'\'' + Number + QStringLiteral("' ORDER BY 1,2,3"),
                         -1);
            OPEN_DATASET(*ds, QStringLiteral("SELECT *") + from + QStringLiteral("'-'"), -1);
            for (saved.First(); !saved.Eof(); saved.Next()) {
                ds->Append();
                for (int i = 0; i < saved.FieldCount(); ++i)
                    ds->Fields(i).SetAsVariant(saved.Fields(i).AsVariant());
                ds->FieldByName(u"DJBH").SetAsString(NewNumber);
                if (Field *state = ds->FindField(u"STATE"))
                    state->SetAsInteger(0);
                if (Field *auditor = ds->FindField(u"SHHEREN"))
                    auditor->SetAsInteger(-1);
                ds->Post();
            }
        }
    }
};

TEST_F(PosBench, ScanAndSave)
{
    std::unique_ptr<TFRM_LSKD> w(TFRM_LSKD::Create(TFRM_LSKDClass::Instance(), {}));
    w->show();
    const int kOnBill = BenchSize(100, 10);
    for (int n = 1; n <= kOnBill; ++n)
        scanInto(w.get(), code(n));
    ASSERT_EQ(w->Lines().RecordCount(), kOnBill);
    const int kScans = BenchSize(50, 5);
    QElapsedTimer t;
    t.start();
    for (int n = kOnBill + 1; n <= kOnBill + kScans; ++n)
        scanInto(w.get(), code(n));
    const double scan = t.nsecsElapsed() / 1e6 / kScans;
    ASSERT_EQ(w->Lines().RecordCount(), kOnBill + kScans);
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("SUBTOTAL"))->text(),
              QString::number((kOnBill + kScans) * 30) + QStringLiteral(".00"));
    t.restart();
    value(QStringLiteral("SELECT 1 AS V"));
    const double empty = t.nsecsElapsed() / 1e6;
    w.reset();

    // 20-line bills: the window's save and posting, timed by the server's
    // clock around the posting, next to plain statements of the same rows.
    const int kBills = BenchSize(10, 2);
    std::vector<double> saveAndPost, plain;
    for (int b = 0; b < kBills; ++b) {
        std::unique_ptr<TFRM_LSKD> bill(TFRM_LSKD::Create(TFRM_LSKDClass::Instance(), {}));
        bill->show();
        for (int n = 1; n <= 20; ++n)
            scanInto(bill.get(), code(200 + b * 20 + n));
        bill->SetSalesperson(1);
        bill->RunCommand(QStringLiteral("单据结算"));
        auto *box = bill->findChild<QLineEdit *>(QStringLiteral("SKJE"));
        box->setText(QStringLiteral("600"));
        t.restart();
        QTest::keyClick(box, Qt::Key_Return);
        saveAndPost.push_back(t.nsecsElapsed() / 1e6);
        ASSERT_FALSE(bill->AuditPending());
    }
    ASSERT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM LSD_ORDER WHERE STATE=1")), QString::number(kBills));
    const QString number = value(QStringLiteral("SELECT MIN(DJBH) AS V FROM LSD_ORDER"));
    // The save and the posting alone: the two requests the window sends for
    // a 20-line bill, timed from the client (server time and the transport).
    // The two of them in one request, as the window sends them, in turn
    // with the two requests.
    std::vector<double> saveRequest, postRequest, requests, oneRequest;
    for (int b = 0; b < kBills; ++b) {
        // The copies sell the first bill's goods again, of which there are plenty.
        ClientDataSet header, lines;
        const QString copy = QStringLiteral("COPY%1").arg(b);
        copyBill(number, copy, header, lines);
        ASSERT_EQ(lines.RecordCount(), 20);
        t.restart();
        APPLY_UPDATES(QStringLiteral("LSD_ORDER;LSD_ITEM"), {&header, &lines});
        saveRequest.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        DJEXEC(0, 125, copy, 1);
        postRequest.push_back(t.nsecsElapsed() / 1e6);
        requests.push_back(saveRequest.back() + postRequest.back());

        const QString together = QStringLiteral("ONE%1").arg(b);
        copyBill(number, together, header, lines);
        t.restart();
        const auto refusal =
            APPLY_UPDATES_DJEXEC(QStringLiteral("LSD_ORDER;LSD_ITEM"), {&header, &lines}, 0, 125, together, 1);
        oneRequest.push_back(t.nsecsElapsed() / 1e6);
        ASSERT_FALSE(refusal) << qPrintable(refusal->message());
    }
    for (int b = 0; b < kBills; ++b) {
        t.restart();
        sql(QStringLiteral(
            "WITH h AS (INSERT INTO LSD_ORDER (CORPNO,DJLX,DJBH,STATE,STORENO,SUBTOTAL) VALUES "
            "(0,125,'PLAIN',1,801,600)"
            " RETURNING 1), l AS (INSERT INTO LSD_ITEM (CORPNO,DJLX,DJBH,ITEMNO,ID,QUANTITY,PRICE,AMOUNT,CB)"
            " SELECT 0,125,'PLAIN',n,'P'||lpad((400+n)::text,4,'0'),1,30,30,10 FROM generate_series(1,20) n RETURNING "
            "1),"
            " j AS (INSERT INTO STOCK_JOURNAL (CORPNO,DJLX,DJBH,ITEMNO,STOCK_CORPNO,STORENO,HW,ID,QUANTITY,AMOUNT)"
            " SELECT 0,125,'PLAIN',n,0,801,-1,'P'||lpad((400+n)::text,4,'0'),-1,-10 FROM generate_series(1,20) n"
            " RETURNING 1)"
            " UPDATE CURRENTS SET QUANTITY=QUANTITY-1, AMOUNT=AMOUNT-10 WHERE CORPNO=0 AND STORENO=801 AND HW=-1"
            " AND ID BETWEEN 'P0401' AND 'P0420'"));
        plain.push_back(t.nsecsElapsed() / 1e6);
        for (const char *t : {"STOCK_JOURNAL", "LSD_ITEM", "LSD_ORDER"})
            sql(QStringLiteral("DELETE FROM %1 WHERE DJBH='PLAIN'").arg(QString::fromLatin1(t)));
    }
    std::printf("scan to line and figures, 2,000 goods, %d lines on the bill: %.2f ms client time per scan"
                " (empty request %.2f ms)\n20-line bill, %d bills, next to plain SQL of the same writes (one round"
                " trip):\n",
                kOnBill, scan, empty, kBills);
    const RoundTimes anchor = RoundTimesOf(plain);
    PrintSideBySide("Enter in tendered to next bill", RoundTimesOf(saveAndPost), "plain SQL", anchor);
    PrintSideBySide("save and posting, one request", RoundTimesOf(oneRequest), "plain SQL", anchor);
    PrintSideBySide("save + posting requests", RoundTimesOf(requests), "plain SQL", anchor);
    PrintSideBySide("save request", RoundTimesOf(saveRequest), "plain SQL", anchor);
    PrintSideBySide("posting request", RoundTimesOf(postRequest), "plain SQL", anchor);
}

} // namespace
