#pragma once

#include <QDialog>
#include <QString>

#include <utility>
#include <vector>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;

namespace quendix {

class MasterDataListPanel;

// The follow-up records (CRM_GZJL) of one customer of one company: who of
// the staff contacted whom, when, how and what was said. Its rights are
// items 10-13 of the customer module.
class TFRM_GZJL final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_GZJL)

public:
    TFRM_GZJL(int CorpNo, int CustNo, QWidget *parent = nullptr);
    ~TFRM_GZJL() override;

    MasterDataListPanel *Panel() const { return m_panel; }
    void Load();

    // The contact kinds, key and text.
    static const std::vector<std::pair<int, QString>> &ContactKinds();

protected:
    void reject() override;

private:
    void newRecord();
    void beforePost();
    bool beforeDelete();
    int nextItemNo() const;

    int m_corpNo;
    int m_custNo;
    MasterDataListPanel *m_panel;
    QDateEdit *m_date;
    QComboBox *m_staff;
    QLineEdit *m_other;
    QComboBox *m_kind;
    QPlainTextEdit *m_content;
    bool m_bound = false;
    // The row shown when "增加" was pressed proposes the new row's people.
    int m_shownStaff = -1;
    QString m_shownOther;
};

// Shows the follow-up records of the customer modally; refused without the
// right to see them.
void ShowCrmFollowUps(int CorpNo, int CustNo);

} // namespace quendix
