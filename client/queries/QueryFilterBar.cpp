/*
 * Keeps a one-row filter strip aligned with a table view and passes the conditions typed there to
 * a filter model. Signal connections mirror width, order and scroll changes from the view's
 * header, while a full resync copies widths, hidden columns and order after the columns themselves
 * change. An editor hands its text over by logical column; then the label is refreshed from the
 * filter model and the owner's callback runs. Hiding the bar drops the conditions as well.
 */
#include "client/queries/QueryFilterBar.h"

#include "client/queries/QueryViewModels.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>

namespace quendix {

namespace {

// Lists the column's values only when opened: a result may be long.
class ValueChoice final : public QComboBox
{
public:
    ValueChoice(std::function<QStringList()> Values, QWidget *Parent)
        : QComboBox(Parent)
        , m_values(std::move(Values))
    {
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
    }
    void showPopup() override
    {
        const QString typed = currentText();
        {
            // Emptying and refilling the list changes the current index and wipes the edit field.
            // The combo's signals stay blocked meanwhile, and the typed text is put back last,
            // after the first added item may have replaced it.
            const QSignalBlocker block(this);
            clear();
            // The blank entry lets an empty condition be picked from the list.
            addItem(QString());
            addItems(m_values());
            setEditText(typed);
        }
        QComboBox::showPopup();
    }

private:
    std::function<QStringList()> m_values;
};

} // namespace

namespace {

// The strip's row header is as wide as the view's row indicator, as the
// view sizes it, so the cells stand under their columns; the indicator
// widens as the row numbers grow.
void matchIndicator(const QTableView &View, QTableWidget &Strip)
{
    const QHeaderView *rows = View.verticalHeader();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. With minimum 30, maximum 20 and hint 50 the width is 30.
    const int width = rows->isHidden() ? 0
                                       : std::clamp(rows->sizeHint().width(), rows->minimumWidth(),
                                                    std::max(rows->minimumWidth(), rows->maximumWidth()));
    Strip.verticalHeader()->setFixedWidth(width);
    Strip.verticalHeader()->setVisible(width > 0);
}

} // namespace

void FollowHeader(QTableView &View, QTableWidget &Strip)
{
    QTableWidget *strip = &Strip;
    const QTableView *view = &View;
    // The strip is the context object of the connections here, so they end when it is destroyed.
    QObject::connect(View.verticalHeader(), &QHeaderView::geometriesChanged, strip,
                     [view, strip] { matchIndicator(*view, *strip); });
    // Scrolling goes one way, from the view to the strip, whose own scroll bars are switched off
    // below.
    QObject::connect(View.horizontalScrollBar(), &QScrollBar::valueChanged, strip->horizontalScrollBar(),
                     &QScrollBar::setValue);
    QObject::connect(View.horizontalHeader(), &QHeaderView::sectionResized, strip,
                     [strip](int Logical, int, int Size) { strip->setColumnWidth(Logical, Size); });
    // sectionMoved reports visual positions and moveSection takes them, so the same move has the
    // same result only if both headers had the same order before; SyncStrip sets up that order.
    QObject::connect(View.horizontalHeader(), &QHeaderView::sectionMoved, strip,
                     [strip](int, int From, int To) { strip->horizontalHeader()->moveSection(From, To); });
    strip->horizontalHeader()->hide();
    matchIndicator(View, *strip);
    strip->setVerticalHeaderLabels({QString()});
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void SyncStrip(const QTableView &View, QTableWidget &Strip)
{
    matchIndicator(View, Strip);
    const int columns = View.model() ? View.model()->columnCount() : 0;
    Strip.setColumnCount(columns);
    for (int c = 0; c < columns; ++c) {
        Strip.setColumnWidth(c, View.columnWidth(c));
        Strip.setColumnHidden(c, View.isColumnHidden(c));
        // moveSection wants visual positions, and earlier turns of the loop may have shifted this
        // column, so its current place is looked up each time.
        Strip.horizontalHeader()->moveSection(Strip.horizontalHeader()->visualIndex(c),
                                              View.horizontalHeader()->visualIndex(c));
    }
}

QueryFilterBar::QueryFilterBar(QTableView &View, QueryFilterModel &Filter, QWidget *Parent,
                               std::function<void()> Changed)
    : QObject(Parent)
    , m_view(View)
    , m_filter(Filter)
    , m_changed(std::move(Changed))
{
    // Row and box are children of Parent, as is the bar itself, so the bar keeps plain pointers
    // and deletes neither.
    m_row = new QTableWidget(1, 0, Parent);
    m_row->setObjectName(View.objectName() + QStringLiteral("_FilterRow"));
    FollowHeader(View, *m_row);
    m_row->setFixedHeight(m_row->verticalHeader()->defaultSectionSize() + 4);
    m_row->hide();

    m_box = new QWidget(Parent);
    m_box->setObjectName(View.objectName() + QStringLiteral("_FilterBox"));
    auto *layout = new QHBoxLayout(m_box);
    layout->setContentsMargins(4, 0, 4, 0);
    auto *clear = new QPushButton(QStringLiteral("×"), m_box);
    clear->setObjectName(QStringLiteral("FilterClear"));
    clear->setToolTip(QStringLiteral("清除过滤"));
    clear->setFlat(true);
    layout->addWidget(clear);
    m_text = new QLabel(m_box);
    m_text->setObjectName(QStringLiteral("FilterText"));
    layout->addWidget(m_text, 1);
    m_box->hide();
    connect(clear, &QPushButton::clicked, this, [this] { Clear(); });
}

QueryFilterBar::~QueryFilterBar() = default;

void QueryFilterBar::SetShown(bool On)
{
    m_shown = On;
    m_row->setVisible(On);
    m_box->setVisible(On);
    // Hiding ends in the Changed callback through Clear; showing only builds the editors and does
    // not run it.
    if (!On)
        Clear();
    else
        Rebuild();
}

void QueryFilterBar::Rebuild()
{
    // The strip follows the view's columns even while hidden; the editors are made only when the
    // bar is shown.
    SyncStrip(m_view, *m_row);
    if (!m_shown)
        return;
    QAbstractItemModel *source = m_filter.sourceModel();
    for (int c = 0; c < m_row->columnCount(); ++c) {
        // The list reads the filter's source model, so it also offers values of rows that are
        // filtered out. The pointer is kept in the closure, so another source model needs a new
        // Rebuild.
        auto *choice = new ValueChoice(
            [source, c] {
                QSet<QString> seen;
                QStringList values;
                // Stops at 500 distinct values, not 500 rows: a long column with three different
                // texts is read to its end, while a 501st distinct text is left out. Sorting comes
                // after the cut.
                for (int r = 0; r < source->rowCount() && values.size() < 500; ++r) {
                    const QString v = source->index(r, c).data().toString();
                    if (!seen.contains(v)) {
                        seen.insert(v);
                        values.append(v);
                    }
                }
                std::sort(values.begin(), values.end());
                return values;
            },
            m_row);
        choice->setObjectName(QStringLiteral("Filter_%1").arg(c));
        // Read back from the filter model, because setCellWidget below replaces the previous
        // editor together with its text.
        choice->setEditText(m_filter.ColumnFilter(c));
        connect(choice, &QComboBox::activated, this, [this, c, choice] { SetFilter(c, choice->currentText()); });
        connect(choice->lineEdit(), &QLineEdit::editingFinished, this,
                [this, c, choice] { SetFilter(c, choice->currentText()); });
        m_row->setCellWidget(0, c, choice);
    }
}

void QueryFilterBar::SetFilter(int Column, const QString &Condition)
{
    // A call from code has to update the editor too, but equal text is left alone, as setting it
    // would move the cursor. Without an editor in the cell the cast gives null and only the model
    // gets the condition.
    if (auto *choice = qobject_cast<QComboBox *>(m_row->cellWidget(0, Column));
        choice && choice->currentText() != Condition)
        choice->setEditText(Condition);
    m_filter.SetColumnFilter(Column, Condition);
    apply();
}

void QueryFilterBar::Clear()
{
    // setEditText emits neither activated nor editingFinished, so emptying the editors does not
    // come back through SetFilter, and the callback runs once for all columns.
    m_filter.ClearColumnFilters();
    for (int c = 0; c < m_row->columnCount(); ++c) {
        if (auto *choice = qobject_cast<QComboBox *>(m_row->cellWidget(0, c)))
            choice->setEditText(QString());
    }
    apply();
}

QString QueryFilterBar::Text() const
{
    return m_filter.FilterText();
}

void QueryFilterBar::apply()
{
    m_text->setText(m_filter.FilterText());
    // The label is already up to date when the callback runs; an empty callback is allowed.
    if (m_changed)
        m_changed();
}

} // namespace quendix
