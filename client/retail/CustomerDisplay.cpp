#include "client/retail/CustomerDisplay.h"

#include "client/core/SessionValues.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TComm32.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace quendix {

namespace {

const QString kInitFailed = QStringLiteral("顾客显示屏初始化失败。详细错误信息：");
const QString kSendFailed = QStringLiteral("顾客显示屏命令发送失败");
const QString kOneMonitor = QStringLiteral("您当前机器只发现一个监视器，不能支持多显示器模式的顾客显示屏");

const char16_t *const kVariables[] = {u"单价", u"应收金额", u"实收金额", u"找零金额", u"购买件数"};

} // namespace

TTwoCDTFrm::TTwoCDTFrm(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TTwoCDTFrm"));
    setProperty("Tag", 289);
    auto *grid = new QGridLayout(this);
    QFont big = font();
    big.setPointSize(28);
    big.setBold(true);
    int row = 0;
    for (const char16_t *name : kVariables) {
        auto *caption = new QLabel(QString::fromUtf16(name) + u'：', this);
        auto *value = new QLabel(QStringLiteral("0.00"), this);
        value->setObjectName(QString::fromUtf16(name));
        caption->setFont(big);
        value->setFont(big);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
        m_values.append({QString::fromUtf16(name), value});
        ++row;
    }
}

TTwoCDTFrm::~TTwoCDTFrm() = default;

void TTwoCDTFrm::SetVariable(const QString &Name, Decimal Value)
{
    for (const auto &[name, label] : m_values)
        if (name == Name)
            label->setText(Value.toString(2));
}

Decimal TTwoCDTFrm::Variable(const QString &Name) const
{
    for (const auto &[name, label] : m_values)
        if (name == Name)
            return Decimal::fromString(label->text()).value_or(Decimal());
    return {};
}

CustomerDisplay::ScreenList CustomerDisplay::SystemScreens()
{
    return [] {
        QList<QRect> out;
        for (const QScreen *s : QGuiApplication::screens())
            out.append(s->geometry());
        return out;
    };
}

CustomerDisplay::CustomerDisplay(QWidget *Owner, ScreenList Screens)
    : QObject(Owner)
    , m_owner(Owner)
    , m_screens(Screens ? std::move(Screens) : SystemScreens())
{
}

CustomerDisplay::~CustomerDisplay()
{
    if (m_port)
        m_port->ClosePort();
    delete m_window;
}

bool CustomerDisplay::Init()
{
    m_ready = false;
    const int dlfs = Session().PUB_Dlfs;
    m_type = GetRegValue(PosSettings::DisplayType, dlfs).trimmed().toInt();
    const QString port = GetRegValue(PosSettings::DisplayPort, dlfs).trimmed();
    try {
        if (m_type == 0)
            return false;
        if (m_type == 3)
            initSecondMonitor();
        else
            initSerial(port);
    } catch (const Exception &e) {
        m_port.reset();
        ShowError(kInitFailed + e.message());
        return false;
    }
    return m_ready;
}

void CustomerDisplay::initSerial(const QString &Port)
{
    if (Port.isEmpty() || Port == PosSettings::NoPort)
        return;
    const QString device = PosDevicePath(Port);
    if (device.isEmpty())
        throw Exception(QStringLiteral("Error opening com port"));
    m_port = std::make_unique<TComm32>();
    m_port->CommPort = device;
    m_port->BaudRate = static_cast<quint32>(DisplayBaudRate(m_type));
    m_port->ByteSize = 8;
    // A pseudo-terminal (a virtual line) carries no parity bit and refuses one.
    m_port->Parity = device.startsWith(QStringLiteral("/dev/pts/")) ? TComm32::pNone : TComm32::pEven;
    m_port->StopBits = TComm32::sb1_0;
    m_port->ISTHREAD = true;
    m_port->OpenPort();
    if (!m_port->SendData(DisplayInitCommand()))
        throw Exception(kSendFailed);
    m_ready = true;
}

void CustomerDisplay::initSecondMonitor()
{
    const QList<QRect> screens = m_screens();
    if (screens.size() < 2)
        throw Exception(kOneMonitor);
    m_window = new TTwoCDTFrm(m_owner);
    // The second screen wherever it stands, not beside the first.
    m_window->setGeometry(screens.at(1));
    m_window->show();
    m_ready = true;
}

void CustomerDisplay::Show(DisplayKind Kind, Decimal Amount, const DisplayFigures &Figures)
{
    if (!m_ready)
        return;
    if (m_type == 3) {
        if (!m_window || m_screens().size() < 2)
            return;
        if (Kind == DisplayKind::Price)
            m_window->SetVariable(QStringLiteral("单价"), Amount);
        if (Kind == DisplayKind::Tendered)
            m_window->SetVariable(QStringLiteral("实收金额"), Amount);
        m_window->SetVariable(QStringLiteral("应收金额"), Figures.due);
        m_window->SetVariable(QStringLiteral("找零金额"), Figures.change);
        m_window->SetVariable(QStringLiteral("购买件数"), Figures.pieces);
        return;
    }
    if (!m_port)
        return;
    const QList<QByteArray> commands = DisplayCommands(m_type, Kind, Amount);
    for (int i = 0; i < commands.size(); ++i)
        if (!m_port->SendData(commands.at(i)) && i == 0)
            ShowError(kSendFailed);
}

} // namespace quendix
