/*
 * Turns integers into texts of a given base and back, takes parts out of date-time values, and
 * spells money amounts in Chinese capitals. The base conversions share kDigits and checkBase, so
 * both work with the same digits and limits. Both forms of cvt reduce the amount to a text with
 * two decimals and a sign flag, from which moneyText builds the words. No function keeps state
 * between calls.
 */
#include "foundation/NumberRoutines.h"

#include "foundation/DateTime.h"
#include "foundation/Exception.h"

#include <array>
#include <cmath>
#include <limits>

namespace quendix {

namespace {

const QString kDigits = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");

// Keeps the base within the 36 characters of kDigits. A base of 1 would also leave the division
// loop of IntToBase without an end for non-zero values.
void checkBase(int base)
{
    if (base < 2 || base > 36)
        throw Exception(QStringLiteral("进制 %1 无效，只能是 2 到 36").arg(base));
}

constexpr std::array<QStringView, 10> kMoneyDigits = {
    u"零", u"壹", u"贰", u"叁", u"肆", u"伍", u"陆", u"柒", u"捌", u"玖"};
// By position counted from the right of the "%.2f" text; 2 is the point.
constexpr std::array<QStringView, 19> kMoneyPositions = {
    u"分", u"角", u"", u"元", u"拾", u"佰", u"仟", u"万", u"拾", u"佰",
    u"仟", u"亿", u"拾", u"佰", u"仟", u"万亿", u"拾", u"佰", u"仟"};

// Singles out the positions whose unit closes a group of four digits (万, 亿, 万亿). The others count
// as 2, the lowest, so sections compare as plain numbers.
int sectionOf(qsizetype p)
{
    return (p == 7 || p == 11 || p == 15) ? static_cast<int>(p) : 2;
}

// s is the absolute amount with two decimals.
QString moneyText(const QString &s, bool negative)
{
    // Nineteen characters are 16 digits, the point and two decimals, one for each entry of
    // kMoneyPositions; the check keeps p a valid index.
    const qsizetype length = s.size();
    if (length > static_cast<qsizetype>(kMoneyPositions.size()))
        throw Exception(QStringLiteral("金额 %1 太大，无法转换为大写").arg(s));
    QString result;
    bool inZeroRun = false;
    int runSection = 2;
    qsizetype lastNonZero = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = s.at(i);
        const qsizetype p = length - (i + 1);
        if (c == u'.') {
            if (inZeroRun) {
                // A group whose unit digit is zero has not yet written its unit. In 100000.00 the
                // last digit stood at 8 and the zeros passed 7, so 万 is added here, giving 壹拾万元整.
                if (sectionOf(lastNonZero) < runSection)
                    result += kMoneyPositions[runSection];
                if (!result.isEmpty())
                    result += u"元";
                inZeroRun = false;
            }
        } else if (c == u'0') {
            if (!inZeroRun) {
                inZeroRun = true;
                runSection = 2;
            }
            runSection = qMax(runSection, sectionOf(p));
        } else {
            if (inZeroRun) {
                // A run of zeros before a digit becomes the missed group unit or a single 零:
                // 1005.00 gives 壹仟零伍元整. Leading zeros write nothing, so 0.05 gives 伍分.
                if (sectionOf(lastNonZero) < runSection)
                    result += kMoneyPositions[runSection];
                else if (!result.isEmpty())
                    result += u"零";
            }
            result += kMoneyDigits[c.unicode() - u'0'];
            result += kMoneyPositions[p];
            lastNonZero = p;
            inZeroRun = false;
        }
    }
    if (inZeroRun)
        result += u"整";
    return negative ? u'(' + result + u')' : result;
}

} // namespace

QString IntToBase(int64_t Value, int Base, int Width)
{
    checkBase(Base);
    QString result;
    uint64_t v = Value < 0 ? 0 : static_cast<uint64_t>(Value);
    // Runs at least once, so 0 gives "0". 255 in base 16 yields F twice and, with Width 4, becomes
    // 00FF.
    do {
        result.prepend(kDigits.at(static_cast<qsizetype>(v % static_cast<uint64_t>(Base))));
        v /= static_cast<uint64_t>(Base);
    } while (v != 0);
    return result.rightJustified(Width, u'0');
}

int64_t BaseToInt(const QString &Text, int Base)
{
    checkBase(Base);
    const QString upper = Text.toUpper();
    int64_t result = 0;
    for (QChar c : upper) {
        const qsizetype digit = kDigits.indexOf(c);
        if (digit < 0 || digit >= Base)
            throw Exception(QStringLiteral("“%1”不是 %2 进制数").arg(Text).arg(Base));
        // Tested before multiplying, because signed overflow is undefined: result * Base + digit
        // fits exactly when this comparison fails.
        if (result > (std::numeric_limits<int64_t>::max() - digit) / Base)
            throw Exception(QStringLiteral("“%1”超出数值范围").arg(Text));
        result = result * Base + digit;
    }
    return result;
}

int GetYear(double Date)
{
    return DateTimeValue::toDate(Date).year();
}

int GetMonth(double Date)
{
    return DateTimeValue::toDate(Date).month();
}

int GetDay(double Date)
{
    return DateTimeValue::toDate(Date).day();
}

int GetDaysInMonth(double Date)
{
    return DateTimeValue::toDate(Date).daysInMonth();
}

double GetDatePart(double DateTime)
{
    return DateTimeValue::datePart(DateTime);
}

double GetTimePart(double DateTime)
{
    return DateTimeValue::timePart(DateTime);
}

bool SameDateTimeToSecond(double A, double B)
{
    const QDateTime a = DateTimeValue::toQDateTime(A);
    const QDateTime b = DateTimeValue::toQDateTime(B);
    // A value without a valid date equals nothing, not even itself.
    if (!a.isValid() || !b.isValid())
        return false;
    const QTime ta = a.time();
    const QTime tb = b.time();
    return a.date() == b.date() && ta.hour() == tb.hour() && ta.minute() == tb.minute()
            && ta.second() == tb.second();
}

QString GroupThousands(const QString &Digits)
{
    QString out;
    const qsizetype n = Digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one with 6
        // left and one with 3 left, giving 1,234,567.
        if (i > 0 && (n - i) % 3 == 0)
            out += u',';
        out += Digits[i];
    }
    return out;
}

QString cvt(double rf)
{
    // "nan" or "inf" would reach moneyText as letters and index outside kMoneyDigits.
    if (!std::isfinite(rf))
        throw Exception(QStringLiteral("金额无效，无法转换为大写"));
    const QString s = QString::asprintf("%.2f", std::fabs(rf));
    // An amount that rounds to zero is no debt.
    const bool negative = rf < 0 && s != QStringLiteral("0.00");
    return moneyText(s, negative);
}

QString cvt(Decimal rf)
{
    // toString leaves out the sign of an amount that rounds to zero.
    QString s = rf.toString(2);
    const bool negative = s.startsWith(u'-');
    if (negative)
        s.remove(0, 1);
    return moneyText(s, negative);
}

} // namespace quendix
