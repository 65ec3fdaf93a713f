/*
 * Runs one serial port through its life: open() builds and configures it, readAvailable() passes
 * on what arrives, and close() or failed() ends it. Each open() starts with a fresh port object
 * and a cleared failure flag. Errors reported by the port reach failed(), which shuts the port and
 * emits hangup() at most once until the next open(). After that m_port may still be set but
 * closed, so the write methods test isOpen() as well as the pointer.
 */
#include "client/core/CommPortWorker.h"

#include <QLoggingCategory>

namespace quendix {

namespace {

Q_LOGGING_CATEGORY(lcComm, "quendix.comm")

constexpr int kWriteWaitMs = 10000;

} // namespace

CommPortWorker::CommPortWorker() = default;

CommPortWorker::~CommPortWorker() = default;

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
    return QString();
}

void CommPortWorker::close()
{
    if (!m_port)
        return;
    // Cut the signals first, so that nothing the port emits while closing comes back as data or a
    // hangup.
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
    // One wait may cover only part of the block, so it repeats until nothing is queued; the time
    // limit applies to each wait, not to the whole block.
    while (m_port->bytesToWrite() > 0) {
        if (!m_port->waitForBytesWritten(kWriteWaitMs))
            return false;
    }
    return true;
}

void CommPortWorker::readAvailable()
{
    // m_port is tested on every round because a slot run directly by dataReceived may call
    // close(), which resets it.
    while (m_port && m_port->bytesAvailable() > 0) {
        const QByteArray block = m_port->read(ReadBlockSize);
        if (block.isEmpty())
            break;
        Q_EMIT dataReceived(block);
    }
}

void CommPortWorker::failed(QSerialPort::SerialPortError error)
{
    // A timed-out wait in writeNow() is reported as TimeoutError; it only makes that call return
    // false and leaves the port open.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || m_failed)
        return;
    m_failed = true;
    qCWarning(lcComm) << "serial port failed:" << (m_port ? m_port->errorString() : QString());
    // The port is of no further use; the owner decides whether to open it again.
    if (m_port) {
        // The port is closed but not destroyed, since this may be running inside a signal that the
        // port itself is emitting.
        m_port->disconnect(this);
        if (m_port->isOpen())
            m_port->close();
    }
    Q_EMIT hangup();
}

} // namespace quendix
