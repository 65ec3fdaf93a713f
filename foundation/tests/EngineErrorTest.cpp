/*
 * Checks that a raised server error carries its code and text in the thrown exception and also
 * leaves them in a last-error store, and that threads raising at the same time each catch their
 * own text.
 */
#include "foundation/EngineError.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quendix;

TEST(EngineError, RaiseKeepsCodeAndTextInExceptionAndStore)
{
    try {
        RaiseServerError(ERR_BAD_PACKET, QStringLiteral("坏包"));
        // Reached only if the raise returns normally; FAIL() then leaves the test, so the store
        // checks below are skipped.
        FAIL();
    } catch (const QOV_SERVEREngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ERR_BAD_PACKET);
        EXPECT_EQ(e.ErrorText(), QStringLiteral("坏包"));
        EXPECT_EQ(e.message(), QStringLiteral("坏包"));
    }
    EXPECT_EQ(LastErrorCode(), ERR_BAD_PACKET);
    EXPECT_EQ(LastErrorText(), QStringLiteral("坏包"));
    ClearLastError();
    EXPECT_EQ(LastErrorCode(), 0);
}

TEST(EngineError, ThreadsNeverSwapTexts)
{
    // Each thread must get back its own text, however the store interleaves.
    auto worker = [](int id, int *mismatches) {
        const QString mine = QString::number(id);
        for (int i = 0; i < 2000; ++i) {
            try {
                RaiseServerError(static_cast<int16_t>(id), mine);
            } catch (const QOV_SERVEREngineError &e) {
                if (e.ErrorText() != mine || e.ErrorCode() != id)
                    ++*mismatches;
            }
        }
    };
    // One counter per thread, so the increments need no lock; the sum is read only after the
    // joins.
    int m1 = 0, m2 = 0, m3 = 0;
    std::thread a(worker, 1, &m1), b(worker, 2, &m2), c(worker, 3, &m3);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(m1 + m2 + m3, 0);
}
