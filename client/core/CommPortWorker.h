#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>

#include <memory>

namespace quendix {

// The serial port as it lives in the port thread of a TComm32: it reads
// whatever arrives and writes the queued blocks in order, and never calls
// its owner except through its signals.
class CommPortWorker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommPortWorker)

public:
    struct Settings {
        QString device;
        qint32 baudRate = 2400;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };

    // Biggest block handed to the owner at once.
    static constexpr qint64 ReadBlockSize = 2048;

    CommPortWorker();
    ~CommPortWorker() override;

    // Run in the port thread. "" when the port is open, else the reason.
    QString open(const Settings &settings);
    void close();
    // Queues Block for writing.
    void write(const QByteArray &Block);
    // Writes Block and waits until it has left; false on a failure.
    bool writeNow(const QByteArray &Block);

Q_SIGNALS:
    void dataReceived(const QByteArray &Block);
    void hangup();

private:
    void readAvailable();
    void failed(QSerialPort::SerialPortError error);

    std::unique_ptr<QSerialPort> m_port;
    bool m_failed = false;
};

} // namespace quendix
