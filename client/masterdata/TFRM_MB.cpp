/*
 * Runs the editing window for one CARGO_MB list: the constructor gives the shared panel its query,
 * captions, shortcuts and row handlers, and Open then loads the rows and binds the name box. The
 * panel calls the handlers as the user works. Starting an edit or a new record sets m_oldName,
 * which beforePost later compares with the typed name, so those handlers have to run before a row
 * is posted. beforePost refuses a row by throwing.
 */
#include "client/masterdata/TFRM_MB.h"

#include "client/core/RequestFunctions.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/shell/PinyinInitials.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QToolButton>

namespace quendix {

namespace {

// A row already posted but still marked Inserted counts as new too, so its name is looked up even
// when unchanged.
bool isNewTemplateRow(const ClientDataSet &ds)
{
    return ds.state() == ClientDataSet::State::Insert
        || ds.CurrentUpdateStatus() == ClientDataSet::UpdateStatus::Inserted;
}

} // namespace

TFRM_MB::TFRM_MB(const TCustomQovFormClass &FormClass, int ListType, const QString &DisplayName, QWidget *parent)
    : MasterDataListWindow(FormClass, parent)
    , m_type(ListType)
    , m_displayName(DisplayName)
    , m_name(new QLineEdit(Panel()->EditPanel()))
{
    setObjectName(QStringLiteral("TFRM_MB"));
    setWindowTitle(QStringLiteral("数据字典[") + DisplayName + u']');
    MasterDataListPanel *panel = Panel();
    using B = MasterDataListPanel;
    for (const B::Button b : {B::Query, B::First, B::Prior, B::Next, B::Last, B::Print})
        panel->SetButtonVisible(b, false);
    // The user's own shortcuts of the module's commands.
    const std::pair<B::Button, const char16_t *> commands[] = {
        {B::Add, u"增加"}, {B::DeleteRow, u"删除"}, {B::Save, u"保存"}, {B::CancelEdit, u"取消"}, {B::Exit, u"退出"}};
    for (const auto &[button, command] : commands) {
        QToolButton *b = panel->ToolButton(button);
        // The captions are the same five that TFRM_MBClass::GetShortcutList registers.
        const QKeySequence key = CommandShortcut(QString::fromUtf16(command));
        b->setShortcut(key);
        b->setToolTip(key.toString(QKeySequence::PortableText).toUpper());
    }
    panel->ToolButton(B::Exit)->setText(QStringLiteral("退  出"));
    panel->SetTable(QStringLiteral("CARGO_MB"),
                    QStringLiteral("SELECT MB_TYPE,MB_NAME,MB_ZJM FROM CARGO_MB WHERE MB_TYPE=")
                        + QString::number(ListType) + QStringLiteral(" ORDER BY MB_NAME"));

    m_name->setObjectName(QStringLiteral("MB_NAME"));
    m_name->setMaxLength(40);
    (new QFormLayout(panel->EditPanel()))->addRow(DisplayName + u':', m_name);

    panel->AfterOpen = [this](ClientDataSet &ds) {
        ds.FieldByName(u"MB_TYPE").SetVisible(false);
        ds.FieldByName(u"MB_NAME").SetDisplayLabel(m_displayName);
        ds.FieldByName(u"MB_ZJM").SetDisplayLabel(QStringLiteral("助记码"));
    };
    // MB_TYPE is hidden and has no edit box, so a new row gets its list type here; without it the
    // row would not match this window's query.
    panel->OnNewRecord = [this](ClientDataSet &ds) {
        ds.FieldByName(u"MB_TYPE").SetAsInteger(m_type);
        m_oldName.clear();
    };
    panel->OnBeginEdit = [this](ClientDataSet &ds) { m_oldName = ds.FieldByName(u"MB_NAME").AsString(); };
    panel->BeforePostRow = [this](ClientDataSet &ds) { beforePost(ds); };
    panel->BeforeDeleteRow = [](ClientDataSet &) {
        return Prompts().question(QStringLiteral("询问"), QStringLiteral("是否删除吗?"), QuestionButtons::YesNo,
                                  PromptAnswer::No, QuestionIcon::Question)
            == PromptAnswer::Yes;
    };
}

TFRM_MB::~TFRM_MB() = default;

void TFRM_MB::Open()
{
    Panel()->Open();
    Panel()->Binder().bind(m_name, QStringLiteral("MB_NAME"));
}

bool TFRM_MB::canClose()
{
    if (Panel()->IsEditing()) {
        ShowWarning(QStringLiteral("请保存或者取消数据"));
        return false;
    }
    return true;
}

// Looks for the name within this list type only, so the same name may stand in another list. The
// values follow the order of the field names.
bool TFRM_MB::nameExists(const QString &Name) const
{
    return GETVALUE_IS(QStringLiteral("CARGO_MB"), QStringLiteral("MB_TYPE;MB_NAME"), {Variant(m_type), Variant(Name)});
}

// Sets the initials, then checks for the semicolon, emptiness and duplicates in that order, so the
// server is asked only about a name that passed the local checks. On a saved row, changing abc to
// ABC skips the lookup, while changing it to abd does not.
void TFRM_MB::beforePost(ClientDataSet &Ds)
{
    const QString name = Ds.FieldByName(u"MB_NAME").AsString();
    Ds.FieldByName(u"MB_ZJM").SetAsString(ChineseToPinyinInitials(name));
    if (name.contains(u';'))
        throw Exception(QStringLiteral("在内容中不能包含“;”字符"));
    if (name.trimmed().isEmpty())
        throw Exception(m_displayName + QStringLiteral("不能为空"));
    // Names compare without regard to case: a change of case alone meets only the row itself.
    const bool check = isNewTemplateRow(Ds) || name.compare(m_oldName, Qt::CaseInsensitive) != 0;
    if (check && nameExists(name))
        throw Exception(m_displayName + QStringLiteral("不能重复"));
}

} // namespace quendix
