#pragma once

#include <QString>

#include <functional>

namespace quendix {

class CatalogueTable;
class DbConnection;

// The user database qov_jxc as the catalogue describes it: opened and
// checked at server start, or created when it holds no table yet. The user
// connection is of the configured type (objects go to its current schema:
// public), the system connection reads the catalogue schema; both may be
// one object. Used on the starting thread only, with connections of its own.
class UserDatabase final
{
public:
    using Progress = std::function<void(const QString &)>;

    UserDatabase(DbConnection &user, DbConnection &system, QString catalogueSchema = QStringLiteral("master"));

    // The VERSION.QOV_KEY value that marks a database of this system.
    static QString Marker();
    // The application code written to VERSION.DATATYPE.
    static constexpr int kApplicationCode = 6;

    // Opens both connections (when not open yet). True when the database
    // carries the marker: the two versions are then read. False when it
    // holds no table at all: it is to be created. Throws "您用户数据库内标志
    // 不对..." for any other database, which is never touched.
    bool OpenServerDatabases();

    // Creates every catalogue table with its initial rows, the procedures
    // and functions, the administrator's password (a PasswordHash value;
    // empty leaves it unset) and the VERSION row, in one transaction: a
    // failure leaves the database as empty as it was. Refuses a database
    // that already holds tables. Sets both versions to the catalogue's.
    void CreateUserDatabase(int adminUserId, const QString &adminPasswordHash, const Progress &progress = {});

    // Creates one table from its catalogue rows with its key and indexes.
    // With replaceExisting an existing table is dropped first (restore);
    // without, an existing table makes it fail. Runs no initial rows.
    void CreateTableFromCatalogue(const QString &table, bool replaceExisting = false);
    static void CreateTable(DbConnection &user, const CatalogueTable &table, bool replaceExisting);
    // The table's U_CREATEVALUE, one statement a line, blank lines skipped;
    // the same at creation and at synchronisation.
    // Then moves each identity column's sequence past the rows it wrote.
    static void RunCreateValue(DbConnection &user, const CatalogueTable &table);
    // Sets the sequence of each identity column of the table so that the
    // next row gets MAX + 1 (1 for an empty table): needed after rows were
    // inserted with explicit values, as a restore does.
    static void MoveIdentitiesPastRows(DbConnection &user, const CatalogueTable &table);

    // USERDATABASE.U_VERSION and VERSION.VERSION, 16-bit.
    int catalogueVersion() const { return m_catalogueVersion; }
    int databaseVersion() const { return m_databaseVersion; }

private:
    // False when an external server has no database of the system yet.
    bool openConnections();
    bool externalDatabaseMissing();
    void createExternalDatabase();
    // True when the VERSION table carries the marker; reads the version.
    bool readMarker();

    DbConnection &m_user;
    DbConnection &m_system;
    const QString m_schema;
    int m_catalogueVersion = 0;
    int m_databaseVersion = 0;
};

} // namespace quendix
