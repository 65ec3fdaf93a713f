#pragma once

#include "foundation/Decimal.h"
#include "foundation/DisplayFormat.h"
#include "foundation/FieldDef.h"
#include "foundation/Variant.h"

#include <QByteArray>
#include <QString>

namespace quendix {

class ClientDataSet;

// Access to one field of a dataset's current record (or of the record being
// edited). Setting a value needs the dataset in insert or edit state.
class Field
{
public:
    Field(ClientDataSet &dataSet, int index);

    int Index() const { return m_index; }
    const FieldDef &Def() const;
    const QString &FieldName() const { return Def().name; }
    QString DisplayLabel() const { return Def().label(); }
    FieldType DataType() const { return Def().type; }
    ClientDataSet &DataSet() const { return m_dataSet; }

    // Attributes that may change while the dataset is open.
    void SetDisplayLabel(const QString &label);
    void SetDisplayFormat(const QString &format);
    void SetRequired(bool on);
    void SetReadOnly(bool on);
    void SetVisible(bool on);

    bool IsNull() const;
    void Clear();

    Variant AsVariant() const;
    void SetAsVariant(const Variant &value);
    // Null reads as "", 0, false. An empty text written to a field that is
    // not a text field clears it.
    QString AsString() const;
    void SetAsString(const QString &value);
    int AsInteger() const;
    void SetAsInteger(int value);
    int64_t AsLargeInt() const;
    void SetAsLargeInt(int64_t value);
    Decimal AsDecimal() const;
    void SetAsDecimal(Decimal value);
    Decimal AsCurrency() const { return AsDecimal(); }
    void SetAsCurrency(Decimal value) { SetAsDecimal(value); }
    double AsFloat() const;
    void SetAsFloat(double value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    // Days since 1899-12-30.
    double AsDateTime() const;
    void SetAsDateTime(double value);
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray &value);

    // The value as a grid shows it, by the display format (DisplayFormat.h):
    // "￥#,##0.00" for numbers, "yyyy-mm-dd hh:nn:ss" for dates.
    QString DisplayText() const;

private:
    ClientDataSet &m_dataSet;
    int m_index;
};

} // namespace quendix
