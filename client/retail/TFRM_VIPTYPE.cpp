/*
 * Edits the member-card types in a modal dialog built around a MasterDataListPanel. The panel
 * drives the work through callbacks: newType or beginEdit when a row starts, beforePost before it
 * is posted, beforeDelete before it is removed, and apply to write the change to the server. Most
 * controls are bound to fields of the panel's data set, but the start and end times are not:
 * showTimes copies them out of the row and beforePost puts them back. m_deleting carries the type
 * number from beforeDelete to apply and so tells apply whether it is deleting or saving.
 */
#include "client/retail/TFRM_VIPTYPE.h"

#include "client/core/ClientClock.h"
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/NumberedApply.h"
#include "client/retail/VipTypeDiscounts.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/PromptService.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace quendix {

namespace {

// The position in this list is the code kept in JF_2 and JF_5, so reordering it would change the
// meaning of stored rules. kDivide must stay the index of the division entry.
const QStringList kOperators{QStringLiteral("加"), QStringLiteral("减"), QStringLiteral("乘"), QStringLiteral("除")};
constexpr int kDivide = 3;

// Each item carries its own index as data, so the order of Items defines the codes. The object
// name doubles as the field name when the box is bound.
QComboBox *codeBox(const QString &Name, const QStringList &Items)
{
    auto *box = new QComboBox;
    box->setObjectName(Name);
    for (int i = 0; i < Items.size(); ++i)
        box->addItem(Items[i], i);
    return box;
}

// The lower limit is -1 rather than 0 because newType fills the spend limits of the discount tiers
// with -1.
QDoubleSpinBox *wholeBox(const QString &Name)
{
    auto *box = new QDoubleSpinBox;
    box->setObjectName(Name);
    box->setDecimals(0);
    box->setRange(-1, 999999999);
    return box;
}

QDateTime composed(const QDateEdit *Date, const QTimeEdit *Time)
{
    return QDateTime(Date->date(), Time->time());
}

} // namespace

// Only builds the controls and wires the callbacks. The data set has no fields yet, so each
// binding is queued in m_bindings as a closure and run by Open.
TFRM_VIPTYPE::TFRM_VIPTYPE(QWidget *parent)
    : QDialog(parent)
    , m_panel(new MasterDataListPanel(this))
    , m_attribute(codeBox(QStringLiteral("TYPE_ATT"), {QStringLiteral("打折卡"), QStringLiteral("充值卡")}))
    , m_points(new QCheckBox(QStringLiteral("积分方案")))
    , m_discount(new QCheckBox(QStringLiteral("折扣方案")))
    , m_startDate(new QDateEdit)
    , m_startTime(new QTimeEdit)
    , m_endDate(new QDateEdit)
    , m_endTime(new QTimeEdit)
    , m_categories(new QPushButton(QStringLiteral("商品分类")))
{
    setObjectName(QStringLiteral("TFRM_VIPTYPE"));
    setWindowTitle(QStringLiteral("会员卡种类设置"));
    using B = MasterDataListPanel;
    for (const B::Button b : {B::Query, B::First, B::Prior, B::Next, B::Last, B::Print})
        m_panel->SetButtonVisible(b, false);
    m_panel->ToolButton(B::Exit)->setText(QStringLiteral("退  出"));

    QWidget *edits = m_panel->EditPanel();
    auto *layout = new QVBoxLayout(edits);
    auto *head = new QHBoxLayout;
    auto *name = new QLineEdit(edits);
    name->setObjectName(QStringLiteral("TYPE_NAME"));
    m_bindings.push_back([=](FieldBinder &b) { b.bind(name, name->objectName()); });
    head->addWidget(new QLabel(QStringLiteral("卡种："), edits));
    head->addWidget(name);
    head->addWidget(new QLabel(QStringLiteral("卡种属性："), edits));
    m_attribute->setParent(edits);
    head->addWidget(m_attribute);
    m_bindings.push_back([=, this](FieldBinder &b) { b.bind(m_attribute, m_attribute->objectName()); });
    layout->addLayout(head);

    m_points->setObjectName(QStringLiteral("JF"));
    m_points->setParent(edits);
    m_bindings.push_back([=, this](FieldBinder &b) { b.bind(m_points, QStringLiteral("JF"), Variant(1), Variant(0)); });
    layout->addWidget(m_points);
    auto *rules = new QGridLayout;
    // The two points rules, three controls each, laid out as two rows: index 4 (JF_5) lands in row
    // 1, column 1. The first row reads as spend, operator, number = points, so 500 divided by 10
    // reads as 50 points; the second turns points into cash the same way. Object names are the
    // field names, which newType relies on as well.
    m_rules = {codeBox(QStringLiteral("JF_1"), {QStringLiteral("消费金额")}),
               codeBox(QStringLiteral("JF_2"), kOperators),
               wholeBox(QStringLiteral("JF_3")),
               codeBox(QStringLiteral("JF_4"), {QStringLiteral("积分")}),
               codeBox(QStringLiteral("JF_5"), kOperators),
               wholeBox(QStringLiteral("JF_6"))};
    for (size_t i = 0; i < m_rules.size(); ++i) {
        QWidget *w = m_rules[i];
        w->setParent(edits);
        rules->addWidget(w, static_cast<int>(i / 3), static_cast<int>(i % 3));
        // The array holds plain QWidget pointers, so the real type is found here: whatever is not
        // a combo box was made by wholeBox and can be cast to QDoubleSpinBox.
        if (auto *combo = qobject_cast<QComboBox *>(w))
            m_bindings.push_back([=](FieldBinder &b) { b.bind(combo, w->objectName()); });
        else
            m_bindings.push_back([=](FieldBinder &b) { b.bind(static_cast<QDoubleSpinBox *>(w), w->objectName()); });
    }
    rules->addWidget(new QLabel(QStringLiteral("= 积分"), edits), 0, 3);
    rules->addWidget(new QLabel(QStringLiteral("= 现金"), edits), 1, 3);
    layout->addLayout(rules);

    m_discount->setObjectName(QStringLiteral("ZK"));
    m_discount->setParent(edits);
    m_bindings.push_back(
        [=, this](FieldBinder &b) { b.bind(m_discount, QStringLiteral("ZK"), Variant(1), Variant(0)); });
    layout->addWidget(m_discount);
    auto *tiers = new QGridLayout;
    for (int tier = 0; tier < 4; ++tier) {
        for (int half = 0; half < 2; ++half) {
            // Each tier takes two neighbouring fields, the spend limit and then the percentage.
            // Tier 2, half 1 gives index 5 and so the field ZK_6, the percentage that belongs to
            // the limit in ZK_5.
            const size_t i = static_cast<size_t>(tier * 2 + half);
            m_tiers[i] = wholeBox(QStringLiteral("ZK_%1").arg(i + 1));
            m_tiers[i]->setParent(edits);
            m_bindings.push_back([=, this](FieldBinder &b) { b.bind(m_tiers[i], m_tiers[i]->objectName()); });
        }
        tiers->addWidget(new QLabel(tier == 0 ? QStringLiteral("消费金额>") : QStringLiteral("或者 消费金额>"), edits),
                         tier, 0);
        tiers->addWidget(m_tiers[static_cast<size_t>(tier * 2)], tier, 1);
        tiers->addWidget(new QLabel(QStringLiteral("="), edits), tier, 2);
        tiers->addWidget(m_tiers[static_cast<size_t>(tier * 2 + 1)], tier, 3);
        tiers->addWidget(new QLabel(QStringLiteral("％"), edits), tier, 4);
    }
    layout->addLayout(tiers);
    auto *dates = new QHBoxLayout;
    m_startDate->setObjectName(QStringLiteral("START_DATE"));
    m_startTime->setObjectName(QStringLiteral("START_TIME"));
    m_endDate->setObjectName(QStringLiteral("END_DATE"));
    m_endTime->setObjectName(QStringLiteral("END_TIME"));
    dates->addWidget(new QLabel(QStringLiteral("开始日期:"), edits));
    for (QWidget *w : {static_cast<QWidget *>(m_startDate), static_cast<QWidget *>(m_startTime)}) {
        w->setParent(edits);
        dates->addWidget(w);
    }
    dates->addWidget(new QLabel(QStringLiteral("结束日期:"), edits));
    for (QWidget *w : {static_cast<QWidget *>(m_endDate), static_cast<QWidget *>(m_endTime)}) {
        w->setParent(edits);
        dates->addWidget(w);
    }
    for (QDateEdit *d : {m_startDate, m_endDate}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    layout->addLayout(dates);

    m_categories->setObjectName(QStringLiteral("BTN_CATEGORIES"));
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(m_panel);
    outer->addWidget(m_categories);
    resize(640, 560);

    // The list shows the type name alone; the other fields are hidden but stay in the data set for
    // the bound controls and for apply.
    m_panel->AfterOpen = [](ClientDataSet &ds) {
        for (int i = 0; i < ds.FieldCount(); ++i)
            ds.Fields(i).SetVisible(false);
        ds.FieldByName(u"TYPE_NAME").SetVisible(true);
        ds.FieldByName(u"TYPE_NAME").SetDisplayLabel(QStringLiteral("卡种"));
    };
    m_panel->OnNewRecord = [this](ClientDataSet &) { newType(); };
    m_panel->OnBeginEdit = [this](ClientDataSet &) { beginEdit(); };
    m_panel->BeforePostRow = [this](ClientDataSet &) { beforePost(); };
    m_panel->BeforeDeleteRow = [this](ClientDataSet &) { return beforeDelete(); };
    m_panel->ApplyChanges = [this] { apply(); };
    connect(m_panel, &MasterDataListPanel::exitRequested, this, &QDialog::reject);
    // The times are reloaded only outside editing. They are not bound, so a reload during an edit
    // would overwrite what the user has typed; newType therefore calls showTimes itself.
    connect(m_panel, &MasterDataListPanel::stateChanged, this, [this] {
        if (!m_panel->IsEditing())
            showTimes();
        enableSchemes();
    });
    // Besides the user's clicks, toggled also fires when a check box changes because another row
    // is shown, so the controls that depend on it follow the row.
    connect(m_points, &QCheckBox::toggled, this, [this] { enableSchemes(); });
    connect(m_discount, &QCheckBox::toggled, this, [this] { enableSchemes(); });
    connect(m_categories, &QPushButton::clicked, this, [this] {
        ClientDataSet &ds = m_panel->DataSet();
        // Without a current row there is no TYPE_NO to pass on, so the click does nothing.
        if (ds.Active() && !ds.IsEmpty())
            ShowVipTypeCategoryDiscount(ds.FieldByName(u"TYPE_NO").AsInteger());
    });
}

TFRM_VIPTYPE::~TFRM_VIPTYPE() = default;

// The panel must be opened first, as the bindings need its fields. They are cleared once run, so a
// second Open does not bind the controls twice, and refresh then fills them from the current row.
void TFRM_VIPTYPE::Open()
{
    m_panel->SetTable(QStringLiteral("VIP_TYPE"),
                      QStringLiteral("SELECT ZK,ZK_1,ZK_2,ZK_3,ZK_4,ZK_5,ZK_6,ZK_7,ZK_8,JF,JF_1,JF_2,JF_3,JF_4,JF_5,"
                                     "JF_6,CORPNO,TYPE_NO,TYPE_NAME,TYPE_ATT,STARTDATE,ENDDATE FROM VIP_TYPE WHERE "
                                     "CORPNO=0 ORDER BY TYPE_NO"));
    m_panel->Open();
    for (const auto &bind : m_bindings)
        bind(m_panel->Binder());
    m_bindings.clear();
    m_panel->Binder().refresh();
    showTimes();
    enableSchemes();
}

// The Exit button, Esc and the window's close button all end here. A row still being edited is
// cancelled without a question before the dialog closes.
void TFRM_VIPTYPE::reject()
{
    if (m_panel->IsEditing())
        m_panel->CancelRow();
    QDialog::reject();
}

void TFRM_VIPTYPE::showTimes()
{
    ClientDataSet &ds = m_panel->DataSet();
    // The first type being added is a row too, though none is stored yet.
    const bool row = ds.Active() && (!ds.IsEmpty() || ds.state() == ClientDataSet::State::Insert);
    // A null field or a missing row gives an invalid QDateTime. Qt's date and time editors ignore
    // invalid values, so they keep what they showed.
    const QDateTime start = row && !ds.FieldByName(u"STARTDATE").IsNull()
        ? DateTimeValue::toQDateTime(ds.FieldByName(u"STARTDATE").AsDateTime())
        : QDateTime();
    const QDateTime end = row && !ds.FieldByName(u"ENDDATE").IsNull()
        ? DateTimeValue::toQDateTime(ds.FieldByName(u"ENDDATE").AsDateTime())
        : QDateTime();
    m_startDate->setDate(start.date());
    m_startTime->setTime(start.time());
    m_endDate->setDate(end.date());
    m_endTime->setTime(end.time());
}

// Derives what can be edited from the panel's state, the two scheme check boxes and m_used. It
// must run again whenever one of these changes; with no edit under way everything handled here is
// disabled.
void TFRM_VIPTYPE::enableSchemes()
{
    const bool editing = m_panel->IsEditing();
    for (QWidget *w : m_rules)
        w->setEnabled(editing && m_points->isChecked());
    for (QWidget *w : m_tiers)
        w->setEnabled(editing && m_discount->isChecked());
    // The period belongs to the discount scheme, so its editors follow that check box and not the
    // points one.
    for (QWidget *w : {static_cast<QWidget *>(m_startDate), static_cast<QWidget *>(m_startTime),
                       static_cast<QWidget *>(m_endDate), static_cast<QWidget *>(m_endTime)})
        w->setEnabled(editing && m_discount->isChecked());
    // The attribute of a type that cards use stays.
    m_attribute->setEnabled(editing && !m_used);
    m_categories->setEnabled(editing);
}

// Fills the inserted row with defaults. No stored name and no cards belong to it yet, so the
// values left by an earlier beginEdit are reset first.
void TFRM_VIPTYPE::newType()
{
    m_editedName.clear();
    m_used = false;
    ClientDataSet &ds = m_panel->DataSet();
    ds.FieldByName(u"CORPNO").SetAsInteger(Session().PUB_CORPNO);
    // Zero only holds the place: apply passes TYPE_NO to ApplyWithNextNumber together with the
    // query for the next free number.
    ds.FieldByName(u"TYPE_NO").SetAsInteger(0);
    ds.FieldByName(u"TYPE_ATT").SetAsInteger(0);
    ds.FieldByName(u"ZK").SetAsInteger(0);
    // Each tier starts as "spend > -1 = 100 %": the odd fields ZK_1 to ZK_7 get -1, the even ones
    // ZK_2 to ZK_8 get 100.
    for (int tier = 0; tier < 4; ++tier) {
        ds.FieldByName(QStringLiteral("ZK_%1").arg(tier * 2 + 1)).SetAsDecimal(Decimal::fromInt(-1));
        ds.FieldByName(QStringLiteral("ZK_%1").arg(tier * 2 + 2)).SetAsDecimal(Decimal::fromInt(100));
    }
    // The points boxes keep what they showed.
    ds.FieldByName(u"JF").SetAsInteger(m_points->isChecked() ? 1 : 0);
    for (size_t i = 0; i < m_rules.size(); ++i) {
        Field &f = ds.FieldByName(m_rules[i]->objectName());
        // A combo box with nothing selected reports index -1, which is stored as 0, the first
        // item.
        if (auto *combo = qobject_cast<QComboBox *>(m_rules[i]))
            f.SetAsInteger(std::max(combo->currentIndex(), 0));
        else
            f.SetAsDecimal(Decimal::fromInt(static_cast<int64_t>(static_cast<QDoubleSpinBox *>(m_rules[i])->value())));
    }
    const QDateTime now = ClientNow();
    ds.FieldByName(u"STARTDATE").SetAsDateTime(DateTimeValue::fromQDateTime(now));
    ds.FieldByName(u"ENDDATE").SetAsDateTime(DateTimeValue::fromQDateTime(now));
    // The editors are unbound and would otherwise still show the previous type's period, which
    // beforePost would then write into this row.
    showTimes();
}

// Remembers the stored name, so that beforePost can tell a rename, and asks the server whether
// cards use this type. enableSchemes runs afterwards because the attribute's state depends on that
// answer.
void TFRM_VIPTYPE::beginEdit()
{
    ClientDataSet &ds = m_panel->DataSet();
    m_editedName = ds.FieldByName(u"TYPE_NAME").AsString();
    m_used = GETVALUE_IS(QStringLiteral("VIP"), QStringLiteral("VIP_TYPE"), {ds.FieldByName(u"TYPE_NO").AsVariant()});
    enableSchemes();
}

// Checks the row and throws to refuse it; the fields are written only after all the checks have
// passed.
void TFRM_VIPTYPE::beforePost()
{
    ClientDataSet &ds = m_panel->DataSet();
    const QString name = ds.FieldByName(u"TYPE_NAME").AsString().trimmed();
    if (name.isEmpty())
        throw Exception(QStringLiteral("卡种不能为空"));
    const bool adding = ds.state() == ClientDataSet::State::Insert;
    // An edit that keeps its name skips the query, since the stored row would be found as its own
    // duplicate.
    if ((adding || name != m_editedName)
        && GETVALUE_IS(QStringLiteral("VIP_TYPE"), QStringLiteral("CORPNO;TYPE_NAME"),
                       {Variant(Session().PUB_CORPNO), Variant(name)}))
        throw Exception(QStringLiteral("卡种不能重复"));
    if (m_attribute->currentIndex() < 0)
        throw Exception(QStringLiteral("请选择卡种属性"));
    // A rule that divides by zero would fail every bill of the type.
    if (m_points->isChecked()
        && ((ds.FieldByName(u"JF_2").AsInteger() == kDivide && ds.FieldByName(u"JF_3").AsDecimal().isZero())
            || (ds.FieldByName(u"JF_5").AsInteger() == kDivide && ds.FieldByName(u"JF_6").AsDecimal().isZero())))
        throw Exception(QStringLiteral("对不起，积分规则是除法时，除数不能为0"));
    // The trimmed name is stored, so the value that was checked for duplicates is the one that is
    // saved.
    ds.FieldByName(u"TYPE_NAME").SetAsString(name);
    // The period goes back into the row only here; until then changes to the four editors exist in
    // the controls alone.
    ds.FieldByName(u"STARTDATE").SetAsDateTime(DateTimeValue::fromQDateTime(composed(m_startDate, m_startTime)));
    ds.FieldByName(u"ENDDATE").SetAsDateTime(DateTimeValue::fromQDateTime(composed(m_endDate, m_endTime)));
}

// Throws if a card uses the type, and returns false if the user does not confirm. The question
// defaults to No.
bool TFRM_VIPTYPE::beforeDelete()
{
    ClientDataSet &ds = m_panel->DataSet();
    const int type = ds.FieldByName(u"TYPE_NO").AsInteger();
    if (GETVALUE_IS(QStringLiteral("VIP"), QStringLiteral("VIP_TYPE"), {Variant(type)}))
        throw Exception(QStringLiteral("您这个会员卡种类已经被会员卡引用，不能删除"));
    if (Prompts().question(QStringLiteral("询问"), QStringLiteral("是否删除吗?"), QuestionButtons::YesNo,
                           PromptAnswer::No, QuestionIcon::Question)
        != PromptAnswer::Yes)
        return false;
    // Kept for apply, which needs the number to delete the type's discounts along with it.
    m_deleting = type;
    return true;
}

// Writes either a saved row or a deletion. A negative m_deleting means that beforeDelete has not
// confirmed one, so the row is saved.
void TFRM_VIPTYPE::apply()
{
    ClientDataSet &ds = m_panel->DataSet();
    if (m_deleting < 0) {
        const int corp = Session().PUB_CORPNO;
        // The next number is the highest in use plus one: 8 after 7, and 1 for an empty table,
        // where COALESCE turns the null maximum into 0.
        ApplyWithNextNumber(ds, QStringLiteral("VIP_TYPE"), QStringLiteral("TYPE_NO"), [corp] {
            return GET_SQLFIELD(
                       QStringLiteral("SELECT COALESCE(MAX(TYPE_NO),0)+1 AS V FROM VIP_TYPE WHERE CORPNO=%1").arg(corp),
                       QStringLiteral("V"))
                .toInt();
        });
        return;
    }
    // The type's discounts go with it: a later type of the same number
    // would inherit them.
    const int type = m_deleting;
    // Reset before the work starts, so that a failed deletion does not make the next save run as a
    // deletion too.
    m_deleting = -1;
    // The two discount tables and the type change together or not at all. On an error the
    // transaction is rolled back and the exception passed on, so the caller learns that the
    // deletion failed.
    START_TRANSACTION();
    try {
        for (const char *table : {"VIPTYPE_SPFL", "VIPTYPE_SP"})
            EXECSQL(QStringLiteral("DELETE FROM %1 WHERE CORPNO=%2 AND VIPTYPE_NO=%3")
                        .arg(QString::fromLatin1(table))
                        .arg(Session().PUB_CORPNO)
                        .arg(type));
        APPLY_UPDATES(QStringLiteral("VIP_TYPE"), {&ds});
        COMMIT_TRANSACTION();
    } catch (...) {
        ROLLBACK_TRANSACTION();
        throw;
    }
}

void ShowVipTypeSet()
{
    // Open reads the types of company 0, while the other methods use the session's company number.
    // This check keeps the two the same.
    if (Session().PUB_CORPNO != 0)
        throw Exception(QStringLiteral("对不起，这个功能只能在总公司下使用"));
    TFRM_VIPTYPE window;
    window.Open();
    window.exec();
}

} // namespace quendix
