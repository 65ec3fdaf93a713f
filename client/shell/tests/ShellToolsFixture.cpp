/*
 * Gives the shell tool tests the port of the shared server.
 */
#include "client/shell/tests/ShellToolsFixture.h"

#include "server/tests/TestServer.h"

#include <gtest/gtest.h>

namespace quendix::test {

int SharedServerPort()
{
    return SharedTestServer().port();
}

} // namespace quendix::test
