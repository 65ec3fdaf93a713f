#pragma once

#include "foundation/BlockCache.h"
#include "foundation/DataSetFilter.h"
#include "foundation/Decimal.h"
#include "foundation/Field.h"
#include "foundation/FieldDef.h"
#include "foundation/RecordStore.h"
#include "foundation/Variant.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

namespace quendix {

struct DataSetLocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false; // texts match when they start with the value
};

// The in-memory dataset: field definitions, rows, a cursor, a change log
// with original values, indexes and a filter, and the binary data packet
// that carries it between server, client, backups and saved grids.
class ClientDataSet
{
public:
    enum class State { Inactive, Browse, Insert, Edit };
    enum class UpdateStatus : uint8_t { Unmodified = 0, Modified = 1, Inserted = 2, Deleted = 3 };
    using LocateOptions = DataSetLocateOptions;
    struct Bookmark {
        int32_t slot = -1;
        bool isValid() const { return slot >= 0; }
        bool operator==(const Bookmark &) const = default;
    };
    struct IndexDef {
        QString name;
        QString fields;         // "A;B"
        QString descFields;     // fields sorted descending
        bool caseInsensitive = false;
        bool descending = false; // every field descending
    };
    // What observers (grid models, bound controls) hear. FieldsChanged: a
    // field's label, display format or visibility changed.
    enum class Notice { Reset, RowChanged, CurrentChanged, StateChanged, FieldsChanged };
    using Observer = std::function<void(Notice, int row)>;
    using Event = std::function<void(ClientDataSet &)>;

    ClientDataSet();
    ~ClientDataSet();
    ClientDataSet(const ClientDataSet &) = delete;
    ClientDataSet &operator=(const ClientDataSet &) = delete;

    // Events. A Before* handler that throws aborts the operation.
    Event BeforeInsert, AfterInsert, OnNewRecord, BeforeEdit, AfterEdit, BeforePost, AfterPost,
        BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;

    // Structure. Field definitions change only while closed.
    void AddFieldDef(FieldDef def);
    void ClearFieldDefs();
    const std::vector<FieldDef> &FieldDefs() const { return m_defs; }
    void CreateDataSet();
    void Open();
    void Close();
    bool Active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    Field &Fields(int index);
    // Case-insensitive; FieldByName throws naming the field, FindField gives null.
    Field &FieldByName(QStringView name);
    Field *FindField(QStringView name);
    int FieldIndex(QStringView name) const;

    // Cursor over the visible rows (index order, filter applied).
    void First();
    void Last();
    void Next();
    void Prior();
    void MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return m_view.empty(); }
    int RecordCount() const { return static_cast<int>(m_view.size()); }
    int RecNo() const { return m_cur + 1; } // 1-based, 0 when empty
    void SetRecNo(int recNo);
    Bookmark GetBookmark() const;
    bool BookmarkValid(Bookmark b) const;
    void GotoBookmark(Bookmark b);

    // Keys separated by ";" paired with values by position.
    bool Locate(const QString &keyFields, const std::vector<Variant> &values, LocateOptions options = {});
    bool Locate(const QString &keyField, const Variant &value, LocateOptions options = {});
    // The result fields (";" list; several give an array) of the first row
    // matching exactly, without moving; null when none matches.
    Variant Lookup(const QString &keyFields, const std::vector<Variant> &values, const QString &resultFields);

    // Editing.
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Posts a pending insert or edit.
    void CheckBrowseMode();
    // Drops every row and the change log (nothing is logged as deleted).
    void EmptyDataSet();
    // Appends other's rows as unchanged rows (nothing enters the change
    // log); other must have the same fields in the same order.
    void AppendRowsFrom(const ClientDataSet &other);
    // Appends rows read from elsewhere as unchanged rows, one by one as they
    // come: Append gives a slot whose fields start null, to be set through
    // Store. No events fire and nothing is logged; the view is built once,
    // by Finish or when the loader goes.
    class RowLoader
    {
    public:
        explicit RowLoader(ClientDataSet &DataSet);
        ~RowLoader();
        RowLoader(const RowLoader &) = delete;
        RowLoader &operator=(const RowLoader &) = delete;
        RecordStore &Store() { return m_dataSet.m_store; }
        int32_t Append();
        void Finish();

    private:
        ClientDataSet &m_dataSet;
        int32_t m_keep;
        int64_t m_order;
        bool m_finished = false;
    };
    // Suspends observer notices; the last EnableControls sends a reset.
    void DisableControls();
    void EnableControls();

    // Change log.
    int ChangeCount() const { return static_cast<int>(m_log.size()); }
    void MergeChangeLog();
    void CancelUpdates();
    UpdateStatus CurrentUpdateStatus() const;
    // The changed rows as a delta packet (read it with DeltaPacket).
    QByteArray Delta() const;

    // Indexes. IndexFieldNames sorts ascending, case-sensitive; named indexes
    // carry their own options. Setting one clears the other.
    void SetIndexFieldNames(const QString &fields);
    const QString &IndexFieldNames() const { return m_indexFieldNames; }
    void AddIndex(IndexDef def);
    bool HasIndex(const QString &name) const;
    void DeleteIndexes();
    void SetIndexName(const QString &name);
    const QString &IndexName() const { return m_indexName; }

    // Filter: conditions "FIELD op value" (op = < <= > >= <>; texts in single
    // quotes) joined by "and", and/or a predicate that reads the record under
    // test through the fields. Takes effect while Filtered is on.
    void SetFilter(const QString &conditions);
    const QString &Filter() const { return m_filterText; }
    void SetFilterPredicate(std::function<bool(ClientDataSet &)> accept);
    void SetFiltered(bool on);
    bool Filtered() const { return m_filtered; }

    // Sum of a numeric field over the visible rows; nulls count as 0.
    Decimal Sum(QStringView field);

    // The statement and page a request loaded the dataset from; page -1
    // means every row was loaded. Neither travels in the data packet.
    void SetCommandText(const QString &text) { m_commandText = text; }
    const QString &CommandText() const { return m_commandText; }
    void SetPageIndex(int page) { m_pageIndex = page; }
    int PageIndex() const { return m_pageIndex; }

    // The data packet: field definitions, rows and the change log.
    void SaveToStream(QByteArray &out) const;
    QByteArray SaveToBytes() const;
    void LoadFromStream(const QByteArray &packet);
    void SaveToFile(const QString &path) const;
    void LoadFromFile(const QString &path);

    // Runs `read` with the fields reading visible row `row` (0-based) without
    // moving the cursor; the current row in edit state reads its pending
    // values. A row being inserted is no visible row yet: every visible row
    // reads what it holds.
    void ReadRow(int row, const std::function<void()> &read);

    int AddObserver(Observer observer);
    void RemoveObserver(int id);

    // For Field.
    Variant fieldValue(int field);
    void setFieldValue(int field, const Variant &value);
    bool fieldIsNull(int field);
    const RecordStore &store() const { return m_store; }
    FieldDef &mutableDef(int field) { return m_defs[field]; }
    void fieldLayoutChanged() { notify(Notice::FieldsChanged); }

    // Input typed into a control but not yet written to the dataset (a grid
    // cell still being edited) is written by this hook, which the widget
    // layer installs; CheckBrowseMode and every save run it first.
    using PendingInputHook = std::function<void(ClientDataSet &)>;
    static void SetPendingInputHook(PendingInputHook hook);
    void CommitPendingInput();

private:
    void beginInsert(bool beforeCurrent);
    struct RecInfo {
        UpdateStatus status = UpdateStatus::Unmodified;
        bool live = false;        // a visible or hidden row, not an original or free slot
        int32_t original = -1;    // slot of the original values of a modified row
        int64_t order = 0;        // natural position
    };
    struct SortKey {
        int field;
        bool descending;
        bool caseInsensitive;
    };

    void requireActive() const;
    void requireBrowse();
    int64_t orderBefore(int64_t next);
    void buildFields();
    int32_t currentSlot() const;
    int32_t slotForRead() const;
    void setCursor(int index, bool fireScroll);
    void scrollTo(int index);
    void rebuildView(int32_t keepSlot);
    bool accepts(int32_t slot);
    std::vector<SortKey> sortKeys() const;
    void insertRow(int32_t slot);
    void removeRow(int32_t slot);
    void logRemove(int32_t slot);
    void setState(State s);
    void notify(Notice n, int row = -1);
    void beginEditBuffer(int32_t fromSlot);
    std::vector<int> parseFieldList(const QString &fields) const;
    bool matches(int32_t slot, const std::vector<int> &fields, const std::vector<Variant> &values, LocateOptions o);
    int findRow(const std::vector<int> &fields, const std::vector<Variant> &values, LocateOptions o);
    void checkRequired();
    void clearData();
    void copyValue(const RecordStore &from, int32_t fromSlot, int32_t slot, int field);

    std::vector<FieldDef> m_defs;
    std::vector<std::unique_ptr<Field>> m_fields;
    RecordStore m_store;
    CachedVector<RecInfo> m_info;
    CachedVector<int32_t> m_rows; // live slots in natural order
    CachedVector<int32_t> m_view; // visible slots in index order
    std::vector<int32_t> m_log;  // changed slots in the order of their first change
    State m_state = State::Inactive;
    int m_cur = -1;
    bool m_eof = true;
    bool m_bof = true;

    std::vector<Variant> m_buffer; // the record being inserted or edited
    int32_t m_editSlot = -1;
    int64_t m_insertOrder = 0;
    int32_t m_testSlot = -1; // record under a filter or lookup test

    QString m_indexFieldNames;
    QString m_indexName;
    std::vector<IndexDef> m_indexes;

    QString m_filterText;
    std::vector<FilterCondition> m_conditions;
    std::function<bool(ClientDataSet &)> m_filterPredicate;
    bool m_filtered = false;

    QString m_commandText;
    int m_pageIndex = -1;

    std::vector<std::pair<int, Observer>> m_observers;
    int m_nextObserver = 1;
    int m_controlsDisabled = 0;
};

// Adds a case-insensitive index Name on Fields (descending on DescFields)
// when the dataset has none of that name, then makes it the current index.
void EnsureCdsIndex(ClientDataSet &dataSet, const QString &name, const QString &fields, const QString &descFields = {});

} // namespace quendix
