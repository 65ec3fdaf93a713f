#include "server/catalogue/CatalogueSync.h"

#include "server/catalogue/SessionPrivileges.h"
#include "server/db/SessionRoles.h"

#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/catalogue/CatalogueReader.h"
#include "server/catalogue/UserDatabase.h"
#include "server/db/DbConnection.h"
#include "server/db/DbError.h"
#include "server/db/DbTransaction.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <utility>

namespace quendix {

namespace {

const QChar kQuote = u'"';
const QString kCannotCastState = QStringLiteral("42804");

// Names read from the database's own catalogue go back in quoted.
QString quotedName(const QString &name)
{
    QString n = name;
    n.replace(kQuote, QStringLiteral("\"\""));
    return kQuote + n + kQuote;
}

QString stripSchema(QString type)
{
    if (type.startsWith(QStringLiteral("public.")))
        type.remove(0, 7);
    return type;
}

QString lowerJoined(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out.append(n.toLower());
    return out.join(u',');
}

struct ExistingColumn {
    QString name; // as the database holds it (lower case)
    QString type; // format_type
    bool notNull = false;
};

// The name and the lower-case columns of a table's primary key: no row
// without one.
DbResult primaryKey(DbConnection &db, const QString &oid)
{
    return db.Query(
        QStringLiteral("SELECT con.conname, array_to_string(ARRAY(SELECT a.attname FROM unnest(con.conkey)"
                       " WITH ORDINALITY k(n, o) JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.n"
                       " ORDER BY k.o), ',') FROM pg_constraint con WHERE con.conrelid = $1::oid AND con.contype = 'p'"),
        {Variant(oid)});
}

// Key columns are NOT NULL, and so is an identity column by its nature.
bool wantsNotNull(const CatalogueColumn &c)
{
    return c.required || c.identity || c.notNull;
}

// The triggers naming a column (the sessions' guards: in their UPDATE OF
// lists or their conditions), taken off the table for a change of its
// type, which the engine refuses while they name it, and put back as they
// were in the same transaction: no session meets the table without them.
struct NamingTrigger {
    QString definition;
    QString comment;
};

QList<NamingTrigger> takeTriggersNaming(DbConnection &db, const QString &table, const QString &column)
{
    const DbResult r = db.Query(
        QStringLiteral("SELECT pg_get_triggerdef(t.oid), COALESCE(obj_description(t.oid, 'pg_trigger'), ''),"
                       " quote_ident(t.tgname) FROM pg_trigger t"
                       " WHERE t.tgrelid = to_regclass($1) AND NOT t.tgisinternal AND EXISTS (SELECT 1 FROM pg_depend d"
                       "  JOIN pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid"
                       "  WHERE d.classid = 'pg_trigger'::regclass AND d.objid = t.oid AND d.refobjid = t.tgrelid"
                       "  AND a.attname = lower($2))"),
        {Variant(table), Variant(column)});
    QList<NamingTrigger> out;
    for (int i = 0; i < r.rowCount(); ++i) {
        out.append({r.text(i, 0), r.text(i, 1)});
        db.ExecuteSql(QStringLiteral("DROP TRIGGER ") + r.text(i, 2) + QStringLiteral(" ON ") + table);
    }
    return out;
}

void putTriggersBack(DbConnection &db, const QString &table, const QList<NamingTrigger> &triggers)
{
    for (const NamingTrigger &t : triggers) {
        const QString &definition = t.definition;
        db.ExecuteSql(definition);
        if (!t.comment.isEmpty()) {
            static const QRegularExpression name(QStringLiteral("^CREATE (CONSTRAINT )?TRIGGER (\\S+) "));
            db.ExecuteSql(QStringLiteral("COMMENT ON TRIGGER ") + name.match(definition).captured(2)
                          + QStringLiteral(" ON ") + table + QStringLiteral(" IS ") + QuoteSqlString(t.comment));
        }
    }
}

} // namespace

CatalogueSync::CatalogueSync(DbConnection &user, DbConnection &system, QString catalogueSchema)
    : m_user(user)
    , m_system(system)
    , m_schema(std::move(catalogueSchema))
{
}

void CatalogueSync::say(const QString &text) const
{
    if (m_progress)
        m_progress(text);
}

void CatalogueSync::line(const QString &text)
{
    m_report += text + QStringLiteral("\r\n");
}

QString CatalogueSync::SyncUserDatabaseWithCatalogue(const Progress &progress)
{
    m_progress = progress;
    m_report.clear();
    m_user.CheckConnected();
    CatalogueReader reader(m_system, m_schema, DbName().toUpper());
    QStringList databaseTables = m_user.ListTables();
    const QStringList catalogueTables = reader.TableNames();

    for (const QString &name : catalogueTables) {
        say(QStringLiteral("正在检查表[%1]在用户数据库中是否存在...").arg(name));
        if (databaseTables.contains(name))
            continue;
        const CatalogueTable table = reader.Table(name);
        DbTransaction transaction(m_user);
        UserDatabase::CreateTable(m_user, table, false);
        UserDatabase::RunCreateValue(m_user, table);
        transaction.commit();
        databaseTables.append(name);
        line(QStringLiteral("创建表[%1]...").arg(name));
    }

    for (const QString &name : databaseTables) {
        say(QStringLiteral("正在检查表[%1]在系统数据库中是否存在...").arg(name));
        if (!catalogueTables.contains(name) && name != SessionUserTable())
            line(QStringLiteral("发现表[%1]是多余的,为了保证系统性能.请尽快将这张表删除").arg(name));
    }

    // A table created above is examined too; as it matches its catalogue
    // description, nothing in it changes again.
    for (const QString &name : catalogueTables) {
        try {
            const CatalogueTable table = reader.Table(name);
            DbTransaction transaction(m_user);
            syncTable(table);
            transaction.commit();
        } catch (const Exception &e) {
            throw Exception(QStringLiteral("处理表") + kQuote + name + kQuote + QStringLiteral("出错.原形码:")
                            + e.message());
        }
    }

    syncRoutines(reader);
    // New tables get the sessions' privileges, and the guards of posted documents.
    SessionPrivileges::Apply(m_user);
    SessionPrivileges::Apply(m_system, m_schema, m_user.Query(QStringLiteral("SELECT current_schema()")).text(0, 0));

    if (m_report.isEmpty())
        m_report = QStringLiteral("当前数据库[%1]已经检查完毕,没有发现任何问题").arg(DbName().toUpper());
    return m_report;
}

void CatalogueSync::syncTable(const CatalogueTable &table)
{
    const QString &t = table.name;
    say(QStringLiteral("正在检查表[%1]在系统数据库中的字段是否存在...").arg(t));
    const DbResult rel = m_user.Query(
        QStringLiteral("SELECT c.oid::text FROM pg_class c WHERE c.relnamespace = current_schema()::regnamespace"
                       " AND c.relname = lower($1) AND c.relkind IN ('r', 'p')"),
        {Variant(t)});
    if (rel.rowCount() == 0)
        throw Exception(QStringLiteral("用户数据库中没有表[%1]").arg(t));
    const QString oid = rel.text(0, 0);
    // A key that changes goes first: a column leaving it can lose its NOT
    // NULL only once no primary key holds it. The key is rebuilt below.
    dropChangedKey(table, oid);
    const DbResult cols = m_user.Query(
        QStringLiteral("SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull FROM pg_attribute a"
                       " WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"),
        {Variant(oid)});
    QList<ExistingColumn> existing;
    for (int row = 0; row < cols.rowCount(); ++row)
        existing.append(ExistingColumn{cols.text(row, 0), stripSchema(cols.text(row, 1)),
                                       cols.text(row, 2) == QLatin1String("t")});
    const auto exists = [&existing](const QString &name) {
        for (const ExistingColumn &c : existing) {
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };

    for (const CatalogueColumn &c : table.liveColumns()) {
        if (exists(c.name))
            continue;
        // A key column needs a value in every row: only an empty table can
        // take one.
        if (c.required
            && m_user.Query(QStringLiteral("SELECT 1 FROM ") + t + QStringLiteral(" LIMIT 1")).rowCount() > 0)
            throw Exception(QStringLiteral("在") + kQuote + t + kQuote + QStringLiteral("表内增加[") + c.name
                            + QStringLiteral("]字段没有成功，因为您要增加的这个字段是主键类型的"));
        // ADD COLUMN with a default gives every existing row that value.
        m_user.ExecuteSql(QStringLiteral("ALTER TABLE ") + t + QStringLiteral(" ADD COLUMN ")
                          + CatalogueTable::columnSql(t, c));
        line(QStringLiteral("在表[%1]中增加字段[%2]...").arg(t, c.name));
    }

    for (const ExistingColumn &e : existing) {
        say(QStringLiteral("正在检查表[%1]在系统数据库中的字段是否存在...").arg(t));
        const CatalogueColumn *c = table.column(e.name);
        if (!c) {
            line(QStringLiteral("发现表[%1]中的字段[%2]是多余的.为了保证系统的性能请尽快将其删除").arg(t, e.name.toUpper()));
            continue;
        }
        // Dropped only on the catalogue's explicit word.
        if (c->dropped) {
            CatalogueTable::checkIdentifier(c->name);
            say(QStringLiteral("正在表[%1]中删除字段[%2]...").arg(t, c->name));
            m_user.ExecuteSql(QStringLiteral("ALTER TABLE ") + t + QStringLiteral(" DROP COLUMN ") + c->name);
            line(QStringLiteral("将表[%1]中的字段[%2]删除...").arg(t, c->name));
            continue;
        }
        // The catalogue knows whether a column may be null, so a difference
        // there alone is a change too.
        const bool typeChanged = CatalogueTable::canonicalType(t, *c) != e.type;
        if (!typeChanged && wantsNotNull(*c) == e.notNull)
            continue;
        say(QStringLiteral("正在表[%1]中修改字段[%2]...").arg(t, c->name));
        alterColumn(t, *c, typeChanged);
        line(QStringLiteral("将表[%1]中的字段[%2]进行了修改...").arg(t, c->name));
    }

    syncKeyAndIndexes(table, oid);
}

void CatalogueSync::alterColumn(const QString &t, const CatalogueColumn &c, bool typeChanged)
{
    try {
        CatalogueTable::checkIdentifier(c.name);
        const QString column = QStringLiteral("ALTER TABLE ") + t + QStringLiteral(" ALTER COLUMN ") + c.name;
        if (typeChanged) {
            const QString type = CatalogueTable::typeSql(t, c);
            const QString alter = column + QStringLiteral(" TYPE ") + type;
            // The assignment conversion first: it refuses a text that is too
            // long instead of cutting it. Only types without one (text to
            // number) take the explicit cast, which refuses what does not
            // convert. Either way no value is replaced.
            const QList<NamingTrigger> guards = takeTriggersNaming(m_user, t, c.name);
            bool converted = false;
            {
                DbTransaction attempt(m_user);
                try {
                    m_user.ExecuteSql(alter);
                    attempt.commit();
                    converted = true;
                } catch (const DbError &e) {
                    if (e.sqlState() != kCannotCastState)
                        throw;
                }
            }
            if (!converted)
                m_user.ExecuteSql(alter + QStringLiteral(" USING ") + c.name + QStringLiteral("::") + type);
            putTriggersBack(m_user, t, guards);
        }
        // A flag that is NOT NULL for the sake of comparisons takes its
        // default where it is null; a key column never gets one made up.
        if (c.notNull && !c.required && !c.identity && !CatalogueTable::defaultSql(t, c).isEmpty())
            m_user.ExecuteSql(QStringLiteral("UPDATE ") + t + QStringLiteral(" SET ") + c.name + u'='
                              + CatalogueTable::defaultSql(t, c) + QStringLiteral(" WHERE ") + c.name
                              + QStringLiteral(" IS NULL"));
        // Otherwise before the default fills nulls: a column that still holds
        // nulls does not become NOT NULL, and its table stays as it was.
        m_user.ExecuteSql(column
                          + (wantsNotNull(c) ? QStringLiteral(" SET NOT NULL") : QStringLiteral(" DROP NOT NULL")));

        // An identity column's default is its sequence; an existing plain
        // column is not turned into one here.
        if (c.identity)
            return;
        const QString def = CatalogueTable::defaultSql(t, c);
        if (def.isEmpty()) {
            m_user.ExecuteSql(QStringLiteral("ALTER TABLE ") + t + QStringLiteral(" ALTER COLUMN ") + c.name
                              + QStringLiteral(" DROP DEFAULT"));
        } else {
            m_user.ExecuteSql(QStringLiteral("ALTER TABLE ") + t + QStringLiteral(" ALTER COLUMN ") + c.name
                              + QStringLiteral(" SET DEFAULT ") + def);
            m_user.ExecuteSql(QStringLiteral("UPDATE ") + t + QStringLiteral(" SET ") + c.name + u'=' + def
                              + QStringLiteral(" WHERE ") + c.name + QStringLiteral(" IS NULL"));
        }
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("修改表") + kQuote + t + kQuote + QStringLiteral("中字段") + kQuote + c.name + kQuote
                        + QStringLiteral("类型出错.原形码:") + e.message());
    }
}

void CatalogueSync::dropChangedKey(const CatalogueTable &table, const QString &oid)
{
    const DbResult pk = primaryKey(m_user, oid);
    if (pk.rowCount() > 0 && pk.text(0, 1) != lowerJoined(table.keyColumns()))
        m_user.ExecuteSql(QStringLiteral("ALTER TABLE ") + table.name + QStringLiteral(" DROP CONSTRAINT ")
                          + quotedName(pk.text(0, 0)));
}

void CatalogueSync::syncKeyAndIndexes(const CatalogueTable &table, const QString &oid)
{
    const QString &t = table.name;
    say(QStringLiteral("正在检查表[%1]索引...").arg(t));
    // dropChangedKey took away a key that differed: a table without one now
    // gets the catalogue's.
    if (primaryKey(m_user, oid).rowCount() == 0)
        m_user.ExecuteSql(QStringLiteral("ALTER TABLE ") + t + QStringLiteral(" ADD CONSTRAINT PK_") + t
                          + QStringLiteral(" PRIMARY KEY (") + table.keyColumns().join(u',') + u')');

    // Indexes that back no constraint, by name.
    const DbResult ix = m_user.Query(
        QStringLiteral("SELECT ci.relname, array_to_string(ARRAY(SELECT a.attname FROM unnest(i.indkey::int2[])"
                       " WITH ORDINALITY k(n, o) JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.n"
                       " ORDER BY k.o), ',') FROM pg_index i JOIN pg_class ci ON ci.oid = i.indexrelid"
                       " WHERE i.indrelid = $1::oid"
                       " AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = i.indexrelid)"),
        {Variant(oid)});
    QHash<QString, QString> existing;
    for (int row = 0; row < ix.rowCount(); ++row)
        existing.insert(ix.text(row, 0).toLower(), ix.text(row, 1));

    QSet<QString> wanted;
    for (const CatalogueIndex &index : table.indexes) {
        const QString key = index.name.toLower();
        wanted.insert(key);
        const auto it = existing.constFind(key);
        if (it != existing.constEnd() && it.value() == lowerJoined(index.columns))
            continue;
        if (it != existing.constEnd())
            m_user.ExecuteSql(QStringLiteral("DROP INDEX ") + quotedName(it.key()));
        m_user.ExecuteSql(QStringLiteral("CREATE INDEX ") + index.name + QStringLiteral(" ON ") + t + u'('
                          + index.columns.join(u',') + u')');
    }
    // The catalogue's indexes are the table's indexes.
    for (auto it = existing.constBegin(); it != existing.constEnd(); ++it) {
        if (!wanted.contains(it.key()))
            m_user.ExecuteSql(QStringLiteral("DROP INDEX ") + quotedName(it.key()));
    }
}

void CatalogueSync::syncRoutines(CatalogueReader &reader)
{
    const auto install = [this](const CatalogueRoutine &r, const QString &progressText) {
        say(progressText);
        // The old version stays in place until the new one is in.
        DbTransaction transaction(m_user);
        r.install(m_user);
        transaction.commit();
    };
    for (const CatalogueRoutine &r : reader.Procedures())
        install(r, QStringLiteral("正在更新存储过程[%1]...").arg(r.name));
    for (const CatalogueRoutine &r : reader.Functions())
        install(r, QStringLiteral("正在更新函数[%1]...").arg(r.name));
}

QStringList CatalogueSync::RunDataUpgrades(int fromVersion, int toVersion)
{
    QStringList done;
    for (int version = fromVersion + 1; version <= toVersion; ++version) {
        const DbResult found = m_user.Query(
            QStringLiteral("SELECT proname FROM pg_proc WHERE pronamespace = current_schema()::regnamespace"
                           " AND pronargs = 0 AND proname ~ ('^user_upgrade_' || $1 || '(_[a-z0-9_]+)?$')"
                           " ORDER BY proname"),
            {Variant(QString::number(version))});
        for (int row = 0; row < found.rowCount(); ++row) {
            const QString name = found.text(row, 0);
            say(QStringLiteral("正在转换数据[%1]...").arg(name.toUpper()));
            m_user.Query(QStringLiteral("SELECT ") + quotedName(name) + QStringLiteral("()"));
            done.append(name.toUpper());
        }
    }
    return done;
}

} // namespace quendix
