/*
 * Asks which data to clear, has the server clear it and shows the server's progress messages while
 * it works. The constructor enables the choices that the company number allows. The confirm button
 * leads to okClicked, which checks the connection, asks once more and hands the choice to
 * runClearing. That method swaps in its own transport hook for the one CLEAR_DATA request and puts
 * the old hooks back afterwards.
 */
#include "client/masterdata/TemptyBox.h"

#include "client/core/ClientTransport.h"
#include "client/core/ServerRequests.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/WaitingProgress.h"
#include "foundation/Exception.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quendix {

namespace {

// The transport's hooks for the time of one request, put back afterwards.
class ScopedHooks final
{
public:
    // The current hooks are copied into m_saved before the body replaces them; in the other order
    // the old ones would be lost.
    explicit ScopedHooks(TransportHooks Hooks)
        : m_saved(CurrentTransport().hooks())
    {
        CurrentTransport().setHooks(std::move(Hooks));
    }
    // Runs when the request throws as well, so a hook that refers to a finished request's local
    // objects does not stay installed.
    ~ScopedHooks() { CurrentTransport().setHooks(std::move(m_saved)); }
    Q_DISABLE_COPY_MOVE(ScopedHooks)

private:
    TransportHooks m_saved;
};

} // namespace

// Company 0 leaves all three choices open and starts on m_all. With another number, say 3,
// m_company is checked and the other two are disabled.
TemptyBox::TemptyBox(const TCustomQovFormClass &FormClass, int Company, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_all(new QRadioButton(QStringLiteral("所有业务数据"), this))
    , m_everything(new QRadioButton(QStringLiteral("所有数据（包括基础数据）"), this))
    , m_company(new QRadioButton(QStringLiteral("当前登录公司数据"), this))
{
    setObjectName(QStringLiteral("TemptyBox"));
    setWindowTitle(QStringLiteral("清除当前数据"));
    m_all->setObjectName(QStringLiteral("RadioButton1"));
    m_everything->setObjectName(QStringLiteral("RadioButton2"));
    m_company->setObjectName(QStringLiteral("RadioButton3"));
    auto *ok = new QPushButton(QStringLiteral("确认(&R)"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    auto *cancel = new QPushButton(QStringLiteral("忽略(&L)"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));

    // A branch empties only its own data.
    const bool branch = Company != 0;
    m_all->setEnabled(!branch);
    m_everything->setEnabled(!branch);
    (branch ? m_company : m_all)->setChecked(true);

    auto *layout = new QVBoxLayout(this);
    for (QRadioButton *r : {m_all, m_everything, m_company})
        layout->addWidget(r);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &TemptyBox::okClicked);
    connect(cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

TemptyBox::~TemptyBox() = default;

// An error or a declined question leaves the window open with the choice intact; the closing
// message and mrOk are reached after the request and the log entry have both succeeded.
void TemptyBox::okClicked()
{
    try {
        // The server refuses other peers too; this spares the user the question.
        if (GetSocketAddress() != QStringLiteral("127.0.0.1"))
            throw Exception(QStringLiteral("对不起，这个清除数据的命令比较危险，所以不能在非服务器以外的计算机上执行。"
                                           "请在服务器上让系统管理员将客户端连接IP改为127.0.0.1即可才可以使用！"));
        if (Prompts().question(QStringLiteral("确认"), QStringLiteral("真的要删除这些数据吗?"),
                               QuestionButtons::OkCancel, PromptAnswer::Ok, QuestionIcon::Question)
            != PromptAnswer::Ok)
            return;
        // The number is the server's choice code: 2 for the login company, 1 for everything
        // including master data, 0 for business data of all companies.
        runClearing(m_company->isChecked() ? 2 : m_everything->isChecked() ? 1 : 0);
        WriteOperationLog(Tag(), QStringLiteral("清除系统数据"));
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return;
    }
    ShowMessage(QStringLiteral("清除数据完毕！"));
    SetModalResult(mrOk);
}

void TemptyBox::runClearing(uint8_t Choice)
{
    WaitingProgress progress(QStringLiteral("清除数据"));
    progress.Show(QStringLiteral("正在清除出入库单头信息，请稍等..."));
    QProgressBar *gauge = progress.Window()->Gauge();
    gauge->setRange(1, 30);
    gauge->setValue(1);
    gauge->show();
    TransportHooks hooks;
    hooks.serverMessage = [this, &progress](const QString &Text) {
        if (!progress.IsOpen())
            return;
        // The gauge is stepped before its value is read, so stepShown reports the position that
        // belongs to the new text.
        StepWaiting(progress.Window(), QString(), 0, true);
        const int position = progress.Window()->Gauge()->value();
        progress.Show(Text);
        Q_EMIT stepShown(Text, position);
    };
    // Declared after progress and so destroyed before it: the hook holds progress by reference and
    // must be gone when that window goes.
    const ScopedHooks scoped(std::move(hooks));
    CLEAR_DATA(Choice);
}

} // namespace quendix
