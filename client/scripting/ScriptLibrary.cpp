#include "client/scripting/ScriptLibrary.h"

#include "client/core/DataSetRequests.h"
#include "client/core/PresetPrices.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/scripting/ScriptConditions.h"
#include "client/scripting/ScriptDataSet.h"
#include "client/scripting/ScriptValues.h"
#include "client/scripting/ScriptWatchdog.h"
#include "client/widgets/ModuleRights.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/StringObjectList.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/TFRM_SELECT_GROUP.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "client/widgets/TFRM_XZFL.h"
#include "client/widgets/TPickCustDlg.h"
#include "client/widgets/TPickNoForm.h"
#include "client/widgets/TSELECT_ID_FRM.h"
#include "client/widgets/TSELECT_Wldw_FRM.h"
#include "foundation/NumberRoutines.h"
#include "foundation/SettingsFile.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QJSEngine>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>

namespace quendix {

namespace {

QMutex g_extensionsLock;
QMap<QString, ScriptNativeFunction> &extensions()
{
    static QMap<QString, ScriptNativeFunction> map;
    return map;
}

// The library's names; each is also reachable in upper case, the way the
// case-blind scripts of old spelled them.
const char *const Names[] = {
    "PUB_CORPNO",      "PUB_UserId",     "PUB_EXEPATH",    "PUB_Dlfs",          "WRITEVALUE",
    "GET_SQLFIELD",    "GETVALUE",       "GETVALUE_IS",    "OPEN_DATASET",      "GETVALUE_LIST",
    "EXECSQL",         "PUB_DATE",       "SHOW_SELECT_ID", "SHOW_SELECT_GROUP", "SELECT_Corp",
    "SELECT_SPFL",     "SELECT_GYSFL",   "SELECT_KHFL",    "SELECT_Person",     "Show_CustSELECT",
    "GetCargoID",      "SelectWldwCust", "SelectWldwKesh", "GetSTRList",        "GET_HASQX",
    "GET_SELECT_LIST", "FindQovForm",    "DJEXEC",         "GET_DJBH",          "GET_YDJ",
    "GetRegValue",     "WriteRegValue",  "GET_LIKE_VALUE", "GET_NUBER_VALUE",   "cvt",
    "ShowMessage",     "MessageDlg",     "InputBox",       "TClientDataSet",    "TMenuItem",
    "TPopupMenu",
};

QJSValue arg(const QJSValue &args, int i)
{
    return args.property(static_cast<quint32>(i));
}

int argCount(const QJSValue &args)
{
    return args.property(QStringLiteral("length")).toInt();
}

QString text(const QJSValue &args, int i)
{
    const QJSValue v = arg(args, i);
    return v.isUndefined() || v.isNull() ? QString() : v.toString();
}

int integer(const QJSValue &args, int i, int fallback = 0)
{
    const QJSValue v = arg(args, i);
    return v.isUndefined() ? fallback : v.toInt();
}

bool flag(const QJSValue &args, int i)
{
    return arg(args, i).toBool();
}

// The in-value of a VAR argument.
QJSValue refValue(const QJSValue &args, int i)
{
    const QJSValue v = arg(args, i);
    if (v.isObject() && !v.isArray() && v.hasProperty(QStringLiteral("value")))
        return v.property(QStringLiteral("value"));
    return v;
}

void setRef(const QJSValue &args, int i, const QJSValue &value)
{
    QJSValue v = arg(args, i);
    if (v.isObject() && !v.isArray() && !v.isQObject())
        v.setProperty(QStringLiteral("value"), value);
}

ClientDataSet *dataSetOf(const QJSValue &v)
{
    auto *wrapper = qobject_cast<ScriptDataSet *>(v.toQObject());
    return wrapper ? &wrapper->DataSet() : nullptr;
}

// Functions that change something beyond the script: the database, a
// document, the settings, or a module run with its own writes.
const char *const WritingNames[] = {"WRITEVALUE", "EXECSQL", "DJEXEC", "GET_DJBH", "WriteRegValue", "__Execute"};

// The query window, which opens the stored queries.
constexpr int StoredQueryModule = 2000;

// Functions whose first argument is SQL sent as it is.
const char *const QueryNames[] = {"GET_SQLFIELD", "OPEN_DATASET"};

// Sql without its comments and string literals' contents, so that a
// semicolon or keyword inside either does not count.
QString sqlSkeleton(const QString &Sql)
{
    QString out;
    for (qsizetype i = 0; i < Sql.size(); ++i) {
        const QChar c = Sql[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = Sql.indexOf(c, i + 1);
            if (end < 0)
                return QStringLiteral(";"); // unterminated: never a single statement
            out += u' ';
            i = end;
        } else if (c == u'-' && i + 1 < Sql.size() && Sql[i + 1] == u'-') {
            const qsizetype end = Sql.indexOf(u'\n', i);
            out += u' ';
            i = end < 0 ? Sql.size() : end;
        } else if (c == u'/' && i + 1 < Sql.size() && Sql[i + 1] == u'*') {
            const qsizetype end = Sql.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                return QStringLiteral(";");
            out += u' ';
            i = end + 1;
        } else {
            out += c;
        }
    }
    return out;
}

// Whether a module run opens a stored query, as the menu opens one: the
// query window with a QueryId of 2000-2999 (the first one counts, as there).
bool opensStoredQuery(int Module, const QStringList &Params)
{
    if (Module != StoredQueryModule)
        return false;
    for (const QString &p : Params) {
        const qsizetype eq = p.indexOf(u'=');
        if (eq > 0 && p.left(eq).trimmed().compare(QLatin1String("QueryId"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int number = p.mid(eq + 1).trimmed().toInt(&ok);
            return ok && number >= 2000 && number <= 2999;
        }
    }
    return false;
}

// One page of Sql as OPEN_DATASET pages it (0 is page 1, -1 every row),
// for the read-only request, which reads every row it is given.
QString pageSql(const QString &Sql, int Page)
{
    if (Page < 0)
        return Sql;
    QString body = Sql.trimmed();
    while (body.endsWith(u';'))
        body = body.chopped(1).trimmed();
    const qint64 offset = qint64(std::max(Page, 1) - 1) * RowsPerPage;
    // The line break keeps a trailing "--" comment from hiding the bracket.
    return QStringLiteral("SELECT * FROM (") + body
        + QStringLiteral("\n) q LIMIT %1 OFFSET %2").arg(RowsPerPage).arg(offset);
}

} // namespace

bool IsReadOnlyQuery(const QString &Sql)
{
    QString s = sqlSkeleton(Sql).trimmed();
    if (s.endsWith(u';'))
        s.chop(1);
    if (s.contains(u';'))
        return false;
    static const QRegularExpression select(QStringLiteral("^select\\b"), QRegularExpression::CaseInsensitiveOption);
    // SELECT ... INTO creates a table.
    static const QRegularExpression into(QStringLiteral("\\binto\\b"), QRegularExpression::CaseInsensitiveOption);
    return select.match(s).hasMatch() && !into.match(s).hasMatch();
}

void ScriptLibrary::checkAccess(const QString &Name, const QJSValue &Args) const
{
    if (m_access == ScriptAccess::Full)
        return;
    if (Name == QLatin1String("__Execute") && m_access == ScriptAccess::ReadOnlyOpensQueries) {
        if (!opensStoredQuery(integer(Args, 0), ToStringList(arg(Args, 1))))
            throw Exception(QStringLiteral("查询的脚本只能打开编号在2000到2999之间的查询"));
        return;
    }
    for (const char *n : WritingNames) {
        if (Name == QLatin1String(n))
            throw Exception(QStringLiteral("报表和查询的脚本只能读取数据,不能调用")
                            + (Name == QLatin1String("__Execute") ? QStringLiteral("FindQovForm(..).Execute") : Name));
    }
    for (const char *n : QueryNames) {
        const int sqlArg = Name == QLatin1String("OPEN_DATASET") ? 1 : 0;
        if (Name == QLatin1String(n) && !IsReadOnlyQuery(text(Args, sqlArg)))
            throw Exception(QStringLiteral("报表和查询的脚本只能执行SELECT语句"));
    }
}

void RegisterScriptFunction(const QString &Name, ScriptNativeFunction Function)
{
    const QMutexLocker lock(&g_extensionsLock);
    extensions().insert(Name, std::move(Function));
}

ScriptLibrary::ScriptLibrary(QJSEngine &Engine, ScriptWatchdog *Watchdog, ScriptAccess Access, QObject *parent)
    : QObject(parent)
    , m_engine(Engine)
    , m_watchdog(Watchdog)
    , m_access(Access)
{
}

ScriptLibrary::~ScriptLibrary() = default;

QStringList ScriptLibrary::FunctionNames()
{
    QStringList names;
    for (const char *n : Names)
        names.append(QLatin1String(n));
    const QMutexLocker lock(&g_extensionsLock);
    names.append(extensions().keys());
    return names;
}

void ScriptLibrary::Install()
{
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    QJSValue global = m_engine.globalObject();
    global.setProperty(QStringLiteral("__qovLibrary"), m_engine.newQObject(this));
    QString glue = QStringLiteral(
        "(function(g){"
        // A failure is thrown here, in script code, so its stack names the caller's line.
        "function make(n){return function(){"
        "var r=g.__qovLibrary.call(n,Array.prototype.slice.call(arguments));"
        "if(g.__qovLibrary.failed){var m=g.__qovLibrary.failure;g.__qovLibrary.clearFailure();throw new Error(m);}"
        "return r;};}"
        "var names=%1;"
        "for(var i=0;i<names.length;++i){var f=make(names[i]);g[names[i]]=f;g[names[i].toUpperCase()]=f;}"
        "g.Ref=function(v){return {value:v};};"
        // The enumerations of the edit and grid controls (TEditButtonStyleEh,
        // TFooterValueType, TAlignment) and the colours scripts name.
        "var c={ebsDropDownEh:0,ebsEllipsisEh:1,ebsGlyphEh:2,ebsUpDownEh:3,ebsPlusEh:4,ebsMinusEh:5,"
        "fvtNon:0,fvtSum:1,fvtAvg:2,fvtCount:3,fvtFieldValue:4,fvtStaticText:5,"
        "taLeftJustify:0,taRightJustify:1,taCenter:2,"
        "clBlack:0,clMaroon:0x80,clGreen:0x8000,clOlive:0x8080,clNavy:0x800000,clPurple:0x800080,clTeal:0x808000,"
        "clGray:0x808080,clSilver:0xC0C0C0,clRed:0xFF,clLime:0xFF00,clYellow:0xFFFF,clBlue:0xFF0000,"
        "clFuchsia:0xFF00FF,clAqua:0xFFFF00,clWhite:0xFFFFFF};"
        "for(var k in c){if(!(k in g))g[k]=c[k];}"
        "g.VarArrayOf=g.VARARRAYOF=function(){return "
        "Array.prototype.slice.call(arguments.length==1&&Array.isArray(arguments[0])?arguments[0]:arguments);};"
        "})(this);");
    QStringList quoted;
    for (const QString &n : FunctionNames())
        quoted.append(u'"' + n + u'"');
    const QJSValue result = m_engine.evaluate(glue.arg(u'[' + quoted.join(u',') + u']'));
    if (result.isError())
        qWarning("script library: %s", qUtf8Printable(result.toString()));
}

QJSValue ScriptLibrary::call(const QString &Name, const QJSValue &Args)
{
    clearFailure();
    QString failure;
    try {
        checkAccess(Name, Args);
        return dispatch(Name, Args);
    } catch (const Exception &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    m_failure = failure;
    m_failed = true;
    return QJSValue();
}

void ScriptLibrary::clearFailure()
{
    m_failed = false;
    m_failure.clear();
}

QJSValue ScriptLibrary::dispatch(const QString &Name, const QJSValue &a)
{
    const QString n = Name;
    auto is = [&](const char *name) { return n == QLatin1String(name); };
    auto sys = [&](int i) { return flag(a, i); };

    if (is("PUB_CORPNO"))
        return Session().PUB_CORPNO;
    if (is("PUB_UserId"))
        return Session().PUB_UserId;
    if (is("PUB_EXEPATH"))
        return Session().PUB_EXEPATH;
    if (is("PUB_Dlfs"))
        return int(Session().PUB_Dlfs);
    if (is("WRITEVALUE")) {
        WRITEVALUE(text(a, 0), text(a, 1), text(a, 2), ToVariantList(arg(a, 3)), ToVariantList(arg(a, 4)),
                   integer(a, 5), sys(6));
        return QJSValue();
    }
    const bool readOnly = m_access != ScriptAccess::Full;
    const auto sqlField = [readOnly](const QString &Sql, const QString &Fields, int Index, bool System) {
        return readOnly ? GET_READONLY_SQLFIELD(Sql, Fields, Index, System) : GET_SQLFIELD(Sql, Fields, Index, System);
    };
    if (is("GET_SQLFIELD"))
        return ToScriptValue(m_engine, sqlField(text(a, 0), text(a, 1), integer(a, 2, 1), sys(3)));
    if (is("GETVALUE"))
        return ToScriptValue(m_engine, GETVALUE(text(a, 0), text(a, 1), text(a, 2), ToVariantList(arg(a, 3)), sys(4)));
    if (is("GETVALUE_IS"))
        return GETVALUE_IS(text(a, 0), text(a, 1), ToVariantList(arg(a, 2)), sys(3));
    if (is("OPEN_DATASET")) {
        ClientDataSet *ds = dataSetOf(arg(a, 0));
        if (!ds)
            throw Exception(QStringLiteral("OPEN_DATASET的第一个参数不是数据集"));
        const int page = integer(a, 2, -1);
        if (readOnly)
            OPEN_READONLY_DATASET(*ds, pageSql(text(a, 1), page), sys(3));
        else
            OPEN_DATASET(*ds, text(a, 1), page, sys(3));
        return QJSValue();
    }
    if (is("GETVALUE_LIST")) {
        QStringList list;
        GETVALUE_LIST(text(a, 0), text(a, 1), text(a, 2), list, sys(4));
        QJSValue target = arg(a, 3);
        FillScriptArray(target, list);
        return QJSValue();
    }
    if (is("EXECSQL")) {
        EXECSQL(text(a, 0), sys(1));
        return QJSValue();
    }
    if (is("PUB_DATE"))
        return GET_SERVER_TIME();
    if (is("GET_HASQX"))
        return HasModuleRight(integer(a, 0), integer(a, 1));
    if (is("DJEXEC")) {
        DJEXEC(integer(a, 0), integer(a, 1), text(a, 2), integer(a, 3));
        return QJSValue();
    }
    if (is("GET_DJBH"))
        return GET_DJBH(integer(a, 0), integer(a, 1), integer(a, 2), integer(a, 3));
    if (is("GET_YDJ"))
        return ToScriptValue(m_engine, GET_YDJ(integer(a, 0), text(a, 1), text(a, 2)));
    if (is("GetRegValue"))
        return GetRegValue(text(a, 0), integer(a, 1));
    if (is("WriteRegValue")) {
        WriteRegValue(text(a, 0), integer(a, 1), text(a, 2));
        return QJSValue();
    }
    if (is("GET_LIKE_VALUE"))
        return GET_LIKE_VALUE(text(a, 0), text(a, 1), text(a, 2));
    if (is("GET_NUBER_VALUE"))
        return GET_NUBER_VALUE(text(a, 0), text(a, 1), flag(a, 2), text(a, 3));
    if (is("cvt"))
        return cvt(arg(a, 0).toNumber());
    if (is("GetSTRList")) {
        QStringList list;
        GetSTRList(list, text(a, 1), argCount(a) > 2 ? text(a, 2) : QStringLiteral(";"));
        QJSValue target = arg(a, 0);
        FillScriptArray(target, list);
        return QJSValue();
    }
    if (is("TClientDataSet")) {
        auto *ds = new ScriptDataSet;
        return m_engine.newQObject(ds);
    }
    // The owner argument of the old constructors is not needed: a menu
    // item belongs to the menu it is added to.
    if (is("TMenuItem"))
        return m_engine.newQObject(new ScriptMenuItem(m_runner));
    if (is("TPopupMenu"))
        return m_engine.newQObject(new ScriptPopupMenu(m_runner));
    if (is("FindQovForm")) {
        const TCustomQovFormClass *c = FindQovForm(integer(a, 0));
        if (!c)
            return QJSValue(QJSValue::NullValue);
        QJSValue form = m_engine.newObject();
        form.setProperty(QStringLiteral("ModuleId"), c->GetModuleId());
        form.setProperty(QStringLiteral("Description"), c->GetDescription());
        form.setProperty(QStringLiteral("__id"), c->GetModuleId());
        const QJSValue helpers = m_engine.evaluate(QStringLiteral(
            "(function(f){f.GetDescription=function(){return this.Description;};"
            "f.Execute=function(p){var r=__qovLibrary.call('__Execute',[this.__id,p]);"
            "if(__qovLibrary.failed){var m=__qovLibrary.failure;__qovLibrary.clearFailure();throw new Error(m);}"
            "return r;};return f;})"));
        return helpers.call({form});
    }
    if (is("__Execute")) {
        const TCustomQovFormClass *c = FindQovForm(integer(a, 0));
        if (!c)
            return false;
        const WatchdogPause pause(m_watchdog);
        return c->Execute(ToStringList(arg(a, 1)));
    }

    // Everything below asks the user; the script's clock stands still meanwhile.
    const WatchdogPause pause(m_watchdog);
    if (is("ShowMessage")) {
        ShowMessage(text(a, 0));
        return QJSValue();
    }
    if (is("MessageDlg")) {
        // Kinds as the old dialog numbered them: 0 warning, 1 error, 2 information, 3 question.
        const int kind = integer(a, 1, 2);
        if (kind == 3)
            return AskYesNo(text(a, 0)) ? 6 : 7;
        if (kind == 0)
            ShowWarning(text(a, 0));
        else if (kind == 1)
            ShowError(text(a, 0));
        else
            ShowMessage(text(a, 0));
        return 1;
    }
    if (is("InputBox")) {
        const std::optional<QString> answer = Prompts().inputText(text(a, 0), text(a, 1), text(a, 2), false);
        return answer ? *answer : text(a, 2);
    }
    if (is("SHOW_SELECT_ID"))
        return SHOW_SELECT_ID(text(a, 0), flag(a, 1));
    if (is("SHOW_SELECT_GROUP")) {
        StringObjectList items;
        const QJSValue list = arg(a, 1);
        const int count = list.property(QStringLiteral("length")).toInt();
        for (int i = 0; i < count; ++i) {
            const QJSValue item = list.property(static_cast<quint32>(i));
            if (item.isObject() && item.hasProperty(QStringLiteral("text")))
                items.Add(item.property(QStringLiteral("text")).toString(),
                          item.property(QStringLiteral("object")).toInt());
            else
                items.Add(item.toString());
        }
        return SHOW_SELECT_GROUP(text(a, 0), items);
    }
    if (is("SELECT_Corp") || is("SELECT_SPFL")) {
        QString names = refValue(a, 2).toString();
        QString numbers = refValue(a, 3).toString();
        const bool ok = is("SELECT_Corp") ? SELECT_Corp(text(a, 0), flag(a, 1), names, numbers)
                                          : SELECT_SPFL(text(a, 0), flag(a, 1), names, numbers);
        setRef(a, 2, names);
        setRef(a, 3, numbers);
        return ok;
    }
    if (is("SELECT_GYSFL") || is("SELECT_KHFL")) {
        QString names = refValue(a, 0).toString();
        QString numbers = refValue(a, 1).toString();
        const bool ok = is("SELECT_GYSFL") ? SELECT_GYSFL(names, numbers) : SELECT_KHFL(names, numbers);
        setRef(a, 0, names);
        setRef(a, 1, numbers);
        return ok;
    }
    if (is("SELECT_Person")) {
        QString names = refValue(a, 1).toString();
        QString numbers = refValue(a, 2).toString();
        const bool ok = SELECT_Person(text(a, 0), names, numbers);
        setRef(a, 1, names);
        setRef(a, 2, numbers);
        return ok;
    }
    if (is("Show_CustSELECT")) {
        int cust = refValue(a, 0).toInt();
        const int result = Show_CustSELECT(cust, integer(a, 1), text(a, 2));
        setRef(a, 0, cust);
        return result;
    }
    if (is("GetCargoID")) {
        QString codes = refValue(a, 3).isUndefined() ? QString() : refValue(a, 3).toString();
        const bool ok = GetCargoID(integer(a, 0), integer(a, 1, -1), flag(a, 2), codes, text(a, 4), text(a, 5));
        setRef(a, 3, codes);
        return ok;
    }
    if (is("SelectWldwCust") || is("SelectWldwKesh")) {
        QString numbers;
        const QString result = is("SelectWldwCust") ? SelectWldwCust(text(a, 0), flag(a, 1), numbers)
                                                    : SelectWldwKesh(text(a, 0), flag(a, 1), numbers);
        setRef(a, 2, numbers);
        return result;
    }
    if (is("GET_SELECT_LIST")) {
        QStringList all = ToStringList(arg(a, 1));
        const bool ok = GET_SELECT_LIST(text(a, 0), all, ToStringList(arg(a, 2)), flag(a, 3));
        if (ok) {
            QJSValue target = arg(a, 1);
            FillScriptArray(target, all);
        }
        return ok;
    }

    ScriptNativeFunction extension;
    {
        const QMutexLocker lock(&g_extensionsLock);
        extension = extensions().value(n);
    }
    if (extension)
        return ToScriptValue(m_engine, extension(ToVariantList(a)));
    // A name the library does not know answers 0.
    return 0;
}

} // namespace quendix
