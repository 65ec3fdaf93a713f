#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
#include "foundation/Compression.h"
#include "foundation/DataPacket.h"
#include "foundation/RecordStore.h"
#include "server/backup/BackupFile.h"
#include "server/backup/BlockDeflater.h"
#include "server/backup/CopyBlocks.h"
#include "server/backup/CopyRows.h"
#include "server/backup/DatabaseBackup.h"
#include "server/backup/PacketRows.h"
#include "server/catalogue/CatalogueFiles.h"
#include "server/catalogue/CatalogueLoader.h"
#include "server/catalogue/UserDatabase.h"
#include "server/db/DbConnection.h"
#include "server/db/DbDataSets.h"
#include "server/db/SessionRoles.h"
#include "server/tests/DataServerFixture.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quendix::test {
namespace {

constexpr int32_t kVersion = 9023;
const QString kAdminPassword = QStringLiteral("管理员pw");

// A real server on the test's schema; the catalogue (schema master) is the
// delivered one plus BAKTYPES, a table with a column of every kind. The
// schema holds USERS (administrator 1 and user 7), CORP and BAKTYPES built
// from the catalogue (BAKTYPES.ID numbered by the table), and LOOSE, a table
// the catalogue does not know.
class BackupTest : public DataServerTest
{
protected:
    void SetUp() override
    {
        m_context.serverVersion = kVersion;
        DataServerTest::SetUp();
        if (HasFatalFailure())
            return;
        m_system = newConnection();
        m_system->Open();
        CatalogueLoader(*m_system).LoadCatalogue(CatalogueFiles::Read(CatalogueFiles::FindCatalogueFolder()));
        catalogueSql(QStringLiteral("INSERT INTO master.USERTABLE (U_DATABASE, U_TABLE, U_DESCRIPTION)"
                                    " VALUES ('QOV_JXC', 'BAKTYPES', '类型')"));
        struct Column {
            const char *name;
            const char *type;
            int size;
            int required;
        };
        const Column columns[] = {
            {"ID", "integer", 0, 1},       {"NAME", "citext", 0, 0},          {"CODE", "varchar", 20, 0},
            {"MEMO", "text", 0, 0},        {"AMOUNT", "numeric(18,4)", 0, 0}, {"BIG", "bigint", 0, 0},
            {"SMALL", "smallint", 0, 0},   {"FLAG", "boolean", 0, 0},         {"RATE", "double precision", 0, 0},
            {"MADE", "timestamp", 0, 0},   {"DAY", "date", 0, 0},             {"PIC", "bytea", 0, 0},
        };
        int order = 0;
        for (const Column &c : columns)
            addCatalogueColumn(QStringLiteral("BAKTYPES"), QString::fromLatin1(c.name), QString::fromLatin1(c.type),
                               c.size, c.required, QString(), ++order);
        catalogueSql(QStringLiteral("UPDATE master.USERFIELD SET U_IDENTITY = 1 WHERE U_TABLE = 'BAKTYPES' AND U_FIELD = 'ID'"));

        db().ExecuteSql(QStringLiteral("DROP TABLE USERS"));
        UserDatabase database(db(), *m_system);
        for (const char *t : {"USERS", "CORP", "BAKTYPES"})
            database.CreateTableFromCatalogue(QString::fromLatin1(t));
        db().ExecuteSql(
            QStringLiteral("INSERT INTO USERS (USERID, NBR, PASSWD) VALUES (1, '系统管理员', ''), (7, '张三', '')"));
        passwordStore()->ReplaceAll(
            {{1, PasswordHash::hash(kAdminPassword)}, {7, PasswordHash::hash(QStringLiteral("secret"))}});
        // Backups and restores are the supervisor's.
        ASSERT_EQ(m_client->login(true, 1, kAdminPassword).code(), 0);
        db().ExecuteSql(QStringLiteral("CREATE TABLE LOOSE (ID integer PRIMARY KEY, T text)"));
        db().ExecuteSql(QStringLiteral("INSERT INTO LOOSE VALUES (1, 'one')"));
    }

    void TearDown() override
    {
        m_system.reset();
        DataServerTest::TearDown();
    }

    void catalogueSql(const QString &sql, const std::vector<Variant> &params = {}) { m_system->ExecuteSql(sql, params); }
    void addCatalogueColumn(const QString &table, const QString &column, const QString &type, int size, int required,
                            const QString &def, int order)
    {
        catalogueSql(QStringLiteral("INSERT INTO master.USERFIELD (U_DATABASE, U_TABLE, U_FIELD, U_ORDER, U_TYPE, U_SIZE,"
                                    " U_REQUIRED, U_DEFAULT) VALUES ('QOV_JXC', $1, $2, $3, $4, $5, $6, $7)"),
                     {Variant(table), Variant(column), Variant(order), Variant(type), Variant(size), Variant(required),
                      def.isNull() ? Variant::null() : Variant(def)});
    }

    // Every row of every table of the schema, as the database prints them.
    QMap<QString, QStringList> snapshot()
    {
        QMap<QString, QStringList> out;
        for (const QString &t : db().ListTables()) {
            // Which user the sessions' processes serve is no data of a backup.
            if (t != SessionUserTable())
                out.insert(t, rowsOf(t));
        }
        return out;
    }
    QStringList rowsOf(const QString &table)
    {
        const DbResult r = db().Query(QStringLiteral("SELECT whole_row::text FROM ") + table + QStringLiteral(" whole_row ORDER BY 1"));
        QStringList rows;
        for (int i = 0; i < r.rowCount(); ++i)
            rows.append(r.text(i, 0));
        return rows;
    }

    void fillTypes()
    {
        QByteArray everyByte;
        for (int b = 0; b < 256; ++b)
            everyByte.append(char(b));
        db().ExecuteSql(
            QStringLiteral("INSERT INTO BAKTYPES VALUES"
                           " (1, '服装公司“甲”', 'A-1', E'多行\\n''引号'' \\\\ 😀', -99999999999999.9999, 9223372036854775807,"
                           "  -32768, true, 0.1, '2024-02-29 23:59:59.123', '1900-01-01', $1),"
                           " (2, '', '', '', 0.0001, -1, 0, false, 1e300, '1899-12-30 00:00:00', '2099-12-31', ''::bytea),"
                           " (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"),
            {Variant::fromBytes(everyByte)});
        // More rows than one INSERT statement of the restore carries.
        db().ExecuteSql(QStringLiteral("INSERT INTO BAKTYPES (ID, NAME, AMOUNT, MADE) SELECT g, '款号' || g, g / 7.0,"
                                       " TIMESTAMP '2020-01-01' + g * INTERVAL '1 minute' FROM generate_series(10, 1210) g"));
    }

    MessageReader backup(const QString &name)
    {
        m_client->progress.clear();
        return call(CMD_BACKUP_DATABASE, [&](MessageWriter &w) { w.addShortText(name); });
    }
    MessageReader restore(const QString &name, const QString &password)
    {
        m_client->progress.clear();
        return call(CMD_RESTORE_DATABASE, [&](MessageWriter &w) {
            w.addShortText(name);
            w.addShortText(password);
        });
    }

    QString backupPath(const QString &file) const { return base() + QStringLiteral("/BACKUP/") + file; }
    QByteArray readBackup(const QString &file) const
    {
        QFile f(backupPath(file));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    void writeBackup(const QString &file, const QByteArray &bytes) const
    {
        QFile f(backupPath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    DbConnection &system() { return *m_system; }

private:
    std::unique_ptr<DbConnection> m_system;
};

const QString kBackingUp = QStringLiteral("正在备份表\"%1\",请稍等...");
const QString kRestoring = QStringLiteral("正在恢复表\"%1\",请稍等...");

TEST_F(BackupTest, RestoreGivesBackTheRowsOfTheBackupAndReportsTablesItSkips)
{
    fillTypes();
    // An older file of the same name is replaced.
    writeBackup(QStringLiteral("Month.Dat"), "old");
    const QMap<QString, QStringList> before = snapshot();

    MessageReader r = backup(QStringLiteral("Month.DAT"));
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_TRUE(r.atEnd());
    // The frames came before the reply.
    EXPECT_EQ(m_client->progress,
              QStringList({kBackingUp.arg(u"BAKTYPES"), kBackingUp.arg(u"CORP"), kBackingUp.arg(u"LOOSE"),
                           kBackingUp.arg(u"USERS")}));
    EXPECT_FALSE(QFile::exists(backupPath(QStringLiteral("Month.~Tmp"))));
    QFileInfo info(backupPath(QStringLiteral("Month.Dat")));
    EXPECT_GT(info.size(), 100);
    EXPECT_EQ(info.permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    db().ExecuteSql(QStringLiteral("DELETE FROM BAKTYPES WHERE ID < 500"));
    db().ExecuteSql(QStringLiteral("UPDATE BAKTYPES SET NAME = 'changed', PIC = '\\x00'"));
    db().ExecuteSql(QStringLiteral("INSERT INTO BAKTYPES (ID) VALUES (5000)"));
    passwordStore()->SetHash(7, QString());
    db().ExecuteSql(QStringLiteral("DROP TABLE CORP")); // rebuilt from the catalogue
    db().ExecuteSql(QStringLiteral("INSERT INTO LOOSE VALUES (2, 'two')"));

    r = restore(QStringLiteral("Month.Dat"), kAdminPassword);
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_TRUE(m_client->progress.contains(kRestoring.arg(u"BAKTYPES")));
    EXPECT_TRUE(m_client->progress.contains(QStringLiteral("表\"LOOSE\"不在系统数据库中，没有恢复")));
    EXPECT_FALSE(m_client->progress.contains(kRestoring.arg(u"LOOSE")));
    // The logons came back with the file, and USERS itself holds no hash.
    EXPECT_TRUE(PasswordHash::verify(passwordStore()->Hash(7), QStringLiteral("secret")));
    EXPECT_EQ(db().Query(QStringLiteral("SELECT count(*) FROM USERS WHERE PASSWD <> ''")).value(0, 0).toInt64(), 0);

    QMap<QString, QStringList> after = snapshot();
    EXPECT_EQ(after.value(QStringLiteral("LOOSE")), QStringList({QStringLiteral("(1,one)"), QStringLiteral("(2,two)")}));
    after.remove(QStringLiteral("LOOSE"));
    QMap<QString, QStringList> expected = before;
    expected.remove(QStringLiteral("LOOSE"));
    EXPECT_EQ(after, expected);
    // The key came back with the table.
    EXPECT_EQ(db().Query(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema()"
                                        " AND indexname = 'pk_baktypes'"))
                  .value(0, 0)
                  .toInt64(),
              1);
    // The restored rows kept their IDs; a new row is numbered after them.
    db().ExecuteSql(QStringLiteral("INSERT INTO BAKTYPES (NAME) VALUES ('after')"));
    EXPECT_EQ(db().Query(QStringLiteral("SELECT ID FROM BAKTYPES WHERE NAME = 'after'")).value(0, 0).toInt64(), 1211);
}

TEST_F(BackupTest, AFileWrittenByTheEarlierBackupStillRestores)
{
    // Written before table packets were compressed in blocks: one stream at
    // the best level, rows read with one query.
    QFile fixture(QStringLiteral(QUENDIX_TEST_DATA "/OlderBackup.Dat"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    writeBackup(QStringLiteral("Older.Dat"), fixture.readAll());
    db().ExecuteSql(QStringLiteral("INSERT INTO BAKTYPES (ID) VALUES (77)"));

    MessageReader r = restore(QStringLiteral("Older.Dat"), kAdminPassword);
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_EQ(
        rowsOf(QStringLiteral("BAKTYPES")),
        QStringList(
            {QStringLiteral("(1,服装公司“甲”,A-1,\"多行\n'引号' \\\\ 😀\",-99999999999999.9999,9223372036854775807,"
                            "-32768,t,0.1,\"2024-02-29 23:59:59.123\",1900-01-01,\"\\\\x00ff10\")"),
             QStringLiteral("(2,\"\",\"\",\"\",0.0001,-1,0,f,1e+300,\"1899-12-30 00:00:00\",2099-12-31,\"\\\\x\")"),
             QStringLiteral("(3,,,,,,,,,,,)")}));
    EXPECT_EQ(
        db().Query(QStringLiteral("SELECT string_agg(USERID::text || ' ' || NBR, ',' ORDER BY USERID) FROM USERS"))
            .text(0, 0),
        QStringLiteral("1 系统管理员,7 张三"));
}

// Written before COPY data went in blocks of columns: one zlib stream of
// the engine's binary COPY data, as BlockDeflater packs it.
TEST_F(BackupTest, AFileOfOneCopyStreamStillRestores)
{
    fillTypes();
    const QStringList rows = rowsOf(QStringLiteral("BAKTYPES"));
    const DbResult columns =
        db().Query(QStringLiteral("SELECT upper(attname), format_type(atttypid, atttypmod) FROM pg_attribute"
                                  " WHERE attrelid = 'baktypes'::regclass AND attnum > 0 AND NOT attisdropped"
                                  " ORDER BY attnum"));
    QString list;
    for (int i = 0; i < columns.rowCount(); ++i)
        list += columns.text(i, 0) + u'\t' + columns.text(i, 1) + QStringLiteral("\r\n");
    QByteArray copy;
    const int64_t count = db().CopyOut(QStringLiteral("COPY BAKTYPES TO STDOUT (FORMAT binary)"),
                                       [&copy](const char *data, int size) { copy.append(data, size); });
    QByteArray packed;
    BlockDeflater deflater([&packed](const char *data, qsizetype size) { packed.append(data, size); },
                           DefaultCompression, 2, 32768);
    deflater.write(copy);
    deflater.finish();
    QByteArray file = BackupFile::EncodeHeader(passwordStore()->Hash(1), kVersion, {QStringLiteral("BAKTYPES")}, true);
    const QByteArray names = list.toUtf8();
    const int32_t head[2] = {BackupFile::kCopyTable, int32_t(names.size())};
    const int64_t sizes[2] = {count, packed.size()};
    file += QByteArray(reinterpret_cast<const char *>(head), sizeof head) + names
        + QByteArray(reinterpret_cast<const char *>(sizes), sizeof sizes) + packed;
    writeBackup(QStringLiteral("Stream.Dat"), file);
    db().ExecuteSql(QStringLiteral("DELETE FROM BAKTYPES WHERE ID > 100"));

    MessageReader r = restore(QStringLiteral("Stream.Dat"), kAdminPassword);
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_EQ(rowsOf(QStringLiteral("BAKTYPES")), rows);
}

// The engine's COPY data leaves a generated column out: so does the
// file's list of the table's columns.
TEST_F(BackupTest, ATableWithAGeneratedColumnIsBackedUp)
{
    db().ExecuteSql(QStringLiteral("ALTER TABLE LOOSE ADD COLUMN TWICE integer GENERATED ALWAYS AS (ID * 2) STORED"));
    MessageReader r = backup(QStringLiteral("Generated"));
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    BackupFile file(backupPath(QStringLiteral("Generated.Dat")));
    file.OpenHeader();
    QStringList columns;
    file.ForEachTableStreamed({}, [&](int table, CopyRows &rows) {
        if (file.tables().at(table) == QStringLiteral("LOOSE"))
            columns = rows.names();
    });
    EXPECT_EQ(columns, QStringList({QStringLiteral("ID"), QStringLiteral("T")}));
}

TEST_F(BackupTest, ABackupIsOneSnapshot)
{
    auto other = newConnection();
    other->Open();
    DatabaseBackup backup(db(), system(), base() + QStringLiteral("/BACKUP"), kVersion);
    // Written by another session while the backup reads the first table.
    const QString path = backup.BackupDatabase(QStringLiteral("Snap"), [&](const QString &text) {
        if (text == kBackingUp.arg(u"BAKTYPES"))
            other->ExecuteSql(QStringLiteral("INSERT INTO USERS (USERID) VALUES (99)"));
    });
    BackupFile file(path);
    file.OpenHeader();
    file.Validate();
    ASSERT_EQ(file.tables().last(), QStringLiteral("USERS"));
    EXPECT_EQ(file.rowCount(int(file.tables().size()) - 1), 2);
    EXPECT_EQ(rowsOf(QStringLiteral("USERS")).size(), 3);
}

TEST_F(BackupTest, ACatalogueChangedSinceTheBackupShapesTheRestoredTable)
{
    fillTypes();
    ASSERT_EQ(backup(QStringLiteral("Old")).code(), 0);
    addCatalogueColumn(QStringLiteral("BAKTYPES"), QStringLiteral("EXTRA"), QStringLiteral("citext"), 0, 0,
                       QStringLiteral("新"), 100);
    catalogueSql(QStringLiteral("UPDATE master.USERFIELD SET U_DROPPED = 1 WHERE U_TABLE = 'BAKTYPES' AND U_FIELD = 'MEMO'"));

    MessageReader r = restore(QStringLiteral("Old.Dat"), kAdminPassword);
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_TRUE(m_client->progress.contains(QStringLiteral("字段\"BAKTYPES.MEMO\"不在系统数据库中，没有恢复")));
    EXPECT_EQ(rowsOf(QStringLiteral("BAKTYPES")).size(), 1204);
    EXPECT_EQ(db().Query(QStringLiteral("SELECT count(*) FROM BAKTYPES WHERE EXTRA = '新'")).value(0, 0).toInt64(), 1204);
    EXPECT_EQ(db().Query(QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_schema ="
                                        " current_schema() AND table_name = 'baktypes' AND column_name = 'memo'"))
                  .value(0, 0)
                  .toInt64(),
              0);
}

// The rows are kept as the engine's binary data of the column types they
// had: a column of another type now takes them through the engine's
// conversion, or refuses them as an INSERT would.
TEST_F(BackupTest, AColumnRetypedSinceTheBackupIsConvertedOrRefused)
{
    fillTypes();
    ASSERT_EQ(backup(QStringLiteral("Typed")).code(), 0);
    const QStringList rows = rowsOf(QStringLiteral("BAKTYPES"));
    struct Case {
        const char *column;
        const char *type;
        bool restores;
    };
    const Case cases[] = {{"SMALL", "integer", true}, {"BIG", "numeric", true}, {"FLAG", "date", false}};
    for (const Case &c : cases) {
        const QString column = QString::fromLatin1(c.column);
        const Variant was = system()
                                .Query(QStringLiteral("SELECT U_TYPE FROM master.USERFIELD WHERE U_TABLE = 'BAKTYPES'"
                                                      " AND U_FIELD = $1"),
                                       {Variant(column)})
                                .value(0, 0);
        catalogueSql(
            QStringLiteral("UPDATE master.USERFIELD SET U_TYPE = $2 WHERE U_TABLE = 'BAKTYPES' AND U_FIELD = $1"),
            {Variant(column), Variant(QString::fromLatin1(c.type))});
        const QMap<QString, QStringList> before = snapshot();
        MessageReader r = restore(QStringLiteral("Typed.Dat"), kAdminPassword);
        if (c.restores) {
            EXPECT_EQ(r.code(), 0) << c.column << ": " << errorText(r).toStdString();
            EXPECT_EQ(rowsOf(QStringLiteral("BAKTYPES")), rows) << c.column;
            EXPECT_EQ(db().Query(QStringLiteral("SELECT data_type FROM information_schema.columns WHERE table_schema ="
                                                " current_schema() AND table_name = 'baktypes' AND column_name = $1"),
                                 {Variant(column.toLower())})
                          .text(0, 0),
                      QString::fromLatin1(c.type))
                << c.column;
        } else {
            EXPECT_NE(r.code(), 0) << c.column;
            EXPECT_TRUE(errorText(r).startsWith(QStringLiteral("恢复表“BAKTYPES”出错"))) << errorText(r).toStdString();
            EXPECT_EQ(snapshot(), before) << c.column;
        }
        catalogueSql(
            QStringLiteral("UPDATE master.USERFIELD SET U_TYPE = $2 WHERE U_TABLE = 'BAKTYPES' AND U_FIELD = $1"),
            {Variant(column), was});
    }
}

// The backup's reader of COPY data fails (a full disk): the engine stops
// sending and the connection goes on.
TEST_F(BackupTest, ACopyOutWhoseReaderFailsLeavesTheConnectionUsable)
{
    int rows = 0;
    try {
        db().CopyOut(QStringLiteral("COPY (SELECT g FROM generate_series(1, 5000000) g) TO STDOUT (FORMAT binary)"),
                     [&rows](const char *, int) {
                         if (++rows == 10)
                             throw Exception(QStringLiteral("full"));
                     });
        ADD_FAILURE() << "no failure";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("full"));
    }
    EXPECT_EQ(rows, 10);
    EXPECT_EQ(db().Query(QStringLiteral("SELECT 1")).value(0, 0).toInt64(), 1);
}

TEST_F(BackupTest, ABadFileIsRefusedWithItsMessageAndChangesNothing)
{
    fillTypes();
    ASSERT_EQ(backup(QStringLiteral("Good")).code(), 0);
    const QByteArray good = readBackup(QStringLiteral("Good.Dat"));
    db().ExecuteSql(QStringLiteral("DELETE FROM BAKTYPES WHERE ID > 100"));
    const QMap<QString, QStringList> before = snapshot();

    ASSERT_EQ(*reinterpret_cast<const int32_t *>(good.constData()), BackupFile::kCopyFormat);
    const int32_t passwordSize = *reinterpret_cast<const int32_t *>(good.constData() + 4);
    QByteArray otherVersion = good;
    const int32_t older = 9022;
    otherVersion.replace(8 + passwordSize, 4, reinterpret_cast<const char *>(&older), 4);
    // The end is in USERS, a packet; the middle in the COPY data of BAKTYPES.
    QByteArray flipped = good;
    flipped[flipped.size() - 300] = char(flipped[flipped.size() - 300] ^ 0x5A);
    QByteArray middle = good;
    middle[middle.size() / 2] = char(middle[middle.size() / 2] ^ 0x5A);
    writeBackup(QStringLiteral("Middle.Dat"), middle);
    writeBackup(QStringLiteral("Version.Dat"), otherVersion);
    writeBackup(QStringLiteral("Short.Dat"), good.left(good.size() - 40));
    writeBackup(QStringLiteral("Header.Dat"), good.left(6));
    writeBackup(QStringLiteral("Flipped.Dat"), flipped);
    writeBackup(QStringLiteral("Longer.Dat"), good + "more");
    writeBackup(QStringLiteral("Empty.Dat"), QByteArray());

    const QString damaged = BackupFile::DamagedText(QString());
    struct Case {
        QString file;
        QString password;
        QString message; // the start of the error text
    };
    const Case cases[] = {
        {QStringLiteral("Good.Dat"), QStringLiteral("管理员PW"),
         QStringLiteral("您输入的密码不正确。请输入正确的系统管理员密码（备份文件内）")},
        {QStringLiteral("Good.Dat"), QString(), QStringLiteral("您输入的密码不正确。")},
        {QStringLiteral("Version.Dat"), kAdminPassword,
         QStringLiteral("您这个备份文件是9022版中备份，不能在当前版本中恢复")},
        {QStringLiteral("Short.Dat"), kAdminPassword, damaged},
        {QStringLiteral("Header.Dat"), kAdminPassword, damaged},
        {QStringLiteral("Flipped.Dat"), kAdminPassword, damaged},
        {QStringLiteral("Middle.Dat"), kAdminPassword, damaged},
        {QStringLiteral("Longer.Dat"), kAdminPassword, damaged},
        {QStringLiteral("Empty.Dat"), kAdminPassword, damaged},
        {QStringLiteral("None.Dat"), kAdminPassword,
         QStringLiteral("对不起，您选择的备份文件不存在") + backupPath(QStringLiteral("None.Dat"))},
        {QStringLiteral("../BACKUP/Good.Dat"), kAdminPassword, QStringLiteral("对不起，备份文件名")},
        {QStringLiteral("sub/Good.Dat"), kAdminPassword, QStringLiteral("对不起，备份文件名")},
        {QStringLiteral("sub\\Good.Dat"), kAdminPassword, QStringLiteral("对不起，备份文件名")},
        {QString(), kAdminPassword, QStringLiteral("对不起，备份文件名")},
    };
    for (const Case &c : cases) {
        MessageReader r = restore(c.file, c.password);
        EXPECT_NE(r.code(), 0) << c.file.toStdString();
        const QString text = errorText(r);
        EXPECT_TRUE(text.startsWith(c.message)) << c.file.toStdString() << ": " << text.toStdString();
        // A packet found damaged half-way is undone with everything before it.
        EXPECT_EQ(snapshot(), before) << c.file.toStdString();
    }
    // The file that was good still is.
    MessageReader r = restore(QStringLiteral("Good.Dat"), kAdminPassword);
    EXPECT_EQ(r.code(), 0) << errorText(r).toStdString();
}

TEST_F(BackupTest, ARestoreThatFailsHalfWayLeavesTheDatabaseAsItWas)
{
    fillTypes();
    // BAKTYPES restores; USERS then breaks its key.
    ClientDataSet types;
    ClientDataSet users;
    OpenPagedQuery(db(), QStringLiteral("SELECT * FROM BAKTYPES WHERE ID < 5"), -1, -1, types);
    OpenPagedQuery(db(), QStringLiteral("SELECT * FROM USERS UNION ALL SELECT * FROM USERS WHERE USERID = 1"), -1, -1,
                   users);
    const QString stored = passwordStore()->Hash(1);
    writeBackup(QStringLiteral("Twice.Dat"),
                BackupFile::EncodeHeader(stored, kVersion, {QStringLiteral("BAKTYPES"), QStringLiteral("USERS")})
                    + BackupFile::EncodeTablePacket(types) + BackupFile::EncodeTablePacket(users));
    const QMap<QString, QStringList> before = snapshot();

    MessageReader r = restore(QStringLiteral("Twice.Dat"), kAdminPassword);
    ASSERT_NE(r.code(), 0);
    EXPECT_TRUE(errorText(r).startsWith(QStringLiteral("恢复表“USERS”出错"))) << errorText(r).toStdString();
    EXPECT_TRUE(m_client->progress.contains(kRestoring.arg(u"BAKTYPES")));
    EXPECT_EQ(snapshot(), before);
}

// The restore's last step fails (the sessions' login role cannot be
// found): the passwords stay those of the database that stays.
TEST_F(BackupTest, ARestoreThatFailsAtItsEndLeavesThePasswordsAsTheyWere)
{
    ASSERT_EQ(backup(QStringLiteral("Keys.Dat")).code(), 0);
    passwordStore()->SetHash(7, PasswordHash::hash(QStringLiteral("changed")));
    const QString role = db().Query(QStringLiteral("SELECT current_user || '_user'")).text(0, 0);
    const std::unique_ptr<DbConnection> admin = quendix::test::PrivateCluster::instance().adminConnection(DbName());
    admin->Open();
    admin->ExecuteSql(QStringLiteral("ALTER ROLE %1 RENAME TO %1_away").arg(role));
    MessageReader r = restore(QStringLiteral("Keys.Dat"), kAdminPassword);
    admin->ExecuteSql(QStringLiteral("ALTER ROLE %1_away RENAME TO %1").arg(role));
    ASSERT_NE(r.code(), 0);
    EXPECT_TRUE(PasswordHash::verify(passwordStore()->Hash(7), QStringLiteral("changed")));

    // Done again, both change.
    r = restore(QStringLiteral("Keys.Dat"), kAdminPassword);
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_TRUE(PasswordHash::verify(passwordStore()->Hash(7), QStringLiteral("secret")));
}

TEST_F(BackupTest, ATablePacketIsOneZlibStream)
{
    fillTypes();
    ClientDataSet types;
    OpenPagedQuery(db(), QStringLiteral("SELECT * FROM BAKTYPES"), -1, -1, types);
    const QByteArray packet = BackupFile::EncodeTablePacket(types);
    ASSERT_GT(packet.size(), 10);
    int64_t length = 0;
    std::memcpy(&length, packet.constData(), 8);
    EXPECT_EQ(length, packet.size() - 8);
    QByteArray inflated;
    ASSERT_TRUE(InflateBytes(packet.constData() + 8, packet.size() - 8, 1 << 30, inflated));
    EXPECT_EQ(inflated, types.SaveToBytes());
}

// A packet read a window at a time gives the rows a whole load gives, as
// COPY lines: changed, inserted and deleted rows, rows that cross windows,
// a value larger than a window, no rows. A damaged packet is refused, as a
// whole load refuses it.
class PacketRowsTest : public ::testing::Test
{
protected:
    static QString line(const Variant &v)
    {
        QByteArray out;
        AppendCopyField(v, out);
        return QString::fromUtf8(out);
    }
    static QStringList loadedRows(const QByteArray &packet)
    {
        ClientDataSet rows;
        rows.LoadFromStream(packet);
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            QStringList fields;
            for (int f = 0; f < rows.FieldCount(); ++f)
                fields.append(line(rows.Fields(f).AsVariant()));
            out.append(fields.join(u'\t'));
        }
        return out;
    }
    // The packets as tables of one file, read through the streamed reader;
    // `max` rows a read.
    QList<QStringList> streamedRows(const QList<QByteArray> &stored, int max = 700)
    {
        QStringList names;
        QByteArray bytes;
        for (int i = 0; i < stored.size(); ++i) {
            names.append(QStringLiteral("T%1").arg(i));
            bytes += stored.at(i);
        }
        const QString path = m_folder.filePath(QStringLiteral("Rows.Dat"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(BackupFile::EncodeHeader(QString(), kVersion, names) + bytes);
        f.close();
        BackupFile file(path);
        file.OpenHeader();
        QList<QStringList> out;
        file.ForEachTableStreamed([&](int, PacketRows &rows) {
            RecordStore store;
            QStringList lines;
            while (const int n = rows.next(store, max)) {
                for (int slot = 0; slot < n; ++slot) {
                    QStringList fields;
                    for (int f = 0; f < int(rows.fields().size()); ++f)
                        fields.append(line(store.value(slot, f)));
                    lines.append(fields.join(u'\t'));
                }
            }
            EXPECT_EQ(lines.size(), int(rows.rowCount()));
            out.append(lines);
        });
        return out;
    }
    static QByteArray stored(const QByteArray &packet, int level = DefaultCompression)
    {
        const QByteArray packed = DeflateBytes(packet, level);
        QByteArray out(8, '\0');
        const int64_t size = packed.size();
        std::memcpy(out.data(), &size, 8);
        return out + packed;
    }
    static void define(ClientDataSet &rows)
    {
        rows.AddFieldDef({QStringLiteral("ID"), FieldType::ftInteger});
        rows.AddFieldDef({QStringLiteral("NAME"), FieldType::ftString, 40});
        rows.AddFieldDef({QStringLiteral("MEMO"), FieldType::ftMemo});
        rows.AddFieldDef({QStringLiteral("PIC"), FieldType::ftBlob});
        rows.CreateDataSet();
    }
    static void add(ClientDataSet &rows, int id, const QString &name, const QString &memo = QString())
    {
        rows.Append();
        rows.Fields(0).SetAsInteger(id);
        rows.Fields(1).SetAsString(name);
        if (!memo.isNull())
            rows.Fields(2).SetAsString(memo);
        if (id % 3 == 0)
            rows.Fields(3).SetAsVariant(Variant::fromBytes(QByteArray::number(id) + '\0' + "\xff"));
        rows.Post();
    }

    QTemporaryDir m_folder;
};

TEST_F(PacketRowsTest, StreamedRowsAreTheRowsOfAWholeLoad)
{
    ASSERT_TRUE(m_folder.isValid());
    ClientDataSet changed;
    define(changed);
    for (int id = 1; id <= 3000; ++id)
        add(changed, id, QStringLiteral("款号%1\t\\").arg(id));
    changed.MergeChangeLog();
    for (changed.First(); !changed.Eof(); changed.Next()) {
        const int id = changed.Fields(0).AsInteger();
        if (id % 7 == 0) {
            changed.Edit();
            changed.Fields(1).SetAsString(QStringLiteral("改%1\n").arg(id));
            changed.Post();
        }
    }
    for (int id : {5, 50, 2999}) {
        ASSERT_TRUE(changed.Locate(QStringLiteral("ID"), Variant(id)));
        changed.Delete();
    }
    add(changed, 9001, QStringLiteral("新"));

    ClientDataSet big;
    define(big);
    add(big, 1, QStringLiteral("before"));
    add(big, 2, QStringLiteral("large"), QString(1500000, u'码')); // 3 MB of UTF-16, three windows
    add(big, 3, QStringLiteral("after"));

    ClientDataSet many;
    define(many);
    for (int id = 1; id <= 60000; ++id)
        add(many, id, QStringLiteral("row %1 ").arg(id).repeated(1 + id % 4));
    many.MergeChangeLog();

    ClientDataSet none;
    define(none);

    const QList<QByteArray> packets = {changed.SaveToBytes(), big.SaveToBytes(), many.SaveToBytes(),
                                       none.SaveToBytes()};
    // Written by the backup (blocks) and as one stream at the best level.
    const QList<QByteArray> files = {BackupFile::EncodeTablePacket(changed), stored(packets.at(1), BestCompression),
                                     BackupFile::EncodeTablePacket(many), stored(packets.at(3), BestCompression)};
    for (const int max : {1, 700, 5000}) {
        const QList<QStringList> streamed = streamedRows(files, max);
        ASSERT_EQ(streamed.size(), packets.size());
        for (int i = 0; i < packets.size(); ++i)
            EXPECT_EQ(streamed.at(i), loadedRows(packets.at(i))) << "packet " << i << ", " << max << " a read";
    }
    EXPECT_EQ(streamedRows({files.at(0)}).at(0).size(), 2998);
}

TEST_F(PacketRowsTest, ADamagedPacketIsRefusedAsTheWholeLoadRefusesIt)
{
    ASSERT_TRUE(m_folder.isValid());
    ClientDataSet rows;
    define(rows);
    for (int id = 1; id <= 40000; ++id)
        add(rows, id, QStringLiteral("款号%1").arg(id));
    rows.MergeChangeLog();
    const QByteArray packet = rows.SaveToBytes();
    const QByteArray good = stored(packet);
    QByteArray cutStream = stored(packet).left(good.size() - 100); // the stream ends early
    const int64_t cutSize = cutStream.size() - 8;
    std::memcpy(cutStream.data(), &cutSize, 8);
    QByteArray flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x21);
    QByteArray head;
    DataPacket::writeHeader(head, DataPacket::Kind::Data, rows.FieldDefs());
    const auto changedAt = [&](qsizetype at, auto value) {
        QByteArray out = packet;
        std::memcpy(out.data() + at, &value, sizeof value);
        return stored(out);
    };
    const struct Case {
        const char *what;
        QByteArray file;
    } cases[] = {
        {"stream cut", cutStream},
        {"byte flipped", flipped},
        {"rows cut", stored(packet.left(packet.size() - 5000))},
        {"bytes after the packet", stored(packet + QByteArray(10, 'x'))},
        {"a change the log does not hold", changedAt(head.size(), uint32_t(1))},
        {"one row more than it holds", changedAt(head.size() + 4, uint32_t(40001))},
        {"rows out of order", changedAt(head.size() + 8, std::numeric_limits<int64_t>::max())},
        {"no packet", stored(QByteArray("QDPK"))},
        {"empty stream", stored(QByteArray())},
    };
    for (const Case &c : cases) {
        bool refused = false;
        try {
            streamedRows({good, c.file});
        } catch (const Exception &e) {
            refused = true;
            EXPECT_TRUE(e.message().startsWith(BackupFile::DamagedText(QString())))
                << c.what << ": " << e.message().toStdString();
        }
        EXPECT_TRUE(refused) << c.what;
    }
    EXPECT_EQ(streamedRows({good}).at(0).size(), 40000);
}

// Blocks compressed apart and joined are one stream that plain zlib reads,
// whatever the block count, the threads and where the writes cut the input.
TEST(BlockDeflaterTest, JoinedBlocksInflateAsOneStream)
{
    QByteArray text;
    for (int i = 0; text.size() < 300000; ++i)
        text += QByteArray::number(i * 7919 % 1000003) + (i % 5 == 0 ? " 款号\n" : ",");
    struct Case {
        qsizetype size;
        int threads;
        qsizetype writeBytes; // one write's size
    };
    const Case cases[] = {
        {0, 1, 1}, {1, 4, 1}, {32768, 2, 32768}, {32768 * 3, 3, 1000}, {300000, 1, 300000}, {300000, 4, 4097},
    };
    for (const Case &c : cases) {
        const QByteArray input = text.left(c.size);
        for (const int level : {1, DefaultCompression, BestCompression}) {
            QByteArray out;
            BlockDeflater deflater([&out](const char *data, qsizetype size) { out.append(data, size); }, level,
                                   c.threads, 32768);
            for (qsizetype at = 0; at < input.size(); at += c.writeBytes)
                deflater.write(input.constData() + at, std::min(c.writeBytes, input.size() - at));
            deflater.finish();
            EXPECT_EQ(deflater.compressedBytes(), out.size());
            QByteArray back;
            ASSERT_TRUE(InflateBytes(out.constData(), out.size(), 1 << 20, back)) << c.size << " level " << level;
            EXPECT_EQ(back, input) << c.size << " level " << level;
            // The header check bits hold for every level.
            ASSERT_GE(out.size(), 2);
            EXPECT_EQ((uint8_t(out[0]) * 256 + uint8_t(out[1])) % 31, 0);
        }
    }
    // The dictionary carried between blocks keeps the ratio near one zlib
    // stream's.
    QByteArray blocks;
    BlockDeflater deflater([&blocks](const char *data, qsizetype size) { blocks.append(data, size); },
                           DefaultCompression, 4, 32768);
    deflater.write(text);
    deflater.finish();
    QByteArray one(qsizetype(compressBound(uLong(text.size()))), Qt::Uninitialized);
    uLongf oneSize = uLongf(one.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(one.data()), &oneSize,
                        reinterpret_cast<const Bytef *>(text.constData()), uLong(text.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    EXPECT_LT(double(blocks.size()), double(oneSize) * 1.05);
}

// Binary COPY data as the engine sends it; a null value is NULL.
QByteArray copyData(const QList<QList<QByteArray>> &rows)
{
    QByteArray out("PGCOPY\n\377\r\n\0", 11);
    out.append(8, '\0');
    const auto bigEndian = [&out](uint32_t v, int bytes) {
        for (int b = bytes - 1; b >= 0; --b)
            out.append(char(v >> (8 * b)));
    };
    for (const QList<QByteArray> &row : rows) {
        bigEndian(uint32_t(row.size()), 2);
        for (const QByteArray &value : row) {
            bigEndian(value.isNull() ? uint32_t(-1) : uint32_t(value.size()), 4);
            out += value;
        }
    }
    bigEndian(0xFFFF, 2);
    return out;
}

// Rows of three columns: a number, a text that is NULL or empty now and
// then, bytes of every value; the row at `bigAt` has a long text.
QList<QList<QByteArray>> sampleRows(int count, int bigAt = -1, qsizetype bigBytes = 0)
{
    QList<QList<QByteArray>> rows;
    for (int r = 0; r < count; ++r) {
        QByteArray number(4, '\0');
        qToBigEndian<int32_t>(r * 7919, number.data());
        QByteArray text = r % 3 == 0 ? QByteArray() : r % 7 == 0 ? QByteArray("") : ("款号" + QByteArray::number(r));
        if (r == bigAt)
            text = QByteArray(bigBytes, 'x');
        QByteArray bytes;
        for (int b = 0; b < r % 50; ++b)
            bytes.append(char(r * 31 + b * 17));
        rows.append({number, text, bytes});
    }
    return rows;
}

// A table's COPY data through the block writer and back through the
// reader a restore uses.
class CopyBlocksTest : public ::testing::Test
{
protected:
    static QByteArray packed(const QByteArray &copy, qsizetype blockBytes, int threads = 2, qsizetype writeBytes = 4096,
                             int64_t *rows = nullptr)
    {
        QByteArray out;
        CopyBlockWriter writer([&out](const char *data, qsizetype size) { out.append(data, size); }, 3,
                               DefaultCompression, threads, blockBytes);
        for (qsizetype at = 0; at < copy.size(); at += writeBytes)
            writer.write(copy.constData() + at, std::min(writeBytes, copy.size() - at));
        writer.finish();
        EXPECT_EQ(writer.packedBytes(), out.size());
        if (rows)
            *rows = writer.rows();
        return out;
    }
    QByteArray readBack(const QByteArray &blocks, int64_t rows)
    {
        const QString path = m_folder.filePath(QStringLiteral("blocks"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(blocks);
        out.close();
        QFile in(path);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        CopyRows copy(in, 0, blocks.size(), QStringLiteral("表“T”的数据"),
                      {QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("PIC")},
                      {QStringLiteral("integer"), QStringLiteral("text"), QStringLiteral("bytea")}, rows, true);
        QByteArray all;
        QByteArray piece;
        while (copy.next(piece))
            all += piece;
        return all;
    }

    QTemporaryDir m_folder;
};

// The reader gives back the writer's input to the byte, whatever the rows,
// the block size, the threads and where the writes cut the data; a block
// holds its size and one row more at most.
TEST_F(CopyBlocksTest, BlocksGiveBackTheCopyDataTheyWereMadeOf)
{
    ASSERT_TRUE(m_folder.isValid());
    const struct Case {
        const char *what;
        QList<QList<QByteArray>> rows;
        qsizetype blockBytes;
        int threads;
        qsizetype writeBytes;
    } cases[] = {
        {"no rows", {}, 1024, 2, 4096},
        {"one row", sampleRows(1), 1024, 2, 4096},
        {"rows over many blocks, a byte a write", sampleRows(3000), 1024, 3, 1},
        {"rows over many blocks, in one write, one thread", sampleRows(3000), 4096, 1, qsizetype(1) << 30},
        {"a value larger than a block", sampleRows(300, 150, 20000), 1024, 4, 333},
    };
    for (const Case &c : cases) {
        const QByteArray copy = copyData(c.rows);
        int64_t rows = -1;
        const QByteArray blocks = packed(copy, c.blockBytes, c.threads, c.writeBytes, &rows);
        EXPECT_EQ(rows, c.rows.size()) << c.what;
        EXPECT_EQ(readBack(blocks, rows), copy) << c.what;
        qsizetype longest = 0;
        for (const QList<QByteArray> &row : c.rows) {
            qsizetype size = 2;
            for (const QByteArray &v : row)
                size += 4 + v.size();
            longest = std::max(longest, size);
        }
        int count = 0;
        for (qsizetype at = 0; at < blocks.size(); ++count) {
            ASSERT_LE(at + 8, blocks.size()) << c.what;
            const uint32_t raw = qFromLittleEndian<uint32_t>(blocks.constData() + at);
            EXPECT_LE(raw, uint32_t(c.blockBytes + longest + 4)) << c.what;
            at += 8 + qFromLittleEndian<uint32_t>(blocks.constData() + at + 4);
        }
        EXPECT_GE(count, c.rows.size() > 1000 ? 10 : 1) << c.what;
    }
    // Laid out a column at a time, the rows pack smaller than as one stream.
    const QByteArray copy = copyData(sampleRows(20000));
    EXPECT_LT(packed(copy, qsizetype(1) << 20).size(), DeflateBytes(copy).size());
}

TEST_F(CopyBlocksTest, DataThatIsNotTheEnginesCopyIsRefused)
{
    const QByteArray good = copyData(sampleRows(10));
    QByteArray otherSignature = good;
    otherSignature[0] = 'Q';
    QByteArray flags = good;
    flags[13] = 1; // the bit of rows with OIDs
    QByteArray threeFields = copyData({{"a", "b", "c"}});
    const struct Case {
        const char *what;
        QByteArray copy;
    } cases[] = {
        {"another signature", otherSignature},
        {"flags set", flags},
        {"a row of two fields", copyData({{"a", "b", "c"}, {"a", "b"}})},
        {"a length below -1", threeFields.left(21) + "\xff\xff\xff\xfe" + threeFields.mid(25)},
        {"no trailer", good.left(good.size() - 2)},
        {"bytes after the trailer", good + "x"},
        {"no data", QByteArray()},
    };
    for (const Case &c : cases) {
        try {
            packed(c.copy, 1024);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("对不起，数据库送来的COPY数据格式不正确")) << c.what;
        }
    }
}

TEST_F(CopyBlocksTest, ADamagedBlockIsRefusedAsDamaged)
{
    ASSERT_TRUE(m_folder.isValid());
    const QByteArray good = packed(copyData(sampleRows(3000)), 4096);
    const auto withSizes = [&](int64_t rawChange, int64_t packedChange) {
        QByteArray out = good;
        qToLittleEndian<uint32_t>(uint32_t(qFromLittleEndian<uint32_t>(out.constData()) + rawChange), out.data());
        qToLittleEndian<uint32_t>(uint32_t(qFromLittleEndian<uint32_t>(out.constData() + 4) + packedChange),
                                  out.data() + 4);
        return out;
    };
    // Blocks that inflate well but are not a block of three columns.
    const auto block = [](const QByteArray &raw) {
        const QByteArray zlib = DeflateBytes(raw);
        QByteArray out(8, '\0');
        qToLittleEndian<uint32_t>(uint32_t(raw.size()), out.data());
        qToLittleEndian<uint32_t>(uint32_t(zlib.size()), out.data() + 4);
        return out + zlib;
    };
    QByteArray oneRow(4, '\0');
    qToLittleEndian<int32_t>(1, oneRow.data());
    const auto length = [](int32_t n) {
        QByteArray l(4, '\0');
        qToBigEndian<int32_t>(n, l.data());
        return l;
    };
    // One row ("abcd", "ef", NULL), laid out a column at a time.
    const QByteArray laidOut = oneRow + length(4) + "abcd" + length(2) + "ef" + length(-1);
    QByteArray flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x21);
    const struct Case {
        const char *what;
        QByteArray blocks;
        int64_t rows;
    } cases[] = {
        {"cut short", good.left(good.size() - 10), 3000},
        {"a byte flipped", flipped, 3000},
        {"a block larger than it inflates to", withSizes(1, 0), 3000},
        {"a block smaller than it inflates to", withSizes(-1, 0), 3000},
        {"a block larger than its packing can give", withSizes(1 << 30, 0), 3000},
        {"a packed size past the end", withSizes(0, 1 << 20), 3000},
        {"a packed size of zero", withSizes(0, -int64_t(qFromLittleEndian<uint32_t>(good.constData() + 4))), 3000},
        {"one row more than the table's count", good, 2999},
        {"one row fewer than the table's count", good, 3001},
        {"values fewer than the lengths", block(oneRow + length(4) + "abcd" + length(2) + "e" + length(-1)), 1},
        {"values more than the lengths", block(laidOut + "x"), 1},
        {"a length below -1", block(oneRow + length(4) + "abcd" + length(-2) + "ef" + length(-1)), 1},
        {"a negative row count", block(QByteArray("\xff\xff\xff\xff", 4)), 0},
        {"no row count", block(QByteArray("\1", 1)), 0},
    };
    for (const Case &c : cases) {
        try {
            readBack(c.blocks, c.rows);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().startsWith(BackupFile::DamagedText(QStringLiteral("表“T”的数据"))))
                << c.what << ": " << e.message().toStdString();
        }
    }
    EXPECT_EQ(readBack(block(laidOut), 1), copyData({{"abcd", "ef", QByteArray()}}));
}

TEST_F(BackupTest, BackupNamesStayInTheBackupFolderAndOneNameIsWrittenByOneBackupAtATime)
{
    for (const QString &name : {QStringLiteral("../Out"), QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral(""),
                                QStringLiteral(".DAT")}) {
        MessageReader r = backup(name);
        EXPECT_NE(r.code(), 0) << name.toStdString();
        EXPECT_TRUE(errorText(r).startsWith(QStringLiteral("对不起，备份文件名"))) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(base() + QStringLiteral("/Out.Dat")));

    const QByteArray work = QFile::encodeName(backupPath(QStringLiteral("Busy.~Tmp")));
    const int fd = ::open(work.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    MessageReader r = backup(QStringLiteral("Busy"));
    EXPECT_EQ(errorText(r), QStringLiteral("备份初始化工作失败，可能是其它机器正在备份。"));
    EXPECT_FALSE(QFile::exists(backupPath(QStringLiteral("Busy.Dat"))));
    ::close(fd);
    // A work file left behind by a backup that died is taken over.
    r = backup(QStringLiteral("Busy"));
    EXPECT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_TRUE(QFile::exists(backupPath(QStringLiteral("Busy.Dat"))));
    EXPECT_FALSE(QFile::exists(backupPath(QStringLiteral("Busy.~Tmp"))));
}

TEST_F(BackupTest, SyncBringsTheDatabaseInLineAndRepliesTheReport)
{
    addCatalogueColumn(QStringLiteral("BAKTYPES"), QStringLiteral("ADDED"), QStringLiteral("integer"), 0, 0,
                       QStringLiteral("5"), 100);
    db().ExecuteSql(QStringLiteral("INSERT INTO BAKTYPES (ID) VALUES (1)"));
    m_client->progress.clear();
    MessageReader r = call(CMD_SYNC_DATABASE);
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    const QString report = r.readLongText();
    EXPECT_TRUE(report.contains(QStringLiteral("ADDED"), Qt::CaseInsensitive)) << report.toStdString();
    EXPECT_FALSE(m_client->progress.isEmpty());
    EXPECT_EQ(db().Query(QStringLiteral("SELECT ADDED FROM BAKTYPES WHERE ID = 1")).value(0, 0).toInt(), 5);
}

} // namespace
TEST_F(BackupTest, BackupRestoreAndDownloadNeedTheirRights)
{
    ASSERT_EQ(backup(QStringLiteral("Made")).code(), 0);
    db().ExecuteSql(QStringLiteral(
        "CREATE TABLE RIGHTSITM (USERID integer, ID integer, ITEM_ID integer, PRIMARY KEY (USERID, ID, ITEM_ID))"));
    WireTestClient seven(m_listener->port());
    ASSERT_EQ(seven.login(true, 7, QStringLiteral("secret")).code(), 0);
    auto send = [&](uint16_t code, const std::function<void(MessageWriter &)> &fill) {
        MessageWriter w;
        w.reset();
        fill(w);
        seven.send(code, w);
        return seven.reply();
    };
    auto backupAs = [&] {
        return send(CMD_BACKUP_DATABASE, [](MessageWriter &w) { w.addShortText(QStringLiteral("Other")); });
    };
    auto restoreAs = [&] {
        return send(CMD_RESTORE_DATABASE, [](MessageWriter &w) {
            w.addShortText(QStringLiteral("Made.Dat"));
            w.addShortText(kAdminPassword);
        });
    };
    auto downloadAs = [&] {
        return send(CMD_DOWNLOAD_FILE, [](MessageWriter &w) { w.addLongText(QStringLiteral("{BACKUP}/Made.Dat")); });
    };
    auto syncAs = [&] { return send(CMD_SYNC_DATABASE, [](MessageWriter &) {}); };
    struct Step {
        const char *name;
        std::function<MessageReader()> run;
        const char *refusal;
    };
    const Step steps[] = {
        {"backup", backupAs, "对不起，您没有备份数据的权限"},
        {"restore", restoreAs, "对不起，您没有恢复数据的权限"},
        {"download", downloadAs, "对不起，您没有备份数据的权限，不能下载备份文件"},
        {"sync", syncAs, "对不起，您没有数据库维护的权限"},
    };
    const QMap<QString, QStringList> before = snapshot();
    for (const Step &k : steps) {
        MessageReader r = k.run();
        EXPECT_EQ(r.code(), ERR_SECURITY_CHECK) << k.name;
        EXPECT_EQ(errorText(r), QString::fromUtf8(k.refusal)) << k.name;
    }
    EXPECT_FALSE(QFile::exists(backupPath(QStringLiteral("Other.Dat"))));
    EXPECT_EQ(snapshot(), before);

    // The backup right opens backup and download, not restore.
    db().ExecuteSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES (7, 72, 1)"));
    EXPECT_EQ(backupAs().code(), 0);
    MessageReader down = downloadAs();
    ASSERT_EQ(down.code(), 0);
    EXPECT_EQ(down.readBlock(), readBackup(QStringLiteral("Made.Dat")));
    EXPECT_EQ(restoreAs().code(), ERR_SECURITY_CHECK);
}

} // namespace quendix::test

namespace quendix::test {

TEST_F(BackupTest, ARestoreIsRefusedToAClientOfAnotherComputer)
{
    ASSERT_EQ(backup(QStringLiteral("Made")).code(), 0);
    db().ExecuteSql(QStringLiteral("INSERT INTO BAKTYPES (ID, NAME) VALUES (500, 'after the backup')"));
    const QMap<QString, QStringList> before = snapshot();
    m_context.isLoopbackPeer = [](const QString &) { return false; };
    MessageReader r = restore(QStringLiteral("Made.Dat"), kAdminPassword);
    EXPECT_EQ(r.code(), ERR_SECURITY_CHECK);
    EXPECT_TRUE(errorText(r).contains(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(snapshot(), before);
    // A backup may be made from anywhere.
    EXPECT_EQ(backup(QStringLiteral("Remote")).code(), 0);
    m_context.isLoopbackPeer = {};
    EXPECT_EQ(restore(QStringLiteral("Made.Dat"), kAdminPassword).code(), 0);
    EXPECT_TRUE(rowsOf(QStringLiteral("BAKTYPES")).isEmpty());
}

} // namespace quendix::test
