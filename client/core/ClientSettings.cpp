/*
 * Maps typed client settings to strings in the settings file and holds nothing itself but the
 * section number. Getters trim the stored text, and most turn a missing entry into a default;
 * setters store what they are given without checking it. The address list has a section of its
 * own, the same for every section number.
 */
#include "client/core/ClientSettings.h"

#include "client/core/ClientTransport.h"
#include "foundation/SettingsFile.h"

namespace quendix {

namespace {

const QString kAddressKey = QStringLiteral("服务器连接地址");
const QString kPortKey = QStringLiteral("服务器连接端口");
const QString kAddressList = QStringLiteral("服务器地址列表");
const QString kSkinKey = QStringLiteral("皮肤");
const QString kNavigatorKey = QStringLiteral("业务导航");
const QString kAutoStartKey = QStringLiteral("自动启动模块");
const QString kCalculatorKey = QStringLiteral("计算器");
const QString kLanguageKey = QStringLiteral("语言");

} // namespace

ClientSettings::ClientSettings(int Section)
    : m_section(Section)
{
}

QString ClientSettings::ServerAddress() const
{
    const QString address = GetRegValue(kAddressKey, m_section).trimmed();
    return address.isEmpty() ? QStringLiteral("本地") : address;
}

void ClientSettings::SetServerAddress(const QString &Address) const
{
    WriteRegValue(kAddressKey, m_section, Address);
}

int ClientSettings::ServerPort() const
{
    // toInt gives 0 for empty or non-numeric text, so a missing entry, "abc" and 70000 all end at
    // the default port, while 2100 is kept.
    const int port = GetRegValue(kPortKey, m_section).trimmed().toInt();
    return port <= 0 || port > 65535 ? DefaultServerPort : port;
}

void ClientSettings::SetServerPort(int Port) const
{
    WriteRegValue(kPortKey, m_section, QString::number(Port));
}

QStringList ClientSettings::ServerAddressList()
{
    // One line address=address per address.
    QStringList addresses;
    // The key alone counts; the value is ignored.
    for (const auto &[key, value] : ReadRegSection(kAddressList))
        addresses << key;
    return addresses;
}

void ClientSettings::SetServerAddressList(const QStringList &Old, const QStringList &New)
{
    // Only names in Old are deleted, so an entry stored in between survives. With Old {a, b} and
    // New {b, c}, a and b go, then b and c are written.
    for (const QString &old : Old) {
        if (!old.trimmed().isEmpty())
            DeleteRegSectionValue(kAddressList, old);
    }
    for (const QString &address : New)
        WriteRegSectionValue(kAddressList, address, address);
}

int ClientSettings::Skin() const
{
    return GetRegValue(kSkinKey, m_section).trimmed().toInt();
}

void ClientSettings::SetSkin(int Index) const
{
    WriteRegValue(kSkinKey, m_section, QString::number(Index));
}

bool ClientSettings::ShowNavigator() const
{
    // Anything but "1", a missing entry included, means off.
    return GetRegValue(kNavigatorKey, m_section).trimmed() == QStringLiteral("1");
}

void ClientSettings::SetShowNavigator(bool On) const
{
    WriteRegValue(kNavigatorKey, m_section, On ? QStringLiteral("1") : QStringLiteral("0"));
}

int ClientSettings::AutoStartModule() const
{
    return GetRegValue(kAutoStartKey, m_section).trimmed().toInt();
}

QString ClientSettings::Calculator() const
{
    return GetRegValue(kCalculatorKey, m_section).trimmed();
}

QString ClientSettings::Language() const
{
    const QString language = GetRegValue(kLanguageKey, m_section).trimmed();
    return language.isEmpty() ? QStringLiteral("zh_CN") : language;
}

} // namespace quendix
