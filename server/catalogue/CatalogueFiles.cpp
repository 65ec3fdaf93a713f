/*
 * Loads the system catalogue from a folder of JSON and SQL files into memory and finds that folder
 * at run time. Nothing here touches a database: the result is table definitions, INSERT lines,
 * routine texts and groups of shipped rows for others to apply. Read drives the work in a fixed
 * order, with the master tables first, because the rows of stored queries are built against their
 * definitions. JSON passes through lenient lookups that turn missing keys into defaults, followed
 * by explicit checks. A failed check throws an Exception, mostly with the file's path in its text,
 * so no partly read catalogue is returned.
 */
#include "server/catalogue/CatalogueFiles.h"

#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>


namespace quendix {

namespace {

const char kMainFile[] = "catalogue.json";

// Tests for the main file, not just the folder, so an empty or unrelated directory doesn't count.
// The check for an empty name matters because the path would otherwise become "/catalogue.json",
// at the root of the file system.
bool holdsCatalogue(const QString &folder)
{
    return !folder.isEmpty() && QFileInfo::exists(folder + u'/' + QLatin1String(kMainFile));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("不能读取系统目录文件“%1”：%2").arg(path, file.errorString()));
    return file.readAll();
}

// Succeeds only when the top level is an object, so callers can look up keys at once. A key that
// is absent then reads as undefined and takes the default of the conversion used on it.
QJsonObject readJson(const QString &path)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(readFile(path), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw Exception(QStringLiteral("系统目录文件“%1”格式不正确：%2").arg(path, error.errorString()));
    return doc.object();
}

// The literal of a JSON value in an INSERT line of the initial rows.
QString literalOf(const QJsonValue &value, const QString &where)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("NULL");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        const qint64 i = value.toInteger();
        // Whole numbers are written without a point or exponent: 2.0 gives 2. For 0.5 toInteger
        // falls back to 0, the comparison fails, and the value is written with 17 significant
        // digits, enough to read back the same double; 0.1 therefore comes out as
        // 0.10000000000000001. Printing the integer rather than the double also keeps whole
        // numbers above 2^53 exact.
        return static_cast<double>(i) == d ? QString::number(i) : QString::number(d, 'g', 17);
    }
    case QJsonValue::String: {
        const QString text = value.toString();
        // One statement a line: a line break would split the statement.
        if (text.contains(u'\n') || text.contains(u'\r'))
            throw Exception(QStringLiteral("%1：初始数据中的文字不能有换行").arg(where));
        return QuoteSqlString(text);
    }
    // Arrays, objects and undefined values end here, as they have no single SQL literal.
    default:
        throw Exception(QStringLiteral("%1：初始数据的值只能是文字、数字、真假或空").arg(where));
    }
}

// Copies the JSON into a table without judging most of it: a missing or wrongly typed entry
// becomes an empty text, 0 or false. Callers must run validate on the result before relying on it.
CatalogueTable tableFromJson(const QJsonObject &o, const QString &path)
{
    CatalogueTable t;
    t.name = o.value(QLatin1String("table")).toString();
    t.description = o.value(QLatin1String("description")).toString();
    // The file name and the table name must agree except for case, so a file copied and renamed
    // without editing its "table" entry is caught here.
    if (t.name.compare(QFileInfo(path).completeBaseName(), Qt::CaseInsensitive) != 0)
        throw Exception(QStringLiteral("系统目录文件“%1”中的表名“%2”和文件名不一致").arg(path, t.name));
    const QJsonArray columns = o.value(QLatin1String("columns")).toArray();
    for (const QJsonValue &v : columns) {
        const QJsonObject c = v.toObject();
        CatalogueColumn col;
        col.name = c.value(QLatin1String("name")).toString();
        col.type = c.value(QLatin1String("type")).toString();
        col.size = c.value(QLatin1String("size")).toInt(0);
        col.required = c.value(QLatin1String("key")).toBool(false);
        col.defaultValue = c.value(QLatin1String("default")).toString();
        col.dropped = c.value(QLatin1String("drop")).toBool(false);
        col.identity = c.value(QLatin1String("identity")).toBool(false);
        col.notNull = c.value(QLatin1String("notnull")).toBool(false);
        t.columns.append(col);
    }
    const QJsonArray indexes = o.value(QLatin1String("indexes")).toArray();
    for (const QJsonValue &v : indexes) {
        const QJsonObject i = v.toObject();
        CatalogueIndex index;
        index.name = i.value(QLatin1String("name")).toString();
        for (const QJsonValue &c : i.value(QLatin1String("columns")).toArray())
            index.columns.append(c.toString());
        t.indexes.append(index);
    }
    t.session = SessionWrites::fromJson(o.value(QLatin1String("session")).toObject(), path);
    return t;
}

// Refuses a row key that names no column, or one marked as dropped. insertLines dereferences the
// result of column() without a null test and relies on this having run first.
void checkRowColumns(const CatalogueTable &t, const QJsonObject &row, const QString &path)
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        const CatalogueColumn *c = t.column(it.key());
        if (!c || c->dropped)
            throw Exception(QStringLiteral("系统目录文件“%1”的初始数据中的字段“%2”不存在").arg(path, it.key()));
    }
}

QStringList insertLines(const CatalogueTable &t, const QJsonArray &rows, const QString &path)
{
    QStringList out;
    for (const QJsonValue &v : rows) {
        const QJsonObject row = v.toObject();
        // An empty object would give "() VALUES ()". An array element that isn't an object also
        // reads as empty and is skipped here.
        if (row.isEmpty())
            continue;
        checkRowColumns(t, row, path);
        QStringList names;
        QStringList values;
        // Names and values are filled in the same pass, so their positions match. The name comes
        // from the column's definition, not from the row's key. For table T the row
        // {"A":1,"B":null} gives INSERT INTO T (A,B) VALUES (1,NULL).
        for (auto it = row.begin(); it != row.end(); ++it) {
            names.append(t.column(it.key())->name);
            values.append(literalOf(it.value(), path));
        }
        out.append(QStringLiteral("INSERT INTO ") + t.name + QStringLiteral(" (") + names.join(u',')
                   + QStringLiteral(") VALUES (") + values.join(u',') + u')');
    }
    return out;
}

// Sorted by name, so the catalogue comes out in the same order whatever order the file system
// lists. A folder that doesn't exist gives an empty list, not an error, which makes the subfolders
// optional except master, whose absence Read reports itself.
QStringList filesIn(const QString &folder, const QString &pattern)
{
    QStringList names = QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
    for (QString &n : names)
        n = folder + u'/' + n;
    return names;
}

QList<CatalogueRoutine> readRoutines(const QString &folder)
{
    QList<CatalogueRoutine> out;
    for (const QString &path : filesIn(folder, QStringLiteral("*.sql"))) {
        CatalogueRoutine r;
        // The routine's name is taken from the file name alone, in upper case; here it isn't
        // compared with the name inside the SQL text.
        r.name = QFileInfo(path).completeBaseName().toUpper();
        r.text = QString::fromUtf8(readFile(path));
        // Checks the name and the percent signs now, not at creation.
        r.formattedText();
        out.append(r);
    }
    return out;
}

const char kQueryApplication = 1; // DLFS: both clients read the same queries

// Lets a flag be written as true or as a number: true gives 1 and false 0. Anything else that
// isn't a whole number, such as a missing key, a text or 1.5, gives the fallback.
int intOf(const QJsonObject &o, const char *key, int fallback = 0)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? (v.toBool() ? 1 : 0) : v.toInt(fallback);
}

// Long texts may be written as an array with one element a line, since a JSON string can't hold a
// raw line break: ["a","b"] gives a and b joined by a newline. A plain string is returned as it
// is, and a missing value as an empty text.
QString linesOf(const QJsonValue &value)
{
    if (!value.isArray())
        return value.toString();
    QStringList lines;
    for (const QJsonValue &line : value.toArray())
        lines.append(line.toString());
    return lines.join(u'\n');
}

// A row of a stored query's file: its values, and the earlier versions the
// object `o` (the query, a column or a condition) names under "replaces".
ShippedRow queryRow(const QList<CatalogueFiles::MasterTable> &masters, const QString &table, QJsonObject values,
                    const QJsonObject &o, const QString &path)
{
    // `values` is the function's own copy, so adding the entry leaves the caller's object alone.
    // It puts "replaces" where rows written directly in a table's file carry it, and one
    // conversion serves both. The entry comes from `o` alone: a "replaces" on the query doesn't
    // reach its columns or conditions.
    const QJsonValue replaces = o.value(QLatin1String("replaces"));
    if (!replaces.isUndefined())
        values.insert(QStringLiteral("replaces"), replaces);
    for (const CatalogueFiles::MasterTable &m : masters) {
        if (m.table.name.compare(table, Qt::CaseInsensitive) == 0)
            return ShippedRowOfJson(m.table, values, path);
    }
    throw Exception(QStringLiteral("系统目录中没有表“%1”").arg(table));
}

// A stored query: <number>.json with its name, columns and conditions, and
// <number>.sql with its SQL text.
ShippedRowGroup queryFromFiles(const QString &path, const QList<CatalogueFiles::MasterTable> &masters)
{
    const QJsonObject o = readJson(path);
    const int number = o.value(QLatin1String("query")).toInt(-1);
    // Comparing the texts refuses padded names: 02001.json holding 2001 fails, because "2001"
    // differs from "02001". A missing number reads as -1 and fails as well. Both 2000 and 3000 are
    // accepted.
    if (QString::number(number) != QFileInfo(path).completeBaseName() || number < 2000 || number > 3000)
        throw Exception(QStringLiteral("系统目录文件“%1”中的查询编号和文件名不一致").arg(path));
    // The SQL file must lie beside the JSON file, and readFile throws when it can't be opened. An
    // SQL file without its JSON is never looked at, because Read lists the JSON files.
    const QString sqlPath = QFileInfo(path).path() + u'/' + QString::number(number) + QStringLiteral(".sql");
    const QString sql = QString::fromUtf8(readFile(sqlPath)).trimmed();
    const QString name = o.value(QLatin1String("name")).toString();
    if (name.trimmed().isEmpty() || sql.isEmpty())
        throw Exception(QStringLiteral("系统目录文件“%1”：查询没有名称或没有SQL").arg(path));

    ShippedRowGroup group;
    // Adds the two values that tie the rows of one query together. The row is taken by value and
    // returned, so it can wrap the braces of each row below.
    const auto key = [number](QJsonObject row) {
        row.insert(QStringLiteral("DLFS"), kQueryApplication);
        row.insert(QStringLiteral("QUERYNO"), number);
        return row;
    };
    // The query's own row goes in first, followed by its columns and then its conditions, all in
    // one group.
    group.rows.append(queryRow(masters, QStringLiteral("USERQUERYS"),
                               key({{QStringLiteral("QUERYNAME"), name},
                                    {QStringLiteral("QUERYSROT"), intOf(o, "sort", 1)},
                                    {QStringLiteral("QUERYCHECKGS"), sql},
                                    {QStringLiteral("QUERYOPENGS"), linesOf(o.value(QLatin1String("open")))}}),
                               o, path));
    QStringList names;
    int index = 0;
    for (const QJsonValue &v : o.value(QLatin1String("columns")).toArray()) {
        const QJsonObject c = v.toObject();
        const QString field = c.value(QLatin1String("field")).toString();
        if (field.isEmpty() || names.contains(field, Qt::CaseInsensitive))
            throw Exception(QStringLiteral("系统目录文件“%1”：字段“%2”为空或重复").arg(path, field));
        names.append(field);
        group.rows.append(queryRow(masters, QStringLiteral("USERQUERYFIELD"),
                                   key({{QStringLiteral("FIELDEN"), field},
                                        {QStringLiteral("FIELDCN"), c.value(QLatin1String("caption")).toString()},
                                        {QStringLiteral("FIELDINDEX"), ++index},
                                        {QStringLiteral("FIELDSUM"), intOf(c, "sum")},
                                        {QStringLiteral("FIELDMONEY"), intOf(c, "money")},
                                        {QStringLiteral("FIELDWIDTH"), intOf(c, "width", 80)},
                                        {QStringLiteral("HASQX"), intOf(c, "cost")},
                                        {QStringLiteral("DISPLAYFORMAT"), c.value(QLatin1String("format")).toString()},
                                        {QStringLiteral("FIELDTYPE"), intOf(c, "type")},
                                        {QStringLiteral("DBCLICKGS"), linesOf(c.value(QLatin1String("click")))}}),
                                   c, path));
    }
    // Starting both afresh lets a condition share its name with a column, and numbers the
    // conditions from 1 again.
    names.clear();
    index = 0;
    for (const QJsonValue &v : o.value(QLatin1String("conditions")).toArray()) {
        const QJsonObject c = v.toObject();
        const QString where = c.value(QLatin1String("name")).toString();
        if (!CatalogueTable::isPlainIdentifier(where) || names.contains(where, Qt::CaseInsensitive))
            throw Exception(QStringLiteral("系统目录文件“%1”：条件名“%2”不正确或重复").arg(path, where));
        names.append(where);
        group.rows.append(queryRow(masters, QStringLiteral("USERQUERYWHERE"),
                                   key({{QStringLiteral("WHERE_NAME"), where},
                                        {QStringLiteral("WHERE_CN"), c.value(QLatin1String("caption")).toString()},
                                        {QStringLiteral("WHERE_INDEX"), ++index},
                                        {QStringLiteral("WHERE_TYPE"), intOf(c, "type")},
                                        {QStringLiteral("WHERE_READONLY"), intOf(c, "readonly")},
                                        {QStringLiteral("WHERE_WIDTH"), intOf(c, "width")},
                                        {QStringLiteral("WHERE_HINT"), c.value(QLatin1String("hint")).toString()},
                                        {QStringLiteral("WHEREPROP"), linesOf(c.value(QLatin1String("props")))}}),
                                   c, path));
    }
    return group;
}

} // namespace

// Gives the definitions alone, leaving out the initial rows kept beside each.
QList<CatalogueTable> CatalogueFiles::masterTableList() const
{
    QList<CatalogueTable> out;
    for (const MasterTable &m : masterTables)
        out.append(m.table);
    return out;
}

// Tries the environment variable, then the folder installed beside the program, then the build's
// own folder if one was compiled in. The first that holds a catalogue wins.
QString CatalogueFiles::FindCatalogueFolder()
{
    const QString fromEnv = qEnvironmentVariable("QUENDIX_CATALOGUE_DIR");
    if (!fromEnv.isEmpty()) {
        // A variable that is set but wrong is an error rather than a reason to look further;
        // otherwise a mistyped path would quietly load another catalogue. An empty variable counts
        // as unset.
        if (!holdsCatalogue(fromEnv))
            throw Exception(QStringLiteral("QUENDIX_CATALOGUE_DIR“%1”中没有系统目录").arg(fromEnv));
        return QDir(fromEnv).absolutePath();
    }
    // On Linux this link leads to the running program, and resolving it makes the search
    // independent of the working directory and of symbolic links to the program. A program in
    // /usr/bin looks in /usr/share/quendix/catalogue.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty()) {
        const QString installed = QFileInfo(exe).absolutePath() + QStringLiteral("/../share/quendix/catalogue");
        if (holdsCatalogue(installed))
            return QDir(installed).absolutePath();
    }
#ifdef QUENDIX_BUILD_CATALOGUE_DIR
    if (holdsCatalogue(QStringLiteral(QUENDIX_BUILD_CATALOGUE_DIR)))
        return QStringLiteral(QUENDIX_BUILD_CATALOGUE_DIR);
#endif
    throw Exception(QStringLiteral("找不到系统目录（catalogue）"));
}

CatalogueFiles CatalogueFiles::Read(const QString &folder)
{
    CatalogueFiles out;
    const QString mainPath = folder + u'/' + QLatin1String(kMainFile);
    const QJsonObject main = readJson(mainPath);
    out.database = main.value(QLatin1String("database")).toString();
    // A missing version, or one that isn't a whole number, becomes -1 and is refused below; 0 to
    // 65535 pass.
    out.version = main.value(QLatin1String("version")).toInt(-1);
    CatalogueTable::checkIdentifier(out.database);
    if (out.version < 0 || out.version > 0xFFFF)
        throw Exception(QStringLiteral("系统目录文件“%1”中的版本不正确").arg(mainPath));

    // Held back until the end, so these rows follow the stored queries in masterShipped.
    QList<ShippedRowGroup> replacing;
    for (const QString &path : filesIn(folder + QStringLiteral("/master"), QStringLiteral("*.json"))) {
        const QJsonObject o = readJson(path);
        MasterTable m{tableFromJson(o, path), {}};
        m.table.validate(QStringLiteral("master"));
        m.table.session.validate(m.table);
        // A row naming the versions it replaces is also shipped: it reaches
        // databases whose row still holds one of them.
        for (const QJsonValue &v : o.value(QLatin1String("rows")).toArray()) {
            const ShippedRow row = ShippedRowOfJson(m.table, v.toObject(), path);
            checkRowColumns(m.table, row.values, path);
            if (!row.replaces.isEmpty())
                replacing.append(ShippedRowGroup{{row}});
            m.rows.append(row.values);
        }
        out.masterTables.append(m);
    }
    if (out.masterTables.isEmpty())
        throw Exception(QStringLiteral("系统目录“%1”中没有系统表").arg(folder));

    // Declared outside the loop, so a name is refused when it is used twice in one table or in two
    // different tables, whatever its case.
    QStringList indexNames;
    for (const QString &path : filesIn(folder + QStringLiteral("/tables"), QStringLiteral("*.json"))) {
        const QJsonObject o = readJson(path);
        CatalogueTable t = tableFromJson(o, path);
        // Validation comes before insertLines, which puts the table and column names into the SQL
        // text without quoting them.
        t.validate(out.database);
        t.session.validate(t);
        // Shipped rows are initial rows too; later they come back where missing.
        const QJsonArray shipped = o.value(QLatin1String("shipped")).toArray();
        QJsonArray initial = o.value(QLatin1String("rows")).toArray();
        for (const QJsonValue &v : shipped) {
            const ShippedRow row = ShippedRowOfJson(t, v.toObject(), path);
            // Appended after the plain rows, so the INSERT lines of shipped rows come last. Each
            // shipped row also forms a group of its own, unlike a stored query, whose rows share
            // one.
            initial.append(row.values);
            out.userShipped.append(ShippedRowGroup{{row}});
        }
        t.createValue = insertLines(t, initial, path);
        for (const CatalogueIndex &i : t.indexes) {
            if (indexNames.contains(i.name, Qt::CaseInsensitive))
                throw Exception(QStringLiteral("系统目录文件“%1”：索引名“%2”重复").arg(path, i.name));
            indexNames.append(i.name);
        }
        out.tables.append(t);
    }
    out.procedures = readRoutines(folder + QStringLiteral("/procedures"));
    out.functions = readRoutines(folder + QStringLiteral("/functions"));
    // Needs the master tables complete: queryRow finds the definitions of the query tables among
    // them and throws if one is absent.
    for (const QString &path : filesIn(folder + QStringLiteral("/queries"), QStringLiteral("*.json")))
        out.masterShipped.append(queryFromFiles(path, out.masterTables));
    out.masterShipped.append(replacing);
    return out;
}

} // namespace quendix
