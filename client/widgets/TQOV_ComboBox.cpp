/*
 * Paints a combo box, closed field and popup alike, with texts looked up from the item keys.
 * DisplayText is the single place of that lookup; the delegate, paintEvent and the size hints all
 * go through it, so a change there reaches every view of an item. The list is dropped when the
 * model runs empty, so a refill that clears the combo has to set DISPLIST again after the
 * clearing.
 */
#include "client/widgets/TQOV_ComboBox.h"

#include <QAbstractItemModel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <algorithm>

namespace quendix {

namespace {

// Item texts sit one pixel right of and below the item's top-left corner.
constexpr QPoint kTextOffset(1, 1);

// The text is clipped to the item, not shortened with dots. The painter's state is saved and
// restored so that pen and clip do not leak into the next item.
void drawItemText(QPainter *painter, const QRect &itemRect, const QString &text, const QPen &pen)
{
    painter->save();
    painter->setPen(pen);
    painter->setClipRect(itemRect);
    painter->drawText(itemRect.adjusted(kTextOffset.x(), kTextOffset.y(), 0, 0),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter->restore();
}

class DisplayDelegate final : public QStyledItemDelegate
{
public:
    explicit DisplayDelegate(TQOV_ComboBox *combo)
        : QStyledItemDelegate(combo)
        , m_combo(combo)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // The style draws the background and selection; the text is placed here.
        opt.text.clear();
        // An option may come without a widget; the combo's style then stands in.
        QStyle *style = opt.widget ? opt.widget->style() : m_combo->style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const QPalette::ColorRole role =
            (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
        painter->setFont(opt.font);
        drawItemText(painter, opt.rect, text, QPen(opt.palette.color(role)));
    }

protected:
    // The base class's size hint uses this method as well, so popup rows are measured by their
    // display text, not by the key. The model row is used as the combo index.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = m_combo->DisplayText(index.row());
    }

private:
    TQOV_ComboBox *m_combo;
};

} // namespace

TQOV_ComboBox::TQOV_ComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setItemDelegate(new DisplayDelegate(this));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // QComboBox::clear() is not virtual: an emptied model is what tells that
    // the combo was cleared, whoever cleared it.
    connect(model(), &QAbstractItemModel::modelReset, this, &TQOV_ComboBox::clearDisplistWhenEmpty);
    // This stands before the geometry connections because slots run in the order of connection:
    // the width is then computed with the list already cleared.
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &TQOV_ComboBox::clearDisplistWhenEmpty);
    // Items come and go (store lists refill): the width follows them.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { updateGeometry(); });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { updateGeometry(); });
    connect(model(), &QAbstractItemModel::modelReset, this, [this] { updateGeometry(); });
}

void TQOV_ComboBox::SetDISPLIST(const QStringList &List)
{
    m_displist = List;
    updateGeometry();
    update();
}

QSize TQOV_ComboBox::fitToDisplay(QSize hint) const
{
    const QFontMetrics metrics = fontMetrics();
    int keys = 0;
    int shown = 0;
    for (int i = 0; i < count(); ++i) {
        keys = std::max(keys, metrics.horizontalAdvance(itemText(i)));
        shown = std::max(shown, metrics.horizontalAdvance(DisplayText(i)));
    }
    // QComboBox measures its keys; the display texts take their place.
    const int minimum = minimumContentsLength() > 0 ? minimumContentsLength() * metrics.horizontalAdvance(u'x') : 0;
    // The base hint already covers the wider of keys and minimum length, so just the excess is
    // added. With keys of 20 pixels, a minimum of 60 and display texts of 90, the hint grows by
    // 30; shorter display texts never shrink it.
    hint.rwidth() += std::max(0, shown - std::max(keys, minimum));
    return hint;
}

QSize TQOV_ComboBox::sizeHint() const
{
    return fitToDisplay(QComboBox::sizeHint());
}

QSize TQOV_ComboBox::minimumSizeHint() const
{
    return fitToDisplay(QComboBox::minimumSizeHint());
}

QString TQOV_ComboBox::DisplayText(int Index) const
{
    if (Index < 0 || Index >= count())
        return QString();
    const QString item = itemText(Index);
    if (m_displist.isEmpty())
        return item;
    // The first matching line wins, even if its text is empty. "1=a=b" shows a=b for item 1, "==x"
    // shows x for item "=", and a line without a separator matches as a whole but shows nothing.
    for (const QString &line : m_displist) {
        if (line.isEmpty())
            continue;
        // The key may itself start with "=": the separator is searched after it.
        const qsizetype eq = line.indexOf(u'=', 1);
        const QString key = eq < 0 ? line : line.left(eq);
        if (key == item)
            return eq < 0 ? QString() : line.mid(eq + 1);
    }
    return QString();
}

void TQOV_ComboBox::clearDisplistWhenEmpty()
{
    if (count() == 0)
        m_displist.clear();
}

void TQOV_ComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The style must not draw the key; the display text is drawn below. With no current item the
    // index is -1 and DisplayText gives an empty string.
    opt.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    if (isEditable())
        return; // the line edit shows the text
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    drawItemText(&painter, field, DisplayText(currentIndex()), QPen(opt.palette.color(QPalette::ButtonText)));
}

} // namespace quendix
