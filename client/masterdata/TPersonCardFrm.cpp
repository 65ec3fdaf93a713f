/*
 * Shows one USERS row as a dialog that can switch between browsing, editing and adding while it is
 * open. ShowPersonCard builds the card, Prepare loads the row and enters the wanted mode, and the
 * dialog then runs until it is saved or left. m_mode decides what the save button does, and
 * m_userId names the row that is loaded and updated; an insert replaces it with the number really
 * taken. Loading and saving both rely on the field order of kFields. Exceptions from the steps are
 * caught in the button handlers and in Prepare and shown there.
 */
#include "client/masterdata/TPersonCardFrm.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/PinyinInitials.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TFRM_XZFL.h"
#include "foundation/DateTime.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "foundation/TextRoutines.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

namespace {

constexpr int StaffModule = 181;
const QDate kNoDate(1899, 12, 30);

QComboBox *choices(QWidget *parent, const char *name, std::initializer_list<const char *> items, bool editable)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(editable);
    for (const char *i : items)
        c->addItem(QString::fromUtf8(i));
    return c;
}

QLineEdit *edit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// The box shows blank only at its very first moment: setDate keeps the time
// of day the box held (a cleared panel's "now"), which would show the day.
void clearDate(QDateEdit *Box)
{
    Box->setDateTime(Box->minimumDateTime());
}

// A date box that can be empty: the first day shows blank and means NULL.
QDateEdit *dateBox(QWidget *parent, const char *name)
{
    auto *d = new QDateEdit(parent);
    d->setObjectName(QString::fromLatin1(name));
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setMinimumDate(kNoDate);
    // Qt shows this text at the minimum only, and an empty one would switch the feature off, hence
    // the blank.
    d->setSpecialValueText(QStringLiteral(" "));
    d->setCalendarPopup(true);
    clearDate(d);
    return d;
}

void showDate(QDateEdit *Box, const Variant &Value)
{
    if (Value.isNullOrEmpty())
        clearDate(Box);
    else
        Box->setDate(DateTimeValue::toDate(Value.toDateValue()));
}

Variant dateValue(const QDateEdit *Box)
{
    return Box->date() <= kNoDate ? Variant::null() : Variant::fromDate(DateTimeValue::fromDate(Box->date()));
}

// A result that is not an array gives an empty Variant for each index, so loadRecord needs no
// check of its own.
Variant cardElement(const Variant &Row, int Index)
{
    return Row.isArray() ? Row.array().element(Index) : Variant();
}

// loadRecord reads these by position, 0 for SEXS up to 15 for FIREDDATE, and save lists its values
// in the same order. A field added in the middle shifts the indexes in loadRecord and the values
// in save; one added at the end still comes before the JC that save appends.
const QString kFields =
    QStringLiteral("SEXS;EDUCATION;BIRTHDATE;DEPTID;TECNOLOGY;REGULAR;JOBDATE;CORPNO;MEMO;NBR;IDCARD;"
                   "SPECIALTY;PHONE;SERVICES;ISFIRED;FIREDDATE");

} // namespace

TPersonCardFrm::TPersonCardFrm(int Mode, int UserId, QWidget *parent)
    : QDialog(parent)
    , m_mode(Mode)
    , m_userId(UserId)
    , m_panel(new QWidget(this))
{
    setObjectName(QStringLiteral("TPersonCardFrm"));
    setWindowTitle(QStringLiteral("人员档案卡片"));
    setProperty("Tag", 245);
    QWidget *p = m_panel;
    p->setObjectName(QStringLiteral("FieldPanel"));
    m_user = edit(p, "USERID");
    // The pattern also lets an empty text, a lone minus and too many digits through, so save
    // checks the number again.
    m_user->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), m_user));
    m_name = edit(p, "NBR");
    m_sex = choices(p, "SEXS", {"男", "女"}, false);
    m_idCard = edit(p, "IDCARD");
    m_education = choices(p, "EDUCATION", {"博士", "博士后", "大学本科", "大学专科", "高中", "硕士", "中专"}, true);
    m_specialty = choices(p, "SPECIALTY", {"财务会计", "工商管理", "计算机专业"}, true);
    m_birth = dateBox(p, "BIRTHDATE");
    m_phone = edit(p, "PHONE");
    m_dept = choices(p, "DEPTID", {}, false);
    m_services = edit(p, "SERVICES");
    m_title = choices(p, "TECNOLOGY", {"高级工程师", "工程师", "无", "助理工程师"}, true);
    m_regular = edit(p, "REGULAR");
    m_jobDate = dateBox(p, "JOBDATE");
    m_fired = new QCheckBox(QStringLiteral("是否离职"), p);
    m_fired->setObjectName(QStringLiteral("ISFIRED"));
    m_firedDate = dateBox(p, "FIREDDATE");
    m_corp = edit(p, "CorpNo");
    // The box shows the company's name; its number is kept in m_corpNo, which is what save writes.
    m_corp->setReadOnly(true);
    m_corpButton = new QToolButton(p);
    m_corpButton->setObjectName(QStringLiteral("btnSelect"));
    m_corpButton->setText(QStringLiteral("..."));
    m_memo = new QPlainTextEdit(p);
    m_memo->setObjectName(QStringLiteral("MEMO"));

    auto *form = new QFormLayout(p);
    form->addRow(QStringLiteral("帐　　号："), m_user);
    form->addRow(QStringLiteral("姓　　名："), m_name);
    form->addRow(QStringLiteral("性　　别："), m_sex);
    form->addRow(QStringLiteral("身份证号："), m_idCard);
    form->addRow(QStringLiteral("学　　历："), m_education);
    form->addRow(QStringLiteral("专　　业："), m_specialty);
    form->addRow(QStringLiteral("出生年月："), m_birth);
    form->addRow(QStringLiteral("联系电话："), m_phone);
    auto *corpRow = new QHBoxLayout;
    corpRow->addWidget(m_corp, 1);
    corpRow->addWidget(m_corpButton);
    form->addRow(QStringLiteral("公　　司："), corpRow);
    form->addRow(QStringLiteral("隶属部门："), m_dept);
    form->addRow(QStringLiteral("职　　务："), m_services);
    form->addRow(QStringLiteral("技术职称："), m_title);
    form->addRow(QStringLiteral("岗位合格证："), m_regular);
    form->addRow(QStringLiteral("到职日期："), m_jobDate);
    form->addRow(QString(), m_fired);
    form->addRow(QStringLiteral("离职日期："), m_firedDate);
    form->addRow(QStringLiteral("简    历："), m_memo);

    // Buttons exclude each other only among siblings, so the three share the dialog as parent.
    // Checking the browse button after a refusal thus releases the one just clicked.
    auto modeButton = [this](const char *name, const char *caption) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromUtf8(caption));
        b->setCheckable(true);
        b->setAutoExclusive(true);
        return b;
    };
    m_browse = modeButton("SpeedButton4", "浏览");
    m_edit = modeButton("SpeedButton5", "编辑");
    m_add = modeButton("SpeedButton6", "增加");
    m_save = new QPushButton(QStringLiteral("保存"), this);
    m_save->setObjectName(QStringLiteral("BitBtn1"));
    auto *exit = new QPushButton(QStringLiteral("退出"), this);
    exit->setObjectName(QStringLiteral("BitBtn2"));
    auto *modes = new QHBoxLayout;
    modes->addWidget(m_browse);
    modes->addWidget(m_edit);
    modes->addWidget(m_add);
    modes->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(exit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(modes);
    layout->addWidget(m_panel, 1);
    layout->addLayout(buttons);

    // toggled fires only when the tick changes, so loadRecord and SetAdd also set the enabled
    // state themselves.
    connect(m_fired, &QCheckBox::toggled, m_firedDate, &QWidget::setEnabled);
    // Makes a mode method into a slot: its bool answer is dropped, and an Exception is shown here,
    // as it must not leave a Qt slot.
    const auto guarded = [this](bool (TPersonCardFrm::*Step)()) {
        return [this, Step] {
            try {
                (this->*Step)();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
        };
    };
    connect(m_browse, &QToolButton::clicked, this, guarded(&TPersonCardFrm::SetBrowse));
    connect(m_edit, &QToolButton::clicked, this, guarded(&TPersonCardFrm::SetEdit));
    connect(m_add, &QToolButton::clicked, this, guarded(&TPersonCardFrm::SetAdd));
    connect(m_save, &QPushButton::clicked, this, &TPersonCardFrm::SaveClicked);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_corpButton, &QToolButton::clicked, this, &TPersonCardFrm::ChooseCompany);
}

TPersonCardFrm::~TPersonCardFrm() = default;

// Offers the departments of one company by name; DEPTID in USERS holds this name, not a number. A
// name that is not in the list selects the first entry, and an empty list selects nothing, which
// save refuses.
void TPersonCardFrm::fillDepartments(int CorpNo, const QString &Selected)
{
    QStringList names;
    GETVALUE_LIST(QStringLiteral("DEPT"), QStringLiteral("DESCRIPTION"),
                  QStringLiteral("WHERE CORPNO=%1 ORDER BY DESCRIPTION").arg(CorpNo), names);
    m_dept->clear();
    m_dept->addItems(names);
    const int index = m_dept->findText(Selected);
    m_dept->setCurrentIndex(index >= 0 ? index : (names.isEmpty() ? -1 : 0));
}

void TPersonCardFrm::setCompany(int CorpNo)
{
    m_corpNo = CorpNo;
    m_corp->setText(
        GETVALUE(QStringLiteral("CORP"), QStringLiteral("DESCRIPTION"), QStringLiteral("CORPNO"), {Variant(CorpNo)})
            .toString());
}

// Reads the row of m_userId and overwrites the whole panel, so unsaved input is lost when the card
// changes to browsing or editing.
void TPersonCardFrm::loadRecord()
{
    const Variant row = GETVALUE(QStringLiteral("USERS"), kFields, QStringLiteral("USERID"), {Variant(m_userId)});
    const auto text = [&](int i) {
        return cardElement(row, i).isNullOrEmpty() ? QString() : cardElement(row, i).toString();
    };
    // A stored text other than the two items gives -1, no selection, and save then refuses until
    // one is chosen.
    const int sex = m_sex->findText(text(0));
    m_sex->setCurrentIndex(sex);
    m_education->setCurrentText(text(1));
    showDate(m_birth, cardElement(row, 2));
    m_title->setCurrentText(text(4));
    m_regular->setText(text(5));
    showDate(m_jobDate, cardElement(row, 6));
    setCompany(cardElement(row, 7).toInt());
    fillDepartments(m_corpNo, text(3));
    m_memo->setPlainText(text(8));
    m_name->setText(text(9));
    m_idCard->setText(text(10));
    m_specialty->setCurrentText(text(11));
    m_phone->setText(text(12));
    m_services->setText(text(13));
    m_fired->setChecked(text(14).trimmed() == QStringLiteral("是"));
    showDate(m_firedDate, cardElement(row, 15));
    // In SetEdit this runs after the panel was enabled as a whole, so the leaving date is locked
    // again unless the tick is set.
    m_firedDate->setEnabled(m_fired->isChecked());
    m_user->setText(QString::number(m_userId));
}

// The row is loaded before the mode is entered, so a failing read ends here with false and the
// card stays closed. This matters for browsing, where SetBrowse shows such an error itself and
// still answers true.
bool TPersonCardFrm::Prepare()
{
    try {
        loadRecord();
        switch (m_mode) {
        case EditMode: return SetEdit();
        case AddMode: return SetAdd();
        default: return SetBrowse();
        }
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

// Catches its own load error, so SetEdit and SetAdd can call it before they show their refusal.
// Coming from add mode it returns to the row of m_userId, which stays unchanged until an insert
// succeeds.
bool TPersonCardFrm::SetBrowse()
{
    m_mode = Browse;
    m_browse->setChecked(true);
    SetPanelEnabled(m_panel, false, palette().color(QPalette::Window));
    m_save->setText(QStringLiteral("关闭"));
    try {
        loadRecord();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
    m_user->setEnabled(false);
    return true;
}

// The right is asked before anything changes; a refusal puts the card into browse mode and answers
// false, which makes Prepare give up the card when it is only opening.
bool TPersonCardFrm::SetEdit()
{
    if (!GET_HASQX(StaffModule, 3)) {
        SetBrowse();
        ShowError(QStringLiteral("对不起，您没有编辑人员的权限"));
        return false;
    }
    m_mode = EditMode;
    m_edit->setChecked(true);
    SetPanelEnabled(m_panel, true, palette().color(QPalette::Base));
    m_save->setText(QStringLiteral("保存"));
    loadRecord();
    m_name->setFocus();
    m_user->setEnabled(false);
    // Only a session of company 0 may move a person to another company.
    const bool headOffice = Session().PUB_CORPNO == 0;
    m_corp->setEnabled(headOffice);
    m_corpButton->setEnabled(headOffice);
    return true;
}

bool TPersonCardFrm::SetAdd()
{
    if (!GET_HASQX(StaffModule, 1)) {
        SetBrowse();
        ShowError(QStringLiteral("对不起，您没有增加人员的权限"));
        return false;
    }
    ClearPanel(m_panel);
    m_mode = AddMode;
    m_add->setChecked(true);
    SetPanelEnabled(m_panel, true, palette().color(QPalette::Base));
    m_save->setText(QStringLiteral("保存"));
    m_sex->setCurrentIndex(0);
    m_fired->setChecked(false);
    for (QDateEdit *d : {m_birth, m_jobDate, m_firedDate})
        clearDate(d);
    m_firedDate->setEnabled(false);
    m_name->setFocus();
    // A suggestion only, for example 42 when the highest number is 41; it can be overtyped, and
    // insertNew settles the final one.
    const int next =
        GET_SQLFIELD(QStringLiteral("SELECT MAX(USERID) AS MAX_NO FROM USERS "), QStringLiteral("MAX_NO")).toInt() + 1;
    m_user->setText(QString::number(next));
    m_user->setEnabled(true);
    setCompany(Session().PUB_CORPNO);
    fillDepartments(m_corpNo, QString());
    const bool headOffice = Session().PUB_CORPNO == 0;
    m_corp->setEnabled(headOffice);
    m_corpButton->setEnabled(headOffice);
    return true;
}

// Cancelling, or a selection without a valid number, leaves the card as it is. A new company
// brings its own departments, so the previous department is dropped and the first of the new list
// is selected.
void TPersonCardFrm::ChooseCompany()
{
    if (m_mode == Browse || !m_corpButton->isEnabled())
        return;
    try {
        QString name;
        QString number = QString::number(m_corpNo);
        if (!SELECT_Corp(QStringLiteral("请选择这个人员的所属公司"), false, name, number))
            return;
        bool ok = false;
        const int corpNo = number.trimmed().toInt(&ok);
        if (!ok)
            return;
        setCompany(corpNo);
        fillDepartments(corpNo, QString());
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// Tries the wanted number, then up to three others, and returns the one that was stored. Each try
// has its own transaction, rolled back before the next number is looked up; a fourth server error
// goes to the caller.
int TPersonCardFrm::insertNew(const QString &Fields, const std::vector<Variant> &Values)
{
    // Another client may take the same number meanwhile: the insert never
    // overwrites his row, it takes the next free number instead.
    int id = m_user->text().trimmed().toInt();
    for (int attempt = 0;; ++attempt) {
        START_TRANSACTION();
        try {
            WRITEVALUE(QStringLiteral("USERS"), Fields, QStringLiteral("USERID"), {Variant(id)}, Values, 3);
            COMMIT_TRANSACTION();
            return id;
        } catch (const QOV_SERVEREngineError &) {
            ROLLBACK_TRANSACTION();
            if (attempt >= 3)
                throw;
            const int next =
                GET_SQLFIELD(QStringLiteral("SELECT MAX(USERID) AS MAX_NO FROM USERS "), QStringLiteral("MAX_NO"))
                    .toInt()
                + 1;
            // The larger of the two keeps the tries moving upwards: after 12 fails with a maximum
            // of 40 the next is 41, after 50 fails with a maximum of 40 it is 51.
            id = std::max(id + 1, next);
        }
    }
}

void TPersonCardFrm::save()
{
    WriteOperationLog(StaffModule, QStringLiteral("保存"));
    if (m_name->text().trimmed().isEmpty()) {
        m_name->setFocus();
        throw Exception(QStringLiteral("人员姓名不能为空！"));
    }
    if (m_dept->currentText().trimmed().isEmpty()) {
        if (m_dept->isEnabled())
            m_dept->setFocus();
        throw Exception(QStringLiteral("隶属部门不能为空！"));
    }
    bool ok = false;
    const int id = m_user->text().trimmed().toInt(&ok);
    if (!IsNumeric(m_user->text().trimmed()) || !ok)
        throw Exception(QStringLiteral("人员帐号非法"));
    if (m_sex->currentIndex() < 0)
        throw Exception(QStringLiteral("人员性别没有选择"));
    // Gives a clear message for a number already in use; one taken between this check and the
    // insert is dealt with by insertNew.
    if (m_mode == AddMode && GETVALUE_IS(QStringLiteral("USERS"), QStringLiteral("USERID"), {Variant(id)}))
        throw Exception(QStringLiteral("您增加的人员编号已经存在"));

    // JC holds the initials of the name. It is derived anew at each save, so it is written here
    // but not read by loadRecord.
    const QString fields = kFields + QStringLiteral(";JC");
    const QString name = m_name->text();
    // Position by position the values of kFields, with JC last: 17 values for 17 names.
    const std::vector<Variant> values{Variant(m_sex->currentText()),
                                      Variant(m_education->currentText()),
                                      dateValue(m_birth),
                                      Variant(m_dept->currentText()),
                                      Variant(m_title->currentText()),
                                      Variant(m_regular->text()),
                                      dateValue(m_jobDate),
                                      Variant(m_corpNo),
                                      Variant(m_memo->toPlainText()),
                                      Variant(name),
                                      Variant(m_idCard->text()),
                                      Variant(m_specialty->currentText()),
                                      Variant(m_phone->text()),
                                      Variant(m_services->text()),
                                      Variant(m_fired->isChecked() ? QStringLiteral("是") : QStringLiteral("否")),
                                      dateValue(m_firedDate),
                                      Variant(ChineseToPinyinInitials(name))};
    if (m_mode == AddMode) {
        // m_userId changes only once the insert has been committed, and ShowPersonCard hands this
        // number to the list.
        m_userId = insertNew(fields, values);
        m_user->setText(QString::number(m_userId));
    } else {
        WRITEVALUE(QStringLiteral("USERS"), fields, QStringLiteral("USERID"), {Variant(m_userId)}, values, 1);
    }
}

void TPersonCardFrm::SaveClicked()
{
    if (m_mode == Browse) {
        reject();
        return;
    }
    try {
        save();
        accept();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// The mode is only where the card starts: a card opened for browsing can be switched to editing
// and then answers with a number too. Browsing, leaving and a refused mode give nothing.
std::optional<int> ShowPersonCard(int Mode, int UserId)
{
    TPersonCardFrm card(Mode, UserId, QApplication::activeWindow());
    if (!card.Prepare() || card.exec() != QDialog::Accepted)
        return std::nullopt;
    return card.UserId();
}

} // namespace quendix
