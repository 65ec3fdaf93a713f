#pragma once

#include "client/widgets/TCustomQovForm.h"

#include <functional>
#include <vector>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quendix {

class FieldBinder;
class MasterDataListPanel;
class TFRM_VIPClass;

// The member-card file: one card at a time in a form, with issuing, editing
// and deleting, the magnetic card's code written and read, top-ups, points
// and the card's statements.
class TFRM_VIP final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_VIP)

public:
    explicit TFRM_VIP(const TFRM_VIPClass &FormClass, QWidget *parent = nullptr);
    ~TFRM_VIP() override;

    // Loads the types (none: refused) and the cards, one page, or the card
    // Number alone.
    void Open(const QString &Number);
    MasterDataListPanel *Panel() const { return m_panel; }
    bool canClose() override;

private:
    void newCard();
    void beginEdit();
    void beforePost();
    bool deleteCard();
    void cancelEdit();
    void search();
    void writeCard();
    void readCard();
    void moveValue(bool Points);
    void openStatement(int Query);
    void print();
    void refreshButtons();
    void saveReaderSettings();
    // The reader settings: kind (0 standard, 1 extended, else none) and the
    // port number the libraries are given.
    int readerKind() const;
    int readerPort() const;
    QString currentCard() const;

    MasterDataListPanel *m_panel;
    // Bound once the list has its fields.
    std::vector<std::function<void(FieldBinder &)>> m_bindings;
    QLineEdit *m_number;
    QComboBox *m_type;
    QComboBox *m_sex;
    QComboBox *m_readerModel;
    QComboBox *m_readerPort;
    QPushButton *m_writeCard;
    QPushButton *m_readCard;
    QPushButton *m_topUp;
    QPushButton *m_points;
    QPushButton *m_valueStatement;
    QPushButton *m_spendStatement;
    QString m_sql;
    QString m_editedNumber;
    bool m_adding = false;
    // A retail bill names the card being edited: number and type stay.
    bool m_locked = false;
};

} // namespace quendix
