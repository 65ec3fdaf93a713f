/*
 * Moves rows between ClientDataSet objects and the server. Opening sends a statement, receives one
 * packet and hands it to loadPacket(), which also stores the statement and page number that
 * OPEN_NEXTPAGE later reads back. Saving goes through sendChangeLogs(), which posts open edits,
 * sends the changed datasets' deltas in one request and merges the change logs only after the
 * reply was read. An exception on either path therefore leaves the earlier rows or the pending
 * changes in place.
 */
#include "client/core/DataSetRequests.h"

#include "client/core/ServerRequest.h"
#include "client/core/SessionValues.h"
#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/TextRoutines.h"
#include "foundation/VariantStream.h"
#include "foundation/WireMessage.h"

#include <functional>

namespace quendix {

namespace {

// Controls repaint once the load is over, also after a failure.
class ControlsPause
{
public:
    // Disables the controls for the lifetime of the object; the destructor enables them again,
    // also when an exception leaves the scope.
    explicit ControlsPause(ClientDataSet &dataSet)
        : m_dataSet(dataSet)
    {
        m_dataSet.DisableControls();
    }
    ~ControlsPause() { m_dataSet.EnableControls(); }
    ControlsPause(const ControlsPause &) = delete;
    ControlsPause &operator=(const ControlsPause &) = delete;

private:
    ClientDataSet &m_dataSet;
};

} // namespace

namespace {

void loadPacket(ClientDataSet &FDATASET, const QString &FSQL, int page, const QByteArray &packet)
{
    // A loaded packet must not be re-sorted by a stale index.
    if (!FDATASET.IndexName().isEmpty())
        FDATASET.SetIndexName(QString());
    if (!FDATASET.IndexFieldNames().isEmpty())
        FDATASET.SetIndexFieldNames(QString());
    // The order matters: the old rows go first, then the statement is set, the packet is loaded
    // and the page is stored. The dataset is opened only if loading has not made it active
    // already.
    FDATASET.Close();
    FDATASET.SetCommandText(FSQL);
    FDATASET.LoadFromStream(packet);
    FDATASET.SetPageIndex(page);
    if (!FDATASET.Active())
        FDATASET.Open();
    // Empties the change log, so that the rows just loaded are not sent back as changes by the
    // next save.
    FDATASET.MergeChangeLog();
}

} // namespace

void OPEN_DATASET(ClientDataSet &FDATASET, const QString &FSQL, int FPAGEINDEX, bool FIsSysDataBase)
{
    // Page 0 becomes 1 before it is sent and stored, so the next page asked for is 2; -1 passes
    // through unchanged and asks for all rows.
    const int page = FPAGEINDEX == 0 ? 1 : FPAGEINDEX;
    ControlsPause pause(FDATASET);
    QByteArray packet;
    {
        // The packet is copied out and the request object ends with this block, so loading runs
        // after the exchange. If the request throws, loadPacket() is not reached and the dataset
        // keeps its rows.
        ServerRequest r(CMD_OPEN_DATASET);
        MessageWriter &w = r.request();
        w.addByte(FIsSysDataBase ? 1 : 0);
        w.addLongText(FSQL);
        w.addUInt16(RowsPerPage);
        w.addInt32(page);
        packet = r.transact().readBlock();
    }
    loadPacket(FDATASET, FSQL, page, packet);
}

void OPEN_READONLY_DATASET(ClientDataSet &FDATASET, const QString &FSQL, bool FIsSysDataBase)
{
    ControlsPause pause(FDATASET);
    QByteArray packet;
    {
        ServerRequest r(CMD_OPEN_READONLY);
        MessageWriter &w = r.request();
        w.addByte(FIsSysDataBase ? 1 : 0);
        w.addLongText(FSQL);
        packet = r.transact().readBlock();
    }
    // The stored -1 marks the dataset as loaded whole, which makes OPEN_NEXTPAGE return false
    // without asking the server.
    loadPacket(FDATASET, FSQL, -1, packet);
}

namespace {

// What the server's GET_SQLFIELD answers for a field without a value.
Variant emptyValue(FieldType Type)
{
    switch (StorageKindOf(Type)) {
    case StorageKind::Text: return Variant(QString());
    case StorageKind::Int32: return Variant(0);
    case StorageKind::Int64: return Variant(int64_t(0));
    case StorageKind::Boolean: return Variant(false);
    case StorageKind::Float: return Variant(0.0);
    case StorageKind::Decimal: return Variant(Decimal());
    // An empty date reads as today's date, not as null; callers cannot tell it from a stored value
    // of today.
    case StorageKind::DateTime: return Variant::fromDate(DateTimeValue::fromDate(QDate::currentDate()));
    default: return Variant::null();
    }
}

} // namespace

Variant GET_READONLY_SQLFIELD(const QString &FSQL, const QString &FREFFIELD, int FINDEX, bool FIsSysDataBase)
{
    ClientDataSet rows;
    OPEN_READONLY_DATASET(rows, FSQL, FIsSysDataBase);
    const bool hasRow = !rows.IsEmpty();
    if (hasRow) {
        if (FINDEX != 0)
            rows.First();
        else
            rows.Last();
    }
    std::vector<Variant> values;
    for (const QString &name : FREFFIELD.split(u';', Qt::SkipEmptyParts)) {
        // Drops a table prefix, since the result's fields are looked up by bare name: " a.NAME "
        // becomes "NAME", and a name without a dot stays whole.
        const QString bare = name.trimmed().section(u'.', -1);
        // Fields are looked up even when there are no rows, so a misspelt name throws on an empty
        // result too, and the field's type can still supply the empty value.
        Field *f = rows.FindField(bare);
        if (!f)
            throw Exception(QStringLiteral("对不起，查询结果中没有字段“%1”").arg(name.trimmed()));
        values.push_back(hasRow && !f->IsNull() ? f->AsVariant() : emptyValue(f->DataType()));
    }
    // One name gives the plain value, while several give an array in the order of FREFFIELD.
    if (values.size() == 1)
        return values.front();
    return VarArrayOf(std::move(values));
}

bool OPEN_NEXTPAGE(ClientDataSet &DataSet)
{
    if (DataSet.PageIndex() == -1)
        return false;
    const int page = DataSet.PageIndex() + 1;
    // The page is fetched into a separate dataset, because OPEN_DATASET replaces the rows of the
    // one it is given and would discard those already shown.
    ClientDataSet next;
    OPEN_DATASET(next, DataSet.CommandText(), page, false);
    // Moved on only now: a failed request leaves the page to be asked again.
    DataSet.SetPageIndex(page);
    ControlsPause pause(DataSet);
    if (!DataSet.IndexFieldNames().isEmpty())
        DataSet.SetIndexFieldNames(QString());
    if (!DataSet.IndexName().isEmpty())
        DataSet.SetIndexName(QString());
    DataSet.AppendRowsFrom(next);
    // Steps back one page from the end, so the user stays near the place where the new rows begin.
    // With 20 old rows and 20 new ones it goes from row 40 to row 20, the last of the old page.
    DataSet.Last();
    DataSet.MoveBy(-RowsPerPage);
    // An empty page still counts as fetched: the stored page has moved on, and only the result
    // tells the caller that there was nothing more.
    return !next.IsEmpty();
}

namespace {

// The saves of the user database carry the database selector first; the
// catalogue's does not. `more` writes what follows the change logs, `read`
// reads the reply.
void sendChangeLogs(uint16_t Code, const QString &TableNames, const std::vector<ClientDataSet *> &DataSets,
                    bool FIsSysDataBase, const std::function<void(MessageWriter &)> &more = {},
                    const std::function<void(MessageReader &)> &read = {})
{
    // Before the edits are posted: a missing connection leaves them open.
    if (!CurrentTransport().EnsureConnected())
        throw Exception(NotConnectedText());
    const QStringList names = SplitToList(TableNames);
    // Names and datasets are paired by position, so the counts must agree before any edit is
    // posted.
    if (names.size() != static_cast<qsizetype>(DataSets.size()))
        throw Exception(QStringLiteral("对不起，传入的参数不正确"));
    std::vector<ClientDataSet *> changed;
    QStringList changedNames;
    for (size_t i = 0; i < DataSets.size(); ++i) {
        ClientDataSet *ds = DataSets[i];
        if (!ds)
            throw Exception(QStringLiteral("对不起，传入的参数不正确"));
        // Must come before ChangeCount(): an edit still open in the dataset is posted here and so
        // counts as a change.
        ds->CheckBrowseMode();
        if (ds->ChangeCount() > 0) {
            changed.push_back(ds);
            // The name is taken along with its dataset to keep the two lists in step. For "A;B;C"
            // with changes only in B, the request carries the count 1, then "B" and its delta.
            changedNames.append(names.at(static_cast<qsizetype>(i)));
        }
    }
    {
        // The request goes out even when nothing has changed, with a count of 0, because what
        // `more` appends may still have to be carried out.
        ServerRequest r(Code);
        MessageWriter &w = r.request();
        if (Code != CMD_APPLY_CATALOGUE)
            w.addByte(FIsSysDataBase ? 1 : 0);
        w.addInt32(static_cast<int32_t>(changed.size()));
        for (size_t i = 0; i < changed.size(); ++i) {
            w.addShortText(changedNames.at(static_cast<qsizetype>(i)));
            w.addBlock(VariantToBytes(Variant::fromBytes(changed[i]->Delta())));
        }
        if (more)
            more(w);
        MessageReader &reply = r.transact();
        if (read)
            read(reply);
    }
    // Reached only when neither the exchange nor `read` has thrown; until then the change logs
    // stay pending and can be sent again.
    for (ClientDataSet *ds : changed)
        ds->MergeChangeLog();
}

} // namespace

void APPLY_UPDATES(const QString &TableNames, const std::vector<ClientDataSet *> &DataSets, bool FIsSysDataBase)
{
    sendChangeLogs(CMD_APPLY_UPDATES, TableNames, DataSets, FIsSysDataBase);
}

std::optional<QOV_SERVEREngineError> APPLY_UPDATES_DJEXEC(const QString &TableNames,
                                                          const std::vector<ClientDataSet *> &DataSets, int FCORPNO,
                                                          int FDJLX, const QString &FDJBH, int FFX)
{
    const int user = Session().PUB_UserId;
    std::optional<QOV_SERVEREngineError> refusal;
    sendChangeLogs(
        CMD_APPLY_UPDATES_DJEXEC, TableNames, DataSets, false,
        [&](MessageWriter &w) {
            w.addInt32(FCORPNO);
            w.addInt32(FDJLX);
            w.addShortText(FDJBH);
            w.addInt32(FFX);
            w.addInt32(user);
        },
        [&](MessageReader &reply) {
            // A byte other than 0 means the document was posted; after a 0 the refusal follows as
            // a status and a text.
            if (reply.readByte() != 0)
                return;
            const int16_t status = reply.readInt16();
            const QString text = reply.readShortText();
            try {
                // Raised and caught on the spot: this builds the same error as a direct call
                // would, yet does not let it escape, since the save itself succeeded and its
                // change logs must still be merged.
                RaiseServerError(status, text);
            } catch (const QOV_SERVEREngineError &e) {
                refusal = e;
            }
        });
    return refusal;
}

void APPLY_CATALOGUE(const QString &TableNames, const std::vector<ClientDataSet *> &DataSets)
{
    // The last argument has no effect here, as sendChangeLogs() writes no database selector for
    // this code.
    sendChangeLogs(CMD_APPLY_CATALOGUE, TableNames, DataSets, true);
}

} // namespace quendix
