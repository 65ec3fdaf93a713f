#pragma once

#include "foundation/Decimal.h"

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quendix {

struct CardText;
struct MemberCardRecord;

// The member card at checkout: reads and checks a card, shows it, works out
// the discount this purchase gets, and takes how much stored value and
// points money to use. It writes nothing but a transfer onto the card.
class TFRM_LSJS_HYK final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_LSJS_HYK)

public:
    TFRM_LSJS_HYK(Decimal Due, Decimal Discount, QWidget *parent = nullptr);
    ~TFRM_LSJS_HYK() override;

    // Loads and checks Number; throws quendix::Exception with the refusal.
    void ShowCardInfo(const QString &Number);
    // A card applied earlier: loaded, checked and accepted without a swipe.
    void OpenWithCard(const QString &Number);

    QString CardNo() const { return m_cardNo; }
    Decimal CardDiscount() const { return m_discount; }
    Decimal StoredValueToUse() const;
    Decimal PointsMoneyToUse() const;

    QLineEdit *CardBox() const { return m_card; }
    QDoubleSpinBox *StoredValueBox() const { return m_storedValue; }
    QDoubleSpinBox *PointsMoneyBox() const { return m_pointsMoney; }

private:
    void swiped();
    // The card of a text read or typed, its code checked; throws the refusal.
    QString acceptedCardOf(const CardText &Read);
    void confirm();
    void transfer();
    void showCard(const MemberCardRecord &Card);

    QLineEdit *m_card;
    QLabel *m_attribute;
    QLabel *m_discountLabel;
    QLabel *m_issued;
    QLabel *m_name;
    QLabel *m_balance;
    QLabel *m_typeName;
    QLabel *m_points;
    QLabel *m_spend;
    QDoubleSpinBox *m_storedValue;
    QDoubleSpinBox *m_pointsMoney;
    QCheckBox *m_closeOnSwipe;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    QPushButton *m_transfer;

    QString m_cardNo;
    int m_cardAttribute = -1;
    Decimal m_discount;
    Decimal m_due;
};

// The checkout's call: true when the dialog was confirmed with a card, and
// then the four references hold what it chose; false leaves them as they
// were. The card box is enabled only when Editable. A card passed in that
// no longer passes ends the call with its refusal (quendix::Exception).
bool ShowMemberCardDialog(Decimal &StoredValue, Decimal &Discount, Decimal &PointsMoney, QString &CardNo, bool Editable,
                          Decimal Due);

} // namespace quendix
