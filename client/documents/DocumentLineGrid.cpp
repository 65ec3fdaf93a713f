/*
 * Builds the table of a document's lines and the footer under it. Values run from the
 * ClientDataSet through a DataSetModel into LineRulesModel, a proxy that reorders columns, adds a
 * computed amount and can show an empty last row; edits skip the source model and go to the
 * window. DocumentLineGrid keeps the dataset's record and the grid's current row in step, puts
 * styles and widths back when columns move, and recomputes the footer on model signals. A line has
 * the same row number in the dataset model and the proxy; columns are what gets remapped.
 */
#include "client/documents/DocumentLineGrid.h"

#include "client/documents/DocumentWindow.h"
#include "client/documents/MoneyCellDelegate.h"
#include "client/shell/DocumentRoutines.h"
#include "client/widgets/GridFooter.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"
#include "foundation/Field.h"

#include <QAbstractProxyModel>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace quendix {

namespace {

const QString kTagAmount = QStringLiteral("LSJE");
// A grid column with no source column: the tag amount.
constexpr int kTagAmountColumn = -1;

// The tag amount of a line: quantity x tag price at four places.
Decimal tagAmount(ClientDataSet &lines)
{
    // Reads the record the fields stand on, so callers wrap it in ReadRow to pick the line. If
    // either field is missing the result is a default Decimal; a price of 12.5 and a quantity of 3
    // give 37.5.
    const Field *price = lines.FindField(u"LS_PRICE");
    const Field *quantity = lines.FindField(u"QUANTITY");
    if (!price || !quantity)
        return Decimal();
    return price->AsDecimal() * quantity->AsDecimal();
}

// The grid's view of the lines: the policy's column order with the tag
// amount among them, edits through the window's line rules.
class LineRulesModel final : public QAbstractProxyModel
{
public:
    // Window.Lines() and Window.Policy() must already work when this runs, because remap() uses
    // both at once. Source must show that same dataset, since its field numbers are looked up in
    // Window.Lines(). The source's signals are passed on by hand: QAbstractProxyModel leaves that
    // to its subclass, and a view would otherwise miss new and removed rows.
    LineRulesModel(DocumentWindow &Window, DataSetModel &Source, QObject *parent)
        : QAbstractProxyModel(parent)
        , m_window(Window)
        , m_source(Source)
    {
        QAbstractProxyModel::setSourceModel(&Source);
        remap();
        connect(&Source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(&Source, &QAbstractItemModel::modelReset, this, [this] {
            // The map is rebuilt before endResetModel(), so views that ask for the column count on
            // the reset signal get the new columns.
            remap();
            endResetModel();
        });
        // Row numbers pass through unchanged because the empty row stands after the lines. With
        // three lines it is row 3; a line appended to the source is inserted at 3 and the empty
        // row moves on to 4.
        connect(&Source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
        connect(&Source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
        connect(&Source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &, int first, int last) { beginRemoveRows({}, first, last); });
        connect(&Source, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
        // A change of one cell may change the tag amount beside it.
        connect(&Source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    // Without columns the last index would be column -1, which is not a valid cell
                    // to announce.
                    if (columnCount() > 0)
                        Q_EMIT dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), columnCount() - 1));
                });
        connect(&Source, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation o, int, int) {
            if (o == Qt::Horizontal && columnCount() > 0)
                Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        });
        connect(&Source, &QAbstractItemModel::layoutAboutToBeChanged, this,
                [this] { Q_EMIT layoutAboutToBeChanged(); });
        connect(&Source, &QAbstractItemModel::layoutChanged, this, [this] {
            // Source columns may have moved, so the map must be right before the views lay
            // themselves out again.
            remap();
            Q_EMIT layoutChanged();
        });
    }

    // The source column of a grid column; kTagAmountColumn for the tag amount.
    int sourceColumn(int column) const
    {
        // -2 stands for a column outside the map and is kept apart from kTagAmountColumn, so a
        // wrong column number is not taken for the tag amount. Callers that need a real source
        // column test for less than zero, which covers both.
        return column >= 0 && column < columnCount() ? m_map[static_cast<size_t>(column)] : -2;
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        // rowCount() includes the empty last row, so that row gets valid indexes too, although no
        // source row stands behind it.
        if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return {};
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    // A cell edits itself. The proxy's default asks the source, which has
    // no row for the empty last one: the view then edits no cell or another.
    QModelIndex buddy(const QModelIndex &index) const override { return index; }
    QModelIndex sibling(int row, int column, const QModelIndex &) const override { return index(row, column); }
    // Answered here and not by the source, so that a document without lines still shows its empty
    // row.
    bool hasChildren(const QModelIndex &parent = {}) const override { return !parent.isValid() && rowCount() > 0; }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_source.rowCount() + (m_insertion ? 1 : 0);
    }

    void SetInsertionRow(bool On)
    {
        // A repeated call must not announce a second empty row.
        if (On == m_insertion)
            return;
        // The source's row count is the first row past the lines: with five lines the empty row is
        // row 5 and the count goes from 5 to 6. The flag changes between the begin and end calls,
        // so rowCount() agrees with what each signal tells the views.
        const int at = m_source.rowCount();
        if (On) {
            beginInsertRows({}, at, at);
            m_insertion = true;
            endInsertRows();
        } else {
            beginRemoveRows({}, at, at);
            m_insertion = false;
            endRemoveRows();
        }
    }
    bool IsInsertionRow(int row) const { return m_insertion && row == m_source.rowCount(); }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_map.size());
    }

    QModelIndex mapToSource(const QModelIndex &proxy) const override
    {
        if (!proxy.isValid() || proxy.model() != this)
            return {};
        // The tag amount and the empty row have no source cell and map to an invalid index. That
        // is why flags() and data() deal with both before they hand anything to the base class.
        const int column = sourceColumn(proxy.column());
        return column < 0 || IsInsertionRow(proxy.row()) ? QModelIndex() : m_source.index(proxy.row(), column);
    }
    QModelIndex mapFromSource(const QModelIndex &source) const override
    {
        if (!source.isValid())
            return {};
        // remap() places a source column at most once, so the first match is the grid column. The
        // tag amount's -1 cannot match, as a valid source index has a column of zero or more.
        const auto at = std::find(m_map.begin(), m_map.end(), source.column());
        return at == m_map.end() ? QModelIndex() : index(source.row(), static_cast<int>(at - m_map.begin()));
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        // On the empty row the code cell alone takes input; the other cells can be selected but
        // have no line to write to. This test comes first because the calls below need a source
        // cell.
        if (IsInsertionRow(index.row()))
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable
                | (isCodeColumn(index.column()) ? Qt::ItemIsEditable : Qt::NoItemFlags);
        if (sourceColumn(index.column()) == kTagAmountColumn)
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // The window can take editing away but not grant it: a cell the source model makes
        // read-only stays so, whatever LineFieldEditable answers.
        Qt::ItemFlags f = QAbstractProxyModel::flags(index);
        if (!m_window.LineFieldEditable(m_source.fieldOfColumn(sourceColumn(index.column()))))
            f &= ~Qt::ItemIsEditable;
        return f;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return m_source.headerData(section, orientation, role);
        const int column = sourceColumn(section);
        // The field a column shows, in upper case.
        if (role == Qt::UserRole) {
            if (column == kTagAmountColumn)
                return kTagAmount;
            const int f = column < 0 ? -1 : m_source.fieldOfColumn(column);
            return f >= 0 ? QVariant(m_window.Lines().Fields(f).FieldName().toUpper()) : QVariant();
        }
        // The tag amount has no header in the source, so its title comes from the policy column
        // that remap() found; other roles stay empty.
        if (column == kTagAmountColumn)
            return role == Qt::DisplayRole ? QVariant(m_tagTitle) : QVariant();
        return column < 0 ? QVariant() : m_source.headerData(column, orientation, role);
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || IsInsertionRow(index.row()))
            return {};
        if (sourceColumn(index.column()) == kTagAmountColumn)
            return tagAmountData(index.row(), role);
        // The window's texts replace the display role alone. Under Qt::EditRole the source's own
        // value comes through, so an editor does not start from a formatted text such as a
        // percentage.
        if (role == Qt::DisplayRole) {
            const int f = m_source.fieldOfColumn(sourceColumn(index.column()));
            if (f >= 0 && f < m_window.Lines().FieldCount()) {
                const QString name = m_window.Lines().Fields(f).FieldName();
                const QVariant raw = mapToSource(index).data(Qt::EditRole);
                QString text;
                if (m_window.Policy().store && name.compare(u"HW", Qt::CaseInsensitive) == 0) {
                    // An empty value is not looked up as a location; it drops out of the chain to
                    // the source's own display data, without asking LineDisplayText.
                    if (raw.isValid() && !raw.toString().isEmpty())
                        return m_window.LocationName(raw.toInt());
                } else if (m_window.Policy().goodsLines && name.compare(u"DISCOUNT", Qt::CaseInsensitive) == 0) {
                    return discountText(index.row());
                } else if (m_window.Policy().goodsLines && name.compare(u"UNITNAME", Qt::CaseInsensitive) == 0
                           && m_window.Lines().FindField(u"UNIT_TAX")) {
                    return unitText(index.row());
                } else if (m_window.LineDisplayText(name, raw, text)) {
                    return text;
                }
            }
        }
        return QAbstractProxyModel::data(index, role);
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // Refuses the tag amount and columns outside the map, both of which have a negative source
        // column.
        if (role != Qt::EditRole || !index.isValid() || sourceColumn(index.column()) < 0)
            return false;
        // A code typed into the empty row becomes a new line through AddLineByCode. For an
        // existing line SetLineField decides, and its answer tells the view whether the edit was
        // taken. No dataChanged is sent from here; changes reach the views through the signals
        // relayed in the constructor.
        if (IsInsertionRow(index.row()))
            return isCodeColumn(index.column()) && m_window.AddLineByCode(value.toString());
        return m_window.SetLineField(index.row(), m_source.fieldOfColumn(sourceColumn(index.column())), value);
    }

private:
    bool isCodeColumn(int column) const
    {
        // The code column is the one showing the field ID, wherever the policy has put it.
        const int s = sourceColumn(column);
        const int f = s < 0 ? -1 : m_source.fieldOfColumn(s);
        return f >= 0 && m_window.Lines().Fields(f).FieldName().compare(u"ID", Qt::CaseInsensitive) == 0;
    }

    // Grid columns in the policy's order; the tag amount where it is listed
    // and the lines have its factors; columns the policy does not name last.
    void remap()
    {
        m_map.clear();
        ClientDataSet &lines = m_window.Lines();
        // Marks source columns already placed, so a field listed twice in the policy appears once
        // and the last loop can add what is left. With source columns ID, NAME, QUANTITY, LS_PRICE
        // and a policy of QUANTITY, LSJE, ID, the map becomes 2, -1, 0, 1, 3.
        std::vector<bool> used(static_cast<size_t>(m_source.columnCount()), false);
        for (const DocumentPolicy::Column &c : m_window.Policy().gridColumns) {
            if (c.field.compare(kTagAmount, Qt::CaseInsensitive) == 0) {
                // The visible flag is tested here for the tag amount, which has no source column.
                // For a named field the flag is not looked at: the column is placed if the source
                // has it.
                if (c.visible && lines.FindField(u"LS_PRICE") && lines.FindField(u"QUANTITY")) {
                    m_map.push_back(kTagAmountColumn);
                    m_tagTitle = c.title;
                }
                continue;
            }
            for (int s = 0; s < m_source.columnCount(); ++s) {
                const int f = m_source.fieldOfColumn(s);
                if (!used[static_cast<size_t>(s)] && f >= 0
                    && lines.Fields(f).FieldName().compare(c.field, Qt::CaseInsensitive) == 0) {
                    m_map.push_back(s);
                    used[static_cast<size_t>(s)] = true;
                    break;
                }
            }
        }
        for (int s = 0; s < m_source.columnCount(); ++s)
            if (!used[static_cast<size_t>(s)])
                m_map.push_back(s);
    }

    QVariant tagAmountData(int row, int role) const
    {
        // Aligned right by hand, as there is no source cell to supply an alignment.
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(int(Qt::AlignRight | Qt::AlignVCenter));
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        ClientDataSet &lines = m_window.Lines();
        QString text;
        // The view may still ask for a row the dataset has already dropped; such a cell stays
        // blank.
        if (!lines.Active() || row >= lines.RecordCount())
            return text;
        // Worked out on each request and stored nowhere, so a changed price or quantity shows as
        // soon as the cell is repainted.
        lines.ReadRow(row, [&] { text = tagAmount(lines).toString(); });
        return text;
    }

    // Whole percent ("#%"); a goods without a tag price has no discount to show.
    QString discountText(int row) const
    {
        ClientDataSet &lines = m_window.Lines();
        QString text;
        // Rows changed under disabled controls are not shown until the reset.
        if (!lines.Active() || row >= lines.RecordCount())
            return text;
        lines.ReadRow(row, [&] {
            const Field &discount = lines.FieldByName(u"DISCOUNT");
            const Field *tag = lines.FindField(u"LS_PRICE");
            // The tag price blanks the cell when it is there and zero. Lines without an LS_PRICE
            // field still show their discount.
            if (discount.IsNull() || (tag && tag->AsDecimal().isZero()))
                return;
            // The field holds the percentage itself, not a fraction: a stored 85 shows as "85%".
            text = FormatDecimal(discount.AsDecimal(), QStringLiteral("#")) + u'%';
        });
        return text;
    }

    // The unit with its pieces: "件 1ｘ2".
    QString unitText(int row) const
    {
        ClientDataSet &lines = m_window.Lines();
        QString text;
        if (!lines.Active() || row >= lines.RecordCount())
            return text;
        // data() comes here after it has found UNIT_TAX among the fields, so both FieldByName
        // calls name a field that exists.
        lines.ReadRow(row, [&] {
            text = lines.FieldByName(u"UNITNAME").AsString() + QStringLiteral(" 1ｘ")
                + QString::number(lines.FieldByName(u"UNIT_TAX").AsInteger());
        });
        return text;
    }

    DocumentWindow &m_window;
    DataSetModel &m_source;
    // The source column for each grid column, or kTagAmountColumn. Its size is the grid's column
    // count, so it should change only where views are told of a reset or new layout.
    std::vector<int> m_map;
    QString m_tagTitle;
    // Changed in SetInsertionRow alone, between the begin and end calls.
    bool m_insertion = false;
};

} // namespace

// Window and Lines are kept as references and must outlive this object. Lines has to be the
// dataset Window.Lines() returns, because the proxy reads the one and the grid's own code the
// other.
DocumentLineGrid::DocumentLineGrid(DocumentWindow &Window, ClientDataSet &Lines, QStringList SumFields, QWidget *Parent)
    : QObject(Parent)
    , m_window(Window)
    , m_lines(Lines)
    , m_sumFields(std::move(SumFields))
{
    m_grid = new QTableView(Parent);
    m_grid->setObjectName(QStringLiteral("QOV_DBGRID1"));
    m_header = new MoneyHeaderView(m_grid);
    m_grid->setHorizontalHeader(m_header);
    m_source = new DataSetModel(Lines, m_grid);
    // Held as a QAbstractProxyModel since LineRulesModel is local to this source file; the
    // static_casts below rely on the object made here.
    m_columns = new LineRulesModel(Window, *m_source, m_grid);
    // Must come before the connections below. setModel() creates the selection model they use, and
    // slots on one signal run in the order they were connected, so the view and its header have
    // reset themselves before the widths are put back.
    m_grid->setModel(m_columns);
    SetGridDataSet(m_grid, &Lines);
    m_money = new MoneyCellDelegate(m_grid);

    // No row numbers beside the lines: 序号 shows the line.
    m_footer = CreateGridFooter(m_grid, Parent, m_footerModel);
    // A title click sorts the lines themselves, so a grid row stays the
    // record of that row; the tag amount is no field to sort by, and a line
    // still being typed is not posted by a click on a title.
    m_grid->horizontalHeader()->setSectionsClickable(true);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Column) {
        const int f = FieldOfColumn(Column);
        if (f >= 0 && m_lines.state() == ClientDataSet::State::Browse)
            m_lines.SetIndexFieldNames(m_lines.Fields(f).FieldName());
    });
    // The sums follow every change of the lines and of their columns.
    // A reset (loading, sorting) lays the columns out afresh: the widths
    // they had, the user's own among them, or else the policy's.
    connect(m_columns, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Widths are kept by name because a reset can give a column another position. A hidden
        // column reports a width of 0 and is passed over, so it does not come back with no width.
        for (int c = 0; c < m_columns->columnCount(); ++c)
            if (const int width = m_grid->columnWidth(c); width > 0 && !ColumnName(c).isEmpty())
                m_keptWidths.insert(ColumnName(c), width);
    });
    connect(m_columns, &QAbstractItemModel::modelReset, this, [this] {
        // The order matters: delegates for the new positions, then the policy's widths, then the
        // kept ones on top, so a column the user narrowed stays narrow even below the money
        // minimum. The footer comes last because it copies the final widths.
        columnsChanged();
        applyWidths();
        for (int c = 0; c < m_columns->columnCount(); ++c)
            if (const auto kept = m_keptWidths.constFind(ColumnName(c)); kept != m_keptWidths.cend())
                m_grid->setColumnWidth(c, *kept);
        RefreshFooter();
    });
    connect(m_columns, &QAbstractItemModel::layoutChanged, this, [this] { columnsChanged(); });
    // The line the keys and pop-up act on is the one the user sees as
    // current, both ways; a line being typed keeps its place until posted.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // RecNo counts from 1 and grid rows from 0, so row 4 is record 5. The empty row
                // fails the RecordCount test and leaves the dataset where it was. Comparing before
                // setting stops this handler and the observer below from calling each other in a
                // circle.
                if (current.isValid() && m_lines.state() == ClientDataSet::State::Browse
                    && current.row() < m_lines.RecordCount() && m_lines.RecNo() != current.row() + 1)
                    m_lines.SetRecNo(current.row() + 1);
            });
    // The other direction, from record to grid row. Changes of values or fields do not move the
    // current cell, and an empty dataset has no row to go to. The current column is kept, so the
    // cell moves straight up or down.
    m_observer = m_lines.AddObserver([this](ClientDataSet::Notice n, int) {
        if (n == ClientDataSet::Notice::RowChanged || n == ClientDataSet::Notice::FieldsChanged || !m_lines.Active()
            || m_lines.IsEmpty())
            return;
        const int row = m_lines.RecNo() - 1;
        const QModelIndex current = m_grid->currentIndex();
        if (row >= 0 && row < m_columns->rowCount() && current.row() != row)
            m_grid->setCurrentIndex(m_columns->index(row, current.isValid() ? current.column() : 0));
    });
    // Showing or hiding the empty row also comes through these two signals and refreshes the
    // footer.
    connect(m_columns, &QAbstractItemModel::rowsInserted, this, [this] { RefreshFooter(); });
    connect(m_columns, &QAbstractItemModel::rowsRemoved, this, [this] { RefreshFooter(); });
    connect(m_columns, &QAbstractItemModel::dataChanged, this, [this] { RefreshFooter(); });
    // The proxy built its first map before anything was connected, so the first styles and widths
    // are set by hand.
    columnsChanged();
    applyWidths();
    m_grid->installEventFilter(this);
}

bool DocumentLineGrid::eventFilter(QObject *Watched, QEvent *Event)
{
    // Enter on the empty row's code cell opens its editor, as F2 does.
    if (Watched == m_grid && Event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(Event);
        const QModelIndex current = m_grid->currentIndex();
        // The editable flag narrows this to the code cell, and the two editor tests keep edit()
        // from being started again on a cell already open.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier
            && current.isValid() && static_cast<LineRulesModel *>(m_columns)->IsInsertionRow(current.row())
            && (current.flags() & Qt::ItemIsEditable) && m_grid->indexWidget(current) == nullptr
            && !m_grid->isPersistentEditorOpen(current)) {
            m_grid->edit(current);
            // Returning true uses up the key, so the grid does not act on the same Enter as well.
            return true;
        }
    }
    return QObject::eventFilter(Watched, Event);
}

DocumentLineGrid::~DocumentLineGrid()
{
    // The observer holds this object's pointer and has to go before the object does; the dataset
    // must therefore still exist here.
    m_lines.RemoveObserver(m_observer);
}

bool DocumentLineGrid::OnInsertionRow() const
{
    // The grid has to be asked: the dataset does not follow onto the empty row, and its RecNo
    // still names a real line.
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() && static_cast<LineRulesModel *>(m_columns)->IsInsertionRow(current.row());
}

int DocumentLineGrid::FieldOfColumn(int Column) const
{
    // Two steps, grid column to source column to field number; both negative marks end up as -1.
    const int source = static_cast<LineRulesModel *>(m_columns)->sourceColumn(Column);
    return source < 0 ? -1 : m_source->fieldOfColumn(source);
}

QString DocumentLineGrid::ColumnName(int Column) const
{
    const int source = static_cast<LineRulesModel *>(m_columns)->sourceColumn(Column);
    if (source == kTagAmountColumn)
        return kTagAmount;
    const int f = source < 0 ? -1 : m_source->fieldOfColumn(source);
    return f >= 0 ? m_lines.Fields(f).FieldName().toUpper() : QString();
}

void DocumentLineGrid::columnsChanged()
{
    // The money style goes with the column, wherever the columns now stand.
    QSet<int> money;
    for (int c = 0; c < m_columns->columnCount(); ++c) {
        const bool isMoney = m_window.Policy().moneyFields.contains(ColumnName(c), Qt::CaseInsensitive);
        // A delegate belongs to a column position, not to a field. Passing nullptr clears it where
        // a money column stood before the columns moved.
        m_grid->setItemDelegateForColumn(c, isMoney ? m_money : nullptr);
        if (isMoney)
            money.insert(c);
    }
    m_header->SetMoneySections(money);
}

void DocumentLineGrid::applyWidths()
{
    // A money column has room for the ten thousands and above; narrower, an
    // amount of 10,000 would fall out of the digit cells into plain text.
    const int money = MoneyCellsWidth(m_grid->font(), MoneyMinimumSlots) + 4;
    for (int c = 0; c < m_columns->columnCount(); ++c) {
        const QString name = ColumnName(c);
        // If the policy lists a field twice, the last width above zero wins; with none, the column
        // keeps the width it has.
        for (const DocumentPolicy::Column &column : m_window.Policy().gridColumns)
            if (column.width > 0 && column.field.compare(name, Qt::CaseInsensitive) == 0)
                m_grid->setColumnWidth(c, column.width);
        if (m_window.Policy().moneyFields.contains(name, Qt::CaseInsensitive))
            m_grid->setColumnWidth(c, std::max(m_grid->columnWidth(c), money));
    }
}

void DocumentLineGrid::SetInsertionRow(bool On)
{
    static_cast<LineRulesModel *>(m_columns)->SetInsertionRow(On);
}

void DocumentLineGrid::RefreshFooter()
{
    const int columns = m_columns->columnCount();
    // Matches the footer to the grid first, so that no cells remain from columns that have gone.
    m_footerModel->setColumnCount(columns);
    const QString caption = m_window.Policy().footerCaptionField.toUpper();
    for (int c = 0; c < columns; ++c) {
        const QString name = ColumnName(c);
        QString text;
        bool sum = false;
        // The tag amount is left out even if the policy counts it as money, so its total is shown
        // as plain text.
        const bool money = name != kTagAmount && m_window.Policy().moneyFields.contains(name, Qt::CaseInsensitive);
        // The caption wins over a sum when one column is both. The test for an empty name keeps
        // unnamed columns from matching a policy without a caption field.
        if (!name.isEmpty() && name == caption) {
            text = QStringLiteral("合计");
        } else if (m_sumFields.contains(name, Qt::CaseInsensitive) && m_lines.Active()) {
            sum = true;
            if (name == kTagAmount) {
                // Each line's product at four places, then their sum.
                Decimal total;
                // Sum() needs a field and the tag amount is none, so the lines are added up here.
                // Products must come before the sum: 2 at 10 and 3 at 5 make 35, while total
                // quantity times total price would make 75.
                for (int row = 0; row < m_lines.RecordCount(); ++row)
                    m_lines.ReadRow(row, [&] { total += tagAmount(m_lines); });
                text = total.toString();
            } else {
                // In the field's display format, except where the money style
                // paints the digits of the sum itself.
                const Decimal total = m_lines.Sum(name);
                const Field *field = m_lines.FindField(name);
                text = field && !money && !field->Def().displayFormat.isEmpty()
                    ? FormatDecimal(total, field->Def().displayFormat)
                    : total.toString();
            }
        }
        auto *item = new QStandardItem(text);
        // The cell carries its field name under the same role as the grid's header.
        item->setData(name, Qt::UserRole);
        if (sum)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The model takes ownership of the item and deletes the one it replaces, so a refresh
        // leaves nothing behind.
        m_footerModel->setItem(0, c, item);
        // Style and width follow the grid column above; nullptr clears a money style left from an
        // earlier column order.
        m_footer->setItemDelegateForColumn(c, money ? m_money : nullptr);
        m_footer->setColumnWidth(c, m_grid->columnWidth(c));
    }
}

} // namespace quendix
