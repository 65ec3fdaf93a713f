#pragma once

#include <QString>

namespace quendix {

// Where the program update looks: keys of the program's section of the
// settings file ("UpdateHost", "UpdatePort", "UpdateUser", "UpdatePassword"
// (scrambled), "UpdateFolder", "UpdateLog", "UpdatePublicKey"). No account
// and no publisher's key are built in: without the key no update installs.
struct UpdateSettings {
    QString host;
    int port = 21;
    QString user;
    QString password;
    QString folder;  // default "../<user>/升级程序"
    QString logFile = QStringLiteral("Quendix管理系统修改记录.txt");
    QString publicKey; // base64 of the publisher's Ed25519 public key

    static UpdateSettings Read(int Section);
    // Writes them back; the password scrambled and the file kept private.
    void Write(int Section) const;
};

} // namespace quendix
