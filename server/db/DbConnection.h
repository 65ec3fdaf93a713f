#pragma once

#include "foundation/FieldDef.h"
#include "foundation/Variant.h"
#include "server/db/DbResult.h"
#include "server/db/ResultAllowance.h"
#include "server/db/StatementWatch.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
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
    // The longest one statement may run, in seconds, kept by the server's
    // statement watch whatever the session sets; 0: none.
    int statementTimeoutSeconds = 0;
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
    // The sessions' statement time limit in seconds; 0: none. The owner's
    // connections (the server's own work) have none.
    int statementTimeoutSeconds = 0;
};

// The database roles a connection logs in as. The owner owns qov_jxc and
// is the server's alone (creation, synchronisation, backup, restore, data
// clearing); a session logs in as one of the two others, which are no
// members of the owner, so no statement of a client can take the owner's
// privileges: Ordinary may not write the tables that decide who may do
// what, RightsAdmin may (user 1 and whoever may write staff, their stores or
// rights, each under its own item).
enum class DbLogin { Owner, Ordinary, RightsAdmin };

// The name of the login role of `login` for owner role `owner`.
QString DbLoginRole(const QString &owner, DbLogin login);

struct StatementParams;

// A statement for DbConnection::ExecutePrepared, held to go with the next.
struct HeldStatement {
    QString sql;
    std::vector<Variant> params;
};

// What a save held back to go with what follows it, in order: the BEGIN of
// its transaction with `setup` (one statement) when it has not opened it
// yet (`begins`), then its statements.
struct HeldSave {
    bool begins = false;
    QString setup;
    std::vector<HeldStatement> statements;
};

// One libpq connection, owned by one session thread. Every routine checks it
// first and reconnects a connection that dropped while no transaction was open.
class DbConnection final
{
public:
    DbConnection(QString databaseType, DbConnectionParams params);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    // A new, unopened connection of `type`; other names fail with
    // "不支持的数据库类型“name”".
    static std::unique_ptr<DbConnection> CreateDbConnection(const QString &type, const DbServerSettings &settings,
                                                            DbLogin login = DbLogin::Owner);

    const QString &databaseType() const { return m_type; }
    const DbConnectionParams &params() const { return m_params; }

    // Throws the library's message when the server refuses.
    void Open();
    // Called after every open and reconnect, before any other statement;
    // what it throws fails the open.
    void SetOpenedHandler(std::function<void(DbConnection &)> handler) { m_openedHandler = std::move(handler); }
    // The engine's process serving the connection; 0 when not open.
    int BackendPid() const;
    void Close();
    bool IsOpen() const;
    // Reconnects a dropped connection; fails with "对不起，程序服务器和数据库
    // 之间没有建立连接" when never opened or the reconnect fails, and reports
    // a transaction lost with the old connection.
    void CheckConnected();
    // From any thread: asks the engine to cancel the statement running on
    // this connection; `why` names the refusal it then fails with. False
    // when nothing could be asked (not open).
    bool CancelRunningStatement(StatementStop why = StatementStop::None);
    // Before the first statement: asked (from another thread) while a
    // statement runs; when it answers true the statement is cancelled.
    void SetClientGoneProbe(std::function<bool()> clientGone) { m_watch.clientGone = std::move(clientGone); }
    // Before the first statement: a statement run outside a transaction is
    // stopped once it has run `seconds` (0: never) while `holdsLocks`
    // answers, from another thread, that its engine process (by its id)
    // holds a transaction's locks: it wrote or locked rows the others wait
    // for, as a transaction would.
    void SetHeldLocksLimit(int seconds, std::function<bool(int pid)> holdsLocks)
    {
        m_watch.heldLimit = std::chrono::seconds(std::max(0, seconds));
        m_watch.holdsLocks = std::move(holdsLocks);
    }
    // Before the first statement: while `held` answers true (from this
    // connection's thread and the statement watch's) its statements run in
    // read-only transactions, whatever a client's own statements set, and
    // one still running at the watch's next look is stopped, with `stopped`;
    // a write fails with `refusal`. The server's disk keeps its reserve so
    // (ServerContext::engineDiskLow).
    void SetWritesHeld(std::function<bool()> held, QString refusal, QString stopped)
    {
        m_watch.writesHeld = std::move(held);
        m_writesRefusal = std::move(refusal);
        m_writesStopped = std::move(stopped);
    }
    // Before the first statement: the connection's statements may be stopped
    // by `watch` (with EngineMemoryTotalText) while `applies` answers true
    // when one begins; null: never.
    void SetEngineMemoryWatch(EngineMemoryWatch *watch, std::function<bool()> applies)
    {
        m_watch.memory = watch;
        m_watch.memoryWatched = std::move(applies);
    }
    // Before the first statement: `endHolders` (from another thread, with
    // the engine process of the connection) ends what keeps that process
    // from a lock it waits for, where it may, and answers whether it ended
    // anything. Asked only while SetLockLook is on.
    void SetLockHolders(std::function<bool(int pid)> endHolders) { m_watch.endHolders = std::move(endHolders); }
    // While `after` is not zero, a statement that has run `after` looks
    // every half second whether it waits for a lock and has the holders
    // ended (SetLockHolders); for the server's own saves and postings.
    void SetLockLook(std::chrono::milliseconds after) { m_watch.lockLookAfter = after; }
    // Whether a look ended a holder since the last call.
    bool TakeLockHoldersEnded() { return m_watch.holdersEnded.exchange(false); }
    // Whether the engine's session has been set to write nothing.
    bool WritesHeld() const { return m_writesHeld; }
    // Before the first statement: the connection carries clients'
    // statements, each checked by ClientStatementRefusal before it runs
    // (refused with ERR_SECURITY_CHECK); the server's own transaction
    // statements pass.
    void SetClientStatements(bool client) { m_clientStatements = client; }
    // The refusal of a statement the server's time limit stopped.
    static QString TimeLimitText(int seconds);
    // The refusal of a statement whose temporary files reached the engine's
    // limit, from the engine's message.
    static QString TempFileLimitText(const QString &engineMessage);
    // The refusal of a statement whose engine process ran out of the memory
    // it may take.
    static QString EngineMemoryText();
    // The refusal of a statement stopped because the engine's processes
    // together held more memory than the server allows.
    static QString EngineMemoryTotalText();
    // What the next request of a session is told whose engine connection was
    // ended because, between its statements, it kept the most of that memory.
    static QString EngineMemoryKeptText();
    // The refusal of a statement stopped because its transaction ran too long.
    static QString TransactionLifeText();
    // The refusal of a statement outside a transaction stopped because it
    // held locks past `seconds`.
    static QString HeldLocksText(int seconds);
    // The refusals of a client's statement stopped because another user's
    // save waited for what it held: run alone, and in the client's
    // transaction (which the server then rolls back).
    static QString HeldForOthersText();
    static QString TransactionHeldForOthersText();
    // Before the first statement: every row this connection receives is
    // checked against `allowance` (its session's) before it is converted,
    // and readers report their answers' growth to it. Null: none.
    void SetAllowance(ResultAllowance *allowance) { m_allowance = allowance; }
    ResultAllowance *Allowance() const { return m_allowance; }
    // The largest statement sent or row received since the last call: libpq
    // keeps its buffers that large for as long as the connection stays.
    qsizetype TakeLargestMessage() { return std::exchange(m_largestMessage, 0); }

    // At most one transaction: Start does nothing while one is open, Commit
    // and Rollback nothing while none is. Commit of a transaction in which a
    // statement failed rolls back and throws. Nested work uses DbTransaction.
    void StartDbTransaction();
    // BEGIN with `setup`, statements of the server's own without parameters
    // (SET LOCAL ...), in one text: one round trip for both. Only while no
    // transaction is open.
    void StartDbTransaction(const QString &setup);
    // As StartDbTransaction(setup) and then Query(sql, params), sent
    // together (libpq's pipeline): one round trip for a unit whose first
    // statement is known. `setup` is one statement here. A failure of any
    // of them, the first one's, leaves the transaction open and failed.
    DbResult StartDbTransaction(const QString &setup, const QString &sql, const std::vector<Variant> &params);
    void CommitDbTransaction();
    void RollbackDbTransaction();
    // Inside the open transaction: a savepoint, named in `savepoint`, and
    // then Query(sql, params), sent together (libpq's pipeline): one round
    // trip for a statement whose failure must not end the transaction. A
    // failure of either leaves the transaction failed, for the caller to
    // take back with RollbackToSavepoint(savepoint). `commit`: the COMMIT
    // goes with them, run only when the statement went through (`savepoint`
    // is then empty); a failed COMMIT ends the transaction and throws.
    // `held`: what a save held back, sent first in the same round trip, its
    // BEGIN too when it has not opened the transaction (then none may be
    // open); a failure of it throws as RunHeld's would, before any savepoint
    // (`savepoint` stays empty).
    DbResult QueryInSavepoint(const QString &sql, const std::vector<Variant> &params, QString &savepoint,
                              bool commit = false, const HeldSave *held = nullptr);
    // What a save held back, run as it would have run: the BEGIN with its
    // first statement (StartDbTransactionPrepared), then ExecutePrepared.
    void RunHeld(const HeldSave &held);
    bool InTransaction() const;
    // Savepoints inside the open transaction (used by DbTransaction).
    QString CreateSavepoint();
    void ReleaseSavepoint(const QString &name);
    void RollbackToSavepoint(const QString &name);

    // One statement; values go in as parameters $1, $2 ... (null/empty ->
    // NULL, byte arrays -> bytea). Returns the number of rows it touched.
    int64_t ExecuteSql(const QString &sql, const std::vector<Variant> &params = {});
    DbResult Query(const QString &sql, const std::vector<Variant> &params = {});
    // As Query, for a statement the server builds itself and runs again and
    // again (a look-up by key): outside a transaction it is prepared once
    // per connection and then only executed, which spares the engine its
    // parse and plan; inside one it runs as Query runs it. Answers and
    // errors are Query's.
    DbResult QueryPrepared(const QString &sql, const std::vector<Variant> &params = {});
    // As ExecuteSql, for a save's statements, which the server builds itself
    // from checked names: prepared once per connection, inside a transaction
    // too, then only executed. A failure is the statement's own; one that a
    // preparation gone stale may have caused (the table retyped, the
    // statement dropped) also marks the connection, see TakePreparedStale.
    int64_t ExecutePrepared(const QString &sql, const std::vector<Variant> &params);
    // Whether an ExecutePrepared failed, since the last call, in a way that
    // the same statement run afresh might not; that statement is no longer
    // used. The caller rolls its unit back and runs it again unprepared.
    bool TakePreparedStale() { return std::exchange(m_preparedStale, false); }
    // StartDbTransaction(setup) and then ExecutePrepared(sql, params): for
    // a statement already prepared, in one round trip as above.
    int64_t StartDbTransactionPrepared(const QString &setup, const QString &sql, const std::vector<Variant> &params);
    // Drops what the engine still holds of statements no longer used (each
    // under a savepoint inside a transaction: a failed drop ends none).
    void DropStalePrepared();
    // A query whose rows are handed on as they arrive, so that no result of
    // every row is held: `rows` gets one result per row, then a last one
    // without rows; each has the statement's columns. A failure throws as
    // Query's does, after the rows already handed on; a throw from `rows`
    // cancels the statement, drops the rest of the rows and goes on to the
    // caller (inside a transaction, the transaction then has failed).
    // Returns the rows. `rowByRow` false, for a result whose row count is
    // bounded: `rows` gets every row in one result.
    int64_t QueryRows(const QString &sql, const std::vector<Variant> &params,
                      const std::function<void(const DbResult &rows)> &rows, bool rowByRow = true);
    // A "COPY ... FROM STDIN" statement (text format): `next` appends the
    // next rows to the empty buffer it is given and returns false after the
    // last. A failure of `next` or of the server ends the copy, which then
    // adds nothing. Returns the rows copied.
    int64_t CopyIn(const QString &sql, const std::function<bool(QByteArray &rows)> &next);
    // A "COPY ... TO STDOUT" statement: `rows` gets the data as it comes, a
    // row at a time. A throw from `rows` cancels the statement and goes on
    // to the caller. Returns the rows copied.
    int64_t CopyOut(const QString &sql, const std::function<void(const char *data, int size)> &rows);

    QStringList ListDatabases();
    // Tables of the current schema, upper case, without schema prefix.
    QStringList ListTables();
    int64_t GetDatabaseSize();
    // VACUUM FULL of every table the session's role owns (the company
    // database's own tables: the system tables belong to the engine's
    // superuser, whose tables a plain VACUUM would only warn about), which
    // rewrites them without their dead rows and hands the space back; then a
    // CHECKPOINT, so the log of the rewrite is recycled. Only the
    // connection's own database, outside a transaction.
    void ShrinkDatabaseLog(const QString &database);

    // The SCRAM verifier of a password, for CREATE/ALTER ROLE ... PASSWORD.
    QString EncryptPassword(const QString &role, const QString &password);

    // The values of a Variant as the wire gives them: an array's elements,
    // or one value (a byte array is one value).
    static std::vector<Variant> ValuesOf(const Variant &value);

private:
    void checkClientStatement(const QString &sql) const;
    // Before a statement that may write: the session read-only while writes
    // are held (again each time: a client's statement may have set it
    // back), read-write once they are not and no transaction is open.
    void holdWrites();
    DbResult run(const QString &sql, const std::vector<Variant> &params, bool checked);
    // A statement's result as run() answers it; a failed one throws.
    DbResult answer(bool hadTransaction, PGresult *result);
    // As answer(), noting a failure that a stale preparation may cause.
    DbResult answerPrepared(bool hadTransaction, PGresult *result);
    // After a statement: the transaction flag, and a connection lost under it.
    void afterStatement(bool hadTransaction, PGresult *result);
    // Ends the COPY a client's statement started (`status`, its result's)
    // and drops the results after it.
    void endCopy(ExecStatusType status);
    [[noreturn]] void raiseFromConnection(const QString &prefix) const;
    // BEGIN, `setup` and what `send` sends, in a pipeline: the result of the
    // first that failed (`sentFailed`: whether that was the last), else the
    // last one's.
    PGresult *beginPipelined(const QString &setup, const std::function<bool()> &send, bool *sentFailed = nullptr);
    // `leading` (statements without parameters) and what `send` sends, in
    // a pipeline, answered as beginPipelined answers.
    // What `sends` send, in a pipeline: the first failure (its place in
    // `failedAt`), else the answer of statement `answered`.
    PGresult *pipelined(const std::vector<std::function<bool()>> &sends, size_t answered, bool hadTransaction,
                        size_t *failedAt);
    // Sends a statement without parameters, for pipelined().
    std::function<bool()> plainSend(const QByteArray &text);
    // A prepared statement's execution answered, and one gone stale no
    // longer used.
    int64_t preparedRows(bool hadTransaction, const QByteArray &name, PGresult *result);
    void renewCancel();
    void runOpenedHandler();
    // Throws the error of a failed result, which it frees.
    [[noreturn]] void raiseFromResult(PGresult *result) const;

    const QString m_type;
    const DbConnectionParams m_params;
    PGconn *m_conn = nullptr;
    Oid m_citextOid = 0;
    bool m_opened = false; // Open() succeeded and Close() has not run
    qsizetype m_largestMessage = 0;
    void noteMessage(qsizetype bytes) { m_largestMessage = std::max(m_largestMessage, bytes); }
    bool m_transactionOpen = false; // a transaction that a reconnect would lose
    std::chrono::steady_clock::time_point m_answeredAt; // the engine's last answer
    int m_savepointCounter = 0;
    // What another thread needs to cancel a statement; renewed with the
    // connection.
    std::mutex m_cancelLock;
    PGcancel *m_cancel = nullptr;
    StatementWatch m_watch{*this};
    std::function<void(DbConnection &)> m_openedHandler;
    bool m_clientStatements = false;
    bool m_writesHeld = false;
    QString m_writesRefusal;
    QString m_writesStopped;
    ResultAllowance *m_allowance = nullptr;
    // What QueryPrepared prepared on this connection, the last used last.
    struct PreparedStatement {
        QByteArray sql;
        std::vector<Oid> types;
        QByteArray name;
        uint64_t lastUse = 0;
    };
    static constexpr size_t kPreparedStatements = 64;
    // The engine keeps each plan for the connection's life, a statement of
    // thousands of parameters about a megabyte: what a connection keeps is
    // bounded by their parameters too.
    static constexpr size_t kPreparedParameters = 8192;
    // Whether a statement of `parameters` must make room first.
    bool preparedFull(size_t parameters) const;
    std::vector<PreparedStatement>::iterator oldestPrepared();
    std::vector<PreparedStatement>::iterator findPrepared(const QByteArray &text, const StatementParams &params);
    std::vector<PreparedStatement> m_prepared;
    uint64_t m_preparedUses = 0;
    uint64_t m_preparedNames = 0;
    bool m_preparedStale = false;
    std::vector<QByteArray> m_dropLater;
};

// Appends a value as one field of COPY's text format: \N for null or empty,
// a byte array as bytea's hex form, a text escaped; the text form is that of
// a statement parameter.
void AppendCopyField(const Variant &value, QByteArray &out);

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
