#pragma once

#include "client/core/ClientTransport.h"

#include <cstdint>

namespace quendix {

// The logon exchange that ConnectServer runs right after the socket opened:
// who the client is, the user and password for the server to check, and the
// server's answer stored as the transport's connection data. Any failure
// disconnects and passes the error on unchanged (a refused user or password
// has ErrorCode ERR_SECURITY_CHECK).
void LOGIN(ClientTransport &transport, uint8_t reopenDatabases);

// The connection data of the current transport.
ConnectionData GetConnectionData();
// Its database type (the argument of VarToSqlVar) and database name.
QString LoginDbType();
QString LoginDbName();

// The machine's name as the logon sends it: at most 16 characters.
QString LogonComputerName();

} // namespace quendix
