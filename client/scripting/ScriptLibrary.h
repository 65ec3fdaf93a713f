#pragma once

#include "client/scripting/ScriptMenus.h"
#include "client/widgets/ScriptEditor.h"
#include "foundation/Variant.h"

#include <QJSValue>
#include <QObject>

#include <functional>
#include <vector>

class QJSEngine;

namespace quendix {

class ScriptWatchdog;

// A native function a higher layer adds to every script (the price
// routines of the client services, for example): it takes the script's
// arguments as Variants and answers one.
using ScriptNativeFunction = std::function<Variant(const std::vector<Variant> &Args)>;
// Registers Function under Name for engines created from now on; Info is
// its entry in the script editor's function list (the library's category
// when it names none).
void RegisterScriptFunction(const QString &Name, ScriptNativeFunction Function, ScriptFunctionInfo Info = {});

// What a script may do with the library. A script that others run (report
// formats, query scripts) runs under whoever opens it, so it may read but not
// write the database, run a document, write settings or open modules; its
// reads run in the server's read-only transaction, so a database function
// that writes fails there too. A query's scripts may also open other stored
// queries (module 2000 with a QueryId of 2000-2999), which read only as well.
enum class ScriptAccess { Full, ReadOnly, ReadOnlyOpensQueries };

// Whether Sql is one SELECT statement, the only SQL a read-only script may
// send; the statement's text is otherwise the server's to check.
bool IsReadOnlyQuery(const QString &Sql);

// The program's function library as one engine sees it: every function is
// a global of the script that calls the one dispatch routine with its name
// and arguments. VAR arguments are passed as objects with a "value"
// property ({value: ""}; Ref(x) makes one), written back after the call.
class ScriptLibrary final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptLibrary)
    // The failure of the last call, thrown by the caller's global.
    Q_PROPERTY(bool failed MEMBER m_failed)
    Q_PROPERTY(QString failure MEMBER m_failure)

public:
    ScriptLibrary(QJSEngine &Engine, ScriptWatchdog *Watchdog, ScriptAccess Access, QObject *parent);
    ~ScriptLibrary() override;

    // Defines the library's globals in the engine.
    void Install();

    // The dispatch routine the globals call.
    Q_INVOKABLE QJSValue call(const QString &Name, const QJSValue &Args);
    Q_INVOKABLE void clearFailure();

    // How the event handlers of the script's objects (menu items) run.
    void SetEventRunner(ScriptEventRunner Runner) { m_runner = std::move(Runner); }
    const ScriptEventRunner &EventRunner() const { return m_runner; }

    // The names of the library, as scripts spell them.
    static QStringList FunctionNames();

private:
    QJSValue dispatch(const QString &Name, const QJSValue &Args);
    void checkAccess(const QString &Name, const QJSValue &Args) const;

    QJSEngine &m_engine;
    ScriptWatchdog *m_watchdog;
    ScriptAccess m_access;
    ScriptEventRunner m_runner;
    bool m_failed = false;
    QString m_failure;
};

} // namespace quendix
