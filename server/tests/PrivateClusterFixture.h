#pragma once

#include "foundation/Exception.h"
#include "server/db/DbConnection.h"
#include "server/db/PasswordStore.h"
#include "server/db/PrivateInstance.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace quendix::test {

// A temporary folder the engine account can pass through (mode 0755), for
// tests that run a private instance of their own.
class EngineTempDir
{
public:
    EngineTempDir();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Settings of an instance in `folder` with passwords made up for this run.
PrivateInstanceConfig TestInstanceConfig(const QString &folder);

// The one private cluster of a test program: started by the first test that
// asks for it, with the server's own start code, and stopped when the
// program's tests end.
class PrivateCluster
{
public:
    static PrivateInstance &instance();
};

// Gives each test a schema of its own in qov_jxc (searched before public),
// dropped afterwards, and a connection of the sessions' role that uses it.
class PrivateClusterTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings of the private type with this test's schema.
    DbServerSettings settings() const;
    std::unique_ptr<DbConnection> newConnection() const;

    // A password store of this test's own, as the server keeps it (in a
    // schema of the cluster's superuser), made on first use and dropped
    // afterwards.
    std::shared_ptr<PasswordStore> passwordStore();

    DbConnection &db() { return *m_db; }
    const QString &schema() const { return m_schema; }

private:
    QString m_schema;
    std::unique_ptr<DbConnection> m_db;
    std::shared_ptr<PasswordStore> m_passwords;
};

// A schema beside the test's own holding the delivered catalogue, and a
// connection of the system's role to it.
class CatalogueSchemaTest : public PrivateClusterTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    DbConnection &system() { return *m_system; }
    const QString &catalogueSchema() const { return m_catalogueSchema; }

private:
    QString m_catalogueSchema;
    std::unique_ptr<DbConnection> m_system;
};

} // namespace quendix::test
