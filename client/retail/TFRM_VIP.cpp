/*
 * Maintains member cards through a list panel that owns the dataset and shows one card at a time.
 * The constructor builds the controls and queues their field bindings; Open must follow, as it
 * loads the card types, runs the query and carries out those bindings. The panel's callbacks check
 * rights and card state, fill new rows and validate before posting, while the buttons work on the
 * card returned by currentCard. The new-card flag, the number lock and the number before editing
 * are set when an edit starts and steer refreshButtons and beforePost.
 */
#include "client/retail/TFRM_VIP.h"

#include "client/core/ClientClock.h"
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/retail/CardReader.h"
#include "client/retail/MemberCardLedger.h"
#include "client/retail/MemberCardRecord.h"
#include "client/retail/TFRM_VIPClass.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

namespace {

// Identifies this form in rights checks, the operation log and printing, and is stored in DJLX of
// new cards. cardsSql spells the same 126 out in its filter, so the two must change together.
constexpr int kModule = 126;
// The number under which openStatement looks up the query window.
constexpr int kQueryWindow = 2000;
// Draws of a check code before giving up: a clash is one in a million.
constexpr int kCodeDraws = 20;

// The bound controls find their columns here by name, so a newly bound field must be added to this
// list. BWTCY3, which writeCard stores, is not selected and so is not part of the panel's rows.
const QString kSelect = QStringLiteral(
    "SELECT CSRQ,VIP_TYPE,CZ_DATE,NAME,DJSJ,DJBH,CORPNO,STATE,VIP_XB,LXDH,FAX,ADDRESS,EMAIL,BWTCY1,BWTCY_SFZ1,"
    "BWTCY2,ZIP,END_DATE,DJLX FROM VIP");
const QString kReaderKind = QStringLiteral("磁卡阅读器类型");
const QString kReaderPort = QStringLiteral("磁卡阅读器端口");

// An empty number selects the whole card list, a given one narrows it to that card. The number can
// be typed by the user, so it is quoted as an SQL literal rather than pasted in.
QString cardsSql(const QString &Number)
{
    QString sql = kSelect + QStringLiteral(" WHERE CORPNO=0 AND DJLX=126");
    if (!Number.isEmpty())
        sql += QStringLiteral(" AND DJBH=") + QuoteSqlString(Number);
    return sql;
}

// Refuses by throwing, so callers place it ahead of their first change and need no result check.
void needRight(int Item, const char *Refusal)
{
    if (!GET_HASQX(kModule, Item))
        throw Exception(QString::fromUtf8(Refusal));
}

// True when a row of LSD_ORDER names the card in VIPNO. beginEdit uses it to lock number and type,
// deleteCard to refuse the deletion.
bool usedByRetailBill(const QString &Number)
{
    return GETVALUE_IS(QStringLiteral("LSD_ORDER"), QStringLiteral("VIPNO"), {Variant(Number)});
}

// Lets state 0 pass and throws otherwise: 1 gives the audited text, 2 the voided text, and a value
// such as 3 the last one.
void refuseState(int State, const char *Audited, const char *Voided, const char *Other)
{
    if (State == 1)
        throw Exception(QString::fromUtf8(Audited));
    if (State == 2)
        throw Exception(QString::fromUtf8(Voided));
    if (State != 0)
        throw Exception(QString::fromUtf8(Other));
}

} // namespace

TFRM_VIP::TFRM_VIP(const TFRM_VIPClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_panel(new MasterDataListPanel(this))
    , m_number(new QLineEdit)
    , m_type(new QComboBox)
    , m_sex(new QComboBox)
    , m_readerModel(new QComboBox)
    , m_readerPort(new QComboBox)
    , m_writeCard(new QPushButton(QStringLiteral("写磁卡")))
    , m_readCard(new QPushButton(QStringLiteral("读磁卡")))
    , m_topUp(new QPushButton(QStringLiteral("充值")))
    , m_points(new QPushButton(QStringLiteral("积分")))
    , m_valueStatement(new QPushButton(QStringLiteral("积分、储值查询")))
    , m_spendStatement(new QPushButton(QStringLiteral("会员卡消费查询")))
{
    setObjectName(QStringLiteral("TFRM_VIP"));
    setWindowTitle(QStringLiteral("会员卡管理"));
    SetTag(kModule);
    // The panel's list is hidden because the edit controls show the current card instead.
    m_panel->Grid()->hide();

    auto *title = new QLabel(QStringLiteral("会员卡管理"));
    title->setObjectName(QStringLiteral("DJ_LABEL"));
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);

    QWidget *edits = m_panel->EditPanel();
    auto *grid = new QGridLayout(edits);
    int row = 0;
    int column = 0;
    // Fills two captioned fields per row, each taking a caption cell and a control cell, so the
    // grid is four cells wide. The second field of a row has its caption in cell 2 and its control
    // in cell 3. With Span 2 the control covers 2 * 2 - 1 = 3 cells, up to the right edge.
    const auto place = [&](const QString &Caption, QWidget *Control, int Span = 1) {
        Control->setParent(edits);
        grid->addWidget(new QLabel(Caption, edits), row, column * 2);
        grid->addWidget(Control, row, column * 2 + 1, 1, Span * 2 - 1);
        column += Span;
        if (column >= 2) {
            column = 0;
            ++row;
        }
    };
    // The object name doubles as the column name. The binding is queued rather than made at once,
    // because the dataset is not open until Open runs; the lambda copies the pointer so that it
    // outlives this constructor.
    const auto edit = [&](const char *Field, const char *Caption) {
        auto *e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(Field));
        place(QString::fromUtf8(Caption), e);
        m_bindings.push_back([=](FieldBinder &b) { b.bind(e, e->objectName()); });
        return e;
    };
    const auto date = [&](const char *Field, const char *Caption) {
        auto *d = new QDateEdit;
        d->setObjectName(QString::fromLatin1(Field));
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        place(QString::fromUtf8(Caption), d);
        m_bindings.push_back([=](FieldBinder &b) { b.bind(d, d->objectName()); });
    };
    m_number->setObjectName(QStringLiteral("DJBH"));
    place(QStringLiteral("卡    号："), m_number);
    m_bindings.push_back([=, this](FieldBinder &b) { b.bind(m_number, QStringLiteral("DJBH")); });
    m_type->setObjectName(QStringLiteral("VIP_TYPE"));
    place(QStringLiteral("类别："), m_type);
    m_bindings.push_back([=, this](FieldBinder &b) { b.bind(m_type, QStringLiteral("VIP_TYPE")); });
    edit("NAME", "姓    名：");
    m_sex->setObjectName(QStringLiteral("VIP_XB"));
    m_sex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    place(QStringLiteral("性    别："), m_sex);
    m_bindings.push_back([=, this](FieldBinder &b) { b.bind(m_sex, QStringLiteral("VIP_XB")); });
    date("CSRQ", "出生日期：");
    edit("LXDH", "联系电话：");
    edit("FAX", "传    真：");
    edit("BWTCY1", "家庭成员：");
    edit("BWTCY_SFZ1", "身 份 证：");
    // The e-mail address lives in BWTCY2 and the favourite goods in EMAIL:
    // stored cards depend on it.
    edit("BWTCY2", "电子邮件：");
    edit("ZIP", "邮政编码：");
    date("DJSJ", "登记时间：");
    date("END_DATE", "截止日期：");
    // Thirteen fields stand above, so the last row is half full; the address starts a fresh row.
    // The same step after the address gives the wide memo a row that begins at column 0.
    if (column != 0) {
        column = 0;
        ++row;
    }
    edit("ADDRESS", "地    址：");
    if (column != 0) {
        column = 0;
        ++row;
    }
    auto *memo = new QPlainTextEdit;
    memo->setObjectName(QStringLiteral("EMAIL"));
    place(QStringLiteral("喜爱种类："), memo, 2);
    m_bindings.push_back([=](FieldBinder &b) { b.bind(memo, QStringLiteral("EMAIL")); });

    auto *reader = new QGroupBox(QStringLiteral("磁卡阅读器"));
    reader->setObjectName(QStringLiteral("GROUP_READER"));
    m_readerModel->setObjectName(QStringLiteral("READER_MODEL"));
    // The index is the reader kind: writeCard and readCard cast 0 or 1 straight to CardReaderKind,
    // so the order is fixed.
    m_readerModel->addItems({QStringLiteral("GHC71X"), QStringLiteral("GHC715新")});
    m_readerPort->setObjectName(QStringLiteral("READER_PORT"));
    m_readerPort->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
    auto *readerRow = new QHBoxLayout(reader);
    readerRow->addWidget(new QLabel(QStringLiteral("型号：")));
    readerRow->addWidget(m_readerModel);
    readerRow->addWidget(new QLabel(QStringLiteral("端口：")));
    readerRow->addWidget(m_readerPort);
    readerRow->addWidget(m_writeCard);
    readerRow->addWidget(m_readCard);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(reader);
    for (QPushButton *b : {m_topUp, m_points, m_valueStatement, m_spendStatement})
        buttons->addWidget(b);
    m_writeCard->setObjectName(QStringLiteral("BTN_WRITECARD"));
    m_readCard->setObjectName(QStringLiteral("BTN_READCARD"));
    m_topUp->setObjectName(QStringLiteral("BTN_TOPUP"));
    m_points->setObjectName(QStringLiteral("BTN_POINTS"));
    m_valueStatement->setObjectName(QStringLiteral("BTN_VALUE_QUERY"));
    m_spendStatement->setObjectName(QStringLiteral("BTN_SPEND_QUERY"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_panel);
    layout->addLayout(buttons);
    resize(720, 480);

    // These callbacks tie the form to the panel's edit cycle. They refuse a step by throwing;
    // deletion also answers through its return value.
    m_panel->BeforeInsertRow = [](ClientDataSet &) { needRight(1, "对不起，您没有增加单据的权限"); };
    m_panel->OnNewRecord = [this](ClientDataSet &) { newCard(); };
    m_panel->BeforeEditRow = [](ClientDataSet &ds) {
        needRight(2, "对不起，您没有编辑单据的权限");
        // Tested before STATE is read, since an empty dataset has no card to take a state from.
        if (ds.IsEmpty())
            throw Exception(QStringLiteral("没有可编辑的单据!"));
        refuseState(ds.FieldByName(u"STATE").AsInteger(), "这个单据已经审核，不能编辑", "这个单据已经作废，不能编辑",
                    "这个单据不和法，不能编辑");
    };
    m_panel->OnBeginEdit = [this](ClientDataSet &) { beginEdit(); };
    m_panel->BeforePostRow = [this](ClientDataSet &) { beforePost(); };
    m_panel->BeforeDeleteRow = [this](ClientDataSet &) { return deleteCard(); };
    m_panel->AfterApply = [this] {
        if (m_panel->DataSet().IsEmpty())
            return;
        WriteOperationLog(kModule, QStringLiteral("保存单据：") + currentCard());
        // Cleared before AddRow, because newCard sets the flag for the next card. Cleared
        // afterwards, that new card would be treated as an edit of an existing one.
        m_adding = false;
        if (GetBoolParam(QStringLiteral("保存后自动增加单据")))
            m_panel->AddRow();
    };

    // The toolbar's cancel asks first; search, next and last work on pages.
    using B = MasterDataListPanel;
    m_panel->ToolButton(B::Prior)->setText(QStringLiteral("上一张"));
    m_panel->ToolButton(B::Next)->setText(QStringLiteral("下一张"));
    // Drops whatever is connected to these clicks, or the panel's own action would run beside the
    // form's. It must stay ahead of the connects below, which it would otherwise remove as well.
    for (const B::Button b : {B::CancelEdit, B::Query, B::Next, B::Last})
        disconnect(m_panel->ToolButton(b), &QToolButton::clicked, nullptr, nullptr);
    connect(m_panel->ToolButton(B::CancelEdit), &QToolButton::clicked, this, [this] { cancelEdit(); });
    connect(m_panel->ToolButton(B::Query), &QToolButton::clicked, this, [this] { search(); });
    connect(m_panel->ToolButton(B::Next), &QToolButton::clicked, this, [this] {
        ClientDataSet &ds = m_panel->DataSet();
        // Within the loaded rows a plain step is enough; on row 50 of 50 the panel has to fetch
        // more.
        if (ds.RecNo() < ds.RecordCount()) {
            ds.Next();
            return;
        }
        const QString current = currentCard();
        try {
            // Loading may move the cursor, so the card shown before is found again and the step
            // taken from there. If it is not among the rows, the cursor stays where the load left
            // it.
            if (m_panel->NextPage() && ds.Locate(QStringLiteral("DJBH"), Variant(current)))
                ds.Next();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    connect(m_panel->ToolButton(B::Last), &QToolButton::clicked, this, [this] {
        try {
            // Last() on its own would stop at the end of the rows already loaded, so the panel is
            // reopened at the end first.
            m_panel->Open(-1);
            m_panel->DataSet().Last();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    connect(m_panel, &MasterDataListPanel::exitRequested, this, &QWidget::close);
    connect(m_panel, &MasterDataListPanel::printRequested, this, [this] { print(); });
    connect(m_panel, &MasterDataListPanel::stateChanged, this, [this] { refreshButtons(); });
    // Turns a member action without parameters into a slot that shows an exception as a message,
    // as none may leave a Qt slot. Actions with a parameter, such as moveValue, carry the same try
    // block in their own lambdas.
    const auto guarded = [this](void (TFRM_VIP::*Action)()) {
        return [this, Action] {
            try {
                (this->*Action)();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
        };
    };
    connect(m_writeCard, &QPushButton::clicked, this, guarded(&TFRM_VIP::writeCard));
    connect(m_readCard, &QPushButton::clicked, this, guarded(&TFRM_VIP::readCard));
    connect(m_topUp, &QPushButton::clicked, this, [this] {
        try {
            moveValue(false);
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    connect(m_points, &QPushButton::clicked, this, [this] {
        try {
            moveValue(true);
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    connect(m_valueStatement, &QPushButton::clicked, this, [this] {
        try {
            openStatement(2109);
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    connect(m_spendStatement, &QPushButton::clicked, this, [this] {
        try {
            openStatement(2026);
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
}

TFRM_VIP::~TFRM_VIP() = default;

// Loads the types, opens the panel on its first page and then binds the controls. It is meant to
// run once per form: types are appended to the combo and the queued bindings are used up.
void TFRM_VIP::Open(const QString &Number)
{
    ClientDataSet types;
    OPEN_DATASET(types, QStringLiteral("SELECT TYPE_NO,TYPE_NAME FROM VIP_TYPE WHERE CORPNO=0 ORDER BY TYPE_NO"));
    // A card cannot be saved without a type, so the form refuses to open when none are defined.
    if (types.IsEmpty())
        throw Exception(QStringLiteral("您没有设定会员卡种类。请在零售后台控制中会员卡类型设置后再试"));
    // The caption is the type name and the item data its number; newCard takes the default type
    // from that data. The combo is filled before the first refresh so that it can show the type of
    // the first card.
    for (types.First(); !types.Eof(); types.Next())
        m_type->addItem(types.FieldByName(u"TYPE_NAME").AsString(), types.FieldByName(u"TYPE_NO").AsInteger());
    m_sql = cardsSql(Number) + QStringLiteral(" ORDER BY CORPNO,DJBH");
    m_panel->SetTable(QStringLiteral("VIP"), m_sql);
    m_panel->Open(1);
    // Runs after the panel has opened, when the columns the controls refer to exist.
    for (const auto &bind : m_bindings)
        bind(m_panel->Binder());
    m_bindings.clear();
    m_panel->Binder().refresh();
    // The port is forced into the two entries: a stored 7 becomes 1, an unreadable text 0.
    m_readerPort->setCurrentIndex(std::clamp(StrToIntZero(GetRegValue(kReaderPort, Session().PUB_Dlfs)), 0, 1));
    const int kind = StrToIntZero(GetRegValue(kReaderKind, Session().PUB_Dlfs));
    // An unknown kind is left unselected instead of being replaced by a default, and writeCard and
    // readCard then do nothing until the user picks a model.
    m_readerModel->setCurrentIndex(kind == 0 || kind == 1 ? kind : -1);
    // Comes after the bindings, so the controls already follow the row that is added.
    if (GetBoolParam(QStringLiteral("进入后自动增加单据")))
        m_panel->AddRow();
    refreshButtons();
}

// Returns an empty string when the dataset is closed or has no rows; callers take that to mean no
// card is selected.
QString TFRM_VIP::currentCard() const
{
    ClientDataSet &ds = m_panel->DataSet();
    return ds.Active() && !ds.IsEmpty() ? ds.FieldByName(u"DJBH").AsString() : QString();
}

// Card actions are enabled for a selected card outside an edit, the reader controls whenever no
// edit is running. It has to run after each change of row or edit state, which the panel reports
// through stateChanged.
void TFRM_VIP::refreshButtons()
{
    const bool editing = m_panel->IsEditing();
    const bool card = !currentCard().isEmpty() && !editing;
    for (QWidget *w : {static_cast<QWidget *>(m_readerModel), static_cast<QWidget *>(m_readerPort),
                       static_cast<QWidget *>(m_writeCard), static_cast<QWidget *>(m_readCard)})
        w->setEnabled(!editing);
    // Topping up needs a card type whose TYPE_ATT is 1. The lookup is skipped without a usable
    // card, since there would be no type to ask for.
    bool storedValue = false;
    if (card) {
        ClientDataSet &ds = m_panel->DataSet();
        storedValue = GETVALUE(QStringLiteral("VIP_TYPE"), QStringLiteral("TYPE_ATT"), QStringLiteral("CORPNO;TYPE_NO"),
                               {Variant(0), ds.FieldByName(u"VIP_TYPE").AsVariant()})
                          .toInt()
            == 1;
    }
    m_topUp->setEnabled(card && storedValue);
    m_points->setEnabled(card);
    m_valueStatement->setEnabled(card);
    m_spendStatement->setEnabled(card);
    // The panel enables every edit when an edit starts; a card a retail bill
    // names keeps its number and type.
    if (editing && m_locked) {
        m_number->setEnabled(false);
        m_type->setEnabled(false);
    }
}

// Fills a row the panel has just added and marks the edit as a new card. The lock and the old
// number are reset, as they may still describe the card edited before.
void TFRM_VIP::newCard()
{
    m_adding = true;
    m_locked = false;
    m_editedNumber.clear();
    ClientDataSet &ds = m_panel->DataSet();
    // Read once, so the registration date and the initial birth date hold the same value.
    const double now = PUB_DATE();
    const QDateTime issued = DateTimeValue::toQDateTime(now);
    // A card issued on 29 February runs to 28 February.
    const QDateTime expires(issued.date().addYears(1), ClientNow().time());
    ds.FieldByName(u"DJSJ").SetAsDateTime(now);
    // Left empty on purpose: beforePost refuses to save until a number has been entered.
    ds.FieldByName(u"DJBH").SetAsString(QString());
    // CORPNO 0 and type 126 are what cardsSql filters on; with other values the saved card would
    // not show up in this form again.
    ds.FieldByName(u"CORPNO").SetAsInteger(0);
    ds.FieldByName(u"DJLX").SetAsInteger(kModule);
    ds.FieldByName(u"STATE").SetAsInteger(0);
    ds.FieldByName(u"END_DATE").SetAsDateTime(DateTimeValue::fromQDateTime(expires));
    ds.FieldByName(u"CSRQ").SetAsDateTime(now);
    // The first type in the list, that is the lowest TYPE_NO, is the default.
    ds.FieldByName(u"VIP_TYPE").SetAsInteger(m_type->itemData(0).toInt());
    ds.FieldByName(u"VIP_XB").SetAsString(m_sex->itemText(0));
    WriteOperationLog(kModule, QStringLiteral("增加单据"));
}

// Remembers the number as it was before the user can change it, for beforePost to compare with.
// The lock is worked out first and refreshButtons called next, so both controls are already
// disabled when the message appears.
void TFRM_VIP::beginEdit()
{
    m_adding = false;
    m_editedNumber = currentCard();
    m_locked = usedByRetailBill(m_editedNumber);
    refreshButtons();
    if (m_locked)
        ShowMessage(QStringLiteral("您这张会员卡已经发生业务，会员卡号和会员卡类别将不能修改"));
    WriteOperationLog(kModule, QStringLiteral("编辑单据：") + m_editedNumber);
}

// Validates the card and throws on the first failure, so the two values set at the end are reached
// by valid cards alone.
void TFRM_VIP::beforePost()
{
    ClientDataSet &ds = m_panel->DataSet();
    // Taken from the control and trimmed, so spaces alone count as no number.
    const QString number = m_number->text().trimmed();
    if (number.isEmpty())
        throw Exception(QStringLiteral("对不起，您没有输入卡号"));
    if (ds.FieldByName(u"NAME").AsString().isEmpty())
        throw Exception(QStringLiteral("姓名不能为空！"));
    if (m_sex->currentText().isEmpty())
        throw Exception(QStringLiteral("姓别不能为空！"));
    // Case does not count: a12 changed to A12 is not a rename. A new card is not one either, as it
    // has no earlier number.
    const bool renamed = !m_adding && number.compare(m_editedNumber, Qt::CaseInsensitive) != 0;
    // An unchanged number is not looked up, because the query would find the card being edited and
    // report it as a duplicate.
    if ((m_adding || renamed)
        && GETVALUE_IS(QStringLiteral("VIP"), QStringLiteral("CORPNO;DJBH"), {Variant(0), Variant(number)}))
        throw Exception(QStringLiteral("对不起，您输入的卡号已经存在"));
    // The ledger is filed under the number: renamed, its rows would belong
    // to no card.
    if (renamed
        && GETVALUE_IS(QStringLiteral("VIP_ITEM"), QStringLiteral("CORPNO;DJBH"),
                       {Variant(0), Variant(m_editedNumber)}))
        throw Exception(QStringLiteral("对不起，这张会员卡已经有充值或积分记录，不能修改卡号"));
    if (m_type->currentIndex() < 0)
        throw Exception(QStringLiteral("对不起，请选择类别"));
    // Stores the trimmed number that was checked above, not the raw text of the control.
    ds.FieldByName(u"DJBH").SetAsString(number);
    ds.FieldByName(u"CZ_DATE").SetAsDateTime(ClientNowValue());
}

// Carries out the whole deletion itself and returns false on each path, so that the panel does not
// delete the row a second time. Right, state and use in retail bills are checked before the user
// is asked.
bool TFRM_VIP::deleteCard()
{
    ClientDataSet &ds = m_panel->DataSet();
    needRight(3, "对不起，您没有删除单据的权限");
    refuseState(ds.FieldByName(u"STATE").AsInteger(), "这个会员卡已经审核，不能删除", "这个会员卡已经作废，不能删除",
                "这个会员卡不和法，不能删除");
    const QString number = currentCard();
    if (usedByRetailBill(number))
        throw Exception(QStringLiteral("这个会员卡已经在零售单中发生业务，不能删除"));
    // No is the default answer, so a hasty Enter does not delete the card.
    if (Prompts().question(QString(), QStringLiteral("是否删除单据？"), QuestionButtons::YesNo, PromptAnswer::No,
                           QuestionIcon::Warning)
        != PromptAnswer::Yes)
        return false;
    // The card and its ledger go in one server transaction, not as a
    // ledger delete followed by an apply that may fail.
    DeleteCard(number);
    WriteOperationLog(kModule, QStringLiteral("删除单据：") + number);
    // The row was removed on the server, not in the local dataset, so the list is read again, with
    // the old position passed along.
    m_panel->Reload(ds.RecNo());
    return false;
}

// Asks before discarding input, with No as the default. Outside an edit there is nothing to
// discard and the click is ignored.
void TFRM_VIP::cancelEdit()
{
    if (!m_panel->IsEditing())
        return;
    if (Prompts().question(QString(), QStringLiteral("是否取消？"), QuestionButtons::YesNo, PromptAnswer::No,
                           QuestionIcon::Warning)
        != PromptAnswer::Yes)
        return;
    // Logged while the control still shows the number being edited; CancelRow puts the old row
    // back.
    WriteOperationLog(kModule, QStringLiteral("取消单据：") + m_number->text());
    m_adding = false;
    m_panel->CancelRow();
}

// Looks among the loaded rows first and queries the server when the number is not there.
// Cancelling the prompt changes nothing, whereas an empty entry drops the number filter and lists
// the cards from page 1 again.
void TFRM_VIP::search()
{
    const std::optional<QString> typed =
        Prompts().inputText(QStringLiteral("查询"), QStringLiteral("请输入单据编号"), QString(), false);
    if (!typed)
        return;
    ClientDataSet &ds = m_panel->DataSet();
    DataSetLocateOptions options;
    options.caseInsensitive = true;
    if (!typed->isEmpty() && ds.Locate(QStringLiteral("DJBH"), Variant(*typed), options))
        return;
    try {
        // The new query replaces the panel's SQL, so paging afterwards moves within the search
        // result.
        m_sql = cardsSql(typed->trimmed());
        m_panel->SetTable(QStringLiteral("VIP"), m_sql);
        m_panel->Open(1);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

int TFRM_VIP::readerKind() const
{
    return m_readerModel->currentIndex();
}

// Converts the combo index to a port number counted from 1: COM1 gives 1, COM2 gives 2. No
// selection is treated as COM1.
int TFRM_VIP::readerPort() const
{
    return std::max(m_readerPort->currentIndex(), 0) + 1;
}

// Gives the current card a new check code and writes number and code to the magnetic card. Returns
// quietly when no card or no reader model is selected, before a transaction is opened.
void TFRM_VIP::writeCard()
{
    needRight(4, "对不起，您没有写磁卡的权限");
    const QString number = currentCard();
    const int kind = readerKind();
    if (number.isEmpty() || (kind != 0 && kind != 1))
        return;
    // The code is stored in the same transaction and committed only once
    // the card holds it: a failed write leaves the card as it was.
    START_TRANSACTION();
    try {
        QString code;
        // Stops at the first code no card uses. If the draws run out, code is still empty and the
        // throw below ends in the rollback.
        for (int draw = 0; draw < kCodeDraws && code.isEmpty(); ++draw) {
            const QString drawn = NewCardCheckCode();
            if (!CardCheckCodeTaken(drawn))
                code = drawn;
        }
        if (code.isEmpty())
            throw Exception(QStringLiteral("对不起，没有找到未使用的验证码，请再试一次"));
        WRITEVALUE(QStringLiteral("VIP"), QStringLiteral("BWTCY3"), QStringLiteral("CORPNO;DJBH"),
                   {Variant(0), Variant(number)}, {Variant(code)}, 1);
        // The card text is the number, an equals sign and the code, so card 1001 is written as
        // 1001= followed by its code. This comes before the commit, so a reader error still undoes
        // the stored code.
        MakeLibraryCardReader(static_cast<CardReaderKind>(kind))->WriteCard(readerPort(), number + u'=' + code);
        COMMIT_TRANSACTION();
    } catch (...) {
        ROLLBACK_TRANSACTION();
        throw;
    }
    // Shown after the commit, so the transaction is not held open while the message waits for the
    // user.
    ShowMessage(QStringLiteral("写卡成功"));
    WriteOperationLog(kModule, QStringLiteral("写入磁卡：") + number);
}

// Reads a card and shows its number without moving the form to that card. Needs a reader model but
// no selected card.
void TFRM_VIP::readCard()
{
    needRight(5, "对不起，您没有阅读磁卡的权限");
    const int kind = readerKind();
    if (kind != 0 && kind != 1)
        return;
    const CardText read =
        ParseCardText(MakeLibraryCardReader(static_cast<CardReaderKind>(kind))->ReadCard(readerPort()));
    ShowMessage(read.hasCode ? read.number : QString());
    WriteOperationLog(kModule, QStringLiteral("阅读磁卡：") + currentCard());
}

// Serves both the top-up and the points button; Points picks the right, the prompt and the
// request. The dataset is not changed here, since the booking is made by the request under the
// card number.
void TFRM_VIP::moveValue(bool Points)
{
    if (Points)
        needRight(7, "对不起，您没有积分调整的权限");
    else
        needRight(6, "对不起，您没有充值的权限");
    const QString number = currentCard();
    if (number.isEmpty())
        return;
    const std::optional<QString> typed = Points
        ? Prompts().inputText(QStringLiteral("积分调整"), QStringLiteral("请输入要增加的积分（如果要减少则输入负数）"),
                              QStringLiteral("0.00"), false)
        : Prompts().inputText(QStringLiteral("充值"), QStringLiteral("请输入充值金额"), QStringLiteral("0.00"), false);
    if (!typed)
        return;
    // Parsed as a decimal rather than a double, so an entry such as 0.10 keeps its exact value.
    // The sign is kept: -50 typed for points takes 50 away.
    const std::optional<Decimal> amount = Decimal::fromString(typed->trimmed());
    if (!amount)
        throw Exception(QStringLiteral("对不起，您输入的数值不合法"));
    // Nothing is refused by the server, which says so.
    if (Points)
        AdjustCardPoints(number, *amount);
    else
        TopUpCard(number, *amount);
}

// Opens the shared query window with one of two statements, preset to the current card and run at
// once. The two queries name their card parameter differently, and the spending query also asks
// for all order dates.
void TFRM_VIP::openStatement(int Query)
{
    const QString number = currentCard();
    if (number.isEmpty())
        return;
    const TCustomQovFormClass *window = FindQovForm(kQueryWindow);
    if (!window)
        throw Exception(QStringLiteral("对不起，没有找到查询窗口"));
    if (Query == 2109)
        window->Execute({QStringLiteral("QueryId=2109"), QStringLiteral("Djbh_Value.Text=") + number,
                         QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")});
    else
        window->Execute({QStringLiteral("QueryId=2026"), QStringLiteral("VipNo_Value.Text=") + number,
                         QStringLiteral("OrderDate=ALL"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")});
}

// Hands the panel's dataset to the print format. Errors are shown here because the method is
// started straight from a signal.
void TFRM_VIP::print()
{
    try {
        PrintWithFormat(kModule, {{QStringLiteral("会员卡资料"), &m_panel->DataSet()}}, {QStringLiteral("会员卡资料")});
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// Stores the combo indexes for this workstation, in the form Open reads them. An unselected model
// is saved as -1, which is neither 0 nor 1 and so comes back as unselected.
void TFRM_VIP::saveReaderSettings()
{
    try {
        WriteRegValue(kReaderPort, Session().PUB_Dlfs, QString::number(m_readerPort->currentIndex()));
        WriteRegValue(kReaderKind, Session().PUB_Dlfs, QString::number(m_readerModel->currentIndex()));
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// The reader settings are saved first, even when closing is then refused, as they do not belong to
// the card being edited. An unfinished edit keeps the form open until it is saved or cancelled.
bool TFRM_VIP::canClose()
{
    saveReaderSettings();
    if (m_panel->IsEditing()) {
        ShowWarning(QStringLiteral("退出之前请将数据保存或取消！"));
        return false;
    }
    return true;
}

} // namespace quendix
