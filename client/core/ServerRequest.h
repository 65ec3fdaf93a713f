#pragma once

#include "client/core/ClientTransport.h"

namespace quendix {

// The shape of every request function: the connection is checked (and
// restored) first, then one locked exchange on the current transport.
class ServerRequest
{
public:
    explicit ServerRequest(uint16_t code);

    MessageWriter &request() { return m_exchange.request(); }
    MessageReader &transact() { return m_exchange.transact(); }
    ClientTransport &transport() { return m_transport; }

private:
    static ClientTransport &connectedTransport();

    ClientTransport &m_transport;
    ClientTransport::Exchange m_exchange;
};

// A request without items and with an empty reply.
void SimpleRequest(uint16_t code);

} // namespace quendix
