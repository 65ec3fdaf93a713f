/*
 * Turns a column title pulled out of a header into a grouping field, and paints the group rows
 * that result. An event filter on the header's viewport starts a drag carrying the field name; the
 * drop adds that name to an ordered list. Adding and removing both end in SetFields, which stores
 * the list, rebuilds the buttons and then tells the callback, so the three stay in step. The
 * delegate draws a group row as one band and leaves other rows to the standard painting.
 */
#include "client/queries/QueryGroupBox.h"

#include "client/queries/QueryViewModels.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableView>

namespace quendix {

const char *const QueryGroupBox::MimeType = "application/x-quendix-query-field";

QueryGroupBox::QueryGroupBox(std::function<QString(const QString &)> Caption,
                             std::function<void(const QStringList &)> Changed, QWidget *Parent)
    : QFrame(Parent)
    , m_caption(std::move(Caption))
    , m_changed(std::move(Changed))
{
    setFrameShape(QFrame::StyledPanel);
    setAcceptDrops(true);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(4, 2, 4, 2);
    m_hint = new QLabel(QStringLiteral("把列标题拖到这里可以按该列分组"), this);
    m_hint->setObjectName(QStringLiteral("GroupBoxHint"));
    m_layout->addWidget(m_hint);
    m_layout->addStretch();
}

QueryGroupBox::~QueryGroupBox() = default;

void QueryGroupBox::SetFields(const QStringList &Fields)
{
    m_fields = Fields;
    refresh();
    // Called without a test, so the constructor needs a callable Changed. It runs on every call,
    // even if the list is the same as before.
    m_changed(m_fields);
}

void QueryGroupBox::AddField(const QString &Field)
{
    // Field names are compared without regard to case, so dropping a title twice changes nothing
    // and the callback stays silent.
    if (Field.isEmpty() || m_fields.contains(Field, Qt::CaseInsensitive))
        return;
    SetFields(m_fields + QStringList{Field});
}

void QueryGroupBox::refresh()
{
    for (QPushButton *b : findChildren<QPushButton *>())
        delete b;
    m_hint->setVisible(m_fields.isEmpty());
    // Place 0 of the layout holds the hint and the stretch comes last. Two fields therefore get
    // places 1 and 2, in grouping order.
    int at = 1;
    for (const QString &field : std::as_const(m_fields)) {
        auto *b = new QPushButton(m_caption(field) + QStringLiteral(" ×"), this);
        b->setObjectName(QStringLiteral("Group_") + field);
        b->setFlat(true);
        b->setToolTip(QStringLiteral("不按此列分组"));
        connect(b, &QPushButton::clicked, this, [this, field] {
            QStringList rest = m_fields;
            rest.removeAll(field);
            SetFields(rest);
        });
        m_layout->insertWidget(at++, b);
    }
}

void QueryGroupBox::WatchHeader(QHeaderView *Header, std::function<QString(int)> Field)
{
    m_header = Header;
    m_sectionField = std::move(Field);
    // Mouse events over a header arrive at its viewport, so the filter has to sit there and not on
    // the header itself.
    m_viewport = Header->viewport();
    m_viewport->installEventFilter(this);
    // Once the viewport is gone both pointers are dropped, and eventFilter then leaves at its
    // first test.
    connect(m_viewport, &QObject::destroyed, this, [this] {
        m_viewport = nullptr;
        m_header = nullptr;
    });
}

void QueryGroupBox::dragEnterEvent(QDragEnterEvent *Event)
{
    // Qt delivers a drop only if the drag was accepted on entering, so this test decides which
    // drags can reach dropEvent.
    if (Event->mimeData()->hasFormat(QLatin1String(MimeType)))
        Event->acceptProposedAction();
}

void QueryGroupBox::dropEvent(QDropEvent *Event)
{
    if (!Event->mimeData()->hasFormat(QLatin1String(MimeType)))
        return;
    AddField(QString::fromUtf8(Event->mimeData()->data(QLatin1String(MimeType))));
    Event->acceptProposedAction();
}

// A title pulled up or down out of the header is a drag to the box; moving
// it sideways stays the header's own reordering.
bool QueryGroupBox::eventFilter(QObject *Watched, QEvent *Event)
{
    // Compared as a pointer: the header may be on its way out.
    if (!m_viewport || Watched != m_viewport || !isVisible())
        return QFrame::eventFilter(Watched, Event);
    if (Event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(Event);
        m_pressed = mouse->position().toPoint();
        // Another button, or a press beside the titles, gives -1, and the moves that follow start
        // no drag.
        m_pressedSection = mouse->button() == Qt::LeftButton ? m_header->logicalIndexAt(m_pressed) : -1;
    } else if (Event->type() == QEvent::MouseButtonRelease) {
        m_pressedSection = -1;
    } else if (Event->type() == QEvent::MouseMove && m_pressedSection >= 0) {
        const auto *mouse = static_cast<QMouseEvent *>(Event);
        const QPoint at = mouse->position().toPoint();
        // Distance beyond the upper or lower edge. With a height of 24, y = -15 gives 15 and y =
        // 40 gives 16, while y = 10 inside gives -14 and can never pass the drag distance.
        const int outside = at.y() < 0 ? -at.y() : at.y() - m_viewport->height();
        if ((mouse->buttons() & Qt::LeftButton) && outside > QApplication::startDragDistance()) {
            const QString field = m_sectionField(m_pressedSection);
            // Reset before the drag begins, so further moves of the same press do not start a
            // second one.
            m_pressedSection = -1;
            if (field.isEmpty())
                return false;
            // The header's own move ends where it began.
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(m_pressed), mouse->globalPosition(), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            // The drag takes over the mouse, so the header would otherwise miss the real release
            // and stay in its move. The event also passes this filter, where it merely resets the
            // section again.
            QApplication::sendEvent(m_viewport, &release);
            auto *drag = new QDrag(m_header);
            auto *mime = new QMimeData;
            mime->setData(QLatin1String(MimeType), field.toUtf8());
            drag->setMimeData(mime);
            // Blocks until the title is dropped or the drag is given up, so dropEvent and the
            // regrouping happen inside this call. The drag owns the mime data.
            drag->exec(Qt::CopyAction);
            return true;
        }
    }
    return QFrame::eventFilter(Watched, Event);
}

QueryGroupRowDelegate::QueryGroupRowDelegate(QTableView &View)
    : QStyledItemDelegate(&View)
    , m_view(View)
{
}

QueryGroupRowDelegate::~QueryGroupRowDelegate() = default;

void QueryGroupRowDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    // Only group rows answer this role with a valid value; that is how they are told apart here.
    const QVariant text = Index.data(QueryGroupModel::GroupTextRole);
    if (!text.isValid()) {
        QStyledItemDelegate::paint(Painter, Option, Index);
        return;
    }
    const QHeaderView *header = m_view.horizontalHeader();
    int first = -1;
    // Searched in visual order, because the user may have moved columns: the leftmost shown
    // section counts, whatever its logical number.
    for (int visual = 0; visual < header->count() && first < 0; ++visual) {
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            first = header->logicalIndex(visual);
    }
    // The view calls paint for each cell of the row. The first shown one draws the whole band, and
    // the others must draw nothing over it.
    if (Index.column() != first)
        return;
    const auto *model = qobject_cast<const QueryGroupModel *>(Index.model());
    // Level 0 starts at 4 pixels, level 2 at 36.
    const int indent = 4 + 16 * (model ? model->LevelOfRow(Index.row()) : 0);
    QRect row = Option.rect;
    row.setRight(m_view.viewport()->width());
    // The view uses the same painter for the next cells, so clip and font have to be restored
    // afterwards.
    Painter->save();
    Painter->setClipRect(row);
    Painter->fillRect(row, Option.palette.alternateBase());
    QFont f = Option.font;
    f.setBold(true);
    Painter->setFont(f);
    Painter->drawText(row.adjusted(indent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text.toString());
    Painter->restore();
}

} // namespace quendix
