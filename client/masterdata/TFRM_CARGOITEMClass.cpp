/*
 * Builds a goods card for one modal showing: the row is loaded first, then the mode is set, the
 * company prices are filled, and the caller's parameters are applied last.
 */
#include "client/masterdata/TFRM_CARGOITEMClass.h"

#include "client/masterdata/TFRM_CARGOITEM.h"
#include "foundation/TextRoutines.h"

namespace quendix {

QString TFRM_CARGOITEMClass::GetDescription() const
{
    return QStringLiteral("服装详细资料");
}

int TFRM_CARGOITEMClass::GetModuleId() const
{
    return 171;
}

const TFRM_CARGOITEMClass &TFRM_CARGOITEMClass::Instance()
{
    static const TFRM_CARGOITEMClass c;
    return c;
}

void ShowCargoItem(int Mode, const QString &GoodsId, const QStringList &Params, ClientDataSet *ListDataSet)
{
    TFRM_CARGOITEM card(TFRM_CARGOITEMClass::Instance());
    card.LoadGoods(GoodsId);
    // A refusal of the edit right is not acted on here: the card still opens, only not for
    // editing.
    if (Mode == 1)
        card.EnterEditMode();
    card.PrepareCompanies();
    for (const QString &p : Params) {
        // "CATNO=3" splits at 5; an entry without a name or a value is skipped.
        const qsizetype eq = p.indexOf(u'=');
        if (eq > 0 && p.left(eq).trimmed().compare(QStringLiteral("CATNO"), Qt::CaseInsensitive) == 0
            && !p.mid(eq + 1).trimmed().isEmpty())
            card.ShowCategory(StrToIntZero(p.mid(eq + 1)));
    }
    card.SetListDataSet(ListDataSet);
    card.ShowModal();
}

} // namespace quendix
