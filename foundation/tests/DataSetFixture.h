/*
 * Builds the small four-column dataset that the packet and model tests share. DefineLines comes
 * first, on a dataset without fields; AddLine then posts rows, and Ids reads them back.
 */
#pragma once

#include "foundation/ClientDataSet.h"

#include <QStringList>

namespace quendix::testing {

// A document-line-like dataset: key ID, a few typed columns.
inline void DefineLines(ClientDataSet &ds)
{
    // Column order matters: tests address ID as 0, NAME as 1, QUANTITY as 2 and PRICE as 3.
    ds.AddFieldDef({.name = QStringLiteral("ID"), .type = FieldType::ftString, .size = 20, .required = true,
                    .displayLabel = QStringLiteral("款号")});
    ds.AddFieldDef({.name = QStringLiteral("NAME"), .type = FieldType::ftWideString, .size = 40,
                    .displayLabel = QStringLiteral("品名")});
    ds.AddFieldDef({.name = QStringLiteral("QUANTITY"), .type = FieldType::ftInteger});
    ds.AddFieldDef({.name = QStringLiteral("PRICE"), .type = FieldType::ftCurrency, .displayFormat = QStringLiteral("#,##0.00")});
    ds.CreateDataSet();
}

inline void AddLine(ClientDataSet &ds, const QString &id, const QString &name, int qty, const char *price)
{
    ds.Append();
    ds.FieldByName(u"ID").SetAsString(id);
    ds.FieldByName(u"NAME").SetAsString(name);
    ds.FieldByName(u"QUANTITY").SetAsInteger(qty);
    // The parse result is dereferenced unchecked, so price must be text that Decimal accepts.
    ds.FieldByName(u"PRICE").SetAsDecimal(*Decimal::fromString(QString::fromLatin1(price)));
    ds.Post();
}

// The IDs of the visible rows in cursor order.
inline QStringList Ids(ClientDataSet &ds)
{
    QStringList out;
    // Leaves the cursor at the end, so callers must reposition before reading fields.
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName(u"ID").AsString();
    return out;
}

} // namespace quendix::testing
