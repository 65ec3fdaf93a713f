/*
 * Joins the handler groups into one hash table, keyed by command code, that look-ups read.
 */
#include "server/commands/CommandTable.h"

#include <unordered_map>

namespace quendix {

namespace {

std::unordered_map<uint16_t, CommandEntry> buildTable()
{
    std::unordered_map<uint16_t, CommandEntry> table;
    for (const auto &group : {SessionCommands(), DataCommands(), FileCommands(), BackupCommands(), ClearDataCommands(),
                              CatalogueDesignCommands()}) {
        // emplace leaves an existing entry alone, so of two with the same code the earlier group's
        // stays.
        for (const CommandEntry &e : group)
            table.emplace(e.code, e);
    }
    return table;
}

} // namespace

const CommandEntry *FindCommand(uint16_t code)
{
    // Built once, on the first call, even if threads race; nothing changes it later, so returned
    // pointers stay valid until static destruction.
    static const std::unordered_map<uint16_t, CommandEntry> table = buildTable();
    const auto it = table.find(code);
    return it == table.end() ? nullptr : &it->second;
}

} // namespace quendix
