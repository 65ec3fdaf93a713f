/*
 * Exercises an INI-style settings file through reads, writes and deletes, and often compares the
 * raw bytes afterwards, so that order, comments and blank lines are checked as well as values. The
 * file path and the private flag are state held outside the fixture: it points the path at a
 * temporary folder before each test and resets both afterwards. Numbered sections appear as [1] or
 * [6], and named sections live beside them in the same file.
 */
#include "foundation/SettingsFile.h"

#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>

using namespace quendix;

namespace {

// GoogleTest builds a new fixture object for each test, so each one gets its own temporary folder
// and starts without a settings file.
class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The sub folder does not exist yet, so the first write has to create it.
        m_path = m_dir.filePath(QStringLiteral("sub/QUENDIX.INI"));
        SetSettingsFilePath(m_path);
    }
    void TearDown() override
    {
        // An empty path brings back the default location; without these resets, later tests in the
        // same process would inherit the path and the flag.
        SetSettingsFilePath(QString());
        SetSettingsFilePrivate(false);
    }

    // A failed ASSERT in here leaves only this helper; the calling test runs on.
    void writeRaw(const QByteArray &bytes)
    {
        QFile f(m_path);
        // QFile creates a missing file but not its missing parent folders.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_path).absolutePath()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QByteArray readRaw()
    {
        QFile f(m_path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    unsigned mode()
    {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(m_path).constData(), &st), 0);
        // Keeps the nine permission bits and drops the file type.
        return st.st_mode & 0777;
    }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(SettingsFileTest, MissingFileOrKeyReadsEmpty)
{
    EXPECT_EQ(GetRegValue(QStringLiteral("SERVERPORT"), 6), QString());
    writeRaw("[6]\nOTHER=1\n");
    EXPECT_EQ(GetRegValue(QStringLiteral("SERVERPORT"), 6), QString());
    // OTHER exists, but in section 6; a lookup must not reach into another section.
    EXPECT_EQ(GetRegValue(QStringLiteral("OTHER"), 1), QString());
}

TEST_F(SettingsFileTest, WriteCreatesFolderAndReadsBack)
{
    WriteRegValue(QStringLiteral("服务器地址"), 1, QStringLiteral("192.168.1.5"));
    EXPECT_EQ(GetRegValue(QStringLiteral("服务器地址"), 1), QStringLiteral("192.168.1.5"));
    EXPECT_EQ(readRaw(), QStringLiteral("[1]\n服务器地址=192.168.1.5\n").toUtf8());
}

TEST_F(SettingsFileTest, KeysMatchCaseInsensitivelyAndValuesStayAsWritten)
{
    // Line ends of CR LF and blanks around the equals sign are accepted on reading; the write
    // below turns them into plain newlines and no blanks.
    writeRaw("[1]\r\nServerPort = 8000\r\n");
    EXPECT_EQ(GetRegValue(QStringLiteral("SERVERPORT"), 1), QStringLiteral("8000"));
    // The value itself holds =, ; and quotes: the first = on the line separates key from value,
    // and the rest is stored without escaping.
    WriteRegValue(QStringLiteral("serverport"), 1, QStringLiteral("a=b;\"c\"%"));
    EXPECT_EQ(GetRegValue(QStringLiteral("ServerPort"), 1), QStringLiteral("a=b;\"c\"%"));
    // The key keeps its spelling and place; no second line appears.
    EXPECT_EQ(readRaw(), QByteArray("[1]\nServerPort=a=b;\"c\"%\n"));
}

TEST_F(SettingsFileTest, WriteKeepsOtherSectionsKeysAndOrder)
{
    writeRaw("; machine settings\n[1]\nA=1\nB=2\n\n[6]\nA=server\n");
    // C must land after the last key of section 1 but before the blank line that parts it from
    // [6]. Section 2 is missing, so it is added at the end of the file.
    WriteRegValue(QStringLiteral("C"), 1, QStringLiteral("3"));
    WriteRegValue(QStringLiteral("A"), 6, QStringLiteral("changed"));
    WriteRegValue(QStringLiteral("X"), 2, QStringLiteral("new"));
    EXPECT_EQ(readRaw(), QByteArray("; machine settings\n[1]\nA=1\nB=2\nC=3\n\n[6]\nA=changed\n\n[2]\nX=new\n"));
    EXPECT_EQ(GetRegValue(QStringLiteral("A"), 1), QStringLiteral("1"));
    EXPECT_EQ(GetRegValue(QStringLiteral("A"), 6), QStringLiteral("changed"));
}

TEST_F(SettingsFileTest, RefusesKeysAndValuesThatWouldBreakLines)
{
    WriteRegValue(QStringLiteral("A"), 1, QStringLiteral("1"));
    // The newline in the first value would start a section of its own. The bad keys contain =,
    // look like a section header, or are empty.
    const QString bad[][2] = {
        {QStringLiteral("A"), QStringLiteral("x\n[6]\nSERVERUSERPASS=y")},
        {QStringLiteral("K=V"), QStringLiteral("1")},
        {QStringLiteral("[6]"), QStringLiteral("1")},
        {QString(), QStringLiteral("1")},
    };
    for (const auto &c : bad) {
        EXPECT_THROW(WriteRegValue(c[0], 1, c[1]), Exception) << c[0].toStdString();
    }
    // A refused write must leave the file untouched.
    EXPECT_EQ(readRaw(), QByteArray("[1]\nA=1\n"));
}

TEST_F(SettingsFileTest, UnwritableFileThrowsNamingIt)
{
    WriteRegValue(QStringLiteral("A"), 1, QStringLiteral("1"));
    // Treats the existing settings file as a folder, so the write fails whatever rights the user
    // running the tests has.
    SetSettingsFilePath(m_dir.filePath(QStringLiteral("sub/QUENDIX.INI/inside.ini")));
    try {
        WriteRegValue(QStringLiteral("A"), 1, QStringLiteral("1"));
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("inside.ini"))) << e.what();
    }
}

TEST_F(SettingsFileTest, PrivateFileIsOwnerOnlyAndModeIsKeptOtherwise)
{
    WriteRegValue(QStringLiteral("A"), 1, QStringLiteral("1"));
    // Widened to 0644 by hand, so that the next write shows whether it keeps the mode it finds.
    ASSERT_TRUE(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    WriteRegValue(QStringLiteral("B"), 1, QStringLiteral("2"));
    EXPECT_EQ(mode(), 0644u);

    SetSettingsFilePrivate(true);
    // With the flag on, writing to an existing file has to narrow it from 0644 to 0600, and key B
    // must survive.
    WriteRegValue(QStringLiteral("SERVERUSERPASS"), 6, QStringLiteral("00ff"));
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(GetRegValue(QStringLiteral("B"), 1), QStringLiteral("2"));
}

TEST_F(SettingsFileTest, NamedSectionsHoldListsInFileOrder)
{
    const QString list = QStringLiteral("服务器地址列表");
    EXPECT_TRUE(ReadRegSection(list).isEmpty());
    writeRaw("[1]\nA=1\n");
    // The address serves as key and value alike, so that each entry has a distinct key. The order
    // is deliberately not alphabetical, which would expose a reader that sorts.
    for (const char *address : {"10.0.0.5", "server.local", "192.168.1.9"})
        WriteRegSectionValue(list, QString::fromLatin1(address), QString::fromLatin1(address));
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.5")},
        {QStringLiteral("server.local"), QStringLiteral("server.local")},
        {QStringLiteral("192.168.1.9"), QStringLiteral("192.168.1.9")},
    };
    EXPECT_EQ(ReadRegSection(list), expected);
    EXPECT_EQ(GetRegValue(QStringLiteral("A"), 1), QStringLiteral("1"));
    // A ] in the name would close the section header too early.
    EXPECT_THROW(WriteRegSectionValue(QStringLiteral("a]b"), QStringLiteral("K"), QStringLiteral("V")), Exception);
    EXPECT_THROW(WriteRegSectionValue(QString(), QStringLiteral("K"), QStringLiteral("V")), Exception);
}

TEST_F(SettingsFileTest, KeysAndSectionsAreRemovedKeepingTheRest)
{
    const QByteArray start = "; top\n[1]\nA=1\nB=2\n\n[L]\nx=x\ny=y\n\n[6]\nA=server\n";
    struct Case {
        const char *what;
        std::function<void()> remove;
        QByteArray after;
    };
    // Names match without regard to case, as with key a and section l. A removed section takes one
    // blank line with it: its neighbours stay one blank line apart, and none is left at the end of
    // the file.
    const Case cases[] = {
        {"a key of a numbered section", [] { DeleteRegValue(QStringLiteral("a"), 1); },
         "; top\n[1]\nB=2\n\n[L]\nx=x\ny=y\n\n[6]\nA=server\n"},
        {"a key of a named section", [] { DeleteRegSectionValue(QStringLiteral("l"), QStringLiteral("X")); },
         "; top\n[1]\nA=1\nB=2\n\n[L]\ny=y\n\n[6]\nA=server\n"},
        {"a missing key", [] { DeleteRegValue(QStringLiteral("C"), 6); }, start},
        {"a key of a missing section", [] { DeleteRegValue(QStringLiteral("A"), 2); }, start},
        {"a section in the middle", [] { DeleteRegSection(QStringLiteral("L")); },
         "; top\n[1]\nA=1\nB=2\n\n[6]\nA=server\n"},
        {"the last section", [] { DeleteRegSection(QStringLiteral("6")); },
         "; top\n[1]\nA=1\nB=2\n\n[L]\nx=x\ny=y\n"},
        {"a missing section", [] { DeleteRegSection(QStringLiteral("7")); }, start},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so that no case sees an earlier removal.
        writeRaw(start);
        c.remove();
        EXPECT_EQ(readRaw(), c.after);
    }
    writeRaw(start);
    DeleteRegValue(QStringLiteral("A"), 1);
    EXPECT_EQ(GetRegValue(QStringLiteral("A"), 1), QString());
    EXPECT_EQ(GetRegValue(QStringLiteral("A"), 6), QStringLiteral("server"));
}

TEST(SettingsLocation, FolderRoutines)
{
    // A single trailing separator is removed, either / or \, so /tmp// becomes /tmp/.
    const struct { const char *path; const char *stripped; } cases[] = {
        {"/tmp/", "/tmp"}, {"C:\\temp\\", "C:\\temp"}, {"/tmp", "/tmp"}, {"/tmp//", "/tmp/"}, {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StripTrailingBackslash(QString::fromUtf8(c.path)), QString::fromUtf8(c.stripped)) << c.path;

    SetSettingsFilePath(QStringLiteral("/some/where/QUENDIX.INI"));
    EXPECT_EQ(GetWindowsDir(), QStringLiteral("/some/where"));
    // Drops the override so that the default path can be checked; this test has no fixture to do
    // it.
    SetSettingsFilePath(QString());
    // The test runner gives every test program a settings folder of its own.
    const QString configDir = qEnvironmentVariable("QUENDIX_CONFIG_DIR");
    if (!configDir.isEmpty()) {
        EXPECT_EQ(SettingsFilePath(), configDir + QStringLiteral("/QUENDIX.INI"));
    }
    EXPECT_FALSE(GetTempDir().endsWith(u'/'));
    EXPECT_FALSE(GetLocalComputerName().isEmpty());
}

} // namespace
