/*
 * Runs backup, restore and database sync through a real server and client, and compares the tables
 * before and after as the database prints them. Most tests fill BAKTYPES, make a backup, change
 * the database or the file, restore, and check the reply, the progress messages and the rows.
 * Refused and failed restores must leave the rows and the passwords as they were. A few tests
 * write backup files by hand in earlier layouts or with damage, or set the server's hooks for free
 * disk space and the peer's address. The fixture logs on as administrator, whose password is also
 * the one a restore has to be given.
 */
#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
#include "foundation/Compression.h"
#include "server/backup/BackupFile.h"
#include "server/backup/BlockDeflater.h"
#include "server/backup/CopyRows.h"
#include "server/backup/DatabaseBackup.h"
#include "server/catalogue/CatalogueFiles.h"
#include "server/catalogue/CatalogueLoader.h"
#include "server/catalogue/UserDatabase.h"
#include "server/db/DbConnection.h"
#include "server/db/DbDataSets.h"
#include "server/db/SessionRoles.h"
#include "server/tests/DataServerFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quendix::test {
namespace {

// Goes into the files written by hand and is the server's version too. A file that names another
// version is refused.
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
        // Set before the base class's SetUp, so the version is in place when that runs.
        m_context.serverVersion = kVersion;
        DataServerTest::SetUp();
        // A fatal failure in the base class's SetUp returns from that function only, so it has to
        // be asked for here before going on.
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
        // The order of this list becomes the order of the table's columns, and fillTypes inserts
        // its values by position. A column added or moved here needs the same change there.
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
        // Marks ID as numbered by the table, which a test checks by inserting without an ID after
        // a restore.
        catalogueSql(QStringLiteral("UPDATE master.USERFIELD SET U_IDENTITY = 1 WHERE U_TABLE = 'BAKTYPES' AND U_FIELD = 'ID'"));

        // The base fixture's USERS gives way to one built from the catalogue, the way a restore
        // builds it.
        db().ExecuteSql(QStringLiteral("DROP TABLE USERS"));
        UserDatabase database(db(), *m_system);
        for (const char *t : {"USERS", "CORP", "BAKTYPES"})
            database.CreateTableFromCatalogue(QString::fromLatin1(t));
        db().ExecuteSql(
            QStringLiteral("INSERT INTO USERS (USERID, NBR, PASSWD) VALUES (1, '系统管理员', ''), (7, '张三', '')"));
        // The hashes are kept in the password store, while PASSWD in USERS stays empty. The backup
        // takes the administrator's hash from the store, and a restore checks the password typed
        // against the one in the file.
        passwordStore()->ReplaceAll(
            {{1, PasswordHash::hash(kAdminPassword)}, {7, PasswordHash::hash(QStringLiteral("secret"))}});
        // Backups and restores are the supervisor's.
        ASSERT_EQ(m_client->login(true, 1, kAdminPassword).code(), 0);
        // Made by plain SQL and not entered in the catalogue: a backup takes the table, a restore
        // skips it.
        db().ExecuteSql(QStringLiteral("CREATE TABLE LOOSE (ID integer PRIMARY KEY, T text)"));
        db().ExecuteSql(QStringLiteral("INSERT INTO LOOSE VALUES (1, 'one')"));
    }

    void TearDown() override
    {
        // This connection is closed before the base class takes down the rest.
        m_system.reset();
        DataServerTest::TearDown();
    }

    void catalogueSql(const QString &sql, const std::vector<Variant> &params = {}) { m_system->ExecuteSql(sql, params); }
    // A null default is stored as NULL, meaning the column has none. An empty but non-null text
    // would be stored as it is.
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
    // Each row is printed as one text, such as (1,one), and the rows are sorted by it, so the
    // order they are stored in does not matter. NULL prints as nothing and an empty text as "", so
    // a mix-up of the two shows.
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
        // Holds the 256 values from 0 to 255, so a byte that some encoding changes or drops on the
        // way would show.
        QByteArray everyByte;
        for (int b = 0; b < 256; ++b)
            everyByte.append(char(b));
        // Row 1 holds values at or near the limits of their types, with quotes, a line break, a
        // backslash and a character outside the 16-bit range. Row 2 holds empty and small values,
        // and row 3 is NULL but for its ID.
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

    // The progress list is cleared first, so afterwards it holds the messages of this call alone.
    MessageReader backup(const QString &name)
    {
        m_client->progress.clear();
        return call(CMD_BACKUP_DATABASE, [&](MessageWriter &w) { w.addShortText(name); });
    }
    // Sends the file's name and then the password, in that order. The progress list is cleared as
    // for a backup.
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
    // The assertions end this helper and not the test that called it, which goes on with the
    // failure recorded.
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

// Damages the tables in different ways after the backup: rows deleted, changed and added, a
// password emptied, a table dropped. The restore has to undo each of them, while LOOSE keeps what
// it has now.
TEST_F(BackupTest, RestoreGivesBackTheRowsOfTheBackupAndReportsTablesItSkips)
{
    fillTypes();
    // An older file of the same name is replaced.
    writeBackup(QStringLiteral("Month.Dat"), "old");
    const QMap<QString, QStringList> before = snapshot();

    // The extension is given in capitals, and the file is still written as Month.Dat.
    MessageReader r = backup(QStringLiteral("Month.DAT"));
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_TRUE(r.atEnd());
    // The frames came before the reply.
    EXPECT_EQ(m_client->progress,
              QStringList({kBackingUp.arg(u"BAKTYPES"), kBackingUp.arg(u"CORP"), kBackingUp.arg(u"LOOSE"),
                           kBackingUp.arg(u"USERS")}));
    // The work file must be gone once the backup has its final name.
    EXPECT_FALSE(QFile::exists(backupPath(QStringLiteral("Month.~Tmp"))));
    QFileInfo info(backupPath(QStringLiteral("Month.Dat")));
    EXPECT_GT(info.size(), 100);
    // The file carries password hashes, so neither the group nor others may read it.
    EXPECT_EQ(info.permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    db().ExecuteSql(QStringLiteral("DELETE FROM BAKTYPES WHERE ID < 500"));
    // Also touches rows the DELETE left, so it is not enough for a restore to add what is missing.
    db().ExecuteSql(QStringLiteral("UPDATE BAKTYPES SET NAME = 'changed', PIC = '\\x00'"));
    db().ExecuteSql(QStringLiteral("INSERT INTO BAKTYPES (ID) VALUES (5000)"));
    passwordStore()->SetHash(7, QString());
    // The restore cannot count on the table being there.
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

    // LOOSE still has the row added after the backup, so the restore neither emptied nor refilled
    // it. It is taken out of both snapshots before the rest is compared.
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
    // The highest restored ID is 1210, so the next is 1211. The row 5000 added before the restore
    // has no say in it.
    EXPECT_EQ(db().Query(QStringLiteral("SELECT ID FROM BAKTYPES WHERE NAME = 'after'")).value(0, 0).toInt64(), 1211);
}

TEST_F(BackupTest, AFileWrittenByTheEarlierBackupStillRestores)
{
    // Written before table packets were compressed in blocks: one stream at
    // the best level, rows read with one query.
    QFile fixture(QStringLiteral(QUENDIX_TEST_DATA "/OlderBackup.Dat"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    writeBackup(QStringLiteral("Older.Dat"), fixture.readAll());
    // This row is not in the file and must be gone afterwards, as the table is replaced and not
    // added to.
    db().ExecuteSql(QStringLiteral("INSERT INTO BAKTYPES (ID) VALUES (77)"));

    MessageReader r = restore(QStringLiteral("Older.Dat"), kAdminPassword);
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    // The expected texts are written out because the file is fixed: no table in this run holds its
    // rows to compare with.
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
    // Lists the columns in the table's own order, the order in which COPY sends its values.
    // Dropped columns keep their entry in pg_attribute and are left out.
    const DbResult columns =
        db().Query(QStringLiteral("SELECT upper(attname), format_type(atttypid, atttypmod) FROM pg_attribute"
                                  " WHERE attrelid = 'baktypes'::regclass AND attnum > 0 AND NOT attisdropped"
                                  " ORDER BY attnum"));
    // One line for each column: the name, a tab, the type, then CR LF. The first is ID, a tab and
    // integer.
    QString list;
    for (int i = 0; i < columns.rowCount(); ++i)
        list += columns.text(i, 0) + u'\t' + columns.text(i, 1) + QStringLiteral("\r\n");
    QByteArray copy;
    // CopyOut hands over the data in pieces and returns the number of rows, which the file has to
    // state.
    const int64_t count = db().CopyOut(QStringLiteral("COPY BAKTYPES TO STDOUT (FORMAT binary)"),
                                       [&copy](const char *data, int size) { copy.append(data, size); });
    QByteArray packed;
    BlockDeflater deflater([&packed](const char *data, qsizetype size) { packed.append(data, size); },
                           DefaultCompression, 2, 32768);
    deflater.write(copy);
    deflater.finish();
    QByteArray file = BackupFile::EncodeHeader(passwordStore()->Hash(1), kVersion, {QStringLiteral("BAKTYPES")}, true);
    const QByteArray names = list.toUtf8();
    // The table begins with its mark and the byte length of the column list. The length is that of
    // the UTF-8 bytes, not of the characters.
    const int32_t head[2] = {BackupFile::kCopyTable, int32_t(names.size())};
    // After the column list come the row count and the packed size, 8 bytes each, and then the
    // stream. The reader finds the data's end by that size.
    const int64_t sizes[2] = {count, packed.size()};
    file += QByteArray(reinterpret_cast<const char *>(head), sizeof head) + names
        + QByteArray(reinterpret_cast<const char *>(sizes), sizeof sizes) + packed;
    writeBackup(QStringLiteral("Stream.Dat"), file);
    // Removes rows 101 to 1210, so equal rows at the end prove that the stream was really read.
    db().ExecuteSql(QStringLiteral("DELETE FROM BAKTYPES WHERE ID > 100"));

    MessageReader r = restore(QStringLiteral("Stream.Dat"), kAdminPassword);
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_EQ(rowsOf(QStringLiteral("BAKTYPES")), rows);
}

// The engine's COPY data leaves a generated column out: so does the
// file's list of the table's columns.
TEST_F(BackupTest, ATableWithAGeneratedColumnIsBackedUp)
{
    // The column's value is computed by the database, so an INSERT or COPY cannot supply it. A
    // list naming it would have one column more than the data has values.
    db().ExecuteSql(QStringLiteral("ALTER TABLE LOOSE ADD COLUMN TWICE integer GENERATED ALWAYS AS (ID * 2) STORED"));
    MessageReader r = backup(QStringLiteral("Generated"));
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    BackupFile file(backupPath(QStringLiteral("Generated.Dat")));
    file.OpenHeader();
    QStringList columns;
    // The second callback gets the tables stored as COPY data. As only it fills the list, the
    // check below also shows that LOOSE was stored that way.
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
    // The backup is run directly and not through the server, because its progress callback is the
    // place to slip in another session's change.
    DatabaseBackup backup(db(), system(), base() + QStringLiteral("/BACKUP"), kVersion);
    // Written by another session while the backup reads the first table.
    const QString path = backup.BackupDatabase(QStringLiteral("Snap"), [&](const QString &text) {
        if (text == kBackingUp.arg(u"BAKTYPES"))
            other->ExecuteSql(QStringLiteral("INSERT INTO USERS (USERID) VALUES (99)"));
    });
    BackupFile file(path);
    file.OpenHeader();
    file.Validate();
    // The test depends on USERS being read last: the other session's row is committed long before
    // that, so a backup without one snapshot would pick it up.
    ASSERT_EQ(file.tables().last(), QStringLiteral("USERS"));
    // The file has the two users of SetUp, while the table now has three.
    EXPECT_EQ(file.rowCount(int(file.tables().size()) - 1), 2);
    EXPECT_EQ(rowsOf(QStringLiteral("USERS")).size(), 3);
}

TEST_F(BackupTest, ACatalogueChangedSinceTheBackupShapesTheRestoredTable)
{
    fillTypes();
    ASSERT_EQ(backup(QStringLiteral("Old")).code(), 0);
    // A new column with a default joins the catalogue after the backup, so the file has no values
    // for it.
    addCatalogueColumn(QStringLiteral("BAKTYPES"), QStringLiteral("EXTRA"), QStringLiteral("citext"), 0, 0,
                       QStringLiteral("新"), 100);
    // MEMO is marked as dropped in the catalogue, while the file still holds its values.
    catalogueSql(QStringLiteral("UPDATE master.USERFIELD SET U_DROPPED = 1 WHERE U_TABLE = 'BAKTYPES' AND U_FIELD = 'MEMO'"));

    MessageReader r = restore(QStringLiteral("Old.Dat"), kAdminPassword);
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_TRUE(m_client->progress.contains(QStringLiteral("字段\"BAKTYPES.MEMO\"不在系统数据库中，没有恢复")));
    // 1204 rows are the 3 written out in fillTypes and the 1201 with IDs 10 to 1210. No row is
    // lost over the column that was left out.
    EXPECT_EQ(rowsOf(QStringLiteral("BAKTYPES")).size(), 1204);
    // Rows from the file have no value for EXTRA, so each must show the default and not NULL.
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
    // Takes one column after another, changes its type in the catalogue and restores the same
    // file. The binary form of a smallint is 2 bytes and that of an integer 4, so the stored bytes
    // cannot go into the new column as they are.
    fillTypes();
    ASSERT_EQ(backup(QStringLiteral("Typed")).code(), 0);
    const QStringList rows = rowsOf(QStringLiteral("BAKTYPES"));
    struct Case {
        const char *column;
        const char *type;
        bool restores;
    };
    // The first two types can take any value of the old ones. A boolean has no conversion to a
    // date, so the restore must fail there.
    const Case cases[] = {{"SMALL", "integer", true}, {"BIG", "numeric", true}, {"FLAG", "date", false}};
    for (const Case &c : cases) {
        const QString column = QString::fromLatin1(c.column);
        // The old type is kept so that it can be put back at the end of the round, and each case
        // differs from the backup in one column only.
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
            // Whole numbers print the same in the wider types, so the texts taken before the
            // change still serve.
            EXPECT_EQ(rowsOf(QStringLiteral("BAKTYPES")), rows) << c.column;
            // Shows that the table was rebuilt with the new type and did not just keep the old
            // column. The engine holds unquoted names in lower case, hence toLower.
            EXPECT_EQ(db().Query(QStringLiteral("SELECT data_type FROM information_schema.columns WHERE table_schema ="
                                                " current_schema() AND table_name = 'baktypes' AND column_name = $1"),
                                 {Variant(column.toLower())})
                          .text(0, 0),
                      QString::fromLatin1(c.type))
                << c.column;
        } else {
            EXPECT_NE(r.code(), 0) << c.column;
            EXPECT_TRUE(errorText(r).startsWith(QStringLiteral("恢复表“BAKTYPES”出错"))) << errorText(r).toStdString();
            // The snapshot was taken within this round, so it holds the table as the case before
            // left it.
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
        // Five million rows are far more than ten pieces carry, so the engine still has much to
        // send when the reader throws.
        db().CopyOut(QStringLiteral("COPY (SELECT g FROM generate_series(1, 5000000) g) TO STDOUT (FORMAT binary)"),
                     [&rows](const char *, int) {
                         if (++rows == 10)
                             throw Exception(QStringLiteral("full"));
                     });
        ADD_FAILURE() << "no failure";
    } catch (const Exception &e) {
        // The reader's own exception comes through CopyOut with its message unchanged.
        EXPECT_EQ(e.message(), QStringLiteral("full"));
    }
    // The count stops at the throwing call: the rest of the data is not handed to a reader that
    // has failed.
    EXPECT_EQ(rows, 10);
    EXPECT_EQ(db().Query(QStringLiteral("SELECT 1")).value(0, 0).toInt64(), 1);
}

TEST_F(BackupTest, ABadFileIsRefusedWithItsMessageAndChangesNothing)
{
    fillTypes();
    ASSERT_EQ(backup(QStringLiteral("Good")).code(), 0);
    const QByteArray good = readBackup(QStringLiteral("Good.Dat"));
    // The database is made to differ from the file, so a restore that left part of its work behind
    // would change the snapshot.
    db().ExecuteSql(QStringLiteral("DELETE FROM BAKTYPES WHERE ID > 100"));
    const QMap<QString, QStringList> before = snapshot();

    // The file begins with the format number, the length of the password hash, the hash itself and
    // the version, the numbers 4 bytes each. The version therefore lies at 8 + passwordSize.
    ASSERT_EQ(*reinterpret_cast<const int32_t *>(good.constData()), BackupFile::kCopyFormat);
    const int32_t passwordSize = *reinterpret_cast<const int32_t *>(good.constData() + 4);
    QByteArray otherVersion = good;
    const int32_t older = 9022;
    otherVersion.replace(8 + passwordSize, 4, reinterpret_cast<const char *>(&older), 4);
    // The end is in USERS, a packet; the middle in the COPY data of BAKTYPES.
    QByteArray flipped = good;
    // Both changes keep the file's length, so they have to be found by the contents and not by the
    // sizes.
    flipped[flipped.size() - 300] = char(flipped[flipped.size() - 300] ^ 0x5A);
    QByteArray middle = good;
    middle[middle.size() / 2] = char(middle[middle.size() / 2] ^ 0x5A);
    writeBackup(QStringLiteral("Middle.Dat"), middle);
    writeBackup(QStringLiteral("Version.Dat"), otherVersion);
    writeBackup(QStringLiteral("Short.Dat"), good.left(good.size() - 40));
    // Six bytes end inside the length of the password hash, so not even the header can be read.
    writeBackup(QStringLiteral("Header.Dat"), good.left(6));
    writeBackup(QStringLiteral("Flipped.Dat"), flipped);
    // The tables themselves are whole here. The bytes left over after the last one are enough for
    // a refusal.
    writeBackup(QStringLiteral("Longer.Dat"), good + "more");
    writeBackup(QStringLiteral("Empty.Dat"), QByteArray());

    // The damaged text without a place name is the common start of such messages, so the cases
    // need not say where the damage was found.
    const QString damaged = BackupFile::DamagedText(QString());
    struct Case {
        QString file;
        QString password;
        QString message; // the start of the error text
    };
    // The first password differs from the right one only in the case of two letters. The names
    // with a slash or backslash are refused for their form, even the one that leads back to the
    // good file.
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
    // The good file still restores after all the refusals, so none of them spoiled the file or the
    // server's state.
    EXPECT_EQ(r.code(), 0) << errorText(r).toStdString();
}

TEST_F(BackupTest, ARestoreThatFailsHalfWayLeavesTheDatabaseAsItWas)
{
    fillTypes();
    // BAKTYPES restores; USERS then breaks its key.
    ClientDataSet types;
    ClientDataSet users;
    OpenPagedQuery(db(), QStringLiteral("SELECT * FROM BAKTYPES WHERE ID < 5"), -1, -1, types);
    // The union lists user 1 twice, which the table's primary key does not take. The packet itself
    // is well formed, so the failure comes from the database and not from the reading.
    OpenPagedQuery(db(), QStringLiteral("SELECT * FROM USERS UNION ALL SELECT * FROM USERS WHERE USERID = 1"), -1, -1,
                   users);
    // The header carries the administrator's current hash, so the password check passes and the
    // restore gets as far as the tables.
    const QString stored = passwordStore()->Hash(1);
    // BAKTYPES is put before USERS on purpose: there must be a table already restored when the
    // failure comes.
    writeBackup(QStringLiteral("Twice.Dat"),
                BackupFile::EncodeHeader(stored, kVersion, {QStringLiteral("BAKTYPES"), QStringLiteral("USERS")})
                    + BackupFile::EncodeTablePacket(types) + BackupFile::EncodeTablePacket(users));
    const QMap<QString, QStringList> before = snapshot();

    MessageReader r = restore(QStringLiteral("Twice.Dat"), kAdminPassword);
    ASSERT_NE(r.code(), 0);
    EXPECT_TRUE(errorText(r).startsWith(QStringLiteral("恢复表“USERS”出错"))) << errorText(r).toStdString();
    // The message shows that BAKTYPES had its turn. Its 1204 rows were to be replaced by 3, and
    // the snapshot below shows that this was undone.
    EXPECT_TRUE(m_client->progress.contains(kRestoring.arg(u"BAKTYPES")));
    EXPECT_EQ(snapshot(), before);
}

// The restore's last step fails (the sessions' login role cannot be
// found): the passwords stay those of the database that stays.
TEST_F(BackupTest, ARestoreThatFailsAtItsEndLeavesThePasswordsAsTheyWere)
{
    ASSERT_EQ(backup(QStringLiteral("Keys.Dat")).code(), 0);
    // The password is changed after the backup, so the store tells which side won: "secret" is the
    // file's and "changed" the database's.
    passwordStore()->SetHash(7, PasswordHash::hash(QStringLiteral("changed")));
    // The role's name is the connection's user with _user added.
    const QString role = db().Query(QStringLiteral("SELECT current_user || '_user'")).text(0, 0);
    const std::unique_ptr<DbConnection> admin = quendix::test::PrivateCluster::instance().adminConnection(DbName());
    admin->Open();
    // With the role renamed, the step that looks for it fails, after the tables have gone in.
    admin->ExecuteSql(QStringLiteral("ALTER ROLE %1 RENAME TO %1_away").arg(role));
    MessageReader r = restore(QStringLiteral("Keys.Dat"), kAdminPassword);
    // The name is put back before the reply is checked, because a failed assertion leaves the test
    // at once and the role would stay renamed.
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
    // The first 8 bytes are the length of the stream that follows and do not count themselves.
    std::memcpy(&length, packet.constData(), 8);
    EXPECT_EQ(length, packet.size() - 8);
    QByteArray inflated;
    ASSERT_TRUE(InflateBytes(packet.constData() + 8, packet.size() - 8, 1 << 30, inflated));
    // A single inflate call must give the whole packet, however many blocks it was compressed in.
    EXPECT_EQ(inflated, types.SaveToBytes());
}

TEST_F(BackupTest, BackupNamesStayInTheBackupFolderAndOneNameIsWrittenByOneBackupAtATime)
{
    // The names lead out of the folder, hold a separator, or leave no name at all: .DAT is nothing
    // but the extension.
    for (const QString &name : {QStringLiteral("../Out"), QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral(""),
                                QStringLiteral(".DAT")}) {
        MessageReader r = backup(name);
        EXPECT_NE(r.code(), 0) << name.toStdString();
        EXPECT_TRUE(errorText(r).startsWith(QStringLiteral("对不起，备份文件名"))) << name.toStdString();
    }
    // This is where ../Out would have ended up if the name had been used as given.
    EXPECT_FALSE(QFile::exists(base() + QStringLiteral("/Out.Dat")));

    const QByteArray work = QFile::encodeName(backupPath(QStringLiteral("Busy.~Tmp")));
    // The test plays another backup by creating the work file and holding its lock. flock ties the
    // lock to this open of the file, so another open meets it even within one process.
    const int fd = ::open(work.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    MessageReader r = backup(QStringLiteral("Busy"));
    EXPECT_EQ(errorText(r), QStringLiteral("备份初始化工作失败，可能是其它机器正在备份。"));
    EXPECT_FALSE(QFile::exists(backupPath(QStringLiteral("Busy.Dat"))));
    ::close(fd);
    // A work file left behind by a backup that died is taken over.
    r = backup(QStringLiteral("Busy"));
    // Closing the descriptor gave up the lock but left the file in the folder. It is the lock, and
    // not the file's presence, that says a backup is running.
    EXPECT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_TRUE(QFile::exists(backupPath(QStringLiteral("Busy.Dat"))));
    EXPECT_FALSE(QFile::exists(backupPath(QStringLiteral("Busy.~Tmp"))));
}

// A backup leaves the disk's last free space (64 MB here) to the database:
// it does not start below it, and stops where its next write would take the
// disk below it, leaving no file a restore could take. The disk here has
// `free` bytes before the backup, less what its work file holds.
TEST_F(BackupTest, ABackupLeavesTheDisksReserveFree)
{
    fillTypes();
    const QStringList before = rowsOf(QStringLiteral("BAKTYPES"));
    // This backup is made without a reserve, to learn the size of a whole file. The cases below
    // are set by that size to the byte, so the rows must not change in between.
    MessageReader r = backup(QStringLiteral("Whole"));
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    const qint64 whole = QFileInfo(backupPath(QStringLiteral("Whole.Dat"))).size();
    ASSERT_TRUE(QFile::remove(backupPath(QStringLiteral("Whole.Dat"))));

    constexpr qint64 kReserve = qint64(64) << 20;
    m_context.minFreeDiskBytes = kReserve;
    const QString folder = backupPath(QString());
    const QString atStart = QStringLiteral("对不起，服务器磁盘的剩余空间不足64MB，不能备份数据到%1，请通知系统管理员");
    const QString midway =
        QStringLiteral("对不起，服务器磁盘的剩余空间不足64MB，备份数据到%1没有完成，请通知系统管理员");
    struct Case {
        const char *name;
        qint64 free;
        const QString *refusal; // null: written
    };
    // Low lacks one byte at the start. Half runs out midway. Short would end one byte below the
    // reserve, and Fits ends exactly on it, which is allowed.
    const Case cases[] = {
        {"Low", kReserve - 1, &atStart},
        {"Half", kReserve + whole / 2, &midway},
        {"Short", kReserve + whole - 1, &midway},
        {"Fits", kReserve + whole, nullptr},
    };
    for (const Case &c : cases) {
        // Plays a disk that fills up: the free space is the case's figure less the size of the
        // work files in the folder. With Fits the last answer is exactly 64 MB, with Short one
        // byte less. The figure is captured by value, as the function is kept beyond this
        // statement.
        m_context.freeDiskBytes = [free = c.free, folder](const QString &) {
            qint64 written = 0;
            for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("*.~Tmp")}, QDir::Files))
                written += f.size();
            return free - written;
        };
        const QString name = QString::fromLatin1(c.name);
        r = backup(name);
        if (!c.refusal) {
            EXPECT_EQ(r.code(), 0) << c.name << ": " << errorText(r).toStdString();
            EXPECT_EQ(QFileInfo(backupPath(name + QStringLiteral(".Dat"))).size(), whole) << c.name;
        } else {
            EXPECT_NE(r.code(), 0) << c.name;
            // The two refusals have different texts, so this also tells a backup that did not
            // start from one that was stopped.
            EXPECT_EQ(errorText(r).toStdString(), c.refusal->arg(name + QStringLiteral(".Dat")).toStdString())
                << c.name;
            // Stopped midway: some tables were on their way.
            EXPECT_EQ(m_client->progress.isEmpty(), c.refusal == &atStart) << c.name;
            EXPECT_FALSE(QFile::exists(backupPath(name + QStringLiteral(".Dat")))) << c.name;
            EXPECT_FALSE(QFile::exists(backupPath(name + QStringLiteral(".~Tmp")))) << c.name;
        }
    }
    // On the engine's own disk a backup leaves twice the reserve, as a
    // client's files do, so that the sessions' saves keep theirs.
    m_context.engineDataFolder = folder;
    // The disk has room for the whole file above twice the reserve, less one byte. With the plain
    // reserve the backup would fit easily, so the refusal shows that 128 MB were kept.
    m_context.freeDiskBytes = [whole, folder](const QString &) {
        qint64 written = 0;
        for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("*.~Tmp")}, QDir::Files))
            written += f.size();
        return 2 * kReserve + whole - 1 - written;
    };
    r = backup(QStringLiteral("Engine"));
    EXPECT_EQ(errorText(r).toStdString(),
              "对不起，服务器磁盘的剩余空间不足128MB，备份数据到Engine.Dat没有完成，请通知系统管理员");
    m_context.engineDataFolder.clear();
    // The hooks are taken away before the restore, so it does not meet the test's disk.
    m_context.freeDiskBytes = nullptr;

    db().ExecuteSql(QStringLiteral("DELETE FROM BAKTYPES WHERE ID < 500"));
    // The file that ended exactly on the reserve is complete: it brings back the rows deleted just
    // before.
    r = restore(QStringLiteral("Fits.Dat"), kAdminPassword);
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_EQ(rowsOf(QStringLiteral("BAKTYPES")), before);
}

TEST_F(BackupTest, SyncBringsTheDatabaseInLineAndRepliesTheReport)
{
    addCatalogueColumn(QStringLiteral("BAKTYPES"), QStringLiteral("ADDED"), QStringLiteral("integer"), 0, 0,
                       QStringLiteral("5"), 100);
    // The row is there before the column ADDED exists in the table, so the value 5 read at the end
    // comes from the default the sync gave it.
    db().ExecuteSql(QStringLiteral("INSERT INTO BAKTYPES (ID) VALUES (1)"));
    m_client->progress.clear();
    MessageReader r = call(CMD_SYNC_DATABASE);
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    // The report is the reply's text, while the progress messages came ahead of it as separate
    // frames.
    const QString report = r.readLongText();
    EXPECT_TRUE(report.contains(QStringLiteral("ADDED"), Qt::CaseInsensitive)) << report.toStdString();
    EXPECT_FALSE(m_client->progress.isEmpty());
    EXPECT_EQ(db().Query(QStringLiteral("SELECT ADDED FROM BAKTYPES WHERE ID = 1")).value(0, 0).toInt(), 5);
}

} // namespace
TEST_F(BackupTest, BackupRestoreAndDownloadNeedTheirRights)
{
    ASSERT_EQ(backup(QStringLiteral("Made")).code(), 0);
    // The table of rights exists but is empty, so user 7 is refused for having no right and not
    // because of a missing table.
    db().ExecuteSql(QStringLiteral(
        "CREATE TABLE RIGHTSITM (USERID integer, ID integer, ITEM_ID integer, PRIMARY KEY (USERID, ID, ITEM_ID))"));
    // A second client logs on as user 7, while the fixture's own stays logged on as administrator.
    WireTestClient seven(m_listener->port());
    ASSERT_EQ(seven.login(true, 7, QStringLiteral("secret")).code(), 0);
    // Does for the second client what call does for the fixture's: it fills a message, sends it
    // under the command's code and waits for the reply.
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
    // The administrator's password is right, so a refusal can only come from the rights of the
    // user who is logged on.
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
    // Each command has its own refusal text, though the code is the same for the four of them.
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
    // A refusal has to come before any work: no file was written and no row changed.
    EXPECT_FALSE(QFile::exists(backupPath(QStringLiteral("Other.Dat"))));
    EXPECT_EQ(snapshot(), before);

    // The backup right opens backup and download, not restore.
    db().ExecuteSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES (7, 72, 1)"));
    EXPECT_EQ(backupAs().code(), 0);
    MessageReader down = downloadAs();
    ASSERT_EQ(down.code(), 0);
    // The download gives the file's bytes unchanged.
    EXPECT_EQ(down.readBlock(), readBackup(QStringLiteral("Made.Dat")));
    // The same command with the same right password is still refused, so the right to make a
    // backup does not carry the right to restore.
    EXPECT_EQ(restoreAs().code(), ERR_SECURITY_CHECK);
}

} // namespace quendix::test

namespace quendix::test {

TEST_F(BackupTest, ARestoreIsRefusedToAClientOfAnotherComputer)
{
    ASSERT_EQ(backup(QStringLiteral("Made")).code(), 0);
    // BAKTYPES was empty when the backup was made, so this row tells whether a restore took place:
    // it stays after the refusal and is gone after the last restore.
    db().ExecuteSql(QStringLiteral("INSERT INTO BAKTYPES (ID, NAME) VALUES (500, 'after the backup')"));
    const QMap<QString, QStringList> before = snapshot();
    // The hook stands in for a client on another computer: with it, no address counts as the
    // server's own. The test's client really connects locally.
    m_context.isLoopbackPeer = [](const QString &) { return false; };
    MessageReader r = restore(QStringLiteral("Made.Dat"), kAdminPassword);
    EXPECT_EQ(r.code(), ERR_SECURITY_CHECK);
    EXPECT_TRUE(errorText(r).contains(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(snapshot(), before);
    // A backup may be made from anywhere.
    EXPECT_EQ(backup(QStringLiteral("Remote")).code(), 0);
    // Without the hook the same client counts as local again, and the same file and password are
    // accepted.
    m_context.isLoopbackPeer = {};
    EXPECT_EQ(restore(QStringLiteral("Made.Dat"), kAdminPassword).code(), 0);
    EXPECT_TRUE(rowsOf(QStringLiteral("BAKTYPES")).isEmpty());
}

} // namespace quendix::test
