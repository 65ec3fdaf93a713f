/*
 * Lets scripts build and change Qt menus through wrappers over QAction and QMenu. A click on a
 * wrapped action goes through the event runner to the handler the script has set, with the wrapper
 * as its argument. A new item's wrapper owns its action until the item is added to a menu; from
 * then on the menu owns the action and the action owns the wrapper. Actions that already exist get
 * a wrapper when a script first reaches them by index.
 */
#include "client/scripting/ScriptMenus.h"

#include <QAction>
#include <QCursor>
#include <QJSEngine>
#include <QMenu>

namespace quendix {

ScriptMenuItem::ScriptMenuItem(ScriptEventRunner Runner)
    : m_action(new QAction)
    , m_ownsAction(true)
    , m_runner(std::move(Runner))
{
    connectClick();
}

ScriptMenuItem::ScriptMenuItem(QAction *Action, QMenu *Root, ScriptEventRunner Runner)
    : m_action(Action)
    , m_root(Root)
    , m_runner(std::move(Runner))
{
    if (!Root)
        connectClick();
}

ScriptMenuItem::~ScriptMenuItem()
{
    // Only what no menu took over is ours to free.
    if (m_ownsAction && m_action && !m_action->parent())
        delete m_action;
    // QAction::setMenu does not take ownership, so the submenu is freed separately; one made after
    // the item was added has no parent either and also ends here.
    if (m_ownSubMenu && !m_ownSubMenu->parent())
        delete m_ownSubMenu;
}

ScriptMenuItem *ScriptMenuItem::Of(QAction &Action, const ScriptEventRunner &Runner)
{
    // Reusing the wrapper keeps the OnClick handler a script stored in it.
    if (auto *existing = Action.findChild<ScriptMenuItem *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto *item = new ScriptMenuItem(&Action, nullptr, Runner);
    item->setParent(&Action);
    // The action deletes its child, so the script's garbage collector must not.
    QJSEngine::setObjectOwnership(item, QJSEngine::CppOwnership);
    return item;
}

ScriptMenuItem *ScriptMenuItem::RootOf(QMenu &Menu, const ScriptEventRunner &Runner)
{
    // Unlike Of(), each call makes a new wrapper; its parent is the menu, so Of() on the menu's
    // action does not find it.
    auto *item = new ScriptMenuItem(Menu.menuAction(), &Menu, Runner);
    item->setParent(&Menu);
    QJSEngine::setObjectOwnership(item, QJSEngine::CppOwnership);
    return item;
}

void ScriptMenuItem::connectClick()
{
    connect(m_action, &QAction::triggered, this, [this] {
        // The handler is read at click time, so a script may replace it later; until it is
        // callable, nothing runs here.
        if (m_onClick.isCallable() && m_runner) {
            QJSEngine *engine = qjsEngine(this);
            m_runner(m_onClick, {engine ? engine->newQObject(this) : QJSValue()});
        }
    });
}

QAction *ScriptMenuItem::Action() const
{
    return m_action;
}

QString ScriptMenuItem::Caption() const
{
    if (m_root)
        return m_root->title();
    return m_action ? m_action->text() : QString();
}

void ScriptMenuItem::SetCaption(const QString &Caption)
{
    if (m_root)
        m_root->setTitle(Caption);
    else if (m_action)
        m_action->setText(Caption);
}

QMenu *ScriptMenuItem::subMenu(bool Create)
{
    if (m_root)
        return m_root;
    if (!m_action)
        return nullptr;
    if (QMenu *menu = m_action->menu<QMenu *>())
        return menu;
    if (!Create)
        return nullptr;
    m_ownSubMenu = new QMenu;
    m_action->setMenu(m_ownSubMenu.data());
    return m_ownSubMenu;
}

int ScriptMenuItem::Count() const
{
    // subMenu(false) only looks up, so counting never creates a submenu.
    QMenu *menu = const_cast<ScriptMenuItem *>(this)->subMenu(false);
    return menu ? static_cast<int>(menu->actions().size()) : 0;
}

void ScriptMenuItem::Add(QObject *Item)
{
    auto *child = qobject_cast<ScriptMenuItem *>(Item);
    // A root is refused because it stands for a whole menu.
    if (!child || !child->m_action || child == this || child->m_root) {
        if (QJSEngine *engine = qjsEngine(this))
            engine->throwError(QStringLiteral("Add的参数不是菜单项"));
        return;
    }
    QMenu *menu = subMenu(true);
    if (!menu)
        return;
    menu->addAction(child->m_action);
    // From now on the menu owns the item, and the item its wrapper.
    child->m_action->setParent(menu);
    // The flags are passed along because the one-argument setParent would reset them and the
    // submenu would stop being a pop-up window.
    if (child->m_ownSubMenu && !child->m_ownSubMenu->parent())
        child->m_ownSubMenu->setParent(menu, child->m_ownSubMenu->windowFlags());
    child->setParent(child->m_action);
    QJSEngine::setObjectOwnership(child, QJSEngine::CppOwnership);
}

QObject *ScriptMenuItem::Items(int Index) const
{
    QMenu *menu = const_cast<ScriptMenuItem *>(this)->subMenu(false);
    if (!menu || Index < 0 || Index >= menu->actions().size())
        return nullptr;
    return Of(*menu->actions().at(Index), m_runner);
}

ScriptPopupMenu::ScriptPopupMenu(ScriptEventRunner Runner)
    : m_menu(new QMenu)
    , m_ownsMenu(true)
{
    m_items = ScriptMenuItem::RootOf(*m_menu, Runner);
}

ScriptPopupMenu::ScriptPopupMenu(QMenu &Menu, ScriptEventRunner Runner)
    : m_menu(&Menu)
{
    m_items = ScriptMenuItem::RootOf(Menu, Runner);
    // m_items is a child of the window's menu and dies with it.
    connect(&Menu, &QObject::destroyed, this, [this] { m_items = nullptr; });
}

ScriptPopupMenu::~ScriptPopupMenu()
{
    if (m_ownsMenu)
        delete m_menu;
}

QMenu &ScriptPopupMenu::Menu() const
{
    return *m_menu;
}

QObject *ScriptPopupMenu::Items() const
{
    return m_menu ? m_items : nullptr;
}

void ScriptPopupMenu::SetPopupComponent(QObject *Component)
{
    if (Component)
        QJSEngine::setObjectOwnership(Component, QJSEngine::CppOwnership);
    m_component = Component;
}

void ScriptPopupMenu::Popup(int X, int Y)
{
    if (!m_menu)
        return;
    // popup() returns at once, so the script goes on while the menu is open.
    m_menu->popup(X == -1 || Y == -1 ? QCursor::pos() : QPoint(X, Y));
}

} // namespace quendix
