// The table designer's writes: the catalogue's description of the user
// database is read-only to every session's role, and only the owner may
// replace a routine, so the server applies them as the owner for user 1.
#include "foundation/CommandCodes.h"
#include "foundation/DeltaPacket.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/VariantStream.h"
#include "server/catalogue/CatalogueRoutine.h"
#include "server/catalogue/CatalogueTable.h"
#include "server/catalogue/SessionPrivileges.h"
#include "server/commands/CommandTable.h"
#include "server/commands/TAdminThread.h"
#include "server/db/DbConnection.h"
#include "server/db/DbDataSets.h"
#include "server/db/DbTransaction.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quendix {

namespace {

enum class DesignTable { Database, Table, Field, Index, IndexItem, Procedure, Function };

struct DesignTableName {
    const char *name;
    DesignTable table;
};

const DesignTableName kDesignTables[] = {
    {"USERDATABASE", DesignTable::Database},   {"USERTABLE", DesignTable::Table},
    {"USERFIELD", DesignTable::Field},         {"USERINDEX", DesignTable::Index},
    {"USERINDEXITEM", DesignTable::IndexItem}, {"USERPROCEDURE", DesignTable::Procedure},
    {"USERFUNCTION", DesignTable::Function},
};

struct DesignChange {
    DesignTable table;
    QString sqlName; // master.X
    DeltaPacket delta;
};

DesignChange readChange(MessageReader &r)
{
    const QString sent = r.readShortText();
    const QString name = SqlNameOf(sent);
    for (const DesignTableName &t : kDesignTables) {
        const QString wanted = QStringLiteral("master.") + QLatin1String(t.name);
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return {t.table, wanted, DeltaPacket::fromBytes(VariantFromBytes(r.readBlock()).toBytes())};
    }
    throw Exception(QStringLiteral("对不起，表“%1”不是数据库结构的表").arg(sent));
}

// A row's key value before and after the change.
Variant oldKey(const DeltaPacket &d, int row, int field)
{
    return d.kind(row) == DeltaPacket::Kind::Insert ? d.newValue(row, field) : d.oldValue(row, field);
}

Variant newKey(const DeltaPacket &d, int row, int field)
{
    if (d.kind(row) == DeltaPacket::Kind::Insert
        || (d.kind(row) == DeltaPacket::Kind::Modify && d.isChanged(row, field)))
        return d.newValue(row, field);
    return d.oldValue(row, field);
}

int requiredField(const DeltaPacket &d, const char *name)
{
    const int f = d.fieldIndex(QString::fromLatin1(name));
    if (f < 0)
        throw Exception(QStringLiteral("对不起，修改数据中没有字段“%1”").arg(QLatin1String(name)));
    return f;
}

bool sameText(const Variant &a, const Variant &b)
{
    return a.toString().trimmed().compare(b.toString().trimmed(), Qt::CaseInsensitive) == 0;
}

// The designer edits the database the session works on, whose routines
// are replaced here: rows of any other are refused.
void checkDatabase(const DeltaPacket &d)
{
    const int f = requiredField(d, "U_DATABASE");
    for (int row = 0; row < d.rowCount(); ++row) {
        for (const Variant &v : {oldKey(d, row, f), newKey(d, row, f)}) {
            if (!sameText(v, Variant(DbName())))
                throw Exception(QStringLiteral("对不起，只能修改当前数据库[%1]的结构").arg(DbName().toUpper()));
        }
    }
}

// Names the synchronisation makes SQL of: one it refuses would stop every
// later synchronisation of the database.
void checkNames(const DeltaPacket &d)
{
    for (const char *name : {"U_TABLE", "U_FIELD", "U_INDEX", "U_INDEXFIELD", "U_PROCEDURENAME", "U_FUNCTIONNAME"}) {
        const int f = d.fieldIndex(QString::fromLatin1(name));
        if (f < 0)
            continue;
        for (int row = 0; row < d.rowCount(); ++row) {
            if (d.kind(row) == DeltaPacket::Kind::Delete)
                continue;
            const QString value = newKey(d, row, f).toString();
            if (!CatalogueTable::isPlainIdentifier(value))
                throw Exception(QStringLiteral("对不起,名称“%1”不是有效的名称,只能使用字母、数字和下划线").arg(value));
        }
    }
}

// The catalogue version decides what the server loads at its start: above
// the delivered catalogue's it refuses to start, below the database's the
// database counts as newer than its catalogue.
void checkVersion(TAdminThread &s, const DeltaPacket &d)
{
    const int f = d.fieldIndex(u"U_VERSION");
    const int low = s.Context().databaseVersion.load();
    const int high = s.Context().catalogueVersion.load();
    for (int row = 0; row < d.rowCount(); ++row) {
        if (d.kind(row) != DeltaPacket::Kind::Modify)
            throw Exception(QStringLiteral("对不起，数据库的目录行只能修改"));
        if (f < 0 || !d.isChanged(row, f))
            continue;
        const int64_t v = d.newValue(row, f).toInt64();
        if (v < low || v > high)
            throw Exception(QStringLiteral("对不起，系统数据库版本号只能在%1到%2之间").arg(low).arg(high));
    }
}

void execute(DbConnection &db, const char *sql, const std::vector<Variant> &params)
{
    db.ExecuteSql(QString::fromLatin1(sql), params);
}

// A table's columns and indexes, an index's columns go and move with it.
void followTable(DbConnection &system, const DeltaPacket &d, int row)
{
    const int db = requiredField(d, "U_DATABASE");
    const int t = requiredField(d, "U_TABLE");
    const Variant database = oldKey(d, row, db);
    const Variant from = oldKey(d, row, t);
    if (d.kind(row) == DeltaPacket::Kind::Delete) {
        for (const char *sql : {"DELETE FROM master.USERINDEXITEM WHERE U_DATABASE=$1 AND U_TABLE=$2",
                                "DELETE FROM master.USERINDEX WHERE U_DATABASE=$1 AND U_TABLE=$2",
                                "DELETE FROM master.USERFIELD WHERE U_DATABASE=$1 AND U_TABLE=$2"})
            execute(system, sql, {database, from});
        return;
    }
    const Variant to = newKey(d, row, t);
    if (d.kind(row) != DeltaPacket::Kind::Modify || to.toString() == from.toString())
        return;
    for (const char *sql : {"UPDATE master.USERINDEXITEM SET U_TABLE=$3 WHERE U_DATABASE=$1 AND U_TABLE=$2",
                            "UPDATE master.USERINDEX SET U_TABLE=$3 WHERE U_DATABASE=$1 AND U_TABLE=$2",
                            "UPDATE master.USERFIELD SET U_TABLE=$3 WHERE U_DATABASE=$1 AND U_TABLE=$2"})
        execute(system, sql, {database, from, to});
}

void followIndex(DbConnection &system, const DeltaPacket &d, int row)
{
    const int db = requiredField(d, "U_DATABASE");
    const int t = requiredField(d, "U_TABLE");
    const int i = requiredField(d, "U_INDEX");
    const std::vector<Variant> key{oldKey(d, row, db), oldKey(d, row, t), oldKey(d, row, i)};
    if (d.kind(row) == DeltaPacket::Kind::Delete) {
        execute(system, "DELETE FROM master.USERINDEXITEM WHERE U_DATABASE=$1 AND U_TABLE=$2 AND U_INDEX=$3", key);
        return;
    }
    if (d.kind(row) != DeltaPacket::Kind::Modify)
        return;
    const Variant table = newKey(d, row, t);
    const Variant index = newKey(d, row, i);
    if (table.toString() == key[1].toString() && index.toString() == key[2].toString())
        return;
    execute(system,
            "UPDATE master.USERINDEXITEM SET U_TABLE=$4, U_INDEX=$5 WHERE U_DATABASE=$1 AND U_TABLE=$2 AND U_INDEX=$3",
            {key[0], key[1], key[2], table, index});
}

// A routine row's routine follows it in the same transaction: the old
// version stays when the new text fails.
void followRoutine(DbConnection &system, DbConnection &user, DesignTable kind, const DeltaPacket &d, int row)
{
    const bool procedure = kind == DesignTable::Procedure;
    const char *nameColumn = procedure ? "U_PROCEDURENAME" : "U_FUNCTIONNAME";
    const int db = requiredField(d, "U_DATABASE");
    const int n = requiredField(d, nameColumn);
    const QString from = oldKey(d, row, n).toString().trimmed();
    if (d.kind(row) == DeltaPacket::Kind::Delete) {
        CatalogueRoutine::drop(user, from);
        return;
    }
    const QString to = newKey(d, row, n).toString().trimmed();
    if (d.kind(row) == DeltaPacket::Kind::Modify && from.compare(to, Qt::CaseInsensitive) != 0)
        CatalogueRoutine::drop(user, from);
    const QString table = procedure ? QStringLiteral("master.USERPROCEDURE") : QStringLiteral("master.USERFUNCTION");
    const QString textColumn = procedure ? QStringLiteral("U_PROCEDUREVALUE") : QStringLiteral("U_FUNCTIONVALUE");
    const DbResult stored = system.Query(QStringLiteral("SELECT ") + textColumn + QStringLiteral(" FROM ") + table
                                             + QStringLiteral(" WHERE U_DATABASE=$1 AND ") + QLatin1String(nameColumn)
                                             + QStringLiteral("=$2"),
                                         {newKey(d, row, db), Variant(to)});
    const CatalogueRoutine routine{to, stored.rowCount() > 0 ? stored.text(0, 0) : QString()};
    routine.install(user);
    // A text that makes some other object would leave the row without its routine.
    if (!CatalogueRoutine::exists(user, to))
        throw Exception(QStringLiteral("对不起，内容没有创建[%1]，请检查内容中的名称").arg(to));
}

void applyCatalogue(TAdminThread &s)
{
    MessageReader &r = s.Request();
    const int32_t count = r.readInt32();
    if (count < 0)
        throw Exception(QStringLiteral("对不起，要保存的数据集个数不正确"));
    std::vector<DesignChange> changes;
    for (int32_t i = 0; i < count; ++i)
        changes.push_back(readChange(r));
    s.CheckSupervisor(QStringLiteral("对不起，只有系统管理员才能修改数据库的结构"));
    for (const DesignChange &c : changes) {
        checkDatabase(c.delta);
        checkNames(c.delta);
        if (c.table == DesignTable::Database)
            checkVersion(s, c.delta);
    }

    DbConnection &system = s.OwnerSystemDb();
    DbConnection &user = s.OwnerUserDb();
    // A routine a superuser made would run as a superuser for whoever calls it.
    const bool routines = std::any_of(changes.begin(), changes.end(), [](const DesignChange &c) {
        return c.table == DesignTable::Procedure || c.table == DesignTable::Function;
    });
    if (routines
        && user.Query(QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user")).text(0, 0)
            == QStringLiteral("t"))
        throw QOV_SERVEREngineError(
            ERR_SECURITY_CHECK, QStringLiteral("对不起，程序服务器连接数据库的用户是超级用户，不能保存存储过程和函数"));
    // With the private cluster both are one connection and the second unit
    // is a savepoint of the first.
    DbTransaction systemUnit(system);
    DbTransaction userUnit(user);
    for (const DesignChange &c : changes) {
        ApplyDelta(system, system, c.sqlName, c.delta);
        for (int row = 0; row < c.delta.rowCount(); ++row) {
            switch (c.table) {
            case DesignTable::Table: followTable(system, c.delta, row); break;
            case DesignTable::Index: followIndex(system, c.delta, row); break;
            case DesignTable::Procedure:
            case DesignTable::Function: followRoutine(system, user, c.table, c.delta, row); break;
            default: break;
            }
        }
    }
    // A posting routine made anew is everybody's until taken back.
    SessionPrivileges::ApplyRoutines(user);
    userUnit.commit();
    systemUnit.commit();
}

} // namespace

std::vector<CommandEntry> CatalogueDesignCommands()
{
    return {{CMD_APPLY_CATALOGUE, CommandGate::Authenticated, applyCatalogue}};
}

} // namespace quendix
