#include "client/widgets/CommPortWorker.h"

#include <QLoggingCategory>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace quendix {

namespace {

Q_LOGGING_CATEGORY(lcComm, "quendix.comm")

constexpr int kWriteWaitMs = 10000;

int kernelCounters(int Fd, CommPortWorker::LineErrorCounters &Counters)
{
    serial_icounter_struct counts {};
    // The serial port reads errno for the text of its own failures, even
    // after calls that set none: leave it as it was.
    const int savedErrno = errno;
    int result = 0;
    do {
        result = ::ioctl(Fd, TIOCGICOUNT, &counts);
    } while (result != 0 && errno == EINTR);
    const int error = result != 0 ? errno : 0;
    errno = savedErrno;
    if (error != 0)
        return error;
    Counters = {counts.frame, counts.overrun, counts.parity, counts.brk};
    return 0;
}

} // namespace

CommPortWorker::CommPortWorker() = default;

CommPortWorker::~CommPortWorker() = default;

quint32 CommPortWorker::LineErrorsBetween(const LineErrorCounters &Before, const LineErrorCounters &After)
{
    // The counters only count up (and wrap): any change is new errors.
    quint32 errors = 0;
    if (After.frame != Before.frame)
        errors |= CE_FRAME;
    if (After.overrun != Before.overrun)
        errors |= CE_OVERRUN;
    if (After.parity != Before.parity)
        errors |= CE_RXPARITY;
    if (After.brk != Before.brk)
        errors |= CE_BREAK;
    return errors;
}

QByteArray CommPortWorker::CommEventText(quint32 Errors, quint32 EvtMask)
{
    QByteArray names;
    const auto name = [&](quint32 bit, const char *text) {
        if (!(Errors & bit))
            return;
        if (!names.isEmpty())
            names += " and ";
        names += text;
    };
    name(CE_FRAME, "CE_FRAME");
    name(CE_OVERRUN, "CE_OVERRUN");
    name(CE_RXPARITY, "CE_RXPARITY");
    if (names.isEmpty())
        names = Errors != 0 ? QByteArrayLiteral("EV_ERR Unknown EvtMask") : QByteArrayLiteral("NULL Error");
    return "Comm Event: " + names + ", EvtMask = " + QByteArray::number(EvtMask);
}

QString CommPortWorker::open(const Settings &settings)
{
    m_failed = false;
    m_port = std::make_unique<QSerialPort>();
    m_port->setPortName(settings.device);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QString reason = m_port->errorString();
        m_port.reset();
        return reason;
    }
    if (!m_port->setBaudRate(settings.baudRate) || !m_port->setDataBits(settings.dataBits)
        || !m_port->setParity(settings.parity) || !m_port->setStopBits(settings.stopBits)
        || !m_port->setFlowControl(QSerialPort::NoFlowControl)) {
        const QString reason = m_port->errorString();
        m_port->close();
        m_port.reset();
        return reason;
    }
    // Whatever was waiting before we opened belongs to nobody.
    m_port->clear(QSerialPort::Input);
    connect(m_port.get(), &QSerialPort::readyRead, this, &CommPortWorker::readAvailable);
    connect(m_port.get(), &QSerialPort::errorOccurred, this, &CommPortWorker::failed);
    m_readCounters = settings.readCounters ? settings.readCounters : CounterReader(kernelCounters);
    startLineErrorPolling();
    return QString();
}

void CommPortWorker::close()
{
    m_pollTimer.reset();
    if (!m_port)
        return;
    m_port->disconnect(this);
    if (m_port->isOpen()) {
        m_port->clear(QSerialPort::AllDirections);
        m_port->close();
    }
    m_port.reset();
}

void CommPortWorker::write(const QByteArray &Block)
{
    if (!m_port || !m_port->isOpen() || Block.isEmpty())
        return;
    if (m_port->write(Block) != Block.size())
        failed(QSerialPort::WriteError);
}

bool CommPortWorker::writeNow(const QByteArray &Block)
{
    if (!m_port || !m_port->isOpen())
        return false;
    if (Block.isEmpty())
        return true;
    if (m_port->write(Block) != Block.size())
        return false;
    while (m_port->bytesToWrite() > 0) {
        if (!m_port->waitForBytesWritten(kWriteWaitMs))
            return false;
    }
    return true;
}

void CommPortWorker::readAvailable()
{
    // Errors that came with these bytes are reported before them.
    pollLineErrors();
    while (m_port && m_port->bytesAvailable() > 0) {
        const QByteArray block = m_port->read(ReadBlockSize);
        if (block.isEmpty())
            break;
        Q_EMIT dataReceived(block);
    }
}

void CommPortWorker::failed(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || m_failed)
        return;
    m_failed = true;
    m_pollTimer.reset();
    qCWarning(lcComm) << "serial port failed:" << (m_port ? m_port->errorString() : QString());
    // The port is of no further use; the owner decides whether to open it again.
    if (m_port) {
        m_port->disconnect(this);
        if (m_port->isOpen())
            m_port->close();
    }
    Q_EMIT hangup();
}

// Qt's serial port no longer reports parity and framing errors, so the
// kernel's error counters are read instead.
void CommPortWorker::startLineErrorPolling()
{
    const int error = m_readCounters(static_cast<int>(m_port->handle()), m_counters);
    if (error != 0) {
        stopLineErrorPolling(error);
        return;
    }
    m_pollTimer = std::make_unique<QTimer>();
    m_pollTimer->setInterval(LineErrorPollMs);
    connect(m_pollTimer.get(), &QTimer::timeout, this, &CommPortWorker::pollLineErrors);
    m_pollTimer->start();
}

void CommPortWorker::pollLineErrors()
{
    if (!m_pollTimer || !m_pollTimer->isActive() || !m_port || !m_port->isOpen())
        return;
    LineErrorCounters now;
    const int error = m_readCounters(static_cast<int>(m_port->handle()), now);
    if (error != 0) {
        stopLineErrorPolling(error);
        return;
    }
    const quint32 errors = LineErrorsBetween(m_counters, now);
    m_counters = now;
    if (errors != 0)
        Q_EMIT dataReceived(CommEventText(errors));
}

// Without the counters the port still reads and writes; it only cannot
// report line errors, which is never a reason to hang up.
void CommPortWorker::stopLineErrorPolling(int error)
{
    // Stopped, not deleted: this may run inside the timer's own signal.
    if (m_pollTimer)
        m_pollTimer->stop();
    // Pseudo-terminals and some adapters keep no counters.
    if (error != ENOTTY && error != EINVAL)
        qCWarning(lcComm) << "line error counters unreadable:" << std::strerror(error);
}

} // namespace quendix
