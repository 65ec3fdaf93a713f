#pragma once

#include "client/widgets/RowListEditor.h"
#include "foundation/ClientDataSet.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QHBoxLayout;
class QToolButton;

namespace quendix {

class KeyedRowsEditor;

// One grid column of a keyed-rows editor.
struct KeyedColumn {
    QString field;
    QString title;
    int width = 100;
    // Filled only through the column's picker, never typed.
    bool readOnly = false;
    QString displayFormat;
    // Shown after the value ("%" for a discount).
    QString suffix;
    Qt::Alignment alignment = {};
    // The cell offers these texts and keeps what is typed (a rule judges it).
    QStringList pickList;
    // The cell shows the text of its number and offers the texts: the first
    // two columns of this statement, loaded with the rows.
    QString lookupSql;
    // Opened by a double click or Ctrl+Enter on the cell, with the row in
    // edit; writes the chosen value and answers whether one was chosen.
    std::function<bool(KeyedRowsEditor &, ClientDataSet &)> picker;
    // A pick while no row is being edited adds a row for the choice instead
    // of changing the row picked on.
    bool pickAddsRow = false;
};

// A rule run before a row is posted; it throws quendix::Exception with the
// refusal.
using KeyedRowRule = std::function<void(KeyedRowsEditor &, ClientDataSet &)>;

struct KeyedRowsConfig {
    // The table the changes are applied to.
    QString table;
    std::vector<KeyedColumn> columns;
    // The key remembered when an edit starts (without the company).
    QStringList keyFields;
    // The fields of the duplicate test (the key and the company).
    QStringList duplicateFields;
    QString duplicateMessage = QStringLiteral("编码重复！");
    // The module whose right items 1, 2 and 3 allow adding, editing and
    // deleting; 0 when the window tests none.
    int rightsModule = 0;
    bool askBeforeDelete = true;
    std::function<void(KeyedRowsEditor &, ClientDataSet &)> onNewRecord;
    // In the order they run; DuplicateRule() is one of them.
    std::vector<KeyedRowRule> rules;
};

// A grid over the rows of one table loaded by a statement, edited in place:
// a toolbar "增加", "编辑", "删除" (Tag 1), "保存", "取消" (Tag 2), "退  出",
// pickers on the key cells, the configured rules before each post and one
// APPLY_UPDATES after every post and delete. A row the server refuses stays
// pending for correction. Windows add their own controls to SearchBar().
class KeyedRowsEditor final : public RowListEditor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyedRowsEditor)

public:
    explicit KeyedRowsEditor(KeyedRowsConfig Config, QWidget *parent = nullptr);
    ~KeyedRowsEditor() override;

    const KeyedRowsConfig &Config() const { return m_config; }
    QWidget *Toolbar() const { return m_toolbar; }
    // Empty and hidden until a window puts its controls there.
    QWidget *SearchBar() const { return m_searchBar; }
    QHBoxLayout *SearchLayout() const { return m_searchLayout; }

    // Loads the lookups and every row of the statement given to Open.
    void Reload() override;

    bool AddRow();
    // Puts the current row into edit (checking the right) unless it is.
    bool EditCurrent() override;
    bool PostRow() override;
    bool DeleteCurrent();
    // Runs the picker of Field on the current row.
    bool Pick(const QString &Field);
    // A pick asked for on grid row Row: that row into edit, or a new row
    // for a column whose pick adds one; the new row goes when none is chosen.
    bool PickAt(const QString &Field, int Row);
    // A picker's choice into Field of the row being edited, also when the
    // column cannot be typed in.
    void WritePicked(const QString &Field, const Variant &Value) { WriteField(Field, Value); }

    // The rule that refuses a new row, or an edited one whose key changed,
    // when a row with its duplicate fields exists.
    static KeyedRowRule DuplicateRule();
    // The lookup text of Value in the column of Field ("" when none).
    QString LookupText(const QString &Field, const QString &Value) const;
    const KeyedColumn *Column(const QString &Field) const;
    // Another statement for Field's lookup, read at the next load.
    void SetLookupSql(const QString &Field, const QString &Sql);
    // The number (as text) and text of each entry of Field's lookup.
    const std::vector<std::pair<QString, QString>> &Lookup(const QString &Field) const;

Q_SIGNALS:
    void exitRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool pickCell(const QModelIndex &Index) override;
    std::optional<RowListCell> typedCell(const QString &Field) const override;

private:
    QToolButton *addButton(const QString &Caption, const QString &Name, int Tag);
    void setUpColumns();
    void updateState() override;
    bool apply(bool Reedit);
    void checkRight(int Item, const QString &Refusal) const;

    KeyedRowsConfig m_config;
    QWidget *m_toolbar;
    QWidget *m_searchBar;
    QHBoxLayout *m_searchLayout;
    std::map<QString, std::vector<std::pair<QString, QString>>> m_lookups;
    int m_observer = 0;
};

} // namespace quendix
