/*
 * Makes characters above U+FFFF searchable and copyable in a PDF file written by Qt. Each such
 * character is drawn alone into a small PDF in memory, which yields the glyph that stands for it.
 * The same glyphs are then looked up in the fonts of the real file, by font name and glyph bytes,
 * and those without a character get an entry in the font's character map. The changed maps are
 * appended to the file as an incremental update, so the bytes already there stay untouched.
 */
#include "client/widgets/PdfTextLayer.h"

#include "foundation/Compression.h"
#include "foundation/Exception.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <map>
#include <optional>
#include <set>

namespace quendix {

namespace {

// Larger streams than this are no font or character map of a print.
constexpr qsizetype MaxStreamBytes = 256 * 1024 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// Finds the object number after a key, also when the reference is the first in an array:
// "/DescendantFonts [7 0 R]" gives 7. The generation number is dropped.
std::optional<int> refIn(const QByteArray &Dict, const char *Key)
{
    const QRegularExpression re(QStringLiteral("%1\\s*\\[?\\s*(\\d+)\\s+\\d+\\s+R").arg(QLatin1String(Key)));
    const auto m = re.match(QString::fromLatin1(Dict));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

// The objects of a PDF file as Qt writes it: one cross-reference table,
// no object streams.
class PdfObjects
{
public:
    // Reads the cross-reference table that the end of the file points to. An early return leaves
    // m_valid false, so a file with another layout is turned down as a whole rather than used in
    // part.
    explicit PdfObjects(QByteArray Data)
        : m_data(std::move(Data))
    {
        const qsizetype at = m_data.lastIndexOf("startxref");
        if (at < 0)
            return;
        bool ok = false;
        m_xref = m_data.mid(at + 9, 32).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
        if (!ok || m_xref < 0 || m_xref >= m_data.size() || !QByteArrayView(m_data).sliced(m_xref).startsWith("xref"))
            return;
        qsizetype pos = m_xref + 4;
        for (;;) {
            // Here pos stands on the line break before the next heading, hence the search from pos
            // + 1; the step back at the end of the loop restores this.
            const qsizetype eol = m_data.indexOf('\n', pos + 1);
            if (eol < 0)
                return;
            const QList<QByteArray> head = m_data.mid(pos, eol - pos).simplified().split(' ');
            if (head.value(0) == "trailer") {
                m_trailer = m_data.mid(pos, at - pos);
                break;
            }
            bool okFirst = false, okCount = false;
            const int first = head.value(0).toInt(&okFirst);
            const int count = head.value(1).toInt(&okCount);
            if (head.size() != 2 || !okFirst || !okCount || count < 0
                || eol + 1 + qsizetype(count) * 20 > m_data.size())
                return;
            pos = eol + 1;
            // Entries have a fixed length of 20 bytes: ten digits of offset, five of generation,
            // and at byte 17 "n" for an object in use. Free entries are left out, so object() does
            // not find them.
            for (int i = 0; i < count; ++i, pos += 20) {
                const QByteArray entry = m_data.mid(pos, 20);
                if (entry.at(17) == 'n')
                    m_offsets[first + i] = entry.left(10).toLongLong();
            }
            while (pos < m_data.size() && isSpace(m_data.at(pos)))
                ++pos;
            --pos;
        }
        m_valid = true;
    }

    bool valid() const { return m_valid; }
    const QByteArray &data() const { return m_data; }
    const QByteArray &trailer() const { return m_trailer; }
    qint64 xref() const { return m_xref; }
    std::vector<int> numbers() const
    {
        std::vector<int> out;
        for (const auto &[n, offset] : m_offsets)
            out.push_back(n);
        return out;
    }

    // Object N's dictionary (or its value when it has none), and its
    // stream decoded when Stream is given and it has one.
    bool object(int N, QByteArray &Dict, QByteArray *Stream = nullptr) const
    {
        const auto it = m_offsets.find(N);
        if (it == m_offsets.end() || it->second < 0 || it->second >= m_data.size())
            return false;
        qsizetype pos = m_data.indexOf("obj", it->second);
        if (pos < 0)
            return false;
        pos += 3;
        while (pos < m_data.size() && isSpace(m_data.at(pos)))
            ++pos;
        // An object without a dictionary is a bare value, such as the number that a stream's
        // /Length may refer to.
        if (!m_data.mid(pos, 2).startsWith("<<")) {
            const qsizetype end = m_data.indexOf("endobj", pos);
            if (end < 0)
                return false;
            Dict = m_data.mid(pos, end - pos).trimmed();
            return true;
        }
        const qsizetype start = pos;
        // Looks for the ">>" that closes the outermost dictionary. In "<< /A << /B 1 >> >>" the
        // depth goes 1, 2, 1, 0. Strings are skipped as a whole, because brackets inside them
        // would upset the count.
        int depth = 0;
        while (pos < m_data.size()) {
            const char c = m_data.at(pos);
            if (c == '<' && pos + 1 < m_data.size() && m_data.at(pos + 1) == '<') {
                ++depth;
                pos += 2;
            } else if (c == '>' && pos + 1 < m_data.size() && m_data.at(pos + 1) == '>') {
                pos += 2;
                if (--depth == 0)
                    break;
            } else if (c == '<') {
                // A string in hexadecimal.
                const qsizetype end = m_data.indexOf('>', pos);
                if (end < 0)
                    return false;
                pos = end + 1;
            } else if (c == '(') {
                // A string: nested brackets and escapes.
                int open = 0;
                for (; pos < m_data.size(); ++pos) {
                    const char s = m_data.at(pos);
                    if (s == '\\')
                        ++pos;
                    else if (s == '(')
                        ++open;
                    else if (s == ')' && --open == 0)
                        break;
                }
                ++pos;
            } else {
                ++pos;
            }
        }
        if (depth != 0)
            return false;
        Dict = m_data.mid(start, pos - start);
        if (!Stream)
            return true;
        while (pos < m_data.size() && isSpace(m_data.at(pos)))
            ++pos;
        if (!m_data.mid(pos, 6).startsWith("stream"))
            return false;
        pos += 6;
        // The line break after the keyword does not belong to the data; taking it along would
        // shift the stream by a byte or two.
        if (m_data.mid(pos, 2) == "\r\n")
            pos += 2;
        else if (pos < m_data.size() && m_data.at(pos) == '\n')
            ++pos;
        // The length may be direct or a reference: "/Length 15 0 R" fills the second group, and
        // object 15 holds the number. The blank required after the key keeps "/Length1" of a font
        // file from matching.
        const QRegularExpression lengthRe(QStringLiteral("/Length\\s+(\\d+)(\\s+\\d+\\s+R)?"));
        const auto m = lengthRe.match(QString::fromLatin1(Dict));
        if (!m.hasMatch())
            return false;
        qsizetype length = m.captured(1).toLongLong();
        if (!m.captured(2).isEmpty()) {
            QByteArray value;
            if (!object(m.captured(1).toInt(), value))
                return false;
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok)
                return false;
        }
        if (length < 0 || pos + length > m_data.size())
            return false;
        const QByteArray raw = m_data.mid(pos, length);
        if (!Dict.contains("/Filter")) {
            *Stream = raw;
            return true;
        }
        // Accepts one Flate filter written as a plain name. An array or another filter makes the
        // call fail, so the caller skips the font instead of working on undecoded bytes.
        if (!QRegularExpression(QStringLiteral("/Filter\\s*/FlateDecode\\s*[/>]"))
                 .match(QString::fromLatin1(Dict))
                 .hasMatch())
            return false;
        return InflateBytes(raw.constData(), raw.size(), MaxStreamBytes, *Stream);
    }

private:
    QByteArray m_data;
    QByteArray m_trailer;
    qint64 m_xref = -1;
    std::map<int, qint64> m_offsets;
    bool m_valid = false;
};

// Reads a big-endian number of up to four bytes. The caller must have checked that At + Bytes lies
// within B.
quint32 be(const QByteArray &B, qsizetype At, int Bytes)
{
    quint32 v = 0;
    for (int i = 0; i < Bytes; ++i)
        v = v << 8 | static_cast<quint8>(B.at(At + i));
    return v;
}

// The glyphs of a font subset by glyph number: its advance and outline,
// which tell one glyph of a font from another.
std::vector<QByteArray> glyphsOf(const QByteArray &Ttf)
{
    if (Ttf.size() < 12)
        return {};
    std::map<QByteArray, std::pair<qsizetype, qsizetype>> tables;
    // The table directory starts at byte 12 with 16 bytes per table. Each range is checked against
    // the file here, so later reads have to be checked against their table's size alone.
    const quint32 count = be(Ttf, 4, 2);
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype rec = 12 + qsizetype(i) * 16;
        if (rec + 16 > Ttf.size())
            return {};
        const qsizetype offset = be(Ttf, rec + 8, 4), length = be(Ttf, rec + 12, 4);
        if (offset + length > Ttf.size())
            return {};
        tables[Ttf.mid(rec, 4)] = {offset, length};
    }
    for (const char *need : {"head", "maxp", "loca", "glyf", "hhea", "hmtx"})
        if (!tables.count(need))
            return {};
    const qsizetype head = tables["head"].first, headSize = tables["head"].second;
    const qsizetype maxp = tables["maxp"].first, maxpSize = tables["maxp"].second;
    const qsizetype hhea = tables["hhea"].first, hheaSize = tables["hhea"].second;
    const qsizetype loca = tables["loca"].first, locaSize = tables["loca"].second;
    const qsizetype glyf = tables["glyf"].first, glyfSize = tables["glyf"].second;
    const qsizetype hmtx = tables["hmtx"].first, hmtxSize = tables["hmtx"].second;
    if (headSize < 54 || maxpSize < 6 || hheaSize < 36)
        return {};
    const bool longOffsets = be(Ttf, head + 50, 2) != 0;
    const qsizetype glyphs = be(Ttf, maxp + 4, 2);
    const qsizetype metrics = be(Ttf, hhea + 34, 2);
    // There must be one offset more than there are glyphs, because a glyph ends where the next one
    // begins.
    if (locaSize < (glyphs + 1) * (longOffsets ? 4 : 2) || metrics < 1 || hmtxSize < metrics * 4)
        return {};
    std::vector<QByteArray> out;
    for (qsizetype g = 0; g < glyphs; ++g) {
        const auto offsetOf = [&](qsizetype i) -> qsizetype {
            // Short offsets are stored halved: a stored 150 means byte 300.
            return longOffsets ? be(Ttf, loca + i * 4, 4) : qsizetype(be(Ttf, loca + i * 2, 2)) * 2;
        };
        const qsizetype from = offsetOf(g), to = offsetOf(g + 1);
        if (from > to || to > glyfSize)
            return {};
        // Glyphs beyond the last metrics entry share its advance: with 3 entries, glyph 5 uses
        // entry 2. A glyph without an outline, such as a blank, is told apart by its two bytes of
        // advance alone.
        out.push_back(Ttf.mid(hmtx + std::min(g, metrics - 1) * 4, 2) + Ttf.mid(glyf + from, to - from));
    }
    return out;
}

struct PdfFont {
    QByteArray name; // without the subset's tag
    int toUnicode = -1;
    std::vector<QByteArray> glyphs;
    QByteArray cmap;
};

// Follows each composite font through its descendant font and descriptor to the embedded TrueType
// file, and reads its character map as well. A font that lacks one of these is skipped. If the
// font file cannot be parsed, the glyph list stays empty and nothing is matched in it.
std::vector<PdfFont> fontsOf(const PdfObjects &Pdf)
{
    std::vector<PdfFont> out;
    const QRegularExpression type0(QStringLiteral("/Subtype\\s*/Type0\\b"));
    const QRegularExpression fontName(QStringLiteral("/FontName\\s*/([^\\s/\\[\\]<>()]+)"));
    for (int n : Pdf.numbers()) {
        QByteArray dict;
        if (!Pdf.object(n, dict) || !dict.startsWith("<<") || !type0.match(QString::fromLatin1(dict)).hasMatch())
            continue;
        PdfFont font;
        QByteArray cid, descriptor, ttf;
        const auto toUnicode = refIn(dict, "/ToUnicode");
        const auto descendant = refIn(dict, "/DescendantFonts");
        if (!toUnicode || !descendant || !Pdf.object(*descendant, cid))
            continue;
        const auto descriptorRef = refIn(cid, "/FontDescriptor");
        if (!descriptorRef || !Pdf.object(*descriptorRef, descriptor))
            continue;
        const auto file = refIn(descriptor, "/FontFile2");
        const auto name = fontName.match(QString::fromLatin1(descriptor));
        if (!file || !name.hasMatch() || !Pdf.object(*file, dict, &ttf) || !Pdf.object(*toUnicode, dict, &font.cmap))
            continue;
        font.name = name.captured(1).toLatin1();
        // A subset's name starts with six letters and a plus sign: "ABCDEF+Song" becomes "Song".
        // The tag can differ between two files, and the names are compared across files.
        if (font.name.size() > 7 && font.name.at(6) == '+')
            font.name = font.name.mid(7);
        font.toUnicode = *toUnicode;
        font.glyphs = glyphsOf(ttf);
        out.push_back(std::move(font));
    }
    return out;
}

// The glyph numbers a character map gives a character.
std::set<int> mappedIn(const QByteArray &CMap)
{
    std::set<int> out;
    const QString text = QString::fromLatin1(CMap);
    const QRegularExpression section(QStringLiteral("beginbf(range|char)(.*?)endbf\\1"),
                                     QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression range(
        QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(\\[[^\\]]*\\]|<[0-9A-Fa-f]+>)"));
    const QRegularExpression single(QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>"));
    for (auto s = section.globalMatch(text); s.hasNext();) {
        const auto m = s.next();
        const bool isRange = m.captured(1) == u"range";
        for (auto e = (isRange ? range : single).globalMatch(m.captured(2)); e.hasNext();) {
            const auto entry = e.next();
            const int first = entry.captured(1).toInt(nullptr, 16);
            const int last = isRange ? entry.captured(2).toInt(nullptr, 16) : first;
            const QString to = isRange ? entry.captured(3) : entry.captured(2);
            // A glyph mapped to character 0 has no usable text, so it counts as unmapped and may
            // still get an entry.
            if (to == u"<0000>")
                continue;
            // The range <0003> <0005> yields 3, 4 and 5. The second condition bounds the loop when
            // a damaged map names a huge range.
            for (int g = first; g <= last && g - first < 0x10000; ++g)
                out.insert(g);
        }
    }
    return out;
}

// Each glyph of a character drawn alone, by font: 0 where two characters
// share an outline.
using GlyphChars = std::map<QByteArray, std::map<QByteArray, char32_t>>;

// Files the glyph under the name of the font found in the small PDF, not that of Font: if Qt drew
// the character with a fallback font, the real file holds that fallback font too. If drawing or
// parsing fails, nothing is learned and the character stays without an entry.
void learnGlyphOf(const QFont &Font, char32_t Char, GlyphChars &Known)
{
    QBuffer buffer;
    if (!buffer.open(QIODevice::WriteOnly))
        return;
    {
        // The inner block closes the painter and the writer before the buffer is read, so the PDF
        // is complete by then.
        QPdfWriter writer(&buffer);
        QPainter painter;
        if (!painter.begin(&writer))
            return;
        painter.setFont(Font);
        painter.drawText(QPointF(100, 100), QString::fromUcs4(&Char, 1));
        if (!painter.end())
            return;
    }
    const PdfObjects pdf(buffer.data());
    if (!pdf.valid())
        return;
    std::vector<std::pair<QByteArray, QByteArray>> drawn;
    for (const PdfFont &f : fontsOf(pdf)) {
        // Glyph 0 is the font's sign for a missing character and is left out.
        for (size_t g = 1; g < f.glyphs.size(); ++g)
            drawn.emplace_back(f.name, f.glyphs[g]);
    }
    // A character made of several glyphs has no one glyph to stand for it.
    if (drawn.size() != 1)
        return;
    // The first character keeps its place. When another one with the same glyph follows, the entry
    // becomes 0 and stays so, because the glyph no longer tells which of them was meant.
    const auto [it, added] = Known[drawn[0].first].emplace(drawn[0].second, Char);
    if (!added && it->second != Char)
        it->second = 0;
}

// Gives the form a character map expects, a surrogate pair for characters above U+FFFF: U+20000
// becomes "D840DC00".
QByteArray utf16Hex(char32_t Char)
{
    const QString s = QString::fromUcs4(&Char, 1);
    QByteArray out;
    for (QChar c : s)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out;
}

} // namespace

// The file must be completely written before the call. It is left as it is when Drawn holds no
// character above U+FFFF, when its layout is not recognized or when no glyph can be matched; an
// Exception is thrown if it cannot be read or written.
void AddSupplementaryCharactersToPdfText(const QString &FileName, const std::vector<std::pair<QFont, QString>> &Drawn)
{
    // By the font apart from its size: an outline is the same at every size.
    std::map<QString, std::pair<QFont, std::set<char32_t>>> wanted;
    for (const auto &[font, text] : Drawn) {
        for (char32_t c : text.toUcs4()) {
            if (c > 0xFFFF && c <= 0x10FFFF) {
                QFont sized = font;
                // One common size makes the keys of a font used at several sizes equal, so a
                // character is drawn once per font and not once per size.
                sized.setPixelSize(64);
                auto &entry = wanted[sized.key()];
                entry.first = sized;
                entry.second.insert(c);
            }
        }
    }
    if (wanted.empty())
        return;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("不能读取文件“%1”：%2").arg(FileName, file.errorString()));
    const PdfObjects pdf(file.readAll());
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("不能读取文件“%1”：%2").arg(FileName, file.errorString()));
    file.close();
    // Something else than Qt's writer laid the file out: it stays as written.
    if (!pdf.valid())
        return;
    GlyphChars known;
    for (const auto &[key, entry] : wanted) {
        for (char32_t c : entry.second)
            learnGlyphOf(entry.first, c, known);
    }
    QByteArray update;
    std::map<int, qint64> offsets;
    for (const PdfFont &font : fontsOf(pdf)) {
        const auto chars = known.find(font.name);
        if (chars == known.end())
            continue;
        const std::set<int> mapped = mappedIn(font.cmap);
        QByteArrayList entries;
        for (size_t g = 1; g < font.glyphs.size(); ++g) {
            // An entry that the map already has is kept.
            if (mapped.count(static_cast<int>(g)))
                continue;
            const auto c = chars->second.find(font.glyphs[g]);
            if (c == chars->second.end() || c->second == 0)
                continue;
            // The glyph number serves as the character code, in four hexadecimal digits: glyph 18
            // for U+20000 gives "<0012> <D840DC00>".
            entries << '<' + QByteArray::number(qulonglong(g), 16).rightJustified(4, '0').toUpper() + "> <"
                    + utf16Hex(c->second) + '>';
        }
        const qsizetype end = font.cmap.lastIndexOf("endcmap");
        if (entries.isEmpty() || end < 0)
            continue;
        QByteArray cmap = font.cmap.left(end);
        // The format allows at most 100 entries in a block, so 250 entries are written as 100, 100
        // and 50.
        for (qsizetype i = 0; i < entries.size(); i += 100) {
            const QByteArrayList block = entries.mid(i, 100);
            cmap += QByteArray::number(block.size()) + " beginbfchar\n" + block.join('\n') + "\nendbfchar\n";
        }
        cmap += font.cmap.mid(end);
        // Must be taken before the object is added to update. The 1 stands for the line break put
        // in front of the update at the end: in a file of 5000 bytes the first new object begins
        // at 5001.
        offsets[font.toUnicode] = pdf.data().size() + 1 + update.size();
        // The object keeps its number, so the font's reference leads to the new map. The map is
        // written uncompressed, so the dictionary names no filter.
        update += QByteArray::number(font.toUnicode) + " 0 obj\n<< /Length " + QByteArray::number(cmap.size())
            + " >>\nstream\n" + cmap + "\nendstream\nendobj\n";
    }
    if (offsets.empty())
        return;
    const QRegularExpression sizeRe(QStringLiteral("/Size\\s+(\\d+)"));
    const QRegularExpression rootRe(QStringLiteral("/Root\\s+\\d+\\s+\\d+\\s+R"));
    const QRegularExpression infoRe(QStringLiteral("/Info\\s+\\d+\\s+\\d+\\s+R"));
    const QString trailer = QString::fromLatin1(pdf.trailer());
    const auto size = sizeRe.match(trailer), root = rootRe.match(trailer), info = infoRe.match(trailer);
    if (!size.hasMatch() || !root.hasMatch())
        return;
    const qint64 xref = pdf.data().size() + 1 + update.size();
    update += "xref\n";
    // One section per object, since the numbers need not be consecutive. The blank before the line
    // break is needed to make an entry 20 bytes long.
    for (const auto &[n, offset] : offsets)
        update += QByteArray::number(n) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // /Prev leads readers to the old table for the objects not replaced here. /Size can be copied,
    // because no new object numbers are used.
    update += "trailer\n<< /Size " + size.captured(1).toLatin1() + ' ' + root.captured().toLatin1() + ' '
        + (info.hasMatch() ? info.captured().toLatin1() + ' ' : QByteArray()) + "/Prev "
        + QByteArray::number(pdf.xref()) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    update.prepend('\n');
    // Appending keeps the offsets in the old table right. The flush brings out a write error, such
    // as a full disk, while it can still be reported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(update) != update.size() || !file.flush())
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(FileName, file.errorString()));
}

} // namespace quendix
