#pragma once

#include "client/core/ClientTransport.h"
#include "server/tests/TestServer.h"

#include <gtest/gtest.h>

namespace quendix::test {

// Logs the process transport on to the program's one test server as user 1
// before the first test and off after the last; a fixture registers it once.
class SharedServerConnection final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ConnectServer(QStringLiteral("127.0.0.1"), SharedTestServer().port(), 10, 1, 1, QString());
    }

    void TearDown() override { DisconnectServer(); }
};

} // namespace quendix::test
