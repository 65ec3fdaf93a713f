/*
 * Keeps one process-wide set of hooks, which SetShellHooks replaces whole, emptying those the new
 * set leaves out.
 */
#include "client/shell/ShellHooks.h"

namespace quendix {

ShellHooks &CurrentShellHooks()
{
    static ShellHooks hooks;
    return hooks;
}

void SetShellHooks(ShellHooks Hooks)
{
    CurrentShellHooks() = std::move(Hooks);
}

QString ModuleNotAvailableText(int ModuleId)
{
    return QStringLiteral("对不起，模块%1在这个版本中还不能使用").arg(ModuleId);
}

} // namespace quendix
