// Posting a 100-line transfer between stores through the server, next to
// plain SQL that writes the same journal and stock rows. Run by hand:
// transfer_posting_bench.
#include "client/core/RequestFunctions.h"
#include "client/documents/tests/DocumentFixture.h"

#include <QElapsedTimer>

#include <cstdio>

using namespace quendix;
using namespace quendix::test;

namespace {

class TransferPostingBench : public DocumentTest
{ };

TEST_F(TransferPostingBench, HundredLines)
{
    constexpr int kRuns = 20;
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

    // The server's own time of the posting, by the database clock around it.
    const QString timedPosting =
        QStringLiteral("WITH t0 AS MATERIALIZED (SELECT clock_timestamp() AS t),"
                       " p AS MATERIALIZED (SELECT user_execdj(0,'BENCH',105,1,1) AS r FROM t0),"
                       " t1 AS MATERIALIZED (SELECT clock_timestamp() AS t FROM p)"
                       " SELECT 1000*extract(epoch FROM t1.t - t0.t) AS V FROM t0, t1");

    // A session's first posting also compiles and plans the posting
    // routines: timed on its own, apart from the figures of a session that
    // posts all day.
    QElapsedTimer first;
    first.start();
    DJEXEC(0, 105, QStringLiteral("BENCH"), 1);
    const qint64 cold = first.nsecsElapsed();
    DJEXEC(0, 105, QStringLiteral("BENCH"), -1);

    double server = 0;
    qint64 posting = 0, plain = 0, empty = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        DJEXEC(0, 105, QStringLiteral("BENCH"), 1);
        posting += t.nsecsElapsed();
        DJEXEC(0, 105, QStringLiteral("BENCH"), -1);

        server += value(timedPosting).toDouble();
        DJEXEC(0, 105, QStringLiteral("BENCH"), -1);

        t.restart();
        sql(plainSql);
        plain += t.nsecsElapsed();
        sql(plainUndo);

        t.restart();
        value(QStringLiteral("SELECT 1 AS V"));
        empty += t.nsecsElapsed();
    }
    EXPECT_EQ(value(QStringLiteral("SELECT trim_scale(SUM(QUANTITY)) AS V FROM CURRENTS WHERE STORENO=901")),
              QStringLiteral("100000"));
    std::printf("100-line transfer: first posting of the session %.2f ms; mean of %d: posting in the database %.2f ms;"
                " round trips: posting request %.2f ms, plain SQL of the same rows %.2f ms, empty request %.2f ms\n",
                cold / 1e6, kRuns, server / kRuns, posting / 1e6 / kRuns, plain / 1e6 / kRuns, empty / 1e6 / kRuns);
}

} // namespace
