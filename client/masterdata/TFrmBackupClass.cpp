/*
 * Describes the backup window as module 72 and opens it modally with the list of files already
 * read. If reading the list throws, the window is not shown and the exception goes to the caller
 * of Execute.
 */
#include "client/masterdata/TFrmBackupClass.h"

#include "client/masterdata/TFrmBackup.h"

namespace quendix {

QString TFrmBackupClass::GetDescription() const
{
    return QStringLiteral("备份与恢复");
}

int TFrmBackupClass::GetModuleId() const
{
    return 72;
}

void TFrmBackupClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;系统管理"), 0);
    // TFrmBackup asks for these numbers in its handlers: 1 before a backup, 2 before a restore.
    List.Add(QStringLiteral("备份"), 1);
    List.Add(QStringLiteral("恢复"), 2);
}

bool TFrmBackupClass::Execute(const QStringList &Params) const
{
    TCustomQovFormClass::Execute(Params);
    TFrmBackup window(*this);
    window.setWindowTitle(GetDescription());
    window.FillList();
    window.ShowModal();
    return false;
}

const TFrmBackupClass &TFrmBackupClass::Instance()
{
    static const TFrmBackupClass c;
    return c;
}

} // namespace quendix
