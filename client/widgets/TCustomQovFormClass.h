#pragma once

#include "client/widgets/StringObjectList.h"

#include <QString>
#include <QStringList>

class QPixmap;

namespace quendix {

// The class-level side of a module: what it is called, its number, its
// rights, commands and runtime parameters, and how it opens. One object per
// module class, registered in the module registry by its subsystem's
// registration function; callers find it by number and call Execute. The
// window itself is a TCustomQovForm that Execute creates.
class TCustomQovFormClass
{
public:
    TCustomQovFormClass() = default;
    TCustomQovFormClass(const TCustomQovFormClass &) = delete;
    TCustomQovFormClass &operator=(const TCustomQovFormClass &) = delete;
    virtual ~TCustomQovFormClass();

    // The module's caption.
    virtual QString GetDescription() const;
    // The maker's name, telephone, e-mail and web site shown by the splash
    // window and the about box: keys of the program's section of the settings
    // file ("CompanyName", "Telephone", "Email", "WebSite").
    virtual QString GetCompanyName() const;
    virtual QString GetTelephone() const;
    virtual QString GetEmail() const;
    virtual QString GetWebSite() const;
    virtual QString GetSupportedSystems() const;
    // The module number; -1 in the base (the main window answers -1 too).
    virtual int GetModuleId() const;
    // First line: the path in the rights tree ("菜单及操作权限;采购业务"),
    // object 0; then one line per right item with its number as object.
    virtual void GetRightsList(StringObjectList &List) const;
    // One line per command caption, object = the default shortcut code.
    virtual void GetShortcutList(StringObjectList &List) const;
    // One line per runtime parameter "name=description", object 0; at most 16.
    virtual void GetParamList(StringObjectList &List) const;
    // Opens the module with the caller's name=value parameters and answers
    // whether the user confirmed. The base only checks the access right
    // (item -1 of GetModuleId) and throws quendix::Exception without it;
    // a module's Execute calls it first, then creates and shows its window.
    virtual bool Execute(const QStringList &Params) const;
};

// Loads "Logo.Jpg" of the program folder; false when there is none.
bool LoadLogo(QPixmap &Picture);

} // namespace quendix
