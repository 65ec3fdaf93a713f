/*
 * Supplies the answers a module class gives when it overrides nothing, and the access check its
 * Execute builds on. The maker's details are read from one settings section on each call. The
 * check asks the virtual GetModuleId and GetDescription, so a derived class is checked under its
 * own number and named by its own caption.
 */
#include "client/widgets/TCustomQovFormClass.h"

#include "client/widgets/FormSettings.h"
#include "client/widgets/ModuleRights.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>

namespace quendix {

TCustomQovFormClass::~TCustomQovFormClass() = default;

QString TCustomQovFormClass::GetDescription() const
{
    return QString();
}

QString TCustomQovFormClass::GetCompanyName() const
{
    return GetRegValue(QStringLiteral("CompanyName"), FormSettingsSection);
}

QString TCustomQovFormClass::GetTelephone() const
{
    return GetRegValue(QStringLiteral("Telephone"), FormSettingsSection);
}

QString TCustomQovFormClass::GetEmail() const
{
    return GetRegValue(QStringLiteral("Email"), FormSettingsSection);
}

QString TCustomQovFormClass::GetWebSite() const
{
    return GetRegValue(QStringLiteral("WebSite"), FormSettingsSection);
}

QString TCustomQovFormClass::GetSupportedSystems() const
{
    return QStringLiteral("Linux");
}

int TCustomQovFormClass::GetModuleId() const
{
    return -1;
}

// Leaves the list as it was passed, without clearing it, so the caller has to start with an empty
// one.
void TCustomQovFormClass::GetRightsList(StringObjectList &) const {}

void TCustomQovFormClass::GetShortcutList(StringObjectList &) const {}

void TCustomQovFormClass::GetParamList(StringObjectList &) const {}

bool TCustomQovFormClass::Execute(const QStringList &) const
{
    if (!HasModuleRight(GetModuleId(), -1))
        throw Exception(QStringLiteral("您没有执行“") + GetDescription() + QStringLiteral("”的权限"));
    // Nothing has been confirmed at this point; a derived Execute takes from this call only that
    // no exception was thrown.
    return false;
}

bool LoadLogo(QPixmap &Picture)
{
    // Built from the program's folder, so the current working directory does not matter.
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Logo.Jpg"));
    return Picture.load(file);
}

} // namespace quendix
