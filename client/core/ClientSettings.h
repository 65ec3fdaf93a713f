#pragma once

#include <QString>
#include <QStringList>

namespace quendix {

// The client's own keys of the settings file, in one place: the program's
// section (numbered by the client kind) holds the last server address and
// port, the skin, the navigator switch, the module opened after the login,
// the calculator program and the language of the platform's texts; the
// section "服务器地址列表" the addresses offered at the login.
class ClientSettings final
{
public:
    explicit ClientSettings(int Section);

    QString ServerAddress() const; // "本地" when none is stored
    void SetServerAddress(const QString &Address) const;
    int ServerPort() const; // the default port when none or a bad one is stored
    void SetServerPort(int Port) const;
    static QStringList ServerAddressList();
    // Replaces the addresses Old (as the user found them) by New.
    static void SetServerAddressList(const QStringList &Old, const QStringList &New);

    int Skin() const; // 0 when none is stored
    void SetSkin(int Index) const;
    bool ShowNavigator() const;
    void SetShowNavigator(bool On) const;
    int AutoStartModule() const; // 0: none
    QString Calculator() const; // "" : the first one found
    // "zh_CN" unless another language is stored: the system's texts are Chinese.
    QString Language() const;

private:
    int m_section;
};

} // namespace quendix
