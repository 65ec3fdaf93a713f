/*
 * Presents the line data set of the sale window as a Qt table without keeping a copy of the rows.
 * Cell values are read from the data set on demand, edits are handed to the window, and an
 * observer turns the data set's notices into model signals. The field and title lists run in
 * parallel and decide which columns exist. While the window is editing, one extra row follows the
 * real ones.
 */
#include "client/retail/RetailLineModel.h"

#include "client/retail/TFRM_LSKD.h"
#include "foundation/DisplayFormat.h"
#include "foundation/Field.h"

namespace quendix {

namespace {

// The position in this list is the column number, and kTitles must keep the same order. CB is left
// out because SetCostVisible appends it.
const QStringList kFields{QStringLiteral("ITEMNO"),   QStringLiteral("ID"),       QStringLiteral("SPMC"),
                          QStringLiteral("LS_PRICE"), QStringLiteral("QUANTITY"), QStringLiteral("PRICE"),
                          QStringLiteral("DISCOUNT"), QStringLiteral("AMOUNT"),   QStringLiteral("HW")};
const QStringList kTitles{QStringLiteral("序号"), QStringLiteral("编号"), QStringLiteral("品名"),
                          QStringLiteral("定价"), QStringLiteral("数量"), QStringLiteral("成交价"),
                          QStringLiteral("折扣"), QStringLiteral("金额"), QStringLiteral("货位")};
// Looked up by field name, so CB may stand here even while its column is hidden.
const QStringList kEditable{QStringLiteral("ID"),       QStringLiteral("QUANTITY"), QStringLiteral("PRICE"),
                            QStringLiteral("DISCOUNT"), QStringLiteral("AMOUNT"),   QStringLiteral("CB")};
const QStringList kPrices{QStringLiteral("LS_PRICE"), QStringLiteral("PRICE"), QStringLiteral("CB")};

} // namespace

RetailLineModel::RetailLineModel(TFRM_LSKD &Window, QObject *parent)
    : QAbstractTableModel(parent)
    , m_window(Window)
    , m_fields(kFields)
    , m_titles(kTitles)
{
    // A changed row within range repaints just that row. A RowChanged with a row out of range
    // falls through to a full reset, like the other notices; CurrentChanged is ignored, because
    // moving the current row alters no cell.
    m_observer = m_window.Lines().AddObserver([this](ClientDataSet::Notice n, int row) {
        if (n == ClientDataSet::Notice::RowChanged && row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        else if (n != ClientDataSet::Notice::CurrentChanged)
            Reset();
    });
}

RetailLineModel::~RetailLineModel()
{
    // The observer's lambda holds this, so it must not outlive the model. The window is held by
    // reference and must still exist here.
    m_window.Lines().RemoveObserver(m_observer);
}

void RetailLineModel::Reset()
{
    beginResetModel();
    endResetModel();
}

int RetailLineModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_window.Lines().Active())
        return 0;
    // The count depends on Editing(), which the observer does not watch. When that switches
    // without a data set notice, Reset() is needed for the views to count the rows again.
    return m_window.Lines().RecordCount() + (m_window.Editing() ? 1 : 0);
}

int RetailLineModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_fields.size());
}

QString RetailLineModel::FieldOfColumn(int Column) const
{
    return m_fields.value(Column);
}

int RetailLineModel::ColumnWidth(const QString &Field)
{
    static const QHash<QString, int> widths{{QStringLiteral("ITEMNO"), 30},   {QStringLiteral("ID"), 100},
                                            {QStringLiteral("SPMC"), 160},    {QStringLiteral("LS_PRICE"), 40},
                                            {QStringLiteral("QUANTITY"), 60}, {QStringLiteral("PRICE"), 40},
                                            {QStringLiteral("DISCOUNT"), 40}, {QStringLiteral("AMOUNT"), 80},
                                            {QStringLiteral("HW"), 54},       {QStringLiteral("CB"), 60}};
    return widths.value(Field, 80);
}

void RetailLineModel::SetFormats(QString Price, QString Quantity)
{
    beginResetModel();
    m_priceFormat = std::move(Price);
    m_quantityFormat = std::move(Quantity);
    endResetModel();
}

void RetailLineModel::SetCostVisible(bool Visible)
{
    beginResetModel();
    // Starting from the base lists each time keeps a second call with true from adding the cost
    // column twice.
    m_fields = kFields;
    m_titles = kTitles;
    if (Visible) {
        m_fields.append(QStringLiteral("CB"));
        m_titles.append(QStringLiteral("成本单价"));
    }
    endResetModel();
}

QVariant RetailLineModel::data(const QModelIndex &index, int role) const
{
    ClientDataSet &lines = m_window.Lines();
    // value() gives an empty string for a column out of range, so this may run before the index is
    // checked.
    const QString name = m_fields.value(index.column());
    // Numbers, and the line number, stand to the right.
    if (role == Qt::TextAlignmentRole && index.isValid())
        return name == u"ID" || name == u"SPMC" || name == u"HW" ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                                 : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // The entry row has the index RecordCount() and no record behind it: it shows empty cells and
    // must not reach ReadRow.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole) || index.row() >= lines.RecordCount())
        return {};
    QVariant out;
    lines.ReadRow(index.row(), [&] {
        const Field &f = lines.FieldByName(name);
        if (role == Qt::EditRole) {
            // The editor starts from the field's own text, without the percent sign or display
            // format, so that what comes back to setData is the plain value.
            out = f.AsString();
            return;
        }
        if (name == u"HW") {
            const int hw = f.AsInteger();
            // -1 stands for the default location. A location without a name in m_locations shows
            // its number.
            out = hw == -1 ? QStringLiteral("默认货位") : m_locations.value(hw, QString::number(hw));
        } else if (name == u"DISCOUNT") {
            // A null discount leaves the cell blank instead of showing a percentage.
            out = f.IsNull() ? QString() : f.AsDecimal().toString(0) + u'%';
        } else if (name == u"QUANTITY") {
            out = FormatDecimal(f.AsDecimal(), m_quantityFormat);
        } else if (name == u"ITEMNO" || name == u"ID" || name == u"SPMC") {
            out = f.AsString();
        } else if (name == u"AMOUNT") {
            // The ledger cells of the amount paint the plain number.
            out = f.AsDecimal().toString(2);
        } else if (kPrices.contains(name)) {
            out = FormatDecimal(f.AsDecimal(), m_priceFormat);
        } else {
            out = f.AsDecimal().toString(2);
        }
    });
    return out;
}

bool RetailLineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // No dataChanged is emitted here: the views learn of an accepted edit through the observer.
    // The window also receives edits of the entry row, whose index is one past the last record.
    return m_window.SetLineField(index.row(), m_fields.value(index.column()), value.toString());
}

Qt::ItemFlags RetailLineModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid() || !m_window.Editing())
        return f;
    const QString name = m_fields.value(index.column());
    // With three records, rows 0 to 2 are lines and row 3 is the entry row. That one takes only a
    // code in ID, since there is no line yet to hold a quantity or price.
    const bool newRow = index.row() >= m_window.Lines().RecordCount();
    if (newRow ? name == u"ID" : kEditable.contains(name))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant RetailLineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_titles.value(section);
    // The field of each column, as the shared line dialogs look for it.
    if (orientation == Qt::Horizontal && role == Qt::UserRole)
        return m_fields.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace quendix
