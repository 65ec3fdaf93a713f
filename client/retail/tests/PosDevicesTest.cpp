/*
 * Cash drawer and customer display code runs here against a pseudo-terminal in place of a real
 * port. A setting maps a port name such as LPT1 to the slave's path, the code under test opens
 * that path and writes to it, and the test reads the bytes back from the master and compares them
 * in hex. The fixture points the settings at a temporary directory and installs a scripted prompt
 * service, so messages can be read back as text. Settings have to be written before the drawer or
 * display call that depends on them.
 */
#include "client/core/SessionValues.h"
#include "client/retail/CustomerDisplay.h"
#include "client/retail/PosDevices.h"
#include "client/widgets/ScriptedPromptService.h"
#include "foundation/SettingsFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace quendix;

namespace {

// A pseudo-terminal pair: the device under test writes to the slave, the
// test reads the master. A raw slave kept open so the line stays up and
// bytes pass unchanged.
class PtyPair
{
public:
    // A pair that cannot be created, granted or unlocked leaves the path empty, and SetUp's
    // assertion on the path then stops the test before its body runs.
    PtyPair()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        const char *name = ptsname(m_master);
        if (!name)
            return;
        // ptsname returns static storage that a later call may overwrite, so the path is copied at
        // once.
        m_path = QString::fromLocal8Bit(name);
        m_slave = ::open(name, O_RDWR | O_NOCTTY);
        termios t{};
        if (m_slave < 0 || tcgetattr(m_slave, &t) != 0)
            return;
        // In a cooked terminal the line discipline may turn a written 0a into 0d 0a, so a drawer
        // code ending in 0d 0a would arrive as 0d 0d 0a.
        cfmakeraw(&t);
        if (tcsetattr(m_slave, TCSANOW, &t) != 0)
            m_path.clear();
    }
    ~PtyPair()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    // A copy would close the same two descriptors a second time.
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    const QString &path() const { return m_path; }

    // What arrives until Count bytes came or nothing more comes for a while.
    QByteArray read(int Count)
    {
        QByteArray out;
        // The 2000 ms wait starts anew for each chunk. A chunk may hold more than is still wanted,
        // and the surplus is returned too, so extra bytes from the device show up as a mismatch.
        while (out.size() < Count) {
            pollfd p{m_master, POLLIN, 0};
            const int r = ::poll(&p, 1, 2000);
            if (r <= 0)
                break;
            char buffer[256];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, n);
            // Let the main thread deliver anything the port thread reports.
            QCoreApplication::processEvents();
        }
        return out;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

QByteArray hex(const char *Text)
{
    return QByteArray::fromHex(QByteArray(Text));
}

class PosDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("QUENDIX.INI")));
        auto prompts = std::make_unique<ScriptedPromptService>();
        // The raw pointer has to be taken before the move, which leaves prompts empty.
        m_prompts = prompts.get();
        SetPromptService(std::move(prompts));
        ASSERT_FALSE(m_pty.path().isEmpty());
    }
    void TearDown() override
    {
        SetPromptService(nullptr);
        // TearDown runs before the members are destroyed, so the settings path is reset before the
        // temporary directory is removed.
        SetSettingsFilePath(QString());
    }
    static void set(const QString &Key, const QString &Value) { WriteRegValue(Key, Session().PUB_Dlfs, Value); }

    QTemporaryDir m_dir;
    ScriptedPromptService *m_prompts = nullptr;
    PtyPair m_pty;
};

TEST_F(PosDevices, PortNamesMapToDevicesBySettingOrDefault)
{
    // Port names count from 1 and devices from 0: COM1 becomes ttyS0 and LPT2 becomes lp1.
    EXPECT_EQ(PosDevicePath(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(PosDevicePath(QStringLiteral("LPT2")), QStringLiteral("/dev/lp1"));
    EXPECT_EQ(PosDevicePath(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(PosDevicePath(QStringLiteral("无")), QString());
    // A path that does not lie under /dev gives no device at all.
    EXPECT_EQ(PosDevicePath(QStringLiteral("../etc/passwd")), QString());
    set(QStringLiteral("端口设备_LPT1"), QStringLiteral("/dev/usb/lp0"));
    // The setting was stored for LPT1 and is found by lpt1, so the lookup ignores case.
    EXPECT_EQ(PosDevicePath(QStringLiteral("lpt1")), QStringLiteral("/dev/usb/lp0"));
}

TEST_F(PosDevices, EachDrawerTypeWritesItsCodeAndNoPortWritesNothing)
{
    set(QStringLiteral("端口设备_LPT1"), m_pty.path());
    const std::pair<int, const char *> cases[] = {{0, "1b70000516"}, {1, "1c"},         {2, "7000"},
                                                  {3, "1b700012c8"}, {4, "1b7000c8c8"}, {9, ""}};
    for (const auto &[type, code] : cases) {
        SCOPED_TRACE(type);
        set(PosSettings::DrawerTypeKey(125), QString::number(type));
        set(PosSettings::DrawerPortKey(125), QStringLiteral("LPT1"));
        EXPECT_TRUE(OpenCashDrawer(125));
        // Every code is followed by 0d 0a: type 1 arrives as 1c 0d 0a, and type 9, which has no
        // code, as 0d 0a alone.
        const QByteArray expected = hex(code) + hex("0d0a");
        EXPECT_EQ(m_pty.read(int(expected.size())).toHex(' '), expected.toHex(' '));
    }
    set(PosSettings::DrawerPortKey(125), QStringLiteral("无"));
    // With the port set to 无 the call still counts as a success; the empty read then waits out its
    // whole timeout.
    EXPECT_TRUE(OpenCashDrawer(125));
    EXPECT_TRUE(m_pty.read(1).isEmpty());
    // A device that is not there fails quietly.
    set(QStringLiteral("端口设备_LPT1"), m_dir.filePath(QStringLiteral("missing")));
    set(PosSettings::DrawerPortKey(125), QStringLiteral("LPT1"));
    EXPECT_FALSE(OpenCashDrawer(125));
}

TEST_F(PosDevices, SerialDisplaysSendTheirCommandSetsThroughThePortThread)
{
    set(QStringLiteral("端口设备_COM2"), m_pty.path());
    set(PosSettings::DisplayPort, QStringLiteral("COM2"));
    struct Case {
        int type;
        DisplayKind kind;
        const char *amount;
        const char *bytes;
    };
    // Type 1 sends 12.5 as 31 32 35, the digits without their point, while type 2 sends 3.5 as 33
    // 2e 35 with the point in place.
    const Case cases[] = {
        {1, DisplayKind::Price, "12.5",
         "0c 1b2e0000 1b2e0100 1b2e0200 1b2e0300 1b2e0400 1b2e0500 1b2e0600 1b2e0700 1b2e0800 1b2e0900 1b2e0a00"
         " 1b2e0b00 1b2e0201 313235"},
        {1, DisplayKind::Due, "100",
         "0c 1b2e0000 1b2e0100 1b2e0200 1b2e0300 1b2e0400 1b2e0500 1b2e0600 1b2e0700 1b2e0800 1b2e0900 1b2e0a00"
         " 1b2e0b00 313030"},
        {2, DisplayKind::Change, "3.5", "0c 1b5141332e350d 1b7334"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amount);
        set(PosSettings::DisplayType, QString::number(c.type));
        QWidget owner;
        CustomerDisplay display(&owner);
        ASSERT_TRUE(display.Init()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
        // The three bytes Init sends are read off first, or they would stand in front of the bytes
        // Show is checked for.
        EXPECT_EQ(m_pty.read(3).toHex(), hex("1b400c").toHex());
        display.Show(c.kind, *Decimal::fromString(QString::fromLatin1(c.amount)), {});
        const QByteArray expected = hex(QByteArray(c.bytes).replace(' ', "").constData());
        EXPECT_EQ(m_pty.read(int(expected.size())).toHex(), expected.toHex());
    }
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty());
}

TEST_F(PosDevices, AMissingDisplayIsReportedOnceAndThenStaysSilent)
{
    set(PosSettings::DisplayType, QStringLiteral("1"));
    set(PosSettings::DisplayPort, QStringLiteral("COM3"));
    set(QStringLiteral("端口设备_COM3"), m_dir.filePath(QStringLiteral("missing")));
    QWidget owner;
    CustomerDisplay display(&owner);
    EXPECT_FALSE(display.Init());
    display.Show(DisplayKind::Price, Decimal::fromInt(5), {});
    // Comparing the whole list proves both halves: Init added this one text and the later Show
    // added none.
    EXPECT_EQ(m_prompts->askedTexts(),
              QStringList{QStringLiteral("顾客显示屏初始化失败。详细错误信息：Error opening com port")});
}

TEST_F(PosDevices, TheSecondMonitorNeedsTwoScreens)
{
    set(PosSettings::DisplayType, QStringLiteral("3"));
    QWidget owner;
    // The screen list is passed in as a function, so the result does not depend on the monitors of
    // the machine running the test.
    CustomerDisplay one(&owner, [] { return QList<QRect>{QRect(0, 0, 1280, 1024)}; });
    EXPECT_FALSE(one.Init());
    EXPECT_EQ(m_prompts->askedTexts(),
              QStringList{QStringLiteral(
                  "顾客显示屏初始化失败。详细错误信息：您当前机器只发现一个监视器，不能支持多显示器模式的顾客显示屏")});
    EXPECT_EQ(one.SecondMonitor(), nullptr);
    one.Show(DisplayKind::Price, Decimal::fromInt(5), {});
    EXPECT_EQ(m_prompts->askedTexts().size(), 1);
}

} // namespace
