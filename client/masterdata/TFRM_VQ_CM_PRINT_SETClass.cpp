/*
 * Registers the apparel settings as module 265 with its right items and opens the window in two
 * ways. Execute takes the page from the parameter list, while ShowColourSizeLists gets it straight
 * from the caller. Both build the window on the stack, and show it only if Prepare finds an
 * allowed page.
 */
#include "client/masterdata/TFRM_VQ_CM_PRINT_SETClass.h"

#include "client/masterdata/TFRM_VQ_CM_PRINT_SET.h"
#include "foundation/Exception.h"

namespace quendix {

QString TFRM_VQ_CM_PRINT_SETClass::GetDescription() const
{
    return QStringLiteral("服装属性设置");
}

int TFRM_VQ_CM_PRINT_SETClass::GetModuleId() const
{
    return 265;
}

void TFRM_VQ_CM_PRINT_SETClass::GetRightsList(StringObjectList &List) const
{
    // Item 0 is the menu heading; items 1 to 4 stand for tabs 0 to 3, so the order here must
    // follow the order of the tabs.
    List.Add(QStringLiteral("菜单及操作权限;基础数据"), 0);
    List.Add(QStringLiteral("全局参数设置"), 1);
    List.Add(QStringLiteral("所有颜色"), 2);
    List.Add(QStringLiteral("所有尺码"), 3);
    List.Add(QStringLiteral("尺码多层设置"), 4);
}

bool TFRM_VQ_CM_PRINT_SETClass::Execute(const QStringList &Params) const
{
    const bool result = TCustomQovFormClass::Execute(Params);
    int page = -1;
    for (const QString &p : Params) {
        const qsizetype eq = p.indexOf(u'=');
        // "tableindex = 2" gives page 2, since case and blanks do not count. "TableIndex=" is
        // passed over and leaves -1, and of several entries the last one wins.
        if (eq > 0 && p.left(eq).trimmed().compare(QStringLiteral("TableIndex"), Qt::CaseInsensitive) == 0
            && !p.mid(eq + 1).trimmed().isEmpty()) {
            bool ok = false;
            page = p.mid(eq + 1).trimmed().toInt(&ok);
            if (!ok)
                throw Exception(QStringLiteral("参数TableIndex不是页号：") + p.mid(eq + 1));
        }
    }
    TFRM_VQ_CM_PRINT_SET window(*this);
    if (!window.Prepare(page))
        return result;
    window.ShowModal();
    return result;
}

const TFRM_VQ_CM_PRINT_SETClass &TFRM_VQ_CM_PRINT_SETClass::Instance()
{
    static const TFRM_VQ_CM_PRINT_SETClass c;
    return c;
}

void ShowColourSizeLists(int PageIndex)
{
    TFRM_VQ_CM_PRINT_SET window(TFRM_VQ_CM_PRINT_SETClass::Instance());
    if (window.Prepare(PageIndex))
        window.ShowModal();
}

} // namespace quendix
