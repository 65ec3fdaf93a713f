#include "server/commands/TAdminThread.h"

#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "foundation/CommandCodes.h"
#include "server/commands/CommandTable.h"
#include "server/util/PasswordHash.h"
#include "server/util/ServerRoutines.h"

#include <QDateTime>
#include <QLocale>

namespace quendix {

namespace {

const QString kNotConnected = QStringLiteral("对不起，服务器连接没有建立");
const QString kWrongUser = QStringLiteral("操作员或密码错误");

} // namespace

TAdminThread::TAdminThread(std::unique_ptr<ClientSocket> socket, ServerContext &context)
    : TBaseThread(std::move(socket), context.framing)
    , m_context(context)
{
}

TAdminThread::~TAdminThread() = default;

void TAdminThread::StartSession()
{
    TBaseThread::StartSession();
    m_consoleRow = 0;
    m_logonState = -1;
    std::lock_guard<std::mutex> lock(m_connectionsLock);
    m_userDb = DbConnection::CreateDbConnection(m_context.databaseType, m_context.dbSettings);
    if (m_context.databaseType != DbTypePrivate())
        m_systemDb = DbConnection::CreateDbConnection(DbTypePrivate(), m_context.dbSettings);
}

void TAdminThread::EndSession()
{
    TBaseThread::EndSession();
    m_context.writeLog(QStringLiteral("断开连接[") + peerAddress() + u']');
    removeConsoleRow();
    m_logonState = -1;
    m_userId = 0;
    {
        std::lock_guard<std::mutex> lock(m_connectionsLock);
        m_systemDb.reset();
        m_userDb.reset();
    }
    if (m_holdsSessionSlot) {
        m_context.releaseSessionSlot();
        m_holdsSessionSlot = false;
    }
}

void TAdminThread::CancelStatements()
{
    std::lock_guard<std::mutex> lock(m_connectionsLock);
    for (DbConnection *c : {m_userDb.get(), m_systemDb.get()}) {
        if (c)
            c->CancelRunningStatement();
    }
}

void TAdminThread::WriteLog(const QString &line)
{
    m_context.writeLog(line);
}

DbConnection &TAdminThread::UserDb()
{
    return *m_userDb;
}

DbConnection &TAdminThread::SystemDb()
{
    return m_systemDb ? *m_systemDb : *m_userDb;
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
    if (!authenticated())
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, StandardErrorText(ERR_SECURITY_CHECK));
}

void TAdminThread::DispatchCommand(uint16_t code)
{
    SetStatus(0);
    const CommandEntry *entry = FindCommand(code);
    if (!entry) {
        SendUnknownCommandReply();
        return;
    }
    try {
        switch (entry->gate) {
        case CommandGate::Open:
            break;
        case CommandGate::AuthenticatedNoItems:
            if (!loggedOn()) {
                SetStatus(ERR_NOT_LOGGED_ON);
                return;
            }
            [[fallthrough]];
        case CommandGate::Authenticated:
            CheckAuthenticated();
            break;
        case CommandGate::AuthenticatedAfterItem:
            break;
        case CommandGate::LoggedOn:
            if (!loggedOn())
                throw Exception(kNotConnected);
            break;
        }
        entry->handler(*this);
    } catch (const Exception &e) {
        SendErrorReply(e);
    }
}

void TAdminThread::HandleLogin()
{
    if (m_context.stopped())
        throw Exception(QStringLiteral("程序服务器没有启动"));
    MessageReader &r = Request();
    r.readByte();  // client kind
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

    // A new logon replaces the session's earlier one, never adds to it.
    removeConsoleRow();
    m_logonState = -1;
    m_userId = 0;

    if (connect) {
        // Each logged-on session holds engine connections: past the limit
        // the engine would refuse with its own words.
        if (!m_holdsSessionSlot) {
            if (!m_context.takeSessionSlot())
                throw Exception(QStringLiteral("对不起，程序服务器的连接数已经达到上限（%1个），请稍后再登录")
                                    .arg(m_context.sessionLimit.load()));
            m_holdsSessionSlot = true;
        }
        ConnectSessionDatabases(m_userDb.get(), m_systemDb ? m_systemDb.get() : m_userDb.get());
        authenticate(user, password);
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

void TAdminThread::authenticate(int32_t user, const QString &password)
{
    if (user == 0)
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, kWrongUser);
    const DbResult rows = m_userDb->Query(QStringLiteral("SELECT PASSWD, ISFIRED FROM USERS WHERE USERID=$1"), {Variant(user)});
    if (rows.rowCount() == 0 || !PasswordHash::verify(rows.value(0, 0).toString(), password))
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, kWrongUser);
    // Only after the right password does a user learn that he has left.
    if (rows.value(0, 1).toString().trimmed() == QStringLiteral("是"))
        throw Exception(QStringLiteral("这个操作员已经离职"));
    m_userId = user;
}

bool TAdminThread::maySetStaffPasswords()
{
    // Item 6 ("设置口令") of the staff module 181, held by the user whose
    // rights this one inherits (RIGHTNO, when that user exists), else by
    // himself.
    const DbResult r = m_userDb->Query(
        QStringLiteral("SELECT 1 FROM RIGHTSITM WHERE ID = 181 AND ITEM_ID = 6 AND USERID ="
                       " (SELECT COALESCE((SELECT o.USERID FROM USERS o WHERE o.USERID = u.RIGHTNO AND u.RIGHTNO <> 0),"
                       " u.USERID) FROM USERS u WHERE u.USERID = $1)"),
        {Variant(m_userId)});
    return r.rowCount() > 0;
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
    m_context.sessions.setStatus(m_consoleRow, width, caption, text);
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
    if (user != m_userId && m_userId != 1 && (user == 1 || !maySetStaffPasswords()))
        throw Exception(QStringLiteral("对不起，您只能更改自己的口令"));
    if (newPassword.size() < 4)
        throw Exception(QStringLiteral("对不起，您输入的密码不能少于4位"));
    if (newPassword.size() > 20)
        throw Exception(QStringLiteral("对不起，您输入的密码不能大于20位"));
    const DbResult own = m_userDb->Query(QStringLiteral("SELECT PASSWD FROM USERS WHERE USERID=$1"), {Variant(m_userId)});
    if (own.rowCount() == 0 || !PasswordHash::verify(own.value(0, 0).toString(), oldPassword))
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, kWrongUser);
    m_userDb->ExecuteSql(QStringLiteral("UPDATE USERS SET PASSWD=$1 WHERE USERID=$2"),
                         {Variant(PasswordHash::hash(newPassword)), Variant(user)});
}

} // namespace quendix
