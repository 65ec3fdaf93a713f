/*
 * Edits a working copy of a cross view in a dialog: fields dragged to the column list become
 * columns, columns dragged inside it change their order, and columns dragged back are removed. The
 * handlers share m_column, an index into both m_work.columns and m_columnList, so the two must
 * keep the same order. Selecting a column fills the widgets through showColumn, showLook,
 * showLayer and SetKind, and edits go straight into the selected column. While m_updating is set,
 * the widgets' signals store nothing. Confirming passes through done, which keeps the dialog open
 * while validate finds an error.
 */
#include "client/reports/TCrossEditorForm.h"

#include "client/widgets/PromptService.h"
#include "client/widgets/ScriptEditor.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "foundation/Exception.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quendix {

namespace {

// The texts of a column the editor edits.
struct ColumnText {
    const char *name; // the edit's object name
    const char16_t *caption;
    const char *key; // of the column's stored texts; none for title and format
};
// The order matters: columnText and setColumnText reach the first three entries by index, as they
// have no key, and the later ones by key. The edits in m_texts are created in the same order.
const ColumnText ColumnTexts[] = {
    {"TitleEdit", u"标题：", nullptr},
    {"FormatEdit", u"格式：", nullptr},
    {"CellEdit", u"单元格：", nullptr},
    {"GroupTextEdit", u"小计行：", "groupText"},
    {"PageTotalTextEdit", u"合计行：", "pageTotalText"},
    {"GrandTotalTextEdit", u"总计行：", "grandTotalText"},
};

struct ColumnLook {
    const char16_t *caption;
    const char *key; // of the column's stored looks
};
// In the order of the look box, whose current index picks the key.
const ColumnLook ColumnLooks[] = {{u"标题", "titleLook"},
                                  {u"单元格", "cellLook"},
                                  {u"小计行", "groupLook"},
                                  {u"合计行", "pageTotalLook"},
                                  {u"总计行", "grandTotalLook"}};

// From index 3 on the text comes from the column's extra values; a key not stored there reads as
// an empty text.
QString columnText(const CrossColumn &C, size_t Index)
{
    if (Index == 0)
        return C.header;
    if (Index == 1)
        return C.displayFormat;
    if (Index == 2)
        return C.cell;
    return C.extra.value(QLatin1String(ColumnTexts[Index].key)).toString();
}

// The counterpart of columnText. From index 3 on, an emptied text is stored as an empty string and
// its key stays.
void setColumnText(CrossColumn &C, size_t Index, const QString &Text)
{
    if (Index == 0)
        C.header = Text;
    else if (Index == 1)
        C.displayFormat = Text;
    else if (Index == 2)
        C.cell = Text;
    else
        C.extra.insert(QLatin1String(ColumnTexts[Index].key), Text);
}

// A list that hands drops from the editor's lists to its owner.
class DropList final : public QListWidget
{
public:
    // Gets the list the drag came from, that list's current row and the row under the pointer, or
    // -1 where there is no entry. Drops do nothing while it is unset.
    std::function<void(QListWidget *Source, int SourceRow, int TargetRow)> onDrop;

    explicit DropList(QWidget *parent)
        : QListWidget(parent)
    {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::MoveAction);
    }

protected:
    // Takes drags from a list widget of this program that has entries. For a drag from another
    // program source() is null, and it is refused.
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        auto *source = qobject_cast<QListWidget *>(event->source());
        if (source && source->count() > 0)
            event->acceptProposedAction();
        else
            event->ignore();
    }
    // QListWidget's own check of the position isn't called, so the empty space below the entries
    // takes a drop too.
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    // The base class isn't called, so Qt moves no entries itself: the owner changes the columns
    // and the lists in onDrop.
    void dropEvent(QDropEvent *event) override
    {
        auto *source = qobject_cast<QListWidget *>(event->source());
        if (!source || !onDrop)
            return;
        const QModelIndex target = indexAt(event->position().toPoint());
        onDrop(source, source->currentRow(), target.isValid() ? target.row() : -1);
        // A drag that ends as a move makes the source list delete the dragged entry. Reporting no
        // action prevents that; otherwise a field would vanish from the field list once it was
        // dropped among the columns.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
};

// In the order of CrossColumn::Kind: the box's index is cast to a kind and back, so a new kind
// needs its caption at the same place.
const char16_t *const KindCaptions[] = {u"普通", u"动态列（款号）", u"动态列（颜色）", u"动态列（关键）",
                                        u"动态列（数值）"};

// A layer is stored as one line, its name, "=" and its size codes: "第0层=S;M;L" gives "第0层".
QString layerName(const QString &line)
{
    return line.section(u'=', 0, 0);
}

// The codes after the first "=", with empty entries skipped and blanks trimmed: "第0层=S; M;;L"
// gives S, M and L.
QStringList layerCodes(const QString &line)
{
    QStringList out;
    for (const QString &c : line.section(u'=', 1).split(u';', Qt::SkipEmptyParts))
        out.append(c.trimmed());
    return out;
}

} // namespace

// Fields runs parallel to DataSets: entry i lists the fields of dataset i, so it needs at least as
// many entries. The view is copied to m_work, and the caller's own isn't changed.
TCrossEditorForm::TCrossEditorForm(const CrossViewProps &View, QStringList DataSets, std::vector<QStringList> Fields,
                                   std::function<QStringList()> SizesInUse, QWidget *parent, bool PlainTable)
    : QDialog(parent)
    , m_work(View)
    , m_dataSets(std::move(DataSets))
    , m_fields(std::move(Fields))
    , m_sizesInUse(std::move(SizesInUse))
{
    setObjectName(QStringLiteral("CrossEditorForm"));
    setWindowTitle(QStringLiteral("服装表格编辑器"));

    auto *dataGroup = new QGroupBox(QStringLiteral("数据集"), this);
    dataGroup->setObjectName(QStringLiteral("DatasetL"));
    m_dataSetBox = new QComboBox(dataGroup);
    m_dataSetBox->setObjectName(QStringLiteral("DatasetCB"));
    m_dataSetBox->addItems(m_dataSets);
    auto *fields = new DropList(dataGroup);
    fields->setObjectName(QStringLiteral("FieldsLB"));
    fields->setToolTip(QStringLiteral("可用鼠标拖动字段到右边"));
    m_fieldList = fields;
    auto *dataLayout = new QVBoxLayout(dataGroup);
    dataLayout->addWidget(m_dataSetBox);
    dataLayout->addWidget(m_fieldList);

    auto *structure = new QGroupBox(QStringLiteral("表格结构"), this);
    structure->setObjectName(QStringLiteral("StructureL"));
    auto *columns = new DropList(structure);
    columns->setObjectName(QStringLiteral("ColumnsLB"));
    columns->setToolTip(QStringLiteral("鼠标拖动字段到左边将会删除"));
    m_columnList = columns;
    auto *structureLayout = new QVBoxLayout(structure);
    structureLayout->addWidget(m_columnList);

    m_props = new QGroupBox(QStringLiteral("字段属性"), this);
    m_props->setObjectName(QStringLiteral("GroupBox1"));
    m_kindLabel = new QLabel(QStringLiteral("类型："), m_props);
    m_kindLabel->setObjectName(QStringLiteral("Label2"));
    m_kind = new QComboBox(m_props);
    m_kind->setObjectName(QStringLiteral("ComboBox2"));
    for (const char16_t *c : KindCaptions)
        m_kind->addItem(QString::fromUtf16(c));
    m_group = new QCheckBox(QStringLiteral("分组"), m_props);
    m_group->setObjectName(QStringLiteral("CheckBox1"));
    m_total2 = new QCheckBox(QStringLiteral("合计"), m_props);
    m_total2->setObjectName(QStringLiteral("CheckBox2"));
    m_total3 = new QCheckBox(QStringLiteral("总计"), m_props);
    m_total3->setObjectName(QStringLiteral("CheckBox3"));
    m_visible = new QCheckBox(QStringLiteral("显示"), m_props);
    m_visible->setObjectName(QStringLiteral("CheckBox4"));
    auto *propsLayout = new QGridLayout(m_props);
    propsLayout->addWidget(m_kindLabel, 0, 0);
    propsLayout->addWidget(m_kind, 0, 1);
    propsLayout->addWidget(m_group, 1, 0);
    propsLayout->addWidget(m_total2, 1, 1);
    propsLayout->addWidget(m_total3, 2, 0);
    propsLayout->addWidget(m_visible, 2, 1);
    // The column's texts: its title, the display format of its values, and
    // what its group, page-total and grand-total rows show where they sum
    // nothing.
    for (size_t i = 0; i < std::size(ColumnTexts); ++i) {
        const ColumnText &t = ColumnTexts[i];
        auto *label = new QLabel(QString::fromUtf16(t.caption), m_props);
        auto *edit = new QLineEdit(m_props);
        edit->setObjectName(QString::fromLatin1(t.name));
        propsLayout->addWidget(label, 3 + static_cast<int>(i), 0);
        propsLayout->addWidget(edit, 3 + static_cast<int>(i), 1);
        m_texts.push_back(edit);
        // textEdited comes from typing and not from setText, so filling the edits stores nothing.
        // The index is captured by value because the handler outlives the loop.
        connect(edit, &QLineEdit::textEdited, this, [this, i](const QString &Text) {
            CrossColumn *c = column();
            if (!c || m_updating)
                return;
            setColumnText(*c, i, Text);
            // The title doubles as the column's entry in the list, so the entry follows each
            // keystroke.
            if (i == 0 && m_columnList->item(m_column))
                m_columnList->item(m_column)->setText(Text);
        });
    }
    // The look of one of the column's texts: bold, size, frame sides
    // ("1111": left, top, right, bottom) and fill.
    const int lookRow = 3 + static_cast<int>(std::size(ColumnTexts));
    // The six texts take grid rows 3 to 8, so the look box stands in row 9, the bold box in row 10
    // and the three edits in rows 11 to 13.
    m_look = new QComboBox(m_props);
    m_look->setObjectName(QStringLiteral("LookBox"));
    for (const ColumnLook &l : ColumnLooks)
        m_look->addItem(QString::fromUtf16(l.caption));
    propsLayout->addWidget(new QLabel(QStringLiteral("外观："), m_props), lookRow, 0);
    propsLayout->addWidget(m_look, lookRow, 1);
    m_lookBold = new QCheckBox(QStringLiteral("粗体"), m_props);
    m_lookBold->setObjectName(QStringLiteral("LookBold"));
    propsLayout->addWidget(m_lookBold, lookRow + 1, 0);
    const char *const lookEdits[][2] = {{"LookSize", "字号："}, {"LookFrame", "边框："}, {"LookFill", "底色："}};
    // showLook and storeLook reach these edits by position: 0 is the size, 1 the frame, 2 the
    // fill.
    for (int i = 0; i < 3; ++i) {
        auto *edit = new QLineEdit(m_props);
        edit->setObjectName(QLatin1String(lookEdits[i][0]));
        propsLayout->addWidget(new QLabel(QString::fromUtf8(lookEdits[i][1]), m_props), lookRow + 2 + i, 0);
        propsLayout->addWidget(edit, lookRow + 2 + i, 1);
        m_lookEdits.push_back(edit);
        connect(edit, &QLineEdit::textEdited, this, &TCrossEditorForm::storeLook);
    }
    // Unlike textEdited, toggled also fires when the code sets the box, so storeLook has to check
    // m_updating.
    connect(m_lookBold, &QCheckBox::toggled, this, &TCrossEditorForm::storeLook);
    connect(m_look, &QComboBox::currentIndexChanged, this, &TCrossEditorForm::showLook);
    // Hidden but still there: showColumn and SetKind go on setting the kind box for a plain table.
    if (PlainTable) {
        m_kindLabel->hide();
        m_kind->hide();
    }

    m_layers = new QGroupBox(QStringLiteral("服装多层属性"), this);
    m_layers->setObjectName(QStringLiteral("GroupBox2"));
    m_layerList = new QListWidget(m_layers);
    m_layerList->setObjectName(QStringLiteral("ListBox1"));
    m_sizeList = new QListWidget(m_layers);
    m_sizeList->setObjectName(QStringLiteral("ListBox2"));
    auto *layersLayout = new QGridLayout(m_layers);
    layersLayout->addWidget(new QLabel(QStringLiteral("尺码层"), m_layers), 0, 0);
    layersLayout->addWidget(new QLabel(QStringLiteral("尺码"), m_layers), 0, 1);
    layersLayout->addWidget(m_layerList, 1, 0);
    layersLayout->addWidget(m_sizeList, 1, 1);
    // Makes one button under the layer lists. The method is captured by value, as the click comes
    // long after the constructor has ended. Exceptions, such as the one DeleteSize throws when no
    // size is chosen, are shown here, because they must not pass through Qt's event loop.
    const auto speed = [&](const char *name, const QString &caption, int row, int column,
                           void (TCrossEditorForm::*run)()) {
        auto *b = new QPushButton(caption, m_layers);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default, so Enter could otherwise add or delete a
        // layer.
        b->setAutoDefault(false);
        layersLayout->addWidget(b, row, column);
        connect(b, &QPushButton::clicked, this, [this, run] {
            try {
                (this->*run)();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
        });
    };
    speed("SpeedButton1", QStringLiteral("增加"), 2, 0, &TCrossEditorForm::AddLayer);
    speed("SpeedButton2", QStringLiteral("删除"), 3, 0, &TCrossEditorForm::DeleteLayer);
    speed("SpeedButton3", QStringLiteral("增加"), 2, 1, &TCrossEditorForm::AddSizes);
    speed("SpeedButton4", QStringLiteral("删除"), 3, 1, &TCrossEditorForm::DeleteSize);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkB"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelB"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The groups keep their room while hidden: choosing columns of other
    // kinds leaves the editor's layout where it is.
    for (QWidget *group : std::initializer_list<QWidget *>{m_props, m_layers}) {
        QSizePolicy policy = group->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        group->setSizePolicy(policy);
    }
    auto *right = new QVBoxLayout;
    right->addWidget(m_props);
    right->addWidget(m_layers);
    right->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(dataGroup);
    top->addWidget(structure);
    top->addLayout(right);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);

    // A column dropped on the fields is removed; a field dropped on its own list changes nothing.
    fields->onDrop = [this](QListWidget *source, int row, int) {
        if (source == m_columnList && row >= 0)
            RemoveColumn(row);
    };
    // A new field goes to the end wherever it is dropped; the target row counts when a column is
    // moved.
    columns->onDrop = [this](QListWidget *source, int row, int target) {
        if (source == m_fieldList && row >= 0)
            AddField(m_fieldList->item(row)->text());
        else if (source == m_columnList && row >= 0)
            MoveColumn(row, target);
    };
    // activated reports the user's choice and not a setCurrentIndex from code. That matters
    // because ChooseDataSet clears the columns.
    connect(m_dataSetBox, &QComboBox::activated, this, &TCrossEditorForm::ChooseDataSet);
    // A double click edits the entry's own text, the column's title, in the
    // expression editor.
    connect(m_columnList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *Item) {
        SelectColumn(m_columnList->row(Item));
        EditTitle();
    });
    connect(m_columnList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { SelectColumn(m_columnList->row(item)); });
    // Clicking a field leaves no column selected, so column() gives null and the handlers have
    // nothing to change.
    connect(m_fieldList, &QListWidget::itemClicked, this, [this] {
        m_columnList->clearSelection();
        m_column = -1;
        m_props->hide();
        m_layers->hide();
    });
    // showColumn and SetKind set this box themselves with m_updating on; without the check SetKind
    // would be run again from its own change.
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_updating && i >= 0)
            SetKind(static_cast<CrossColumn::Kind>(i));
    });
    // Ties a box to one flag of the selected column; the member pointer lets one handler serve the
    // four boxes.
    const auto check = [this](QCheckBox *box, bool CrossColumn::*member) {
        connect(box, &QCheckBox::toggled, this, [this, member](bool on) {
            if (!m_updating && column())
                column()->*member = on;
        });
    };
    check(m_group, &CrossColumn::isGroupCol);
    check(m_total2, &CrossColumn::isTotal2);
    check(m_total3, &CrossColumn::isTotal3);
    check(m_visible, &CrossColumn::visible);
    connect(m_layerList, &QListWidget::currentRowChanged, this, [this] {
        if (!m_updating)
            showLayer();
    });

    // The view's dataset, or the first when it is gone; the columns stay.
    int index = static_cast<int>(m_dataSets.indexOf(View.dataSet));
    if (index < 0)
        index = m_dataSets.isEmpty() ? -1 : 0;
    // Set from code, this doesn't run ChooseDataSet, so the view's columns survive the opening of
    // the editor.
    m_dataSetBox->setCurrentIndex(index);
    if (index >= 0) {
        m_fieldList->addItems(m_fields[static_cast<size_t>(index)]);
        m_work.dataSet = m_dataSets[index];
    } else {
        m_work.dataSet.clear();
    }
    fillColumns();
    m_props->hide();
    m_layers->hide();
}

TCrossEditorForm::~TCrossEditorForm() = default;

// Shows the stored look of the text chosen in the look box. A look not stored reads as an empty
// object: bold off and the edits empty.
void TCrossEditorForm::showLook()
{
    const CrossColumn *c = column();
    if (!c || m_look->currentIndex() < 0)
        return;
    const QJsonObject look = c->extra.value(QLatin1String(ColumnLooks[m_look->currentIndex()].key)).toObject();
    // Keeps storeLook out while the widgets are half filled. Going from a bold title of size 12 to
    // a plain cell text, unticking the bold box would otherwise store the title's 12 as the cell's
    // size.
    m_updating = true;
    m_lookBold->setChecked(look.value(QStringLiteral("bold")).toBool(false));
    // A missing size shows as an empty edit and not as 0.
    m_lookEdits[0]->setText(look.contains(QStringLiteral("size"))
                                ? QString::number(look.value(QStringLiteral("size")).toDouble())
                                : QString());
    m_lookEdits[1]->setText(look.value(QStringLiteral("frame")).toString());
    m_lookEdits[2]->setText(look.value(QStringLiteral("fill")).toString());
    m_updating = false;
}

// Builds the look anew from the bold box and the three edits, so it holds just the values set
// there, and stores it under the key of the chosen text.
void TCrossEditorForm::storeLook()
{
    CrossColumn *c = column();
    if (!c || m_updating || m_look->currentIndex() < 0)
        return;
    QJsonObject look;
    if (m_lookBold->isChecked())
        look.insert(QStringLiteral("bold"), true);
    bool ok = false;
    // Text that is no number, zero and negative sizes leave the size out: "12" is stored as 12,
    // "abc" and "0" are not.
    if (const double size = m_lookEdits[0]->text().trimmed().toDouble(&ok); ok && size > 0)
        look.insert(QStringLiteral("size"), size);
    if (const QString frame = m_lookEdits[1]->text().trimmed(); !frame.isEmpty())
        look.insert(QStringLiteral("frame"), frame);
    if (const QString fill = m_lookEdits[2]->text().trimmed(); !fill.isEmpty())
        look.insert(QStringLiteral("fill"), fill);
    const QLatin1String key(ColumnLooks[m_look->currentIndex()].key);
    // A look with nothing set is removed, so the column keeps no empty object for it.
    if (look.isEmpty())
        c->extra.remove(key);
    else
        c->extra.insert(key, look);
}

void TCrossEditorForm::EditTitle()
{
    CrossColumn *c = column();
    QListWidgetItem *entry = m_columnList->item(m_column);
    if (!c || !entry)
        return;
    QString text = entry->text();
    // The entry shows the title: an edited one is the column's title too,
    // so it is still there the next time the editor opens.
    if (!ShowScriptEditor(false, text, ScriptEditorKind::Script) || text.isEmpty())
        return;
    entry->setText(text);
    c->header = text;
    // Selecting the column again brings the new title into the title edit as well.
    SelectColumn(m_column);
}

// Gives the selected column, or null when m_column is outside the list. The pointer leads into the
// vector: adding, removing or moving columns can make it invalid, so it is fetched anew in each
// handler.
CrossColumn *TCrossEditorForm::column()
{
    if (m_column < 0 || m_column >= static_cast<int>(m_work.columns.size()))
        return nullptr;
    return &m_work.columns[static_cast<size_t>(m_column)];
}

// Rebuilds the list from the working copy. Clearing it loses the current entry, so a caller that
// wants one has to set it again.
void TCrossEditorForm::fillColumns()
{
    m_columnList->clear();
    for (const CrossColumn &c : m_work.columns)
        m_columnList->addItem(c.header);
}

// Drops the columns along with the old dataset, since the cells AddField makes name the dataset
// they read from. Choosing the same dataset again clears them too, because the box reports that
// choice as well.
void TCrossEditorForm::ChooseDataSet(int Index)
{
    if (Index < 0 || Index >= m_dataSets.size())
        return;
    m_dataSetBox->setCurrentIndex(Index);
    m_work.dataSet = m_dataSets[Index];
    m_fieldList->clear();
    m_fieldList->addItems(m_fields[static_cast<size_t>(Index)]);
    m_work.columns.clear();
    m_column = -1;
    fillColumns();
    m_props->hide();
    m_layers->hide();
}

void TCrossEditorForm::AddField(const QString &Field)
{
    CrossColumn c;
    c.header = Field;
    // The cell becomes an expression that names dataset and field: field QTY of dataset Q1 gives
    // [Q1."QTY"].
    c.cell = u'[' + m_work.dataSet + QStringLiteral(".\"") + Field + QStringLiteral("\"]");
    m_work.columns.push_back(c);
    m_columnList->addItem(Field);
}

void TCrossEditorForm::RemoveColumn(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(m_work.columns.size()))
        return;
    m_work.columns.erase(m_work.columns.begin() + Index);
    // takeItem hands the entry over to the caller, who has to delete it.
    delete m_columnList->takeItem(Index);
    // The indexes behind the removed column shift down by one, so the selection is dropped even if
    // another column was selected.
    m_column = -1;
    m_props->hide();
    m_layers->hide();
}

// To is the place the column has after the move. With A, B, C, D, moving 0 to 2 first leaves B, C,
// D and then gives B, C, A, D.
void TCrossEditorForm::MoveColumn(int From, int To)
{
    const int n = static_cast<int>(m_work.columns.size());
    if (From < 0 || From >= n)
        return;
    // A drop below the last entry arrives as -1 and moves the column to the end.
    if (To < 0 || To >= n)
        To = n - 1;
    // A copy, because erasing the column would leave a reference to it invalid.
    const CrossColumn moved = m_work.columns[static_cast<size_t>(From)];
    m_work.columns.erase(m_work.columns.begin() + From);
    m_work.columns.insert(m_work.columns.begin() + To, moved);
    fillColumns();
    m_columnList->setCurrentRow(To);
    m_column = -1;
}

// m_column is set first, since showColumn finds its column through it.
void TCrossEditorForm::SelectColumn(int Index)
{
    m_column = Index;
    m_columnList->setCurrentRow(Index);
    showColumn();
}

// Fills the property widgets from the selected column; with none selected they stay as they are.
void TCrossEditorForm::showColumn()
{
    const CrossColumn *c = column();
    if (!c)
        return;
    // Setting the kind and the boxes fires the same signals as the user's clicks, which would
    // write back into the column while it is being read.
    m_updating = true;
    m_fieldList->clearSelection();
    m_kind->setCurrentIndex(static_cast<int>(c->kind));
    m_layerList->clear();
    for (const QString &l : c->dc)
        m_layerList->addItem(layerName(l));
    m_group->setChecked(c->isGroupCol);
    m_total2->setChecked(c->isTotal2);
    m_total3->setChecked(c->isTotal3);
    m_visible->setChecked(c->visible);
    for (size_t i = 0; i < m_texts.size(); ++i)
        m_texts[i]->setText(columnText(*c, i));
    // Released before showLook and SetKind, which set and clear the flag themselves: called
    // earlier, they would end the protection halfway.
    m_updating = false;
    showLook();
    m_layerList->setCurrentRow(m_layerList->count() > 0 ? 0 : -1);
    // Called directly as well, because a column without layers leaves the current row at -1 and
    // sends no signal; the previous column's sizes would stay on view.
    showLayer();
    // Comes last to enable or lock the boxes by kind. It also applies the rules of the kind to the
    // stored flags, so showing a style column that has totals set clears them.
    SetKind(c->kind);
    m_props->show();
}

// Sets the kind and keeps the flags it allows: a style or colour column has no totals, a number
// column can't be a group. Going back to another kind unlocks the boxes but doesn't bring back the
// cleared ticks.
void TCrossEditorForm::SetKind(CrossColumn::Kind Kind)
{
    CrossColumn *c = column();
    if (!c)
        return;
    c->kind = Kind;
    const bool styleOrColour = Kind == CrossColumn::Kind::Style || Kind == CrossColumn::Kind::Colour;
    const bool number = Kind == CrossColumn::Kind::Number;
    m_updating = true;
    m_kind->setCurrentIndex(static_cast<int>(Kind));
    // Size layers belong to number columns; for the other kinds the group is hidden.
    m_layers->setVisible(number);
    if (styleOrColour) {
        c->isTotal2 = c->isTotal3 = false;
        m_total2->setChecked(false);
        m_total3->setChecked(false);
    }
    m_total2->setEnabled(!styleOrColour);
    m_total3->setEnabled(!styleOrColour);
    if (number) {
        c->isGroupCol = false;
        m_group->setChecked(false);
    }
    m_group->setEnabled(!number);
    m_updating = false;
}

// The sizes are cleared before the checks, so without a column or a layer the list ends up empty.
void TCrossEditorForm::showLayer()
{
    m_sizeList->clear();
    const CrossColumn *c = column();
    const int row = m_layerList->currentRow();
    if (!c || row < 0 || row >= c->dc.size())
        return;
    m_sizeList->addItems(layerCodes(c->dc[row]));
    m_sizeList->setCurrentRow(m_sizeList->count() > 0 ? 0 : -1);
}

void TCrossEditorForm::AddLayer()
{
    CrossColumn *c = column();
    if (!c)
        return;
    QStringList names;
    for (const QString &l : c->dc)
        names.append(layerName(l));
    // Takes the first free number and not the count, so names stay unique after a deletion: with
    // layers 0 and 2 present, the new one is 1.
    int n = 0;
    while (names.contains(QStringLiteral("第%1层").arg(n)))
        ++n;
    const QString name = QStringLiteral("第%1层").arg(n);
    // Stored with its "=" and no codes yet; AddSizes fills them in.
    c->dc.append(name + u'=');
    m_layerList->addItem(name);
}

void TCrossEditorForm::DeleteLayer()
{
    CrossColumn *c = column();
    const int row = m_layerList->currentRow();
    if (!c || row < 0 || row >= c->dc.size())
        return;
    // No is the preset answer, and the layer stays unless the user decides otherwise.
    if (Prompts().question(QString(), QStringLiteral("是否删除层“") + layerName(c->dc[row]) + QStringLiteral("”？"),
                           QuestionButtons::YesNo, PromptAnswer::No, QuestionIcon::Warning)
        == PromptAnswer::No)
        return;
    c->dc.removeAt(row);
    delete m_layerList->takeItem(row);
    m_layerList->setCurrentRow(m_layerList->count() > 0 ? 0 : -1);
    // Brings the sizes in line with the first remaining layer, or empties them when none is left,
    // whatever signals the list sent before.
    showLayer();
}

void TCrossEditorForm::AddSizes()
{
    CrossColumn *c = column();
    const int row = m_layerList->currentRow();
    if (!c || row < 0 || row >= c->dc.size())
        return;
    QStringList codes = layerCodes(c->dc[row]);
    QStringList offered;
    // Offers the sizes in use that this layer lacks; a size held by another layer is still
    // offered. Without a callback the offer is empty.
    for (const QString &s : m_sizesInUse ? m_sizesInUse() : QStringList()) {
        if (!codes.contains(s))
            offered.append(s);
    }
    // Carries the offer into the selection and the picked sizes out of it; if it is refused, the
    // layer stays unchanged.
    QStringList chosen = offered;
    if (!GET_SELECT_LIST(QStringLiteral("选择尺码"), chosen, {}, true))
        return;
    codes += chosen;
    // The line is written anew from name and codes: "第0层=S;M" with L picked becomes "第0层=S;M;L".
    c->dc[row] = layerName(c->dc[row]) + u'=' + codes.join(u';');
    showLayer();
}

void TCrossEditorForm::DeleteSize()
{
    CrossColumn *c = column();
    QListWidgetItem *size = m_sizeList->currentItem();
    // The button's handler catches this and shows it as a message.
    if (!size)
        throw Exception(QStringLiteral("请先选择要删除的尺码"));
    const int row = m_layerList->currentRow();
    if (!c || row < 0 || row >= c->dc.size())
        return;
    if (Prompts().question(QString(), QStringLiteral("是否删除尺码“") + size->text() + QStringLiteral("”？"),
                           QuestionButtons::YesNo, PromptAnswer::No, QuestionIcon::Warning)
        == PromptAnswer::No)
        return;
    QStringList codes = layerCodes(c->dc[row]);
    // Removed by position and not by text, so of two equal codes just the chosen one goes. This
    // works because showLayer fills the list from the same layerCodes.
    codes.removeAt(m_sizeList->row(size));
    c->dc[row] = layerName(c->dc[row]) + u'=' + codes.join(u';');
    showLayer();
}

// Counts the columns of each dynamic kind and returns the message for the first broken rule, or an
// empty string when the columns fit together.
QString TCrossEditorForm::validate() const
{
    int style = 0, colour = 0, key = 0, number = 0;
    for (const CrossColumn &c : m_work.columns) {
        style += c.kind == CrossColumn::Kind::Style;
        colour += c.kind == CrossColumn::Kind::Colour;
        key += c.kind == CrossColumn::Kind::Key;
        number += c.kind == CrossColumn::Kind::Number;
    }
    // A style column makes this a cross table: one style, at most one colour and exactly one
    // number, while key columns aren't limited. One style and one colour without a number ask for
    // the number column.
    if (style > 0) {
        if (style > 1)
            return QStringLiteral("字段属性中“动态列（款号）”只能选择一个");
        if (colour > 1)
            return QStringLiteral("字段属性中“动态列（颜色）”只能选择一个");
        if (number > 1)
            return QStringLiteral("字段属性中“动态列（数值）”只能选择一个");
        if (number == 0)
            return QStringLiteral("必须选择一个字段将字段类型设置为“动态列（数值）”");
        return QString();
    }
    // Without a style column the view is shown as a plain table, which takes none of the other
    // dynamic kinds. The prefix ends inside an opened quotation that each message completes.
    const QString prefix =
        QStringLiteral("由于没有选择“动态列（款号）”类型，系统将按照普通表格方式显示，所以不能支持“");
    if (number > 0)
        return prefix + QStringLiteral("动态列（数值）”类型的字段");
    if (colour > 0)
        return prefix + QStringLiteral("动态列（颜色）”类型的字段");
    if (key > 0)
        return prefix + QStringLiteral("动态列（关键）”类型的字段");
    return QString();
}

// OK and Cancel both arrive here. On an error QDialog::done isn't called, so the dialog stays open
// with the edits kept; cancelling skips the check.
void TCrossEditorForm::done(int result)
{
    if (result == QDialog::Accepted) {
        const QString error = validate();
        if (!error.isEmpty()) {
            ShowError(error);
            return;
        }
    }
    QDialog::done(result);
}

} // namespace quendix
