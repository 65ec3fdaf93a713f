/*
 * Edits the batch direction, start and end and one switch, all of them kept both in the database
 * and in the session. The constructor fills the controls from a session snapshot. confirm writes
 * the XTCS row with CORPNO 0 first and updates the session only when that write did not throw, so
 * the two do not drift apart.
 */
#include "client/shell/TFrmPCSet.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/widgets/DialogButtons.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"
#include "foundation/NumberRoutines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quendix {

namespace {

// Switch numbers count from 1, so confirm changes the character at index 5 of the switch text.
constexpr int kCheckBatchCustomerSwitch = 6;

QSpinBox *positionBox(const char *name, int value, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The range has to be set before the value: a spin box clamps to its range, whose default
    // upper end is 99, so a stored 120 would otherwise show as 99.
    box->setRange(0, 255);
    box->setValue(value);
    return box;
}

} // namespace

TFrmPCSet::TFrmPCSet(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmPCSet"));
    setWindowTitle(QStringLiteral("批次号管理设置"));
    const SessionValues s = Session();

    m_direction = new QComboBox(this);
    m_direction->setObjectName(QStringLiteral("cbDirection"));
    m_direction->addItems({QStringLiteral("正向"), QStringLiteral("逆向")});
    // A stored value other than 1 shows as the first entry; confirm stores the index, so 0 or 1 is
    // written back.
    m_direction->setCurrentIndex(s.PUB_BatchReverse == 1 ? 1 : 0);
    m_from = positionBox("edFrom", s.PUB_BatchFrom, this);
    m_to = positionBox("edTo", s.PUB_BatchTo, this);
    m_checkCustomer = new QCheckBox(QStringLiteral("销退是否检查批次客户"), this);
    m_checkCustomer->setObjectName(QStringLiteral("cbCheckCustomer"));
    m_checkCustomer->setChecked(s.Switch(kCheckBatchCustomerSwitch));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("计算方向："), m_direction);
    form->addRow(QStringLiteral("批号起始："), m_from);
    form->addRow(QStringLiteral("批号截止："), m_to);
    form->addRow(m_checkCustomer);

    const ConfirmButtons buttons = MakeConfirmButtons(*this, QStringLiteral("btnOk"), QStringLiteral("btnCancel"));
    buttons.ok->setDefault(true);
    connect(buttons.ok, &QPushButton::clicked, this, &TFrmPCSet::confirm);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons.row);
}

TFrmPCSet::~TFrmPCSet() = default;

void TFrmPCSet::confirm()
{
    // Padding on the right makes index 5 exist even in a short or empty text and leaves the
    // switches already there at their positions.
    QString switches = Session().PUB_Switches.leftJustified(16, u'0');
    switches[kCheckBatchCustomerSwitch - 1] = m_checkCustomer->isChecked() ? u'1' : u'0';
    const int from = m_from->value();
    const int to = m_to->value();
    const int reverse = m_direction->currentIndex();
    try {
        WRITEVALUE(QStringLiteral("XTCS"), QStringLiteral("FHYDZFS;FHYTYZK;HYDZFS;KCBJ"), QStringLiteral("CORPNO"),
                   {Variant(0)}, {Variant(from), Variant(to), Variant(reverse), Variant(BaseToInt(switches, 2))}, 1);
    } catch (const Exception &e) {
        // The dialog stays open with the user's entries and the session is untouched, so the save
        // can be tried again.
        ShowApplicationException(e);
        return;
    }
    UpdateSession([&](SessionValues &v) {
        v.PUB_Switches = switches;
        v.PUB_BatchReverse = reverse;
        v.PUB_BatchFrom = from;
        v.PUB_BatchTo = to;
    });
    accept();
}

bool ShowBatchSettings(QWidget *parent)
{
    TFrmPCSet window(parent);
    return window.exec() == QDialog::Accepted;
}

} // namespace quendix
