#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QMenu;

namespace quendix {

// Runs a script's event handler with the script's time limit; errors are
// shown with the script's name.
using ScriptEventRunner = std::function<void(const QJSValue &Handler, const QJSValueList &Args)>;

// A menu item as scripts see it: "CAPTION", "Add(Item)", "Items(i)",
// "Count" and "OnClick". It wraps a QAction: one the script made, or an
// existing item of a window's menu. An item that is part of a menu belongs
// to that menu (the wrapper is a child of its action); one the script made
// and never added belongs to the script.
class ScriptMenuItem final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptMenuItem)
    Q_PROPERTY(QString CAPTION READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Count READ Count)
    Q_PROPERTY(QJSValue OnClick READ OnClick WRITE SetOnClick)

public:
    // A new item of the script's.
    explicit ScriptMenuItem(ScriptEventRunner Runner);
    ~ScriptMenuItem() override;

    // The wrapper of an existing action (made once, kept as its child).
    static ScriptMenuItem *Of(QAction &Action, const ScriptEventRunner &Runner);
    // The wrapper of a whole menu: its items are the menu's actions.
    static ScriptMenuItem *RootOf(QMenu &Menu, const ScriptEventRunner &Runner);

    QAction *Action() const;
    QString Caption() const;
    void SetCaption(const QString &Caption);
    int Count() const;
    QJSValue OnClick() const { return m_onClick; }
    void SetOnClick(const QJSValue &Handler) { m_onClick = Handler; }

    Q_INVOKABLE void Add(QObject *Item);
    // The Index-th item below this one, or null.
    Q_INVOKABLE QObject *Items(int Index) const;

private:
    ScriptMenuItem(QAction *Action, QMenu *Root, ScriptEventRunner Runner);
    void connectClick();
    // The menu that holds this item's items, made on the first Add.
    QMenu *subMenu(bool Create);

    QPointer<QAction> m_action;
    QPointer<QMenu> m_root;
    // A submenu this wrapper made and that no menu owns.
    QPointer<QMenu> m_ownSubMenu;
    bool m_ownsAction = false;
    QJSValue m_onClick;
    ScriptEventRunner m_runner;
};

// A pop-up menu as scripts see it: "Items", "Popup(X, Y)" and
// "PopupComponent". Shows the script's own menu or a window's.
class ScriptPopupMenu final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptPopupMenu)
    Q_PROPERTY(QObject *Items READ Items)
    Q_PROPERTY(QObject *PopupComponent READ PopupComponent WRITE SetPopupComponent)

public:
    // A menu of the script's own.
    explicit ScriptPopupMenu(ScriptEventRunner Runner);
    // A window's menu; it must outlive the script.
    ScriptPopupMenu(QMenu &Menu, ScriptEventRunner Runner);
    ~ScriptPopupMenu() override;

    QMenu &Menu() const;
    QObject *Items() const;
    QObject *PopupComponent() const { return m_component; }
    void SetPopupComponent(QObject *Component);

    // At screen point X, Y, or at the mouse cursor when either is -1.
    Q_INVOKABLE void Popup(int X = -1, int Y = -1);

private:
    QPointer<QMenu> m_menu;
    bool m_ownsMenu = false;
    ScriptMenuItem *m_items = nullptr;
    QPointer<QObject> m_component;
};

} // namespace quendix
