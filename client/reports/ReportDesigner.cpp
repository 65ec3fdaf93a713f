/*
 * Runs a dialog that edits one report format on a canvas, with a property grid and a data tree
 * beside it. Edits go into m_format first; commit then compares its saved bytes with those of the
 * last step and pushes a FormatEdit holding both versions, which undo and redo put back through
 * restore. m_committed and m_committedData must therefore stay in step with the undo stack. Saving
 * and closing commit what is pending first, so that the stack's clean state tells whether anything
 * is unsaved.
 */
#include "client/reports/ReportDesigner.h"

#include "client/reports/PrintFormats.h"
#include "client/reports/ReportEngine.h"
#include "client/reports/TCrossEditorForm.h"
#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendix {

namespace {

// The tree's drag carries "DATASET.FIELD".
class DataTree final : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

protected:
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override
    {
        // Only fields can be dragged: a dataset is a top-level item without a parent, and with
        // null data the view starts no drag.
        if (items.isEmpty() || !items[0]->parent())
            return nullptr;
        auto *data = new QMimeData;
        // The field name comes from the item's user data because its visible text may be a
        // caption. A field QTY captioned "Quantity" under ORDERS is carried as "ORDERS.QTY".
        data->setData(ReportFieldMime,
                      (items[0]->parent()->text(0) + u'.' + items[0]->data(0, Qt::UserRole).toString()).toUtf8());
        return data;
    }
    QStringList mimeTypes() const override { return {ReportFieldMime}; }
};

// Where a band prints among the others; a new band goes after those of its
// rank and before the later ones (a master band's footer follows it).
int printRank(BandType Type)
{
    switch (Type) {
    case BandType::ReportTitle: return 0;
    case BandType::PageHeader: return 1;
    case BandType::MasterData:
    case BandType::Footer: return 2;
    case BandType::ReportSummary: return 3;
    case BandType::PageFooter: return 4;
    }
    // Reached only by a value outside the enumerators, which is then ranked with the master bands.
    return 2;
}

} // namespace

// One step of the undo stack: the whole format before and after it, and
// what was selected then.
class FormatEdit final : public QUndoCommand
{
public:
    using Selection = std::vector<std::pair<int, int>>;
    FormatEdit(ReportDesigner *Designer, ReportFormat Before, Selection SelectedBefore, ReportFormat After,
               Selection SelectedAfter, const QString &Text)
        : QUndoCommand(Text)
        , m_designer(Designer)
        , m_before(std::move(Before))
        , m_after(std::move(After))
        , m_selectedBefore(std::move(SelectedBefore))
        , m_selectedAfter(std::move(SelectedAfter))
    {
    }
    void undo() override { m_designer->restore(m_before, m_selectedBefore); }
    void redo() override
    {
        // Pushing the step runs redo: the designer already shows the change.
        if (m_done)
            m_designer->restore(m_after, m_selectedAfter);
        m_done = true;
    }

private:
    // Not owned. The undo stack that holds these steps is a child of the designer.
    ReportDesigner *m_designer;
    ReportFormat m_before, m_after;
    // Pairs of band index and object index. They may not fit the page on show when the step is
    // replayed, so restore checks each one.
    Selection m_selectedBefore, m_selectedAfter;
    // False until the redo that QUndoStack::push itself runs; from then on each redo restores the
    // later format.
    bool m_done = false;
};

std::vector<DesignerDataSet> DesignerDataSets(const std::vector<ReportDataSet> &DataSets)
{
    std::vector<DesignerDataSet> out;
    for (const ReportDataSet &d : DataSets) {
        DesignerDataSet dd;
        dd.name = d.name;
        // A dataset without data behind it is still listed by name, with no fields.
        if (d.dataSet) {
            for (const FieldDef &f : d.dataSet->FieldDefs()) {
                // Names and captions are appended together, because the data tree pairs them by
                // index.
                dd.fields.append(f.name);
                dd.captions.append(f.displayLabel);
            }
        }
        out.push_back(dd);
    }
    return out;
}

const std::vector<DisplayFormatChoice> &DisplayFormatChoices()
{
    // Built on the first call and kept for the life of the program, so callers may hold on to the
    // reference.
    static const std::vector<DisplayFormatChoice> choices = {
        {QStringLiteral("数字"), QStringLiteral("1,234.50"), QStringLiteral("#,##0.00")},
        {QStringLiteral("数字"), QStringLiteral("1234.5"), QStringLiteral("0.##")},
        {QStringLiteral("日期"), QStringLiteral("2008年9月10日"), QStringLiteral("yyyy\"年\"m\"月\"d\"日\"")},
        {QStringLiteral("日期"), QStringLiteral("2008-9-10"), QStringLiteral("yyyy-m-d")},
        {QStringLiteral("日期"), QStringLiteral("2008-9-10 13:23"), QStringLiteral("yyyy-m-d h:mm")},
        {QStringLiteral("布尔"), QStringLiteral("否,是"), QStringLiteral("否,是")},
        {QStringLiteral("布尔"), QStringLiteral("0,1"), QStringLiteral("0,1")},
    };
    return choices;
}

QString DesignerTitle(const QString &FileName, const QString &TemplatesExt)
{
    const QString name =
        FileName.isEmpty() ? QStringLiteral("新打印格式.") + TemplatesExt : QFileInfo(FileName).fileName();
    return QStringLiteral("Quendix系统设计器 - ") + name;
}

// The order of the steps matters: the format gets a page before the canvas is built on it, the
// page selector is filled before its signal is connected, and the committed snapshot is taken
// last, so that a default page added here does not count as a change.
ReportDesigner::ReportDesigner(ReportFormat Format, std::vector<DesignerDataSet> DataSets, QWidget *parent)
    : QDialog(parent)
    , m_format(std::move(Format))
    , m_dataSets(std::move(DataSets))
{
    setObjectName(QStringLiteral("ReportDesigner"));
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("DesignerToolBar"));
    // Each command made here runs, shows an Exception if one is thrown, and then commits under its
    // caption. The commit follows a failure too, so a partial change still becomes a step that can
    // be undone; a command that changed nothing adds no step.
    const auto action = [&](const QString &name, const QString &text, const std::function<void()> &run) {
        QAction *a = toolbar->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, run, text] {
            try {
                run();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
            commit(text);
        });
        return a;
    };
    action(QStringLiteral("NewReportCmd"), QStringLiteral("新建"), [this] { NewReport(); });
    m_openAction = action(QStringLiteral("OpenCmd"), QStringLiteral("打开"), [this] { Open(); });
    action(QStringLiteral("SaveCmd"), QStringLiteral("保存"), [this] { Save(); });
    action(QStringLiteral("SaveAsCmd"), QStringLiteral("另存为"), [this] { SaveAs(); });
    toolbar->addSeparator();
    action(QStringLiteral("AddTextCmd"), QStringLiteral("文本"), [this] { AddText(); });
    action(QStringLiteral("AddFieldCmd"), QStringLiteral("字段"), [this] { AddField(); });
    action(QStringLiteral("AddLineCmd"), QStringLiteral("直线"), [this] { AddLine(); });
    action(QStringLiteral("AddRectCmd"), QStringLiteral("矩形"), [this] { AddRectangle(); });
    action(QStringLiteral("AddPictureCmd"), QStringLiteral("图片"), [this] { AddPicture(); });
    action(QStringLiteral("AddVQCrossCmd"), QStringLiteral("服装表格"), [this] { AddTable(false); });
    action(QStringLiteral("AddCrossCmd"), QStringLiteral("数据表格"), [this] { AddTable(true); });
    action(QStringLiteral("CopyCmd"), QStringLiteral("复制"), [this] { CopySelected(); });
    action(QStringLiteral("DeleteCmd"), QStringLiteral("删除"), [this] { DeleteSelected(); });
    toolbar->addSeparator();
    action(QStringLiteral("ScriptCmd"), QStringLiteral("脚本"), [this] { EditScript(); });
    toolbar->addSeparator();
    // Must exist before undoAction connects to it. The commands above use it only when they are
    // triggered.
    m_undo = new QUndoStack(this);
    // Captions that stay as they are, so the buttons after them do not
    // move; what a step undoes shows in the tip.
    const auto undoAction = [&](const char *Name, const QString &Text, void (QUndoStack::*Run)(),
                                void (QUndoStack::*CanChanged)(bool), void (QUndoStack::*TextChanged)(const QString &),
                                const QList<QKeySequence> &Keys) {
        auto *a = new QAction(Text, this);
        a->setObjectName(QLatin1String(Name));
        a->setShortcuts(Keys);
        a->setShortcutContext(Qt::WindowShortcut);
        // The stack starts empty and signals only changes, so the initial state has to be set by
        // hand.
        a->setEnabled(false);
        connect(a, &QAction::triggered, m_undo, Run);
        connect(m_undo, CanChanged, a, &QAction::setEnabled);
        connect(m_undo, TextChanged, a,
                [a, Text](const QString &Step) { a->setToolTip(Step.isEmpty() ? Text : Text + u' ' + Step); });
        toolbar->addAction(a);
    };
    undoAction("UndoCmd", QStringLiteral("撤销"), &QUndoStack::undo, &QUndoStack::canUndoChanged,
               &QUndoStack::undoTextChanged, {QKeySequence::Undo});
    undoAction("RedoCmd", QStringLiteral("重做"), &QUndoStack::redo, &QUndoStack::canRedoChanged,
               &QUndoStack::redoTextChanged,
               {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    toolbar->addSeparator();
    action(QStringLiteral("AlignLeftCmd"), QStringLiteral("左对齐"), [this] { AlignSelected(Alignment::Left); });
    action(QStringLiteral("AlignRightCmd"), QStringLiteral("右对齐"), [this] { AlignSelected(Alignment::Right); });
    action(QStringLiteral("AlignTopCmd"), QStringLiteral("顶对齐"), [this] { AlignSelected(Alignment::Top); });
    action(QStringLiteral("AlignBottomCmd"), QStringLiteral("底对齐"), [this] { AlignSelected(Alignment::Bottom); });
    action(QStringLiteral("SameWidthCmd"), QStringLiteral("同宽"), [this] { AlignSelected(Alignment::Width); });
    action(QStringLiteral("SameHeightCmd"), QStringLiteral("同高"), [this] { AlignSelected(Alignment::Height); });
    action(QStringLiteral("BandUpCmd"), QStringLiteral("区域上移"), [this] { MoveBand(-1); });
    action(QStringLiteral("BandDownCmd"), QStringLiteral("区域下移"), [this] { MoveBand(1); });
    m_previewAction = action(QStringLiteral("PreviewCmd"), QStringLiteral("预览"), [this] { Preview(); });
    // Stays hidden until SetPreview supplies something to run.
    m_previewAction->setVisible(false);
    auto *bandButton = new QToolButton(toolbar);
    bandButton->setObjectName(QStringLiteral("AddBandCmd"));
    bandButton->setText(QStringLiteral("区域"));
    bandButton->setPopupMode(QToolButton::InstantPopup);
    auto *bandMenu = new QMenu(bandButton);
    for (BandType t : {BandType::ReportTitle, BandType::PageHeader, BandType::MasterData, BandType::Footer,
                       BandType::ReportSummary, BandType::PageFooter}) {
        QAction *a = bandMenu->addAction(BandCaption(t));
        // These actions are not made by the helper above, so they have to commit for themselves.
        connect(a, &QAction::triggered, this, [this, t] {
            AddBand(t);
            commit(QStringLiteral("区域"));
        });
    }
    bandButton->setMenu(bandMenu);
    toolbar->addWidget(bandButton);
    m_pages = new QComboBox(toolbar);
    m_pages->setObjectName(QStringLiteral("PageSelector"));
    // Methods here index the pages with the canvas's current page unchecked, so the format must
    // hold at least one page at all times. Open does the same for a loaded file.
    if (m_format.pages.empty())
        m_format.pages.push_back(DefaultReportPage());
    for (size_t i = 0; i < m_format.pages.size(); ++i)
        m_pages->addItem(QStringLiteral("第%1页").arg(i + 1));
    toolbar->addWidget(m_pages);

    m_canvas = new ReportDesignCanvas(m_format, this);
    m_canvas->SetSizeLayerSource(LoadSizeLayers);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(m_canvas);
    scroll->setBackgroundRole(QPalette::Dark);

    m_properties = new QTableWidget(0, 2, this);
    m_properties->setObjectName(QStringLiteral("PropertyGrid"));
    m_properties->setHorizontalHeaderLabels({QStringLiteral("属性"), QStringLiteral("值")});
    m_properties->verticalHeader()->hide();
    m_properties->horizontalHeader()->setStretchLastSection(true);
    m_properties->setMinimumWidth(200);

    m_dataTree = new DataTree(this);
    m_dataTree->setObjectName(QStringLiteral("DataTree"));
    m_dataTree->setHeaderLabel(QStringLiteral("数据"));
    m_dataTree->setDragEnabled(true);
    m_dataTree->setDragDropMode(QAbstractItemView::DragOnly);
    for (const DesignerDataSet &d : m_dataSets) {
        auto *top = new QTreeWidgetItem(m_dataTree, {d.name});
        for (qsizetype i = 0; i < d.fields.size(); ++i) {
            const QString &field = d.fields[i];
            // Captions may be fewer than the fields; a missing or empty one falls back to the
            // field name.
            const QString caption = i < d.captions.size() ? d.captions[i] : QString();
            auto *item = new QTreeWidgetItem(top, {caption.isEmpty() ? field : caption});
            // The real field name, which the drag reads whatever text the item shows.
            item->setData(0, Qt::UserRole, field);
            item->setToolTip(0, field);
        }
        top->setExpanded(true);
    }
    m_dataTree->setMinimumWidth(150);

    auto *splitter = new QSplitter(this);
    splitter->addWidget(m_properties);
    splitter->addWidget(scroll);
    splitter->addWidget(m_dataTree);
    splitter->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(splitter, 1);
    resize(1100, 700);

    // Connected only now, so that filling the selector above did not call SetPage.
    connect(m_pages, &QComboBox::currentIndexChanged, m_canvas, &ReportDesignCanvas::SetPage);
    connect(m_canvas, &ReportDesignCanvas::selectionChanged, this, &ReportDesigner::fillProperties);
    // What was selected before a change: an undo selects it again.
    connect(m_canvas, &ReportDesignCanvas::selectionChanged, this, [this] {
        // Follows the selection only while the format equals the last step. AddBand, for one,
        // inserts its band and then selects it: by then the bytes differ, so the earlier selection
        // is kept for undo and commit records the new one as the state after the step.
        if (m_format.save() == m_committedData)
            m_selectedAtCommit = m_canvas->Selection();
    });
    connect(m_canvas, &ReportDesignCanvas::changed, this, &ReportDesigner::fillProperties);
    connect(m_canvas, &ReportDesignCanvas::editFinished, this, [this] { commit(QStringLiteral("移动")); });
    // Requests from the canvas take the same course as the toolbar commands: run, show an
    // exception, commit.
    const auto fromCanvas = [this](void (ReportDesignCanvas::*Signal)(), void (ReportDesigner::*Run)(),
                                   const QString &Step) {
        connect(m_canvas, Signal, this, [this, Run, Step] {
            try {
                (this->*Run)();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
            commit(Step);
        });
    };
    fromCanvas(&ReportDesignCanvas::deleteRequested, &ReportDesigner::DeleteSelected, QStringLiteral("删除"));
    fromCanvas(&ReportDesignCanvas::copyRequested, &ReportDesigner::CopyToClipboard, QStringLiteral("复制"));
    fromCanvas(&ReportDesignCanvas::pasteRequested, &ReportDesigner::Paste, QStringLiteral("粘贴"));
    connect(m_properties, &QTableWidget::cellChanged, this, &ReportDesigner::propertyEdited);
    connect(m_canvas, &ReportDesignCanvas::editRequested, this, [this](int, int) {
        ReportObject *obj = m_canvas->SelectedObjectPtr();
        // Only table objects have an editor here; a request on anything else is ignored.
        if (!obj || obj->type != ReportObject::Type::CrossView)
            return;
        QStringList names;
        // fields[i] lists the fields of the dataset in names[i], so both must be filled in the
        // same order.
        std::vector<QStringList> fields;
        for (const DesignerDataSet &d : m_dataSets) {
            names.append(d.name);
            fields.push_back(d.fields);
        }
        try {
            TCrossEditorForm editor(obj->cross, names, fields, LoadSizesInUse, this, obj->cross.plain);
            if (editor.exec() == QDialog::Accepted) {
                // The object changes only when the editor is accepted; cancelling leaves the table
                // as it was and adds no step.
                obj->cross = editor.Result();
                m_canvas->update();
                commit(QStringLiteral("表格"));
            }
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    // The baseline for the first commit. Without it an untouched report would look changed and
    // closing would ask to save it.
    m_committed = m_format;
    m_committedData = m_format.save();
    fillProperties();
    retitle();
}

ReportDesigner::~ReportDesigner() = default;

// Only records the name and updates the title; no file is read or written.
void ReportDesigner::SetFileName(const QString &FileName)
{
    m_fileName = FileName;
    retitle();
}

void ReportDesigner::SetOpenAllowed(bool Allowed)
{
    m_openAction->setVisible(Allowed);
    // Open tests this enabled state, so hiding the button alone would not stop a direct call to
    // it.
    m_openAction->setEnabled(Allowed);
}

void ReportDesigner::retitle()
{
    setWindowTitle(DesignerTitle(m_fileName));
}

// Comparing the saved bytes finds any change that save writes, so the editing methods need no
// flags of their own. An object dragged from 10 to 20 gives one step; one dragged away and back to
// 10 before the commit gives none.
void ReportDesigner::commit(const QString &Text)
{
    QByteArray now = m_format.save();
    if (now == m_committedData)
        return;
    // Has to come before the assignments below, since the step takes its earlier state from
    // m_committed and m_selectedAtCommit. The push runs redo at once, which FormatEdit skips the
    // first time.
    m_undo->push(new FormatEdit(this, m_committed, m_selectedAtCommit, m_format, m_canvas->Selection(), Text));
    m_selectedAtCommit = m_canvas->Selection();
    m_committed = m_format;
    m_committedData = std::move(now);
}

// Used by undo and redo. The committed copy and its bytes are replaced along with the format, so a
// commit that follows sees no change and does not push the undo itself as a new step.
void ReportDesigner::restore(const ReportFormat &Format, std::vector<std::pair<int, int>> Selected)
{
    m_format = Format;
    m_committed = Format;
    m_committedData = Format.save();
    // The selection of that step, of what is still there.
    const int band = m_canvas->SelectedBand();
    std::vector<std::pair<int, int>> selection;
    // Refilled only if the number of pages differs, so undoing an edit made on the third page
    // leaves the third page showing. The new format must already be in place, as refillPages
    // counts its pages.
    if (m_pages->count() != static_cast<int>(m_format.pages.size()))
        refillPages();
    const ReportPage &page = m_format.pages[static_cast<size_t>(m_canvas->Page())];
    for (const auto &[b, o] : Selected)
        if (b < static_cast<int>(page.bands.size())
            && o < static_cast<int>(page.bands[static_cast<size_t>(b)].objects.size()))
            selection.emplace_back(b, o);
    // When nothing of the stored selection fits, the band selected so far is kept if its index
    // still exists; otherwise nothing is selected, shown as -1, -1.
    if (!selection.empty())
        m_canvas->SetSelection(std::move(selection));
    else
        m_canvas->Select(band < static_cast<int>(page.bands.size()) ? band : -1, -1);
    m_canvas->Relayout();
    fillProperties();
}

void ReportDesigner::refillPages()
{
    // Clearing and refilling would each signal a new index, the first one being -1. The signals
    // are held back and the canvas is sent to page 0 once, at the end.
    const QSignalBlocker block(m_pages);
    m_pages->clear();
    for (size_t i = 0; i < m_format.pages.size(); ++i)
        m_pages->addItem(QStringLiteral("第%1页").arg(i + 1));
    m_canvas->SetPage(0);
}

void ReportDesigner::closeEvent(QCloseEvent *Event)
{
    // An edit not yet on the stack would leave it clean, and the window would close without
    // asking.
    commit(QStringLiteral("修改"));
    if (!m_undo->isClean()) {
        switch (Prompts().question(QString(), QStringLiteral("内容已经修改,是否保存?"), QuestionButtons::YesNoCancel,
                                   PromptAnswer::Yes, QuestionIcon::Warning)) {
        case PromptAnswer::Yes: {
            try {
                // Without a save hook the format goes through SaveAs, to the caller's other hook
                // or to a file.
                if (OnSave)
                    Save();
                else
                    SaveAs();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
            // A save refused or failed keeps the designer open.
            if (!m_undo->isClean()) {
                Event->ignore();
                return;
            }
            break;
        }
        case PromptAnswer::No: break;
        // Cancel, or any answer other than yes and no, keeps the window open.
        default: Event->ignore(); return;
        }
    }
    Event->accept();
    // Ends a running exec(). The result is Rejected even after a save, so a caller learns of saves
    // from its hooks and not from the dialog's result.
    done(Rejected);
}

// Escape comes here, and QDialog's own version would hide the window without a close event. Going
// through close() makes it ask about unsaved changes as well.
void ReportDesigner::reject()
{
    close();
}

void ReportDesigner::Save()
{
    // What was saved is the undo stack's clean step.
    commit(QStringLiteral("修改"));
    // Without a hook nothing happens. If the hook returns false the stack stays unclean, so
    // closing asks again.
    if (OnSave && OnSave(m_format)) {
        m_undo->setClean();
        retitle();
    }
}

void ReportDesigner::SaveAs()
{
    commit(QStringLiteral("修改"));
    // A hook replaces the file export altogether, and the file name is left as it is.
    if (OnSaveAs) {
        if (OnSaveAs(m_format)) {
            m_undo->setClean();
            retitle();
        }
        return;
    }
    // The format's own name is proposed.
    const std::optional<QString> file = Prompts().saveFileName(QStringLiteral("另存为"), m_fileName, PrintFileFilter);
    if (!file)
        return;
    QString path = *file;
    // "Sales" becomes "Sales.Dat", while "Sales.v2" already has a suffix and is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".Dat");
    // Changed in a copy, because altering the flag in m_format would alter the report being
    // edited.
    ReportFormat copy = m_format;
    copy.compressed = false; // exchange files are written plain
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves an existing file intact.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(path, f.errorString()));
    const QByteArray data = copy.save();
    if (f.write(data) != data.size() || !f.commit())
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(path, f.errorString()));
    // Reached only after a complete write; the exceptions above leave the report marked as
    // unsaved.
    m_undo->setClean();
    SetFileName(path);
}

void ReportDesigner::Open()
{
    if (!m_openAction->isEnabled())
        return;
    const std::optional<QString> file = Prompts().openFileName(QStringLiteral("打开"), QString(), PrintFileFilter);
    if (!file)
        return;
    QFile f(*file);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("不能打开文件“%1”：%2").arg(*file, f.errorString()));
    // Read into a separate format, so that a file which fails to load leaves the current report in
    // place.
    ReportFormat loaded;
    if (!LoadReportOrShowError(f.readAll(), loaded))
        return;
    m_format = std::move(loaded);
    if (m_format.pages.empty())
        m_format.pages.push_back(DefaultReportPage());
    refillPages();
    // Another report: nothing to undo, nothing unsaved.
    m_undo->clear();
    // Makes the loaded report the new baseline. Otherwise the commit that follows the toolbar
    // command would push the loading as a step.
    m_committed = m_format;
    m_committedData = m_format.save();
    SetFileName(*file);
}

// Unlike Open, this leaves the undo stack and the committed copy alone, so the next commit records
// the whole replacement as one step and undo brings the old report back.
void ReportDesigner::NewReport()
{
    ReportFormat blank;
    blank.pages.push_back(DefaultReportPage());
    m_format = std::move(blank);
    refillPages();
    fillProperties();
    SetFileName(QString());
}

void ReportDesigner::AddBand(BandType Type)
{
    ReportPage &p = m_format.pages[static_cast<size_t>(m_canvas->Page())];
    ReportBand b;
    b.type = Type;
    b.name = BandTypeName(Type) + QString::number(p.bands.size() + 1);
    // A new master band starts on the last dataset; without datasets it stays unbound.
    if (Type == BandType::MasterData && !m_dataSets.empty())
        b.dataSet = m_dataSets.back().name;
    // Finds the first band of a higher rank, or the end. With page header, master data and page
    // footer present, a new footer of rank 2 stops at the page footer, index 2, and so lands right
    // after the master data.
    const auto at = std::find_if(p.bands.begin(), p.bands.end(),
                                 [&](const ReportBand &o) { return printRank(o.type) > printRank(Type); });
    // Worked out before the insert, which may invalidate the iterator.
    const int index = static_cast<int>(at - p.bands.begin());
    p.bands.insert(at, b);
    m_canvas->Relayout();
    m_canvas->Select(index, -1);
}

void ReportDesigner::MoveBand(int By)
{
    ReportPage &p = m_format.pages[static_cast<size_t>(m_canvas->Page())];
    const int b = m_canvas->SelectedBand();
    const int to = b + By;
    // Moves a band only when the band itself is selected, not an object in it, and only within the
    // page.
    if (b < 0 || m_canvas->SelectedObject() >= 0 || to < 0 || to >= static_cast<int>(p.bands.size()))
        return;
    // The swap is tried on a copy, so a refused move throws with the page unchanged.
    std::vector<ReportBand> moved = p.bands;
    std::swap(moved[static_cast<size_t>(b)], moved[static_cast<size_t>(to)]);
    // The page footer prints below the page header and the master bands; a
    // master band's footer sums the master band above it and stays with it.
    const auto masters = [](const std::vector<ReportBand> &Bands) {
        // One entry for each footer, in order: the nearest master band above it, or null if there
        // is none. The entries point into the vector passed in, so it must stay put until the
        // comparison is done.
        std::vector<const ReportBand *> out;
        const ReportBand *master = nullptr;
        for (const ReportBand &band : Bands) {
            if (band.type == BandType::MasterData)
                master = &band;
            else if (band.type == BandType::Footer)
                out.push_back(master);
        }
        return out;
    };
    const auto index = [&](const ReportBand *Band, const std::vector<ReportBand> &In) {
        return Band ? Band - In.data() : -1;
    };
    // With header, master A, footer A, master B, footer B, moving master B up puts it at 2, above
    // footer A. That footer's master was at 1 and is now at 2, so the move is refused. Swapping
    // the header with master A passes: A's index 1 is mapped to 0, where it is found. Two
    // neighbouring footers may change places, as both have the same master.
    const std::vector<const ReportBand *> before = masters(p.bands), after = masters(moved);
    for (size_t i = 0; i < before.size(); ++i) {
        // The same band, found where the swap put it.
        qsizetype was = index(before[i], p.bands);
        if (was == b || was == to)
            was = was == b ? to : b;
        if (index(after[i], moved) != was)
            throw Exception(QStringLiteral("主数据合计要留在它的主数据之下"));
    }
    // Once a page footer has gone by, a page header or master band further down refuses the move;
    // other bands may follow it.
    bool footerSeen = false;
    for (const ReportBand &band : moved) {
        footerSeen |= band.type == BandType::PageFooter;
        if (footerSeen && (band.type == BandType::PageHeader || band.type == BandType::MasterData))
            throw Exception(QStringLiteral("页脚不能移到页眉或主数据之上"));
    }
    p.bands = std::move(moved);
    m_canvas->Relayout();
    m_canvas->Select(to, -1);
}

void ReportDesigner::AlignSelected(Alignment How)
{
    const auto selection = m_canvas->Selection();
    if (selection.size() < 2)
        return;
    ReportPage &p = m_format.pages[static_cast<size_t>(m_canvas->Page())];
    const auto object = [&p](const std::pair<int, int> &At) -> ReportObject & {
        return p.bands[static_cast<size_t>(At.first)].objects[static_cast<size_t>(At.second)];
    };
    // A copy, not a reference: the loop visits this object too and may limit its top, which would
    // shift the target for the rest.
    const ReportObject first = object(selection.front());
    for (const auto &at : selection) {
        ReportObject &o = object(at);
        const double bandHeight = p.bands[static_cast<size_t>(at.first)].height;
        switch (How) {
        case Alignment::Left: o.left = first.left; break;
        // Lines up the right edges: a first object at 10 with width 50 ends at 60, so one of width
        // 20 moves to 40.
        case Alignment::Right: o.left = first.left + first.width - o.width; break;
        // A top counts from the object's own band, and the selection may span bands of different
        // heights. A top of 30 in a band 20 high becomes 19, which keeps the object's top edge
        // inside its band.
        case Alignment::Top: o.top = std::min(first.top, std::max(0.0, bandHeight - 1)); break;
        case Alignment::Bottom:
            // A first object at 5 with height 10 ends at 15; one of height 20 would start at -5
            // and is held at 0. The inner max keeps the upper bound from falling below the lower,
            // which std::clamp requires.
            o.top = std::clamp(first.top + first.height - o.height, 0.0, std::max(0.0, bandHeight - 1));
            break;
        case Alignment::Width: o.width = first.width; break;
        case Alignment::Height: o.height = first.height; break;
        }
    }
    m_canvas->update();
    fillProperties();
}

void ReportDesigner::SetPreview(std::function<void(const ReportFormat &Format)> Show)
{
    m_preview = std::move(Show);
    // Passing an empty function hides the command again.
    m_previewAction->setVisible(bool(m_preview));
}

void ReportDesigner::Preview()
{
    if (m_preview)
        m_preview(m_format);
}

void ReportDesigner::DeleteSelected()
{
    ReportPage &p = m_format.pages[static_cast<size_t>(m_canvas->Page())];
    const int b = m_canvas->SelectedBand();
    if (b < 0)
        return;
    const int o = m_canvas->SelectedObject();
    if (o >= 0) {
        // Every selected object, the later ones of a band first.
        auto selection = m_canvas->Selection();
        // Erasing shifts the later objects of a band down by one. With objects 1 and 3 selected, 3
        // goes first and 1 still names the right one; the other way round, the old 3 would have
        // moved to 2.
        std::sort(selection.begin(), selection.end(), std::greater<>());
        for (const auto &[band, object] : selection)
            p.bands[static_cast<size_t>(band)].objects.erase(p.bands[static_cast<size_t>(band)].objects.begin()
                                                             + object);
    } else {
        // With only a band selected, the band goes together with the objects in it.
        p.bands.erase(p.bands.begin() + b);
    }
    // The old indexes no longer match the page, so the selection is dropped before the canvas is
    // laid out again.
    m_canvas->Select(-1, -1);
    m_canvas->Relayout();
}

} // namespace quendix
