/*
 * Prepares a request on the current transport. The transport member is initialised before the
 * exchange, so a failed connection check throws before any exchange is opened.
 */
#include "client/core/ServerRequest.h"

namespace quendix {

ClientTransport &ServerRequest::connectedTransport()
{
    ClientTransport &transport = CurrentTransport();
    if (!transport.EnsureConnected())
        throw Exception(NotConnectedText());
    return transport;
}

ServerRequest::ServerRequest(uint16_t code)
    : m_transport(connectedTransport())
    , m_exchange(m_transport, code)
{
}

void SimpleRequest(uint16_t code)
{
    ServerRequest r(code);
    r.transact();
}

} // namespace quendix
