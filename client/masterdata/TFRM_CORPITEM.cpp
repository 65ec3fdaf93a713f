/*
 * Edits the settings of one company: price policy, costing method, negative stock, display formats
 * and the stock limit check. The window is opened with a CorpNo parameter, and Load fills it from
 * the CORP row before it is shown. Confirming runs CheckConfirm, then Save, and closes the window
 * only when neither throws. Save also renews the session values when the company is the one logged
 * in. Apart from that, CopyPrices replaces another company's stored prices with this company's, in
 * one transaction and without touching the settings on screen.
 */
#include "client/masterdata/TFRM_CORPITEM.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TFRM_XZFL.h"
#include "foundation/Exception.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quendix {

namespace {

constexpr int CorpItemModule = 290;

// A result that is not an array, as when no row was found, gives an empty Variant for each index,
// so Load needs no check of its own.
Variant rowElement(const Variant &Row, int Index)
{
    return Row.isArray() ? Row.array().element(Index) : Variant();
}

QString textOf(const Variant &V)
{
    return V.isNullOrEmpty() ? QString() : V.toString();
}

// The list is editable so that a stored format outside the suggestions can still be shown, and a
// new one typed.
QComboBox *formats(QWidget *parent, const char *name, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->addItems(items);
    return c;
}

// Only these two methods may be taken up once documents exist.
bool alwaysAllowed(const QString &Method)
{
    return Method == QStringLiteral("进价核算") || Method == QStringLiteral("移动平均");
}

} // namespace

QString TFRM_CORPITEMClass::GetDescription() const
{
    return QStringLiteral("公司设置");
}

int TFRM_CORPITEMClass::GetModuleId() const
{
    return CorpItemModule;
}

// Needs a parameter such as "CorpNo=5"; the name is matched without regard to case, and the last
// one given wins. A missing or negative number throws before a window is built. The result is true
// only when the user confirmed and the save went through.
bool TFRM_CORPITEMClass::Execute(const QStringList &Params) const
{
    TCustomQovFormClass::Execute(Params);
    int corpNo = -1;
    for (const QString &p : Params) {
        const qsizetype eq = p.indexOf(u'=');
        if (eq > 0 && p.left(eq).trimmed().compare(QStringLiteral("CorpNo"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            // On unreadable text toInt returns 0, which is a valid company number here, so only
            // the ok flag tells a mistake from company 0.
            corpNo = p.mid(eq + 1).trimmed().toInt(&ok);
            if (!ok)
                throw Exception(QStringLiteral("参数CorpNo不是公司编号：") + p.mid(eq + 1));
        }
    }
    if (corpNo < 0)
        throw Exception(QStringLiteral("参数CorpNo不是公司编号："));
    TFRM_CORPITEM window(*this, corpNo);
    window.Load();
    return window.ShowModal() == mrOk;
}

const TFRM_CORPITEMClass &TFRM_CORPITEMClass::Instance()
{
    static const TFRM_CORPITEMClass c;
    return c;
}

TFRM_CORPITEM::TFRM_CORPITEM(const TCustomQovFormClass &FormClass, int CorpNo, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_corpNo(CorpNo)
    , m_name(new QLineEdit(this))
    , m_priceType(new QComboBox(this))
    , m_method(new QComboBox(this))
    , m_negative(new QCheckBox(QStringLiteral("是否允许负库存"), this))
    , m_priceFormat(formats(
          this, "PriceDisplayFormat",
          {QStringLiteral("￥#.####"), QStringLiteral("#.####"), QStringLiteral("￥0.00"), QStringLiteral("0.00")}))
    , m_quantityFormat(formats(this, "QuantityDisplayFormat", {QStringLiteral("#.####")}))
    , m_amountFormat(formats(
          this, "AmountDisplayFormat",
          {QStringLiteral("￥#.####"), QStringLiteral("#.####"), QStringLiteral("￥0.00"), QStringLiteral("0.00")}))
    , m_limits(new QCheckBox(QStringLiteral("单据审核时是否检查库存上下限"), this))
{
    setObjectName(QStringLiteral("TFRM_CORPITEM"));
    setWindowTitle(QStringLiteral("公司设置"));
    SetTag(CorpItemModule);
    m_name->setObjectName(QStringLiteral("CorpName"));
    m_name->setReadOnly(true);
    m_priceType->setObjectName(QStringLiteral("PRICE_TYPE"));
    // The position in this list is what CORP.PRICE_TYPE stores, so reordering the items would
    // change the meaning of saved rows.
    m_priceType->addItems(
        {QStringLiteral("执行总公司价格"), QStringLiteral("执行分公司价格"), QStringLiteral("执行分公司价格（绝对）")});
    m_method->setObjectName(QStringLiteral("JJFS"));
    // Here the text itself is stored in JJFS and looked up again by Load, so rewording an item
    // would cut it off from saved rows.
    m_method->addItems({QStringLiteral("分批认定"), QStringLiteral("后进先出"), QStringLiteral("进价核算"),
                        QStringLiteral("先进先出"), QStringLiteral("移动平均")});
    m_negative->setObjectName(QStringLiteral("FKC"));
    m_negative->setToolTip(QStringLiteral("在销售开单和销售出库时是否检查库存数"));
    m_limits->setObjectName(QStringLiteral("CheckUpLowLimit"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("公司："), m_name);
    form->addRow(QStringLiteral("价格："), m_priceType);
    form->addRow(QStringLiteral("记价方式："), m_method);
    form->addRow(QString(), m_negative);
    form->addRow(QStringLiteral("单价显示方式："), m_priceFormat);
    form->addRow(QStringLiteral("数量显示方式："), m_quantityFormat);
    form->addRow(QStringLiteral("金额显示方式："), m_amountFormat);
    form->addRow(QString(), m_limits);
    auto *copy = new QPushButton(QStringLiteral("同步价格"), this);
    copy->setObjectName(QStringLiteral("btCopyPrices"));
    copy->setToolTip(QStringLiteral("这个功能是将当前选择的公司内价格全部复制到分公司下"));
    auto *ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setObjectName(QStringLiteral("btOk"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(copy);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // Qt does not support exceptions that leave a slot, so the refusals CopyPrices throws are
    // caught and shown here.
    connect(copy, &QPushButton::clicked, this, [this] {
        try {
            CopyPrices();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    connect(ok, &QPushButton::clicked, this, &TFRM_CORPITEM::confirm);
    connect(cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

TFRM_CORPITEM::~TFRM_CORPITEM() = default;

// The indexes used with rowElement follow the field list of this query, from 0 for PRICE_TYPE to 6
// for CheckUpLowLimit; a field put in the middle shifts the ones after it.
void TFRM_CORPITEM::Load()
{
    const Variant row = GETVALUE(
        QStringLiteral("CORP"),
        QStringLiteral(
            "PRICE_TYPE;JJFS;FKC;PriceDisplayFormat;QuantityDisplayFormat;AmountDisplayFormat;CheckUpLowLimit"),
        QStringLiteral("CORPNO"), {Variant(m_corpNo)});
    const int priceType = rowElement(row, 0).toInt();
    // A stored value outside the list, such as 3 with its three entries, shows the first entry.
    m_priceType->setCurrentIndex(priceType >= 0 && priceType < m_priceType->count() ? priceType : 0);
    const SessionValues session = Session();
    // For the login company the formats come from the session, which Save keeps in step; for
    // another company they come from its row.
    if (m_corpNo == session.PUB_CORPNO) {
        m_priceFormat->setCurrentText(session.PUB_PriceDisplayFormat);
        m_quantityFormat->setCurrentText(session.PUB_QuantityDisplayFormat);
        m_amountFormat->setCurrentText(session.PUB_AmountDisplayFormat);
    } else {
        m_priceFormat->setCurrentText(textOf(rowElement(row, 3)));
        m_quantityFormat->setCurrentText(textOf(rowElement(row, 4)));
        m_amountFormat->setCurrentText(textOf(rowElement(row, 5)));
    }
    // The method is kept as stored, even if the list does not have it. In that case the first
    // entry is shown, and CheckConfirm compares that entry with the stored text as a change.
    m_storedMethod = textOf(rowElement(row, 1));
    const int method = m_method->findText(m_storedMethod);
    m_method->setCurrentIndex(method >= 0 ? method : 0);
    m_negative->setChecked(rowElement(row, 2).toInt() == 1);
    m_limits->setChecked(rowElement(row, 6).toInt() == 1);
    // Company 0, the head company, has no choice of price policy.
    m_priceType->setEnabled(m_corpNo != 0);
    m_corpName = textOf(
        GETVALUE(QStringLiteral("CORP"), QStringLiteral("DESCRIPTION"), QStringLiteral("CORPNO"), {Variant(m_corpNo)}));
    m_name->setText(m_corpName);
}

// Refuses a change of costing method once the company has rows in BSCARGO. With documents present,
// going from 先进先出 to 后进先出 throws, while going to 移动平均 passes. The database is asked only when the
// method has changed to one that is not always allowed.
void TFRM_CORPITEM::CheckConfirm()
{
    const QString chosen = m_method->currentText();
    if (chosen != m_storedMethod && !alwaysAllowed(chosen)
        && GETVALUE_IS(QStringLiteral("BSCARGO"), QStringLiteral("CORPNO"), {Variant(m_corpNo)}))
        throw Exception(QStringLiteral("对不起，由于这个公司名下已经有业务发生，所以不能将记价方式由【")
                        + m_storedMethod + QStringLiteral("】调整为【") + chosen + QStringLiteral("】"));
}

void TFRM_CORPITEM::Save()
{
    const int priceType = m_priceType->currentIndex();
    const QString method = m_method->currentText();
    const bool negative = m_negative->isChecked();
    const QString price = m_priceFormat->currentText();
    const QString quantity = m_quantityFormat->currentText();
    const QString amount = m_amountFormat->currentText();
    // Names and values are matched by position, so both lists must be changed together.
    WRITEVALUE(QStringLiteral("CORP"),
               QStringLiteral("PRICE_TYPE;JJFS;FKC;PriceDisplayFormat;QuantityDisplayFormat;AmountDisplayFormat;"
                              "CheckUpLowLimit"),
               QStringLiteral("CORPNO"), {Variant(m_corpNo)},
               {Variant(priceType), Variant(method), Variant(negative ? 1 : 0), Variant(price), Variant(quantity),
                Variant(amount), Variant(m_limits->isChecked() ? 1 : 0)},
               1);
    // The session is changed after the write, so an exception from the write leaves it as it was.
    // Without this step Load would go on showing the old formats for the login company.
    if (m_corpNo == Session().PUB_CORPNO)
        UpdateSession([&](SessionValues &s) {
            s.PUB_PriceType = static_cast<uint8_t>(priceType);
            s.PUB_CostMethod = method;
            s.PUB_AllowNegativeStock = negative;
            s.SetDisplayFormats(price, quantity, amount);
        });
}

// An exception from the check or the save is shown and the window stays open with the user's
// entries, because mrOk is set last.
void TFRM_CORPITEM::confirm()
{
    try {
        CheckConfirm();
        Save();
        SetModalResult(mrOk);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// Copies the prices stored in CARGOPRC from this company to one the user picks. Every refusal, and
// the user's consent, comes before the transaction starts, so no transaction stays open while a
// question is on screen.
void TFRM_CORPITEM::CopyPrices()
{
    QString name;
    QString number = QStringLiteral("-1");
    if (!SELECT_Corp(QStringLiteral("请选择将") + m_corpName + QStringLiteral("价格发布到的公司"), false, name, number))
        return;
    bool ok = false;
    const int target = number.trimmed().toInt(&ok);
    // The ok flag is tested first: unreadable text also yields 0 and would otherwise be reported
    // as the head company.
    if (!ok || target == -1)
        throw Exception(QStringLiteral("对不起，不能选择所有"));
    if (target == 0)
        throw Exception(QStringLiteral("对不起，不能将当前公司的价格发布到总公司"));
    // Copying to itself would delete the very rows that are to be copied.
    if (target == m_corpNo)
        throw Exception(QStringLiteral("对不起，不能将价格发布给自己"));
    if (!AskOkCancel(QStringLiteral("这个操作将会把") + name + QStringLiteral("内设置的所有商品价格清除，然后同步成和")
                         + m_corpName + QStringLiteral("一样的价格。是否继续？"),
                     QuestionIcon::Warning))
        return;
    // The old prices go only together with the new ones coming in.
    START_TRANSACTION();
    // The transaction is started outside the try, so a failure to start it is not followed by a
    // rollback.
    try {
        EXECSQL(QStringLiteral("DELETE FROM CARGOPRC WHERE CORPNO=%1").arg(target));
        // The target number is selected as a constant in place of the source's CORPNO: copying
        // from 5 to 7 reads the rows of 5 and inserts them under 7, with ID and the nine prices
        // unchanged.
        EXECSQL(QStringLiteral("INSERT INTO CARGOPRC (CORPNO,ID,JHDJ1,JHDJ2,JHDJ3,LSDJ1,LSDJ2,LSDJ3,XSDJ1,XSDJ2,XSDJ3) "
                               "SELECT %1,ID,JHDJ1,JHDJ2,JHDJ3,LSDJ1,LSDJ2,LSDJ3,XSDJ1,XSDJ2,XSDJ3 FROM CARGOPRC "
                               "WHERE CORPNO=%2")
                    .arg(target)
                    .arg(m_corpNo));
        // The commit is inside the try, so a commit that throws is rolled back as well.
        COMMIT_TRANSACTION();
    } catch (const Exception &) {
        try {
            ROLLBACK_TRANSACTION();
        } catch (const Exception &) {
            // The connection is gone: the server has dropped the transaction.
        }
        // The inner catch has ended here, so this passes on the original failure and not the
        // rollback's; the completion message is skipped.
        throw;
    }
    ShowMessage(QStringLiteral("同步完成"));
}

} // namespace quendix
