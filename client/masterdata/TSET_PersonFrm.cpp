/*
 * Lists the staff in a grid and starts what can be done with the current person: editing,
 * deleting, rights, stores and password, besides adding and printing. LoadStaffList fetches the
 * USERS rows that the company and the employment choice allow, and the search text then filters
 * them locally. The cursor of m_list decides whom an action concerns; the grid's current row and
 * the cursor follow each other through RecNo and updateStatus. Actions refuse by throwing, and the
 * button handlers show the message. The card writes to the server by itself, so the list is loaded
 * again after a save.
 */
#include "client/masterdata/TSET_PersonFrm.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/TFRM_SETGROUP.h"
#include "client/masterdata/TPersonCardFrm.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/ShellHooks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>
#include <tuple>

namespace quendix {

namespace {

constexpr int PersonsModule = 181;

struct Column {
    const char *field;
    const char *caption;
    int width;
};

// The first ten fields of LoadStaffList's SELECT in the same order: the labels are set by name,
// but the widths by column index, so a change of order here or there gives columns the wrong
// width.
const Column kPersonColumns[] = {
    {"USERID", "帐号", 50},     {"NBR", "姓名", 100},       {"SEXS", "性别", 30},      {"DEPTID", "隶属部门", 100},
    {"EDUCATION", "学历", 100}, {"SPECIALTY", "专业", 100}, {"SERVICES", "职务", 100}, {"TECNOLOGY", "技术职称", 100},
    {"JC", "简称", 100},        {"ISFIRED", "离职", 50},
};

void refuseWithout(int Item, const char *Refusal)
{
    if (!GET_HASQX(PersonsModule, Item))
        throw Exception(QString::fromUtf8(Refusal));
}

} // namespace

QString TSET_PersonFrmClass::GetDescription() const
{
    return QStringLiteral("人员档案管理");
}

int TSET_PersonFrmClass::GetModuleId() const
{
    return PersonsModule;
}

// The numbers are the items asked for elsewhere: 1 and 3 by the person card, 2, 4, 5 and 6 here
// through refuseWithout. Renumbering one means changing its check as well.
void TSET_PersonFrmClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;人事机构"), 0);
    List.Add(QStringLiteral("增加人员"), 1);
    List.Add(QStringLiteral("删除人员"), 2);
    List.Add(QStringLiteral("编辑人员"), 3);
    List.Add(QStringLiteral("设置权限"), 4);
    List.Add(QStringLiteral("设置可使用库房"), 5);
    List.Add(QStringLiteral("设置口令"), 6);
}

// The window must outlive this call, so it is made on the heap. If the first load fails it is
// deleted here, as it was not shown and so would not be closed; once shown, WA_DeleteOnClose frees
// it.
bool TSET_PersonFrmClass::Execute(const QStringList &Params) const
{
    TCustomQovFormClass::Execute(Params);
    auto *window = new TSET_PersonFrm(*this);
    try {
        window->LoadStaffList();
    } catch (...) {
        delete window;
        throw;
    }
    window->ShowForm();
    return false;
}

const TSET_PersonFrmClass &TSET_PersonFrmClass::Instance()
{
    static const TSET_PersonFrmClass c;
    return c;
}

TSET_PersonFrm::TSET_PersonFrm(const TCustomQovFormClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_order(new QComboBox(this))
    , m_search(new QLineEdit(this))
    , m_fired(new QComboBox(this))
    , m_grid(new QTableView(this))
    , m_stores(nullptr)
    , m_rows(new QLabel(this))
    , m_position(new QLabel(this))
{
    setObjectName(QStringLiteral("TSET_PersonFrm"));
    setWindowTitle(FormClass.GetDescription());
    SetTag(PersonsModule);
    setAttribute(Qt::WA_DeleteOnClose);

    m_order->setObjectName(QStringLiteral("OrderCombo"));
    const char *orders[][2] = {{"USERID", "人员帐号"}, {"NBR", "人员姓名"},       {"DEPTID", "隶属部门"},
                               {"SERVICES", "职务"},   {"TECNOLOGY", "技术职称"}, {"EDUCATION", "学历"},
                               {"SPECIALTY", "专业"}};
    for (const auto &o : orders)
        m_order->addItem(QString::fromUtf8(o[1]), QString::fromLatin1(o[0]));
    m_order->setCurrentIndex(0);
    m_search->setObjectName(QStringLiteral("SearchEd"));
    m_fired->setObjectName(QStringLiteral("QOV_ComboBox1"));
    m_fired->addItem(QStringLiteral("所有"), QStringLiteral("-1"));
    m_fired->addItem(QStringLiteral("在职"), QStringLiteral("否"));
    m_fired->addItem(QStringLiteral("离职"), QStringLiteral("是"));
    m_grid->setObjectName(QStringLiteral("QOV_DBGRID1"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_rows->setObjectName(QStringLiteral("StatusRows"));
    m_position->setObjectName(QStringLiteral("StatusPosition"));

    auto *tools = new QHBoxLayout;
    // Each button made here runs its member through one handler that shows an Exception, so the
    // actions may simply throw to refuse.
    auto button = [&](const char *name, const char *caption, int glyph, auto handler) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromUtf8(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        SetButtonGlyph(b, glyph);
        tools->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, handler] {
            try {
                (this->*handler)();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
        });
        return b;
    };
    button("ADDBUT", "增加", 1, &TSET_PersonFrm::AddPerson);
    button("EDITBUT", "编辑", 2, &TSET_PersonFrm::EditPerson);
    button("DELETEBUT", "删除", 3, &TSET_PersonFrm::DeletePerson);
    auto stepper = [this](void (ClientDataSet::*step)()) {
        return [this, step] {
            if (m_list.Active())
                (m_list.*step)();
        };
    };
    for (const auto &[name, caption, glyph, step] : {std::tuple{"FIRSTBUT", "到顶", 8, &ClientDataSet::First},
                                                     std::tuple{"UPBUT", "上一条", 9, &ClientDataSet::Prior},
                                                     std::tuple{"DOWNBUT", "下一条", 10, &ClientDataSet::Next},
                                                     std::tuple{"LASTBUT", "到底", 11, &ClientDataSet::Last}}) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromUtf8(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        SetButtonGlyph(b, glyph);
        tools->addWidget(b);
        connect(b, &QToolButton::clicked, this, stepper(step));
    }
    button("PrintBUT", "打印", 12, &TSET_PersonFrm::Print);
    button("ToolButton6", "权限", 19, &TSET_PersonFrm::SetRights);
    m_stores = button("STOREBUT", "库房", 20, &TSET_PersonFrm::SetStores);
    m_stores->setVisible(FindQovForm(56) != nullptr);
    QToolButton *password = button("ToolButton8", "口令", 21, &TSET_PersonFrm::SetPassword);
    password->setToolTip(QStringLiteral("重新设置这个操作员的口令"));
    auto *exit = new QToolButton(this);
    exit->setObjectName(QStringLiteral("ToolButton4"));
    exit->setText(QStringLiteral("退出"));
    exit->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    SetButtonGlyph(exit, 13);
    tools->addWidget(exit);
    connect(exit, &QToolButton::clicked, this, &QWidget::close);
    tools->addStretch();

    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("查询方式:"), this));
    search->addWidget(m_order);
    search->addWidget(new QLabel(QStringLiteral("查询内容:"), this));
    search->addWidget(m_search, 1);
    search->addWidget(m_fired);
    auto *status = new QHBoxLayout;
    status->addWidget(m_rows);
    status->addWidget(m_position);
    status->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addLayout(search);
    layout->addWidget(m_grid, 1);
    layout->addLayout(status);

    // Rows whose search column begins with the typed text, exactly as typed.
    m_list.SetFilterPredicate([this](ClientDataSet &Row) {
        const QString text = m_search->text();
        if (text.trimmed().isEmpty())
            return true;
        Field *field = Row.FindField(m_order->currentData().toString());
        return field && field->AsString().startsWith(text, Qt::CaseSensitive);
    });
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        if (!m_list.Active())
            return;
        m_list.SetFiltered(false);
        m_list.SetFiltered(true);
        updateStatus();
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        try {
            LoadStaffList();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    // Connected after the items were added, as adding the first one changes the index and would
    // load the list from within the constructor.
    connect(m_fired, &QComboBox::currentIndexChanged, this, [this] {
        try {
            LoadStaffList();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    connect(m_grid, &QTableView::doubleClicked, this, [this] {
        try {
            BrowsePerson();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    m_observer = m_list.AddObserver([this](ClientDataSet::Notice, int) { updateStatus(); });
}

TSET_PersonFrm::~TSET_PersonFrm()
{
    // The order matters. The observer goes first, so no notice reaches a form being torn down;
    // then the grid lets go of the model, and the model is deleted by hand, since as a child of
    // the form it would outlive m_list, which it was built on.
    m_list.RemoveObserver(m_observer);
    m_grid->setModel(nullptr);
    delete m_model;
}

void TSET_PersonFrm::LoadStaffList()
{
    QStringList conditions;
    const QString fired = m_fired->currentData().toString();
    if (fired != QStringLiteral("-1"))
        conditions << QStringLiteral("ISFIRED=") + QuoteSqlString(fired);
    // Company 0 sees the staff of all companies, another only its own. With the choice 在职 and
    // company 3 the conditions are ISFIRED for 否 and CORPNO=3, joined by AND.
    const int corpNo = Session().PUB_CORPNO;
    if (corpNo != 0)
        conditions << QStringLiteral("CORPNO=%1").arg(corpNo);
    QString sql =
        QStringLiteral("SELECT USERID,NBR,SEXS,DEPTID,EDUCATION,SPECIALTY,SERVICES,TECNOLOGY,JC,ISFIRED,CORPNO "
                       "FROM USERS ");
    if (!conditions.isEmpty())
        sql += QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY USERID");
    // Remembered before the rows are replaced, so that the same person can be located afterwards;
    // -1 stands for no current person.
    const int keep = m_list.Active() && !m_list.IsEmpty() ? m_list.FieldByName(u"USERID").AsInteger() : -1;
    if (m_list.Active())
        m_list.SetFiltered(false);
    OPEN_DATASET(m_list, sql, -1);
    for (const Column &c : kPersonColumns)
        m_list.FieldByName(QString::fromLatin1(c.field)).SetDisplayLabel(QString::fromUtf8(c.caption));
    // Hidden from the grid but still fetched, because SetStores needs the person's company.
    m_list.FieldByName(u"CORPNO").SetVisible(false);
    m_list.SetFiltered(true);
    // Made once, at the first load. setModel has to come before the connection, as it gives the
    // grid the selection model that is connected here.
    if (!m_model) {
        m_model = new DataSetModel(m_list, this);
        m_grid->setModel(m_model);
        SetGridDataSet(m_grid, &m_list);
        // Grid rows count from 0, RecNo from 1, so a click on row 4 makes record 5 current. The
        // comparison stops a loop: the cursor move calls updateStatus, which finds row 4 already
        // current and leaves the grid alone.
        connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) {
                    if (current.isValid() && m_list.Active() && m_list.RecNo() != current.row() + 1)
                        m_list.SetRecNo(current.row() + 1);
                });
    } else {
        m_list.DisableControls();
        m_list.EnableControls();
    }
    for (int i = 0; i < static_cast<int>(std::size(kPersonColumns)); ++i)
        m_grid->setColumnWidth(i, kPersonColumns[i].width);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    if (keep != -1)
        m_list.Locate(QStringLiteral("USERID"), Variant(keep));
    updateStatus();
}

// Works with a closed list too, then showing 0. Besides the labels it moves the grid to the
// cursor's record, and only when the row differs, so that it does not answer its own change.
void TSET_PersonFrm::updateStatus()
{
    const bool active = m_list.Active();
    m_rows->setText(QStringLiteral("记录行数：%1").arg(active ? m_list.RecordCount() : 0));
    m_position->setText(QStringLiteral("记录位置：%1").arg(active ? m_list.RecNo() : 0));
    if (m_model && active && !m_list.IsEmpty()) {
        const QModelIndex current = m_model->index(m_list.RecNo() - 1, 0);
        if (m_grid->currentIndex().row() != current.row())
            m_grid->setCurrentIndex(current);
    }
}

int TSET_PersonFrm::currentUser()
{
    return m_list.Active() && !m_list.IsEmpty() ? m_list.FieldByName(u"USERID").AsInteger() : -1;
}

// The current person's number goes along even for a new one: the card loads it first and falls
// back to it when the user switches to browsing.
void TSET_PersonFrm::AddPerson()
{
    WriteOperationLog(PersonsModule, QStringLiteral("增加人员档案"));
    if (!m_list.Active())
        return;
    if (const std::optional<int> added = ShowPersonCard(TPersonCardFrm::AddMode, currentUser())) {
        LoadStaffList();
        // The new person stays current, where the list shows him.
        m_list.Locate(QStringLiteral("USERID"), Variant(*added));
        updateStatus();
    }
}

// The card checks the editing right itself, item 3, and gives nothing when refused, so no check is
// needed here.
void TSET_PersonFrm::EditPerson()
{
    WriteOperationLog(PersonsModule, QStringLiteral("编辑人员档案"));
    const int user = currentUser();
    if (user == -1)
        return;
    if (ShowPersonCard(TPersonCardFrm::EditMode, user))
        LoadStaffList();
}

// The card may be switched to editing while open, so a browse can also end with a save and needs
// the reload.
void TSET_PersonFrm::BrowsePerson()
{
    const int user = currentUser();
    if (user != -1 && ShowPersonCard(TPersonCardFrm::Browse, user))
        LoadStaffList();
}

// All refusals come before the question, so nobody is asked about a deletion that would be turned
// down. User 1 and the person logged in are protected by number; a person still referenced is kept
// too.
void TSET_PersonFrm::DeletePerson()
{
    const int user = currentUser();
    if (user == -1)
        return;
    refuseWithout(2, "对不起，您没有删除人员的权限");
    if (user == 1)
        throw Exception(QStringLiteral("系统管理员不能删除"));
    if (user == Session().PUB_UserId)
        throw Exception(QStringLiteral("当前操作人员不能删除"));
    if (IsUserReferenced(user))
        throw Exception(QStringLiteral("人员已经引用"));
    const QString name = m_list.FieldByName(u"NBR").AsString();
    if (!AskYesNo(QStringLiteral("是否删除\"") + name + QStringLiteral("\"?"), PromptAnswer::No))
        return;
    WriteOperationLog(PersonsModule, QStringLiteral("删除人员档案") + QString::number(user));
    deleteCurrent();
}

// Deletes in two ways: the stores and rights go by direct requests, while the USERS row is first
// removed from m_list and then sent by APPLY_UPDATES. All of it happens within one transaction.
void TSET_PersonFrm::deleteCurrent()
{
    const int user = currentUser();
    // The user's stores and rights go with him, all or nothing.
    START_TRANSACTION();
    try {
        DELETEVALUE(QStringLiteral("USER_STORE"), QStringLiteral("USER_ID"), {Variant(user)});
        DELETEVALUE(QStringLiteral("RIGHTSITM"), QStringLiteral("USERID"), {Variant(user)});
        m_list.Delete();
        APPLY_UPDATES(QStringLiteral("USERS"), {&m_list});
        COMMIT_TRANSACTION();
    } catch (const Exception &) {
        // A failing rollback is swallowed, so that the first error, not this one, reaches the user
        // and CancelUpdates still runs.
        try {
            ROLLBACK_TRANSACTION();
        } catch (const Exception &) {
            // The connection is gone: the server has dropped the transaction.
        }
        // Takes back the removal made in m_list, so the list shows the person again, as the
        // deletion was not committed.
        m_list.CancelUpdates();
        throw;
    }
}

void TSET_PersonFrm::SetRights()
{
    const int user = currentUser();
    if (user == -1)
        return;
    if (user == 1)
        throw Exception(QStringLiteral("对不起，系统管理员的权限是系统默认的。不能设置！"));
    refuseWithout(4, "对不起，您没有设置人员权限的能力");
    if (EditUserRights(user))
        WriteOperationLog(PersonsModule, QStringLiteral("设置人员权限：") + QString::number(user));
}

void TSET_PersonFrm::SetStores()
{
    refuseWithout(5, "对不起，您没有设置人员可使用库房的权限");
    const int user = currentUser();
    if (user == -1)
        return;
    const QString name = m_list.FieldByName(u"NBR").AsString();
    // A RIGHTSITM row with ID -1 and ITEM_ID 6 means, by the message below, that this person
    // already works with all stores, so picking single ones is refused.
    if (GETVALUE_IS(QStringLiteral("RIGHTSITM"), QStringLiteral("USERID;ID;ITEM_ID"),
                    {Variant(user), Variant(-1), Variant(6)}))
        throw Exception(QStringLiteral("对不起，这个操作员\"") + name + QStringLiteral("\"已经使用管理所有库房的功能"));
    // The person's company, not the session's: a session of company 0 may be handling staff of
    // another.
    const int corpNo = m_list.FieldByName(u"CORPNO").AsInteger();
    QStringList chosen;
    GETVALUE_LIST(QStringLiteral("USER_STORE"), QStringLiteral("STORENO"),
                  QStringLiteral("WHERE CORPNO=%1 AND USER_ID=%2").arg(corpNo).arg(user), chosen);
    ClientDataSet stores;
    OPEN_DATASET(
        stores,
        QStringLiteral("SELECT STORENO,DESCRIPTION FROM ALLSTORE WHERE CORPNO=%1 AND TREENO=1 ORDER BY STORENO")
            .arg(corpNo));
    QStringList all;
    for (stores.First(); !stores.Eof(); stores.Next())
        all << stores.FieldByName(u"STORENO").AsString() + u'=' + stores.FieldByName(u"DESCRIPTION").AsString();
    if (GET_SELECT_LIST(QStringLiteral("选择人员可使用的库房"), all, chosen, true)) {
        // The old rows of this person in this company are deleted and the new ones written in one
        // transaction, so a failure leaves the earlier choice in force. Rows for other companies
        // stay.
        START_TRANSACTION();
        try {
            DELETEVALUE(QStringLiteral("USER_STORE"), QStringLiteral("USER_ID;CORPNO"),
                        {Variant(user), Variant(corpNo)});
            for (const QString &store : all)
                WRITEVALUE(QStringLiteral("USER_STORE"), QStringLiteral("USER_ID;STORENO;CORPNO"), QString(), {},
                           {Variant(user), Variant(store.trimmed().toInt()), Variant(corpNo)}, 3);
            COMMIT_TRANSACTION();
        } catch (const Exception &) {
            try {
                ROLLBACK_TRANSACTION();
            } catch (const Exception &) {
                // The connection is gone: the server has dropped the transaction.
            }
            throw;
        }
    }
    WriteOperationLog(PersonsModule, QStringLiteral("设置人员可使用库房：") + QString::number(user));
}

// Module 73 does the work and is found through the registry, so this form has no direct tie to it;
// where it is not registered, an Exception says so. For user 17 it receives UserId=17, and only a
// true answer is logged.
void TSET_PersonFrm::SetPassword()
{
    refuseWithout(6, "对不起，您没有编辑人员口令的权限");
    const int user = currentUser();
    if (user == -1)
        return;
    const TCustomQovFormClass *module = FindQovForm(73);
    if (!module)
        throw Exception(ModuleNotAvailableText(73));
    if (module->Execute({QStringLiteral("UserId=") + QString::number(user)}))
        WriteOperationLog(PersonsModule, QStringLiteral("设置人员口令：") + QString::number(user));
}

// The report gets the open list itself, under the data set name BSITEM, not a new query. Nothing
// happens while the list is closed.
void TSET_PersonFrm::Print()
{
    // The grid's titles are already the fields' labels the report shows.
    if (m_list.Active())
        PrintWithFormat(181, {{QStringLiteral("BSITEM"), &m_list}}, {QStringLiteral("人员资料")});
}

} // namespace quendix
