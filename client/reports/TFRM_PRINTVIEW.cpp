/*
 * Turns a report format and its data sets into pages, then shows, prints or exports them.
 * LoadFormat fills m_format, Prepare runs the engine over it into m_prepared, and the page view,
 * PrintTo and the exporters read that one result. The page view keeps a pointer into m_prepared
 * rather than a copy, so Prepare hands it a page again as soon as the result is replaced.
 * FormatName and IsSystem have to be set before SetFormatCaption, and FillTargets before the
 * window is shown. PrintWithFormat follows this order after finding the format, and prints without
 * showing the window when no preview is wanted.
 */
#include "client/reports/TFRM_PRINTVIEW.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/reports/PrintFormats.h"
#include "client/reports/ReportDesigner.h"
#include "client/reports/ReportExporter.h"
#include "client/reports/ReportRender.h"
#include "client/reports/TFRM_REPSELECT.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace quendix {

namespace {

// Button handlers run through here because an exception must not leave a Qt slot. Only quendix
// Exception is turned into a message; other types pass on.
template<class F> void guarded(F &&run)
{
    try {
        run();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

bool printersInstalled()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

// A printer that cannot print to the paper's edge refuses the layout
// without margins; the paper and its direction must still take. The page
// is painted from the paper's corner, its own margins inside it: from the
// corner of such a printer's margins it would lose as much at its right
// side and foot (a receipt's amounts, its last lines).
void setPaper(QPrinter &printer, const PreparedPage &page)
{
    const QPageLayout layout = PageLayoutOf(page, QPageSize::FuzzyMatch);
    // The exception needs two refusals: the whole layout, and then the direction or the size on
    // its own. The direction is tried first, and the size is not tried once the direction fails.
    if (!printer.setPageLayout(layout)
        && (!printer.setPageOrientation(layout.orientation()) || !printer.setPageSize(layout.pageSize())))
        throw Exception(QStringLiteral("打印机不能打印"));
    // Full-page mode puts the painter's origin at the paper's corner, which the page coordinates
    // count from.
    printer.setFullPage(true);
}

// Pages First to Last (0-based, both included), as many copies as the
// printer was asked for where it makes none itself (a PDF file): each copy
// whole when they are collated, else each page as often as there are copies.
void paintReport(QPrinter &printer, const PreparedReport &report, size_t First, size_t Last)
{
    // The range is checked before the unsigned subtraction below, which would wrap round if First
    // were greater than Last. Nothing has been sent to the printer at this point.
    if (report.pages.empty() || First > Last || Last >= report.pages.size())
        return;
    // A printer that makes its own copies gets each page once. The lower bound of 1 keeps copies
    // usable as a divisor.
    const size_t copies = printer.supportsMultipleCopies() ? 1 : static_cast<size_t>(std::max(1, printer.copyCount()));
    std::vector<size_t> order;
    // With First 2, Last 4 and two copies there are six entries: 2,3,4,2,3,4 when collated and
    // 2,2,3,3,4,4 when not. With one copy both formulas give 2,3,4.
    for (size_t n = 0; n < copies * (Last - First + 1); ++n)
        order.push_back(printer.collateCopies() ? First + n % (Last - First + 1) : First + n / copies);
    // The first page's paper is set before the painter begins, because a new layout takes hold
    // only at begin or at newPage.
    setPaper(printer, report.pages[First]);
    QPainter painter;
    if (!painter.begin(&printer))
        throw Exception(QStringLiteral("打印机不能打印"));
    // Dots per millimetre, as the pages are measured in millimetres: 600 dpi gives about 23.6.
    const double scale = printer.resolution() / 25.4;
    for (size_t n = 0; n < order.size(); ++n) {
        const size_t i = order[n];
        // The painter's start has already opened the first page. For later ones the paper goes in
        // before newPage, so a report may mix sizes and directions.
        if (n > 0) {
            setPaper(printer, report.pages[i]);
            if (!printer.newPage()) {
                painter.end();
                throw Exception(QStringLiteral("打印机不能打印"));
            }
        }
        PaintPreparedPage(painter, report.pages[i], scale);
    }
    // Ending the painter finishes the output, so a PDF file is complete only after this. The
    // supplementary text is therefore added afterwards, and only when there is a named PDF file.
    if (!painter.end())
        throw Exception(QStringLiteral("打印机不能打印"));
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        AddSupplementaryTextOf(report, printer.outputFileName());
}

} // namespace

ReportPageView::ReportPageView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PageView"));
}

ReportPageView::~ReportPageView() = default;

double ReportPageView::scale() const
{
    return m_zoom * logicalDpiX() / 25.4;
}

// Keeps the pointer without copying the page, so the page must outlive its display or be replaced
// by another call. Null is allowed and shows an empty sheet.
void ReportPageView::SetPage(const PreparedPage *Page, double Zoom)
{
    m_page = Page;
    m_zoom = Zoom;
    // Paper 210 mm wide at 96 dpi and zoom 1 comes to 794 pixels and the widget to 795; the extra
    // pixel takes the right and bottom frame line. Without a page the sheet has the A4 size of 210
    // by 297 mm.
    if (m_page)
        setFixedSize(static_cast<int>(std::lround(m_page->paperSize().width() * scale())) + 1,
                     static_cast<int>(std::lround(m_page->paperSize().height() * scale())) + 1);
    else
        setFixedSize(static_cast<int>(std::lround(210 * scale())), static_cast<int>(std::lround(297 * scale())));
    update();
}

void ReportPageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (m_page)
        PaintPreparedPage(p, *m_page, scale());
    // The frame is drawn after the page so the page cannot cover it. A one-pixel pen draws a
    // rectangle one pixel wider and higher than its size, hence the -1 on both sides.
    p.setPen(Qt::gray);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Builds and wires the window but loads and prepares nothing; the caller does that before exec.
TFRM_PRINTVIEW::TFRM_PRINTVIEW(int PrintId, std::vector<ReportDataSet> DataSets, QWidget *parent)
    : QDialog(parent)
    , m_printId(PrintId)
    , m_dataSets(std::move(DataSets))
    , m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("FRM_PRINTVIEW"));
    setWindowTitle(QStringLiteral("打印预览"));
    setFont(QFont(QStringLiteral("宋体"), 9));
    const auto button = [this](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        // In a dialog, Enter would otherwise press an auto-default button while the user confirms
        // a zoom in the editable box.
        b->setAutoDefault(false);
        return b;
    };
    m_print = button(QStringLiteral("BTN_PRINT"), QStringLiteral("打印"));
    m_target = new QComboBox(this);
    m_target->setObjectName(QStringLiteral("ComboBox3"));
    m_pageSet = button(QStringLiteral("BTN_PAGESET"), QStringLiteral("页面设置"));
    m_choose = button(QStringLiteral("BitBtn2"), QStringLiteral("选择格式"));
    auto *zoomLabel = new QLabel(QStringLiteral("比例："), this);
    zoomLabel->setObjectName(QStringLiteral("Label1"));
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("ComboBox1"));
    m_zoomBox->setEditable(true);
    auto *pageLabel = new QLabel(QStringLiteral("页号："), this);
    pageLabel->setObjectName(QStringLiteral("Label2"));
    m_pageBox = new QComboBox(this);
    m_pageBox->setObjectName(QStringLiteral("ComboBox2"));
    m_design = button(QStringLiteral("BitBtn5"), QStringLiteral("设计"));
    m_close = button(QStringLiteral("CloseBtn"), QStringLiteral("退出"));

    auto *bar = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{m_print, m_target, m_pageSet, m_choose, zoomLabel, m_zoomBox,
                                                       pageLabel, m_pageBox, m_design, m_close})
        bar->addWidget(w);
    bar->addStretch();

    // Created without a parent because setWidget hands the view to the scroll area. The area does
    // not resize its widget by default, so the view keeps the fixed size SetPage gives it and
    // scrolls when that is larger.
    m_view = new ReportPageView;
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("frxPreview1"));
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar"));
    const int widths[] = {200, 150, 50};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(status);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_panels[i]->setMinimumWidth(widths[i]);
        status->addWidget(m_panels[i]);
    }
    status->setSizeGripEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(status);
    // Where maximising a dialog is not honoured, or the user restores it,
    // the window still shows most of a page rather than its toolbar alone.
    if (const QScreen *at = screen()) {
        // The size used when the window is not maximised: an available area of 1920 by 1040 gives
        // 1728 by 936, centred. It is set before the maximised state so that restoring the window
        // comes back to it.
        const QRect area = at->availableGeometry();
        const QSize size = area.size() * 0.9;
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area));
    }
    setWindowState(windowState() | Qt::WindowMaximized);

    m_zoomBox->addItems({QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%"),
                         QStringLiteral("150%"), QStringLiteral("200%")});
    // Index 3 is "100%", which agrees with the starting value 1 of m_zoom.
    m_zoomBox->setCurrentIndex(3);
    m_design->setEnabled(true);

    connect(m_print, &QPushButton::clicked, this, [this] { guarded([this] { PrintClicked(); }); });
    connect(m_pageSet, &QPushButton::clicked, this, [this] {
        // The dialog starts from the format's paper and margins.
        if (!Prepared().pages.empty())
            guarded([this] { setPaper(*m_printer, Prepared().pages.front()); });
        // Margins come from the format's first page, since the user is about to change the format
        // and not the prepared pages.
        if (!m_format.pages.empty()) {
            const ReportPage &first = m_format.pages.front();
            m_printer->setPageMargins(
                QMarginsF(first.marginLeft, first.marginTop, first.marginRight, first.marginBottom),
                QPageLayout::Millimeter);
        }
        QPageSetupDialog dialog(m_printer.get(), this);
        dialog.setObjectName(QStringLiteral("PageSetupDialog"));
        // Cancelling leaves m_format and the prepared pages as they are.
        if (dialog.exec() != QDialog::Accepted)
            return;
        // The pages take the chosen paper and margins and are prepared again.
        const QPageLayout chosen = m_printer->pageLayout();
        // fullRect takes the direction into account, so landscape A4 arrives as 297 by 210 and
        // width and height need no swapping.
        const QSizeF size = chosen.fullRect(QPageLayout::Millimeter).size();
        const QMarginsF margins = chosen.margins(QPageLayout::Millimeter);
        // Every page of the format takes the same paper and margins, even where they differed
        // before. The change lives in m_format only and is not stored here.
        for (ReportPage &p : m_format.pages) {
            p.width = size.width();
            p.height = size.height();
            p.marginLeft = margins.left();
            p.marginTop = margins.top();
            p.marginRight = margins.right();
            p.marginBottom = margins.bottom();
        }
        guarded([this] { Prepare(); });
    });
    connect(m_choose, &QPushButton::clicked, this, [this] { guarded([this] { ChooseFormat(); }); });
    connect(m_design, &QPushButton::clicked, this, [this] { guarded([this] { Design(); }); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_pageBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            GoToPage(i);
    });
    // activated fires on the user's choice only, not on the setCurrentIndex above. Picking, Enter
    // and typing all end in ApplyZoomText.
    connect(m_zoomBox, &QComboBox::activated, this, [this] { ApplyZoomText(m_zoomBox->currentText()); });
    connect(m_zoomBox->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { ApplyZoomText(m_zoomBox->currentText()); });
    // The zoom follows the text as it is typed.
    connect(m_zoomBox->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) { ApplyZoomText(text); });
}

// Defined here because unique_ptr needs the complete QPrinter type to delete it, and the header
// only declares that class.
TFRM_PRINTVIEW::~TFRM_PRINTVIEW() = default;

QString TFRM_PRINTVIEW::StatusText(int Index) const
{
    return Index >= 0 && Index < 3 ? m_panels[Index]->text() : QString();
}

// Changes m_format only; the pages on show stay the earlier ones until Prepare runs.
void TFRM_PRINTVIEW::LoadFormat(const QByteArray &Data)
{
    LoadReportOrShowError(Data, m_format);
}

// Builds the texts from FormatName and IsSystem. The resulting m_fileName is also the report name
// given to the designer and to the exporters.
void TFRM_PRINTVIEW::SetFormatCaption()
{
    m_panels[1]->setText(PrintFormatCaption(FormatName, IsSystem));
    m_fileName = m_panels[1]->text();
    setWindowTitle(QStringLiteral("打印预览 － ") + m_fileName);
}

// Entry 0 is the printer and entry n is exporter n-1. PrintClicked turns the index back by this
// rule, so the order here has to stay that of ReportExporters.
void TFRM_PRINTVIEW::FillTargets()
{
    m_target->clear();
    m_target->addItem(QStringLiteral("打印机"));
    for (const auto &e : ReportExporters())
        m_target->addItem(e->Description());
    m_target->setCurrentIndex(0);
}

// Besides disabling the controls this sets m_busy, which closeEvent and reject test, so the window
// cannot be closed while the pages are being built.
void TFRM_PRINTVIEW::setBusy(bool Busy)
{
    m_busy = Busy;
    for (QWidget *w : std::initializer_list<QWidget *>{m_print, m_target, m_pageSet, m_choose, m_zoomBox, m_pageBox,
                                                       m_design, m_close})
        w->setEnabled(!Busy);
}

// Replaces the prepared pages from m_format and m_dataSets and goes back to the first page. It has
// to run again after each change of the format, as the pages do not follow m_format by themselves.
void TFRM_PRINTVIEW::Prepare()
{
    setBusy(true);
    ReportEngine engine(m_format, m_dataSets);
    engine.SetSizeLayerSource(LoadSizeLayers);
    engine.OnProgress = [this](int pass, int pages) {
        if (pass == 1)
            m_panels[0]->setText(QStringLiteral("第一次处理过程: 页  ") + QString::number(pages));
        else
            m_panels[0]->setText(QStringLiteral("页 %1").arg(pages));
    };
    try {
        // The assignment happens only if the engine returns. On an exception m_prepared keeps what
        // it held, the controls are released and the exception goes on to the caller.
        m_prepared = engine.Prepare();
    } catch (...) {
        setBusy(false);
        throw;
    }
    const int count = static_cast<int>(m_prepared.pages.size());
    {
        // Clearing and refilling the box changes its current index, and each change would call
        // GoToPage. The blocker holds that back until the page and the status text are set below.
        const QSignalBlocker blocker(m_pageBox);
        m_pageBox->clear();
        for (int n = 1; n <= count; ++n)
            m_pageBox->addItem(QStringLiteral("第") + QString::number(n) + QStringLiteral("页"));
        // -1 leaves the box without a current entry when the report has no pages.
        m_pageBox->setCurrentIndex(count > 0 ? 0 : -1);
    }
    m_pageIndex = 0;
    showPage();
    // The opening text has its own form: three pages give "第1页/共3页" and an empty report "第0页/共0页".
    // Later page changes write the shorter form in GoToPage.
    m_panels[0]->setText(QStringLiteral("第") + QString::number(count > 0 ? 1 : 0) + QStringLiteral("页/共")
                         + QString::number(count) + QStringLiteral("页"));
    setBusy(false);
}

// An index outside the prepared pages, as with an empty report, gives the view a null page and so
// a blank sheet.
void TFRM_PRINTVIEW::showPage()
{
    const bool valid = m_pageIndex >= 0 && m_pageIndex < static_cast<int>(m_prepared.pages.size());
    m_view->SetPage(valid ? &m_prepared.pages[static_cast<size_t>(m_pageIndex)] : nullptr, m_zoom);
}

// Index counts from 0, while the status text counts from 1. An index out of range is ignored and
// the current page stays.
void TFRM_PRINTVIEW::GoToPage(int Index)
{
    const int count = static_cast<int>(m_prepared.pages.size());
    if (Index < 0 || Index >= count)
        return;
    m_pageIndex = Index;
    showPage();
    m_panels[0]->setText(QStringLiteral("页 %1 / %2").arg(Index + 1).arg(count));
    // This may have been called by the page box or by other code. Blocking the signal lets the box
    // follow without calling back into this method.
    const QSignalBlocker blocker(m_pageBox);
    m_pageBox->setCurrentIndex(Index);
}

// Returns a factor, or -1 when nothing is left after removing the percent sign and blanks, as for
// "%" alone. Only the first percent sign is taken out, so "50%%" is no number and falls to the
// lower limit of 0.25.
double TFRM_PRINTVIEW::ZoomOfText(const QString &Text)
{
    QString t = Text;
    const qsizetype percent = t.indexOf(u'%');
    if (percent >= 0)
        t[percent] = u' ';
    t.remove(u' ');
    if (t.isEmpty())
        return -1;
    bool ok = false;
    double value = t.toDouble(&ok);
    if (!ok)
        value = 0;
    return std::max(0.25, value / 100);
}

// Runs at each keystroke: typing "150" passes through 0.25 for "1" and "15" before it reaches 1.5.
// Emptying the box gives -1 and keeps the present zoom, so the view does not jump while the user
// retypes.
void TFRM_PRINTVIEW::ApplyZoomText(const QString &Text)
{
    const double z = ZoomOfText(Text);
    if (z < 0)
        return;
    m_zoom = z;
    showPage();
}

// The printer counts pages from 1 and paintReport from 0; the range is worked out in the printer's
// terms and shifted only in the last call.
void TFRM_PRINTVIEW::PrintTo(QPrinter &Printer)
{
    const int count = static_cast<int>(m_prepared.pages.size());
    int first = 1;
    int last = count;
    switch (Printer.printRange()) {
    case QPrinter::PageRange:
        // A range not set reads 0 to 0: every page.
        first = std::max(1, Printer.fromPage());
        // Of ten pages, 3 to 99 becomes 3 to 10, and 0 to 0 becomes 1 to 10. A range from 12 to 15
        // ends with first 12 above last 10 and prints nothing.
        last = Printer.toPage() > 0 ? std::min(count, Printer.toPage()) : count;
        break;
    case QPrinter::CurrentPage: first = last = m_pageIndex + 1; break;
    case QPrinter::AllPages:
    // A selection has no meaning for prepared pages, so it keeps the full range set at the top.
    case QPrinter::Selection: break;
    }
    // For an empty report the current-page case still gives 1 to 1, so the count is tested as well
    // as the order.
    if (count == 0 || first > last)
        return;
    paintReport(Printer, m_prepared, static_cast<size_t>(first - 1), static_cast<size_t>(last - 1));
}

void TFRM_PRINTVIEW::PrintClicked()
{
    const int target = m_target->currentIndex();
    // Also covers -1, the index of a target box that FillTargets has not filled.
    if (target <= 0) {
        if (!printersInstalled()) {
            Prompts().message(MessageKind::Warning, QStringLiteral("警告"), QStringLiteral("未安装打印机"));
            return;
        }
        QPrintDialog dialog(m_printer.get(), this);
        // The upper limit stays at 1 for an empty report, so the dialog never gets a range that
        // ends before it starts.
        dialog.setMinMax(1, std::max(1, static_cast<int>(m_prepared.pages.size())));
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // The dialog has written its choices into m_printer, where PrintTo reads the print range
        // and paintReport the copies.
        PrintTo(*m_printer);
        return;
    }
    const ReportExporter &exporter = *ReportExporters()[static_cast<size_t>(target - 1)];
    QString path;
    // An exporter without an extension writes no file the user must name, so it is called with an
    // empty path.
    if (!exporter.Extension().isEmpty()) {
        const std::optional<QString> file =
            Prompts().saveFileName(QStringLiteral("输出到") + exporter.Description(), QString(), exporter.FileFilter());
        if (!file)
            return;
        // For the extension pdf, "list.PDF" stays as it is and "list.v2" becomes "list.v2.pdf",
        // because suffix returns the text after the last dot.
        path = *file;
        // A name typed without the filter's extension gets it (a dot in a
        // folder's name is no extension).
        if (QFileInfo(path).suffix().compare(exporter.Extension(), Qt::CaseInsensitive) != 0)
            path += u'.' + exporter.Extension();
    }
    exporter.Export(m_prepared, path, m_fileName);
}

void TFRM_PRINTVIEW::ChooseFormat()
{
    // The manager works on copies, so cancelling leaves this window's format name and kind
    // untouched.
    QString name = FormatName;
    bool system = IsSystem;
    if (!SelectPrintFormat(m_printId, name, system, this))
        return;
    QByteArray data;
    ReadPrintData(m_printId, system, name, data);
    RememberPrintFormat(m_printId, name, system);
    FormatName = name;
    IsSystem = system;
    SetFormatCaption();
    // The old format and pages are emptied first, so nothing of them can remain under the new name
    // if the new data does not load.
    m_format = ReportFormat();
    m_prepared = PreparedReport();
    LoadFormat(data);
    Prepare();
}

// Puts the stored format back after the designer closes, whether or not anything was saved. Page
// set-up changes made in this window and not saved through the designer are lost too, as they
// lived only in m_format.
void TFRM_PRINTVIEW::reloadFromDatabase()
{
    QByteArray data;
    ReadPrintData(m_printId, IsSystem, FormatName, data);
    RememberPrintFormatName(m_printId, FormatName);
    m_format = ReportFormat();
    m_prepared = PreparedReport();
    LoadFormat(data);
    Prepare();
    SetFormatCaption();
}

void TFRM_PRINTVIEW::Design()
{
    if (SaveDesign) {
        // Declared outside the designer's block because it is read after the designer is gone. It
        // holds the last format SaveDesign accepted; a refused save leaves it alone.
        std::optional<ReportFormat> saved;
        {
            ReportDesigner designer(m_format, DesignerDataSets(m_dataSets), this);
            designer.SetFileName(m_fileName);
            // The lambda may refer to the designer by reference because the designer itself holds
            // it, within the same block.
            designer.SetPreview([this, &designer](const ReportFormat &f) { previewDesign(f, &designer); });
            designer.OnSave = [this, &saved](const ReportFormat &f) {
                if (!SaveDesign(f))
                    return false;
                saved = f;
                return true;
            };
            designer.exec();
        }
        // Without a successful save the format and the pages on show stay as they were before the
        // designer opened.
        if (!saved)
            return;
        // The page shows what was saved.
        m_format = ReportFormat();
        m_prepared = PreparedReport();
        LoadFormat(saved->save());
        Prepare();
        return;
    }
    if (!GET_HASQX(-1, 2))
        throw Exception(QStringLiteral("对不起，您没有打印设计的权限"));
    // Checked before the designer opens, so that nobody works on a design whose stored format is
    // not there to be written.
    if (!PrintFormatExists(m_printId, IsSystem, FormatName))
        throw Exception(QStringLiteral("对不起，当前打印格式不存在。请在【选择格式】中增加后再进行设计"));
    {
        ReportDesigner designer(m_format, DesignerDataSets(m_dataSets), this);
        designer.SetFileName(m_fileName);
        designer.SetPreview([this, &designer](const ReportFormat &f) { previewDesign(f, &designer); });
        // The save function holds its own copies, so a save goes to the format that was open when
        // the designer started.
        const int id = m_printId;
        const QString name = FormatName;
        const bool system = IsSystem;
        // A save into the format names the report after it again, after a
        // save-as named it after a file.
        const QString caption = m_fileName;
        designer.OnSave = [id, name, system, caption, &designer](const ReportFormat &f) {
            WritePrintData(id, system, name, f.save());
            designer.SetFileName(caption);
            return true;
        };
        designer.exec();
    }
    // What was not saved in the designer is dropped.
    reloadFromDatabase();
}

void TFRM_PRINTVIEW::previewDesign(const ReportFormat &Format, QWidget *Designer)
{
    // A preview of the designer's unsaved format over this window's data;
    // it cannot design in turn.
    TFRM_PRINTVIEW view(m_printId, m_dataSets, Designer);
    view.FormatName = FormatName;
    view.IsSystem = IsSystem;
    view.SetFormatCaption();
    view.m_format = Format;
    // Must follow SetFormatCaption, which sets m_fileName from the format name; here the name of
    // the calling window has to win.
    view.m_fileName = m_fileName;
    view.m_design->hide();
    view.m_choose->hide();
    view.FillTargets();
    view.Prepare();
    view.exec();
}

void TFRM_PRINTVIEW::closeEvent(QCloseEvent *event)
{
    if (m_busy || !m_close->isEnabled()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape reaches a dialog through reject without a close event, so the busy test is needed here as
// well as in closeEvent.
void TFRM_PRINTVIEW::reject()
{
    if (m_busy)
        return;
    QDialog::reject();
}

void PrintWithFormat(int PrintId, const std::vector<ReportDataSet> &DataSets, const QStringList &,
                     const QByteArray *Template, const QString &FormatName, bool IsSystem)
{
    // The right is checked before anything is read or remembered.
    if (!GET_HASQX(-1, 3))
        throw Exception(QStringLiteral("对不起，您没有打印的权限"));
    TFRM_PRINTVIEW w(PrintId, DataSets, QApplication::activeWindow());
    QString name = FormatName;
    bool system = IsSystem;
    // Without a name both name and kind come from the remembered format; the IsSystem argument is
    // then not used.
    if (name.isEmpty()) {
        const RememberedFormat r = RememberedPrintFormat(PrintId);
        name = r.name;
        system = r.isSystem;
    }
    QByteArray data;
    // A template skips the stored formats altogether: no check of users, no default and nothing
    // remembered. The name then serves only as a caption.
    if (Template) {
        data = *Template;
    } else {
        // Only user formats carry a list of users, so a system format skips this check.
        if (!system && !name.trimmed().isEmpty()) {
            const QString users = GETVALUE(QStringLiteral("QUENDIX_PRINT"), QStringLiteral("USERID"),
                                           QStringLiteral("PRINT_ID;PRINT_NAME"), {Variant(PrintId), Variant(name)})
                                      .toString();
            if (!PrintUsersAllow(users, Session().PUB_UserId)) {
                ShowMessage(QStringLiteral("对不起,您无权使用\"") + name
                            + QStringLiteral("\"打印格式,将自动转入系统默认格式"));
                // The empty name leads into the next branch, which picks the system default the
                // message has just announced.
                name.clear();
            }
        }
        // Reached with no format named or remembered, or after a refusal above. The default is
        // looked up by the session's print type and the print id, and is remembered as the format
        // for next time.
        if (name.trimmed().isEmpty()) {
            system = true;
            name = GETVALUE(QStringLiteral("master.QUENDIX_PRINT"), QStringLiteral("Print_Name"),
                            QStringLiteral("Print_Type;Print_Id"),
                            {Variant(static_cast<int>(Session().PUB_Dlfs)), Variant(PrintId)}, true)
                       .toString();
            RememberPrintFormat(PrintId, name, true);
        }
        if (!ReadPrintData(PrintId, system, name, data)) {
            ShowMessage(QStringLiteral("您要调用的打印格式\"") + name
                        + QStringLiteral("\"不存在,请在打印格式管理器中增加"));
            // name and system come back changed on OK. Cancelling ends the whole print without an
            // error.
            if (!SelectPrintFormat(PrintId, name, system, &w))
                return;
            data.clear();
            ReadPrintData(PrintId, system, name, data);
            RememberPrintFormat(PrintId, name, system);
        }
    }
    w.FormatName = name;
    w.IsSystem = system;
    w.SetFormatCaption();
    w.LoadFormat(data);
    // Without a printer the preview opens: its exports need none.
    if (Session().MainOption(1) || !printersInstalled()) {
        w.FillTargets();
        w.Prepare();
        w.exec();
        return;
    }
    // The direct way: the window is never shown and only prepares the pages. A fresh QPrinter has
    // the range AllPages, so the default printer gets the whole report.
    w.Prepare();
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    w.PrintTo(printer);
}

} // namespace quendix
