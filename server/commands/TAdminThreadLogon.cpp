#include "server/commands/TAdminThread.h"

#include "foundation/CommandCodes.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "server/catalogue/SessionPrivileges.h"
#include "server/db/DbError.h"
#include "server/util/PasswordHash.h"
#include "server/util/ServerRoutines.h"

#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <optional>
#include <thread>
#include <utility>

// The session's logon, passwords, rights and its row of the console list.

namespace quendix {

namespace {

const QString kWrongUser = QStringLiteral("操作员或密码错误");
const QString kNoPasswordRemote =
    QStringLiteral("这个操作员还没有口令，不能从其他计算机登录。请先在服务器所在的计算机上登录并设置口令");

// A hash of a random password, checked for unknown users.
const QString &dummyHash()
{
    static const QString hash = PasswordHash::hash(QString::number(QRandomGenerator::system()->generate64(), 36));
    return hash;
}

} // namespace

bool TAdminThread::MayChangeRights()
{
    // Asked at the logon too, before the session counts as logged on.
    if (m_userId == 0)
        return false;
    if (m_userId == 1)
        return true;
    try {
        return HoldsRight(181, -1) && HoldsRight(181, 4);
    } catch (const DbError &e) {
        // A database without the rights tables grants nothing.
        if (e.sqlState() == QStringLiteral("42P01"))
            return false;
        throw;
    }
}

bool TAdminThread::MayWriteStaff()
{
    if (m_userId == 0)
        return false;
    if (m_userId == 1)
        return true;
    try {
        if (!HoldsRight(181, -1))
            return false;
        for (int item = 1; item <= 5; ++item) {
            if (HoldsRight(181, item))
                return true;
        }
        return false;
    } catch (const DbError &e) {
        // A database without the rights tables grants nothing.
        if (e.sqlState() == QStringLiteral("42P01"))
            return false;
        throw;
    }
}

void TAdminThread::CheckMayChangeRights()
{
    if (!MayChangeRights())
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, SessionPrivileges::RightsRefusal());
}

void TAdminThread::chooseLogin()
{
    DbConnection *system = m_systemDb ? m_systemDb.get() : m_userDb.get();
    if (m_userDb->InTransaction() || system->InTransaction())
        return;
    const uint64_t seen = m_context.rightsGeneration.load();
    const DbLogin wanted = MayWriteStaff() ? DbLogin::RightsAdmin : DbLogin::Ordinary;
    if (wanted != m_login) {
        std::unique_ptr<DbConnection> user = newConnection(m_context.databaseType, wanted);
        std::unique_ptr<DbConnection> other;
        if (m_systemDb)
            other = newConnection(DbTypePrivate(), wanted);
        ConnectSessionDatabases(user.get(), other ? other.get() : user.get());
        forgetConnections({m_userDb.get(), m_systemDb.get()});
        std::lock_guard<std::mutex> lock(m_connectionsLock);
        m_userDb = std::move(user);
        m_systemDb = std::move(other);
        m_login = wanted;
    }
    m_rightsSeen = seen;
}

void TAdminThread::HandleLogin()
{
    if (m_context.stopped())
        throw Exception(QStringLiteral("程序服务器没有启动"));
    MessageReader &r = Request();
    r.readByte(); // client kind
    r.readInt32(); // process id
    m_clientDlfs = r.readByte();
    m_clientMode = r.readByte();
    m_computerName = r.readShortText();
    r.readShortText(); // the address the client used
    const bool connect = r.readByte() != 0;
    // The user and password follow; the server alone checks them.
    int32_t user = 0;
    QString password;
    if (!r.atEnd()) {
        user = r.readInt32();
        password = r.readShortText();
    }

    // A new logon replaces the session's earlier one, never adds to it; a
    // session that was logged on waits for it as a new connection does.
    if (!m_holdsPendingSlot) {
        if (!m_context.takePendingSlot(peerAddress())) {
            CloseConnection();
            throw Exception(QStringLiteral("对不起，等待登录的连接太多，请稍后再登录"));
        }
        m_holdsPendingSlot = true;
        RestartLogonDeadline();
    }
    removeConsoleRow();
    m_logonState = -1;
    m_userId = 0;
    m_heldUser = 0;
    m_keepsDiskReserve = true;
    releaseUserSession();
    userChanged();
    m_statusCaptions.clear();

    if (connect) {
        // Each logged-on session holds engine connections: past the limit
        // the engine would refuse with its own words.
        if (!m_holdsSessionSlot) {
            if (!m_context.takeSessionSlot(user == 1))
                throw Exception(QStringLiteral("对不起，程序服务器的连接数已经达到上限（%1个），请稍后再登录")
                                    .arg(m_context.sessionLimit.load()));
            m_holdsSessionSlot = true;
        }
        // The role user 1 will have, so that his logon opens one connection
        // and not two; no client statement runs before the password is
        // checked, and chooseLogin below corrects any other guess.
        const DbLogin expected = user == 1 ? DbLogin::RightsAdmin : DbLogin::Ordinary;
        if (m_login != expected) {
            forgetConnections({m_userDb.get(), m_systemDb.get()});
            std::lock_guard<std::mutex> lock(m_connectionsLock);
            m_login = expected;
            m_userDb = newConnection(m_context.databaseType, m_login);
            m_systemDb = m_context.databaseType != DbTypePrivate() ? newConnection(DbTypePrivate(), m_login) : nullptr;
        }
        try {
            ConnectSessionDatabases(m_userDb.get(), m_systemDb ? m_systemDb.get() : m_userDb.get());
            authenticate(user, password);
            chooseLogin();
        } catch (...) {
            // A refused logon holds neither connections nor a place (the one
            // kept for user 1 among them).
            releaseConnectionsAndSlot();
            throw;
        }
    }

    Reply().reset();
    addConsoleRow();
    MessageWriter &w = Reply();
    w.addInt16(m_context.serverVersion);
    w.addShortText(m_context.databaseType);
    w.addShortText(m_context.databaseName);
    w.addUInt16(m_context.catalogueVersion);
    w.addUInt16(m_context.databaseVersion);
    m_logonState = 0;
}

PasswordStore &TAdminThread::passwords()
{
    if (!m_context.passwords)
        throw Exception(QStringLiteral("对不起，服务器的口令库没有打开"));
    return *m_context.passwords;
}

bool TAdminThread::peerIsLoopback() const
{
    return m_context.isLoopbackPeer ? m_context.isLoopbackPeer(peerAddress()) : IsLoopbackAddress(peerAddress());
}

std::pair<QString, bool> TAdminThread::checkPassword(int32_t user, const QString &password, int32_t askedBy)
{
    if (user == 0)
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, kWrongUser);
    LogonThrottle &throttle = m_context.logonThrottle;
    // One user's many sessions would otherwise each guess while the others
    // wait, many guesses for the wait of one.
    if (askedBy != 0 && !throttle.takeCheckOf(askedBy))
        throw Exception(QStringLiteral("对不起，您的另一个连接正在检查授权口令，请稍后再试"));
    const auto releaseCheck = qScopeGuard([&] {
        if (askedBy != 0)
            throttle.releaseCheckOf(askedBy);
    });
    const LogonThrottle::Wait wait = throttle.before(user, peerAddress());
    if (wait.delay.count() > 0) {
        if (wait.firstOfRun)
            m_context.writeLog(
                QStringLiteral("操作员%1从[%2]多次输入错误的口令，以后的登录将延迟").arg(user).arg(peerAddress()));
        std::this_thread::sleep_for(wait.delay);
    }
    const std::optional<RightsLookup::User> row = m_context.rightsLookup()->FindUser(user);
    const bool known = row.has_value();
    // An unknown user costs the same look-up and check as a wrong password,
    // so the time of the answer does not tell which user numbers exist.
    const QString found = passwords().Hash(user);
    const QString stored = known ? found : QString();
    const bool verified = PasswordHash::verify(stored.isEmpty() ? dummyHash() : stored, password);
    const bool matches = stored.isEmpty() ? password.isEmpty() : verified;
    if (!known || !matches) {
        throttle.failed(user, peerAddress());
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, kWrongUser);
    }
    throttle.succeeded(user, peerAddress());
    return {row->fired, !stored.isEmpty()};
}

void TAdminThread::authenticate(int32_t user, const QString &password)
{
    const auto [fired, hasPassword] = checkPassword(user, password);
    // A user without a password may only log on at the server itself, where
    // he is asked to set one; from elsewhere anybody could be him.
    if (!hasPassword && !peerIsLoopback())
        throw QOV_SERVEREngineError(ERR_PASSWORD_NOT_SET, kNoPasswordRemote);
    // Only after the right password does a user learn that he has left.
    if (fired == QStringLiteral("是"))
        throw Exception(QStringLiteral("这个操作员已经离职"));
    // The supervisor keeps a place of his own anyway.
    if (user != 1) {
        if (!m_context.takeUserSession(user))
            throw Exception(QStringLiteral("对不起，操作员%1已经有%2个连接，达到了服务器允许的上限，请先退出不用的连接")
                                .arg(user)
                                .arg(m_context.userSessionLimit.load()));
        m_countedUser = user;
        const int32_t company = companyOf(user);
        if (!m_context.takeCompanySession(company, m_context.rightsLookup()->OtherCompaniesHaveUsers(company)))
            throw Exception(
                QStringLiteral("对不起，公司%1的操作员已经有%2个连接，达到了服务器允许的上限，请先退出不用的连接")
                    .arg(company)
                    .arg(m_context.companySessionLimit.load()));
        m_countedCompany = company;
    }
    m_userId = user;
    m_heldUser = user;
    m_keepsDiskReserve = user != 1;
    userChanged();
    // Logged on: the place and the deadline of a connection that has not
    // are for others now.
    releasePendingSlot();
    LogonDone();
}

int32_t TAdminThread::companyOf(int32_t user)
{
    try {
        return m_context.rightsLookup()->CompanyOf(user);
    } catch (const DbError &e) {
        // A database whose users have no company counts them all as one.
        if (e.sqlState() == QStringLiteral("42703"))
            return 0;
        throw;
    }
}

bool TAdminThread::HoldsRight(int module, int item)
{
    return m_context.rightsLookup()->HoldsRight(m_userId, module, item);
}

int32_t TAdminThread::LoginCompany()
{
    CheckAuthenticated();
    return m_context.rightsLookup()->CompanyOf(m_userId);
}

void TAdminThread::CheckRight(int module, int item, const QString &refusal)
{
    CheckAuthenticated();
    if (m_userId != 1 && !HoldsRight(module, item))
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, refusal);
}

void TAdminThread::CheckSupervisor(const QString &refusal) const
{
    CheckAuthenticated();
    if (m_userId != 1)
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, refusal);
}

void TAdminThread::addConsoleRow()
{
    const int image = IsRemoteAddress(peerAddress()) ? 2 : 1;
    SessionList &list = m_context.sessions;
    m_consoleRow = list.addRow(image);
    try {
        list.setStatus(m_consoleRow, 88, QStringLiteral("IP地址"), peerAddress());
        list.setStatus(m_consoleRow, 110, QStringLiteral("客户端名称"), m_computerName);
        list.setStatus(m_consoleRow, 110, QStringLiteral("登录时间"),
                       QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
        list.setStatus(m_consoleRow, 50, QStringLiteral("版本"), QString::number(m_clientDlfs));
        list.setStatus(m_consoleRow, 60, QStringLiteral("子版本"), QString::number(m_clientMode));
    } catch (...) {
        removeConsoleRow();
        throw;
    }
}

void TAdminThread::removeConsoleRow()
{
    if (m_consoleRow != 0) {
        m_context.sessions.removeRow(m_consoleRow);
        m_consoleRow = 0;
    }
}

void TAdminThread::HandleSetClientStatus()
{
    MessageReader &r = Request();
    const int16_t width = r.readInt16();
    const QString caption = r.readShortText();
    const QString text = r.readShortText();
    CheckAuthenticated();
    // The list's columns are shared by every session: one session may set
    // only a few, and the sessions of one user, logons again included, add
    // only as many columns, so they cannot use up the room of the others.
    const QString refusal = QStringLiteral("对不起，客户端状态最多%1项").arg(kMaxStatusColumns);
    const bool known = m_statusCaptions.contains(caption);
    if (!known && m_statusCaptions.size() >= kMaxStatusColumns)
        throw Exception(refusal);
    m_context.sessions.setStatus(m_consoleRow, width, caption, text, m_userId, kMaxStatusColumns, refusal);
    m_statusCaptions.insert(caption);
}

void TAdminThread::HandleChangePassword()
{
    MessageReader &r = Request();
    const int32_t user = r.readInt32();
    const QString oldPassword = r.readShortText();
    const QString newPassword = r.readShortText();
    // Other users' passwords are set by the supervisor (user 1) and by whoever
    // may set staff passwords; the supervisor's own only by himself. Everyone
    // confirms with his own current password.
    // Item 6 ("设置口令") of the staff module 181 lets one set staff passwords.
    if (user != m_userId && m_userId != 1 && (user == 1 || !HoldsRight(181, 6)))
        throw Exception(QStringLiteral("对不起，您只能更改自己的口令"));
    if (newPassword.size() < 4)
        throw Exception(QStringLiteral("对不起，您输入的密码不能少于4位"));
    if (newPassword.size() > 20)
        throw Exception(QStringLiteral("对不起，您输入的密码不能大于20位"));
    // A guess of one's own password here costs what a wrong logon costs:
    // an unattended session must not make guessing it cheaper.
    checkPassword(m_userId, oldPassword);
    if (!m_context.rightsLookup()->FindUser(user))
        throw Exception(QStringLiteral("对不起，操作员%1不存在").arg(user));
    // A branch's staff window lists its own staff alone: another company's
    // password, taken, would log it on as that person.
    if (user != m_userId && m_userId != 1) {
        const int32_t company = companyOf(m_userId);
        if (company != 0 && companyOf(user) != company)
            throw Exception(QStringLiteral("对不起，您是用分公司身份登录的，只能设置本公司人员的口令"));
    }
    passwords().SetHash(user, PasswordHash::hash(newPassword));
}

void TAdminThread::HandleCheckPassword()
{
    MessageReader &r = Request();
    const int32_t user = r.readInt32();
    const QString password = r.readShortText();
    // Nobody vouches for an operation without a password of his own: that
    // answers as a wrong password does. The reply tells whether he has left,
    // which the client refuses as it refuses a missing right.
    const auto [fired, hasPassword] = checkPassword(user, password, m_userId);
    if (!hasPassword)
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, kWrongUser);
    Reply().addByte(fired == QStringLiteral("是") ? 1 : 0);
}

} // namespace quendix
