#include "server/catalogue/UserDatabase.h"

#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/catalogue/CatalogueReader.h"
#include "server/catalogue/SessionPrivileges.h"
#include "server/db/DbConnection.h"
#include "server/db/DbError.h"
#include "server/db/DbTransaction.h"

#include <memory>
#include <utility>

namespace quendix {

namespace {

QString foreignDatabaseText()
{
    return QStringLiteral("您用户数据库内标志不对，请检查连接的数据库是否正确。");
}

// A failed open of the user database's connection.
Exception userServerError(const Exception &cause)
{
    return Exception(QStringLiteral("连接用户数据库服务器出错，请检查【数据通道】内参数是否正确") + cause.message());
}

// The catalogue rows of the user database carry its name in upper case.
QString catalogueDatabaseName()
{
    return DbName().toUpper();
}

} // namespace

UserDatabase::UserDatabase(DbConnection &user, DbConnection &system, QString catalogueSchema)
    : m_user(user)
    , m_system(system)
    , m_schema(std::move(catalogueSchema))
{
}

QString UserDatabase::Marker()
{
    return QStringLiteral("Quendix管理软件");
}

bool UserDatabase::openConnections()
{
    if (!m_system.IsOpen())
        OpenSystemDatabase(m_system);
    if (!m_user.IsOpen()) {
        try {
            m_user.Open();
        } catch (const Exception &e) {
            if (m_user.databaseType() != DbTypePrivate() && externalDatabaseMissing())
                return false;
            throw userServerError(e);
        }
    }
    return true;
}

namespace {

// A connection to the external server's maintenance database, with the
// parameters of the user database's connection.
std::unique_ptr<DbConnection> maintenanceConnection(const DbConnection &user)
{
    DbConnectionParams params = user.params();
    params.database = QStringLiteral("postgres");
    params.schema.clear();
    auto c = std::make_unique<DbConnection>(user.databaseType(), params);
    c->Open();
    return c;
}

} // namespace

bool UserDatabase::externalDatabaseMissing()
{
    try {
        const auto c = maintenanceConnection(m_user);
        return c->Query(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = $1"), {Variant(m_user.params().database)})
                   .rowCount()
            == 0;
    } catch (const Exception &) {
        // The server itself is out of reach: the caller reports the first failure.
        return false;
    }
}

void UserDatabase::createExternalDatabase()
{
    const QString name = m_user.params().database;
    if (!IsSqlIdentifier(name) || name.contains(u'.'))
        throw Exception(QStringLiteral("对不起，数据库名“%1”不是有效的名称").arg(name));
    try {
        const auto c = maintenanceConnection(m_user);
        c->ExecuteSql(QStringLiteral("CREATE DATABASE ") + name + QStringLiteral(" ENCODING 'UTF8' TEMPLATE template0"));
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("在数据库服务器上创建数据库[%1]出错：").arg(catalogueDatabaseName()) + e.message());
    }
    try {
        m_user.Open();
    } catch (const Exception &e) {
        throw userServerError(e);
    }
}

bool UserDatabase::readMarker()
{
    if (!m_user.ListTables().contains(QStringLiteral("VERSION")))
        return false;
    DbResult r;
    {
        // A foreign VERSION table may lack the columns: that is a wrong
        // marker, not an error of its own.
        DbTransaction probe(m_user);
        try {
            r = m_user.Query(QStringLiteral("SELECT VERSION FROM VERSION WHERE QOV_KEY = $1 LIMIT 1"),
                             {Variant(Marker())});
        } catch (const DbError &) {
            return false;
        }
        probe.commit();
    }
    if (r.rowCount() == 0)
        return false;
    const int64_t v = r.isNull(0, 0) ? 0 : r.value(0, 0).toInt64();
    if (v < 0 || v > 0xFFFF)
        throw Exception(QStringLiteral("用户数据库的版本%1不正确").arg(v));
    m_databaseVersion = static_cast<int>(v);
    return true;
}

bool UserDatabase::OpenServerDatabases()
{
    if (!openConnections())
        return false;
    if (m_user.ListTables().isEmpty())
        return false;
    if (!readMarker())
        throw Exception(foreignDatabaseText());
    m_catalogueVersion = CatalogueReader(m_system, m_schema, catalogueDatabaseName()).CatalogueVersion();
    return true;
}

void UserDatabase::CreateTable(DbConnection &user, const CatalogueTable &table, bool replaceExisting)
{
    if (replaceExisting)
        user.ExecuteSql(QStringLiteral("DROP TABLE IF EXISTS ") + table.name);
    for (const QString &sql : table.createStatements(QString()))
        user.ExecuteSql(sql);
    // Made while sessions may be at work (a structure check): closed to
    // them until the sessions' privileges and guards are applied.
    SessionPrivileges::CloseNewTable(user, table.name);
}

void UserDatabase::CreateTableFromCatalogue(const QString &table, bool replaceExisting)
{
    CatalogueReader reader(m_system, m_schema, catalogueDatabaseName());
    CreateTable(m_user, reader.Table(table), replaceExisting);
}

void UserDatabase::RunCreateValue(DbConnection &user, const CatalogueTable &table)
{
    for (const QString &sql : table.createValueStatements())
        user.ExecuteSql(sql);
    MoveIdentitiesPastRows(user, table);
}

void UserDatabase::MoveIdentitiesPastRows(DbConnection &user, const CatalogueTable &table)
{
    for (const QString &column : table.identityColumns()) {
        if (!IsSqlIdentifier(table.name) || !IsSqlIdentifier(column))
            throw Exception(QStringLiteral("表[%1]中的字段[%2]不是有效的名称").arg(table.name, column));
        // The table name is parsed as SQL (folded to lower case), the
        // column name is taken as it is stored. Values below 1 are left
        // below the sequence's range.
        user.Query(QStringLiteral("SELECT setval(pg_get_serial_sequence($1, $2), GREATEST(COALESCE(MAX(") + column
                       + QStringLiteral("), 0), 0) + 1, false) FROM ") + table.name,
                   {Variant(table.name), Variant(column.toLower())});
    }
}

void UserDatabase::CreateUserDatabase(int adminUserId, const QString &adminPasswordHash, const Progress &progress)
{
    const auto say = [&progress](const QString &text) {
        if (progress)
            progress(text);
    };
    say(QStringLiteral("正在创建数据库..."));
    if (!openConnections())
        createExternalDatabase();
    if (!m_user.ListTables().isEmpty()) {
        if (readMarker())
            throw Exception(QStringLiteral("数据库[%1]已经存在").arg(catalogueDatabaseName()));
        throw Exception(foreignDatabaseText());
    }

    CatalogueReader reader(m_system, m_schema, catalogueDatabaseName());
    DbTransaction transaction(m_user);
    // Present in the private cluster; an external server's database owner
    // may create it (it is a trusted extension).
    m_user.ExecuteSql(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"));

    for (const QString &name : reader.TableNames()) {
        const CatalogueTable table = reader.Table(name);
        say(QStringLiteral("正在创建表...") + table.description);
        CreateTable(m_user, table, false);
        RunCreateValue(m_user, table);
    }
    for (const CatalogueRoutine &r : reader.Procedures()) {
        say(QStringLiteral("正在创建存储过程[%1]...").arg(r.name));
        r.install(m_user);
    }
    for (const CatalogueRoutine &r : reader.Functions()) {
        say(QStringLiteral("正在创建函数[%1]...").arg(r.name));
        r.install(m_user);
    }

    // The administrator's row comes from the initial rows; without it
    // nobody could log on.
    const int64_t admins = adminPasswordHash.isEmpty()
        ? m_user.Query(QStringLiteral("SELECT 1 FROM USERS WHERE USERID = $1"), {Variant(adminUserId)}).rowCount()
        : m_user.ExecuteSql(QStringLiteral("UPDATE USERS SET PASSWD = $1 WHERE USERID = $2"),
                            {Variant(adminPasswordHash), Variant(adminUserId)});
    if (admins == 0)
        throw Exception(QStringLiteral("系统数据库的初始数据中没有系统管理员[%1]").arg(adminUserId));

    const int version = reader.CatalogueVersion();
    const int kind = m_user.databaseType() == DbTypePrivate() ? 0 : 1;
    m_user.ExecuteSql(QStringLiteral("INSERT INTO VERSION (QOV_KEY, CAPTION, CREATEDATE, DATATYPE, DATATYPE1, VERSION)"
                                     " VALUES ($1, '', LOCALTIMESTAMP, $2, $3, $4)"),
                      {Variant(Marker()), Variant(kApplicationCode), Variant(kind), Variant(version)});
    transaction.commit();
    m_catalogueVersion = version;
    m_databaseVersion = version;
}

} // namespace quendix
