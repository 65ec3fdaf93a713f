/*
 * Exact decimal arithmetic on a 64-bit integer that holds the value times Scale, which gives four
 * decimal places. Results are worked out in 128 bits and narrowed at the end, so a result out of
 * range throws instead of wrapping. Two roundings live side by side: products, quotients and
 * doubles round half to even, while input text and roundTo round half away from zero.
 */
#include "foundation/Decimal.h"

#include "foundation/Exception.h"

#include <cmath>
#include <limits>

namespace quendix {

namespace {

[[noreturn]] void overflow()
{
    throw Exception(QStringLiteral("数值超出范围"));
}

// The single way back from 128 to 64 bits for the integer arithmetic; fromDouble and fromString
// check their range themselves.
int64_t checked(__int128 v)
{
    if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min())
        overflow();
    return static_cast<int64_t>(v);
}

// num / den rounded half to even.
__int128 divideHalfEven(__int128 num, __int128 den)
{
    // Makes the divisor positive, so the sign of the result can be read from num alone.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    __int128 q = num / den;
    __int128 r = num % den;
    if (r < 0)
        r = -r;
    const __int128 twice = 2 * r;
    // A tie moves just an odd quotient: 25/10 stays 2, 35/10 becomes 4. The sign comes from num
    // because q may be 0: -7/10 truncates to 0 and must become -1.
    if (twice > den || (twice == den && (q % 2 != 0)))
        q += (num < 0) ? -1 : 1;
    return q;
}

} // namespace

Decimal Decimal::fromInt(int64_t value)
{
    return fromScaled(checked(static_cast<__int128>(value) * Scale));
}

Decimal Decimal::fromDouble(double value)
{
    if (!std::isfinite(value))
        overflow();
    const double scaled = std::nearbyint(value * Scale); // default mode: half to even
    // The bound is 2^63, the first double too large for int64, hence >= above and < below, where
    // -2^63 itself still fits. An infinite product is caught here too.
    if (scaled >= 9.2233720368547758e18 || scaled < -9.2233720368547758e18)
        overflow();
    return fromScaled(static_cast<int64_t>(scaled));
}

// Reads an optional sign, digits and a point, with no exponent or group separators. Bad or too
// large input gives nullopt, not an exception.
std::optional<Decimal> Decimal::fromString(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    int pos = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        ++pos;
    }
    __int128 whole = 0;
    int digits = 0;
    for (; pos < text.size() && text[pos].isDigit(); ++pos, ++digits) {
        whole = whole * 10 + (text[pos].unicode() - u'0');
        // Checked at each digit, so a very long number cannot overflow even the 128 bits.
        if (whole > std::numeric_limits<int64_t>::max())
            return std::nullopt;
    }
    __int128 frac = 0;
    int fracDigits = 0;
    bool roundUp = false;
    if (pos < text.size() && text[pos] == u'.') {
        ++pos;
        for (; pos < text.size() && text[pos].isDigit(); ++pos, ++digits) {
            const int d = text[pos].unicode() - u'0';
            // Four digits are kept, the fifth decides the rounding and later ones are ignored:
            // "1.23456" gives 2345 and rounds up to 1.2346.
            if (fracDigits < 4) {
                frac = frac * 10 + d;
                ++fracDigits;
            } else if (fracDigits == 4) {
                roundUp = d >= 5; // half away from zero on input text
                ++fracDigits;
            }
        }
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." does not.
    if (pos != text.size() || digits == 0)
        return std::nullopt;
    // Pads a short fraction to four digits, so "1.5" adds 5000 and not 5.
    for (int i = std::min(fracDigits, 4); i < 4; ++i)
        frac *= 10;
    // The round-up is added before the sign is applied, so "-0.00005" becomes -0.0001.
    __int128 scaled = whole * Scale + frac + (roundUp ? 1 : 0);
    if (negative)
        scaled = -scaled;
    if (scaled > std::numeric_limits<int64_t>::max() || scaled < std::numeric_limits<int64_t>::min())
        return std::nullopt;
    return fromScaled(static_cast<int64_t>(scaled));
}

double Decimal::toDouble() const
{
    return static_cast<double>(m_scaled) / Scale;
}

QString Decimal::toString() const
{
    QString s = toString(4);
    if (s.contains(u'.')) {
        // Stops at the point, so 100.0000 becomes 100 and keeps its own zeros.
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    return s;
}

QString Decimal::toString(int places) const
{
    places = std::clamp(places, 0, 4);
    // Rounding comes first, so the divisions below drop just zeros, and -0.004 at two places
    // prints "0.00" without a minus.
    const Decimal r = roundTo(places);
    const __int128 v = r.m_scaled;
    const bool negative = v < 0;
    const unsigned __int128 a = negative ? static_cast<unsigned __int128>(-v) : static_cast<unsigned __int128>(v);
    const auto whole = static_cast<unsigned long long>(a / Scale);
    auto frac = static_cast<unsigned long long>(a % Scale);
    QString s;
    if (negative && a != 0)
        s += u'-';
    s += QString::number(whole);
    if (places > 0) {
        for (int i = places; i < 4; ++i)
            frac /= 10;
        s += u'.';
        // Restores leading zeros lost in the number: 1.05 at two places has the fraction 5,
        // printed as "05".
        s += QString::number(frac).rightJustified(places, u'0');
    }
    return s;
}

Decimal Decimal::roundTo(int places) const
{
    places = std::clamp(places, 0, 4);
    int64_t unit = 1;
    for (int i = places; i < 4; ++i)
        unit *= 10;
    if (unit == 1)
        return *this;
    __int128 v = m_scaled;
    const bool negative = v < 0;
    if (negative)
        v = -v;
    // To two places the unit is 100: 1.235 is held as 12350, plus 50 makes 12400, or 1.24. Near
    // the limit rounding up can leave the range, so toString(0) may throw.
    __int128 q = (v + unit / 2) / unit * unit;
    return fromScaled(checked(negative ? -q : q));
}

Decimal Decimal::operator+(Decimal other) const
{
    return fromScaled(checked(static_cast<__int128>(m_scaled) + other.m_scaled));
}

Decimal Decimal::operator-(Decimal other) const
{
    return fromScaled(checked(static_cast<__int128>(m_scaled) - other.m_scaled));
}

Decimal Decimal::operator*(Decimal other) const
{
    // The raw product carries Scale twice, so one is divided out: 1.5 * 0.0001 is 15000 / 10000, a
    // tie that rounds to 2, or 0.0002.
    return fromScaled(checked(divideHalfEven(static_cast<__int128>(m_scaled) * other.m_scaled, Scale)));
}

Decimal Decimal::operator/(Decimal other) const
{
    if (other.m_scaled == 0)
        throw Exception(QStringLiteral("除数不能为零"));
    // The dividend is scaled up first to keep four places: 1 / 3 is 100000000 / 30000 = 3333, or
    // 0.3333.
    return fromScaled(checked(divideHalfEven(static_cast<__int128>(m_scaled) * Scale, other.m_scaled)));
}

} // namespace quendix
