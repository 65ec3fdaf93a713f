/*
 * Tests each argument against the switches in turn; one that fits none changes nothing, and of
 * several valid ports the last stays.
 */
#include "server/ServerCommandLine.h"

#include "server/util/ServerRoutines.h"

namespace quendix {

ServerCommandLine ServerCommandLine::parse(const QStringList &arguments)
{
    ServerCommandLine c;
    for (const QString &a : arguments) {
        QString rest;
        if (FindSwitchValue(a, QStringLiteral("UNINSTALL"), rest) && rest.isEmpty()) {
            c.uninstall = true;
        } else if (FindSwitchValue(a, QStringLiteral("INSTALL"), rest) && rest.isEmpty()) {
            c.install = true;
        } else if (FindSwitchValue(a, QStringLiteral("端口"), rest)) {
            // "-端口=3000" is not a whole number and leaves the setting's port.
            bool ok = false;
            const int port = rest.toInt(&ok);
            // The range is checked before the cast to 16 bits, which would otherwise turn 70000
            // into port 4464; 0 is passed over too.
            if (ok && port > 0 && port < 65536)
                c.port = static_cast<uint16_t>(port);
        } else if (FindSwitchValue(a, QStringLiteral("NI"), rest) && rest.isEmpty()) {
            c.noUserInterface = true;
        }
    }
    return c;
}

} // namespace quendix
