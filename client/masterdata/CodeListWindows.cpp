/*
 * Runs two small modal lists of codes on a shared base window. The base trims the panel's buttons,
 * collects the edit boxes and checks names; each derived constructor adds its fields and the hooks
 * the panel calls while a row is inserted, edited and posted. The hooks share m_oldName, which is
 * set when an insert or edit begins and read by the name check before the row is posted. Load
 * opens the table first and binds the boxes afterwards. The form classes at the end build a
 * window, load it and show it until it is closed.
 */
#include "client/masterdata/CodeListWindows.h"

#include "client/core/RequestFunctions.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/NumberedApply.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/NumberValidator.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace quendix {

namespace {

// A row counts as new while its insert is still open, and also when it is edited again with its
// update status still Inserted. Testing the state alone would miss the second case.
bool isNewCode(const ClientDataSet &ds)
{
    return ds.state() == ClientDataSet::State::Insert
        || ds.CurrentUpdateStatus() == ClientDataSet::UpdateStatus::Inserted;
}

} // namespace

CodeListWindow::CodeListWindow(const TCustomQovFormClass &FormClass, QWidget *parent)
    : MasterDataListWindow(FormClass, parent)
{
    using B = MasterDataListPanel;
    MasterDataListPanel *panel = Panel();
    for (const B::Button b : {B::Query, B::First, B::Prior, B::Next, B::Last, B::Print})
        panel->SetButtonVisible(b, false);
    panel->ToolButton(B::Add)->setText(QStringLiteral("增  加"));
    // addEdit casts the edit panel's layout to QFormLayout without a check, so this layout has to
    // be in place before a derived constructor adds its boxes.
    new QFormLayout(panel->EditPanel());
    panel->BeforeDeleteRow = [this](ClientDataSet &) { return confirmDelete(); };
    resize(420, 360);
}

CodeListWindow::~CodeListWindow() = default;

bool CodeListWindow::canClose()
{
    // Refused without a word while a row is edited.
    return !Panel()->IsEditing();
}

// The object name doubles as the field name: bindEdits reads it back to bind the box, so renaming
// a box would bind it to another field.
QLineEdit *CodeListWindow::addEdit(const QString &Field, const QString &Caption)
{
    auto *e = new QLineEdit(Panel()->EditPanel());
    e->setObjectName(Field);
    static_cast<QFormLayout *>(Panel()->EditPanel()->layout())->addRow(Caption, e);
    m_edits.push_back(e);
    return e;
}

void CodeListWindow::bindEdits()
{
    // The settlement window comes here after each page switch, but the boxes are bound once. If
    // the first open throws, this is not reached and the flag stays false, so the next successful
    // open binds them.
    if (m_bound)
        return;
    for (QLineEdit *e : m_edits)
        Panel()->Binder().bind(e, e->objectName());
    m_bound = true;
}

// Throws to refuse the row and returns quietly to accept it. A name of blanks alone counts as
// empty.
void CodeListWindow::checkName(const QString &Field, const QString &Empty,
                               const std::function<bool(const QString &)> &Exists)
{
    ClientDataSet &ds = Panel()->DataSet();
    const QString name = ds.FieldByName(Field).AsString();
    if (name.trimmed().isEmpty())
        throw Exception(Empty);
    // An existing row saved under its old name skips the lookup, which would otherwise find the
    // row itself and refuse it. A new row is looked up whatever m_oldName holds.
    if ((isNewCode(ds) || name != m_oldName) && Exists(name))
        throw Exception(QStringLiteral("对不起,您输入的内容已经存在"));
}

// Gives true for Ok alone; any other answer gives false to the panel's BeforeDeleteRow hook.
bool CodeListWindow::confirmDelete()
{
    return Prompts().question(QString(), QStringLiteral("确定要删除吗?"), QuestionButtons::OkCancel,
                              PromptAnswer::Cancel, QuestionIcon::Warning)
        == PromptAnswer::Ok;
}

TFRM_SKFPDEF::TFRM_SKFPDEF(const TCustomQovFormClass &FormClass, QWidget *parent)
    : CodeListWindow(FormClass, parent)
{
    setObjectName(QStringLiteral("TFRM_SKFPDEF"));
    setWindowTitle(QStringLiteral("收开发票定义"));
    MasterDataListPanel *panel = Panel();
    panel->SetTable(QStringLiteral("FPML"), QStringLiteral("select NAME,TAX from FPML "));
    addEdit(QStringLiteral("NAME"), QStringLiteral("收开发票方式"))->setMaxLength(40);
    QLineEdit *tax = addEdit(QStringLiteral("TAX"), QStringLiteral("税率"));
    SetNumberBox(tax);
    panel->AfterOpen = [](ClientDataSet &ds) {
        ds.FieldByName(u"NAME").SetDisplayLabel(QStringLiteral("收开发票方式"));
        ds.FieldByName(u"TAX").SetDisplayLabel(QStringLiteral("税率"));
    };
    panel->OnNewRecord = [this](ClientDataSet &ds) {
        ds.FieldByName(u"TAX").SetAsInteger(0);
        m_oldName.clear();
    };
    // Takes the name before the user changes it; checkName later compares the typed name with this
    // one.
    panel->OnBeginEdit = [this](ClientDataSet &ds) { m_oldName = ds.FieldByName(u"NAME").AsString(); };
    panel->BeforePostRow = [this](ClientDataSet &) {
        checkName(QStringLiteral("NAME"), QStringLiteral("内容不能为空，请重新输入。"), [](const QString &Name) {
            return GETVALUE_IS(QStringLiteral("FPML"), QStringLiteral("NAME"), {Variant(Name)});
        });
    };
}

TFRM_SKFPDEF::~TFRM_SKFPDEF() = default;

void TFRM_SKFPDEF::Load()
{
    Panel()->Open();
    bindEdits();
}

TwndSfkMethod::TwndSfkMethod(const TCustomQovFormClass &FormClass, QWidget *parent)
    : CodeListWindow(FormClass, parent)
    , m_receipts(new QToolButton(this))
    , m_payments(new QToolButton(this))
{
    setObjectName(QStringLiteral("TwndSfkMethod"));
    setWindowTitle(QStringLiteral("收付款方式定义"));
    MasterDataListPanel *panel = Panel();
    m_receipts->setObjectName(QStringLiteral("btReceipts"));
    m_receipts->setText(QStringLiteral("收款"));
    m_payments->setObjectName(QStringLiteral("btPayments"));
    m_payments->setText(QStringLiteral("付款"));
    // A button group is exclusive by default, so checking one page button unchecks the other and
    // m_receipts alone tells which page is chosen.
    auto *group = new QButtonGroup(this);
    for (QToolButton *b : {m_receipts, m_payments}) {
        b->setCheckable(true);
        b->setProperty("Tag", 1);
        b->setFocusPolicy(Qt::NoFocus);
        group->addButton(b);
    }
    m_receipts->setChecked(true);
    // The page buttons join the row that holds the Add button. Both go in at position 0, payments
    // first, so receipts ends up leftmost.
    auto *tools = static_cast<QHBoxLayout *>(panel->ToolButton(MasterDataListPanel::Add)->parentWidget()->layout());
    tools->insertWidget(0, m_payments);
    tools->insertWidget(0, m_receipts);
    m_receipts->setParent(tools->parentWidget());
    m_payments->setParent(tools->parentWidget());
    // buttonClicked comes from clicks and not from setChecked, so the check above loads nothing
    // yet, and putting a button back in pageChanged does not call pageChanged again.
    connect(group, &QButtonGroup::buttonClicked, this, [this] { pageChanged(); });

    addEdit(QStringLiteral("METHODNAME"), QStringLiteral("收付款方式"));
    panel->AfterOpen = [](ClientDataSet &ds) {
        ds.FieldByName(u"METHOD").SetVisible(false);
        ds.FieldByName(u"KD").SetVisible(false);
        ds.FieldByName(u"METHODNAME").SetDisplayLabel(QStringLiteral("收付款方式"));
    };
    // The hooks of this window read m_kind when they run, so a new row gets the kind of the page
    // shown at that moment.
    panel->OnNewRecord = [this](ClientDataSet &ds) {
        ds.FieldByName(u"KD").SetAsInteger(m_kind);
        // The number is taken when the row is sent.
        ds.FieldByName(u"METHOD").SetAsInteger(0);
        m_oldName.clear();
    };
    panel->OnBeginEdit = [this](ClientDataSet &ds) { m_oldName = ds.FieldByName(u"METHODNAME").AsString(); };
    panel->BeforePostRow = [this](ClientDataSet &) {
        checkName(QStringLiteral("METHODNAME"), QStringLiteral("收付款方式不能为空，请重新输入。"),
                  [this](const QString &Name) {
                      // The name is looked up together with the kind, so the same name may stand
                      // once among the receipts and once among the payments.
                      return GETVALUE_IS(QStringLiteral("METHOD"), QStringLiteral("KD;METHODNAME"),
                                         {Variant(m_kind), Variant(Name)});
                  });
    };
    panel->ApplyChanges = [this] {
        ApplyWithNextNumber(Panel()->DataSet(), QStringLiteral("METHOD"), QStringLiteral("METHOD"),
                            [] { return NextMethodNumber(); });
    };
}

TwndSfkMethod::~TwndSfkMethod() = default;

int TwndSfkMethod::NextMethodNumber()
{
    const int n = GET_SQLFIELD(QStringLiteral("SELECT COALESCE(MAX(METHOD),0)+1 AS FIELD_COUNT FROM METHOD"),
                               QStringLiteral("FIELD_COUNT"))
                      .toInt();
    // Lifts small numbers by 99 and leaves the others alone. An empty table gives 1 and so 100, a
    // largest number of 40 gives 41 and so 140, a largest of 98 gives 99 and stays 99, and 140
    // gives 141.
    return n < 99 ? n + 99 : n;
}

void TwndSfkMethod::Load()
{
    pageChanged();
}

void TwndSfkMethod::pageChanged()
{
    // The click has already checked the other button, while m_kind still names the page on show,
    // so the button belonging to m_kind is checked again.
    if (Panel()->IsEditing()) {
        // Switching pages while editing is refused without a word.
        (m_kind == 3 ? m_receipts : m_payments)->setChecked(true);
        return;
    }
    // Set before the table is opened, because the query, the new rows and the duplicate lookup all
    // depend on it.
    m_kind = m_receipts->isChecked() ? 3 : 2;
    // This also runs from a button click, and an exception must not pass through Qt's signal
    // delivery, so it is shown here. Load comes the same way, so a failed first open shows the
    // message and the window still appears.
    try {
        Panel()->SetTable(QStringLiteral("METHOD"),
                          QStringLiteral("select METHOD,KD,METHODNAME from METHOD where kd=%1").arg(m_kind));
        Panel()->Open();
        bindEdits();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

namespace {

template<typename Window> bool runCodeList(const TCustomQovFormClass &Class, const QStringList &Params)
{
    // The qualified name calls the base version directly. A plain Execute would reach the override
    // that called this template and recurse without end.
    const bool result = Class.TCustomQovFormClass::Execute(Params);
    Window window(Class);
    window.Load();
    window.ShowModal();
    return result;
}

// Both form classes file their rights under this one path, so a change here moves both.
void basicDataPath(StringObjectList &List)
{
    List.Add(QStringLiteral("菜单及操作权限;基础数据"), 0);
}

} // namespace

QString TFRM_SKFPDEFClass::GetDescription() const
{
    return QStringLiteral("收开发票方式");
}

int TFRM_SKFPDEFClass::GetModuleId() const
{
    return 12;
}

void TFRM_SKFPDEFClass::GetRightsList(StringObjectList &List) const
{
    basicDataPath(List);
}

bool TFRM_SKFPDEFClass::Execute(const QStringList &Params) const
{
    return runCodeList<TFRM_SKFPDEF>(*this, Params);
}

const TFRM_SKFPDEFClass &TFRM_SKFPDEFClass::Instance()
{
    static const TFRM_SKFPDEFClass c;
    return c;
}

QString TwndSfkMethodClass::GetDescription() const
{
    return QStringLiteral("收付款方式");
}

int TwndSfkMethodClass::GetModuleId() const
{
    return 60;
}

void TwndSfkMethodClass::GetRightsList(StringObjectList &List) const
{
    basicDataPath(List);
}

bool TwndSfkMethodClass::Execute(const QStringList &Params) const
{
    return runCodeList<TwndSfkMethod>(*this, Params);
}

const TwndSfkMethodClass &TwndSfkMethodClass::Instance()
{
    static const TwndSfkMethodClass c;
    return c;
}

} // namespace quendix
