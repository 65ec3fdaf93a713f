/*
 * Drives the cash drawer and builds the byte commands of the customer display. Opening a drawer
 * reads its port and type from the settings, turns the port name into a device path, and writes
 * the open code in one open-write-close pass, so no device stays open between calls. The display
 * functions only return bytes and a line speed; sending them is left to the caller.
 */
#include "client/retail/PosDevices.h"

#include "client/core/SessionValues.h"
#include "foundation/SettingsFile.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quendix {

namespace {

Q_LOGGING_CATEGORY(lcPos, "quendix.retail.devices")

bool closeChecked(int fd, const QString &path)
{
    // close() can report an error of earlier writes, so WriteDevicePortLine returns this result as
    // its own.
    if (::close(fd) != 0) {
        qCWarning(lcPos) << "closing" << path << "failed:" << std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

namespace PosSettings {

QString DrawerTypeKey(int Module)
{
    return QStringLiteral("钱箱类型_") + QString::number(Module);
}

QString DrawerPortKey(int Module)
{
    return QStringLiteral("钱箱驱动口_") + QString::number(Module);
}

} // namespace PosSettings

QString PosDevicePath(const QString &Port)
{
    const QString name = Port.trimmed();
    if (name.isEmpty() || name == PosSettings::NoPort)
        return {};
    if (name.startsWith(u'/'))
        return name;
    // The setting is asked before the name pattern, so it can redirect COM1 or give a device to a
    // name the pattern does not know. The key is in upper case: com1 and COM1 share one setting.
    const QString mapped = GetRegValue(QStringLiteral("端口设备_") + name.toUpper(), Session().PUB_Dlfs).trimmed();
    if (!mapped.isEmpty())
        return mapped;
    static const QRegularExpression form(QStringLiteral("^(COM|LPT)([1-9][0-9]?)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(name);
    if (!m.hasMatch())
        return {};
    // Port names count from 1 and device files from 0: com12 gives n = 11 and /dev/ttyS11.
    const int n = m.captured(2).toInt() - 1;
    return (m.captured(1).toUpper() == u"COM" ? QStringLiteral("/dev/ttyS") : QStringLiteral("/dev/lp"))
        + QString::number(n);
}

QByteArray DrawerOpenCode(int Index)
{
    switch (Index) {
    // The lengths are given because some codes contain a zero byte, at which a plain C string
    // would end.
    case 0: return QByteArray("\x1B\x70\x00\x05\x16", 5);
    case 1: return QByteArray("\x1C", 1);
    case 2: return QByteArray("\x70\x00", 2);
    case 3: return QByteArray("\x1B\x70\x00\x12\xC8", 5);
    case 4: return QByteArray("\x1B\x70\x00\xC8\xC8", 5);
    default: return {};
    }
}

bool WriteDevicePortLine(const QString &Port, const QByteArray &Bytes)
{
    const QString path = PosDevicePath(Port);
    if (path.isEmpty())
        return false;
    const QByteArray native = path.toLocal8Bit();
    // Non-blocking: a printer port that takes nothing must not hold the sale.
    const int fd = ::open(native.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qCWarning(lcPos) << "opening" << path << "failed:" << std::strerror(errno);
        return false;
    }
    const QByteArray line = Bytes + QByteArray("\r\n");
    qsizetype done = 0;
    // write() may take only part of the bytes; the loop goes on from the first byte not yet taken.
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, static_cast<size_t>(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A device that is not ready fails here with EAGAIN instead of being waited for. Bytes
        // already taken are not called back.
        if (n <= 0) {
            qCWarning(lcPos) << "writing to" << path << "failed:" << std::strerror(errno);
            closeChecked(fd, path);
            return false;
        }
        done += n;
    }
    return closeChecked(fd, path);
}

bool OpenCashDrawer(int Module)
{
    const int dlfs = Session().PUB_Dlfs;
    const QString port = GetRegValue(PosSettings::DrawerPortKey(Module), dlfs).trimmed();
    if (port.isEmpty() || port == PosSettings::NoPort)
        return true;
    bool ok = false;
    const int type = GetRegValue(PosSettings::DrawerTypeKey(Module), dlfs).trimmed().toInt(&ok);
    // A type that is not a number becomes -1, for which DrawerOpenCode has no bytes; then only the
    // line end is sent.
    return WriteDevicePortLine(port, DrawerOpenCode(ok ? type : -1));
}

QByteArray DisplayInitCommand()
{
    return QByteArray("\x1B\x40\x0C", 3);
}

int DisplayBaudRate(int DisplayType)
{
    return DisplayType == 1 ? 9600 : 2400;
}

QList<QByteArray> DisplayCommands(int DisplayType, DisplayKind Kind, Decimal Amount)
{
    const QByteArray text = Amount.toString().toLatin1();
    QList<QByteArray> out;
    out.append(QByteArray("\x0C", 1));
    // A display type other than 1 and 2 gets the clear command alone.
    if (DisplayType == 1) {
        for (char n = 0; n < 12; ++n)
            out.append(QByteArray("\x1B\x2E", 2) + n + '\0');
        // The dot is sent as a position and not as a character: for the text 12.5 the block ends
        // in 02 01, and the digits follow as 125.
        if (const qsizetype dot = text.indexOf('.'); dot >= 0)
            out.append(QByteArray("\x1B\x2E", 2) + static_cast<char>(dot) + '\x01');
        out.append(QByteArray(text).replace(".", ""));
    } else if (DisplayType == 2) {
        out.append(QByteArray("\x1B\x51\x41", 3) + text + '\x0D');
        out.append(QByteArray("\x1B\x73", 2) + static_cast<char>('0' + static_cast<int>(Kind)));
    }
    return out;
}

} // namespace quendix
