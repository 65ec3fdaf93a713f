/*
 * Runs the shell tool tests under one QApplication, against the port of the shared test server.
 */
#include "client/shell/tests/ShellToolsFixture.h"

#include "server/tests/TestServer.h"

#include <QApplication>

#include <gtest/gtest.h>


namespace quendix::test {

int SharedServerPort()
{
    return SharedTestServer().port();
}

} // namespace quendix::test

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
