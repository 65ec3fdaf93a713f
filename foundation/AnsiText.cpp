#include "foundation/AnsiText.h"

namespace quendix {

QByteArray ToAnsi(const QString &text)
{
    return text.toUtf8();
}

QString FromAnsi(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

QByteArray CutUtf8(const QByteArray &utf8, qsizetype maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8;
    qsizetype cut = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the
    // character that would be split.
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return utf8.left(cut);
}

QByteArray CutAnsi(const QString &text, qsizetype maxBytes)
{
    return CutUtf8(ToAnsi(text), maxBytes);
}

} // namespace quendix
