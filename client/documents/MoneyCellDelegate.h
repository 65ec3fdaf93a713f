#pragma once

#include "foundation/Decimal.h"

#include <QHeaderView>
#include <QSet>
#include <QStringList>
#include <QStyledItemDelegate>

#include <vector>

class QFont;
class QRect;

namespace quendix {

// The ledger form of an amount: one cell per digit from 分 up to 万 (亿)
// with "￥" before the first digit. The slot texts run from the right
// (index 0 = 分); empty when the amount needs more slots than there are.
QStringList MoneyDigits(Decimal Value, int Slots);
// The headings of the digit cells, from the right.
const QStringList &MoneyHeadings();
// The digit cells of a rectangle in a grid of that font, from the right: as
// many as fit, at most one per heading; the headings' smaller font.
std::vector<QRect> MoneySlots(const QRect &Cell, const QFont &Font);
// The width of Slots digit cells in a grid of that font.
int MoneyCellsWidth(const QFont &Font, int Slots);
// Money columns are at least this many digit cells wide: amounts up to the
// hundred thousands (十万) and the symbol.
inline constexpr int MoneyMinimumSlots = 9;
QFont MoneyHeadingFont(const QFont &Font);

// Paints an amount cell as digit cells under the money headings; the value
// is the model's display text. Cells of a grid being edited that take no
// input are tinted as the grid's other read-only cells.
class MoneyCellDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoneyCellDelegate)
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~MoneyCellDelegate() override;

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
};

// A horizontal header whose amount sections show the money headings under
// their title.
class MoneyHeaderView final : public QHeaderView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoneyHeaderView)
public:
    explicit MoneyHeaderView(QWidget *parent = nullptr);
    ~MoneyHeaderView() override;

    void SetMoneySections(QSet<int> Logical);
    bool IsMoneySection(int Logical) const { return m_money.contains(Logical); }
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *Painter, const QRect &Rect, int Logical) const override;

private:
    QSet<int> m_money;
};

} // namespace quendix
