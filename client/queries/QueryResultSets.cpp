#include "client/queries/QueryResultSets.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/shell/ClientLookups.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Decimal.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/PendingInput.h"

#include <QHash>

#include <cmath>

namespace quendix {

namespace {

// The result's fields in the roles the columns give them.
struct Roles {
    std::vector<int> goods; // type 1, catalogue order
    std::vector<int> keys; // type 2
    std::vector<int> typed; // types 1-3
    std::vector<int> sums;
    std::vector<int> balances; // type 4
    std::vector<int> groupKey; // types 1 and 2, catalogue order
};

Roles rolesOf(ClientDataSet &Items, const std::vector<QueryColumn> &Columns)
{
    Roles r;
    for (const QueryColumn &c : Columns) {
        const int f = Items.FieldIndex(c.FieldEn);
        if (f < 0)
            continue;
        if (c.FieldType >= 1 && c.FieldType <= 3)
            r.typed.push_back(f);
        if (c.FieldType == 1)
            r.goods.push_back(f);
        if (c.FieldType == 2)
            r.keys.push_back(f);
        if (c.FieldType == 1 || c.FieldType == 2)
            r.groupKey.push_back(f);
        if (c.FieldType == 4)
            r.balances.push_back(f);
        else if (c.Sum)
            r.sums.push_back(f);
    }
    return r;
}

bool contains(const std::vector<int> &List, int Value)
{
    return std::find(List.begin(), List.end(), Value) != List.end();
}

QString namesOf(ClientDataSet &Rows, const std::vector<int> &Fields)
{
    QStringList names;
    for (int f : Fields)
        names.append(Rows.FieldDefs().at(f).name);
    return names.join(u';');
}

void reportProgress(const ResultProgress &Progress, int Row, int Count, int &Last)
{
    if (!Progress || Count <= 0)
        return;
    const int percent = static_cast<int>(std::lround(Row * 100.0 / Count));
    if (percent != Last) {
        Last = percent;
        Progress(percent);
    }
}

// One row of a derived dataset: its values by field, the sums apart.
struct Group {
    std::vector<Variant> values;
    std::vector<Decimal> sums;
};

// Rows fields: each value of a group, the sums in SumFields of Rows.
void writeGroups(ClientDataSet &Rows, const std::vector<Group> &Groups, const std::vector<int> &SumFields)
{
    const PendingInputWritten written(Rows);
    Rows.DisableControls();
    for (const Group &g : Groups) {
        Rows.Append();
        for (int f = 0; f < int(g.values.size()); ++f) {
            if (!g.values[f].isNullOrEmpty())
                Rows.Fields(f).SetAsVariant(g.values[f]);
        }
        for (size_t s = 0; s < SumFields.size(); ++s)
            Rows.Fields(SumFields[s]).SetAsCurrency(g.sums[s]);
        Rows.Post();
    }
    Rows.MergeChangeLog();
    Rows.EnableControls();
}

void restart(ClientDataSet &Rows, const std::vector<FieldDef> &Defs)
{
    if (Rows.Active())
        Rows.Close();
    Rows.DeleteIndexes();
    Rows.ClearFieldDefs();
    for (FieldDef d : Defs) {
        d.readOnly = false;
        Rows.AddFieldDef(d);
    }
    Rows.CreateDataSet();
}

QString fieldName(ClientDataSet &Items, int Field)
{
    return Items.FieldDefs().at(Field).name;
}

} // namespace

std::vector<SizeLayer> LoadSizeLayers(bool MultiLayer)
{
    std::vector<SizeLayer> layers;
    ClientDataSet sizes;
    if (MultiLayer && GETVALUE_IS(QStringLiteral("CM_C_ORDER"), QString(), {})) {
        ClientDataSet names;
        OPEN_DATASET(names, QStringLiteral("SELECT C_NAME FROM CM_C_ORDER"));
        for (names.First(); !names.Eof(); names.Next())
            layers.push_back({names.FieldByName(u"C_NAME").AsString(), {}});
        OPEN_DATASET(sizes, QStringLiteral("SELECT C_NAME,CM_ID,CM_INDEX FROM CM_C_ITEM ORDER BY CM_INDEX"));
    } else {
        layers.push_back({QStringLiteral("0层"), {}});
        OPEN_DATASET(sizes,
                     QStringLiteral("SELECT '0层' AS C_NAME,ID AS CM_ID,0 AS CM_INDEX FROM VQ_SET "
                                    "WHERE TYPE=2 ORDER BY DataIndex"));
    }
    for (sizes.First(); !sizes.Eof(); sizes.Next()) {
        const QString layer = sizes.FieldByName(u"C_NAME").AsString();
        for (SizeLayer &l : layers) {
            if (l.Name == layer)
                l.Sizes.append(sizes.FieldByName(u"CM_ID").AsString());
        }
    }
    return layers;
}

void BuildGroupedRows(ClientDataSet &Items, const std::vector<QueryColumn> &Columns, ClientDataSet &Rows,
                      const ResultProgress &Progress)
{
    const Roles r = rolesOf(Items, Columns);
    const PendingInputWritten written(Items);
    restart(Rows, Items.FieldDefs());
    const int n = Items.FieldCount();
    QHash<QString, int> index;
    std::vector<Group> groups;
    // Per group: which plain values all its rows share, and each goods
    // item's latest balances (the rows come in the order they happened).
    std::vector<std::vector<bool>> shared;
    std::vector<QHash<QString, std::vector<Decimal>>> latest;
    int row = 0;
    int last = -1;
    const int count = Items.RecordCount();
    for (Items.First(); !Items.Eof(); Items.Next()) {
        reportProgress(Progress, ++row, count, last);
        QString key;
        QString item;
        std::vector<Variant> keyValues;
        for (int f : r.groupKey) {
            Variant v = Items.Fields(f).AsVariant();
            item += v.toString() + QChar(0x1f);
            if (contains(r.goods, f))
                v = Variant(GET_VQSEEK(v.toString(), 0));
            key += v.toString() + QChar(0x1f);
            keyValues.push_back(v);
        }
        auto found = index.constFind(key);
        int g = 0;
        if (found == index.constEnd()) {
            Group group;
            group.values.resize(n);
            group.sums.resize(r.sums.size());
            for (int f = 0; f < n; ++f) {
                if (!contains(r.typed, f) && !contains(r.sums, f) && !contains(r.balances, f))
                    group.values[f] = Items.Fields(f).AsVariant();
            }
            for (size_t k = 0; k < r.groupKey.size(); ++k)
                group.values[r.groupKey[k]] = keyValues[k];
            g = int(groups.size());
            index.insert(key, g);
            groups.push_back(std::move(group));
            shared.emplace_back(size_t(n), true);
            latest.emplace_back();
        } else {
            g = found.value();
            // A value that differs between the rows is none of the group's.
            for (int f = 0; f < n; ++f) {
                if (shared[g][f] && !contains(r.typed, f) && !contains(r.sums, f) && !contains(r.balances, f)
                    && Items.Fields(f).AsVariant().toString() != groups[g].values[f].toString())
                    shared[g][f] = false;
            }
        }
        for (size_t s = 0; s < r.sums.size(); ++s)
            groups[g].sums[s] = groups[g].sums[s] + Items.Fields(r.sums[s]).AsCurrency();
        if (!r.balances.empty()) {
            std::vector<Decimal> &b = latest[g][item];
            b.resize(r.balances.size());
            for (size_t k = 0; k < r.balances.size(); ++k)
                b[k] = Items.Fields(r.balances[k]).AsCurrency();
        }
    }
    // A balance of the group is where each of its goods items ended.
    for (size_t g = 0; g < groups.size(); ++g) {
        for (int f = 0; f < n; ++f) {
            if (!shared[g][f])
                groups[g].values[f] = Variant();
        }
        for (size_t k = 0; k < r.balances.size(); ++k) {
            Decimal total;
            for (const std::vector<Decimal> &b : std::as_const(latest[g]))
                total = total + b[k];
            groups[g].values[r.balances[k]] = Variant(total);
        }
    }
    writeGroups(Rows, groups, r.sums);
    if (!r.groupKey.empty()) {
        Rows.AddIndex({QStringLiteral("GroupIndex"), namesOf(Rows, r.groupKey), QString(), false, false});
        Rows.SetIndexName(QStringLiteral("GroupIndex"));
    }
    Rows.First();
}

SizeGridShape BuildSizeGridRows(ClientDataSet &Items, const std::vector<QueryColumn> &Columns,
                                const SizeGridChoice &Choice, const std::vector<SizeLayer> &Layers, ClientDataSet &Rows,
                                const ResultProgress &Progress)
{
    const Roles r = rolesOf(Items, Columns);
    if (r.goods.empty())
        throw Exception(QStringLiteral("对不起，没有服装列（款号）"));
    const PendingInputWritten written(Items);
    SizeGridShape shape;
    shape.Layers = Layers;
    const int goods = r.goods.back();
    shape.GoodsColumn = Items.FieldDefs().at(goods).name;
    const int sizeField = Items.FieldIndex(Choice.SizeColumn);
    const int cross = Choice.CrossColumn.isEmpty() ? -1 : Items.FieldIndex(Choice.CrossColumn);
    const int data = cross < 0 ? -1 : Items.FieldIndex(Choice.DataColumn);
    shape.SizeColumn = sizeField < 0 ? QString() : fieldName(Items, sizeField);
    shape.CrossColumn = cross < 0 ? QString() : fieldName(Items, cross);
    for (const SizeLayer &l : Layers)
        shape.SizeCount = sizeField < 0 ? 0 : std::max(shape.SizeCount, int(l.Sizes.size()));
    if (cross >= 0) {
        for (Items.First(); !Items.Eof(); Items.Next()) {
            const QString v = Items.Fields(cross).AsString();
            if (!shape.CrossValues.contains(v))
                shape.CrossValues.append(v);
        }
    }

    // Fields in the columns' order, the spread ones where their column is.
    const std::vector<FieldDef> &itemDefs = Items.FieldDefs();
    std::vector<FieldDef> defs;
    std::vector<int> source; // Items field of each field, -1 for the spread ones
    auto add = [&](FieldDef d, int From) {
        defs.push_back(std::move(d));
        source.push_back(From);
    };
    const auto currency = [](const QString &Name) { return FieldDef{Name, FieldType::ftCurrency}; };
    int colour = -1, firstSize = -1, firstCross = -1;
    for (const QueryColumn &c : Columns) {
        const int f = Items.FieldIndex(c.FieldEn);
        if (f < 0 || contains(source, f))
            continue;
        if (f == goods) {
            FieldDef d = itemDefs[f];
            d.type = FieldType::ftString;
            d.size = 50;
            add(d, f);
            colour = int(defs.size());
            add(FieldDef{QStringLiteral("DTL_YS"), FieldType::ftString, 50, 0, 0, false, false, true,
                         QStringLiteral("颜色")},
                -1);
        } else if (f == cross) {
            firstCross = int(defs.size());
            for (int k = 0; k < int(shape.CrossValues.size()); ++k)
                add(currency(QStringLiteral("DTL_JX%1").arg(k)), -1);
        } else if (f == sizeField) {
            firstSize = int(defs.size());
            for (int k = 0; k < shape.SizeCount; ++k)
                add(currency(QStringLiteral("DTL_CM%1").arg(k)), -1);
            add(itemDefs[f], f);
        } else {
            add(itemDefs[f], f);
        }
    }
    for (int f = 0; f < int(itemDefs.size()); ++f) {
        if (!contains(source, f))
            add(itemDefs[f], f);
    }
    restart(Rows, defs);

    // Key fields of the grid and the sums, as fields of Rows.
    std::vector<int> keyOut;
    std::vector<int> sumOut;
    std::vector<int> sumIn;
    for (int o = 0; o < int(source.size()); ++o) {
        const int f = source[o];
        if (f < 0)
            continue;
        if ((contains(r.goods, f) || contains(r.keys, f)) && f != cross)
            keyOut.push_back(o);
        if (contains(r.sums, f)) {
            sumOut.push_back(o);
            sumIn.push_back(f);
        }
    }
    // Spread values add up as sums of their own.
    const int spread = shape.SizeCount + int(shape.CrossValues.size());
    QHash<QString, int> index;
    std::vector<Group> groups;
    int row = 0;
    int last = -1;
    const int count = Items.RecordCount();
    std::vector<bool> keyIsGoods;
    for (int o : keyOut)
        keyIsGoods.push_back(contains(r.goods, source[o]));
    // A goods code's style, colour and the size columns it adds to, worked
    // out once for each run of rows of the same goods.
    QString lastId;
    QString style;
    QString colourOfId;
    std::vector<size_t> sizeSlots;
    bool haveId = false;
    std::vector<Variant> keyValues;
    for (Items.First(); !Items.Eof(); Items.Next()) {
        reportProgress(Progress, ++row, count, last);
        const QString id = Items.Fields(goods).AsString();
        if (!haveId || id != lastId) {
            haveId = true;
            lastId = id;
            style = GET_VQSEEK(id, 0);
            colourOfId = GET_VQSEEK(id, 1);
            sizeSlots.clear();
            if (shape.SizeCount > 0) {
                const QString size = GET_VQSEEK(id, 2);
                for (const SizeLayer &l : Layers) {
                    for (int k = 0; k < int(l.Sizes.size()); ++k) {
                        if (l.Sizes.at(k).compare(size, Qt::CaseInsensitive) == 0)
                            sizeSlots.push_back(sumOut.size() + k);
                    }
                }
            }
        }
        QString key = colourOfId + QChar(0x1f);
        keyValues.clear();
        for (size_t i = 0; i < keyOut.size(); ++i) {
            Variant v = Items.Fields(source[keyOut[i]]).AsVariant();
            if (keyIsGoods[i]) {
                const QString text = v.toString();
                v = Variant(text == id ? style : GET_VQSEEK(text, 0));
            }
            key += v.toString();
            key += QChar(0x1f);
            keyValues.push_back(std::move(v));
        }
        auto found = index.constFind(key);
        int g = 0;
        if (found == index.constEnd()) {
            Group group;
            group.values.resize(defs.size());
            group.sums.resize(sumOut.size() + spread);
            for (int o = 0; o < int(source.size()); ++o) {
                const int f = source[o];
                if (f >= 0 && !contains(r.typed, f) && !contains(r.sums, f))
                    group.values[o] = Items.Fields(f).AsVariant();
            }
            for (size_t k = 0; k < keyOut.size(); ++k)
                group.values[keyOut[k]] = keyValues[k];
            group.values[colour] = Variant(colourOfId);
            g = int(groups.size());
            index.insert(key, g);
            groups.push_back(std::move(group));
        } else {
            g = found.value();
        }
        Group &group = groups[g];
        for (size_t s = 0; s < sumIn.size(); ++s)
            group.sums[s] = group.sums[s] + Items.Fields(sumIn[s]).AsCurrency();
        if (!sizeSlots.empty()) {
            const Decimal quantity = Items.Fields(sizeField).AsCurrency();
            for (const size_t at : sizeSlots)
                group.sums[at] = group.sums[at] + quantity;
        }
        if (cross >= 0 && data >= 0) {
            const int k = int(shape.CrossValues.indexOf(Items.Fields(cross).AsString()));
            const size_t at = sumOut.size() + shape.SizeCount + k;
            group.sums[at] = group.sums[at] + Items.Fields(data).AsCurrency();
        }
    }
    std::vector<int> sumFields = sumOut;
    for (int k = 0; k < shape.SizeCount; ++k)
        sumFields.push_back(firstSize + k);
    for (int k = 0; k < int(shape.CrossValues.size()); ++k)
        sumFields.push_back(firstCross + k);
    writeGroups(Rows, groups, sumFields);
    QStringList order;
    for (int o : keyOut)
        order.append(defs[o].name);
    order.append(QStringLiteral("DTL_YS"));
    Rows.AddIndex({QStringLiteral("GroupIndex"), order.join(u';'), QString(), false, false});
    Rows.SetIndexName(QStringLiteral("GroupIndex"));
    Rows.First();
    return shape;
}

} // namespace quendix
