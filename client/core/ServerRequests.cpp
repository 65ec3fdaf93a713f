/*
 * Asks the server about itself and this client's session, and has it carry out upkeep, each time
 * through one exchange whose reply is read as the type the command answers with. Arguments are
 * written in parameter order. Only the password change also alters something on this side, the
 * credentials the transport holds.
 */
#include "client/core/ServerRequests.h"

#include "client/core/ServerRequest.h"
#include "foundation/CommandCodes.h"

namespace quendix {

int GET_SESSION_COUNT()
{
    ServerRequest r(CMD_GET_SESSION_COUNT);
    return r.transact().readInt32();
}

double GET_SERVER_TIME()
{
    ServerRequest r(CMD_PUB_DATE);
    return r.transact().readDateTime();
}

double GET_UTC_TIME()
{
    ServerRequest r(CMD_GET_UTC_TIME);
    return r.transact().readDateTime();
}

int GET_UPTIME()
{
    ServerRequest r(CMD_GET_UPTIME);
    return r.transact().readInt32();
}

int64_t GET_MEMORY()
{
    ServerRequest r(CMD_GET_MEMORY);
    return r.transact().readInt64();
}

void SET_CLIENT_STATUS(int16_t Width, const QString &Caption, const QString &Text)
{
    ServerRequest r(CMD_SET_CLIENT_STATUS);
    MessageWriter &w = r.request();
    w.addInt16(Width);
    w.addShortText(Caption);
    w.addShortText(Text);
    r.transact();
}

QString SYNC_DATABASE()
{
    ServerRequest r(CMD_SYNC_DATABASE);
    return r.transact().readLongText();
}

int64_t GET_DATABASE_SIZE()
{
    ServerRequest r(CMD_GET_DATABASE_SIZE);
    return r.transact().readInt64();
}

void SHRINK_LOG()
{
    SimpleRequest(CMD_SHRINK_LOG);
}

bool CHECK_SCRAMBLED(const QString &A, const QString &B, const QString &C)
{
    ServerRequest r(CMD_CHECK_SCRAMBLED);
    MessageWriter &w = r.request();
    w.addShortText(A);
    w.addShortText(B);
    w.addShortText(C);
    return r.transact().readFlag();
}

void CHANGE_PASSWORD(int32_t UserId, const QString &OldPassword, const QString &NewPassword)
{
    ServerRequest r(CMD_CHANGE_PASSWORD);
    MessageWriter &w = r.request();
    w.addInt32(UserId);
    w.addShortText(OldPassword);
    w.addShortText(NewPassword);
    r.transact();
    // Not reached when transact throws, so a refused change leaves the held credentials alone.
    // With user 7 logged on, a change for user 7 replaces them, while one for user 9 does not, as
    // a reconnect still logs on as 7.
    if (r.transport().userId() == UserId)
        r.transport().setCredentials(UserId, NewPassword);
}

bool CHECK_PASSWORD(int32_t UserId, const QString &Password)
{
    ServerRequest r(CMD_CHECK_PASSWORD);
    MessageWriter &w = r.request();
    w.addInt32(UserId);
    w.addShortText(Password);
    // A refused password ends in an exception inside transact, so false here does not mean a wrong
    // password.
    return r.transact().readFlag();
}

void CLEAR_DATA(uint8_t Choice)
{
    ServerRequest r(CMD_CLEAR_DATA);
    r.request().addByte(Choice);
    r.transact();
}

} // namespace quendix
