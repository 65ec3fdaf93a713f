/*
 * Turns a plug-in into the bytes of its exchange file and back. Writing fills a zeroed header at
 * fixed offsets and appends the script; reading checks the length, the signature and the NUL of
 * both text fields before it takes a value out. Text passes through toGbk and fromGbk, which each
 * open a Converter of their own for one call, so no conversion state is shared.
 */
#include "client/reports/PluginFile.h"

#include "foundation/Exception.h"

#include <QtEndian>

#include <cerrno>
#include <iconv.h>

namespace quendix {

namespace {

constexpr int SignatureSize = 21;
constexpr int IdOffset = 21;
constexpr int TypeOffset = 25;
constexpr int NameOffset = 29;
constexpr int NameSize = 101;
// The fields lie end to end (29 + 101 is 130), so changing a size means moving the offsets after
// it.
constexpr int HeaderSize = 130;

// One descriptor per conversion: an iconv descriptor is not to be shared
// between threads.
class Converter
{
public:
    Converter(const char *To, const char *From)
        : m_cd(iconv_open(To, From))
    {
        // iconv_open reports failure as -1. Throwing here means the destructor does not run, so
        // iconv_close is not given that value.
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw Exception(
                QStringLiteral("iconv cannot convert from %1 to %2").arg(QLatin1String(From), QLatin1String(To)));
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Nothing when In holds a character the target cannot carry.
    std::optional<QByteArray> convert(const QByteArray &In)
    {
        // Twice the input is enough both ways: a two-byte GBK character takes at most three bytes
        // in UTF-8, and ASCII stays at one.
        QByteArray out(In.size() * 2 + 8, '\0');
        char *inPtr = const_cast<char *>(In.constData());
        size_t inLeft = static_cast<size_t>(In.size());
        char *outPtr = out.data();
        size_t outLeft = static_cast<size_t>(out.size());
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == EILSEQ || errno == EINVAL)
                return std::nullopt;
            throw Exception(QStringLiteral("iconv failed on a GBK conversion"));
        }
        out.truncate(out.size() - static_cast<qsizetype>(outLeft));
        return out;
    }

private:
    iconv_t m_cd;
};

// The GBK bytes of Text, whole characters only, at most Limit bytes; a
// character GBK lacks becomes "?".
QByteArray toGbk(const QString &Text, qsizetype Limit)
{
    Converter c("GBK", "UTF-8");
    QByteArray out;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const qsizetype n = Text[i].isHighSurrogate() && i + 1 < Text.size() ? 2 : 1;
        // Converting one character at a time confines a failure to that character and lets the
        // limit fall between characters. A surrogate pair goes in as one.
        const std::optional<QByteArray> bytes = c.convert(Text.mid(i, n).toUtf8());
        const QByteArray piece = bytes ? *bytes : QByteArray("?");
        if (out.size() + piece.size() > Limit)
            break;
        out += piece;
        i += n - 1;
    }
    return out;
}

QString fromGbk(const QByteArray &Bytes)
{
    Converter c("UTF-8", "GBK");
    const std::optional<QByteArray> utf8 = c.convert(Bytes);
    return utf8 ? QString::fromUtf8(*utf8) : QString::fromLatin1(Bytes);
}

QByteArray signature()
{
    // Seven ASCII letters and two double-byte characters make 11 bytes, so the 21-byte field keeps
    // its closing NUL.
    return toGbk(QStringLiteral("Quendix外挂"), SignatureSize - 1);
}

// The bytes of a NUL-ended field, nothing when the field has no NUL.
std::optional<QByteArray> field(const QByteArray &Data, int Offset, int Size)
{
    const QByteArray f = Data.mid(Offset, Size);
    const qsizetype nul = f.indexOf('\0');
    if (nul < 0)
        return std::nullopt;
    return f.left(nul);
}

} // namespace

QByteArray WritePluginFile(const PluginFile &Plugin)
{
    // The zeros double as the NULs that field looks for: a name of 100 bytes still leaves the last
    // byte of its field untouched.
    QByteArray out(HeaderSize, '\0');
    const QByteArray sig = signature();
    out.replace(0, sig.size(), sig);
    qToLittleEndian(Plugin.id, out.data() + IdOffset);
    qToLittleEndian(Plugin.type, out.data() + TypeOffset);
    const QByteArray name = toGbk(Plugin.description, NameSize - 1);
    out.replace(NameOffset, name.size(), name);
    return out + Plugin.script;
}

std::optional<PluginFile> ReadPluginFile(const QByteArray &Data)
{
    if (Data.size() < HeaderSize)
        return std::nullopt;
    const std::optional<QByteArray> sig = field(Data, 0, SignatureSize);
    const std::optional<QByteArray> name = field(Data, NameOffset, NameSize);
    if (!sig || *sig != signature() || !name)
        return std::nullopt;
    PluginFile p;
    p.id = qFromLittleEndian<qint32>(Data.constData() + IdOffset);
    p.type = qFromLittleEndian<qint32>(Data.constData() + TypeOffset);
    p.description = fromGbk(*name);
    p.script = Data.mid(HeaderSize);
    return p;
}

} // namespace quendix
