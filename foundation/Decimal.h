#pragma once

#include <QString>

#include <compare>
#include <cstdint>
#include <optional>

namespace quendix {

// Fixed-point amount or quantity with four places: a 64-bit integer scaled
// by 10,000. Conversions and products round half to even, as the original
// currency type does; roundTo() rounds half away from zero, as people do.
class Decimal
{
public:
    static constexpr int64_t Scale = 10000;

    constexpr Decimal() = default;
    static constexpr Decimal fromScaled(int64_t scaled) { Decimal d; d.m_scaled = scaled; return d; }
    static Decimal fromInt(int64_t value);
    // Throws when the value is not finite or does not fit.
    static Decimal fromDouble(double value);
    // "-12.3456", "12", ".5"; at most four places are kept (rounded).
    static std::optional<Decimal> fromString(const QString &text);

    constexpr int64_t scaled() const { return m_scaled; }
    double toDouble() const;
    int64_t truncatedToInt() const { return m_scaled / Scale; }
    // Shortest form: no trailing zeros, "." as separator ("12.5", "3").
    QString toString() const;
    // Exactly `places` decimals (0..4), rounded half away from zero.
    QString toString(int places) const;

    Decimal roundTo(int places) const;
    Decimal abs() const { return fromScaled(m_scaled < 0 ? -m_scaled : m_scaled); }
    bool isZero() const { return m_scaled == 0; }

    Decimal operator-() const { return fromScaled(-m_scaled); }
    Decimal operator+(Decimal other) const;
    Decimal operator-(Decimal other) const;
    Decimal operator*(Decimal other) const;
    // Throws on division by zero.
    Decimal operator/(Decimal other) const;
    Decimal &operator+=(Decimal other) { return *this = *this + other; }
    Decimal &operator-=(Decimal other) { return *this = *this - other; }

    constexpr auto operator<=>(const Decimal &) const = default;

private:
    int64_t m_scaled = 0;
};

} // namespace quendix
