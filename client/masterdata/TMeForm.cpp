/*
 * Edits the system parameters, a row of table XTCS, through a list panel whose grid and row
 * buttons are hidden. The text fields are bound to the row, but the switches and the barcode kind
 * are carried by hand: LoadParameters sets them, beforePost writes them into the row. beforePost
 * also keeps both values in members, from which the panel's AfterApply hook updates the session.
 * The owner calls LoadParameters after construction and before showing the window.
 */
#include "client/masterdata/TMeForm.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"
#include "foundation/NumberRoutines.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace quendix {

namespace {

constexpr int ModuleNo = 3;

struct SwitchBox {
    const char *caption;
    const char *hint;
};

// The position in this table is the position in the switch text: entry 0 belongs to its first
// character. A new order here would give stored switches another meaning.
const SwitchBox kSwitches[5] = {
    {"库存不足时是否报警", "在销售开单和销售出库时是否检查库存数"},
    {"往来单位建档时自动生成编码", "这个功能在使用的请谨慎，有可能会影响系统的性能（如果您的业务量比较大的时候）"},
    {"是否记录日志", "这个功能在使用的请谨慎，有可能会影响系统的性能（如果您的业务量比较大的时候）"},
    {"商品资料保存时是否验证供应商", "如果选择这个参数则在编辑或者增加商品资料时如果供应商不正确则不能保存"},
    {"出库带出有库存货位", "在各个出库类型单据中选择商品时是否带出有库存货位"},
};

struct BarcodeKind {
    const char *caption;
    const char *code;
};

// The index is the button's id in the group, and the code is the value kept in BARCODETYPE. Entry
// 4 must remain the "无" entry, since the constructor and LoadParameters fall back to it by number.
const BarcodeKind kBarcodeKinds[5] = {
    {"EAN-13码", "3"}, {"EAN-8码", "8"}, {"UPC-A码", "A"}, {"UPC-E码", "E"}, {"无", "D"},
};

struct CardField {
    const char *field;
    const char *caption;
};

// Each field name is the column in the row and also the object name of its line edit, by which
// LoadParameters finds the edit again. The spelling must therefore match the table, "ME_EMIAL"
// included.
const CardField kCard[13] = {
    {"ME_NAME", "公司名称:"},
    {"ME_ADDRESS", "地　　址:"},
    {"ME_KHH", "开　　户:"},
    {"ME_ZH", "帐　　号:"},
    {"ME_DH", "电　　话:"},
    {"ME_YB", "邮　　编:"},
    {"ME_SH", "税　　号:"},
    {"ME_EMIAL", "邮件地址:"},
    {"ME_ZZSSBDZ", "增值税发票申报地址:"},
    {"ME_ZZSSBYH", "增值税发票开户银行:"},
    {"ME_CZ", "传　　　真:"},
    {"ME_LXR", "联　系　人:"},
    {"ME_FZR", "单位负责人:"},
};

// Brings the session's text to exactly 16 characters, so callers may index it without a length
// test: "101" becomes "101" followed by thirteen zeros, and longer text is cut.
QString switchText()
{
    QString text = Session().PUB_Switches;
    if (text.size() < 16)
        text = text.leftJustified(16, u'0');
    return text.left(16);
}

} // namespace

TMeForm::TMeForm(const TCustomQovFormClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_panel(new MasterDataListPanel(this))
    , m_barcodeKinds(new QButtonGroup(this))
    , m_clearLog(new QPushButton(QStringLiteral("清除日志"), this))
{
    setObjectName(QStringLiteral("TMeForm"));
    setWindowTitle(QStringLiteral("系统参数定义"));
    SetTag(ModuleNo);
    using B = MasterDataListPanel;
    // The window works on the row with CORPNO 0 alone, so adding, deleting, moving between rows
    // and searching have no use here.
    for (const B::Button b : {B::Query, B::Add, B::DeleteRow, B::First, B::Prior, B::Next, B::Last, B::Print})
        m_panel->SetButtonVisible(b, false);
    m_panel->Grid()->setVisible(false);
    m_panel->SetTable(QStringLiteral("XTCS"), QStringLiteral("SELECT * FROM XTCS WHERE CORPNO=0"));

    QWidget *edit = m_panel->EditPanel();
    auto *switches = new QGroupBox(edit);
    switches->setObjectName(QStringLiteral("SwitchPanel"));
    auto *switchLayout = new QVBoxLayout(switches);
    for (int i = 0; i < 5; ++i) {
        m_switches[i] = new QCheckBox(QString::fromUtf8(kSwitches[i].caption), switches);
        m_switches[i]->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        m_switches[i]->setToolTip(QString::fromUtf8(kSwitches[i].hint));
        switchLayout->addWidget(m_switches[i]);
    }
    m_clearLog->setParent(switches);
    m_clearLog->setObjectName(QStringLiteral("btClearLog"));
    switchLayout->addWidget(m_clearLog);

    auto *barcode = new QGroupBox(edit);
    barcode->setObjectName(QStringLiteral("BarcodePanel"));
    auto *barcodeLayout = new QHBoxLayout(barcode);
    for (int i = 0; i < 5; ++i) {
        auto *radio = new QRadioButton(QString::fromUtf8(kBarcodeKinds[i].caption), barcode);
        radio->setObjectName(QStringLiteral("RadioButton") + QString::fromUtf8(kBarcodeKinds[i].code));
        m_barcodeKinds->addButton(radio, i);
        barcodeLayout->addWidget(radio);
    }
    m_barcodeKinds->button(4)->setChecked(true);

    auto *card = new QGroupBox(edit);
    card->setObjectName(QStringLiteral("CardPanel"));
    auto *cardLayout = new QFormLayout(card);
    for (const CardField &f : kCard) {
        auto *line = new QLineEdit(card);
        line->setObjectName(QString::fromUtf8(f.field));
        cardLayout->addRow(QString::fromUtf8(f.caption), line);
    }

    auto *editLayout = new QVBoxLayout(edit);
    editLayout->addWidget(switches);
    editLayout->addWidget(barcode);
    editLayout->addWidget(card);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);

    m_panel->OnBeginEdit = [](ClientDataSet &) { WriteOperationLog(ModuleNo, QStringLiteral("编辑系统参数")); };
    m_panel->BeforePostRow = [this](ClientDataSet &) { beforePost(); };
    // The session changes here and not in beforePost, so that values that were posted but not
    // applied do not take effect in the running program.
    m_panel->AfterApply = [this] {
        // The routines that read the switch text and the barcode kind follow
        // the saved row at once; the login's own flags wait for the next logon.
        UpdateSession([this](SessionValues &s) {
            s.PUB_Switches = m_savedSwitches;
            s.SetBarcodeType(m_savedBarcodeType);
        });
        // The parameters are already saved at this point. A failure to write the log is shown here
        // and kept from the panel, so it does not pass for a failed save.
        try {
            WriteOperationLog(ModuleNo, QStringLiteral("保存系统参数"));
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    };
    connect(m_panel, &MasterDataListPanel::exitRequested, this, [this] { SetModalResult(mrOk); });
    connect(m_clearLog, &QPushButton::clicked, this, [this] { clearLog(); });
}

TMeForm::~TMeForm() = default;

// Opens the data first, since the binding and the barcode kind need the row. The constructor has
// already made the controls this fills.
void TMeForm::LoadParameters()
{
    m_panel->Open();
    ClientDataSet &ds = m_panel->DataSet();
    for (const CardField &f : kCard)
        m_panel->Binder().bind(findChild<QLineEdit *>(QString::fromUtf8(f.field)), QString::fromUtf8(f.field));
    // Without a row the code is empty, matches no entry and leaves "无" checked.
    const QString kind = ds.IsEmpty() ? QString() : ds.FieldByName(u"BARCODETYPE").AsString();
    int checked = 4; // any other code leaves "无"
    for (int i = 0; i < 5; ++i)
        if (kind == QString::fromUtf8(kBarcodeKinds[i].code))
            checked = i;
    m_barcodeKinds->button(checked)->setChecked(true);
    // The boxes follow the session's switch text, not the KCBJ column: with "10100" at its start,
    // boxes 1 and 3 are checked.
    const QString switches = switchText();
    for (int i = 0; i < 5; ++i)
        m_switches[i]->setChecked(switches.at(i) == u'1');
    // Both clients run with application code 1: switch 4 stays hidden there.
    m_switches[3]->setVisible(Session().PUB_Dlfs != 1);
}

// Runs before the row is posted and turns the unbound controls into column values.
void TMeForm::beforePost()
{
    ClientDataSet &ds = m_panel->DataSet();
    // checkedId gives -1 when no button is checked; that would index before the table, so entry 0
    // is taken instead.
    const int kind = std::max(0, m_barcodeKinds->checkedId());
    m_savedBarcodeType = QString::fromUtf8(kBarcodeKinds[kind].code);
    ds.FieldByName(u"BARCODETYPE").SetAsString(m_savedBarcodeType);
    // Starts from the whole stored text, so the characters after the fifth, which have no box
    // here, keep their values. "1011000000000001" with box 1 cleared and box 4 hidden becomes
    // "0011000000000001".
    QString switches = switchText();
    for (int i = 0; i < 5; ++i)
        if (!m_switches[i]->isHidden())
            switches[i] = m_switches[i]->isChecked() ? u'1' : u'0';
    m_savedSwitches = switches;
    // The column holds the switches as one number, the text read in base 2; 16 digits keep it
    // within 0 to 65535.
    ds.FieldByName(u"KCBJ").SetAsLargeInt(BaseToInt(switches, 2));
}

// Works at once and apart from the edited row: it needs no save, and cancelling the edit does not
// bring the log back.
void TMeForm::clearLog()
{
    try {
        if (!AskOkCancel(QStringLiteral("是否清除系统的所有操作日志，这个操作是不可恢复的？"), QuestionIcon::Warning))
            return;
        EXECSQL(QStringLiteral("DELETE FROM QUENDIX_LOG"));
        ShowMessage(QStringLiteral("清除日志成功"));
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// Only a started edit holds the window open, since clearing the log leaves nothing to save.
bool TMeForm::canClose()
{
    if (m_panel->IsEditing()) {
        ShowWarning(QStringLiteral("请保存后退出!"));
        return false;
    }
    return true;
}

} // namespace quendix
