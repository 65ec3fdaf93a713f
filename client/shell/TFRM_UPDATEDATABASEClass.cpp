/*
 * Registers the maintenance window as a module and runs it, either as an ordinary dialog or
 * straight into the structure check.
 */
#include "client/shell/TFRM_UPDATEDATABASEClass.h"

#include "client/shell/TFRM_UPDATEDATABASE.h"
#include "client/widgets/PromptService.h"

namespace quendix {

QString TFRM_UPDATEDATABASEClass::GetDescription() const
{
    return QStringLiteral("数据库维护");
}

int TFRM_UPDATEDATABASEClass::GetModuleId() const
{
    return 284;
}

bool TFRM_UPDATEDATABASEClass::Execute(const QStringList &Params) const
{
    const bool updateMode = Params.contains(QStringLiteral("UpdateMode=1"));
    TFRM_UPDATEDATABASE window(*this, updateMode);
    window.ReadDatabaseFiles();
    if (updateMode) {
        bool completed = false;
        // This call does not come from a button, so guarded is not around it. After a failure or a
        // declined question the window opens normally and the check can be repeated.
        try {
            completed = window.CheckStructure();
        } catch (const std::exception &e) {
            ShowApplicationException(e);
        }
        if (completed)
            return true;
    }
    return window.ShowModal() == mrOk;
}

const TFRM_UPDATEDATABASEClass &TFRM_UPDATEDATABASEClass::Instance()
{
    static const TFRM_UPDATEDATABASEClass c;
    return c;
}

} // namespace quendix
