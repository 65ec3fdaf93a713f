/*
 * Turns a list of price names into one SELECT with a GET_YDJ call for each name, so several prices
 * cost a single request. Names are checked while the statement is built, and the columns follow
 * the list's order, so the result is read by position.
 */
#include "client/core/PresetPrices.h"

#include "client/core/DataSetRequests.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/SqlLiterals.h"

#include <QStringList>

#include <vector>

namespace quendix {

Variant GET_YDJ(int CorpNo, const QString &Fields, const QString &Id)
{
    const QStringList names = Fields.split(u';', Qt::SkipEmptyParts);
    QStringList items;
    for (const QString &raw : names) {
        const QString name = raw.trimmed().toUpper();
        int kind = 0;
        if (name == u"JHDJ1" || name == u"1")
            kind = 1;
        else if (name == u"XSDJ1" || name == u"2")
            kind = 2;
        else if (name == u"LSDJ1" || name == u"3")
            kind = 3;
        else
            throw Exception(QStringLiteral("去得预订价出错，传入的字段参数非法"));
        // The kind fills both places of %2: for XSDJ1 it is the function's second argument and
        // makes the column name DJ2.
        items << QStringLiteral("GET_YDJ(%1,%2,%3) AS DJ%2").arg(CorpNo).arg(kind).arg(QuoteSqlString(Id));
    }
    // Reached when the list is empty or holds only separators, such as ";;".
    if (items.isEmpty())
        throw Exception(QStringLiteral("去得预订价出错，传入的字段参数非法"));
    ClientDataSet ds;
    OPEN_DATASET(ds, QStringLiteral("SELECT ") + items.join(u','), 1);
    ds.First();
    if (items.size() == 1)
        return Variant(ds.Fields(0).AsDecimal());
    std::vector<Variant> values;
    for (int i = 0; i < ds.FieldCount(); ++i)
        values.push_back(Variant(ds.Fields(i).AsDecimal()));
    return VarArrayOf(std::move(values));
}

} // namespace quendix
