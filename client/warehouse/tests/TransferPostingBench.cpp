// Posting a 100-line transfer between stores through the server, next to
// plain SQL that writes the same journal and stock rows, in turn. Run by
// hand: transfer_posting_bench.
#include "client/core/RequestFunctions.h"
#include "client/documents/tests/DocumentFixture.h"
#include "foundation/tests/BenchMode.h"
#include "server/tests/PlainLibpq.h"

#include <QElapsedTimer>

#include <cstdio>
#include <vector>

using namespace quendix;
using namespace quendix::test;

namespace {

class TransferPostingBench : public DocumentTest
{ };

TEST_F(TransferPostingBench, HundredLines)
{
    const int kRuns = BenchSize(20, 2);
    for (const char *t : {"YKD_ITEM", "YKD_ORDER", "STOCK_JOURNAL", "CURRENTS"})
        sql(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
    sql(QStringLiteral("DELETE FROM ALLSTORE WHERE STORENO IN (901,902)"));
    sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES"
                       " (0,901,'甲库',1,-1), (0,902,'乙库',1,-1)"));
    sql(QStringLiteral("DELETE FROM CARGO WHERE ID LIKE 'BENCH%'"));
    sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE) SELECT 'BENCH'||lpad(n::text,3,'0'),"
                       " '货'||n, '件', 1, 0 FROM generate_series(1,100) n"));
    sql(QStringLiteral("SELECT count(user_stock_move(0,0,'OPEN',n,0,901,-1,('BENCH'||lpad(n::text,3,'0'))::citext,1000,"
                       "50000)) FROM generate_series(1,100) n"));
    sql(QStringLiteral("INSERT INTO YKD_ORDER (CORPNO, DJLX, DJBH, STATE, STORENO, STORENO2, P_S) VALUES"
                       " (0,105,'BENCH',0,901,902,1)"));
    sql(QStringLiteral("INSERT INTO YKD_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID, UNIT_TAX, QUANTITY, HW, HW1)"
                       " SELECT 0,105,'BENCH',n,'BENCH'||lpad(n::text,3,'0'),1,3,-1,-1 FROM generate_series(1,100) n"));

    // The same writes as plain statements: the journal rows of both sides
    // and the stock of both stores, at the sources' average.
    const QString plainSql = QStringLiteral(
        "WITH l AS (SELECT i.ITEMNO, i.ID, i.QUANTITY AS Q, round(c.AMOUNT * i.QUANTITY / c.QUANTITY, 4) AS V"
        " FROM YKD_ITEM i JOIN CURRENTS c ON c.CORPNO=0 AND c.STORENO=901 AND c.HW=-1 AND c.ID=i.ID"
        " WHERE i.CORPNO=0 AND i.DJLX=105 AND i.DJBH='BENCH'),"
        " j AS (INSERT INTO STOCK_JOURNAL (CORPNO,DJLX,DJBH,ITEMNO,STOCK_CORPNO,STORENO,HW,ID,QUANTITY,AMOUNT)"
        " SELECT 0,999,'PLAIN',ITEMNO,0,901,-1,ID,-Q,-V FROM l UNION ALL"
        " SELECT 0,999,'PLAIN',ITEMNO,0,902,-1,ID,Q,V FROM l RETURNING 1)"
        " INSERT INTO CURRENTS AS c (CORPNO,STORENO,HW,ID,QUANTITY,AMOUNT)"
        " SELECT 0,901,-1,ID,-Q,-V FROM l UNION ALL SELECT 0,902,-1,ID,Q,V FROM l"
        " ON CONFLICT (CORPNO,STORENO,HW,ID) DO UPDATE SET QUANTITY=c.QUANTITY+excluded.QUANTITY,"
        " AMOUNT=c.AMOUNT+excluded.AMOUNT");
    const QString plainUndo = QStringLiteral(
        "WITH j AS (DELETE FROM STOCK_JOURNAL WHERE DJLX=999 AND DJBH='PLAIN' RETURNING STORENO,HW,ID,QUANTITY,AMOUNT)"
        " UPDATE CURRENTS c SET QUANTITY=c.QUANTITY-j.QUANTITY, AMOUNT=c.AMOUNT-j.AMOUNT FROM j"
        " WHERE c.CORPNO=0 AND c.STORENO=j.STORENO AND c.HW=j.HW AND c.ID=j.ID");

    // A session's first posting also compiles and plans the posting
    // routines: timed on its own, apart from the figures of a session that
    // posts all day.
    QElapsedTimer first;
    first.start();
    DJEXEC(0, 105, QStringLiteral("BENCH"), 1);
    const qint64 cold = first.nsecsElapsed();
    DJEXEC(0, 105, QStringLiteral("BENCH"), -1);

    // The posting goes through the server's posting request, as the windows
    // post: the sessions' roles may not call the posting routine.
    std::vector<double> posting, plain, empty;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        DJEXEC(0, 105, QStringLiteral("BENCH"), 1);
        posting.push_back(double(t.nsecsElapsed()) / 1e6);
        DJEXEC(0, 105, QStringLiteral("BENCH"), -1);

        t.restart();
        sql(plainSql);
        plain.push_back(double(t.nsecsElapsed()) / 1e6);
        sql(plainUndo);

        t.restart();
        value(QStringLiteral("SELECT 1 AS V"));
        empty.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    EXPECT_EQ(value(QStringLiteral("SELECT trim_scale(SUM(QUANTITY)) AS V FROM CURRENTS WHERE STORENO=901")),
              QStringLiteral("100000"));
    std::printf("100-line transfer, %d runs: first posting of the session %.2f ms\n", kRuns, cold / 1e6);
    const RoundTimes anchor = RoundTimesOf(plain);
    PrintSideBySide("posting request", RoundTimesOf(posting), "plain SQL", anchor);
    PrintSideBySide("empty request", RoundTimesOf(empty), "plain SQL", anchor);
}

} // namespace
