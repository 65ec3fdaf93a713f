/*
 * Keeps one member-card dialog callback for the whole process; setting another replaces it for
 * later calls.
 */
#include "client/retail/RetailHooks.h"

namespace quendix {

namespace {

MemberCardDialog &dialog()
{
    static MemberCardDialog d;
    return d;
}

} // namespace

void SetMemberCardDialog(MemberCardDialog Dialog)
{
    dialog() = std::move(Dialog);
}

const MemberCardDialog &CurrentMemberCardDialog()
{
    return dialog();
}

} // namespace quendix
