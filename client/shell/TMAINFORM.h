#pragma once

#include "client/core/ClientTransport.h"

#include <QMainWindow>

#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMdiArea;
class QMenu;
class QMdiSubWindow;

namespace quendix {

struct MenuNode;
class TCustomQovForm;
class WaitingProgress;

// The client's main window: an MDI frame whose menu reaches every module by
// number, a status bar with the session and the network state, plug-in
// entries, skins and, where the program has it, the business navigator. The
// full and the retail client differ only in the menu they give it.
class TMAINFORM final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMAINFORM)

public:
    explicit TMAINFORM(QWidget *parent = nullptr);
    TMAINFORM(const std::vector<MenuNode> &Menu, QWidget *parent);
    ~TMAINFORM() override;

    // The one main window of the process, nullptr before it exists.
    static TMAINFORM *Instance();

    // What the window does once the login has succeeded: status bar,
    // plug-ins, menu rights, navigator, auto-start module, skins; closes the
    // splash window.
    void ShowAfterLogin(QWidget *Splash = nullptr);

    // Opens what a menu number stands for (module, data dictionary, stored
    // query or plug-in); Caption is the item's caption.
    void RunMenuNumber(int Tag, const QString &Caption);
    // The first menu item with that number (searched depth first over four
    // levels), or nullptr.
    QAction *FindMenuItemByTag(int Tag) const;
    // Every leaf item of the menu, depth first.
    std::vector<QAction *> LeafItems() const;

    void ShowNetState(NetState State);
    // Connects again with the last address, port and user; false (after
    // showing why) when that failed.
    bool Reconnect();
    // Closes the module windows, the navigator too unless KeepNavigator; stops
    // at the first window that refuses and then returns false. Closing the
    // main window and logging out both go through it.
    bool CloseModuleWindows(bool KeepNavigator);
    // Closes the module windows (the navigator stays), then restarts the program.
    void Logout();
    // Ends the program without the exit question: after a restore every
    // open window holds data of a database that is gone.
    void CloseWithoutQuestion();
    void StartCalculator();

protected:
    void closeEvent(QCloseEvent *Event) override;

private:
    void buildMenu(QMenu *Parent, const std::vector<MenuNode> &Nodes, int Depth);
    QAction *addItem(QMenu *Menu, const QString &Caption, int Tag);
    void itemTriggered(QAction *Item);
    void showInMdi(TCustomQovForm *Form);
    void fillStatusBar();
    void addPlugins();
    void runPlugin(int Id);
    void applyRights();
    void fillSkins();
    void setSkin(int Index);

    QMdiArea *m_mdi;
    std::vector<QLabel *> m_panels;
    QMenu *m_skinMenu = nullptr;
    QActionGroup *m_skinGroup = nullptr;
    QMenu *m_pluginMenu3000 = nullptr;
    QMenu *m_pluginMenu4000 = nullptr;
    std::unique_ptr<WaitingProgress> m_progress;
    bool m_confirmedExit = false;
};

} // namespace quendix
