/*
 * Edits one style's prices per level in a modal dialog. A grid editor holds the rows, a binder
 * ties the price boxes to the current row, and an observer on the same dataset works out the rate
 * boxes from it. Typing a rate goes the other way: it becomes a price in the row, and the price
 * box is refreshed from there. The flag m_writing keeps the two directions from answering each
 * other. The rows have to be loaded after construction, since the boxes can be bound only once the
 * dataset has fields.
 */
#include "client/masterdata/TFRM_CARGOPRC.h"

#include "client/core/SessionValues.h"
#include "client/masterdata/KeyedRowsEditor.h"
#include "client/shell/PriceRoutines.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/NumberValidator.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quendix {

namespace {

// Feeds both the grid's pick list and the rule that checks the level, so the two accept the same
// names.
QStringList levelNames()
{
    QStringList names;
    for (QStringView name : LevelNameTable)
        names << name.toString();
    return names;
}

// Describes the grid to the editor: columns, keys, defaults for a new row and the rules that may
// refuse one. Without Costs the purchase column is left out, yet a new row still gets its JHDJ1
// value.
KeyedRowsConfig groupPriceConfig(const QString &Style, bool Costs)
{
    KeyedRowsConfig c;
    c.table = QStringLiteral("GROUP_PRICE");
    KeyedColumn level;
    level.field = QStringLiteral("GROUP_NAME");
    level.title = QStringLiteral("组");
    level.pickList = levelNames();
    c.columns.push_back(level);
    const QString format = Session().PUB_PriceDisplayFormat;
    if (Costs) {
        KeyedColumn purchase;
        purchase.field = QStringLiteral("JHDJ1");
        purchase.title = QStringLiteral("进货单价");
        purchase.displayFormat = format;
        c.columns.push_back(purchase);
    }
    KeyedColumn wholesale;
    wholesale.field = QStringLiteral("XSDJ1");
    wholesale.title = QStringLiteral("销售单价");
    wholesale.displayFormat = format;
    c.columns.push_back(wholesale);
    c.keyFields = QStringList{QStringLiteral("GROUP_NAME")};
    c.duplicateFields = QStringList{QStringLiteral("ID"), QStringLiteral("GROUP_NAME")};
    c.duplicateMessage = QStringLiteral("组重复!");
    c.askBeforeDelete = false;
    // Style is captured by value because the editor keeps this function after groupPriceConfig has
    // returned. A new row starts at the first level, so the user has to pick another level if that
    // one is already taken.
    c.onNewRecord = [Style](KeyedRowsEditor &, ClientDataSet &ds) {
        ds.FieldByName(u"ID").SetAsString(Style);
        ds.FieldByName(u"GROUP_NAME").SetAsString(QStringLiteral("一级"));
        // The elements come in the order of the field list, so 0, 1 and 2 below must change
        // together with it.
        const Variant prices = GET_YDJ(Session().PUB_CORPNO, QStringLiteral("JHDJ1;XSDJ1;LSDJ1"), Style);
        ds.FieldByName(u"JHDJ1").SetAsDecimal(prices.array().element(0).toDecimal());
        ds.FieldByName(u"XSDJ1").SetAsDecimal(prices.array().element(1).toDecimal());
        ds.FieldByName(u"LSDJ1").SetAsDecimal(prices.array().element(2).toDecimal());
    };
    c.rules.push_back(KeyedRowsEditor::DuplicateRule());
    c.rules.push_back([](KeyedRowsEditor &, ClientDataSet &ds) {
        const QString name = ds.FieldByName(u"GROUP_NAME").AsString();
        if (name.trimmed().isEmpty())
            throw Exception(QStringLiteral("组不能为空!"));
        // The comparison is exact and untrimmed: a level name with a space in front passes the
        // empty test above but is refused here.
        if (!levelNames().contains(name))
            throw Exception(QStringLiteral("组不能修改，请在下拉框内选择!"));
    });
    return c;
}

// Gives a price as a percentage of the retail price with two decimals: 80 against 200 gives
// "40.00". A retail price of zero gives "0" instead of a division by zero.
QString rateText(const QString &Price, const QString &Retail)
{
    const double retail = StrToFloatZero(Retail);
    if (retail == 0)
        return QStringLiteral("0");
    return QString::number(StrToFloatZero(Price) / retail * 100, 'f', 2);
}

} // namespace

// The initializers run in the order the members are declared in the header: m_costs has to come
// before m_editor, whose configuration reads it, and m_editor before m_binder, which takes its
// dataset.
TFRM_CARGOPRC::TFRM_CARGOPRC(const QString &StyleCode, QWidget *parent)
    : QDialog(parent)
    , m_style(StyleCode)
    , m_costs(GET_HASQX(-1, 1))
    , m_editor(new KeyedRowsEditor(groupPriceConfig(StyleCode, m_costs), this))
    , m_binder(new FieldBinder(m_editor->DataSet(), this))
    , m_purchase(new QLineEdit(this))
    , m_purchaseRate(new QLineEdit(this))
    , m_wholesale(new QLineEdit(this))
    , m_wholesaleRate(new QLineEdit(this))
    , m_retail(new QLineEdit(this))
{
    setObjectName(QStringLiteral("TFRM_CARGOPRC"));
    setProperty("Tag", 142);
    setWindowTitle(QStringLiteral("商品级别价格设置[") + StyleCode + u']');
    m_purchase->setObjectName(QStringLiteral("JHDJ1"));
    m_purchaseRate->setObjectName(QStringLiteral("JHZK"));
    m_wholesale->setObjectName(QStringLiteral("XSDJ1"));
    m_wholesaleRate->setObjectName(QStringLiteral("XSZK"));
    m_retail->setObjectName(QStringLiteral("LSDJ1"));
    for (QLineEdit *rate : {m_purchaseRate, m_wholesaleRate})
        SetNumberBox(rate);

    auto *boxes = new QFormLayout;
    auto *purchaseRow = new QHBoxLayout;
    purchaseRow->addWidget(m_purchase);
    purchaseRow->addWidget(new QLabel(QStringLiteral("折扣"), this));
    purchaseRow->addWidget(m_purchaseRate);
    boxes->addRow(QStringLiteral("进货预定价:"), purchaseRow);
    auto *wholesaleRow = new QHBoxLayout;
    wholesaleRow->addWidget(m_wholesale);
    wholesaleRow->addWidget(new QLabel(QStringLiteral("折扣"), this));
    wholesaleRow->addWidget(m_wholesaleRate);
    boxes->addRow(QStringLiteral("销售预定价:"), wholesaleRow);
    // The retail box is bound like the others but not shown; the rates read LSDJ1 from the
    // dataset, not from this box.
    m_retail->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_editor, 1);
    layout->addLayout(boxes);
    resize(420, 420);

    // The signal textEdited comes from the user's typing, not from setText, so rates written by
    // showRates do not come back as edits.
    if (m_costs) {
        connect(m_purchaseRate, &QLineEdit::textEdited, this,
                [this] { rateEdited(m_purchaseRate, QStringLiteral("JHDJ1")); });
    } else {
        // Without the cost right these boxes keep this notice: LoadRows does not bind the purchase
        // box and showRates does not write its rate.
        for (QLineEdit *e : {m_purchase, m_purchaseRate}) {
            e->setText(QStringLiteral("无权限"));
            e->setEnabled(false);
        }
    }
    connect(m_wholesaleRate, &QLineEdit::textEdited, this,
            [this] { rateEdited(m_wholesaleRate, QStringLiteral("XSDJ1")); });
    connect(m_binder, &FieldBinder::editFailed, this, [](const QString &Message) { ShowError(Message); });
    // The kind of notice is ignored: whatever happens in the dataset, the rates are worked out
    // afresh from the current row.
    m_observer = m_editor->DataSet().AddObserver([this](ClientDataSet::Notice, int) { showRates(); });
    connect(m_editor, &KeyedRowsEditor::exitRequested, this, &QDialog::reject);
}

// The observer has captured this form, and the editor is a child that the base class deletes only
// after this body has run, so the observer must be removed here.
TFRM_CARGOPRC::~TFRM_CARGOPRC()
{
    // The bindings watch the editor's dataset: they go before it does.
    m_editor->DataSet().RemoveObserver(m_observer);
    delete m_binder;
}

// May be called again to reload: the query runs each time, while m_bound keeps the boxes from
// being bound twice.
void TFRM_CARGOPRC::LoadRows()
{
    m_editor->Open(QStringLiteral("SELECT * FROM GROUP_PRICE WHERE ID=") + QuoteSqlString(m_style));
    if (!m_bound) {
        // The boxes are bound once the rows have their fields.
        if (m_costs)
            m_binder->bind(m_purchase, QStringLiteral("JHDJ1"));
        m_binder->bind(m_wholesale, QStringLiteral("XSDJ1"));
        m_binder->bind(m_retail, QStringLiteral("LSDJ1"));
        m_bound = true;
    }
    m_binder->refresh();
    showRates();
}

// Blanks the rates when the dataset is closed or empty. While rateEdited writes to the row it
// returns at once; otherwise a typed "4" could turn into "4.00" under the cursor.
void TFRM_CARGOPRC::showRates()
{
    if (m_writing)
        return;
    ClientDataSet &ds = m_editor->DataSet();
    const bool row = ds.Active() && !ds.IsEmpty();
    const QString retail = row ? ds.FieldByName(u"LSDJ1").AsString() : QString();
    m_writing = true;
    if (m_costs)
        m_purchaseRate->setText(row ? rateText(ds.FieldByName(u"JHDJ1").AsString(), retail) : QString());
    m_wholesaleRate->setText(row ? rateText(ds.FieldByName(u"XSDJ1").AsString(), retail) : QString());
    m_writing = false;
}

// Turns a typed rate into a price of the current row: with a retail price of 200, a rate of 45
// stores 200 * 45 / 100 = 90 in PriceField. The retail price itself stays as it is.
void TFRM_CARGOPRC::rateEdited(QLineEdit *Rate, const QString &PriceField)
{
    if (m_writing)
        return;
    // The box being typed in keeps its text while the row reacts.
    m_writing = true;
    // The row must be in edit state before a field is set. If the editor refuses, m_writing has to
    // be released, or both rate methods would stay blocked.
    if (!m_editor->EditCurrent()) {
        m_writing = false;
        return;
    }
    ClientDataSet &ds = m_editor->DataSet();
    const double retail = ds.FieldByName(u"LSDJ1").AsDecimal().toDouble();
    try {
        ds.FieldByName(PriceField).SetAsDecimal(Decimal::fromDouble(retail * StrToFloatZero(Rate->text()) / 100));
    } catch (const Exception &) {
        // When the conversion or the assignment throws, the price falls back to a default Decimal,
        // so the exception does not leave the slot.
        ds.FieldByName(PriceField).SetAsDecimal(Decimal());
    }
    m_writing = false;
    // Shows the new price in its box. The other rate needs no update, as neither its price nor the
    // retail price has changed.
    m_binder->refresh();
}

// The right is checked before the form exists, so a refusal runs no query. The form does not
// repeat this check; it only looks up the separate cost right for itself.
void EditGroupPrices(const QString &StyleCode)
{
    // The style master's price-levels right: the window has no module of its own.
    if (!GET_HASQX(262, 7))
        throw Exception(QStringLiteral("对不起，您没有商品级别价设定权限"));
    TFRM_CARGOPRC form(StyleCode);
    form.LoadRows();
    form.exec();
}

} // namespace quendix
