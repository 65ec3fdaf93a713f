#pragma once

#include <QStringList>

#include <cstdint>
#include <optional>

namespace quendix {

// The server's switches: "-", "/" or "\" followed, in any case, by INSTALL,
// UNINSTALL, NI, or 端口 and a port number.
struct ServerCommandLine {
    bool install = false;
    bool uninstall = false;
    bool noUserInterface = false;
    std::optional<uint16_t> port;

    static ServerCommandLine parse(const QStringList &arguments);
};

} // namespace quendix
