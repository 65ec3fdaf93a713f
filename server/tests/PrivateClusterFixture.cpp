/*
 * Gives the tests of one program a shared database cluster and keeps them apart by schema. The
 * first call of PrivateCluster::instance() starts the engine, and the holder keeps it until a
 * global test environment stops it after the last test. SetUp() creates a schema named from a
 * counter and opens a connection that uses it; TearDown() drops that schema again.
 * CatalogueSchemaTest puts a second schema beside it and loads the catalogue there, so its set-up
 * runs after the base class's and its clean-up before.
 */
#include "server/tests/PrivateClusterFixture.h"

#include "server/catalogue/CatalogueFiles.h"
#include "server/catalogue/CatalogueLoader.h"

#include <QFile>
#include <QRandomGenerator>

#include <sys/stat.h>

namespace quendix::test {

namespace {

// Joins two 64-bit random numbers written in base 36. Each gives at most 13 characters, so the
// result has up to 26, all digits or lower-case letters, with nothing that would need quoting.
// Short numbers are not padded, so the length varies.
QString randomSecret()
{
    return QString::number(QRandomGenerator::system()->generate64(), 36)
        + QString::number(QRandomGenerator::system()->generate64(), 36);
}

struct ClusterHolder {
    std::unique_ptr<EngineTempDir> dir;
    std::unique_ptr<PrivateInstance> instance;
    // Once set, it is not cleared: later calls of PrivateCluster::instance() throw this text again
    // and make no new attempt.
    QString startError;
};

ClusterHolder &holder()
{
    // Built at the first call, so it does not depend on the order in which the globals of the
    // program are set up.
    static ClusterHolder h;
    return h;
}

// Stops the cluster after the last test, while the program is still whole.
class ClusterEnvironment final : public ::testing::Environment
{
public:
    void TearDown() override
    {
        ClusterHolder &h = holder();
        if (h.instance) {
            try {
                h.instance->StopEmbeddedSqlServer();
            } catch (const Exception &e) {
                // Reported as a failure and not passed on, so that the two resets below still run.
                ADD_FAILURE() << "stopping the test cluster: " << e.what();
            }
        }
        // The instance goes before the folder that its files are in.
        h.instance.reset();
        h.dir.reset();
    }
};

// The variable exists for its initialiser, which registers the environment before the tests run.
// GoogleTest owns the object and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

// Raised before use, so the first test gets t_1, the next t_2. Other test programs can use the
// same names, as each has its own cluster.
int g_schemaCounter = 0;

// The sessions' role without the test's schema, to create and drop it.
std::unique_ptr<DbConnection> ownerConnection()
{
    auto db = DbConnection::CreateDbConnection(DbTypePrivate(), PrivateCluster::instance().sessionSettings());
    db->Open();
    return db;
}

} // namespace

// QTemporaryDir replaces the XXXXXX with random characters, and deletes the folder with its
// contents when the object is destroyed.
EngineTempDir::EngineTempDir()
    : m_dir(QDir::tempPath() + QStringLiteral("/quendix-db-XXXXXX"))
{
    // QTemporaryDir makes it 0700; the engine account must get in.
    if (m_dir.isValid() && ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) != 0)
        m_dir.remove();
}

PrivateInstanceConfig TestInstanceConfig(const QString &folder)
{
    PrivateInstanceConfig c;
    c.programFolder = folder;
    c.adminPassword = randomSecret();
    c.sessionPassword = randomSecret();
    c.startTimeoutMs = 60000;
    // Throw-away clusters: flushing them to disk only costs time.
    c.syncToDisk = false;
    // The tests that need one set it; the others see the roles bare.
    c.tempFileLimitMiB = 0;
    return c;
}

// Returns the running instance, or starts it if there is none yet. A failed start is remembered,
// so the remaining tests fail at once and do not each wait for the start timeout again.
PrivateInstance &PrivateCluster::instance()
{
    ClusterHolder &h = holder();
    if (!h.startError.isEmpty())
        throw Exception(h.startError);
    if (!h.instance) {
        h.dir = std::make_unique<EngineTempDir>();
        if (!h.dir->isValid())
            throw Exception(h.startError = QStringLiteral("cannot create a temporary folder"));
        h.instance = std::make_unique<PrivateInstance>(TestInstanceConfig(h.dir->path() + QStringLiteral("/server")));
        try {
            h.instance->StartEmbeddedSqlServer();
        } catch (const Exception &e) {
            h.startError = e.message();
            // Without this, ClusterEnvironment::TearDown() would try to stop an engine that did
            // not start, and a later call could return it as running.
            h.instance.reset();
            throw;
        }
    }
    return *h.instance;
}

void PrivateClusterTest::SetUp()
{
    // A cluster that does not start throws here, which fails the test.
    const QString schema = QStringLiteral("t_%1").arg(++g_schemaCounter);
    ownerConnection()->ExecuteSql(QStringLiteral("CREATE SCHEMA ") + schema);
    // Set only once the schema exists. GoogleTest calls TearDown() even after SetUp() has thrown,
    // and an empty name tells it that there is nothing to drop.
    m_schema = schema;
    m_db = newConnection();
    m_db->Open();
}

void PrivateClusterTest::TearDown()
{
    if (m_schema.isEmpty())
        return;
    // The test's own session goes first: a transaction left open in it could hold locks that make
    // DROP SCHEMA wait.
    m_db.reset();
    ownerConnection()->ExecuteSql(QStringLiteral("DROP SCHEMA ") + m_schema + QStringLiteral(" CASCADE"));
    if (m_passwords) {
        m_passwords.reset();
        auto admin = PrivateCluster::instance().adminConnection(DbName());
        admin->Open();
        // IF EXISTS is needed because passwordStore() sets m_passwords before it calls Prepare(),
        // which may have failed before the schema was made.
        admin->ExecuteSql(QStringLiteral("DROP SCHEMA IF EXISTS ") + m_schema + QStringLiteral("_logon CASCADE"));
    }
}

std::shared_ptr<PasswordStore> PrivateClusterTest::passwordStore()
{
    if (!m_passwords) {
        m_passwords = std::make_shared<PasswordStore>(
            [] { return PrivateCluster::instance().adminConnection(DbName()); }, m_schema + QStringLiteral("_logon"));
        m_passwords->Prepare();
    }
    return m_passwords;
}

DbServerSettings PrivateClusterTest::settings() const
{
    DbServerSettings s = PrivateCluster::instance().sessionSettings();
    s.schema = m_schema;
    return s;
}

// The connection is not open yet; the caller has to call Open().
std::unique_ptr<DbConnection> PrivateClusterTest::newConnection() const
{
    return DbConnection::CreateDbConnection(DbTypePrivate(), settings());
}

void CatalogueSchemaTest::SetUp()
{
    PrivateClusterTest::SetUp();
    // For the schema t_1 this gives t_1_m. It is a separate schema and not part of t_1, so the
    // base class's DROP ... CASCADE does not reach it.
    m_catalogueSchema = schema() + QStringLiteral("_m");
    db().ExecuteSql(QStringLiteral("CREATE SCHEMA ") + m_catalogueSchema);
    m_system = newConnection();
    m_system->Open();
    CatalogueLoader(*m_system, m_catalogueSchema)
        .LoadCatalogue(CatalogueFiles::Read(CatalogueFiles::FindCatalogueFolder()));
}

void CatalogueSchemaTest::TearDown()
{
    // Null if SetUp() failed before this connection was made.
    if (m_system) {
        m_system->ExecuteSql(QStringLiteral("DROP SCHEMA ") + m_catalogueSchema + QStringLiteral(" CASCADE"));
        m_system.reset();
    }
    PrivateClusterTest::TearDown();
}

} // namespace quendix::test
