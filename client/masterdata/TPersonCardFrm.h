#pragma once

#include "foundation/Variant.h"

#include <QDialog>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace quendix {

// One staff record (a USERS row) viewed, edited or added; passwords and
// rights belong elsewhere.
class TPersonCardFrm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPersonCardFrm)

public:
    enum Mode { Browse = 1, EditMode = 2, AddMode = 3 };

    TPersonCardFrm(int Mode, int UserId, QWidget *parent = nullptr);
    ~TPersonCardFrm() override;

    int CardMode() const { return m_mode; }
    int UserId() const { return m_userId; }
    // Loads the record and enters the mode; false when the mode was refused
    // while opening (the card is then not shown).
    bool Prepare();
    // The mode buttons' actions; false (and back to browse) without the right.
    bool SetBrowse();
    bool SetEdit();
    bool SetAdd();
    // The save button: closes in browse mode, else checks and writes.
    void SaveClicked();
    void ChooseCompany();

private:
    void loadRecord();
    void fillDepartments(int CorpNo, const QString &Selected);
    void setCompany(int CorpNo);
    void save();
    int insertNew(const QString &Fields, const std::vector<Variant> &Values);

    int m_mode;
    int m_userId;
    int m_corpNo = 0;
    QWidget *m_panel;
    QLineEdit *m_user;
    QLineEdit *m_name;
    QComboBox *m_sex;
    QLineEdit *m_idCard;
    QComboBox *m_education;
    QComboBox *m_specialty;
    QDateEdit *m_birth;
    QLineEdit *m_phone;
    QComboBox *m_dept;
    QLineEdit *m_services;
    QComboBox *m_title;
    QLineEdit *m_regular;
    QDateEdit *m_jobDate;
    QCheckBox *m_fired;
    QDateEdit *m_firedDate;
    QLineEdit *m_corp;
    QToolButton *m_corpButton;
    QPlainTextEdit *m_memo;
    QToolButton *m_browse;
    QToolButton *m_edit;
    QToolButton *m_add;
    QPushButton *m_save;
};

// Mode 1 browse, 2 edit, 3 add; true when the card was closed by a save.
// The number of the person the card saved, nothing when it was left.
std::optional<int> ShowPersonCard(int Mode, int UserId);

} // namespace quendix
