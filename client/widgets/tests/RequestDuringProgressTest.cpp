// A request that the GUI thread starts while its own slow request paints the
// progress window: it must neither deadlock on the transport lock nor be lost.

#include "client/core/FileRequests.h"
#include "client/core/ServerRequests.h"
#include "client/core/tests/TransportFixture.h"
#include "client/widgets/WaitingProgress.h"
#include "foundation/CommandCodes.h"
#include "foundation/EngineError.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace quendix::test {
namespace {

class RequestDuringProgress : public TransportFixture
{
protected:
    void SetUp() override
    {
        TransportHooks h;
        h.serverMessage = progress.TextCallback();
        h.progressDone = progress.CloseCallback();
        transport.setHooks(h);
        // The backup is slow and reports progress all the while; the uptime
        // answers at once.
        server.onRequest = [](FakeConnection &c, MessageReader &request) {
            MessageWriter w;
            w.reset();
            if (request.code() == CMD_BACKUP_DATABASE) {
                for (int i = 0; i < 8; ++i) {
                    c.progress(QStringLiteral("正在备份 %1").arg(i));
                    std::this_thread::sleep_for(40ms);
                }
            } else {
                w.addInt32(4321);
            }
            c.reply(w);
        };
        connect();
    }

    WaitingProgress progress;
};

TEST_F(RequestDuringProgress, ATimersRequestWaitsForTheSlowOne)
{
    std::optional<int> uptime;
    QString error;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(30);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        try {
            uptime = GET_UPTIME();
        } catch (const QOV_SERVEREngineError &e) {
            error = e.ErrorText();
        }
    });
    timer.start();
    BACKUP_DATABASE(QStringLiteral("daily"));
    EXPECT_FALSE(uptime.has_value()); // held back while the backup ran
    QTRY_VERIFY(uptime.has_value());
    EXPECT_EQ(*uptime, 4321);
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
}

TEST_F(RequestDuringProgress, AQueuedSlotsRequestIsRefusedWithAClearError)
{
    bool ran = false;
    QString error;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            ran = true;
            try {
                GET_UPTIME();
            } catch (const QOV_SERVEREngineError &e) {
                EXPECT_EQ(e.ErrorCode(), ERR_TRANSPORT);
                error = e.ErrorText();
            }
        },
        Qt::QueuedConnection);
    BACKUP_DATABASE(QStringLiteral("daily"));
    ASSERT_TRUE(ran);
    EXPECT_EQ(error, NestedRequestText());
    // The transport goes on serving.
    EXPECT_EQ(GET_UPTIME(), 4321);
}

} // namespace
} // namespace quendix::test
