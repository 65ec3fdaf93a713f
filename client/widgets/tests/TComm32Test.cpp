/*
 * Tests the serial port component without hardware, over a pseudo-terminal whose master side acts
 * as the attached device. Most tests go through TComm32: bytes sent must come out at the master,
 * and bytes written there come back as OnReceiveData while the Qt event loop runs, hence the
 * repeated checks with timeouts. Losing the device is reported through OnRequestHangup. Line
 * errors cannot be produced this way, so CommPortWorker is also tested directly, with a function
 * that supplies its error counters.
 */
#include "client/widgets/CommPortWorker.h"
#include "client/widgets/ECommsError.h"
#include "client/widgets/TComm32.h"

#include <QByteArray>
#include <QTemporaryFile>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <climits>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace quendix;

namespace {

// A pseudo-terminal pair: the component opens the slave, the test plays the
// device on the master.
class PtyPair
{
public:
    // The slave can be opened only after grantpt and unlockpt. If a step fails the name stays
    // empty and ok() is false, which tests have to check before using the pair. O_NOCTTY keeps the
    // terminal from becoming the controlling one of the test process.
    PtyPair()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        const char *name = ::ptsname(m_master);
        if (name)
            m_slaveName = QString::fromLocal8Bit(name);
    }
    ~PtyPair() { closeMaster(); }
    // The object owns the descriptor; a copy would close the same number a second time.
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ok() const { return m_master >= 0 && !m_slaveName.isEmpty(); }
    const QString &slaveName() const { return m_slaveName; }
    int master() const { return m_master; }

    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        // Marks the master as closed, so the destructor does nothing after a test has closed it to
        // play a lost device.
        m_master = -1;
    }

    bool write(const QByteArray &bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            // A write may take only part of the bytes, so the rest is sent in further rounds.
            const ssize_t n = ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0)
                return false;
            done += n;
        }
        return true;
    }

    // Reads until Count bytes have arrived or the wait ends.
    QByteArray read(qsizetype Count, int waitMs = 5000) const
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (out.size() < Count && timer.elapsed() < waitMs) {
            // Polls in steps of 50 ms so that the overall deadline is noticed even when nothing
            // arrives. The result can be shorter than Count, and the caller's comparison then
            // fails.
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                char buf[4096];
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                if (n <= 0)
                    break;
                out.append(buf, n);
            }
        }
        return out;
    }

private:
    int m_master = -1;
    QString m_slaveName;
};

// Letters repeating every 26 bytes, so byte 0 is A, byte 25 is Z and byte 26 is A again. Most lost
// or swapped bytes then show up in a comparison.
QByteArray pattern(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<char>('A' + i % 26);
    return bytes;
}

class Comm32Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pty.ok());
        m_comm.CommPort = m_pty.slaveName();
        m_comm.ISTHREAD = true;
        m_comm.BaudRate = 9600;
        // Keeps the size of every block next to the joined bytes, because a test checks the block
        // limit too.
        QObject::connect(&m_comm, &TComm32::OnReceiveData, &m_comm,
                         [this](const QByteArray &b) { m_received.append(b); m_blocks.push_back(b.size()); });
        QObject::connect(&m_comm, &TComm32::OnRequestHangup, &m_comm, [this](TComm32 *s) {
            EXPECT_EQ(s, &m_comm);
            ++m_hangups;
        });
    }

    PtyPair m_pty;
    TComm32 m_comm;
    QByteArray m_received;
    std::vector<qsizetype> m_blocks;
    int m_hangups = 0;
};

TEST_F(Comm32Test, BytesCrossInBothDirectionsInOrder)
{
    ASSERT_TRUE(m_comm.OpenPort());
    const QByteArray display("\x1B" "QA12.50\r"); // a customer display's price line
    EXPECT_TRUE(m_comm.SendData(display.constData(), static_cast<quint16>(display.size())));
    EXPECT_EQ(m_pty.read(display.size()), display);

    // 0 bytes: nothing is written.
    EXPECT_TRUE(m_comm.SendData(nullptr, 0));
    const QByteArray big = pattern(5000);
    EXPECT_TRUE(m_comm.SendData(big.constData(), static_cast<quint16>(big.size())));
    EXPECT_EQ(m_pty.read(big.size()), big);

    const QByteArray incoming = pattern(6000);
    ASSERT_TRUE(m_pty.write(incoming.left(4096)));
    ASSERT_TRUE(m_pty.write(incoming.mid(4096)));
    QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), incoming.size(), 5000);
    EXPECT_EQ(m_received, incoming);
    // With at most 2048 bytes in a block, the 6000 bytes arrive in three blocks or more, yet
    // joined in the right order.
    for (const qsizetype n : m_blocks)
        EXPECT_LE(n, 2048);
    EXPECT_EQ(m_hangups, 0);
}

TEST_F(Comm32Test, SendingWithoutTheThreadWaitsForTheBytes)
{
    // Changed before OpenPort, overriding what SetUp chose.
    m_comm.ISTHREAD = false;
    ASSERT_TRUE(m_comm.OpenPort());
    EXPECT_TRUE(m_comm.SendData(QByteArray("open drawer")));
    EXPECT_EQ(m_pty.read(11), QByteArray("open drawer"));
}

TEST_F(Comm32Test, OpeningFailures)
{
    ASSERT_TRUE(m_comm.OpenPort());
    // Turns the outcome into a text: the exception's message, or "opened" when nothing was thrown.
    const auto failure = [](TComm32 &c) -> QString {
        try {
            c.OpenPort();
        } catch (const ECommsError &e) {
            return e.message();
        }
        return QStringLiteral("opened");
    };
    EXPECT_EQ(failure(m_comm), QStringLiteral("Already have a comm file open"));

    TComm32 other;
    other.CommPort = m_pty.slaveName(); // held by m_comm
    EXPECT_EQ(failure(other), QStringLiteral("Error opening com port"));
    other.CommPort = QStringLiteral("/dev/quendix-no-such-port");
    EXPECT_EQ(failure(other), QStringLiteral("Error opening com port"));
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // An ordinary file can be opened but is no terminal, so the message differs from that of a
    // missing or busy port.
    other.CommPort = file.fileName();
    EXPECT_EQ(failure(other), QStringLiteral("File handle is not a comm handle. "));
    EXPECT_FALSE(other.IsOpen());
    EXPECT_FALSE(other.SendData(QByteArray("x")));

    // Once closed the port can be opened again.
    m_comm.ClosePort();
    other.CommPort = m_pty.slaveName();
    EXPECT_TRUE(other.OpenPort());
}

// Closing has to return promptly while both directions are busy. The device thread keeps writing
// and reading until after ClosePort, so the port is never idle when it is closed.
TEST_F(Comm32Test, ClosingWhileDataFlowsReturns)
{
    ASSERT_TRUE(m_comm.OpenPort());
    std::atomic<bool> stop{false};
    const int master = m_pty.master();
    std::thread device([&] {
        const QByteArray chunk = pattern(512);
        while (!stop) {
            pollfd p{master, POLLOUT | POLLIN, 0};
            // The short timeout lets the thread look at the stop flag again even when the terminal
            // is not ready.
            if (::poll(&p, 1, 10) <= 0)
                continue;
            if (p.revents & POLLIN) {
                char buf[4096];
                if (::read(master, buf, sizeof buf) <= 0)
                    break;
            }
            if ((p.revents & POLLOUT) && ::write(master, chunk.constData(), static_cast<size_t>(chunk.size())) < 0)
                break;
        }
    });
    const QByteArray out = pattern(2000);
    // Hands over 100,000 bytes in total, so that sending may still be under way when the port
    // closes.
    for (int i = 0; i < 50; ++i)
        m_comm.SendData(out);
    // Makes sure data is really flowing before the port is closed.
    QTRY_VERIFY_WITH_TIMEOUT(m_received.size() > 4096, 5000);
    QElapsedTimer timer;
    timer.start();
    m_comm.ClosePort();
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(m_comm.IsOpen());
    EXPECT_FALSE(m_comm.SendData(out));
    // Set only after the port is closed; the join then waits for the thread, which uses the local
    // flag and the master descriptor.
    stop = true;
    device.join();
    QTest::qWait(20); // blocks still in flight are dropped quietly
}

TEST_F(Comm32Test, LostDeviceRequestsHangup)
{
    ASSERT_TRUE(m_comm.OpenPort());
    m_pty.closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(m_hangups, 1, 5000);
    // Gives a second report time to appear; one lost device must be announced once only.
    QTest::qWait(50);
    EXPECT_EQ(m_hangups, 1);
}

TEST(Comm32, LineErrorTexts)
{
    using Counters = CommPortWorker::LineErrorCounters;
    // The counters stand in the order frame, overrun, parity, break. The text names each kind that
    // changed, not by how much: from {3, 1, 0, 2} to {5, 4, 1, 2} the first three are named once
    // each. A break is left out when another error came with it.
    struct Case {
        Counters before;
        Counters after;
        const char *text;
    };
    const Case cases[] = {
        {{3, 1, 0, 2}, {4, 1, 0, 2}, "Comm Event: CE_FRAME, EvtMask = 128"},
        {{3, 1, 0, 2}, {3, 2, 0, 2}, "Comm Event: CE_OVERRUN, EvtMask = 128"},
        {{3, 1, 0, 2}, {3, 1, 7, 2}, "Comm Event: CE_RXPARITY, EvtMask = 128"},
        {{3, 1, 0, 2}, {3, 2, 1, 2}, "Comm Event: CE_OVERRUN and CE_RXPARITY, EvtMask = 128"},
        {{3, 1, 0, 2}, {5, 4, 1, 2}, "Comm Event: CE_FRAME and CE_OVERRUN and CE_RXPARITY, EvtMask = 128"},
        {{3, 1, 0, 2}, {4, 1, 0, 3}, "Comm Event: CE_FRAME, EvtMask = 128"},
        {{3, 1, 0, 2}, {3, 1, 0, 3}, "Comm Event: EV_ERR Unknown EvtMask, EvtMask = 128"}, // a break alone
        {{3, 1, 0, 2}, {3, 1, 0, 2}, "Comm Event: NULL Error, EvtMask = 128"},
        {{INT_MAX, 0, 0, 0}, {INT_MIN, 0, 0, 0}, "Comm Event: CE_FRAME, EvtMask = 128"}, // the counter wrapped
    };
    for (const Case &c : cases) {
        // Only a difference between the two readings counts. After INT_MAX the counter continues
        // at INT_MIN, so asking whether the new value is greater would miss that error.
        const quint32 errors = CommPortWorker::LineErrorsBetween(c.before, c.after);
        EXPECT_EQ(CommPortWorker::CommEventText(errors), QByteArray(c.text));
    }
}

// The kernel keeps no line-error counters for a pseudo-terminal, so the
// counters are played by the test.
TEST(Comm32, CountedLineErrorsArriveAsReceivedText)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    CommPortWorker::LineErrorCounters counters{5, 0, 0, 0};
    int failWith = 0;
    int reads = 0;
    CommPortWorker::Settings settings;
    settings.device = pty.slaveName();
    // Stands in for reading the device: returns 0 and fills in the counters, or returns an error
    // number and leaves them alone. It also counts the calls, which later shows whether polling
    // goes on.
    settings.readCounters = [&](int, CommPortWorker::LineErrorCounters &c) {
        ++reads;
        if (failWith != 0)
            return failWith;
        c = counters;
        return 0;
    };
    CommPortWorker worker;
    QList<QByteArray> received;
    int hangups = 0;
    QObject::connect(&worker, &CommPortWorker::dataReceived, &worker, [&](const QByteArray &b) { received.append(b); });
    QObject::connect(&worker, &CommPortWorker::hangup, &worker, [&] { ++hangups; });
    ASSERT_EQ(worker.open(settings), QString());

    // The frame counter already stands at 5 on opening; two poll intervals pass without a report
    // because that value is the starting point.
    QTest::qWait(2 * CommPortWorker::LineErrorPollMs); // errors counted before opening are not reported
    EXPECT_TRUE(received.isEmpty());
    // Frame goes from 5 to 6 and parity from 0 to 1, which arrives as one text naming both,
    // through the same signal as ordinary data.
    counters.frame = 6;
    counters.parity = 1;
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 5000);
    EXPECT_EQ(received.at(0), QByteArray("Comm Event: CE_FRAME and CE_RXPARITY, EvtMask = 128"));
    ASSERT_TRUE(pty.write("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 5000);
    EXPECT_EQ(received.at(1), QByteArray("ok"));

    // Unreadable counters end the polling, not the port.
    failWith = ENOTTY;
    const int readsBefore = reads;
    // Waits until a poll has met the failure; resetting failWith earlier could let it go
    // unnoticed.
    QTRY_VERIFY_WITH_TIMEOUT(reads > readsBefore, 5000);
    // The counters are readable again and one has changed, so a poll that still ran would show in
    // the number of reads.
    failWith = 0;
    counters.overrun = 1;
    const int readsAtStop = reads;
    QTest::qWait(3 * CommPortWorker::LineErrorPollMs);
    EXPECT_EQ(reads, readsAtStop);
    ASSERT_TRUE(pty.write("still"));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3, 5000);
    EXPECT_EQ(received.at(2), QByteArray("still"));
    EXPECT_EQ(hangups, 0);
    worker.close();
}

TEST(Comm32, PortNames)
{
    // COM names count from 1 and ttyS devices from 0, so COM1 is ttyS0 and com3, in either case,
    // is ttyS2. Other bare names get /dev/ in front, and a full path stays as it is.
    EXPECT_EQ(TComm32::DevicePath(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(TComm32::DevicePath(QStringLiteral("com3")), QStringLiteral("/dev/ttyS2"));
    EXPECT_EQ(TComm32::DevicePath(QStringLiteral("ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(TComm32::DevicePath(QStringLiteral("/dev/pts/4")), QStringLiteral("/dev/pts/4"));
}

} // namespace
