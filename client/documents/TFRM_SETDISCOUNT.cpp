/*
 * Changes the prices of document lines by a rule the user puts together in a small dialog: a base
 * figure, an operator and a value. SetLineDiscount() reads off the grid whether the lines carry a
 * discount, runs the dialog and sends the current line or all of them through repriceCurrent().
 * That one gathers the preset prices, lets NewPrice() work out the price and has the window or the
 * caller's rules bring the other fields of the line in step, with one Edit and Post per line. A
 * global flag is up while the lines change.
 */
#include "client/documents/TFRM_SETDISCOUNT.h"

#include "client/core/SessionValues.h"
#include "client/documents/DocumentWindow.h"
#include "client/documents/LineArithmetic.h"
#include "client/shell/GoodsScanning.h"
#include "client/shell/PriceRoutines.h"
#include "client/widgets/DialogButtons.h"
#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"
#include "foundation/TextRoutines.h"

#include <QAbstractProxyModel>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include <optional>

namespace quendix {

namespace LineDiscount {

namespace {

Decimal apply(QChar op, Decimal base, Decimal value)
{
    if (op == u'+')
        return base + value;
    if (op == u'-')
        return base - value;
    if (op == u'*')
        return base * value;
    // What is not +, - or * counts as division, and a division by 0 gives 0 instead of failing.
    return value.isZero() ? Decimal() : base / value;
}

// A preset price as a rate of the retail one; 0 without a retail price.
Decimal rateOf(Decimal price, Decimal retail)
{
    return retail.isZero() ? Decimal() : LineArithmetic::DiscountFromPrice(price, retail);
}

} // namespace

// Bases 0 to 3 put the operator on a price: wholesale 50, "*" and 0.9 give 45. Bases 4 and 5 turn
// the preset price into a rate of the retail one, put the operator on that rate and go back to a
// price; the default case does so with the line's own discount, and all three need the retail
// price.
Decimal NewPrice(int Base, QChar Operator, Decimal Value, Decimal Price, Decimal Discount, const PresetPrices &Preset)
{
    using LineArithmetic::PriceFromDiscount;
    Decimal price;
    switch (Base) {
    case 0: price = apply(Operator, Preset.purchase, Value); break;
    case 1: price = apply(Operator, Preset.wholesale, Value); break;
    case 2: price = apply(Operator, Preset.retail, Value); break;
    case 3: price = apply(Operator, Price, Value); break;
    case 4:
        price = PriceFromDiscount(apply(Operator, rateOf(Preset.purchase, Preset.retail), Value), Preset.retail);
        break;
    case 5:
        price = PriceFromDiscount(apply(Operator, rateOf(Preset.wholesale, Preset.retail), Value), Preset.retail);
        break;
    default: price = PriceFromDiscount(apply(Operator, Discount, Value), Preset.retail); break;
    }
    // Wholesale 50 minus 60 would be -10 and becomes 0.
    return price < Decimal() ? Decimal() : price;
}

} // namespace LineDiscount

TFRM_SETDISCOUNT::TFRM_SETDISCOUNT(bool WithDiscount, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TFRM_SETDISCOUNT"));
    setWindowTitle(QStringLiteral("折扣设置"));
    auto *form = new QFormLayout;
    m_base = new QComboBox(this);
    m_base->setObjectName(QStringLiteral("ComboBox1"));
    const QStringList bases = {QStringLiteral("进货预定价"), QStringLiteral("销售预定价"), QStringLiteral("零售预定价"),
                               QStringLiteral("当前单价"),   QStringLiteral("进货折扣"),   QStringLiteral("销售折扣"),
                               QStringLiteral("当前折扣")};
    // The code kept with each item is the case number in NewPrice(), so the order of the captions
    // must match it. Without a discount column the three bases on rates are not offered.
    for (int code = 0; code < (WithDiscount ? 7 : 4); ++code)
        m_base->addItem(bases.at(code), code);
    m_base->setCurrentIndex(2);
    form->addRow(QStringLiteral("基准"), m_base);
    m_operator = new QComboBox(this);
    m_operator->setObjectName(QStringLiteral("ComboBox2"));
    m_operator->addItem(QStringLiteral("减"), QStringLiteral("-"));
    m_operator->addItem(QStringLiteral("乘"), QStringLiteral("*"));
    m_operator->addItem(QStringLiteral("除"), QStringLiteral("/"));
    m_operator->addItem(QStringLiteral("加"), QStringLiteral("+"));
    m_operator->setCurrentIndex(1);
    form->addRow(QStringLiteral("运算"), m_operator);
    m_edit = new QLineEdit(QStringLiteral("0"), this);
    m_edit->setObjectName(QStringLiteral("Edit1"));
    m_edit->installEventFilter(this);
    form->addRow(QStringLiteral("数值"), m_edit);

    auto *scope = new QGroupBox(QStringLiteral("修改方式"), this);
    scope->setObjectName(QStringLiteral("RadioGroup1"));
    auto *all = new QRadioButton(QStringLiteral("所有记录"), scope);
    all->setObjectName(QStringLiteral("RadioAll"));
    all->setChecked(true);
    m_current = new QRadioButton(QStringLiteral("当前记录"), scope);
    m_current->setObjectName(QStringLiteral("RadioCurrent"));
    auto *scopeLayout = new QVBoxLayout(scope);
    scopeLayout->addWidget(all);
    scopeLayout->addWidget(m_current);

    const ConfirmButtons buttons =
        MakeConfirmButtons(*this, QStringLiteral("OkButton"), QStringLiteral("CancelButton"));
    buttons.ok->setDefault(true);
    connect(buttons.ok, &QPushButton::clicked, this, &TFRM_SETDISCOUNT::confirm);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(scope);
    layout->addLayout(buttons.row);
    m_edit->setFocus();
    m_edit->selectAll();
}

TFRM_SETDISCOUNT::~TFRM_SETDISCOUNT() = default;

int TFRM_SETDISCOUNT::Base() const
{
    return m_base->currentData().toInt();
}

QChar TFRM_SETDISCOUNT::Operator() const
{
    return m_operator->currentData().toString().at(0);
}

bool TFRM_SETDISCOUNT::CurrentOnly() const
{
    return m_current->isChecked();
}

// Swallows a typed character that the filter turns into a null one. Keys such as Backspace and the
// arrows pass, their text being empty or not printable; pasted text does not come through here
// character by character, so confirm() still has to check the number.
bool TFRM_SETDISCOUNT::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == m_edit && Event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(Event)->text();
        if (text.size() == 1 && text.at(0).isPrint() && FilterKeyByKind(text.at(0), 1).isNull())
            return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TFRM_SETDISCOUNT::confirm()
{
    // Read once, before any line changes, so a bad value reprices nothing.
    const std::optional<Decimal> v = Decimal::fromString(m_edit->text().trimmed());
    if (!v) {
        Prompts().message(MessageKind::Error, QString(), QStringLiteral("您输入的数值不合法"));
        m_edit->setFocus();
        return;
    }
    m_value = *v;
    accept();
}

namespace {

// The dataset field shown in each column of the grid, through its proxies.
QStringList columnFields(QTableView *grid, ClientDataSet &lines)
{
    QStringList names;
    QAbstractItemModel *model = grid->model();
    // A document window's grid names the field of each of its columns.
    if (model->headerData(0, Qt::Horizontal, Qt::UserRole).isValid()) {
        // Hidden columns are left out, so a field counts only if the user can see it.
        for (int c = 0; c < model->columnCount(); ++c)
            if (!grid->isColumnHidden(c))
                names << model->headerData(c, Qt::Horizontal, Qt::UserRole).toString();
        return names;
    }
    // The grid's column numbers are then used on the innermost model as they are, so the proxies
    // must keep the columns in place.
    while (auto *proxy = qobject_cast<QAbstractProxyModel *>(model))
        model = proxy->sourceModel();
    auto *source = qobject_cast<DataSetModel *>(model);
    if (!source)
        return names;
    for (int c = 0; c < source->columnCount(); ++c) {
        const int f = source->fieldOfColumn(c);
        if (f >= 0 && !grid->isColumnHidden(c))
            names << lines.FieldDefs()[static_cast<size_t>(f)].name.toUpper();
    }
    return names;
}

DocumentWindow *windowOf(QWidget *w)
{
    for (; w; w = w->parentWidget())
        if (auto *d = dynamic_cast<DocumentWindow *>(w))
            return d;
    return nullptr;
}

// The destructor lowers the flag on an exception too. It sets false and not an earlier value, so
// two of these must not overlap.
struct DiscountBulkChange {
    DiscountBulkChange() { BulkChangeFlag = true; }
    ~DiscountBulkChange() { BulkChangeFlag = false; }
    Q_DISABLE_COPY_MOVE(DiscountBulkChange)
};

// Works on the line under the cursor. PRICE is set before the dependent fields are recomputed, and
// a failure cancels this line's edit and goes on to the caller; lines posted before it keep their
// new price.
void repriceCurrent(ClientDataSet &lines, DocumentWindow *window, const TFRM_SETDISCOUNT &dlg, bool withDiscount,
                    const std::function<void(const QString &)> &rules)
{
    lines.Edit();
    try {
        LineDiscount::PresetPrices preset;
        // Base 3 works on the line's current price alone and needs no lookup.
        if (dlg.Base() != 3) {
            const Variant p =
                GET_YDJ(Session().PUB_CORPNO, QStringLiteral("JHDJ1;XSDJ1;LSDJ1"), lines.FieldByName(u"ID").AsString());
            auto at = [&](int i) {
                const Variant e = p.array().element(i);
                return e.isNullOrEmpty() ? Decimal() : e.toDecimal();
            };
            // The order follows the field list of the lookup: purchase, wholesale, retail. An
            // empty element counts as 0.
            preset = {at(0), at(1), at(2)};
        }
        const Decimal discount = withDiscount ? lines.FieldByName(u"DISCOUNT").AsDecimal() : Decimal();
        lines.FieldByName(u"PRICE").SetAsDecimal(LineDiscount::NewPrice(
            dlg.Base(), dlg.Operator(), dlg.Value(), lines.FieldByName(u"PRICE").AsDecimal(), discount, preset));
        if (window)
            window->RecalcLineFields(QStringLiteral("PRICE"));
        else if (rules)
            rules(QStringLiteral("PRICE"));
        lines.Post();
    } catch (...) {
        lines.Cancel();
        throw;
    }
}

} // namespace

void SetLineDiscount(QTableView *Grid, ClientDataSet &Lines, const std::function<void(const QString &)> &LineRules)
{
    if (!Grid || Grid->selectionBehavior() == QAbstractItemView::SelectRows)
        return;
    const QStringList fields = columnFields(Grid, Lines);
    // The preset prices are looked up by ID, so without that column showing nothing is done.
    if (!fields.contains(QStringLiteral("ID")))
        return;
    const bool withDiscount = fields.contains(QStringLiteral("DISCOUNT"));
    TFRM_SETDISCOUNT dlg(withDiscount, Grid->window());
    if (dlg.exec() != QDialog::Accepted || Lines.RecordCount() == 0)
        return;
    DocumentWindow *window = windowOf(Grid);
    // Raised only after the dialog has closed, and lowered on leaving the function.
    DiscountBulkChange bulk;
    if (dlg.CurrentOnly()) {
        repriceCurrent(Lines, window, dlg, withDiscount, LineRules);
        return;
    }
    for (Lines.First(); !Lines.Eof(); Lines.Next())
        repriceCurrent(Lines, window, dlg, withDiscount, LineRules);
}

} // namespace quendix
