#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace quendix {

// Draws a small "…" button at the right of the cells of a column that has
// a picker, while Shown says so, and opens the picker when it is clicked.
class PickButtonDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PickButtonDelegate)
public:
    PickButtonDelegate(std::function<bool()> Shown, std::function<void(const QModelIndex &)> Pick,
                       QObject *parent = nullptr);
    ~PickButtonDelegate() override;

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
    bool editorEvent(QEvent *Event, QAbstractItemModel *Model, const QStyleOptionViewItem &Option,
                     const QModelIndex &Index) override;

    // The button's place in a cell.
    static QRect ButtonRect(const QRect &Cell);

private:
    std::function<bool()> m_shown;
    std::function<void(const QModelIndex &)> m_pick;
};

} // namespace quendix
