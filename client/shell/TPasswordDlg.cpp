/*
 * Logs a user in: OkClicked reads the number, Login connects and compares program and database
 * versions, and loadSessionValues fills the session the main window works with. Login returns 1
 * for success, -3 for a wrong user or password and -1 when it stops for an upgrade; other failures
 * arrive as exceptions and are shown. An attempt that does not end in accept drops its connection
 * again. Address and port edits go to the settings at once, except while m_filling marks that the
 * constructor or editAddressList is filling the controls.
 */
#include "client/shell/TPasswordDlg.h"

#include "client/core/ClientSettings.h"
#include "client/core/ClientTransport.h"
#include "client/core/LogonRequest.h"
#include "client/core/NetworkRoutines.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/ShellHooks.h"
#include "client/shell/TFmDBHead1.h"
#include "client/shell/TFRM_MEMO.h"
#include "client/widgets/FormSettings.h"
#include "client/widgets/ModuleRights.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/DateTime.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "foundation/ProgramVersion.h"
#include "foundation/SettingsFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <arpa/inet.h>

namespace quendix {

namespace {

const QString kLocal = QStringLiteral("本地");

int loginSection()
{
    return Session().PUB_Dlfs;
}

// The number is in thousandths and trailing zeros are dropped, unlike in the status bar: 4120
// gives 4.12.
QString versionText(int Version)
{
    return QString::number(Version / 1000.0, 'g', 12);
}

// Gives an empty Variant when Values is no array, so the callers can read field after field
// without testing the result of the request first.
Variant loginElement(const Variant &Values, int Index)
{
    return Values.isArray() ? Values.array().element(Index) : Variant();
}

} // namespace

TPasswordDlg::TPasswordDlg(QWidget *parent)
    : QDialog(parent)
    , m_address(new QComboBox(this))
    , m_port(new QSpinBox(this))
    , m_user(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_config(new QCheckBox(QStringLiteral("服务器连接参数配置 "), this))
    , m_local(new QCheckBox(QStringLiteral("本地服务器"), this))
    , m_panel(new QWidget(this))
    , m_status(new QLabel(this))
    , m_ok(new QPushButton(QStringLiteral("确认"), this))
    , m_ignore(new QPushButton(QStringLiteral("忽略"), this))
{
    setObjectName(QStringLiteral("PasswordDlg"));
    setWindowTitle(QStringLiteral("系统登录"));
    m_address->setObjectName(QStringLiteral("CB_ADDRESS"));
    m_address->setEditable(true);
    m_port->setObjectName(QStringLiteral("SE_PORT"));
    m_port->setRange(0, 65535);
    m_user->setObjectName(QStringLiteral("ED_USERID"));
    // The pattern also admits an empty field, a lone minus sign and numbers too long for an int,
    // so OkClicked still has to check the conversion.
    m_user->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), m_user));
    m_password->setObjectName(QStringLiteral("ED_PASSWORD"));
    m_password->setEchoMode(QLineEdit::Password);
    m_config->setObjectName(QStringLiteral("CB_CONFIG"));
    m_local->setObjectName(QStringLiteral("CB_LOCAL"));
    m_status->setObjectName(QStringLiteral("LB_STATUS"));
    m_ok->setObjectName(QStringLiteral("BTN_OK"));
    m_ok->setDefault(true);
    m_ignore->setObjectName(QStringLiteral("BTN_IGNORE"));
    auto *test = new QPushButton(QStringLiteral("测试服务器"), m_panel);
    test->setObjectName(QStringLiteral("BTN_TEST"));
    auto *update = new QPushButton(QStringLiteral("在线升级"), m_panel);
    update->setObjectName(QStringLiteral("BTN_UPDATE"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("操作员编号："), m_user);
    form->addRow(QStringLiteral("密码："), m_password);
    auto *panelLayout = new QFormLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addRow(QStringLiteral("服务器地址："), m_address);
    panelLayout->addRow(QStringLiteral("端口："), m_port);
    auto *panelButtons = new QHBoxLayout;
    panelButtons->addWidget(m_local);
    panelButtons->addWidget(test);
    panelButtons->addWidget(update);
    panelLayout->addRow(panelButtons);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_config);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_ignore);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_panel);
    layout->addLayout(buttons);
    layout->addWidget(m_status);
    // Lets the dialog grow and shrink with the server panel when that is shown or hidden; the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Fill the controls before wiring them, so filling writes nothing back.
    m_filling = true;
    const ClientSettings settings(loginSection());
    const QString address = settings.ServerAddress();
    m_address->addItems(ClientSettings::ServerAddressList());
    // Comes after addItems, because filling an empty combo box selects its first entry and would
    // replace the stored address in the edit field.
    m_address->setEditText(address);
    m_status->setText(QStringLiteral("服务器地址：") + address);
    m_port->setValue(settings.ServerPort());
    m_filling = false;
    m_triesLeft = 3;
    m_password->clear();
    // Matches the unticked box m_config; from then on its toggled signal shows and hides the
    // panel.
    m_panel->setVisible(false);

    connect(m_address, &QComboBox::editTextChanged, this, &TPasswordDlg::addressChanged);
    connect(m_port, &QSpinBox::valueChanged, this, &TPasswordDlg::portChanged);
    connect(m_config, &QCheckBox::toggled, m_panel, &QWidget::setVisible);
    connect(m_local, &QCheckBox::toggled, this, &TPasswordDlg::localToggled);
    connect(m_ok, &QPushButton::clicked, this, &TPasswordDlg::OkClicked);
    connect(m_ignore, &QPushButton::clicked, this, &QDialog::reject);
    connect(test, &QPushButton::clicked, this, &TPasswordDlg::testServer);
    connect(update, &QPushButton::clicked, this, &TPasswordDlg::programUpdate);
    // A double click lands on the line edit inside the combo box and not on the combo box itself,
    // so the filter has to be installed there.
    m_address->lineEdit()->installEventFilter(this);
}

QString TPasswordDlg::HostText() const
{
    // An empty field and the word that localToggled enters both stand for this computer. Other
    // text is used as typed, without the blanks around it.
    const QString text = m_address->currentText().trimmed();
    return text.isEmpty() || text == kLocal ? QStringLiteral("127.0.0.1") : text;
}

void TPasswordDlg::addressChanged(const QString &Text)
{
    if (m_filling)
        return;
    try {
        ClientSettings(loginSection()).SetServerAddress(Text);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
    m_status->setText(QStringLiteral("服务器地址：") + Text);
}

void TPasswordDlg::portChanged(int Port)
{
    if (m_filling)
        return;
    try {
        ClientSettings(loginSection()).SetServerPort(Port);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// Ticking the box enters the local word through setEditText, which fires addressChanged, so the
// word is also stored as the address. Clearing the box only enables the field again; the word
// stays until the user changes it.
void TPasswordDlg::localToggled(bool On)
{
    m_address->setEnabled(!On);
    if (On)
        m_address->setEditText(kLocal);
}

bool TPasswordDlg::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == m_address->lineEdit() && Event->type() == QEvent::MouseButtonDblClick) {
        editAddressList();
        // The event ends here, so the line edit does not also select the word under the cursor.
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TPasswordDlg::editAddressList()
{
    // Keeps the list as it was before the edit, because SetServerAddressList takes the old list
    // together with the new one.
    QStringList lines;
    for (int i = 0; i < m_address->count(); ++i)
        lines << m_address->itemText(i);
    QString text = lines.join(u'\n');
    if (!ShowMemo(text, true, this))
        return;
    QStringList kept;
    // Blanks at the end of a line are cut and lines left empty are dropped, while leading blanks
    // stay: "a  ", "" and " b" become "a" and " b".
    for (const QString &line : text.split(u'\n')) {
        QString cut = line;
        while (!cut.isEmpty() && cut.back().isSpace())
            cut.chop(1);
        if (!cut.isEmpty())
            kept << cut;
    }
    // Clearing and refilling the combo box changes the text in its edit field, so the address is
    // put back afterwards. m_filling keeps addressChanged from saving the texts in between.
    const QString current = m_address->currentText();
    m_filling = true;
    m_address->clear();
    m_address->addItems(kept);
    m_address->setEditText(current);
    m_filling = false;
    try {
        ClientSettings::SetServerAddressList(lines, kept);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

void TPasswordDlg::RunPingTest(TFRM_MEMO &Window)
{
    QPlainTextEdit *memo = Window.Memo();
    memo->clear();
    const QString host = HostText();
    const auto port = static_cast<uint16_t>(m_port->value());
    QString target = host;
    if (IsIPAddress(host)) {
        memo->appendPlainText(QStringLiteral("开始Ping服务器") + host + QStringLiteral("..."));
    } else {
        // A host name is resolved once, so the pings below go to one numeric address, which is
        // shown in brackets after the name.
        sockaddr_in address{};
        FillSockAddr(host, port, address);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        target = QString::fromLatin1(text);
        memo->appendPlainText(QStringLiteral("开始Ping服务器") + host + u'[' + target + QStringLiteral("]..."));
    }
    const QString rule(58, u'=');
    memo->appendPlainText(rule);
    for (int i = 0; i < 4; ++i) {
        memo->appendPlainText(PingHost(target, port));
        // The loop does not return to the event loop between pings; repaint makes each result
        // appear as soon as it is there.
        memo->repaint();
    }
    memo->appendPlainText(rule);
    memo->appendPlainText(QStringLiteral("连接目标：要连接的目标ip"));
    memo->appendPlainText(QStringLiteral("数据大小：向目标ip发送数据包大小"));
    memo->appendPlainText(QStringLiteral("时间：向目标ip发送数据包并返回总共所需时间（毫秒）"));
    memo->appendPlainText(QStringLiteral("中转次数：向目标ip发送数据包总共经历多个路由中转"));
}

void TPasswordDlg::testServer()
{
    TFRM_MEMO w(this);
    w.setWindowTitle(QStringLiteral("测试服务器"));
    w.OkButton()->setText(QStringLiteral("测试"));
    w.HideFileItems();
    w.Memo()->setReadOnly(true);
    // Cuts the button's link to accept, so a click runs the ping test and leaves the window open
    // for another one.
    disconnect(w.OkButton(), &QPushButton::clicked, &w, &QDialog::accept);
    connect(w.OkButton(), &QPushButton::clicked, &w, [this, &w] { RunPingTest(w); });
    w.exec();
}

void TPasswordDlg::programUpdate()
{
    if (const auto &update = CurrentShellHooks().programUpdate)
        update();
    else
        ShowMessage(QStringLiteral("对不起，这个版本还不能在线升级"));
}

int TPasswordDlg::Login(int UserId, const QString &Password)
{
    // Ends a connection left from before, so the new one is made with the host, port and user
    // entered now.
    DisconnectServer();
    try {
        ConnectServer(HostText(), m_port->value(), 10, 1, UserId, Password);
    } catch (const QOV_SERVEREngineError &e) {
        // Any other refusal (a user without a password at another computer)
        // is shown as the server words it and costs no try.
        if (e.ErrorCode() == ERR_SECURITY_CHECK)
            return -3;
        throw;
    }

    const ConnectionData connection = GetConnectionData();
    const int clientVersion = GetVersion();
    // The versions must be equal, so a newer client is turned away like an older one. Agreeing to
    // the update starts it and returns -1, after which OkClicked disconnects and leaves the dialog
    // open.
    if (connection.serverVersion != clientVersion) {
        const bool update = AskOkCancel(
            QStringLiteral("客户端的程序和服务器版本不一致，是否自动升级？程序服务器版本：") + versionText(connection.serverVersion)
                + QStringLiteral("客户端程序版本：") + versionText(clientVersion) + QStringLiteral("。您必须升级。"),
            QuestionIcon::Information);
        if (!update)
            throw Exception(QStringLiteral("客户端和程序服务器版本不一致"));
        programUpdate();
        return -1;
    }

    // Only a database exactly one version behind can be upgraded from here. With u at 12, a db of
    // 13 is refused as too new, 12 passes, 11 is offered the upgrade and 10 is refused as too old.
    const int db = connection.databaseVersion;
    const int u = connection.catalogueVersion;
    if (db > u)
        throw Exception(QStringLiteral("对不起，您当前使用的数据库版本高于当前的程序。请使用最新的程序"));
    if (u > db + 1)
        throw Exception(QStringLiteral("对不起，您当前使用的数据库版本太旧。不能直接升级"));
    if (u == db + 1) {
        if (!AskOkCancel(QStringLiteral("系统发现您现在使用的数据库版本比较旧，是否升级？"), QuestionIcon::Warning))
            return -1;
        const TCustomQovFormClass *maintenance = FindQovForm(284);
        if (!maintenance)
            throw Exception(ModuleNotAvailableText(284));
        // On success the login goes on from here without comparing the versions again; a false
        // result ends it with an exception.
        if (!maintenance->Execute({QStringLiteral("UpdateMode=1")}))
            throw Exception(QStringLiteral("由于您数据库没有升级，不能正常登录"));
    }

    loadSessionValues(UserId, Password);
    return 1;
}

void TPasswordDlg::loadSessionValues(int UserId, const QString &Password)
{
    // The server has checked the password; the stored one is never read.
    const Variant row = GETVALUE(QStringLiteral("USERS"),
                                 QStringLiteral("CORPNO;NBR;USERID;RIGHTNO;ISFIRED;DEPTID;LAST_DATE;DAY_REGCOUNT;REGCOUNT"),
                                 QStringLiteral("USERID"), {Variant(UserId)});
    // The indexes follow the order of the field names in the request above, so a name inserted in
    // the middle shifts those after it.
    const int corpNo = loginElement(row, 0).toInt();
    const QString userName = loginElement(row, 1).toString();
    const int userId = loginElement(row, 2).toInt();
    const int rightNo = loginElement(row, 3).toInt();
    // Tested before the session is changed, so a user who has left does not replace the values in
    // it.
    if (loginElement(row, 4).toString().trimmed() == QStringLiteral("是"))
        throw Exception(QStringLiteral("这个操作员已经离职"));
    const Variant lastDate = loginElement(row, 6);
    const int dayCount = loginElement(row, 7).toInt();
    const int count = loginElement(row, 8).toInt();
    // A user who never logged on has no last login, whatever the column holds.
    const double last = lastDate.isNullOrEmpty() || count == 0 ? 0.0 : lastDate.toDateValue();
    // The server's clock serves both for the same-day test and for the LAST_DATE written at the
    // end, so a wrong clock on the client does not affect the counts.
    const double now = GET_SERVER_TIME();
    // Compares calendar days, not elapsed time: 23:50 and 00:10 the next morning are different
    // days. A last login of 0.0 stands for none and never counts as today.
    const bool sameDay = last != 0.0 && DateTimeValue::toDate(last) == DateTimeValue::toDate(now);

    // RIGHTNO lets a user work with the rights of another: 7 selects the rights of user 7 if such
    // a user exists. With 0 or an unknown number the user's own rights apply.
    int rightsUser = userId;
    if (rightNo != 0 && GETVALUE_IS(QStringLiteral("USERS"), QStringLiteral("USERID"), {Variant(rightNo)}))
        rightsUser = rightNo;

    UpdateSession([&](SessionValues &s) {
        s.PUB_UserId = userId;
        s.PUB_CORPNO = corpNo;
        s.PUB_UserName = userName;
        s.PUB_LastLoginTime = last;
        // Holds the count before this login; one left from an earlier day starts again at 0.
        s.PUB_DayLoginCount = sameDay ? dayCount : 0;
        s.PUB_LoginCount = count;
        // OkClicked reads this after a successful login to decide whether a password must be set
        // first.
        s.PUB_HasPassword = !Password.isEmpty();
        s.PUB_RightsUserId = rightsUser;
    });

    LoadUserRights(rightsUser);

    const Variant corp = GETVALUE(QStringLiteral("CORP"),
                                  QStringLiteral("PRICE_TYPE;JJFS;FKC;DESCRIPTION;PriceDisplayFormat;QuantityDisplayFormat;AmountDisplayFormat"),
                                  QStringLiteral("CORPNO"), {Variant(corpNo)});
    // Asked only after LoadUserRights has run, because the answer depends on the rights of the
    // user logging in.
    const bool allStores = HasModuleRight(-1, 6);
    UpdateSession([&](SessionValues &s) {
        s.PUB_PriceType = static_cast<uint8_t>(loginElement(corp, 0).toInt());
        s.PUB_CostMethod = loginElement(corp, 1).toString();
        s.PUB_AllowNegativeStock = loginElement(corp, 2).toInt() == 1;
        s.PUB_CorpName = loginElement(corp, 3).toString();
        s.SetDisplayFormats(loginElement(corp, 4).toString(), loginElement(corp, 5).toString(),
                            loginElement(corp, 6).toString());
        s.PUB_UseAllStores = allStores;
    });

    const SessionValues s = Session();
    SET_CLIENT_STATUS(100, QStringLiteral("名称"), s.PUB_UserName + u'[' + QString::number(s.PUB_UserId) + u']');
    SET_CLIENT_STATUS(60, QStringLiteral("登录公司"), s.PUB_CorpName);

    // The row with CORPNO 0 is the one TFrmPCSet writes. Its KCBJ field carries the switches as a
    // single number, which SetSwitches takes over.
    const Variant xtcs = GETVALUE(QStringLiteral("XTCS"), QStringLiteral("KCBJ;BARCODETYPE;FHYDZFS;FHYTYZK;HYDZFS"),
                                  QStringLiteral("CORPNO"), {Variant(0)});
    // An empty or non-numeric stored text gives 0.
    const int mainOptions = GetRegValue(FormParamKey(-1), loginSection()).trimmed().toInt();
    UpdateSession([&](SessionValues &v) {
        v.SetSwitches(loginElement(xtcs, 0).toInt64());
        v.SetBarcodeType(loginElement(xtcs, 1).toString());
        v.PUB_BatchFrom = loginElement(xtcs, 2).toInt();
        v.PUB_BatchTo = loginElement(xtcs, 3).toInt();
        v.PUB_BatchReverse = loginElement(xtcs, 4).toInt();
        v.SetMainOptions(mainOptions);
    });

    // Written last, so a login that throws on the way here is not counted. A day count of 2 from
    // today becomes 3, one from yesterday becomes 1, and the total grows by one in both cases.
    WRITEVALUE(QStringLiteral("USERS"), QStringLiteral("LAST_DATE;DAY_REGCOUNT;REGCOUNT"), QStringLiteral("USERID"),
               {Variant(UserId)},
               {Variant::fromDate(now), Variant(s.PUB_DayLoginCount + 1), Variant(s.PUB_LoginCount + 1)}, 1);
}

void TPasswordDlg::OkClicked()
{
    // Stays false on the paths that must not let the user in, so those reach the DisconnectServer
    // at the end and the dialog remains open for another attempt.
    bool closing = false;
    try {
        bool ok = false;
        const int userId = m_user->text().trimmed().toInt(&ok);
        if (!ok)
            throw Exception(QStringLiteral("对不起，您输入的帐号不正确。"));
        const int result = Login(userId, m_password->text());
        if (result == -3) {
            // Only a result of -3 uses up a try. Starting from 3, the first two failures report 2
            // and 1 left, and the third rejects the dialog. A success of another kind in between
            // does not restore the count.
            --m_triesLeft;
            if (m_triesLeft > 0) {
                ShowMessage(QStringLiteral("操作员或密码错误!还能再试") + QString::number(m_triesLeft) + QStringLiteral("次"));
            } else {
                ShowMessage(QStringLiteral("您输入的密码错了3次，系统将会退出"));
                DisconnectServer();
                reject();
                return;
            }
        } else if (result == 1) {
            // A user without a password gets in only when module 73 reports success; if that
            // module is not there or returns false, the finished login is dropped again.
            if (!Session().PUB_HasPassword) {
                ShowMessage(QStringLiteral("您现在的帐号没有设置密码。这样会有很大的危险性，请设置密码。"));
                const TCustomQovFormClass *change = FindQovForm(73);
                if (!change)
                    ShowMessage(ModuleNotAvailableText(73));
                else
                    closing = change->Execute({QStringLiteral("UserId=") + QString::number(userId)});
            } else {
                closing = true;
            }
        }
    } catch (const Exception &e) {
        ShowApplicationException(e);
    } catch (const std::exception &e) {
        ShowApplicationException(e);
    }
    if (closing) {
        accept();
        return;
    }
    DisconnectServer();
}

bool ShowLoginDialog()
{
    // The application title of the login stays unset: Qt would append it to
    // every window title of the program.
    TPasswordDlg dlg;
    // Accepted means the connection is still open and the session is filled, which is what
    // TMAINFORM::ShowAfterLogin relies on.
    return dlg.exec() == QDialog::Accepted;
}

} // namespace quendix
