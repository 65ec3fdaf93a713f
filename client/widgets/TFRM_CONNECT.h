#pragma once

#include "client/widgets/StringObjectList.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QKeySequenceEdit;
class QLabel;
class QScrollArea;
class QTabWidget;

namespace quendix {

class TCustomQovFormClass;

// The runtime-parameter dialog: the boolean parameters and command
// shortcuts of one module, and the client's global parameters (those of
// module -1). OK saves each page that is shown; cancel saves nothing.
class TFRM_CONNECT final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_CONNECT)

public:
    // ModuleId -1 shows the global page alone.
    TFRM_CONNECT(int ModuleId, const TCustomQovFormClass *ModuleClass, const TCustomQovFormClass *MainClass,
                 QWidget *parent = nullptr);

    int ModuleId() const { return m_moduleId; }
    QTabWidget *Pages() const { return m_pages; }
    bool ModulePageShown() const { return m_modulePageShown; }
    bool ShortcutPageShown() const { return m_shortcutPageShown; }
    const std::vector<QCheckBox *> &GlobalChecks() const { return m_globalChecks; }
    const std::vector<QCheckBox *> &ModuleChecks() const { return m_moduleChecks; }
    const std::vector<QKeySequenceEdit *> &HotKeys() const { return m_hotKeys; }

    void accept() override;

private:
    std::vector<QCheckBox *> addChecks(QWidget *page, const StringObjectList &params, const QString &bits,
                                       const QString &prefix);
    void save();

    int m_moduleId;
    QTabWidget *m_pages;
    QLabel *m_restartNote;
    StringObjectList m_paramList;
    StringObjectList m_commandList;
    bool m_modulePageShown = false;
    bool m_shortcutPageShown = false;
    std::vector<QCheckBox *> m_globalChecks;
    std::vector<QCheckBox *> m_moduleChecks;
    std::vector<QKeySequenceEdit *> m_hotKeys;
};

// Opens the dialog for the window in front, whose Tag is FrontTag (-1 when
// no module window is in front); a tag from 2000 to 2999 stands for module
// 2000. Does nothing while the dialog is open. Without right item 7 of module
// -1 it throws quendix::Exception and opens nothing. Saved global
// parameters take effect at once in the session's PUB_MainOptions.
void ShowRuntimeParams(int FrontTag);

} // namespace quendix
