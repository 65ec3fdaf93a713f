/*
 * Gives typed access to one column of a dataset. A Field holds no value or definition of its own,
 * just the dataset and a column index, so each call works on what the dataset holds at that
 * moment. The typed getters convert the Variant from AsVariant(), and the typed setters wrap their
 * argument and end in SetAsVariant() or Clear(), which hand it to the dataset. The storage kind of
 * the column's type decides where texts, bytes and display formats need treatment of their own.
 */
#include "foundation/Field.h"

#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"

namespace quendix {

Field::Field(ClientDataSet &dataSet, int index)
    : m_dataSet(dataSet)
    , m_index(index)
{
}

// The reference points into the dataset's own list, so it should not be held across a change of
// the definitions.
const FieldDef &Field::Def() const
{
    return m_dataSet.FieldDefs()[static_cast<size_t>(m_index)];
}

namespace {
// Grids show labels, formats and visibility: they hear of a change.
template<typename T> void setShown(ClientDataSet &dataSet, T &member, const T &value)
{
    // Setting the same value again is silent, which spares the grids a needless layout update.
    if (member == value)
        return;
    member = value;
    dataSet.fieldLayoutChanged();
}
} // namespace

void Field::SetDisplayLabel(const QString &label)
{
    setShown(m_dataSet, m_dataSet.mutableDef(m_index).displayLabel, label);
}
void Field::SetDisplayFormat(const QString &format)
{
    setShown(m_dataSet, m_dataSet.mutableDef(m_index).displayFormat, format);
}
void Field::SetRequired(bool on) { m_dataSet.mutableDef(m_index).required = on; }
void Field::SetReadOnly(bool on) { m_dataSet.mutableDef(m_index).readOnly = on; }
void Field::SetVisible(bool on)
{
    setShown(m_dataSet, m_dataSet.mutableDef(m_index).visible, on);
}

bool Field::IsNull() const { return m_dataSet.fieldIsNull(m_index); }
void Field::Clear() { m_dataSet.setFieldValue(m_index, Variant::null()); }

Variant Field::AsVariant() const { return m_dataSet.fieldValue(m_index); }
void Field::SetAsVariant(const Variant &value) { m_dataSet.setFieldValue(m_index, value); }

QString Field::AsString() const
{
    const Variant v = AsVariant();
    if (v.isNull())
        return QString();
    switch (StorageKindOf(DataType())) {
    // Pure dates and pure times show just their own part, though both are held as a full day
    // count; other date types take the Variant's own text.
    case StorageKind::DateTime: {
        const QDateTime dt = DateTimeValue::toQDateTime(v.toDateValue());
        if (DataType() == FieldType::ftDate)
            return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        if (DataType() == FieldType::ftTime)
            return dt.time().toString(QStringLiteral("hh:mm:ss"));
        return v.toString();
    }
    case StorageKind::Bytes:
        return QString::fromUtf8(v.toBytes());
    default:
        return v.toString();
    }
}

void Field::SetAsString(const QString &value)
{
    const StorageKind kind = StorageKindOf(DataType());
    // An empty text has no number, date or logical meaning, so it becomes null. In a text field it
    // is a value and is stored as such.
    if (value.isEmpty() && kind != StorageKind::Text) {
        Clear();
        return;
    }
    if (kind == StorageKind::Bytes) {
        SetAsBytes(value.toUtf8());
        return;
    }
    // Accepts "true" and "false" in any case and "1" and "0", with spaces around them ignored.
    // Other words throw and leave the field as it was.
    if (kind == StorageKind::Boolean) {
        const QString t = value.trimmed();
        if (t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || t == QStringLiteral("1"))
            SetAsBoolean(true);
        else if (t.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0 || t == QStringLiteral("0"))
            SetAsBoolean(false);
        else
            throw Exception(QStringLiteral("“%1”不是有效的逻辑值").arg(value));
        return;
    }
    // Numbers, dates and texts go on as a text Variant; no parsing is done here.
    SetAsVariant(Variant(value));
}

int Field::AsInteger() const { return static_cast<int>(AsLargeInt()); }
void Field::SetAsInteger(int value) { SetAsVariant(Variant(value)); }
int64_t Field::AsLargeInt() const { return AsVariant().toInt64(); }
void Field::SetAsLargeInt(int64_t value) { SetAsVariant(Variant(value)); }
Decimal Field::AsDecimal() const { return AsVariant().toDecimal(); }
void Field::SetAsDecimal(Decimal value) { SetAsVariant(Variant(value)); }
double Field::AsFloat() const { return AsVariant().toDouble(); }
void Field::SetAsFloat(double value) { SetAsVariant(Variant(value)); }
bool Field::AsBoolean() const { return AsVariant().toBool(); }
void Field::SetAsBoolean(bool value) { SetAsVariant(Variant(value)); }

double Field::AsDateTime() const
{
    const Variant v = AsVariant();
    // Null reads as 0.0, the same number as midnight of 1899-12-30; IsNull() tells the two apart.
    return v.isNull() ? 0.0 : v.toDateValue();
}

void Field::SetAsDateTime(double value) { SetAsVariant(Variant::fromDate(value)); }

QByteArray Field::AsBytes() const
{
    const Variant v = AsVariant();
    if (v.isNull())
        return QByteArray();
    // Text leaves as UTF-8, matching SetAsBytes(), which decodes UTF-8 for text fields.
    if (v.isText())
        return v.toString().toUtf8();
    return v.toBytes();
}

void Field::SetAsBytes(const QByteArray &value)
{
    if (StorageKindOf(DataType()) == StorageKind::Text)
        SetAsVariant(Variant(QString::fromUtf8(value)));
    else
        SetAsVariant(Variant::fromBytes(value));
}

QString Field::DisplayText() const
{
    const QString &format = Def().displayFormat;
    // Null leaves here, so a null number shows as empty and never as a formatted zero.
    if (format.isEmpty() || IsNull())
        return AsString();
    switch (StorageKindOf(DataType())) {
    case StorageKind::Int32:
    case StorageKind::Int64:
        // Integers take the Decimal path, so their digits do not pass through a double.
        return FormatDecimal(Decimal::fromInt(AsLargeInt()), format);
    case StorageKind::Decimal:
        return FormatDecimal(AsDecimal(), format);
    case StorageKind::Float:
        return FormatNumber(AsFloat(), format);
    case StorageKind::DateTime: return DateTimeValue::toQDateTime(AsDateTime()).toString(DisplayDatePattern(format));
    // Texts, logical values, bytes and variants ignore the display format.
    default:
        return AsString();
    }
}

} // namespace quendix
