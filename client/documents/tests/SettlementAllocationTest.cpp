/*
 * Checks how a settlement total is spread over the open amounts of the lines: each line takes as
 * much as it can before the next one gets anything. A total above the sum of the open amounts is
 * refused with an exception.
 */
#include "client/documents/SettlementWindow.h"
#include "foundation/Exception.h"

#include <gtest/gtest.h>

using namespace quendix;

namespace {

Decimal money(const char *Text)
{
    return *Decimal::fromString(QString::fromLatin1(Text));
}

QString join(const std::vector<Decimal> &Amounts)
{
    QStringList out;
    for (Decimal d : Amounts)
        out << d.toString();
    return out.join(u' ');
}

TEST(SettlementAllocationTest, ATotalFillsTheLinesInOrder)
{
    // With 100, 50 and 80 open, 120 fills the first line and leaves 20 for the second. A negative
    // total is spread as zero.
    struct Case {
        const char *total;
        const char *expected;
    } const cases[] = {
        {"120", "100 20 0"},
        {"230", "100 50 80"},
        {"100", "100 0 0"},
        {"0", "0 0 0"},
        {"-5", "0 0 0"},
        {"150.0001", "100 50 0.0001"},
        {"229.9999", "100 50 79.9999"},
    };
    const std::vector<Decimal> open{money("100"), money("50"), money("80")};
    for (const Case &c : cases)
        EXPECT_EQ(join(AllocateSettlementAmount(open, money(c.total))), QString::fromLatin1(c.expected)) << c.total;
}

TEST(SettlementAllocationTest, ATotalAboveWhatIsOpenIsRefused)
{
    const std::vector<Decimal> open{money("100"), money("50"), money("80")};
    for (const char *total : {"231", "230.0001"}) {
        try {
            AllocateSettlementAmount(open, money(total));
            ADD_FAILURE() << total << " was spread";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("您输入的金额不能大于单据上的金额!"));
        }
    }
    // No lines and a zero total is not an error; the result is just empty.
    EXPECT_TRUE(AllocateSettlementAmount({}, Decimal()).empty());
}

} // namespace
