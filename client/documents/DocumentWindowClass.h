#pragma once

#include "client/widgets/TCustomQovFormClass.h"

#include <functional>

namespace quendix {

struct DocumentType;
class DocumentWindow;

// The class side of a document window: its answers come from the type
// registry, so every type declares its rights, commands and options in one
// place. Execute checks the access right, makes the window through the
// factory, opens it with the caller's parameters and shows it.
class DocumentWindowClass : public TCustomQovFormClass
{
public:
    using Factory = std::function<DocumentWindow *(const DocumentWindowClass &)>;
    DocumentWindowClass(int Djlx, Factory Make);

    const DocumentType &Type() const;
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    void GetShortcutList(StringObjectList &List) const override;
    void GetParamList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

protected:
    DocumentWindow *make() const { return m_make(*this); }
    // A module opens one window: opened again without a document number, the
    // open window comes forward (true) and no second one is made.
    bool BringOpenWindowForward(const QStringList &Params) const;

private:
    int m_djlx;
    Factory m_make;
};

} // namespace quendix
