/*
 * Shows the companies in a tree and, beside it, the departments of the selected company. Execute
 * creates the window and LoadTree fills it; from then on a change of the current node leads
 * through loadDepartments to a new DEPT query for that company. Hooks on the department panel
 * check rights, fill in the company number and refuse duplicate or referenced names. They read
 * SelectedCorp at the moment they run, so the tree is disabled while a department is being edited.
 * Company changes go from the context menu to the TreeEditor, under the rules set in companyTree.
 */
#include "client/masterdata/TFRM_SETCORP.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/TreeEditor.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/ShellHooks.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "foundation/Exception.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quendix {

namespace {

// The item numbers passed with this module to GET_HASQX are those handed out by GetRightsList: 1
// to 3 for departments, 4 to 6 for companies, 7 for the settings.
constexpr int CompaniesModule = 90;
constexpr int SettingsModule = 290;

// Throws without touching a row, which suits the delete hook, where no append or edit has begun.
// Hooks that run inside one use refuseRow instead.
void refuseWithoutCompanyRight(int Item, const char *Refusal)
{
    if (!GET_HASQX(CompaniesModule, Item))
        throw Exception(QString::fromUtf8(Refusal));
}

TreeEditorConfig companyTree()
{
    TreeEditorConfig c;
    c.table = QStringLiteral("CORP");
    c.idField = QStringLiteral("CORPNO");
    c.rootCaption = QString();
    const int corpNo = Session().PUB_CORPNO;
    // Number 0 is the head office and gets no condition, so its tree is not narrowed to one
    // company; a login of company 3 gets CORPNO=3.
    if (corpNo != 0)
        c.loadCondition = QStringLiteral("CORPNO=%1").arg(corpNo);
    c.addUniqueInTable = true;
    c.extraFields = {{QStringLiteral("JJFS"), Variant(QStringLiteral("进价核算"))}};
    c.rightsModule = CompaniesModule;
    c.addRight = 4;
    c.deleteRight = 5;
    c.renameRight = 6;
    c.noAddRight = QStringLiteral("您没有增加公司的权限");
    c.noDeleteRight = QStringLiteral("您没有删除公司的权限");
    c.noRenameRight = QStringLiteral("您没有编辑公司的权限");
    c.addTitle = QStringLiteral("增加分公司");
    c.addPrompt = QStringLiteral("请输入要增加的公司名");
    c.addDefault = QStringLiteral("新分公司");
    c.emptyName = QStringLiteral("公司名称不能空！");
    c.duplicateAdd = QStringLiteral("公司名称不能重复！");
    c.renameTitle = QStringLiteral("编辑公司");
    c.renamePrompt = QStringLiteral("请输入新的公司名称");
    c.duplicateRename = QStringLiteral("您输入的公司名称在本级别下已经重复");
    c.hasChildren = QStringLiteral("公司已经有下级，不能删除！");
    c.deletePrefix = QStringLiteral("删除机构");
    c.deleteSuffix = QStringLiteral("吗?");
    // Refuses by throwing, and the first reason found is the one reported. The lookups ask the
    // tables themselves rather than the department list on screen.
    c.checkInUse = [](int Id) {
        if (GETVALUE_IS(QStringLiteral("DEPT"), QStringLiteral("CORPNO"), {Variant(Id)}))
            throw Exception(QStringLiteral("这个公司下有部门存在，不能删除"));
        if (GETVALUE_IS(QStringLiteral("USERS"), QStringLiteral("CORPNO"), {Variant(Id)}))
            throw Exception(QStringLiteral("公司已经在人员档案中被使用，不能删除！"));
        if (Id == Session().PUB_CORPNO)
            throw Exception(QStringLiteral("当前正使用的公司机构不能删除"));
    };
    return c;
}

// Undoes the append or edit a refused hook has begun, then refuses.
[[noreturn]] void refuseRow(ClientDataSet &Row, const QString &Refusal)
{
    Row.Cancel();
    throw Exception(Refusal);
}

} // namespace

QString TFRM_SETCORPClass::GetDescription() const
{
    return QStringLiteral("公司、部门管理");
}

int TFRM_SETCORPClass::GetModuleId() const
{
    return CompaniesModule;
}

// Entry 0 is the menu path, which the rights editor splits at the semicolon into group nodes. The
// number beside each further entry is stored as ITEM_ID in RIGHTSITM, so renumbering one would
// change the meaning of rights already granted.
void TFRM_SETCORPClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;人事机构"), 0);
    List.Add(QStringLiteral("增加部门"), 1);
    List.Add(QStringLiteral("编辑部门"), 2);
    List.Add(QStringLiteral("删除部门"), 3);
    List.Add(QStringLiteral("增加公司"), 4);
    List.Add(QStringLiteral("删除公司"), 5);
    List.Add(QStringLiteral("编辑公司"), 6);
    // Offered under the same test that shows the menu entry in UpdateMenu, so the right can't be
    // granted while the settings module is not registered.
    if (FindQovForm(SettingsModule))
        List.Add(QStringLiteral("公司设置"), 7);
}

bool TFRM_SETCORPClass::Execute(const QStringList &Params) const
{
    TCustomQovFormClass::Execute(Params);
    // The window has no parent. Once shown it deletes itself on closing (WA_DeleteOnClose); if
    // LoadTree throws before that, it has to be deleted by hand here.
    auto *window = new TFRM_SETCORP(*this);
    try {
        window->LoadTree();
    } catch (...) {
        delete window;
        throw;
    }
    window->ShowForm();
    return false;
}

const TFRM_SETCORPClass &TFRM_SETCORPClass::Instance()
{
    static const TFRM_SETCORPClass c;
    return c;
}

// The name edit is created inside the panel's EditPanel, so m_depts must stay declared before
// m_deptName in the class: members are initialised in the order of their declaration, not of this
// list.
TFRM_SETCORP::TFRM_SETCORP(const TCustomQovFormClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_tree(new TreeEditor(companyTree(), this))
    , m_depts(new MasterDataListPanel(this))
    , m_deptName(new QLineEdit(m_depts->EditPanel()))
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("TFRM_SETCORP"));
    setWindowTitle(FormClass.GetDescription());
    SetTag(CompaniesModule);
    setAttribute(Qt::WA_DeleteOnClose);

    // The tree is edited through its context menu only.
    for (const char *name : {"btAddNode", "btRenameNode", "btDeleteNode"})
        if (QWidget *b = m_tree->findChild<QWidget *>(QString::fromLatin1(name)))
            b->hide();
    m_tree->Tree()->setDragEnabled(false);
    m_tree->Tree()->setAcceptDrops(false);
    m_tree->Tree()->setContextMenuPolicy(Qt::CustomContextMenu);
    m_add = m_menu->addAction(QStringLiteral("增加"));
    m_add->setObjectName(QStringLiteral("miAdd"));
    m_rename = m_menu->addAction(QStringLiteral("编辑"));
    m_rename->setObjectName(QStringLiteral("miEdit"));
    m_delete = m_menu->addAction(QStringLiteral("删除"));
    m_delete->setObjectName(QStringLiteral("miDelete"));
    m_settings = m_menu->addAction(QStringLiteral("公司设置"));
    m_settings->setObjectName(QStringLiteral("miSettings"));
    // Rights and login are looked up again at each opening of the menu, so the entries don't
    // depend on the state at construction.
    connect(m_menu, &QMenu::aboutToShow, this, &TFRM_SETCORP::UpdateMenu);
    connect(m_add, &QAction::triggered, this, [this] { AddCompany(); });
    connect(m_rename, &QAction::triggered, this, [this] { RenameCompany(); });
    connect(m_delete, &QAction::triggered, this, [this] { DeleteCompany(); });
    // CompanySettings refuses by throwing, and an exception must not escape through Qt's signal
    // delivery, so it is turned into a message here.
    connect(m_settings, &QAction::triggered, this, [this] {
        try {
            CompanySettings();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    // The position arrives in the coordinates of the tree's viewport, not of the tree widget,
    // hence the mapping through viewport().
    connect(m_tree->Tree(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &At) { m_menu->popup(m_tree->Tree()->viewport()->mapToGlobal(At)); });
    connect(m_tree->Tree(), &QTreeWidget::currentItemChanged, this, [this] {
        try {
            loadDepartments();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });

    using B = MasterDataListPanel;
    m_depts->SetButtonVisible(B::Query, false);
    connect(m_depts, &MasterDataListPanel::printRequested, this, [this] {
        ClientDataSet &rows = m_depts->DataSet();
        if (!rows.Active())
            return;
        try {
            PrintWithFormat(CompaniesModule, {{QStringLiteral("BSITEM"), &rows}}, {QStringLiteral("公司资料")});
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    m_deptName->setObjectName(QStringLiteral("DESCRIPTION"));
    (new QFormLayout(m_depts->EditPanel()))->addRow(QStringLiteral("部门名称"), m_deptName);
    // CORPNO is hidden but must remain in the query, because OnNewRecord writes the company number
    // into that field.
    m_depts->AfterOpen = [](ClientDataSet &Rows) {
        Rows.FieldByName(u"CORPNO").SetVisible(false);
        Rows.FieldByName(u"DESCRIPTION").SetDisplayLabel(QStringLiteral("部门名称"));
    };
    // The hook runs with the append already begun, so a missing right has to cancel the new row as
    // well. The row takes the company selected at this moment.
    m_depts->OnNewRecord = [this](ClientDataSet &Row) {
        if (!GET_HASQX(CompaniesModule, 1))
            refuseRow(Row, QStringLiteral("对不起，您没有增加部门的权限"));
        Row.FieldByName(u"CORPNO").SetAsInteger(SelectedCorp());
        m_editedName.clear();
    };
    // People refer to a department by its name, so renaming one in use would cut them off from it.
    // The name before the edit is kept for the duplicate test in BeforePostRow.
    m_depts->OnBeginEdit = [this](ClientDataSet &Row) {
        if (!GET_HASQX(CompaniesModule, 2))
            refuseRow(Row, QStringLiteral("对不起，您没有编辑部门的权限"));
        const QString name = Row.FieldByName(u"DESCRIPTION").AsString();
        if (referenced(name))
            refuseRow(Row, QStringLiteral("这个部门已经被人员档案引用，不能编辑"));
        m_editedName = name;
    };
    m_depts->BeforePostRow = [this](ClientDataSet &Row) {
        const QString name = Row.FieldByName(u"DESCRIPTION").AsString();
        if (name.trimmed().isEmpty())
            throw Exception(QStringLiteral("部门名称不能为空"));
        const bool isNew = Row.state() == ClientDataSet::State::Insert;
        // An unchanged name skips the lookup, since the row would find itself: editing 销售 and
        // posting it as 销售 passes, while changing it to an existing 财务 of the same company is
        // refused. A new row is looked up in any case.
        if ((isNew || name != m_editedName)
            && GETVALUE_IS(QStringLiteral("DEPT"), QStringLiteral("CORPNO;DESCRIPTION"),
                           {Variant(SelectedCorp()), Variant(name)}))
            throw Exception(QStringLiteral("部门名称不能重复"));
    };
    // The checks run before the question, so the user isn't asked to confirm a deletion that would
    // be refused anyway. Cancel is the preset answer.
    m_depts->BeforeDeleteRow = [this](ClientDataSet &Row) {
        refuseWithoutCompanyRight(3, "对不起，您没有删除部门的权限");
        if (Row.IsEmpty())
            throw Exception(QStringLiteral("没有明细，不能删除?"));
        if (referenced(Row.FieldByName(u"DESCRIPTION").AsString()))
            throw Exception(QStringLiteral("这个部门已经被人员档案引用，不能删除"));
        return AskOkCancel(QStringLiteral("真的要删除吗？"), QuestionIcon::Warning, PromptAnswer::Cancel);
    };
    connect(m_depts, &MasterDataListPanel::exitRequested, this, &QWidget::close);
    // While a department is being edited the tree is locked. If the selection could move,
    // BeforePostRow would test the name against the wrong company and loadDepartments would
    // replace the list in mid-edit.
    connect(m_depts, &MasterDataListPanel::stateChanged, this, [this] {
        const bool editing = m_depts->IsEditing();
        const QSignalBlocker block(m_tree->Tree());
        m_tree->Tree()->setEnabled(!editing);
        QPalette p = m_tree->Tree()->palette();
        // The colour comes from the window's own palette, not the tree's, which this handler
        // overwrites; that way the normal background returns after editing.
        p.setColor(QPalette::Base, palette().color(editing ? QPalette::Button : QPalette::Base));
        m_tree->Tree()->setPalette(p);
    });

    auto *split = new QSplitter(this);
    split->addWidget(m_tree);
    split->addWidget(m_depts);
    split->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split);
}

TFRM_SETCORP::~TFRM_SETCORP() = default;

void TFRM_SETCORP::LoadTree()
{
    {
        // With signals blocked, reloading and selecting don't set off the currentItemChanged
        // handler. The departments are then loaded once, by the direct call below, and an error
        // reaches Execute instead of being shown and swallowed by that handler.
        const QSignalBlocker block(m_tree->Tree());
        m_tree->Reload();
        if (m_tree->Tree()->topLevelItemCount() > 0)
            m_tree->Tree()->setCurrentItem(m_tree->Tree()->topLevelItem(0));
    }
    loadDepartments();
}

// The absence of a selection needs -1 because 0 is a usable number, that of the head office.
int TFRM_SETCORP::SelectedCorp() const
{
    const QTreeWidgetItem *node = m_tree->Tree()->currentItem();
    return node ? node->data(0, Qt::UserRole).toInt() : -1;
}

void TFRM_SETCORP::loadDepartments()
{
    const int corpNo = SelectedCorp();
    m_depts->SetTable(QStringLiteral("DEPT"),
                      QStringLiteral("SELECT A.CORPNO,A.DESCRIPTION FROM DEPT A  WHERE A.CORPNO=%1").arg(corpNo));
    // Without a selected company the panel gets a condition on -1 and the query isn't opened.
    if (corpNo < 0)
        return;
    m_depts->Open();
    // The edit is bound after the first Open and just once; selecting other companies later reuses
    // that binding.
    if (!m_bound) {
        m_depts->Binder().bind(m_deptName, QStringLiteral("DESCRIPTION"));
        m_bound = true;
    }
    m_depts->Grid()->setColumnWidth(0, 300);
    m_depts->Grid()->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

// USERS.DEPTID is matched against the department's name, not a number, and together with the
// company, so a department of the same name elsewhere doesn't count.
bool TFRM_SETCORP::referenced(const QString &Name) const
{
    return GETVALUE_IS(QStringLiteral("USERS"), QStringLiteral("CORPNO;DEPTID"),
                       {Variant(SelectedCorp()), Variant(Name)});
}

// Rights decide whether an entry is enabled, the login whether it is visible: adding and deleting
// disappear for a branch, while editing stays visible for it.
void TFRM_SETCORP::UpdateMenu()
{
    const bool headOffice = Session().PUB_CORPNO == 0;
    m_delete->setEnabled(GET_HASQX(CompaniesModule, 5));
    m_add->setEnabled(GET_HASQX(CompaniesModule, 4));
    m_rename->setEnabled(GET_HASQX(CompaniesModule, 6));
    m_settings->setEnabled(GET_HASQX(CompaniesModule, 7));
    m_settings->setVisible(FindQovForm(SettingsModule) != nullptr);
    m_delete->setVisible(headOffice);
    m_add->setVisible(headOffice);
}

// Repeats the head office test of UpdateMenu, because this method is public and can be called
// without the menu.
bool TFRM_SETCORP::AddCompany()
{
    if (Session().PUB_CORPNO != 0)
        return false;
    return m_tree->AddNode();
}

bool TFRM_SETCORP::RenameCompany()
{
    return m_tree->RenameNode();
}

bool TFRM_SETCORP::DeleteCompany()
{
    // The head office stays whatever is asked.
    if (Session().PUB_CORPNO != 0 || SelectedCorp() <= 0)
        return false;
    try {
        // The loaded list gives a quick refusal before the tree editor is asked. Throwing inside
        // the try sends it through the same message path as an error raised by the data set.
        if (!m_depts->DataSet().IsEmpty())
            throw Exception(QStringLiteral("这个公司下有部门存在，不能删除"));
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
    return m_tree->DeleteNode();
}

void TFRM_SETCORP::CompanySettings()
{
    const TCustomQovFormClass *settings = FindQovForm(SettingsModule);
    if (!settings)
        throw Exception(ModuleNotAvailableText(SettingsModule));
    // Without a selection or right 7 this returns silently, whereas an unregistered module is
    // reported by an exception. For company 3 the parameter handed over is CorpNo=3.
    const int corpNo = SelectedCorp();
    if (corpNo < 0 || !GET_HASQX(CompaniesModule, 7))
        return;
    settings->Execute({QStringLiteral("CorpNo=") + QString::number(corpNo)});
}

// An open department edit holds the window open, so that the unposted row isn't lost by closing.
bool TFRM_SETCORP::canClose()
{
    return !m_depts->IsEditing();
}

} // namespace quendix
