/*
 * Drives the customer display through one of two paths chosen by the type setting: commands sent
 * over a serial port, or a layout window on the second screen. Init must run first; it opens the
 * path and sets m_ready as its last step, and Show does nothing until then. An Exception during
 * setup is caught, the half-built port or window is discarded and the message is shown. Show then
 * sends commands at once on the serial path, but only sets variables and queues a refresh for the
 * window.
 */
#include "client/retail/CustomerDisplay.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/reports/PrintFormats.h"
#include "client/retail/TTwoCDTFrm.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TComm32.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace quendix {

namespace {

const QString kInitFailed = QStringLiteral("顾客显示屏初始化失败。详细错误信息：");
const QString kSendFailed = QStringLiteral("顾客显示屏命令发送失败");
const QString kOneMonitor = QStringLiteral("您当前机器只发现一个监视器，不能支持多显示器模式的顾客显示屏");

} // namespace

CustomerDisplay::ScreenList CustomerDisplay::SystemScreens()
{
    // The list is read anew at each call, so Show notices a monitor that was removed after Init.
    return [] {
        QList<QRect> out;
        for (const QScreen *s : QGuiApplication::screens())
            out.append(s->geometry());
        return out;
    };
}

// An empty Screens function falls back to the system's screens; passing one lets a caller supply
// its own geometries.
CustomerDisplay::CustomerDisplay(QWidget *Owner, ScreenList Screens, std::vector<ReportDataSet> DataSets)
    : QObject(Owner)
    , m_owner(Owner)
    , m_screens(Screens ? std::move(Screens) : SystemScreens())
    , m_dataSets(std::move(DataSets))
{
}

CustomerDisplay::~CustomerDisplay()
{
    // m_window is a QPointer and turns null if the window was already destroyed elsewhere, which
    // makes the delete harmless.
    if (m_port)
        m_port->ClosePort();
    delete m_window;
}

bool CustomerDisplay::Init()
{
    // Cleared first so that a failed or skipped setup leaves Show inactive.
    m_ready = false;
    const int dlfs = Session().PUB_Dlfs;
    // Text that is not a number converts to 0, which counts as no display.
    m_type = GetRegValue(PosSettings::DisplayType, dlfs).trimmed().toInt();
    const QString port = GetRegValue(PosSettings::DisplayPort, dlfs).trimmed();
    try {
        if (m_type == 0)
            return false;
        // The port setting has two uses: for type 3 it holds the name of a print layout, for other
        // nonzero types a serial port.
        if (m_type == 3)
            initSecondMonitor(port);
        else
            initSerial(port);
    } catch (const Exception &e) {
        m_port.reset();
        delete m_window;
        ShowError(kInitFailed + e.message());
        return false;
    }
    return m_ready;
}

void CustomerDisplay::initSerial(const QString &Port)
{
    // No port chosen is not an error: m_ready stays false and Init returns false without a
    // message.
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
    // The port counts as ready only once the initial command went out. A failure throws to Init,
    // which drops the port.
    if (!m_port->SendData(DisplayInitCommand()))
        throw Exception(kSendFailed);
    m_ready = true;
}

// Needs two screens. A layout name that does not exist is replaced, with a notice, by one the
// query finds for this dlfs value and print id.
void CustomerDisplay::initSecondMonitor(const QString &Layout)
{
    const QList<QRect> screens = m_screens();
    if (screens.size() < 2)
        throw Exception(kOneMonitor);
    const int dlfs = Session().PUB_Dlfs;
    QString name = Layout;
    if (!PrintFormatExists(TTwoCDTFrm::PrintId, true, name)) {
        const QString first =
            GETVALUE(QStringLiteral("master.QUENDIX_PRINT"), QStringLiteral("Print_Name"),
                     QStringLiteral("Print_Type;Print_Id"), {Variant(dlfs), Variant(TTwoCDTFrm::PrintId)}, true)
                .toString();
        // Without any layout there is nothing to switch to: the name stays,
        // and the first layout designed is saved under it.
        if (!first.isEmpty()) {
            ShowMessage(QStringLiteral("零售设置中客显接口\"") + name + QStringLiteral("\"选择非法，系统已经切换到\"")
                        + first + QStringLiteral("\"格式上"));
            name = first;
        }
    }
    QByteArray data;
    ReadPrintData(TTwoCDTFrm::PrintId, true, name, data);
    m_window = new TTwoCDTFrm(m_dataSets, m_owner);
    m_window->LoadLayout(name, data);
    // The second screen wherever it stands, not beside the first. A window
    // starts on its owner's screen and a window manager places it there
    // whatever its geometry says: it is put on the screen itself first, and
    // fills it.
    const QRect target = screens.at(1);
    // Stays null when the geometry matches no real screen, as can happen with a supplied screen
    // list. The window is then shown at that geometry without going full screen.
    QScreen *screen = nullptr;
    for (QScreen *s : QGuiApplication::screens())
        if (s->geometry() == target)
            screen = s;
    if (screen)
        m_window->setScreen(screen);
    m_window->setGeometry(target);
    m_window->Refresh();
    if (screen)
        m_window->showFullScreen();
    else
        m_window->show();
    m_ready = true;
}

void CustomerDisplay::Show(DisplayKind Kind, Decimal Amount, const DisplayFigures &Figures)
{
    if (!m_ready)
        return;
    if (m_type == 3) {
        // The screens are counted again here, so updates stop quietly while only one is present.
        if (!m_window || m_screens().size() < 2)
            return;
        // The unit price and the tendered amount are set only by their own kind of call; the three
        // figures below are set on every update that gets this far.
        if (Kind == DisplayKind::Price)
            m_window->SetVariable(QStringLiteral("单价"), Amount);
        if (Kind == DisplayKind::Tendered)
            m_window->SetVariable(QStringLiteral("实收金额"), Amount);
        m_window->SetVariable(QStringLiteral("应收金额"), Figures.due);
        m_window->SetVariable(QStringLiteral("找零金额"), Figures.change);
        m_window->SetVariable(QStringLiteral("购买件数"), Figures.pieces);
        // The layout is prepared again once the cashier's step is done: a
        // scan is not held up by it, and quick scans share one refresh.
        if (!m_refreshPending) {
            m_refreshPending = true;
            // The window is the timer's context object, so destroying it cancels the callback. The
            // destructor deletes the window, and the captured this is therefore not used after the
            // display is gone.
            QTimer::singleShot(0, m_window, [this] {
                m_refreshPending = false;
                if (m_window)
                    m_window->Refresh();
            });
        }
        return;
    }
    if (!m_port)
        return;
    const QList<QByteArray> commands = DisplayCommands(m_type, Kind, Amount);
    // Later commands are still sent when one fails, but only a failure of the first is reported,
    // so one call shows at most one message.
    for (int i = 0; i < commands.size(); ++i)
        if (!m_port->SendData(commands.at(i)) && i == 0)
            ShowError(kSendFailed);
}

} // namespace quendix
