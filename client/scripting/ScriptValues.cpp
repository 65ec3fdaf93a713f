/*
 * Converts values between the script engine and Variant, in both directions, and moves lists of
 * texts in and out of script arrays. ToVariant and ToVariantList call each other, so nested arrays
 * convert at every depth. Undefined pairs with the empty Variant and null with the null one, which
 * keeps the two apart on a round trip.
 */
#include "client/scripting/ScriptValues.h"

#include "foundation/DateTime.h"

#include <QDateTime>
#include <QJSEngine>

#include <cmath>
#include <limits>

namespace quendix {

Variant ToVariant(const QJSValue &Value)
{
    if (Value.isUndefined())
        return Variant();
    if (Value.isNull())
        return Variant::null();
    if (Value.isBool())
        return Variant(Value.toBool());
    if (Value.isNumber()) {
        const double d = Value.toNumber();
        // Whole numbers up to 2147483647 in size become int: 3.0 gives 3, while 2.5 and 2147483648
        // stay double. The range test also keeps the cast defined.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= double(std::numeric_limits<int32_t>::max()))
            return Variant(static_cast<int>(d));
        return Variant(d);
    }
    if (Value.isArray())
        return VarArrayOf(ToVariantList(Value));
    if (Value.isDate())
        // Dates are local times without a zone, as the database keeps them.
        return Variant::fromDate(DateTimeValue::fromQDateTime(Value.toDateTime().toLocalTime()));
    return Variant(Value.toString());
}

QJSValue ToScriptValue(QJSEngine &Engine, const Variant &Value)
{
    if (Value.isEmpty())
        return QJSValue(QJSValue::UndefinedValue);
    if (Value.isNull())
        return QJSValue(QJSValue::NullValue);
    if (Value.isArray()) {
        const VariantArray &array = Value.array();
        const int64_t n = array.elementCount();
        QJSValue result = Engine.newArray(static_cast<uint>(n));
        for (int64_t i = 0; i < n; ++i)
            result.setProperty(static_cast<quint32>(i), ToScriptValue(Engine, array.element(i)));
        return result;
    }
    // Tested before the numeric case so that a Boolean reaches the script as true or false, not as
    // a number.
    if (Value.baseType() == varBoolean)
        return QJSValue(Value.toBool());
    if (Value.isNumeric())
        return QJSValue(Value.toDouble());
    // No branch makes a script Date, so a date that came in through ToVariant does not go back as
    // one.
    return QJSValue(Value.toString());
}

std::vector<Variant> ToVariantList(const QJSValue &Value)
{
    std::vector<Variant> list;
    if (!Value.isArray()) {
        // Undefined gives an empty list, but null gives a list of one null; a single 5 gives a
        // list holding 5.
        if (!Value.isUndefined())
            list.push_back(ToVariant(Value));
        return list;
    }
    const int n = Value.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < n; ++i)
        list.push_back(ToVariant(Value.property(static_cast<quint32>(i))));
    return list;
}

QStringList ToStringList(const QJSValue &Value)
{
    QStringList lines;
    if (Value.isArray()) {
        const int n = Value.property(QStringLiteral("length")).toInt();
        for (int i = 0; i < n; ++i)
            lines.append(Value.property(static_cast<quint32>(i)).toString());
    } else if (Value.isString()) {
        // Splitting at the line feed leaves a carriage return on Windows line ends, which the loop
        // removes: "a\r\nb" gives "a" and "b".
        lines = Value.toString().split(u'\n', Qt::SkipEmptyParts);
        for (QString &l : lines)
            if (l.endsWith(u'\r'))
                l.chop(1);
    }
    return lines;
}

void FillScriptArray(QJSValue &Array, const QStringList &Lines)
{
    if (!Array.isArray())
        return;
    // Without this, filling an array of three with one line would leave the old second and third
    // elements.
    Array.setProperty(QStringLiteral("length"), 0);
    for (int i = 0; i < Lines.size(); ++i)
        Array.setProperty(static_cast<quint32>(i), Lines.at(i));
}

} // namespace quendix
