#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QThread;

namespace quendix {

class CommPortWorker;

// A serial port for devices such as the customer display and the cash
// drawer. The port lives in a thread of its own that reads what arrives and
// writes queued blocks, so the user interface never waits for the device;
// its events reach the owner as signals on the owner's thread.
class TComm32 final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TComm32)

public:
    enum TParity { pNone, pOdd, pEven, pMark, pSpace };
    enum TStopBits { sb1_0, sb1_5, sb2_0 };

    explicit TComm32(QObject *parent = nullptr);
    // Closes the port and ends its thread.
    ~TComm32() override;

    // Send through the port thread without waiting (the mode the system uses);
    // off, SendData waits until the bytes have left.
    bool ISTHREAD = false;
    quint32 BaudRate = 2400;
    quint8 ByteSize = 8;
    TParity Parity = pNone;
    TStopBits StopBits = sb1_0;
    // A device path ("/dev/ttyUSB0"), a name under /dev ("ttyS0"), or "COMn"
    // for /dev/ttyS(n-1).
    QString CommPort = QStringLiteral("COM1");
    // Kept for settings that name it; nothing is logged there.
    QString CommsLogFileName;

    // Opens CommPort with the line settings and starts the port thread.
    // Throws ECommsError: "Already have a comm file open", "Error opening com
    // port", "File handle is not a comm handle. ".
    bool OpenPort();
    // Ends the port thread and closes the port; nothing when it is not open.
    // Bytes still queued are dropped.
    void ClosePort();
    bool IsOpen() const { return m_thread != nullptr; }

    // Queues (ISTHREAD) or writes Count bytes of Buffer; false when the port
    // is not open or the bytes could not be queued or written. 0 bytes write
    // nothing.
    bool SendData(const char *Buffer, quint16 Count);
    bool SendData(const QByteArray &Data);

    // The device path CommPort stands for.
    static QString DevicePath(const QString &Port);

Q_SIGNALS:
    // Bytes that arrived, in order, in blocks of at most 2,048 bytes; a line
    // error (framing, overrun, parity) arrives here too, as a text such as
    // "Comm Event: CE_FRAME, EvtMask = 128".
    void OnReceiveData(const QByteArray &Buffer);
    // Reading or writing failed; the port is of no further use until it is
    // closed and opened again.
    void OnRequestHangup(TComm32 *Sender);

private:
    QThread *m_thread = nullptr;
    CommPortWorker *m_worker = nullptr;
};

} // namespace quendix
