#include "client/reports/ReportExporter.h"

#include "client/reports/MailExport.h"
#include "client/reports/ReportRender.h"
#include "client/reports/RtfExport.h"
#include "client/reports/TextExport.h"
#include "client/reports/XlsxExport.h"

namespace quendix {

QString ReportExporter::FileFilter() const
{
    return m_extension.isEmpty() ? QString() : m_description + QStringLiteral(" (*.") + m_extension + u')';
}

namespace {

class PdfExporter final : public ReportExporter
{
public:
    PdfExporter()
        : ReportExporter(QStringLiteral("PDF文件"), QStringLiteral("pdf"))
    {
    }
    QStringList Export(const PreparedReport &Report, const QString &FileName, const QString &Title) const override
    {
        ExportPdf(Report, FileName, Title);
        return {FileName};
    }
};

class HtmlExporter final : public ReportExporter
{
public:
    HtmlExporter()
        : ReportExporter(QStringLiteral("HTML网页"), QStringLiteral("html"))
    {
    }
    QStringList Export(const PreparedReport &Report, const QString &FileName, const QString &Title) const override
    {
        ExportHtml(Report, FileName, Title);
        return {FileName};
    }
};

class XlsxExporter final : public ReportExporter
{
public:
    XlsxExporter()
        : ReportExporter(QStringLiteral("Excel文件"), QStringLiteral("xlsx"))
    {
    }
    QStringList Export(const PreparedReport &Report, const QString &FileName, const QString &) const override
    {
        ExportXlsx(Report, FileName);
        return {FileName};
    }
};

class RtfExporter final : public ReportExporter
{
public:
    RtfExporter()
        : ReportExporter(QStringLiteral("RTF文档"), QStringLiteral("rtf"))
    {
    }
    QStringList Export(const PreparedReport &Report, const QString &FileName, const QString &Title) const override
    {
        ExportRtf(Report, FileName, Title);
        return {FileName};
    }
};

// One picture file per page; the format follows the extension.
class ImageExporter final : public ReportExporter
{
public:
    ImageExporter(const QString &Description, const QString &Extension)
        : ReportExporter(Description, Extension)
    {
    }
    QStringList Export(const PreparedReport &Report, const QString &FileName, const QString &) const override
    {
        return ExportImages(Report, FileName);
    }
};

class TextExporter final : public ReportExporter
{
public:
    TextExporter()
        : ReportExporter(QStringLiteral("文本文件(针式打印机)"), QStringLiteral("txt"))
    {
    }
    QStringList Export(const PreparedReport &Report, const QString &FileName, const QString &) const override
    {
        ExportText(Report, FileName);
        return {FileName};
    }
};

class CsvExporter final : public ReportExporter
{
public:
    CsvExporter()
        : ReportExporter(QStringLiteral("CSV文件"), QStringLiteral("csv"))
    {
    }
    QStringList Export(const PreparedReport &Report, const QString &FileName, const QString &) const override
    {
        ExportCsv(Report, FileName);
        return {FileName};
    }
};

// Attaches a PDF of the report to a new message: no file of the user's.
class MailExporter final : public ReportExporter
{
public:
    MailExporter()
        : ReportExporter(QStringLiteral("电子邮件"), QString())
    {
    }
    QStringList Export(const PreparedReport &Report, const QString &, const QString &Title) const override
    {
        return {MailReport(Report, Title)};
    }
};

std::vector<std::unique_ptr<ReportExporter>> makeExporters()
{
    std::vector<std::unique_ptr<ReportExporter>> out;
    out.push_back(std::make_unique<PdfExporter>());
    out.push_back(std::make_unique<HtmlExporter>());
    out.push_back(std::make_unique<XlsxExporter>());
    out.push_back(std::make_unique<RtfExporter>());
    out.push_back(std::make_unique<ImageExporter>(QStringLiteral("BMP图片"), QStringLiteral("bmp")));
    out.push_back(std::make_unique<ImageExporter>(QStringLiteral("JPEG图片"), QStringLiteral("jpg")));
    out.push_back(std::make_unique<ImageExporter>(QStringLiteral("PNG图片"), QStringLiteral("png")));
    out.push_back(std::make_unique<ImageExporter>(QStringLiteral("TIFF图片"), QStringLiteral("tif")));
    out.push_back(std::make_unique<ImageExporter>(QStringLiteral("GIF图片"), QStringLiteral("gif")));
    out.push_back(std::make_unique<TextExporter>());
    out.push_back(std::make_unique<CsvExporter>());
    out.push_back(std::make_unique<MailExporter>());
    return out;
}

} // namespace

const std::vector<std::unique_ptr<ReportExporter>> &ReportExporters()
{
    static const std::vector<std::unique_ptr<ReportExporter>> exporters = makeExporters();
    return exporters;
}

} // namespace quendix
