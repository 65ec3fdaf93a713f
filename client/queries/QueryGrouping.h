#pragma once

#include "client/queries/QueryResultSets.h"
#include "foundation/Decimal.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quendix {

class ClientDataSet;
class RecordStore;

// Numbers the distinct values of one field, reading the cells where they
// are held: no value is copied out of the store for a row. The texts are
// views into the store, valid while it is not written.
class FieldCodes
{
public:
    FieldCodes(const RecordStore &Store, int Field);
    // Code 0 is null (and the empty text); a value seen first gets the
    // next code.
    int32_t Code(int32_t Slot);
    int32_t Count() const { return m_next; }
    int Field() const { return m_field; }

private:
    int32_t add(uint64_t Hash, uint64_t Value, uint32_t Size);
    void grow();

    const RecordStore &m_store;
    int m_field;
    bool m_pooled;
    int32_t m_next = 1;
    // The previous row's value and code: results come sorted, so most rows
    // repeat the value before them.
    std::string_view m_lastText;
    uint64_t m_lastCell = 0;
    int32_t m_lastCode = 0;
    // Open addressing: per place the value's hash, the value (a cell, or
    // where a text is held and its size) and its code (0: a free place).
    struct Place {
        uint64_t hash;
        uint64_t value;
        uint32_t size;
        int32_t code;
    };
    std::vector<Place> m_places;
};

// Rows to groups by a key of small numbers, held in one flat table.
class KeyTable
{
public:
    explicit KeyTable(int Width);
    // The number of the key Codes points at (Width codes); Added when new.
    int32_t Find(const int32_t *Codes, bool &Added);
    int32_t Size() const { return m_size; }

private:
    uint64_t hashOf(const int32_t *Codes) const;
    void grow();

    int m_width;
    int32_t m_size = 0;
    std::vector<int32_t> m_keys; // Width codes per key
    std::vector<uint64_t> m_hashes;
    std::vector<int32_t> m_table; // key number + 1, 0 for a free place
};

// One pass over the visible rows of a result, grouping them by their key
// parts: per group its first row, the sums, which plain values all its
// rows share, each goods item's last balance and the spread quantities.
class RowGrouper
{
public:
    explicit RowGrouper(ClientDataSet &Items);
    ~RowGrouper();

    // Key parts, in order: a field's value, or the style or colour part of
    // a goods ID.
    void AddKey(int Field);
    void AddStyleKey(int Field);
    void AddColourKey(int Field);
    // Fields whose values, with the group, name one goods item for the
    // balances.
    void AddItemPart(int Field);
    void AddSum(int Field);
    void AddBalance(int Field);
    void AddPlain(int Field);
    // Size positions of the goods field's size part in the layers, each
    // adding SizeField; the cross field's distinct texts, each adding
    // DataField (-1: counted, nothing added).
    void SetSizes(int GoodsField, int SizeField, const std::vector<SizeLayer> &Layers, int SizeCount);
    void SetCross(int CrossField, int DataField);

    void Run(const ResultProgress &Progress);

    int32_t GroupCount() const { return m_groups.Size(); }
    int32_t FirstSlot(int32_t G) const { return m_first[size_t(G)]; }
    // The texts of a style or colour key part (by its position among the key parts).
    const QString &KeyText(int32_t G, int Part) const;
    Decimal Sum(int32_t G, int S) const { return m_sums[size_t(G) * m_sumWidth + size_t(S)]; }
    Decimal SizeSum(int32_t G, int K) const { return Sum(G, int(m_sumFields.size()) + K); }
    Decimal CrossSum(int32_t G, int K) const;
    Decimal Balance(int32_t G, int K) const { return m_balances[size_t(G) * m_balanceFields.size() + size_t(K)]; }
    bool Shared(int32_t G, int P) const { return m_shared[size_t(G) * m_plainFields.size() + size_t(P)] != 0; }
    const QStringList &CrossValues() const { return m_crossValues; }

private:
    enum class PartKind : uint8_t { Value, Style, Colour };
    struct Part {
        PartKind kind;
        int coded; // index into m_codes
    };
    int coded(int Field);
    void newGoods(int Coded, int32_t Code, int32_t Slot);
    void newCross(int32_t Code);

    ClientDataSet &m_items;
    const RecordStore &m_store;
    std::vector<std::unique_ptr<FieldCodes>> m_codes;
    std::vector<int32_t> m_rowCodes; // this row's code of each coded field
    std::vector<Part> m_keyParts;
    std::vector<int> m_itemParts; // coded fields
    std::vector<int> m_sumFields, m_balanceFields, m_plainFields;

    // Per code of a goods field: its style and colour numbers; the texts.
    struct GoodsParts {
        std::vector<int32_t> style, colour; // -1: not seen yet
        std::vector<int32_t> sizeFrom, sizeTo; // its positions in m_sizePositions
    };
    std::vector<GoodsParts> m_goods; // per coded field
    std::vector<uint8_t> m_isGoods;
    QHash<QString, int32_t> m_partNumbers;
    std::vector<QString> m_partTexts;

    int m_sizeGoods = -1, m_sizeField = -1, m_sizeCount = 0;
    std::vector<SizeLayer> m_layers;
    std::vector<int32_t> m_sizePositions;

    int m_crossCoded = -1, m_dataField = -1;
    std::vector<int32_t> m_crossOfCode; // -1: not seen yet
    QHash<QString, int32_t> m_crossNumbers;
    QStringList m_crossValues;

    KeyTable m_groups{0};
    std::vector<int32_t> m_first;
    std::vector<int32_t> m_groupKeys; // the key part codes of each group
    size_t m_sumWidth = 0;
    std::vector<Decimal> m_sums;
    std::vector<std::vector<Decimal>> m_crossSums;
    std::vector<uint8_t> m_shared;
    std::vector<Decimal> m_balances;
};

} // namespace quendix
