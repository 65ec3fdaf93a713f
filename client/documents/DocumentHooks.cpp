/*
 * Keeps one shared set of callbacks for the document windows and puts a check in front of
 * printing. The set is built with defaults on first use and can be exchanged as a whole. A print
 * request goes through the rights check, then the hook, then the report engine.
 */
#include "client/documents/DocumentHooks.h"

#include "client/documents/TFRM_SETDISCOUNT.h"
#include "client/documents/TFRM_VQLR.h"
#include "client/masterdata/TFRM_CARGOITEMClass.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/shell/RightsChecks.h"
#include "foundation/Exception.h"

namespace quendix {

namespace {

DocumentHooks &hooks()
{
    static DocumentHooks h = [] {
        DocumentHooks d;
        d.lineDiscount = [](QTableView *Grid, ClientDataSet &Lines) { SetLineDiscount(Grid, Lines); };
        d.printWithFormat = [](const PrintRequest &Request) {
            std::vector<ReportDataSet> dataSets;
            // Names go with datasets by position; value() gives an empty name when the list is
            // shorter.
            for (std::size_t i = 0; i < Request.dataSets.size(); ++i)
                dataSets.push_back({Request.names.value(int(i)), Request.dataSets[i]});
            PrintWithFormat(Request.printId, dataSets, Request.names, Request.layout, Request.formatName,
                            Request.isSystem);
        };
        d.colourSizeMatrix = [](ClientDataSet &Lines, bool ReadOnly, const MatrixLineRules &Rules) {
            EnterColorSizeMatrix(Lines, ReadOnly, Rules);
        };
        d.goodsCard = [](const QString &Id) { ShowCargoItem(0, Id); };
        return d;
    }();
    return h;
}

} // namespace

DocumentHooks &CurrentDocumentHooks()
{
    return hooks();
}

void SetDocumentHooks(DocumentHooks Hooks)
{
    // Replaces all four hooks at once, so one left empty here loses its default.
    hooks() = std::move(Hooks);
}

void PrintWithFormat(const PrintRequest &Request)
{
    if (!GET_HASQX(-1, 3))
        throw Exception(QStringLiteral("对不起，您没有打印的权限"));
    if (!hooks().printWithFormat)
        throw Exception(QStringLiteral("对不起，报表打印在这个版本中还不能使用"));
    hooks().printWithFormat(Request);
}

} // namespace quendix
