/*
 * Gives each test a fake server and a transport made current, so that request functions called
 * without a transport reach that server. A test calls connect() itself, once its handlers are set.
 */
#pragma once

#include "client/core/ClientTransport.h"
#include "client/core/tests/FakeTransportServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace quendix::test {

// A transport of the test's own, made current, and a fake server for it.
class TransportFixture : public ::testing::Test
{
protected:
    void connect(int32_t user = 7, const QString &password = QStringLiteral("secret"))
    {
        transport.ConnectServer(QStringLiteral("127.0.0.1"), server.port(), 10, 1, user, password);
    }

    // Asks every 10 ms and returns false once the limit has passed.
    template<typename Pred>
    static bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Members are destroyed in reverse order, so the server outlives the transport connected to
    // it.
    FakeTransportServer server;
    ClientTransport transport;
    ScopedCurrentTransport current{transport};
};

} // namespace quendix::test
