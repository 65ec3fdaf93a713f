#include "server/commands/TAdminThread.h"

#include "foundation/CommandCodes.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "server/catalogue/SessionPrivileges.h"
#include "server/commands/CommandTable.h"
#include "server/db/DbError.h"
#include "server/db/ResultAllowance.h"

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace quendix {

namespace {

const QString kNotConnected = QStringLiteral("对不起，服务器连接没有建立");
const QString kNoDatabase = QStringLiteral("对不起，程序服务器和数据库之间没有建立连接");

// Commands after which a session that may change rights may have changed
// somebody's rights.
bool mayWriteRights(uint16_t code)
{
    switch (code) {
    case CMD_EXECSQL:
    case CMD_WRITEVALUE:
    case CMD_DELETEVALUE:
    case CMD_APPLY_UPDATES:
    case CMD_APPLY_UPDATES_DJEXEC:
    case CMD_EXEC_BATCH:
    case CMD_WRITE_BLOB:
    case CMD_COMMIT:
    case CMD_RESTORE_DATABASE:
    case CMD_CLEAR_DATA: return true;
    default: return false;
    }
}

// The engine refused a statement a privilege: the session is told in its
// own words.
QOV_SERVEREngineError privilegeRefusal(const DbError &e)
{
    // "permission denied for table rightsitm"
    const QString text = e.message().section(u'\n', 0, 0).trimmed();
    // "new row violates row-level security policy for table ..."
    if (text.contains(QLatin1String("row-level security"))) {
        // The operation log is kept by the user its rows name.
        if (text.contains(QLatin1String("\"quendix_log\"")))
            return QOV_SERVEREngineError(ERR_SECURITY_CHECK, QStringLiteral("对不起，操作日志只能以您自己的名义写入"));
        // A partner of another salesman, in the partner window's words.
        if (text.contains(QLatin1String("\"qov_company_salesman_")))
            return QOV_SERVEREngineError(ERR_SECURITY_CHECK, QStringLiteral("单位所对应的业务员不正确！"));
        if (text.contains(QLatin1String("\"qov_company_supplier_salesman_")))
            return QOV_SERVEREngineError(ERR_SECURITY_CHECK, QStringLiteral("供应商所对应的业务员不正确！"));
        if (text.contains(QLatin1String("\"qov_company_followups\"")))
            return QOV_SERVEREngineError(ERR_SECURITY_CHECK, QStringLiteral("对不起，您没有查看跟踪记录的权限"));
        return QOV_SERVEREngineError(ERR_SECURITY_CHECK, QStringLiteral("对不起，您不能修改其他公司的数据"));
    }
    for (const char *table : {"rightsitm", "users", "user_store"}) {
        if (text.endsWith(u' ' + QString::fromLatin1(table), Qt::CaseInsensitive))
            return QOV_SERVEREngineError(ERR_SECURITY_CHECK, SessionPrivileges::RightsRefusal());
    }
    // A table or column no session may write: the figures postings compute,
    // the catalogue's description, what the catalogue declares no write for.
    static const QLatin1String table("permission denied for table ");
    if (text.startsWith(table))
        return QOV_SERVEREngineError(ERR_SECURITY_CHECK,
                                     QStringLiteral("对不起，您没有这个操作的权限：客户端不能直接写入表“%1”的这些数据")
                                         .arg(text.mid(table.size()).toUpper()));
    return QOV_SERVEREngineError(ERR_SECURITY_CHECK, QStringLiteral("对不起，您没有这个操作的权限：") + text);
}

} // namespace

TAdminThread::TAdminThread(std::unique_ptr<ClientSocket> socket, ServerContext &context)
    : TBaseThread(std::move(socket), context.framing)
    , m_context(context)
    , m_member(std::make_shared<SessionProcesses::Member>(static_cast<SessionProcesses::Holder &>(*this)))
{
}

TAdminThread::~TAdminThread()
{
    m_context.sessionProcesses.forgetAll(*m_member);
    m_member->leave();
    // Those of connections that failed as they were replaced too.
    m_context.engineMemory().releaseAll(this);
    DeadlineScheduler::instance().clear(m_idleDeadline);
    DeadlineScheduler::instance().clear(m_lifeDeadline);
    // A session ended before it ran gives its place back here.
    releasePendingSlot();
}

void TAdminThread::StartSession()
{
    TBaseThread::StartSession();
    m_consoleRow = 0;
    m_logonState = -1;
    std::lock_guard<std::mutex> lock(m_connectionsLock);
    // Until a user is known, the role of the fewest privileges.
    m_login = DbLogin::Ordinary;
    m_userDb = newConnection(m_context.databaseType, m_login);
    if (m_context.databaseType != DbTypePrivate())
        m_systemDb = newConnection(DbTypePrivate(), m_login);
}

std::unique_ptr<DbConnection> TAdminThread::newConnection(const QString &type, DbLogin login)
{
    std::unique_ptr<DbConnection> c = DbConnection::CreateDbConnection(type, m_context.dbSettings, login);
    // The server's own saves and postings on this engine end, where they
    // may, what another session's client holds that they wait for.
    if (type == m_context.databaseType) {
        std::shared_ptr<RightsLookup> lookup = m_context.rightsLookup();
        c->SetLockHolders([this, lookup](int pid) { return endLockHolders(lookup, pid); });
    }
    // A client's statement whose client has gone is stopped, so that it
    // gives back its connection and its session's place at once.
    if (login != DbLogin::Owner) {
        c->SetClientGoneProbe([this] { return ClientGone(); });
        c->SetClientStatements(true);
        c->SetAllowance(&m_allowance);
        c->SetWritesHeld([this] { return m_keepsDiskReserve.load() && m_context.engineDiskLow(); },
                         m_context.diskReserveRefusal(), m_context.diskReserveStopText());
    }
    // The user database learns whose statements arrive on it before any
    // does (an external server's: the private cluster's processes are not its).
    if (login != DbLogin::Owner && type == m_context.databaseType) {
        c->SetOpenedHandler([this](DbConnection &opened) { connectionOpened(opened); });
        // A clerk's statements (not user 1's) give way when the cluster's
        // memory runs short, before the system ends a process and the
        // engine restarts everybody's connections.
        if (type == DbTypePrivate())
            c->SetEngineMemoryWatch(&m_context.engineMemory(), [this] { return m_keepsDiskReserve.load(); });
        // A statement alone is a transaction of its own: one that holds rows
        // does not outlive a transaction's life. Looked up on the server's own
        // connection to the same engine.
        std::shared_ptr<RightsLookup> lookup = m_context.rightsLookup();
        c->SetHeldLocksLimit(m_context.transactionLifeSeconds.load(), [lookup](int pid) {
            try {
                return pid != 0 && lookup->HoldsTransactionLocks(pid);
            } catch (const std::exception &) {
                return false; // looked at again a second later
            }
        });
    }
    return c;
}

void TAdminThread::connectionOpened(DbConnection &c)
{
    const auto found = m_enginePids.find(&c);
    std::vector<int> gone;
    if (found != m_enginePids.end())
        gone.push_back(found->second);
    const int pid = c.BackendPid();
    for (int old : gone)
        m_context.sessionProcesses.forget(old, *m_member);
    m_context.sessionProcesses.add(pid, m_member);
    m_context.rightsLookup()->RegisterSessions(gone, {pid}, m_userId);
    m_enginePids[&c] = pid;
    // What a clerk's process keeps between his statements counts in the
    // engine's memory too.
    if (m_context.databaseType == DbTypePrivate())
        m_context.engineMemory().hold(
            this, c, pid, [this] { return m_keepsDiskReserve.load(); },
            [this](const std::function<bool()> &endProcess) {
                // Not while a request uses the connection: its statements
                // are stopped as they run.
                std::unique_lock<std::mutex> request(m_requestLock, std::try_to_lock);
                if (!request.owns_lock() || !endProcess())
                    return false;
                m_engineProcessEnded = true;
                return true;
            });
}

void TAdminThread::userChanged()
{
    std::vector<int> pids;
    for (const auto &[connection, pid] : m_enginePids)
        pids.push_back(pid);
    if (!pids.empty())
        m_context.rightsLookup()->RegisterSessions({}, pids, m_userId);
}

void TAdminThread::forgetConnections(std::initializer_list<const DbConnection *> connections)
{
    std::vector<int> gone;
    for (const DbConnection *c : connections) {
        if (c)
            m_context.engineMemory().release(*c);
        const auto found = m_enginePids.find(c);
        if (found == m_enginePids.end())
            continue;
        gone.push_back(found->second);
        m_context.sessionProcesses.forget(found->second, *m_member);
        m_enginePids.erase(found);
    }
    if (!gone.empty())
        m_context.rightsLookup()->RegisterSessions(gone, {}, 0);
}

void TAdminThread::EndSession()
{
    DeadlineScheduler::instance().clear(m_idleDeadline);
    DeadlineScheduler::instance().clear(m_lifeDeadline);
    m_idleWatched = m_lifeWatched = false;
    m_lifeExpired = false;
    giveBackArrivingRoom();
    // Another session's look that began before finds nothing to end, and
    // one under way ends before the connections go.
    m_context.sessionProcesses.forgetAll(*m_member);
    {
        std::lock_guard<std::mutex> hold(m_holdLock);
        m_heldUser = 0;
        m_transactionSince.reset();
        m_clientStatementSince.reset();
    }
    m_member->waitForCall();
    m_heldEnded = false;
    TBaseThread::EndSession();
    m_context.writeLog(QStringLiteral("断开连接[") + peerAddress() + u']');
    removeConsoleRow();
    m_logonState = -1;
    m_userId = 0;
    m_keepsDiskReserve = true;
    try {
        forgetConnections({m_userDb.get(), m_systemDb.get()});
    } catch (const std::exception &e) {
        m_context.writeLog(QStringLiteral("对不起，不能注销会话的数据库连接：") + QString::fromUtf8(e.what()));
    }
    m_enginePids.clear();
    {
        std::lock_guard<std::mutex> lock(m_connectionsLock);
        m_systemDb.reset();
        m_userDb.reset();
        m_ownerSystemDb.reset();
        m_ownerUserDb.reset();
    }
    if (m_holdsSessionSlot) {
        m_context.releaseSessionSlot();
        m_holdsSessionSlot = false;
    }
    releaseUserSession();
    releasePendingSlot();
}

void TAdminThread::releasePendingSlot()
{
    if (m_holdsPendingSlot.exchange(false))
        m_context.releasePendingSlot(peerAddress());
}

void TAdminThread::releaseUserSession()
{
    if (m_countedUser != 0)
        m_context.releaseUserSession(std::exchange(m_countedUser, 0));
    if (m_countedCompany)
        m_context.releaseCompanySession(*std::exchange(m_countedCompany, std::nullopt));
}

bool TAdminThread::GiveUpPendingSlot(std::chrono::milliseconds waited)
{
    // A logon under way (its request in, its thread starting, the databases
    // opening) keeps its place: only one that has waited that long for the
    // bytes of a request gives it up.
    if (waitingForBytes() < waited)
        return false;
    std::unique_lock<std::mutex> request(m_requestLock, std::try_to_lock);
    if (!request.owns_lock() || !m_holdsPendingSlot.exchange(false))
        return false;
    m_context.releasePendingSlot(peerAddress());
    terminate();
    return true;
}

void TAdminThread::releaseConnectionsAndSlot()
{
    // A closed connection's engine process serves nobody: its number may
    // come back for another session's connection.
    try {
        forgetConnections({m_userDb.get(), m_systemDb.get()});
    } catch (const std::exception &e) {
        m_context.writeLog(QStringLiteral("对不起，不能注销会话的数据库连接：") + QString::fromUtf8(e.what()));
    }
    {
        std::lock_guard<std::mutex> lock(m_connectionsLock);
        for (DbConnection *c : {m_userDb.get(), m_systemDb.get()}) {
            if (c)
                c->Close();
        }
    }
    if (m_holdsSessionSlot) {
        m_context.releaseSessionSlot();
        m_holdsSessionSlot = false;
    }
    releaseUserSession();
}

void TAdminThread::CancelStatements()
{
    std::lock_guard<std::mutex> lock(m_connectionsLock);
    for (DbConnection *c : {m_userDb.get(), m_systemDb.get(), m_ownerUserDb.get(), m_ownerSystemDb.get()}) {
        if (c)
            c->CancelRunningStatement();
    }
}

bool TAdminThread::rollBackClientTransaction(const QString &note, const QString &why)
{
    bool rolledBack = false;
    for (DbConnection *c : {m_userDb.get(), m_systemDb.get()}) {
        if (!c || !c->InTransaction())
            continue;
        rolledBack = true;
        try {
            c->RollbackDbTransaction();
        } catch (const std::exception &e) {
            // A connection lost meanwhile took its transaction with it; the
            // next request opens it anew.
            m_context.writeLog(QStringLiteral("对不起，不能撤消事务：") + QString::fromUtf8(e.what()));
        }
    }
    if (!rolledBack)
        return false;
    {
        std::lock_guard<std::mutex> hold(m_holdLock);
        m_transactionSince.reset();
    }
    m_rolledBackNote = note;
    m_context.writeLog(QStringLiteral("撤消了操作员%1[%2]%3的事务").arg(m_userId).arg(peerAddress(), why));
    return true;
}

void TAdminThread::idleTransactionDue()
{
    std::unique_lock<std::mutex> request(m_requestLock, std::try_to_lock);
    // A session busy with a request is not idle and is watched again after it.
    if (!request.owns_lock())
        return;
    m_idleWatched = false;
    const int seconds = m_context.transactionIdleSeconds.load();
    rollBackClientTransaction(
        QStringLiteral("对不起，您的事务空闲超过%1秒，已经被服务器撤消，事务中的修改都没有保存").arg(seconds),
        QStringLiteral("空闲超过%1秒").arg(seconds));
}

void TAdminThread::rollBackAfterLife()
{
    const int seconds = m_context.transactionLifeSeconds.load();
    rollBackClientTransaction(
        QStringLiteral("对不起，您的事务进行了%1秒，超过了服务器允许的时间，已经被服务器撤消，事务中的修改都没有保存")
            .arg(seconds),
        QStringLiteral("进行超过%1秒").arg(seconds));
}

void TAdminThread::transactionLifeDue()
{
    std::unique_lock<std::mutex> request(m_requestLock, std::try_to_lock);
    if (!request.owns_lock()) {
        // The request ends sooner without its statement; what it did goes
        // with the rollback after it.
        m_lifeExpired = true;
        std::lock_guard<std::mutex> lock(m_connectionsLock);
        for (DbConnection *c : {m_userDb.get(), m_systemDb.get()}) {
            if (c)
                c->CancelRunningStatement(StatementStop::TransactionLife);
        }
        return;
    }
    m_lifeWatched = false;
    rollBackAfterLife();
}

void TAdminThread::ClientStatementStarts()
{
    std::lock_guard<std::mutex> hold(m_holdLock);
    m_clientStatementSince = Deadline::Clock::now();
}

void TAdminThread::ClientStatementEnds()
{
    std::lock_guard<std::mutex> hold(m_holdLock);
    m_clientStatementSince.reset();
}

namespace {

QString heldForOthersWhy(int seconds)
{
    return QStringLiteral("占用其他用户等待的数据超过%1秒").arg(seconds);
}

} // namespace

bool TAdminThread::rollBackHeldForOthers()
{
    const int seconds = m_context.heldForOthersSeconds.load();
    return rollBackClientTransaction(
        QStringLiteral("对不起，您的事务占用了其他用户正在等待的数据超过%1秒，已经被服务器撤消，事务中的修改都没有保存")
            .arg(seconds),
        heldForOthersWhy(seconds));
}

bool TAdminThread::EndHeldForOthers() noexcept
{
    const int seconds = m_context.heldForOthersSeconds.load();
    const Deadline::Clock::time_point now = Deadline::Clock::now();
    const auto heldLong = [&](const std::optional<Deadline::Clock::time_point> &since) {
        return seconds > 0 && since && now - *since >= std::chrono::seconds(seconds);
    };
    try {
        std::unique_lock<std::mutex> request(m_requestLock, std::try_to_lock);
        std::unique_lock<std::mutex> hold(m_holdLock);
        // User 1 is the one who frees what the others hold.
        const int32_t user = m_heldUser.load();
        if (user == 0 || user == 1)
            return false;
        const bool transaction = heldLong(m_transactionSince);
        if (request.owns_lock()) {
            // Between two requests only the client's transaction holds
            // anything, and nothing of the session moves meanwhile.
            hold.unlock();
            return transaction && rollBackHeldForOthers();
        }
        StatementStop stop = StatementStop::TransactionHeldForOthers;
        if (transaction)
            m_heldEnded = true;
        else if (heldLong(m_clientStatementSince))
            stop = StatementStop::HeldForOthers;
        else
            return false; // the server's own work, or not held so long
        // Under the hold lock: the statement is still the client's.
        {
            std::lock_guard<std::mutex> lock(m_connectionsLock);
            for (DbConnection *c : {m_userDb.get(), m_systemDb.get()}) {
                if (c)
                    c->CancelRunningStatement(stop);
            }
        }
        if (stop == StatementStop::HeldForOthers)
            m_context.writeLog(
                QStringLiteral("取消了操作员%1[%2]%3的语句").arg(user).arg(peerAddress(), heldForOthersWhy(seconds)));
        return true;
    } catch (const std::exception &e) {
        m_context.writeLog(QStringLiteral("对不起，不能撤消占用其他用户等待的数据的事务：")
                           + QString::fromUtf8(e.what()));
        return false;
    }
}

bool TAdminThread::endLockHolders(const std::shared_ptr<RightsLookup> &lookup, int pid) noexcept
{
    try {
        const std::vector<int> blockers = lookup->BlockersOf(pid);
        return !blockers.empty() && m_context.sessionProcesses.endHolders(blockers, *m_member);
    } catch (const std::exception &) {
        return false; // looked at again half a second later
    }
}

void TAdminThread::watchTransaction()
{
    DeadlineScheduler &scheduler = DeadlineScheduler::instance();
    if (m_lifeExpired.exchange(false))
        rollBackAfterLife();
    if (m_heldEnded.exchange(false))
        rollBackHeldForOthers();
    const bool open = (m_userDb && m_userDb->InTransaction()) || (m_systemDb && m_systemDb->InTransaction());
    {
        std::lock_guard<std::mutex> hold(m_holdLock);
        if (!open)
            m_transactionSince.reset();
        else if (!m_transactionSince)
            m_transactionSince = m_requestStarted;
    }
    const int idle = m_context.transactionIdleSeconds.load();
    if (open && idle > 0) {
        scheduler.set(m_idleDeadline, Deadline::Clock::now() + std::chrono::seconds(idle));
        m_idleWatched = true;
    } else if (m_idleWatched) {
        scheduler.clear(m_idleDeadline);
        m_idleWatched = false;
    }
    // The life counts from the request that opened the transaction.
    const int life = m_context.transactionLifeSeconds.load();
    if (open && life > 0) {
        if (!m_lifeWatched) {
            scheduler.set(m_lifeDeadline, m_requestStarted + std::chrono::seconds(life));
            m_lifeWatched = true;
        }
    } else if (m_lifeWatched) {
        scheduler.clear(m_lifeDeadline);
        m_lifeWatched = false;
        // Due while this request ended the transaction itself.
        m_lifeExpired = false;
    }
}

void TAdminThread::WriteLog(const QString &line)
{
    m_context.writeLog(line);
}

void TAdminThread::AfterReply()
{
    // A rollback from the scheduler's thread reaches the connections under this lock too.
    std::lock_guard<std::mutex> request(m_requestLock);
    // The answer is sent: its room is the others' again.
    m_allowance.release();
    giveBackArrivingRoom();
    try {
        renewLargeConnections();
    } catch (const std::exception &e) {
        // The old connections go on serving; the next reply tries again.
        m_context.writeLog(QStringLiteral("对不起，不能重新建立会话的数据库连接：") + QString::fromUtf8(e.what()));
    }
}

void TAdminThread::renewLargeConnections()
{
    constexpr qsizetype kKeptMessageBytes = qsizetype(4) << 20;
    for (DbConnection *c : {m_userDb.get(), m_systemDb.get()}) {
        if (c && c->TakeLargestMessage() > kKeptMessageBytes)
            m_renewPending = true;
    }
    bool owner = false;
    for (DbConnection *c : {m_ownerUserDb.get(), m_ownerSystemDb.get()}) {
        if (c && c->TakeLargestMessage() > kKeptMessageBytes)
            owner = true;
    }
    // The owner's connections open again when next needed.
    if (owner && !m_ownerUserDb->InTransaction() && !(m_ownerSystemDb && m_ownerSystemDb->InTransaction())) {
        std::lock_guard<std::mutex> lock(m_connectionsLock);
        m_ownerSystemDb.reset();
        m_ownerUserDb.reset();
        GiveMemoryBack();
    }
    DbConnection *system = m_systemDb ? m_systemDb.get() : m_userDb.get();
    if (!m_renewPending || !m_userDb || !m_userDb->IsOpen() || m_userDb->InTransaction() || system->InTransaction())
        return;
    std::unique_ptr<DbConnection> user = newConnection(m_context.databaseType, m_login);
    std::unique_ptr<DbConnection> other;
    if (m_systemDb)
        other = newConnection(DbTypePrivate(), m_login);
    ConnectSessionDatabases(user.get(), other ? other.get() : user.get());
    forgetConnections({m_userDb.get(), m_systemDb.get()});
    {
        std::lock_guard<std::mutex> lock(m_connectionsLock);
        m_userDb = std::move(user);
        m_systemDb = std::move(other);
    }
    m_renewPending = false;
    GiveMemoryBack();
}

TBaseThread::Arrival TAdminThread::ArrivingRequest(qsizetype bytes)
{
    giveBackArrivingRoom();
    const qsizetype room = ArrivingRequestRoom(bytes, m_context.resultBudget.limit());
    if (room > 0 && !m_context.resultBudget.take(room))
        return {RequestBudgetText(bytes, m_context.resultBudget.limit()), false};
    m_arrivingRoom = room;
    return {QString(), room > 0};
}

void TAdminThread::giveBackArrivingRoom()
{
    if (m_arrivingRoom > 0)
        m_context.resultBudget.give(std::exchange(m_arrivingRoom, 0));
}

WireLimits TAdminThread::RequestLimits() const
{
    // Before logon only the logon and its few companions come, none of them
    // larger than a few hundred bytes: a stranger cannot make the server
    // hold more, packed or unpacked.
    constexpr qsizetype kBeforeLogonBytes = 8192;
    if (loggedOn())
        return TBaseThread::RequestLimits();
    return WireLimits{kBeforeLogonBytes, kBeforeLogonBytes};
}

DbConnection &TAdminThread::UserDb()
{
    return *m_userDb;
}

DbConnection &TAdminThread::SystemDb()
{
    return m_systemDb ? *m_systemDb : *m_userDb;
}

DbConnection &TAdminThread::OwnerUserDb()
{
    CheckAuthenticated();
    if (!m_ownerUserDb) {
        std::lock_guard<std::mutex> lock(m_connectionsLock);
        m_ownerUserDb = newConnection(m_context.databaseType, DbLogin::Owner);
        if (m_context.databaseType != DbTypePrivate())
            m_ownerSystemDb = newConnection(DbTypePrivate(), DbLogin::Owner);
    }
    if (!m_ownerUserDb->IsOpen())
        ConnectSessionDatabases(m_ownerUserDb.get(), m_ownerSystemDb ? m_ownerSystemDb.get() : m_ownerUserDb.get());
    return *m_ownerUserDb;
}

DbConnection &TAdminThread::OwnerSystemDb()
{
    DbConnection &user = OwnerUserDb();
    return m_ownerSystemDb ? *m_ownerSystemDb : user;
}

void TAdminThread::SendProgressMessage(const QString &text)
{
    if (!loggedOn())
        throw Exception(kNotConnected);
    WriteProgressFrame(text);
}

void TAdminThread::CheckAuthenticated() const
{
    if (!loggedOn())
        throw Exception(kNotConnected);
    if (!authenticated()) {
        // A logon without the connect flag opened no database.
        if (!m_userDb || !m_userDb->IsOpen())
            throw Exception(kNoDatabase);
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, StandardErrorText(ERR_SECURITY_CHECK));
    }
}

ErrorReply TAdminThread::RefusalOf(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const DbError *>(&error)) {
        if (e->sqlState() == QStringLiteral("42501"))
            return ErrorReplyFor(privilegeRefusal(*e));
        return ErrorReplyFor(Exception(e->userMessage()));
    }
    return ErrorReplyFor(error);
}

void TAdminThread::DispatchCommand(uint16_t code)
{
    std::lock_guard<std::mutex> request(m_requestLock);
    m_requestStarted = Deadline::Clock::now();
    m_allowance.restart(m_context.maxResultBytes.load(), &m_context.resultBudget);
    // Large requests of many sessions at once would take the server's
    // memory as large answers would: they share the answers' budget.
    const qsizetype payload = Request().payloadSize();
    const qsizetype room = RequestRoom(payload, m_context.resultBudget.limit());
    // What its bytes took as they came is part of it.
    const qsizetype arrived = std::exchange(m_arrivingRoom, 0);
    const bool roomTaken = room <= arrived || m_context.resultBudget.take(room - arrived);
    if (!roomTaken)
        m_context.resultBudget.give(arrived);
    else if (arrived > room)
        m_context.resultBudget.give(arrived - room);
    const auto giveBack = qScopeGuard([&] {
        if (room > 0 && roomTaken)
            m_context.resultBudget.give(room);
    });
    // Due while the last request was ending.
    if (m_lifeExpired.exchange(false))
        rollBackAfterLife();
    if (m_heldEnded.exchange(false))
        rollBackHeldForOthers();
    if (m_engineProcessEnded.exchange(false)) {
        // The connection opens again now, so that what follows goes on as
        // before; the transaction lost with it is told here.
        try {
            UserDb().CheckConnected();
        } catch (const std::exception &) {
            // Told at the next statement when the engine cannot be reached.
        }
        SetStatus(0);
        SendErrorReply(Exception(DbConnection::EngineMemoryKeptText()));
    } else if (!roomTaken) {
        SetStatus(0);
        SendErrorReply(Exception(RequestBudgetText(payload, m_context.resultBudget.limit())));
    } else if (!m_rolledBackNote.isEmpty()) {
        // Whatever the client asks, it learns first that its transaction is gone.
        SetStatus(0);
        SendErrorReply(Exception(std::exchange(m_rolledBackNote, QString())));
    } else {
        dispatch(code);
    }
    watchTransaction();
}

void TAdminThread::dispatch(uint16_t code)
{
    SetStatus(0);
    const CommandEntry *entry = FindCommand(code);
    if (!entry) {
        SendUnknownCommandReply();
        return;
    }
    try {
        switch (entry->gate) {
        case CommandGate::Open: break;
        case CommandGate::AuthenticatedNoItems:
            if (!loggedOn()) {
                SetStatus(ERR_NOT_LOGGED_ON);
                return;
            }
            [[fallthrough]];
        case CommandGate::Authenticated: CheckAuthenticated(); break;
        case CommandGate::AuthenticatedAfterItem: break;
        case CommandGate::LoggedOn:
            if (!loggedOn())
                throw Exception(kNotConnected);
            break;
        }
        // Rights another session changed count from this request on.
        if (authenticated() && m_context.rightsGeneration.load() != m_rightsSeen)
            chooseLogin();
        try {
            entry->handler(*this);
        } catch (...) {
            if (m_login == DbLogin::RightsAdmin && mayWriteRights(code))
                ++m_context.rightsGeneration;
            throw;
        }
        if (m_login == DbLogin::RightsAdmin && mayWriteRights(code))
            ++m_context.rightsGeneration;
    } catch (const DbError &e) {
        if (e.sqlState() == QStringLiteral("42501"))
            SendErrorReply(privilegeRefusal(e));
        else
            SendErrorReply(Exception(e.userMessage()));
    } catch (const Exception &e) {
        SendErrorReply(e);
    }
}

} // namespace quendix
