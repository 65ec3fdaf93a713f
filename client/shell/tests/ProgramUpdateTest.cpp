/*
 * Runs the update window against a local FTP server and the publisher's signing tool, and checks
 * what it lists, downloads, verifies and installs. The two checksum tests at the start parse lists
 * in memory and need neither. Elsewhere publish lays out version folders, startServer serves them,
 * and the window is made last, because it reads the list of versions while it is constructed and
 * needs the port the server has printed. Answers to its questions are queued before Download is
 * called, and a launcher stub records the program that would be started. The bytes of the
 * installed file then show whether an update took place.
 */
#include "client/shell/TFRM_UPDATE.h"
#include "client/shell/UpdatePackage.h"
#include "client/shell/tests/ShellToolsFixture.h"
#include "foundation/Exception.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTreeWidget>

#include <optional>
#include <utility>

using namespace quendix;
using quendix::test::ShellToolsTest;

namespace {

// A small FTP server on 127.0.0.1 serving Root to user "upd"; with a
// download limit (bytes per second) transfers are slow enough to break.
const char kServerScript[] = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
root, limit = sys.argv[1], int(sys.argv[2])
auth = DummyAuthorizer()
auth.add_user("upd", "pw", root, perm="elr")
handler = FTPHandler
handler.authorizer = auth
handler.encoding = "utf-8"
if limit > 0:
    dtp = ThrottledDTPHandler
    dtp.write_limit = limit
    handler.dtp_handler = dtp
server = FTPServer(("127.0.0.1", 0), handler)
print(server.address[1], flush=True)
server.serve_forever()
)";

// Plays three machines, each with its own temporary folder: the FTP server, the client's
// installation and the publisher's keys. The secret key therefore does not lie under the folder
// that is served.
class ProgramUpdate : public ShellToolsTest
{
protected:
    void SetUp() override
    {
        ShellToolsTest::SetUp();
        ASSERT_TRUE(m_root.isValid() && m_install.isValid());
        m_folder = m_root.path() + QStringLiteral("/upd/升级程序");
        ASSERT_TRUE(QDir().mkpath(m_folder));
        ASSERT_TRUE(m_keys.isValid());
        m_publicKey = makeKey(QStringLiteral("publisher"));
        // A fatal assertion inside makeKey's helper ends just that helper, so a failed key
        // generation shows here as an empty key and stops the setup.
        ASSERT_FALSE(m_publicKey.isEmpty());
        m_installed = m_install.filePath(QStringLiteral("VQ"));
        writeFile(m_installed, "old program");
        // The old program is executable, as an installed one is; a test checks that its
        // replacement is too.
        QFile::setPermissions(m_installed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_started.clear();
        // Records the path instead of starting a process, and returns true to report a successful
        // start.
        TFRM_UPDATE::SetLauncher([this](const QString &p) {
            m_started << p;
            return true;
        });
    }

    void TearDown() override
    {
        // The launcher set in SetUp holds a pointer to this fixture, so it must be gone before the
        // fixture is destroyed.
        TFRM_UPDATE::SetLauncher({});
        // A test may already have killed the server. Waiting after the kill makes sure the process
        // has ended before its QProcess is destroyed.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished();
        }
        ShellToolsTest::TearDown();
    }

    // Replaces the whole contents of an existing file. The assertions leave this helper only; the
    // caller goes on after a failure.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Runs the publisher's tool with the passphrase on its input: its exit
    // code and what it wrote to standard error.
    static std::pair<int, QByteArray> runTool(const QStringList &args, const QByteArray &passphrase)
    {
        QProcess tool;
        // QUENDIX_SIGN_TOOL must be defined by the build as a string literal holding the tool's
        // path.
        tool.start(QStringLiteral(QUENDIX_SIGN_TOOL), args);
        // An exit code of -1 stands for a tool that could not be run or did not end within a
        // minute, so callers see it as a failure like any other.
        if (!tool.waitForStarted(10000))
            return {-1, "not started"};
        tool.write(passphrase + '\n');
        // Ends the tool's input after the passphrase line, so a tool that asks for more gets end
        // of file instead of waiting.
        tool.closeWriteChannel();
        if (!tool.waitForFinished(60000))
            return {-1, "not finished"};
        return {tool.exitCode(), tool.readAllStandardError()};
    }
    // Uses one passphrase for making keys and for signing, so any key made through here can be
    // opened by a later sign call.
    static void signTool(const QStringList &args)
    {
        const auto [code, error] = runTool(args, "secret words");
        ASSERT_EQ(code, 0) << error.constData();
    }

    // A key pair made by the tool; returns the public key's text.
    QString makeKey(const QString &name)
    {
        const QString secret = m_keys.filePath(name), pub = m_keys.filePath(name + QStringLiteral(".pub"));
        signTool({QStringLiteral("keygen"), secret, pub});
        QFile f(pub);
        // Trimmed, because the key goes into the settings as bare text without the file's line
        // end. An unreadable file gives an empty string.
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
    }

    // The state of the list's signature: the publisher's, none, one made with another key, or a
    // genuine one followed by a change to the list.
    enum class Signing { Publisher, None, OtherKey, ListChangedAfter };

    // Publishes Program as Name in version folder Version with a checksum
    // line for SumsOf (the program itself unless given), signed as Sign says,
    // for the version SignedFor (Version unless given).
    void publish(const char *version, const QByteArray &program, const QByteArray &sumsOf = QByteArray(),
                 Signing sign = Signing::Publisher, const char *signedFor = nullptr, const QByteArray &name = "VQ")
    {
        const QString dir = m_folder + u'/' + QString::fromLatin1(version);
        ASSERT_TRUE(QDir().mkpath(dir));
        writeFile(dir + u'/' + QString::fromLatin1(name), program);
        // Null, not merely empty, selects the program itself. With "genuine program" given here
        // and "tampered program" published, the list is properly signed but its digest does not
        // fit the file.
        const QByteArray digest = QCryptographicHash::hash(sumsOf.isNull() ? program : sumsOf, QCryptographicHash::Sha256).toHex();
        const QString list = dir + QStringLiteral("/SHA256SUMS");
        writeFile(list, digest + "  " + name + "\n");
        if (sign == Signing::None)
            return;
        // The second key pair is made on first use and then kept for the test, as keygen does not
        // overwrite an existing key.
        if (sign == Signing::OtherKey && !QFile::exists(m_keys.filePath(QStringLiteral("other"))))
            makeKey(QStringLiteral("other"));
        // The list written above names no version; the number is handed to the tool. With
        // signedFor "9021" in folder 9026, the signature is genuine but made for another version.
        signTool({QStringLiteral("sign"),
                  m_keys.filePath(sign == Signing::OtherKey ? QStringLiteral("other") : QStringLiteral("publisher")),
                  list, QString::fromLatin1(signedFor ? signedFor : version)});
        // Rewrites the list after signing. VQ's digest stays right, so the checksum alone would
        // not notice; the signature has to.
        if (sign == Signing::ListChangedAfter)
            writeFile(list, digest + "  " + name + "\n" + QByteArray(64, 'a') + "  VQLS\n");
    }

    // Port 0 in the script lets the system pick a free port, which the server prints as its first
    // line. Limit is in bytes per second, and 0 means unthrottled.
    void startServer(int limit = 0)
    {
        writeFile(m_root.filePath(QStringLiteral("server.py")), kServerScript);
        m_server.start(QStringLiteral("/usr/bin/python3"),
                       {m_root.filePath(QStringLiteral("server.py")), m_root.path(), QString::number(limit)});
        ASSERT_TRUE(m_server.waitForStarted(10000));
        // The printed line also tells that the server is already bound to its port, so a window
        // made after this can connect.
        ASSERT_TRUE(m_server.waitForReadyRead(15000)) << m_server.readAllStandardError().constData();
        // Text that is no number becomes 0, which the next check rejects.
        m_port = m_server.readLine().trimmed().toInt();
        ASSERT_GT(m_port, 0);
    }

    // Takes m_port as it is at the time of the call, so call it after startServer when a
    // connection is wanted.
    UpdateSettings settings() const
    {
        UpdateSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = m_port;
        s.user = QStringLiteral("upd");
        s.password = QStringLiteral("pw");
        // Goes up from the login folder first. That folder is the FTP root, where going up stays
        // in place, so the path ends at m_folder.
        s.folder = QStringLiteral("../upd/升级程序");
        s.publicKey = m_publicKey;
        return s;
    }

    // A missing or unreadable program reads as empty, which differs from both the old and the new
    // contents.
    QByteArray installed() const
    {
        QFile f(m_installed);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Returns the first column in the order of the rows; a test that does not care about that
    // order sorts the result.
    static QStringList versions(const TFRM_UPDATE &w)
    {
        QStringList out;
        for (int i = 0; i < w.findChild<QTreeWidget *>(QStringLiteral("ListView1"))->topLevelItemCount(); ++i)
            out << w.findChild<QTreeWidget *>(QStringLiteral("ListView1"))->topLevelItem(i)->text(0);
        return out;
    }

    QTemporaryDir m_root;
    QTemporaryDir m_install;
    QTemporaryDir m_keys; // the publisher's machine
    QString m_publicKey;
    QString m_folder;
    QString m_installed;
    QProcess m_server;
    int m_port = 0;
    // Paths handed to the launcher, in order; empty means that nothing was started.
    QStringList m_started;
};

} // namespace

TEST(UpdatePackageChecksums, LinesOfTheChecksumFile)
{
    const QByteArray d(64, 'a');
    struct Case {
        QByteArray sums;
        const char *name;
        bool found;
    };
    // Both marks of a checksum line are accepted, two spaces or a space and an asterisk, and so is
    // a CR before the line end. An upper-case digest comes back in lower case. The name must match
    // as a whole and in case, so VQLS is not taken for VQ, and a digest of 63 characters or with a
    // g in it is passed over.
    const Case cases[] = {
        {d + "  VQ\n", "VQ", true},
        {d + " *VQ\r\n", "VQ", true},
        {QByteArray(64, 'A') + "  VQ\n", "VQ", true},
        {d + "  VQLS\n", "VQ", false},
        {d + "  vq\n", "VQ", false},
        {d.left(63) + "  VQ\n", "VQ", false},
        {QByteArray(64, 'g') + "  VQ\n", "VQ", false},
        {"", "VQ", false},
    };
    for (const Case &c : cases) {
        const auto got = UpdatePackage::ChecksumFor(c.sums, QString::fromLatin1(c.name));
        EXPECT_EQ(got.has_value(), c.found) << c.sums.constData();
        if (got) {
            EXPECT_EQ(*got, d);
        }
    }
}

TEST(UpdatePackageChecksums, TheListNamesOneVersion)
{
    const QByteArray d = QByteArray(64, 'a') + "  VQ\n";
    // The version line may stand before or after the digests, but there must be exactly one, with
    // a single space and four digits. Two such lines give no version at all, not the first one.
    const std::pair<QByteArray, std::optional<int>> cases[] = {
        {"version 9024\n" + d, 9024},
        {d + "version 9024\r\n", 9024},
        {d, std::nullopt},
        {"version 9024\nversion 9025\n" + d, std::nullopt},
        {"version 902\n" + d, std::nullopt},
        {"version 90245\n" + d, std::nullopt},
        {"version  9024\n" + d, std::nullopt},
    };
    for (const auto &[sums, version] : cases)
        EXPECT_EQ(UpdatePackage::ListedVersion(sums), version) << sums.constData();
}

TEST_F(ProgramUpdate, TheListKeepsVersionsAbove9020ThatHoldTheProgram)
{
    // 9020 is the boundary and must stay out of the list, although it holds a properly signed
    // program.
    publish("9020", "v9020");
    publish("9021", "v9021");
    publish("9023", "v9023");
    publish("abcd", "vabcd", {}, Signing::None); // no version to sign for
    ASSERT_TRUE(QDir().mkpath(m_folder + QStringLiteral("/9022"))); // no program in it
    startServer();
    TFRM_UPDATE w(settings(), QStringLiteral("VQ"), m_installed);
    QStringList listed = versions(w);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("9021"), QStringLiteral("9023")}));
    const QTreeWidget *list = w.findChild<QTreeWidget *>(QStringLiteral("ListView1"));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->topLevelItem(0)->text(1).isEmpty());
    // 0 asks for no particular version and selects the last row.
    w.SelectVersion(0);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(list->topLevelItemCount() - 1));
    w.SelectVersion(9021);
    EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("9021"));
}

TEST_F(ProgramUpdate, AVerifiedDownloadReplacesTheProgramAndStartsIt)
{
    const QByteArray program = QByteArray("new program ") + QByteArray(100000, 'x');
    publish("9023", program);
    startServer();
    TFRM_UPDATE w(settings(), QStringLiteral("VQ"), m_installed);
    w.SelectVersion(9023);

    // Cancelling the second question keeps the download and the old program.
    m_prompts->answer(PromptAnswer::Ok).answer(PromptAnswer::Cancel);
    // Download asks twice, before fetching and before installing. A cancel at the second question
    // makes it return false without an exception.
    EXPECT_FALSE(w.Download());
    EXPECT_EQ(installed(), QByteArray("old program"));
    EXPECT_TRUE(QFile::exists(w.DownloadTarget()));
    // In a folder of the window's own that no other user may enter.
    const QFileInfo folder(QFileInfo(w.DownloadTarget()).absolutePath());
    // The target must not lie directly in the shared temporary folder.
    EXPECT_NE(folder.absoluteFilePath(), QFileInfo(GetTempDir()).absoluteFilePath());
    EXPECT_EQ(folder.permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                     | QFileDevice::ExeOther | QFileDevice::WriteOther),
              0);
    EXPECT_TRUE(m_started.isEmpty());

    // The same window can run the whole download again after the cancelled one.
    m_prompts->answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
    EXPECT_TRUE(w.Download());
    EXPECT_EQ(installed(), program);
    // FTP transfers the contents without the file mode, so the executable bit must come from the
    // installation step.
    EXPECT_TRUE(QFileInfo(m_installed).isExecutable());
    EXPECT_EQ(m_started, QStringList{m_installed});
    // Hidden files are counted as well, so a leftover under a dotted name would be found; the one
    // file is the program.
    EXPECT_EQ(QDir(m_install.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no copy left behind
}

// Each client updates itself: the window of the retail client lists and
// installs VQLS and passes over a version that holds only VQ, and the other
// way round.
TEST_F(ProgramUpdate, EachClientFindsAndInstallsOnlyItsOwnProgram)
{
    publish("9021", "full client 9021");
    publish("9022", "retail client 9022", {}, Signing::Publisher, nullptr, "VQLS");
    startServer();
    // Each version folder holds one of the two programs, so each window must list exactly one
    // version.
    const struct {
        const char *program;
        const char *version;
        QByteArray installed;
    } cases[] = {{"VQLS", "9022", "retail client 9022"}, {"VQ", "9021", "full client 9021"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        const QString installed = m_install.filePath(QString::fromLatin1(c.program));
        // SetUp installs just VQ, so the program of the current case is written here.
        writeFile(installed, "old program");
        // Both rounds share the record of started programs; clearing it lets the second one be
        // checked by itself.
        m_started.clear();
        // The name to look for on the server is derived from the path of the installed program.
        TFRM_UPDATE w(settings(), UpdateProgramName(installed), installed);
        EXPECT_EQ(versions(w), QStringList{QString::fromLatin1(c.version)});
        w.SelectVersion(0);
        m_prompts->answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
        EXPECT_TRUE(w.Download());
        QFile f(installed);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.installed);
        EXPECT_EQ(m_started, QStringList{installed});
    }
}

TEST_F(ProgramUpdate, OnlyAProgramThePublisherSignedIsInstalled)
{
    struct Case {
        const char *version;
        QByteArray sumsOf; // null: the program published
        Signing sign;
        bool withKey; // the client's settings hold the publisher's key
        QString refusal;
        const char *signedFor = nullptr; // the version the list names, when not its folder's
    };
    // Each case spoils one thing and leaves the others in order, so the message tells which check
    // refused the update. In 9021 the signature is good and the digest does not fit; in 9022 to
    // 9024 the signature is missing, made with another key or outdated; in 9025 the client has no
    // key to check with.
    const Case cases[] = {
        {"9021", "genuine program", Signing::Publisher, true, QStringLiteral("下载的程序文件校验失败")},
        {"9022",
         {},
         Signing::None,
         true,
         QStringLiteral("升级服务器上的校验文件没有签名，不能确认升级程序的来源，不能升级")},
        {"9023",
         {},
         Signing::OtherKey,
         true,
         QStringLiteral("升级服务器上的校验文件签名不正确：它不是发布者签名的，或签名后被修改过。不能升级")},
        {"9024",
         {},
         Signing::ListChangedAfter,
         true,
         QStringLiteral("升级服务器上的校验文件签名不正确：它不是发布者签名的，或签名后被修改过。不能升级")},
        {"9025",
         {},
         Signing::Publisher,
         false,
         QStringLiteral("没有设置升级程序发布者的公钥（设置项UpdatePublicKey），不能确认升级程序的来源，不能升级")},
        // An older version's genuine list and program, offered as a newer one.
        {"9026",
         {},
         Signing::Publisher,
         true,
         QStringLiteral("升级服务器上的校验文件是版本9021的，不是版本9026的，不能升级"),
         "9021"},
    };
    for (const Case &c : cases)
        publish(c.version, "tampered program", c.sumsOf, c.sign, c.signedFor);
    startServer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        UpdateSettings s = settings();
        if (!c.withKey)
            s.publicKey.clear();
        TFRM_UPDATE w(s, QStringLiteral("VQ"), m_installed);
        w.SelectVersion(QString::fromLatin1(c.version).toInt());
        // One answer is enough: the refusal must come before the question about installing.
        m_prompts->answer(PromptAnswer::Ok);
        try {
            w.Download();
            ADD_FAILURE() << "the update was accepted";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), c.refusal);
        }
        // After a refusal the old program is still there, the download is gone, nothing was
        // started, and the window is ready for another try.
        EXPECT_EQ(installed(), QByteArray("old program"));
        EXPECT_FALSE(QFile::exists(w.DownloadTarget()));
        EXPECT_TRUE(m_started.isEmpty());
        EXPECT_FALSE(w.Busy());
    }
}

TEST_F(ProgramUpdate, TheSecretKeyIsPrivateAndOpensOnlyWithItsPassphrase)
{
    const QString secret = m_keys.filePath(QStringLiteral("publisher"));
    // The key file must not be readable by the group or by others.
    EXPECT_EQ(QFileInfo(secret).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    const QString list = m_keys.filePath(QStringLiteral("SHA256SUMS"));
    writeFile(list, QByteArray(64, 'a') + "  VQ\n");
    // The wrong passphrase must give an error and leave no signature file behind.
    const auto [code, error] = runTool({QStringLiteral("sign"), secret, list, QStringLiteral("9024")}, "wrong words");
    EXPECT_NE(code, 0);
    EXPECT_TRUE(error.contains("wrong passphrase")) << error.constData();
    EXPECT_FALSE(QFile::exists(list + QStringLiteral(".sig")));
    // A list naming another version is not signed for this one.
    writeFile(list, "version 9023\n" + QByteArray(64, 'a') + "  VQ\n");
    // The passphrase is right this time, so the refusal comes from the version: the list says 9023
    // and the call 9024.
    const auto [other, why] = runTool({QStringLiteral("sign"), secret, list, QStringLiteral("9024")}, "secret words");
    EXPECT_NE(other, 0);
    EXPECT_TRUE(why.contains("names another version")) << why.constData();
    EXPECT_FALSE(QFile::exists(list + QStringLiteral(".sig")));
    // A new key pair never replaces the publisher's key.
    EXPECT_NE(runTool({QStringLiteral("keygen"), secret, secret + QStringLiteral(".new")}, "secret words").first, 0);
}

TEST_F(ProgramUpdate, AnInterruptedDownloadLeavesTheInstalledProgramUntouched)
{
    publish("9024", QByteArray(400000, 'y'));
    startServer(50000); // about eight seconds for the whole file
    TFRM_UPDATE w(settings(), QStringLiteral("VQ"), m_installed);
    w.SelectVersion(9024);
    m_prompts->answer(PromptAnswer::Ok);
    // The server goes away in the middle of the transfer.
    bool busyWhenKilled = false;
    // The timer can fire while Download is still running, because the window handles events during
    // the transfer. After 1.5 seconds at 50000 bytes per second, most of the 400000 bytes are
    // still to come.
    QTimer::singleShot(1500, &m_server, [&] {
        // Shows that the kill hit a running transfer; without it, a download that failed earlier
        // would pass the test too.
        busyWhenKilled = w.Busy();
        m_server.kill();
    });
    EXPECT_THROW(w.Download(), Exception);
    EXPECT_TRUE(busyWhenKilled);
    EXPECT_EQ(installed(), QByteArray("old program"));
    // The partly received file must be removed, not left as if it were a finished download.
    EXPECT_FALSE(QFile::exists(w.DownloadTarget()));
    EXPECT_TRUE(m_started.isEmpty());
    EXPECT_FALSE(w.Busy());
}

TEST_F(ProgramUpdate, NoServerLeavesAnEmptyListAndDownloadAsksForAVersion)
{
    UpdateSettings s = settings();
    s.port = 1; // nothing listens there
    // A failed connection does not throw from the constructor; it shows as an empty list and a
    // status text.
    TFRM_UPDATE w(s, QStringLiteral("VQ"), m_installed);
    EXPECT_EQ(w.findChild<QTreeWidget *>(QStringLiteral("ListView1"))->topLevelItemCount(), 0);
    EXPECT_EQ(w.StatusText(), QStringLiteral("与服务器连接失败.."));
    // With no rows there is nothing to select, so Download has no version to work on and refuses.
    w.SelectVersion(0);
    try {
        w.Download();
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("请选择一个下载的版本"));
    }
}
