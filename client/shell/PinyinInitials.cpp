/*
 * Turns Chinese text into upper-case initials, trying up to three sources per character. ASCII is
 * copied, then the character's GB2312 code is looked up in the level-1 ranges, and whatever gets
 * no letter there goes to QueryPinyin's table of code point runs. Both look-ups are binary
 * searches for the last entry starting at or before the key, so both tables must stay sorted
 * ascending. One encoder serves a whole text and owns its iconv descriptor from construction to
 * destruction.
 */
#include "client/shell/PinyinInitials.h"

#include "client/shell/PinyinInitialsData.h"
#include "foundation/Exception.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>

namespace quendix {

namespace {

// Level-1 GB2312 characters are ordered by reading, so the area-position code
// (area * 100 + position) of the first character of each initial letter marks
// where that letter begins. I, U and V start no syllable.
struct LetterStart {
    int code;
    char letter;
};
constexpr std::array<LetterStart, 23> kLevel1Starts{{
    {1601, 'A'}, {1637, 'B'}, {1833, 'C'}, {2078, 'D'}, {2274, 'E'}, {2302, 'F'}, {2433, 'G'}, {2594, 'H'},
    {2787, 'J'}, {3106, 'K'}, {3212, 'L'}, {3472, 'M'}, {3635, 'N'}, {3723, 'O'}, {3730, 'P'}, {3858, 'Q'},
    {4027, 'R'}, {4086, 'S'}, {4390, 'T'}, {4558, 'W'}, {4684, 'X'}, {4925, 'Y'}, {5249, 'Z'},
}};
constexpr int kLevel1Last = 5589;

char level1Letter(int code)
{
    if (code < kLevel1Starts.front().code || code > kLevel1Last)
        return 0;
    // The search finds the first start greater than code, one past the wanted entry: 1636 stops at
    // B (1637) and steps back to A. The range check above keeps the result off begin(), so prev is
    // valid.
    auto it = std::upper_bound(kLevel1Starts.begin(), kLevel1Starts.end(), code,
                               [](int c, const LetterStart &s) { return c < s.code; });
    return std::prev(it)->letter;
}

// One converter per call: an iconv descriptor must not be shared between threads.
class Gb2312Encoder
{
public:
    Gb2312Encoder()
        : m_cd(iconv_open("GB2312", "UTF-32LE"))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw Exception(QStringLiteral("iconv cannot convert to GB2312"));
    }
    ~Gb2312Encoder() { iconv_close(m_cd); }
    Gb2312Encoder(const Gb2312Encoder &) = delete;
    Gb2312Encoder &operator=(const Gb2312Encoder &) = delete;

    // The area-position code of a two-byte character, 0 when it has none.
    int areaPosition(char32_t character)
    {
        std::array<char, 4> in{};
        // UTF-32LE wants the lowest byte first, whatever the byte order of the machine.
        for (int i = 0; i < 4; ++i)
            in[i] = static_cast<char>((character >> (8 * i)) & 0xFF);
        std::array<char, 8> out{};
        char *inPtr = in.data();
        char *outPtr = out.data();
        size_t inLeft = in.size();
        size_t outLeft = out.size();
        // Puts the reused descriptor back in its initial state, so an earlier failed character
        // cannot affect this one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == EILSEQ || errno == EINVAL)
                return 0; // not a GB2312 character
            throw Exception(QStringLiteral("iconv failed on a GB2312 conversion"));
        }
        if (out.size() - outLeft != 2)
            return 0;
        const int first = static_cast<unsigned char>(out[0]);
        const int second = static_cast<unsigned char>(out[1]);
        if (first < 0xA0 || second < 0xA0)
            return 0;
        // Bytes B0 A1 give 16 * 100 + 1 = 1601, the first code of A.
        return (first - 160) * 100 + (second - 160);
    }

private:
    iconv_t m_cd;
};

} // namespace

QString QueryPinyin(char32_t character)
{
    const PinyinInitialsRun *begin = kPinyinInitialsRuns;
    const PinyinInitialsRun *end = kPinyinInitialsRuns + kPinyinInitialsRunCount;
    auto it =
        std::upper_bound(begin, end, character, [](char32_t c, const PinyinInitialsRun &r) { return c < r.first; });
    if (it == begin)
        return {};
    const PinyinInitialsRun &run = *std::prev(it);
    const char32_t offset = character - run.first;
    // The search only proves that the run starts at or before character. One in the gap behind a
    // run has an offset past its length, and a space marks a code point without a reading.
    if (offset >= static_cast<char32_t>(run.length) || run.letters[offset] == ' ')
        return {};
    return QString(QLatin1Char(run.letters[offset]));
}

QString ChineseToPinyinInitials(const QString &text)
{
    Gb2312Encoder encoder;
    QString initials;
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x80) {
            initials.append(QChar(static_cast<char16_t>(c)));
            continue;
        }
        if (const char letter = level1Letter(encoder.areaPosition(c))) {
            initials.append(QLatin1Char(letter));
            continue;
        }
        initials.append(QueryPinyin(c).trimmed().toUpper());
    }
    return initials;
}

} // namespace quendix
