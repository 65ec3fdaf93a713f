/*
 * Turns the flat rows of a query result into either plain groups or a grid with sizes and cross
 * values spread into columns, and loads the size layers the grid needs. Both builders sort the
 * columns into Roles, register fields with a RowGrouper, run it, and only then rebuild Rows and
 * fill it group by group. The grouper hands results back by position, so keys, plain fields, sums
 * and balances must be read in the order they were registered.
 */
#include "client/queries/QueryResultSets.h"

#include "client/queries/QueryGrouping.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/shell/ClientLookups.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Decimal.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/PendingInput.h"
#include "foundation/RecordStore.h"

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

// Columns the result does not contain are skipped. Type 4 is tested before Sum, so a balance
// column marked Sum is still only a balance, while a type 1-3 column marked Sum is listed both as
// typed and as a sum.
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

void restart(ClientDataSet &Rows, const std::vector<FieldDef> &Defs)
{
    const PendingInputWritten written(Rows);
    if (Rows.Active())
        Rows.Close();
    Rows.DeleteIndexes();
    Rows.ClearFieldDefs();
    // Each definition is copied, so clearing readOnly leaves the caller's list as it was; Defs can
    // be the field list of Items itself.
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

// A value of one row of Items into a group's row; the fields are of the
// same type.
void copyCell(const RecordStore &From, int32_t FromSlot, int FromField, RecordStore &To, int32_t ToSlot, int ToField)
{
    if (From.isNull(FromSlot, FromField))
        return;
    switch (From.kind(FromField)) {
    case StorageKind::Text: To.setText(ToSlot, ToField, From.text(FromSlot, FromField)); break;
    case StorageKind::Bytes:
    case StorageKind::Variant: To.setBytes(ToSlot, ToField, From.bytes(FromSlot, FromField)); break;
    // Other kinds pass as their stored integer; a Decimal keeps its scaled value this way, the
    // form setAmount writes too.
    default: To.setInt(ToSlot, ToField, From.intValue(FromSlot, FromField)); break;
    }
}

void setText(RecordStore &To, int32_t Slot, int Field, const QString &Text)
{
    if (To.kind(Field) == StorageKind::Text)
        To.setText(Slot, Field, Text);
    else
        To.setValue(Slot, Field, Variant(Text));
}

// The scaled integer fits only Decimal storage; in another kind it would be off by the scale
// factor, so there the amount goes in as a Variant.
void setAmount(RecordStore &To, int32_t Slot, int Field, Decimal Amount)
{
    if (To.kind(Field) == StorageKind::Decimal)
        To.setInt(Slot, Field, Amount.scaled());
    else
        To.setValue(Slot, Field, Variant(Amount));
}

} // namespace

// Layers are made first by name, then each size code is appended to the layer whose name equals
// its C_NAME. Rows A/S, B/36, A/M give A the list S, M and B the list 36. A size with an unknown
// layer name is dropped, and a layer without sizes stays with an empty list.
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
    const int n = Items.FieldCount();
    RowGrouper grouper(Items);
    // Goods and other keys are added in one pass, so that key k of the grouper is groupKey[k],
    // which the fill loop relies on.
    for (int f : r.groupKey) {
        if (contains(r.goods, f))
            grouper.AddStyleKey(f);
        else
            grouper.AddKey(f);
        grouper.AddItemPart(f);
    }
    for (int f : r.sums)
        grouper.AddSum(f);
    for (int f : r.balances)
        grouper.AddBalance(f);
    std::vector<int> plain;
    for (int f = 0; f < n; ++f) {
        // Fields absent from Columns end up here too. A type 3 column is typed but no key, so
        // without Sum it is in no list and its cells stay unwritten.
        if (!contains(r.typed, f) && !contains(r.sums, f) && !contains(r.balances, f)) {
            grouper.AddPlain(f);
            plain.push_back(f);
        }
    }
    grouper.Run(Progress);

    // Rows takes over Items's own definitions, so a field number means the same in both and one f
    // addresses both stores below.
    restart(Rows, Items.FieldDefs());
    if (!r.groupKey.empty()) {
        Rows.AddIndex({QStringLiteral("GroupIndex"), namesOf(Rows, r.groupKey), QString(), false, false});
        Rows.SetIndexName(QStringLiteral("GroupIndex"));
    }
    const RecordStore &in = Items.store();
    ClientDataSet::RowLoader loader(Rows);
    RecordStore &out = loader.Store();
    for (int32_t g = 0; g < grouper.GroupCount(); ++g) {
        const int32_t slot = loader.Append();
        const int32_t first = grouper.FirstSlot(g);
        for (size_t k = 0; k < r.groupKey.size(); ++k) {
            const int f = r.groupKey[k];
            // Groups are formed by the style part, so a goods cell takes the grouper's text and
            // not the first row's full value; other keys are copied from that row.
            if (contains(r.goods, f))
                setText(out, slot, f, grouper.KeyText(g, int(k)));
            else
                copyCell(in, first, f, out, slot, f);
        }
        for (size_t p = 0; p < plain.size(); ++p) {
            // A plain field may differ within a group, so the first row's value is taken only when
            // the grouper reports it as shared.
            if (grouper.Shared(g, int(p)))
                copyCell(in, first, plain[p], out, slot, plain[p]);
        }
        for (size_t s = 0; s < r.sums.size(); ++s)
            setAmount(out, slot, r.sums[s], grouper.Sum(g, int(s)));
        for (size_t k = 0; k < r.balances.size(); ++k)
            setAmount(out, slot, r.balances[k], grouper.Balance(g, int(k)));
    }
    loader.Finish();
    Rows.First();
}

// Groups first, then lays out the fields, then fills: the layout has to wait for Run because the
// number of cross columns depends on the values found. The goods check comes before Rows is
// touched, so that failure leaves Rows as it was.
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
    // With several goods columns the last one supplies the colour and goes to SetSizes; the others
    // are still style keys.
    const int goods = r.goods.back();
    shape.GoodsColumn = Items.FieldDefs().at(goods).name;
    const int sizeField = Items.FieldIndex(Choice.SizeColumn);
    const int cross = Choice.CrossColumn.isEmpty() ? -1 : Items.FieldIndex(Choice.CrossColumn);
    const int data = cross < 0 ? -1 : Items.FieldIndex(Choice.DataColumn);
    shape.SizeColumn = sizeField < 0 ? QString() : fieldName(Items, sizeField);
    shape.CrossColumn = cross < 0 ? QString() : fieldName(Items, cross);
    // The longest layer decides: layers of 5 and 7 sizes give 7 columns in every row. Without a
    // size column the count is 0.
    for (const SizeLayer &l : Layers)
        shape.SizeCount = sizeField < 0 ? 0 : std::max(shape.SizeCount, int(l.Sizes.size()));

    // The columns' fields, in their order.
    const std::vector<FieldDef> &itemDefs = Items.FieldDefs();
    std::vector<int> order;
    for (const QueryColumn &c : Columns) {
        const int f = Items.FieldIndex(c.FieldEn);
        if (f >= 0 && !contains(order, f))
            order.push_back(f);
    }

    // One row per colour and key (goods by style; the cross column spread).
    RowGrouper grouper(Items);
    // The colour is registered first and so is key 0, which shifts the rest by one: keyIn[0] is
    // the grouper's key 1.
    grouper.AddColourKey(goods);
    std::vector<int> keyIn;
    for (int f : order) {
        // The cross column is kept out of the keys so that rows differing only in it fall into one
        // group and its values can stand side by side.
        if ((contains(r.goods, f) || contains(r.keys, f)) && f != cross) {
            keyIn.push_back(f);
            if (contains(r.goods, f))
                grouper.AddStyleKey(f);
            else
                grouper.AddKey(f);
        }
    }
    for (int f : r.groupKey)
        grouper.AddItemPart(f);
    std::vector<int> sumIn;
    std::vector<int> plainIn;
    // Sums are registered in field order here, not in the order of r.sums, so sumIn gives the
    // numbering for Sum.
    for (int f = 0; f < int(itemDefs.size()); ++f) {
        if (contains(r.sums, f)) {
            sumIn.push_back(f);
            grouper.AddSum(f);
        } else if (!contains(r.typed, f) && !contains(r.balances, f)) {
            plainIn.push_back(f);
            grouper.AddPlain(f);
        }
    }
    for (int f : r.balances)
        grouper.AddBalance(f);
    if (sizeField >= 0)
        grouper.SetSizes(goods, sizeField, Layers, shape.SizeCount);
    if (cross >= 0)
        grouper.SetCross(cross, data);
    grouper.Run(Progress);
    shape.CrossValues = grouper.CrossValues();

    // Fields in the columns' order, the spread ones where their column is.
    std::vector<FieldDef> defs;
    std::vector<int> source; // Items field of each field, -1 for the colour and the spread ones
    auto add = [&](FieldDef d, int From) {
        defs.push_back(std::move(d));
        source.push_back(From);
    };
    const auto currency = [](const QString &Name) { return FieldDef{Name, FieldType::ftCurrency}; };
    int colour = -1, firstSize = -1, firstCross = -1;
    for (int f : order) {
        if (f == goods) {
            // This field will hold the style text, whatever type the Items column has, so it is
            // retyped as a string.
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
            // The spread fields must be consecutive, since the fill loop finds size k at firstSize
            // + k; the cross fields follow the same rule.
            firstSize = int(defs.size());
            for (int k = 0; k < shape.SizeCount; ++k)
                add(currency(QStringLiteral("DTL_CM%1").arg(k)), -1);
            add(itemDefs[f], f);
        } else {
            add(itemDefs[f], f);
        }
    }
    // The rest of Items's fields (the cross column among them, left empty).
    for (int f = 0; f < int(itemDefs.size()); ++f) {
        if (!contains(source, f))
            add(itemDefs[f], f);
    }
    restart(Rows, defs);
    // Each Items field's place among the grid's fields.
    std::vector<int> place(itemDefs.size(), -1);
    // Inverts source. If Items field 0 is the goods column and 1 a quantity, source is 0, -1, 1
    // and place becomes 0, 2. Every Items field was added above, so outOf gives a valid position
    // for each.
    for (int o = int(source.size()) - 1; o >= 0; --o) {
        if (source[size_t(o)] >= 0)
            place[size_t(source[size_t(o)])] = o;
    }
    const auto outOf = [&place](int Field) { return place[size_t(Field)]; };
    // The sort order differs from the grouper's key order: the colour comes last, so the colours
    // of one style and key stand together.
    QStringList index;
    for (int f : keyIn)
        index.append(defs[size_t(outOf(f))].name);
    index.append(QStringLiteral("DTL_YS"));
    Rows.AddIndex({QStringLiteral("GroupIndex"), index.join(u';'), QString(), false, false});
    Rows.SetIndexName(QStringLiteral("GroupIndex"));

    const RecordStore &in = Items.store();
    ClientDataSet::RowLoader loader(Rows);
    RecordStore &out = loader.Store();
    for (int32_t g = 0; g < grouper.GroupCount(); ++g) {
        const int32_t slot = loader.Append();
        const int32_t first = grouper.FirstSlot(g);
        setText(out, slot, colour, grouper.KeyText(g, 0));
        for (size_t k = 0; k < keyIn.size(); ++k) {
            const int f = keyIn[k];
            if (contains(r.goods, f))
                setText(out, slot, outOf(f), grouper.KeyText(g, int(k) + 1));
            else
                copyCell(in, first, f, out, slot, outOf(f));
        }
        for (size_t p = 0; p < plainIn.size(); ++p) {
            if (grouper.Shared(g, int(p)))
                copyCell(in, first, plainIn[p], out, slot, outOf(plainIn[p]));
        }
        for (size_t s = 0; s < sumIn.size(); ++s)
            setAmount(out, slot, outOf(sumIn[s]), grouper.Sum(g, int(s)));
        for (size_t k = 0; k < r.balances.size(); ++k)
            setAmount(out, slot, outOf(r.balances[k]), grouper.Balance(g, int(k)));
        // Without a size column SizeCount is 0, so firstSize, still -1, is not used.
        for (int k = 0; k < shape.SizeCount; ++k)
            setAmount(out, slot, firstSize + k, grouper.SizeSum(g, k));
        for (int k = 0; k < int(shape.CrossValues.size()); ++k)
            setAmount(out, slot, firstCross + k, grouper.CrossSum(g, k));
    }
    loader.Finish();
    Rows.First();
    return shape;
}

} // namespace quendix
