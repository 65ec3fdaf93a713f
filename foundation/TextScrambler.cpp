/*
 * Turns a text into hex digits under a key, and back again. ScrambleText settles the key and hands
 * over to encode or decode, which must stay exact mirrors: same key bytes, same chaining, same
 * character limit. The output is a random start byte followed by one byte for each character, two
 * digits per byte.
 */
#include "foundation/TextScrambler.h"

#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QRandomGenerator>

namespace quendix {

namespace {

// Section 0 holds what every program shares.
constexpr int kSharedSection = 0;
const QString kDefaultKeySetting = QStringLiteral("ScrambleKey");
// Used when the setting is absent.
const QString kDefaultKeyFallback = QStringLiteral("vQ7ndxK");

constexpr char16_t kHighestCarried = 0xFE;

// The result must not be empty, because keyByte divides by its length. The setting is read on
// every call without a key of its own, so changing it means texts scrambled under the old value no
// longer decode to the original.
QString effectiveKey(const QString &key)
{
    if (!key.isEmpty())
        return key;
    const QString configured = GetRegValue(kDefaultKeySetting, kSharedSection);
    return configured.isEmpty() ? kDefaultKeyFallback : configured;
}

// One byte of key material per position; characters beyond Latin-1 count
// with both bytes.
uint8_t keyByte(const QString &key, qsizetype index)
{
    const char16_t c = key.at(index % key.size()).unicode();
    // The index is mixed in so that a repeated key still varies by position: key "A" gives 0x41 at
    // index 0 and 0x41 ^ 0x3B = 0x7A at index 1.
    return static_cast<uint8_t>((c & 0xFF) ^ (c >> 8) ^ static_cast<uint8_t>(index * 0x3B));
}

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

void appendHex(QString &out, uint8_t value)
{
    static const char16_t digits[] = u"0123456789abcdef";
    out += QChar(digits[value >> 4]);
    out += QChar(digits[value & 0x0F]);
}

QString encode(const QString &text, const QString &key)
{
    for (QChar c : text) {
        if (c.unicode() > kHighestCarried)
            throw Exception(QStringLiteral("要加密的文本中含有不能加密的字符（只能是编码 0 到 254 的字符）"));
    }
    QString out;
    out.reserve(2 + 2 * text.size());
    uint8_t previous = static_cast<uint8_t>(QRandomGenerator::global()->bounded(256));
    appendHex(out, previous);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uint8_t plain = static_cast<uint8_t>(text.at(i).unicode());
        // Chained on the previous output byte, so the random start changes every byte.
        const uint8_t scrambled = static_cast<uint8_t>((plain ^ keyByte(key, i)) + previous);
        appendHex(out, scrambled);
        previous = scrambled;
    }
    return out;
}

QString decode(const QString &text, const QString &key)
{
    if (text.size() < 2 || text.size() % 2 != 0)
        return QString();
    QString out;
    out.reserve(text.size() / 2 - 1);
    uint8_t previous = 0;
    for (qsizetype at = 0; at < text.size(); at += 2) {
        const int high = hexValue(text.at(at));
        const int low = hexValue(text.at(at + 1));
        if (high < 0 || low < 0)
            return QString();
        const uint8_t scrambled = static_cast<uint8_t>(high << 4 | low);
        // The first byte is only the start of the chain and yields no character.
        if (at > 0) {
            const qsizetype i = at / 2 - 1;
            const uint8_t plain = static_cast<uint8_t>(static_cast<uint8_t>(scrambled - previous) ^ keyByte(key, i));
            // encode refuses this value, so meeting it means the text or the key does not fit.
            if (plain > kHighestCarried)
                return QString();
            out += QChar(static_cast<char16_t>(plain));
        }
        previous = scrambled;
    }
    return out;
}

} // namespace

QString ScrambleText(const QString &Text, const QString &Key, bool Encode)
{
    // Returns before the settings file is read; an empty text stays empty both ways.
    if (Text.isEmpty())
        return QString();
    const QString key = effectiveKey(Key);
    return Encode ? encode(Text, key) : decode(Text, key);
}

} // namespace quendix
