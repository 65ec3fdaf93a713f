#pragma once

#include "foundation/Decimal.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace quendix {

// Settings of the point of sale (section PUB_Dlfs of the settings file).
namespace PosSettings {
QString DrawerTypeKey(int Module); // "钱箱类型_125"
QString DrawerPortKey(int Module); // "钱箱驱动口_125"
inline const QString DisplayType = QStringLiteral("客显类型");
inline const QString DisplayPort = QStringLiteral("客显驱动口");
inline const QString ScaleCodeStart = QStringLiteral("条码秤_商品编码起始");
inline const QString ScaleCodeEnd = QStringLiteral("条码秤_商品编码结束");
inline const QString ScaleAmountStart = QStringLiteral("条码秤_金额起始");
inline const QString ScaleAmountEnd = QStringLiteral("条码秤_金额结束");
inline const QString ScaleAmountPlaces = QStringLiteral("条码秤_金额精度");
inline const QString NoPort = QStringLiteral("无");
} // namespace PosSettings

// The device file a stored port name stands for: the setting "端口设备_" +
// the name when there is one, else COMn -> /dev/ttyS(n-1) and LPTn ->
// /dev/lp(n-1); a path (beginning with "/") is taken as it is. Empty for
// "无", an empty name and anything else.
QString PosDevicePath(const QString &Port);

// The open code of drawer type Index (0 CR3100 .. 4 四通); empty for others.
QByteArray DrawerOpenCode(int Index);

// Writes Bytes and the line end 0D 0A to the device of Port and closes it;
// false on any failure (no such device, busy, refused). Never waits for a
// device that does not take the bytes.
bool WriteDevicePortLine(const QString &Port, const QByteArray &Bytes);

// Opens the drawer configured for Module; nothing without a port ("无" or
// empty). False when the write failed.
bool OpenCashDrawer(int Module);

// The customer display's amount kinds.
enum class DisplayKind { Price = 1, Due = 2, Tendered = 3, Change = 4 };

// The commands that show Amount on a serial display of type 1 (标准) or 2
// (四通), one block per send, in order; the clear command first.
QList<QByteArray> DisplayCommands(int DisplayType, DisplayKind Kind, Decimal Amount);
// Sent once when the serial display's port is opened.
QByteArray DisplayInitCommand();
// The line speed of a serial display type.
int DisplayBaudRate(int DisplayType);

} // namespace quendix
