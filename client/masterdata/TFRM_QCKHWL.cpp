/*
 * Asks for two opening money amounts in a small dialog whose fields each have a drop-down
 * calculator. EditCustOpeningBalance and EditKeshOpeningBalance differ only in their captions;
 * both go through editOpeningBalance, which fills a TFRM_QCKHWL and copies the amounts back on
 * acceptance. Each MoneyCalcEdit keeps its amount as the text of its line edit and passes it to a
 * CalculatorPopup on demand. The calculator works strictly from left to right, with the running
 * result in m_accumulator and the waiting operator in m_pending.
 */
#include "client/masterdata/TFRM_QCKHWL.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quendix {

namespace {

// Operators get words in their object names, while digits are appended as they are, so 7 becomes
// calc7.
QString keyName(QChar Key)
{
    switch (Key.unicode()) {
    case u'+': return QStringLiteral("calcPlus");
    case u'-': return QStringLiteral("calcMinus");
    case u'*': return QStringLiteral("calcTimes");
    case u'/': return QStringLiteral("calcDivide");
    case u'=': return QStringLiteral("calcEquals");
    case u'.': return QStringLiteral("calcPoint");
    case u'C': return QStringLiteral("calcClear");
    default: return QStringLiteral("calc") + Key;
    }
}

QString moneyText(Decimal Value)
{
    return QStringLiteral("￥") + Value.toString(2);
}

} // namespace

CalculatorPopup::CalculatorPopup(double Start, QWidget *parent)
    : QDialog(parent)
    , m_display(new QLineEdit(this))
{
    setObjectName(QStringLiteral("CalculatorPopup"));
    setWindowTitle(QStringLiteral("计算器"));
    m_display->setObjectName(QStringLiteral("calcDisplay"));
    m_display->setReadOnly(true);
    m_display->setAlignment(Qt::AlignRight);
    auto *keys = new QGridLayout;
    // Each character is at once the button's label, the source of its object name and the key
    // given to Press, so a key added here has to be handled there.
    const char *rows[] = {"789/", "456*", "123-", "0.=+"};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const QChar key = QChar::fromLatin1(rows[r][c]);
            auto *b = new QPushButton(QString(key), this);
            b->setObjectName(keyName(key));
            b->setAutoDefault(false);
            // Buttons that take no focus leave the keyboard to keyPressEvent.
            b->setFocusPolicy(Qt::NoFocus);
            connect(b, &QPushButton::clicked, this, [this, key] { Press(key); });
            keys->addWidget(b, r, c);
        }
    auto *clear = new QPushButton(QStringLiteral("C"), this);
    clear->setObjectName(keyName(u'C'));
    clear->setAutoDefault(false);
    clear->setFocusPolicy(Qt::NoFocus);
    connect(clear, &QPushButton::clicked, this, [this] { Press(u'C'); });
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("calcOk"));
    ok->setFocusPolicy(Qt::NoFocus);
    // A waiting operation is carried out before closing, because Value() reads the display: 5 + 3
    // followed by this button returns 8, not 3.
    connect(ok, &QPushButton::clicked, this, [this] {
        finish();
        accept();
    });
    keys->addWidget(clear, 4, 0, 1, 2);
    keys->addWidget(ok, 4, 2, 1, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_display);
    layout->addLayout(keys);
    display(Start);
}

CalculatorPopup::~CalculatorPopup() = default;

double CalculatorPopup::Value() const
{
    return m_display->text().toDouble();
}

// For instance 0.1 + 0.2 gives 0.30000000000000004 in binary, and the tail is dropped here.
void CalculatorPopup::display(double Value)
{
    // Figures beyond four places are noise of the binary arithmetic.
    m_display->setText(Decimal::fromDouble(Value).toString());
}

// Applies the waiting operator to the running result and the shown number, then shows the outcome.
// With no operator waiting, the shown number simply becomes the running result. There is no
// precedence: 2 + 3 * 4 = works out 5 at the '*' and ends at 20.
void CalculatorPopup::finish()
{
    const double shown = Value();
    switch (m_pending.unicode()) {
    case u'+': m_accumulator += shown; break;
    case u'-': m_accumulator -= shown; break;
    case u'*': m_accumulator *= shown; break;
    case u'/':
        // A division by nought leaves the dividend.
        if (shown != 0)
            m_accumulator /= shown;
        break;
    default: m_accumulator = shown;
    }
    // A result that overflowed to infinity or is not a number restarts from 0, so it cannot spoil
    // later steps.
    if (!std::isfinite(m_accumulator))
        m_accumulator = 0;
    m_pending = QChar();
    display(m_accumulator);
}

// Digits and the point build up the display, C resets everything, and an operator or '=' settles
// what came before. m_typing tells whether the display holds a number being typed or a result that
// the next digit replaces.
void CalculatorPopup::Press(QChar Key)
{
    if (Key.isDigit() || Key == u'.') {
        QString text = m_typing ? m_display->text() : QString();
        // A second point in the same number is ignored.
        if (Key == u'.' && text.contains(u'.'))
            return;
        // Avoids leading zeros: 0 then 5 gives 5, but 0 then a point gives "0.". A point typed
        // first also becomes "0.".
        if (text == u"0" && Key != u'.')
            text.clear();
        text += Key;
        if (text.startsWith(u'.'))
            text.prepend(u'0');
        m_display->setText(text);
        m_typing = true;
        return;
    }
    if (Key == u'C') {
        m_accumulator = 0;
        m_pending = QChar();
        m_typing = false;
        display(0);
        return;
    }
    // An operator pressed straight after another only replaces it: 5 + * 3 = gives 15. Calling
    // finish there would add the displayed 5 to itself. With nothing waiting, as after '=', finish
    // takes the shown result as the new starting value.
    if (m_typing || m_pending.isNull())
        finish();
    m_typing = false;
    if (Key != u'=')
        m_pending = Key;
}

void CalculatorPopup::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    // Enter is taken here, ahead of QDialog's own handling, so that the waiting operation is
    // finished before the popup is accepted.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        finish();
        accept();
        return;
    }
    if (text.size() == 1 && QStringLiteral("0123456789.+-*/=cC").contains(text[0])) {
        // The upper-casing is for c, since Press knows only the capital C.
        Press(text[0].toUpper());
        return;
    }
    QDialog::keyPressEvent(event);
}

MoneyCalcEdit::MoneyCalcEdit(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_drop(new QToolButton(this))
{
    m_edit->setAlignment(Qt::AlignRight);
    // Every part of the pattern is optional, so an empty field or a lone minus sign is accepted
    // while typing; Value() copes with such text.
    m_edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("￥?-?[0-9]*\\.?[0-9]{0,4}")), m_edit));
    m_edit->installEventFilter(this);
    m_drop->setText(QStringLiteral("▼"));
    m_drop->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_drop);
    connect(m_drop, &QToolButton::clicked, this, &MoneyCalcEdit::OpenCalculator);
    SetValue(Decimal());
}

MoneyCalcEdit::~MoneyCalcEdit() = default;

// The text is the amount's only store, so this is right even before the field loses focus. Empty
// or unreadable text counts as zero.
Decimal MoneyCalcEdit::Value() const
{
    QString text = m_edit->text().trimmed();
    text.remove(u'￥');
    return Decimal::fromString(text).value_or(Decimal());
}

void MoneyCalcEdit::SetValue(Decimal Value)
{
    m_edit->setText(moneyText(Value));
}

// Starts from the amount in the field. Cancelling the calculator leaves the field as it was, and
// either way the focus returns to it.
void MoneyCalcEdit::OpenCalculator()
{
    CalculatorPopup calculator(Value().toDouble(), this);
    if (calculator.exec() == QDialog::Accepted)
        SetValue(Decimal::fromDouble(calculator.Value()));
    m_edit->setFocus();
}

// F2 is consumed, so the line edit does not see it. Leaving the field rewrites the text in money
// form, which puts back a ￥ the user left out, and the event then goes on to the line edit, which
// needs it too.
bool MoneyCalcEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F2) {
        OpenCalculator();
        return true;
    }
    if (watched == m_edit && event->type() == QEvent::FocusOut)
        SetValue(Value());
    return QWidget::eventFilter(watched, event);
}

TFRM_QCKHWL::TFRM_QCKHWL(const QString &Caption, const QString &FirstLabel, const QString &SecondLabel, QWidget *parent)
    : QDialog(parent)
    , m_first(new MoneyCalcEdit(this))
    , m_second(new MoneyCalcEdit(this))
{
    setObjectName(QStringLiteral("TFRM_QCKHWL"));
    setWindowTitle(Caption);
    m_first->setObjectName(QStringLiteral("QOV_Edit1"));
    m_second->setObjectName(QStringLiteral("QOV_Edit2"));
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(FirstLabel, this), 0, 0);
    grid->addWidget(m_first, 0, 1);
    grid->addWidget(new QLabel(SecondLabel, this), 1, 0);
    grid->addWidget(m_second, 1, 1);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("确认"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("btOk"));
    cancel->setObjectName(QStringLiteral("btCancel"));
    // Makes Enter in either field confirm the dialog.
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

TFRM_QCKHWL::~TFRM_QCKHWL() = default;

namespace {

// First and Second carry the starting amounts in and the result out. On cancel they are left
// untouched and the answer is false, so a caller can skip saving.
bool editOpeningBalance(const QString &Caption, const QString &FirstLabel, const QString &SecondLabel, Decimal &First,
                        Decimal &Second)
{
    TFRM_QCKHWL dialog(Caption, FirstLabel, SecondLabel);
    dialog.First()->SetValue(First);
    dialog.Second()->SetValue(Second);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    First = dialog.First()->Value();
    Second = dialog.Second()->Value();
    return true;
}

} // namespace

// First is the opening receivable and Second the invoices still to be issued; the order must match
// the two labels.
bool EditCustOpeningBalance(Decimal &First, Decimal &Second)
{
    return editOpeningBalance(QStringLiteral("期初客户往来数据"), QStringLiteral("期初应收金额："),
                              QStringLiteral("期初应开发票："), First, Second);
}

// Here First is the opening payable and Second the invoices still to be received.
bool EditKeshOpeningBalance(Decimal &First, Decimal &Second)
{
    return editOpeningBalance(QStringLiteral("期初客商往来数据"), QStringLiteral("期初应付金额："),
                              QStringLiteral("期初应收发票："), First, Second);
}

} // namespace quendix
