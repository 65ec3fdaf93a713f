#pragma once

#include "server/QovServer.h"
#include "server/tests/PrivateClusterFixture.h"

#include <QCoreApplication>

#include <memory>

namespace quendix::test {

// The Qt application object a server test needs for queued calls; made
// once per test program.
QCoreApplication &TestApplication();

// Server settings in `folder`, listening on a free port, with passwords
// made up for this run.
ServerSettings TestServerSettings(const QString &folder);

// A whole server (private cluster, catalogue, company database) in a
// temporary folder, started on a free port. The first administrator (user 1)
// has no password.
class TestServer
{
public:
    TestServer();
    ~TestServer();

    QovServer &server() { return *m_server; }
    uint16_t port() const { return m_server->listeningPort(); }
    QString folder() const { return m_dir.path(); }

    // Runs one statement as the database's owner, past what the sessions
    // may do (rights, posted documents): for tests that set rows up or clear
    // them. On the test's own thread.
    void ExecuteAsOwner(const QString &sql);
    // The first value of a query run so.
    QString QueryAsOwner(const QString &sql);

private:
    DbConnection &owner();

    EngineTempDir m_dir;
    std::unique_ptr<QovServer> m_server;
    std::unique_ptr<DbConnection> m_owner;
};

// The one server of a test program: started by the first call, stopped when
// the program's tests end. Throws when it does not start.
TestServer &SharedTestServer();

} // namespace quendix::test
