#include "server/db/DbConnection.h"

#include "foundation/DateTime.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/db/ClientStatements.h"
#include "server/db/DbError.h"
#include "server/db/DbFieldValues.h"

#include <QLoggingCategory>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <poll.h>

namespace quendix {

namespace {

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

// A statement of a connection, as its watch sees it.
class WatchedStatement
{
public:
    explicit WatchedStatement(StatementWatch &watch)
        : m_watch(watch.watched() ? &watch : nullptr)
    {
        watch.stopped = StatementStop::None;
        if (m_watch)
            m_watch->begin();
    }
    ~WatchedStatement()
    {
        if (m_watch)
            m_watch->end();
    }
    WatchedStatement(const WatchedStatement &) = delete;
    WatchedStatement &operator=(const WatchedStatement &) = delete;

private:
    StatementWatch *m_watch;
};

void noticeToLog(void *, const char *message)
{
    qCDebug(lcDb, "%s", message);
}

// "host", "host:port" or "host,port"; "." or empty is this computer.
void splitServerName(const QString &serverName, QString &host, int &port)
{
    QString name = serverName.trimmed();
    port = 5432;
    qsizetype sep = name.indexOf(u',');
    if (sep < 0 && name.count(u':') == 1)
        sep = name.indexOf(u':');
    if (sep >= 0) {
        bool ok = false;
        const int p = name.mid(sep + 1).trimmed().toInt(&ok);
        if (!ok || p <= 0 || p > 65535)
            throw Exception(QStringLiteral("数据库服务器名称“%1”中的端口不正确").arg(serverName));
        port = p;
        name = name.left(sep).trimmed();
    }
    host = name.isEmpty() || name == QLatin1String(".") ? QStringLiteral("localhost") : name;
}

// The text form of a parameter; false for SQL NULL.
// "yyyy-MM-dd hh:mm:ss.zzz" of a date-time value, the form the database
// reads whatever its locale.
void appendDateText(double value, QByteArray &out)
{
    QDate day;
    int ms = 0;
    if (!DateTimeValue::toDayAndMs(value, day, ms) || day.year() < 1 || day.year() > 9999) {
        out += DateTimeValue::toQDateTime(value).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
        return;
    }
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", day.year(), day.month(),
                                day.day(), ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    out.append(buffer, n);
}

bool parameterText(const Variant &v, QByteArray &out)
{
    if (v.isNullOrEmpty())
        return false;
    switch (v.type()) {
    case varBoolean:
        out = v.toBool() ? "true" : "false";
        return true;
    case varSingle:
    case varDouble: {
        const double d = v.toDouble();
        if (std::isnan(d))
            out = "NaN";
        else if (std::isinf(d))
            out = d > 0 ? "Infinity" : "-Infinity";
        else
            out = QByteArray::number(d, 'g', 17);
        return true;
    }
    case varCurrency:
        out = v.toDecimal().toString().toLatin1();
        return true;
    case varDate:
        out.resize(0);
        appendDateText(v.toDateValue(), out);
        return true;
    default:
        break;
    }
    if (v.isInteger()) {
        out = QByteArray::number(static_cast<qlonglong>(v.toInt64()));
        return true;
    }
    if (v.isText()) {
        const QString text = v.toString();
        // Text parameters end at the first NUL: refuse rather than cut.
        if (text.contains(QChar(0)))
            throw Exception(QStringLiteral("对不起，文本值中不能含有空字符"));
        out = text.toUtf8();
        return true;
    }
    throw Exception(QStringLiteral("对不起，不支持的参数类型【%1】").arg(v.type()));
}

bool isByteArray(const Variant &v)
{
    return v.isArray() && v.baseType() == varByte;
}

} // namespace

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
    m_watch.limit = std::chrono::seconds(std::max(0, m_params.statementTimeoutSeconds));
}

DbConnection::~DbConnection()
{
    Close();
}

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
    p.statementTimeoutSeconds = login == DbLogin::Owner ? 0 : settings.statementTimeoutSeconds;
    if (type == DbTypePrivate()) {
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

void DbConnection::Open()
{
    Close();
    if (!m_params.schema.isEmpty() && (!IsSqlIdentifier(m_params.schema) || m_params.schema.contains(u'.')))
        throw Exception(QStringLiteral("对不起，模式名“%1”不是有效的名称").arg(m_params.schema));
    // The clients' literals double quotes only: a backslash must stay an
    // ordinary character whatever the database's or the role's defaults.
    QByteArray options =
        "-c datestyle=ISO,YMD -c bytea_output=hex -c intervalstyle=postgres -c standard_conforming_strings=on";
    if (!m_params.schema.isEmpty())
        options += " -c search_path=" + m_params.schema.toUtf8() + ",public";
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
    m_conn = PQconnectdbParams(keys, values, 0);
    if (!m_conn)
        throw Exception(QStringLiteral("对不起，不能建立数据库连接：内存不足"));
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DbError(message, QString());
    }
    PQsetNoticeProcessor(m_conn, noticeToLog, nullptr);
    renewCancel();
    m_opened = true;
    m_transactionOpen = false;
    m_savepointCounter = 0;
    m_prepared.clear();
    const DbResult r = run(QStringLiteral("SELECT to_regtype('citext')::oid"), {}, false);
    m_citextOid = r.rowCount() == 1 && !r.isNull(0, 0) ? r.text(0, 0).toUInt() : 0;
    runOpenedHandler();
}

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

int DbConnection::BackendPid() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK ? PQbackendPID(m_conn) : 0;
}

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
    const qsizetype kb = engineMessage.indexOf(QLatin1String("kB)"), open);
    const qint64 limit = open >= 0 && kb > open ? engineMessage.mid(open + 1, kb - open - 1).toLongLong() : 0;
    return QStringLiteral("对不起，这个语句要写的临时文件超过了服务器允许的%1MB，已经被停止，请缩小查询的范围")
        .arg(limit / 1024);
}

QString DbConnection::TransactionLifeText()
{
    return QStringLiteral("对不起，您的事务进行的时间超过了服务器允许的限度，语句已经被取消，事务将被撤消");
}

bool DbConnection::CancelRunningStatement(StatementStop why)
{
    std::lock_guard<std::mutex> lock(m_cancelLock);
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

bool DbConnection::IsOpen() const
{
    return m_opened && m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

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
        int ready;
        do
            ready = ::poll(&idle, 1, 0);
        while (ready < 0 && errno == EINTR);
        if (ready == 0)
            return;
        // Read what the server sent while we were idle: a closed socket
        // shows only then.
        for (int i = 0; i < 3 && PQstatus(m_conn) == CONNECTION_OK; ++i) {
            if (PQconsumeInput(m_conn) == 0)
                break;
        }
        if (PQstatus(m_conn) == CONNECTION_OK)
            return;
    }
    const bool lostTransaction = m_transactionOpen;
    m_transactionOpen = false;
    m_savepointCounter = 0;
    qCInfo(lcDb, "connection to the database dropped, reconnecting");
    m_prepared.clear(); // the new session has none
    PQreset(m_conn);
    renewCancel();
    if (PQstatus(m_conn) != CONNECTION_OK) {
        qCWarning(lcDb, "reconnect failed: %s", PQerrorMessage(m_conn));
        throw Exception(notConnectedText() + QStringLiteral("，请稍后再试"));
    }
    runOpenedHandler();
    if (lostTransaction)
        throw Exception(QStringLiteral("对不起，程序服务器和数据库之间的连接中断过，未提交的事务已经撤消"));
}

bool DbConnection::InTransaction() const
{
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
        return false;
    const PGTransactionStatusType s = PQtransactionStatus(m_conn);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
}

void DbConnection::StartDbTransaction()
{
    CheckConnected();
    if (!InTransaction())
        run(QStringLiteral("BEGIN"), {}, false);
}

void DbConnection::CommitDbTransaction()
{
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
    constexpr int kKnownColumns = 64;
    bool hex[kKnownColumns];
    for (int c = 0; c < std::min(columns, kKnownColumns); ++c)
        hex[c] = hexBytes(result, c);
    for (int r = 0, rows = PQntuples(result); r < rows; ++r) {
        qsizetype row = 0;
        for (int c = 0; c < columns; ++c) {
            const qsizetype length = PQgetlength(result, r, c);
            row += length;
            out.bytes += (c < kKnownColumns ? hex[c] : hexBytes(result, c)) ? length / 2 : length;
        }
        out.largestRow = std::max(out.largestRow, row);
    }
    return out;
}

// A statement's parameters as libpq takes them; the few of a usual
// statement are held in place, without an allocation per list.
struct StatementParams {
    static constexpr qsizetype kInPlace = 8;

    explicit StatementParams(const std::vector<Variant> &params)
        : store(static_cast<qsizetype>(params.size()))
        , values(static_cast<qsizetype>(params.size()))
        , lengths(static_cast<qsizetype>(params.size()))
        , formats(static_cast<qsizetype>(params.size()))
        , types(static_cast<qsizetype>(params.size()))
    {
        std::fill(values.begin(), values.end(), nullptr);
        std::fill(lengths.begin(), lengths.end(), 0);
        std::fill(formats.begin(), formats.end(), 0);
        std::fill(types.begin(), types.end(), Oid(0));
        for (qsizetype i = 0; i < store.size(); ++i) {
            const Variant &v = params[static_cast<size_t>(i)];
            if (isByteArray(v)) {
                store[i] = v.toBytes();
                types[i] = PgType::Bytea;
                formats[i] = 1;
                lengths[i] = static_cast<int>(store[i].size());
                values[i] = store[i].constData();
            } else if (parameterText(v, store[i])) {
                values[i] = store[i].constData();
            }
        }
    }
    int count() const { return static_cast<int>(store.size()); }
    qsizetype bytes() const
    {
        qsizetype n = 0;
        for (const QByteArray &b : store)
            n += b.size();
        return n;
    }

    QVarLengthArray<QByteArray, kInPlace> store;
    QVarLengthArray<const char *, kInPlace> values;
    QVarLengthArray<int, kInPlace> lengths;
    QVarLengthArray<int, kInPlace> formats;
    QVarLengthArray<Oid, kInPlace> types;
};

bool rowsOrCommand(ExecStatusType status)
{
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE
        || status == PGRES_EMPTY_QUERY;
}

bool copyStatus(ExecStatusType status)
{
    return status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH;
}

} // namespace

void DbConnection::afterStatement(bool hadTransaction, PGresult *result)
{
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

void DbConnection::checkClientStatement(const QString &sql) const
{
    if (!m_clientStatements)
        return;
    const QString refusal = ClientStatementRefusal(sql);
    if (!refusal.isEmpty())
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, refusal);
}

DbResult DbConnection::run(const QString &sql, const std::vector<Variant> &params, bool checked)
{
    if (checked) {
        checkClientStatement(sql);
        CheckConnected();
        // What a client drops is no longer there to be executed.
        if (!m_prepared.empty()
            && (sql.contains(u"DISCARD", Qt::CaseInsensitive) || sql.contains(u"DEALLOCATE", Qt::CaseInsensitive)))
            m_prepared.clear();
    } else if (!m_conn) {
        throw Exception(notConnectedText());
    }

    const StatementParams p(params);
    const QByteArray text = sql.toUtf8();
    noteMessage(text.size() + p.bytes());
    const bool hadTransaction = m_transactionOpen || InTransaction();
    const WatchedStatement watched(m_watch);
    PGresult *result = PQexecParams(m_conn, text.constData(), p.count(), p.types.data(), p.values.data(),
                                    p.lengths.data(), p.formats.data(), 0);
    return answer(hadTransaction, result);
}

DbResult DbConnection::answer(bool hadTransaction, PGresult *result)
{
    afterStatement(hadTransaction, result);
    if (!result)
        raiseFromConnection(QString());
    const ExecStatusType status = PQresultStatus(result);
    if (rowsOrCommand(status)) {
        const ResultSizes sizes = resultSizes(result);
        noteMessage(sizes.largestRow);
        if (m_allowance) {
            try {
                m_allowance->checkRow(sizes.bytes);
            } catch (...) {
                PQclear(result);
                throw;
            }
        }
        return DbResult(result, m_citextOid);
    }
    if (copyStatus(status)) {
        PQclear(result);
        throw Exception(QStringLiteral("对不起，不支持COPY语句"));
    }
    raiseFromResult(result);
}

bool DbConnection::preparedFull(size_t parameters) const
{
    if (m_prepared.empty())
        return false;
    size_t kept = parameters;
    for (const PreparedStatement &s : m_prepared)
        kept += s.types.size();
    return m_prepared.size() >= kPreparedStatements || kept > kPreparedParameters;
}

std::vector<DbConnection::PreparedStatement>::iterator DbConnection::oldestPrepared()
{
    return std::min_element(
        m_prepared.begin(), m_prepared.end(),
        [](const PreparedStatement &a, const PreparedStatement &b) { return a.lastUse < b.lastUse; });
}

DbResult DbConnection::QueryPrepared(const QString &sql, const std::vector<Variant> &params)
{
    checkClientStatement(sql);
    CheckConnected();
    // Inside a transaction a failed execution would end it, so there is no
    // second try as below: the statement runs as any other.
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return run(sql, params, false);
    const StatementParams p(params);
    const QByteArray text = sql.toUtf8();
    noteMessage(text.size() + p.bytes());
    auto found = std::find_if(m_prepared.begin(), m_prepared.end(), [&](const PreparedStatement &s) {
        return s.sql == text && std::equal(s.types.begin(), s.types.end(), p.types.begin(), p.types.end());
    });
    if (found == m_prepared.end()) {
        while (preparedFull(static_cast<size_t>(p.count()))) {
            // The one used longest ago makes room; a failure to drop it
            // only leaves it with the engine until the connection ends.
            const auto oldest = oldestPrepared();
            PQclear(PQexec(m_conn, ("DEALLOCATE " + oldest->name).constData()));
            m_prepared.erase(oldest);
            if (PQstatus(m_conn) != CONNECTION_OK)
                return run(sql, params, false);
        }
        const QByteArray name = "quendix_prepared_" + QByteArray::number(++m_preparedNames);
        const bool hadTransaction = m_transactionOpen || InTransaction();
        PGresult *prepared = nullptr;
        {
            const WatchedStatement watched(m_watch);
            prepared = PQprepare(m_conn, name.constData(), text.constData(), p.count(), p.types.data());
        }
        if (!prepared || PQresultStatus(prepared) != PGRES_COMMAND_OK) {
            const char *state = prepared ? PQresultErrorField(prepared, PG_DIAG_SQLSTATE) : nullptr;
            // The name taken by a statement the session prepared itself:
            // the look-up runs unprepared.
            if (state && std::strcmp(state, "42P05") == 0) {
                PQclear(prepared);
                return run(sql, params, false);
            }
            // Otherwise refused as the statement itself is (its parse is
            // the same), and at once: a wait that the time limit or the
            // lock wait bound cut short is not waited a second time.
            static_cast<void>(answer(hadTransaction, prepared));
            return run(sql, params, false);
        }
        PQclear(prepared);
        found = m_prepared.insert(m_prepared.end(),
                                  PreparedStatement{text, std::vector<Oid>(p.types.begin(), p.types.end()), name, 0});
    }
    found->lastUse = ++m_preparedUses;
    const QByteArray name = found->name;
    const bool hadTransaction = m_transactionOpen || InTransaction();
    {
        const WatchedStatement watched(m_watch);
        PGresult *result =
            PQexecPrepared(m_conn, name.constData(), p.count(), p.values.data(), p.lengths.data(), p.formats.data(), 0);
        // Gone (a client's DEALLOCATE or DISCARD) or made for columns of
        // another type than the table now has: dropped, and the statement
        // runs as any other. Both are told before anything ran, by the
        // engine's routines that look the statement up and check its plan,
        // never by the statement's own work.
        const auto is = [&](const char *state, const char *routine) {
            const char *s = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            const char *r = PQresultErrorField(result, PG_DIAG_SOURCE_FUNCTION);
            return s && r && std::strcmp(s, state) == 0 && std::strcmp(r, routine) == 0;
        };
        const bool stale = result && (is("26000", "FetchPreparedStatement") || is("0A000", "RevalidateCachedQuery"));
        if (!stale)
            return answer(hadTransaction, result);
        PQclear(result);
    }
    PQclear(PQexec(m_conn, ("DEALLOCATE " + name).constData()));
    m_prepared.erase(
        std::find_if(m_prepared.begin(), m_prepared.end(), [&](const PreparedStatement &s) { return s.name == name; }));
    return run(sql, params, false);
}

namespace {

// Failures that a statement prepared earlier may meet where the same text
// run afresh would not: parse analysis done again against a retyped or
// recreated table, or under another search path (class 42), the statement
// dropped by a client (26000), a plan whose result changed (0A000).
bool staleState(const QString &state)
{
    return state.startsWith(QLatin1String("42")) || state == QLatin1String("26000") || state == QLatin1String("0A000");
}

} // namespace

DbResult DbConnection::answerPrepared(bool hadTransaction, PGresult *result)
{
    try {
        return answer(hadTransaction, result);
    } catch (const DbError &e) {
        if (staleState(e.sqlState()))
            m_preparedStale = true;
        throw;
    }
}

int64_t DbConnection::ExecutePrepared(const QString &sql, const std::vector<Variant> &params)
{
    CheckConnected();
    const StatementParams p(params);
    const QByteArray text = sql.toUtf8();
    noteMessage(text.size() + p.bytes());
    const bool hadTransaction = m_transactionOpen || InTransaction();
    auto found = std::find_if(m_prepared.begin(), m_prepared.end(), [&](const PreparedStatement &s) {
        return s.sql == text && std::equal(s.types.begin(), s.types.end(), p.types.begin(), p.types.end());
    });
    if (found == m_prepared.end()) {
        // The check looks at the text alone: one that passed once passes.
        checkClientStatement(sql);
        while (preparedFull(static_cast<size_t>(p.count()))) {
            // Inside a transaction a failed drop ends it, so its failure
            // is the statement's.
            const auto oldest = oldestPrepared();
            const QByteArray drop = "DEALLOCATE " + oldest->name;
            m_prepared.erase(oldest);
            const WatchedStatement watched(m_watch);
            static_cast<void>(answerPrepared(hadTransaction, PQexec(m_conn, drop.constData())));
        }
        const QByteArray name = "quendix_prepared_" + QByteArray::number(++m_preparedNames);
        {
            const WatchedStatement watched(m_watch);
            static_cast<void>(answerPrepared(
                hadTransaction, PQprepare(m_conn, name.constData(), text.constData(), p.count(), p.types.data())));
        }
        found = m_prepared.insert(m_prepared.end(),
                                  PreparedStatement{text, std::vector<Oid>(p.types.begin(), p.types.end()), name, 0});
    }
    found->lastUse = ++m_preparedUses;
    const QByteArray name = found->name;
    const WatchedStatement watched(m_watch);
    try {
        return answerPrepared(hadTransaction,
                              PQexecPrepared(m_conn, name.constData(), p.count(), p.values.data(), p.lengths.data(),
                                             p.formats.data(), 0))
            .affectedRows();
    } catch (const DbError &e) {
        if (!staleState(e.sqlState()))
            throw;
        // Not used again; one the engine still has is dropped once the
        // failed transaction is over.
        const auto failed = std::find_if(m_prepared.begin(), m_prepared.end(),
                                         [&](const PreparedStatement &s) { return s.name == name; });
        if (failed != m_prepared.end())
            m_prepared.erase(failed);
        if (e.sqlState() != QLatin1String("26000"))
            m_dropLater.push_back(name);
        throw;
    }
}

void DbConnection::DropStalePrepared()
{
    if (m_dropLater.empty() || !m_conn || PQstatus(m_conn) != CONNECTION_OK)
        return;
    const PGTransactionStatusType status = PQtransactionStatus(m_conn);
    if (status != PQTRANS_IDLE && status != PQTRANS_INTRANS)
        return;
    for (const QByteArray &name : m_dropLater) {
        const QByteArray drop = "DEALLOCATE " + name;
        // Outside a transaction a failed drop (the statement gone with an
        // earlier connection) harms nothing; inside one it must not end it.
        if (status == PQTRANS_IDLE) {
            PQclear(PQexec(m_conn, drop.constData()));
            continue;
        }
        const QString savepoint = CreateSavepoint();
        PGresult *result = PQexec(m_conn, drop.constData());
        const bool dropped = result && PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (dropped)
            ReleaseSavepoint(savepoint);
        else
            RollbackToSavepoint(savepoint);
    }
    m_dropLater.clear();
}

int64_t DbConnection::QueryRows(const QString &sql, const std::vector<Variant> &params,
                                const std::function<void(const DbResult &rows)> &rows, bool rowByRow)
{
    checkClientStatement(sql);
    CheckConnected();
    const StatementParams p(params);
    const QByteArray text = sql.toUtf8();
    noteMessage(text.size() + p.bytes());
    const bool hadTransaction = m_transactionOpen || InTransaction();
    const WatchedStatement watched(m_watch);
    if (!PQsendQueryParams(m_conn, text.constData(), p.count(), p.types.data(), p.values.data(), p.lengths.data(),
                           p.formats.data(), 0)) {
        afterStatement(hadTransaction, nullptr);
        raiseFromConnection(QString());
    }
    // Without single-row mode the rows still come, in one result.
    if (rowByRow)
        PQsetSingleRowMode(m_conn);

    // Every result is read, so that the connection is ready for the next
    // statement whatever happened.
    int64_t count = 0;
    PGresult *failed = nullptr;
    bool copy = false;
    std::exception_ptr thrown;
    while (PGresult *result = PQgetResult(m_conn)) {
        const ExecStatusType status = PQresultStatus(result);
        if (copyStatus(status)) {
            // No COPY data is read here; the statement is refused as Query refuses it.
            PQclear(result);
            if (failed)
                PQclear(failed);
            failed = nullptr;
            copy = true;
            break;
        }
        if (!rowsOrCommand(status)) {
            if (failed)
                PQclear(result);
            else
                failed = result;
            continue;
        }
        const ResultSizes sizes = resultSizes(result);
        noteMessage(sizes.largestRow);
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

int64_t DbConnection::CopyIn(const QString &sql, const std::function<bool(QByteArray &)> &next)
{
    CheckConnected();
    PGresult *result = PQexec(m_conn, sql.toUtf8().constData());
    m_transactionOpen = InTransaction();
    if (!result)
        raiseFromConnection(QString());
    if (PQresultStatus(result) != PGRES_COPY_IN) {
        if (PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK) {
            PQclear(result);
            throw Exception(QStringLiteral("对不起，不是COPY FROM STDIN语句"));
        }
        raiseFromResult(result);
    }
    PQclear(result);
    QByteArray rows;
    try {
        for (bool more = true; more;) {
            rows.resize(0);
            more = next(rows);
            if (!rows.isEmpty() && PQputCopyData(m_conn, rows.constData(), static_cast<int>(rows.size())) != 1)
                raiseFromConnection(QString());
        }
    } catch (...) {
        // The server drops what it took; its error answer is not ours to report.
        if (PQputCopyEnd(m_conn, "aborted") == 1) {
            while (PGresult *r = PQgetResult(m_conn))
                PQclear(r);
        }
        m_transactionOpen = InTransaction();
        throw;
    }
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        raiseFromConnection(QString());
    result = PQgetResult(m_conn);
    m_transactionOpen = InTransaction();
    if (!result)
        raiseFromConnection(QString());
    // Whatever follows the copy's own result is read so the connection is free.
    const auto drain = [this] {
        while (PGresult *r = PQgetResult(m_conn))
            PQclear(r);
    };
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        drain();
        raiseFromResult(result);
    }
    const int64_t copied = QByteArray(PQcmdTuples(result)).toLongLong();
    PQclear(result);
    drain();
    return copied;
}

int64_t DbConnection::CopyOut(const QString &sql, const std::function<void(const char *, int)> &rows)
{
    CheckConnected();
    PGresult *result = PQexec(m_conn, sql.toUtf8().constData());
    m_transactionOpen = InTransaction();
    if (!result)
        raiseFromConnection(QString());
    if (PQresultStatus(result) != PGRES_COPY_OUT) {
        if (PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK) {
            PQclear(result);
            throw Exception(QStringLiteral("对不起，不是COPY TO STDOUT语句"));
        }
        raiseFromResult(result);
    }
    PQclear(result);
    std::exception_ptr thrown;
    for (;;) {
        char *buffer = nullptr;
        const int n = PQgetCopyData(m_conn, &buffer, 0);
        if (n == -1)
            break;
        if (n < 0) {
            m_transactionOpen = InTransaction();
            raiseFromConnection(QString());
        }
        if (!thrown) {
            try {
                rows(buffer, n);
            } catch (...) {
                thrown = std::current_exception();
                // The rest is not wanted: the server stops, we read to its end.
                CancelRunningStatement(StatementStop::None);
            }
        }
        PQfreemem(buffer);
    }
    result = PQgetResult(m_conn);
    m_transactionOpen = InTransaction();
    while (PGresult *r = PQgetResult(m_conn))
        PQclear(r);
    if (thrown) {
        if (result)
            PQclear(result);
        std::rethrow_exception(thrown);
    }
    if (!result)
        raiseFromConnection(QString());
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        raiseFromResult(result);
    const int64_t copied = QByteArray(PQcmdTuples(result)).toLongLong();
    PQclear(result);
    return copied;
}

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
    if (state == QLatin1String("53400") && message.contains(QLatin1String("temp_file_limit")))
        throw DbError(TempFileLimitText(message), state);
    throw DbError(message, state);
}

void AppendCopyField(const Variant &value, QByteArray &out)
{
    if (isByteArray(value)) {
        out += "\\\\x";
        out += value.toBytes().toHex();
        return;
    }
    if (value.isNullOrEmpty()) {
        out += "\\N";
        return;
    }
    // The common kinds are written straight into the piece.
    if (value.type() == varDate) {
        appendDateText(value.toDateValue(), out);
        return;
    }
    if (value.isInteger() && value.type() != varBoolean) {
        char buffer[24];
        const int n = std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value.toInt64()));
        out.append(buffer, n);
        return;
    }
    QByteArray text;
    parameterText(value, text);
    // Runs without a special character go in whole.
    const char *p = text.constData();
    const char *const end = p + text.size();
    const char *run = p;
    for (; p < end; ++p) {
        char escaped = 0;
        switch (*p) {
        case '\\': escaped = '\\'; break;
        case '\n': escaped = 'n'; break;
        case '\r': escaped = 'r'; break;
        case '\t': escaped = 't'; break;
        default: continue;
        }
        out.append(run, p - run);
        out += '\\';
        out += escaped;
        run = p + 1;
    }
    out.append(run, end - run);
}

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
    for (int row = 0; row < result.rowCount(); ++row)
        out.append(result.text(row, 0).toUpper());
    return out;
}

int64_t DbConnection::GetDatabaseSize()
{
    const DbResult result = Query(QStringLiteral("SELECT pg_database_size(current_database())"));
    return result.rowCount() > 0 ? result.value(0, 0).toInt64() : 0;
}

void DbConnection::ShrinkDatabaseLog(const QString &database)
{
    CheckConnected();
    if (database.compare(QString::fromUtf8(PQdb(m_conn)), Qt::CaseInsensitive) != 0)
        throw Exception(QStringLiteral("对不起，只能整理当前连接的数据库“%1”的日志").arg(QString::fromUtf8(PQdb(m_conn))));
    if (InTransaction())
        throw Exception(QStringLiteral("对不起，事务中不能整理数据库日志"));
    const DbResult tables = Query(QStringLiteral(
        "SELECT format('%I.%I', n.nspname, c.relname) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE c.relkind IN ('r', 'm') AND c.relowner = (SELECT oid FROM pg_roles WHERE rolname = current_user)"
        " AND n.nspname <> 'information_schema' AND left(n.nspname, 3) <> 'pg_' ORDER BY 1"));
    for (int row = 0; row < tables.rowCount(); ++row)
        ExecuteSql(QStringLiteral("VACUUM FULL ") + tables.text(row, 0));
    ExecuteSql(QStringLiteral("CHECKPOINT"));
}

QString DbConnection::EncryptPassword(const QString &role, const QString &password)
{
    CheckConnected();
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
    if (!value.isArray() || isByteArray(value))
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
        throw Exception(QStringLiteral("连接Quendix数据库中的系统库出错。") + e.message());
    }
}

void ConnectSessionDatabases(DbConnection *user, DbConnection *system)
{
    if (!user)
        throw Exception(noConnectionText());
    // The system connection first; one object serving both is opened once,
    // as the system one.
    OpenSystemDatabase(system ? *system : *user);
    if (!system || system == user)
        return;
    try {
        user->Open();
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("连接Quendix数据库中的用户库出错。") + e.message());
    }
}

void FreeDbConnection(std::unique_ptr<DbConnection> &connection)
{
    connection.reset();
}

} // namespace quendix
