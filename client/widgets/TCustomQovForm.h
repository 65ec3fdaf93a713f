#pragma once

#include "client/widgets/StringObjectList.h"

#include <QKeySequence>
#include <QWidget>

#include <functional>

namespace quendix {

class TCustomQovFormClass;

// The base of every module window. On creation it loads the module's
// runtime parameters (ParamList: "name=1"/"name=0" lines in the order of
// GetParamList) and its commands' shortcuts (ShortcutList: command captions,
// object = the shortcut code in effect) from the settings file; it writes
// nothing back. The window runs standalone or inside the main window's MDI
// area (through the show hook below).
class TCustomQovForm : public QWidget
{
    Q_OBJECT

public:
    explicit TCustomQovForm(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~TCustomQovForm() override;

    const TCustomQovFormClass &FormClass() const { return m_class; }

    const StringObjectList &ParamList() const { return m_paramList; }
    const StringObjectList &ShortcutList() const { return m_shortcutList; }
    // The value of runtime parameter Name; throws quendix::Exception
    // "参数“Name”不存在" for a name the module does not declare.
    bool GetBoolParam(const QString &Name) const;
    // The shortcut in effect for command Command (empty when it has none or
    // the module has no such command).
    QKeySequence CommandShortcut(const QString &Command) const;

    // The module number the window stands for (the "Tag" property; starts as
    // the class's module number, the stored-query windows set their own).
    int Tag() const;
    void SetTag(int Tag);

    // Whether the window may close now; a window in the middle of an edit
    // answers false (after telling the user why). Asked on every close.
    virtual bool canClose();

    // Shows the window without blocking, through the show hook (the main
    // window puts it into its MDI area); without a hook as a window of its
    // own. The window frees itself when it is closed.
    void ShowForm();
    // Shows the window modally and returns its modal result once it closes
    // (0 when it was closed without one). The caller keeps ownership.
    int ShowModal();
    int ModalResult() const { return m_modalResult; }
    // Sets the result; a non-zero result closes the window, as a confirming
    // or cancelling button does.
    void SetModalResult(int Result);

    // The window of this module class that ShowForm showed and that has not
    // closed yet; nullptr when there is none.
    static TCustomQovForm *FindShownForm(const TCustomQovFormClass &FormClass);
    // Makes the window the one the user works in: restored, raised, active
    // (inside the main window's MDI area too).
    void BringToFront();

    using ShowHook = std::function<void(TCustomQovForm *)>;
    // Installed by the main window; an empty hook shows windows on their own.
    static void SetShowHook(ShowHook Hook);

Q_SIGNALS:
    // The window has agreed to close.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    const TCustomQovFormClass &m_class;
    StringObjectList m_paramList;
    StringObjectList m_shortcutList;
    int m_modalResult = 0;
    bool m_shown = false;
};

// Modal results of module windows and dialogs.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

} // namespace quendix
