#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace quendix {

// The stored print format: pages of bands of objects, the report's
// variables and script. It is kept as versioned JSON, optionally wrapped in
// zlib. Every element keeps the JSON it was read from, so properties this
// version does not know survive a load and a save.

enum class BandType { ReportTitle, PageHeader, MasterData, Footer, ReportSummary, PageFooter };

struct ReportFont {
    QString family = QStringLiteral("宋体");
    double size = 9; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

struct ReportFrame {
    bool left = false, top = false, right = false, bottom = false;
    double width = 0.2; // mm
    QColor color = Qt::black;
    bool any() const { return left || top || right || bottom; }
};

// One column of a size-grid cross table.
struct CrossColumn {
    enum class Kind { None = 0, Style = 1, Colour = 2, Key = 3, Number = 4 };
    QString header;
    QString cell; // text with [expressions]
    Kind kind = Kind::None;
    bool visible = true;
    bool isGroupCol = false;
    bool isTotal2 = false; // per page and in group rows
    bool isTotal3 = false; // grand total and in group rows
    double width = 20; // mm
    QString displayFormat;
    bool hideZeros = false;
    QStringList dc; // own size layers, "name=code;code"
    QJsonObject extra;
};

struct CrossViewProps {
    QString dataSet;
    bool plain = false; // the plain data table: its columns have no kind
    bool showTitle = true;
    bool suppressNullRecords = true;
    bool newPageShowTitle = false;
    int recordCount = 20;
    double rowHeight = 6; // mm
    double headerHeight = 6; // mm
    std::vector<CrossColumn> columns;
};

struct ReportObject {
    enum class Type { Text, Picture, Line, CrossView };
    Type type = Type::Text;
    QString name;
    double left = 0, top = 0, width = 30, height = 6; // mm, within the band
    QString text;
    ReportFont font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    ReportFrame frame;
    QColor fill; // invalid: none
    int rotation = 0; // 0, 90, 180, 270
    QString displayFormat;
    bool hideZeros = false;
    bool wordWrap = false;
    QByteArray picture; // image file bytes
    QString pictureField; // or an expression giving them
    CrossViewProps cross; // CrossView only
    QJsonObject extra;
};

struct ReportBand {
    BandType type = BandType::MasterData;
    QString name;
    double height = 8; // mm
    QString dataSet; // MasterData only
    std::vector<ReportObject> objects;
    QJsonObject extra;
};

struct ReportPage {
    double width = 210, height = 297; // mm
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    bool endless = false; // one page as long as its contents
    std::vector<ReportBand> bands;
    QJsonObject extra;
};

struct ReportVariable {
    QString category;
    QString name;
    QString value; // an expression
    QJsonObject extra;
};

struct ReportFormat {
    static constexpr int Version = 1;
    std::vector<ReportPage> pages;
    std::vector<ReportVariable> variables;
    QString script;
    QString scriptLanguage = QStringLiteral("JScript");
    bool compressed = false; // write the zlib wrapping
    QJsonObject extra;

    bool isEmpty() const { return pages.empty(); }
    QByteArray save() const;
    // Throws quendix::Exception naming what is wrong.
    static ReportFormat load(const QByteArray &data);
};

// The message shown for a format that cannot be read.
inline const QString ReportLoadErrorText = QStringLiteral("读入打印格式数据错误，原形码：");

// Loads Data (empty bytes give an empty report); a damaged blob shows the
// load error message and gives an empty report. False then.
bool LoadReportOrShowError(const QByteArray &Data, ReportFormat &Format);

QString BandTypeName(BandType Type);
// What the designer shows for a band type; the stored format keeps the name.
QString BandCaption(BandType Type);
// A blank page of A4 with no bands.
ReportPage DefaultReportPage();

} // namespace quendix
