/*
 * Opens the data dictionary window for the list named in the call's parameters and supplies the
 * module's number, rights entry and shortcuts. Execute reads Id and Caption through paramValue,
 * turns Id into a list type and blocks until the window closes.
 */
#include "client/masterdata/TFRM_MBClass.h"

#include "client/masterdata/TFRM_MB.h"
#include "client/widgets/ShortCutCodes.h"
#include "foundation/Exception.h"

namespace quendix {

namespace {

// Splits at the first '=' only, so a value may hold more of them. Names match without regard to
// case or outer spaces, and the first match wins.
QString paramValue(const QStringList &Params, const QString &Name)
{
    for (const QString &p : Params) {
        const qsizetype eq = p.indexOf(u'=');
        if (eq > 0 && p.left(eq).trimmed().compare(Name, Qt::CaseInsensitive) == 0)
            return p.mid(eq + 1);
    }
    return QString();
}

} // namespace

QString TFRM_MBClass::GetDescription() const
{
    return QStringLiteral("数据字典");
}

int TFRM_MBClass::GetModuleId() const
{
    return 86;
}

void TFRM_MBClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;基础数据"), 0);
}

void TFRM_MBClass::GetShortcutList(StringObjectList &List) const
{
    List.Add(QStringLiteral("增加"), ShortCutCtrl | 'A');
    List.Add(QStringLiteral("删除"), ShortCutCtrl | 'D');
    List.Add(QStringLiteral("取消"), ShortCutCtrl | 'T');
    List.Add(QStringLiteral("保存"), ShortCutCtrl | 'S');
    List.Add(QStringLiteral("退出"), ShortCutCtrl | 'X');
}

bool TFRM_MBClass::Execute(const QStringList &Params) const
{
    bool ok = false;
    const QString id = paramValue(Params, QStringLiteral("Id"));
    // A missing Id comes back empty, fails the conversion and throws below; Id 1005 opens list
    // type 5.
    const int menuNumber = id.trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("参数Id不是数据字典的编号：") + id);
    TCustomQovFormClass::Execute(Params);
    TFRM_MB window(*this, menuNumber - 1000, paramValue(Params, QStringLiteral("Caption")));
    window.Open();
    window.move(0, 0);
    window.ShowModal();
    return false;
}

const TFRM_MBClass &TFRM_MBClass::Instance()
{
    static const TFRM_MBClass c;
    return c;
}

} // namespace quendix
