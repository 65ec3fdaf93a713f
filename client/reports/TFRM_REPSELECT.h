#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace quendix {

// The print-format manager: the formats of one print id, system ones first;
// holders of the print-design right add, rename, delete and copy formats and
// choose who may use a user format. Changes are written at once.
class TFRM_REPSELECT final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_REPSELECT)

public:
    explicit TFRM_REPSELECT(int PrintId, QWidget *parent = nullptr);
    ~TFRM_REPSELECT() override;

    // Selects the first row with that name and kind.
    void SelectFormat(const QString &Name, bool IsSystem);
    QString SelectedName() const;
    bool SelectedIsSystem() const;

    void done(int result) override;

private:
    void fill();
    void selectFirst();
    void rowSelected();
    void add();
    void rename();
    void remove();
    void copy();
    void editUsers();
    bool systemChosen() const;
    QString trimmedName();
    void guarded(void (TFRM_REPSELECT::*Action)());

    int m_printId;
    QTreeWidget *m_list = nullptr;
    QWidget *m_panel2 = nullptr;
    QLineEdit *m_name = nullptr;
    QCheckBox *m_system = nullptr;
};

// The modal chooser; true on OK with Name and IsSystem set to the choice.
bool SelectPrintFormat(int PrintId, QString &FormatName, bool &IsSystem, QWidget *parent = nullptr);

} // namespace quendix
