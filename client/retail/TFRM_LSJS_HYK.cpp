/*
 * Reads a member card, shows its figures and collects how much stored value and points money a
 * sale may take from it. A text from the card box is parsed, its card loaded and checked, and the
 * loaded record then sets the discount and the ranges of the two amount boxes. m_cardNo is the
 * mark of an accepted card: confirming and transferring both refuse while it is empty. Helper
 * steps throw their refusals; the swipe and transfer handlers show them, while opening with a
 * known card lets them reach the caller.
 */
#include "client/retail/TFRM_LSJS_HYK.h"

#include "client/core/SessionValues.h"
#include "client/retail/MemberCardLedger.h"
#include "client/retail/MemberCardRecord.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

namespace {

// Both rights below are asked for under this module number: 10 to type a card number by hand, 14
// to transfer value between cards.
constexpr int kRetailModule = 125;
constexpr int kRightTypeCard = 10;
constexpr int kRightTransfer = 14;

// Serves as the check box's caption and as the settings key, so rewording it would also lose the
// choice saved under the old text.
const QString kCloseSetting = QStringLiteral("刷卡成功后关闭窗口");
const QString kCardRefused = QStringLiteral("会员卡信息不正确，请重新刷卡");

// Rounds while the amount is still decimal, so a value such as 12.345 is settled by Decimal's rule
// and not by the nearest binary double.
double toBox(Decimal Value)
{
    return Value.roundTo(2).toDouble();
}

// A double cannot hold 0.10 exactly; rounding to two places brings back the amount the box
// displays.
Decimal fromBox(const QDoubleSpinBox *Box)
{
    return Decimal::fromDouble(Box->value()).roundTo(2);
}

QString money(Decimal Value)
{
    return Value.toString(2);
}

QLabel *addLabel(QGridLayout *Grid, const QString &Name, int Row, int Column)
{
    auto *label = new QLabel;
    label->setObjectName(Name);
    Grid->addWidget(label, Row, Column);
    return label;
}

// The range stays 0 to 0 until a card sets it, and a spin box clamps to its range, so a value put
// in before that becomes 0.
QDoubleSpinBox *moneyBox(const QString &Name)
{
    auto *box = new QDoubleSpinBox;
    box->setObjectName(Name);
    box->setDecimals(2);
    box->setRange(0, 0);
    return box;
}

} // namespace

// Discount is only the starting value: CardDiscount() returns it until showCard puts the card's
// own in its place. Due is kept because the card's discount is worked out from it.
TFRM_LSJS_HYK::TFRM_LSJS_HYK(Decimal Due, Decimal Discount, QWidget *parent)
    : QDialog(parent)
    , m_card(new QLineEdit)
    , m_storedValue(moneyBox(QStringLiteral("QKJE")))
    , m_pointsMoney(moneyBox(QStringLiteral("JFJE")))
    , m_closeOnSwipe(new QCheckBox(kCloseSetting))
    , m_ok(new QPushButton(QStringLiteral("确认")))
    , m_cancel(new QPushButton(QStringLiteral("取消")))
    , m_transfer(new QPushButton(QStringLiteral("转帐")))
    , m_discount(Discount)
    , m_due(Due)
{
    setObjectName(QStringLiteral("TFRM_LSJS_HYK"));
    setWindowTitle(QStringLiteral("会员卡"));
    m_card->setObjectName(QStringLiteral("QOV_EDIT2"));
    m_closeOnSwipe->setObjectName(QStringLiteral("CLOSE_ON_SWIPE"));
    m_ok->setObjectName(QStringLiteral("BTN_OK"));
    m_cancel->setObjectName(QStringLiteral("BTN_CANCEL"));
    m_transfer->setObjectName(QStringLiteral("BTN_TRANSFER"));
    // Enter belongs to the card box: a reader ends its text with it.
    for (QPushButton *b : {m_ok, m_cancel, m_transfer}) {
        // Qt makes push buttons in a dialog auto-default, so without this the Enter that ends a
        // swipe could also press one of them.
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("卡    号：")), 0, 0);
    grid->addWidget(m_card, 0, 1, 1, 3);
    m_attribute = addLabel(grid, QStringLiteral("LABEL_KZSX"), 1, 0);
    m_discountLabel = addLabel(grid, QStringLiteral("LABEL_ZK"), 1, 2);
    m_issued = addLabel(grid, QStringLiteral("LABEL_QFRQ"), 2, 0);
    m_name = addLabel(grid, QStringLiteral("LABEL_XM"), 2, 2);
    m_balance = addLabel(grid, QStringLiteral("LABEL_KNYE"), 3, 0);
    m_typeName = addLabel(grid, QStringLiteral("LABEL_LB"), 3, 2);
    m_points = addLabel(grid, QStringLiteral("LABEL_KNJF"), 4, 0);
    m_spend = addLabel(grid, QStringLiteral("LABEL_XFZE"), 4, 2);
    grid->addWidget(new QLabel(QStringLiteral("取款金额：")), 5, 0);
    grid->addWidget(m_storedValue, 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("积分金额：")), 5, 2);
    grid->addWidget(m_pointsMoney, 5, 3);
    // Captions alone until a card is shown; showCard writes caption and value together, so a
    // change of wording has to be made there too.
    m_attribute->setText(QStringLiteral("卡种属性："));
    m_discountLabel->setText(QStringLiteral("折    扣："));
    m_issued->setText(QStringLiteral("签发日期："));
    m_name->setText(QStringLiteral("姓    名："));
    m_balance->setText(QStringLiteral("卡内余额："));
    m_typeName->setText(QStringLiteral("类    别："));
    m_points->setText(QStringLiteral("卡内积分："));
    m_spend->setText(QStringLiteral("消费总额："));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_closeOnSwipe);
    buttons->addStretch();
    buttons->addWidget(m_transfer);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Anything but "1", a missing setting included, leaves the box unticked. The handler below
    // listens to clicked, which setChecked does not emit, so loading the setting does not write it
    // back.
    m_closeOnSwipe->setChecked(GetRegValue(kCloseSetting, Session().PUB_Dlfs) == u"1");
    connect(m_closeOnSwipe, &QCheckBox::clicked, this, [](bool On) {
        try {
            WriteRegValue(kCloseSetting, Session().PUB_Dlfs, On ? QStringLiteral("1") : QStringLiteral("0"));
        } catch (const Exception &e) {
            ShowError(e.message());
        }
    });
    connect(m_card, &QLineEdit::returnPressed, this, &TFRM_LSJS_HYK::swiped);
    connect(m_ok, &QPushButton::clicked, this, &TFRM_LSJS_HYK::confirm);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_transfer, &QPushButton::clicked, this, &TFRM_LSJS_HYK::transfer);
}

TFRM_LSJS_HYK::~TFRM_LSJS_HYK() = default;

Decimal TFRM_LSJS_HYK::StoredValueToUse() const
{
    return fromBox(m_storedValue);
}

Decimal TFRM_LSJS_HYK::PointsMoneyToUse() const
{
    return fromBox(m_pointsMoney);
}

// Takes one of two ways. Without a check code the user needs the right to type numbers and the
// card must exist; with one, the card must exist and the code must match it. State and expiry are
// left to ShowCardInfo, which the caller runs next.
QString TFRM_LSJS_HYK::acceptedCardOf(const CardText &Read)
{
    if (!Read.hasCode) {
        if (!GET_HASQX(kRetailModule, kRightTypeCard))
            throw Exception(QStringLiteral("对不起，您没有手工输入会员卡的权限"));
        if (!LoadMemberCard(Read.number))
            throw Exception(QStringLiteral("卡号不存在!"));
        // A notice, not a refusal: the typed number is still accepted.
        ShowMessage(
            QStringLiteral("读取您会员卡的验证码失败，您可能是手工输入的会员卡号，也可能是老会员卡，请尽快升级"));
        return Read.number;
    }
    const std::optional<MemberCardRecord> card = LoadMemberCard(Read.number);
    if (!card)
        throw Exception(QStringLiteral("卡号不存在!"));
    // An empty stored code never matches: such a card was never written.
    if (!CardCheckCodeMatches(card->number, Read.code))
        throw Exception(QStringLiteral("对不起，您的会员卡验证码不正确。原因可能是这张会员卡没有升级或者会员卡是假的"));
    return Read.number;
}

void TFRM_LSJS_HYK::swiped()
{
    // Cleared before anything can fail, so that after a refused swipe the OK button does not
    // accept the card read before it.
    m_cardNo.clear();
    try {
        const CardText read = ParseCardText(m_card->text());
        if (read.hasCode)
            m_card->setText(read.number);
        const QString number = acceptedCardOf(read);
        ShowCardInfo(number);
        // Set only once ShowCardInfo has let the card through.
        m_cardNo = number;
    } catch (const Exception &e) {
        ShowError(e.message());
        return;
    }
    // With the option ticked the dialog closes at once, so the amounts returned are showCard's
    // presets: the whole balance of a stored-value card and no points money.
    if (m_closeOnSwipe->isChecked())
        accept();
}

void TFRM_LSJS_HYK::ShowCardInfo(const QString &Number)
{
    const std::optional<MemberCardRecord> card = LoadMemberCard(Number);
    if (!card)
        throw Exception(QStringLiteral("卡号不存在!"));
    // The bill's posting refuses the same cards with the same words.
    if (card->state == 2)
        throw Exception(QStringLiteral("对不起，您的会员卡已经作废"));
    // An expiry of 0 means none is set. The comparison is strict, so a card whose expiry equals
    // PUB_DATE() still passes.
    if (card->expires != 0 && card->expires < PUB_DATE())
        throw Exception(QStringLiteral("对不起，您的会员卡已经过期"));
    showCard(*card);
}

// Neither the check code nor the right to type is asked for here. Setting the text does not emit
// returnPressed, so no swipe follows, and m_cardNo is set last so that a refusal leaves it as it
// was.
void TFRM_LSJS_HYK::OpenWithCard(const QString &Number)
{
    ShowCardInfo(Number);
    m_card->setText(Number);
    m_cardNo = Number;
}

void TFRM_LSJS_HYK::showCard(const MemberCardRecord &Card)
{
    m_name->setText(QStringLiteral("姓    名：") + Card.name);
    m_issued->setText(QStringLiteral("签发日期：")
                      + (Card.issued != 0
                             ? DateTimeValue::toQDateTime(Card.issued).toString(QStringLiteral("yyyy-MM-dd"))
                             : QString()));
    m_points->setText(QStringLiteral("卡内积分：") + money(Card.points));
    m_cardAttribute = Card.typeAttribute;
    // A card of attribute 1 with nothing on it is useful only for its discount, so without a
    // scheme it is refused before the discount and the amount ranges are touched.
    if (Card.storedValue.isZero() && Card.typeAttribute == 1 && !Card.discountScheme)
        throw Exception(QStringLiteral("对不起，您这张处置卡内金额不足。请尽快充值"));
    m_typeName->setText(QStringLiteral("类    别：") + Card.typeName);

    const std::optional<Decimal> limit = Card.PointsMoneyLimit();
    // No limit, or one of zero or less, becomes 0, which also disables the box: a limit of 12.50
    // gives the range 0 to 12.50, while -3 gives 0 to 0.
    const Decimal pointsMax = limit && *limit > Decimal() ? limit->roundTo(2) : Decimal();
    m_pointsMoney->setRange(0, toBox(pointsMax));
    // Points money starts at 0 and has to be entered, unlike the stored value below, which starts
    // at the full balance.
    m_pointsMoney->setValue(0);
    m_pointsMoney->setEnabled(!pointsMax.isZero());
    m_pointsMoney->setToolTip(limit ? QStringLiteral("可消费积分金额为") + money(pointsMax) : QString());

    const std::optional<Decimal> discount = Card.DiscountFor(m_due, PUB_DATE());
    // -1 tells the caller that the card gives no discount for this amount and date.
    m_discount = discount ? *discount : Decimal::fromInt(-1);
    m_discountLabel->setText(QStringLiteral("折    扣：")
                             + (discount ? discount->toString() : QStringLiteral("不支持")));
    m_spend->setText(QStringLiteral("消费总额：") + money(Card.spendSoFar));

    if (Card.typeAttribute != 0) {
        m_attribute->setText(QStringLiteral("卡种属性：储值卡"));
        m_balance->setText(QStringLiteral("卡内余额：") + money(Card.storedValue));
        // A balance of 80.00 gives the range 0 to 80 with 80 preset; a negative balance is treated
        // as 0.
        const double balance = std::max(0.0, toBox(Card.storedValue));
        m_storedValue->setRange(0, balance);
        m_storedValue->setValue(balance);
        m_storedValue->setEnabled(true);
    } else {
        m_attribute->setText(QStringLiteral("卡种属性：折扣卡"));
        m_balance->setText(QStringLiteral("卡内余额：不支持"));
        // The range must reach down to -1 before the value is set, or it would be clamped to 0.
        // StoredValueToUse() then returns -1, the checkout's sign for no stored value chosen.
        m_storedValue->setRange(-1, 0);
        m_storedValue->setValue(-1);
        m_storedValue->setEnabled(false);
    }
}

// Tests the accepted card and not the text in the box: a number typed without Enter does not
// count.
void TFRM_LSJS_HYK::confirm()
{
    if (m_cardNo.isEmpty()) {
        ShowError(kCardRefused);
        return;
    }
    accept();
}

// Moves value from a second card onto the accepted one. Every check comes before
// TransferCardValue, and each refusal ends in the one catch below, so the dialog stays open.
void TFRM_LSJS_HYK::transfer()
{
    try {
        if (!GET_HASQX(kRetailModule, kRightTransfer))
            throw Exception(QStringLiteral("对不起，您没有会员卡转帐的权限"));
        if (m_cardNo.isEmpty())
            throw Exception(kCardRefused);
        if (m_cardAttribute != 1)
            throw Exception(QStringLiteral("您当前这张会员卡不是储值类型，不能支持转帐功能"));
        const std::optional<QString> text = Prompts().inputText(
            QStringLiteral("转帐"), QStringLiteral("请输入转出卡卡号（您可是使用读卡器或者手工输入卡号）"), QString(),
            false);
        if (!text)
            return;
        // The source card follows the same code and typing rules as a swiped one, but has its own
        // message when the number is unknown.
        const CardText read = ParseCardText(*text);
        if (!read.hasCode) {
            if (!GET_HASQX(kRetailModule, kRightTypeCard))
                throw Exception(QStringLiteral("对不起，您没有手工输入会员卡的权限"));
            ShowMessage(
                QStringLiteral("读取您会员卡的验证码失败，您可能是手工输入的会员卡号，也可能是老会员卡，请尽快升级"));
        }
        const std::optional<MemberCardRecord> source = LoadMemberCard(read.number);
        if (!source)
            throw Exception(QStringLiteral("您输入的转出卡号不存在!"));
        if (read.hasCode && !CardCheckCodeMatches(source->number, read.code))
            throw Exception(
                QStringLiteral("对不起，您的会员卡验证码不正确。原因可能是这张会员卡没有升级或者会员卡是假的"));
        if (source->typeAttribute != 1 || !source->typeFound)
            throw Exception(QStringLiteral("您输入的转出卡不是储值类型的"));
        if (source->storedValue <= Decimal())
            throw Exception(QStringLiteral("您转出卡内的金额不足"));
        // Offers the whole balance of the source card as the default.
        const std::optional<QString> typed = Prompts().inputText(
            QStringLiteral("转帐"), QStringLiteral("请输入转出卡金额"), money(source->storedValue), false);
        if (!typed)
            return;
        const std::optional<Decimal> amount = Decimal::fromString(typed->trimmed());
        if (!amount)
            throw Exception(QStringLiteral("您输入的转帐金额非法"));
        // With 50.00 on the source card, 50.00 passes, while 50.01 and 0 are refused.
        if (*amount > source->storedValue)
            throw Exception(QStringLiteral("您输入的转帐金额不能大于转出卡上的金额"));
        if (*amount <= Decimal())
            throw Exception(QStringLiteral("您输入的转帐金额不能小于等于0"));
        if (Prompts().question(QString(),
                               QStringLiteral("您是否将卡“") + source->number + QStringLiteral("”中的金额“")
                                   + amount->toString() + QStringLiteral("”转入到当前卡中？"),
                               QuestionButtons::YesNo, PromptAnswer::Yes, QuestionIcon::Information)
            != PromptAnswer::Yes)
            return;
        TransferCardValue(source->number, m_cardNo, *amount);
        // Loads the card again so that the new balance becomes the limit. This also resets both
        // amount boxes to their presets.
        ShowCardInfo(m_cardNo);
    } catch (const Exception &e) {
        ShowError(e.message());
    }
}

bool ShowMemberCardDialog(Decimal &StoredValue, Decimal &Discount, Decimal &PointsMoney, QString &CardNo, bool Editable,
                          Decimal Due)
{
    TFRM_LSJS_HYK dialog(Due, Discount);
    // The card comes before the amounts: it sets the ranges they have to fit and would overwrite
    // them with its presets.
    if (!CardNo.isEmpty())
        dialog.OpenWithCard(CardNo);
    dialog.CardBox()->setEnabled(Editable);
    // The checkout keeps -1 for "none chosen": only a chosen amount is shown.
    if (StoredValue > Decimal())
        dialog.StoredValueBox()->setValue(toBox(StoredValue));
    // An amount above the range is cut to it: 30.00 on a card that allows 20.00 shows as 20.00.
    if (PointsMoney > Decimal())
        dialog.PointsMoneyBox()->setValue(toBox(PointsMoney));
    // Cancelling drops the choices made here but does not take back a transfer already carried
    // out.
    if (dialog.exec() != QDialog::Accepted || dialog.CardNo().isEmpty())
        return false;
    CardNo = dialog.CardNo();
    StoredValue = dialog.StoredValueToUse();
    PointsMoney = dialog.PointsMoneyToUse();
    Discount = dialog.CardDiscount();
    return true;
}

} // namespace quendix
