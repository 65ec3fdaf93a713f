/*
 * Checks the server's helpers for names, lists, durations, switches and addresses by tables of
 * input and expected result, and the file routines against real files. The plain helpers need no
 * set-up; the file tests share a fixture whose temporary folder is made anew for each test and
 * removed after it. The file wrappers report failure by their return value and leave the reason in
 * FileErrorCode, which is read straight after the call that failed. ResolveClientPath differs: it
 * throws when a client's path would lead out of its folder.
 */
#include "foundation/EngineError.h"
#include "server/files/ServerFiles.h"
#include "server/files/ServerPaths.h"
#include "server/util/ServerRoutines.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace quendix;

namespace {

// An ASSERT in a helper leaves the helper alone, so the calling test goes on after a failure here,
// though it is marked failed.
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(ServerPaths, NameRoutines)
{
    struct Case {
        QString name, extension, expected;
    };
    // An empty extension takes off the last one, whatever it is: NAME.tar.gz becomes NAME.tar. A
    // given one is matched without regard to case, and a different one is left. The dot in the
    // folder a.b is not taken for an extension.
    const Case cases[] = {
        {QStringLiteral("/srv/a.b/NAME"), QString(), QStringLiteral("/srv/a.b/NAME")},
        {QStringLiteral("NAME.exe"), QStringLiteral(".EXE"), QStringLiteral("NAME")},
        {QStringLiteral("NAME.txt"), QStringLiteral(".EXE"), QStringLiteral("NAME.txt")},
        {QStringLiteral("/srv/NAME.tar.gz"), QString(), QStringLiteral("/srv/NAME.tar")},
        {QStringLiteral("NAME"), QString(), QStringLiteral("NAME")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoveExtension(c.name, c.extension), c.expected) << qPrintable(c.name);

    EXPECT_EQ(ExtractFileNameWithoutExtension(QStringLiteral("/opt/q/QOV_SERVER"), QStringLiteral(".EXE")),
              QStringLiteral("QOV_SERVER"));
    // Positions count from 1 and 0 means not found: the last "ab" in "abcab" starts at 4.
    EXPECT_EQ(LastPos(QStringLiteral("ab"), QStringLiteral("abcab")), 4);
    EXPECT_EQ(LastPos(QStringLiteral("x"), QStringLiteral("abc")), 0);
    // The first argument is a set of characters, not a word: in "/a/b.c" the dot at 5 comes after
    // the slash at 3.
    EXPECT_EQ(LastDelimiter(QStringLiteral("/."), QStringLiteral("/a/b.c")), 5);
    EXPECT_EQ(LastDelimiter(QStringLiteral("/"), QStringLiteral("abc")), 0);
    EXPECT_EQ(IncludeTrailingPathDelimiter(QStringLiteral("/srv")), QStringLiteral("/srv/"));
    EXPECT_EQ(IncludeTrailingPathDelimiter(QStringLiteral("/srv/")), QStringLiteral("/srv/"));
    // An empty path stays empty; a slash added to it would make it the root folder.
    EXPECT_EQ(IncludeTrailingPathDelimiter(QString()), QString());
    EXPECT_EQ(ExtractFolderPart(QStringLiteral("/srv/x/a.txt")), QStringLiteral("/srv/x/"));
    EXPECT_EQ(ExtractFolderPart(QStringLiteral("a.txt")), QString());
    EXPECT_TRUE(IsFloatText(QStringLiteral(" 12.5 ")));
    EXPECT_FALSE(IsFloatText(QStringLiteral("12,5x")));
    EXPECT_FALSE(GetSystemTempFolder().endsWith(u'/'));
}

TEST(ServerPaths, NextTokenSplitsLists)
{
    const QString text = QStringLiteral(" a ;b;;c");
    QStringList tokens;
    // The position counts from 1 and NextToken moves it on. The tokens start at 1, 5, 7 and 8;
    // after the last it must lie past the size of 8, or this loop would not end.
    qsizetype position = 1;
    while (position <= text.size())
        tokens.append(NextToken(text, position, u';'));
    EXPECT_EQ(tokens, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("c")}));
}

TEST(ServerRoutines, FormatDuration)
{
    struct Case {
        int64_t seconds;
        QString expected;
    };
    // Units start at the largest that is not zero and run down to seconds, zeros included. 90061
    // is 86400 + 3600 + 60 + 1, one of each; 2678400 is 31 days, which makes a month. The double
    // spaces before 星期 belong to the text.
    const Case cases[] = {
        {0, QString()},
        {59, QStringLiteral("59 秒")},
        {3600, QStringLiteral("1 小时, 0 分钟, 0 秒")},
        {90061, QStringLiteral("1 天, 1 小时, 1 分钟, 1 秒")},
        {2678400, QStringLiteral("1 月, 0  星期, 0 天, 0 小时, 0 分钟, 0 秒")},
        {604800 + 61, QStringLiteral("1  星期, 0 天, 0 小时, 1 分钟, 1 秒")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDuration(c.seconds), c.expected) << c.seconds;
}

TEST(ServerRoutines, SecondsBetweenTruncates)
{
    const QDateTime earlier(QDate(2024, 1, 1), QTime(23, 59, 59, 800));
    // The clock goes from 23:59:59.800 to 00:00:01.799, two seconds apart on its face, but 1999 ms
    // hold one whole second.
    EXPECT_EQ(SecondsBetween(earlier.addMSecs(1999), earlier), 1);
    EXPECT_EQ(SecondsBetween(earlier.addDays(1), earlier), 86400);
}

TEST(ServerRoutines, FindSwitchValue)
{
    struct Case {
        QString parameter, key;
        bool found;
        QString value;
    };
    const Case cases[] = {
        {QStringLiteral("-端口2001"), QStringLiteral("端口"), true, QStringLiteral("2001")},
        {QStringLiteral("/ni"), QStringLiteral("NI"), true, QString()},
        {QStringLiteral("\\NI"), QStringLiteral("ni"), true, QString()},
        {QStringLiteral("端口=2000"), QStringLiteral("端口"), false, QString()},
        {QStringLiteral("-install"), QStringLiteral("NI"), false, QString()},
        {QString(), QStringLiteral("NI"), false, QString()},
    };
    for (const Case &c : cases)
    {
        // Filled beforehand to show that the value is overwritten even when the switch is not
        // found.
        QString value = QStringLiteral("stale");
        EXPECT_EQ(FindSwitchValue(c.parameter, c.key, value), c.found) << qPrintable(c.parameter);
        EXPECT_EQ(value, c.value) << qPrintable(c.parameter);
    }
}

TEST(ServerRoutines, IsRemoteAddress)
{
    struct Case {
        QString client;
        QStringList locals;
        bool remote;
    };
    const Case cases[] = {
        {QStringLiteral("192.168.1.20"), {QStringLiteral("192.168.1.5")}, false},
        {QStringLiteral("192.168.1.20"), {QStringLiteral("10.0.0.5")}, true},
        {QStringLiteral("192.168.1.20"), {QStringLiteral("10.0.0.5"), QStringLiteral("192.168.1.1")}, false},
        {QStringLiteral("::ffff:192.168.1.20"), {QStringLiteral("192.168.1.5")}, false},
        {QStringLiteral("::FFFF:192.168.1.20"), {QStringLiteral("10.0.0.5")}, true},
        {QStringLiteral("0:0:0:0:0:ffff:c0a8:114"), {QStringLiteral("192.168.1.5")}, false}, // 192.168.1.20
        {QStringLiteral("::ffff:127.0.0.1"), {QStringLiteral("10.0.0.5")}, false},
        {QStringLiteral("::1"), {QStringLiteral("10.0.0.5")}, false},
        {QStringLiteral("0:0:0:0:0:0:0:1"), {QStringLiteral("10.0.0.5")}, false},
        {QStringLiteral("fe80::1"), {QStringLiteral("10.0.0.5")}, true},
        {QStringLiteral("127.0.0.1"), {QStringLiteral("10.0.0.5")}, false},
        {QStringLiteral("localhost"), {QStringLiteral("10.0.0.5")}, false},
        {QStringLiteral("10.9.9.9"), {}, false},
        {QStringLiteral("no-such-host.invalid"), {QStringLiteral("10.0.0.5")}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsRemoteAddress(c.client, c.locals), c.remote) << qPrintable(c.client);
    EXPECT_FALSE(IsRemoteAddress(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(IsRemoteAddress(QStringLiteral("::1")));
}

class ServerFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    QTemporaryDir m_dir;
};

TEST_F(ServerFilesTest, WrappersAndErrorCodes)
{
    const QString file = path(QStringLiteral("a.dat"));
    touch(file, "hello");
    EXPECT_EQ(FileAttributes(path(QStringLiteral("missing"))), -1);
    EXPECT_TRUE(FileAttributes(m_dir.path()) & FILE_ATTR_DIRECTORY);
    EXPECT_TRUE(FileExistsDos(file));
    EXPECT_FALSE(FileExistsDos(m_dir.path()));
    EXPECT_FALSE(FileExistsDos(path(QStringLiteral("missing"))));

    // The DOS date-time holds today's date.
    const int32_t age = FileAgeDos(file);
    const QDate today = QDate::currentDate();
    // The upper half is the DOS date: years since 1980 from bit 25, the month in four bits from
    // 21, the day in five from 16. 15 March 2024 gives 44, 3 and 15.
    EXPECT_EQ((age >> 25) + 1980, today.year());
    EXPECT_EQ((age >> 21) & 0x0F, today.month());
    EXPECT_EQ((age >> 16) & 0x1F, today.day());

    EXPECT_EQ(OpenFileHandle(path(QStringLiteral("missing")), FILE_MODE_READ, false), INVALID_FILE_HANDLE);
    EXPECT_EQ(FileErrorCode(), ERR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveDiskFile(file, path(QStringLiteral("no/such/folder/b.dat"))));
    EXPECT_EQ(FileErrorCode(), ERR_FILE_NOT_FOUND);

    const FileHandle exclusive = OpenFileHandle(file, FILE_MODE_READ_WRITE | FILE_SHARE_EXCLUSIVE, false);
    ASSERT_NE(exclusive, INVALID_FILE_HANDLE);
    // Both opens come from this one process, so the exclusive hold has to work between handles and
    // not merely between processes. Even a reader that denies nothing is refused.
    EXPECT_EQ(OpenFileHandle(file, FILE_MODE_READ | FILE_SHARE_DENY_NONE, false), INVALID_FILE_HANDLE);
    EXPECT_EQ(FileErrorCode(), ERR_FILE_IN_USE);
    // Creating over a held file must not empty it.
    EXPECT_EQ(CreateFileHandle(file, false), INVALID_FILE_HANDLE);
    EXPECT_EQ(QFile(file).size(), 5);

    // The origin comes before the distance, the reverse of lseek: 2, 0 is the end of "hello" at 5,
    // and 0, 2 is two bytes from the start.
    EXPECT_EQ(SeekFileHandle(exclusive, 2, 0), 5);
    EXPECT_EQ(SeekFileHandle(exclusive, 0, 2), 2);
    // Cuts the file at the current position, leaving "he"; the read below therefore gets 2 bytes
    // though the buffer has room for 8.
    EXPECT_TRUE(SetEndOfFileHandle(exclusive));
    char buffer[8];
    EXPECT_EQ(SeekFileHandle(exclusive, 0, 0), 0);
    EXPECT_EQ(ReadFileHandle(exclusive, buffer, sizeof buffer), 2);
    EXPECT_TRUE(LockFileRange(exclusive, 0, 10));
    EXPECT_TRUE(UnlockFileRange(exclusive, 0, 10));
    EXPECT_TRUE(CloseFileHandle(exclusive));
    EXPECT_FALSE(CloseFileHandle(exclusive));
    EXPECT_EQ(FileErrorCode(), ERR_INVALID_HANDLE);

    // A temporary file goes when its handle closes.
    const QString temporary = path(QStringLiteral("t.tmp"));
    const FileHandle handle = CreateFileHandle(temporary, true);
    ASSERT_NE(handle, INVALID_FILE_HANDLE);
    EXPECT_EQ(WriteFileHandle(handle, "abc", 3), 3);
    EXPECT_TRUE(FlushFileHandle(handle));
    EXPECT_TRUE(CloseFileHandle(handle));
    EXPECT_FALSE(QFile::exists(temporary));
}

TEST_F(ServerFilesTest, DeleteFolderTree)
{
    const QString tree = path(QStringLiteral("tree"));
    const QString outside = path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/sub/deeper")));
    ASSERT_TRUE(QDir().mkpath(outside));
    touch(tree + QStringLiteral("/a.tmp"));
    touch(tree + QStringLiteral("/keep.dat"));
    touch(tree + QStringLiteral("/sub/deeper/b.dat"));
    touch(tree + QStringLiteral("/sub/readonly.dat"));
    // Neither the missing write permission here nor the link below may stop the deletion, and the
    // link itself has to go without its target being emptied.
    ASSERT_EQ(::chmod(QFile::encodeName(tree + QStringLiteral("/sub/readonly.dat")).constData(), 0444), 0);
    touch(outside + QStringLiteral("/precious.dat"));
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/sub/link")));

    // A mask deletes the matching files and leaves the folder.
    EXPECT_TRUE(DeleteFolderTree(tree + QStringLiteral("/*.tmp"), false, true, {}, false));
    EXPECT_FALSE(QFile::exists(tree + QStringLiteral("/a.tmp")));
    EXPECT_TRUE(QFile::exists(tree + QStringLiteral("/keep.dat")));

    // A callback that refuses keeps the folder and fails the whole call.
    QStringList offered;
    EXPECT_FALSE(DeleteFolderTree(tree, true, false, [&](const QString &f) { offered << f; return false; }, true));
    EXPECT_EQ(offered, QStringList{tree});
    EXPECT_TRUE(QDir(tree).exists());

    EXPECT_TRUE(DeleteFolderTree(tree, true, true, {}, true));
    EXPECT_FALSE(QDir(tree).exists());
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/precious.dat")));

    // Without recursion a sub-folder keeps the folder in place.
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/sub")));
    EXPECT_FALSE(DeleteFolderTree(tree, true, true, {}, false));
    EXPECT_TRUE(QDir(tree).exists());
}

TEST_F(ServerFilesTest, ClientPathsStayInTheirFolder)
{
    const QString base = path(QStringLiteral("IMAGE"));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/sub")));
    // Three links: up leads out to the folder above the base, dangling to a target outside that
    // does not exist, inside to a folder within the base.
    ASSERT_TRUE(QFile::link(m_dir.path(), base + QStringLiteral("/up")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nowhere/x")), base + QStringLiteral("/dangling")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/sub"), base + QStringLiteral("/inside")));

    struct Accepted {
        QString client, resolved;
    };
    // Backslashes count as separators, and . and doubled slashes drop out. Folders not made yet
    // are allowed. The link inside stays in the result by its own name, as it leads within the
    // base; two dots amid a name are no step up, and an empty path is the base.
    const Accepted accepted[] = {
        {QStringLiteral("a.jpg"), base + QStringLiteral("/a.jpg")},
        {QStringLiteral("sub\\a.jpg"), base + QStringLiteral("/sub/a.jpg")},
        {QStringLiteral("./sub//new/a.jpg"), base + QStringLiteral("/sub/new/a.jpg")},
        {QStringLiteral("inside/a.jpg"), base + QStringLiteral("/inside/a.jpg")},
        {QStringLiteral("a..b.jpg"), base + QStringLiteral("/a..b.jpg")},
        {QString(), base},
    };
    for (const Accepted &c : accepted)
        EXPECT_EQ(ResolveClientPath(base, c.client), c.resolved) << qPrintable(c.client);
    EXPECT_EQ(ResolveClientPath(base + u'/', QStringLiteral("a.jpg")), base + QStringLiteral("/a.jpg"));

    // A .. part is refused even in sub/.., which would end in the base itself. Absolute paths,
    // drive letters and a NUL are refused as well, and so are links that lead out, whether or not
    // their target exists.
    const QString refused[] = {
        QStringLiteral(".."),
        QStringLiteral("../x.jpg"),
        QStringLiteral("..\\x.jpg"),
        QStringLiteral("sub/../../x.jpg"),
        QStringLiteral("sub/.."),
        QStringLiteral("/etc/passwd"),
        QStringLiteral("\\etc\\passwd"),
        QStringLiteral("C:\\x.jpg"),
        QStringLiteral("c:x.jpg"),
        QStringLiteral("a") + QChar(0) + QStringLiteral(".jpg"),
        QStringLiteral("up/a.jpg"),
        QStringLiteral("up"),
        QStringLiteral("dangling"),
    };
    for (const QString &client : refused)
    {
        try {
            const QString resolved = ResolveClientPath(base, client);
            ADD_FAILURE() << "accepted " << qPrintable(client) << " as " << qPrintable(resolved);
        } catch (const QOV_SERVEREngineError &e) {
            EXPECT_EQ(e.ErrorCode(), ERR_FILE_IN_USE);
            EXPECT_TRUE(e.ErrorText().startsWith(QStringLiteral("拒绝访问"))) << qPrintable(e.ErrorText());
            EXPECT_FALSE(e.ErrorText().contains(QChar(0)));
        }
    }
}
