// From "查询" to the grouped 数据 view and the 二维 size grid of 100,000
// goods lines (100 styles x 10 colours x 10 sizes x 10 stores), next to a
// plain OPEN_DATASET of the same rows, in turn over several rounds. Run by
// hand: query_window_bench.
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/queries/QueryModules.h"
#include "client/queries/TQueryPublicFrm.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/tests/PickerServerFixture.h"
#include "foundation/ClientDataSet.h"
#include "foundation/tests/BenchMode.h"
#include "server/tests/PlainLibpq.h"
#include "server/tests/TestServer.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

using namespace quendix;
using quendix::test::PickerServerTest;
using quendix::test::Sql;

namespace {

// A thousand lines a style: a grid row of each colour and store, the sizes
// across.
const int kLines = test::BenchSize(100000, 2000);
const QString Lines =
    QStringLiteral(
        "SELECT 'S' || lpad((g / 1000)::text, 3, '0') || '/C' || ((g / 100) % 10) || '/Z' || ((g / 10) % 10) AS ID,"
        " 'ST' || (g % 10) AS STORE, (g % 7 + 1)::numeric(18,4) AS QTY, ((g % 7 + 1) * 12.5)::numeric(18,4) AS"
        " AMOUNT FROM generate_series(0, %1) g")
        .arg(kLines - 1);

class QueryWindowBench : public PickerServerTest
{ };

} // namespace

TEST_F(QueryWindowBench, HundredThousandGoodsLines)
{
    registerQueryModules();
    auto &server = test::SharedTestServer();
    for (const char *t : {"USERQUERYS", "USERQUERYFIELD", "USERQUERYWHERE"})
        server.ExecuteAsOwner(QStringLiteral("DELETE FROM master.%1 WHERE QUERYNO = 2998").arg(QLatin1String(t)));
    QString quoted = Lines;
    quoted.replace(u'\'', QStringLiteral("''"));
    server.ExecuteAsOwner(
        QStringLiteral("INSERT INTO master.USERQUERYS (DLFS, QUERYNO, QUERYNAME, QUERYCHECKGS) VALUES "
                       "(1, 2998, '货品', '%1')")
            .arg(quoted));
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYFIELD (DLFS, QUERYNO, FIELDEN, FIELDINDEX, FIELDCN, FIELDSUM, FIELDTYPE) VALUES "
        "(1, 2998, 'ID', 1, '商品', 0, 1), (1, 2998, 'STORE', 2, '库房', 0, 2), (1, 2998, 'QTY', 3, '数量', 1, 3),"
        " (1, 2998, 'AMOUNT', 4, '金额', 1, 0)"));
    Sql(QStringLiteral("DELETE FROM CM_C_ITEM"));
    Sql(QStringLiteral("DELETE FROM CM_C_ORDER"));
    Sql(QStringLiteral("INSERT INTO CM_C_ORDER (C_NAME) VALUES ('尺码')"));
    Sql(QStringLiteral(
        "INSERT INTO CM_C_ITEM (C_NAME, CM_ID, CM_INDEX) SELECT '尺码', 'Z' || g, g FROM generate_series(0, 9) g"));

    FindQovForm(2000)->Execute({QStringLiteral("QueryId=2998"), QStringLiteral("Show=1")});
    TQueryPublicFrm *w = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets()) {
        if (auto *q = qobject_cast<TQueryPublicFrm *>(t); q && q->Tag() == 2998)
            w = q;
    }
    ASSERT_NE(w, nullptr);
    // A warm-up, then rounds of the plain read and the window's in turn.
    const int kRounds = test::BenchSize(5, 1);
    std::vector<double> plainMs, groupedMs, totalMs;
    for (int round = 0; round <= kRounds; ++round) {
        QElapsedTimer plain;
        plain.start();
        ClientDataSet rows;
        OPEN_DATASET(rows, Lines);
        const double plainTook = double(plain.nsecsElapsed()) / 1e6;
        ASSERT_EQ(rows.RecordCount(), kLines);
        QElapsedTimer run;
        run.start();
        w->RunQuery();
        const double grouped = double(run.nsecsElapsed()) / 1e6;
        w->BuildSizeGrid({QStringLiteral("QTY"), {}, {}}, true);
        const double total = double(run.nsecsElapsed()) / 1e6;
        ASSERT_EQ(w->Groups().RecordCount(), kLines / 100);
        ASSERT_EQ(w->SizeGrid().RecordCount(), kLines / 10);
        if (round == 0)
            continue;
        plainMs.push_back(plainTook);
        groupedMs.push_back(grouped);
        totalMs.push_back(total);
    }
    const test::RoundTimes plain = test::RoundTimesOf(plainMs);
    test::PrintSideBySide("查询 to the grouped view", test::RoundTimesOf(groupedMs), "plain OPEN_DATASET", plain);
    test::PrintSideBySide("with the size grid", test::RoundTimesOf(totalMs), "plain OPEN_DATASET", plain);
    w->close();
    // The window and its script engine go when their deletion is delivered.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
