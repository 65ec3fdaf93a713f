#pragma once

#include <QDialog>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quendix {

// The small tree picker of categories, companies and business persons.
// Results are two "," lists, the names and the numbers; "所有" and "-1"
// stand for all.
class TFRM_XZFL final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_XZFL)

public:
    explicit TFRM_XZFL(bool Multi, QWidget *parent = nullptr);
    ~TFRM_XZFL() override;

    QTreeWidget *Tree() const { return m_tree; }
    bool Multi() const { return m_multi; }
    // Shows the flat buttons that tick and untick every node.
    void ShowTickButtons();
    // Gives every node a tick box (unticked) that a click on it changes:
    // Cascading, the tree cycle of the category pickers (CascadeNodeCheck),
    // else a flat toggle.
    void MakeCheckable(bool Cascading);
    void SetAllChecked(bool On);
    // Nodes in tree order.
    QList<QTreeWidgetItem *> Nodes() const;
    QTreeWidgetItem *FindNode(int Number) const;

protected:
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    bool m_multi;
    QTreeWidget *m_tree = nullptr;
    QPushButton *m_tickAll = nullptr;
    QPushButton *m_untickAll = nullptr;
};

bool SELECT_Person(const QString &CorpNos, QString &Names, QString &Numbers);
bool SELECT_GYSFL(QString &Names, QString &Numbers);
bool SELECT_KHFL(QString &Names, QString &Numbers);
bool SELECT_SPFL(const QString &FCAPTION, bool FISMUL, QString &FCATNAME, QString &FCATNO);
bool SELECT_Corp(const QString &FCAPTION, bool FISMUL, QString &FCORPNAME, QString &F_CORPNO);

} // namespace quendix
