/*
 * Shows a dataset as a Qt table and writes cell edits back to it. Cell values are not copied:
 * data() reads them from the dataset on request, while the list of visible fields and the row
 * count are cached in m_columns and m_rows. Dataset notices arrive in onNotice, which compares
 * them with that cache and either resets the model or announces changed cells. An edit runs the
 * other way, from setData into the dataset, and views hear of it through the notices.
 */
#include "foundation/DataSetModel.h"

#include "foundation/DateTime.h"
#include "foundation/Exception.h"

namespace quendix {

namespace {

// Maps a value from an editor to the dataset's Variant by its Qt type. An invalid or null QVariant
// becomes a database null, not a zero or an empty text.
Variant fromQVariant(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return Variant::null();
    switch (v.typeId()) {
    case QMetaType::Bool:
        return Variant(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
        return Variant(v.toInt());
    case QMetaType::LongLong:
    // An unsigned int can exceed the range of int, so it goes the 64-bit way; an unsigned short
    // fits above.
    case QMetaType::UInt:
        return Variant(static_cast<int64_t>(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return Variant(v.toDouble());
    case QMetaType::QDateTime:
        return Variant::fromDate(DateTimeValue::fromQDateTime(v.toDateTime()));
    case QMetaType::QDate:
        return Variant::fromDate(DateTimeValue::fromDate(v.toDate()));
    case QMetaType::QByteArray:
        return Variant::fromBytes(v.toByteArray());
    // Types without a case of their own travel as text, for example an unsigned 64-bit number.
    default:
        return Variant(v.toString());
    }
}

} // namespace

// The cache is filled before the observer is added, so the first notice already has something to
// compare with. The dataset is held by reference and must outlive the model, whose destructor
// still calls it.
DataSetModel::DataSetModel(ClientDataSet &dataSet, QObject *parent)
    : QAbstractTableModel(parent)
    , m_dataSet(dataSet)
{
    resetColumns();
    m_observer = m_dataSet.AddObserver([this](ClientDataSet::Notice n, int row) { onNotice(n, row); });
}

// The observer's lambda captures this, so it must be gone before the model is.
DataSetModel::~DataSetModel()
{
    m_dataSet.RemoveObserver(m_observer);
}

// Rebuilds both cached values. Once views are attached, call it between beginResetModel and
// endResetModel, because it changes the counts they rely on. With fields 0, 1 and 2 and field 1
// hidden, m_columns is {0, 2}, so column 1 shows field 2. A closed dataset keeps its columns but
// has no rows.
void DataSetModel::resetColumns()
{
    m_columns.clear();
    for (int f = 0; f < m_dataSet.FieldCount(); ++f) {
        if (m_dataSet.FieldDefs()[f].visible)
            m_columns.push_back(f);
    }
    m_rows = m_dataSet.Active() ? m_dataSet.RecordCount() : 0;
}

// Chooses the mildest signal that is still true. A full reset costs a view its selection and
// scroll position, so it is kept for a Reset notice, a changed row count or a changed set of
// columns.
void DataSetModel::onNotice(ClientDataSet::Notice notice, int row)
{
    switch (notice) {
    case ClientDataSet::Notice::Reset:
    case ClientDataSet::Notice::StateChanged:
        // Rows may have come or gone since the last count.
        if (m_rows != (m_dataSet.Active() ? m_dataSet.RecordCount() : 0) || notice == ClientDataSet::Notice::Reset) {
            beginResetModel();
            resetColumns();
            endResetModel();
        } else if (row >= 0 && row < m_rows && !m_columns.empty()) {
            // The row count is unchanged, so repainting the one row is enough. The checks before
            // it keep out a notice without a row and a model without visible columns.
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        }
        break;
    case ClientDataSet::Notice::RowChanged:
        if (row >= 0 && row < m_rows && !m_columns.empty())
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        break;
    case ClientDataSet::Notice::CurrentChanged:
        // Moving the current record changes no cell, and the model does not track the view's
        // current index.
        break;
    case ClientDataSet::Notice::FieldsChanged: {
        std::vector<int> shown;
        for (int f = 0; f < m_dataSet.FieldCount(); ++f)
            if (m_dataSet.FieldDefs()[f].visible)
                shown.push_back(f);
        // The order is compared as well as the membership, since a column's number is its position
        // in this list.
        if (shown != m_columns) {
            beginResetModel();
            resetColumns();
            endResetModel();
        } else if (!m_columns.empty()) {
            // The same fields are shown, but their labels or display formats may differ, so the
            // headers and all cells are refreshed.
            Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
            if (m_rows > 0)
                Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
        }
        break;
    }
    }
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

ClientDataSet &DataSetModel::dataSet() const
{
    return m_dataSet;
}

// Column numbers differ from field indexes as soon as a field is hidden, so each access to a field
// by column goes through here.
int DataSetModel::fieldOfColumn(int column) const
{
    return column >= 0 && column < columnCount() ? m_columns[static_cast<size_t>(column)] : -1;
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    // The dataset is asked for its count directly, as it may have lost rows that m_rows still
    // includes.
    if (!index.isValid() || index.model() != this || index.row() >= m_dataSet.RecordCount())
        return {};
    const int f = fieldOfColumn(index.column());
    Field &field = m_dataSet.Fields(f);
    const StorageKind kind = StorageKindOf(field.DataType());
    QVariant out;
    // The field is read inside the callback, where ReadRow supplies the requested row.
    m_dataSet.ReadRow(index.row(), [&] {
        switch (role) {
        case Qt::DisplayRole:
            out = field.DisplayText();
            break;
        case Qt::EditRole: {
            // Leaves the result invalid, so an editor can tell null from 0 or an empty text.
            if (field.IsNull())
                break;
            switch (kind) {
            case StorageKind::Int32:
            case StorageKind::Int64:
                out = QVariant::fromValue<qlonglong>(field.AsLargeInt());
                break;
            case StorageKind::Boolean:
                out = field.AsBoolean();
                break;
            case StorageKind::Float:
                out = field.AsFloat();
                break;
            case StorageKind::Decimal:
                out = field.AsDecimal().toString(); // exact; a double would round amounts
                break;
            case StorageKind::DateTime:
                out = DateTimeValue::toQDateTime(field.AsDateTime());
                break;
            case StorageKind::Bytes:
                out = field.AsBytes();
                break;
            default:
                out = field.AsString();
                break;
            }
            break;
        }
        case Qt::TextAlignmentRole:
            if (kind == StorageKind::Int32 || kind == StorageKind::Int64 || kind == StorageKind::Float || kind == StorageKind::Decimal)
                out = QVariant::fromValue(int(Qt::AlignRight | Qt::AlignVCenter));
            break;
        default:
            break;
        }
    });
    return out;
}

// Runs one cell edit as a complete Edit and Post on the dataset. A refusal is reported through
// editFailed and a false result; the exception does not reach Qt. dataChanged is not emitted here,
// but left to onNotice.
bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.model() != this)
        return false;
    const int f = fieldOfColumn(index.column());
    try {
        // RecNo counts from 1 and model rows from 0. The record is moved just when needed.
        if (m_dataSet.RecNo() != index.row() + 1)
            m_dataSet.SetRecNo(index.row() + 1);
        m_dataSet.Edit();
        Field &field = m_dataSet.Fields(f);
        // Typed text goes to the field as text, so the field does the conversion for its own type.
        if (value.typeId() == QMetaType::QString)
            field.SetAsString(value.toString());
        else
            field.SetAsVariant(fromQVariant(value));
        m_dataSet.Post();
    } catch (const Exception &e) {
        // The exception may come before the edit began or after it ended, so Cancel is called just
        // while one is open. Without it the row would stay in edit state with the refused value.
        if (m_dataSet.state() == ClientDataSet::State::Edit)
            m_dataSet.Cancel();
        Q_EMIT editFailed(e.message());
        return false;
    }
    return true;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!m_dataSet.FieldDefs()[static_cast<size_t>(fieldOfColumn(index.column()))].readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    const int f = fieldOfColumn(section);
    return f < 0 ? QVariant() : QVariant(m_dataSet.FieldDefs()[static_cast<size_t>(f)].label());
}

} // namespace quendix
