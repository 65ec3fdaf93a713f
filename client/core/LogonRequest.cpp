/*
 * Performs the logon exchange on a transport and gives access to the connection data it yields.
 * LOGIN() sends the client's identity and the user's credentials, reads the server's description
 * of itself and its database, and stores that in the transport, where GetConnectionData() finds
 * it. The fields are written and read by position, so their order is part of the protocol.
 */
#include "client/core/LogonRequest.h"

#include "client/core/SessionValues.h"
#include "foundation/CommandCodes.h"

#include <QSysInfo>

#include <unistd.h>

namespace quendix {

namespace {
constexpr uint8_t kClientKind = 1;
constexpr qsizetype kComputerNameChars = 16;
} // namespace

QString LogonComputerName()
{
    return QSysInfo::machineHostName().left(kComputerNameChars);
}

void LOGIN(ClientTransport &transport, uint8_t reopenDatabases)
{
    try {
        const ClientTransport::Endpoint ep = transport.endpoint();
        const SessionValues session = Session();
        // Filled locally and stored under the lock only after the whole reply was read, so a
        // failed logon leaves no half-filled connection data behind.
        ConnectionData data;
        {
            ClientTransport::Exchange exchange(transport, CMD_LOGIN);
            MessageWriter &w = exchange.request();
            w.addByte(kClientKind);
            w.addInt32(static_cast<int32_t>(::getpid()));
            w.addByte(session.PUB_Dlfs);
            w.addByte(session.ClientMode);
            w.addShortText(LogonComputerName());
            w.addShortText(ep.host);
            w.addByte(reopenDatabases);
            w.addInt32(ep.userId);
            w.addShortText(ep.password);
            MessageReader &r = exchange.transact();
            data.serverVersion = r.readInt16();
            data.databaseType = r.readShortText();
            data.databaseName = r.readShortText();
            data.catalogueVersion = r.readUInt16();
            data.databaseVersion = r.readUInt16();
        }
        std::lock_guard lock(transport.m_stateLock);
        transport.m_connection = data;
    } catch (...) {
        // A refused logon must not leave the socket connected; the bare throw then passes on the
        // original error with its type.
        transport.DisconnectServer();
        throw;
    }
}

ConnectionData GetConnectionData()
{
    return CurrentTransport().connectionData();
}

QString LoginDbType()
{
    return GetConnectionData().databaseType;
}

QString LoginDbName()
{
    return GetConnectionData().databaseName;
}

} // namespace quendix
