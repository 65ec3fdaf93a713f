/*
 * Keeps a table in memory with a cursor, filter and change log. Values live in slots of m_store,
 * described by m_info under the same index; m_rows lists the live slots in natural order, m_view
 * the ones shown, and m_cur is an index into m_view. An edit or insert works on a separate slot,
 * m_editSlot, which Post merges and Cancel discards. Moves and searches by Locate first call
 * CheckBrowseMode, which takes in pending input and posts. Observers hear of changes through
 * notify, event handlers through fire.
 */
#include "foundation/ClientDataSet.h"

#include "foundation/DataPacket.h"
#include "foundation/DataSetFilter.h"
#include "foundation/Exception.h"
#include "foundation/PendingInput.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace quendix {

namespace {

constexpr int64_t OrderStep = DataPacket::RowOrderStep;

template<typename T> int threeWayOrder(T a, T b)
{
    // Uses only <, so two values of which neither is less count as equal.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Restores a member on scope exit, also when a handler throws.
class SlotGuard
{
public:
    SlotGuard(int32_t &ref, int32_t value)
        : m_ref(ref)
        , m_old(ref)
    {
        // The previous value is kept, not assumed to be -1, so guards can nest: a ReadRow inside a
        // filter predicate gives the predicate its row back.
        m_ref = value;
    }
    ~SlotGuard() { m_ref = m_old; }
    SlotGuard(const SlotGuard &) = delete;
    SlotGuard &operator=(const SlotGuard &) = delete;

private:
    int32_t &m_ref;
    int32_t m_old;
};

void fire(const ClientDataSet::Event &e, ClientDataSet &ds)
{
    if (e)
        e(ds);
}

// value of a cell compared with a Variant, in the field's own terms.
int compareCell(const RecordStore &store, int32_t slot, int f, const Variant &v, bool caseInsensitive)
{
    const bool cellNull = store.isNull(slot, f);
    const bool valueNull = v.isNullOrEmpty();
    // Null sorts before every value, and two nulls are equal. An empty Variant counts as null
    // here.
    if (cellNull || valueNull)
        return threeWayOrder(!cellNull, !valueNull);
    switch (store.kind(f)) {
    case StorageKind::Int32:
    case StorageKind::Int64:
    case StorageKind::Boolean:
        // Whole numbers are compared as 64-bit integers, because a double cannot hold every
        // integer above 2^53. Other values go through double.
        if (v.isInteger() || v.type() == varBoolean)
            return threeWayOrder(store.intValue(slot, f),
                                 store.kind(f) == StorageKind::Boolean ? int64_t(v.toBool() ? 1 : 0) : v.toInt64());
        return threeWayOrder(double(store.intValue(slot, f)), v.toDouble());
    case StorageKind::Decimal: return threeWayOrder(store.intValue(slot, f), v.toDecimal().scaled());
    case StorageKind::Float: return threeWayOrder(store.doubleValue(slot, f), v.toDouble());
    case StorageKind::DateTime: return threeWayOrder(store.doubleValue(slot, f), v.toDateValue());
    case StorageKind::Text:
        return threeWayOrder(
            store.text(slot, f).compare(v.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive), 0);
    case StorageKind::Bytes:
    case StorageKind::Variant:
        return threeWayOrder(store.bytes(slot, f).toByteArray(),
                             store.kind(f) == StorageKind::Bytes ? v.toBytes() : QByteArray());
    case StorageKind::None:
        break;
    }
    return 0;
}

} // namespace

ClientDataSet::ClientDataSet() = default;
ClientDataSet::~ClientDataSet() = default;

// ---- structure ----

void ClientDataSet::AddFieldDef(FieldDef def)
{
    // The store is laid out from the definitions when the dataset is created, so they may not
    // change while it is open.
    if (Active())
        throw Exception(QStringLiteral("数据集已打开，不能修改字段定义"));
    if (def.name.trimmed().isEmpty())
        throw Exception(QStringLiteral("字段名不能为空"));
    if (StorageKindOf(def.type) == StorageKind::None)
        throw Exception(QStringLiteral("字段“%1”的类型 %2 不受支持").arg(def.name, FieldTypeName(def.type)));
    if (FieldIndex(def.name) >= 0)
        throw Exception(QStringLiteral("字段“%1”重复").arg(def.name));
    m_defs.push_back(std::move(def));
    buildFields();
}

void ClientDataSet::ClearFieldDefs()
{
    if (Active())
        throw Exception(QStringLiteral("数据集已打开，不能修改字段定义"));
    m_defs.clear();
    buildFields();
}

void ClientDataSet::buildFields()
{
    // Each change of the definitions replaces all Field objects, so a reference from Fields() or
    // FieldByName() does not survive it.
    m_fields.clear();
    for (int i = 0; i < static_cast<int>(m_defs.size()); ++i)
        m_fields.push_back(std::make_unique<Field>(*this, i));
}

void ClientDataSet::clearData()
{
    // Forgets the change log along with the rows, so nothing remains to be undone or reported.
    // Filter settings and observers stay.
    m_store.reset(m_defs);
    m_info.clear();
    m_rows.clear();
    m_view.clear();
    m_log.clear();
    m_editSlot = -1;
    m_cur = -1;
    // An empty dataset is at both ends at once, so loops that run until the end stop immediately.
    m_eof = m_bof = true;
}

void ClientDataSet::CreateDataSet()
{
    if (m_defs.empty())
        throw Exception(QStringLiteral("没有字段定义，不能创建数据集"));
    // Calling this on an open dataset throws its rows away. The state may then already be Browse
    // and setState silent, hence the separate Reset notice.
    clearData();
    setState(State::Browse);
    notify(Notice::Reset);
}

void ClientDataSet::Open()
{
    if (!Active())
        CreateDataSet();
}

void ClientDataSet::Close()
{
    if (!Active())
        return;
    clearData();
    setState(State::Inactive);
    notify(Notice::Reset);
}

Field &ClientDataSet::Fields(int index)
{
    if (index < 0 || index >= FieldCount())
        throw Exception(QStringLiteral("字段序号 %1 超出范围").arg(index));
    return *m_fields[index];
}

int ClientDataSet::FieldIndex(QStringView name) const
{
    const QStringView key = name.trimmed();
    for (int i = 0; i < static_cast<int>(m_defs.size()); ++i) {
        if (key.compare(m_defs[i].name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

Field *ClientDataSet::FindField(QStringView name)
{
    const int i = FieldIndex(name);
    return i < 0 ? nullptr : m_fields[i].get();
}

Field &ClientDataSet::FieldByName(QStringView name)
{
    if (Field *f = FindField(name))
        return *f;
    throw Exception(QStringLiteral("数据集中没有字段“%1”").arg(name.toString()));
}

void ClientDataSet::requireActive() const
{
    if (!Active())
        throw Exception(QStringLiteral("数据集没有打开"));
}

// ---- field values ----

int32_t ClientDataSet::currentSlot() const
{
    // Gives -1 for an empty view and also for the -2 that m_cur holds briefly during inserts and
    // deletes.
    return (m_cur >= 0 && m_cur < static_cast<int>(m_view.size())) ? m_view[m_cur] : -1;
}

int32_t ClientDataSet::slotForRead() const
{
    // A row under test comes first, so a filter predicate or ReadRow callback using ordinary field
    // reads sees that row. Next comes the edit buffer, and only then the current row.
    if (m_testSlot >= 0)
        return m_testSlot;
    if (m_state == State::Insert || m_state == State::Edit)
        return m_editSlot;
    return currentSlot();
}

Variant ClientDataSet::fieldValue(int field)
{
    requireActive();
    const int32_t slot = slotForRead();
    return slot < 0 ? Variant::null() : m_store.value(slot, field);
}

bool ClientDataSet::fieldIsNull(int field)
{
    requireActive();
    const int32_t slot = slotForRead();
    return slot < 0 || m_store.isNull(slot, field);
}

void ClientDataSet::setFieldValue(int field, const Variant &value)
{
    requireActive();
    const FieldDef &def = m_defs[field];
    if (m_state != State::Insert && m_state != State::Edit)
        throw Exception(QStringLiteral("数据集不在编辑或插入状态，不能修改字段“%1”").arg(def.label()));
    if (def.readOnly)
        throw Exception(QStringLiteral("字段“%1”是只读的，不能修改").arg(def.label()));
    // Only the buffer is written. The row itself stays as it was until Post, so Cancel has nothing
    // to restore.
    m_store.setValue(m_editSlot, field, value);
    notify(Notice::RowChanged, m_cur);
}

// ---- cursor ----

void ClientDataSet::setCursor(int index, bool fireScroll)
{
    // Out-of-range indexes are clamped but remembered as flags. With three rows, Next at index 2
    // asks for 3: the cursor stays at 2 and m_eof becomes true. Asking for -1 stays at 0 and sets
    // m_bof.
    const int count = RecordCount();
    const int target = count == 0 ? -1 : std::clamp(index, 0, count - 1);
    // Notices and scroll events go out only on a real change of index. Callers that need the
    // notice regardless set m_cur to -2 first.
    const bool moved = target != m_cur;
    if (fireScroll && moved)
        fire(BeforeScroll, *this);
    m_cur = target;
    m_bof = index < 0 || count == 0;
    m_eof = index >= count || count == 0;
    if (moved) {
        notify(Notice::CurrentChanged, m_cur);
        if (fireScroll)
            fire(AfterScroll, *this);
    }
}

void ClientDataSet::scrollTo(int index)
{
    CheckBrowseMode();
    setCursor(index, true);
}

void ClientDataSet::First()
{
    requireActive();
    scrollTo(0);
    // setCursor sets m_bof only for a negative index, and index 0 was asked for here.
    m_bof = true;
}

void ClientDataSet::Last()
{
    requireActive();
    scrollTo(RecordCount() - 1);
    m_eof = true;
}

void ClientDataSet::Next()
{
    requireActive();
    CheckBrowseMode(); // posting may move the cursor to the posted row
    scrollTo(m_cur + 1);
}

void ClientDataSet::Prior()
{
    requireActive();
    CheckBrowseMode(); // posting may move the cursor to the posted row
    scrollTo(m_cur - 1);
}

void ClientDataSet::MoveBy(int distance)
{
    requireActive();
    CheckBrowseMode(); // posting may move the cursor to the posted row
    scrollTo(m_cur + distance);
}

void ClientDataSet::SetRecNo(int recNo)
{
    requireActive();
    if (recNo < 1 || recNo > RecordCount())
        throw Exception(QStringLiteral("记录号 %1 超出范围").arg(recNo));
    scrollTo(recNo - 1);
}

ClientDataSet::Bookmark ClientDataSet::GetBookmark() const
{
    // Holds the slot and not the position, so it still finds its row after sorting or inserting.
    return Bookmark{currentSlot()};
}

bool ClientDataSet::BookmarkValid(Bookmark b) const
{
    // The row must also be in the view: one hidden by the filter has no position to go to.
    return b.slot >= 0 && b.slot < static_cast<int32_t>(m_info.size()) && m_info[b.slot].live
           && std::find(m_view.begin(), m_view.end(), b.slot) != m_view.end();
}

void ClientDataSet::GotoBookmark(Bookmark b)
{
    requireActive();
    const auto it = b.slot < 0 ? m_view.end() : std::find(m_view.begin(), m_view.end(), b.slot);
    if (it == m_view.end() || !m_info[b.slot].live)
        throw Exception(QStringLiteral("书签指向的记录已不存在"));
    scrollTo(static_cast<int>(it - m_view.begin()));
}

std::vector<int> ClientDataSet::parseFieldList(const QString &fields) const
{
    std::vector<int> out;
    // Names are separated by semicolons, and blank parts are skipped: "A; ;B" gives two fields.
    // The result keeps the order given, since values are matched by position.
    for (const QString &part : fields.split(u';', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        const int i = FieldIndex(name);
        if (i < 0)
            throw Exception(QStringLiteral("数据集中没有字段“%1”").arg(name));
        out.push_back(i);
    }
    return out;
}

bool ClientDataSet::matches(int32_t slot, const std::vector<int> &fields, const std::vector<Variant> &values, LocateOptions o)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        const int f = fields[i];
        const Variant &v = values[i];
        // Prefix matching applies to text fields with a value. An empty value falls through to
        // compareCell and so matches only null cells, not every row.
        if (o.partialKey && m_store.kind(f) == StorageKind::Text && !v.isNullOrEmpty()) {
            if (m_store.isNull(slot, f)
                || !m_store.text(slot, f).startsWith(v.toString(), o.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive))
                return false;
            continue;
        }
        if (compareCell(m_store, slot, f, v, o.caseInsensitive) != 0)
            return false;
    }
    return true;
}

int ClientDataSet::findRow(const std::vector<int> &fields, const std::vector<Variant> &values, LocateOptions o)
{
    if (fields.size() != values.size())
        throw Exception(QStringLiteral("查找的字段数 %1 与值的个数 %2 不一致").arg(fields.size()).arg(values.size()));
    // Searches the view from the top and returns a position in it, so rows hidden by the filter
    // are not found. An empty field list matches the first row.
    for (int i = 0; i < RecordCount(); ++i) {
        if (matches(m_view[i], fields, values, o))
            return i;
    }
    return -1;
}

bool ClientDataSet::Locate(const QString &keyFields, const std::vector<Variant> &values, LocateOptions options)
{
    requireActive();
    CheckBrowseMode();
    // Runs after the post, so the row just entered can be found too. A miss does not move the
    // cursor.
    const int row = findRow(parseFieldList(keyFields), values, options);
    if (row < 0)
        return false;
    scrollTo(row);
    return true;
}

bool ClientDataSet::Locate(const QString &keyField, const Variant &value, LocateOptions options)
{
    return Locate(keyField, std::vector<Variant>{value}, options);
}

Variant ClientDataSet::Lookup(const QString &keyFields, const std::vector<Variant> &values, const QString &resultFields)
{
    requireActive();
    const std::vector<int> results = parseFieldList(resultFields);
    // Unlike Locate, neither posts nor moves the cursor: values still in the edit buffer are not
    // seen. One result field gives a plain value, otherwise an array in the order of resultFields.
    const int row = findRow(parseFieldList(keyFields), values, {});
    if (row < 0)
        return Variant::null();
    if (results.size() == 1)
        return m_store.value(m_view[row], results[0]);
    std::vector<Variant> out;
    for (int f : results)
        out.push_back(m_store.value(m_view[row], f));
    return VarArrayOf(std::move(out));
}

// ---- editing ----

void ClientDataSet::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    notify(Notice::StateChanged, m_cur);
}

void ClientDataSet::requireBrowse()
{
    requireActive();
    CheckBrowseMode();
}

void ClientDataSet::Append()
{
    beginInsert(false);
}

void ClientDataSet::Insert()
{
    beginInsert(true);
}

void ClientDataSet::beginInsert(bool beforeCurrent)
{
    requireBrowse();
    fire(BeforeInsert, *this);
    // Taken before the state changes. Insert on an empty view has no current row and so behaves
    // like Append.
    const int32_t before = beforeCurrent ? currentSlot() : -1;
    // Until Post the new slot is known only as m_editSlot; it is in neither m_rows nor m_view.
    m_editSlot = m_store.allocate();
    m_insertOrder = before >= 0 ? m_info[before].order : -1; // -1: at the end
    setState(State::Insert);
    // The handler runs in Insert state so that it can fill in defaults. If it throws, the slot is
    // released and Browse restored, or the dataset would stay in a half-begun insert.
    try {
        fire(OnNewRecord, *this);
    } catch (...) {
        m_store.release(m_editSlot);
        m_editSlot = -1;
        setState(State::Browse);
        throw;
    }
    fire(AfterInsert, *this);
}

void ClientDataSet::Edit()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (currentSlot() < 0)
        throw Exception(QStringLiteral("数据集为空，不能修改"));
    fire(BeforeEdit, *this);
    // The buffer starts as a full copy, so Post can compare field by field and Cancel only has to
    // release it.
    m_editSlot = m_store.duplicate(currentSlot());
    setState(State::Edit);
    fire(AfterEdit, *this);
}

void ClientDataSet::checkRequired()
{
    for (int f = 0; f < FieldCount(); ++f) {
        if (m_defs[f].required && m_store.isNull(m_editSlot, f))
            throw Exception(QStringLiteral("字段“%1”必须有值").arg(m_defs[f].label()));
    }
}

void ClientDataSet::Post()
{
    requireActive();
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    // The handler comes before the check, so it can still fill required fields. If either throws,
    // state and buffer are untouched and the user can go on editing.
    fire(BeforePost, *this);
    checkRequired();
    const int32_t buffer = m_editSlot;
    int32_t slot = -1;
    if (m_state == State::Insert) {
        slot = buffer;
        // Edit buffers take slots without an entry in m_info, so a slot number can lie well past
        // its end.
        if (static_cast<size_t>(slot) >= m_info.size())
            m_info.resize(static_cast<size_t>(slot) + 1);
        // Natural position: before the row that was current, else at the end.
        const int64_t order = m_insertOrder >= 0 ? orderBefore(m_insertOrder)
                                                 : (m_rows.empty() ? OrderStep : m_info[m_rows.back()].order + OrderStep);
        m_info[slot] = RecInfo{UpdateStatus::Inserted, true, -1, order};
        m_log.push_back(slot);
        m_editSlot = -1;
        // Set directly instead of through setState, so that StateChanged goes out at the end, when
        // the lists already hold the row.
        m_state = State::Browse;
        insertRow(slot);
    } else {
        slot = currentSlot();
        // A post without a real difference leaves status, log and view alone.
        bool changed = false;
        for (int f = 0; f < FieldCount() && !changed; ++f)
            changed = !m_store.equal(buffer, slot, f);
        if (changed) {
            RecInfo &info = m_info[slot];
            // Only the first change saves the original, and it must do so before copySlot
            // overwrites the row. An inserted row has no original to save.
            if (info.status == UpdateStatus::Unmodified) {
                info.original = m_store.duplicate(slot);
                info.status = UpdateStatus::Modified;
                m_log.push_back(slot);
            }
            m_store.copySlot(buffer, slot);
            // Undoing a change by hand counts as no change: a price posted from 5 to 7 and then
            // back to 5 leaves the row Unmodified and out of the log.
            if (info.status == UpdateStatus::Modified) {
                bool backToOriginal = true;
                for (int f = 0; f < FieldCount() && backToOriginal; ++f)
                    backToOriginal = m_store.equal(info.original, slot, f);
                if (backToOriginal) {
                    m_store.release(info.original);
                    info.original = -1;
                    info.status = UpdateStatus::Unmodified;
                    logRemove(slot);
                }
            }
        }
        m_store.release(buffer);
        m_editSlot = -1;
        m_state = State::Browse;
        // Only a filter or sort order can move or hide the changed row; otherwise one row notice
        // is enough.
        if (changed && (m_filtered || !sortKeys().empty()))
            rebuildView(slot);
        else if (changed)
            notify(Notice::RowChanged, m_cur);
    }
    notify(Notice::StateChanged, m_cur);
    fire(AfterPost, *this);
}

// Finds a natural position just before the row numbered next, halfway to its predecessor: between
// 10 and 20 it gives 15. Relies on m_rows being sorted by order, which the renumbering preserves.
int64_t ClientDataSet::orderBefore(int64_t next)
{
    auto prevOrder = [&] {
        auto at = std::lower_bound(m_rows.begin(), m_rows.end(), next, [this](int32_t s, int64_t o) { return m_info[s].order < o; });
        return at == m_rows.begin() ? int64_t(0) : m_info[*(at - 1)].order;
    };
    int64_t prev = prevOrder();
    // With 10 and 11 no whole number lies between, so a gap below 2 forces renumbering.
    if (next - prev < 2) {
        // No room left between the two: renumber, deleted rows included so
        // that cancelling their deletion puts them back where they were.
        CachedVector<int32_t> all = m_rows;
        for (int32_t s : m_log) {
            if (m_info[s].status == UpdateStatus::Deleted)
                all.push_back(s);
        }
        std::stable_sort(all.begin(), all.end(), [this](int32_t a, int32_t b) { return m_info[a].order < m_info[b].order; });
        int64_t renumbered = next;
        for (size_t i = 0; i < all.size(); ++i) {
            // The row to insert before is recognised by its old number, so this test must come
            // before the number is overwritten. Once found, later rows are not matched again.
            if (m_info[all[i]].order == next && renumbered == next)
                renumbered = int64_t(i + 1) * OrderStep;
            m_info[all[i]].order = int64_t(i + 1) * OrderStep;
        }
        next = renumbered;
        // The predecessor's number has changed as well and is looked up anew.
        prev = prevOrder();
    }
    return prev + (next - prev) / 2;
}

void ClientDataSet::Cancel()
{
    requireActive();
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    fire(BeforeCancel, *this);
    m_store.release(m_editSlot);
    m_editSlot = -1;
    setState(State::Browse);
    // Observers showing the buffer's values must read the row again.
    notify(Notice::RowChanged, m_cur);
    fire(AfterCancel, *this);
}

namespace {
ClientDataSet::PendingInputHook &pendingInputHook()
{
    // One hook serves all datasets of the program; the dataset concerned is passed to it.
    static ClientDataSet::PendingInputHook hook;
    return hook;
}

// The datasets of this thread's PendingInputWritten passes, one entry a pass.
thread_local std::vector<const ClientDataSet *> t_inputWritten;
} // namespace

void ClientDataSet::SetPendingInputHook(PendingInputHook hook)
{
    pendingInputHook() = std::move(hook);
}

void ClientDataSet::CommitPendingInput()
{
    // During a PendingInputWritten pass the input has already been taken in, so the hook is not
    // called again for this dataset.
    if (std::find(t_inputWritten.begin(), t_inputWritten.end(), this) != t_inputWritten.end())
        return;
    if (const PendingInputHook &hook = pendingInputHook())
        hook(*this);
}

PendingInputWritten::PendingInputWritten(ClientDataSet &dataSet)
    : m_dataSet(dataSet)
{
    // Must run before the entry is added, since the entry makes CommitPendingInput return at once.
    m_dataSet.CommitPendingInput();
    t_inputWritten.push_back(&m_dataSet);
}

PendingInputWritten::~PendingInputWritten()
{
    // Passes can nest, so only the latest entry of this dataset is removed. The reverse iterator
    // is stepped once because base() points one element further on.
    const auto at = std::find(t_inputWritten.rbegin(), t_inputWritten.rend(), &m_dataSet);
    if (at != t_inputWritten.rend())
        t_inputWritten.erase(std::next(at).base());
}

void ClientDataSet::CheckBrowseMode()
{
    // Comes before the state is looked at: the hook receives the dataset and may write values that
    // then need posting.
    CommitPendingInput();
    if (m_state == State::Insert || m_state == State::Edit)
        Post();
}

void ClientDataSet::Delete()
{
    requireActive();
    // A row not yet posted is simply dropped: the cancel events fire instead of the delete events.
    if (m_state == State::Insert) {
        Cancel();
        return;
    }
    if (currentSlot() < 0)
        throw Exception(QStringLiteral("数据集为空，不能删除"));
    fire(BeforeDelete, *this);
    if (m_state == State::Edit) {
        m_store.release(m_editSlot);
        m_editSlot = -1;
        setState(State::Browse);
    }
    // Read after BeforeDelete, whose handler may have moved the cursor.
    const int32_t slot = currentSlot();
    const int keep = m_cur;
    RecInfo &info = m_info[slot];
    removeRow(slot);
    switch (info.status) {
    // A row that was inserted and never reported vanishes without a trace, so its slot can be
    // released. The other cases keep the slot and a log entry, so the deletion can be reported or
    // cancelled.
    case UpdateStatus::Inserted:
        logRemove(slot);
        m_store.release(slot);
        info = RecInfo{};
        break;
    case UpdateStatus::Modified:
        info.status = UpdateStatus::Deleted; // keeps its place in the log
        info.live = false;
        break;
    default:
        info.status = UpdateStatus::Deleted;
        info.live = false;
        m_log.push_back(slot);
        break;
    }
    m_cur = -2; // force the notices
    // The old index now belongs to the following row. After deleting the last of three, index 2 is
    // clamped to 1 and m_eof is set.
    setCursor(keep, false);
    notify(Notice::Reset);
    fire(AfterDelete, *this);
}

void ClientDataSet::EmptyDataSet()
{
    requireActive();
    if (m_state == State::Insert || m_state == State::Edit) {
        m_store.release(m_editSlot);
        m_editSlot = -1;
        setState(State::Browse);
    }
    // Not the same as deleting each row: the log is cleared too, so no deletions are recorded.
    clearData();
    notify(Notice::Reset);
}

// The target slot must be freshly allocated: a null source cell returns without writing, so an
// older value would remain.
void ClientDataSet::copyValue(const RecordStore &from, int32_t fromSlot, int32_t slot, int field)
{
    // Raw, so that an empty text stays empty; texts and bytes are copied out
    // first, since from may be this store and its pool may move.
    if (from.isNull(fromSlot, field))
        return;
    switch (from.kind(field)) {
    case StorageKind::Float:
    case StorageKind::DateTime:
        m_store.setDouble(slot, field, from.doubleValue(fromSlot, field));
        break;
    case StorageKind::Text:
        m_store.setText(slot, field, from.text(fromSlot, field).toString());
        break;
    case StorageKind::Bytes:
    case StorageKind::Variant:
        m_store.setBytes(slot, field, from.bytes(fromSlot, field).toByteArray());
        break;
    default:
        m_store.setInt(slot, field, from.intValue(fromSlot, field));
        break;
    }
}

void ClientDataSet::AppendRowsFrom(const ClientDataSet &other)
{
    requireBrowse();
    other.requireActive();
    // Fields must agree in number, order, type and name, ignoring case, because the copy below
    // goes by field index.
    bool same = other.m_defs.size() == m_defs.size();
    for (size_t f = 0; same && f < m_defs.size(); ++f)
        same = other.m_defs[f].type == m_defs[f].type && other.m_defs[f].name.compare(m_defs[f].name, Qt::CaseInsensitive) == 0;
    if (!same)
        throw Exception(QStringLiteral("两个数据集的字段不同，不能追加记录"));
    // A copy: other may be this dataset.
    const CachedVector<int32_t> source = other.m_rows;
    const int keep = currentSlot();
    int64_t order = m_rows.empty() ? 0 : m_info[m_rows.back()].order;
    // Goes through m_rows, so rows hidden by the other dataset's filter are copied as well.
    for (int32_t from : source) {
        const int32_t slot = m_store.allocate();
        for (int f = 0; f < FieldCount(); ++f)
            copyValue(other.m_store, from, slot, f);
        if (static_cast<size_t>(slot) >= m_info.size())
            m_info.resize(static_cast<size_t>(slot) + 1);
        order += OrderStep;
        // Appended rows count as loaded data: they are Unmodified and enter no log.
        m_info[slot] = RecInfo{UpdateStatus::Unmodified, true, -1, order};
        m_rows.push_back(slot);
    }
    rebuildView(keep);
}

ClientDataSet::RowLoader::RowLoader(ClientDataSet &DataSet)
    : m_dataSet(DataSet)
    , m_keep(-1)
    , m_order(0)
{
    // Pending edits are posted first, so that the remembered row and last order number are final.
    m_dataSet.requireBrowse();
    m_keep = m_dataSet.currentSlot();
    m_order = m_dataSet.m_rows.empty() ? 0 : m_dataSet.m_info[m_dataSet.m_rows.back()].order;
}

ClientDataSet::RowLoader::~RowLoader()
{
    // Covers a caller that leaves early, for example by an exception. The rows already appended
    // are in m_rows and still have to reach the view.
    if (m_finished)
        return;
    try {
        Finish();
    } catch (...) {
        // Only an allocation can fail here, and a destructor cannot report it.
    }
}

int32_t ClientDataSet::RowLoader::Append()
{
    // Returns an empty slot for the caller to fill directly in the store. The view does not
    // contain it until Finish.
    const int32_t slot = m_dataSet.m_store.appendSlots(1);
    m_order += OrderStep;
    if (m_dataSet.m_info.size() <= static_cast<size_t>(slot))
        m_dataSet.m_info.resize(static_cast<size_t>(slot) + 1);
    m_dataSet.m_info[slot] = RecInfo{UpdateStatus::Unmodified, true, -1, m_order};
    m_dataSet.m_rows.push_back(slot);
    return slot;
}

void ClientDataSet::RowLoader::Finish()
{
    // Set first, so that a failing rebuild is not tried a second time by the destructor.
    m_finished = true;
    m_dataSet.rebuildView(m_keep);
}

void ClientDataSet::insertRow(int32_t slot)
{
    const int64_t order = m_info[slot].order;
    auto at = std::upper_bound(m_rows.begin(), m_rows.end(), order, [this](int64_t o, int32_t s) { return o < m_info[s].order; });
    const bool atEnd = at == m_rows.end();
    // Kept as a number because the insert below invalidates the iterator.
    const auto pos = at - m_rows.begin();
    m_rows.insert(at, slot);
    // Without filter and sort order the view matches m_rows, so the same position serves for both.
    if (m_filtered || !sortKeys().empty()) {
        rebuildView(slot);
        return;
    }
    if (atEnd)
        m_view.push_back(slot);
    else
        m_view.insert(m_view.begin() + pos, slot);
    m_cur = -2;
    setCursor(static_cast<int>(pos), false);
    notify(Notice::Reset);
}

void ClientDataSet::removeRow(int32_t slot)
{
    auto at = std::find(m_rows.begin(), m_rows.end(), slot);
    if (at != m_rows.end())
        m_rows.erase(at);
    auto v = std::find(m_view.begin(), m_view.end(), slot);
    if (v != m_view.end())
        m_view.erase(v);
}

void ClientDataSet::logRemove(int32_t slot)
{
    auto at = std::find(m_log.begin(), m_log.end(), slot);
    if (at != m_log.end())
        m_log.erase(at);
}

// ---- filter ----

bool ClientDataSet::accepts(int32_t slot)
{
    if (!m_filtered)
        return true;
    // All conditions must hold, and text is compared with case. The predicate runs only for rows
    // that pass them, with m_testSlot set so that its field reads see this row.
    for (const FilterCondition &c : m_conditions) {
        const int r = compareCell(m_store, slot, c.field, c.value, false);
        if (!FilterHolds(c.op, r))
            return false;
    }
    if (m_filterPredicate) {
        SlotGuard guard(m_testSlot, slot);
        return m_filterPredicate(*this);
    }
    return true;
}

void ClientDataSet::SetFilter(const QString &conditions)
{
    // Parsed into a local first: a faulty text throws here and leaves the previous filter in
    // force.
    std::vector<FilterCondition> parsed =
        ParseFilter(conditions, m_defs, [this](QStringView name) { return FieldIndex(name); });
    m_conditions = std::move(parsed);
    m_filterText = conditions;
    if (Active() && m_filtered) {
        CheckBrowseMode();
        rebuildView(currentSlot());
    }
}

void ClientDataSet::SetFilterPredicate(std::function<bool(ClientDataSet &)> accept)
{
    m_filterPredicate = std::move(accept);
    if (Active() && m_filtered) {
        CheckBrowseMode();
        rebuildView(currentSlot());
    }
}

void ClientDataSet::SetFiltered(bool on)
{
    // Posts while the old setting still applies, before the view is rebuilt.
    if (Active())
        CheckBrowseMode();
    m_filtered = on;
    if (Active())
        rebuildView(currentSlot());
}

Decimal ClientDataSet::Sum(QStringView field)
{
    requireActive();
    const int f = FieldByName(field).Index();
    Decimal total;
    // Adds up the rows in view only, skipping nulls; no rows give zero. Values still in the edit
    // buffer are not counted.
    for (int32_t slot : m_view) {
        if (m_store.isNull(slot, f))
            continue;
        switch (m_store.kind(f)) {
        case StorageKind::Int32:
        case StorageKind::Int64:
            total += Decimal::fromInt(m_store.intValue(slot, f));
            break;
        case StorageKind::Decimal:
            total += Decimal::fromScaled(m_store.intValue(slot, f));
            break;
        case StorageKind::Float:
            total += Decimal::fromDouble(m_store.doubleValue(slot, f));
            break;
        default:
            throw Exception(QStringLiteral("字段“%1”不是数值字段，不能求和").arg(m_defs[f].label()));
        }
    }
    return total;
}

void ClientDataSet::ReadRow(int row, const std::function<void()> &read)
{
    requireActive();
    if (row < 0 || row >= RecordCount())
        throw Exception(QStringLiteral("记录号 %1 超出范围").arg(row + 1));
    // The row being edited is read through its buffer, so unposted values show. During an insert
    // the buffer belongs to the new row, so the current row is read from its own slot.
    const bool pending = row == m_cur && m_state == State::Edit;
    SlotGuard guard(m_testSlot, pending ? m_testSlot : m_view[row]);
    read();
}

// ---- observers ----

int ClientDataSet::AddObserver(Observer observer)
{
    m_observers.emplace_back(m_nextObserver, std::move(observer));
    return m_nextObserver++;
}

void ClientDataSet::RemoveObserver(int id)
{
    std::erase_if(m_observers, [id](const auto &p) { return p.first == id; });
}

void ClientDataSet::notify(Notice n, int row)
{
    // Notices are dropped, not queued, while controls are disabled. The Reset from EnableControls
    // makes up for them.
    if (m_controlsDisabled > 0 || m_observers.empty())
        return;
    const auto observers = m_observers; // an observer may remove itself
    for (const auto &[id, o] : observers)
        o(n, row);
}

void ClientDataSet::DisableControls()
{
    ++m_controlsDisabled;
}

void ClientDataSet::EnableControls()
{
    // Calls are counted, so only the outermost one sends the notice. A surplus call does nothing.
    if (m_controlsDisabled > 0 && --m_controlsDisabled == 0)
        notify(Notice::Reset);
}

void EnsureCdsIndex(ClientDataSet &dataSet, const QString &name, const QString &fields, const QString &descFields)
{
    if (!dataSet.HasIndex(name))
        dataSet.AddIndex({name, fields, descFields, true, false});
    // The index is selected only if another one is active, so repeated calls cost no new sort.
    if (dataSet.IndexName().compare(name, Qt::CaseInsensitive) != 0)
        dataSet.SetIndexName(name);
}

} // namespace quendix
