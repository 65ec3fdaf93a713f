/*
 * Converts a report between its structs and the stored JSON, with or without the zlib wrapping.
 * Reading goes down from ReportFormat::load through pageOf, bandOf and objectOf to columnOf, and
 * writing goes the same way through the matching ...ToJson functions. Each reader first keeps its
 * JSON object in extra, and each writer starts from extra and sets the known keys over it, so a
 * new property has to be added on both sides. Invalid values throw and end the whole load, while
 * missing keys mostly take the defaults of the structs. LoadReportOrShowError turns such an
 * exception into a message and an empty report.
 */
#include "client/reports/ReportFormat.h"

#include "client/widgets/PromptService.h"
#include "foundation/Compression.h"
#include "foundation/Exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace quendix {

namespace {

// The zlib wrapping: a tag, then one zlib stream of the JSON text.
const QByteArray ZlibTag = QByteArrayLiteral("QRZ1");
// 268,435,456 bytes, the limit load hands to InflateBytes when it unpacks a wrapped format. The
// product still fits an int.
constexpr qsizetype MaxFormatSize = 256 * 1024 * 1024;

// The name goes into the stored format and is read as Latin-1, so it must stay plain ASCII. The
// caption is UTF-8 text for display.
struct NamedBand {
    BandType type;
    const char *name;
    const char *caption;
};
// Serves both directions and the captions. A new BandType needs a row here: without one
// BandTypeName returns an empty string, and a band saved that way is refused by bandTypeOf on the
// next load.
constexpr NamedBand BandNames[] = {
    {BandType::ReportTitle, "ReportTitle", "报表标题"},     {BandType::PageHeader, "PageHeader", "页眉"},
    {BandType::MasterData, "MasterData", "主数据"},         {BandType::Footer, "Footer", "主数据合计"},
    {BandType::ReportSummary, "ReportSummary", "报表合计"}, {BandType::PageFooter, "PageFooter", "页脚"},
};

// Ignores case, so "masterdata" gives MasterData. A band without a type throws here, unlike an
// object, which falls back to Text.
BandType bandTypeOf(const QString &name)
{
    for (const NamedBand &b : BandNames) {
        if (name.compare(QLatin1String(b.name), Qt::CaseInsensitive) == 0)
            return b.type;
    }
    throw Exception(QStringLiteral("未知的区域类型“%1”").arg(name));
}

QString objectTypeName(ReportObject::Type t)
{
    switch (t) {
    case ReportObject::Type::Text: return QStringLiteral("Text");
    case ReportObject::Type::Picture: return QStringLiteral("Picture");
    case ReportObject::Type::Line: return QStringLiteral("Line");
    case ReportObject::Type::CrossView: return QStringLiteral("CrossView");
    }
    // Covers a value outside the enum.
    return QStringLiteral("Text");
}

// Compares against objectTypeName, so both directions share one spelling. A new type must be added
// to this list as well as to that switch, or it can be saved but not loaded.
ReportObject::Type objectTypeOf(const QString &name)
{
    for (auto t : {ReportObject::Type::Text, ReportObject::Type::Picture, ReportObject::Type::Line,
                   ReportObject::Type::CrossView}) {
        if (name.compare(objectTypeName(t), Qt::CaseInsensitive) == 0)
            return t;
    }
    throw Exception(QStringLiteral("未知的对象类型“%1”").arg(name));
}

// Writes the horizontal word first, then the vertical one. Left and center are what remains when
// no other flag is set: Qt::AlignCenter gives "center center", the default alignment "left
// center".
QString alignName(Qt::Alignment a)
{
    const QString h = a & Qt::AlignRight ? QStringLiteral("right")
        : a & Qt::AlignHCenter           ? QStringLiteral("center")
                                         : QStringLiteral("left");
    const QString v = a & Qt::AlignTop ? QStringLiteral("top")
        : a & Qt::AlignBottom          ? QStringLiteral("bottom")
                                       : QStringLiteral("center");
    return h + u' ' + v;
}

// The position decides the meaning, so "right" alone gives right and vertically centred, while
// "top" alone is taken as an unknown horizontal word and gives left and centred. Unknown words do
// not throw, and case matters here.
Qt::Alignment alignOf(const QString &text)
{
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    Qt::Alignment h = Qt::AlignLeft, v = Qt::AlignVCenter;
    if (!parts.isEmpty()) {
        if (parts[0] == QLatin1String("right"))
            h = Qt::AlignRight;
        else if (parts[0] == QLatin1String("center"))
            h = Qt::AlignHCenter;
    }
    if (parts.size() > 1) {
        if (parts[1] == QLatin1String("top"))
            v = Qt::AlignTop;
        else if (parts[1] == QLatin1String("bottom"))
            v = Qt::AlignBottom;
    }
    return h | v;
}

QJsonArray stringsToJson(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

// A value that is no array gives an empty list. An element that is no string becomes an empty
// string, which keeps the positions of the others.
QStringList stringsOf(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &s : v.toArray())
        out.append(s.toString());
    return out;
}

// The parts of a list written one by one into a JSON array.
template<typename T, typename ToJson> QJsonArray arrayOf(const std::vector<T> &parts, ToJson toJson)
{
    QJsonArray a;
    for (const T &part : parts)
        a.append(toJson(part));
    return a;
}

// The parts read one by one from the objects of a JSON array.
template<typename T, typename Of> std::vector<T> partsOf(const QJsonValue &v, Of of)
{
    std::vector<T> out;
    // An element that is no object arrives as an empty one. A page, object or column then gets its
    // defaults, while a band throws for lack of a type.
    for (const QJsonValue &part : v.toArray())
        out.push_back(of(part.toObject()));
    return out;
}

// The fields are written over extra, so they win over the values that were loaded, and unknown
// keys stay.
QJsonObject columnToJson(const CrossColumn &c)
{
    QJsonObject o = c.extra;
    o[QStringLiteral("header")] = c.header;
    o[QStringLiteral("cell")] = c.cell;
    // Stored as a number, so the values of CrossColumn::Kind are part of the file format and must
    // not be renumbered.
    o[QStringLiteral("kind")] = static_cast<int>(c.kind);
    o[QStringLiteral("visible")] = c.visible;
    o[QStringLiteral("isGroupCol")] = c.isGroupCol;
    o[QStringLiteral("isTotal2")] = c.isTotal2;
    o[QStringLiteral("isTotal3")] = c.isTotal3;
    o[QStringLiteral("width")] = c.width;
    o[QStringLiteral("displayFormat")] = c.displayFormat;
    o[QStringLiteral("hideZeros")] = c.hideZeros;
    o[QStringLiteral("dc")] = stringsToJson(c.dc);
    return o;
}

CrossColumn columnOf(const QJsonObject &o)
{
    CrossColumn c;
    // Takes the whole object, known keys included. Their old values do no harm because
    // columnToJson overwrites them.
    c.extra = o;
    c.header = o.value(QStringLiteral("header")).toString();
    c.cell = o.value(QStringLiteral("cell")).toString();
    const int kind = o.value(QStringLiteral("kind")).toInt(0);
    // Must come before the cast, which would accept any number. The bounds are Kind::None and
    // Kind::Number, so a kind of 5 throws and a new kind needs a higher bound. A missing kind
    // reads as 0.
    if (kind < 0 || kind > 4)
        throw Exception(QStringLiteral("表格列的类型%1无效").arg(kind));
    c.kind = static_cast<CrossColumn::Kind>(kind);
    // The fallbacks here repeat the initialisers of CrossColumn, so a column lacking a key equals
    // a new one. Change both together.
    c.visible = o.value(QStringLiteral("visible")).toBool(true);
    c.isGroupCol = o.value(QStringLiteral("isGroupCol")).toBool(false);
    c.isTotal2 = o.value(QStringLiteral("isTotal2")).toBool(false);
    c.isTotal3 = o.value(QStringLiteral("isTotal3")).toBool(false);
    c.width = o.value(QStringLiteral("width")).toDouble(20);
    c.displayFormat = o.value(QStringLiteral("displayFormat")).toString();
    c.hideZeros = o.value(QStringLiteral("hideZeros")).toBool(false);
    c.dc = stringsOf(o.value(QStringLiteral("dc")));
    return c;
}

// Position, size, frame and fill are written for each type, the rest only for the type it belongs
// to. Keys of another type stay as extra holds them: a Line read with a "text" keeps that text,
// whatever obj.text says.
QJsonObject objectToJson(const ReportObject &obj)
{
    QJsonObject o = obj.extra;
    o[QStringLiteral("type")] = objectTypeName(obj.type);
    o[QStringLiteral("name")] = obj.name;
    o[QStringLiteral("left")] = obj.left;
    o[QStringLiteral("top")] = obj.top;
    o[QStringLiteral("width")] = obj.width;
    o[QStringLiteral("height")] = obj.height;
    switch (obj.type) {
    case ReportObject::Type::Text: {
        o[QStringLiteral("text")] = obj.text;
        // Starts from the stored font so that unknown keys inside it survive too. toObject()
        // returns a copy, which is why f has to be put back below.
        QJsonObject f = o.value(QStringLiteral("font")).toObject();
        f[QStringLiteral("family")] = obj.font.family;
        f[QStringLiteral("size")] = obj.font.size;
        f[QStringLiteral("bold")] = obj.font.bold;
        f[QStringLiteral("italic")] = obj.font.italic;
        f[QStringLiteral("underline")] = obj.font.underline;
        o[QStringLiteral("font")] = f;
        o[QStringLiteral("align")] = alignName(obj.align);
        o[QStringLiteral("rotation")] = obj.rotation;
        o[QStringLiteral("displayFormat")] = obj.displayFormat;
        o[QStringLiteral("hideZeros")] = obj.hideZeros;
        o[QStringLiteral("wordWrap")] = obj.wordWrap;
        break;
    }
    case ReportObject::Type::Picture:
        // JSON holds text, so the image bytes go in as Base64, which is pure ASCII and passes
        // through Latin-1 unchanged.
        o[QStringLiteral("picture")] = QString::fromLatin1(obj.picture.toBase64());
        o[QStringLiteral("pictureField")] = obj.pictureField;
        break;
    case ReportObject::Type::Line: break;
    case ReportObject::Type::CrossView: {
        const CrossViewProps &c = obj.cross;
        o[QStringLiteral("dataSet")] = c.dataSet;
        o[QStringLiteral("plain")] = c.plain;
        o[QStringLiteral("showTitle")] = c.showTitle;
        o[QStringLiteral("suppressNullRecords")] = c.suppressNullRecords;
        o[QStringLiteral("newPageShowTitle")] = c.newPageShowTitle;
        o[QStringLiteral("recordCount")] = c.recordCount;
        o[QStringLiteral("rowHeight")] = c.rowHeight;
        o[QStringLiteral("headerHeight")] = c.headerHeight;
        o[QStringLiteral("columns")] = arrayOf(c.columns, columnToJson);
        break;
    }
    }
    // Merged like the font: unknown keys of the stored frame are kept and the copy is put back.
    QJsonObject fr = o.value(QStringLiteral("frame")).toObject();
    fr[QStringLiteral("left")] = obj.frame.left;
    fr[QStringLiteral("top")] = obj.frame.top;
    fr[QStringLiteral("right")] = obj.frame.right;
    fr[QStringLiteral("bottom")] = obj.frame.bottom;
    fr[QStringLiteral("width")] = obj.frame.width;
    fr[QStringLiteral("color")] = obj.frame.color.name();
    o[QStringLiteral("frame")] = fr;
    // An invalid colour means no fill. The key must then be removed, because o began as a copy of
    // extra and could still hold the loaded colour, which would return on the next load.
    if (obj.fill.isValid())
        o[QStringLiteral("fill")] = obj.fill.name();
    else
        o.remove(QStringLiteral("fill"));
    return o;
}

// Anything but a string, a missing key included, gives the fallback: black for a frame, an invalid
// colour for a fill. A string that names no colour throws instead of being replaced silently.
QColor colorOf(const QJsonValue &v, const QColor &fallback)
{
    if (!v.isString())
        return fallback;
    const QColor c = QColor::fromString(v.toString());
    if (!c.isValid())
        throw Exception(QStringLiteral("颜色“%1”无效").arg(v.toString()));
    return c;
}

// Text, font and picture are read whatever the type is; only the cross table's properties depend
// on it. An unknown type, a bad rotation, a bad colour or a bad column kind throws.
ReportObject objectOf(const QJsonObject &o)
{
    ReportObject obj;
    obj.extra = o;
    obj.type = objectTypeOf(o.value(QStringLiteral("type")).toString(QStringLiteral("Text")));
    obj.name = o.value(QStringLiteral("name")).toString();
    obj.left = o.value(QStringLiteral("left")).toDouble(0);
    obj.top = o.value(QStringLiteral("top")).toDouble(0);
    obj.width = o.value(QStringLiteral("width")).toDouble(30);
    obj.height = o.value(QStringLiteral("height")).toDouble(6);
    obj.text = o.value(QStringLiteral("text")).toString();
    const QJsonObject f = o.value(QStringLiteral("font")).toObject();
    // The fallback is the value ReportFont starts with, so a missing family or size keeps the font
    // of a new object.
    obj.font.family = f.value(QStringLiteral("family")).toString(obj.font.family);
    obj.font.size = f.value(QStringLiteral("size")).toDouble(obj.font.size);
    obj.font.bold = f.value(QStringLiteral("bold")).toBool(false);
    obj.font.italic = f.value(QStringLiteral("italic")).toBool(false);
    obj.font.underline = f.value(QStringLiteral("underline")).toBool(false);
    if (o.contains(QStringLiteral("align")))
        obj.align = alignOf(o.value(QStringLiteral("align")).toString());
    obj.rotation = o.value(QStringLiteral("rotation")).toInt(0);
    // Only quarter turns are accepted: 45 throws, while -90 and 450 pass and are normalised next.
    if (obj.rotation % 90 != 0)
        throw Exception(QStringLiteral("对象“%1”的旋转角度%2无效").arg(obj.name).arg(obj.rotation));
    // Brings the angle into 0 to 270. In C++ the remainder keeps the sign, so 360 is added before
    // the second one: -90 gives -90, then 270, and 450 gives 90, then 450, then 90 again.
    obj.rotation = ((obj.rotation % 360) + 360) % 360;
    obj.displayFormat = o.value(QStringLiteral("displayFormat")).toString();
    obj.hideZeros = o.value(QStringLiteral("hideZeros")).toBool(false);
    obj.wordWrap = o.value(QStringLiteral("wordWrap")).toBool(false);
    obj.picture = QByteArray::fromBase64(o.value(QStringLiteral("picture")).toString().toLatin1());
    obj.pictureField = o.value(QStringLiteral("pictureField")).toString();
    const QJsonObject fr = o.value(QStringLiteral("frame")).toObject();
    obj.frame.left = fr.value(QStringLiteral("left")).toBool(false);
    obj.frame.top = fr.value(QStringLiteral("top")).toBool(false);
    obj.frame.right = fr.value(QStringLiteral("right")).toBool(false);
    obj.frame.bottom = fr.value(QStringLiteral("bottom")).toBool(false);
    obj.frame.width = fr.value(QStringLiteral("width")).toDouble(0.2);
    obj.frame.color = colorOf(fr.value(QStringLiteral("color")), Qt::black);
    obj.fill = colorOf(o.value(QStringLiteral("fill")), QColor());
    // For other types obj.cross keeps its defaults, and such keys, if present, survive in extra
    // alone.
    if (obj.type == ReportObject::Type::CrossView) {
        CrossViewProps &c = obj.cross;
        c.dataSet = o.value(QStringLiteral("dataSet")).toString();
        c.plain = o.value(QStringLiteral("plain")).toBool(false);
        c.showTitle = o.value(QStringLiteral("showTitle")).toBool(true);
        c.suppressNullRecords = o.value(QStringLiteral("suppressNullRecords")).toBool(true);
        c.newPageShowTitle = o.value(QStringLiteral("newPageShowTitle")).toBool(false);
        c.recordCount = o.value(QStringLiteral("recordCount")).toInt(20);
        c.rowHeight = o.value(QStringLiteral("rowHeight")).toDouble(6);
        c.headerHeight = o.value(QStringLiteral("headerHeight")).toDouble(6);
        c.columns = partsOf<CrossColumn>(o.value(QStringLiteral("columns")), columnOf);
    }
    return obj;
}

QJsonObject bandToJson(const ReportBand &b)
{
    QJsonObject o = b.extra;
    o[QStringLiteral("type")] = BandTypeName(b.type);
    o[QStringLiteral("name")] = b.name;
    o[QStringLiteral("height")] = b.height;
    // Other bands do not write the field; a dataSet key they were loaded with stays through extra.
    if (b.type == BandType::MasterData)
        o[QStringLiteral("dataSet")] = b.dataSet;
    o[QStringLiteral("objects")] = arrayOf(b.objects, objectToJson);
    return o;
}

ReportBand bandOf(const QJsonObject &o)
{
    ReportBand b;
    b.extra = o;
    b.type = bandTypeOf(o.value(QStringLiteral("type")).toString());
    b.name = o.value(QStringLiteral("name")).toString();
    b.height = o.value(QStringLiteral("height")).toDouble(8);
    // A height of 0 is allowed, and a missing one has already become 8.
    if (b.height < 0)
        throw Exception(QStringLiteral("区域“%1”的高度无效").arg(b.name));
    b.dataSet = o.value(QStringLiteral("dataSet")).toString();
    b.objects = partsOf<ReportObject>(o.value(QStringLiteral("objects")), objectOf);
    return b;
}

QJsonObject pageToJson(const ReportPage &p)
{
    QJsonObject o = p.extra;
    o[QStringLiteral("width")] = p.width;
    o[QStringLiteral("height")] = p.height;
    // The order left, top, right, bottom is fixed, since pageOf reads the margins by index.
    o[QStringLiteral("margins")] = QJsonArray{p.marginLeft, p.marginTop, p.marginRight, p.marginBottom};
    o[QStringLiteral("endless")] = p.endless;
    o[QStringLiteral("bands")] = arrayOf(p.bands, bandToJson);
    return o;
}

ReportPage pageOf(const QJsonObject &o)
{
    ReportPage p;
    p.extra = o;
    p.width = o.value(QStringLiteral("width")).toDouble(210);
    p.height = o.value(QStringLiteral("height")).toDouble(297);
    const QJsonArray m = o.value(QStringLiteral("margins")).toArray();
    // Anything but exactly four entries is ignored as a whole, and the page keeps the 10 mm
    // margins of ReportPage.
    if (m.size() == 4) {
        p.marginLeft = m[0].toDouble();
        p.marginTop = m[1].toDouble();
        p.marginRight = m[2].toDouble();
        p.marginBottom = m[3].toDouble();
    }
    p.endless = o.value(QStringLiteral("endless")).toBool(false);
    // Needs the margins read above, and makes sure that some area is left between them. With
    // margins of 10 and 10 a width of 210 leaves 190, but a width of 20 throws. Endless pages are
    // held to the same rule, height included.
    if (p.width <= p.marginLeft + p.marginRight || p.height <= p.marginTop + p.marginBottom)
        throw Exception(QStringLiteral("页面大小无效"));
    p.bands = partsOf<ReportBand>(o.value(QStringLiteral("bands")), bandOf);
    return p;
}

} // namespace

// Gives the stored spelling, the one bandTypeOf reads back. A type without a row in the table
// gives an empty string.
QString BandTypeName(BandType Type)
{
    for (const NamedBand &b : BandNames) {
        if (b.type == Type)
            return QLatin1String(b.name);
    }
    return QString();
}

QString BandCaption(BandType Type)
{
    for (const NamedBand &b : BandNames) {
        if (b.type == Type)
            return QString::fromUtf8(b.caption);
    }
    return QString();
}

// Size and margins come from the member initialisers of ReportPage, which pageOf's fallbacks
// repeat.
ReportPage DefaultReportPage()
{
    return ReportPage();
}

// Leaves the object itself unchanged. The version written is that of this code, not the one found
// in extra, because known keys are set after extra is copied.
QByteArray ReportFormat::save() const
{
    QJsonObject o = extra;
    o[QStringLiteral("version")] = Version;
    o[QStringLiteral("script")] = script;
    o[QStringLiteral("scriptLanguage")] = scriptLanguage;
    o[QStringLiteral("variables")] = arrayOf(variables, [](const ReportVariable &v) {
        QJsonObject vo = v.extra;
        vo[QStringLiteral("category")] = v.category;
        vo[QStringLiteral("name")] = v.name;
        vo[QStringLiteral("value")] = v.value;
        return vo;
    });
    o[QStringLiteral("pages")] = arrayOf(pages, pageToJson);
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    if (!compressed)
        return json;
    // The tag stands in front of the zlib stream, not inside it, so load can recognise the
    // wrapping before unpacking.
    return ZlibTag + DeflateBytes(json, BestCompression);
}

// Checks from the outside in: wrapping, JSON syntax, top-level object, version, then the elements.
// The result is built in a local object, so a caller gets either a complete format or an
// exception.
ReportFormat ReportFormat::load(const QByteArray &data)
{
    ReportFormat f;
    // No data is a valid empty report, not an error.
    if (data.isEmpty())
        return f;
    QByteArray json;
    // Plain JSON cannot be mistaken for the wrapping, because an object's text starts with a brace
    // or white space, not with the tag's letters.
    if (data.startsWith(ZlibTag)) {
        if (!InflateBytes(data.constData() + ZlibTag.size(), data.size() - ZlibTag.size(), MaxFormatSize, json))
            throw Exception(QStringLiteral("压缩数据已损坏"));
        // Remembered so that save() writes the same wrapping again.
        f.compressed = true;
    } else {
        json = data;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // The offset in the message counts bytes of the unpacked JSON, not of the stored data.
    if (error.error != QJsonParseError::NoError)
        throw Exception(error.errorString() + QStringLiteral(" (") + QString::number(error.offset) + u')');
    // An array is valid JSON too, so parsing without an error is not enough.
    if (!doc.isObject())
        throw Exception(QStringLiteral("不是打印格式"));
    const QJsonObject o = doc.object();
    const int version = o.value(QStringLiteral("version")).toInt(0);
    // A missing version reads as 0 and is refused. With Version at 1, only 1 passes; raising the
    // constant also lets older formats in, which the readers must then understand.
    if (version < 1 || version > Version)
        throw Exception(QStringLiteral("不支持的打印格式版本%1").arg(version));
    f.extra = o;
    // save() rebuilds pages and variables from the vectors, and their elements carry their own
    // extra. Left in, these keys would hold a second copy of nearly the whole report.
    f.extra.remove(QStringLiteral("pages"));
    f.extra.remove(QStringLiteral("variables"));
    f.script = o.value(QStringLiteral("script")).toString();
    f.scriptLanguage = o.value(QStringLiteral("scriptLanguage")).toString(f.scriptLanguage);
    f.variables = partsOf<ReportVariable>(o.value(QStringLiteral("variables")), [](const QJsonObject &vo) {
        ReportVariable var;
        var.extra = vo;
        var.category = vo.value(QStringLiteral("category")).toString();
        var.name = vo.value(QStringLiteral("name")).toString();
        var.value = vo.value(QStringLiteral("value")).toString();
        return var;
    });
    f.pages = partsOf<ReportPage>(o.value(QStringLiteral("pages")), pageOf);
    return f;
}

// Format is assigned only after load has returned, so a half-read report does not reach the
// caller. Exceptions of other types than quendix::Exception are not caught here.
bool LoadReportOrShowError(const QByteArray &Data, ReportFormat &Format)
{
    try {
        Format = ReportFormat::load(Data);
        return true;
    } catch (const Exception &e) {
        // Drops the report Format held before, so that a caller ignoring the result does not go on
        // with the old one.
        Format = ReportFormat();
        ShowError(ReportLoadErrorText + e.message());
        return false;
    }
}

} // namespace quendix
