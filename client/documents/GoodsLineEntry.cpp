/*
 * Turns typed or picked goods codes into document lines. TypedGoodsCodeLookup resolves a typed
 * prefix against CARGO, AddPickedGoods writes picked codes line by line inside WithLinesHeld, and
 * PickLineLocation asks for a storage location. What differs between windows comes in as
 * callbacks, which may throw.
 */
#include "client/documents/GoodsLineEntry.h"

#include "client/core/RequestFunctions.h"
#include "client/shell/ClientLookups.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "client/widgets/TSELECT_ID_FRM.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/SqlLiterals.h"

namespace quendix {

namespace {

bool editing(const ClientDataSet &Lines)
{
    return Lines.state() == ClientDataSet::State::Insert || Lines.state() == ClientDataSet::State::Edit;
}

} // namespace

void TypedGoodsCodeLookup(QString &Code)
{
    const QString text = Code.trimmed();
    if (text.isEmpty())
        return;
    const QString pattern = QuoteLikePattern(text, LikeMatch::BeginsWith);
    const int count = GET_SQLFIELD(QStringLiteral("SELECT COUNT(ID) AS SUM_VALUE FROM CARGO WHERE ID LIKE ") + pattern
                                       + QStringLiteral(" AND USESTATE<>2"),
                                   QStringLiteral("SUM_VALUE"))
                          .toInt();
    // One match does not mean the code is complete: "12" may match just "1234". The second query
    // then finds no such ID and the picker opens with that single item.
    if (count == 1) {
        // The whole code of the one item it begins: nothing to choose.
        const Variant whole = GET_SQLFIELD(QStringLiteral("SELECT ID FROM CARGO WHERE ID=") + QuoteSqlString(text)
                                               + QStringLiteral(" AND USESTATE<>2"),
                                           QStringLiteral("ID"));
        if (!whole.isNull() && !whole.toString().isEmpty()) {
            Code = whole.toString();
            return;
        }
    }
    if (count > 0)
        Code = SHOW_SELECT_ID(QStringLiteral("WHERE A.ID LIKE ") + pattern + QStringLiteral(" And USESTATE<>2"), false);
}

void WithLinesHeld(ClientDataSet &Lines, const std::function<void()> &Work, const std::function<void()> &After)
{
    // After runs outside the try block, so an exception of its own on the normal path does not
    // make it run twice. Both functions must be set, as calling an empty std::function throws.
    Lines.DisableControls();
    try {
        Work();
    } catch (...) {
        Lines.EnableControls();
        After();
        throw;
    }
    Lines.EnableControls();
    After();
}

void AddPickedGoods(ClientDataSet &Lines, const PickedGoods &Picked)
{
    int first = 0;
    WithLinesHeld(
        Lines,
        [&] {
            for (const QString &code : Picked.codes) {
                // A line already being typed takes the first code; once it is posted, the next
                // codes are appended.
                if (!editing(Lines)) {
                    if (Picked.intoCurrentLine && Picked.codes.size() == 1 && !Lines.IsEmpty())
                        Lines.Edit();
                    else
                        Lines.Append();
                }
                // ITEMNO is read before the line is posted, so it must already have a value by
                // then; 0 leaves the cursor on the last line.
                if (first == 0)
                    first = Lines.FieldByName(u"ITEMNO").AsInteger();
                try {
                    Lines.FieldByName(u"ID").SetAsString(code);
                    Picked.fill();
                } catch (...) {
                    // Goods that the rules refuse take their line with them, whereas a refused
                    // post keeps the line in edit unless dropRefusedLine is set. Lines posted
                    // earlier in the loop stay.
                    Lines.Cancel();
                    throw;
                }
                try {
                    Lines.Post();
                } catch (...) {
                    if (Picked.dropRefusedLine && editing(Lines))
                        Lines.Cancel();
                    throw;
                }
            }
            if (first > 0)
                Lines.Locate(QStringLiteral("ITEMNO"), Variant(first));
        },
        Picked.after);
}

std::optional<int> PickLineLocation(ClientDataSet &Lines, int Corp, const std::function<int()> &Store)
{
    Lines.CheckBrowseMode();
    if (Lines.IsEmpty())
        throw Exception(QStringLiteral("没有商品存在，不能设置货位"));
    QStringList list;
    GetHWList(Corp, list, Store());
    list.append(QStringLiteral("-1=默认货位"));
    if (!GET_SELECT_LIST(QStringLiteral("选择货位"), list, {}, false) || list.isEmpty())
        return std::nullopt;
    // The number stands before the equals sign, so the default entry gives -1, a real choice,
    // while nullopt means that none was made.
    return list.first().section(u'=', 0, 0).toInt();
}

} // namespace quendix
