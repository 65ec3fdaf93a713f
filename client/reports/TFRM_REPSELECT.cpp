/*
 * Shows the print formats stored for one print id and lets the user pick one, or change the stored
 * ones. The list joins system and user formats from two tables, and selecting a row copies its
 * name and kind into the edit field and the check box, from which the actions work. Each change is
 * written to the database at once and the list is read again, so cancelling the dialog does not
 * undo it. SelectPrintFormat runs the dialog and passes the choice back.
 */
#include "client/reports/TFRM_REPSELECT.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/reports/PrintFormats.h"
#include "client/reports/UserChoice.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quendix {

namespace {

const QString SystemPrintTable = QStringLiteral("master.QUENDIX_PRINT");
const QString UserPrintTable = QStringLiteral("QUENDIX_PRINT");
const QString AllUsers = QStringLiteral("所有");
// Both the text shown in the third column and the mark by which the code recognises a system row,
// so rows and comparisons have to use this same string.
const QString SystemKind = QStringLiteral("系统");

// The USERID a user format's row was read with.
constexpr int FormatUsersRole = Qt::UserRole;

// Reads the raw list rather than the column's text, which may be a word put in its place. System
// rows store none and give an empty string.
QString storedUsers(const QTreeWidgetItem &Item)
{
    return Item.data(1, FormatUsersRole).toString();
}

// A blank list means the format is open to everybody; the constant NobodyPrintUsers means nobody.
// Other lists are shown as they are stored.
QString formatUsersText(const QString &Users)
{
    if (Users.trimmed().isEmpty())
        return AllUsers;
    if (Users == NobodyPrintUsers)
        return QStringLiteral("无人");
    return Users;
}

QString quotedName(const QString &name)
{
    return u'"' + name + u'"';
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Keeps Enter for the confirm button, which alone is made the default.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TFRM_REPSELECT::TFRM_REPSELECT(int PrintId, QWidget *parent)
    : QDialog(parent)
    , m_printId(PrintId)
{
    setObjectName(QStringLiteral("FRM_REPSELECT"));
    setWindowTitle(QStringLiteral("打印格式管理器"));
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("使用人"), QStringLiteral("类型")});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Names change only through the edit field and the rename action, not in the list itself.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->resizeSection(0, 120);
    m_list->header()->resizeSection(1, 60);
    m_list->header()->resizeSection(2, 40);

    m_panel2 = new QWidget(this);
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    auto *side = new QVBoxLayout(m_panel2);
    auto *label = new QLabel(QStringLiteral("打印格式名称："), m_panel2);
    label->setObjectName(QStringLiteral("Label2"));
    m_name = new QLineEdit(m_panel2);
    m_name->setObjectName(QStringLiteral("Edit1"));
    m_system = new QCheckBox(QStringLiteral("系统默认"), m_panel2);
    m_system->setObjectName(QStringLiteral("CheckBox1"));
    side->addWidget(label);
    side->addWidget(m_name);
    side->addWidget(m_system);
    const struct {
        const char *name;
        const char16_t *caption;
        void (TFRM_REPSELECT::*action)();
    } actions[] = {
        {"BitBtn3", u"增加", &TFRM_REPSELECT::add},         {"BitBtn5", u"修改", &TFRM_REPSELECT::rename},
        {"BitBtn4", u"删除", &TFRM_REPSELECT::remove},      {"BitBtn6", u"复制", &TFRM_REPSELECT::copy},
        {"BitBtn7", u"使用人", &TFRM_REPSELECT::editUsers},
    };
    for (const auto &a : actions) {
        QPushButton *b = button(m_panel2, QString::fromLatin1(a.name), QString::fromUtf16(a.caption));
        // The clicked lambda outlives this loop, so it captures a copy of the member pointer and
        // not the loop's reference.
        const auto action = a.action;
        connect(b, &QPushButton::clicked, this, [this, action] { guarded(action); });
        side->addWidget(b);
    }
    side->addStretch();

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("Panel1"));
    auto *bottomLayout = new QHBoxLayout(bottom);
    QPushButton *ok = button(bottom, QStringLiteral("BitBtn1"), QStringLiteral("确认"));
    QPushButton *cancel = button(bottom, QStringLiteral("BitBtn2"), QStringLiteral("取消"));
    ok->setDefault(true);
    bottomLayout->addStretch();
    bottomLayout->addWidget(ok);
    bottomLayout->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *top = new QHBoxLayout;
    top->addWidget(m_list, 1);
    top->addWidget(m_panel2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(bottom);
    resize(520, 360);

    // Without the design right the side panel with all changing actions is hidden and the dialog
    // serves for choosing only. The hidden edit field and check box are still kept up to date by
    // rowSelected.
    m_panel2->setVisible(GET_HASQX(-1, 2));
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &TFRM_REPSELECT::rowSelected);
    fill();
}

TFRM_REPSELECT::~TFRM_REPSELECT() = default;

// The actions report a refused step by throwing. The message is shown here and the dialog stays
// open, with the list as it was if the action stopped before refilling it.
void TFRM_REPSELECT::guarded(void (TFRM_REPSELECT::*Action)())
{
    try {
        (this->*Action)();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// Reads both tables again, system formats first. Signals of the list are held back meanwhile, so
// clearing it does not run rowSelected, and the edit field keeps its text until a row is selected.
void TFRM_REPSELECT::fill()
{
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    QStringList system;
    // System formats are narrowed by the session's print type as well as the print id; user
    // formats below by the print id alone.
    GETVALUE_LIST(SystemPrintTable, QStringLiteral("PRINT_NAME"),
                  QStringLiteral("WHERE PRINT_ID=") + QString::number(m_printId) + QStringLiteral(" AND Print_Type=")
                      + QString::number(Session().PUB_Dlfs),
                  system, true);
    for (const QString &name : system)
        new QTreeWidgetItem(m_list, {name, AllUsers, SystemKind});
    // A dataset, not a joined list: names and user lists both may hold ";".
    ClientDataSet user;
    OPEN_DATASET(user,
                 QStringLiteral("SELECT PRINT_NAME, USERID FROM QUENDIX_PRINT WHERE PRINT_ID=")
                     + QString::number(m_printId));
    for (user.First(); !user.Eof(); user.Next()) {
        const QString users = user.FieldByName(u"USERID").AsString();
        auto *item = new QTreeWidgetItem(
            m_list, {user.FieldByName(u"PRINT_NAME").AsString(), formatUsersText(users), QStringLiteral("用户")});
        // The stored list is kept beside the shown text for storedUsers, as "所有" or "无人" is not
        // what the table holds.
        item->setData(1, FormatUsersRole, users);
    }
}

// Called after fill has released the signals, so the selection runs rowSelected and the edit field
// and check box follow the first row. With an empty list they keep their contents.
void TFRM_REPSELECT::selectFirst()
{
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
}

void TFRM_REPSELECT::SelectFormat(const QString &Name, bool IsSystem)
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        // Name and kind must both match, because a system and a user format may carry the same
        // name.
        if (item->text(0) == Name && (item->text(2) == SystemKind) == IsSystem) {
            m_list->setCurrentItem(item);
            m_list->setFocus();
            return;
        }
    }
    // When nothing matches, no row stays selected, and confirming then asks for a choice instead
    // of taking some other format.
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
}

// The current row need not be a selected one, so both are tested. An empty string means no
// selection.
QString TFRM_REPSELECT::SelectedName() const
{
    const QTreeWidgetItem *item = m_list->currentItem();
    return item && item->isSelected() ? item->text(0) : QString();
}

// Looks at the current row only; SelectPrintFormat asks after an accepted dialog, when done has
// already required a selection.
bool TFRM_REPSELECT::SelectedIsSystem() const
{
    const QTreeWidgetItem *item = m_list->currentItem();
    return item && item->text(2) == SystemKind;
}

void TFRM_REPSELECT::rowSelected()
{
    const QTreeWidgetItem *item = m_list->currentItem();
    if (!item)
        return;
    m_name->setText(item->text(0));
    m_system->setChecked(item->text(2) == SystemKind);
}

// Answers from the check box and not from the selected row. Add, rename and remove choose their
// table by it, and copy the table it reads from.
bool TFRM_REPSELECT::systemChosen() const
{
    return m_system->isChecked();
}

// Writes the trimmed text back, so the field shows the name that will be stored. Add and rename
// rely on the exception to stop before touching a table.
QString TFRM_REPSELECT::trimmedName()
{
    const QString name = m_name->text().trimmed();
    m_name->setText(name);
    if (name.isEmpty())
        throw Exception(QStringLiteral("对不起,名称不能为空"));
    return name;
}

// Both buttons end here, but only accepting is checked. Returning without QDialog::done keeps the
// dialog open after an error.
void TFRM_REPSELECT::done(int result)
{
    if (result == QDialog::Accepted) {
        const QTreeWidgetItem *item = m_list->currentItem();
        if (!item || !item->isSelected()) {
            ShowError(QStringLiteral("请选择打印格式"));
            return;
        }
        if (!systemChosen() && item->text(2) != SystemKind
            && !PrintUsersAllow(storedUsers(*item), Session().PUB_UserId)) {
            ShowError(QStringLiteral("对不起,您无权使用") + quotedName(item->text(0)) + QStringLiteral("打印格式"));
            return;
        }
    }
    QDialog::done(result);
}

void TFRM_REPSELECT::add()
{
    const QString name = trimmedName();
    const bool system = systemChosen();
    // Looks only among formats of the chosen kind, so a user format may share its name with a
    // system one.
    if (PrintFormatExists(m_printId, system, name))
        throw Exception(QStringLiteral("对不起,您要增加的打印格式") + quotedName(name)
                        + QStringLiteral("在系统格式中已经存在"));
    // Either branch creates a format without a layout. The empty USERID of a user format means
    // everybody may use it.
    if (system)
        WRITEVALUE(SystemPrintTable, QStringLiteral("PRINT_DATA"), QStringLiteral("Print_Type;PRINT_ID;PRINT_NAME"),
                   {Variant(static_cast<int>(Session().PUB_Dlfs)), Variant(m_printId), Variant(name)},
                   {Variant::null()}, 3, true);
    else
        WRITEVALUE(UserPrintTable, QStringLiteral("USERID"), QStringLiteral("PRINT_ID;PRINT_NAME"),
                   {Variant(m_printId), Variant(name)}, {Variant(QString())}, 3);
    fill();
    selectFirst();
}

void TFRM_REPSELECT::rename()
{
    const QTreeWidgetItem *item = m_list->currentItem();
    if (!item || !item->isSelected())
        throw Exception(QStringLiteral("请选择要修改的打印格式"));
    const QString old = item->text(0);
    const QString name = trimmedName();
    const bool system = systemChosen();
    // An unchanged name is not looked up, since it would be found as the format's own row and
    // refused.
    if (name != old && PrintFormatExists(m_printId, system, name))
        throw Exception(QStringLiteral("对不起,您要修改的打印格式") + quotedName(name)
                        + QStringLiteral("在系统格式中已经存在"));
    // The old name from the list finds the row and the typed name replaces it.
    if (system)
        WRITEVALUE(SystemPrintTable, QStringLiteral("PRINT_NAME"), QStringLiteral("Print_Type;PRINT_ID;PRINT_NAME"),
                   {Variant(static_cast<int>(Session().PUB_Dlfs)), Variant(m_printId), Variant(old)}, {Variant(name)},
                   1, true);
    else
        WRITEVALUE(UserPrintTable, QStringLiteral("PRINT_NAME"), QStringLiteral("PRINT_ID;PRINT_NAME"),
                   {Variant(m_printId), Variant(old)}, {Variant(name)}, 1);
    fill();
    selectFirst();
}

// The system table's key also includes the session's print type, so a system format is deleted for
// that type only.
void TFRM_REPSELECT::remove()
{
    const QTreeWidgetItem *item = m_list->currentItem();
    if (!item || !item->isSelected())
        throw Exception(QStringLiteral("请选择要修改的打印格式"));
    // The typed name, as it stands.
    const QString name = m_name->text();
    if (systemChosen())
        DELETEVALUE(SystemPrintTable, QStringLiteral("Print_Type;PRINT_ID;PRINT_NAME"),
                    {Variant(static_cast<int>(Session().PUB_Dlfs)), Variant(m_printId), Variant(name)}, true);
    else
        DELETEVALUE(UserPrintTable, QStringLiteral("PRINT_ID;PRINT_NAME"), {Variant(m_printId), Variant(name)});
    fill();
    selectFirst();
}

// The copy is a user format whatever the source was, which is how a system format becomes one that
// can be given its own users.
void TFRM_REPSELECT::copy()
{
    // Read before the prompt opens, together with the row below, so source name and kind belong
    // together.
    const bool fromSystem = systemChosen();
    const QTreeWidgetItem *item = m_list->currentItem();
    if (!item || !item->isSelected())
        return;
    const QString source = item->text(0);
    const std::optional<QString> typed =
        Prompts().inputText(QStringLiteral("复制打印格式"), QStringLiteral("请输入新的打印格式名称"), QString(), false);
    // Cancelling the prompt ends quietly, while confirming a blank name is an error.
    if (!typed)
        return;
    if (typed->trimmed().isEmpty())
        throw Exception(QStringLiteral("对不起,名称不能为空"));
    const QString name = *typed;
    if (PrintFormatExists(m_printId, false, name))
        throw Exception(QStringLiteral("对不起,您要增加的打印格式") + quotedName(name)
                        + QStringLiteral("在系统格式中已经存在"));
    // The row is created first and the layout written into it afterwards. The copy starts open to
    // everybody and does not take over the source's users.
    WRITEVALUE(UserPrintTable, QStringLiteral("USERID"), QStringLiteral("PRINT_ID;PRINT_NAME"),
               {Variant(m_printId), Variant(name)}, {Variant(QString())}, 3);
    QByteArray data;
    READ_BLOB(BuildPrintDataSql(m_printId, fromSystem, source), data, fromSystem);
    // A source without a layout gives a copy without one.
    if (!data.isEmpty())
        WritePrintData(m_printId, false, name, data);
    fill();
    selectFirst();
}

void TFRM_REPSELECT::editUsers()
{
    const QTreeWidgetItem *item = m_list->currentItem();
    if (!item || !item->isSelected())
        throw Exception(QStringLiteral("请选择一个打印格式"));
    if (item->text(2) == SystemKind)
        throw Exception(QStringLiteral("对不起,系统打印格式不能修改使用人"));
    const QString format = item->text(0);
    const QString current = storedUsers(*item);
    // No value means the format has no restriction, which differs from a list of users.
    // SelectUsers receives it to show the present state.
    std::optional<QStringList> ticked;
    if (!current.trimmed().isEmpty()) {
        ticked.emplace();
        // A stored ";3; 7" gives "3" and "7": the empty part before the first separator is skipped
        // and blanks are trimmed.
        for (const QString &p : current.split(u';', Qt::SkipEmptyParts))
            ticked->append(p.trimmed());
    }
    // Without a choice nothing is written, though the list is still read again below.
    if (const std::optional<ChosenUsers> chosen = SelectUsers(ticked)) {
        QString value;
        if (chosen->kind == ChosenUsers::Kind::Nobody) {
            value = NobodyPrintUsers;
            ShowMessage(QStringLiteral("没有选择使用人,这个打印格式谁也不能使用"));
        }
        // Each number gets a separator in front, so 3 and 7 are stored as ";3;7". With neither
        // Nobody nor any number the value stays empty, which opens the format to everybody.
        for (const QString &n : chosen->numbers)
            value += u';' + n;
        WRITEVALUE(UserPrintTable, QStringLiteral("USERID"), QStringLiteral("PRINT_ID;PRINT_NAME"),
                   {Variant(m_printId), Variant(format)}, {Variant(value)}, 1);
    }
    fill();
    selectFirst();
}

// FormatName and IsSystem go in as the row to mark and come out as the choice. They change only
// when the result is true.
bool SelectPrintFormat(int PrintId, QString &FormatName, bool &IsSystem, QWidget *parent)
{
    TFRM_REPSELECT w(PrintId, parent);
    w.SelectFormat(FormatName, IsSystem);
    if (w.exec() != QDialog::Accepted)
        return false;
    FormatName = w.SelectedName();
    IsSystem = w.SelectedIsSystem();
    return true;
}

} // namespace quendix
