/*
 * Connects the shell to the report preview: registerReportModules sets the hooks for showing and
 * printing reports and registers the plug-in manager's form. ShowReportDefinition runs the preview
 * for a given definition or, with a file name, for a help page. If such a page is empty,
 * HelpPageFormat supplies a placeholder, and saving from the designer goes through saveHelpPage to
 * the file.
 */
#include "client/reports/ReportModules.h"

#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/reports/TFRM_WGMANAGER.h"
#include "client/shell/ShellHooks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "foundation/Exception.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace quendix {

// Builds the page in memory and writes no file. The width of 190 is the default page's 210 less
// two margins of 10.
ReportFormat HelpPageFormat(const QString &FileName)
{
    ReportFormat f;
    ReportPage p;
    ReportBand title;
    title.type = BandType::ReportTitle;
    title.name = QStringLiteral("Title");
    title.height = 30;
    ReportObject caption;
    caption.name = QStringLiteral("HelpTitle");
    caption.width = 190;
    caption.height = 12;
    caption.text = QStringLiteral("帮助");
    caption.font.size = 16;
    caption.font.bold = true;
    caption.align = Qt::AlignCenter;
    ReportObject file = caption;
    file.name = QStringLiteral("HelpFile");
    file.top = 15;
    file.height = 8;
    file.font.size = 10;
    file.font.bold = false;
    file.text = QStringLiteral("本模块还没有帮助页（") + QFileInfo(FileName).fileName() + QStringLiteral("）");
    title.objects = {caption, file};
    p.bands.push_back(title);
    f.pages.push_back(p);
    return f;
}

namespace {

// Writes a designed help page over its file, creating the help folder.
void saveHelpPage(const QString &FileName, const QByteArray &Definition)
{
    const QString folder = QFileInfo(FileName).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("不能建立帮助文件夹“%1”").arg(folder));
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
    // leaves the earlier page intact.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(Definition) != Definition.size() || !file.commit())
        throw Exception(QStringLiteral("不能保存帮助文件“%1”：%2").arg(FileName, file.errorString()));
}

} // namespace

void ShowReportDefinition(const QByteArray &Definition, const QString &FileName, QWidget *Parent)
{
    try {
        // Saved to bytes so that the built-in page takes the same way through LoadFormat as a
        // stored one.
        const QByteArray data =
            Definition.isEmpty() && !FileName.isEmpty() ? HelpPageFormat(FileName).save() : Definition;
        TFRM_PRINTVIEW w(0, {}, Parent);
        w.FormatName = QFileInfo(FileName).fileName();
        w.IsSystem = true;
        w.SetFormatCaption();
        if (!FileName.isEmpty()) {
            // A help page: one window, whose designer edits the page's file.
            w.setWindowTitle(QStringLiteral("帮助"));
            // Captures the name by value, so the callback does not depend on the caller's string.
            // A failed save throws instead of returning false.
            w.SaveDesign = [FileName](const ReportFormat &Format) {
                saveHelpPage(FileName, Format.save());
                return true;
            };
        }
        w.LoadFormat(data);
        w.FillTargets();
        w.Prepare();
        w.exec();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

void registerReportModules()
{
    CurrentShellHooks().showReport = ShowReportDefinition;
    CurrentShellHooks().printWithFormat = [](int PrintId,
                                             const std::vector<std::pair<QString, ClientDataSet *>> &DataSets) {
        // Filled in step, so names lists the data sets in the order of sets. The pointers are
        // passed on without taking ownership.
        std::vector<ReportDataSet> sets;
        QStringList names;
        for (const auto &[name, data] : DataSets) {
            sets.push_back({name, data});
            names.append(name);
        }
        PrintWithFormat(PrintId, sets, names);
    };
    RegisterFormClass(&TFRM_WGMANAGERClass::Instance());
}

} // namespace quendix
