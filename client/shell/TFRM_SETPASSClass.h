#pragma once

#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// Module 73, change password. Params may hold "UserId=n" to set another
// user's password, which the administrator (user 1) and holders of the
// staff-password right may do; without it the logged-on user sets his own. Execute returns true when the server
// stored the new password; a new password of the logged-on user is kept for
// the transport's next reconnect.
class TFRM_SETPASSClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    bool Execute(const QStringList &Params) const override;

    // Whether the logged-on user may set other users' passwords: user 1,
    // or a holder of right 6 of the staff module (181).
    static bool MaySetOthersPassword();

    static const TFRM_SETPASSClass &Instance();
};

} // namespace quendix
