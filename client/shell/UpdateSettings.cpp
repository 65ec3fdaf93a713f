/*
 * Loads the update settings from one section of the settings file and stores them back under the
 * same keys. Reading starts from the struct's defaults, and an unusable port or an empty log name
 * leaves the default in place. The password is scrambled on the way out and unscrambled on the way
 * in with the same key.
 */
#include "client/shell/UpdateSettings.h"

#include "foundation/SettingsFile.h"
#include "foundation/TextScrambler.h"

namespace quendix {

namespace {

const QString kScrambleKey = QStringLiteral("QovUpdate");

} // namespace

UpdateSettings UpdateSettings::Read(int Section)
{
    UpdateSettings s;
    s.host = GetRegValue(QStringLiteral("UpdateHost"), Section);
    bool ok = false;
    const int port = GetRegValue(QStringLiteral("UpdatePort"), Section).toInt(&ok);
    // A port that is no number or lies outside 1 to 65535, such as "70000", leaves the default 21.
    if (ok && port > 0 && port < 65536)
        s.port = port;
    s.user = GetRegValue(QStringLiteral("UpdateUser"), Section);
    const QString scrambled = GetRegValue(QStringLiteral("UpdatePassword"), Section);
    s.password = scrambled.isEmpty() ? QString() : ScrambleText(scrambled, kScrambleKey, false);
    s.folder = GetRegValue(QStringLiteral("UpdateFolder"), Section);
    // Needs the user read above: user "shop" gives "../shop/升级程序".
    if (s.folder.isEmpty())
        s.folder = QStringLiteral("../") + s.user + QStringLiteral("/升级程序");
    const QString log = GetRegValue(QStringLiteral("UpdateLog"), Section);
    if (!log.isEmpty())
        s.logFile = log;
    s.publicKey = GetRegValue(QStringLiteral("UpdatePublicKey"), Section).trimmed();
    return s;
}

void UpdateSettings::Write(int Section) const
{
    // Comes first, so the file is private before the password goes in.
    SetSettingsFilePrivate(true);
    WriteRegValue(QStringLiteral("UpdateHost"), Section, host);
    WriteRegValue(QStringLiteral("UpdatePort"), Section, QString::number(port));
    WriteRegValue(QStringLiteral("UpdateUser"), Section, user);
    WriteRegValue(QStringLiteral("UpdatePassword"), Section,
                  password.isEmpty() ? QString() : ScrambleText(password, kScrambleKey, true));
    WriteRegValue(QStringLiteral("UpdateFolder"), Section, folder);
    WriteRegValue(QStringLiteral("UpdateLog"), Section, logFile);
    WriteRegValue(QStringLiteral("UpdatePublicKey"), Section, publicKey);
}

} // namespace quendix
