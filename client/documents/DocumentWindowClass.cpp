/*
 * Answers for one document type and opens its windows. Type() looks the number up in the registry
 * on every call and throws when it is not there, so the description and the lists share one check.
 * Execute runs the base class first, then either brings an open window forward or makes a new one.
 */
#include "client/documents/DocumentWindowClass.h"

#include "client/documents/DocumentTypes.h"
#include "client/documents/DocumentWindow.h"
#include "client/widgets/StringObjectList.h"
#include "foundation/Exception.h"

#include <memory>

namespace quendix {

DocumentWindowClass::DocumentWindowClass(int Djlx, Factory Make)
    : m_djlx(Djlx)
    , m_make(std::move(Make))
{
}

const DocumentType &DocumentWindowClass::Type() const
{
    const DocumentType *t = FindDocumentType(m_djlx);
    if (!t)
        throw Exception(QStringLiteral("对不起，单据类型%1不存在").arg(m_djlx));
    return *t;
}

QString DocumentWindowClass::GetDescription() const
{
    return Type().caption;
}

int DocumentWindowClass::GetModuleId() const
{
    return m_djlx;
}

void DocumentWindowClass::GetRightsList(StringObjectList &List) const
{
    Type().fillRights(List);
}

void DocumentWindowClass::GetShortcutList(StringObjectList &List) const
{
    Type().fillShortcuts(List);
}

void DocumentWindowClass::GetParamList(StringObjectList &List) const
{
    Type().fillParams(List);
}

bool DocumentWindowClass::BringOpenWindowForward(const QStringList &Params) const
{
    // A document asked for by number gets a window of its own.
    if (!ParamValue(Params, QStringLiteral("DJBH")).trimmed().isEmpty())
        return false;
    TCustomQovForm *open = TCustomQovForm::FindShownForm(*this);
    if (!open)
        return false;
    open->BringToFront();
    return true;
}

bool DocumentWindowClass::Execute(const QStringList &Params) const
{
    const bool answer = TCustomQovFormClass::Execute(Params);
    if (BringOpenWindowForward(Params))
        return answer;
    // Open may throw, and until it has returned the pointer owns the window and deletes it. It is
    // released only for ShowForm, after which this class no longer deletes it.
    std::unique_ptr<DocumentWindow> window(m_make(*this));
    window->Open(Params);
    window.release()->ShowForm();
    return answer;
}

} // namespace quendix
