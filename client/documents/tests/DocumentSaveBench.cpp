// Saving a 100-line document from the window, next to one plain apply of the
// same rows. Run by hand: document_save_bench.
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/tests/DocumentFixture.h"
#include "foundation/tests/BenchMode.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QToolButton>

#include <cstdio>

using namespace quendix;
using namespace quendix::test;

namespace {

class DocumentSaveBench : public DocumentTest
{ };

TEST_F(DocumentSaveBench, HundredLines)
{
    const int kRuns = BenchSize(10, 1);
    QStringList codes;
    // Odd places get A001 and even ones B002, 50 of each.
    for (int i = 0; i < 100; ++i)
        codes << (i % 2 ? QStringLiteral("A001") : QStringLiteral("B002"));
    // A scan adds to the line of the same goods unless every code gets its own.
    UpdateSession([](SessionValues &v) { v.PUB_MainOptions = QStringLiteral("0101").leftJustified(16, u'0'); });

    qint64 plainTotal = 0, windowTotal = 0;
    for (int run = 0; run < kRuns; ++run) {
        DocumentWindow *w = open();
        ASSERT_NE(w, nullptr);
        press(w, "ToolButton3");
        w->findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->setText(QStringLiteral("1"));
        scan(w, codes.join(u'\n'));
        ASSERT_EQ(w->Lines().RecordCount(), 100);

        // The plain apply: the same header and lines under another number.
        ClientDataSet header, lines;
        // The condition 1=0 matches no row, so the sets open empty but with the fields of their
        // tables.
        OPEN_DATASET(header, QStringLiteral("SELECT * FROM TEST_DOC WHERE 1=0"), -1);
        OPEN_DATASET(lines, QStringLiteral("SELECT * FROM TEST_DOCITM WHERE 1=0"), -1);
        const QString plainNumber = QStringLiteral("P%1").arg(run);
        header.Append();
        // Fields are matched by name, so their order in the two sets does not matter.
        for (int f = 0; f < w->Header().FieldCount(); ++f)
            header.FieldByName(w->Header().Fields(f).FieldName()).SetAsVariant(w->Header().Fields(f).AsVariant());
        // Set after the copy, which would otherwise overwrite the zeros; the same holds for the
        // number below, which keeps the two documents apart.
        for (const char16_t *zero : {u"STATE", u"SUBTOTAL", u"QUANTITY"})
            header.FieldByName(zero).SetAsInteger(0);
        header.FieldByName(u"DJBH").SetAsString(plainNumber);
        header.Post();
        // The lines are copied before the clock starts, so the copying counts in neither time.
        for (w->Lines().First(); !w->Lines().Eof(); w->Lines().Next()) {
            lines.Append();
            for (int f = 0; f < w->Lines().FieldCount(); ++f)
                lines.FieldByName(w->Lines().Fields(f).FieldName()).SetAsVariant(w->Lines().Fields(f).AsVariant());
            lines.FieldByName(u"DJBH").SetAsString(plainNumber);
            lines.Post();
        }
        QElapsedTimer plain;
        plain.start();
        APPLY_UPDATES(QStringLiteral("TEST_DOC;TEST_DOCITM"), {&header, &lines});
        plainTotal += plain.nsecsElapsed();

        // Takes in everything the window does on a save, not just its apply; the check of the
        // result stays outside the clock.
        QElapsedTimer whole;
        whole.start();
        press(w, "ToolButton7");
        windowTotal += whole.nsecsElapsed();
        ASSERT_FALSE(w->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        w->close();
    }
    // The totals are nanoseconds: 25,000,000 over 10 runs print as 2.50 ms.
    std::printf("100-line save, mean of %d: plain APPLY_UPDATES %.2f ms, whole save from the window %.2f ms\n", kRuns,
                plainTotal / 1e6 / kRuns, windowTotal / 1e6 / kRuns);
}

} // namespace
