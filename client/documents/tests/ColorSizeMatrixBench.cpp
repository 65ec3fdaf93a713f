// Opening the colour-by-size matrix of a 20 colours x 15 sizes document with
// stock in 10 stores, next to the load of the document's lines themselves.
// Run by hand: color_size_matrix_bench.
#include "client/core/DataSetRequests.h"
#include "client/core/SessionValues.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/documents/TFRM_VQLR.h"
#include "client/shell/tests/ShellServicesFixture.h"
#include "foundation/tests/BenchMode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>

using namespace quendix;
using namespace quendix::test;

namespace {

// The test data is written once for the suite. The matrix is never confirmed in the timed loop, so
// each pass starts from the same 300 lines.
class ColorSizeMatrixBench : public DocumentTest
{
protected:
    // The order matters: goods are the cross join of the colour and size lists, and stock is
    // derived from the goods. That gives 20 x 15 = 300 goods such as BM/C01/Z01 and 300 x 10 =
    // 3000 stock rows.
    static void SetUpTestSuite()
    {
        DocumentTest::SetUpTestSuite();
        Sql(QStringLiteral("DELETE FROM VQ_SET WHERE TYPE IN (0, 2)"));
        // The numbers are padded to two digits so that text order equals numeric order, Z02 before
        // Z10.
        Sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, DataIndex) SELECT 'Z' || lpad(s::text, 2, '0'), 2, s"
                           " FROM generate_series(1, 15) s"));
        Sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE) VALUES ('BM', 0)"));
        Sql(QStringLiteral("DELETE FROM KS_YS WHERE ID='BM'"));
        Sql(QStringLiteral("INSERT INTO KS_YS (ID, YS_ID) SELECT 'BM', 'C' || lpad(c::text, 2, '0')"
                           " FROM generate_series(1, 20) c"));
        Sql(QStringLiteral("DELETE FROM KS_CM WHERE ID='BM'"));
        Sql(QStringLiteral("INSERT INTO KS_CM (ID, CM_ID) SELECT 'BM', ID FROM VQ_SET WHERE TYPE=2"));
        Sql(QStringLiteral("DELETE FROM CARGO WHERE ID LIKE 'BM/%'"));
        Sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE)"
                           " SELECT 'BM/' || c.YS_ID || '/' || s.CM_ID, '衬衫', '件', 1, 0"
                           " FROM KS_YS c, KS_CM s WHERE c.ID='BM' AND s.ID='BM'"));
        Sql(QStringLiteral("DELETE FROM ALLSTORE WHERE CORPNO=0 AND STORENO BETWEEN 1 AND 10"));
        Sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO)"
                           " SELECT 0, n, n || '号库', 1 FROM generate_series(1, 10) n"));
        Sql(QStringLiteral("DELETE FROM CURRENTS WHERE ID LIKE 'BM/%'"));
        // The quantity is the store number, 1 to 10, so no stock row is zero and each store
        // contributes to the stock tab.
        Sql(QStringLiteral("INSERT INTO CURRENTS (CORPNO, STORENO, HW, ID, QUANTITY)"
                           " SELECT 0, n, -1, ID, n FROM CARGO, generate_series(1, 10) n WHERE ID LIKE 'BM/%'"));
    }
};

// Takes a copy because it sorts. The list must not be empty; with an even count the upper of the
// two middle values is returned, with 7 values the one at index 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TEST_F(ColorSizeMatrixBench, TwentyColoursByFifteenSizesWithTenStores)
{
    const int kRuns = BenchSize(7, 1);
    sql(QStringLiteral("INSERT INTO TEST_DOC (CORPNO, DJLX, DJBH, STATE, CUSTNO, P_S, ZDR, SHHEREN)"
                       " VALUES (0, 901, 'BENCH', 0, 1, 1, 1, -1)"));
    sql(QStringLiteral("INSERT INTO TEST_DOCITM (CORPNO, DJLX, DJBH, ITEMNO, ID, SPMC, UNITNAME, UNIT_TAX, QUANTITY,"
                       " PRICE, AMOUNT, LS_PRICE, PF_PRICE, DISCOUNT, HW)"
                       " SELECT 0, 901, 'BENCH', row_number() OVER (ORDER BY ID), ID, NAME, UNITNAME, 1, 2, 10, 20, 10,"
                       " 10, 100, -1 FROM CARGO WHERE ID LIKE 'BM/%'"));
    DocumentWindow *w = open({QStringLiteral("DJBH=BENCH"), QStringLiteral("CORPNO=0")});
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Lines().RecordCount(), 300);

    std::vector<double> lineLoads, opens, stocks;
    // Runs kRuns + 1 passes: pass 0 goes through the same steps but is not recorded, so 7 runs
    // mean 8 passes and 7 samples.
    for (int run = 0; run <= kRuns; ++run) {
        // A fresh dataset in each pass, so every load starts from nothing.
        ClientDataSet lines;
        QElapsedTimer t;
        t.start();
        OPEN_DATASET(
            lines,
            QStringLiteral("SELECT ") + TestDocumentPolicy().lineColumns.join(u',')
                + QStringLiteral(" FROM TEST_DOCITM WHERE CORPNO=0 AND DJBH='BENCH' AND DJLX=901 ORDER BY ITEMNO"),
            -1);
        const double lineLoad = t.nsecsElapsed() / 1e6;

        t.restart();
        auto matrix = std::make_unique<TFRM_VQLR>(w->Lines(), MatrixLineRules());
        ASSERT_TRUE(matrix->Load(false));
        matrix->show();
        // Handling the pending events inside the timed span counts the work that show() only
        // queues, such as layout and painting.
        QApplication::processEvents();
        const double open = t.nsecsElapsed() / 1e6;
        auto *grid = matrix->findChild<QTableView *>(QStringLiteral("cxGrid1DBBandedTableView1"));
        // One row for each of the 20 colours plus the new-item row.
        ASSERT_EQ(grid->model()->rowCount(), 21);

        // The stock of one colour: 15 sizes in 10 stores.
        grid->setCurrentIndex(grid->model()->index(0, 1));
        // Restarted after the cell was chosen, so only the tab switch and the stock load it causes
        // are timed.
        t.restart();
        matrix->findChild<QTabWidget *>(QStringLiteral("cxGrid1"))->setCurrentIndex(1);
        QApplication::processEvents();
        const double stock = t.nsecsElapsed() / 1e6;
        ASSERT_EQ(matrix->findChild<QTableView *>(QStringLiteral("cxGrid1DBBandedTableView2"))->model()->rowCount(),
                  150);
        // Destroyed outside the timed spans, and before the next pass builds its own matrix over
        // the same lines.
        matrix.reset();
        if (run == 0)
            continue; // warming up
        lineLoads.push_back(lineLoad);
        opens.push_back(open);
        stocks.push_back(stock);
    }
    std::printf("20 x 15 matrix, 300 lines, 10 stores, median of %d warm runs: line dataset load %.2f ms,"
                " matrix open %.2f ms (target under 150 ms), stock tab of one colour %.2f ms\n",
                kRuns, median(lineLoads), median(opens), median(stocks));
}

} // namespace
