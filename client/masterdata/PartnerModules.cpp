/*
 * Describes the customer and supplier modules by caption, number and rights, and opens both
 * through one PartnerWindow that a flag tells which of the two it serves.
 */
#include "client/masterdata/PartnerModules.h"

#include "client/masterdata/PartnerWindow.h"

namespace quendix {

namespace {

bool openPartners(const TCustomQovFormClass &Class, bool Customers, const QStringList &Params)
{
    // The base class is named in full so that its own version runs; a plain virtual call would
    // enter the override again and never end.
    const bool result = Class.TCustomQovFormClass::Execute(Params);
    auto *window = new PartnerWindow(Class, Customers);
    try {
        window->Open();
    } catch (...) {
        // The window is created without a parent, so nothing else would free it when Open()
        // throws.
        delete window;
        throw;
    }
    window->ShowForm();
    return result;
}

} // namespace

QString TfrmCUSTClass::GetDescription() const
{
    return QStringLiteral("客户资料");
}

int TfrmCUSTClass::GetModuleId() const
{
    return 178;
}

void TfrmCUSTClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;基础数据"), 0);
    const char *const items[] = {"增加客户",     "编辑客户",     "删除客户",     "增加分类",     "编辑分类",
                                 "删除分类",     "管理所有客户", "是否停用",     "管理特殊信息", "查看跟踪记录",
                                 "增加跟踪记录", "编辑跟踪记录", "删除跟踪记录", "期初数据"};
    // Item 0 is the heading, and rights count from 1 in array order: 编辑客户 is 2, 期初数据 is 14. An
    // entry put in the middle renumbers those after it.
    int item = 1;
    for (const char *text : items)
        List.Add(QString::fromUtf8(text), item++);
}

bool TfrmCUSTClass::Execute(const QStringList &Params) const
{
    return openPartners(*this, true, Params);
}

const TfrmCUSTClass &TfrmCUSTClass::Instance()
{
    static const TfrmCUSTClass c;
    return c;
}

QString TsuFormSClass::GetDescription() const
{
    return QStringLiteral("供应商资料");
}

int TsuFormSClass::GetModuleId() const
{
    return 68;
}

void TsuFormSClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;基础数据"), 0);
    const char *const items[] = {"增加供应商", "编辑供应商",         "删除供应商", "增加分类", "编辑分类",
                                 "删除分类",   "是否管理所有供应商", "是否停用",   "期初数据"};
    // Items 1 to 8 match the customers' list in meaning, but 期初数据 is 9 here and 14 there.
    int item = 1;
    for (const char *text : items)
        List.Add(QString::fromUtf8(text), item++);
}

bool TsuFormSClass::Execute(const QStringList &Params) const
{
    return openPartners(*this, false, Params);
}

const TsuFormSClass &TsuFormSClass::Instance()
{
    static const TsuFormSClass c;
    return c;
}

} // namespace quendix
