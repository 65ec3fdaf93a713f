/*
 * Exercises the catalogue code against PostgreSQL, from reading the catalogue files and turning
 * columns and routines into SQL to creating, synchronising and upgrading a user database. The
 * plain TEST cases at the top work on values and files; the fixture cases use db() for the user
 * database and system() for the schema that holds the catalogue. A typical fixture case creates
 * the database, edits catalogue rows or live tables, then runs sync() and checks both the report
 * and the stored state. Reports are mostly compared as whole strings, so wording, line order and
 * the \r\n endings count as behaviour and a changed message has to be changed here too.
 */
#include "foundation/Exception.h"
#include "foundation/tests/ThrownMessage.h"
#include "server/catalogue/CatalogueFiles.h"
#include "server/catalogue/CatalogueLoader.h"
#include "server/catalogue/CatalogueReader.h"
#include "server/catalogue/CatalogueRoutine.h"
#include "server/catalogue/CatalogueSync.h"
#include "server/catalogue/CatalogueTable.h"
#include "server/catalogue/SessionPrivileges.h"
#include "server/catalogue/ShippedRows.h"
#include "server/catalogue/UserDatabase.h"
#include "server/db/DbRoutines.h"
#include "server/tests/PrivateClusterFixture.h"
#include "server/util/PasswordHash.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace quendix::test {
namespace {

// The fixture's schema holds the user database.
class CatalogueTest : public CatalogueSchemaTest
{
protected:
    // Each call builds a new object, so a test that calls it again checks what the database holds
    // and not what an earlier object remembered.
    UserDatabase userDatabase() { return UserDatabase(db(), system(), catalogueSchema()); }
    // The returned text is the report of changes; progress lines go only to the callback and are
    // dropped when no list is given. Tests compare the two separately, because some steps show up
    // as progress without leaving a line in the report.
    QString sync(QStringList *progress = nullptr)
    {
        return CatalogueSync(db(), system(), catalogueSchema())
            .SyncUserDatabaseWithCatalogue([progress](const QString &t) {
                if (progress)
                    progress->append(t);
            });
    }

    // SQL on the catalogue: "CAT." names its schema.
    void catalogueSql(const QString &sql, const std::vector<Variant> &params = {})
    {
        // The replacement is plain text and runs over the whole statement: CAT.USERFIELD becomes
        // the schema name, a dot and USERFIELD. Literals and names that happen to contain the same
        // four characters would be rewritten as well, so test SQL has to avoid them.
        QString text = sql;
        text.replace(QStringLiteral("CAT."), catalogueSchema() + u'.');
        system().ExecuteSql(text, params);
    }
    // Changes the catalogue only; the live table gets the column at the next sync(). Passing 1 for
    // required makes the column part of the primary key, not merely NOT NULL. The order value is
    // fixed at 100, so two columns added to one table share it.
    void addCatalogueColumn(const QString &table, const QString &column, const QString &type, int required = 0,
                            const QString &def = QString())
    {
        catalogueSql(QStringLiteral("INSERT INTO CAT.USERFIELD (U_DATABASE, U_TABLE, U_FIELD, U_ORDER, U_TYPE, U_SIZE,"
                                    " U_REQUIRED, U_DEFAULT) VALUES ('QOV_JXC', $1, $2, 100, $3, 0, $4, $5)"),
                     {Variant(table), Variant(column), Variant(type), Variant(required), Variant(def)});
    }

    // This and number() read only the first column of the first row, so the query should be one
    // that yields a single value.
    QString text(const QString &sql) { return db().Query(sql).text(0, 0); }
    int64_t number(const QString &sql) { return db().Query(sql).value(0, 0).toInt64(); }
    // Names are raised to upper case because PostgreSQL stores unquoted names in lower case.
    // pg_proc has one row per signature, so an overloaded routine appears several times in the
    // list; the test of older routines counts on that.
    QStringList routines()
    {
        const DbResult r = db().Query(QStringLiteral(
            "SELECT upper(proname) FROM pg_proc WHERE pronamespace = current_schema()::regnamespace ORDER BY 1"));
        QStringList out;
        for (int row = 0; row < r.rowCount(); ++row)
            out.append(r.text(row, 0));
        return out;
    }
    // Gives the type with its modifier as PostgreSQL spells it, so varchar(128) reads "character
    // varying(128)". to_regclass yields null for a missing table instead of raising an error, so a
    // missing table and a missing column both come back as an empty string, which tests use to
    // show that a column is absent.
    QString columnType(const QString &table, const QString &column)
    {
        return db()
            .Query(QStringLiteral("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = to_regclass($1)"
                                  " AND attname = lower($2) AND NOT attisdropped"),
                   {Variant(schema() + u'.' + table), Variant(column)})
            .text(0, 0);
    }
    // Runs work(connection, i) for i = 0 and 1 at once, each on a connection
    // of its own; neither may fail.
    void onTwoSessions(const std::function<void(DbConnection &, int)> &work)
    {
        // Each thread writes only the element with its own index, so the array needs no lock.
        QString errors[2];
        const auto run = [this, &work, &errors](int i) {
            // An exception that left the thread function would end the whole process through
            // std::terminate. It is kept as text instead and turned into a test failure on the
            // main thread.
            try {
                std::unique_ptr<DbConnection> c = newConnection();
                c->Open();
                work(*c, i);
            } catch (const std::exception &e) {
                errors[i] = QString::fromUtf8(e.what());
            }
        };
        std::thread a(run, 0);
        std::thread b(run, 1);
        // Both joins must come before the checks: they make the error texts complete, and the
        // threads refer to locals of this function that have to outlive them.
        a.join();
        b.join();
        EXPECT_EQ(errors[0], QString());
        EXPECT_EQ(errors[1], QString());
    }
    // The name is lowered because the index was created unquoted and is stored folded to lower
    // case.
    bool indexExists(const QString &name)
    {
        return db().Query(QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND indexname = lower($1)"),
                          {Variant(name)})
                   .rowCount()
            > 0;
    }
};

// ---------------------------------------------------------------- files, SQL

TEST(CatalogueFilesTest, TheCatalogueFolderIsFoundInTheBuildTreeOrWhereTheVariableSays)
{
    // The environment belongs to the whole process and later tests look for the folder too, so the
    // value found here is put back at the end.
    const QByteArray saved = qgetenv("QUENDIX_CATALOGUE_DIR");
    qunsetenv("QUENDIX_CATALOGUE_DIR");
    // With the variable unset the search has to find a folder on its own, and it counts as the
    // right one when catalogue.json lies in it.
    const QString found = CatalogueFiles::FindCatalogueFolder();
    EXPECT_TRUE(QFileInfo::exists(found + QStringLiteral("/catalogue.json")));

    qputenv("QUENDIX_CATALOGUE_DIR", QFile::encodeName(found));
    EXPECT_EQ(CatalogueFiles::FindCatalogueFolder(), QDir(found).absolutePath());
    // A variable that names a missing folder is an error. There is no fallback to the folder found
    // in the build tree, so a mistyped setting shows at once.
    qputenv("QUENDIX_CATALOGUE_DIR", "/nonexistent/catalogue");
    EXPECT_THROW(CatalogueFiles::FindCatalogueFolder(), Exception);
    // qgetenv gives an empty array both for an unset variable and for an empty one, so either is
    // restored as unset.
    if (saved.isEmpty())
        qunsetenv("QUENDIX_CATALOGUE_DIR");
    else
        qputenv("QUENDIX_CATALOGUE_DIR", saved);
}

TEST(CatalogueFilesTest, TheDefaultCatalogueHoldsTheTablesAndRowsTheSystemNeeds)
{
    const CatalogueFiles files = CatalogueFiles::Read(CatalogueFiles::FindCatalogueFolder());
    EXPECT_EQ(files.database, QStringLiteral("QOV_JXC"));
    EXPECT_GT(files.version, 0);
    QStringList tables;
    for (const CatalogueTable &t : files.tables)
        tables.append(t.name);
    // The names here and in the two lists below are a minimum. Further tables or functions in the
    // catalogue do not fail the test; removing or renaming one of these does.
    for (const char *name : {"VERSION", "XTCS", "USERS", "RIGHTSITM", "QUENDIX_LOG", "CORP", "DEPT", "DJBH_COUNTER"})
        EXPECT_TRUE(tables.contains(QLatin1String(name))) << name;
    // Master tables are kept apart from the tables above: they make up the catalogue schema
    // itself, which the fixture tests edit through CAT., while files.tables describes the user
    // database.
    QStringList master;
    for (const CatalogueFiles::MasterTable &m : files.masterTables)
        master.append(m.table.name);
    for (const char *name : {"USERDATABASE", "USERTABLE", "USERFIELD", "USERINDEX", "USERINDEXITEM", "USERPROCEDURE",
                             "USERFUNCTION", "USERQUERYS", "USERQUERYFIELD", "USERQUERYWHERE", "METHOD", "QUENDIX_PRINT"})
        EXPECT_TRUE(master.contains(QLatin1String(name))) << name;
    QStringList functions;
    for (const auto &f : files.functions)
        functions.append(f.name);
    EXPECT_TRUE(functions.contains(QStringLiteral("USER_GETDJBH")));
}

TEST(CatalogueTableTest, ColumnsBecomeSqlOnlyWhenTheirTypeAndDefaultAreSafe)
{
    // The expected SQL is compared character for character. A default for a text type is quoted,
    // so it's becomes 'it''s'; a numeric default must be a plain number; localtimestamp passes as
    // a keyword and is not quoted. The size belongs to varchar: numeric(18,4) carries its own, so
    // an extra 10 is refused, as is a 4 on integer. money is refused although PostgreSQL has such
    // a type.
    struct Case {
        const char *type;
        int size;
        const char *def;
        const char *sql; // nullptr: refused
    } cases[] = {
        {"citext", 0, "abc", "F citext DEFAULT 'abc'"},
        {"citext", 0, "it's", "F citext DEFAULT 'it''s'"},
        {"integer", 0, "0", "F integer DEFAULT 0"},
        {"varchar", 128, "", "F varchar(128)"},
        {"numeric(18,4)", 0, "-1.5", "F numeric(18,4) DEFAULT -1.5"},
        {"timestamp", 0, "localtimestamp", "F timestamp DEFAULT LOCALTIMESTAMP"},
        {"integer", 0, "0; DROP TABLE USERS", nullptr},
        {"integer", 0, "(SELECT 1)", nullptr},
        {"integer; DROP TABLE USERS", 0, "", nullptr},
        {"numeric(18,4)", 10, "", nullptr},
        {"integer", 4, "", nullptr},
        {"money", 0, "", nullptr},
    };
    for (const Case &c : cases) {
        const CatalogueColumn col{QStringLiteral("F"), QLatin1String(c.type), c.size, false, QString::fromUtf8(c.def), false,
                                  false};
        // An empty default means no DEFAULT clause at all, as the varchar(128) row shows, and not
        // a default of ''.
        if (c.sql)
            EXPECT_EQ(CatalogueTable::columnSql(QStringLiteral("T"), col), QLatin1String(c.sql)) << c.type << c.def;
        else
            EXPECT_THROW(CatalogueTable::columnSql(QStringLiteral("T"), col), Exception) << c.type << c.def;
    }
    // Column names go into the SQL without quotes, so a name with a space has to be refused and
    // not passed on.
    const CatalogueColumn badName{QStringLiteral("A B"), QStringLiteral("integer"), 0, false, QString(), false, false};
    EXPECT_THROW(CatalogueTable::columnSql(QStringLiteral("T"), badName), Exception);
}

TEST(CatalogueTableTest, OnlyIntegerColumnsWithoutADefaultAreIdentities)
{
    // The clause is BY DEFAULT and not ALWAYS, which lets an insert bring its own ID; the log test
    // further down depends on it. An identity takes its value from a sequence, so a column that
    // also has a default is refused. smallint is refused too, although PostgreSQL would accept it
    // as an identity.
    struct Case {
        const char *type;
        const char *def;
        const char *sql; // nullptr: refused
    } cases[] = {
        {"integer", "", "ID integer GENERATED BY DEFAULT AS IDENTITY NOT NULL"},
        {"bigint", "", "ID bigint GENERATED BY DEFAULT AS IDENTITY NOT NULL"},
        {"integer", "0", nullptr},
        {"citext", "", nullptr},
        {"numeric(18,4)", "", nullptr},
        {"smallint", "", nullptr},
    };
    for (const Case &c : cases) {
        // The fourth and the last value are true here and false in the test above; with them the
        // expected SQL gains NOT NULL and the identity clause.
        const CatalogueColumn col{QStringLiteral("ID"), QLatin1String(c.type), 0, true, QString::fromUtf8(c.def), false, true};
        if (c.sql)
            EXPECT_EQ(CatalogueTable::columnSql(QStringLiteral("T"), col), QLatin1String(c.sql)) << c.type << c.def;
        else
            EXPECT_THROW(CatalogueTable::columnSql(QStringLiteral("T"), col), Exception) << c.type << c.def;
    }
}

TEST(CatalogueRoutineTest, TheTextIsATemplateOfTheName)
{
    // %s stands for the name and %% for one percent sign; another use of the sign is refused,
    // whether it ends a LIKE pattern or reads %d. The outer parentheses are needed because the
    // preprocessor would otherwise split the braced initialiser at its comma into two macro
    // arguments.
    EXPECT_EQ((CatalogueRoutine{QStringLiteral("F1"), QStringLiteral("CREATE FUNCTION %s() -- 100%%")}.formattedText()),
              QStringLiteral("CREATE FUNCTION F1() -- 100%"));
    EXPECT_THROW((CatalogueRoutine{QStringLiteral("F1"), QStringLiteral("LIKE 'a%'")}.formattedText()), Exception);
    EXPECT_THROW((CatalogueRoutine{QStringLiteral("F1"), QStringLiteral("%d")}.formattedText()), Exception);
    // The name is checked as well as the template, because it is put into the statement as it
    // stands.
    EXPECT_THROW((CatalogueRoutine{QStringLiteral("F1;x"), QStringLiteral("%s")}.formattedText()), Exception);
}

TEST(CatalogueRoutineTest, OnlyTheCreationOfTheRoutineItselfIsRun)
{
    const struct {
        const char *text;
        bool runs;
    } cases[] = {
        {"CREATE FUNCTION F1() RETURNS integer", true},
        {"-- the rule\n/* of /* nested */ F1 */ create or replace procedure f1 (a integer)", true},
        {"CREATE FUNCTION F1 ()", true},
        {"CREATE FUNCTION F2() RETURNS integer", false},
        {"CREATE FUNCTION F1x()", false},
        {"CREATE FUNCTION public.F1()", false},
        {"CREATE TABLE F1 (A integer)", false},
        {"CREATE OR F1()", false},
        {"SELECT nextval('s')", false},
        {"", false},
    };
    // The routine's own text stays empty because the check works on the text passed to it; the
    // routine supplies the name to compare with.
    const CatalogueRoutine routine{QStringLiteral("F1"), QString()};
    for (const auto &c : cases) {
        if (c.runs)
            EXPECT_NO_THROW(routine.checkCreatesOnlyItself(QString::fromLatin1(c.text))) << c.text;
        else
            EXPECT_THROW(routine.checkCreatesOnlyItself(QString::fromLatin1(c.text)), Exception) << c.text;
    }
}

// ------------------------------------------------------------------ creation

TEST_F(CatalogueTest, AnEmptyDatabaseIsCreatedFromTheDefaultCatalogue)
{
    UserDatabase database = userDatabase();
    // False means that there is no user database yet and one may be created. A database that
    // belongs to something else raises an exception instead, so callers can tell the two apart.
    EXPECT_FALSE(database.OpenServerDatabases());

    QStringList progress;
    // The password is hashed before the call. CreateUserDatabase stores the string it is given,
    // and the check below verifies the stored text against the plain password.
    const QString hash = PasswordHash::hash(QStringLiteral("secret1"));
    database.CreateUserDatabase(1, hash, [&progress](const QString &t) { progress.append(t); });
    EXPECT_TRUE(progress.contains(QStringLiteral("正在创建表...操作员")));
    EXPECT_TRUE(progress.contains(QStringLiteral("正在创建函数[USER_GETDJBH]...")));
    // The creating object must know both versions without being opened again; the second object
    // below reads them back from the database.
    EXPECT_EQ(database.catalogueVersion(), database.databaseVersion());
    // Posting is there; a document type without a rule is refused by name.
    EXPECT_EQ(ThrownMessage([this] { db().Query(QStringLiteral("SELECT user_execdj(1, 'X', 9999, 1, 1)")); }),
              QStringLiteral("对不起，单据类型“9999”还没有记账规则"));

    UserDatabase reopened = userDatabase();
    ASSERT_TRUE(reopened.OpenServerDatabases());
    EXPECT_EQ(reopened.catalogueVersion(), CatalogueFiles::Read(CatalogueFiles::FindCatalogueFolder()).version);
    EXPECT_EQ(reopened.databaseVersion(), reopened.catalogueVersion());

    EXPECT_TRUE(PasswordHash::verify(text(QStringLiteral("SELECT PASSWD FROM USERS WHERE USERID = 1")), QStringLiteral("secret1")));
    EXPECT_EQ(columnType(QStringLiteral("USERS"), QStringLiteral("PASSWD")), QStringLiteral("character varying(128)"));
    EXPECT_EQ(text(QStringLiteral("SELECT DESCRIPTION FROM CORP WHERE CORPNO = 0")), QStringLiteral("总公司"));
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM XTCS WHERE CORPNO = 0 AND BARCODETYPE = 'd'")), 1); // citext
    EXPECT_EQ(text(QStringLiteral("SELECT QOV_KEY FROM VERSION")), UserDatabase::Marker());
    EXPECT_EQ(number(QStringLiteral("SELECT DATATYPE FROM VERSION")), UserDatabase::kApplicationCode);
    // One ordinary index and one primary key are looked up, since both come from the catalogue and
    // a table could be created without either.
    EXPECT_TRUE(indexExists(QStringLiteral("IX_USERS_CORPNO")));
    EXPECT_TRUE(indexExists(QStringLiteral("PK_USERS")));
    // Defaults reach rows inserted without them.
    db().ExecuteSql(QStringLiteral("INSERT INTO USERS (USERID, NBR) VALUES (2, 'x')"));
    // The insert named only USERID and NBR, so this value can only have come from the column's
    // default.
    EXPECT_EQ(text(QStringLiteral("SELECT ISFIRED FROM USERS WHERE USERID = 2")), QStringLiteral("否"));
}

TEST_F(CatalogueTest, AnEmptyAdministratorPasswordStaysEmpty)
{
    // An empty string in place of a hash is stored as empty, which keeps "no password set"
    // distinct from the hash of an empty password.
    userDatabase().CreateUserDatabase(1, QString());
    EXPECT_EQ(text(QStringLiteral("SELECT PASSWD FROM USERS WHERE USERID = 1")), QString());
    // Creating over an existing database must fail. The single VERSION row checked next shows that
    // the failed attempt did not add a second one.
    EXPECT_NE(ThrownMessage([this] { userDatabase().CreateUserDatabase(1, QString()); }), QString());
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM VERSION")), 1);
}

TEST_F(CatalogueTest, AForeignDatabaseIsRefusedAndLeftAlone)
{
    // Three ways to be foreign: tables but no VERSION, a VERSION table with another marker, and a
    // VERSION table without the expected columns. All three must give the same message. A setup is
    // split at a semicolon followed by a space, so that pair must not occur inside a literal.
    const char *const setups[] = {
        "CREATE TABLE OTHER (A integer); INSERT INTO OTHER VALUES (7)",
        "CREATE TABLE VERSION (QOV_KEY text, VERSION integer); INSERT INTO VERSION VALUES ('another system', 1)",
        "CREATE TABLE VERSION (A integer)",
    };
    const QString marker = QStringLiteral("您用户数据库内标志不对，请检查连接的数据库是否正确。");
    for (const char *setup : setups) {
        for (const QString &sql : QString::fromUtf8(setup).split(QStringLiteral("; ")))
            db().ExecuteSql(sql);
        // The list serves twice: it shows that neither attempt added or removed a table, and it
        // names the tables to drop so that the next setup starts from an empty schema.
        const QStringList before = db().ListTables();
        EXPECT_EQ(ThrownMessage([this] { userDatabase().OpenServerDatabases(); }), marker) << setup;
        EXPECT_EQ(ThrownMessage([this] { userDatabase().CreateUserDatabase(1, QString()); }), marker) << setup;
        EXPECT_EQ(db().ListTables(), before) << setup;
        for (const QString &t : before)
            db().ExecuteSql(QStringLiteral("DROP TABLE ") + t);
    }
}

TEST_F(CatalogueTest, AFailedCreationLeavesNothingBehind)
{
    // Each fault breaks another step. A lone percent sign spoils the function templates; a second
    // XTCS row for company 0 collides in the primary key; the third puts SQL into a column type;
    // without required columns VERSION has no key; and without its initial rows USERS has no
    // administrator.
    struct Case {
        const char *fault;
        const char *message; // part of the message
    } cases[] = {
        {"UPDATE CAT.USERFUNCTION SET U_FUNCTIONVALUE = U_FUNCTIONVALUE || ' -- 5%'", "百分号"},
        {"UPDATE CAT.USERTABLE SET U_CREATEVALUE = U_CREATEVALUE || E'\\nINSERT INTO XTCS (CORPNO) VALUES (0)'"
         " WHERE U_TABLE = 'XTCS'",
         "pk_xtcs"},
        {"UPDATE CAT.USERFIELD SET U_TYPE = 'integer); DROP TABLE X; --' WHERE U_TABLE = 'USERS' AND U_FIELD = 'NBR'",
         "类型"},
        {"UPDATE CAT.USERFIELD SET U_REQUIRED = 0 WHERE U_TABLE = 'VERSION'", "没有设定主键"},
        {"UPDATE CAT.USERTABLE SET U_CREATEVALUE = '' WHERE U_TABLE = 'USERS'", "系统管理员"},
    };
    for (const Case &c : cases) {
        // The catalogue is read through the same system() connection, so creation sees the
        // uncommitted fault, and the rollback hands the next case the catalogue as delivered.
        // ThrownMessage catches the exception, so the rollback is reached after a failed creation
        // too.
        system().StartDbTransaction();
        catalogueSql(QString::fromUtf8(c.fault));
        const QString message = ThrownMessage([this] { userDatabase().CreateUserDatabase(1, QStringLiteral("h")); });
        system().RollbackDbTransaction();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << c.fault << " -> " << message.toStdString();
        // Tables and routines are checked separately because either could be left over without the
        // other. OpenServerDatabases must then answer false, as for an empty database, and not
        // report a foreign one.
        EXPECT_EQ(db().ListTables(), QStringList()) << c.fault;
        EXPECT_EQ(routines(), QStringList()) << c.fault;
        EXPECT_FALSE(userDatabase().OpenServerDatabases());
    }
    // And the catalogue as delivered still creates it.
    userDatabase().CreateUserDatabase(1, QString());
    EXPECT_TRUE(userDatabase().OpenServerDatabases());
}

TEST_F(CatalogueTest, AnExternalServersDatabaseIsCreatedAndOpenedTheSameWay)
{
    // An external server reached with the same parameters: only the type differs.
    DbConnection external(DbTypeExternal(), newConnection()->params());
    // Only the user database moves to the external connection; the catalogue is still read through
    // system(). The test itself does not call Open() on the external connection.
    UserDatabase database(external, system(), catalogueSchema());
    EXPECT_FALSE(database.OpenServerDatabases());
    database.CreateUserDatabase(1, QString());
    EXPECT_TRUE(UserDatabase(external, system(), catalogueSchema()).OpenServerDatabases());
    // Read through db(), which works because the external connection was given the same parameters
    // and so wrote to the same schema.
    EXPECT_EQ(number(QStringLiteral("SELECT DATATYPE1 FROM VERSION")), 1);
}

TEST_F(CatalogueTest, AnExternalServerWithoutTheDatabaseGetsItCreated)
{
    // Built from the fixture's schema name so that it differs between tests, and in lower case
    // because the unquoted name in DROP DATABASE is folded that way.
    const QString name = QStringLiteral("qov_ext_") + schema().toLower();
    // A role that may not create databases is told so, and nothing is made.
    DbConnectionParams session = newConnection()->params();
    session.database = name;
    // A PostgreSQL schema belongs to one database, so the fixture's schema cannot exist in the new
    // one.
    session.schema.clear();
    DbConnection refused(DbTypeExternal(), session);
    // A database that does not exist is answered with false, like an empty one, so the caller goes
    // on to create it. Only then does the missing right show, with a message that speaks of
    // creating the database.
    EXPECT_FALSE(UserDatabase(refused, system(), catalogueSchema()).OpenServerDatabases());
    EXPECT_TRUE(ThrownMessage([&] {
                    UserDatabase(refused, system(), catalogueSchema()).CreateUserDatabase(1, QString());
                }).contains(QStringLiteral("创建数据库")));

    // The server's administrator may: the database is made, filled and opened.
    const auto admin = PrivateCluster::instance().adminConnection(QStringLiteral("postgres"));
    DbConnectionParams params = admin->params();
    params.database = name;
    {
        // This connection lives in a block of its own because PostgreSQL refuses to drop a
        // database while another session is connected to it. It has to be gone before the DROP
        // DATABASE below.
        DbConnection external(DbTypeExternal(), params);
        EXPECT_FALSE(UserDatabase(external, system(), catalogueSchema()).OpenServerDatabases());
        UserDatabase(external, system(), catalogueSchema()).CreateUserDatabase(1, QString());
        EXPECT_TRUE(UserDatabase(external, system(), catalogueSchema()).OpenServerDatabases());
        EXPECT_EQ(external.Query(QStringLiteral("SELECT count(*) FROM USERS WHERE USERID = 1")).value(0, 0).toInt64(), 1);
    }
    // The drop runs from a session in the postgres database, since PostgreSQL does not let a
    // session drop the database it is connected to.
    admin->Open();
    admin->ExecuteSql(QStringLiteral("DROP DATABASE ") + name);
}

// ------------------------------------------------------------ document numbers

TEST_F(CatalogueTest, DocumentNumbersCountPerCompanyTypeAndMonth)
{
    userDatabase().CreateUserDatabase(1, QString());
    SessionPrivileges::Apply(db());
    // A number is three digits of type, four of year, two of month and six of counter: 110 2024 05
    // 000001. Type 96 is padded to 096, which keeps the parts in fixed places. The company has a
    // counter of its own but is not part of the text, so companies 0 and 1 both get
    // 110202405000001 and a number identifies a document only together with its company.
    struct Case {
        int month;
        const char *company;
        const char *type;
        const char *number;
    } cases[] = {
        {5, "0", "110", "110202405000001"},
        {5, "0", "110", "110202405000002"},
        // Another type's number never equals this one's.
        {5, "0", "96", "096202405000001"},
        {5, "1", "110", "110202405000001"},
        {12, "0", "110", "110202412000001"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NextDocumentNumber(db(), 2024, c.month, QString::fromLatin1(c.company), QString::fromLatin1(c.type)),
                  QString::fromLatin1(c.number));
    // The counter keeps its width, so text order stays the order of issue.
    db().ExecuteSql(QStringLiteral("UPDATE DJBH_COUNTER SET LASTNO = 9999 WHERE DJMONTH = 12"));
    // The stored counter is the last number issued, so 9999 gives 010000. Without the padding,
    // "10000" would sort before "9999" as text.
    const QString tenThousandth = NextDocumentNumber(db(), 2024, 12, QStringLiteral("0"), QStringLiteral("110"));
    EXPECT_EQ(tenThousandth, QStringLiteral("110202412010000"));
    EXPECT_GT(tenThousandth, QStringLiteral("110202412009999"));
    // 999999 is the largest counter that fits six digits. The next request has to fail, because a
    // seventh digit would break the fixed width and a restart would repeat numbers.
    db().ExecuteSql(QStringLiteral("UPDATE DJBH_COUNTER SET LASTNO = 999999 WHERE DJMONTH = 12"));
    EXPECT_EQ(ThrownMessage([this] { NextDocumentNumber(db(), 2024, 12, QStringLiteral("0"), QStringLiteral("110")); }),
              QStringLiteral("取得单据编号出错：本月的单据编号已经用完"));
    // Only some message is required for month 13; its wording is not fixed here, unlike the two
    // errors around it.
    EXPECT_NE(ThrownMessage([this] { NextDocumentNumber(db(), 2024, 13, QStringLiteral("0"), QStringLiteral("110")); }),
              QString());
    // A four-digit type does not fit the three places at the front of the number, so it is refused
    // and not cut short.
    EXPECT_EQ(ThrownMessage([this] { NextDocumentNumber(db(), 2024, 1, QStringLiteral("0"), QStringLiteral("1000")); }),
              QStringLiteral("取得单据编号出错：单据类型“1000”不正确"));
}

TEST_F(CatalogueTest, TwoSessionsNeverGetTheSameDocumentNumber)
{
    userDatabase().CreateUserDatabase(1, QString());
    SessionPrivileges::Apply(db());
    constexpr int kEach = 500;
    QStringList numbers[2];
    // Both threads ask for the same company, type and month and so compete for one counter. Each
    // appends to its own list, which needs no lock.
    onTwoSessions([&numbers](DbConnection &c, int i) {
        for (int n = 0; n < kEach; ++n)
            numbers[i].append(NextDocumentNumber(c, 2024, 6, QStringLiteral("0"), QStringLiteral("110")));
    });
    QSet<QString> distinct;
    for (const QStringList &list : numbers) {
        for (const QString &n : list)
            distinct.insert(n);
    }
    // 1000 requests must give 1000 different numbers. The first and the thousandth of the series
    // are looked up as well, to show that the sessions shared one run of numbers.
    EXPECT_EQ(distinct.size(), 2 * kEach);
    EXPECT_TRUE(distinct.contains(QStringLiteral("110202406000001")));
    EXPECT_TRUE(distinct.contains(QStringLiteral("110202406001000")));
}

// ------------------------------------------------------------ operation log

TEST_F(CatalogueTest, TwoSessionsWritingTheLogAtOnceGetDistinctIds)
{
    userDatabase().CreateUserDatabase(1, QString());
    // PostgreSQL records "d" for an identity generated BY DEFAULT and "a" for ALWAYS. Only the
    // former accepts the insert with an explicit ID below.
    EXPECT_EQ(text(QStringLiteral("SELECT attidentity::text FROM pg_attribute WHERE attrelid = 'quendix_log'::regclass"
                                  " AND attname = 'id'")),
              QStringLiteral("d"));
    constexpr int kEach = 300;
    onTwoSessions([](DbConnection &c, int i) {
        for (int n = 0; n < kEach; ++n)
            c.ExecuteSql(QStringLiteral(
                             "INSERT INTO QUENDIX_LOG (CZ_DATE, CZY, CZMK, CZNR) VALUES (LOCALTIMESTAMP, $1, 1, 'x')"),
                         {Variant(i)});
    });
    // The inserts leave ID out, so the 600 distinct values come from the identity's sequence and
    // not from the sessions.
    EXPECT_EQ(number(QStringLiteral("SELECT count(DISTINCT ID) FROM QUENDIX_LOG")), 2 * kEach);
    EXPECT_EQ(number(QStringLiteral("SELECT MIN(ID) FROM QUENDIX_LOG")), 1);

    // A row written with its own ID (an older client) is still taken; the
    // sequence is moved past it once the table's rows are set in place.
    db().ExecuteSql(QStringLiteral("INSERT INTO QUENDIX_LOG (ID, CZNR) VALUES (5000, 'explicit')"));
    // An explicit ID does not advance the sequence: after 600 generated rows the next would be
    // 601, far behind the row with 5000. Moving it past the highest ID makes the next insert 5001.
    // The reader supplies the table's catalogue description, which the call takes as its second
    // argument.
    UserDatabase::MoveIdentitiesPastRows(db(), CatalogueReader(system(), catalogueSchema(), QStringLiteral("QOV_JXC"))
                                                   .Table(QStringLiteral("QUENDIX_LOG")));
    db().ExecuteSql(QStringLiteral("INSERT INTO QUENDIX_LOG (CZNR) VALUES ('next')"));
    EXPECT_EQ(number(QStringLiteral("SELECT ID FROM QUENDIX_LOG WHERE CZNR = 'next'")), 5001);

    // A wider type keeps the numbering.
    catalogueSql(QStringLiteral("UPDATE CAT.USERFIELD SET U_TYPE = 'bigint' WHERE U_TABLE = 'QUENDIX_LOG' AND U_FIELD = 'ID'"));
    // Changing integer to bigint must leave the identity and its sequence alone, so the next row
    // continues with 5002.
    EXPECT_EQ(sync(), QStringLiteral("将表[QUENDIX_LOG]中的字段[ID]进行了修改...\r\n"));
    db().ExecuteSql(QStringLiteral("INSERT INTO QUENDIX_LOG (CZNR) VALUES ('wider')"));
    EXPECT_EQ(number(QStringLiteral("SELECT ID FROM QUENDIX_LOG WHERE CZNR = 'wider'")), 5002);
}

// ------------------------------------------------------------ synchronisation

TEST_F(CatalogueTest, ADatabaseLikeItsCatalogueHasNothingToReport)
{
    userDatabase().CreateUserDatabase(1, QString());
    QStringList progress;
    // An unchanged database gives one fixed sentence and no change lines; other tests compare with
    // it to show that a second run finds nothing left to do.
    EXPECT_EQ(sync(&progress), QStringLiteral("当前数据库[QOV_JXC]已经检查完毕,没有发现任何问题"));
    EXPECT_TRUE(progress.contains(QStringLiteral("正在检查表[USERS]索引...")));
    // Routines are gone through at a sync even when nothing differs. That appears in the progress
    // only, which is why the report above can still say that nothing was found.
    EXPECT_TRUE(progress.contains(QStringLiteral("正在更新函数[USER_GETDJBH]...")));
}

TEST_F(CatalogueTest, AColumnAnIndexAndAFunctionAddedToTheCatalogueReachTheDatabaseAndRowsSurvive)
{
    userDatabase().CreateUserDatabase(1, QString());
    // These 49 rows and the administrator's make the 50 expected below. $1 is used twice, so
    // REGCOUNT equals USERID in each of them.
    for (int i = 2; i <= 50; ++i)
        db().ExecuteSql(QStringLiteral("INSERT INTO USERS (USERID, NBR, REGCOUNT) VALUES ($1, $2, $1)"),
                        {Variant(i), Variant(QStringLiteral("用户%1").arg(i))});
    // The default matters for rows that already exist: adding the column must fill all 50 of them
    // with it, not just rows inserted later.
    addCatalogueColumn(QStringLiteral("USERS"), QStringLiteral("EMAIL"), QStringLiteral("citext"), 0, QStringLiteral("无"));
    // An index needs a row here for its name and a row in USERINDEXITEM for each of its columns.
    catalogueSql(QStringLiteral("INSERT INTO CAT.USERINDEX VALUES ('QOV_JXC', 'USERS', 'IX_USERS_NBR')"));
    catalogueSql(QStringLiteral("INSERT INTO CAT.USERINDEXITEM VALUES ('QOV_JXC', 'USERS', 'IX_USERS_NBR', 'NBR', 1)"));
    catalogueSql(QStringLiteral("INSERT INTO CAT.USERFUNCTION VALUES ('QOV_JXC', 'USER_ANSWER',"
                                " 'CREATE FUNCTION %s() RETURNS integer LANGUAGE sql AS $$ SELECT 42 $$')"));

    const QString report = sync();
    // Only the new column is reported. The index and the function arrive without a line of their
    // own, so they are checked in the database directly.
    EXPECT_EQ(report, QStringLiteral("在表[USERS]中增加字段[EMAIL]...\r\n"));
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM USERS")), 50);
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM USERS WHERE EMAIL = '无'")), 50);
    EXPECT_EQ(text(QStringLiteral("SELECT NBR FROM USERS WHERE USERID = 7")), QStringLiteral("用户7"));
    EXPECT_TRUE(indexExists(QStringLiteral("IX_USERS_NBR")));
    EXPECT_EQ(number(QStringLiteral("SELECT user_answer()")), 42);
    EXPECT_EQ(sync(), QStringLiteral("当前数据库[QOV_JXC]已经检查完毕,没有发现任何问题"));

    // A changed index definition is rebuilt, a removed one dropped.
    catalogueSql(QStringLiteral("UPDATE CAT.USERINDEXITEM SET U_INDEXFIELD = 'EMAIL' WHERE U_INDEX = 'IX_USERS_NBR'"));
    // Deleting the USERINDEX row is the whole change made for this index, and it is enough for the
    // sync to drop it from the database.
    catalogueSql(QStringLiteral("DELETE FROM CAT.USERINDEX WHERE U_INDEX = 'IX_USERS_CORPNO'"));
    sync();
    EXPECT_EQ(text(QStringLiteral("SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema()"
                                  " AND indexname = 'ix_users_nbr'"))
                  .contains(QStringLiteral("(email)")),
              true);
    EXPECT_FALSE(indexExists(QStringLiteral("IX_USERS_CORPNO")));
}

TEST_F(CatalogueTest, ADatabaseWithOlderRoutinesGetsTheCataloguesVersions)
{
    userDatabase().CreateUserDatabase(1, QString());
    // As an older catalogue left it: its own text and another signature, and
    // without the routine the new text calls.
    for (const char *statement :
         {"DROP FUNCTION user_recalc_balances", "DROP FUNCTION user_recalc_yfk",
          "CREATE FUNCTION user_recalc_yfk(OUT fcount integer) LANGUAGE sql AS 'SELECT -1'",
          "CREATE FUNCTION user_recalc_yfk(f integer) RETURNS integer LANGUAGE sql AS 'SELECT f'"})
        db().ExecuteSql(QString::fromUtf8(statement));
    // Stops the test if the old version is not in place, since the checks below would then prove
    // nothing. The OUT parameter is no input, so the function is called with empty parentheses and
    // lives beside the one that takes an integer.
    ASSERT_EQ(number(QStringLiteral("SELECT user_recalc_yfk()")), -1);

    EXPECT_EQ(sync(), QStringLiteral("当前数据库[QOV_JXC]已经检查完毕,没有发现任何问题"));
    EXPECT_EQ(number(QStringLiteral("SELECT user_recalc_yfk()")), 0);
    // Replacing a function in PostgreSQL only affects the same argument types and would leave the
    // integer variant beside it. A count of one shows that the old signatures were removed first.
    EXPECT_EQ(routines().count(QStringLiteral("USER_RECALC_YFK")), 1);
}

TEST_F(CatalogueTest, AChangedTypeConvertsEveryValueOrChangesNothing)
{
    userDatabase().CreateUserDatabase(1, QString());
    // The result is 1500000000, which fits integer. 3000000000 alone would not, but PostgreSQL
    // reads such a constant as bigint, so the division works.
    db().ExecuteSql(QStringLiteral("INSERT INTO USERS (USERID, NBR, DEPTID, REGCOUNT) VALUES (2, 'a', '12', 3000000000 / 2)"));
    catalogueSql(QStringLiteral("UPDATE CAT.USERFIELD SET U_TYPE = 'bigint' WHERE U_TABLE = 'USERS' AND U_FIELD = 'REGCOUNT'"));
    catalogueSql(QStringLiteral("UPDATE CAT.USERFIELD SET U_TYPE = 'integer' WHERE U_TABLE = 'USERS' AND U_FIELD = 'DEPTID'"));
    // DEPTID is text until the sync, and every row in it has to convert to integer, the
    // administrator's included.
    db().ExecuteSql(QStringLiteral("UPDATE USERS SET DEPTID = '0' WHERE USERID = 1"));

    // The lines follow the order of the columns in the table, not that of the catalogue edits:
    // REGCOUNT was changed first and is reported second.
    EXPECT_EQ(sync(), QStringLiteral("将表[USERS]中的字段[DEPTID]进行了修改...\r\n将表[USERS]中的字段[REGCOUNT]进行了修改...\r\n"));
    EXPECT_EQ(columnType(QStringLiteral("USERS"), QStringLiteral("REGCOUNT")), QStringLiteral("bigint"));
    EXPECT_EQ(number(QStringLiteral("SELECT REGCOUNT FROM USERS WHERE USERID = 2")), 1500000000);
    EXPECT_EQ(number(QStringLiteral("SELECT DEPTID FROM USERS WHERE USERID = 2")), 12);

    // A value that does not fit stops the table; nothing in it changes.
    db().ExecuteSql(QStringLiteral("UPDATE USERS SET REGCOUNT = 5000000000 WHERE USERID = 2"));
    catalogueSql(QStringLiteral("UPDATE CAT.USERFIELD SET U_TYPE = 'integer' WHERE U_TABLE = 'USERS' AND U_FIELD = 'REGCOUNT'"));
    // This column would be fine on its own. It is added so that its absence afterwards shows that
    // the changes to one table succeed or fail together.
    addCatalogueColumn(QStringLiteral("USERS"), QStringLiteral("EMAIL"), QStringLiteral("citext"));
    const QString message = ThrownMessage([this] { sync(); });
    // The message names the table, then the column. Only its beginning is compared, as the reason
    // that follows is not part of what is tested.
    EXPECT_TRUE(message.startsWith(QStringLiteral("处理表\"USERS\"出错.原形码:修改表\"USERS\"中字段\"REGCOUNT\"类型出错"))) << message.toStdString();
    EXPECT_EQ(number(QStringLiteral("SELECT REGCOUNT FROM USERS WHERE USERID = 2")), 5000000000LL);
    EXPECT_EQ(columnType(QStringLiteral("USERS"), QStringLiteral("EMAIL")), QString());
}

TEST_F(CatalogueTest, AColumnIsNullOrNotNullAsTheCatalogueSaysAndNullsKeepItsTableAsItWas)
{
    userDatabase().CreateUserDatabase(1, QString());
    // Asks PostgreSQL's own catalogue for the constraint, so the answer does not depend on what
    // the sync reported.
    const auto notNull = [this](const char *column) {
        return db().Query(QStringLiteral("SELECT attnotnull FROM pg_attribute WHERE attrelid = to_regclass($1)"
                                         " AND attname = lower($2)"),
                          {Variant(schema() + QStringLiteral(".USERS")), Variant(QString::fromLatin1(column))})
                   .text(0, 0)
            == QLatin1String("t");
    };
    // Lists the primary key's columns in the order they have in the table, not their order within
    // the key, so a reordered key would give the same text.
    const auto key = [this] {
        return text(QStringLiteral("SELECT string_agg(a.attname, ',' ORDER BY a.attnum) FROM pg_index i JOIN pg_attribute a"
                                   " ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)"
                                   " WHERE i.indrelid = 'users'::regclass AND i.indisprimary"));
    };
    // The null is written out because leaving the column away would have stored its default.
    db().ExecuteSql(QStringLiteral("INSERT INTO USERS (USERID, NBR, DEPTID, REGCOUNT) VALUES (2, 'a', '12', NULL)"));
    db().ExecuteSql(QStringLiteral("UPDATE USERS SET DEPTID = '0' WHERE USERID = 1"));
    catalogueSql(QStringLiteral("UPDATE CAT.USERFIELD SET U_TYPE = 'integer' WHERE U_TABLE = 'USERS' AND U_FIELD = 'DEPTID'"));
    // U_REQUIRED does two things at once: the column becomes NOT NULL and joins the primary key,
    // which is why the key below turns into userid,regcount.
    catalogueSql(QStringLiteral("UPDATE CAT.USERFIELD SET U_REQUIRED = 1 WHERE U_TABLE = 'USERS' AND U_FIELD = 'REGCOUNT'"));

    // A null stops the table even though the column has a default; the
    // type change before it is undone with it.
    const QString message = ThrownMessage([this] { sync(); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("处理表\"USERS\"出错.原形码:修改表\"USERS\"中字段\"REGCOUNT\"类型出错")))
        << message.toStdString();
    // DEPTID comes before REGCOUNT and its values could be converted, so finding it still citext
    // shows that the failure took the earlier change back.
    EXPECT_EQ(columnType(QStringLiteral("USERS"), QStringLiteral("DEPTID")), QStringLiteral("citext"));
    EXPECT_FALSE(notNull("REGCOUNT"));
    EXPECT_EQ(key(), QStringLiteral("userid"));

    // The sync does not replace this null with the default. Once the row holds a value, the same
    // catalogue goes through and both changes are made.
    db().ExecuteSql(QStringLiteral("UPDATE USERS SET REGCOUNT = 0 WHERE REGCOUNT IS NULL"));
    EXPECT_EQ(sync(), QStringLiteral("将表[USERS]中的字段[DEPTID]进行了修改...\r\n将表[USERS]中的字段[REGCOUNT]进行了修改...\r\n"));
    EXPECT_TRUE(notNull("REGCOUNT"));
    EXPECT_EQ(key(), QStringLiteral("userid,regcount"));

    // Back out of the key: nulls are allowed again.
    catalogueSql(QStringLiteral("UPDATE CAT.USERFIELD SET U_REQUIRED = 0 WHERE U_TABLE = 'USERS' AND U_FIELD = 'REGCOUNT'"));
    EXPECT_EQ(sync(), QStringLiteral("将表[USERS]中的字段[REGCOUNT]进行了修改...\r\n"));
    EXPECT_FALSE(notNull("REGCOUNT"));
    EXPECT_EQ(key(), QStringLiteral("userid"));
    // The insert must be accepted and the next sync must stay quiet: a null in an optional column
    // is no difference from the catalogue.
    db().ExecuteSql(QStringLiteral("INSERT INTO USERS (USERID, REGCOUNT) VALUES (3, NULL)"));
    EXPECT_EQ(sync(), QStringLiteral("当前数据库[QOV_JXC]已经检查完毕,没有发现任何问题"));
}

TEST_F(CatalogueTest, UnknownColumnsAndTablesAreReportedAndOnlyMarkedColumnsDropped)
{
    userDatabase().CreateUserDatabase(1, QString());
    db().ExecuteSql(QStringLiteral("ALTER TABLE USERS ADD COLUMN EXTRA integer DEFAULT 5"));
    db().ExecuteSql(QStringLiteral("CREATE TABLE LOCALNOTES (ID integer PRIMARY KEY)"));
    // Tables and columns the catalogue does not know are only reported. The value 5 read next
    // shows that the column and its data were left alone.
    EXPECT_EQ(sync(), QStringLiteral("发现表[LOCALNOTES]是多余的,为了保证系统性能.请尽快将这张表删除\r\n"
                                     "发现表[USERS]中的字段[EXTRA]是多余的.为了保证系统的性能请尽快将其删除\r\n"));
    EXPECT_EQ(number(QStringLiteral("SELECT EXTRA FROM USERS WHERE USERID = 1")), 5);

    // Added columns are reported first, then the walk over the table's
    // columns in their order: DEPTID comes before EXTRA.
    addCatalogueColumn(QStringLiteral("USERS"), QStringLiteral("EXTRA"), QStringLiteral("integer"));
    // The column is dropped only because the catalogue now lists it with this mark. Without a
    // catalogue row it was merely reported above.
    catalogueSql(QStringLiteral("UPDATE CAT.USERFIELD SET U_DROPPED = 1 WHERE U_FIELD = 'EXTRA'"));
    addCatalogueColumn(QStringLiteral("USERS"), QStringLiteral("EMAIL"), QStringLiteral("citext"));
    catalogueSql(QStringLiteral("UPDATE CAT.USERFIELD SET U_TYPE = 'integer' WHERE U_TABLE = 'USERS' AND U_FIELD = 'DEPTID'"));
    db().ExecuteSql(QStringLiteral("UPDATE USERS SET DEPTID = '0'"));
    db().ExecuteSql(QStringLiteral("DROP TABLE LOCALNOTES"));
    QStringList progress;
    EXPECT_EQ(sync(&progress), QStringLiteral("在表[USERS]中增加字段[EMAIL]...\r\n"
                                              "将表[USERS]中的字段[DEPTID]进行了修改...\r\n"
                                              "将表[USERS]中的字段[EXTRA]删除...\r\n"));
    EXPECT_EQ(columnType(QStringLiteral("USERS"), QStringLiteral("EXTRA")), QString());
    EXPECT_LT(progress.indexOf(QStringLiteral("正在表[USERS]中修改字段[DEPTID]...")),
              progress.indexOf(QStringLiteral("正在表[USERS]中删除字段[EXTRA]...")));
}

TEST_F(CatalogueTest, AMissingTableIsCreatedWithItsInitialRows)
{
    userDatabase().CreateUserDatabase(1, QString());
    // CORP had its initial row from creation, so after the drop both the table and the row must
    // come from the sync.
    db().ExecuteSql(QStringLiteral("DROP TABLE CORP"));
    QStringList progress;
    EXPECT_EQ(sync(&progress), QStringLiteral("创建表[CORP]...\r\n"));
    EXPECT_EQ(text(QStringLiteral("SELECT DESCRIPTION FROM CORP WHERE CORPNO = 0")), QStringLiteral("总公司"));
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM CORP")), 1);
    // Then examined like every other table, without a change to report.
    const qsizetype lastListCheck = progress.lastIndexOf(QRegularExpression(QStringLiteral("在系统数据库中是否存在...$")));
    EXPECT_GT(progress.indexOf(QStringLiteral("正在检查表[CORP]在系统数据库中的字段是否存在...")), lastListCheck);
    EXPECT_GT(progress.indexOf(QStringLiteral("正在检查表[CORP]索引...")), lastListCheck);
}

// A database made before the queries and the goods root row were shipped:
// the next start writes what it lacks and keeps what a user has changed.
TEST_F(CatalogueTest, ShippedRowsReachAnOlderDatabaseWithoutOverwritingAUsersRows)
{
    const CatalogueFiles files = CatalogueFiles::Read(CatalogueFiles::FindCatalogueFolder());
    // At least two groups are needed: one that the older catalogue already has and one or more for
    // the upgrade to add.
    ASSERT_GT(files.masterShipped.size(), 1);
    const int kept = files.masterShipped.first().rows.first().values.value(QStringLiteral("QUERYNO")).toInt();
    // The older catalogue is a changed copy: one version lower, with the first query group only
    // and no shipped rows for the user database. CARGRCAT also loses its initial rows, so its root
    // row can only come from the shipped rows later.
    CatalogueFiles older = files;
    older.version = files.version - 1;
    older.masterShipped = {files.masterShipped.first()};
    older.userShipped.clear();
    for (CatalogueTable &t : older.tables) {
        if (t.name == QStringLiteral("CARGRCAT"))
            t.createValue.clear();
    }
    CatalogueLoader loader(system(), catalogueSchema());
    loader.LoadCatalogue(older);
    UserDatabase(db(), system(), catalogueSchema()).CreateUserDatabase(1, QString());
    ASSERT_EQ(number(QStringLiteral("SELECT count(*) FROM CARGRCAT")), 0);
    // The user renames the one query it has and removes one of its columns.
    const QString cat = catalogueSchema() + u'.';
    system().ExecuteSql(QStringLiteral("UPDATE ") + cat
                            + QStringLiteral("USERQUERYS SET QUERYNAME = '我的' WHERE QUERYNO = $1"),
                        {Variant(kept)});
    // The removed column is a user's change too, and the upgrade must not bring it back.
    system().ExecuteSql(QStringLiteral("DELETE FROM ") + cat
                            + QStringLiteral("USERQUERYFIELD WHERE QUERYNO = $1 AND FIELDINDEX = 1"),
                        {Variant(kept)});
    const auto catalogueCount = [&](const char *table) {
        return system()
            .Query(QStringLiteral("SELECT count(*) FROM ") + cat + QLatin1String(table))
            .value(0, 0)
            .toInt64();
    };
    // Counted after the deletion, so it is the number of columns the user has left.
    const int64_t keptColumns = catalogueCount("USERQUERYFIELD");

    loader.UpgradeCatalogue(files);
    // The upgrade has already written the missing rows, so a separate call finds nothing to add.
    EXPECT_EQ(loader.InsertShippedRows(files), 0);
    // Rows for the user database go through db() in a step of their own; the one row added is the
    // root row of CARGRCAT.
    EXPECT_EQ(ShippedRows::Write(db(), QString(), files.tables, files.userShipped), 1);

    // One header is expected for each group that starts with a USERQUERYS row, so the renamed
    // query must be neither doubled nor missing.
    EXPECT_EQ(catalogueCount("USERQUERYS"),
              std::count_if(files.masterShipped.begin(), files.masterShipped.end(), [](const ShippedRowGroup &g) {
                  return g.rows.first().table == QStringLiteral("USERQUERYS");
              }));
    int64_t shippedColumns = 0;
    for (const ShippedRowGroup &g : files.masterShipped) {
        for (const ShippedRow &r : g.rows)
            shippedColumns += r.table == QStringLiteral("USERQUERYFIELD") ? 1 : 0;
    }
    const int64_t keptQueryColumns =
        std::count_if(files.masterShipped.first().rows.begin(), files.masterShipped.first().rows.end(),
                      [](const ShippedRow &r) { return r.table == QStringLiteral("USERQUERYFIELD"); });
    // All shipped columns count except those of the first query, for which the user's remaining
    // ones stand. If it shipped 10 and the other queries 30, 9 are left and 9 + 40 - 10 = 39 are
    // expected. A query that is already there does not get single rows back.
    EXPECT_EQ(catalogueCount("USERQUERYFIELD"), keptColumns + shippedColumns - keptQueryColumns);
    EXPECT_EQ(
        system()
            .Query(QStringLiteral("SELECT QUERYNAME FROM ") + cat + QStringLiteral("USERQUERYS WHERE QUERYNO = $1"),
                   {Variant(kept)})
            .text(0, 0),
        QStringLiteral("我的"));
    EXPECT_EQ(text(QStringLiteral("SELECT DESCRIPTION FROM CARGRCAT WHERE CATNO = -1")), QStringLiteral("所有"));

    // A shipped row the user has changed stays changed at the next start.
    db().ExecuteSql(QStringLiteral("UPDATE CARGRCAT SET DESCRIPTION = '全部' WHERE CATNO = -1"));
    // The row is recognised by its key CATNO, not by its content, so a changed description does
    // not make it count as missing.
    EXPECT_EQ(ShippedRows::Write(db(), QString(), files.tables, files.userShipped), 0);
    EXPECT_EQ(text(QStringLiteral("SELECT DESCRIPTION FROM CARGRCAT WHERE CATNO = -1")), QStringLiteral("全部"));
}

// A database holding a print format as an earlier catalogue shipped it gets
// the new one at the upgrade; one a user edited, or emptied, keeps its own.
TEST_F(CatalogueTest, AShippedRowReplacesOnlyAnEarlierShippedVersionOfItself)
{
    CatalogueFiles files = CatalogueFiles::Read(CatalogueFiles::FindCatalogueFolder());
    const QByteArray earlier("{\"version\":1,\"pages\":[]}");
    // The catalogue names an earlier version by its SHA-256 in hex and not by its content.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(earlier, QCryptographicHash::Sha256).toHex());
    // The three stored values are the earlier version byte for byte, an edited one, and null. Only
    // the first matches the digest, so only that one may be replaced.
    struct Case {
        int printId;
        Variant stored;
        bool replaced;
    } cases[] = {{96, Variant::fromBytes(earlier), true},
                 {98, Variant::fromBytes(QByteArray("{\"version\":1,\"pages\":[],\"script\":\"edited\"}")), false},
                 {99, Variant::null(), false}};
    QMap<int, QString> shipped; // print id -> PRINT_DATA in hex
    for (ShippedRowGroup &g : files.masterShipped) {
        // A reference, so that the digest set below ends up in files, which the upgrade receives.
        ShippedRow &row = g.rows.first();
        if (row.table != QStringLiteral("QUENDIX_PRINT")
            || row.values.value(QStringLiteral("PRINT_NAME")).toString() != QStringLiteral("标准格式"))
            continue;
        row.replaces = {{QStringLiteral("PRINT_DATA"), {digest}}};
        // PRINT_DATA is written as \x followed by hex digits. mid(2) takes off that prefix,
        // because encode() below returns the digits alone.
        shipped.insert(row.values.value(QStringLiteral("PRINT_ID")).toInt(),
                       row.values.value(QStringLiteral("PRINT_DATA")).toString().mid(2));
    }
    const auto stored = [&](int printId) {
        return system()
            .Query(QStringLiteral("SELECT encode(PRINT_DATA, 'hex') FROM ") + catalogueSchema()
                       + QStringLiteral(".QUENDIX_PRINT WHERE PRINT_TYPE = 1 AND PRINT_ID = $1"
                                        " AND PRINT_NAME = '标准格式'"),
                   {Variant(printId)})
            .text(0, 0);
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(shipped.contains(c.printId)) << c.printId;
        catalogueSql(
            QStringLiteral("UPDATE CAT.QUENDIX_PRINT SET PRINT_DATA = $1 WHERE PRINT_TYPE = 1 AND PRINT_ID = $2"
                           " AND PRINT_NAME = '标准格式'"),
            {c.stored, Variant(c.printId)});
    }

    CatalogueLoader loader(system(), catalogueSchema());
    loader.UpgradeCatalogue(files);
    for (const Case &c : cases) {
        // What must still be stored if the row is not replaced. The null case expects an empty
        // string, since encode() of null is null.
        const QString before = c.stored.isNull() ? QString() : QString::fromLatin1(c.stored.toBytes().toHex());
        EXPECT_EQ(stored(c.printId), c.replaced ? shipped.value(c.printId) : before) << c.printId;
    }
    // The new version is no earlier one of itself: later starts leave it.
    EXPECT_EQ(loader.InsertShippedRows(files), 0);
}

// A stored query names earlier versions of single columns, in its header
// and in its column and condition objects: a stored row gets the shipped
// value only in a named column that still holds one of them, and keeps its
// users' name, width and captions.
TEST_F(CatalogueTest, AShippedQueryReplacesOnlyTheNamedColumnsStillAsShippedBefore)
{
    // Gives the form that "replaces" expects for a column: a list of digests, here with one entry.
    const auto sha = [](const QString &text) {
        return QJsonArray{
            QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex())};
    };
    // The test edits a query file, so it works on a copy of the whole catalogue folder, which is
    // deleted with this object.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shipped = CatalogueFiles::FindCatalogueFolder();
    QDirIterator files(shipped, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        // Cutting off the source folder's path keeps the subfolders, so the copy is laid out as
        // CatalogueFiles::Read expects.
        const QString target = dir.path() + file.mid(shipped.size());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
        ASSERT_TRUE(QFile::copy(file, target)) << qPrintable(target);
    }
    const QString path = dir.path() + QStringLiteral("/queries/2012.json");
    // Returns nothing because ASSERT_TRUE ends the function with a plain return. A failure here
    // therefore leaves only the lambda and not the test.
    const auto write = [&path](const QJsonObject &o) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(o).toJson());
    };
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QJsonObject query = QJsonDocument::fromJson(original.readAll()).object();
    original.close();
    query.insert(QStringLiteral("replaces"),
                 QJsonObject{{QStringLiteral("QUERYCHECKGS"), sha(QStringLiteral("SELECT 1 AS OLD"))}});
    // Sets "replaces" on the first entry of a list. Qt hands out JSON arrays and objects as
    // copies, so each changed level has to be put back into the one above it. A second call for
    // the same list overwrites the earlier setting.
    const auto withReplaces = [&query](const char *list, const QJsonObject &replaces) {
        QJsonArray items = query.value(QLatin1String(list)).toArray();
        QJsonObject first = items.first().toObject();
        first.insert(QStringLiteral("replaces"), replaces);
        items.replace(0, first);
        query.insert(QLatin1String(list), items);
    };
    withReplaces("columns", {{QStringLiteral("FIELDCN"), sha(QStringLiteral("旧单号"))}});
    withReplaces("conditions", {{QStringLiteral("WHERE_CN"), sha(QStringLiteral("旧公司"))}});
    write(query);
    const CatalogueFiles catalogue = CatalogueFiles::Read(dir.path());

    // The field and the condition name are the keys by which the stored rows of these first
    // entries are found again.
    const QString column = query.value(QLatin1String("columns")).toArray().first()[QLatin1String("field")].toString();
    const QString condition =
        query.value(QLatin1String("conditions")).toArray().first()[QLatin1String("name")].toString();
    const QString header = QStringLiteral("SELECT QUERYNAME, QUERYCHECKGS FROM CAT.USERQUERYS WHERE QUERYNO = 2012");
    const QString columnRow =
        QStringLiteral("SELECT FIELDCN, FIELDWIDTH FROM CAT.USERQUERYFIELD WHERE QUERYNO = 2012 AND FIELDEN = $1");
    const QString conditionRow =
        QStringLiteral("SELECT WHERE_CN FROM CAT.USERQUERYWHERE WHERE QUERYNO = 2012 AND WHERE_NAME = $1");
    // Takes the statement by value because it fills in the schema name, and joins the row's
    // columns with a bar so that one comparison covers them all.
    const auto read = [this](QString sql, const QString &key) {
        sql.replace(QStringLiteral("CAT."), catalogueSchema() + u'.');
        const DbResult r =
            system().Query(sql, key.isEmpty() ? std::vector<Variant>{} : std::vector<Variant>{Variant(key)});
        QStringList out;
        for (int c = 0; c < r.columnCount(); ++c)
            out.append(r.text(0, c));
        return out.join(u'|');
    };
    // section from 1 onward keeps everything after the first bar, so a query text that contains
    // bars itself stays whole.
    const QString shippedText = read(header, QString()).section(u'|', 1);
    const QString shippedCaption = read(columnRow, column).section(u'|', 0, 0);
    // The name is a user's change, while the text is exactly the one whose digest the header
    // names. One row thus holds a column to keep and a column to replace.
    catalogueSql(QStringLiteral("UPDATE CAT.USERQUERYS SET QUERYNAME = '我的收款', QUERYCHECKGS = 'SELECT 1 AS OLD'"
                                " WHERE QUERYNO = 2012"));
    catalogueSql(QStringLiteral("UPDATE CAT.USERQUERYFIELD SET FIELDCN = '旧单号', FIELDWIDTH = 55"
                                " WHERE QUERYNO = 2012 AND FIELDEN = $1"),
                 {Variant(column)});
    // This caption is not the earlier one the condition names, so it counts as the user's own and
    // has to stay.
    catalogueSql(QStringLiteral("UPDATE CAT.USERQUERYWHERE SET WHERE_CN = '我的公司' WHERE QUERYNO = 2012"
                                " AND WHERE_NAME = $1"),
                 {Variant(condition)});

    CatalogueLoader loader(system(), catalogueSchema());
    // The result is 1 although a header and a column row both change, since they belong to the
    // same shipped query.
    EXPECT_EQ(loader.InsertShippedRows(catalogue), 1);
    EXPECT_EQ(read(header, QString()), QStringLiteral("我的收款|") + shippedText);
    EXPECT_EQ(read(columnRow, column), shippedCaption + QStringLiteral("|55"));
    EXPECT_EQ(read(conditionRow, condition), QStringLiteral("我的公司"));
    // The replaced columns now hold the shipped values, which no longer match the earlier digests,
    // so a repeated run does nothing.
    EXPECT_EQ(loader.InsertShippedRows(catalogue), 0);

    // A key column is no version of anything.
    withReplaces("columns", {{QStringLiteral("FIELDEN"), sha(column)}});
    write(query);
    EXPECT_TRUE(ThrownMessage([&] {
                    CatalogueFiles::Read(dir.path());
                }).startsWith(QStringLiteral("系统目录文件“%1”").arg(path)));
}

TEST_F(CatalogueTest, AMalformedListOfReplacedVersionsNamesTheFile)
{
    const CatalogueFiles files = CatalogueFiles::Read(CatalogueFiles::FindCatalogueFolder());
    // The table description comes from the real catalogue, so the rows below are checked against
    // its actual columns and key.
    const QList<CatalogueTable> tables = files.masterTableList();
    const auto print = std::find_if(tables.begin(), tables.end(),
                                    [](const CatalogueTable &t) { return t.name == QStringLiteral("QUENDIX_PRINT"); });
    ASSERT_NE(print, tables.end());
    // 64 hex digits, the length of a SHA-256 digest; the value itself does not matter here.
    const QString digest(64, u'a');
    const QJsonObject row{{QStringLiteral("PRINT_TYPE"), 1},
                          {QStringLiteral("PRINT_ID"), 96},
                          {QStringLiteral("PRINT_NAME"), QStringLiteral("标准格式")},
                          {QStringLiteral("PRINT_DATA"), QStringLiteral("\\x7b7d")}};
    // The last entry names a proper column, but its digest has 32 hex digits instead of 64.
    const QJsonValue bad[] = {
        QJsonArray{digest}, // not per column
        QJsonObject{{QStringLiteral("PRINT_ID"), QJsonArray{digest}}}, // a key column
        QJsonObject{{QStringLiteral("NOSUCH"), QJsonArray{digest}}}, // no such column
        QJsonObject{{QStringLiteral("PRINT_DATA"), QJsonArray{QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")}}},
    };
    for (const QJsonValue &replaces : bad) {
        QJsonObject r = row;
        r.insert(QStringLiteral("replaces"), replaces);
        EXPECT_TRUE(ThrownMessage([&] {
                        ShippedRowOfJson(*print, r, QStringLiteral("p.json"));
                    }).startsWith(QStringLiteral("系统目录文件“p.json”")))
            << QJsonDocument(r).toJson().toStdString();
    }
    QJsonObject good = row;
    // The column name may be in lower case and the digest in upper case. Both are brought to one
    // form, the name to upper and the digest to lower case, so that later comparisons can be
    // exact.
    good.insert(QStringLiteral("replaces"), QJsonObject{{QStringLiteral("print_data"), QJsonArray{digest.toUpper()}}});
    const ShippedRow parsed = ShippedRowOfJson(*print, good, QStringLiteral("p.json"));
    // "replaces" is an instruction and not a column, so it must not be among the values to store.
    EXPECT_FALSE(parsed.values.contains(QStringLiteral("replaces")));
    EXPECT_EQ(parsed.replaces.value(QStringLiteral("PRINT_DATA")), QStringList{digest});
}

TEST_F(CatalogueTest, ANewKeyColumnOnAnExistingTableIsRefused)
{
    userDatabase().CreateUserDatabase(1, QString());
    // The 1 puts BRANCH into the primary key. CORP already holds the head office row, unlike the
    // empty BSCITEMS in the next test, which does take a new key.
    addCatalogueColumn(QStringLiteral("CORP"), QStringLiteral("BRANCH"), QStringLiteral("integer"), 1);
    EXPECT_EQ(
        ThrownMessage([this] { sync(); }),
        QStringLiteral(
            "处理表\"CORP\"出错.原形码:在\"CORP\"表内增加[BRANCH]字段没有成功，因为您要增加的这个字段是主键类型的"));
    EXPECT_EQ(columnType(QStringLiteral("CORP"), QStringLiteral("BRANCH")), QString());
}

TEST_F(CatalogueTest, AnOlderDocumentTableTakesItsNewKeyWhenEmptyAndItsFlagsLoseTheirNulls)
{
    userDatabase().CreateUserDatabase(1, QString());
    // The shape of an older catalogue: lines keyed by XH, flags that allowed
    // nulls.
    db().ExecuteSql(QStringLiteral("DROP TABLE BSCITEMS"));
    db().ExecuteSql(QStringLiteral(
        "CREATE TABLE BSCITEMS (CORPNO integer NOT NULL, DJLX integer NOT NULL, DJBH citext NOT NULL,"
        " XH integer NOT NULL, ID citext, CONSTRAINT PK_BSCITEMS PRIMARY KEY (CORPNO, DJLX, DJBH, XH))"));
    db().ExecuteSql(QStringLiteral("ALTER TABLE BSCARGO ALTER COLUMN P2 DROP NOT NULL"));
    db().ExecuteSql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, P2) VALUES (1, 96, 'R1', NULL)"));

    // BSCITEMS has no rows, so it can take ITEMNO into its key and lose XH. BSCARGO has one row,
    // whose null in P2 must become 0 before the column can be NOT NULL again. This differs from
    // the null in REGCOUNT above, which stops its table.
    sync();
    EXPECT_EQ(
        text(QStringLiteral("SELECT string_agg(a.attname, ',' ORDER BY a.attnum) FROM pg_index i JOIN pg_attribute a"
                            " ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)"
                            " WHERE i.indrelid = 'bscitems'::regclass AND i.indisprimary")),
        QStringLiteral("corpno,djlx,djbh,itemno"));
    EXPECT_EQ(columnType(QStringLiteral("BSCITEMS"), QStringLiteral("XH")), QString());
    EXPECT_EQ(number(QStringLiteral("SELECT P2 FROM BSCARGO WHERE DJBH = 'R1'")), 0);
    EXPECT_NE(ThrownMessage([this] { db().ExecuteSql(QStringLiteral("UPDATE BSCARGO SET P2 = NULL")); }), QString());
}

TEST_F(CatalogueTest, AChangedKeyIsRebuiltAndRefusedWhenRowsWouldCollide)
{
    userDatabase().CreateUserDatabase(1, QString());
    // Both rows share the first value, which is possible only because DESCRIPTION is part of the
    // key as delivered.
    db().ExecuteSql(QStringLiteral("INSERT INTO DEPT VALUES (0, 'A'), (0, 'B')"));
    // Takes DESCRIPTION out of the key. Rows A and B then have the same key 0, and the shorter key
    // cannot be built.
    catalogueSql(QStringLiteral("UPDATE CAT.USERFIELD SET U_REQUIRED = 0 WHERE U_TABLE = 'DEPT' AND U_FIELD = 'DESCRIPTION'"));
    EXPECT_TRUE(ThrownMessage([this] { sync(); }).startsWith(QStringLiteral("处理表\"DEPT\"出错")));
    // The failed rebuild must not cost any rows.
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM DEPT WHERE DESCRIPTION IN ('A', 'B')")), 2);
    // The seed department collides as well.
    db().ExecuteSql(QStringLiteral("DELETE FROM DEPT WHERE DESCRIPTION <> 'A'"));
    sync();
    // A third department with key 0 is refused, which shows that the shorter key is now in force;
    // under the old one this row would have been accepted.
    EXPECT_NE(ThrownMessage([this] { db().ExecuteSql(QStringLiteral("INSERT INTO DEPT VALUES (0, 'C')")); }),
              QString());
}

} // namespace
} // namespace quendix::test
