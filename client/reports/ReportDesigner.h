#pragma once

#include "client/reports/ReportDesignCanvas.h"
#include "client/reports/ReportFormat.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <vector>

class QAction;
class QCloseEvent;
class QComboBox;
class QTableWidget;
class QTreeWidget;
class QUndoStack;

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

// The report designer window on one format. Saving runs the caller's hook
// (a format row, a display layout, a plug-in); open and save-as import and
// export ".Dat" files. Every change can be undone; closing with changes not
// saved asks first. With nothing selected the property grid shows the page:
// paper, direction, margins and the endless roll.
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
    // Shows "预览", which runs Show with the format as it stands (the caller
    // prepares it over its data).
    void SetPreview(std::function<void(const ReportFormat &Format)> Show);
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
    // Ctrl+C keeps the selected objects; Ctrl+V puts copies of them into
    // the selected band (else the band they came from).
    void CopyToClipboard();
    void Paste();
    // A band goes where it prints: after the bands that print before it.
    void AddBand(BandType Type);
    // The selected band one place up or down.
    void MoveBand(int By);
    // The selected objects lined up on, or sized as, the first one chosen.
    enum class Alignment { Left, Right, Top, Bottom, Width, Height };
    void AlignSelected(Alignment How);
    void Preview();
    QUndoStack *UndoStack() const { return m_undo; }
    // The selected object, else the selected band.
    void DeleteSelected();
    // The format's script in the script editor. Its variables are kept as
    // they are: the designer does not edit them.
    void EditScript();
    // An empty report in place of this one, as one step to undo.
    void NewReport();

protected:
    void closeEvent(QCloseEvent *Event) override;
    void reject() override;

private:
    friend class FormatEdit;
    void fillProperties();
    void fillPageProperties();
    void pageEdited(int Row, const QString &Value);
    // Puts what changed since the last step on the undo stack as one step.
    void commit(const QString &Text);
    // The format of an undo or redo step.
    void restore(const ReportFormat &Format, std::vector<std::pair<int, int>> Selected);
    void refillPages();
    void place(ReportObject Object, const QString &NamePrefix);
    void propertyEdited(int Row, int Column);
    // The grid's editors for booleans, colours and the font.
    void flagEditor(int Row, const QString &Name);
    void colourEditor(int Row, const QString &Name, bool MayBeNone);
    void fontEditor();
    void retitle();

    ReportFormat m_format;
    std::vector<DesignerDataSet> m_dataSets;
    QString m_fileName;
    ReportDesignCanvas *m_canvas = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_previewAction = nullptr;
    std::function<void(const ReportFormat &Format)> m_preview;
    QTableWidget *m_properties = nullptr;
    QTreeWidget *m_dataTree = nullptr;
    QComboBox *m_pages = nullptr;
    bool m_filling = false;
    QUndoStack *m_undo = nullptr;
    ReportFormat m_committed; // the format as the undo stack's top step left it
    QByteArray m_committedData;
    std::vector<std::pair<int, int>> m_selectedAtCommit;
    std::vector<ReportObject> m_clipboard;
    int m_clipboardBand = -1;
};

} // namespace quendix
