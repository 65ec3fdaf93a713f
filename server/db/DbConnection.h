#pragma once

#include "foundation/FieldDef.h"
#include "foundation/Variant.h"
#include "server/db/DbResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quendix {

// The two database types, as stored in the settings.
QString DbTypePrivate(); // "Quendix数据库": the private cluster
QString DbTypeExternal(); // "MSSQL": an external PostgreSQL server

// The one database name of the system.
QString DbName();

// What a connection is opened with.
struct DbConnectionParams {
    QString host; // a host name, or a socket folder (starts with "/")
    int port = 5432;
    QString user;
    QString password;
    QString database = DbName();
    // A schema searched before public (tests give each test its own).
    QString schema;
    int connectTimeoutSeconds = 15;
};

// Settings of both database types, read once at server start.
struct DbServerSettings {
    // The private cluster (PrivateInstance::sessionSettings fills these).
    QString privateSocketFolder;
    int privatePort = 5432;
    QString privateUser;
    QString privatePassword;
    // The external server: SERVERNAME ("host", "host:port" or "host,port";
    // "." is this computer), SERVERUSERNAME and SERVERUSERPASS (unscrambled).
    QString serverName = QStringLiteral(".");
    QString serverUserName = QStringLiteral("sa");
    QString serverUserPass;
    QString schema;
};

// One libpq connection. Not shared between threads: each session thread
// owns its own. Every routine checks the connection first and reconnects a
// connection that dropped while no transaction was open.
class DbConnection final
{
public:
    DbConnection(QString databaseType, DbConnectionParams params);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    // A new, unopened connection of `type`; other names fail with
    // "不支持的数据库类型“name”".
    static std::unique_ptr<DbConnection> CreateDbConnection(const QString &type, const DbServerSettings &settings);

    const QString &databaseType() const { return m_type; }
    const DbConnectionParams &params() const { return m_params; }

    // Throws the library's message when the server refuses.
    void Open();
    void Close();
    bool IsOpen() const;
    // Reconnects a dropped connection; fails with "对不起，程序服务器和数据库
    // 之间没有建立连接" when never opened or the reconnect fails, and reports
    // a transaction lost with the old connection.
    void CheckConnected();

    // At most one transaction: Start does nothing while one is open, Commit
    // and Rollback nothing while none is. Commit of a transaction in which a
    // statement failed rolls back and throws. Nested work uses DbTransaction.
    void StartDbTransaction();
    void CommitDbTransaction();
    void RollbackDbTransaction();
    bool InTransaction() const;
    // Savepoints inside the open transaction (used by DbTransaction).
    QString CreateSavepoint();
    void ReleaseSavepoint(const QString &name);
    void RollbackToSavepoint(const QString &name);

    // One statement; values go in as parameters $1, $2 ... (null/empty ->
    // NULL, byte arrays -> bytea). Returns the number of rows it touched.
    int64_t ExecuteSql(const QString &sql, const std::vector<Variant> &params = {});
    DbResult Query(const QString &sql, const std::vector<Variant> &params = {});

    // The value of the one field in `fieldList` (";"-separated), or an array
    // of the fields' values, from the first or the last row; without a row,
    // the empty values of the column types (FieldToVariant).
    Variant GetSqlField(const QString &sql, const QString &fieldList, bool firstRow,
                        const std::vector<Variant> &params = {});
    Variant LookupFieldValues(const QString &table, const QString &fieldList, const QString &keyList,
                              const std::vector<Variant> &keyValues);
    bool RowExists(const QString &table, const QString &keyList, const std::vector<Variant> &keyValues);
    // One line per row: the fields' texts joined by ";". `condition` is SQL
    // written by the server ("WHERE A=$1 ..."), its values in `params`.
    QStringList ListColumnValues(const QString &table, const QString &fieldList, const QString &condition,
                                 const std::vector<Variant> &params = {});
    // An empty key list deletes every row.
    int64_t DeleteRows(const QString &table, const QString &keyList, const std::vector<Variant> &keyValues);

    // The first column of the first row (bytea, or text as UTF-8); false
    // when there is no row. Fails when that column is not a BLOB.
    bool ReadBlobField(const QString &sql, QByteArray &out, const std::vector<Variant> &params = {});
    // Runs `sql` with `data` as $1 (bytea, or text for memo types) and
    // `params` as $2 ...
    void WriteBlobField(const QString &sql, const QByteArray &data, FieldType type,
                        const std::vector<Variant> &params = {});

    // Modes: 1 update, 2 update or insert, 3 insert, 4 insert when missing.
    void WriteFieldValues(const QString &table, const QString &writeFields, const QString &keyFields,
                          const std::vector<Variant> &keyValues, const std::vector<Variant> &writeValues, int mode);

    // USER_GETDJBH of the database, at most 255 characters; inside an open
    // transaction it runs in a savepoint and leaves that transaction open.
    QString NextDocumentNumber(int year, int month, const QString &company, const QString &documentType);

    QStringList ListDatabases();
    // Tables of the current schema, upper case, without schema prefix.
    QStringList ListTables();
    int64_t GetDatabaseSize();
    // CHECKPOINT (WAL files are recycled) then VACUUM of the database, which
    // frees dead rows' space and trims empty pages at the tables' ends.
    // Only the connection's own database, outside a transaction.
    void ShrinkDatabaseLog(const QString &database);

    // The SCRAM verifier of a password, for CREATE/ALTER ROLE ... PASSWORD.
    QString EncryptPassword(const QString &role, const QString &password);

    // The values of a Variant as the wire gives them: an array's elements,
    // or one value (a byte array is one value).
    static std::vector<Variant> ValuesOf(const Variant &value);

private:
    DbResult run(const QString &sql, const std::vector<Variant> &params, bool checked);
    [[noreturn]] void raiseFromConnection(const QString &prefix) const;
    Variant fieldsOfRow(const DbResult &result, int row, const QStringList &fields) const;
    QString keyCondition(const QStringList &keys, int firstParam) const;

    const QString m_type;
    const DbConnectionParams m_params;
    PGconn *m_conn = nullptr;
    Oid m_citextOid = 0;
    bool m_opened = false; // Open() succeeded and Close() has not run
    bool m_transactionOpen = false; // a transaction that a reconnect would lose
    int m_savepointCounter = 0;
};

// Null-checking forms for callers that hold a pointer.
void CheckConnected(DbConnection *connection);
// (Re)opens the system connection; a failure reads "连接Quendix数据库中的
// 系统库出错。" + the library's message.
void OpenSystemDatabase(DbConnection &system);
// Opens the system connection, then the user connection (both on qov_jxc;
// the catalogue is its schema master); a failure of the user one reads
// "连接Quendix数据库中的用户库出错。" + the message. They may be one object
// (or system null): it is opened once, as the system connection.
void ConnectSessionDatabases(DbConnection *user, DbConnection *system);
void FreeDbConnection(std::unique_ptr<DbConnection> &connection);

} // namespace quendix
