/*
 * Turns the JSON declaration of what client sessions may write of a table into a SessionWrites
 * value, and refuses a malformed one with an exception. fromJson judges the declaration by itself:
 * the shape of its members, their ranges and which of them may go together. It knows nothing of
 * the table's columns, so validate must then hold the named columns against the table.
 * plainColumns works from the same groups and computed list to find what is left to the table's
 * own update rights.
 */
#include "server/catalogue/SessionWrites.h"

#include "foundation/Exception.h"
#include "server/catalogue/CatalogueTable.h"

#include <QJsonArray>

namespace quendix {

namespace {

QString badText(const QString &path, const QString &what)
{
    return QStringLiteral("系统目录文件“%1”中的会话写入声明不正确：%2").arg(path, what);
}

// An empty array is accepted and means every session, while a missing or non-array value throws.
// An optional member must therefore be tested for presence before it is passed in. [[120, -1],
// [120, 3]] gives two rights.
QList<SessionRight> rightsOf(const QJsonValue &value, const QString &path)
{
    if (!value.isArray())
        throw Exception(badText(path, QStringLiteral("权限应当是[模块, 项目]的列表")));
    QList<SessionRight> out;
    for (const QJsonValue &v : value.toArray()) {
        const QJsonArray pair = v.toArray();
        // Both halves must be numbers, because toInt() would turn a text into 0 and so declare a
        // different right.
        if (pair.size() != 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble())
            throw Exception(badText(path, QStringLiteral("权限应当是[模块, 项目]")));
        out.append({pair.at(0).toInt(), pair.at(1).toInt()});
    }
    return out;
}

// An absent member gives an empty list, so optional lists need no test beforehand. A caller that
// needs at least one name checks that itself.
QStringList namesOf(const QJsonValue &value, const QString &path)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isString() || v.toString().isEmpty())
            throw Exception(badText(path, QStringLiteral("字段名应当是文字")));
        out.append(v.toString());
    }
    return out;
}

} // namespace

SessionWrites SessionWrites::fromJson(const QJsonObject &o, const QString &path)
{
    SessionWrites w;
    // The presence of the key grants the operation; the list only says who may use it. An empty
    // "insert" list opens inserts to every session, whereas leaving the key out closes them.
    const auto op = [&](const char *key, bool &granted, QList<SessionRight> &rights) {
        const QJsonValue v = o.value(QLatin1String(key));
        granted = !v.isUndefined();
        if (granted)
            rights = rightsOf(v, path);
    };
    op("insert", w.insert, w.insertRights);
    op("update", w.update, w.updateRights);
    op("delete", w.remove, w.deleteRights);
    for (const QJsonValue &v : o.value(QLatin1String("columns")).toArray()) {
        const QJsonObject g = v.toObject();
        ColumnGroup group;
        group.columns = namesOf(g.value(QLatin1String("names")), path);
        group.what = g.value(QLatin1String("what")).toString();
        // Unlike the operations above, a group must state its "update" list. Without it rightsOf
        // throws, so a forgotten list cannot pass for a group open to every session.
        group.rights = rightsOf(g.value(QLatin1String("update")), path);
        group.ownRowColumn = g.value(QLatin1String("ownRow")).toString();
        if (group.columns.isEmpty())
            throw Exception(badText(path, QStringLiteral("字段组没有字段")));
        w.groups.append(group);
    }
    w.computed = namesOf(o.value(QLatin1String("computed")), path);
    w.unread = namesOf(o.value(QLatin1String("unread")), path);
    const QJsonObject limits = o.value(QLatin1String("maxBytes")).toObject();
    for (auto it = limits.begin(); it != limits.end(); ++it) {
        // toInt(0) also gives 0 for a text or a fraction, so this one test refuses wrong types
        // together with zero and negative limits.
        if (it.value().toInt(0) <= 0)
            throw Exception(badText(path, QStringLiteral("字段“%1”的长度上限不正确").arg(it.key())));
        w.limits.append({it.key(), it.value().toInt()});
    }
    w.rightsRole = o.value(QLatin1String("rightsRole")).toBool(false);
    const QJsonValue stores = o.value(QLatin1String("grantedStores"));
    // Any other type has to be refused here, since toObject() would make an empty object of it and
    // the store restriction would vanish silently.
    if (!stores.isUndefined() && !stores.isObject())
        throw Exception(badText(path, QStringLiteral("授权库房应当是{库房字段: 公司字段}")));
    const QJsonObject storeColumns = stores.toObject();
    for (auto it = storeColumns.begin(); it != storeColumns.end(); ++it) {
        if (!it.value().isString() || it.value().toString().isEmpty())
            throw Exception(badText(path, QStringLiteral("库房字段“%1”的公司字段应当是文字").arg(it.key())));
        w.grantedStores.append({it.key(), it.value().toString()});
    }
    for (const QJsonValue &v : o.value(QLatin1String("grantedStoreTypes")).toArray()) {
        if (!v.isDouble())
            throw Exception(badText(path, QStringLiteral("授权库房的单据类型应当是数字")));
        w.grantedStoreTypes.append(v.toInt());
    }
    w.rightsByType = o.value(QLatin1String("rightsByType")).toBool(false);
    // One table uses either scheme: rights picked by the row's document type, or rights attached
    // to column groups.
    if (w.rightsByType && !w.groups.isEmpty())
        throw Exception(badText(path, QStringLiteral("按单据类型的权限不能和有自己权限的字段组一起声明")));
    // The types only narrow down the rows that grantedStores applies to; without a store column
    // they would restrict nothing.
    if (!w.grantedStoreTypes.isEmpty() && w.grantedStores.isEmpty())
        throw Exception(badText(path, QStringLiteral("有授权库房的单据类型却没有授权库房")));
    for (const QJsonValue &v : o.value(QLatin1String("rowRights")).toArray()) {
        const QJsonObject r = v.toObject();
        RowRight row;
        row.column = r.value(QLatin1String("column")).toString();
        row.below = r.value(QLatin1String("below")).toDouble(0);
        row.byKind = r.value(QLatin1String("equals")).isDouble();
        row.equals = r.value(QLatin1String("equals")).toDouble(0);
        row.rights = rightsOf(r.value(QLatin1String("rights")), path);
        row.refusal = r.value(QLatin1String("refusal")).toString();
        const bool bound = r.value(QLatin1String("below")).isDouble();
        // Exactly one of "below" and "equals" must be a number: bound == byKind holds when both
        // are and when neither is. With "below": 0 alone, bound is true and byKind false, so the
        // entry passes if it has a column, rights and a refusal. The kind form needs no refusal
        // text.
        if (row.column.isEmpty() || bound == row.byKind || row.rights.isEmpty() || (bound && row.refusal.isEmpty()))
            throw Exception(badText(path, QStringLiteral("行权限应当有字段、下限和拒绝的文字或者种类的值，并有权限")));
        w.rowRights.append(row);
    }
    for (const QJsonValue &v : o.value(QLatin1String("usedBy")).toArray()) {
        const QJsonObject u = v.toObject();
        UsedBy used;
        used.columns = namesOf(u.value(QLatin1String("columns")), path);
        used.key = u.value(QLatin1String("key")).toString();
        used.table = u.value(QLatin1String("table")).toString();
        used.column = u.value(QLatin1String("column")).toString();
        used.refusal = u.value(QLatin1String("refusal")).toString();
        if (used.columns.isEmpty() || used.key.isEmpty() || used.table.isEmpty() || used.column.isEmpty()
            || used.refusal.isEmpty())
            throw Exception(badText(path, QStringLiteral("引用的声明应当有字段、键、引用的表和字段以及拒绝的文字")));
        w.usedBy.append(used);
    }
    const QJsonValue withUser = o.value(QLatin1String("withUser"));
    if (!withUser.isUndefined()) {
        const QJsonObject u = withUser.toObject();
        w.withUser.column = u.value(QLatin1String("column")).toString();
        w.withUser.deleteRights = rightsOf(u.value(QLatin1String("delete")), path);
        // This reads rightsRole, so it has to stay after the line that fills it: rows that go with
        // their user are accepted only on a table written by the rights role.
        if (w.withUser.column.isEmpty() || w.withUser.deleteRights.isEmpty() || !w.rightsRole)
            throw Exception(
                badText(path, QStringLiteral("随操作员删除的行应当有操作员字段和删除的权限，只用于权限表")));
    }
    const QJsonValue partner = o.value(QLatin1String("partner"));
    if (!partner.isUndefined()) {
        const QJsonObject c = partner.toObject();
        const auto types = [&](const char *key) {
            QList<int> out;
            // A value that is no number becomes -1 instead of throwing here; the contains(-1) test
            // below then refuses the whole block with one message.
            for (const QJsonValue &v : c.value(QLatin1String(key)).toArray())
                out.append(v.isDouble() ? v.toInt() : -1);
            return out;
        };
        Partner &p = w.partner;
        p.column = c.value(QLatin1String("column")).toString();
        p.suppliers = types("suppliers");
        p.customers = types("customers");
        p.creditTypes = types("creditLimit");
        p.amount = c.value(QLatin1String("amount")).toString();
        bool valid = !p.column.isEmpty() && !(p.suppliers + p.customers + p.creditTypes).contains(-1)
            && !(p.suppliers + p.customers).isEmpty() && (p.creditTypes.isEmpty() || !p.amount.isEmpty());
        // The credit limit is a customer's, so each credit type must be a customer type too.
        // Customers [3] with creditLimit [3, 4] is refused because of the 4.
        for (int type : p.creditTypes)
            valid = valid && p.customers.contains(type);
        if (!valid)
            throw Exception(badText(path,
                                    QStringLiteral("往来单位应当有字段、供应商或客户的单据类型，"
                                                   "信用额度的单据类型是客户的，并有金额字段")));
    }
    return w;
}

// Collects the column names from all parts of the declaration first, then looks each one up, and
// throws at the first that is missing or dropped.
void SessionWrites::validate(const CatalogueTable &table) const
{
    QStringList named = computed + unread;
    for (const ColumnGroup &g : groups) {
        named += g.columns;
        if (!g.ownRowColumn.isEmpty())
            named.append(g.ownRowColumn);
    }
    for (const Limit &l : limits)
        named.append(l.column);
    for (const GrantedStore &s : grantedStores)
        named << s.store << s.company;
    // The declaration does not spell out DJLX, but these three restrictions depend on the row's
    // document type, so the table must have that column.
    if (!grantedStoreTypes.isEmpty() || rightsByType || !partner.column.isEmpty())
        named << QStringLiteral("DJLX");
    for (const RowRight &r : rowRights)
        named.append(r.column);
    for (const UsedBy &u : usedBy)
        named << u.columns << u.key;
    if (!withUser.column.isEmpty())
        named << withUser.column;
    if (!partner.column.isEmpty())
        named << partner.column << QStringLiteral("CORPNO");
    if (!partner.amount.isEmpty())
        named << partner.amount;
    for (const QString &c : named) {
        const CatalogueColumn *column = table.column(c);
        if (!column || column->dropped)
            throw Exception(QStringLiteral("表[%1]的会话写入声明中的字段[%2]不存在").arg(table.name, c));
    }
    // A column takes its rights from one place only, so it may not stand in two groups, nor in a
    // group and in the computed list. Case is ignored, and a name repeated within one group is
    // refused as well. An ownRowColumn is not counted, so several groups may name the same one.
    QStringList seen;
    for (const ColumnGroup &g : groups) {
        for (const QString &c : g.columns) {
            if (seen.contains(c, Qt::CaseInsensitive) || computed.contains(c, Qt::CaseInsensitive))
                throw Exception(QStringLiteral("表[%1]的会话写入声明中的字段[%2]重复").arg(table.name, c));
            seen.append(c);
        }
    }
}

// Starts from the live columns and takes away, ignoring case, those that are computed or in a
// group. With live columns A, B and C, B computed and C in a group, only A is left.
QStringList SessionWrites::plainColumns(const CatalogueTable &table) const
{
    QStringList out;
    for (const CatalogueColumn &c : table.liveColumns()) {
        bool inGroup = computed.contains(c.name, Qt::CaseInsensitive);
        for (const ColumnGroup &g : groups)
            inGroup = inGroup || g.columns.contains(c.name, Qt::CaseInsensitive);
        if (!inGroup)
            out.append(c.name);
    }
    return out;
}

} // namespace quendix
