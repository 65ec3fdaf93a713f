#pragma once

#include "client/widgets/RowListEditor.h"
#include "foundation/ClientDataSet.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QToolButton;

namespace quendix {

class QueryDesignGrid;

// One column of a designer grid.
struct DesignColumn {
    enum class Kind {
        Text, // typed
        Check, // 1 / 0, toggled by a click
        Choice, // a code shown by its text, chosen from the texts (never typed)
    };
    QString field;
    QString title;
    int width = 60;
    Kind kind = Kind::Text;
    // Choice: the codes and their texts in code order, and the chooser's caption.
    std::vector<std::pair<int, QString>> choices;
    QString choiceCaption;
    // The ellipsis: run by a double click or Ctrl+Enter on the cell, the row
    // current. Without it a Choice column opens its chooser.
    std::function<void()> pick;
    // Changed only through the ellipsis.
    bool readOnly = false;
};

struct DesignGridConfig {
    // The grid's objectName; the navigator's buttons are named after it
    // (<name>Add, Delete, Edit, Post, Cancel, Up, Down).
    QString name;
    std::vector<DesignColumn> columns;
    // Remembered when an edit starts (and before a delete).
    QStringList keyFields;
    // 增加, 删除, 编辑, 保存, 取消 under the grid.
    bool navigator = false;
    // "上" and "下" swap this order column with the neighbour's.
    QString orderField;
    // Asked before a delete when not empty.
    QString deleteQuestion;
    // Whether a row may be added now.
    std::function<bool()> canAdd;
    // Run before the cursor leaves a row and before an edit, an add or a
    // delete begins: settles what other lists hold pending; false stops it.
    std::function<bool()> beforeChange;
    // Fills a new row; WriteField reaches the columns that cannot be typed in.
    std::function<void(QueryDesignGrid &, ClientDataSet &)> onNewRecord;
    // Run before a post; throws quendix::Exception with the refusal.
    std::function<void(QueryDesignGrid &, ClientDataSet &)> check;
    // Sends the pending changes of the dataset (after a post, a delete or a
    // move); throws on failure. After a delete RememberedKey is the deleted
    // row's key.
    std::function<void(QueryDesignGrid &, bool Deleted)> apply;
};

// A grid over catalogue rows edited in place: typing into a cell puts its
// row into edit, leaving the row or 保存 posts it after the check, and each
// post and delete is sent at once. A refusal is shown and the row stays in
// edit; a row the server refused stays pending for correction. Insert (or
// Down on the last row) adds a row, Ctrl+Del deletes one.
class QueryDesignGrid final : public RowListEditor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryDesignGrid)

public:
    explicit QueryDesignGrid(DesignGridConfig Config, QWidget *parent = nullptr);
    ~QueryDesignGrid() override;

    const DesignColumn *Column(const QString &Field) const;

    // Loads every row of the statement given to Open from the system catalogue.
    void Reload() override;

    bool AddRow();
    bool EditCurrent() override;
    // Posts the row being edited; true when nothing is pending afterwards.
    bool PostRow() override;
    bool DeleteCurrent();
    // Swaps the order value of the current row with the previous (-1) or
    // next (+1) row's; nothing at either end.
    bool MoveCurrent(int Direction);
    // Runs the ellipsis of Field on the current row.
    bool Pick(const QString &Field);

Q_SIGNALS:
    // The current row moved to another row or the rows were reloaded.
    void currentRowChanged();
    // A post or delete reached the server.
    void stored();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool leaveRow() override;
    bool pickCell(const QModelIndex &Index) override;
    std::optional<RowListCell> typedCell(const QString &Field) const override;

private:
    QToolButton *addButton(const QString &Caption, const QString &Suffix);
    void setUpColumns();
    void arrangeColumns();
    void updateState() override;
    bool apply(bool Deleted);
    bool settled() const;
    bool chooseCode(const DesignColumn &Column);

    DesignGridConfig m_config;
    QWidget *m_navigator = nullptr;
    int m_observer = 0;
    int m_lastRecNo = -1;
};

} // namespace quendix
