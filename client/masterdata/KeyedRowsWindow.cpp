/*
 * Puts a keyed-rows editor into a modal window and builds that window from functions given to the
 * form class. CreateWindow asks for a new configuration each time, then runs the setup on the
 * finished window, so each opening gets its own editor.
 */
#include "client/masterdata/KeyedRowsWindow.h"

#include <QVBoxLayout>

namespace quendix {

KeyedRowsWindow::KeyedRowsWindow(const TCustomQovFormClass &FormClass, KeyedRowsConfig Config, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_editor(new KeyedRowsEditor(std::move(Config), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_editor);
    resize(640, 420);
    connect(m_editor, &KeyedRowsEditor::exitRequested, this, [this] { SetModalResult(mrOk); });
}

KeyedRowsWindow::~KeyedRowsWindow() = default;

KeyedRowsFormClass::KeyedRowsFormClass(int ModuleId, QString Description, std::function<KeyedRowsConfig()> Config,
                                       Setup SetUp)
    : m_moduleId(ModuleId)
    , m_description(std::move(Description))
    , m_config(std::move(Config))
    , m_setUp(std::move(SetUp))
{
}

void KeyedRowsFormClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;基础数据;营业准备"), 0);
    List.Add(QStringLiteral("增加"), 1);
    List.Add(QStringLiteral("编辑"), 2);
    List.Add(QStringLiteral("删除"), 3);
}

std::unique_ptr<KeyedRowsWindow> KeyedRowsFormClass::CreateWindow() const
{
    auto window = std::make_unique<KeyedRowsWindow>(*this, m_config());
    // Runs last because it works on a complete window with its editor. Both functions must be set,
    // as calling an empty std::function throws.
    m_setUp(*window);
    return window;
}

bool KeyedRowsFormClass::Execute(const QStringList &Params) const
{
    // Comes first, so an exception from the base class ends the call before a window is built.
    TCustomQovFormClass::Execute(Params);
    // The temporary pointer keeps the window alive until ShowModal returns, then destroys it.
    CreateWindow()->ShowModal();
    return false;
}

} // namespace quendix
