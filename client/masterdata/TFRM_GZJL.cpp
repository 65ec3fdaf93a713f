/*
 * Lets the user browse, add, edit and delete the contact records of one customer in a modal dialog
 * built around a MasterDataListPanel. The constructor gives the panel its query and a set of
 * callbacks, through which newRecord, beforePost, beforeDelete and nextItemNo take part in the
 * panel's work. Load has to follow construction, because the editors can be bound once the list is
 * open. The date editor is not bound: the stateChanged handler and newRecord fill it, and
 * beforePost writes it back. ShowCrmFollowUps runs the whole sequence, from the check of the right
 * to the closing of the window.
 */
#include "client/masterdata/TFRM_GZJL.h"

#include "client/core/ClientClock.h"
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/NumberedApply.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/CodeTextDelegate.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/PromptService.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

namespace quendix {

namespace {

// The module under which the rights are asked here: item 10 to see the records, 11 to add, 12 to
// edit and 13 to delete.
constexpr int FollowUpCustomerModule = 178;

} // namespace

// The keys are what JCLX stores, so a key in use must keep its meaning. The edit box and the grid
// both take their texts from this list: a stored 5 reads “邮寄（平邮）” in either. The list is built on
// the first call and lives until the program ends, so the reference stays valid.
const std::vector<std::pair<int, QString>> &TFRM_GZJL::ContactKinds()
{
    static const std::vector<std::pair<int, QString>> kinds{
        {0, QStringLiteral("去电话")},      {1, QStringLiteral("来电话")},   {2, QStringLiteral("去客户公司")},
        {3, QStringLiteral("来本公司")},    {4, QStringLiteral("其它方式")}, {5, QStringLiteral("邮寄（平邮）")},
        {6, QStringLiteral("邮寄（快递）")}};
    return kinds;
}

TFRM_GZJL::TFRM_GZJL(int CorpNo, int CustNo, QWidget *parent)
    : QDialog(parent)
    , m_corpNo(CorpNo)
    , m_custNo(CustNo)
    , m_panel(new MasterDataListPanel(this))
    , m_date(new QDateEdit(this))
    , m_staff(new QComboBox(this))
    , m_other(new QLineEdit(this))
    , m_kind(new QComboBox(this))
    , m_content(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("TFRM_GZJL"));
    setWindowTitle(QStringLiteral("客户跟踪记录"));
    using B = MasterDataListPanel;
    for (const B::Button b : {B::Query, B::First, B::Prior, B::Next, B::Last, B::Print})
        m_panel->SetButtonVisible(b, false);
    m_panel->ToolButton(B::Exit)->setText(QStringLiteral("退  出"));
    // The order of these columns decides the column numbers of the grid. CORPNO and CUSTNO are
    // hidden after opening and do not count, which makes ITEMNO column 0. Moving a field here
    // means changing the delegates' numbers below.
    m_panel->SetTable(QStringLiteral("CRM_GZJL"),
                      QStringLiteral("SELECT CORPNO,CUSTNO,ITEMNO,ORDERDATE,ZDR,DFRY,JCLX,GZNR FROM CRM_GZJL WHERE "
                                     "CORPNO=%1 AND CUSTNO=%2 ORDER BY ITEMNO DESC")
                          .arg(CorpNo)
                          .arg(CustNo));

    m_date->setObjectName(QStringLiteral("ORDERDATE"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_staff->setObjectName(QStringLiteral("ZDR"));
    m_other->setObjectName(QStringLiteral("DFRY"));
    m_kind->setObjectName(QStringLiteral("JCLX"));
    m_content->setObjectName(QStringLiteral("GZNR"));
    for (const auto &[key, text] : ContactKinds())
        m_kind->addItem(text, key);
    auto *form = new QFormLayout(m_panel->EditPanel());
    for (QWidget *w : {static_cast<QWidget *>(m_date), static_cast<QWidget *>(m_staff), static_cast<QWidget *>(m_other),
                       static_cast<QWidget *>(m_kind), static_cast<QWidget *>(m_content)})
        w->setParent(m_panel->EditPanel());
    form->addRow(QStringLiteral("日         期："), m_date);
    form->addRow(QStringLiteral("我方人员："), m_staff);
    form->addRow(QStringLiteral("对方人员："), m_other);
    form->addRow(QStringLiteral("接触类型："), m_kind);
    form->addRow(QStringLiteral("跟踪内容"), m_content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    resize(760, 420);

    // Staff marked as having left are missing from both the box and the grid's names, although old
    // records may still carry their number.
    std::map<int, QString> staffNames;
    ClientDataSet users;
    OPEN_DATASET(users, QStringLiteral("SELECT USERID,NBR FROM USERS WHERE ISFIRED<>'是' ORDER BY NBR"));
    for (users.First(); !users.Eof(); users.Next()) {
        const int id = users.FieldByName(u"USERID").AsInteger();
        const QString name = users.FieldByName(u"NBR").AsString();
        m_staff->addItem(name, id);
        staffNames.emplace(id, name);
    }
    std::map<int, QString> kindTexts(ContactKinds().begin(), ContactKinds().end());

    // The grid's columns: ITEMNO, ORDERDATE, ZDR, DFRY, JCLX, GZNR.
    QTableView *grid = m_panel->Grid();
    grid->setItemDelegateForColumn(2, new CodeTextDelegate(std::move(staffNames), grid));
    grid->setItemDelegateForColumn(4, new CodeTextDelegate(std::move(kindTexts), grid));
    m_panel->AfterOpen = [](ClientDataSet &ds) {
        ds.FieldByName(u"CORPNO").SetVisible(false);
        ds.FieldByName(u"CUSTNO").SetVisible(false);
        ds.FieldByName(u"ITEMNO").SetDisplayLabel(QStringLiteral("序号"));
        ds.FieldByName(u"ORDERDATE").SetDisplayLabel(QStringLiteral("日期"));
        ds.FieldByName(u"ZDR").SetDisplayLabel(QStringLiteral("我方人员"));
        ds.FieldByName(u"DFRY").SetDisplayLabel(QStringLiteral("对方人员"));
        ds.FieldByName(u"JCLX").SetDisplayLabel(QStringLiteral("接触类型"));
        ds.FieldByName(u"GZNR").SetDisplayLabel(QStringLiteral("内容"));
    };
    m_panel->OnNewRecord = [this](ClientDataSet &) { newRecord(); };
    m_panel->OnBeginEdit = [](ClientDataSet &) {
        if (!GET_HASQX(FollowUpCustomerModule, 12))
            throw Exception(QStringLiteral("对不起，您没有编辑跟踪记录的权限"));
    };
    m_panel->BeforePostRow = [this](ClientDataSet &) { beforePost(); };
    m_panel->BeforeDeleteRow = [this](ClientDataSet &) { return beforeDelete(); };
    // The number is handed over as a function, not as a value, so that the query can run when the
    // record is sent instead of when the row was opened.
    m_panel->ApplyChanges = [this] {
        ApplyWithNextNumber(m_panel->DataSet(), QStringLiteral("CRM_GZJL"), QStringLiteral("ITEMNO"),
                            [this] { return nextItemNo(); });
    };
    connect(m_panel, &MasterDataListPanel::exitRequested, this, &QDialog::accept);
    // Remembers the people of the row shown while browsing. It leaves them alone during an edit,
    // so that newRecord still finds those of the row shown before. A staff value of -1 says that
    // the list was empty.
    connect(m_panel, &MasterDataListPanel::stateChanged, this, [this] {
        ClientDataSet &ds = m_panel->DataSet();
        if (!ds.Active() || m_panel->IsEditing())
            return;
        if (ds.IsEmpty()) {
            m_shownStaff = -1;
            m_shownOther.clear();
            m_date->setDate(QDate::currentDate());
            return;
        }
        m_shownStaff = ds.FieldByName(u"ZDR").AsInteger();
        m_shownOther = ds.FieldByName(u"DFRY").AsString();
        m_date->setDate(DateTimeValue::toDate(ds.FieldByName(u"ORDERDATE").AsDateTime()));
    });
}

TFRM_GZJL::~TFRM_GZJL() = default;

// Binding waits for the first Open, and m_bound keeps a second Load from binding the editors
// again. The refresh then brings the current row into the editors just bound.
void TFRM_GZJL::Load()
{
    m_panel->Open();
    if (!m_bound) {
        FieldBinder &b = m_panel->Binder();
        b.bind(m_staff, QStringLiteral("ZDR"));
        b.bind(m_other, QStringLiteral("DFRY"));
        b.bind(m_kind, QStringLiteral("JCLX"));
        b.bind(m_content, QStringLiteral("GZNR"));
        m_bound = true;
        m_panel->Binder().refresh();
    }
}

void TFRM_GZJL::reject()
{
    // Esc or the close box while a record is open drops that record.
    m_panel->CancelRow();
    QDialog::reject();
}

void TFRM_GZJL::newRecord()
{
    if (!GET_HASQX(FollowUpCustomerModule, 11))
        throw Exception(QStringLiteral("对不起，您没有增加跟踪记录的权限"));
    ClientDataSet &ds = m_panel->DataSet();
    // No row was shown if this holds: the logged-in user is then proposed, with no contact person.
    // Otherwise both people are copied from the row shown before.
    const bool first = m_shownStaff < 0;
    ds.FieldByName(u"CORPNO").SetAsInteger(m_corpNo);
    ds.FieldByName(u"CUSTNO").SetAsInteger(m_custNo);
    // The number is taken when the record is sent.
    ds.FieldByName(u"ITEMNO").SetAsInteger(0);
    ds.FieldByName(u"ZDR").SetAsInteger(first ? Session().PUB_UserId : m_shownStaff);
    ds.FieldByName(u"DFRY").SetAsString(first ? QString() : m_shownOther);
    // The field takes the full client time while the editor takes its day alone; beforePost puts
    // the two together again.
    ds.FieldByName(u"ORDERDATE").SetAsDateTime(ClientNowValue());
    ds.FieldByName(u"JCLX").SetAsInteger(0);
    ds.FieldByName(u"GZNR").Clear();
    m_date->setDate(ClientNow().date());
}

void TFRM_GZJL::beforePost()
{
    ClientDataSet &ds = m_panel->DataSet();
    // A proposed staff member who has left is not in the list.
    if (m_staff->currentIndex() < 0)
        throw Exception(QStringLiteral("我方人员不能为空"));
    // The staff box holds the USERID as item data, so the number is stored and not the name. For
    // the date, the field's present value and the day in the editor are both handed to
    // ComposeOrderDate.
    ds.FieldByName(u"ZDR").SetAsInteger(m_staff->currentData().toInt());
    ds.FieldByName(u"ORDERDATE")
        .SetAsDateTime(
            ComposeOrderDate(ds.FieldByName(u"ORDERDATE").AsDateTime(), DateTimeValue::fromDate(m_date->date())));
}

// Answering false keeps the record without an error. The question comes first and the right is
// checked after a “yes”, so a user without the right sees the refusal after answering.
bool TFRM_GZJL::beforeDelete()
{
    if (Prompts().question(QStringLiteral("询问"), QStringLiteral("是否删除吗?"), QuestionButtons::YesNo,
                           PromptAnswer::No, QuestionIcon::Question)
        != PromptAnswer::Yes)
        return false;
    if (!GET_HASQX(FollowUpCustomerModule, 13))
        throw Exception(QStringLiteral("对不起，您没有删除跟踪记录的权限"));
    return true;
}

// Numbers run separately for each customer of a company. Without records MAX is null, COALESCE
// makes it 0 and the first number is 1; after a highest number of 7 comes 8.
int TFRM_GZJL::nextItemNo() const
{
    return GET_SQLFIELD(QStringLiteral("SELECT COALESCE(MAX(ITEMNO),0)+1 AS NEXTNO FROM CRM_GZJL WHERE CORPNO=%1 "
                                       "AND CUSTNO=%2")
                            .arg(m_corpNo)
                            .arg(m_custNo),
                        QStringLiteral("NEXTNO"))
        .toInt();
}

void ShowCrmFollowUps(int CorpNo, int CustNo)
{
    // Checked before the window exists, so a refused user causes no query for the staff or the
    // records.
    if (!GET_HASQX(FollowUpCustomerModule, 10))
        throw Exception(QStringLiteral("对不起，您没有查看跟踪记录的权限"));
    TFRM_GZJL window(CorpNo, CustNo);
    window.Load();
    window.exec();
}

} // namespace quendix
