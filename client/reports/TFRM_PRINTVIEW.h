#pragma once

#include "client/reports/ReportEngine.h"
#include "client/reports/ReportFormat.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPrinter;
class QPushButton;
class QScrollArea;

namespace quendix {

// The prepared pages at a zoom, one page at a time.
class ReportPageView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportPageView)

public:
    explicit ReportPageView(QWidget *parent = nullptr);
    ~ReportPageView() override;
    void SetPage(const PreparedPage *Page, double Zoom);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double scale() const;
    const PreparedPage *m_page = nullptr;
    double m_zoom = 1;
};

// The print preview: zoom, page choice, printing or export of the prepared
// pages, page set-up, another format, and the designer for holders of the
// print-design right.
class TFRM_PRINTVIEW final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_PRINTVIEW)

public:
    TFRM_PRINTVIEW(int PrintId, std::vector<ReportDataSet> DataSets, QWidget *parent = nullptr);
    ~TFRM_PRINTVIEW() override;

    int PrintId() const { return m_printId; }
    QString FormatName;
    bool IsSystem = false;
    // Where "设计" saves the report instead of the stored print format (a
    // help page's file); set, it needs no stored format and no design right.
    std::function<bool(const ReportFormat &Format)> SaveDesign;

    // Loads a stored format; a damaged one shows the load error and leaves
    // an empty report.
    void LoadFormat(const QByteArray &Data);
    const ReportFormat &Format() const { return m_format; }
    // Status panel 1, the report's file name and the caption.
    void SetFormatCaption();
    void Prepare();
    const PreparedReport &Prepared() const { return m_prepared; }
    int CurrentPage() const { return m_pageIndex; }
    void GoToPage(int Index);
    double Zoom() const { return m_zoom; }
    // "150 %" gives 1.5; text that is no number and zooms below 25% give 0.25.
    static double ZoomOfText(const QString &Text);
    void ApplyZoomText(const QString &Text);
    void FillTargets();

    // Prints the pages of the printer's print range to a printer already set
    // up (no dialog).
    void PrintTo(QPrinter &Printer);

    void PrintClicked();
    void ChooseFormat();
    void Design();

    // The text of status panel Index (0..2).
    QString StatusText(int Index) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void setBusy(bool Busy);
    void showPage();
    void reloadFromDatabase();
    void previewDesign(const ReportFormat &Format, QWidget *Designer);

    int m_printId;
    std::vector<ReportDataSet> m_dataSets;
    ReportFormat m_format;
    PreparedReport m_prepared;
    int m_pageIndex = 0;
    double m_zoom = 1;
    bool m_busy = false;
    QString m_fileName;
    std::unique_ptr<QPrinter> m_printer;

    QPushButton *m_print = nullptr;
    QComboBox *m_target = nullptr;
    QPushButton *m_pageSet = nullptr;
    QPushButton *m_choose = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QComboBox *m_pageBox = nullptr;
    QPushButton *m_design = nullptr;
    QPushButton *m_close = nullptr;
    QLabel *m_panels[3] = {};
    ReportPageView *m_view = nullptr;
    QScrollArea *m_scroll = nullptr;
};

// The one print entry of every window. DataSets are bound under their
// names; Template, when given, is the report to run instead of a stored
// format; an empty FormatName means the remembered or default format.
// Throws quendix::Exception "对不起，您没有打印的权限" without the print right.
void PrintWithFormat(int PrintId, const std::vector<ReportDataSet> &DataSets, const QStringList &Names,
                     const QByteArray *Template = nullptr, const QString &FormatName = QString(),
                     bool IsSystem = false);

} // namespace quendix
