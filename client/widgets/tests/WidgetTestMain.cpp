#include "client/widgets/GridInputCommit.h"
#include "client/widgets/tests/WindowSteps.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Steps left waiting for a window are dropped after each test. QTest's
// checks (the QTRY_ waits among them) record their failure in
// QTest's own state and leave the test, which GoogleTest would count as
// passed: the test in which that state turns to failed is named, and the
// program fails.
class QTestFailures final : public ::testing::EmptyTestEventListener
{
public:
    bool seen() const { return m_seen; }

private:
    void OnTestEnd(const ::testing::TestInfo &Test) override
    {
        quendix::test::DropWaitingSteps();
        if (m_seen || !QTest::currentTestFailed())
            return;
        m_seen = true;
        std::fprintf(stderr, "[  FAILED  ] %s.%s: a QTest check (QVERIFY, QCOMPARE, QTRY_...) failed in it\n",
                     Test.test_suite_name(), Test.name());
    }

    bool m_seen = false;
};

} // namespace

// The one main of the clients' widget tests: one application object,
// offscreen also when the program is started by hand.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quendix::InstallGridInputCommit();
    ::testing::InitGoogleTest(&argc, argv);
    auto *failures = new QTestFailures;
    ::testing::UnitTest::GetInstance()->listeners().Append(failures); // owned by GoogleTest
    const int result = RUN_ALL_TESTS();
    return result != 0 || failures->seen() ? 1 : 0;
}
