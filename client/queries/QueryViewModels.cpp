/*
 * Two proxy models for result tables, meant to be stacked. The first drops rows that fail a typed
 * condition of some column; the second turns the remaining rows into a flat list with heading and
 * footer rows around each group. The group model keeps its own row list and a reverse list from
 * source rows, and rebuilds both in a full reset when its source changes, so stored row numbers
 * don't outlive a sort or filter. Without group columns its lists stay empty, and a view has to
 * show the source model directly.
 */
#include "client/queries/QueryViewModels.h"

#include <QColor>
#include <QFont>
#include <QRegularExpression>

#include <algorithm>

namespace quendix {

namespace {

// -1, 0 or 1; numbers as numbers when both sides are.
int compareCell(const QString &Text, const QVariant &Value, const QString &Other)
{
    // A value held as a string is compared as text even when it looks like a number, so a code
    // "007" does not equal "7". A numeric 9 against "10" gives -1, where text order would put "10"
    // first.
    bool isNumber = false;
    const double number = Value.toDouble(&isNumber);
    bool otherIsNumber = false;
    const double other = Other.toDouble(&otherIsNumber);
    if (isNumber && otherIsNumber && Value.typeId() != QMetaType::QString)
        return number < other ? -1 : number > other ? 1 : 0;
    const int c = Text.compare(Other, Qt::CaseInsensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

} // namespace

QueryFilterModel::~QueryFilterModel() = default;

// Splits a leading operator off the condition, then either matches a pattern or compares through
// compareCell. An empty condition passes every cell. An operator with nothing after it compares
// with empty text, so "<>" keeps the cells that show something and "=" the blank ones.
bool QueryFilterModel::Matches(const QString &Text, const QVariant &Value, const QString &Condition)
{
    QString value = Condition.trimmed();
    if (value.isEmpty())
        return true;
    // The two-character operators must come first. With ">" tested earlier, ">=5" would be read as
    // ">" followed by the text "=5".
    static const char *const ops[] = {"<>", ">=", "<=", ">", "<", "="};
    QString op;
    for (const char *o : ops) {
        if (value.startsWith(QLatin1String(o))) {
            op = QLatin1String(o);
            value = value.mid(op.size()).trimmed();
            break;
        }
    }
    // Wildcards count only without an operator; "=A*" looks for the literal text "A*".
    if (op.isEmpty() && (value.contains(u'*') || value.contains(u'%'))) {
        // "*" and "%" stand for any text, "/" of goods codes included.
        QString pattern = QRegularExpression::escape(value);
        // escape() has already put a backslash before both signs, so the escaped forms are what is
        // replaced here. "AB*" becomes "AB.*", and being anchored at both ends it matches "ab/12"
        // but not "xab".
        pattern.replace(QStringLiteral("\\*"), QStringLiteral(".*"));
        pattern.replace(QStringLiteral("\\%"), QStringLiteral(".*"));
        const QRegularExpression like(QRegularExpression::anchoredPattern(pattern),
                                      QRegularExpression::CaseInsensitiveOption);
        return like.match(Text).hasMatch();
    }
    const int c = compareCell(Text, Value, value);
    if (op == QLatin1String("<>"))
        return c != 0;
    if (op == QLatin1String(">="))
        return c >= 0;
    if (op == QLatin1String("<="))
        return c <= 0;
    if (op == QLatin1String(">"))
        return c > 0;
    if (op == QLatin1String("<"))
        return c < 0;
    // Reached for "=" and for a plain value alike.
    return c == 0;
}

// Stores the condition trimmed, and an empty one by removing its key, so HasColumnFilters and
// FilterText never meet a blank entry. An unchanged condition returns early and spares filtering
// the rows again.
void QueryFilterModel::SetColumnFilter(int Column, const QString &Condition)
{
    const QString condition = Condition.trimmed();
    if (condition == m_filters.value(Column))
        return;
    if (condition.isEmpty())
        m_filters.remove(Column);
    else
        m_filters.insert(Column, condition);
    invalidateRowsFilter();
}

void QueryFilterModel::ClearColumnFilters()
{
    if (m_filters.isEmpty())
        return;
    m_filters.clear();
    invalidateRowsFilter();
}

QString QueryFilterModel::FilterText() const
{
    QStringList parts;
    // The map is ordered by column number, so the parts follow the source's columns, not the order
    // in which they were typed or stand on screen.
    for (auto it = m_filters.constBegin(); it != m_filters.constEnd(); ++it) {
        const QString caption =
            sourceModel() ? sourceModel()->headerData(it.key(), Qt::Horizontal).toString() : QString();
        parts.append(caption + u' ' + it.value());
    }
    return parts.join(QStringLiteral(" 并且 "));
}

// A row must meet the conditions of all filtered columns. The displayed text serves patterns and
// text comparison, the Qt::UserRole value numeric comparison.
bool QueryFilterModel::filterAcceptsRow(int Row, const QModelIndex &Parent) const
{
    for (auto it = m_filters.constBegin(); it != m_filters.constEnd(); ++it) {
        const QModelIndex cell = sourceModel()->index(Row, it.key(), Parent);
        // A condition can outlast its column when the source is reset with fewer columns; it then
        // has no say.
        if (!cell.isValid())
            continue;
        if (!Matches(cell.data(Qt::DisplayRole).toString(), cell.data(Qt::UserRole), it.value()))
            return false;
    }
    return QSortFilterProxyModel::filterAcceptsRow(Row, Parent);
}

QueryGroupModel::QueryGroupModel(QObject *Parent)
    : QAbstractProxyModel(Parent)
{
}

QueryGroupModel::~QueryGroupModel() = default;

void QueryGroupModel::setSourceModel(QAbstractItemModel *Source)
{
    // Without this a replaced source would go on triggering rebuilds here.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(Source);
    // The lists hold plain source row numbers, so a change in the order, number or values of the
    // rows calls for a new grouping. Header changes are passed on as they are, because both models
    // number their columns alike.
    const auto again = [this] { rebuild(); };
    connect(Source, &QAbstractItemModel::modelReset, this, again);
    connect(Source, &QAbstractItemModel::layoutChanged, this, again);
    connect(Source, &QAbstractItemModel::rowsInserted, this, again);
    connect(Source, &QAbstractItemModel::rowsRemoved, this, again);
    connect(Source, &QAbstractItemModel::rowsMoved, this, again);
    connect(Source, &QAbstractItemModel::columnsInserted, this, again);
    connect(Source, &QAbstractItemModel::columnsRemoved, this, again);
    connect(Source, &QAbstractItemModel::dataChanged, this, again);
    connect(Source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    rebuild();
}

void QueryGroupModel::SetGroupColumns(const QList<int> &Columns)
{
    m_columns = Columns;
    rebuild();
}

void QueryGroupModel::SetSummaries(FooterText Footer, CountText Count)
{
    m_footer = std::move(Footer);
    m_count = std::move(Count);
    rebuild();
}

// Source rows B, A, B grouped by that column, without footers, give heading A, row 1, heading B,
// row 0, row 2. m_rowOfSource then becomes {3, 1, 4}, the place of each source row in the list.
void QueryGroupModel::rebuild()
{
    // The reset is signalled even when no groups are set, so listeners must expect it from every
    // setter.
    beginResetModel();
    m_rows.clear();
    m_rowOfSource.clear();
    // Without groups the view shows the source itself: nothing to keep.
    if (QAbstractItemModel *source = sourceModel(); source && !m_columns.isEmpty()) {
        std::vector<int> rows(size_t(source->rowCount()));
        for (size_t r = 0; r < rows.size(); ++r)
            rows[r] = int(r);
        m_rowOfSource.assign(rows.size(), -1);
        addGroup(rows, 0);
        for (size_t r = 0; r < m_rows.size(); ++r) {
            if (m_rows[r].kind == DataRow)
                m_rowOfSource[size_t(m_rows[r].source)] = int(r);
        }
    }
    endResetModel();
}

// Sorts the given rows by the column of this level, cuts them into runs of equal text and calls
// itself for each run one level deeper. Past the last group column it adds the rows themselves.
// Inner footers therefore stand before the footer of the group around them.
void QueryGroupModel::addGroup(const std::vector<int> &Rows, int Level)
{
    QAbstractItemModel *source = sourceModel();
    if (Level >= m_columns.size()) {
        for (int r : Rows)
            m_rows.push_back({DataRow, r, Level, {}, {}});
        return;
    }
    const int column = m_columns[Level];
    const auto text = [&](int Row) { return source->index(Row, column).data(Qt::DisplayRole).toString(); };
    // A stable sort is needed here: rows with equal values keep the source's order, which is how a
    // sort chosen by the user survives inside the groups.
    std::vector<int> sorted = Rows;
    std::stable_sort(sorted.begin(), sorted.end(), [&](int A, int B) {
        const QVariant a = source->index(A, column).data(Qt::UserRole);
        const QVariant b = source->index(B, column).data(Qt::UserRole);
        bool aNumber = false;
        bool bNumber = false;
        const double x = a.toDouble(&aNumber);
        const double y = b.toDouble(&bNumber);
        if (aNumber && bNumber && a.typeId() != QMetaType::QString && b.typeId() != QMetaType::QString)
            return x < y;
        return text(A) < text(B);
    });
    const QString caption = source->headerData(column, Qt::Horizontal).toString();
    for (size_t first = 0; first < sorted.size();) {
        const QString value = text(sorted[first]);
        size_t end = first + 1;
        // Groups are cut by displayed text, not by value: neighbours 1.001 and 1.004 both shown as
        // "1.00" share a group. Since end starts one past first, a group holds at least one row
        // and the loop moves on.
        while (end < sorted.size() && text(sorted[end]) == value)
            ++end;
        const std::vector<int> group(sorted.begin() + std::ptrdiff_t(first), sorted.begin() + std::ptrdiff_t(end));
        QString head = caption + QStringLiteral("：") + value;
        const QString count = m_count ? m_count(int(group.size())) : QString();
        if (!count.isEmpty())
            head += QStringLiteral("  ") + count;
        m_rows.push_back({GroupRow, -1, Level, head, {}});
        addGroup(group, Level + 1);
        Row footer{FooterRow, -1, Level, {}, {}};
        bool any = false;
        // Cells are filled for every column so that they can be looked up by column number; the
        // footer row is added only if one of them has text.
        for (int c = 0; c < source->columnCount(); ++c) {
            footer.cells.append(m_footer ? m_footer(c, group) : QString());
            any = any || !footer.cells.back().isEmpty();
        }
        if (any)
            m_rows.push_back(footer);
        first = end;
    }
}

// A row outside the list counts as DataRow, so callers must not take that answer as proof that the
// row exists.
QueryGroupModel::RowKind QueryGroupModel::KindOfRow(int Row) const
{
    return Row >= 0 && Row < int(m_rows.size()) ? m_rows[size_t(Row)].kind : DataRow;
}

int QueryGroupModel::SourceRow(int Row) const
{
    return Row >= 0 && Row < int(m_rows.size()) ? m_rows[size_t(Row)].source : -1;
}

int QueryGroupModel::LevelOfRow(int Row) const
{
    return Row >= 0 && Row < int(m_rows.size()) ? m_rows[size_t(Row)].level : 0;
}

// The list is flat: group depth is kept in the rows' level and not as parent and child, so a valid
// parent has no children.
QModelIndex QueryGroupModel::index(int Row, int Column, const QModelIndex &Parent) const
{
    if (Parent.isValid() || Row < 0 || Row >= rowCount() || Column < 0 || Column >= columnCount())
        return {};
    return createIndex(Row, Column);
}

int QueryGroupModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(m_rows.size());
}

int QueryGroupModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

// Heading and footer rows have no source row and map to an invalid index.
QModelIndex QueryGroupModel::mapToSource(const QModelIndex &Proxy) const
{
    if (!Proxy.isValid() || !sourceModel())
        return {};
    const int source = SourceRow(Proxy.row());
    return source < 0 ? QModelIndex() : sourceModel()->index(source, Proxy.column());
}

// Before any grouping m_rowOfSource is empty, so every source index maps to an invalid one.
QModelIndex QueryGroupModel::mapFromSource(const QModelIndex &Source) const
{
    if (!Source.isValid() || Source.row() >= int(m_rowOfSource.size()))
        return {};
    const int row = m_rowOfSource[size_t(Source.row())];
    return row < 0 ? QModelIndex() : index(row, Source.column());
}

QVariant QueryGroupModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid())
        return {};
    const Row &row = m_rows[size_t(Index.row())];
    switch (row.kind) {
    case DataRow: return QAbstractProxyModel::data(Index, Role);
    case GroupRow:
        // The heading is displayed in column 0 alone, while GroupTextRole gives it in any column,
        // which lets a delegate draw it from whichever cell it paints.
        if (Role == GroupTextRole || (Role == Qt::DisplayRole && Index.column() == 0))
            return row.text;
        if (Role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case FooterRow:
        if (Role == Qt::DisplayRole)
            return row.cells.value(Index.column());
        if (Role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        if (Role == Qt::BackgroundRole)
            return QColor(0xEE, 0xEE, 0xEE);
        return {};
    }
    return {};
}

QVariant QueryGroupModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (!sourceModel())
        return {};
    if (Orientation == Qt::Horizontal)
        return sourceModel()->headerData(Section, Orientation, Role);
    // Vertical headers follow the source row, so a data row keeps its source's header and headings
    // and footers stay blank.
    const int source = SourceRow(Section);
    return source < 0 ? QVariant() : sourceModel()->headerData(source, Orientation, Role);
}

bool QueryGroupModel::setHeaderData(int Section, Qt::Orientation Orientation, const QVariant &Value, int Role)
{
    if (Orientation == Qt::Horizontal && sourceModel())
        return sourceModel()->setHeaderData(Section, Orientation, Value, Role);
    return false;
}

// Headings and footers are enabled but not selectable, so selecting all rows leaves them out.
Qt::ItemFlags QueryGroupModel::flags(const QModelIndex &Index) const
{
    if (KindOfRow(Index.row()) == DataRow)
        return QAbstractProxyModel::flags(Index);
    return Index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// Sorting is left to the source, whose layoutChanged then triggers a rebuild. The groups stay in
// ascending order; just the rows within them take the new order.
void QueryGroupModel::sort(int Column, Qt::SortOrder Order)
{
    if (sourceModel())
        sourceModel()->sort(Column, Order);
}

} // namespace quendix
