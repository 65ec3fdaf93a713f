#pragma once

#include <cstdint>
#include <vector>

namespace quendix {

class TAdminThread;

// Who may run a command.
enum class CommandGate {
    Open, // the logon itself
    LoggedOn, // after the logon, with or without a checked user
    Authenticated, // only for a user whose password the server checked
    AuthenticatedNoItems, // the same, answering 11304 without items before logon
    // Authenticated, checked by the handler once it has read its first
    // item: a malformed request is a bad packet even before the logon.
    AuthenticatedAfterItem,
};

using CommandHandler = void (*)(TAdminThread &session);

// The rights the clients' windows check before they send the commands that
// back up, restore or restructure the database; the server checks the same.
namespace CommandRights {
inline constexpr int kBackupModule = 72; // "备份与恢复"
inline constexpr int kBackupItem = 1; // "备份"
inline constexpr int kRestoreItem = 2; // "恢复"
inline constexpr int kMaintenanceModule = 284; // "数据库维护"
inline constexpr int kClearDataModule = 2; // "数据清除"
inline constexpr int kStyleModule = 262; // "服装款式设置", which loads the goods pictures
inline constexpr int kOpenItem = -1; // the right to open a module
} // namespace CommandRights

struct CommandEntry {
    uint16_t code;
    CommandGate gate;
    CommandHandler handler;
};

// Null for a code no handler serves.
const CommandEntry *FindCommand(uint16_t code);

// The groups of handlers; each lives beside its commands.
std::vector<CommandEntry> SessionCommands();
std::vector<CommandEntry> DataCommands();
std::vector<CommandEntry> FileCommands();
std::vector<CommandEntry> BackupCommands();
std::vector<CommandEntry> ClearDataCommands();
std::vector<CommandEntry> CatalogueDesignCommands();

} // namespace quendix
