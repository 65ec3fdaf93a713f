/*
 * Sets up and runs one window class for four document types: order (92), delivery (98), return
 * (99) and daily report (287). policyFor turns the type number into a DocumentPolicy whose checks
 * call back into the window; the constructor passes it to DocumentWindow, then adds the type's own
 * controls and, for the report, loads a stored formula. A change of customer caches that
 * customer's terms in members, which line pricing and the return check read later. Line changes go
 * through lineRule, where the order of steps matters because cost and formula read what earlier
 * steps wrote.
 */
#include "client/sales/SalesDocuments.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentTypes.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/documents/LineArithmetic.h"
#include "client/documents/TFRM_DJXZ.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/PriceRoutines.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/ShellHooks.h"
#include "client/shell/TFrmPCSet.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QJSEngine>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace quendix {

namespace {

// The type numbers select the branches in policyFor and are also written into queries and the
// formula lookup, so they must stay equal to the stored DJLX values.
constexpr int kOrder = 92;
constexpr int kDelivery = 98;
constexpr int kReturn = 99;
constexpr int kDailyReport = 287;

// A percentage applied to a price: the product at four places, then the
// hundredth.
Decimal percentOf(Decimal price, Decimal percent)
{
    // Multiplying first keeps the percentage whole: 80 at 85 percent is 6800, then 68.
    return price * percent / Decimal::fromInt(100);
}

DocumentPolicy::Column col(const char *field, const char *title, int width, bool visible = true, bool readOnly = false)
{
    // Field names are plain ASCII, while titles are Chinese and have to be read as UTF-8.
    return {QString::fromLatin1(field), QString::fromUtf8(title), visible, readOnly, width};
}

DocumentPolicy::Column hidden(const char *field)
{
    // The column stays in the grid's list without a title and keeps the default width.
    return {QString::fromLatin1(field), QString(), false, false};
}

QStringList split(const char *list)
{
    return QString::fromLatin1(list).split(u',');
}

QStringList companyPresets(DocumentWindow &w)
{
    // The company is the document's own from the header, not the one of the session. Number and
    // name are both passed, the number as Bak_Text and the name as the visible text.
    const int corp = w.Header().FieldByName(u"CORPNO").AsInteger();
    const QString name =
        GETVALUE(QStringLiteral("CORP"), QStringLiteral("DESCRIPTION"), QStringLiteral("CORPNO"), {Variant(corp)})
            .toString();
    return {QStringLiteral("CORPNO_Value.Bak_Text=") + QString::number(corp),
            QStringLiteral("CORPNO_Value.Text=") + name, QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")};
}

// A query of the current line's goods; a line without goods opens nothing.
DocumentPolicy::QueryEntry query(const char *caption, const char *id)
{
    // Copied into a QString so that the lambda owns its id and does not depend on the caller's
    // pointer.
    const QString queryId = QString::fromLatin1(id);
    return {QString::fromUtf8(caption), [queryId](DocumentWindow &w) {
                const QString goods =
                    w.Lines().Active() && !w.Lines().IsEmpty() ? w.Lines().FieldByName(u"ID").AsString() : QString();
                if (goods.trimmed().isEmpty())
                    return QStringList();
                return QStringList{QStringLiteral("QueryId=") + queryId, QStringLiteral("ID_Value.Text=") + goods}
                + companyPresets(w);
            }};
}

// A query of the settlements or invoices of the document.
DocumentPolicy::QueryEntry documentQuery(const char *caption, const char *id)
{
    const QString queryId = QString::fromLatin1(id);
    return {QString::fromUtf8(caption), [queryId](DocumentWindow &w) {
                return QStringList{QStringLiteral("QueryId=") + queryId,
                                   QStringLiteral("Link_ODjbh_Value.Text=")
                                       + w.Header().FieldByName(u"DJBH").AsString()}
                + companyPresets(w);
            }};
}

// The history of the goods sold to the customer in the window.
DocumentPolicy::QueryEntry salesHistory(const char *caption)
{
    // Wraps the plain goods query and captures it by value, since the lambda outlives this
    // function.
    DocumentPolicy::QueryEntry base = query(caption, "2058");
    return {base.caption, [base](DocumentWindow &w) {
                const auto *customer = w.findChild<QLineEdit *>(QStringLiteral("CUSTNO"));
                const QString text = customer ? customer->text().trimmed() : QString();
                // The customer number is checked before the goods, so a missing or non-numeric
                // number raises the message even on an empty line.
                if (!IsNumeric(text))
                    throw Exception(QStringLiteral("对不起，请输入正确的单位编号"));
                QStringList params = base.params(w);
                // An empty list means that nothing opens. Adding the customer to it would make it
                // non-empty and open a query without goods.
                if (!params.isEmpty())
                    params << QStringLiteral("CustNo_Value.Text=") + text << QStringLiteral("OrderDate=ALL");
                return params;
            }};
}

bool seesCost()
{
    // Two conditions must hold: the user has the right, and the session's company does not use the
    // costing method 进价核算. The method is looked up only when the right is there.
    if (!GET_HASQX(-1, 1))
        return false;
    const QString method = GETVALUE(QStringLiteral("CORP"), QStringLiteral("JJFS"), QStringLiteral("CORPNO"),
                                    {Variant(Session().PUB_CORPNO)})
                               .toString();
    return method != u"进价核算";
}

} // namespace

// ---- policies -----------------------------------------------------------------

DocumentPolicy SalesDocumentWindow::policyFor(int Djlx, SalesDocumentWindow *self)
{
    // The constructor calls this before the DocumentWindow base exists, so self may be stored in
    // the lambdas here but not used yet. Settings common to all four types come first; order and
    // daily report then return early, and only delivery and return reach the store settings at the
    // end.
    DocumentPolicy p;
    p.restoresScanMode = Djlx == 92;
    p.partnerTable = QStringLiteral("CUST");
    p.partnerKind = 2;
    p.partnerBalances = QStringLiteral("QCYSKYE;YSYE;YUSYE;QCYKFPYE;YKFPYE");
    p.presetPrice = QStringLiteral("XSDJ1");
    p.pickerPrices = QStringLiteral("LSDJ1;XSDJ1");
    p.log = LogTextsFor(Djlx);
    p.pricesNeedCostRight = false;
    p.partnerNameLabel = QStringLiteral("客户名称：");
    p.emptySetText = QStringLiteral("对不起，没有单据！");
    p.cardCaption = QStringLiteral("商品详细资料");
    p.pictureCaption = QStringLiteral("商品图片");
    p.pictureOfStyle = true;

    if (Djlx == kOrder) {
        // These lists name the fields the document works with, while gridColumns below decides
        // what is shown and in which order. LSJE appears in the grid and the totals but not in
        // lineColumns.
        p.headerColumns = split("METHOD1,METHOD2,CORPNO,DJBH,CUSTNO,STATE,ORDERDATE,P_S,ZDR,MEMO,SHHEREN,CZ_DATE,"
                                "SUBTOTAL,QUANTITY,DJLX");
        p.lineColumns = split("LS_PRICE,DJLX,UNIT_TAX,CORPNO,DJBH,ITEMNO,ID,SPMC,QUANTITY,PRICE,AMOUNT,UNITNAME");
        p.gridColumns = {col("ITEMNO", "序号", 30, true, true),
                         col("ID", "款号", 100),
                         col("SPMC", "品名", 160, true, true),
                         col("UNITNAME", "计量单位", 60, true, true),
                         col("QUANTITY", "数量", 40),
                         col("LS_PRICE", "吊牌价", 50, true, true),
                         col("LSJE", "吊牌金额", 100, true, true),
                         col("PRICE", "批发价", 50),
                         col("AMOUNT", "金额", 100)};
        // Appended, so the totals that DocumentPolicy starts with stay in place.
        p.sumFields << QStringLiteral("LSJE");
        p.priceRight = false;
        // Drops the balance fields set above for all types; an order names none.
        p.partnerBalances.clear();
        p.headerChoices = {{QStringLiteral("METHOD2"),
                            QStringLiteral("订单执行："),
                            {QStringLiteral("非严格执行"), QStringLiteral("严格执行")}},
                           {QStringLiteral("METHOD1"),
                            QStringLiteral("订单类型："),
                            {QStringLiteral("付款发货"), QStringLiteral("货到付款")}}};
        p.queryEntries = {salesHistory("商品历史销售表"), query("商品库存分部表", "2051"),
                          query("商品历史进货表", "2059")};
        p.popupEntries = {QStringLiteral("商品历史销售表"), QStringLiteral("商品库存分部表"),
                          QStringLiteral("商品历史进货表"), QStringLiteral("商品详细资料"),
                          QStringLiteral("商品图片"),       QStringLiteral("二维模式")};
        // Runs among the partner checks, not the save checks, and throws when the memo is already
        // used by another order.
        p.partnerChecks = {[self] { self->memoCheck(); }};
        return p;
    }

    if (Djlx == kDailyReport) {
        p.headerColumns =
            split("WD,TQ,CORPNO,DJBH,CUSTNO,STATE,ORDERDATE,P_S,ZDR,MEMO,SHHEREN,CZ_DATE,SUBTOTAL,QUANTITY,DJLX");
        p.lineColumns =
            split("PF_PRICE,DJLX,UNIT_TAX,CORPNO,DJBH,ITEMNO,ID,SPMC,GGXH,QUANTITY,PRICE,AMOUNT,UNITNAME,LS_PRICE,"
                  "DISCOUNT");
        // The hidden columns carry fields the report needs on its lines without showing them.
        p.gridColumns = {hidden("DJLX"),
                         hidden("PF_PRICE"),
                         hidden("UNIT_TAX"),
                         hidden("CORPNO"),
                         hidden("DJBH"),
                         col("ITEMNO", "序号", 30, true, true),
                         col("ID", "款号", 100),
                         col("SPMC", "品名", 160, true, true),
                         col("GGXH", "规格型号", 60, true, true),
                         col("UNITNAME", "计量单位", 60, true, true),
                         col("QUANTITY", "数量", 40),
                         col("LS_PRICE", "吊牌价", 50, true, true),
                         col("DISCOUNT", "折扣", 40),
                         col("PRICE", "成交价", 50),
                         col("AMOUNT", "金额", 90, true, true)};
        p.priceRight = false;
        // Reports are never posted: a later save simply wins.
        p.concurrencyCheck = false;
        p.partnerBalances.clear();
        p.noGoodsText = QStringLiteral("对不起，商品不存在");
        p.wholesalePrice = false;
        p.queryEntries = {query("商品库存分布情况", "2051")};
        p.popupEntries = {QStringLiteral("商品详细资料"), QStringLiteral("商品库存分布情况"),
                          QStringLiteral("商品图片"), QStringLiteral("二维模式")};
        // Weather and temperature sit in controls of this class, so they have to be copied into
        // the header as part of saving.
        p.saveChecks = {[self] { self->writeHeaderControls(); }};
        return p;
    }

    // Delivery and return share the goods-document columns.
    p.headerColumns = split("CORPNO,DJLX,DJBH,STATE,ORDERDATE,P_S,ZDR,MEMO,SHHEREN,CZ_DATE,SUBTOTAL,QUANTITY,CUSTNO,"
                            "STORENO,HTBH,P1,P2,P3,SFKJE,SKFPJE");
    // Worked out once while the policy is built. It decides only whether the CB column is visible;
    // costRule fills the field either way. A changed right or costing method therefore shows in
    // windows opened afterwards.
    const bool cost = seesCost();
    if (Djlx == kDelivery) {
        p.lineColumns = split("FJZD,LINK_ODJLX,DJLX,UNIT_TAX,LINK_ODJBH,LINK_OCORPNO,LINK_OITEMNO,CORPNO,DJBH,ITEMNO,"
                              "ID,SPMC,QUANTITY,PRICE,CB,AMOUNT,HW,UNITNAME,LS_PRICE,DISCOUNT");
        DocumentPolicy::QueryEntry ledger = query("服装出入库台帐", "2057");
        // The old params function is copied into the capture before the new one replaces it, so
        // base still yields the goods and company presets. Without that copy the lambda would have
        // to call itself.
        ledger.params = [base = ledger.params](DocumentWindow &w) {
            // Without a selected store the list stays empty and no ledger opens.
            const int store = w.selectedStore();
            if (store == -1)
                return QStringList();
            const QString name =
                GETVALUE(QStringLiteral("ALLSTORE"), QStringLiteral("DESCRIPTION"), QStringLiteral("CorpNo;StoreNo"),
                         {Variant(w.Header().FieldByName(u"CORPNO").AsInteger()), Variant(store)})
                    .toString();
            QStringList params = base(w);
            if (params.isEmpty())
                return params;
            params << QStringLiteral("StoreNo_Value.Bak_Text=") + QString::number(store)
                   << QStringLiteral("StoreNo_Value.Text=") + name << QStringLiteral("OrderDate=ALL");
            return params;
        };
        p.queryEntries = {salesHistory("服装历史销售表"), query("服装库存分布情况", "2051"),
                          documentQuery("销售收款情况", "2012"), documentQuery("销售开票情况", "2013"), ledger};
        // creditCheck throws when the customer's limit is exceeded, which is how a save is
        // refused.
        p.saveChecks = {[self] { self->creditCheck(); }, [self] { self->writeHeaderControls(); }};
        p.orderType = kOrder;
        p.bulkPassesStrict = true;
        p.cardCaption = QStringLiteral("服装详细资料");
        p.pictureCaption = QStringLiteral("服装图片");
        p.popupEntries = {QStringLiteral("服装历史销售表"),   QStringLiteral("服装详细资料"),
                          QStringLiteral("服装库存分布情况"), QStringLiteral("服装图片"),
                          QStringLiteral("销售收款情况"),     QStringLiteral("销售开票情况"),
                          QStringLiteral("服装出入库台帐"),   QStringLiteral("二维模式")};
        // Links the delivery to the customer receipt, type 107; the return below links to the
        // refund, type 108, in the same way.
        p.settlement = {QStringLiteral("收款"), 107, QStringLiteral("Sk")};
        p.shortStockWarning = true;
    } else {
        // Reached by type 99 and by any number not handled above. HTBH comes from the shared list
        // and is taken out again here.
        p.headerColumns.removeAll(QStringLiteral("HTBH"));
        p.wholesalePrice = false;
        p.lineColumns = split("FJZD,PF_PRICE,BJH,LINK_ODJLX,DJLX,CB,UNIT_TAX,CORPNO,DJBH,ITEMNO,ID,SPMC,QUANTITY,PRICE,"
                              "AMOUNT,HW,UNITNAME,LS_PRICE,DISCOUNT");
        p.queryEntries = {salesHistory("商品历史销售表"), query("商品库存分布情况", "2051"),
                          documentQuery("销退付款情况", "2012"), documentQuery("销退收票情况", "2013")};
        p.popupEntries = {QStringLiteral("商品历史销售表"),   QStringLiteral("商品详细资料"),
                          QStringLiteral("商品库存分布情况"), QStringLiteral("商品图片"),
                          QStringLiteral("销退付款情况"),     QStringLiteral("销退收票情况"),
                          QStringLiteral("二维模式")};
        // returnRateCheck looks at the whole document, whereas returnLineCheck has already looked
        // at single lines.
        p.saveChecks = {[self] { self->writeHeaderControls(); }, [self] { self->returnRateCheck(); }};
        p.settlement = {QStringLiteral("付款"), 108, QStringLiteral("Fk")};
    }
    if (Djlx == kDelivery)
        p.gridColumns = {col("ITEMNO", "序号", 30, true, true),
                         col("ID", "款号", 100),
                         col("SPMC", "品名", 160, true, true),
                         col("UNITNAME", "计量单位", 60, true, true),
                         col("QUANTITY", "数量", 40),
                         col("LS_PRICE", "吊牌价", 50, true, true),
                         col("LSJE", "吊牌金额", 100, true, true),
                         col("DISCOUNT", "折扣", 40),
                         col("PRICE", "单价", 50),
                         col("AMOUNT", "金额", 90, true, true),
                         col("HW", "货位", 54, true, true),
                         col("CB", "成本单价", 60, cost),
                         col("FJZD", "批次号", 60)};
    else
        p.gridColumns = {col("ITEMNO", "序号", 30, true, true),
                         col("ID", "款号", 100),
                         col("SPMC", "品名", 160, true, true),
                         col("UNITNAME", "单位", 60, true, true),
                         col("QUANTITY", "数量", 40),
                         col("DISCOUNT", "折扣", 40),
                         col("LS_PRICE", "吊牌价", 50, true, true),
                         col("LSJE", "吊牌金额", 100, true, true),
                         col("PRICE", "单价", 50),
                         col("AMOUNT", "金额", 90, true, true),
                         col("HW", "货位", 54, true, true),
                         col("CB", "成本单价", 60, cost),
                         col("FJZD", "批次号", 60)};
    // Delivery and return both continue here, as both move stock of a store.
    p.sumFields << QStringLiteral("LSJE");
    p.store = true;
    // The store is read from the window at each call, so a later change of store is followed.
    p.storeLocation = [](DocumentWindow &w, const QString &id) {
        return GetDefaultHW(Session().PUB_CORPNO, w.selectedStore(), id);
    };
    return p;
}

// ---- the window ---------------------------------------------------------------

SalesDocumentWindow::SalesDocumentWindow(const DocumentWindowClass &FormClass, QWidget *parent)
    : DocumentWindow(FormClass, policyFor(FormClass.Type().djlx, this), parent)
{
    // The base constructor has to be finished by now, because buildControls finds the base's
    // widgets by object name and uses them directly.
    buildControls();
    if (Djlx() == kDailyReport)
        loadFormula();
}

// Defined in this file, where TQovScript is a complete type, so that the unique_ptr holding the
// formula can delete it.
SalesDocumentWindow::~SalesDocumentWindow() = default;

void SalesDocumentWindow::buildControls()
{
    // CUSTNO and PANEL1 must exist under these names, since both are dereferenced without a test;
    // the labels further down are optional and are tested.
    m_customer = findChild<QLineEdit *>(QStringLiteral("CUSTNO"));
    m_memoEdit = findChild<QPlainTextEdit *>(QStringLiteral("MEMO"));
    auto *panel = findChild<QWidget *>(QStringLiteral("PANEL1"));
    const bool shop = Djlx() == kDailyReport;
    if (auto *l = findChild<QLabel *>(QStringLiteral("Edit1")))
        l->setText(shop ? QStringLiteral("店面编号：") : QStringLiteral("客户编号："));
    if (shop) {
        if (auto *l = findChild<QLabel *>(QStringLiteral("Edit3")))
            l->setText(QStringLiteral("店面名称："));
        if (auto *l = findChild<QLabel *>(QStringLiteral("LABP_S")))
            l->setText(QStringLiteral("导    购："));
    }
    connect(m_customer, &QLineEdit::textChanged, this, [this] {
        // Qt does not support exceptions leaving a slot, so a failed lookup is shown here instead
        // of passing through the signal.
        try {
            customerChanged();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });

    auto *row = new QHBoxLayout;
    // The cast is unchecked: PANEL1 must have a QVBoxLayout. The panel's layout takes ownership of
    // the new row.
    static_cast<QVBoxLayout *>(panel->layout())->addLayout(row);
    auto label = [&](const QString &text) {
        auto *l = new QLabel(text, panel);
        row->addWidget(l);
        return l;
    };
    if (Djlx() == kDelivery) {
        if (auto *grid = findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))) {
            auto *batches = new QAction(QStringLiteral("批次号设置"), grid);
            batches->setObjectName(QStringLiteral("N5"));
            // The action belongs to the grid and the connection to this window, so neither needs
            // deleting by hand.
            connect(batches, &QAction::triggered, this, [this] { ShowBatchSettings(this); });
            grid->addAction(batches);
        }
    }
    if (shop) {
        label(QStringLiteral("天        气："))->setObjectName(QStringLiteral("Edit8"));
        m_weather = new QComboBox(panel);
        m_weather->setObjectName(QStringLiteral("TQ"));
        m_weather->setProperty("Tag", 2);
        // Editable, so a weather that is not in the list can be typed; writeHeaderControls stores
        // the current text, not the index.
        m_weather->setEditable(true);
        QStringList weathers;
        GETVALUE_LIST(QStringLiteral("CARGO_MB"), QStringLiteral("MB_NAME"), QStringLiteral("WHERE MB_TYPE=270"),
                      weathers);
        m_weather->addItems(weathers);
        row->addWidget(m_weather);
        label(QStringLiteral("温        度："))->setObjectName(QStringLiteral("Label1"));
        m_temperature = new QLineEdit(panel);
        m_temperature->setObjectName(QStringLiteral("WD"));
        m_temperature->setProperty("Tag", 2);
        row->addWidget(m_temperature);
        // The formula sees the values a new line starts with, one by one.
        Lines().OnNewRecord = [this, base = Lines().OnNewRecord](ClientDataSet &l) {
            // The base handler must run first because it fills the new line; before it the formula
            // would see empty fields. The formula then runs five times, once for each listed
            // field, in this order.
            base(l);
            for (const char *field : {"DJBH", "CORPNO", "ITEMNO", "DJLX", "QUANTITY"})
                runFormula(QString::fromLatin1(field));
        };
        // A new report starts on the first weather with no temperature.
        Header().OnNewRecord = [this](ClientDataSet &) {
            // An empty weather list selects nothing, index -1, instead of a first entry that does
            // not exist.
            m_weather->setCurrentIndex(m_weather->count() > 0 ? 0 : -1);
            m_temperature->clear();
        };
    } else if (Djlx() == kDelivery) {
        // The order link disables the customer for its document only.
        Header().OnNewRecord = [this](ClientDataSet &) { m_customer->setEnabled(true); };
    }
    // Takes up the free width, so the controls stay on the left. For an order or a return the row
    // holds nothing else.
    row->addStretch();
}

QString SalesDocumentWindow::customerText() const
{
    // Trimmed here so that lookups and numeric tests do not fail on surrounding spaces.
    return m_customer->text().trimmed();
}

double SalesDocumentWindow::pickedDate() const
{
    // Reads the date shown in the control, so the checks use what the user has picked even if the
    // header does not hold it yet.
    return DateTimeValue::fromDate(findChild<QDateEdit *>(QStringLiteral("ORDERDATE"))->date());
}

// ---- customer ----------------------------------------------------------------

void SalesDocumentWindow::customerChanged()
{
    const QString text = customerText();
    // Text that is empty or not numeric triggers no lookup, and the cached terms stay as they
    // were.
    if (!IsNumeric(text))
        return;
    // An open document decides by its own company; without one the session's company is used.
    const int corp =
        Header().Active() && !Header().IsEmpty() ? Header().FieldByName(u"CORPNO").AsInteger() : Session().PUB_CORPNO;
    // One lookup fetches all four terms. The positions 0 to 3 below follow the order of this field
    // list, so both must be changed together.
    const Variant v = GETVALUE(QStringLiteral("CUST"), QStringLiteral("DISCOUNT;SLL;JEL;TS"),
                               QStringLiteral("CUSTNO;CORPNO"), {Variant(StrToIntZero(text)), Variant(corp)});
    // customerPrices uses m_discount for each line; the other three are the customer's return
    // terms and go to returnRateCheck.
    m_discount = ValueAt(v, 0).toDecimal();
    m_sll = ValueAt(v, 1).toInt();
    m_jel = ValueAt(v, 2).toInt();
    m_ts = ValueAt(v, 3).toInt();
}

// ---- line rules ----------------------------------------------------------------

void SalesDocumentWindow::lineRule(const QString &field)
{
    // Called with the name of the field that changed. New goods refill everything that depends on
    // them: the type's own fields, then location, customer price, recalculated fields and cost. A
    // changed location affects the cost alone.
    ClientDataSet &l = Lines();
    if (field == u"ID") {
        const QString id = l.FieldByName(u"ID").AsString();
        if (Djlx() == kDailyReport) {
            if (Field *f = l.FindField(u"GGXH"))
                f->SetAsString(
                    GETVALUE(QStringLiteral("CARGO"), QStringLiteral("CARGOTYPE"), QStringLiteral("ID"), {Variant(id)})
                        .toString());
        }
        if (Djlx() == kReturn)
            l.FieldByName(u"BJH").SetAsInteger(
                GETVALUE(QStringLiteral("CARGO"), QStringLiteral("CATNO"), QStringLiteral("ID"), {Variant(id)})
                    .toInt());
        // The column exists only for delivery and return. It is set before costRule, which looks
        // up the cost by location.
        if (l.FindField(u"HW"))
            l.FieldByName(u"HW").SetAsInteger(GetDefaultHW(Session().PUB_CORPNO, selectedStore(), id));
        // An order keeps the preset price, and without a customer there are no terms to apply.
        if (Djlx() != kOrder && !customerText().isEmpty())
            customerPrices(l);
        // Has to follow customerPrices, so that the fields depending on PRICE are worked out from
        // the customer's price and not from the preset one.
        RecalcLineFields(QStringLiteral("PRICE"));
        costRule(l);
    } else if (field == u"HW") {
        costRule(l);
    }
    // Comes last, so the formula sees the finished line. It runs for every changed field, not just
    // for ID and HW.
    if (Djlx() == kDailyReport)
        runFormula(field);
}

void SalesDocumentWindow::customerPrices(ClientDataSet &l)
{
    // Builds the price in up to three steps, each working on the result of the one before: the
    // group price, the customer's general discount, then the discount set for the goods or their
    // category. With a group price of 200, a general discount of 90 and a goods discount of 95,
    // the line goes from 200 to 180 to 171.
    const QString id = l.FieldByName(u"ID").AsString();
    const int customer = StrToIntZero(customerText());
    auto groupPrice = [&](const QString &level) {
        // No level, or the level "无", leaves both the preset price and the tag price untouched.
        if (level.isEmpty() || level == u"无")
            return;
        const Decimal g = GETVALUE(QStringLiteral("GROUP_PRICE"), QStringLiteral("XSDJ1"),
                                   QStringLiteral("ID;GROUP_NAME"), {Variant(GET_VQSEEK(id, 0)), Variant(level)})
                              .toDecimal();
        // The group price replaces the tag price as well; the discounts that follow lower PRICE
        // alone, so LS_PRICE keeps the undiscounted figure.
        SetLineDecimal(l, u"PRICE", g);
        SetLineDecimal(l, u"LS_PRICE", g);
    };
    // A level set for the goods, even "无", decides; only without one the
    // category's level counts.
    const QString level = GET_PRICE_JB(id, customer, 1);
    groupPrice(level.isEmpty() ? GET_PRICE_JB(id, customer, 2) : level);

    const Decimal hundred = Decimal::fromInt(100);
    // Zero means that no discount is set and 100 would change nothing, so only values strictly
    // between them are applied.
    if (m_discount > Decimal() && m_discount < hundred)
        SetLineDecimal(l, u"PRICE", percentOf(LineDecimal(l, u"PRICE"), m_discount));
    // The bound is 101 so that 100 counts as a discount that has been set. A goods discount of 100
    // leaves the price as it is and also keeps the category's discount from being used; 0 falls
    // through to the category.
    const Decimal limit = Decimal::fromInt(101);
    Decimal d = GET_PRICE_JB_DISCOUNT(id, customer, 1);
    if (!(d > Decimal() && d < limit))
        d = GET_PRICE_JB_DISCOUNT(id, customer, 2);
    if (d > Decimal() && d < limit)
        SetLineDecimal(l, u"PRICE", percentOf(LineDecimal(l, u"PRICE"), d));
}

void SalesDocumentWindow::costRule(ClientDataSet &l)
{
    // Order and daily report lack these columns, so the rule does nothing there.
    if (!l.FindField(u"CB") || !l.FindField(u"HW"))
        return;
    // The cost depends on the quantity as well as on company, location, store and goods, so the
    // line must already hold these values.
    SetLineDecimal(l, u"CB",
                   GetHWCostPrice(l.FieldByName(u"CORPNO").AsInteger(), l.FieldByName(u"HW").AsInteger(),
                                  selectedStore(), LineDecimal(l, u"QUANTITY"), l.FieldByName(u"ID").AsString()));
}

// ---- line checks ----------------------------------------------------------------

void SalesDocumentWindow::lineCheck()
{
    // Other types have no line check of their own here.
    if (Djlx() == kReturn)
        returnLineCheck(Lines());
}

void SalesDocumentWindow::returnLineCheck(ClientDataSet &l)
{
    // A return counts the pieces that come back; less than none would be a
    // delivery under a return's name.
    if (LineDecimal(l, u"QUANTITY") < Decimal())
        throw Exception(QStringLiteral("对不起，退货数量不能小于0，请输入退回的数量"));
    // Errors thrown up to this point and by the rate check refuse the line. The batch findings
    // further down are only messages, and the line stands.
    const int corp = Session().PUB_CORPNO;
    const QString id = l.FieldByName(u"ID").AsString();
    CheckReturnRateGoods(corp, StrToIntZero(customerText()), id, pickedDate(), LineDecimal(l, u"QUANTITY"),
                         LineDecimal(l, u"AMOUNT"));
    const QString batch = l.FieldByName(u"FJZD").AsString();
    // The batch is compared only with switch 6 on and a batch number entered.
    if (!Session().Switch(6) || batch.isEmpty())
        return;
    // Goes from the batch to its customer in two steps: the delivery line with these goods and
    // this batch gives the document number, and that delivery's header gives the customer.
    const QString delivery =
        GETVALUE(QStringLiteral("BSCITEMS"), QStringLiteral("DJBH"), QStringLiteral("CORPNO;ID;FJZD;DJLX"),
                 {Variant(corp), Variant(id), Variant(batch), Variant(kDelivery)})
            .toString();
    const QString customer = delivery.isEmpty()
        ? QString()
        : GETVALUE(QStringLiteral("BSCARGO"), QStringLiteral("CUSTNO"), QStringLiteral("CORPNO;DJLX;DJBH"),
                   {Variant(corp), Variant(kDelivery), Variant(delivery)})
              .toString();
    // Empty in two cases, when no delivery line has the batch and when no customer is found for
    // the delivery; both give the same message.
    if (customer.isEmpty())
        ShowMessage(QStringLiteral("您这个批次的商品没有进行过销售"));
    else if (customer != m_customer->text())
        ShowMessage(QStringLiteral("您这批次的商品发货单位和本单据单位不同。"));
}

// ---- header checks ---------------------------------------------------------------

void SalesDocumentWindow::creditCheck()
{
    // Limit and balances come from one lookup, with positions 0 to 2 in the order YSYE, YUSYE,
    // CREDITLMT.
    const int customer = StrToIntZero(customerText());
    const Variant v = GETVALUE(QStringLiteral("CUST"), QStringLiteral("YSYE;YUSYE;CREDITLMT"),
                               QStringLiteral("CORPNO;CUSTNO"), {Variant(Session().PUB_CORPNO), Variant(customer)});
    const Decimal limit = ValueAt(v, 2).toDecimal();
    // A limit of zero means that the customer has no limit, not that nothing may be owed.
    if (limit.isZero())
        return;
    // Exact money arithmetic: the balance and the whole document amount
    // against the limit, equal passes. Of the opening balance only what is
    // still open is owed.
    const Decimal amount = Lines().Sum(u"AMOUNT");
    // What is owed is the open opening balance plus the receivable less the advance. With 200
    // open, 500 receivable and 100 advance the balance is 600; under a limit of 1000 a document of
    // 400 still passes and one of 401 is refused.
    const Decimal balance =
        OpeningStillOpen(false, Session().PUB_CORPNO, customer) + ValueAt(v, 0).toDecimal() - ValueAt(v, 1).toDecimal();
    if (balance + amount > limit)
        throw Exception(QStringLiteral("这个客户的欠款数太多，信用额度已经不够。信用度：") + limit.toString()
                        + QStringLiteral(" 应收余额：") + balance.toString() + QStringLiteral(" 单据金额：")
                        + amount.toString());
}

void SalesDocumentWindow::returnRateCheck()
{
    ClientDataSet &l = Lines();
    // Passes the document's total quantity and amount with the terms m_ts, m_sll and m_jel, which
    // customerChanged cached. The customer must therefore have been entered in the field before
    // this runs.
    CheckReturnRateCustomer(Session().PUB_CORPNO, StrToIntZero(customerText()), m_ts, pickedDate(), l.Sum(u"QUANTITY"),
                            l.Sum(u"AMOUNT"), m_sll, m_jel, l);
}

void SalesDocumentWindow::memoCheck()
{
    // Applies only when the setting is on, and an empty memo may repeat freely.
    if (!GetBoolParam(QStringLiteral("备注重复")))
        return;
    const QString memo = m_memoEdit->toPlainText();
    if (memo.isEmpty())
        return;
    // The memo is appended after the arg() calls, so a "%1" typed into it is not taken for a
    // placeholder. The document's own number is excluded, as saving it again would otherwise find
    // its own memo. Only documents of the same company and type are counted.
    const Variant count = GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS SUM_VALUE FROM ORDERS WHERE CORPNO=%1"
                                                      " AND DJLX=%2 AND MEMO<>'' AND MEMO=")
                                               .arg(Session().PUB_CORPNO)
                                               .arg(Djlx())
                                           + QuoteSqlString(memo) + QStringLiteral(" AND DJBH<>")
                                           + QuoteSqlString(Header().FieldByName(u"DJBH").AsString()),
                                       QStringLiteral("SUM_VALUE"));
    if (count.toInt() > 0)
        throw Exception(QStringLiteral("这张单据的备注内容已经录入。"));
}

// The type's own header controls go into the header with the base's fields.
void SalesDocumentWindow::writeHeaderControls()
{
    ClientDataSet &h = Header();
    // Only the daily report creates these two controls. For delivery and return both tests fail
    // and the call writes nothing.
    if (m_weather)
        h.FieldByName(u"TQ").SetAsString(m_weather->currentText());
    if (m_temperature)
        h.FieldByName(u"WD").SetAsString(m_temperature->text());
}

// ---- the daily report's formula ------------------------------------------------------

void SalesDocumentWindow::loadFormula()
{
    // The plug-in table is optional: without it there is no formula.
    if (!GET_TABLENAMES().contains(QStringLiteral("WG_MANAGER"), Qt::CaseInsensitive))
        return;
    QByteArray stored;
    // No stored script is a normal case and ends quietly, like the missing table above.
    if (!READ_BLOB(QStringLiteral("SELECT SCRIPT FROM WG_MANAGER WHERE ID=%1").arg(kDailyReport), stored))
        return;
    // The stored text may end with a zero byte; it and whatever follows are cut off before
    // decoding, since they are not part of the script.
    const qsizetype end = stored.indexOf('\0');
    const QString source = QString::fromUtf8(end >= 0 ? stored.left(end) : stored);
    if (source.trimmed().isEmpty())
        return;
    // A formula that does not compile is reported once, and the window
    // works without it. A function body is compiled, never run; only a
    // source that does not parse is evaluated, for its error's position.
    const QString unit = QStringLiteral("FRM_XSRB");
    {
        // A separate engine that goes away with this block, so nothing from the test reaches the
        // engine in which the formula later runs.
        QJSEngine probe;
        // JavaScript's Function constructor parses the source as a function body without executing
        // it, and a syntax error comes back as the result.
        const QJSValue compiled =
            probe.globalObject().property(QStringLiteral("Function")).callAsConstructor({QJSValue(source)});
        if (compiled.isError()) {
            const QJSValue error = probe.evaluate(source, unit);
            // If evaluating raises no error of its own, the one from the constructor is shown
            // instead.
            const QJSValue at = error.isError() ? error : compiled;
            ShowError(QStringLiteral("执行外挂公式出错:") + at.property(QStringLiteral("lineNumber")).toString() + u':'
                      + unit + QStringLiteral(": ") + at.property(QStringLiteral("message")).toString());
            return;
        }
    }
    // Whoever stored the formula, it runs for whoever opens the window: it
    // reads, and fills the window's own lines, but writes nothing else.
    m_formula = std::make_unique<TQovScript>(unit, source, ScriptAccess::ReadOnly);
    // The window and both data sets are registered before Run, so that the script's top-level code
    // can already use them. runFormula later looks up the name BSITEM, so it must not change on
    // its own.
    m_formula->AddObject(QStringLiteral("FRM_XSRB"), this, {QStringLiteral("Self")});
    m_formula->AddDataSet(QStringLiteral("BSORDER"), Header());
    m_formula->AddDataSet(QStringLiteral("BSITEM"), Lines());
    if (!m_formula->Run()) {
        // A script that fails to run is dropped, and m_hasFormula stays unset, so later line
        // changes skip the formula.
        m_formula.reset();
        return;
    }
    // Asked after Run, because running the script is what defines its functions. A script without
    // QUENDIX_VALUE is loaded but not called on line changes.
    m_hasFormula = m_formula->HasFunction(QStringLiteral("QUENDIX_VALUE"));
}

void SalesDocumentWindow::runFormula(const QString &field)
{
    // Also protects the pointer below: the flag is set only once m_formula exists and has run.
    if (!m_hasFormula)
        return;
    QJSEngine &engine = m_formula->Engine();
    // The script expects a field object, not a name, so the object is fetched through the script's
    // own BSITEM by calling its FieldByName with the data set as this.
    const QJSValue lines = engine.globalObject().property(QStringLiteral("BSITEM"));
    const QJSValue changed = lines.property(QStringLiteral("FieldByName")).callWithInstance(lines, {QJSValue(field)});
    // A formula that fails on a line is raised as an exception to whoever changed the field,
    // unlike a failure while loading, after which the window works without it.
    if (!m_formula->Call(QStringLiteral("QUENDIX_VALUE"), {changed}, nullptr, false))
        throw Exception(m_formula->LastError());
}

// ---- classes ----------------------------------------------------------------------

namespace {

const DocumentWindowClass &salesClass(int djlx)
{
    // One class object for each type, created at the first request and kept until the program
    // ends. The returned references stay valid when further types are added, because the map holds
    // pointers.
    static std::map<int, std::unique_ptr<DocumentWindowClass>> classes;
    auto &c = classes[djlx];
    if (!c)
        c = std::make_unique<DocumentWindowClass>(
            djlx, [](const DocumentWindowClass &k) { return new SalesDocumentWindow(k); });
    return *c;
}

} // namespace

const DocumentWindowClass &TFRM_XSDKPClass()
{
    // The class differs from the next three in its type number alone; policyFor makes the rest of
    // the difference.
    return salesClass(kOrder);
}

const DocumentWindowClass &TFRM_XSCKClass()
{
    return salesClass(kDelivery);
}

const DocumentWindowClass &TFRM_XTRKClass()
{
    return salesClass(kReturn);
}

const DocumentWindowClass &TFRM_XSRBClass()
{
    return salesClass(kDailyReport);
}

} // namespace quendix
