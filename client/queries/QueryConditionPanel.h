#pragma once

#include "client/queries/QueryConditions.h"

#include <QWidget>

#include <vector>

class QKeyEvent;
class QLineEdit;

namespace quendix {

// The condition area of the query window: one panel per condition with its
// caption and editors (text edits with picker buttons, date pickers, lists),
// laid out in rows that wrap with the area's width. The editors show and
// write the conditions' values; the pickers fill a text edit's text and
// BAK_TEXT.
class QueryConditionPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryConditionPanel)

public:
    QueryConditionPanel(QueryConditions &Conditions, QWidget *Parent = nullptr);
    ~QueryConditionPanel() override;

    // Places the panels for the present width and sets the area's height.
    void LayoutPanels();
    // Every control of the panels, for the window script.
    std::vector<QWidget *> Controls() const;

    // The picker actions, also for tests: Edit is the condition's text edit.
    void RunAction(const QString &Action, QLineEdit *Edit);
    // Enter in a supplier or customer edit.
    void MnemonicSearch(const QString &Action, QLineEdit *Edit);

protected:
    void resizeEvent(QResizeEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // Whether Key is the shortcut of a command of the form Edit stands in.
    static bool windowCommandKey(const QKeyEvent &Key, const QWidget *Edit);
    void build();
    QueryConditionValue &valueOf(QLineEdit *Edit) const;
    QString companyOf(const QString &Condition) const;
    void pickDateRange(QWidget *Panel);
    void pickList(QLineEdit *Edit, const QString &Caption, const QString &Table, const QString &Fields,
                  const QString &Filter, const QString &Extra, bool EmptyForAll);

    QueryConditions &m_conditions;
    std::vector<QWidget *> m_panels;
    bool m_syncing = false;
};

} // namespace quendix
