#pragma once

#include "client/scripting/ScriptLibrary.h"

#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QMenu;

namespace quendix {

class ClientDataSet;
class ScriptWatchdog;

// One script with an engine of its own: a window's script, a report's or a
// query's. It sees the program's function library and the global script's
// functions, plus the objects its owner adds. Errors are shown through the
// prompt service with the script's name and line; a run longer than the
// time limit is interrupted.
class TQovScript final
{
public:
    // Name: how messages name the script.
    TQovScript(QString Name, QString Source, ScriptAccess Access = ScriptAccess::Full);
    ~TQovScript();
    TQovScript(const TQovScript &) = delete;
    TQovScript &operator=(const TQovScript &) = delete;

    QJSEngine &Engine() { return *m_engine; }
    const QString &Name() const { return m_name; }

    // Makes Object known under Name and each alias (scripts are
    // case-sensitive, so callers give the spellings their scripts use).
    void AddObject(const QString &Name, QObject *Object, const QStringList &Aliases = {});
    // A control of the owner as scripts know its class: a grid as TDBGridEh,
    // an edit as TDBEditEh/TQOV_DBEditEh (ScriptControlsEh.h), anything
    // else as it is.
    void AddControl(const QString &Name, QObject *Control, const QStringList &Aliases = {});
    // Control as scripts see it (the wrapper AddControl would register).
    QJSValue ControlValue(QObject *Control);
    // A pop-up menu of the owner, not owned by the script.
    void AddPopupMenu(const QString &Name, QMenu &Menu, const QStringList &Aliases = {});
    // A dataset of the owner, not owned by the script.
    void AddDataSet(const QString &Name, ClientDataSet &DataSet, const QStringList &Aliases = {});

    // Runs the global script and then this one; false after an error, which
    // was shown (and is kept in LastError).
    bool Run();
    // Calls a function the script defined; false after an error (shown
    // unless ShowErrors is false).
    bool Call(const QString &Function, const QJSValueList &Args, QJSValue *Result = nullptr, bool ShowErrors = true);
    // Evaluates Source in this script's engine without showing errors.
    bool EvaluateQuiet(const QString &Source, const QString &Name);
    // Whether the script defines Function.
    bool HasFunction(const QString &Function);

    // The time limit of a run in milliseconds; by default the setting
    // "脚本运行时限" (seconds, section 1), else 30 seconds.
    void SetTimeLimit(int Milliseconds) { m_limitMs = Milliseconds; }
    int TimeLimit() const;
    const QString &LastError() const { return m_lastError; }
    // The last error's parts: its line (0 when none, as after a time-out),
    // the name it was evaluated under and the engine's message.
    int LastErrorLine() const { return m_lastErrorLine; }
    const QString &LastErrorUnit() const { return m_lastErrorUnit; }
    const QString &LastErrorMessage() const { return m_lastErrorMessage; }

private:
    bool evaluate(const QString &Source, const QString &Name);
    bool check(const QJSValue &Result, const QString &Name, bool ShowErrors = true);

    QString m_name;
    QString m_source;
    std::unique_ptr<QJSEngine> m_engine;
    std::unique_ptr<ScriptWatchdog> m_watchdog;
    ScriptLibrary *m_library = nullptr;
    bool m_ran = false;
    int m_limitMs = 0;
    QString m_lastError;
    int m_lastErrorLine = 0;
    QString m_lastErrorUnit;
    QString m_lastErrorMessage;
};

// The data module's script: the database's formula functions
// (USERDATABASE.DefaultScript), evaluated before every other script.
QString GlobalScript();
void SetGlobalScript(const QString &Source);
// Reads DefaultScript of the catalogue and checks it; a faulty script (or a
// failed read) shows "对不起，装入系统数据库缺省公式出错。错误原码：" and the
// error, and is not used. False then.
bool LoadScript();

} // namespace quendix
