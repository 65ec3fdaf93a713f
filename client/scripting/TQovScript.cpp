/*
 * Runs script text in a private engine and turns the outcome into a bool, a stored error and,
 * unless the caller declines it, a shown message. Run evaluates the global script and then the
 * script's own source in one engine, after which Call and the event runner reach the functions
 * they defined. evaluate, EvaluateQuiet, Call and the event runner pair one start of the watchdog
 * with one check, which stops the clock and tells time-outs from errors. The global script is one
 * text for the whole process behind a mutex: LoadScript replaces it, and a script picks up the
 * current text when Run is called.
 */
#include "client/scripting/TQovScript.h"

#include "client/core/RequestFunctions.h"
#include "client/scripting/ScriptControlsEh.h"
#include "client/scripting/ScriptDataSet.h"
#include "client/scripting/ScriptLibrary.h"
#include "client/scripting/ScriptWatchdog.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QMutex>
#include <QMutexLocker>

namespace quendix {

namespace {

// Guards g_globalScript. GlobalScript returns a copy made under the lock, so callers hold no
// reference into the shared text.
QMutex g_globalLock;
QString g_globalScript;

const QString GlobalScriptName = QStringLiteral("GlobalScript");

// The line of the script Name where Error arose: an error thrown by a library
// function carries the library's own frame first, so the stack is searched
// for the script's frame ("function@name:line").
int ScriptLine(const QJSValue &Error, const QString &Name)
{
    const QString marker = u':' + Name + u':';
    for (const QString &frame : Error.property(QStringLiteral("stack")).toString().split(u'\n')) {
        // "name@file:<script name>:<line>"
        const qsizetype at = frame.indexOf(marker);
        if (at < 0 || !frame.left(at).endsWith(QStringLiteral("@file")))
            continue;
        bool ok = false;
        const int line = frame.mid(at + marker.size()).section(u':', 0, 0).toInt(&ok);
        if (ok)
            return line;
    }
    // Reached when no frame names the script. The error's own lineNumber is used then, and an
    // error without one gives 0.
    return Error.property(QStringLiteral("lineNumber")).toInt();
}

} // namespace

QString GlobalScript()
{
    const QMutexLocker lock(&g_globalLock);
    return g_globalScript;
}

void SetGlobalScript(const QString &Source)
{
    const QMutexLocker lock(&g_globalLock);
    g_globalScript = Source;
}

bool LoadScript()
{
    const QString failed = QStringLiteral("对不起，装入系统数据库缺省公式出错。") + QStringLiteral("错误原码：");
    // Cleared before the read, so a failed query or a faulty text leaves no earlier script in
    // force.
    SetGlobalScript(QString());
    QString source;
    try {
        source = GET_SQLFIELD(QStringLiteral("SELECT DefaultScript FROM master.userdatabase"),
                              QStringLiteral("DefaultScript"), 1, true)
                     .toString();
    } catch (const Exception &e) {
        ShowError(failed + e.message());
        return false;
    }
    if (source.trimmed().isEmpty())
        return true;
    // Checked in an engine of its own; only a script that runs is kept.
    QJSEngine engine;
    // This engine has no function library. Top-level statements of the global script therefore
    // cannot call library functions, while the bodies of its functions may name them, since such
    // names are looked up when the function is called.
    const QJSValue result = engine.evaluate(source, GlobalScriptName);
    if (result.isError()) {
        ShowError(failed + result.toString() + QStringLiteral("（第")
                  + QString::number(result.property(QStringLiteral("lineNumber")).toInt()) + QStringLiteral("行）"));
        return false;
    }
    SetGlobalScript(source);
    return true;
}

TQovScript::TQovScript(QString Name, QString Source, ScriptAccess Access)
    : m_name(std::move(Name))
    , m_source(std::move(Source))
    , m_engine(std::make_unique<QJSEngine>())
{
    m_engine->installExtensions(QJSEngine::ConsoleExtension);
    // The engine has to exist first: the watchdog and the library both keep working on it.
    m_watchdog = std::make_unique<ScriptWatchdog>(*m_engine);
    m_library = new ScriptLibrary(*m_engine, m_watchdog.get(), Access, m_engine.get());
    m_library->Install();
    // Handlers of menus and controls can come in long after Run has returned, so the runner starts
    // the clock for each of them and lets check show the error under the script's name.
    m_library->SetEventRunner([this](const QJSValue &Handler, const QJSValueList &Args) {
        m_lastError.clear();
        m_watchdog->Start(std::chrono::milliseconds(TimeLimit()));
        QJSValue handler = Handler;
        check(handler.call(Args), m_name);
    });
}

TQovScript::~TQovScript()
{
    // The watchdog's thread goes before the engine it watches.
    m_watchdog.reset();
}

void TQovScript::AddObject(const QString &Name, QObject *Object, const QStringList &Aliases)
{
    // Without this the engine could treat an object that has no parent as its own and delete it
    // during garbage collection, although the caller still uses it.
    QJSEngine::setObjectOwnership(Object, QJSEngine::CppOwnership);
    const QJSValue value = m_engine->newQObject(Object);
    m_engine->globalObject().setProperty(Name, value);
    for (const QString &alias : Aliases)
        m_engine->globalObject().setProperty(alias, value);
}

void TQovScript::AddControl(const QString &Name, QObject *Control, const QStringList &Aliases)
{
    AddObject(Name, ScriptControl(*m_engine, Control, m_library->EventRunner()), Aliases);
}

QJSValue TQovScript::ControlValue(QObject *Control)
{
    // Takes the same steps as AddControl, but hands the value to the caller instead of setting it
    // as a global.
    QObject *wrapper = ScriptControl(*m_engine, Control, m_library->EventRunner());
    QJSEngine::setObjectOwnership(wrapper, QJSEngine::CppOwnership);
    return m_engine->newQObject(wrapper);
}

void TQovScript::AddDataSet(const QString &Name, ClientDataSet &DataSet, const QStringList &Aliases)
{
    auto *wrapper = new ScriptDataSet(DataSet);
    // AddObject marks the wrapper as owned by C++, so the collector leaves it alone. Its parent,
    // the engine, is what frees it.
    wrapper->setParent(m_engine.get());
    AddObject(Name, wrapper, Aliases);
}

void TQovScript::AddPopupMenu(const QString &Name, QMenu &Menu, const QStringList &Aliases)
{
    auto *wrapper = new ScriptPopupMenu(Menu, m_library->EventRunner());
    wrapper->setParent(m_engine.get());
    AddObject(Name, wrapper, Aliases);
}

// A positive SetTimeLimit wins. Otherwise the setting is read anew on each call and turned from
// seconds into milliseconds, so "1.5" gives 1500; a text that is no number, zero or a negative
// value gives 30000.
int TQovScript::TimeLimit() const
{
    if (m_limitMs > 0)
        return m_limitMs;
    bool ok = false;
    const double seconds = GetRegValue(QStringLiteral("脚本运行时限"), 1).toDouble(&ok);
    return ok && seconds > 0 ? static_cast<int>(seconds * 1000) : 30000;
}

// Needs a Start before it, as it ends the run that Start began. The time-out is looked at before
// the error, because an interrupted evaluation returns an error value too, and its text would not
// mention the limit.
bool TQovScript::check(const QJSValue &Result, const QString &Name, bool ShowErrors)
{
    const bool interrupted = m_watchdog->Fired();
    m_watchdog->Stop();
    if (interrupted) {
        // Dividing by 1000.0 keeps the fraction: a limit of 300 ms reads as 0.3. The line, unit
        // and message of the last error are not touched on this path.
        m_lastError = QStringLiteral("脚本“") + Name + QStringLiteral("”运行超过")
            + QString::number(TimeLimit() / 1000.0) + QStringLiteral("秒，已被中止");
        if (ShowErrors)
            ShowError(m_lastError);
        return false;
    }
    if (!Result.isError())
        return true;
    const int line = ScriptLine(Result, Name);
    m_lastErrorLine = line;
    m_lastErrorUnit = Name;
    m_lastErrorMessage = Result.toString();
    m_lastError = QStringLiteral("脚本“") + Name + QStringLiteral("”第") + QString::number(line)
        + QStringLiteral("行出错：") + Result.toString();
    if (ShowErrors)
        ShowError(m_lastError);
    return false;
}

bool TQovScript::evaluate(const QString &Source, const QString &Name)
{
    m_watchdog->Start(std::chrono::milliseconds(TimeLimit()));
    const QJSValue result = m_engine->evaluate(Source, Name);
    return check(result, Name);
}

bool TQovScript::Run()
{
    m_lastError.clear();
    const QString global = GlobalScript();
    // After a failed global script the script's own source is not evaluated, since it may call
    // functions that were never defined.
    if (!global.trimmed().isEmpty() && !evaluate(global, GlobalScriptName))
        return false;
    m_ran = evaluate(m_source, m_name);
    return m_ran;
}

bool TQovScript::HasFunction(const QString &Function)
{
    // Functions of the global script live on the same global object once Run has evaluated it, so
    // they count as well.
    return m_engine->globalObject().property(Function).isCallable();
}

bool TQovScript::EvaluateQuiet(const QString &Source, const QString &Name)
{
    m_lastError.clear();
    // The parts are reset along with the text, because a time-out fills LastError alone and the
    // line must then read 0.
    m_lastErrorLine = 0;
    m_lastErrorUnit.clear();
    m_lastErrorMessage.clear();
    m_watchdog->Start(std::chrono::milliseconds(TimeLimit()));
    const QJSValue result = m_engine->evaluate(Source, Name);
    return check(result, Name, false);
}

bool TQovScript::Call(const QString &Function, const QJSValueList &Args, QJSValue *Result, bool ShowErrors)
{
    m_lastError.clear();
    m_lastErrorLine = 0;
    m_lastErrorUnit.clear();
    m_lastErrorMessage.clear();
    QJSValue function = m_engine->globalObject().property(Function);
    // Returns before the clock is started, so there is no run that check would have to end.
    if (!function.isCallable()) {
        m_lastError = QStringLiteral("脚本“") + m_name + QStringLiteral("”没有函数") + Function;
        if (ShowErrors)
            ShowError(m_lastError);
        return false;
    }
    m_watchdog->Start(std::chrono::milliseconds(TimeLimit()));
    const QJSValue value = function.call(Args);
    if (!check(value, m_name, ShowErrors))
        return false;
    // Written on success alone; after a failure the caller's value stays as it was.
    if (Result)
        *Result = value;
    return true;
}

} // namespace quendix
