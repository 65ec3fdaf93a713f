#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>

#include <functional>
#include <memory>

class QTimer;

namespace quendix {

// The serial port as it lives in the port thread of a TComm32: it reads
// whatever arrives and writes the queued blocks in order, and never calls
// its owner except through its signals.
class CommPortWorker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommPortWorker)

public:
    // Line-error bits of a port's error state and the event that reports
    // them; the names are the ones the line-error text shows.
    static constexpr quint32 CE_OVERRUN = 0x0002;
    static constexpr quint32 CE_RXPARITY = 0x0004;
    static constexpr quint32 CE_FRAME = 0x0008;
    static constexpr quint32 CE_BREAK = 0x0010;
    static constexpr quint32 EV_ERR = 0x0080;

    // The kernel's running counts of line errors on a port.
    struct LineErrorCounters {
        int frame = 0;
        int overrun = 0;
        int parity = 0;
        int brk = 0;
    };
    // Reads the counters of the open port Fd; 0, or the errno of the failure.
    using CounterReader = std::function<int(int Fd, LineErrorCounters &Counters)>;

    struct Settings {
        QString device;
        qint32 baudRate = 2400;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
        // Empty: the kernel's counters (TIOCGICOUNT).
        CounterReader readCounters;
    };

    // Biggest block handed to the owner at once.
    static constexpr qint64 ReadBlockSize = 2048;
    // How often the line-error counters are read when nothing arrives.
    static constexpr int LineErrorPollMs = 250;

    CommPortWorker();
    ~CommPortWorker() override;

    // The error bits of the counters that changed from Before to After.
    static quint32 LineErrorsBetween(const LineErrorCounters &Before, const LineErrorCounters &After);
    // The text a line-error event hands the owner as received data:
    // "Comm Event: CE_FRAME and CE_OVERRUN, EvtMask = 128".
    static QByteArray CommEventText(quint32 Errors, quint32 EvtMask = EV_ERR);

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
    void startLineErrorPolling();
    void pollLineErrors();
    void stopLineErrorPolling(int error);

    std::unique_ptr<QSerialPort> m_port;
    bool m_failed = false;
    CounterReader m_readCounters;
    LineErrorCounters m_counters;
    std::unique_ptr<QTimer> m_pollTimer;
};

} // namespace quendix
