#pragma once

#include "client/core/DataSetRequests.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Field.h"

#include <QStringList>

namespace quendix::test {

// The numbers of the queries the catalogue ships, in order.
inline QStringList shippedQueries()
{
    ClientDataSet d;
    OPEN_READONLY_DATASET(d, QStringLiteral("SELECT QUERYNO FROM MASTER.USERQUERYS WHERE DLFS = 1 ORDER BY QUERYNO"),
                          true);
    QStringList out;
    for (d.First(); !d.Eof(); d.Next())
        out.append(d.FieldByName(u"QUERYNO").AsString());
    return out;
}

} // namespace quendix::test
