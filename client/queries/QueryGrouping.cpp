/*
 * Groups the rows of a dataset in one pass and gathers sums, size quantities, cross sums, closing
 * balances and the plain values that a group's rows share. Field values are first turned into
 * small integer codes, so a row's key is an integer array that a hash table maps to a group
 * number. Parts of a goods ID are cut once per distinct ID and then found by its code. Per-group
 * arrays are indexed by group number and grow together when a group appears. Fields, sizes and
 * cross must be set before Run, which fixes the widths; results are read after it.
 */
#include "client/queries/QueryGrouping.h"

#include "client/shell/ClientLookups.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/RecordStore.h"

#include <QHashFunctions>

#include <cmath>
#include <cstring>
#include <string_view>

namespace quendix {

namespace {

// A view of the UTF-16 memory, two bytes for each unit, so "ab" gives four bytes. It holds only as
// long as the text stays where it is.
std::string_view bytesOf(QStringView Text)
{
    return {reinterpret_cast<const char *>(Text.utf16()), size_t(Text.size()) * sizeof(char16_t)};
}

// Returns the stored bytes without copying. FieldCodes remembers these addresses, so the store
// must keep its values in place while codes are being given.
std::string_view pooledAt(const RecordStore &Store, int32_t Slot, int Field)
{
    if (Store.kind(Field) == StorageKind::Text)
        return bytesOf(Store.text(Slot, Field));
    const QByteArrayView b = Store.bytes(Slot, Field);
    return {b.data(), size_t(b.size())};
}

// A numeric cell as an amount, as Field::AsCurrency reads it.
Decimal decimalAt(const RecordStore &Store, int32_t Slot, int Field)
{
    // A null yields the default amount, the same value each sum starts from.
    if (Store.isNull(Slot, Field))
        return Decimal();
    switch (Store.kind(Field)) {
    case StorageKind::Decimal: return Decimal::fromScaled(Store.intValue(Slot, Field));
    case StorageKind::Int64: return Decimal::fromInt(Store.intValue(Slot, Field));
    case StorageKind::Int32:
        // ftLongWord shares this storage kind but is left to the general conversion below, as are
        // the kinds without a case of their own.
        if (Store.type(Field) != FieldType::ftLongWord)
            return Decimal::fromInt(Store.intValue(Slot, Field));
        break;
    case StorageKind::Float: return Decimal::fromDouble(Store.doubleValue(Slot, Field));
    default: break;
    }
    return Store.value(Slot, Field).toDecimal();
}

// Whether two rows hold the same value, null and the empty text alike.
bool sameValue(const RecordStore &Store, int32_t A, int32_t B, int Field)
{
    if (Store.kind(Field) == StorageKind::Text)
        return Store.text(A, Field) == Store.text(B, Field);
    return Store.compare(A, B, Field, false) == 0;
}

void reportProgress(const ResultProgress &Progress, int Row, int Count, int &Last)
{
    if (!Progress || Count <= 0)
        return;
    // Reports only when the rounded percentage changes, which keeps the calls to about a hundred
    // however many rows there are. Of 1000 rows, rows 1 to 4 round to 0 and row 5 is the first to
    // give 1.
    const int percent = static_cast<int>(std::lround(Row * 100.0 / Count));
    if (percent != Last) {
        Last = percent;
        Progress(percent);
    }
}

} // namespace

// ---- FieldCodes ----

namespace {

// The tables pick a place by the low bits alone. Without the mixing, cells such as 64, 128 and 192
// would all start at place 0 of a table with 64 places.
uint64_t mix(uint64_t H)
{
    H ^= H >> 33;
    H *= 0xff51afd7ed558ccdULL;
    H ^= H >> 33;
    return H;
}

} // namespace

FieldCodes::FieldCodes(const RecordStore &Store, int Field)
    : m_store(Store)
    , m_field(Field)
    , m_places(64, Place{0, 0, 0, 0})
{
    // Values of these kinds are compared by their bytes, the others by their 64-bit cell. The
    // table size must stay a power of two because positions are masked, and code 0 marks a free
    // place.
    const StorageKind k = Store.kind(Field);
    m_pooled = k == StorageKind::Text || k == StorageKind::Bytes || k == StorageKind::Variant;
}

// Gives equal values of the field the same code, and a new value the next free one. Null and, for
// the pooled kinds, empty values share code 0, so they fall into the same group.
int32_t FieldCodes::Code(int32_t Slot)
{
    if (m_store.isNull(Slot, m_field))
        return 0;
    const size_t mask = m_places.size() - 1;
    if (m_pooled) {
        const std::string_view v = pooledAt(m_store, Slot, m_field);
        if (v.empty())
            return 0;
        // Neighbouring rows often repeat a value; comparing with the previous one saves the hash
        // and the search.
        if (m_lastCode > 0 && v == m_lastText)
            return m_lastCode;
        m_lastText = v;
        const uint64_t h = mix(qHashBits(v.data(), v.size()));
        // Walks on from the hashed place to the first free one. The loop ends because add()
        // doubles the table before it fills up.
        for (size_t at = size_t(h) & mask; m_places[at].code != 0; at = (at + 1) & mask) {
            const Place &p = m_places[at];
            // Hash and size rule out nearly all others cheaply; the byte comparison decides, so
            // two values with the same hash still get different codes.
            if (p.hash == h && p.size == v.size()
                && std::memcmp(reinterpret_cast<const char *>(p.value), v.data(), v.size()) == 0)
                return m_lastCode = p.code;
        }
        // Keeps the address of the stored bytes and no copy of them.
        return m_lastCode = add(h, reinterpret_cast<uint64_t>(v.data()), uint32_t(v.size()));
    }
    const uint64_t cell = uint64_t(m_store.intValue(Slot, m_field));
    if (m_lastCode > 0 && cell == m_lastCell)
        return m_lastCode;
    m_lastCell = cell;
    const uint64_t h = mix(cell);
    for (size_t at = size_t(h) & mask; m_places[at].code != 0; at = (at + 1) & mask) {
        const Place &p = m_places[at];
        if (p.hash == h && p.value == cell)
            return m_lastCode = p.code;
    }
    return m_lastCode = add(h, cell, 0);
}

int32_t FieldCodes::add(uint64_t Hash, uint64_t Value, uint32_t Size)
{
    // The caller has already searched in vain, so the first free place is taken without comparing
    // values.
    const size_t mask = m_places.size() - 1;
    size_t at = size_t(Hash) & mask;
    while (m_places[at].code != 0)
        at = (at + 1) & mask;
    const int32_t code = m_next++;
    m_places[at] = Place{Hash, Value, Size, code};
    // Checked after the insertion: a table of 64 doubles to 128 when m_next reaches 33.
    if (size_t(m_next) * 2 > m_places.size())
        grow();
    return code;
}

void FieldCodes::grow()
{
    std::vector<Place> old(m_places.size() * 2, Place{0, 0, 0, 0});
    old.swap(m_places);
    const size_t mask = m_places.size() - 1;
    // Entries move by their saved hash, without reading the store again. They keep their codes, so
    // codes already handed out stay right.
    for (const Place &p : old) {
        if (p.code == 0)
            continue;
        size_t at = size_t(p.hash) & mask;
        while (m_places[at].code != 0)
            at = (at + 1) & mask;
        m_places[at] = p;
    }
}

// ---- KeyTable ----

KeyTable::KeyTable(int Width)
    : m_width(Width)
    , m_table(64, 0)
{
}

uint64_t KeyTable::hashOf(const int32_t *Codes) const
{
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    // The multiplication between parts makes the order count, so 1,2 and 2,1 hash differently.
    // With width 0 the start value is returned, and all rows share one key.
    for (int i = 0; i < m_width; ++i) {
        h ^= uint32_t(Codes[i]);
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 29;
    }
    return h;
}

// Returns the key's number, counted from 0 in the order keys first appear, and tells through Added
// whether it is new. Callers use the number as an index into their own arrays.
int32_t KeyTable::Find(const int32_t *Codes, bool &Added)
{
    const uint64_t h = hashOf(Codes);
    const size_t mask = m_table.size() - 1;
    const size_t width = size_t(m_width);
    for (size_t at = size_t(h) & mask;; at = (at + 1) & mask) {
        const int32_t entry = m_table[at];
        if (entry == 0)
            break;
        // The table holds number + 1, since 0 means free: key 0 is stored as 1.
        const size_t key = size_t(entry - 1);
        // With no key parts m_keys is empty and must not be indexed, hence the test of width
        // first.
        if (m_hashes[key] == h
            && (width == 0 || std::memcmp(&m_keys[key * width], Codes, width * sizeof(int32_t)) == 0)) {
            Added = false;
            return entry - 1;
        }
    }
    Added = true;
    const int32_t number = m_size++;
    m_keys.insert(m_keys.end(), Codes, Codes + width);
    m_hashes.push_back(h);
    // The key and its hash are stored and counted by now, so grow() places the new key together
    // with the old ones. Placing it again after that would enter it twice.
    if (size_t(m_size) * 2 > m_table.size())
        grow();
    else {
        size_t at = size_t(h) & mask;
        while (m_table[at] != 0)
            at = (at + 1) & mask;
        m_table[at] = number + 1;
    }
    return number;
}

void KeyTable::grow()
{
    // Rebuilt from the saved hashes alone; the numbers do not change, so indexes held by callers
    // stay right.
    m_table.assign(m_table.size() * 2, 0);
    const size_t mask = m_table.size() - 1;
    for (int32_t key = 0; key < m_size; ++key) {
        size_t at = size_t(m_hashes[size_t(key)]) & mask;
        while (m_table[at] != 0)
            at = (at + 1) & mask;
        m_table[at] = key + 1;
    }
}

// ---- RowGrouper ----

RowGrouper::RowGrouper(ClientDataSet &Items)
    : m_items(Items)
    , m_store(Items.store())
{
}

RowGrouper::~RowGrouper() = default;

// Returns the position of the field's code table, made on first use. A field used for several
// purposes, such as style and colour of one goods ID, is thus coded once per row. m_goods grows
// along, so one index serves both vectors.
int RowGrouper::coded(int Field)
{
    for (size_t c = 0; c < m_codes.size(); ++c) {
        if (m_codes[c]->Field() == Field)
            return int(c);
    }
    m_codes.push_back(std::make_unique<FieldCodes>(m_store, Field));
    m_goods.emplace_back();
    return int(m_codes.size()) - 1;
}

void RowGrouper::AddKey(int Field)
{
    m_keyParts.push_back({PartKind::Value, coded(Field)});
}

void RowGrouper::AddStyleKey(int Field)
{
    m_keyParts.push_back({PartKind::Style, coded(Field)});
}

void RowGrouper::AddColourKey(int Field)
{
    m_keyParts.push_back({PartKind::Colour, coded(Field)});
}

void RowGrouper::AddItemPart(int Field)
{
    m_itemParts.push_back(coded(Field));
}

void RowGrouper::AddSum(int Field)
{
    // Sum, balance and plain fields are kept by field number and read from the store directly;
    // only fields that form keys or lookups need codes.
    m_sumFields.push_back(Field);
}

void RowGrouper::AddBalance(int Field)
{
    m_balanceFields.push_back(Field);
}

void RowGrouper::AddPlain(int Field)
{
    m_plainFields.push_back(Field);
}

void RowGrouper::SetSizes(int GoodsField, int SizeField, const std::vector<SizeLayer> &Layers, int SizeCount)
{
    m_sizeGoods = coded(GoodsField);
    // Size quantities lie behind the sum fields in a group's sums, at the size's position in its
    // layer. No layer may therefore list more than SizeCount sizes.
    m_sizeField = SizeField;
    m_layers = Layers;
    m_sizeCount = SizeCount;
}

void RowGrouper::SetCross(int CrossField, int DataField)
{
    m_crossCoded = coded(CrossField);
    m_dataField = DataField;
}

const QString &RowGrouper::KeyText(int32_t G, int Part) const
{
    // Valid for style and colour parts only, whose key numbers index m_partTexts; a value part
    // holds a code from another numbering. With two parts per key, part 1 of group 3 is entry 3 *
    // 2 + 1 = 7.
    return m_partTexts[size_t(m_groupKeys[size_t(G) * m_keyParts.size() + size_t(Part)])];
}

Decimal RowGrouper::CrossSum(int32_t G, int K) const
{
    const std::vector<Decimal> &sums = m_crossSums[size_t(G)];
    // A group's row reaches only to the highest cross number it has met, so anything beyond counts
    // as an empty amount.
    return size_t(K) < sums.size() ? sums[size_t(K)] : Decimal();
}

// The style, colour and size positions of a goods ID seen first, once per
// distinct ID; the cursor is on its row.
void RowGrouper::newGoods(int Coded, int32_t Code, int32_t Slot)
{
    // A text is read where it is held, without a copy.
    const int field = m_codes[size_t(Coded)]->Field();
    QString id;
    if (Code != 0 && m_store.kind(field) == StorageKind::Text) {
        const QStringView held = m_store.text(Slot, field);
        id = QString::fromRawData(reinterpret_cast<const QChar *>(held.utf16()), held.size());
    } else if (Code != 0) {
        id = m_items.Fields(field).AsString();
    }
    GoodsParts &g = m_goods[size_t(Coded)];
    // Numbers each distinct text once. IDs that differ but share a style get the same style
    // number, which is what brings them into one group.
    const auto number = [this](const QString &Text) {
        const auto at = m_partNumbers.constFind(Text);
        if (at != m_partNumbers.constEnd())
            return at.value();
        const int32_t n = int32_t(m_partTexts.size());
        // A copy of its own: the part may still be the ID's held text.
        const QString own(Text.constData(), Text.size());
        m_partNumbers.insert(own, n);
        m_partTexts.push_back(own);
        return n;
    };
    // -1 marks a code whose parts have not been cut yet; Run tests for it. Equal size bounds mean
    // that no size matched.
    if (g.style.size() <= size_t(Code)) {
        g.style.resize(size_t(Code) + 1, -1);
        g.colour.resize(size_t(Code) + 1, -1);
        g.sizeFrom.resize(size_t(Code) + 1, 0);
        g.sizeTo.resize(size_t(Code) + 1, 0);
    }
    g.style[size_t(Code)] = number(GET_VQSEEK(id, 0));
    g.colour[size_t(Code)] = number(GET_VQSEEK(id, 1));
    if (Coded == m_sizeGoods && m_sizeCount > 0) {
        // The matches form the range from sizeFrom up to, but not including, sizeTo in the shared
        // list. Size M with layers S,M,L and XS,S,M gives positions 1 and 2, so its quantity is
        // later added to both columns.
        g.sizeFrom[size_t(Code)] = int32_t(m_sizePositions.size());
        const QString size = GET_VQSEEK(id, 2);
        for (const SizeLayer &l : m_layers) {
            for (int k = 0; k < int(l.Sizes.size()); ++k) {
                if (l.Sizes.at(k).compare(size, Qt::CaseInsensitive) == 0)
                    m_sizePositions.push_back(k);
            }
        }
        g.sizeTo[size_t(Code)] = int32_t(m_sizePositions.size());
    }
}

// The cross value of a code seen first: its text, numbered in the order the
// texts first appear.
void RowGrouper::newCross(int32_t Code)
{
    const QString text = Code == 0 ? QString() : m_items.Fields(m_codes[size_t(m_crossCoded)]->Field()).AsString();
    auto at = m_crossNumbers.constFind(text);
    if (at == m_crossNumbers.constEnd()) {
        at = m_crossNumbers.insert(text, int32_t(m_crossValues.size()));
        m_crossValues.append(text);
    }
    if (m_crossOfCode.size() <= size_t(Code))
        m_crossOfCode.resize(size_t(Code) + 1, -1);
    // Two codes with the same text end up with the same number and so with one cross column.
    m_crossOfCode[size_t(Code)] = at.value();
}

void RowGrouper::Run(const ResultProgress &Progress)
{
    const size_t width = m_keyParts.size();
    const size_t itemWidth = m_itemParts.size() + 1;
    const size_t plains = m_plainFields.size();
    const size_t balances = m_balanceFields.size();
    m_sumWidth = m_sumFields.size() + size_t(m_sizeCount);
    // The group table starts afresh here while the per-group arrays are only appended to, so a
    // grouper is meant for a single run.
    m_groups = KeyTable(int(width));
    // An item key is the group number followed by the item parts, so the same goods in two groups
    // are two items.
    KeyTable items{int(itemWidth)};
    std::vector<int32_t> lastOfItem; // per goods item of a group: its last row
    std::vector<int32_t> groupOfItem;
    m_rowCodes.assign(m_codes.size(), 0);
    m_isGoods.assign(m_codes.size(), 0);
    // Marks the coded fields whose values have to be cut into parts, so the row loop skips this
    // for the rest.
    for (const Part &p : m_keyParts) {
        if (p.kind != PartKind::Value)
            m_isGoods[size_t(p.coded)] = 1;
    }
    if (m_sizeGoods >= 0)
        m_isGoods[size_t(m_sizeGoods)] = 1;
    std::vector<int32_t> key(width);
    std::vector<int32_t> item(itemWidth);
    std::vector<int32_t> previousKey(width);
    int32_t previousGroup = -1;
    int row = 0;
    int last = -1;
    const int count = m_items.RecordCount();
    for (m_items.First(); !m_items.Eof(); m_items.Next()) {
        reportProgress(Progress, ++row, count, last);
        const int32_t slot = m_items.GetBookmark().slot;
        // All codes of the row, and the parts of IDs seen first, must be ready before the key
        // below looks them up. The cursor is still on this row, as newGoods and newCross need.
        for (size_t c = 0; c < m_codes.size(); ++c) {
            const int32_t code = m_codes[c]->Code(slot);
            m_rowCodes[c] = code;
            if (m_isGoods[c]) {
                const GoodsParts &g = m_goods[c];
                if (g.style.size() <= size_t(code) || g.style[size_t(code)] < 0)
                    newGoods(int(c), code, slot);
            }
            if (int(c) == m_crossCoded && (m_crossOfCode.size() <= size_t(code) || m_crossOfCode[size_t(code)] < 0))
                newCross(code);
        }
        for (size_t p = 0; p < width; ++p) {
            const Part &part = m_keyParts[p];
            const int32_t code = m_rowCodes[size_t(part.coded)];
            const GoodsParts &g = m_goods[size_t(part.coded)];
            key[p] = part.kind == PartKind::Value ? code
                : part.kind == PartKind::Style    ? g.style[size_t(code)]
                                                  : g.colour[size_t(code)];
        }
        int32_t group = previousGroup;
        // Rows of one group often follow each other, so an unchanged key reuses the last group.
        // The first row searches in any case, as previousGroup starts at -1.
        if (group < 0 || !std::equal(key.begin(), key.end(), previousKey.begin())) {
            bool added = false;
            group = m_groups.Find(key.data(), added);
            // Each array gets its entry in the same step, so the group number fits them all. A
            // plain value counts as shared until a row differs.
            if (added) {
                m_first.push_back(slot);
                m_groupKeys.insert(m_groupKeys.end(), key.begin(), key.end());
                m_sums.resize(m_sums.size() + m_sumWidth);
                m_shared.resize(m_shared.size() + plains, 1);
                m_balances.resize(m_balances.size() + balances);
                m_crossSums.emplace_back();
            }
            std::copy(key.begin(), key.end(), previousKey.begin());
            previousGroup = group;
        }
        // A value that differs between the rows is none of the group's.
        const int32_t first = m_first[size_t(group)];
        // Comparing with the group's first row is enough: if all rows equal it, they equal each
        // other. Once cleared, the flag stays cleared and the comparison is skipped.
        if (first != slot) {
            uint8_t *shared = m_shared.data() + size_t(group) * plains;
            for (size_t p = 0; p < plains; ++p) {
                if (shared[p] && !sameValue(m_store, first, slot, m_plainFields[p]))
                    shared[p] = 0;
            }
        }
        // With two sum fields and five sizes the width is 7, so group 3 starts at 21 and its sizes
        // at 23.
        Decimal *sums = m_sums.data() + size_t(group) * m_sumWidth;
        for (size_t s = 0; s < m_sumFields.size(); ++s)
            sums[s] += decimalAt(m_store, slot, m_sumFields[s]);
        if (m_sizeGoods >= 0 && m_sizeCount > 0) {
            const GoodsParts &g = m_goods[size_t(m_sizeGoods)];
            const int32_t code = m_rowCodes[size_t(m_sizeGoods)];
            const int32_t from = g.sizeFrom[size_t(code)];
            const int32_t to = g.sizeTo[size_t(code)];
            // A size found in no layer adds nothing, and the quantity is then not even read.
            if (from < to) {
                const Decimal quantity = decimalAt(m_store, slot, m_sizeField);
                for (int32_t at = from; at < to; ++at)
                    sums[m_sumFields.size() + size_t(m_sizePositions[size_t(at)])] += quantity;
            }
        }
        if (m_crossCoded >= 0 && m_dataField >= 0) {
            const size_t k = size_t(m_crossOfCode[size_t(m_rowCodes[size_t(m_crossCoded)])]);
            std::vector<Decimal> &cross = m_crossSums[size_t(group)];
            // Cross values turn up during the run, so each group's row grows only when it is
            // needed.
            if (cross.size() <= k)
                cross.resize(k + 1);
            cross[k] += decimalAt(m_store, slot, m_dataField);
        }
        if (balances > 0) {
            item[0] = group;
            for (size_t p = 0; p < m_itemParts.size(); ++p)
                item[p + 1] = m_rowCodes[size_t(m_itemParts[p])];
            bool added = false;
            const int32_t at = items.Find(item.data(), added);
            if (added) {
                lastOfItem.push_back(slot);
                groupOfItem.push_back(group);
            } else {
                // Overwritten by every later row of the item, so the last row in dataset order
                // remains.
                lastOfItem[size_t(at)] = slot;
            }
        }
    }
    // A balance of the group is where each of its goods items ended (the
    // rows come in the order they happened).
    for (size_t i = 0; i < lastOfItem.size(); ++i) {
        // If item A shows 10 and then 8, and item B shows 4, the group's balance is 8 + 4 = 12;
        // the earlier 10 does not count.
        Decimal *b = m_balances.data() + size_t(groupOfItem[i]) * balances;
        for (size_t k = 0; k < balances; ++k)
            b[k] += decimalAt(m_store, lastOfItem[i], m_balanceFields[k]);
    }
}

} // namespace quendix
