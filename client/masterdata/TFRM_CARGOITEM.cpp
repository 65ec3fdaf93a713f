/*
 * Shows one goods item as a card and lets a permitted user change a few of its attributes and its
 * prices per company. LoadGoods() fills the boxes from one CARGO row, and PrepareCompanies()
 * selects a company and reads its prices for the ID shown, so the goods should be loaded first.
 * Prices and discount rates keep each other up to date, with m_updating stopping the change
 * signals from answering one another. Save() checks all input, writes both tables in one
 * transaction, and then brings the caller's list up to date.
 */
#include "client/masterdata/TFRM_CARGOITEM.h"

#include "client/core/ClientClock.h"
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/TFRM_YPDM.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/PinyinInitials.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/NumberValidator.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TSELECT_ID_FRM.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace quendix {

namespace {

// The numbers are not interchangeable: the first tags the card and its edit log entries, the
// second is asked for rights, and the third is used for the log entry of a save.
constexpr int CardModule = 171;
constexpr int StyleRightsModule = 262;
constexpr int SaveLogModule = 64;

// The attribute boxes in the order of the goods row, with their captions.
struct Attribute {
    const char16_t *field;
    const char *caption;
};
// The field name is also the box's object name and its key in m_texts, which LoadGoods() and
// Save() match against the column names. The order of the table sets both the grid places and the
// order for the arrow keys.
const Attribute kAttributes[] = {
    {u"ID", "服装编号:"},       {u"NAME", "品    名:"},      {u"CARGOTYPE", "成    分:"}, {u"UNITTAX", "转换率:"},
    {u"UPLIMIT", "库存上限："}, {u"LOWLIMIT", "库存下限："}, {u"BARCODE", "商品条码:"},   {u"JXSL", "进项税率:"},
    {u"XXSL", "销项税率:"},     {u"SPBS", "标    准："},     {u"BB", "商    标:"},        {u"ATTR9", "成品编号:"},
    {u"ATTR13", "里    料:"},   {u"ATTR21", "品    牌:"},
};

// Columns written as whole numbers of their text.
bool integerColumn(const QString &Field)
{
    // Case is ignored because Save() passes column names as the dataset spells them.
    static const QStringList names{QStringLiteral("UNITTAX"), QStringLiteral("XXSL"), QStringLiteral("JXSL"),
                                   QStringLiteral("LOWLIMIT"), QStringLiteral("UPLIMIT")};
    return names.contains(Field, Qt::CaseInsensitive);
}

QString dateText(const Variant &Value)
{
    // A missing date shows as an empty box.
    if (Value.isNullOrEmpty())
        return QString();
    return DateTimeValue::toQDateTime(Value.toDateValue()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString numberText(double Value)
{
    // Fifteen significant digits hide the binary rounding of a double, so 0.1 + 0.2 shows as 0.3,
    // and no trailing zeros are added.
    return QString::number(Value, 'g', 15);
}

void setBoxEnabled(QLineEdit *Box, bool On)
{
    Box->setEnabled(On);
}

// The unit list is read when it first drops down, keeping the unit shown.
class UnitComboBox final : public QComboBox
{
public:
    explicit UnitComboBox(QWidget *parent)
        : QComboBox(parent)
    {
    }
    // LoadGoods() clears the list, so it is read again at the first drop-down after each load.
    // After a failed read it stays empty and the next drop-down tries once more.
    void FillWhenEmpty()
    {
        if (count() > 0)
            return;
        // Adding items to an empty combo box selects the first one, which would replace the goods'
        // unit by whatever unit heads the list.
        const QString shown = currentText();
        QStringList units;
        try {
            GETVALUE_LIST(QStringLiteral("CARGO_MB"), QStringLiteral("MB_NAME"), QStringLiteral("WHERE MB_TYPE=86"),
                          units);
        } catch (const Exception &e) {
            ShowApplicationException(e);
            return;
        }
        addItems(units);
        // A unit missing from the list gives index -1, which clears the text; setting the text
        // afterwards brings the unit back.
        setCurrentIndex(findText(shown));
        setEditText(shown);
    }
    void showPopup() override
    {
        FillWhenEmpty();
        QComboBox::showPopup();
    }
};

} // namespace

// Builds the attribute, history and price groups, then connects their signals, and ends in browse
// mode. Object names are set as each widget is placed because the captions, the event filter and
// the field lookups depend on them.
TFRM_CARGOITEM::TFRM_CARGOITEM(const TCustomQovFormClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_unit(new UnitComboBox(this))
    , m_category(new QLineEdit(this))
    , m_editDate(new QLineEdit(this))
    , m_editUser(new QLineEdit(this))
    , m_createUser(new QLineEdit(this))
    , m_createDateBox(new QLineEdit(this))
    , m_barcodeUnique(new QCheckBox(QStringLiteral("条码重复"), this))
    , m_extraCodes(new QPushButton(QStringLiteral("..."), this))
    , m_corps(new QComboBox(this))
    , m_purchase(new QLineEdit(this))
    , m_wholesale(new QLineEdit(this))
    , m_tag(new QLineEdit(this))
    , m_wholesaleRate(new QLineEdit(QStringLiteral("1"), this))
    , m_purchaseRate(new QLineEdit(this))
    , m_edit(new QPushButton(QStringLiteral("&E编辑"), this))
    , m_save(new QPushButton(QStringLiteral("关闭"), this))
{
    setObjectName(QStringLiteral("TFRM_CARGOITEM"));
    setWindowTitle(QStringLiteral("服装详细资料"));
    SetTag(CardModule);

    auto *attributes = new QGroupBox(this);
    attributes->setObjectName(QStringLiteral("AttributePanel"));
    auto *grid = new QGridLayout(attributes);
    int row = 0;
    const auto place = [&](const QString &Caption, QWidget *W) {
        W->setParent(attributes);
        auto *label = new QLabel(Caption, attributes);
        label->setObjectName(QStringLiteral("lb") + W->objectName());
        // The goods ID's and the barcode's captions are not marked.
        if (W->objectName() != QStringLiteral("ID")
            && W->findChild<QLineEdit *>(QStringLiteral("BARCODE")) == nullptr) {
            // The event filter sees clicks on these labels and puts a star before the caption or
            // takes it away.
            label->installEventFilter(this);
            m_captions.push_back(label);
        }
        grid->addWidget(label, row / 2, (row % 2) * 2);
        grid->addWidget(W, row / 2, (row % 2) * 2 + 1);
        ++row;
    };
    for (const Attribute &a : kAttributes) {
        const QString field = QString::fromUtf16(a.field);
        QLineEdit *box = addText(field);
        // Added ahead of the unit and category boxes, which follow it in the arrow-key order; the
        // branch at the end of the loop therefore leaves this field out.
        if (field == QStringLiteral("UNITTAX"))
            m_focusOrder.push_back(box);
        if (field == QStringLiteral("BARCODE")) {
            // The barcode box shares its cell with the button for further codes. The box must move
            // into the panel before place() runs, which recognises the barcode by finding this box
            // inside the widget.
            auto *withButton = new QWidget(attributes);
            withButton->setObjectName(QStringLiteral("BARCODEPanel"));
            auto *h = new QHBoxLayout(withButton);
            h->setContentsMargins(0, 0, 0, 0);
            box->setParent(withButton);
            m_extraCodes->setParent(withButton);
            h->addWidget(box, 1);
            h->addWidget(m_extraCodes);
            place(QString::fromUtf8(a.caption), withButton);
        } else {
            place(QString::fromUtf8(a.caption), box);
        }
        if (field == QStringLiteral("UNITTAX")) {
            box->setToolTip(QStringLiteral("计量单位的转换率"));
            m_unit->setObjectName(QStringLiteral("UNITNAME"));
            m_category->setObjectName(QStringLiteral("CATNO"));
            place(QStringLiteral("计量单位:"), m_unit);
            place(QStringLiteral("分    类:"), m_category);
            m_focusOrder.push_back(m_unit);
            m_focusOrder.push_back(m_category);
        } else {
            m_focusOrder.push_back(box);
        }
    }
    m_texts[QStringLiteral("ATTR9")]->setToolTip(QStringLiteral("请输入成品助记码或直接输入成品编号"));
    m_texts[QStringLiteral("ATTR9")]->installEventFilter(this);
    // LoadGoods() shows the unit with setEditText, which works on editable combo boxes alone.
    m_unit->setEditable(true);
    // The box shows a description that belongs to m_catNo; typed text would have no number behind
    // it.
    m_category->setReadOnly(true);
    m_extraCodes->setObjectName(QStringLiteral("btExtraCodes"));
    connect(m_extraCodes, &QPushButton::clicked, this, [this] {
        // The handler shows the error itself because an exception must not leave a Qt slot.
        try {
            EditCargoAppend(m_texts[QStringLiteral("ID")]->text().trimmed());
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });

    auto *history = new QGroupBox(this);
    auto *hl = new QGridLayout(history);
    const std::pair<const char *, QLineEdit *> historyBoxes[] = {{"修改日期：", m_editDate},
                                                                 {"修 改 人：", m_editUser},
                                                                 {"创 建 人：", m_createUser},
                                                                 {"创建日期：", m_createDateBox}};
    int h = 0;
    for (const auto &[caption, box] : historyBoxes) {
        box->setParent(history);
        // These boxes are for display; edit mode does not enable them.
        box->setEnabled(false);
        hl->addWidget(new QLabel(QString::fromUtf8(caption), history), h, 0);
        hl->addWidget(box, h++, 1);
    }
    m_editDate->setObjectName(QStringLiteral("EDIT_DATE"));
    m_editUser->setObjectName(QStringLiteral("EDIT_USER"));
    m_createUser->setObjectName(QStringLiteral("CREATE_USER"));
    m_createDateBox->setObjectName(QStringLiteral("CREATE_DATE"));
    m_barcodeUnique->setObjectName(QStringLiteral("cbBarcodeUnique"));
    m_barcodeUnique->setParent(history);
    // The loop left h at 4, the first free line below the four boxes.
    hl->addWidget(m_barcodeUnique, h, 0, 1, 2);

    auto *prices = new QGroupBox(QStringLiteral("公司价格："), this);
    prices->setObjectName(QStringLiteral("PricePanel"));
    auto *pl = new QGridLayout(prices);
    m_corps->setObjectName(QStringLiteral("cbCorp"));
    m_purchase->setObjectName(QStringLiteral("JHDJ1"));
    m_wholesale->setObjectName(QStringLiteral("XSDJ1"));
    m_tag->setObjectName(QStringLiteral("LSDJ1"));
    m_wholesaleRate->setObjectName(QStringLiteral("XSRATE"));
    m_purchaseRate->setObjectName(QStringLiteral("JHRATE"));
    m_corps->setParent(prices);
    pl->addWidget(m_corps, 0, 0, 1, 4);
    // The tag price has no rate because both rates are percentages of the tag price.
    const std::tuple<const char *, QLineEdit *, QLineEdit *> priceRows[] = {
        {"进货价格：", m_purchase, m_purchaseRate},
        {"批发价格：", m_wholesale, m_wholesaleRate},
        {"吊牌价格：", m_tag, nullptr}};
    int p = 1;
    for (const auto &[caption, box, rate] : priceRows) {
        box->setParent(prices);
        pl->addWidget(new QLabel(QString::fromUtf8(caption), prices), p, 0);
        pl->addWidget(box, p, 1);
        if (rate) {
            rate->setParent(prices);
            pl->addWidget(new QLabel(QStringLiteral("折扣"), prices), p, 2);
            pl->addWidget(rate, p, 3);
        }
        ++p;
    }
    m_focusOrder.push_back(m_corps);
    for (QWidget *w : {m_purchase, m_purchaseRate, m_wholesale, m_wholesaleRate, m_tag})
        m_focusOrder.push_back(w);
    // Arrow keys pressed in these controls reach eventFilter(), which turns them into focus moves.
    for (QWidget *w : m_focusOrder)
        w->installEventFilter(this);

    auto *buttons = new QHBoxLayout;
    m_edit->setObjectName(QStringLiteral("btEdit"));
    m_save->setObjectName(QStringLiteral("btSave"));
    buttons->addStretch();
    buttons->addWidget(m_edit);
    buttons->addWidget(m_save);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(attributes);
    layout->addWidget(history);
    layout->addWidget(prices);
    layout->addLayout(buttons);

    connect(m_edit, &QPushButton::clicked, this, [this] { EnterEditMode(); });
    connect(m_save, &QPushButton::clicked, this, [this] { Save(); });
    // In browse mode this shortcut closes the card, as the button does, since both call Save().
    auto *saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(saveKey, &QShortcut::activated, this, [this] { Save(); });
    auto *editKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    // Pressing the key again while editing would otherwise repeat the rights check, the focus
    // change and the log entry.
    connect(editKey, &QShortcut::activated, this, [this] {
        if (!IsEditing())
            EnterEditMode();
    });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { close(); });
    connect(m_corps, &QComboBox::currentIndexChanged, this, [this] { companyChanged(); });
    // Number boxes take numbers only: "1.2.3" or a letter would be stored as 0.
    SetNumberBox(m_texts[QStringLiteral("UNITTAX")], 0, false);
    for (const char *field : {"UPLIMIT", "LOWLIMIT", "JXSL", "XXSL"})
        SetNumberBox(m_texts[QString::fromLatin1(field)]);
    for (QLineEdit *box : {m_purchase, m_wholesale, m_tag, m_purchaseRate, m_wholesaleRate})
        SetNumberBox(box);
    // A typed price recalculates the rates and a typed rate recalculates its price. Each handler
    // sets m_updating while it writes, which breaks the circle.
    for (QLineEdit *box : {m_purchase, m_wholesale, m_tag})
        connect(box, &QLineEdit::textChanged, this, [this] { pricesChanged(); });
    for (QLineEdit *box : {m_purchaseRate, m_wholesaleRate})
        connect(box, &QLineEdit::textChanged, this, [this, box] { ratesChanged(box); });

    setContextMenuPolicy(Qt::ActionsContextMenu);
    const std::pair<const char *, const char *> copies[] = {
        {"复制商品编号", "ID"}, {"复制商品名称", "NAME"}, {"复制条码", "BARCODE"}};
    for (const auto &[caption, field] : copies) {
        auto *action = new QAction(QString::fromUtf8(caption), this);
        addAction(action);
        const QString name = QString::fromLatin1(field);
        // The name is captured by value because the loop variable is gone by the time the action
        // is used.
        connect(action, &QAction::triggered, this, [this, name] { copyToClipboard(name); });
    }
    // Comes last because it disables boxes that must all exist by then.
    EnterBrowseMode();
}

TFRM_CARGOITEM::~TFRM_CARGOITEM() = default;

// Registers the box under its field name; anything that loads, saves or copies an attribute finds
// it through this map.
QLineEdit *TFRM_CARGOITEM::addText(const QString &Field)
{
    auto *box = new QLineEdit(this);
    box->setObjectName(Field);
    m_texts[Field] = box;
    return box;
}

void TFRM_CARGOITEM::LoadGoods(const QString &GoodsId)
{
    // An ID with "%" is a pattern and takes the lowest matching ID: "A100/%" shows the first item
    // of style A100. Any other ID must match exactly.
    const QString match = GoodsId.contains(u'%')
        ? QStringLiteral("LIKE ") + QuoteLikePattern(GoodsId, LikeMatch::OwnPercents)
        : QStringLiteral("=") + QuoteSqlString(GoodsId);
    OPEN_DATASET(m_row,
                 QStringLiteral("SELECT ID,NAME,CARGOTYPE,UNITNAME,A.UNITTAX,CDA,BARCODE,JXSL,XXSL,UPLIMIT,LOWLIMIT,"
                                "MADEIN,SPBS,BB,CATNO,SUBHEAD,EDIT_DATE,CREATE_USERID,EDIT_USERID,CARGO_TYPE,ATTR21,"
                                "ATTR13,ATTR9,CREATE_DATE FROM CARGO A WHERE ID ")
                     + match + QStringLiteral(" ORDER BY ID LIMIT 1"),
                 -1);
    m_row.First();
    const bool found = !m_row.IsEmpty();
    // A column missing from the result, or no row at all, empties the box, so nothing of the item
    // shown before remains.
    for (auto &[field, box] : m_texts) {
        Field *f = m_row.FindField(field);
        box->setText(found && f ? f->AsString() : QString());
    }
    m_texts[QStringLiteral("NAME")]->setToolTip(found ? m_row.FieldByName(u"SUBHEAD").AsString() : QString());
    // Clearing also drops the unit list, which makes FillWhenEmpty() read it again later.
    m_unit->clear();
    m_unit->setEditText(found ? m_row.FieldByName(u"UNITNAME").AsString() : QString());
    // -1 stands for no goods found, and no category is looked up then.
    m_catNo = found ? m_row.FieldByName(u"CATNO").AsInteger() : -1;
    m_category->setText(found ? GETVALUE(QStringLiteral("CARGRCAT"), QStringLiteral("DESCRIPTION"),
                                         QStringLiteral("CATNO"), {Variant(m_catNo)})
                                    .toString()
                              : QString());
    const auto userName = [&](const char16_t *Field) {
        // No user is looked up when there is no row or its user ID is null; the box stays empty.
        if (!found || m_row.FieldByName(Field).IsNull())
            return QString();
        return GETVALUE(QStringLiteral("USERS"), QStringLiteral("NBR"), QStringLiteral("USERID"),
                        {Variant(m_row.FieldByName(Field).AsInteger())})
            .toString();
    };
    m_editUser->setText(userName(u"EDIT_USERID"));
    m_createUser->setText(userName(u"CREATE_USERID"));
    m_editDate->setText(found ? dateText(m_row.FieldByName(u"EDIT_DATE").AsVariant()) : QString());
    // The value is kept beside its text so that Save() can restore the creation date if the row
    // has to be added again.
    m_createDate = found ? m_row.FieldByName(u"CREATE_DATE").AsVariant() : Variant::null();
    m_createDateBox->setText(dateText(m_createDate));
    // Taken after the boxes are filled: Save() compares against it to see whether the barcode was
    // changed.
    m_loadedBarcode = m_texts[QStringLiteral("BARCODE")]->text();
    m_barcodeUnique->setChecked(false);
}

void TFRM_CARGOITEM::ShowCategory(int CatNo)
{
    // The number and the description are set together so that the box keeps showing the category
    // m_catNo holds.
    m_catNo = CatNo;
    m_category->setText(
        GETVALUE(QStringLiteral("CARGRCAT"), QStringLiteral("DESCRIPTION"), QStringLiteral("CATNO"), {Variant(CatNo)})
            .toString());
}

void TFRM_CARGOITEM::PrepareCompanies()
{
    const SessionValues s = Session();
    {
        // Filling the list and selecting a company would each emit a change and read prices. With
        // the signals blocked, the prices are read once, by the call at the end.
        const QSignalBlocker block(m_corps);
        GetCorpList(m_corps);
        // With price type 0 the card starts on company 0, otherwise on the login company.
        const int corp = s.PUB_PriceType != 0 ? s.PUB_CORPNO : 0;
        m_corps->setCurrentIndex(m_corps->findData(corp));
    }
    // Without this right the prices stay on the company selected above.
    m_corps->setEnabled(GET_HASQX(StyleRightsModule, 10));
    companyChanged();
}

// Reads the chosen company's prices for the ID in the box and refills the price boxes, then has
// the rates worked out from them.
void TFRM_CARGOITEM::companyChanged()
{
    // An empty list or a cleared selection has no company to read prices for.
    if (m_corps->currentIndex() < 0)
        return;
    const int corp = m_corps->currentData().toInt();
    const QString id = m_texts[QStringLiteral("ID")]->text();
    Variant prices;
    try {
        prices = GETVALUE(QStringLiteral("CARGOPRC"), QStringLiteral("JHDJ1;XSDJ1;LSDJ1"), QStringLiteral("CORPNO;ID"),
                          {Variant(corp), Variant(id)});
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return;
    }
    // The prices come back in the order of the column list: 0 purchase, 1 wholesale, 2 tag.
    // Anything but an array, or a missing or empty element, shows as 0.
    const auto price = [&](int I) {
        if (!prices.isArray() || prices.array().elementCount() <= I)
            return QStringLiteral("0");
        const Variant v = prices.array().element(I);
        return v.isNullOrEmpty() ? QStringLiteral("0") : numberText(v.toDouble());
    };
    const bool cost = GET_HASQX(-1, 1);
    // Each setText would otherwise recalculate the rates from a mix of new and old prices. The
    // flag must be off again before pricesChanged() is called, as that returns at once while it is
    // set.
    m_updating = true;
    m_tag->setText(price(2));
    m_wholesale->setText(price(1));
    // A user without the right sees this text in place of the purchase price. It is not a number,
    // so the code that calculates or saves the purchase price asks for the same right first.
    m_purchase->setText(cost ? price(0) : QStringLiteral("没有权限"));
    m_updating = false;
    pricesChanged();
    m_purchase->setReadOnly(!cost);
    m_purchaseRate->setReadOnly(!cost);
}

void TFRM_CARGOITEM::pricesChanged()
{
    if (m_updating)
        return;
    // Gives the price as a percentage of the tag price: 90 against a tag of 200 gives "45.00". A
    // tag price of 0 or text that is no number gives "0", which also avoids dividing by zero.
    const auto rate = [&](QLineEdit *Price) {
        bool okTag = false;
        bool okPrice = false;
        const double tag = m_tag->text().trimmed().toDouble(&okTag);
        const double value = Price->text().trimmed().toDouble(&okPrice);
        if (!okTag || !okPrice || tag == 0)
            return QStringLiteral("0");
        return QString::number(value / tag * 100, 'f', 2);
    };
    // Without the flag, writing a rate would call ratesChanged() and overwrite the price just
    // typed.
    m_updating = true;
    m_wholesaleRate->setText(rate(m_wholesale));
    if (GET_HASQX(-1, 1))
        m_purchaseRate->setText(rate(m_purchase));
    m_updating = false;
}

// Sets the price from the rate typed: 45 with a tag of 200 gives 90. Two-place rates lose digits
// on the way back: 10 against a tag of 30 shows as 33.33, which would return 9.999.
void TFRM_CARGOITEM::ratesChanged(QLineEdit *Rate)
{
    if (m_updating)
        return;
    // Only the price of the rate typed follows it: the other one would only
    // pick up the rounding of its two-place rate.
    bool okTag = false;
    bool okRate = false;
    const double tag = m_tag->text().trimmed().toDouble(&okTag);
    const double rate = Rate->text().trimmed().toDouble(&okRate);
    QLineEdit *price = Rate == m_wholesaleRate ? m_wholesale : m_purchase;
    if (price == m_purchase && !GET_HASQX(-1, 1))
        return;
    m_updating = true;
    // If the rate or the tag price is no number, the price becomes 0 rather than keeping a value
    // that no longer fits the rate.
    price->setText(okTag && okRate ? numberText(tag * rate / 100) : QStringLiteral("0"));
    m_updating = false;
}

// Locks the attribute and price boxes and turns the save button into a close button. The company
// box is left as it is, so prices of other companies can still be looked at where the right allows
// it.
void TFRM_CARGOITEM::EnterBrowseMode()
{
    m_mode = 0;
    for (auto &[field, box] : m_texts)
        setBoxEnabled(box, false);
    m_unit->setEnabled(false);
    m_category->setEnabled(false);
    m_extraCodes->setEnabled(false);
    for (QLineEdit *box : {m_purchase, m_wholesale, m_tag, m_wholesaleRate, m_purchaseRate})
        box->setEnabled(false);
    m_barcodeUnique->setEnabled(false);
    m_save->setText(QStringLiteral("关闭"));
}

bool TFRM_CARGOITEM::EnterEditMode()
{
    // The right is checked before anything changes, so a refusal leaves the card in browse mode.
    if (!GET_HASQX(StyleRightsModule, 2)) {
        ShowError(QStringLiteral("对不起，您没有编辑服装资料的权限"));
        return false;
    }
    m_mode = 1;
    // This list also decides what can be saved: Save() takes over enabled attribute boxes and
    // skips the others. Enabling a further box here makes its column part of the update.
    for (const char16_t *field : {u"UPLIMIT", u"LOWLIMIT", u"BARCODE", u"ATTR9"})
        setBoxEnabled(m_texts[QString::fromUtf16(field)], true);
    for (QLineEdit *box : {m_purchase, m_wholesale, m_tag, m_wholesaleRate, m_purchaseRate})
        box->setEnabled(true);
    m_extraCodes->setEnabled(true);
    m_barcodeUnique->setEnabled(true);
    m_texts[QStringLiteral("UNITTAX")]->setReadOnly(true);
    m_corps->setEnabled(GET_HASQX(StyleRightsModule, 10));
    m_texts[QStringLiteral("UPLIMIT")]->setFocus();
    m_save->setText(QStringLiteral("保存"));
    // A failed log entry is shown but does not end edit mode, which is already set up at this
    // point.
    try {
        WriteOperationLog(CardModule, QStringLiteral("编辑商品：") + m_texts[QStringLiteral("ID")]->text());
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
    return true;
}

// Returns true when the card was closed or saved, and false when the user declined or an error was
// shown. In the last two cases before the write, the card stays in edit mode with its input.
bool TFRM_CARGOITEM::Save()
{
    if (!IsEditing()) {
        close();
        return true;
    }
    try {
        const QString id = m_texts[QStringLiteral("ID")]->text().trimmed();
        // Logged ahead of the checks, so a save that is then refused leaves an entry too.
        WriteOperationLog(SaveLogModule, QStringLiteral("保存") + id);
        CheckReservedChars(id);
        if (id.isEmpty())
            throw Exception(QStringLiteral("服装编号不能为空"));
        // The ID must have three parts, as in "A100/红/L". "A100/红" has one slash and is refused,
        // and so is an ID with three slashes.
        const qsizetype slashes = id.count(u'/');
        if (slashes == 0)
            throw Exception(QStringLiteral("对不起，服装编号不合法。必须包含“/”"));
        if (slashes == 1)
            throw Exception(QStringLiteral("对不起，服装编号不合法。必须包含两个“/”"));
        if (slashes > 2)
            throw Exception(QStringLiteral("对不起，服装编号不合法。只能包含两个“/”"));
        const QString barcode = m_texts[QStringLiteral("BARCODE")]->text();
        // The test needs both the tick and a changed barcode. An unchanged one would be found in
        // the item's own row and reported as a duplicate.
        if (m_barcodeUnique->isChecked() && barcode != m_loadedBarcode
            && GETVALUE_IS(QStringLiteral("CARGO"), QStringLiteral("BARCODE"), {Variant(barcode)}))
            throw Exception(QStringLiteral("服装条码重复!"));

        // Every value is checked before anything is written.
        QStringList fields;
        std::vector<Variant> values;
        // Going through the loaded row's column definitions gives the length limit along with the
        // name. Names and values are added in step because WRITEVALUE pairs them by position.
        for (const FieldDef &def : m_row.FieldDefs()) {
            // The map's keys are upper case while the dataset may spell its column names
            // otherwise.
            const auto it = m_texts.find(def.name.toUpper());
            if (it == m_texts.end() || !it->second->isEnabled())
                continue;
            QLineEdit *box = it->second;
            if (def.type == FieldType::ftString && def.size > 0 && box->text().size() > def.size) {
                // The focus shows the user which box is too long, as the message does not name it.
                box->setFocus();
                throw Exception(QStringLiteral("对不起，您输入的服装信息已经超出"));
            }
            fields << def.name;
            if (integerColumn(def.name))
                values.emplace_back(StrToIntZero(box->text()));
            else
                values.emplace_back(box->text());
        }
        const QString name = m_texts[QStringLiteral("NAME")]->text();
        // Edit mode leaves the name box disabled, so the loop has skipped it. It is added here
        // together with the pinyin initials made from it, which keeps the two columns in step.
        fields << QStringLiteral("NAME") << QStringLiteral("SUBHEAD") << QStringLiteral("EDIT_DATE")
               << QStringLiteral("EDIT_USERID");
        values.emplace_back(name);
        values.emplace_back(ChineseToPinyinInitials(name));
        values.push_back(Variant::fromDate(ClientNowValue()));
        values.emplace_back(Session().PUB_UserId);

        const bool cost = GET_HASQX(-1, 1);
        std::vector<std::pair<QLineEdit *, QString>> priceBoxes;
        // Without the cost right the box holds a notice instead of a price. Leaving the column out
        // keeps the stored purchase price as it is.
        if (cost)
            priceBoxes.emplace_back(m_purchase, QStringLiteral("JHDJ1"));
        priceBoxes.emplace_back(m_wholesale, QStringLiteral("XSDJ1"));
        priceBoxes.emplace_back(m_tag, QStringLiteral("LSDJ1"));
        QStringList priceFields;
        std::vector<Variant> prices;
        for (const auto &[box, field] : priceBoxes) {
            // The price is read as a decimal, so the digits typed are not rounded through a
            // double.
            const std::optional<Decimal> value = Decimal::fromString(box->text().trimmed());
            if (!value) {
                box->setFocus();
                throw Exception(QStringLiteral("“") + box->text() + QStringLiteral("”不是有效的数字"));
            }
            priceFields << field;
            prices.emplace_back(*value);
        }

        // A goods row removed meanwhile is written anew only when the user
        // agrees; otherwise nothing is written.
        int mode = 1;
        if (!GETVALUE_IS(QStringLiteral("CARGO"), QStringLiteral("ID"), {Variant(id)})) {
            if (!AskOkCancel(QStringLiteral("这个服装编号不存在，是否增加？"), QuestionIcon::Warning))
                return false;
            // Mode 3 adds the row, where mode 1 changes an existing one. The creation columns are
            // needed just for an added row.
            mode = 3;
            fields << QStringLiteral("CREATE_DATE") << QStringLiteral("CREATE_USERID") << QStringLiteral("CARGO_TYPE");
            // An item that was loaded and has since vanished keeps its first creation date;
            // without one, the present time is used.
            values.push_back(m_createDate.isNullOrEmpty() ? Variant::fromDate(ClientNowValue()) : m_createDate);
            values.emplace_back(Session().PUB_UserId);
            values.emplace_back(0);
        }
        // Attributes and prices go into two tables, and the transaction keeps one from being
        // stored without the other. After the rollback the exception goes on to the outer handler,
        // which shows it.
        START_TRANSACTION();
        try {
            WRITEVALUE(QStringLiteral("CARGO"), fields.join(u';'), QStringLiteral("ID"), {Variant(id)}, values, mode);
            // The prices belong to the company selected on the card, which may differ from the
            // login company. Mode 2 is used whether or not that company has a price row yet.
            WRITEVALUE(QStringLiteral("CARGOPRC"), priceFields.join(u';'), QStringLiteral("ID;CORPNO"),
                       {Variant(id), Variant(m_corps->currentData().toInt())}, prices, 2);
            COMMIT_TRANSACTION();
        } catch (const Exception &) {
            ROLLBACK_TRANSACTION();
            throw;
        }

        // The caller's list is touched after the commit, so it does not show values that were
        // rolled back. It is optional, and a closed list is passed over.
        if (m_list && m_list->Active()) {
            if (mode == 3)
                m_list->Append();
            else if (m_list->state() == ClientDataSet::State::Browse)
                m_list->Edit();
            for (qsizetype i = 0; i < fields.size(); ++i)
                if (Field *f = m_list->FindField(fields[i]); f && values[i].isText())
                    f->SetAsString(values[i].toString());
            m_list->Post();
        }
        // The barcode just saved becomes the new starting point, so saving again without changing
        // it does not report a duplicate.
        m_loadedBarcode = barcode;
        EnterBrowseMode();
        return true;
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

void TFRM_CARGOITEM::pickFinishedProduct()
{
    QLineEdit *box = m_texts[QStringLiteral("ATTR9")];
    try {
        // The typed text is searched for anywhere in the mnemonic code of the goods, and the ID
        // chosen replaces it.
        const QString chosen = SHOW_SELECT_ID(
            QStringLiteral("WHERE A.SUBHEAD LIKE ") + QuoteLikePattern(box->text(), LikeMatch::Contains), false);
        // An empty answer means nothing was chosen, and the typed text stays.
        if (!chosen.isEmpty())
            box->setText(chosen);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

void TFRM_CARGOITEM::copyToClipboard(const QString &Field)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_texts[Field]->text());
}

// Moves to the next enabled control in the given direction without wrapping round. From position 3
// with step 1 it tries 4, 5 and so on; if none is enabled, the focus stays where it is.
void TFRM_CARGOITEM::moveFocus(QWidget *From, int Step)
{
    const auto at = std::find(m_focusOrder.begin(), m_focusOrder.end(), From);
    if (at == m_focusOrder.end())
        return;
    // Disabled controls are passed over.
    for (qsizetype i = (at - m_focusOrder.begin()) + Step; i >= 0 && i < qsizetype(m_focusOrder.size()); i += Step) {
        QWidget *next = m_focusOrder[size_t(i)];
        if (next->isEnabled()) {
            // The reason matters to Qt: a line edit entered by tab focus selects its text, so
            // typing replaces it.
            next->setFocus(Step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

// Handles clicks on captions, Enter in the ATTR9 box and the Up and Down keys between the
// controls. Returning true uses the event up; anything else goes to the base class.
bool TFRM_CARGOITEM::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::MouseButtonPress) {
        if (auto *label = qobject_cast<QLabel *>(Watched);
            label && std::find(m_captions.begin(), m_captions.end(), label) != m_captions.end()) {
            const QString text = label->text();
            // A second click takes the star off again: "品牌:" becomes "*品牌:" and then "品牌:" once
            // more.
            label->setText(text.startsWith(u'*') ? text.mid(1) : QStringLiteral("*") + text);
            return true;
        }
    }
    if (Event->type() != QEvent::KeyPress)
        return TCustomQovForm::eventFilter(Watched, Event);
    const auto *keyEvent = static_cast<QKeyEvent *>(Event);
    const int key = keyEvent->key();
    QWidget *widget = qobject_cast<QWidget *>(Watched);
    // Tested before the arrow keys because Enter in this one box opens the search for a finished
    // product.
    if (Watched == m_texts[QStringLiteral("ATTR9")] && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        pickFinishedProduct();
        return true;
    }
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return TCustomQovForm::eventFilter(Watched, Event);
    if (std::find(m_focusOrder.begin(), m_focusOrder.end(), widget) == m_focusOrder.end())
        return TCustomQovForm::eventFilter(Watched, Event);
    // ID is the first control in the order, so Up ends here.
    if (key == Qt::Key_Up && Watched == m_texts[QStringLiteral("ID")])
        return true;
    // Down stops at this box although further controls follow it in the order.
    if (key == Qt::Key_Down && Watched == m_texts[QStringLiteral("ATTR9")])
        return true;
    // With Ctrl held, an empty unit or company list is filled before the focus moves on. With or
    // without Ctrl, the arrow key moves the focus and does not change the combo box's choice.
    if (auto *combo = qobject_cast<QComboBox *>(Watched);
        combo && keyEvent->modifiers().testFlag(Qt::ControlModifier)) {
        if (combo == m_unit)
            static_cast<UnitComboBox *>(m_unit)->FillWhenEmpty();
        else if (combo == m_corps && m_corps->count() == 0)
            PrepareCompanies();
    }
    moveFocus(widget, key == Qt::Key_Down ? 1 : -1);
    // The key is used up even when moveFocus() found no enabled control.
    return true;
}

} // namespace quendix
