#pragma once

#include "client/reports/ReportFormat.h"

#include <QDialog>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QPainter;
class QComboBox;
class QTableWidget;
class QTreeWidget;

namespace quendix {

struct ReportDataSet;

// The designer's title: "Quendix系统设计器 - " and the file name without
// folders, or "新打印格式." + the template extension without one.
QString DesignerTitle(const QString &FileName, const QString &TemplatesExt = QStringLiteral("Dat"));

// The display formats the designer's format chooser offers: a sample of
// what each prints and the format, by kind ("布尔" the Boolean ones).
struct DisplayFormatChoice {
    QString kind, sample, format;
};
const std::vector<DisplayFormatChoice> &DisplayFormatChoices();

// A dataset the designer offers in its data tree.
struct DesignerDataSet {
    QString name;
    QStringList fields;
    QStringList captions; // shown for the fields, by place; a missing one shows the name
};

// The report's datasets as the designer offers them: names, fields and
// their display labels.
std::vector<DesignerDataSet> DesignerDataSets(const std::vector<ReportDataSet> &DataSets);

// The page canvas: bands stacked as they print, objects inside them.
// Objects are selected with the mouse, moved by dragging and resized by
// dragging their bottom-right corner; fields dropped from the data tree
// become text objects.
class ReportDesignCanvas final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportDesignCanvas)

public:
    static constexpr double Scale = 3.0; // pixels per millimetre
    static constexpr int StripHeight = 16;

    explicit ReportDesignCanvas(ReportFormat &Format, QWidget *parent = nullptr);
    ~ReportDesignCanvas() override;

    void SetPage(int Page);
    int Page() const { return m_page; }
    // -1 when nothing (or a band only) is selected.
    int SelectedBand() const { return m_band; }
    int SelectedObject() const { return m_object; }
    void Select(int Band, int Object);
    ReportObject *SelectedObjectPtr();
    ReportBand *SelectedBandPtr();
    // The widget rectangle of an object, for tests and drawing.
    QRect ObjectRect(int Band, int Object) const;
    QRect BandRect(int Band) const;
    void Relayout();

Q_SIGNALS:
    void selectionChanged();
    void changed();
    void editRequested(int Band, int Object);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    ReportPage &page();
    const ReportPage &page() const;
    int bandTop(int Band) const;
    int bandAt(const QPoint &Pos) const;

    ReportFormat &m_format;
    int m_page = 0;
    int m_band = -1;
    int m_object = -1;
    // A size table's picture: its title row and one data row with their
    // texts, the columns at their widths; a grid line dragged sizes the
    // column left of it or the row above it.
    void paintTable(QPainter &Painter, const ReportObject &Table, const QRect &Rect) const;
    bool pressTableLine(int Band, int Object, const QPoint &Pos);
    void dragTableLine(ReportObject &Table, double Mm);

    enum class Drag { None, Move, Resize, TableColumn, TableTitle, TableRow } m_drag = Drag::None;
    int m_tableColumn = -1;
    QPoint m_last;
    double m_dx = 0, m_dy = 0; // dragged distance not yet applied, mm
};

// The report designer window on one format. Saving runs the caller's hook
// (a format row, a display layout, a plug-in); open and save-as import and
// export ".Dat" files.
class ReportDesigner final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportDesigner)

public:
    ReportDesigner(ReportFormat Format, std::vector<DesignerDataSet> DataSets, QWidget *parent = nullptr);
    ~ReportDesigner() override;

    // True when the format was stored.
    std::function<bool(const ReportFormat &Format)> OnSave;
    // When set, save-as stores the format under a name the hook asks for
    // instead of writing a ".Dat" file.
    std::function<bool(const ReportFormat &Format)> OnSaveAs;
    void SetFileName(const QString &FileName);
    // Whether "打开" may load another report file (not in the plug-in
    // manager, whose designer edits the one plug-in).
    void SetOpenAllowed(bool Allowed);
    const QString &FileName() const { return m_fileName; }
    const ReportFormat &Format() const { return m_format; }
    ReportDesignCanvas *Canvas() const { return m_canvas; }

    void Save();
    void SaveAs();
    void Open();
    // The object palette: each places its object at the top left of the
    // selected band (refused without one) and selects it.
    void AddText();
    // A text showing the field chosen in the data tree.
    void AddField();
    void AddLine();
    // A framed box.
    void AddRectangle();
    // The picture column chosen in the data tree, else a picture file.
    void AddPicture();
    // The size table "服装表格", or with Plain the data table "数据表格",
    // over the last dataset; a double click opens its editor.
    void AddTable(bool Plain);
    // A copy of the selected object, beside it.
    void CopySelected();
    void AddBand(BandType Type);
    // The selected object, else the selected band.
    void DeleteSelected();
    // The format's script and its variables ("name=expression" a line) in
    // the script editor.
    void EditScript();
    void EditVariables();

private:
    void fillProperties();
    void place(ReportObject Object, const QString &NamePrefix);
    void propertyEdited(int Row, int Column);
    void retitle();

    ReportFormat m_format;
    std::vector<DesignerDataSet> m_dataSets;
    QString m_fileName;
    ReportDesignCanvas *m_canvas = nullptr;
    QAction *m_openAction = nullptr;
    QTableWidget *m_properties = nullptr;
    QTreeWidget *m_dataTree = nullptr;
    QComboBox *m_pages = nullptr;
    bool m_filling = false;
};

} // namespace quendix
