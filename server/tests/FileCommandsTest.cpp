/*
 * Sends a data server its file commands over the wire protocol and checks both the reply and what
 * is then on the disk under base(). A request is filled by a small lambda or helper; in the reply,
 * code 0 means that the payload can be read, another code that errorText has the message. Rights
 * are rows in RIGHTSITM, while disk figures and protected paths are set on m_context between
 * calls. Steps within a test build on one another: a file uploaded early is listed, moved or
 * deleted later, so their order matters.
 */
#include "foundation/CommandCodes.h"
#include "server/tests/DataServerFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace quendix;

namespace {

// User 7 may open the goods window, which loads the goods pictures.
class FileCommandsTest : public quendix::test::DataServerTest
{
protected:
    // The base class goes first because the ALTER TABLE below needs USERS to exist already.
    void makeUsers() override
    {
        quendix::test::DataServerTest::makeUsers();
        db().ExecuteSql(QStringLiteral("CREATE TABLE RIGHTSITM (USERID integer, ID integer, ITEM_ID integer)"));
        // The default matters to the tests that add users later: they insert USERID and PASSWD
        // only, and the new rows get 0 here.
        db().ExecuteSql(QStringLiteral("ALTER TABLE USERS ADD COLUMN RIGHTNO integer DEFAULT 0"));
        // ITEM_ID -1 is the right to open the window itself, a positive number a single item
        // within it. The backup test relies on the difference: user 8 holds items 1 and 2 of
        // window 72 but no -1 row, and is refused.
        db().ExecuteSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES ($1, 262, -1)"), {Variant(kUser)});
    }

    // Serves the commands whose request is a single path. The text is sent exactly as given, so
    // macros, backslashes, trailing separators and an empty path are left for the server to work
    // out.
    MessageReader pathCall(uint16_t code, const QString &path)
    {
        return call(code, [&](MessageWriter &w) { w.addLongText(path); });
    }

    // The path has to come before the block, as the server reads them in that order. An empty
    // block is a valid upload and makes a file of size 0.
    MessageReader upload(const QString &path, const QByteArray &bytes)
    {
        return call(CMD_UPLOAD_FILE, [&](MessageWriter &w) {
            w.addLongText(path);
            w.addBlock(bytes);
        });
    }

    // Gives the names in a form that can be compared directly. It expects success: a refused
    // listing fails the test here, so tests that want a refusal send CMD_LIST_FILES themselves.
    QStringList list(const QString &folder, bool withFolder, const QString &mask)
    {
        MessageReader r = call(CMD_LIST_FILES, [&](MessageWriter &w) {
            w.addLongText(folder);
            w.addByte(withFolder ? 1 : 0);
            w.addShortText(mask);
        });
        // ASSERT_EQ can't be used in a function that returns a value, so the failure is recorded
        // here and the next check keeps an error reply from being read as a list of names.
        EXPECT_EQ(r.code(), 0) << errorText(r).toStdString();
        if (r.code() != 0)
            return {};
        // Skipping empty parts makes an empty reply an empty list, not a list with one empty name,
        // and ignores a line break after the last name.
        QStringList names = r.readLongText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Removes the two dot entries should the mask "*" bring them in. The match is on the whole
        // text, so with withFolder set an entry such as "{TEMP}/." would stay.
        names.removeAll(QStringLiteral("."));
        names.removeAll(QStringLiteral(".."));
        // Makes the result independent of the order in which the disk gives the names. The sort is
        // case-sensitive, so expected lists must have capitals before small letters.
        names.sort();
        return names;
    }

    // Takes a path on the disk, not one with a macro. The marker keeps a missing file apart from
    // an empty one: without it, the check that b.dat is still there and empty after a refused
    // rename would also pass if b.dat were gone.
    QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

} // namespace

TEST_F(FileCommandsTest, FilesUnderAFolderMacro)
{
    // The length is given because the text holds a zero byte: 7 + 1 + 5 = 13. Without it the array
    // would end after "picture", and the test would not show that binary content survives both
    // ways.
    const QByteArray bytes("picture\0bytes", 13);
    ASSERT_EQ(upload(QStringLiteral("{TEMP}\\a.Dat"), bytes).code(), 0);
    ASSERT_EQ(upload(QStringLiteral("{temp}/b.dat"), QByteArray()).code(), 0); // macros ignore case
    ASSERT_EQ(upload(QStringLiteral("{TEMP}/c.txt"), "c").code(), 0);
    EXPECT_EQ(fileBytes(base() + QStringLiteral("/TEMP/a.Dat")), bytes);
    EXPECT_EQ(QFileInfo(base() + QStringLiteral("/TEMP/b.dat")).size(), 0);
    // An upload over a file replaces it whole.
    ASSERT_EQ(upload(QStringLiteral("{TEMP}/c.txt"), "new").code(), 0);
    EXPECT_EQ(fileBytes(base() + QStringLiteral("/TEMP/c.txt")), QByteArray("new"));
    // a.Dat, b.dat and c.txt make three, although c.txt was uploaded twice: replacing a file must
    // leave no second or temporary copy beside it.
    EXPECT_EQ(QDir(base() + QStringLiteral("/TEMP")).entryList(QDir::Files).size(), 3);

    MessageReader down = pathCall(CMD_DOWNLOAD_FILE, QStringLiteral("{TEMP}\\a.Dat"));
    ASSERT_EQ(down.code(), 0);
    EXPECT_EQ(down.readBlock(), bytes);
    MessageReader missing = pathCall(CMD_DOWNLOAD_FILE, QStringLiteral("{TEMP}/none"));
    EXPECT_EQ(missing.code(), ERR_SERVER_EXCEPTION);
    // The message repeats the path as the client sent it, macro included, and not the place on the
    // disk it stands for.
    EXPECT_EQ(errorText(missing), QStringLiteral("对不起，您要下载的文件不存在{TEMP}/none"));

    MessageReader there = pathCall(CMD_FILE_EXISTS, QStringLiteral("{TEMP}/c.txt"));
    ASSERT_EQ(there.code(), 0);
    EXPECT_EQ(there.readByte(), 1);
    MessageReader gone = pathCall(CMD_FILE_EXISTS, QStringLiteral("{TEMP}/zz"));
    // A missing file is a normal answer here, code 0 with byte 0, unlike the download above, where
    // it is an error.
    ASSERT_EQ(gone.code(), 0);
    EXPECT_EQ(gone.readByte(), 0);

    // The mask ignores case, so "*.dat" finds a.Dat as well.
    EXPECT_EQ(list(QStringLiteral("{TEMP}"), false, QStringLiteral("*.dat")),
              QStringList({QStringLiteral("a.Dat"), QStringLiteral("b.dat")}));
    // With the folder asked for, each name carries the folder text of the request, so the line can
    // be sent back as a path.
    EXPECT_EQ(list(QStringLiteral("{TEMP}"), true, QStringLiteral("*.txt")), QStringList{QStringLiteral("{TEMP}/c.txt")});
    // A folder that doesn't exist gives an empty list and no error; an error code would fail the
    // check inside list().
    EXPECT_TRUE(list(QStringLiteral("{TEMP}/nofolder"), false, QStringLiteral("*")).isEmpty());

    ASSERT_EQ(call(CMD_RENAME_FILE, [](MessageWriter &w) {
                  w.addLongText(QStringLiteral("{TEMP}/c.txt"));
                  // A rename may also move a file from one server folder to another. Writing into
                  // {IMAGE} needs the right that makeUsers gave this user.
                  w.addLongText(QStringLiteral("{IMAGE}/c2.txt"));
              }).code(), 0);
    EXPECT_EQ(fileBytes(base() + QStringLiteral("/IMAGE/c2.txt")), QByteArray("new"));
    MessageReader again = call(CMD_RENAME_FILE, [](MessageWriter &w) {
        w.addLongText(QStringLiteral("{TEMP}/c.txt"));
        w.addLongText(QStringLiteral("{TEMP}/d.txt"));
    });
    EXPECT_EQ(again.code(), ERR_SERVER_EXCEPTION); // a failed rename is no success
    // Unlike an upload, a rename does not replace an existing target. The source a.Dat is there,
    // so the target is what makes it fail, and b.dat must still be empty afterwards.
    MessageReader over = call(CMD_RENAME_FILE, [](MessageWriter &w) {
        w.addLongText(QStringLiteral("{TEMP}/a.Dat"));
        w.addLongText(QStringLiteral("{TEMP}/b.dat"));
    });
    EXPECT_EQ(over.code(), ERR_SERVER_EXCEPTION);
    EXPECT_EQ(fileBytes(base() + QStringLiteral("/TEMP/b.dat")), QByteArray());

    ASSERT_EQ(pathCall(CMD_DELETE_FILE, QStringLiteral("{TEMP}/a.Dat")).code(), 0);
    EXPECT_FALSE(QFile::exists(base() + QStringLiteral("/TEMP/a.Dat")));
    // The command for files refuses a folder, even one that its user may work in.
    EXPECT_EQ(pathCall(CMD_DELETE_FILE, QStringLiteral("{TEMP}")).code(), ERR_SERVER_EXCEPTION);
}

// However many files and work folders a client makes, they leave the disk's
// last free space (64 MB here) to the database and the others: an upload or
// a folder that would take it is refused with its message and leaves
// nothing behind.
TEST_F(FileCommandsTest, UploadsAndWorkFoldersLeaveTheDisksReserveFree)
{
    constexpr qint64 kReserve = qint64(64) << 20;
    m_context.minFreeDiskBytes = kReserve;
    struct Case {
        const char *name;
        qint64 free;
        qsizetype bytes;
        bool stored;
    };
    // The rule is that free space less the file's size must not fall below the reserve. With 65 MB
    // free, last.bin of 1 MB leaves exactly 64 MB and is stored; past.bin is one byte larger and
    // is refused. For full.bin the disk is below the reserve already, so even one byte is too
    // much.
    const Case cases[] = {
        {"room.bin", kReserve + (2 << 20), 1 << 20, true},
        {"last.bin", kReserve + (1 << 20), 1 << 20, true},
        {"past.bin", kReserve + (1 << 20), (1 << 20) + 1, false},
        {"full.bin", kReserve - 1, 1, false},
    };
    for (const Case &c : cases) {
        // Replaces the disk's real figure with a fixed one, so the limits can be tested to the
        // byte. The number is copied into the function, which stays set on m_context after this
        // round of the loop.
        m_context.freeDiskBytes = [free = c.free](const QString &) { return free; };
        const QString shown = QStringLiteral("{TEMP}/") + QString::fromLatin1(c.name);
        MessageReader r = upload(shown, QByteArray(c.bytes, 'x'));
        const QString path = base() + QStringLiteral("/TEMP/") + QString::fromLatin1(c.name);
        if (c.stored) {
            EXPECT_EQ(r.code(), 0) << c.name << ": " << errorText(r).toStdString();
            EXPECT_EQ(QFileInfo(path).size(), c.bytes) << c.name;
        } else {
            EXPECT_NE(r.code(), 0) << c.name;
            EXPECT_EQ(errorText(r).toStdString(),
                      "对不起，服务器磁盘的剩余空间不足64MB，不能上传文件" + shown.toStdString() + "，请通知系统管理员")
                << c.name;
            // A refused upload must not leave an empty or partly written file either.
            EXPECT_FALSE(QFileInfo::exists(path)) << c.name;
        }
    }
    // A work folder takes a block of the disk too: TEMP_0 fits, TEMP_1 not.
    for (const auto &[free, folder] : {std::pair{kReserve + 4096, "TEMP_0"}, {kReserve + 4095, "TEMP_1"}}) {
        // The capture is written out because a structured binding can't be captured by its plain
        // name before C++20.
        m_context.freeDiskBytes = [free = free](const QString &) { return free; };
        MessageReader r = pathCall(CMD_CREATE_TEMP_FOLDER, QStringLiteral("{TEMP}"));
        const bool made = QDir(base() + QStringLiteral("/TEMP/") + QLatin1StringView(folder)).exists();
        if (free >= kReserve + 4096) {
            EXPECT_EQ(r.code(), 0) << errorText(r).toStdString();
            EXPECT_TRUE(made);
        } else {
            EXPECT_EQ(errorText(r).toStdString(),
                      "对不起，服务器磁盘的剩余空间不足64MB，不能在{TEMP}中创建文件夹，请通知系统管理员");
            EXPECT_FALSE(made);
        }
    }
    // On the engine's own disk a file leaves twice the reserve, so that the
    // sessions' saves still have theirs once a clerk's uploads stop.
    m_context.engineDataFolder = base();
    // With base() as the engine's folder, {TEMP} lies on the engine's disk and the limit becomes 2
    // * 64 = 128 MB, the figure that the message then names. A file of 1024 bytes with 1024 to
    // spare leaves exactly that; with 1023 it is one byte short.
    for (const auto &[free, name] : {std::pair{2 * kReserve + 1024, "engine0.bin"}, {2 * kReserve + 1023, "engine1.bin"}}) {
        m_context.freeDiskBytes = [free = free](const QString &) { return free; };
        const QString shown = QStringLiteral("{TEMP}/") + QLatin1StringView(name);
        MessageReader r = upload(shown, QByteArray(1024, 'x'));
        if (free >= 2 * kReserve + 1024)
            EXPECT_EQ(r.code(), 0) << errorText(r).toStdString();
        else
            EXPECT_EQ(errorText(r).toStdString(),
                      "对不起，服务器磁盘的剩余空间不足128MB，不能上传文件" + shown.toStdString() + "，请通知系统管理员");
        EXPECT_EQ(QFileInfo::exists(base() + QStringLiteral("/TEMP/") + QLatin1StringView(name)),
                  free >= 2 * kReserve + 1024);
    }
    m_context.engineDataFolder.clear();
    // Takes the fixed figure away again. The reserve is then set to 0, so the last upload does not
    // depend on the test machine having 64 MB to spare.
    m_context.freeDiskBytes = nullptr;
    // The real disk's figure: the test's own folder has room for a small file.
    m_context.minFreeDiskBytes = 0;
    EXPECT_EQ(upload(QStringLiteral("{TEMP}/small.bin"), "x").code(), 0);
}

TEST_F(FileCommandsTest, WorkFoldersAreNumberedAndDeletable)
{
    // The first two numbers are taken by hand, so the command has to pass over folders it did not
    // make itself and arrive at TEMP_2.
    ASSERT_TRUE(QDir(base()).mkpath(QStringLiteral("TEMP/TEMP_0")));
    ASSERT_TRUE(QDir(base()).mkpath(QStringLiteral("TEMP/TEMP_1")));
    MessageReader made = pathCall(CMD_CREATE_TEMP_FOLDER, QStringLiteral("{TEMP}"));
    ASSERT_EQ(made.code(), 0) << errorText(made).toStdString();
    // The reply names the new folder with the macro of the request, ready to be used in the next
    // command.
    EXPECT_EQ(made.readLongText(), QStringLiteral("{TEMP}/TEMP_2"));
    ASSERT_TRUE(QDir(base() + QStringLiteral("/TEMP/TEMP_2")).exists());

    // A file and a subfolder go in first, so that deleting TEMP_2 has to remove a folder with
    // content and not just an empty one.
    ASSERT_EQ(upload(QStringLiteral("{TEMP}/TEMP_2/work.bin"), "x").code(), 0);
    ASSERT_TRUE(QDir(base()).mkpath(QStringLiteral("TEMP/TEMP_2/sub")));
    ASSERT_EQ(pathCall(CMD_DELETE_FOLDER, QStringLiteral("{TEMP}/TEMP_2")).code(), 0);
    EXPECT_FALSE(QDir(base() + QStringLiteral("/TEMP/TEMP_2")).exists());
    // A server folder itself is never deleted ({IMAGE} is not even a
    // temporary one: only the supervisor may try).
    for (const char *root : {"{TEMP}", "{TEMP}/", "{IMAGE}/."}) {
        // A slash or "/." at the end still names the same folder, so the refusal can't depend on
        // the text being the bare macro.
        EXPECT_NE(pathCall(CMD_DELETE_FOLDER, QString::fromLatin1(root)).code(), 0) << root;
    }
    // TEMP_1 is looked at last: neither deleting its neighbour nor the refused calls on {TEMP} may
    // have touched it.
    EXPECT_TRUE(QDir(base() + QStringLiteral("/TEMP/TEMP_1")).exists());
    EXPECT_TRUE(QDir(base() + QStringLiteral("/IMAGE")).exists());
}

TEST_F(FileCommandsTest, TheClustersFilesAreOutOfReachWhereverAMacroPoints)
{
    // A database folder set to where the cluster keeps its files, and a
    // link elsewhere in the base folder that points into them.
    m_context.protectedFolders = {base() + QStringLiteral("/DATA/cluster")};
    ASSERT_TRUE(QDir().mkpath(base() + QStringLiteral("/DATA/cluster")));
    {
        QFile f(base() + QStringLiteral("/DATA/cluster/PG_VERSION"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("15");
    }
    ASSERT_TRUE(QFile::link(base() + QStringLiteral("/DATA/cluster"), base() + QStringLiteral("/IMAGE/db")));
    // These are different spellings of a few places: the cluster's folder, a file in it, the DATA
    // folder that holds it, and the same through the link IMAGE/db. The empty path at the end is
    // the base folder, which holds them all.
    const QString paths[] = {
        QStringLiteral("{DATABASE_PATH}/cluster/PG_VERSION"),
        QStringLiteral("{DATABASE_PATH}/cluster"),
        QStringLiteral("{DATABASE_PATH}"),
        QStringLiteral("DATA/cluster/PG_VERSION"),
        QStringLiteral("DATA\\cluster\\PG_VERSION"),
        QStringLiteral("DATA/./cluster/PG_VERSION"),
        QStringLiteral("./DATA/cluster"),
        QStringLiteral("DATA"),
        QStringLiteral("IMAGE/db/PG_VERSION"),
        QStringLiteral("IMAGE/db"),
        QString(),
    };
    for (const QString &path : paths) {
        const std::string shown = path.toStdString();
        // A folder such as DATA may be refused for another reason than a file within the cluster,
        // so the loop asks only for a code other than 0.
        EXPECT_NE(upload(path, "x").code(), 0) << shown;
        EXPECT_NE(pathCall(CMD_DOWNLOAD_FILE, path).code(), 0) << shown;
        EXPECT_NE(pathCall(CMD_DELETE_FOLDER, path).code(), 0) << shown;
        EXPECT_NE(call(CMD_RENAME_FILE, [&](MessageWriter &w) {
                      w.addLongText(path);
                      w.addLongText(QStringLiteral("{TEMP}/moved"));
                  }).code(), 0) << shown;
    }
    // DATA itself is left out of these refusals, because listing the folder above the cluster is
    // allowed, as shown further down.
    for (const QString &folder : {QStringLiteral("DATA/cluster"), QStringLiteral("IMAGE/db"), QStringLiteral("{DATABASE_PATH}/cluster")}) {
        MessageReader listed = call(CMD_LIST_FILES, [&](MessageWriter &w) {
            w.addLongText(folder);
            w.addByte(0);
            w.addShortText(QStringLiteral("*"));
        });
        EXPECT_NE(listed.code(), 0) << folder.toStdString();
    }
    // The codes alone would not show a command that did its work and then reported an error, so
    // the file's content and the target of the renames are checked as well.
    EXPECT_EQ(fileBytes(base() + QStringLiteral("/DATA/cluster/PG_VERSION")), QByteArray("15"));
    EXPECT_FALSE(QFileInfo::exists(base() + QStringLiteral("/TEMP/moved")));
    // Beside the cluster's files everything works; a folder holding them
    // may be listed, names only.
    EXPECT_EQ(upload(QStringLiteral("{DATABASE_PATH}/notes.txt"), "ok").code(), 0);
    EXPECT_EQ(list(QStringLiteral("DATA"), false, QStringLiteral("*")),
              QStringList({QStringLiteral("cluster"), QStringLiteral("notes.txt")}));
    m_context.protectedFolders.clear();
}

TEST_F(FileCommandsTest, PathsWithoutAMacroAreUnderTheBaseFolder)
{
    // Uploading into the backups takes the right to restore them (or make
    // them); fetching one only the right to make one; listing them the
    // backup window's.
    db().ExecuteSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES ($1, 72, 2), ($1, 72, -1)"), {Variant(kUser)});
    const QByteArray bytes("backup bytes");
    ASSERT_EQ(upload(QStringLiteral("BACKUP\\Month.Dat"), bytes).code(), 0);
    ASSERT_EQ(upload(QStringLiteral("{BACKUP}/Year.DAT"), "y").code(), 0);
    ASSERT_EQ(upload(QStringLiteral("{BACKUP}/notes.txt"), "n").code(), 0);
    ASSERT_EQ(upload(QStringLiteral("top.Dat"), "t").code(), 0);
    EXPECT_EQ(fileBytes(base() + QStringLiteral("/BACKUP/Month.Dat")), bytes);

    // With withFolder set, a slash is added only where the folder text needs one: "BACKUP" gives
    // "BACKUP/Month.Dat", "BACKUP\" keeps its own separator, and an empty folder adds nothing, so
    // the name is "top.Dat" and not "/top.Dat". The mask "B*" shows that folders are listed along
    // with files.
    struct Case {
        const char *folder;
        bool withFolder;
        const char *mask;
        QStringList names;
    } cases[] = {
        {"BACKUP", false, "*.Dat", {QStringLiteral("Month.Dat"), QStringLiteral("Year.DAT")}},
        {"BACKUP", true, "M*", {QStringLiteral("BACKUP/Month.Dat")}},
        {"BACKUP\\", true, "M*", {QStringLiteral("BACKUP\\Month.Dat")}},
        {"", false, "*.dat", {QStringLiteral("top.Dat")}},
        {"", true, "*.dat", {QStringLiteral("top.Dat")}},
        {"", false, "B*", {QStringLiteral("BACKUP")}},
        {"NOSUCH", false, "*", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(list(QString::fromLatin1(c.folder), c.withFolder, QString::fromLatin1(c.mask)), c.names)
            << c.folder << " " << c.mask;
    }

    // A listed line goes back as it came (a backup needs the backup right).
    MessageReader refused = pathCall(CMD_DOWNLOAD_FILE, QStringLiteral("BACKUP/Month.Dat"));
    EXPECT_EQ(refused.code(), ERR_SECURITY_CHECK);
    // The test makes no new login after this, so the right has to count from the next command on.
    db().ExecuteSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES ($1, 72, 1)"), {Variant(kUser)});
    MessageReader down = pathCall(CMD_DOWNLOAD_FILE, QStringLiteral("BACKUP/Month.Dat"));
    ASSERT_EQ(down.code(), 0) << errorText(down).toStdString();
    EXPECT_EQ(down.readBlock(), bytes);
    MessageReader there = pathCall(CMD_FILE_EXISTS, QStringLiteral("top.Dat"));
    ASSERT_EQ(there.code(), 0);
    EXPECT_EQ(there.readByte(), 1);

    // An empty path means the base folder. The name comes back without a leading slash, since a
    // path that starts with one is refused.
    MessageReader made = pathCall(CMD_CREATE_TEMP_FOLDER, QString());
    ASSERT_EQ(made.code(), 0) << errorText(made).toStdString();
    EXPECT_EQ(made.readLongText(), QStringLiteral("TEMP_0"));
    ASSERT_EQ(pathCall(CMD_DELETE_FOLDER, QStringLiteral("TEMP_0")).code(), 0);
    EXPECT_FALSE(QFileInfo::exists(base() + QStringLiteral("/TEMP_0")));

    ASSERT_EQ(call(CMD_RENAME_FILE, [](MessageWriter &w) {
                  w.addLongText(QStringLiteral("top.Dat"));
                  w.addLongText(QStringLiteral("{TEMP}/top.Dat"));
              }).code(), 0);
    EXPECT_EQ(fileBytes(base() + QStringLiteral("/TEMP/top.Dat")), QByteArray("t"));
    ASSERT_EQ(pathCall(CMD_DELETE_FILE, QStringLiteral("BACKUP/notes.txt")).code(), 0);
    EXPECT_FALSE(QFileInfo::exists(base() + QStringLiteral("/BACKUP/notes.txt")));

    // The base folder and the server's folders in it stay.
    for (const char *folder : {"", ".", "BACKUP", "TEMP/"}) {
        EXPECT_NE(pathCall(CMD_DELETE_FOLDER, QString::fromLatin1(folder)).code(), 0) << folder;
        EXPECT_NE(call(CMD_RENAME_FILE, [&](MessageWriter &w) {
                      w.addLongText(QString::fromLatin1(folder));
                      w.addLongText(QStringLiteral("{TEMP}/moved"));
                  }).code(), 0) << folder;
    }
    EXPECT_TRUE(QDir(base() + QStringLiteral("/BACKUP")).exists());
}

// The backups' names are listed only to whoever may open the backup
// window, user 1 always, however the folder is named; other folders to all.
TEST_F(FileCommandsTest, TheBackupsAreListedOnlyToWhoMayOpenTheBackupWindow)
{
    // The link gives the backups a second name that says nothing of BACKUP, so the check has to go
    // by where a folder leads and not by its text.
    ASSERT_TRUE(QFile::link(base() + QStringLiteral("/BACKUP"), base() + QStringLiteral("/old")));
    db().ExecuteSql(QStringLiteral("INSERT INTO USERS (USERID, PASSWD) VALUES (1, ''), (8, '')"));
    for (int32_t user : {1, 8})
        passwordStore()->SetHash(user, PasswordHash::hash(QStringLiteral("secret")));
    db().ExecuteSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES (8, 72, 1), (8, 72, 2)"));
    // Opening and closing is enough: the file stays empty, as only its name is asked for.
    QFile backup(base() + QStringLiteral("/BACKUP/Month.DAT"));
    ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
    backup.close();
    // Each client is a connection of its own, so users 1 and 8 stay logged in beside the fixture's
    // user 7, who is meant wherever nullptr is passed below.
    quendix::test::WireTestClient one(m_listener->port());
    ASSERT_EQ(one.login(true, 1, QStringLiteral("secret")).code(), 0);
    quendix::test::WireTestClient items(m_listener->port());
    ASSERT_EQ(items.login(true, 8, QStringLiteral("secret")).code(), 0);

    // Turns either outcome into one text, the names or the code followed by the message, so a
    // single comparison covers both. The trimming drops the line break at the end of the list.
    const auto listed = [&](const QString &folder, quendix::test::WireTestClient *client) {
        MessageReader r = call(
            CMD_LIST_FILES,
            [&](MessageWriter &w) {
                w.addLongText(folder);
                w.addByte(0);
                w.addShortText(QStringLiteral("*.DAT"));
            },
            client);
        return r.code() == 0 ? r.readLongText().trimmed() : QString::number(r.code()) + u' ' + errorText(r);
    };
    // Whether a name is there tells the names one by one.
    const auto exists = [&](const QString &folder, quendix::test::WireTestClient *client) {
        MessageReader r = call(
            CMD_FILE_EXISTS, [&](MessageWriter &w) { w.addLongText(folder + QStringLiteral("/Month.DAT")); }, client);
        return r.code() == 0 ? QString::number(r.readByte()) : QString::number(r.code()) + u' ' + errorText(r);
    };
    const QString refused =
        QString::number(ERR_SECURITY_CHECK) + QStringLiteral(" 对不起，您没有执行“备份与恢复”的权限");
    // User 7 holds no right of the backup window, 8 its items but not the
    // window itself.
    for (const char *folder : {"{BACKUP}", "{backup}\\", "BACKUP", "./BACKUP/", "old"}) {
        const QString f = QString::fromLatin1(folder);
        EXPECT_EQ(listed(f, nullptr), refused) << folder;
        EXPECT_EQ(listed(f, &items), refused) << folder;
        EXPECT_EQ(listed(f, &one), QStringLiteral("Month.DAT")) << folder;
        EXPECT_EQ(exists(f, nullptr), refused) << folder;
        EXPECT_EQ(exists(f, &items), refused) << folder;
        EXPECT_EQ(exists(f, &one), QStringLiteral("1")) << folder;
    }
    // {TEMP} has no file that fits the mask, so success gives an empty text, while a refusal would
    // begin with its code.
    EXPECT_EQ(listed(QStringLiteral("{TEMP}"), nullptr), QString());

    db().ExecuteSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES ($1, 72, -1)"), {Variant(kUser)});
    EXPECT_EQ(listed(QStringLiteral("{BACKUP}"), nullptr), QStringLiteral("Month.DAT"));
}

TEST_F(FileCommandsTest, PathsOutsideTheFoldersAreRefused)
{
    // A file beside the folders, a link inside TEMP that points at it, and
    // a link in the base folder that leaves it.
    const QString outside = base() + QStringLiteral("/outside.txt");
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    // Lies outside base() altogether, and is removed with its content when the test ends. It must
    // live until then, because secret.txt is read again after the loops.
    QTemporaryDir beyond;
    ASSERT_TRUE(beyond.isValid());
    const QString secret = beyond.filePath(QStringLiteral("secret.txt"));
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    ASSERT_TRUE(QFile::link(base(), base() + QStringLiteral("/TEMP/link")));
    ASSERT_TRUE(QFile::link(beyond.path(), base() + QStringLiteral("/away")));
    ASSERT_EQ(upload(QStringLiteral("{TEMP}/inside.txt"), "inside").code(), 0);
    // Some paths climb out with "..", some are absolute or start at a root or a drive, and some
    // look harmless but pass through a link. {TEMP}/link leads to the base folder, which is
    // already too far: a path with a macro must stay within that macro's folder. away/secret.txt
    // has no macro and leaves the base folder itself.
    const QString paths[] = {
        QStringLiteral("{TEMP}/../outside.txt"),
        QStringLiteral("{TEMP}\\..\\outside.txt"),
        QStringLiteral("{TEMP}/link/outside.txt"),
        outside,
        secret,
        QStringLiteral("/outside.txt"),
        QStringLiteral("\\outside.txt"),
        QStringLiteral("C:\\outside.txt"),
        QStringLiteral("../outside.txt"),
        QStringLiteral("TEMP/../../outside.txt"),
        QStringLiteral("away/secret.txt"),
    };
    for (const QString &path : paths) {
        const std::string shown = path.toStdString();
        // An answer of 0 in the payload would not do: the command must fail, or its reply would
        // tell whether a file exists in a place the client can't reach.
        EXPECT_NE(pathCall(CMD_FILE_EXISTS, path).code(), 0) << shown;
        EXPECT_NE(pathCall(CMD_DOWNLOAD_FILE, path).code(), 0) << shown;
        EXPECT_NE(upload(path, "overwritten").code(), 0) << shown;
        EXPECT_NE(pathCall(CMD_DELETE_FILE, path).code(), 0) << shown;
        EXPECT_NE(pathCall(CMD_DELETE_FOLDER, path).code(), 0) << shown;
        EXPECT_NE(pathCall(CMD_CREATE_TEMP_FOLDER, path).code(), 0) << shown;
        EXPECT_NE(call(CMD_RENAME_FILE, [&](MessageWriter &w) {
                      w.addLongText(path);
                      w.addLongText(QStringLiteral("{TEMP}/moved.txt"));
                  }).code(), 0) << shown;
        // Here the target is the path under test. inside.txt must survive each round, or the later
        // renames would fail merely for lack of a source; its content is checked at the end.
        EXPECT_NE(call(CMD_RENAME_FILE, [&](MessageWriter &w) {
                      w.addLongText(QStringLiteral("{TEMP}/inside.txt"));
                      w.addLongText(path);
                  }).code(), 0) << shown;
    }
    for (const QString &folder : {QStringLiteral("{TEMP}/.."), QStringLiteral("{TEMP}/link"), base(), QStringLiteral(".."),
                                  QStringLiteral("away")}) {
        MessageReader listed = call(CMD_LIST_FILES, [&](MessageWriter &w) {
            w.addLongText(folder);
            w.addByte(0);
            w.addShortText(QStringLiteral("*"));
        });
        EXPECT_NE(listed.code(), 0) << folder.toStdString();
    }
    // The folder is allowed, but the mask carries a path of its own. It may only match names
    // within the folder.
    MessageReader mask = call(CMD_LIST_FILES, [](MessageWriter &w) {
        w.addLongText(QStringLiteral("{TEMP}"));
        w.addByte(0);
        w.addShortText(QStringLiteral("../*"));
    });
    EXPECT_EQ(mask.code(), ERR_SERVER_EXCEPTION);
    EXPECT_EQ(fileBytes(outside), QByteArray("keep"));
    EXPECT_EQ(fileBytes(secret), QByteArray("keep"));
    // The link itself must still be there, so the deletes that went through it removed neither its
    // target nor the link.
    EXPECT_TRUE(QFileInfo(base() + QStringLiteral("/TEMP/link")).isSymLink());
    EXPECT_FALSE(QFile::exists(base() + QStringLiteral("/TEMP/moved.txt")));
    EXPECT_EQ(fileBytes(base() + QStringLiteral("/TEMP/inside.txt")), QByteArray("inside"));
}

TEST_F(FileCommandsTest, TheServersOwnFilesAreOutOfReach)
{
    const QString log = base() + QStringLiteral("/QOV_SERVER.LOG");
    const QString lock = base() + QStringLiteral("/QOV_SERVER.lock");
    const QString settings = base() + QStringLiteral("/IMAGE/conf/QUENDIX.INI");
    ASSERT_TRUE(QDir().mkpath(base() + QStringLiteral("/IMAGE/conf")));
    for (const QString &file : {log, lock, settings}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    m_context.protectedFiles = {log, lock, settings};
    // The rule protects files, not spellings, so each is reached in another way: by plain name,
    // with "./", through the macro and with backslashes.
    const QString paths[] = {
        QStringLiteral("QOV_SERVER.LOG"),
        QStringLiteral("./QOV_SERVER.lock"),
        QStringLiteral("{IMAGE}/conf/QUENDIX.INI"),
        QStringLiteral("IMAGE\\conf\\QUENDIX.INI"),
    };
    for (const QString &path : paths) {
        const std::string shown = path.toStdString();
        EXPECT_NE(upload(path, "x").code(), 0) << shown;
        EXPECT_NE(pathCall(CMD_DOWNLOAD_FILE, path).code(), 0) << shown;
        EXPECT_NE(pathCall(CMD_DELETE_FILE, path).code(), 0) << shown;
        EXPECT_NE(call(CMD_RENAME_FILE,
                       [&](MessageWriter &w) {
                           w.addLongText(path);
                           w.addLongText(QStringLiteral("{TEMP}/moved"));
                       })
                      .code(),
                  0)
            << shown;
        EXPECT_NE(call(CMD_RENAME_FILE,
                       [&](MessageWriter &w) {
                           w.addLongText(QStringLiteral("{TEMP}"));
                           w.addLongText(path);
                       })
                      .code(),
                  0)
            << shown;
    }
    // Nor the folder that holds one.
    EXPECT_NE(call(CMD_RENAME_FILE,
                   [&](MessageWriter &w) {
                       // Moving conf would carry QUENDIX.INI along to {TEMP}/conf, a place that
                       // protectedFiles does not name.
                       w.addLongText(QStringLiteral("{IMAGE}/conf"));
                       w.addLongText(QStringLiteral("{TEMP}/conf"));
                   })
                  .code(),
              0);
    for (const QString &file : {log, lock, settings})
        EXPECT_EQ(fileBytes(file), QByteArray("kept")) << file.toStdString();
    // The folders beside them stay as reachable as before.
    EXPECT_EQ(upload(QStringLiteral("{IMAGE}/conf/other.txt"), "x").code(), 0);
    // Shares all but the ending with the log and the lock file, so the comparison has to take the
    // whole name.
    EXPECT_EQ(upload(QStringLiteral("QOV_SERVER.txt"), "x").code(), 0);
}

TEST_F(FileCommandsTest, OnlyTheSupervisorDeletesFoldersOtherThanTemporaryOnes)
{
    ASSERT_TRUE(QDir().mkpath(base() + QStringLiteral("/IMAGE/goods")));
    ASSERT_TRUE(QDir().mkpath(base() + QStringLiteral("/TEMP/mine")));
    // This user may change the goods pictures, as makeUsers gave that right, yet it does not
    // extend to deleting a folder among them.
    MessageReader refused = pathCall(CMD_DELETE_FOLDER, QStringLiteral("{IMAGE}/goods"));
    EXPECT_EQ(refused.code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(errorText(refused), QStringLiteral("对不起，只有系统管理员才能删除服务器的文件夹"));
    EXPECT_TRUE(QFileInfo(base() + QStringLiteral("/IMAGE/goods")).isDir());
    // The name follows no pattern; this folder counts as temporary because it lies in {TEMP}.
    EXPECT_EQ(pathCall(CMD_DELETE_FOLDER, QStringLiteral("{TEMP}/mine")).code(), 0);
    // The opposite case: the folder lies in {IMAGE}, but it was made as a work folder, so its user
    // may delete it with the path from the reply.
    MessageReader made = pathCall(CMD_CREATE_TEMP_FOLDER, QStringLiteral("{IMAGE}"));
    ASSERT_EQ(made.code(), 0);
    EXPECT_EQ(pathCall(CMD_DELETE_FOLDER, made.readLongText()).code(), 0);
}

// The goods pictures are written only with the right to open the goods
// window that loads them, by whichever path and command; reading them is
// for every window that shows goods.
TEST_F(FileCommandsTest, GoodsPicturesAreWrittenOnlyWithTheGoodsWindowsRight)
{
    // User 8 gets no row in RIGHTSITM, so what it is refused below comes down to the missing
    // right.
    db().ExecuteSql(QStringLiteral("INSERT INTO USERS (USERID, PASSWD) VALUES (8, '')"));
    passwordStore()->SetHash(8, PasswordHash::hash(QStringLiteral("secret")));
    quendix::test::WireTestClient clerk(m_listener->port());
    ASSERT_EQ(clerk.login(true, 8, QStringLiteral("secret")).code(), 0);
    const QString picture = base() + QStringLiteral("/IMAGE/41.JPG");
    ASSERT_EQ(upload(QStringLiteral("{IMAGE}\\41.JPG"), "picture").code(), 0);
    ASSERT_EQ(upload(QStringLiteral("{TEMP}/other.JPG"), "other").code(), 0);

    // This and the next two build the function that fills a request. They keep the bare pointers,
    // which is sound for the string literals in the table because those last as long as the
    // program.
    const auto path = [](const char *p) { return [p](MessageWriter &w) { w.addLongText(QString::fromUtf8(p)); }; };
    const auto content = [](const char *p) {
        return [p](MessageWriter &w) {
            w.addLongText(QString::fromUtf8(p));
            w.addBlock("planted");
        };
    };
    const auto rename = [](const char *from, const char *to) {
        return [from, to](MessageWriter &w) {
            w.addLongText(QString::fromUtf8(from));
            w.addLongText(QString::fromUtf8(to));
        };
    };
    struct Case {
        const char *what;
        uint16_t code;
        std::function<void(MessageWriter &)> fill;
    };
    // The order counts in the second run, where each step takes effect: 42.JPG has to be added
    // before it can be moved away, and 41.JPG is deleted after it was replaced. In the first run
    // 42.JPG does not exist, yet moving it must still give the refusal, so the right is checked
    // before the file is looked for.
    const Case cases[] = {
        {"replacing a picture", CMD_UPLOAD_FILE, content("{IMAGE}\\41.JPG")},
        {"replacing it without the macro", CMD_UPLOAD_FILE, content("IMAGE/41.JPG")},
        {"moving one in", CMD_RENAME_FILE, rename("{TEMP}/other.JPG", "{IMAGE}/43.JPG")},
        {"adding one", CMD_UPLOAD_FILE, content("{IMAGE}/42.JPG")},
        {"moving one away", CMD_RENAME_FILE, rename("{IMAGE}/42.JPG", "{TEMP}/42.JPG")},
        {"deleting one", CMD_DELETE_FILE, path("{IMAGE}/41.JPG")},
        {"a work folder among them", CMD_CREATE_TEMP_FOLDER, path("{IMAGE}")},
    };
    const QString refusal = QStringLiteral("对不起，您没有服装款式设置的权限，不能修改商品图片");
    // Takes in folders as well as files, so a work folder left behind by a refused command would
    // show up too.
    const auto images = [&] {
        return QDir(base() + QStringLiteral("/IMAGE")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    };
    for (const Case &c : cases) {
        MessageWriter w;
        w.reset();
        c.fill(w);
        clerk.send(c.code, w);
        MessageReader r = clerk.reply();
        EXPECT_EQ(r.code(), ERR_SECURITY_CHECK) << c.what;
        EXPECT_EQ(errorText(r), refusal) << c.what;
        // Checked after every command, so a change is reported under the case that made it.
        EXPECT_EQ(fileBytes(picture), QByteArray("picture")) << c.what;
        EXPECT_EQ(images(), QStringList{QStringLiteral("41.JPG")}) << c.what;
    }
    MessageReader shown = call(CMD_DOWNLOAD_FILE, path("{IMAGE}/41.JPG"), &clerk);
    ASSERT_EQ(shown.code(), 0);
    EXPECT_EQ(shown.readBlock(), QByteArray("picture"));

    // The goods window's user does each, as the window does.
    for (const Case &c : cases) {
        // Runs as the fixture's own user, who holds the right, with the same requests as before:
        // the right alone makes the difference.
        MessageReader r = call(c.code, c.fill);
        EXPECT_EQ(r.code(), 0) << c.what << ": " << errorText(r).toStdString();
    }
}
