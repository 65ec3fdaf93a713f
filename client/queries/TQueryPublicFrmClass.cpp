/*
 * Opens a stored query by number, either in a window or as plain rows in a caller's dataset. Both
 * paths share one check that refuses a missing number or a user without the right before columns
 * and conditions are loaded. Execute then builds the window and may run the query before showing
 * it; FillDataSet runs it directly and empties the cost columns unless the caller or the user's
 * right keeps them.
 */
#include "client/queries/TQueryPublicFrmClass.h"

#include "client/queries/QueryConditionPanel.h"
#include "client/queries/QueryTextExpander.h"
#include "client/queries/TQueryPublicFrm.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/ShortCutCodes.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"

namespace quendix {

namespace {

QString parameter(const QStringList &Params, const QString &Name)
{
    // The first match wins; an absent name and an empty value both give an empty string. "QueryId
    // = 12" yields " 12", so callers trim where blanks matter.
    for (const QString &p : Params) {
        const qsizetype eq = p.indexOf(u'=');
        if (eq > 0 && p.left(eq).trimmed().compare(Name, Qt::CaseInsensitive) == 0)
            return p.mid(eq + 1);
    }
    return QString();
}

// The query of Params with its access checked before anything else is read.
QueryDefinition checkedDefinition(const QStringList &Params)
{
    bool ok = false;
    const int number = parameter(Params, QStringLiteral("QueryId")).trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("对不起，没有指定要打开的查询"));
    // The header comes before the right check because the refusal message needs the query's name.
    QueryDefinition d = LoadQueryHeader(number);
    if (!GET_HASQX(number, -1))
        throw Exception(QStringLiteral("您没有执行“") + d.Name + QStringLiteral("”的权限"));
    d.Columns = LoadQueryColumns(number);
    d.Conditions = LoadQueryConditions(number);
    return d;
}

} // namespace

QString TQueryPublicFrmClass::GetDescription() const
{
    return QStringLiteral("查询统计");
}

int TQueryPublicFrmClass::GetModuleId() const
{
    return 2000;
}

void TQueryPublicFrmClass::GetShortcutList(StringObjectList &List) const
{
    List.Add(QStringLiteral("打印"), ShortCutCtrl | 'P');
    List.Add(QStringLiteral("查询"), 0x74); // F5
    List.Add(QStringLiteral("导出"), 0);
    List.Add(QStringLiteral("退出"), ShortCutCtrl | 'X');
}

bool TQueryPublicFrmClass::Execute(const QStringList &Params) const
{
    QueryDefinition d = checkedDefinition(Params);
    auto query = std::make_unique<QueryTextExpander>(std::move(d), Params, false);
    auto *window = new TQueryPublicFrm(*this, std::move(query), Params);
    // Any non-empty value counts, so "Show=0" shows the window too.
    if (parameter(Params, QStringLiteral("Show")).isEmpty()) {
        // Built, script and all, but nothing to show.
        window->deleteLater();
        return false;
    }
    window->Conditions().LayoutPanels();
    if (parameter(Params, QStringLiteral("IsQuery")).trimmed() == QStringLiteral("1")) {
        // A failed run leaves a usable window with its conditions.
        try {
            window->RunQuery();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    }
    window->ShowForm();
    return false;
}

void TQueryPublicFrmClass::FillDataSet(const QStringList &Params, ClientDataSet &Rows, CostColumns Costs)
{
    QueryTextExpander query(checkedDefinition(Params), Params);
    query.Open(Rows);
    if (Costs == CostColumns::Kept || GET_HASQX(-1, 1))
        return;
    std::vector<int> masked;
    for (const QueryColumn &c : query.Definition().Columns) {
        // Columns without the cost flag and those absent from the result both get -1 and are
        // skipped.
        const int f = c.HasQx ? Rows.FieldIndex(c.FieldEn) : -1;
        if (f >= 0)
            masked.push_back(f);
    }
    if (masked.empty())
        return;
    for (Rows.First(); !Rows.Eof(); Rows.Next()) {
        Rows.Edit();
        for (int f : masked)
            Rows.Fields(f).Clear();
        Rows.Post();
    }
    // Merging folds the emptied values into the rows, so they don't remain as pending edits.
    Rows.MergeChangeLog();
    Rows.First();
}

const TQueryPublicFrmClass &TQueryPublicFrmClass::Instance()
{
    static const TQueryPublicFrmClass c;
    return c;
}

} // namespace quendix
