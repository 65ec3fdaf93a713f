/*
 * Adapts the writers for the different output formats to one Export interface and keeps the list
 * of them that the preview offers. ReportExporters() builds the list on its first call and hands
 * out the same vector from then on. Export takes a finished report, forwards to one writer
 * function and returns names of what was written; an exception from the writer passes straight
 * through. The objects hold their texts and, for FileExporter, a function pointer, but nothing of
 * a report, so one shared instance can serve repeated exports.
 */
#include "client/reports/ReportExporter.h"

#include "client/reports/MailExport.h"
#include "client/reports/OpenDocumentExport.h"
#include "client/reports/ReportRender.h"
#include "client/reports/RtfExport.h"
#include "client/reports/SpreadsheetXmlExport.h"
#include "client/reports/TextExport.h"
#include "client/reports/XlsxExport.h"

namespace quendix {

// Puts the description before a Qt wildcard, so the PDF filter gives "PDF文件 (*.pdf)". Without an
// extension the result is empty, which means there is no file to choose.
QString ReportExporter::FileFilter() const
{
    return m_extension.isEmpty() ? QString() : m_description + QStringLiteral(" (*.") + m_extension + u')';
}

namespace {

// Has a class of its own because ExportPdf takes the title, for which FileExporter's Writer
// signature has no place. The same holds for HTML and RTF.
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
        // Reached only when ExportPdf did not throw, so the name is not returned after a reported
        // failure.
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
    // The filter's own extension is not passed on, so FileName must already carry the right one.
    // Use the returned list to find the pictures, since their number depends on the report.
    QStringList Export(const PreparedReport &Report, const QString &FileName, const QString &) const override
    {
        return ExportImages(Report, FileName);
    }
};

// A filter that writes one file through one function.
class FileExporter final : public ReportExporter
{
public:
    using Writer = void (*)(const PreparedReport &, const QString &);
    // Write is called later without a null check, so it must point to a real function.
    FileExporter(const QString &Description, const QString &Extension, Writer Write)
        : ReportExporter(Description, Extension)
        , m_write(Write)
    {
    }
    QStringList Export(const PreparedReport &Report, const QString &FileName, const QString &) const override
    {
        m_write(Report, FileName);
        return {FileName};
    }

private:
    Writer m_write;
};

// Attaches a PDF of the report to a new message: no file of the user's.
class MailExporter final : public ReportExporter
{
public:
    // The empty extension makes FileFilter() empty as well.
    MailExporter()
        : ReportExporter(QStringLiteral("电子邮件"), QString())
    {
    }
    // Ignores the file name; what is returned comes from MailReport.
    QStringList Export(const PreparedReport &Report, const QString &, const QString &Title) const override
    {
        return {MailReport(Report, Title)};
    }
};

// The order of the calls is the order of the preview's list. The vector is filled by push_back
// because an initializer list would have to copy the unique_ptrs.
std::vector<std::unique_ptr<ReportExporter>> makeExporters()
{
    std::vector<std::unique_ptr<ReportExporter>> out;
    out.push_back(std::make_unique<PdfExporter>());
    out.push_back(std::make_unique<HtmlExporter>());
    out.push_back(std::make_unique<FileExporter>(QStringLiteral("Excel文件"), QStringLiteral("xlsx"), ExportXlsx));
    out.push_back(
        std::make_unique<FileExporter>(QStringLiteral("XML电子表格"), QStringLiteral("xml"), ExportSpreadsheetXml));
    out.push_back(std::make_unique<RtfExporter>());
    out.push_back(std::make_unique<ImageExporter>(QStringLiteral("BMP图片"), QStringLiteral("bmp")));
    out.push_back(std::make_unique<ImageExporter>(QStringLiteral("JPEG图片"), QStringLiteral("jpg")));
    out.push_back(std::make_unique<ImageExporter>(QStringLiteral("TIFF图片"), QStringLiteral("tif")));
    out.push_back(std::make_unique<ImageExporter>(QStringLiteral("GIF图片"), QStringLiteral("gif")));
    out.push_back(std::make_unique<FileExporter>(QStringLiteral("文本文件"), QStringLiteral("txt"), ExportText));
    out.push_back(std::make_unique<FileExporter>(QStringLiteral("CSV文件"), QStringLiteral("csv"), ExportCsv));
    out.push_back(std::make_unique<MailExporter>());
    out.push_back(
        std::make_unique<FileExporter>(QStringLiteral("OpenDocument电子表格"), QStringLiteral("ods"), ExportOds));
    out.push_back(std::make_unique<FileExporter>(QStringLiteral("OpenDocument文本"), QStringLiteral("odt"), ExportOdt));
    return out;
}

} // namespace

const std::vector<std::unique_ptr<ReportExporter>> &ReportExporters()
{
    // A function-local static is initialised once, even with several threads calling, and lives
    // until the program ends, so callers may keep the reference and pointers to its elements.
    static const std::vector<std::unique_ptr<ReportExporter>> exporters = makeExporters();
    return exporters;
}

} // namespace quendix
