#pragma once

#include <QString>

#include <cstdint>

namespace quendix {

// Requests about the server and this client's session.

int GET_SESSION_COUNT();
// The server's local date-time (days since 1899-12-30).
double GET_SERVER_TIME();
double GET_UTC_TIME();
// Whole seconds since the server started, -1 while it is stopped.
int GET_UPTIME();
// The server's memory in use, in MB x 10000.
int64_t GET_MEMORY();
// A cell of this client's row in the server's list of connections.
void SET_CLIENT_STATUS(int16_t Width, const QString &Caption, const QString &Text);
// Brings the user database in line with the catalogue; the report of changes.
QString SYNC_DATABASE();
int64_t GET_DATABASE_SIZE();
void SHRINK_LOG();
// Whether unscrambling A with the key B gives C.
bool CHECK_SCRAMBLED(const QString &A, const QString &B, const QString &C);
// The server checks OldPassword (the logged-on user's own) and stores the
// new one; a reconnect of the same user then logs on with it.
void CHANGE_PASSWORD(int32_t UserId, const QString &OldPassword, const QString &NewPassword);
// The server checks Password of UserId without a logon (a refusal arrives
// as the logon's error) and answers whether that user has left.
bool CHECK_PASSWORD(int32_t UserId, const QString &Password);
// Empties the business data in one transaction: Choice 0 every company's
// documents and balances, 1 those and the master data, 2 the documents and
// balances of the user's own company. Only from the server computer; the
// steps arrive through the transport's serverMessage hook.
void CLEAR_DATA(uint8_t Choice);

} // namespace quendix
