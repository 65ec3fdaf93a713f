/*
 * Lays two extra table views over the host so that its outer columns stay put while the middle
 * ones scroll. The bands share the host's model and selection model, and signal connections carry
 * scroll positions, row heights and column widths between the views. place() works out the
 * geometry and runs again on scrolling, resizing and header changes; Refresh() first brings hidden
 * flags and widths up to date and then calls it. The host needs its model and selection model
 * before construction, because makeView() hands them to the bands there.
 */
#include "client/documents/FrozenColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace quendix {

FrozenColumns::FrozenColumns(QTableView &Host, int Left, int Right, QHeaderView *LeftHeader, QHeaderView *RightHeader)
    : QObject(&Host)
    , m_host(Host)
    , m_leftCount(Left)
    , m_rightCount(Right)
{
    // Pixel steps: the frozen widths need not be whole columns of the rest.
    m_host.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_left = makeView(LeftHeader, "Left");
    m_right = makeView(RightHeader, "Right");
    m_host.viewport()->installEventFilter(this);
    // The right band may be anchored to a column position, which shifts with the scroll value, so
    // scrolling alone already calls for a new layout.
    connect(m_host.horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    connect(m_host.horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { place(); });
    connect(m_host.horizontalHeader(), &QHeaderView::sectionResized, this, [this](int Column, int, int Size) {
        // Comparing widths first stops an endless exchange: a band's own resize handler writes to
        // the host, whose signal arrives back here.
        for (QTableView *v : {m_left, m_right})
            if (v->columnWidth(Column) != Size)
                v->setColumnWidth(Column, Size);
        place();
    });
    connect(m_host.horizontalHeader(), &QHeaderView::geometriesChanged, this, [this] { place(); });
    connect(m_host.verticalHeader(), &QHeaderView::sectionResized, this, [this](int Row, int, int Size) {
        for (QTableView *v : {m_left, m_right})
            v->setRowHeight(Row, Size);
    });
    Refresh();
}

// Both bands are children of the host, which deletes them.
FrozenColumns::~FrozenColumns() = default;

QTableView *FrozenColumns::makeView(QHeaderView *Header, const char *Name)
{
    auto *v = new QTableView(&m_host);
    v->setObjectName(m_host.objectName() + QString::fromLatin1(Name));
    if (Header) {
        // The band takes ownership of the header here, so one header object cannot serve both
        // bands.
        Header->setParent(v);
        v->setHorizontalHeader(Header);
    } else {
        v->horizontalHeader()->hide();
    }
    v->setModel(m_host.model());
    v->setSelectionModel(m_host.selectionModel());
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(m_host.verticalHeader()->defaultSectionSize());
    v->setFrameShape(QFrame::NoFrame);
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scroll values are copied raw between the views below, so both bars must count in the same
    // unit, rows or pixels.
    v->setVerticalScrollMode(m_host.verticalScrollMode());
    v->setSelectionMode(m_host.selectionMode());
    v->setSelectionBehavior(m_host.selectionBehavior());
    v->setEditTriggers(m_host.editTriggers());
    v->setTabKeyNavigation(m_host.tabKeyNavigation());
    // Keys are the host's: it moves the current cell for every column.
    v->setFocusProxy(&m_host);
    // The two connections form a loop that ends by itself: a scroll bar set to the value it
    // already has emits nothing.
    connect(m_host.verticalScrollBar(), &QScrollBar::valueChanged, v->verticalScrollBar(), &QScrollBar::setValue);
    connect(v->verticalScrollBar(), &QScrollBar::valueChanged, m_host.verticalScrollBar(), &QScrollBar::setValue);
    // A band's own columns widened by the user; hiding the others is no resize.
    connect(v->horizontalHeader(), &QHeaderView::sectionResized, this, [this, v](int Column, int, int Size) {
        if (!v->isColumnHidden(Column) && Size > 0 && m_host.columnWidth(Column) != Size)
            m_host.setColumnWidth(Column, Size);
    });
    v->viewport()->installEventFilter(this);
    v->show();
    return v;
}

bool FrozenColumns::IsFrozen(int Column) const
{
    // An invalid index has column -1, which would pass the left test without the lower bound.
    return Column >= 0 && (Column < m_leftCount || Column >= firstRight());
}

QTableView &FrozenColumns::ViewOf(int Column) const
{
    if (Column >= 0 && Column < m_leftCount)
        return *m_left;
    if (Column >= firstRight())
        return *m_right;
    return m_host;
}

int FrozenColumns::firstRight() const
{
    const int columns = m_host.model() ? m_host.model()->columnCount() : 0;
    // The left band wins when the two overlap: with 3 columns, 2 left and 2 right, max(2, 1) is 2,
    // so the right band keeps just column 2.
    return std::max(m_leftCount, columns - m_rightCount);
}

int FrozenColumns::width(int First, int Last) const
{
    // An empty range, with Last below First, sums to 0; that is how a side without frozen columns
    // ends up with no width.
    int w = 0;
    for (int c = First; c <= Last; ++c)
        if (!m_host.isColumnHidden(c))
            w += m_host.columnWidth(c);
    return w;
}

void FrozenColumns::Refresh()
{
    const int columns = m_host.model() ? m_host.model()->columnCount() : 0;
    const int right = firstRight();
    for (int c = 0; c < columns; ++c) {
        // Both bands hold the full set of model columns, so whatever lies outside a band's range
        // has to be hidden in it, along with what the host hides.
        m_left->setColumnHidden(c, c >= m_leftCount || m_host.isColumnHidden(c));
        m_right->setColumnHidden(c, c < right || m_host.isColumnHidden(c));
        m_left->setColumnWidth(c, m_host.columnWidth(c));
        m_right->setColumnWidth(c, m_host.columnWidth(c));
    }
    // The triggers are plain copies: a later change on the host reaches the bands through this
    // call.
    m_left->setEditTriggers(m_host.editTriggers());
    m_right->setEditTriggers(m_host.editTriggers());
    place();
}

void FrozenColumns::place()
{
    const int frame = m_host.frameWidth();
    // The bands are children of the host, not of its viewport, so the frame and the row header are
    // added by hand.
    const int x0 = frame + (m_host.verticalHeader()->isVisible() ? m_host.verticalHeader()->width() : 0);
    const bool header = m_host.horizontalHeader()->isVisible();
    const int headerHeight = header ? m_host.horizontalHeader()->height() : 0;
    const int viewportWidth = m_host.viewport()->width();
    const int height = m_host.viewport()->height() + headerHeight;
    // Equal header heights keep the rows of the bands level with the host's.
    for (QTableView *v : {m_left, m_right})
        if (!v->horizontalHeader()->isHidden() && v->horizontalHeader()->height() != headerHeight)
            v->horizontalHeader()->setFixedHeight(headerHeight);
    const int columns = m_host.model() ? m_host.model()->columnCount() : 0;
    const int leftWidth = std::min(width(0, m_leftCount - 1), viewportWidth);
    m_left->setGeometry(x0, frame, leftWidth, height);
    // The right band follows the last scrolling column when the host is
    // narrower than its viewport, and keeps to the right edge otherwise.
    const int right = firstRight();
    const int rightWidth = width(right, columns - 1);
    // With a viewport of 600 and a band of 100, x starts at 500. If the scrolling columns end at
    // 420, the band moves to 420 and leaves no gap; the max() below keeps it from covering the
    // left band.
    int x = viewportWidth - rightWidth;
    if (right < columns && !m_host.isColumnHidden(right))
        x = std::min(x, m_host.columnViewportPosition(right));
    m_right->setGeometry(x0 + std::max(x, leftWidth), frame, rightWidth, height);
    m_left->setVisible(leftWidth > 0);
    m_right->setVisible(rightWidth > 0);
    m_left->raise();
    m_right->raise();
}

void FrozenColumns::EnsureVisible(int Column)
{
    if (IsFrozen(Column) || m_host.isColumnHidden(Column))
        return;
    QHeaderView *h = m_host.horizontalHeader();
    QScrollBar *bar = m_host.horizontalScrollBar();
    const int position = h->sectionPosition(Column);
    const int size = h->sectionSize(Column);
    const int leftWidth = width(0, m_leftCount - 1);
    const int rightWidth = width(firstRight(), (m_host.model() ? m_host.model()->columnCount() : 0) - 1);
    // The bar's value serves as a pixel offset here, which relies on the ScrollPerPixel mode set
    // in the constructor. With bands of 100 and 80, a viewport of 500 and value 0, the clear strip
    // runs from 100 to 420. A column at 450 that is 60 wide ends at 510, so the bar goes to 450 +
    // 60 - 500 + 80 = 90, and the strip then ends at 510.
    const int from = bar->value() + leftWidth;
    const int to = bar->value() + m_host.viewport()->width() - rightWidth;
    if (position < from)
        bar->setValue(position - leftWidth);
    else if (position + size > to)
        bar->setValue(position + size - m_host.viewport()->width() + rightWidth);
}

bool FrozenColumns::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::Resize && Watched == m_host.viewport())
        place();
    // The base returns false, so the watched viewports still handle their events themselves.
    return QObject::eventFilter(Watched, Event);
}

} // namespace quendix
