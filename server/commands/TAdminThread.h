#pragma once

#include "server/db/DbConnection.h"
#include "server/db/DeadlineScheduler.h"
#include "server/sessions/ServerContext.h"
#include "server/sessions/TBaseThread.h"

#include <QSet>

#include <atomic>

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quendix {

// A client's session: the logon state, its two database connections and the
// dispatch of every command to its handler.
class TAdminThread final
    : public TBaseThread
    , private SessionProcesses::Holder
{
public:
    TAdminThread(std::unique_ptr<ClientSocket> socket, ServerContext &context);
    ~TAdminThread() override;

    // What command handlers use.
    using TBaseThread::CloseConnection;
    using TBaseThread::GiveMemoryBack;
    using TBaseThread::Reply;
    using TBaseThread::Request;
    using TBaseThread::SetStatus;
    ServerContext &Context() { return m_context; }
    // Whether the session writes nothing while the engine's disk is low.
    bool KeepsDiskReserve() const { return m_keepsDiskReserve.load(); }
    DbConnection &UserDb();
    DbConnection &SystemDb();
    // Selector 0 is the user database, any other value the system one.
    DbConnection &SelectDb(uint8_t selector) { return selector == 0 ? UserDb() : SystemDb(); }
    // The same databases as their owner, for the server's own statements
    // (backup, restore, synchronisation, data clearing); no statement of a
    // client ever runs there. Opened on first use.
    DbConnection &OwnerUserDb();
    DbConnection &OwnerSystemDb();
    // Progress of a long command, before its reply.
    void SendProgressMessage(const QString &text);

    // The listener gave this connection one of the places of connections
    // not logged on yet (ServerContext::takePendingSlot).
    void AdoptPendingSlot() { m_holdsPendingSlot = true; }
    // From the listener's thread: a connection not logged on yet that has
    // waited at least `waited` for the bytes of a request gives its place
    // back for a newcomer and ends. False when it holds none (it has logged
    // on meanwhile) or has not waited so long.
    bool GiveUpPendingSlot(std::chrono::milliseconds waited);

    bool loggedOn() const { return m_logonState == 0; }
    bool authenticated() const { return loggedOn() && m_userId != 0; }
    int32_t userId() const { return m_userId; }
    // Throws unless a user whose password the server checked is logged on.
    void CheckAuthenticated() const;
    // Whether the user holds right item `item` of module `module`, read from
    // the rights tables as the client reads them (RightsLookup), never on the
    // session's own connections.
    bool HoldsRight(int module, int item);
    // The company the user logs on with (his USERS.CORPNO).
    int32_t LoginCompany();
    // Throws ERR_SECURITY_CHECK with `refusal` unless the user is the
    // supervisor (user 1) or holds the right.
    void CheckRight(int module, int item, const QString &refusal);
    // Throws ERR_SECURITY_CHECK with `refusal` unless the user is user 1.
    void CheckSupervisor(const QString &refusal) const;
    // Whether the user may change users and rights: user 1, or a holder of
    // the staff window (module 181) with its item 4 "设置权限" (his own or
    // inherited through RIGHTNO, never user 1's exemption).
    bool MayChangeRights();
    // Throws the rights refusal unless MayChangeRights.
    void CheckMayChangeRights();
    // Whether the user writes staff, their stores or rights at all: user 1,
    // or a holder of the staff window with one of its items 1-5 (the
    // database holds each write to its own item).
    bool MayWriteStaff();
    // Whether the client connected from this computer (the loopback network).
    bool peerIsLoopback() const;

    // From any thread: cancels the statements running on the session's
    // connections (the server stops).
    void CancelStatements();

    // Around a client's own statement run outside a transaction (none of
    // the server's saves, numbers or postings): while it runs, a save of
    // another session that waits for what it holds may stop it.
    void ClientStatementStarts();
    void ClientStatementEnds();

    // The error reply DispatchCommand makes of a command's failure.
    static ErrorReply RefusalOf(const std::exception &error);

    // Logon and session commands.
    void HandleLogin();
    void HandleSetClientStatus();
    void HandleChangePassword();
    void HandleCheckPassword();

protected:
    void StartSession() override;
    void EndSession() override;
    void DispatchCommand(uint16_t code) override;
    void WriteLog(const QString &line) override;
    WireLimits RequestLimits() const override;
    Arrival ArrivingRequest(qsizetype bytes) override;
    void AfterReply() override;

private:
    void addConsoleRow();
    void removeConsoleRow();
    void authenticate(int32_t user, const QString &password);
    // Checks `password` against the stored hash of `user` under the logon's
    // delays for repeated failures; answers the user's ISFIRED and whether
    // he has a password. Throws the logon's refusal for an unknown user or a
    // wrong password.
    // `askedBy`: the user whose sessions' checks go one at a time (0: none).
    std::pair<QString, bool> checkPassword(int32_t user, const QString &password, int32_t askedBy = 0);
    PasswordStore &passwords();
    // Logs the session's connections on as the role its user's rights call
    // for; outside a transaction only (one open waits for the next request).
    void chooseLogin();
    // A connection of the session: one of the sessions' roles tells the
    // database its user (RightsLookup::RegisterSessions) whenever it opens.
    std::unique_ptr<DbConnection> newConnection(const QString &type, DbLogin login);
    void connectionOpened(DbConnection &c);
    // The session's user changed: its open connections now serve him.
    void userChanged();
    // The connections are closed or dropped: their engine processes serve nobody.
    void forgetConnections(std::initializer_list<const DbConnection *> connections);
    void releaseConnectionsAndSlot();
    void dispatch(uint16_t code);
    // After a request: an open client transaction is watched for idleness
    // and for the length of its life.
    void watchTransaction();
    // From the deadline scheduler's thread. Idle: the client's transaction
    // is rolled back unless a request is under way. Past its life: rolled
    // back, or a request under way has its statements stopped and the
    // transaction is rolled back at its end. The next request is told so.
    void idleTransactionDue();
    void transactionLifeDue();
    // Under the request lock: rolls back the client's transaction, keeping
    // `note` for the next request; false when none was open.
    bool rollBackClientTransaction(const QString &note, const QString &why);
    void rollBackAfterLife();
    // From another session's look (SessionProcesses): the client's
    // transaction, open at least ServerContext::heldForOthersSeconds, is
    // rolled back (after the request under way, whose statement is
    // stopped), or a client's statement running alone that long is stopped;
    // never user 1's, never the server's own saves and postings.
    bool EndHeldForOthers() noexcept override;
    bool rollBackHeldForOthers();
    // From the look-ups' thread, for a statement of one of the session's
    // connections (engine process `pid`) that waits for a lock: the other
    // sessions that keep it from the lock end what they may.
    bool endLockHolders(const std::shared_ptr<RightsLookup> &lookup, int pid) noexcept;
    void releasePendingSlot();
    // The company whose share of the places a logon of `user` takes.
    int32_t companyOf(int32_t user);
    void releaseUserSession();
    // New connections for those that carried a large message, so that
    // libpq's buffers of that size go (outside a transaction: one that is
    // open waits for a later request).
    void renewLargeConnections();

    ServerContext &m_context;
    int32_t m_logonState = -1;
    int32_t m_userId = 0;
    // Whether the session's writes stop while the engine's disk is low:
    // all but user 1's (read by the statement watch too).
    std::atomic<bool> m_keepsDiskReserve{true};
    int m_consoleRow = 0;
    // Held while the connections are made or dropped, and by a cancel
    // from another thread.
    std::mutex m_connectionsLock;
    bool m_holdsSessionSlot = false;
    // The user whose count of sessions this one is in (takeUserSession); 0: none.
    int32_t m_countedUser = 0;
    // The company whose count it is in (takeCompanySession).
    std::optional<int32_t> m_countedCompany;
    std::atomic<bool> m_holdsPendingSlot{false};
    std::unique_ptr<DbConnection> m_userDb;
    std::unique_ptr<DbConnection> m_systemDb; // null when the user one serves both
    DbLogin m_login = DbLogin::Ordinary;
    uint64_t m_rightsSeen = 0;
    bool m_renewPending = false; // the session's own connections carried a large message
    // The engine process of each of the session's connections the database
    // knows as this session's; only the session's thread uses it.
    std::map<const DbConnection *, int> m_enginePids;
    std::unique_ptr<DbConnection> m_ownerUserDb;
    std::unique_ptr<DbConnection> m_ownerSystemDb; // null when the user one serves both
    // The room of the request's answer; the server's budget gets it back
    // once the reply is sent.
    ResultAllowance m_allowance;
    // What the request arriving or just arrived has of the server's budget,
    // until its own room is taken or it is answered.
    qsizetype m_arrivingRoom = 0;
    void giveBackArrivingRoom();
    QString m_computerName;
    uint8_t m_clientDlfs = 0;
    uint8_t m_clientMode = 0;
    // Captions this session's SET_CLIENT_STATUS calls have used.
    static constexpr int kMaxStatusColumns = 16;
    QSet<QString> m_statusCaptions;
    // Held through each request, and by a rollback of the client's
    // transaction from the scheduler's thread.
    std::mutex m_requestLock;
    class TransactionDeadline final : public Deadline
    {
    public:
        TransactionDeadline(TAdminThread &session, void (TAdminThread::*work)())
            : m_session(session)
            , m_work(work)
        {
        }

    private:
        void due() noexcept override { (m_session.*m_work)(); }
        TAdminThread &m_session;
        void (TAdminThread::*m_work)();
    };
    TransactionDeadline m_idleDeadline{*this, &TAdminThread::idleTransactionDue};
    TransactionDeadline m_lifeDeadline{*this, &TAdminThread::transactionLifeDue};
    bool m_idleWatched = false;
    bool m_lifeWatched = false;
    // The transaction's life ran out during a request: rolled back after it.
    std::atomic<bool> m_lifeExpired{false};
    Deadline::Clock::time_point m_requestStarted;
    // What a rollback of the client's transaction tells the next request.
    QString m_rolledBackNote;
    // The engine's memory watch ended the connection's process: the next
    // request is told so.
    std::atomic<bool> m_engineProcessEnded{false};
    // The session's place among those whose processes a waiting save looks
    // up, and what another session's look reads: the logged-on user (0:
    // none), since when the client's transaction is open (from the request
    // that opened it) and since when a client's statement runs alone.
    std::shared_ptr<SessionProcesses::Member> m_member;
    std::atomic<int32_t> m_heldUser{0};
    std::mutex m_holdLock;
    std::optional<Deadline::Clock::time_point> m_transactionSince;
    std::optional<Deadline::Clock::time_point> m_clientStatementSince;
    // Another session's save ended the transaction during a request: rolled
    // back after it.
    std::atomic<bool> m_heldEnded{false};
};

} // namespace quendix
