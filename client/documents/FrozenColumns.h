#pragma once

#include <QObject>

class QHeaderView;
class QTableView;

namespace quendix {

// Keeps the first and the last columns of a table view in place while the
// others scroll: two views over the same model and selection, laid over the
// host's viewport, each showing only its own columns. The host keeps every
// column, so its model indexes, hidden columns and current cell stay as
// they were; cells of the frozen columns are edited in their own view.
class FrozenColumns final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrozenColumns)
public:
    // The frozen views take no delegate of the host's: a delegate talks to
    // one view. The headers, when given, become the frozen views' own; without them
    // those views show no header.
    FrozenColumns(QTableView &Host, int Left, int Right, QHeaderView *LeftHeader = nullptr,
                  QHeaderView *RightHeader = nullptr);
    ~FrozenColumns() override;

    QTableView *LeftView() const { return m_left; }
    QTableView *RightView() const { return m_right; }
    bool IsFrozen(int Column) const;
    // The view a column's cells are seen (and edited) in.
    QTableView &ViewOf(int Column) const;
    // After the host's columns were rebuilt: widths, hidden columns, places.
    void Refresh();
    // Scrolls the host so that a scrolling column is clear of the frozen ones.
    void EnsureVisible(int Column);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QTableView *makeView(QHeaderView *Header, const char *Name);
    int width(int First, int Last) const;
    int firstRight() const;
    void place();

    QTableView &m_host;
    int m_leftCount;
    int m_rightCount;
    QTableView *m_left = nullptr;
    QTableView *m_right = nullptr;
};

} // namespace quendix
