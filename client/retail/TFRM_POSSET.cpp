/*
 * Builds a modal dialog over stored settings and writes them back when OK is pressed. The
 * constructor creates the controls, loads the stored values and fills the display port list before
 * it connects signals. From then on a change of display type rebuilds that port list, and OK runs
 * confirm, which saves the controls and closes the dialog. Drawer keys are derived from the module
 * number, while the display and scale keys are the same for whichever module opens the dialog.
 */
#include "client/retail/TFRM_POSSET.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/retail/PosDevices.h"
#include "client/widgets/DialogButtons.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

namespace quendix {

namespace {

const QString kRestartHint = QStringLiteral("设置后须重新启动软件后才会生效");

// The order is shared with m_scale: 0 and 1 are the goods code range, 2 and 3 the amount range, 4
// the decimal places. Loading and saving both pair key i with box i, so a reordering here must be
// made in the constructor too. The array is built on the first call and lives until the program
// ends, so the returned pointer stays valid.
const QString *scaleKeys()
{
    static const QString keys[] = {PosSettings::ScaleCodeStart, PosSettings::ScaleCodeEnd,
                                   PosSettings::ScaleAmountStart, PosSettings::ScaleAmountEnd,
                                   PosSettings::ScaleAmountPlaces};
    return keys;
}

QSpinBox *numberBox(const QString &Name, QWidget *Parent)
{
    auto *b = new QSpinBox(Parent);
    b->setObjectName(Name);
    // A QSpinBox defaults to 0..99 and clamps what it is given: a stored 120 would be shown as 99
    // and saved as 99 on OK. The full int range lets a stored number pass through unchanged.
    b->setRange(INT_MIN, INT_MAX);
    return b;
}

} // namespace

TFRM_POSSET::TFRM_POSSET(int Module, QWidget *parent)
    : QDialog(parent)
    , m_module(Module)
{
    setObjectName(QStringLiteral("TFRM_POSSET"));
    setWindowTitle(QStringLiteral("前台设置"));
    const int dlfs = Session().PUB_Dlfs;

    auto *drawer = new QGroupBox(QStringLiteral("钱箱"), this);
    auto *df = new QFormLayout(drawer);
    m_drawerType = new QComboBox(drawer);
    m_drawerType->setObjectName(QStringLiteral("DrawerType"));
    // The setting holds the index, not the text: TM300钱箱 is stored as 3. Inserting or reordering
    // entries would change the meaning of settings already saved.
    m_drawerType->addItems({QStringLiteral("CR3100"), QStringLiteral("CR3100-1"), QStringLiteral("POS58"),
                            QStringLiteral("TM300钱箱"), QStringLiteral("四通")});
    m_drawerPort = new QComboBox(drawer);
    m_drawerPort->setObjectName(QStringLiteral("DrawerPort"));
    // Unlike the type, the port is stored by its text, so the order is free but a changed caption
    // would no longer match a saved value.
    m_drawerPort->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                            QStringLiteral("COM4"), QStringLiteral("LPT1"), QStringLiteral("LPT2"),
                            PosSettings::NoPort});
    df->addRow(QStringLiteral("类型："), m_drawerType);
    df->addRow(QStringLiteral("接口："), m_drawerPort);

    auto *display = new QGroupBox(QStringLiteral("顾客显示屏"), this);
    auto *sf = new QFormLayout(display);
    m_displayType = new QComboBox(display);
    m_displayType->setObjectName(QStringLiteral("DisplayType"));
    // Stored by index as well, and fillDisplayPorts tests for 0 and 3, so the positions are fixed.
    m_displayType->addItems(
        {PosSettings::NoPort, QStringLiteral("标准"), QStringLiteral("四通"), QStringLiteral("第二显卡")});
    m_displayType->setToolTip(kRestartHint);
    m_displayPort = new QComboBox(display);
    m_displayPort->setObjectName(QStringLiteral("DisplayPort"));
    m_displayPort->setToolTip(kRestartHint);
    sf->addRow(QStringLiteral("类型："), m_displayType);
    sf->addRow(QStringLiteral("接口："), m_displayPort);

    auto *scale = new QGroupBox(QStringLiteral("条码秤"), this);
    auto *cf = new QFormLayout(scale);
    // Same order as scaleKeys, since the loops pair them by index.
    static const char *const names[] = {"ScaleCodeStart", "ScaleCodeEnd", "ScaleAmountStart", "ScaleAmountEnd",
                                        "ScaleAmountPlaces"};
    for (int i = 0; i < 5; ++i)
        m_scale[i] = numberBox(QString::fromLatin1(names[i]), scale);
    auto range = [scale](QSpinBox *from, QSpinBox *to) {
        auto *row = new QHBoxLayout;
        row->addWidget(from);
        row->addWidget(new QLabel(QStringLiteral("位 到"), scale));
        row->addWidget(to);
        row->addWidget(new QLabel(QStringLiteral("位"), scale));
        return row;
    };
    cf->addRow(QStringLiteral("商品编码："), range(m_scale[0], m_scale[1]));
    cf->addRow(QStringLiteral("金额："), range(m_scale[2], m_scale[3]));
    cf->addRow(QStringLiteral("金额精度："), m_scale[4]);

    const ConfirmButtons buttons = MakeConfirmButtons(*this, QStringLiteral("btOk"), QStringLiteral("btCancel"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(drawer);
    layout->addWidget(display);
    layout->addWidget(scale);
    layout->addLayout(buttons.row);

    // A missing or non-numeric value leaves ok false, and the combo stays on its first entry.
    bool ok = false;
    if (const int i = GetRegValue(PosSettings::DrawerTypeKey(m_module), dlfs).toInt(&ok); ok)
        m_drawerType->setCurrentIndex(i);
    // A stored port that is not in the list gives -1 from findText, so nothing is selected and
    // confirm then saves NoPort.
    if (const QString port = GetRegValue(PosSettings::DrawerPortKey(m_module), dlfs); !port.isEmpty())
        m_drawerPort->setCurrentIndex(m_drawerPort->findText(port));
    if (const int i = GetRegValue(PosSettings::DisplayType, dlfs).toInt(&ok); ok)
        m_displayType->setCurrentIndex(i);
    // The change signal is not connected yet, so the ports are filled by hand, after the display
    // type they depend on has been set.
    fillDisplayPorts();
    // An empty or non-numeric setting becomes 0.
    for (int i = 0; i < 5; ++i)
        m_scale[i]->setValue(GetRegValue(scaleKeys()[i], dlfs).trimmed().toInt());

    connect(m_displayType, &QComboBox::currentIndexChanged, this, [this] {
        // Filling the ports can run a query, and an exception must not escape from a Qt slot into
        // the event loop.
        try {
            fillDisplayPorts();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    connect(buttons.ok, &QPushButton::clicked, this, &TFRM_POSSET::confirm);
}

TFRM_POSSET::~TFRM_POSSET() = default;

// Rebuilds the port list for the selected display type and selects the stored port again, not the
// one last picked. With COM2 stored, switching to type 0 shows NoPort, and switching back to type
// 1 shows COM2.
void TFRM_POSSET::fillDisplayPorts()
{
    m_displayPort->clear();
    const int type = m_displayType->currentIndex();
    if (type == 0) {
        m_displayPort->addItem(PosSettings::NoPort);
    } else if (type == 3) {
        // For this type the "port" is the name of a print layout of this workstation, and that
        // name is what confirm stores.
        QStringList layouts;
        GETVALUE_LIST(QStringLiteral("Master..Quendix_Print"), QStringLiteral("Print_Name"),
                      QStringLiteral(" Where Print_Type=%1 And Print_Id=289").arg(Session().PUB_Dlfs), layouts, true);
        m_displayPort->addItems(layouts);
    } else {
        m_displayPort->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                                 QStringLiteral("COM4"), PosSettings::NoPort});
    }
    const int stored = m_displayPort->findText(GetRegValue(PosSettings::DisplayPort, Session().PUB_Dlfs));
    // An unknown stored port falls back to the first entry. An empty layout list leaves -1, which
    // confirm saves as NoPort.
    m_displayPort->setCurrentIndex(stored >= 0 ? stored : (m_displayPort->count() > 0 ? 0 : -1));
}

// Writes the settings one after another and closes the dialog once the last write has succeeded.
// An exception skips accept, so the dialog stays open with the user's choices.
void TFRM_POSSET::confirm()
{
    try {
        const int dlfs = Session().PUB_Dlfs;
        WriteRegValue(PosSettings::DrawerTypeKey(m_module), dlfs, QString::number(m_drawerType->currentIndex()));
        // Nothing chosen counts as no device.
        WriteRegValue(PosSettings::DrawerPortKey(m_module), dlfs,
                      m_drawerPort->currentIndex() < 0 ? PosSettings::NoPort : m_drawerPort->currentText());
        WriteRegValue(PosSettings::DisplayType, dlfs, QString::number(m_displayType->currentIndex()));
        WriteRegValue(PosSettings::DisplayPort, dlfs,
                      m_displayPort->currentIndex() < 0 ? PosSettings::NoPort : m_displayPort->currentText());
        for (int i = 0; i < 5; ++i)
            WriteRegValue(scaleKeys()[i], dlfs, QString::number(m_scale[i]->value()));
        accept();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

void ShowPosSettings(int Module, QWidget *Parent)
{
    TFRM_POSSET dialog(Module, Parent);
    dialog.exec();
}

} // namespace quendix
