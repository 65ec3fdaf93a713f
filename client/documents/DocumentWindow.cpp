#include "client/documents/DocumentWindow.h"

#include "client/core/ClientClock.h"
#include "client/core/DataSetRequests.h"
#include "client/core/DisplayFormats.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentHooks.h"
#include "client/documents/DocumentLineGrid.h"
#include "client/documents/DocumentTypes.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/GoodsScanning.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/ShellHooks.h"
#include "client/shell/TFROM_IMAGE.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TFRM_XZFL.h"
#include "client/widgets/TPickCustDlg.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "client/widgets/TSELECT_Wldw_FRM.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/NumberRoutines.h"
#include "foundation/SettingsFile.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

namespace {

const QString kAudited = QStringLiteral("单据已经别别人审核，请退出当前窗体重新打开");
const QString kChanged = QStringLiteral("单据已被别人修改，请退出当前窗体重新打开便可看到修改后的单据");
const QString kSaveFailed =
    QStringLiteral("保存未成功，请重新再试。如果再试三次还是不行请按Ctrl+F12重新连接后再试。否则请通知系统管理员。");

// The shared key of the scan mode last used in a document window.
const QString kScanModeKey = QStringLiteral("打开条码状态");

bool typeAmong(int djlx, std::initializer_list<int> list)
{
    return std::find(list.begin(), list.end(), djlx) != list.end();
}

} // namespace

DocumentPolicy::LogTexts LogTextsFor(int Djlx)
{
    DocumentPolicy::LogTexts t;
    if (typeAmong(Djlx, {89, 98, 99, 107, 108, 92})) {
        t.audit = QStringLiteral("审核单据：");
        t.unaudit = QStringLiteral("反审核单据：");
    }
    if (typeAmong(Djlx, {107, 108})) {
        for (QString *s : {&t.add, &t.edit, &t.remove, &t.save, &t.cancel, &t.audit, &t.unaudit})
            s->replace(u'：', u':');
    }
    // Only the purchasing windows log the closing.
    if (!typeAmong(Djlx, {89, 96, 97, 106, 109, 110, 135}))
        t.close.clear();
    if (typeAmong(Djlx, {112, 113, 111, 134, 92}))
        t.captions = true;
    if (Djlx == 92)
        t.logUnaudit = false;
    return t;
}

DocumentWindow::DocumentWindow(const DocumentWindowClass &FormClass, DocumentPolicy Policy, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_type(FormClass.Type())
    , m_policy(std::move(Policy))
{
    setObjectName(m_type.className);
    setWindowTitle(m_type.caption);
    RegisterFormDataSet(this, QStringLiteral("BSORDER"), &m_header);
    RegisterFormDataSet(this, QStringLiteral("BSITEM"), &m_lines);
    build();
    m_headerObserver = m_header.AddObserver([this](ClientDataSet::Notice n, int) { onHeaderNotice(n); });
    m_lineObserver = m_lines.AddObserver([this](ClientDataSet::Notice, int) {
        if (!m_lines.Active())
            return;
        m_panels[1]->setText(QString::number(m_lines.RecordCount()));
        m_panels[3]->setText(QString::number(m_lines.RecNo()));
    });
    m_lines.OnNewRecord = [this](ClientDataSet &l) {
        ++m_lineCounter;
        l.FieldByName(u"DJBH").SetAsString(m_number->text());
        l.FieldByName(u"CORPNO").SetAsInteger(m_header.FieldByName(u"CORPNO").AsInteger());
        l.FieldByName(u"ITEMNO").SetAsInteger(m_lineCounter);
        l.FieldByName(u"DJLX").SetAsInteger(Djlx());
        if (Field *q = l.FindField(u"QUANTITY"))
            q->SetAsDecimal(Decimal::fromInt(1));
    };
    m_lines.BeforePost = [this](ClientDataSet &l) {
        if (!m_policy.goodsLines || (m_copyingOrder && m_policy.bulkPassesStrict))
            return;
        if (m_scanning && l.state() == ClientDataSet::State::Edit)
            RecalcLineFields(QStringLiteral("QUANTITY"));
        if (l.FieldByName(u"ID").AsString().trimmed().isEmpty())
            throw Exception(m_policy.noGoodsText);
        if (l.FieldByName(u"QUANTITY").AsDecimal().isZero())
            throw Exception(QStringLiteral("对不起,数量不能为0"));
        if (m_policy.shortStockWarning)
            stockWarning(l);
        lineCheck();
    };
    if (m_policy.orderType != 0) {
        m_lines.BeforeInsert = [this](ClientDataSet &) { contractLock(); };
        // Also the edits that bypass the line rules (a scanned code adding
        // to its line, the matrix).
        m_lines.BeforeEdit = [this](ClientDataSet &) {
            if (!m_locationOnly)
                contractLock();
        };
        m_lines.BeforeDelete = [this](ClientDataSet &) {
            if (!m_wholeDocument)
                contractLock();
        };
    }
    qApp->installEventFilter(this);
}

DocumentWindow::~DocumentWindow()
{
    qApp->removeEventFilter(this);
    // The grid and its models watch the lines: they go before the datasets do.
    delete m_lineGrid;
    delete m_grid;
    m_header.RemoveObserver(m_headerObserver);
    m_lines.RemoveObserver(m_lineObserver);
}

int DocumentWindow::Djlx() const
{
    return m_type.djlx;
}

bool DocumentWindow::Editing() const
{
    return m_header.state() == ClientDataSet::State::Edit || m_header.state() == ClientDataSet::State::Insert;
}

QToolButton *DocumentWindow::addButton(QWidget *panel, const char *name, const QString &caption, int tag,
                                       void (DocumentWindow::*action)())
{
    auto *b = new QToolButton(panel);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setProperty("Tag", tag);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(b, &QToolButton::clicked, this, [this, action, caption] {
        if (m_policy.log.captions && !captionAfterChecks(caption))
            guarded([&] { logCaption(caption); });
        guarded([&] { (this->*action)(); });
    });
    return b;
}

void DocumentWindow::guarded(const std::function<void()> &step)
{
    try {
        step();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    } catch (const std::exception &e) {
        ShowApplicationException(e);
    }
}

void DocumentWindow::log(const QString &text)
{
    if (text.isEmpty() || m_policy.log.captions)
        return;
    WriteOperationLog(Djlx(), text);
}

bool DocumentWindow::captionAfterChecks(const QString &caption)
{
    return caption == u"编辑" || caption == u"删除" || caption == u"审核";
}

void DocumentWindow::logCheckedCaption(const QString &caption)
{
    if (m_policy.log.captions)
        logCaption(caption);
}

void DocumentWindow::logCaption(const QString &caption)
{
    if (caption == u"反审核" && !m_policy.log.logUnaudit)
        return;
    if (caption == u"查询" || caption == u"到顶" || caption == u"上一张" || caption == u"下一张" || caption == u"到底"
        || caption == u"打印")
        return;
    WriteOperationLog(Djlx(), caption);
}

QString DocumentWindow::headerSelect() const
{
    return QStringLiteral("SELECT ") + m_policy.headerColumns.join(u',') + QStringLiteral(" FROM ")
        + m_type.headerTable;
}

bool DocumentWindow::optionOn(const QString &Name) const
{
    // A type without options (box definitions) answers no to each.
    const bool declared = std::any_of(m_type.options.begin(), m_type.options.end(),
                                      [&](const QString &o) { return o.section(u'=', 0, 0) == Name; });
    return declared && GetBoolParam(Name);
}

bool DocumentWindow::switchOn(const QString &Key, const QString &Option) const
{
    if (Key.isEmpty())
        return optionOn(Option);
    return GetRegValue(Key + QStringLiteral("_%1").arg(Djlx()), Session().PUB_Dlfs) == u"1";
}

void DocumentWindow::Open(const QStringList &Params)
{
    if (m_stateFilter) {
        m_stateFilter->blockSignals(true);
        m_stateFilter->setCurrentIndex(0);
        m_stateFilter->blockSignals(false);
    }
    OPEN_DATASET(m_users, QStringLiteral("SELECT USERID,NBR FROM USERS"), -1);
    // The scan mode last used in any document window.
    if (m_policy.goodsLines && m_policy.restoresScanMode)
        if (const QString mode = GetRegValue(kScanModeKey, Session().PUB_Dlfs); !mode.isEmpty())
            m_scanMode->setText(mode);
    EnsureCdsIndex(m_users, QStringLiteral("USERID_INDEX"), QStringLiteral("USERID"));

    const QString number = ParamValue(Params, QStringLiteral("DJBH")).trimmed();
    int corp = ownCompany();
    if (!number.isEmpty()) {
        // The company travels as text: only a number reaches the statement.
        bool ok = false;
        corp = ParamValue(Params, QStringLiteral("CORPNO")).trimmed().toInt(&ok);
        if (!ok)
            throw Exception(QStringLiteral("对不起，参数CORPNO不是公司编号"));
    }
    for (size_t i = 0; i < m_policy.headerChoices.size(); ++i) {
        const DocumentPolicy::ChoiceDetail *c = choiceDetail(m_policy.headerChoices[i].field);
        if (!c || c->listTable.isEmpty())
            continue;
        QStringList items;
        GETVALUE_LIST(c->listTable, c->listField, c->listWhere, items);
        m_choices[i]->clear();
        m_choices[i]->addItems(items);
        m_choices[i]->setCurrentIndex(items.isEmpty() ? -1 : 0);
    }
    if (m_personList) {
        GetUserList(corp, m_personList, 2);
        m_personList->setCurrentIndex(m_personList->count() > 0 ? 0 : -1);
    }
    QString sql;
    if (!number.isEmpty()) {
        sql = headerSelect() + QStringLiteral(" WHERE CORPNO=%1 AND DJLX=%2 AND DJBH=").arg(corp).arg(Djlx())
            + QuoteSqlString(number) + m_policy.headerCondition + QStringLiteral(" ORDER BY CORPNO,DJBH");
    } else {
        sql = headerSelect() + QStringLiteral(" WHERE CORPNO=%1 AND DJLX=%2").arg(corp).arg(Djlx())
            + m_policy.headerCondition + QStringLiteral(" ORDER BY CORPNO,DJBH");
    }
    OPEN_DATASET(m_header, sql, 1);
    m_lines.SetCommandText(QStringLiteral("SELECT ") + m_policy.lineColumns.join(u',') + QStringLiteral(" FROM ")
                           + m_type.lineTable);
    if (m_policy.store) {
        // The locations of the company whose documents the window shows.
        QStringList locations;
        GetHWList(corp, locations, -1);
        m_locations.clear();
        for (const QString &line : locations)
            m_locations.insert(line.section(u'=', 0, 0).toInt(), line.section(u'=', 1));
    }
    reloadLines();
    if (m_policy.priceRight && !GET_HASQX(Djlx(), m_policy.priceRightItem) && m_policy.goodsLines)
        m_panels[4]->setText(QStringLiteral("由于您没有[单价金额修改]权限,所以不能对单击及金额进行修改"));
    onHeaderNotice(ClientDataSet::Notice::StateChanged);
    if (optionOn(QStringLiteral("进入后自动增加单据")))
        guarded([this] { Add(); });
}

void DocumentWindow::reloadLines(bool ordered)
{
    if (m_type.lineTable.isEmpty())
        return;
    const bool has = m_header.Active() && !m_header.IsEmpty();
    const int corp = has ? m_header.FieldByName(u"CORPNO").AsInteger() : 0;
    const QString number = has ? m_header.FieldByName(u"DJBH").AsString() : QString();
    // Lines always come in their own order, also after a state filter.
    Q_UNUSED(ordered);
    const QString sql = CutWhere(m_lines.CommandText()) + QStringLiteral(" WHERE CORPNO=%1 AND DJBH=").arg(corp)
        + QuoteSqlString(number) + QStringLiteral(" AND DJLX=%1 ORDER BY ITEMNO").arg(Djlx());
    OPEN_DATASET(m_lines, sql, -1);
    applyLineColumns();
    refreshFooter();
}

void DocumentWindow::applyLineColumns()
{
    const bool seeCost = GET_HASQX(-1, 1);
    const bool mayPrice = !m_policy.priceRight || GET_HASQX(Djlx(), m_policy.priceRightItem);
    m_readOnlyColumns.clear();
    const SessionValues session = Session();
    const std::pair<QStringList, QString> formats[] = {
        {{QStringLiteral("PRICE"), QStringLiteral("LS_PRICE")}, session.PUB_PriceDisplayFormat},
        {{QStringLiteral("QUANTITY")}, session.PUB_QuantityDisplayFormat},
        {{QStringLiteral("AMOUNT")}, session.PUB_AmountDisplayFormat}};
    // One change of the grid's columns, not one per field.
    m_lines.DisableControls();
    for (int i = 0; i < m_lines.FieldCount(); ++i)
        m_lines.Fields(i).SetVisible(false);
    for (const DocumentPolicy::Column &c : m_policy.gridColumns) {
        Field *f = m_lines.FindField(c.field);
        if (!f)
            continue;
        const QString name = c.field.toUpper();
        // Settled amounts are no goods prices: only goods lines hide them.
        const bool priceColumn = m_policy.goodsLines && (name == u"PRICE" || name == u"AMOUNT");
        f->SetVisible(c.visible && (!priceColumn || seeCost || !m_policy.pricesNeedCostRight));
        f->SetDisplayLabel(c.title);
        for (const auto &[fields, format] : formats)
            if (fields.contains(name))
                f->SetDisplayFormat(format);
        // Read-only for the user only: the line rules still write them.
        if (c.readOnly
            || (m_policy.goodsLines && !mayPrice && m_policy.priceFields.contains(name, Qt::CaseInsensitive)))
            m_readOnlyColumns.insert(name);
    }
    m_lines.EnableControls();
}

bool DocumentWindow::LineFieldEditable(int FieldIndex) const
{
    if (FieldIndex < 0 || FieldIndex >= m_lines.FieldCount())
        return false;
    const QString name = m_lines.FieldDefs()[static_cast<size_t>(FieldIndex)].name.toUpper();
    return !m_readOnlyColumns.contains(name) && !lineFieldLocked(name);
}

void DocumentWindow::refreshFooter()
{
    m_lineGrid->RefreshFooter();
}

QString DocumentWindow::userName(int userId)
{
    if (!m_users.Active())
        return QString();
    const Variant v = m_users.Lookup(QStringLiteral("USERID"), {Variant(userId)}, QStringLiteral("NBR"));
    return v.isNullOrEmpty() ? QString() : v.toString();
}

void DocumentWindow::onHeaderNotice(ClientDataSet::Notice notice)
{
    // While a document is typed the grid ends in a row to type a code into.
    if (m_lineGrid)
        m_lineGrid->SetInsertionRow(Editing() && m_policy.goodsLines && linesAddedByHand());
    if (m_silent)
        return;
    if (notice == ClientDataSet::Notice::StateChanged) {
        SetEditPanelState(m_top, m_header);
        SetEditPanelState(m_bottom, m_header);
        SetEditPanelState(m_middle, m_header);
        // Inside a dataset's notice: a failed request is shown, not thrown.
        guarded([&] { refillStores(); });
    }
    showHeader();
    headerShown(notice);
}

QString DocumentWindow::StateText()
{
    if (m_header.state() == ClientDataSet::State::Insert)
        return QStringLiteral("新单据");
    if (m_header.state() == ClientDataSet::State::Edit)
        return QStringLiteral("编辑中");
    if (!m_header.Active() || m_header.IsEmpty())
        return QString();
    const Field *state = m_header.FindField(u"STATE");
    switch (state ? state->AsInteger() : 0) {
    case 0: return m_type.audited ? QStringLiteral("未审核") : QStringLiteral("已保存");
    case 1: return QStringLiteral("已审核");
    case 2: return QStringLiteral("已作废");
    default: return QString();
    }
}

void DocumentWindow::showHeader()
{
    m_stateText->setText(QStringLiteral("单据状态：") + StateText());
    RefreshDocumentState(this, &m_header);
    if (Editing() || !m_header.Active() || m_policy.plainHeader)
        return;
    const bool has = !m_header.IsEmpty();
    if (m_salespersonEdit) {
        const int ps = has ? m_header.FieldByName(u"P_S").AsInteger() : -1;
        const QString psName = userName(ps);
        m_salesperson = psName.isEmpty() ? -1 : ps;
        m_salespersonEdit->setText(psName.isEmpty() ? QStringLiteral("空") : psName);
    }
    const int maker = has ? m_header.FieldByName(u"ZDR").AsInteger() : -1;
    const int auditor = has ? m_header.FieldByName(u"SHHEREN").AsInteger() : -1;
    for (TQOV_ComboBox *combo : m_choices)
        combo->setCurrentIndex(has ? combo->findText(m_header.FieldByName(combo->objectName()).AsString()) : -1);
    m_makerLabel->setText(QStringLiteral("制单人：") + (has ? userName(maker) : QString()));
    m_auditorLabel->setText(QStringLiteral("审核人：") + (has ? userName(auditor) : QString()));
    if (Field *cz = m_header.FindField(u"CZ_DATE"); cz && has && !cz->IsNull())
        m_panels[5]->setText(
            DateTimeValue::toQDateTime(cz->AsDateTime()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    else
        m_panels[5]->clear();
}

// ---- browsing ---------------------------------------------------------

void DocumentWindow::First()
{
    m_header.First();
    reloadLines();
}

void DocumentWindow::Prior()
{
    m_header.Prior();
    reloadLines();
}

void DocumentWindow::Next()
{
    NextRecordPaged(m_header, QStringLiteral("DJBH"), QStringLiteral("CORPNO"));
    reloadLines();
}

void DocumentWindow::Last()
{
    OPEN_DATASET(m_header, m_header.CommandText(), -1);
    m_header.Last();
    reloadLines();
}

void DocumentWindow::Query()
{
    const std::optional<QString> typed =
        Prompts().inputText(QStringLiteral("查询"), QStringLiteral("请输入单据编号"), QString(), false);
    if (!typed)
        return;
    if (!m_header.Locate(QStringLiteral("DJBH"), Variant(*typed), {true, false})) {
        QString sql = CutWhere(m_header.CommandText())
            + QStringLiteral(" WHERE CORPNO=%1 AND DJLX=%2").arg(ownCompany()).arg(Djlx()) + m_policy.headerCondition;
        if (!typed->trimmed().isEmpty())
            sql += QStringLiteral(" AND DJBH=") + QuoteSqlString(*typed);
        // Pages of an unordered text would come in any order.
        sql += QStringLiteral(" ORDER BY CORPNO,DJBH");
        OPEN_DATASET(m_header, sql, 1);
    }
    reloadLines();
}

void DocumentWindow::SetStateFilter(int State)
{
    QString sql = m_header.CommandText();
    const qsizetype at = sql.indexOf(QStringLiteral(" AND STATE="));
    if (at >= 0)
        sql.remove(at, QStringLiteral(" AND STATE=").size() + 1);
    if (State != -1) {
        const QString condition = QStringLiteral(" AND STATE=%1").arg(State);
        const qsizetype order = sql.indexOf(QStringLiteral(" ORDER BY"));
        if (order >= 0)
            sql.insert(order, condition);
        else
            sql += condition;
    }
    OPEN_DATASET(m_header, sql, 1);
    reloadLines(false);
}

// ---- adding, editing, saving -----------------------------------------------

int DocumentWindow::currentCorpNo()
{
    return m_header.FieldByName(u"CORPNO").AsInteger();
}

int DocumentWindow::ownCompany() const
{
    return m_policy.company >= 0 ? m_policy.company : Session().PUB_CORPNO;
}

const DocumentPolicy::ChoiceDetail *DocumentWindow::choiceDetail(const QString &field) const
{
    for (const DocumentPolicy::ChoiceDetail &d : m_policy.choiceDetails)
        if (d.field == field)
            return &d;
    return nullptr;
}

int DocumentWindow::currentPerson() const
{
    if (!m_personList)
        return m_salesperson;
    bool ok = false;
    const int user = m_personList->currentData().toInt(&ok);
    return m_personList->currentIndex() >= 0 && ok ? user : -1;
}

void DocumentWindow::Add()
{
    if (!GET_HASQX(Djlx(), 1))
        throw Exception(QStringLiteral("对不起，您没有增加单据的权限"));
    beforeAdd();
    const SessionValues session = Session();
    const double date = PUB_DATE();
    const QDate day = DateTimeValue::toDate(date);
    // The number first: without one nothing is appended.
    const QString number = m_policy.typedNumber ? QString() : GET_DJBH(day.year(), day.month(), ownCompany(), Djlx());
    m_silent = true;
    try {
        m_header.Append();
        if (!m_policy.plainHeader) {
            m_header.FieldByName(u"ORDERDATE").SetAsDateTime(date);
            m_header.FieldByName(u"SHHEREN").SetAsInteger(-1);
        }
        m_header.FieldByName(u"DJBH").SetAsString(number);
        m_header.FieldByName(u"CORPNO").SetAsInteger(ownCompany());
        m_header.FieldByName(u"DJLX").SetAsInteger(Djlx());
        m_header.FieldByName(u"STATE").SetAsInteger(0);
        for (const char16_t *flag : {u"P1", u"P2", u"P3"})
            if (Field *f = m_header.FindField(flag))
                f->SetAsInteger(0);
        for (const char16_t *amount : {u"SFKJE", u"SKFPJE"})
            if (Field *f = m_header.FindField(amount))
                f->SetAsDecimal(Decimal());
    } catch (...) {
        m_header.Cancel();
        m_silent = false;
        throw;
    }
    m_silent = false;
    onHeaderNotice(ClientDataSet::Notice::StateChanged);
    m_number->setText(number);
    m_lineCounter = 0;
    m_date->setDate(day);
    m_memo->clear();
    for (TQOV_ComboBox *combo : m_choices)
        combo->setCurrentIndex(0);
    if (m_store) {
        m_store->blockSignals(true);
        m_store->setCurrentIndex(m_store->count() > 0 ? 0 : -1);
        m_store->blockSignals(false);
    }
    if (m_contract)
        m_contract->clear();
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i]->setText(m_policy.headerEntries[i].amount ? QStringLiteral("0") : QString());
    m_partner->clear();
    m_partnerLabel->setText(m_policy.partnerNameLabel);
    m_partnerName.clear();
    m_makerLabel->setText(QStringLiteral("开 单 人：")
                          + GETVALUE(QStringLiteral("USERS"), QStringLiteral("NBR"), QStringLiteral("USERID"),
                                     {Variant(session.PUB_UserId)})
                                .toString());
    m_auditorLabel->setText(QStringLiteral("审 核 人："));
    m_salesperson = -1;
    if (m_salespersonEdit)
        m_salespersonEdit->setText(QStringLiteral("空"));
    if (m_personList)
        m_personList->setCurrentIndex(m_personList->count() > 0 ? 0 : -1);
    if (m_lines.Active()) {
        m_lines.EmptyDataSet();
        refreshFooter();
    }
    documentAdded();
    log(m_policy.log.add + number);
}

void DocumentWindow::refuseEmptySet()
{
    if (!m_policy.emptySetText.isEmpty() && (!m_header.Active() || m_header.IsEmpty()))
        throw Exception(m_policy.emptySetText);
}

void DocumentWindow::concurrencyTest()
{
    if (m_policy.plainHeader)
        return;
    const Variant stored =
        GETVALUE(m_type.headerTable, QStringLiteral("State;Cz_Date"), QStringLiteral("CorpNo;Djlx;Djbh"),
                 {Variant(currentCorpNo()), Variant(Djlx()), Variant(m_header.FieldByName(u"DJBH").AsString())});
    if (ValueAt(stored, 0).toInt() == 1)
        throw Exception(kAudited);
    if (!SameDateTimeToSecond(ValueAt(stored, 1).toDateValue(), m_header.FieldByName(u"CZ_DATE").AsDateTime()))
        throw Exception(kChanged);
}

void DocumentWindow::beforeEdit()
{
    if (!GET_HASQX(Djlx(), 2))
        throw Exception(QStringLiteral("对不起，您没有编辑单据的权限"));
    if (m_header.IsEmpty())
        throw Exception(QStringLiteral("没有可编辑的单据!"));
    const int state = m_header.FieldByName(u"STATE").AsInteger();
    if (state == 1)
        throw Exception(QStringLiteral("这个单据已经审核，不能编辑"));
    if (state == 2)
        throw Exception(QStringLiteral("这个单据已经作废，不能编辑"));
    if (state != 0)
        throw Exception(QStringLiteral("这个单据不和法，不能编辑"));
    const int corp = currentCorpNo();
    if (corp != ownCompany()) {
        const QString name =
            GETVALUE(QStringLiteral("CORP"), QStringLiteral("DESCRIPTION"), QStringLiteral("CORPNO"), {Variant(corp)})
                .toString();
        throw Exception(QStringLiteral("这张单据是[") + name
                        + QStringLiteral("]开的，您不是用这个公司身份登录。所以不能编辑！"));
    }
}

void DocumentWindow::EditDocument()
{
    refuseEmptySet();
    editCheck();
    if (m_policy.concurrencyCheck && !m_header.IsEmpty() && m_header.FieldByName(u"STATE").AsInteger() == 0)
        concurrencyTest();
    logCheckedCaption(QStringLiteral("编辑"));
    beforeEdit();
    m_header.Edit();
    m_lineCounter = 0;
    if (m_lines.Active()) {
        m_lines.DisableControls();
        for (m_lines.First(); !m_lines.Eof(); m_lines.Next())
            m_lineCounter = std::max(m_lineCounter, m_lines.FieldByName(u"ITEMNO").AsInteger());
        m_lines.EnableControls();
    }
    log(m_policy.log.edit + m_header.FieldByName(u"DJBH").AsString());
}

void DocumentWindow::checkBeforeSave()
{
    // A new document has no stored version to compare with.
    if (m_policy.concurrencyCheck && m_header.state() == ClientDataSet::State::Edit
        && m_header.CurrentUpdateStatus() != ClientDataSet::UpdateStatus::Inserted)
        concurrencyTest();
    if (m_lines.Active())
        m_lines.CheckBrowseMode();
    if (!m_type.lineTable.isEmpty() && m_lines.IsEmpty())
        throw Exception(QStringLiteral("没有商品明细，不能保存！"));
    // Lines also come in by paste, the colour-by-size grid and linked
    // orders: a negative price is refused whichever way it came.
    if (m_policy.goodsLines && m_lines.Active() && m_lines.FindField(u"PRICE"))
        for (int row = 0; row < m_lines.RecordCount(); ++row) {
            QString goods;
            m_lines.ReadRow(row, [&] {
                if (m_lines.FieldByName(u"PRICE").AsDecimal() < Decimal())
                    goods = m_lines.FieldByName(u"ID").AsString();
            });
            if (!goods.isEmpty())
                throw Exception(QStringLiteral("单价不能小于0：商品") + goods);
        }
    if (m_policy.plainHeader) {
        for (const auto &check : m_policy.saveChecks)
            check();
        saveCheck();
        return;
    }
    if (!m_policy.partnerTable.isEmpty()) {
        const int partner = StrToIntZero(m_partner->text());
        const std::vector<Variant> key{Variant(partner), Variant(currentCorpNo())};
        if (!GETVALUE_IS(m_policy.partnerTable, QStringLiteral("CUSTNO;CORPNO"), key))
            throw Exception(QStringLiteral("请输入正确的往来单位信息！"));
        if (GETVALUE(m_policy.partnerTable, QStringLiteral("STATE"), QStringLiteral("CUSTNO;CORPNO"), key).toInt() == 1)
            throw Exception(QStringLiteral("对不起，这个单位已经被停用！"));
    }
    for (const auto &check : m_policy.partnerChecks)
        check();
    if (salesperson() == -1 && !m_policy.handlerMissing.isEmpty())
        throw Exception(m_policy.handlerMissing);
    // An empty list is no slip of the user's: stores are granted per user.
    if (m_store && m_store->count() == 0)
        throw Exception(QStringLiteral("库房不能为空：您在当前公司没有可使用的库房。库房按人员授予，"
                                       "请有权限的人员在“人员档案管理”中选中您，按“库房”设置可使用的库房"
                                       "（人员档案 → 库房）"));
    if (m_store && (m_store->currentIndex() < 0 || m_store->findText(m_store->currentText()) < 0))
        throw Exception(QStringLiteral("库房不能为空"));
    for (const auto &check : m_policy.saveChecks)
        check();
    saveCheck();
}

void DocumentWindow::Save()
{
    if (!Editing())
        return;
    beforeSave();
    checkBeforeSave();
    m_silent = true;
    try {
        if (m_lines.Active() && m_lines.FindField(u"AMOUNT") && m_lines.FindField(u"QUANTITY")) {
            if (Field *f = m_header.FindField(u"SUBTOTAL"))
                f->SetAsDecimal(m_lines.Sum(u"AMOUNT"));
            if (Field *f = m_header.FindField(u"QUANTITY"))
                f->SetAsDecimal(m_lines.Sum(u"QUANTITY"));
        }
        if (m_policy.typedNumber)
            m_header.FieldByName(u"DJBH").SetAsString(m_number->text().trimmed());
        if (!m_policy.plainHeader)
            stampHeader();
        writeHeader();
        m_header.Post();
    } catch (...) {
        m_silent = false;
        throw;
    }
    m_silent = false;
    applySave();
    const QString number = m_header.FieldByName(u"DJBH").AsString();
    reloadLines();
    onHeaderNotice(ClientDataSet::Notice::StateChanged);
    log(m_policy.log.save + number);
    // One print when the audit after the save printed already.
    bool printed = false;
    if (optionOn(QStringLiteral("保存后审核")) && m_type.audited) {
        Audit();
        printed = optionOn(QStringLiteral("审核后打印"));
    }
    if (!printed && switchOn(m_policy.printSwitch, QStringLiteral("保存后打印")))
        Print();
    if (switchOn(m_policy.addSwitch, QStringLiteral("保存后自动增加单据")))
        Add();
}

void DocumentWindow::stampHeader()
{
    const double picked = DateTimeValue::fromDate(m_date->date());
    m_header.FieldByName(u"ZDR").SetAsInteger(Session().PUB_UserId);
    m_header.FieldByName(u"P_S").SetAsInteger(salesperson());
    if (!m_policy.partnerTable.isEmpty())
        m_header.FieldByName(u"CUSTNO").SetAsInteger(StrToIntZero(m_partner->text()));
    Field &date = m_header.FieldByName(u"ORDERDATE");
    date.SetAsDateTime(ComposeOrderDate(date.AsDateTime(), picked));
    for (TQOV_ComboBox *combo : m_choices)
        m_header.FieldByName(combo->objectName()).SetAsString(combo->currentText());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Field &f = m_header.FieldByName(m_entries[i]->objectName());
        const QString text = m_entries[i]->text();
        if (m_policy.headerEntries[i].amount)
            f.SetAsDecimal(Decimal::fromDouble(StrToFloatZero(text)));
        else
            f.SetAsString(text);
    }
    if (m_store)
        m_header.FieldByName(u"STORENO").SetAsInteger(selectedStore());
    if (m_contract)
        m_header.FieldByName(u"HTBH").SetAsString(m_contract->text());
    if (Field *f = m_header.FindField(u"MEMO"))
        f->SetAsString(m_memo->toPlainText());
    m_header.FieldByName(u"CZ_DATE").SetAsDateTime(ClientNowValue());
}

void DocumentWindow::applySave()
{
    std::vector<ClientDataSet *> sets{&m_header};
    if (!m_type.lineTable.isEmpty())
        sets.push_back(&m_lines);
    try {
        APPLY_UPDATES(m_type.saveTables(), sets);
    } catch (const Exception &e) {
        // Back to editing with the user's input; the rights were tested when
        // the edit began.
        m_silent = true;
        try {
            if (!m_header.IsEmpty() && m_header.state() == ClientDataSet::State::Browse)
                m_header.Edit();
        } catch (...) {
        }
        m_silent = false;
        onHeaderNotice(ClientDataSet::Notice::StateChanged);
        throw Exception(kSaveFailed + e.message());
    }
}

void DocumentWindow::CancelDocument()
{
    if (!Editing())
        return;
    if (Prompts().question(QString(), QStringLiteral("是否取消？"), QuestionButtons::YesNo, PromptAnswer::No,
                           QuestionIcon::Warning)
        != PromptAnswer::Yes)
        return;
    log(m_policy.log.cancel + m_header.FieldByName(u"DJBH").AsString());
    if (m_lines.Active())
        m_lines.CheckBrowseMode();
    // A failed save left the header posted in the change log (a new one as
    // inserted): the next save must not carry it.
    m_header.CancelUpdates();
    reloadLines();
}

void DocumentWindow::Delete()
{
    refuseEmptySet();
    if (m_header.IsEmpty())
        return;
    if (m_policy.concurrencyCheck && m_header.FieldByName(u"STATE").AsInteger() == 0)
        concurrencyTest();
    logCheckedCaption(QStringLiteral("删除"));
    if (!GET_HASQX(Djlx(), 3))
        throw Exception(QStringLiteral("对不起，您没有删除单据的权限"));
    const int state = m_header.FieldByName(u"STATE").AsInteger();
    if (state == 1)
        throw Exception(m_policy.deleteAudited);
    if (state == 2)
        throw Exception(m_policy.deleteVoided);
    if (state != 0)
        throw Exception(m_policy.deleteInvalid);
    deleteCheck();
    if (Prompts().question(QString(), QStringLiteral("是否删除单据？"), QuestionButtons::YesNo, PromptAnswer::No,
                           QuestionIcon::Warning)
        != PromptAnswer::Yes)
        return;
    log(m_policy.log.remove + m_header.FieldByName(u"DJBH").AsString());
    // Lines and header go in one request: both are removed or neither.
    m_silent = true;
    m_wholeDocument = true;
    try {
        if (m_lines.Active()) {
            m_lines.DisableControls();
            while (!m_lines.IsEmpty()) {
                m_lines.First();
                m_lines.Delete();
            }
            m_lines.EnableControls();
        }
        m_header.Delete();
    } catch (...) {
        m_silent = false;
        m_wholeDocument = false;
        throw;
    }
    m_silent = false;
    m_wholeDocument = false;
    std::vector<ClientDataSet *> sets{&m_header};
    if (!m_type.lineTable.isEmpty())
        sets.push_back(&m_lines);
    try {
        APPLY_UPDATES(m_type.saveTables(), sets);
    } catch (const Exception &e) {
        m_header.CancelUpdates();
        if (m_lines.Active())
            m_lines.CancelUpdates();
        onHeaderNotice(ClientDataSet::Notice::StateChanged);
        throw Exception(kSaveFailed + e.message());
    }
    reloadLines();
    onHeaderNotice(ClientDataSet::Notice::StateChanged);
}

// ---- closing ----------------------------------------------------------------

bool DocumentWindow::canClose()
{
    if (m_policy.goodsLines && m_policy.storesScanMode)
        guarded([&] { WriteRegValue(kScanModeKey, Session().PUB_Dlfs, m_scanMode->text()); });
    if (Editing() && m_policy.closeDropsEdits) {
        if (m_lines.Active())
            m_lines.CancelUpdates();
        m_header.CancelUpdates();
    } else if (Editing()) {
        // The prompt comes from the window it is about.
        BringToFront();
        ShowWarning(QStringLiteral("退出之前请将数据保存或取消！"));
        return false;
    }
    guarded([&] { log(m_policy.log.close); });
    return true;
}

void DocumentWindow::goodsScope(int &CorpNo, int &StoreNo)
{
    CorpNo = Session().PUB_CORPNO;
    StoreNo = m_store ? selectedStore() : -1;
}

void DocumentWindow::openQuery(const DocumentPolicy::QueryEntry &entry)
{
    constexpr int kQueryModule = 2000;
    const QStringList params = entry.params(*this);
    // An entry with nothing to show opens nothing.
    if (params.isEmpty())
        return;
    const TCustomQovFormClass *queries = FindQovForm(kQueryModule);
    if (!queries)
        throw Exception(ModuleNotAvailableText(kQueryModule));
    queries->Execute(params);
}

} // namespace quendix
