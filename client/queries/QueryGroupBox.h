#pragma once

#include <QFrame>
#include <QPoint>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>

class QHBoxLayout;
class QHeaderView;
class QLabel;
class QTableView;

namespace quendix {

// The group-by box above a result view: a column title dragged from the
// view's header into it groups the rows by that column; each grouping
// column shows as a button that removes it again.
class QueryGroupBox final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryGroupBox)

public:
    // The mime type of a dragged column title: the column's field name.
    static const char *const MimeType;

    // Caption gives a field's caption; Changed hears the new grouping.
    QueryGroupBox(std::function<QString(const QString &Field)> Caption,
                  std::function<void(const QStringList &Fields)> Changed, QWidget *Parent = nullptr);
    ~QueryGroupBox() override;

    const QStringList &Fields() const { return m_fields; }
    // Groups by these fields, outermost first (also what a drop does).
    void SetFields(const QStringList &Fields);
    void AddField(const QString &Field);
    // Lets the titles of Header be dragged in; Field gives a section's field.
    void WatchHeader(QHeaderView *Header, std::function<QString(int Section)> Field);

protected:
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void refresh();

    std::function<QString(const QString &)> m_caption;
    std::function<void(const QStringList &)> m_changed;
    QStringList m_fields;
    QHBoxLayout *m_layout = nullptr;
    QLabel *m_hint = nullptr;
    QHeaderView *m_header = nullptr;
    QWidget *m_viewport = nullptr;
    std::function<QString(int)> m_sectionField;
    QPoint m_pressed;
    int m_pressedSection = -1;
};

// Paints a group row (QueryGroupModel) across the whole row from the first
// shown column, indented by its depth; other rows as usual.
class QueryGroupRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryGroupRowDelegate)

public:
    explicit QueryGroupRowDelegate(QTableView &View);
    ~QueryGroupRowDelegate() override;
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;

private:
    QTableView &m_view;
};

} // namespace quendix
