/*
 * Carries SQL between the server and a PostgreSQL database over one libpq connection and turns
 * what goes wrong into exceptions with a text for the user. A client's statement is checked, the
 * connection is looked at and restored if it dropped, and the hold on writes is applied before the
 * text goes out. The answer is then sorted into rows, engine error, refused COPY or lost
 * connection. The watch record, shared with whoever cancels statements, tells the error code why
 * one was stopped. Open must come before any statement; a reconnect resets the session's state and
 * runs the opened handler again.
 */
#include "server/db/DbConnection.h"

#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/db/ClientStatements.h"
#include "server/db/DbError.h"
#include "server/db/DbFieldValues.h"
#include "server/db/DbStatementParts.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <poll.h>

namespace quendix {

namespace {

// The threshold is info, so the engine's notices, which are logged as debug, stay out of the log
// until the category is turned up.
Q_LOGGING_CATEGORY(lcDb, "quendix.db", QtInfoMsg)

QString notConnectedText()
{
    return QStringLiteral("对不起，程序服务器和数据库之间没有建立连接");
}

// A statement cut off because the engine went away (ended, restarting).
QString lostConnectionText()
{
    return QStringLiteral("对不起，数据库引擎的连接中断了，操作没有完成，请稍后再试");
}

QString noConnectionText()
{
    return QStringLiteral("对不起，数据库连接对象不存在");
}

// Replaces libpq's default, which prints notices to the process's stderr.
void noticeToLog(void *, const char *message)
{
    qCDebug(lcDb, "%s", message);
}

// "host", "host:port" or "host,port"; "." or empty is this computer.
void splitServerName(const QString &serverName, QString &host, int &port)
{
    QString name = serverName.trimmed();
    // "db1:6000" and "db1,6000" both give host db1 and port 6000, while plain "db1" keeps 5432.
    port = 5432;
    qsizetype sep = name.indexOf(u',');
    // Only a single colon separates a port: an IPv6 address such as ::1 has several and must stay
    // whole. Its port can follow a comma, as in "::1,6000".
    if (sep < 0 && name.count(u':') == 1)
        sep = name.indexOf(u':');
    if (sep >= 0) {
        bool ok = false;
        const int p = name.mid(sep + 1).trimmed().toInt(&ok);
        // A separator with nothing behind it, as in "db1:", fails the number conversion and is
        // refused rather than given the default port.
        if (!ok || p <= 0 || p > 65535)
            throw Exception(QStringLiteral("数据库服务器名称“%1”中的端口不正确").arg(serverName));
        port = p;
        name = name.left(sep).trimmed();
    }
    // Looked at after the port was cut off, so ",6000" means port 6000 on this computer.
    host = name.isEmpty() || name == QLatin1String(".") ? QStringLiteral("localhost") : name;
}

} // namespace

// The two type names lead to the same kind of libpq connection; in CreateDbConnection they choose
// which settings supply the host, port, user and password.
QString DbTypePrivate()
{
    return QStringLiteral("Quendix数据库");
}

QString DbTypeExternal()
{
    return QStringLiteral("MSSQL");
}

QString DbName()
{
    return QStringLiteral("qov_jxc");
}

DbConnection::DbConnection(QString databaseType, DbConnectionParams params)
    : m_type(std::move(databaseType))
    , m_params(std::move(params))
{
    // A negative setting becomes 0 here. Nothing is connected until Open.
    m_watch.limit = std::chrono::seconds(std::max(0, m_params.statementTimeoutSeconds));
}

DbConnection::~DbConnection()
{
    Close();
}

// The derived roles are put in lower case, the owner's name stays as configured: "Sales" gives
// "Sales", "sales_user" and "sales_rights". The roles have to exist in the database under exactly
// these names.
QString DbLoginRole(const QString &owner, DbLogin login)
{
    switch (login) {
    case DbLogin::Owner: break;
    case DbLogin::Ordinary: return owner.toLower() + QStringLiteral("_user");
    case DbLogin::RightsAdmin: return owner.toLower() + QStringLiteral("_rights");
    }
    return owner;
}

std::unique_ptr<DbConnection> DbConnection::CreateDbConnection(const QString &type, const DbServerSettings &settings,
                                                               DbLogin login)
{
    DbConnectionParams p;
    p.schema = settings.schema;
    // The owner's login gets 0 instead of the configured limit: with 300 in the settings an
    // ordinary login carries 300 and the owner 0.
    p.statementTimeoutSeconds = login == DbLogin::Owner ? 0 : settings.statementTimeoutSeconds;
    if (type == DbTypePrivate()) {
        // libpq takes a host that begins with a slash as the folder of a Unix socket, so the
        // folder can travel in the host field.
        p.host = settings.privateSocketFolder;
        p.port = settings.privatePort;
        p.user = DbLoginRole(settings.privateUser, login);
        p.password = settings.privatePassword;
    } else if (type == DbTypeExternal()) {
        splitServerName(settings.serverName, p.host, p.port);
        p.user = DbLoginRole(settings.serverUserName, login);
        p.password = settings.serverUserPass;
    } else {
        throw Exception(QStringLiteral("不支持的数据库类型“%1”").arg(type));
    }
    return std::make_unique<DbConnection>(type, std::move(p));
}

// An earlier connection is closed first, so calling this again starts a new session. A refused
// connection leaves m_conn null; a throwing opened handler closes the connection again.
void DbConnection::Open()
{
    Close();
    // The name is pasted into the options text below, where a blank would begin another option and
    // a comma another schema. A dotted name is refused as well, since search_path takes single
    // schema names.
    if (!m_params.schema.isEmpty() && (!IsSqlIdentifier(m_params.schema) || m_params.schema.contains(u'.')))
        throw Exception(QStringLiteral("对不起，模式名“%1”不是有效的名称").arg(m_params.schema));
    // The clients' literals double quotes only: a backslash must stay an
    // ordinary character whatever the database's or the role's defaults.
    QByteArray options =
        "-c datestyle=ISO,YMD -c bytea_output=hex -c intervalstyle=postgres -c standard_conforming_strings=on";
    // Unqualified names are looked up in the configured schema first; public stays behind it, so
    // that what is installed there is still found.
    if (!m_params.schema.isEmpty())
        options += " -c search_path=" + m_params.schema.toUtf8() + ",public";
    // These arrays are named because the value list holds bare pointers into them, which must stay
    // valid until the connect call returns.
    const QByteArray host = m_params.host.toUtf8();
    const QByteArray port = QByteArray::number(m_params.port);
    const QByteArray user = m_params.user.toUtf8();
    const QByteArray password = m_params.password.toUtf8();
    const QByteArray database = m_params.database.toUtf8();
    const QByteArray timeout = QByteArray::number(m_params.connectTimeoutSeconds);
    const char *keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout",
                          "client_encoding", "application_name", "options", nullptr};
    const char *values[] = {host.constData(), port.constData(), user.constData(), password.constData(),
                            database.constData(), timeout.constData(), "UTF8", "QOV_SERVER", options.constData(),
                            nullptr};
    // The final 0 keeps libpq from reading the database name as a whole connection string.
    m_conn = PQconnectdbParams(keys, values, 0);
    if (!m_conn)
        throw Exception(QStringLiteral("对不起，不能建立数据库连接：内存不足"));
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The text belongs to the connection, so it is copied before PQfinish frees it.
        const QString message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DbError(message, QString());
    }
    PQsetNoticeProcessor(m_conn, noticeToLog, nullptr);
    renewCancel();
    m_writesHeld = false;
    // Set before the handler runs: a handler that sends a query passes CheckConnected, which
    // refuses a connection not marked as opened.
    m_opened = true;
    m_transactionOpen = false;
    m_savepointCounter = 0;
    m_prepared.clear();
    // citext is an extension type whose number differs between databases, so it is asked for once
    // per Open. to_regtype gives null instead of an error where the type is not installed, and the
    // number is then 0, which no type has.
    const DbResult r = run(QStringLiteral("SELECT to_regtype('citext')::oid"), {}, false);
    m_citextOid = r.rowCount() == 1 && !r.isNull(0, 0) ? r.text(0, 0).toUInt() : 0;
    runOpenedHandler();
}

// Runs after Open and after a reconnect in CheckConnected, so that what the handler sets on the
// session is set again on a new one. Its exception reaches the caller.
void DbConnection::runOpenedHandler()
{
    if (!m_openedHandler)
        return;
    try {
        m_openedHandler(*this);
    } catch (...) {
        // Unusable until opened again.
        Close();
        throw;
    }
}

// 0 stands for no connection. The number changes with a reconnect, so one kept from earlier may
// belong to a session that has ended.
int DbConnection::BackendPid() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK ? PQbackendPID(m_conn) : 0;
}

// A cancel handle addresses one engine session, so it has to be replaced after a reconnect. The
// new one is made outside the lock and swapped under it, since another thread may be cancelling
// through the old one.
void DbConnection::renewCancel()
{
    PGcancel *fresh = m_conn ? PQgetCancel(m_conn) : nullptr;
    std::lock_guard<std::mutex> lock(m_cancelLock);
    if (m_cancel)
        PQfreeCancel(m_cancel);
    m_cancel = fresh;
}

QString DbConnection::TimeLimitText(int seconds)
{
    return QStringLiteral("对不起，这个操作执行的时间超过了服务器允许的%1秒，已经被取消").arg(seconds);
}

QString DbConnection::TempFileLimitText(const QString &engineMessage)
{
    // "temporary file size exceeds temp_file_limit (1024kB)"
    const qsizetype open = engineMessage.lastIndexOf(u'(');
    // For the text above the digits between bracket and unit give 1024, shown as 1MB. The division
    // drops the rest, so 1536kB is shown as 1MB too, and a text without the bracketed part gives
    // 0.
    const qsizetype kb = engineMessage.indexOf(QLatin1String("kB)"), open);
    const qint64 limit = open >= 0 && kb > open ? engineMessage.mid(open + 1, kb - open - 1).toLongLong() : 0;
    return QStringLiteral("对不起，这个语句要写的临时文件超过了服务器允许的%1MB，已经被停止，请缩小查询的范围")
        .arg(limit / 1024);
}

QString DbConnection::EngineMemoryText()
{
    return QStringLiteral(
        "对不起，这个语句要用的内存超过了数据库服务器允许每个连接使用的内存，已经被停止，请缩小查询的范围");
}

QString DbConnection::EngineMemoryTotalText()
{
    return QStringLiteral("对不起，数据库服务器的内存已经不够，这个语句要用的内存太多，已经被停止，请缩小查询的范围");
}

QString DbConnection::EngineMemoryKeptText()
{
    return QStringLiteral("对不起，数据库服务器的内存已经不够，您的连接在语句之间保留的内存最多（游标、预备语句或设置的"
                          "值），已被服务器断开重连：它们都已清除，未提交的修改没有保存");
}

QString DbConnection::TransactionLifeText()
{
    return QStringLiteral("对不起，您的事务进行的时间超过了服务器允许的限度，语句已经被取消，事务将被撤消");
}

QString DbConnection::HeldLocksText(int seconds)
{
    return QStringLiteral(
               "对不起，这个语句占用其他用户要用的数据超过了服务器允许的%1秒，已经被取消，它的修改都没有保存")
        .arg(seconds);
}

QString DbConnection::HeldForOthersText()
{
    return QStringLiteral("对不起，这个语句占用了其他用户正在等待的数据，已经被服务器取消，它的修改都没有保存");
}

QString DbConnection::TransactionHeldForOthersText()
{
    return QStringLiteral("对不起，您的事务占用了其他用户正在等待的数据，语句已经被服务器取消，事务将被撤消");
}

// Works through the cancel handle, not the connection, so a thread other than the one waiting for
// the statement can call it. True means the request was delivered, not that a statement was
// stopped: it may have finished just before.
bool DbConnection::CancelRunningStatement(StatementStop why)
{
    // Held during PQcancel as well, so that Close or renewCancel cannot free the handle while it
    // is in use.
    std::lock_guard<std::mutex> lock(m_cancelLock);
    // Stored before the request goes out, because the waiting thread may get the cancel error at
    // once and look here for the reason. None leaves an earlier reason as it stands.
    if (why != StatementStop::None)
        m_watch.stopped = why;
    if (!m_cancel)
        return false;
    char error[256] = {};
    if (!PQcancel(m_cancel, error, sizeof error)) {
        qCWarning(lcDb, "cannot cancel a statement: %s", error);
        return false;
    }
    return true;
}

// Can be called repeatedly, also on a connection that was not opened. An open transaction is not
// committed: the engine rolls it back when the session ends.
void DbConnection::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_cancelLock);
        if (m_cancel)
            PQfreeCancel(m_cancel);
        m_cancel = nullptr;
    }
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
    m_opened = false;
    m_transactionOpen = false;
    m_savepointCounter = 0;
    m_prepared.clear();
}

// Tells the last known state without asking the socket: a connection the server closed while idle
// still counts as open until something reads from it.
bool DbConnection::IsOpen() const
{
    return m_opened && m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

// Returns with a connection that appears to stand, or throws. After a drop during a transaction it
// throws even when the reconnect worked: otherwise the caller would go on with the second half of
// its work outside the transaction, the first half being gone.
void DbConnection::CheckConnected()
{
    if (!m_opened || !m_conn)
        throw Exception(notConnectedText());
    if (PQstatus(m_conn) == CONNECTION_OK) {
        // Statements one right after another are not looked before: a drop
        // in between shows as the next one's lost connection, as a drop
        // during a statement does.
        if (std::chrono::steady_clock::now() - m_answeredAt < std::chrono::milliseconds(20))
            return;
        // Nothing came while we were idle: the connection stands. A closed
        // socket is readable, so one look saves reading for every statement.
        pollfd idle{PQsocket(m_conn), POLLIN, 0};
        // The zero timeout makes this a look, not a wait. A signal can interrupt it, which says
        // nothing about the socket, so it is repeated; another error falls through to the reading
        // below.
        int ready;
        do
            ready = ::poll(&idle, 1, 0);
        while (ready < 0 && errno == EINTR);
        if (ready == 0)
            return;
        // Read what the server sent while we were idle: a closed socket
        // shows only then.
        for (int i = 0; i < 3 && PQstatus(m_conn) == CONNECTION_OK; ++i) {
            // One read may bring only a message sent before the close, and a later one then meets
            // the end of the stream.
            if (PQconsumeInput(m_conn) == 0)
                break;
        }
        if (PQstatus(m_conn) == CONNECTION_OK)
            return;
    }
    // The flag is our own record; libpq no longer knows the transaction state once the connection
    // is dead. It is saved here because it is cleared before the outcome is known.
    const bool lostTransaction = m_transactionOpen;
    m_transactionOpen = false;
    m_savepointCounter = 0;
    qCInfo(lcDb, "connection to the database dropped, reconnecting");
    m_prepared.clear(); // the new session has none
    PQreset(m_conn);
    renewCancel();
    // The new session starts without the read-only default, so holdWrites has to send it again if
    // the hold still stands.
    m_writesHeld = false;
    if (PQstatus(m_conn) != CONNECTION_OK) {
        qCWarning(lcDb, "reconnect failed: %s", PQerrorMessage(m_conn));
        // m_opened stays set, so the next call tries to reconnect once more.
        throw Exception(notConnectedText() + QStringLiteral("，请稍后再试"));
    }
    runOpenedHandler();
    if (lostTransaction)
        throw Exception(QStringLiteral("对不起，程序服务器和数据库之间的连接中断过，未提交的事务已经撤消"));
}

// A failed transaction counts too, since it stays open until it is rolled back. With no working
// connection the answer is false, which is why m_transactionOpen is kept besides.
bool DbConnection::InTransaction() const
{
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
        return false;
    const PGTransactionStatusType s = PQtransactionStatus(m_conn);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
}

// Transactions do not nest: a second call inside an open one does nothing, and the first commit or
// rollback ends the whole.
void DbConnection::StartDbTransaction()
{
    CheckConnected();
    if (!InTransaction())
        run(QStringLiteral("BEGIN"), {}, false);
}

void DbConnection::StartDbTransaction(const QString &setup)
{
    CheckConnected();
    // Done before BEGIN, because a default set inside the transaction would be lost again with its
    // rollback.
    holdWrites();
    if (InTransaction())
        throw Exception(QStringLiteral("对不起，事务已经打开"));
    // The simple protocol takes several statements in one text; a failure
    // leaves the transaction open and failed, for the caller to roll back.
    const QByteArray text = QByteArrayLiteral("BEGIN; ") + setup.toUtf8();
    noteMessage(text.size());
    const WatchedStatement watched(m_watch);
    PGresult *result = PQexec(m_conn, text.constData());
    // PQexec gives back the last result, which is the error if a statement failed, as the engine
    // stops there. The call is made for that check and its rows are dropped. False, because no
    // transaction was open before.
    static_cast<void>(answer(false, result));
}

void DbConnection::CommitDbTransaction()
{
    // Comes before the test for an open transaction, so that one lost with its connection is
    // reported instead of passing for nothing to commit.
    CheckConnected();
    if (!InTransaction())
        return;
    m_savepointCounter = 0;
    if (PQtransactionStatus(m_conn) == PQTRANS_INERROR) {
        // COMMIT would answer with ROLLBACK and look like success.
        run(QStringLiteral("ROLLBACK"), {}, false);
        throw Exception(QStringLiteral("对不起，事务中有语句执行出错，事务已经撤消"));
    }
    run(QStringLiteral("COMMIT"), {}, false);
}

void DbConnection::RollbackDbTransaction()
{
    // CheckConnected is left out on purpose: it would reconnect and throw about a transaction the
    // caller is giving up anyway. Clearing the flag keeps the next statement from reporting that
    // loss.
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        // The server rolled it back when the connection ended.
        m_transactionOpen = false;
        return;
    }
    m_savepointCounter = 0;
    if (InTransaction())
        run(QStringLiteral("ROLLBACK"), {}, false);
}

QString DbConnection::CreateSavepoint()
{
    CheckConnected();
    if (!InTransaction())
        throw Exception(QStringLiteral("对不起，没有打开的事务"));
    // The counter goes up with each savepoint and does not go down on release, so names stay
    // distinct within a transaction: qov_sp_1, then qov_sp_2 even if the first is gone. It starts
    // over when the transaction ends.
    const QString name = QStringLiteral("qov_sp_%1").arg(++m_savepointCounter);
    run(QStringLiteral("SAVEPOINT ") + name, {}, false);
    return name;
}

void DbConnection::ReleaseSavepoint(const QString &name)
{
    CheckConnected();
    run(QStringLiteral("RELEASE SAVEPOINT ") + name, {}, false);
}

void DbConnection::RollbackToSavepoint(const QString &name)
{
    CheckConnected();
    // This order is needed: in a failed transaction the engine accepts the rollback but not a
    // release. The rollback keeps the savepoint itself, so it is released afterwards, or repeated
    // attempts would pile them up.
    run(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name, {}, false);
    run(QStringLiteral("RELEASE SAVEPOINT ") + name, {}, false);
}

namespace {

bool hexBytes(const PGresult *result, int column)
{
    return PQftype(result, column) == PgType::Bytea && PQfformat(result, column) == 0;
}

// The bytes of the result's largest row, as it came, and of all its values,
// a bytea's as the bytes its hex text stands for: one pass over the lengths.
struct ResultSizes {
    qsizetype largestRow = 0;
    qsizetype bytes = 0;
};

ResultSizes resultSizes(const PGresult *result)
{
    ResultSizes out;
    const int columns = PQnfields(result);
    // Up to this many columns the type is looked up once per result; columns beyond it are asked
    // again for each value, which saves allocating a list.
    constexpr int kKnownColumns = 64;
    bool hex[kKnownColumns];
    for (int c = 0; c < std::min(columns, kKnownColumns); ++c)
        hex[c] = hexBytes(result, c);
    for (int r = 0, rows = PQntuples(result); r < rows; ++r) {
        qsizetype row = 0;
        for (int c = 0; c < columns; ++c) {
            const qsizetype length = PQgetlength(result, r, c);
            row += length;
            // Hex text is "\x" and two digits a byte, so five bytes arrive as 12 characters and
            // count as 6: the prefix adds one. A null has length 0.
            out.bytes += (c < kKnownColumns ? hex[c] : hexBytes(result, c)) ? length / 2 : length;
        }
        out.largestRow = std::max(out.largestRow, row);
    }
    return out;
}

bool copyStatus(ExecStatusType status)
{
    return status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH;
}

// A text without parameters and without a ';' cannot hold a second
// statement (nor can UTF-8 hide one inside a character), so it goes as a
// plain query, which spares the engine the extended protocol's steps; the
// rest go by the extended protocol, which refuses a second statement.
bool plainQuery(const PGconn *conn, const QByteArray &text, const StatementParams &p)
{
    // Only the number for UTF8 is kept. The connection's own encoding is asked each time, since
    // SET client_encoding can change it during a session. A ';' inside a literal, as in SELECT
    // ';', merely sends the statement the longer way.
    static const int utf8 = pg_char_to_encoding("UTF8");
    return p.count() == 0 && !text.contains(';') && PQclientEncoding(conn) == utf8;
}

} // namespace

// Returns only if the connection survived the statement. Otherwise it frees `result` and throws,
// so a caller must not touch the result after an exception from here.
void DbConnection::afterStatement(bool hadTransaction, PGresult *result)
{
    // InTransaction is false on a dead connection, so for a lost one the value is put back below
    // from what held before the statement.
    m_transactionOpen = InTransaction();
    if (PQstatus(m_conn) == CONNECTION_OK) {
        m_answeredAt = std::chrono::steady_clock::now();
        return;
    }
    // The next use reconnects and reports the lost transaction.
    m_transactionOpen = hadTransaction;
    // The engine ended under the statement; libpq's text says only that the
    // socket closed.
    qCWarning(lcDb, "connection lost during a statement: %s", PQerrorMessage(m_conn));
    if (result)
        PQclear(result);
    throw Exception(lostConnectionText());
}

// Brings the session in line with the server's hold on writes, for which m_writesHeld records what
// the session was last told. Two settings are needed: the default covers transactions begun later,
// the other the one already open.
void DbConnection::holdWrites()
{
    if (!m_watch.writesHeld)
        return;
    // While the hold lasts the settings are sent again before each checked statement, because a
    // client may have set them back in between. Only when writes were free and still are is there
    // nothing to send.
    const bool held = m_watch.writesHeld();
    // Set back inside a transaction, the default would come back with a
    // rollback; one that failed writes nothing anyway.
    if (held == m_writesHeld && !held)
        return;
    // m_writesHeld stays as it was here, so a later statement makes the change once the
    // transaction has ended.
    if ((!held && InTransaction()) || PQtransactionStatus(m_conn) == PQTRANS_INERROR)
        return;
    // A query, not SET: once a transaction has taken its snapshot, a client
    // cannot make it read-write again.
    run(held ? QStringLiteral("SELECT set_config('default_transaction_read_only', 'on', false),"
                              " set_config('transaction_read_only', 'on', true)")
             : QStringLiteral("SELECT set_config('default_transaction_read_only', 'off', false)"),
        {}, false);
    // Reached only if the engine took the settings, as run throws otherwise.
    m_writesHeld = held;
}

void DbConnection::checkClientStatement(const QString &sql) const
{
    // Without this flag a statement passes unchecked. ShrinkDatabaseLog depends on that, since its
    // VACUUM goes through the same check.
    if (!m_clientStatements)
        return;
    const QString refusal = ClientStatementRefusal(sql);
    if (!refusal.isEmpty())
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, refusal);
}

// `checked` is for statements from callers. The class sends its own BEGIN, COMMIT, savepoints and
// settings without it: holdWrites itself calls run and would otherwise call itself without end.
DbResult DbConnection::run(const QString &sql, const std::vector<Variant> &params, bool checked)
{
    if (checked) {
        checkClientStatement(sql);
        CheckConnected();
        // Follows CheckConnected, because a reconnect there forgets the hold and the new session
        // must be told before the statement runs.
        holdWrites();
        // What a client drops is no longer there to be executed.
        if (!m_prepared.empty()
            && (sql.contains(u"DISCARD", Qt::CaseInsensitive) || sql.contains(u"DEALLOCATE", Qt::CaseInsensitive)))
            m_prepared.clear();
    } else if (!m_conn) {
        throw Exception(notConnectedText());
    }

    // The parameter lists handed to libpq point into this object, so it has to outlive the call.
    const StatementParams p(params);
    const QByteArray text = sql.toUtf8();
    noteMessage(text.size() + p.bytes());
    // Asked before sending: if the connection dies under the statement, this is the only way to
    // know that a transaction was lost with it.
    const bool hadTransaction = m_transactionOpen || InTransaction();
    // Stays in scope until answer has returned or thrown, as the error text is chosen from
    // m_watch.
    const WatchedStatement watched(m_watch);
    PGresult *result = plainQuery(m_conn, text, p)
        ? PQexec(m_conn, text.constData())
        : PQexecParams(m_conn, text.constData(), p.count(), p.types.data(), p.values.data(), p.lengths.data(),
                       p.formats.data(), 0);
    return answer(hadTransaction, result);
}

// A COPY is refused only once the engine has started it: left there, the
// engine would wait for data that never comes, holding its table, and the
// connection would take no further statement.
void DbConnection::endCopy(ExecStatusType status)
{
    // Each round ends one COPY and drops the results behind it. A text with several COPY
    // statements starts the next one then, and the loop goes round again; it ends when libpq has
    // no result left, which is when the connection takes a new statement.
    for (;;) {
        if (status == PGRES_COPY_IN) {
            // Ending with a message makes the engine fail the COPY, so nothing is stored from it.
            if (PQputCopyEnd(m_conn, "COPY refused") != 1)
                qCWarning(lcDb, "cannot end a refused COPY: %s", PQerrorMessage(m_conn));
        } else {
            // Cancelling spares reading the whole table; what is already on its way is read and
            // dropped. None, so that this does not overwrite the reason of a real stop.
            CancelRunningStatement(StatementStop::None);
            for (;;) {
                char *buffer = nullptr;
                const int n = PQgetCopyData(m_conn, &buffer, 0);
                if (n < 0)
                    break;
                PQfreemem(buffer);
            }
        }
        PGresult *next = nullptr;
        // Errors among these are dropped too: the caller reports the refused COPY instead.
        while ((next = PQgetResult(m_conn)) && !copyStatus(PQresultStatus(next)))
            PQclear(next);
        if (!next)
            return;
        status = PQresultStatus(next);
        PQclear(next);
    }
}

// Takes over the result: it is either handed to the DbResult or freed before an exception leaves.
DbResult DbConnection::answer(bool hadTransaction, PGresult *result)
{
    if (result && copyStatus(PQresultStatus(result))) {
        const ExecStatusType status = PQresultStatus(result);
        PQclear(result);
        endCopy(status);
        afterStatement(hadTransaction, nullptr);
        throw Exception(QStringLiteral("对不起，不支持COPY语句"));
    }
    afterStatement(hadTransaction, result);
    // Without a result there is only the connection's own message. This call throws, so a result
    // exists below.
    if (!result)
        raiseFromConnection(QString());
    const ExecStatusType status = PQresultStatus(result);
    if (RowsOrCommand(status)) {
        const ResultSizes sizes = resultSizes(result);
        noteMessage(sizes.largestRow);
        if (m_allowance) {
            try {
                // The whole answer is in memory at once here, so all its bytes are checked
                // together and not the largest row.
                m_allowance->checkRow(sizes.bytes);
            } catch (...) {
                PQclear(result);
                throw;
            }
        }
        return DbResult(result, m_citextOid);
    }
    // Frees the result and throws, so no return is needed after it.
    raiseFromResult(result);
}

// Gives the rows to the callback part by part and returns their number. Row by row, a query with
// three rows calls it four times, since libpq closes with an empty part that still has the
// columns; otherwise the rows come in one part. The callback must not send statements on this
// connection, which is busy until the last result is read.
int64_t DbConnection::QueryRows(const QString &sql, const std::vector<Variant> &params,
                                const std::function<void(const DbResult &rows)> &rows, bool rowByRow)
{
    checkClientStatement(sql);
    CheckConnected();
    holdWrites();
    const StatementParams p(params);
    const QByteArray text = sql.toUtf8();
    noteMessage(text.size() + p.bytes());
    const bool hadTransaction = m_transactionOpen || InTransaction();
    const WatchedStatement watched(m_watch);
    const int sent = plainQuery(m_conn, text, p)
        ? PQsendQuery(m_conn, text.constData())
        : PQsendQueryParams(m_conn, text.constData(), p.count(), p.types.data(), p.values.data(), p.lengths.data(),
                            p.formats.data(), 0);
    if (!sent) {
        // First, so that a lost connection is reported as such and not with libpq's text.
        afterStatement(hadTransaction, nullptr);
        raiseFromConnection(QString());
    }
    // Without single-row mode the rows still come, in one result.
    if (rowByRow)
        PQsetSingleRowMode(m_conn);

    // Every result is read, so that the connection is ready for the next
    // statement whatever happened.
    int64_t count = 0;
    // Keeps the first error; later ones are freed, as they tend to follow from it.
    PGresult *failed = nullptr;
    bool copy = false;
    // An exception from the callback must wait here: leaving the loop at once would leave results
    // unread and the connection busy.
    std::exception_ptr thrown;
    while (PGresult *result = PQgetResult(m_conn)) {
        const ExecStatusType status = PQresultStatus(result);
        if (copyStatus(status)) {
            // Refused as Query refuses it; what followed it is dropped.
            PQclear(result);
            if (failed)
                PQclear(failed);
            failed = nullptr;
            copy = true;
            endCopy(status);
            break;
        }
        if (!RowsOrCommand(status)) {
            if (failed)
                PQclear(result);
            else
                failed = result;
            continue;
        }
        const ResultSizes sizes = resultSizes(result);
        noteMessage(sizes.largestRow);
        // Owns the result for this round only, so it is also freed when the part is skipped below.
        const DbResult part(result, m_citextOid);
        count += part.rowCount();
        if (failed || thrown)
            continue;
        try {
            // A row larger than what is left is refused before anything
            // is made of it.
            if (m_allowance)
                m_allowance->checkRow(sizes.bytes);
            rows(part);
        } catch (...) {
            thrown = std::current_exception();
            // The rest would only be read and dropped: the engine stops.
            CancelRunningStatement();
        }
    }
    // A lost connection outranks the other outcomes, the callback's own exception included. The
    // kept error is passed along to be freed in that case.
    afterStatement(hadTransaction, failed);
    if (copy)
        throw Exception(QStringLiteral("对不起，不支持COPY语句"));
    if (thrown) {
        // The cancel's own error is no news.
        if (failed)
            PQclear(failed);
        std::rethrow_exception(thrown);
    }
    if (failed)
        raiseFromResult(failed);
    return count;
}

// Always throws, and frees the result once its texts are copied. 57014 is the engine's code for
// any cancelled statement, so the recorded reason chooses the text; without one the engine's
// message is shown. The SQLSTATE is passed on in either case.
void DbConnection::raiseFromResult(PGresult *result) const
{
    QString message = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
    if (message.isEmpty())
        message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    const QString detail = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL));
    if (!detail.isEmpty())
        message += u'\n' + detail;
    const QString state = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    PQclear(result);
    if (state == QLatin1String("57014") && m_watch.stopped == StatementStop::TimeLimit)
        throw DbError(TimeLimitText(m_params.statementTimeoutSeconds), state);
    if (state == QLatin1String("57014") && m_watch.stopped == StatementStop::TransactionLife)
        throw DbError(TransactionLifeText(), state);
    if (state == QLatin1String("57014") && m_watch.stopped == StatementStop::HeldTooLong)
        throw DbError(HeldLocksText(int(std::chrono::duration_cast<std::chrono::seconds>(m_watch.heldLimit).count())),
                      state);
    if (state == QLatin1String("57014") && m_watch.stopped == StatementStop::HeldForOthers)
        throw DbError(HeldForOthersText(), state);
    if (state == QLatin1String("57014") && m_watch.stopped == StatementStop::TransactionHeldForOthers)
        throw DbError(TransactionHeldForOthersText(), state);
    if (state == QLatin1String("57014") && m_watch.stopped == StatementStop::EngineMemory)
        throw DbError(EngineMemoryTotalText(), state);
    // Only under our own hold: in a transaction the client made read-only itself, the engine's
    // text is the right one.
    if (state == QLatin1String("25006") && m_writesHeld)
        throw DbError(m_writesRefusal, state);
    if (state == QLatin1String("57014") && m_watch.stopped == StatementStop::WritesHeld)
        throw DbError(m_writesStopped, state);
    // The code covers other configured limits as well, so the setting's name in the message
    // decides.
    if (state == QLatin1String("53400") && message.contains(QLatin1String("temp_file_limit")))
        throw DbError(TempFileLimitText(message), state);
    if (state == QLatin1String("53200"))
        throw DbError(EngineMemoryText(), state);
    throw DbError(message, state);
}

// For failures without a result, which have no SQLSTATE; the state is therefore left empty.
void DbConnection::raiseFromConnection(const QString &prefix) const
{
    throw DbError(prefix + QString::fromUtf8(PQerrorMessage(m_conn)).trimmed(), QString());
}

int64_t DbConnection::ExecuteSql(const QString &sql, const std::vector<Variant> &params)
{
    return run(sql, params, true).affectedRows();
}

DbResult DbConnection::Query(const QString &sql, const std::vector<Variant> &params)
{
    return run(sql, params, true);
}

QStringList DbConnection::ListDatabases()
{
    const DbResult result = Query(QStringLiteral(
        "SELECT datname FROM pg_database WHERE NOT datistemplate AND datallowconn ORDER BY datname"));
    QStringList out;
    for (int row = 0; row < result.rowCount(); ++row)
        out.append(result.text(row, 0));
    return out;
}

QStringList DbConnection::ListTables()
{
    const DbResult result = Query(QStringLiteral(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()"
        " AND table_type = 'BASE TABLE' ORDER BY table_name"));
    QStringList out;
    // Names come out in upper case whatever their case in the database: orders gives ORDERS. Put
    // in quotes, such a name would not find its table again.
    for (int row = 0; row < result.rowCount(); ++row)
        out.append(result.text(row, 0).toUpper());
    return out;
}

int64_t DbConnection::GetDatabaseSize()
{
    const DbResult result = Query(QStringLiteral("SELECT pg_database_size(current_database())"));
    return result.rowCount() > 0 ? result.value(0, 0).toInt64() : 0;
}

// Rewrites the tables and materialized views the current role owns, one statement each, so a
// failure halfway leaves the earlier ones done. Each is locked against readers and writers while
// it is rewritten, and needs room on disk for a second copy.
void DbConnection::ShrinkDatabaseLog(const QString &database)
{
    CheckConnected();
    // A session reaches only its own database, so another name cannot be served from here.
    if (database.compare(QString::fromUtf8(PQdb(m_conn)), Qt::CaseInsensitive) != 0)
        throw Exception(QStringLiteral("对不起，只能整理当前连接的数据库“%1”的日志").arg(QString::fromUtf8(PQdb(m_conn))));
    // The engine refuses VACUUM inside a transaction block; asking first gives the user a clear
    // text.
    if (InTransaction())
        throw Exception(QStringLiteral("对不起，事务中不能整理数据库日志"));
    const DbResult tables = Query(QStringLiteral(
        "SELECT format('%I.%I', n.nspname, c.relname) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE c.relkind IN ('r', 'm') AND c.relowner = (SELECT oid FROM pg_roles WHERE rolname = current_user)"
        " AND n.nspname <> 'information_schema' AND left(n.nspname, 3) <> 'pg_' ORDER BY 1"));
    for (int row = 0; row < tables.rowCount(); ++row)
        ExecuteSql(QStringLiteral("VACUUM FULL ") + tables.text(row, 0));
    // The rewriting itself fills the engine's write-ahead log; a checkpoint lets it reuse or
    // remove the segments no longer needed.
    ExecuteSql(QStringLiteral("CHECKPOINT"));
}

QString DbConnection::EncryptPassword(const QString &role, const QString &password)
{
    CheckConnected();
    // Computed on this side, so that a statement setting the password can carry the verifier and
    // the plain text stays out of the engine's logs. The UTF-8 temporaries live until the call
    // returns.
    char *verifier = PQencryptPasswordConn(m_conn, password.toUtf8().constData(), role.toUtf8().constData(),
                                           "scram-sha-256");
    if (!verifier)
        raiseFromConnection(QStringLiteral("对不起，不能加密口令："));
    const QString out = QString::fromLatin1(verifier);
    PQfreemem(verifier);
    return out;
}

std::vector<Variant> DbConnection::ValuesOf(const Variant &value)
{
    // Bytes are held as an array too but are one value, so they are not split. An array of three
    // gives three values, an empty one gives none, and anything else gives itself.
    if (!value.isArray() || IsByteArrayValue(value))
        return {value};
    const VariantArray &a = value.array();
    std::vector<Variant> out;
    for (int64_t i = 0; i < a.elementCount(); ++i)
        out.push_back(a.element(i));
    return out;
}

void CheckConnected(DbConnection *connection)
{
    if (!connection)
        throw Exception(noConnectionText());
    connection->CheckConnected();
}

void OpenSystemDatabase(DbConnection &system)
{
    try {
        system.Open();
    } catch (const Exception &e) {
        // The caller gets a plain Exception with the joined text; a more specific type or an
        // SQLSTATE does not come through.
        throw Exception(QStringLiteral("连接Quendix数据库中的系统库出错。") + e.message());
    }
}

void ConnectSessionDatabases(DbConnection *user, DbConnection *system)
{
    // Tested before anything is opened, so a missing user connection leaves the system one
    // untouched.
    if (!user)
        throw Exception(noConnectionText());
    // The system connection first; one object serving both is opened once,
    // as the system one.
    OpenSystemDatabase(system ? *system : *user);
    if (!system || system == user)
        return;
    try {
        // If this fails, the system connection stays open and is the caller's to close.
        user->Open();
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("连接Quendix数据库中的用户库出错。") + e.message());
    }
}

void FreeDbConnection(std::unique_ptr<DbConnection> &connection)
{
    // The destructor closes the connection, and the caller's pointer is null afterwards; a pointer
    // already null is left as it is.
    connection.reset();
}

} // namespace quendix
