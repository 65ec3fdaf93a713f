// Logon, session, server and database-information commands.
#include "foundation/CommandCodes.h"
#include "foundation/DateTime.h"
#include "foundation/TextScrambler.h"
#include "server/commands/CommandTable.h"
#include "server/commands/TAdminThread.h"
#include "server/util/ServerRoutines.h"

namespace quendix {

namespace {

// The gate is Open, so this runs before a user is known, on a request that RequestLimits holds to
// 8192 bytes.
void login(TAdminThread &s)
{
    s.HandleLogin();
}

void setClientStatus(TAdminThread &s)
{
    s.HandleSetClientStatus();
}

void changePassword(TAdminThread &s)
{
    s.HandleChangePassword();
}

void checkPassword(TAdminThread &s)
{
    s.HandleCheckPassword();
}

void startServer(TAdminThread &s)
{
    // A session lives only while the server runs, where the start does
    // nothing: asked now, it would run after a stop already asked for or
    // under way and start the server again.
    if (s.Context().stopped() && s.Context().requestStart)
        s.Context().requestStart();
}

void stopServer(TAdminThread &s)
{
    // Comes before requestStop, so that a refusal thrown here leaves the server running.
    s.CheckSupervisor(QStringLiteral("对不起，只有系统管理员才能停止程序服务器"));
    // The stop ends every session, this one too, and sends no reply.
    if (s.Context().requestStop)
        s.Context().requestStop();
    s.CloseConnection();
}

void uptime(TAdminThread &s)
{
    s.Reply().addInt32(s.Context().uptimeSeconds());
}

void memory(TAdminThread &s)
{
    s.Reply().addInt64(ProcessMemoryFigure());
}

void sessionCount(TAdminThread &s)
{
    // Counts the rows of the context's session table, not the threads ServerListener holds.
    s.Reply().addInt32(s.Context().sessions.rowCount());
}

void localDate(TAdminThread &s)
{
    s.Reply().addDateTime(DateTimeValue::fromQDateTime(QDateTime::currentDateTime()));
}

void utcDate(TAdminThread &s)
{
    s.Reply().addDateTime(DateTimeValue::fromQDateTime(QDateTime::currentDateTimeUtc()));
}

void startTransaction(TAdminThread &s)
{
    // The transaction outlives this request: watchTransaction finds it open after the handler and
    // sets the idle and life deadlines. With a life of 60 seconds it is due 60 seconds after this
    // request began, however many requests follow.
    s.UserDb().StartDbTransaction();
}

void commit(TAdminThread &s)
{
    // A commit can make changed rights visible, so after it dispatch raises rightsGeneration for a
    // RightsAdmin session, even when the commit throws; other sessions then choose their login
    // anew at their next request.
    s.UserDb().CommitDbTransaction();
}

void rollback(TAdminThread &s)
{
    s.UserDb().RollbackDbTransaction();
}

// The count goes first, so the reader knows how many texts follow: two names give 2 and then both,
// an empty list just 0.
void addNames(TAdminThread &s, const QStringList &names)
{
    s.Reply().addInt32(static_cast<int32_t>(names.size()));
    for (const QString &n : names)
        s.Reply().addShortText(n);
}

void tableNames(TAdminThread &s)
{
    addNames(s, s.UserDb().ListTables());
}

void databases(TAdminThread &s)
{
    addNames(s, s.UserDb().ListDatabases());
}

void databaseSize(TAdminThread &s)
{
    s.Reply().addInt64(s.UserDb().GetDatabaseSize());
}

void shrinkLog(TAdminThread &s)
{
    // Rewrites every table as the owner: the maintenance window's work.
    s.CheckRight(CommandRights::kMaintenanceModule, CommandRights::kOpenItem,
                 QStringLiteral("对不起，您没有数据库维护的权限"));
    // The owner's connection opens on first use and is not bound by the session's own login, so
    // the right has to be checked before it.
    s.OwnerUserDb().ShrinkDatabaseLog(s.Context().databaseName);
}

void checkScrambled(TAdminThread &s)
{
    // Each text is read in a statement of its own, because C++ leaves the order of evaluating call
    // arguments open and the reads must follow the message.
    MessageReader &r = s.Request();
    const QString a = r.readShortText();
    const QString key = r.readShortText();
    const QString c = r.readShortText();
    s.Reply().addByte(ScrambleText(a, key, false) == c ? 1 : 0);
}

} // namespace

std::vector<CommandEntry> SessionCommands()
{
    using G = CommandGate;
    // dispatch checks the gate before the handler runs. LoggedOn suits handlers that need no
    // database; those using UserDb need an Authenticated gate, which refuses a logon that opened
    // none. AuthenticatedNoItems differs only before logon: it answers with the status
    // ERR_NOT_LOGGED_ON instead of an error reply.
    return {
        {CMD_LOGIN, G::Open, login},
        {CMD_SET_CLIENT_STATUS, G::LoggedOn, setClientStatus},
        {CMD_CHANGE_PASSWORD, G::Authenticated, changePassword},
        {CMD_CHECK_PASSWORD, G::Authenticated, checkPassword},
        {CMD_START_SERVER, G::AuthenticatedNoItems, startServer},
        {CMD_STOP_SERVER, G::Authenticated, stopServer},
        {CMD_GET_UPTIME, G::LoggedOn, uptime},
        {CMD_GET_MEMORY, G::LoggedOn, memory},
        {CMD_GET_SESSION_COUNT, G::LoggedOn, sessionCount},
        {CMD_PUB_DATE, G::LoggedOn, localDate},
        {CMD_GET_UTC_TIME, G::LoggedOn, utcDate},
        {CMD_START_TRANSACTION, G::Authenticated, startTransaction},
        {CMD_COMMIT, G::Authenticated, commit},
        {CMD_ROLLBACK, G::Authenticated, rollback},
        {CMD_GET_TABLENAMES, G::Authenticated, tableNames},
        {CMD_GET_DATABASES, G::AuthenticatedNoItems, databases},
        {CMD_GET_DATABASE_SIZE, G::Authenticated, databaseSize},
        {CMD_SHRINK_LOG, G::Authenticated, shrinkLog},
        {CMD_CHECK_SCRAMBLED, G::Authenticated, checkScrambled},
    };
}

} // namespace quendix
