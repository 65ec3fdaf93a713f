/*
 * Runs a serial port through a worker object that lives in its own thread. OpenPort checks the
 * device, starts the thread and has the worker open the port there; SendData hands bytes across,
 * and ClosePort lets the worker close before the thread ends. The line settings are read only
 * while opening, so a change to them waits for the next OpenPort, whereas ISTHREAD is read on each
 * send. m_thread and m_worker are set together after a successful open and cleared together, so
 * either one tells whether the port is open.
 */
#include "client/widgets/TComm32.h"

#include "client/widgets/CommPortWorker.h"
#include "client/widgets/ECommsError.h"

#include <QFile>
#include <QThread>

#include <sys/stat.h>

namespace quendix {

namespace {

QSerialPort::Parity parityOf(TComm32::TParity p)
{
    switch (p) {
    case TComm32::pNone: return QSerialPort::NoParity;
    case TComm32::pOdd: return QSerialPort::OddParity;
    case TComm32::pEven: return QSerialPort::EvenParity;
    case TComm32::pMark: return QSerialPort::MarkParity;
    case TComm32::pSpace: return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits stopBitsOf(TComm32::TStopBits s)
{
    switch (s) {
    case TComm32::sb1_0: return QSerialPort::OneStop;
    case TComm32::sb1_5: return QSerialPort::OneAndHalfStop;
    case TComm32::sb2_0: return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

} // namespace

TComm32::TComm32(QObject *parent)
    : QObject(parent)
{
}

TComm32::~TComm32()
{
    ClosePort();
}

QString TComm32::DevicePath(const QString &Port)
{
    if (Port.startsWith(u'/'))
        return Port;
    // "COM1" becomes /dev/ttyS0. A bare "COM", "COM0" or "COMX" fails one of these tests and is
    // taken as a name under /dev.
    if (Port.size() > 3 && Port.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int n = Port.mid(3).toInt(&ok);
        if (ok && n >= 1)
            return QStringLiteral("/dev/ttyS") + QString::number(n - 1);
    }
    return QStringLiteral("/dev/") + Port;
}

bool TComm32::OpenPort()
{
    if (m_thread)
        throw ECommsError(QStringLiteral("Already have a comm file open"));

    const QString device = DevicePath(CommPort);
    // Checked before a thread exists, so these failures need no cleanup. stat follows symbolic
    // links, so a link to a character device passes.
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        throw ECommsError(QStringLiteral("Error opening com port"));
    if (!S_ISCHR(st.st_mode))
        throw ECommsError(QStringLiteral("File handle is not a comm handle. "));

    CommPortWorker::Settings settings;
    settings.device = device;
    settings.baudRate = static_cast<qint32>(BaudRate);
    // Clamped so that the cast yields a value QSerialPort knows: 4 becomes 5 and 9 becomes 8.
    settings.dataBits = static_cast<QSerialPort::DataBits>(qBound(5, int(ByteSize), 8));
    settings.parity = parityOf(Parity);
    settings.stopBits = stopBitsOf(StopBits);

    auto *thread = new QThread;
    // The worker has no parent because Qt refuses to move an object with a parent to another
    // thread; it is therefore deleted by hand.
    auto *worker = new CommPortWorker;
    worker->moveToThread(thread);
    connect(worker, &CommPortWorker::dataReceived, this, &TComm32::OnReceiveData, Qt::QueuedConnection);
    connect(worker, &CommPortWorker::hangup, this, [this] { Q_EMIT OnRequestHangup(this); }, Qt::QueuedConnection);
    thread->start(QThread::HighestPriority);

    QString error;
    // Waits until the worker's open has run in the new thread, which is why the lambda may capture
    // locals by reference.
    const bool ran = QMetaObject::invokeMethod(
        worker, [&] { error = worker->open(settings); }, Qt::BlockingQueuedConnection);
    if (!ran || !error.isEmpty()) {
        // The thread must have ended before the worker is deleted from here. The members are still
        // null, so OpenPort can be tried again.
        thread->quit();
        thread->wait();
        delete worker;
        delete thread;
        throw ECommsError(QStringLiteral("Error opening com port"));
    }
    m_thread = thread;
    m_worker = worker;
    return true;
}

void TComm32::ClosePort()
{
    if (!m_thread)
        return;
    CommPortWorker *worker = m_worker;
    // Ends the port in its own thread; the thread's queue (blocks not yet
    // written) is dropped with it.
    QMetaObject::invokeMethod(worker, [worker] { worker->close(); }, Qt::BlockingQueuedConnection);
    // wait returns once the event loop has ended, so no worker code is running when the worker is
    // deleted.
    m_thread->quit();
    m_thread->wait();
    worker->disconnect(this);
    delete worker;
    delete m_thread;
    m_worker = nullptr;
    m_thread = nullptr;
}

bool TComm32::SendData(const char *Buffer, quint16 Count)
{
    // Copies the bytes, so the caller may reuse Buffer at once even when the block is only queued.
    return SendData(QByteArray(Buffer, Count));
}

bool TComm32::SendData(const QByteArray &Data)
{
    if (!m_worker)
        return false;
    CommPortWorker *worker = m_worker;
    // Data is captured by value because the write runs after this call has returned; true means
    // queued, not written.
    if (ISTHREAD)
        return QMetaObject::invokeMethod(worker, [worker, Data] { worker->write(Data); }, Qt::QueuedConnection);
    bool written = false;
    const bool ran = QMetaObject::invokeMethod(
        worker, [&] { written = worker->writeNow(Data); }, Qt::BlockingQueuedConnection);
    return ran && written;
}

} // namespace quendix
