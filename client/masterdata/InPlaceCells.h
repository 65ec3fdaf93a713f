#pragma once

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>

#include <map>
#include <utility>
#include <vector>

namespace quendix {

class ClientDataSet;
class MasterDataListPanel;

// How the cells of one column of a list edited in place show and take values.
struct InPlaceColumn {
    InPlaceColumn(QString Field, int Width = 0)
        : field(std::move(Field))
        , width(Width)
    {
    }
    // A check box column: ticked holds Checked, cleared Unchecked.
    static InPlaceColumn CheckBox(QString Field, int Width, QString Checked, QString Unchecked)
    {
        InPlaceColumn c(std::move(Field), Width);
        c.checkedKey = std::move(Checked);
        c.uncheckedKey = std::move(Unchecked);
        return c;
    }

    QString field;
    // The column's width; 0 keeps the grid's.
    int width = 0;
    // Choices offered in an editable drop-down.
    QStringList pickList;
    // A check box: ticked holds checkedKey, cleared uncheckedKey.
    QString checkedKey;
    QString uncheckedKey;
    QColor background;
    bool readOnly = false;
    // The tooltip of the column's cells.
    QString hint;
};

// The cell editors of a MasterDataListPanel edited in place. A cell opens
// only on the panel's current row: on a browsing row it first puts the row
// into edit through the panel (its rights and hooks), so typing into a cell
// is the same as 编辑. A cell writes its field without posting the row: the
// checks run on 保存. Key lists show a text for each stored key and choose
// by that text.
class InPlaceCells final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InPlaceCells)

public:
    InPlaceCells(MasterDataListPanel &Panel, std::vector<InPlaceColumn> Columns);
    ~InPlaceCells() override;

    const std::vector<InPlaceColumn> &Columns() const { return m_columns; }
    // Keys (stored value, text shown) of a column, replaced whenever its choices change.
    void SetKeys(const QString &Field, std::vector<std::pair<QString, QString>> Keys);
    void SetPickList(const QString &Field, const QStringList &Items);
    // Enter ends the cell and opens the next one, as Tab does.
    InPlaceCells &SetEnterMovesNext(bool On)
    {
        m_enterMovesNext = On;
        return *this;
    }
    // A click on a column's title sorts the rows by it while browsing.
    InPlaceCells &SetSortable(bool On)
    {
        m_sortable = On;
        return *this;
    }
    bool Sortable() const { return m_sortable; }
    // Ends the cell being typed in, keeping (Commit) or dropping what it holds.
    void CloseOpen(bool Commit);

    QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
    void destroyEditor(QWidget *Editor, const QModelIndex &Index) const override;
    void setEditorData(QWidget *Editor, const QModelIndex &Index) const override;
    void setModelData(QWidget *Editor, QAbstractItemModel *Model, const QModelIndex &Index) const override;
    bool editorEvent(QEvent *Event, QAbstractItemModel *Model, const QStyleOptionViewItem &Option,
                     const QModelIndex &Index) override;
    bool helpEvent(QHelpEvent *Event, QAbstractItemView *View, const QStyleOptionViewItem &Option,
                   const QModelIndex &Index) override;

protected:
    void initStyleOption(QStyleOptionViewItem *Option, const QModelIndex &Index) const override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    const InPlaceColumn *column(const QModelIndex &Index) const;
    QString fieldOf(const QModelIndex &Index) const;
    // Puts the row of Index into edit when it is the current one; false
    // (after any refusal shown) otherwise.
    bool beginEdit(const QModelIndex &Index) const;
    void write(const QString &Field, const QString &Value) const;

    MasterDataListPanel &m_panel;
    std::vector<InPlaceColumn> m_columns;
    std::map<QString, std::vector<std::pair<QString, QString>>> m_keys;
    bool m_enterMovesNext = false;
    bool m_sortable = false;
    mutable QPointer<QWidget> m_open;
};

} // namespace quendix
