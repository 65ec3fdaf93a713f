/*
 * Puts named functions into a script engine and runs them in C++. Install evaluates glue that
 * defines a global wrapper per name; the wrapper passes its name and arguments to
 * ScriptLibrary::call, which checks access, runs dispatch and stores the text of a C++ exception
 * for the wrapper to rethrow as a script Error. dispatch tries the built-in names first and then
 * the registry filled by RegisterScriptFunction. That registry is shared by the whole process
 * under one mutex, and a function registered after Install gets no wrapper in that engine.
 */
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
#include "client/widgets/ScriptEditor.h"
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

// Guards both extensions() and extensionInfo(). The two accessors do not lock, so their callers
// must hold it.
QMutex g_extensionsLock;
// The map is built on the first call, so a registration made during another unit's static
// initialisation finds it ready.
QMap<QString, ScriptNativeFunction> &extensions()
{
    static QMap<QString, ScriptNativeFunction> map;
    return map;
}

// The library's functions, each with the declaration, category and
// description of the editor's function list (none for the classes). Each
// name is also reachable in upper case, the way the case-blind scripts of
// old spelled them.
struct Function {
    // The exact spelling dispatch compares with. The upper-case alias passes this same spelling
    // on, so dispatch needs no second form.
    const char *name;
    // Null keeps an entry out of the editor's list; it still gets its global wrapper.
    const char *declaration;
    const char *category;
    const char *description;
};

// Also the category given to an extension that is registered without one.
constexpr const char *Own = "管理软件函数";
constexpr const char *Network = "网络函数";
constexpr const char *Strings = "字符串函数";
constexpr const char *Others = "其它";

// An entry here only creates the global wrapper and the line in the editor. Without a matching
// branch in dispatch the call would fall through to the extensions and answer 0.
const Function Functions[] = {
    {"PUB_CORPNO", "Function PUB_CORPNO:Integer;", Own, ""},
    {"PUB_UserId", "Function PUB_UserId:Integer;", Own, ""},
    {"PUB_EXEPATH", "Function PUB_EXEPATH:Integer;", Own, ""},
    {"PUB_Dlfs", "Function PUB_Dlfs:Integer;", Own, ""},
    {"WRITEVALUE",
     "PROCEDURE WRITEVALUE(FTABLENAME,FWRITEFIELD,FKEYFIELD:STRING;FKEYVALUE,FWRITEVALUE:ARRAY OF Variant;FIS_ADD:"
     "INTEGER;FIsSysDataBase:Boolean=False);",
     Network, ""},
    {"GET_SQLFIELD",
     "FUNCTION GET_SQLFIELD(FSQL,FREFFIELD:STRING;FINDEX:INTEGER;FIsSysDataBase:Boolean=False):VARIANT;", Network,
     "根据Sql返回表中的值"},
    {"GETVALUE",
     "FUNCTION GETVALUE(FTABLENAME,FREFFIELD,FKEYFIELD:STRING;FKEYVALUE:ARRAY OF VARIANT;FIsSysDataBase:Boolean=False):"
     "VARIANT;",
     Network, "根据表名和匹配的条件返回表中的值"},
    {"GETVALUE_IS",
     "FUNCTION GETVALUE_IS(FTABLENAME,FKEYFIELD:STRING;FKEYVALUE:ARRAY OF "
     "VARIANT;FIsSysDataBase:Boolean=False):BOOLEAN;",
     Network, "根据表名和匹配的条件判断表中是否有值"},
    {"OPEN_DATASET",
     "PROCEDURE OPEN_DATASET(FDATASET:TCLIENTDATASET;FSQL:STRING;FPAGEINDEX:INTEGER;FIsSysDataBase:Boolean=False);",
     Network, "根据SQL语句返回数据集"},
    {"GETVALUE_LIST",
     "procedure GETVALUE_LIST(FTABLENAME,FREFFIELDNAME,FWHERE:STRING;FLIST:TSTRINGS;FIsSysDataBase:Boolean=False);",
     Network, "根据WHERE语句返回数据列表"},
    {"EXECSQL", "procedure EXECSQL(FSQL:STRING;FIsSysDataBase:Boolean=False)", Network, "执行Sql语句"},
    {"PUB_DATE", "FUNCTION PUB_DATE:TDATETIME;", Network, "返回服务器日期及时间"},
    {"SHOW_SELECT_ID", "FUNCTION SHOW_SELECT_ID(FWHERE:STRING;FISMUL:BOOLEAN):STRING;", Own, "单选商品资料窗体"},
    {"SHOW_SELECT_GROUP", "FUNCTION SHOW_SELECT_GROUP(FCAPTION:STRING;FITEM_VALUE:TSTRINGS):INTEGER;", Own,
     "自定义选择窗体"},
    {"SELECT_Corp",
     "FUNCTION SELECT_Corp(FCAPTION:STRING;FISMUL:BOOLEAN;VAR FCORPNAME:STRING;VAR F_CORPNO:STRING):BOOLEAN;", Own,
     "根据参数返回所选择的公司"},
    {"SELECT_SPFL",
     "FUNCTION SELECT_SPFL(FCAPTION:STRING;FISMUL:BOOLEAN;VAR FCATNAME:STRING;VAR FCATNO:STRING):BOOLEAN;", Own,
     "根据参数返回所选择的商品分类"},
    {"SELECT_GYSFL", "FUNCTION SELECT_GYSFL(VAR FCATNAME:STRING;VAR FCATNO:STRING):BOOLEAN;", Own,
     "根据参数返回所选择的供应商分类"},
    {"SELECT_KHFL", "FUNCTION SELECT_KHFL(VAR FCATNAME:STRING;VAR FCATNO:STRING):BOOLEAN;", Own,
     "根据参数返回所选择的客户分类"},
    {"SELECT_Person", "FUNCTION SELECT_Person(FCORPNO:STRING;VAR FNAME:STRING;VAR FNO:STRING):BOOLEAN;", Own,
     "根据参数返回所选择的业务人员"},
    {"Show_CustSELECT", "function Show_CustSELECT(VAR aCust:INTEGER;CUST_TYPE:INTEGER;FCORPNO:STRING): Integer;", Own,
     "根据参数返回所选择的往来单位"},
    {"GetCargoID",
     "FUNCTION GetCargoID(FCORPNO,FSTORENO:INTEGER;MULSELECT:BOOLEAN;VAR "
     "FSPBH:STRING;FDISPFIELD,FWHERE:STRING):BOOLEAN;",
     Own, "根据参数返回所选择的商品编号"},
    {"SelectWldwCust", "FUNCTION SelectWldwCust(FWHERE:STRING;FISMUL:BOOLEAN;VAR FNO:STRING):STRING;", Own,
     "根据条件返回所选择的客户"},
    {"SelectWldwKesh", "FUNCTION SelectWldwKesh(FWHERE:STRING;FISMUL:BOOLEAN;VAR FNO:STRING):STRING;", Own,
     "根据条件返回所选择的供应商"},
    {"GetSTRList", "procedure GetSTRList(List: TSTRINGS; const FieldNames: string;FKEY:string=';');", Own,
     "根据FKEY将FieldNames内容拆分成列表方式"},
    {"GET_HASQX", "FUNCTION GET_HASQX(FID,FITEM_ID:INTEGER):BOOLEAN;", Own, "判断当前登录操作员是否具有权限"},
    {"GET_SELECT_LIST",
     "FUNCTION GET_SELECT_LIST(FCAPTION:STRING;FALL_VALUE,FSELECT_VALUE:TSTRINGS;FMULTI:BOOLEAN):BOOLEAN;", Own,
     "选择窗体"},
    {"FindQovForm", "Function FindQovForm(FId: Integer):TCustomQovForm;", Own, "根据参数打开系统模块"},
    {"DJEXEC", "procedure DJEXEC(FCORPNO,FDJLX:INTEGER;FDJBH:STRING;FFX:INTEGER);", Own, "根据参数审核单据"},
    {"GET_DJBH", "FUNCTION GET_DJBH(FYEAR,FMONTH,FCORPNO,FDJLX:INTEGER):String;", Own, "根据参数返回单据编号"},
    {"GET_YDJ", "FUNCTION GET_YDJ(FCORPNO:INTEGER;FDJLX:STRING;FID:STRING):VARIANT", Own, "根据参数取回商品预定价"},
    {"GetRegValue", "function GetRegValue(const Key:string;FMODE:INTEGER):string;", Own, "取回Ini中参数"},
    {"WriteRegValue", "procedure WriteRegValue(const Key:STRING;FMODE:INTEGER;Value:string);", Own, "写入Ini中参数"},
    {"GET_LIKE_VALUE", "FUNCTION GET_LIKE_VALUE(FFIELDNAME,FVALUE:STRING;SUBSQL:STRING):STRING;", Strings,
     "根据FVALUE的内容组织出符合LIKE语法的SQL结果"},
    {"GET_NUBER_VALUE", "FUNCTION GET_NUBER_VALUE(FFIELDNAME,FVALUE:STRING;FISNULL:BOOLEAN;SUBSQL:STRING):STRING;",
     Strings, "根据FVALUE的内容组织出符合IN或者=语法的SQL结果"},
    {"cvt", "function cvt(rf:Double): string;", "财务函数", "根据rf的内容返回符合银行格式的金额大写"},
    {"ShowMessage", "procedure ShowMessage(Msg: string);", Others, "显示提示信息"},
    {"MessageDlg", "function MessageDlg(Msg: string; DlgType: Integer): Integer;", Others,
     "显示对话框,DlgType为3时询问是否,回答是返回6,否返回7"},
    {"InputBox", "function InputBox(ACaption, APrompt, ADefault: string): string;", Others, "输入一段文字"},
    {"TClientDataSet", nullptr, nullptr, nullptr},
    {"TMenuItem", nullptr, nullptr, nullptr},
    {"TPopupMenu", nullptr, nullptr, nullptr},
};

// Defined by the glue of Install, not by the dispatch routine.
const Function VarArrayOf = {"VarArrayOf", "function VarArrayOf(const Values: ARRAY OF Variant): Variant;", Others,
                             "将多个变量合并"};

// The categories and descriptions hold Chinese text, so they have to be decoded as UTF-8.
ScriptFunctionInfo infoOf(const Function &f)
{
    return {QString::fromUtf8(f.declaration), QString::fromUtf8(f.category), QString::fromUtf8(f.description)};
}

QMap<QString, ScriptFunctionInfo> &extensionInfo()
{
    static QMap<QString, ScriptFunctionInfo> map;
    return map;
}

// The editor's list: the library's functions, then those added by the
// layers above.
std::vector<ScriptFunctionInfo> functionList()
{
    std::vector<ScriptFunctionInfo> list;
    for (const Function &f : Functions)
        if (f.declaration)
            list.push_back(infoOf(f));
    list.push_back(infoOf(VarArrayOf));
    // The built-in table is constant and is read without the lock; only the extension map can
    // change meanwhile.
    const QMutexLocker lock(&g_extensionsLock);
    // QMap iterates by key, so extensions follow in order of name, whereas the built-in functions
    // keep the order of the table.
    for (const ScriptFunctionInfo &info : extensionInfo())
        if (!info.Declaration.isEmpty())
            list.push_back(info);
    return list;
}

// The list is the editor's as soon as the library is loaded.
[[maybe_unused]] const bool g_listHandedOver = [] {
    // The function is handed over rather than a finished list, so a call made after further
    // registrations includes them.
    SetScriptFunctionList(functionList);
    return true;
}();

QJSValue arg(const QJSValue &args, int i)
{
    // An index past the end gives undefined instead of an error. The helpers below build their
    // defaults for omitted arguments on that.
    return args.property(static_cast<quint32>(i));
}

int argCount(const QJSValue &args)
{
    return args.property(QStringLiteral("length")).toInt();
}

QString text(const QJSValue &args, int i)
{
    const QJSValue v = arg(args, i);
    // Without this test a missing argument would reach the callee as the word "undefined" or
    // "null".
    return v.isUndefined() || v.isNull() ? QString() : v.toString();
}

int integer(const QJSValue &args, int i, int fallback = 0)
{
    const QJSValue v = arg(args, i);
    // Only undefined takes the fallback; null converts to 0. For OPEN_DATASET an omitted page is
    // therefore -1, every row, while a null page is 0, the first page.
    return v.isUndefined() ? fallback : v.toInt();
}

bool flag(const QJSValue &args, int i)
{
    // Script truthiness applies: an omitted argument is false, but a non-empty string is true,
    // even 'False'.
    return arg(args, i).toBool();
}

// The in-value of a VAR argument.
QJSValue refValue(const QJSValue &args, int i)
{
    // Scripts pass a VAR argument as Ref(v), an object with a value property. A bare value is
    // accepted too, and is then input only.
    const QJSValue v = arg(args, i);
    if (v.isObject() && !v.isArray() && v.hasProperty(QStringLiteral("value")))
        return v.property(QStringLiteral("value"));
    return v;
}

void setRef(const QJSValue &args, int i, const QJSValue &value)
{
    // The local QJSValue refers to the same script object, so the new value shows in the caller's
    // Ref. A bare value, an array or a wrapped QObject is left alone, and the result for it is
    // dropped.
    QJSValue v = arg(args, i);
    if (v.isObject() && !v.isArray() && !v.isQObject())
        v.setProperty(QStringLiteral("value"), value);
}

ClientDataSet *dataSetOf(const QJSValue &v)
{
    // Only a ScriptDataSet is recognised; another object, or a value that is no object, gives
    // null, which the caller turns into an error.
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
        // A doubled quote needs no special case: 'it''s' is read as two adjacent literals and
        // leaves two spaces.
        if (c == u'\'' || c == u'"') {
            const qsizetype end = Sql.indexOf(c, i + 1);
            if (end < 0)
                return QStringLiteral(";"); // unterminated: never a single statement
            // One space stands for the whole literal, so the words around it cannot join into a
            // new one. "select 'a;b' from t" loses its semicolon and still reads as select, then
            // from.
            out += u' ';
            i = end;
        } else if (c == u'-' && i + 1 < Sql.size() && Sql[i + 1] == u'-') {
            const qsizetype end = Sql.indexOf(u'\n', i);
            out += u' ';
            // The index stops on the line break, which the loop then steps over; the space just
            // added takes its place as separator.
            i = end < 0 ? Sql.size() : end;
        } else if (c == u'/' && i + 1 < Sql.size() && Sql[i + 1] == u'*') {
            const qsizetype end = Sql.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                return QStringLiteral(";");
            out += u' ';
            // The index lands on the closing slash, and the loop's increment moves past it.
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
        // The name must not be empty and is compared trimmed and without case, so " queryid =
        // 2105" counts as QueryId 2105.
        if (eq > 0 && p.left(eq).trimmed().compare(QLatin1String("QueryId"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int number = p.mid(eq + 1).trimmed().toInt(&ok);
            // The first QueryId decides even when it is not a number: "QueryId=abc" answers false
            // without looking at later parameters.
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
    // The text becomes a subquery, where a closing semicolon would be a syntax error. The loop
    // also removes several of them with blanks between.
    while (body.endsWith(u';'))
        body = body.chopped(1).trimmed();
    // Pages 0 and 1 both start at offset 0, and page 3 starts at 2 * RowsPerPage. The product is
    // computed in 64 bits, so a large page number does not overflow int. Below, arg() is applied
    // to the tail only, so a "%1" inside the script's SQL is left as it is.
    const qint64 offset = qint64(std::max(Page, 1) - 1) * RowsPerPage;
    // The line break keeps a trailing "--" comment from hiding the bracket.
    return QStringLiteral("SELECT * FROM (") + body
        + QStringLiteral("\n) q LIMIT %1 OFFSET %2").arg(RowsPerPage).arg(offset);
}

} // namespace

bool IsReadOnlyQuery(const QString &Sql)
{
    // Both tests run on the skeleton, so a semicolon or the word into inside a literal or comment
    // does not reject a query. An unterminated literal yields ";", which is chopped to nothing and
    // then fails the select test.
    QString s = sqlSkeleton(Sql).trimmed();
    if (s.endsWith(u';'))
        s.chop(1);
    // One closing semicolon has been removed by now, so another one means a second statement:
    // "select 1;" passes, "select 1; delete from t" does not.
    if (s.contains(u';'))
        return false;
    static const QRegularExpression select(QStringLiteral("^select\\b"), QRegularExpression::CaseInsensitiveOption);
    // SELECT ... INTO creates a table.
    static const QRegularExpression into(QStringLiteral("\\binto\\b"), QRegularExpression::CaseInsensitiveOption);
    // The statement has to begin with the word select, so a query that starts with WITH or with a
    // bracket is refused as well.
    return select.match(s).hasMatch() && !into.match(s).hasMatch();
}

// Called by call before dispatch, so a refusal is thrown before the function has done anything.
// Full access skips the checks; the other levels are held to the two name lists.
void ScriptLibrary::checkAccess(const QString &Name, const QJSValue &Args) const
{
    if (m_access == ScriptAccess::Full)
        return;
    // This case must come before the loop over WritingNames, which contains __Execute and would
    // refuse it at this level too.
    if (Name == QLatin1String("__Execute") && m_access == ScriptAccess::ReadOnlyOpensQueries) {
        if (!opensStoredQuery(integer(Args, 0), ToStringList(arg(Args, 1))))
            throw Exception(QStringLiteral("查询的脚本只能打开编号在2000到2999之间的查询"));
        return;
    }
    for (const char *n : WritingNames) {
        // The script wrote FindQovForm(..).Execute and never saw the internal name __Execute, so
        // the message names what its author typed.
        if (Name == QLatin1String(n))
            throw Exception(QStringLiteral("报表和查询的脚本只能读取数据,不能调用")
                            + (Name == QLatin1String("__Execute") ? QStringLiteral("FindQovForm(..).Execute") : Name));
    }
    for (const char *n : QueryNames) {
        // OPEN_DATASET takes the dataset first and the SQL second; GET_SQLFIELD starts with the
        // SQL.
        const int sqlArg = Name == QLatin1String("OPEN_DATASET") ? 1 : 0;
        if (Name == QLatin1String(n) && !IsReadOnlyQuery(text(Args, sqlArg)))
            throw Exception(QStringLiteral("报表和查询的脚本只能执行SELECT语句"));
    }
}

void RegisterScriptFunction(const QString &Name, ScriptNativeFunction Function, ScriptFunctionInfo Info)
{
    const QMutexLocker lock(&g_extensionsLock);
    // Registering a name again replaces the earlier function. A built-in name cannot be overridden
    // this way, because dispatch tests its own branches first.
    extensions().insert(Name, std::move(Function));
    if (Info.Category.isEmpty())
        Info.Category = QString::fromUtf8(Own);
    extensionInfo().insert(Name, std::move(Info));
}

// Only stores what it is given; scripts see no functions until Install has run. The engine is held
// by reference and has to outlive the library.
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
    for (const Function &f : Functions)
        names.append(QLatin1String(f.name));
    // The lock is taken here and QMutex is not recursive, so a caller must not already hold it.
    const QMutexLocker lock(&g_extensionsLock);
    names.append(extensions().keys());
    return names;
}

void ScriptLibrary::Install()
{
    // Without this, newQObject would hand a library that has no parent to the garbage collector,
    // which could delete it under its C++ owner.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    QJSValue global = m_engine.globalObject();
    global.setProperty(QStringLiteral("__qovLibrary"), m_engine.newQObject(this));
    // make gives each wrapper its own copy of the name; functions built directly in the loop would
    // share one variable and see its last value. A constant is only set where the global object
    // lacks that name, so an existing definition wins. VarArrayOf(1,2) and VarArrayOf([1,2]) both
    // give [1,2], because a single array argument is unpacked.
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
    // Names go into the script source between plain quotes without escaping, so a registered name
    // must not contain a quote or a backslash.
    for (const QString &n : FunctionNames())
        quoted.append(u'"' + n + u'"');
    const QJSValue result = m_engine.evaluate(glue.arg(u'[' + quoted.join(u',') + u']'));
    // A failing glue script is only logged; Install reports nothing to its caller.
    if (result.isError())
        qWarning("script library: %s", qUtf8Printable(result.toString()));
}

// The one entry from script code into C++. The exceptions caught here become text, because they
// must not unwind through the engine's own frames.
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
    // A failure returns undefined, just as a successful procedure does, so the wrapper has to ask
    // m_failed to tell the two apart.
    m_failure = failure;
    m_failed = true;
    return QJSValue();
}

// The wrapper copies the text and calls this before it throws, so a script that catches the error
// does not leave an old failure behind.
void ScriptLibrary::clearFailure()
{
    m_failed = false;
    m_failure.clear();
}

QJSValue ScriptLibrary::dispatch(const QString &Name, const QJSValue &a)
{
    const QString n = Name;
    auto is = [&](const char *name) { return n == QLatin1String(name); };
    // Reads the system database flag, whose position differs between functions. Left out, it is
    // false, like the default in the declarations.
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
    // Each level other than Full sends its SQL through the read-only requests, in addition to the
    // text check made in checkAccess.
    const bool readOnly = m_access != ScriptAccess::Full;
    const auto sqlField = [readOnly](const QString &Sql, const QString &Fields, int Index, bool System) {
        return readOnly ? GET_READONLY_SQLFIELD(Sql, Fields, Index, System) : GET_SQLFIELD(Sql, Fields, Index, System);
    };
    // The field index defaults to 1 when the script leaves it out.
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
        // The read-only request takes no page number, so the page is written into the SQL; the
        // ordinary request gets it as a parameter.
        if (readOnly)
            OPEN_READONLY_DATASET(*ds, pageSql(text(a, 1), page), sys(3));
        else
            OPEN_DATASET(*ds, text(a, 1), page, sys(3));
        return QJSValue();
    }
    if (is("GETVALUE_LIST")) {
        QStringList list;
        GETVALUE_LIST(text(a, 0), text(a, 1), text(a, 2), list, sys(4));
        // The request fills a C++ list, which is then copied into the script's own array, as the
        // script keeps reading the array it passed in.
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
        // Counts the arguments instead of testing for undefined: only an omitted separator becomes
        // ";", while an explicit empty one is passed on.
        GetSTRList(list, text(a, 1), argCount(a) > 2 ? text(a, 2) : QStringLiteral(";"));
        QJSValue target = arg(a, 0);
        FillScriptArray(target, list);
        return QJSValue();
    }
    if (is("TClientDataSet")) {
        auto *ds = new ScriptDataSet;
        // An object without a parent goes to the garbage collector with newQObject, so the dataset
        // lives as long as the script refers to it.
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
        // An unknown number answers null, which the script can test before it calls Execute.
        if (!c)
            return QJSValue(QJSValue::NullValue);
        QJSValue form = m_engine.newObject();
        form.setProperty(QStringLiteral("ModuleId"), c->GetModuleId());
        form.setProperty(QStringLiteral("Description"), c->GetDescription());
        // Execute uses this copy, so a script that overwrites ModuleId does not change which
        // module runs.
        form.setProperty(QStringLiteral("__id"), c->GetModuleId());
        // Execute goes back through __qovLibrary.call, so access check and failure handling apply
        // as for a global function. FindQovForm(2000).Execute(['QueryId=2105']) arrives as
        // __Execute with [2000, ['QueryId=2105']], which ReadOnlyOpensQueries allows.
        const QJSValue helpers = m_engine.evaluate(QStringLiteral(
            "(function(f){f.GetDescription=function(){return this.Description;};"
            "f.Execute=function(p){var r=__qovLibrary.call('__Execute',[this.__id,p]);"
            "if(__qovLibrary.failed){var m=__qovLibrary.failure;__qovLibrary.clearFailure();throw new Error(m);}"
            "return r;};return f;})"));
        return helpers.call({form});
    }
    if (is("__Execute")) {
        // The script object carries only the number, not a pointer, so the module is looked up
        // again here.
        const TCustomQovFormClass *c = FindQovForm(integer(a, 0));
        if (!c)
            return false;
        // Lasts until Execute has returned, so the time a module stays open is not charged to the
        // script.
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
        // Only the question has two outcomes, 6 for yes and 7 for no.
        if (kind == 3)
            return AskYesNo(text(a, 0)) ? 6 : 7;
        if (kind == 0)
            ShowWarning(text(a, 0));
        else if (kind == 1)
            ShowError(text(a, 0));
        else
            ShowMessage(text(a, 0));
        // The other kinds answer 1 whatever the user does. A kind outside 0 to 3 has been shown as
        // a plain message.
        return 1;
    }
    if (is("InputBox")) {
        const std::optional<QString> answer = Prompts().inputText(text(a, 0), text(a, 1), text(a, 2), false);
        // A box left without an answer gives the default text, so the script cannot tell it from
        // an accepted default.
        return answer ? *answer : text(a, 2);
    }
    if (is("SHOW_SELECT_ID"))
        return SHOW_SELECT_ID(text(a, 0), flag(a, 1));
    if (is("SHOW_SELECT_GROUP")) {
        StringObjectList items;
        const QJSValue list = arg(a, 1);
        const int count = list.property(QStringLiteral("length")).toInt();
        for (int i = 0; i < count; ++i) {
            // An entry is either an object with text and object, or a plain value. For
            // [{text:'A',object:7},'B'] the first is added as A with 7, the second as the text B
            // alone.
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
        // The dialogs change C++ strings by reference, so the Ref values are copied into locals
        // first and copied back afterwards.
        QString names = refValue(a, 2).toString();
        QString numbers = refValue(a, 3).toString();
        const bool ok = is("SELECT_Corp") ? SELECT_Corp(text(a, 0), flag(a, 1), names, numbers)
                                          : SELECT_SPFL(text(a, 0), flag(a, 1), names, numbers);
        // Written back whatever ok says, so after a refusal the script's Refs hold what the dialog
        // left in the strings.
        setRef(a, 2, names);
        setRef(a, 3, numbers);
        return ok;
    }
    if (is("SELECT_GYSFL") || is("SELECT_KHFL")) {
        // There is no caption argument here, so the two VAR arguments stand at positions 0 and 1.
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
        // A missing code must start as an empty string, because toString on undefined would preset
        // the text "undefined".
        QString codes = refValue(a, 3).isUndefined() ? QString() : refValue(a, 3).toString();
        // An omitted store number becomes -1, which keeps it apart from an explicit 0.
        const bool ok = GetCargoID(integer(a, 0), integer(a, 1, -1), flag(a, 2), codes, text(a, 4), text(a, 5));
        setRef(a, 3, codes);
        return ok;
    }
    if (is("SelectWldwCust") || is("SelectWldwKesh")) {
        // This VAR argument is output only: its old value is not read, and the dialog starts from
        // an empty string.
        QString numbers;
        const QString result = is("SelectWldwCust") ? SelectWldwCust(text(a, 0), flag(a, 1), numbers)
                                                    : SelectWldwKesh(text(a, 0), flag(a, 1), numbers);
        setRef(a, 2, numbers);
        return result;
    }
    if (is("GET_SELECT_LIST")) {
        QStringList all = ToStringList(arg(a, 1));
        const bool ok = GET_SELECT_LIST(text(a, 0), all, ToStringList(arg(a, 2)), flag(a, 3));
        // The array with the choices is also where the result goes, so it is overwritten only
        // after a confirmed dialog; otherwise the script keeps its full list.
        if (ok) {
            QJSValue target = arg(a, 1);
            FillScriptArray(target, all);
        }
        return ok;
    }

    // The function is copied out under the lock and called after its release, so an extension may
    // itself register or list functions without a deadlock. The watchdog pause from above still
    // holds while it runs.
    ScriptNativeFunction extension;
    {
        const QMutexLocker lock(&g_extensionsLock);
        extension = extensions().value(n);
    }
    // value() gives an empty function for an unknown name, and that is what is tested here.
    if (extension)
        return ToScriptValue(m_engine, extension(ToVariantList(a)));
    // A name the library does not know answers 0.
    return 0;
}

} // namespace quendix
