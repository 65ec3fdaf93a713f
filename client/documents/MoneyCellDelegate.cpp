/*
 * Draws money amounts with one digit per slot, under a header that names the place of each digit.
 * MoneySlots() cuts a rectangle into slots from the right edge, with a width taken from the font;
 * the delegate and the header both use it, so digits and headings line up when font and column
 * width agree. MoneyDigits() lists an amount's characters in the same order, lowest place first,
 * and drawSlots() paints either kind of list.
 */
#include "client/documents/MoneyCellDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionHeader>

#include <algorithm>

namespace quendix {

namespace {

const QColor kReadOnlyTint(255, 255, 128);
const QColor kSlotLine(200, 200, 200);
// The line between 元 and 角 stands for the decimal point.
const QColor kPointLine(220, 60, 60);

void drawSlots(QPainter &painter, const std::vector<QRect> &slots, const QStringList &texts)
{
    for (size_t i = 0; i < slots.size(); ++i) {
        const QRect &r = slots[i];
        painter.setPen(i == 1 ? kPointLine : kSlotLine);
        painter.drawLine(r.topRight(), r.bottomRight());
        // Texts may be fewer than slots; the slots left over get their line but no character.
        if (static_cast<int>(i) < texts.size() && !texts[static_cast<int>(i)].isEmpty()) {
            painter.setPen(QApplication::palette().color(QPalette::Text));
            painter.drawText(r, Qt::AlignCenter, texts[static_cast<int>(i)]);
        }
    }
}

} // namespace

const QStringList &MoneyHeadings()
{
    // The order is that of the slots, from the right. The length of this list also caps the digits
    // an amount may have and the slots a cell gets.
    static const QStringList headings{
        QStringLiteral("分"), QStringLiteral("角"), QStringLiteral("元"), QStringLiteral("十"), QStringLiteral("百"),
        QStringLiteral("千"), QStringLiteral("万"), QStringLiteral("十"), QStringLiteral("百"), QStringLiteral("千"),
        QStringLiteral("亿"), QStringLiteral("十"), QStringLiteral("百"), QStringLiteral("千"), QStringLiteral("万")};
    return headings;
}

QStringList MoneyDigits(Decimal Value, int Slots)
{
    const Decimal rounded = Value.roundTo(2);
    // Whole 分: the scaled value has four places.
    const QString digits = QString::number(rounded.abs().scaled() / 100).rightJustified(3, u'0');
    // The sign comes from the rounded value, so -0.001 shows as zero without a minus.
    const bool negative = rounded < Decimal();
    // The symbol and the minus take a slot each: 12.34 needs five slots and -12.34 needs six. An
    // empty result tells paint() to fall back to plain text.
    const int needed = static_cast<int>(digits.size()) + 1 + (negative ? 1 : 0);
    if (needed > Slots || digits.size() > MoneyHeadings().size())
        return {};
    QStringList out;
    for (qsizetype i = digits.size() - 1; i >= 0; --i)
        out << QString(digits[i]);
    out << QStringLiteral("￥");
    if (negative)
        out << QStringLiteral("-");
    return out;
}

QFont MoneyHeadingFont(const QFont &Font)
{
    QFont small(Font);
    // Qt reports a point size of -1 for a font that was set in pixels, so such a font is scaled by
    // its pixel size.
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.8);
    else
        small.setPixelSize(std::max(6, small.pixelSize() * 4 / 5));
    return small;
}

namespace {

// Wide enough for a digit, the symbol and a heading.
int slotWidth(const QFont &Font)
{
    const QFontMetrics cell(Font);
    const QFontMetrics heading(MoneyHeadingFont(Font));
    return std::max({cell.horizontalAdvance(QStringLiteral("￥")), cell.horizontalAdvance(u'0'),
                     heading.horizontalAdvance(QStringLiteral("万"))})
        + 2;
}

} // namespace

int MoneyCellsWidth(const QFont &Font, int Slots)
{
    // A rectangle of this width gives the same number of slots back from MoneySlots(), up to the
    // number of headings.
    return slotWidth(Font) * Slots;
}

std::vector<QRect> MoneySlots(const QRect &Cell, const QFont &Font)
{
    const int width = slotWidth(Font);
    // Integer division drops a partial slot; the unused pixels stay at the left.
    const int count = std::min(static_cast<int>(MoneyHeadings().size()), Cell.width() / width);
    std::vector<QRect> out;
    // QRect::right() is the last pixel inside, hence the + 1. In a cell from 0 to 99 with slots of
    // 12, the first slot starts at 88 and the eighth at 4.
    for (int i = 0; i < count; ++i)
        out.emplace_back(Cell.right() + 1 - (i + 1) * width, Cell.top(), width, Cell.height());
    return out;
}

MoneyCellDelegate::~MoneyCellDelegate() = default;

void MoneyCellDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    QStyleOptionViewItem opt(Option);
    initStyleOption(&opt, Index);
    const QString text = opt.text;
    // The style then draws background, selection and focus without the text, which is kept for the
    // narrow case.
    opt.text.clear();
    const QWidget *view = opt.widget;
    // The view announces its edit mode through a dynamic property; while it is set, cells that
    // cannot be edited are tinted.
    const bool editing = view && view->property("editing").toBool();
    opt.backgroundBrush =
        QBrush(editing && !Index.flags().testFlag(Qt::ItemIsEditable) ? kReadOnlyTint : QColor(Qt::white));
    QStyle *style = view ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, view);

    // The value itself: a display format may put a symbol before it.
    const QString raw = Index.data(Qt::EditRole).toString().trimmed();
    const std::optional<Decimal> value = Decimal::fromString(raw);
    // Empty and non-numeric values leave the cell with its background and no slot lines.
    if (raw.isEmpty() || !value)
        return;
    const std::vector<QRect> slots = MoneySlots(opt.rect, opt.font);
    const QStringList digits = MoneyDigits(*value, static_cast<int>(slots.size()));
    Painter->save();
    Painter->setFont(opt.font);
    if (digits.isEmpty()) {
        // Too narrow for its digits: the amount as text.
        Painter->setPen(opt.palette.color(QPalette::Text));
        Painter->drawText(opt.rect.adjusted(2, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, text);
    } else {
        drawSlots(*Painter, slots, digits);
    }
    Painter->restore();
}

MoneyHeaderView::MoneyHeaderView(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
}

MoneyHeaderView::~MoneyHeaderView() = default;

void MoneyHeaderView::SetMoneySections(QSet<int> Logical)
{
    if (Logical == m_money)
        return;
    m_money = std::move(Logical);
    // Gaining or losing the last money section changes the height in sizeHint(), so the layout
    // must ask again; a repaint alone would not do that.
    updateGeometry();
    viewport()->update();
}

QSize MoneyHeaderView::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    // A second row for the digit headings.
    if (!m_money.isEmpty())
        size.setHeight(size.height() + QFontMetrics(MoneyHeadingFont(font())).height() + 2);
    return size;
}

void MoneyHeaderView::paintSection(QPainter *Painter, const QRect &Rect, int Logical) const
{
    if (!m_money.contains(Logical)) {
        QHeaderView::paintSection(Painter, Rect, Logical);
        return;
    }
    // The same height that sizeHint() adds; if the two differ, the title row grows or shrinks.
    const int lower = QFontMetrics(MoneyHeadingFont(font())).height() + 2;
    const QRect title(Rect.left(), Rect.top(), Rect.width(), Rect.height() - lower);
    const QRect digits(Rect.left(), title.bottom() + 1, Rect.width(), lower);
    Painter->save();
    // The base draws the ordinary section into the upper part, and the save and restore around it
    // keep its painter changes away from the digit row.
    QHeaderView::paintSection(Painter, title, Logical);
    Painter->restore();
    Painter->save();
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = digits;
    opt.section = Logical;
    // Draws just the section's background, as the headings take the place of a label.
    style()->drawControl(QStyle::CE_HeaderSection, &opt, Painter, this);
    // The slots of the cells below: the grid's font decides their width.
    const QFont cells = parentWidget() ? parentWidget()->font() : font();
    const std::vector<QRect> slots = MoneySlots(digits, cells);
    QStringList headings;
    // MoneySlots() returns no more slots than there are headings, so the index stays in range.
    for (size_t i = 0; i < slots.size(); ++i)
        headings << MoneyHeadings()[static_cast<int>(i)];
    Painter->setFont(MoneyHeadingFont(cells));
    drawSlots(*Painter, slots, headings);
    Painter->restore();
}

} // namespace quendix
