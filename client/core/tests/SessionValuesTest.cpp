/*
 * Checks the values a client session keeps: fallbacks for blank settings, the numbered switches
 * with the flags taken from them, and the one set of values shared by the process. UpdateSession()
 * changes that shared set and ResetSession() clears the part that belongs to a logon. The other
 * tests use a SessionValues of their own and leave the shared one alone.
 */
#include "client/core/SessionValues.h"

#include <gtest/gtest.h>

using namespace quendix;

namespace {

TEST(SessionValuesTest, BlankDisplayFormatsAndBarcodeTypeFallBack)
{
    SessionValues s;
    // Blanks alone count as no format, just as an empty text does.
    s.SetDisplayFormats(QStringLiteral("  "), QString(), QStringLiteral("0.00"));
    EXPECT_EQ(s.PUB_PriceDisplayFormat, QStringLiteral("￥#.####"));
    EXPECT_EQ(s.PUB_QuantityDisplayFormat, QStringLiteral("#.####"));
    EXPECT_EQ(s.PUB_AmountDisplayFormat, QStringLiteral("0.00"));
    s.SetBarcodeType(QString());
    EXPECT_EQ(s.PUB_BarcodeType, QStringLiteral("D"));
}

// Switch n is bit 16 - n of the number. For 5 = 4 + 1, bits 2 and 0 are set, which gives switches
// 14 and 16.
TEST(SessionValuesTest, SwitchesAreBinaryDigitsMostSignificantFirst)
{
    const struct {
        int64_t kcbj;
        std::vector<int> on;
    } cases[] = {
        {0, {}},
        {5, {14, 16}},
        {0x8000, {1}},
        {0xE000, {1, 2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kcbj);
        SessionValues s;
        s.SetSwitches(c.kcbj);
        ASSERT_EQ(s.PUB_Switches.size(), 16);
        for (int n = 1; n <= 16; ++n)
            EXPECT_EQ(s.Switch(n), std::find(c.on.begin(), c.on.end(), n) != c.on.end()) << n;
        const auto on = [&](int n) { return std::find(c.on.begin(), c.on.end(), n) != c.on.end(); };
        EXPECT_EQ(s.PUB_WarnShortStock(), on(1));
        EXPECT_EQ(s.PUB_AutoPartnerCodes(), on(2));
        EXPECT_EQ(s.PUB_OperationLog(), on(3));
    }
}

// The system parameters save new switches into the session; the login's
// flags keep what the logon read until the next logon.
TEST(SessionValuesTest, TheLoginsFlagsKeepTheirLogonValues)
{
    SessionValues s;
    s.SetSwitches(0xA000); // switches 1 and 3
    // Sets switches 2 and 5 in the text only. Switch() reads this text, while the three flags
    // still follow 0xA000.
    s.PUB_Switches = QStringLiteral("0100100000000000");
    EXPECT_TRUE(s.Switch(2));
    EXPECT_TRUE(s.Switch(5));
    EXPECT_TRUE(s.PUB_WarnShortStock());
    EXPECT_FALSE(s.PUB_AutoPartnerCodes());
    EXPECT_TRUE(s.PUB_OperationLog());
    s.SetSwitches(0x4000); // the next logon
    EXPECT_FALSE(s.PUB_WarnShortStock());
    EXPECT_TRUE(s.PUB_AutoPartnerCodes());
    EXPECT_FALSE(s.PUB_OperationLog());
}

TEST(SessionValuesTest, ProcessValuesChangeUnderTheLockAndReset)
{
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 3;
        s.ClientMode = 1;
        s.PUB_EXEPATH = QStringLiteral("/opt/vq");
    });
    EXPECT_EQ(Session().PUB_UserId, 3);
    ResetSession();
    EXPECT_EQ(Session().PUB_UserId, 0);
    // Set by the program block, kept.
    EXPECT_EQ(Session().ClientMode, 1);
    EXPECT_EQ(Session().PUB_EXEPATH, QStringLiteral("/opt/vq"));
    // ResetSession() leaves these two alone, so they are put back by hand for later tests.
    UpdateSession([](SessionValues &s) {
        s.ClientMode = 0;
        s.PUB_EXEPATH.clear();
    });
}

} // namespace
