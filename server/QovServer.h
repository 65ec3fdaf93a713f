#pragma once

#include "server/ServerSettings.h"
#include "server/sessions/ServerContext.h"

#include <QMutex>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>

namespace quendix {

class CatalogueFiles;
class DbConnection;
class PrivateInstance;
class ServerListener;
class ServerLog;

// What the start and stop sequences ask of the operator; absent without a
// console.
class ServerOperator
{
public:
    virtual ~ServerOperator() = default;
    virtual bool confirm(const QString &question) = 0;
    virtual void showError(const QString &message) = 0;
    // Creates the company database with the first administrator's
    // password; throws when the creation fails.
    using CreateDatabase = std::function<void(const QString &password)>;
    // No company database exists yet: asks for the first administrator's
    // password and runs `create` with it, again after a failure, until it
    // succeeds (true) or the operator gives up (false). Without a console
    // the database is created at once with no password, and the first
    // login makes the user set one.
    virtual bool createDatabase(const CreateDatabase &create)
    {
        create(QString());
        return true;
    }
    // A step of the creation ("正在创建表..."), while `create` runs.
    virtual void creationStep(const QString &step) { (void)step; }
};

// The application server: settings, log, private cluster, databases and the
// listener, started and stopped as one. Start and stop run on the thread
// that owns this object (the main thread); clients' requests for them are
// queued to it.
class QovServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QovServer)

public:
    explicit QovServer(ServerSettings settings, QObject *parent = nullptr);
    ~QovServer() override;

    // Opens the log (the old one kept as .LGB). Throws when it cannot.
    void InitServer();
    // The start sequence; true when the server runs afterwards.
    bool StartServer(bool interactive);
    // The stop sequence; true when the server is stopped afterwards.
    bool StopServer(bool interactive);

    bool stopped() const { return m_context.stopped(); }
    QString lastError() const;
    ServerContext &context() { return m_context; }
    const ServerSettings &settings() const { return m_settings; }
    uint16_t listeningPort() const;
    bool listening() const;
    void setOperator(ServerOperator *op) { m_operator = op; }
    // Where each start reads the database and folder settings again, so
    // that what the settings windows saved applies at the next start.
    void setSettingsSource(std::function<ServerSettings()> source) { m_settingsSource = std::move(source); }

    void WriteLog(const QString &text);

    // The catalogue folder the starts read; empty: the installed one.
    void setCatalogueFolder(const QString &folder) { m_catalogueFolder = folder; }
    // True once the engine failed under the running server (it ended and
    // could not be restarted, or it had ended when the server stopped).
    bool engineFailed() const { return m_engineFailed; }

    // The stop's time budget: sessions get `stopGraceMs` to end, then their
    // statements are cancelled; the engine gets `engineStopMs`.
    static constexpr int stopGraceMs = 1500;
    static constexpr int cancelWaitMs = 1500;
    static constexpr int engineStopMs = 5000;

Q_SIGNALS:
    void stateChanged();
    // The engine ended and could not be started again; the server has
    // stopped.
    void engineLost(const QString &message);

private:
    void openDatabases(bool interactive);
    // An external server's owner that is a superuser, or that could not
    // take from the sessions what ProvideSessionRoles takes: the log says so.
    void warnOfExternalPowers(DbConnection &external);
    void upgradeCatalogue(DbConnection &system, const CatalogueFiles &files);
    void syncUserDatabase(DbConnection &user, DbConnection &system, int from, int to);
    void applySettings();
    void watchEngine();

    ServerSettings m_settings;
    ServerContext m_context;
    std::unique_ptr<ServerLog> m_log;
    std::unique_ptr<PrivateInstance> m_instance;
    std::unique_ptr<ServerListener> m_listener;
    ServerOperator *m_operator = nullptr;
    std::function<ServerSettings()> m_settingsSource;
    QString m_catalogueFolder;
    QTimer m_engineWatch;
    bool m_engineFailed = false;
    mutable QMutex m_errorLock;
    QString m_lastError;
};

} // namespace quendix
