/*
 * Supplies the style master's title, module id and rights, and opens its window modally or
 * modeless depending on the launch parameters.
 */
#include "client/masterdata/TFRM_KS_SETClass.h"

#include "client/masterdata/TFRM_KS_SET.h"

#include <memory>

namespace quendix {

QString TFRM_KS_SETClass::GetDescription() const
{
    return QStringLiteral("服装款式设置");
}

int TFRM_KS_SETClass::GetModuleId() const
{
    return 262;
}

void TFRM_KS_SETClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;基础数据"), 0);
    const std::pair<const char *, int> items[] = {{"增加款号", 1}, {"编辑款号", 2}, {"删除款号", 3},
                                                  {"增加分类", 4}, {"编辑分类", 5}, {"删除分类", 6},
                                                  {"期初库存", 9}, {"多价格", 7},   {"允许修改其它公司价格", 10}};
    for (const auto &[text, item] : items)
        List.Add(QString::fromUtf8(text), item);
}

bool TFRM_KS_SETClass::Execute(const QStringList &Params) const
{
    const bool result = TCustomQovFormClass::Execute(Params);
    QString show;
    // When Show is repeated, the last one wins.
    for (const QString &p : Params)
        if (p.section(u'=', 0, 0).trimmed().compare(QStringLiteral("Show"), Qt::CaseInsensitive) == 0)
            show = p.section(u'=', 1).trimmed();
    // An empty list or Show=5 gives a modeless window; Show=1, or parameters without Show, gives a
    // modal one.
    const bool modal = !Params.isEmpty() && show != QStringLiteral("5");
    auto window = std::make_unique<TFRM_KS_SET>(*this);
    window->Open();
    if (modal) {
        window->ShowModal();
        return result;
    }
    // The modeless window must outlive this call, so the pointer gives it up; returning would
    // otherwise destroy it.
    window.release()->ShowForm();
    return result;
}

const TFRM_KS_SETClass &TFRM_KS_SETClass::Instance()
{
    // Built on the first call and shared by later ones.
    static const TFRM_KS_SETClass c;
    return c;
}

} // namespace quendix
