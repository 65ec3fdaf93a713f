#pragma once

#include "client/shell/RightsChecks.h"
#include "client/widgets/NodeCheckTree.h"
#include "foundation/ClientDataSet.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace quendix {

// The client's data module: what every window shares. One instance
// (FmDBHead1()) is created by the program block before the main window and
// the login, and lives until the process ends. It holds the rights of the
// logged-on user, the skin choice, the report export formats and the
// application-wide key hook (F1 help, Ctrl+F12 runtime parameters).
class TFmDBHead1 final
    : public QObject
    , public NodeCheckTree
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFmDBHead1)

public:
    // Installs the key hook on the application (when one exists), reads and
    // applies the skin choice and registers itself as FmDBHead1().
    explicit TFmDBHead1(QObject *parent = nullptr);
    ~TFmDBHead1() override;

    // The RIGHTSITM rows (ID, ITEM_ID) of the rights user, current index
    // "ID_ITEM" on "ID;ITEM_ID". Closed until LoadRights runs; while it is
    // closed every right is granted.
    ClientDataSet &PUB_QX_DATASET() { return UserRights(); }
    // Loads the rights rows of RightsUserId (USERS.RIGHTNO or the user
    // itself, as the login decides), replacing earlier ones, and installs
    // GET_HASQX as the module framework's rights check.
    void LoadRights(int RightsUserId);
    // Back to "before login": the dataset is closed, every check passes.
    void CloseRights();

    // The active skin's index from the settings key "皮肤" of the program's
    // section: -1 no skin; absent or not a number counts 0. The constructor
    // applies it.
    int SkinIndex() const { return m_skinIndex; }
    // The skin index as the settings file holds it now, read as above.
    static int StoredSkinIndex();
    // The skin store: the widget styles of this system, by index.
    static QStringList SkinNames();
    // Makes skin Index the application's style; -1, or an index the store
    // does not have, goes back to the platform's own style.
    static void ApplySkin(int Index);
    // Form classes that are never skinned: while a skin is on, their windows
    // and everything in them keep the platform's style.
    static bool FormIsSkinned(const QString &FormClassName);

    // The button glyphs (SetButtonGlyph), ButtonGlyphs().
    QList<QIcon> &ImageList1() { return m_images; }

    // The 14 export formats every report preview offers.
    static QStringList ExportFormats();

    // What the key hook opens; filled by the main window's registration.
    // Both get the active module window (or null) and its module number.
    using FormHook = std::function<void(QWidget *Form, int ModuleNo)>;
    void SetRuntimeParamsHook(FormHook Hook) { m_runtimeParams = std::move(Hook); }
    void SetHelpHook(FormHook Hook) { m_help = std::move(Hook); }
    // The module window that holds the focus (the active MDI child or the
    // active top-level window), and its module number (0 when not a module).
    static QWidget *ActiveForm();
    static int ModuleNoOf(const QWidget *Form);

    // The display text of a goods-line grid cell of the current record:
    // UNITNAME shows the unit and " 1ｘ" + Unit_Tax; LSJE is Ls_Price x
    // Quantity in DisplayFormat; a column with lookup lines (code=text) shows
    // the text of its code; any other the field's display text.
    static QString GetLineColumnText(ClientDataSet &Record, const QString &FieldName,
                                     const QStringList &LookupItems = {}, const QString &DisplayFormat = {});

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QList<QIcon> m_images;
    int m_skinIndex = 0;
    FormHook m_runtimeParams;
    FormHook m_help;
};

// The one data module; null before it is created and after it is gone.
TFmDBHead1 *FmDBHead1();

} // namespace quendix
