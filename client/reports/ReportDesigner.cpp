#include "client/reports/ReportDesigner.h"

#include "client/reports/PrintFormats.h"
#include "client/reports/ReportEngine.h"
#include "client/reports/TCrossEditorForm.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"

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
#include <QVBoxLayout>

#include <cmath>

namespace quendix {

namespace {

const QString FieldMime = QStringLiteral("application/x-quendix-report-field");

// The tree's drag carries "DATASET.FIELD".
class DataTree final : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

protected:
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override
    {
        if (items.isEmpty() || !items[0]->parent())
            return nullptr;
        auto *data = new QMimeData;
        data->setData(FieldMime,
                      (items[0]->parent()->text(0) + u'.' + items[0]->data(0, Qt::UserRole).toString()).toUtf8());
        return data;
    }
    QStringList mimeTypes() const override { return {FieldMime}; }
};

double snap(double mm)
{
    return std::round(mm * 10) / 10;
}

} // namespace

std::vector<DesignerDataSet> DesignerDataSets(const std::vector<ReportDataSet> &DataSets)
{
    std::vector<DesignerDataSet> out;
    for (const ReportDataSet &d : DataSets) {
        DesignerDataSet dd;
        dd.name = d.name;
        if (d.dataSet) {
            for (const FieldDef &f : d.dataSet->FieldDefs()) {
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

// ---------------------------------------------------------------------------

ReportDesignCanvas::ReportDesignCanvas(ReportFormat &Format, QWidget *parent)
    : QWidget(parent)
    , m_format(Format)
{
    setObjectName(QStringLiteral("DesignCanvas"));
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    if (m_format.pages.empty())
        m_format.pages.push_back(DefaultReportPage());
    Relayout();
}

ReportDesignCanvas::~ReportDesignCanvas() = default;

ReportPage &ReportDesignCanvas::page()
{
    return m_format.pages[static_cast<size_t>(m_page)];
}

const ReportPage &ReportDesignCanvas::page() const
{
    return m_format.pages[static_cast<size_t>(m_page)];
}

void ReportDesignCanvas::SetPage(int Page)
{
    if (Page < 0 || Page >= static_cast<int>(m_format.pages.size()))
        return;
    m_page = Page;
    Select(-1, -1);
    Relayout();
}

void ReportDesignCanvas::Relayout()
{
    int h = 0;
    for (const ReportBand &b : page().bands)
        h += StripHeight + static_cast<int>(std::lround(b.height * Scale));
    setFixedSize(static_cast<int>(std::lround(page().width * Scale)) + 1, std::max(h, 100) + 1);
    update();
}

int ReportDesignCanvas::bandTop(int Band) const
{
    int y = 0;
    for (int i = 0; i < Band; ++i)
        y += StripHeight + static_cast<int>(std::lround(page().bands[static_cast<size_t>(i)].height * Scale));
    return y;
}

QRect ReportDesignCanvas::BandRect(int Band) const
{
    const ReportBand &b = page().bands[static_cast<size_t>(Band)];
    return QRect(0, bandTop(Band), width() - 1, StripHeight + static_cast<int>(std::lround(b.height * Scale)));
}

QRect ReportDesignCanvas::ObjectRect(int Band, int Object) const
{
    const ReportObject &o = page().bands[static_cast<size_t>(Band)].objects[static_cast<size_t>(Object)];
    const int top = bandTop(Band) + StripHeight;
    return QRect(static_cast<int>(std::lround((page().marginLeft + o.left) * Scale)),
                 top + static_cast<int>(std::lround(o.top * Scale)),
                 std::max(2, static_cast<int>(std::lround(o.width * Scale))),
                 std::max(2, static_cast<int>(std::lround(o.height * Scale))));
}

int ReportDesignCanvas::bandAt(const QPoint &Pos) const
{
    for (int b = 0; b < static_cast<int>(page().bands.size()); ++b) {
        if (BandRect(b).contains(Pos))
            return b;
    }
    return -1;
}

void ReportDesignCanvas::Select(int Band, int Object)
{
    m_band = Band;
    m_object = Object;
    update();
    Q_EMIT selectionChanged();
}

ReportObject *ReportDesignCanvas::SelectedObjectPtr()
{
    if (m_band < 0 || m_object < 0)
        return nullptr;
    return &page().bands[static_cast<size_t>(m_band)].objects[static_cast<size_t>(m_object)];
}

ReportBand *ReportDesignCanvas::SelectedBandPtr()
{
    return m_band < 0 ? nullptr : &page().bands[static_cast<size_t>(m_band)];
}

void ReportDesignCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const int marginX = static_cast<int>(std::lround(page().marginLeft * Scale));
    const int rightX = static_cast<int>(std::lround((page().width - page().marginRight) * Scale));
    for (int b = 0; b < static_cast<int>(page().bands.size()); ++b) {
        const ReportBand &band = page().bands[static_cast<size_t>(b)];
        const QRect r = BandRect(b);
        const QRect strip(r.left(), r.top(), r.width(), StripHeight);
        p.fillRect(strip, b == m_band && m_object < 0 ? QColor(0xb0, 0xc4, 0xde) : QColor(0xe8, 0xe8, 0xe8));
        p.setPen(Qt::darkGray);
        QString caption = BandCaption(band.type);
        if (!band.dataSet.isEmpty())
            caption += QStringLiteral(": ") + band.dataSet;
        p.drawText(strip.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
        p.setPen(QPen(Qt::lightGray, 1, Qt::DotLine));
        p.drawLine(marginX, strip.bottom(), marginX, r.bottom());
        p.drawLine(rightX, strip.bottom(), rightX, r.bottom());
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        for (int o = 0; o < static_cast<int>(band.objects.size()); ++o) {
            const ReportObject &obj = band.objects[static_cast<size_t>(o)];
            const QRect orc = ObjectRect(b, o);
            if (obj.fill.isValid())
                p.fillRect(orc, obj.fill);
            p.setPen(obj.frame.any() ? QPen(Qt::black) : QPen(Qt::gray, 1, Qt::DotLine));
            p.drawRect(orc);
            p.setPen(Qt::black);
            QString shown = obj.text;
            if (obj.type == ReportObject::Type::CrossView && !obj.cross.columns.empty())
                paintTable(p, obj, orc);
            if (obj.type == ReportObject::Type::CrossView)
                shown = obj.cross.columns.empty()
                    ? (obj.cross.plain ? QStringLiteral("[数据表格 ") : QStringLiteral("[服装表格 "))
                        + obj.cross.dataSet + u']'
                    : QString();
            else if (obj.type == ReportObject::Type::Picture)
                shown = QStringLiteral("[图片]");
            p.drawText(orc.adjusted(2, 0, -2, 0), static_cast<int>(obj.align), shown);
            if (b == m_band && o == m_object) {
                p.setPen(QPen(Qt::blue, 1, Qt::DashLine));
                p.drawRect(orc.adjusted(-1, -1, 1, 1));
                p.fillRect(QRect(orc.bottomRight() - QPoint(3, 3), QSize(6, 6)), Qt::blue);
            }
        }
    }
}

void ReportDesignCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    m_drag = Drag::None;
    m_dx = m_dy = 0;
    // The topmost object under the pointer wins: the last one drawn.
    for (int b = static_cast<int>(page().bands.size()) - 1; b >= 0; --b) {
        const auto &objects = page().bands[static_cast<size_t>(b)].objects;
        for (int o = static_cast<int>(objects.size()) - 1; o >= 0; --o) {
            if (pressTableLine(b, o, pos))
                return;
            const QRect r = ObjectRect(b, o);
            const QRect handle(r.bottomRight() - QPoint(4, 4), QSize(9, 9));
            if (handle.contains(pos) || r.contains(pos)) {
                Select(b, o);
                m_drag = handle.contains(pos) ? Drag::Resize : Drag::Move;
                m_last = pos;
                return;
            }
        }
    }
    Select(bandAt(pos), -1);
}

void ReportDesignCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    ReportObject *obj = SelectedObjectPtr();
    if (m_drag == Drag::None || !obj || !(event->buttons() & Qt::LeftButton))
        return;
    m_dx += (pos.x() - m_last.x()) / Scale;
    m_dy += (pos.y() - m_last.y()) / Scale;
    m_last = pos;
    const ReportBand &band = page().bands[static_cast<size_t>(m_band)];
    if (m_drag == Drag::TableColumn || m_drag == Drag::TableTitle || m_drag == Drag::TableRow) {
        dragTableLine(*obj, m_drag == Drag::TableColumn ? m_dx : m_dy);
    } else if (m_drag == Drag::Move) {
        obj->left = snap(std::max(-page().marginLeft, obj->left + m_dx));
        obj->top = snap(std::clamp(obj->top + m_dy, 0.0, std::max(0.0, band.height - 1)));
    } else {
        obj->width = snap(std::max(1.0, obj->width + m_dx));
        obj->height = snap(std::max(1.0, obj->height + m_dy));
    }
    m_dx = m_dy = 0;
    update();
    Q_EMIT changed();
}

void ReportDesignCanvas::mouseReleaseEvent(QMouseEvent *)
{
    m_drag = Drag::None;
}

void ReportDesignCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
    m_drag = Drag::None;
    if (m_object >= 0)
        Q_EMIT editRequested(m_band, m_object);
}

void ReportDesignCanvas::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(FieldMime))
        event->acceptProposedAction();
}

void ReportDesignCanvas::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(FieldMime) && bandAt(event->position().toPoint()) >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ReportDesignCanvas::dropEvent(QDropEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int b = bandAt(pos);
    if (b < 0 || !event->mimeData()->hasFormat(FieldMime))
        return;
    const QString field = QString::fromUtf8(event->mimeData()->data(FieldMime));
    const qsizetype dot = field.indexOf(u'.');
    ReportBand &band = page().bands[static_cast<size_t>(b)];
    ReportObject obj;
    obj.name = QStringLiteral("Memo") + QString::number(band.objects.size() + 1) + u'_' + QString::number(b);
    obj.text = u'[' + field.left(dot) + QStringLiteral(".\"") + field.mid(dot + 1) + QStringLiteral("\"]");
    obj.left = snap(pos.x() / Scale - page().marginLeft);
    obj.top =
        snap(std::clamp((pos.y() - bandTop(b) - StripHeight) / Scale, 0.0, std::max(0.0, band.height - obj.height)));
    band.objects.push_back(obj);
    event->acceptProposedAction();
    Select(b, static_cast<int>(band.objects.size()) - 1);
    Q_EMIT changed();
}

// ---------------------------------------------------------------------------

namespace {

enum PropertyRow {
    pName,
    pLeft,
    pTop,
    pWidth,
    pHeight,
    pText,
    pFormat,
    pHideZeros,
    pFont,
    pFontSize,
    pBold,
    pAlign,
    pRotation,
    pFrame,
    pFill,
    pObjectRows,
    // A table's own, after the rows every object has.
    pDataSet = pObjectRows,
    pShowTitle,
    pSuppressNullRecords,
    pRecordCount,
    pTableRows
};
const char16_t *const ObjectProperties[] = {
    u"Name",          u"Left",      u"Top",  u"Width",    u"Height",    u"Text",
    u"DisplayFormat", u"HideZeros", u"Font", u"FontSize", u"Bold",      u"Align",
    u"Rotation",      u"Frame",     u"Fill", u"DataSet",  u"ShowTitle", u"SuppressNullRecords",
    u"RecordCount"};

QString flag(bool On)
{
    return On ? QStringLiteral("1") : QStringLiteral("0");
}

QString frameText(const ReportFrame &f)
{
    return QString(f.left ? u'1' : u'0') + (f.top ? u'1' : u'0') + (f.right ? u'1' : u'0') + (f.bottom ? u'1' : u'0');
}

QString alignText(Qt::Alignment a)
{
    return a & Qt::AlignRight  ? QStringLiteral("right")
        : a & Qt::AlignHCenter ? QStringLiteral("center")
                               : QStringLiteral("left");
}

} // namespace

ReportDesigner::ReportDesigner(ReportFormat Format, std::vector<DesignerDataSet> DataSets, QWidget *parent)
    : QDialog(parent)
    , m_format(std::move(Format))
    , m_dataSets(std::move(DataSets))
{
    setObjectName(QStringLiteral("ReportDesigner"));
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("DesignerToolBar"));
    const auto action = [&](const QString &name, const QString &text, const std::function<void()> &run) {
        QAction *a = toolbar->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [run] {
            try {
                run();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
        });
        return a;
    };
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
    action(QStringLiteral("VariablesCmd"), QStringLiteral("变量"), [this] { EditVariables(); });
    auto *bandButton = new QToolButton(toolbar);
    bandButton->setObjectName(QStringLiteral("AddBandCmd"));
    bandButton->setText(QStringLiteral("区域"));
    bandButton->setPopupMode(QToolButton::InstantPopup);
    auto *bandMenu = new QMenu(bandButton);
    for (BandType t : {BandType::ReportTitle, BandType::PageHeader, BandType::MasterData, BandType::Footer,
                       BandType::ReportSummary, BandType::PageFooter}) {
        QAction *a = bandMenu->addAction(BandCaption(t));
        connect(a, &QAction::triggered, this, [this, t] { AddBand(t); });
    }
    bandButton->setMenu(bandMenu);
    toolbar->addWidget(bandButton);
    m_pages = new QComboBox(toolbar);
    m_pages->setObjectName(QStringLiteral("PageSelector"));
    if (m_format.pages.empty())
        m_format.pages.push_back(DefaultReportPage());
    for (size_t i = 0; i < m_format.pages.size(); ++i)
        m_pages->addItem(QStringLiteral("第%1页").arg(i + 1));
    toolbar->addWidget(m_pages);

    m_canvas = new ReportDesignCanvas(m_format, this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(m_canvas);
    scroll->setBackgroundRole(QPalette::Dark);

    m_properties = new QTableWidget(pObjectRows, 2, this);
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
            const QString caption = i < d.captions.size() ? d.captions[i] : QString();
            auto *item = new QTreeWidgetItem(top, {caption.isEmpty() ? field : caption});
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

    connect(m_pages, &QComboBox::currentIndexChanged, m_canvas, &ReportDesignCanvas::SetPage);
    connect(m_canvas, &ReportDesignCanvas::selectionChanged, this, &ReportDesigner::fillProperties);
    connect(m_canvas, &ReportDesignCanvas::changed, this, &ReportDesigner::fillProperties);
    connect(m_properties, &QTableWidget::cellChanged, this, &ReportDesigner::propertyEdited);
    connect(m_canvas, &ReportDesignCanvas::editRequested, this, [this](int, int) {
        ReportObject *obj = m_canvas->SelectedObjectPtr();
        if (!obj || obj->type != ReportObject::Type::CrossView)
            return;
        QStringList names;
        std::vector<QStringList> fields;
        for (const DesignerDataSet &d : m_dataSets) {
            names.append(d.name);
            fields.push_back(d.fields);
        }
        try {
            TCrossEditorForm editor(obj->cross, names, fields, LoadSizesInUse, this, obj->cross.plain);
            if (editor.exec() == QDialog::Accepted) {
                obj->cross = editor.Result();
                m_canvas->update();
            }
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    fillProperties();
    retitle();
}

ReportDesigner::~ReportDesigner() = default;

void ReportDesigner::SetFileName(const QString &FileName)
{
    m_fileName = FileName;
    retitle();
}

void ReportDesigner::SetOpenAllowed(bool Allowed)
{
    m_openAction->setVisible(Allowed);
    m_openAction->setEnabled(Allowed);
}

void ReportDesigner::retitle()
{
    setWindowTitle(DesignerTitle(m_fileName));
}

void ReportDesigner::fillProperties()
{
    m_filling = true;
    m_properties->removeCellWidget(pFormat, 1);
    m_properties->clearContents();
    const ReportObject *obj = m_canvas->SelectedObjectPtr();
    const ReportBand *band = m_canvas->SelectedBandPtr();
    const auto set = [&](int row, const QString &name, const QString &value, bool editable = true) {
        auto *n = new QTableWidgetItem(name);
        n->setFlags(Qt::ItemIsEnabled);
        m_properties->setItem(row, 0, n);
        auto *v = new QTableWidgetItem(value);
        if (!editable)
            v->setFlags(Qt::ItemIsEnabled);
        m_properties->setItem(row, 1, v);
    };
    if (obj) {
        const bool table = obj->type == ReportObject::Type::CrossView;
        m_properties->setRowCount(table ? pTableRows : pObjectRows);
        const QString values[] = {obj->name,
                                  QString::number(obj->left),
                                  QString::number(obj->top),
                                  QString::number(obj->width),
                                  QString::number(obj->height),
                                  obj->text,
                                  obj->displayFormat,
                                  flag(obj->hideZeros),
                                  obj->font.family,
                                  QString::number(obj->font.size),
                                  flag(obj->font.bold),
                                  alignText(obj->align),
                                  QString::number(obj->rotation),
                                  frameText(obj->frame),
                                  obj->fill.isValid() ? obj->fill.name() : QString(),
                                  obj->cross.dataSet,
                                  flag(obj->cross.showTitle),
                                  flag(obj->cross.suppressNullRecords),
                                  QString::number(obj->cross.recordCount)};
        for (int r = 0; r < m_properties->rowCount(); ++r)
            set(r, QString::fromUtf16(ObjectProperties[r]), values[r]);
        // The format chooser: a choice writes its format into the row.
        auto *formats = new QComboBox;
        formats->setObjectName(QStringLiteral("DisplayFormatBox"));
        formats->addItem(obj->displayFormat);
        for (const DisplayFormatChoice &c : DisplayFormatChoices())
            formats->addItem(c.kind + QStringLiteral("：") + c.sample, c.format);
        formats->setEditable(true);
        connect(formats, &QComboBox::activated, this, [this, formats](int i) {
            const QString format = i > 0 ? formats->itemData(i).toString() : formats->itemText(0);
            m_properties->item(pFormat, 1)->setText(format);
        });
        connect(formats->lineEdit(), &QLineEdit::editingFinished, this, [this, formats] {
            if (formats->findText(formats->currentText()) <= 0)
                m_properties->item(pFormat, 1)->setText(formats->currentText());
        });
        m_properties->setCellWidget(pFormat, 1, formats);
    } else if (band) {
        m_properties->setRowCount(3);
        set(0, QStringLiteral("Type"), BandCaption(band->type), false);
        set(1, QStringLiteral("Height"), QString::number(band->height));
        set(2, QStringLiteral("DataSet"), band->dataSet, band->type == BandType::MasterData);
    } else {
        m_properties->setRowCount(0);
    }
    m_filling = false;
}

void ReportDesigner::propertyEdited(int Row, int Column)
{
    if (m_filling || Column != 1)
        return;
    const QString value = m_properties->item(Row, 1)->text();
    bool ok = true;
    const auto number = [&](double fallback) {
        const double d = value.toDouble(&ok);
        return ok ? d : fallback;
    };
    if (ReportObject *obj = m_canvas->SelectedObjectPtr()) {
        switch (Row) {
        case pName: obj->name = value.trimmed(); break;
        case pLeft: obj->left = number(obj->left); break;
        case pTop: obj->top = std::max(0.0, number(obj->top)); break;
        case pWidth: obj->width = std::max(1.0, number(obj->width)); break;
        case pHeight: obj->height = std::max(1.0, number(obj->height)); break;
        case pText: obj->text = value; break;
        case pFormat: obj->displayFormat = value; break;
        case pHideZeros: obj->hideZeros = value.trimmed() == QLatin1String("1"); break;
        case pFont: obj->font.family = value.trimmed(); break;
        case pFontSize: obj->font.size = std::max(1.0, number(obj->font.size)); break;
        case pBold: obj->font.bold = value.trimmed() == QLatin1String("1"); break;
        case pAlign: {
            const Qt::Alignment v = obj->align & Qt::AlignVertical_Mask;
            const QString a = value.trimmed().toLower();
            obj->align = v
                | (a == QLatin1String("right")        ? Qt::AlignRight
                       : a == QLatin1String("center") ? Qt::AlignHCenter
                                                      : Qt::AlignLeft);
            break;
        }
        case pRotation: {
            const int r = value.toInt(&ok);
            if (ok && r % 90 == 0)
                obj->rotation = ((r % 360) + 360) % 360;
            break;
        }
        case pFrame: {
            const QString f = value.trimmed();
            const auto on = [&f](qsizetype i) { return i < f.size() && f[i] == u'1'; };
            obj->frame.left = on(0);
            obj->frame.top = on(1);
            obj->frame.right = on(2);
            obj->frame.bottom = on(3);
            break;
        }
        case pFill: obj->fill = value.trimmed().isEmpty() ? QColor() : QColor::fromString(value.trimmed()); break;
        case pDataSet: obj->cross.dataSet = value.trimmed(); break;
        case pShowTitle: obj->cross.showTitle = value.trimmed() == QLatin1String("1"); break;
        case pSuppressNullRecords: obj->cross.suppressNullRecords = value.trimmed() == QLatin1String("1"); break;
        case pRecordCount:
            obj->cross.recordCount = std::max(1, static_cast<int>(number(obj->cross.recordCount)));
            break;
        default: break;
        }
    } else if (ReportBand *band = m_canvas->SelectedBandPtr()) {
        if (Row == 1)
            band->height = std::max(1.0, number(band->height));
        else if (Row == 2)
            band->dataSet = value.trimmed();
    }
    m_canvas->Relayout();
    QMetaObject::invokeMethod(this, &ReportDesigner::fillProperties, Qt::QueuedConnection);
}

void ReportDesigner::Save()
{
    if (OnSave && OnSave(m_format))
        retitle();
}

void ReportDesigner::SaveAs()
{
    if (OnSaveAs) {
        if (OnSaveAs(m_format))
            retitle();
        return;
    }
    // The format's own name is proposed.
    const std::optional<QString> file = Prompts().saveFileName(QStringLiteral("另存为"), m_fileName, PrintFileFilter);
    if (!file)
        return;
    QString path = *file;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".Dat");
    ReportFormat copy = m_format;
    copy.compressed = false; // exchange files are written plain
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(path, f.errorString()));
    const QByteArray data = copy.save();
    if (f.write(data) != data.size() || !f.commit())
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(path, f.errorString()));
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
    ReportFormat loaded;
    if (!LoadReportOrShowError(f.readAll(), loaded))
        return;
    m_format = std::move(loaded);
    if (m_format.pages.empty())
        m_format.pages.push_back(DefaultReportPage());
    m_pages->clear();
    for (size_t i = 0; i < m_format.pages.size(); ++i)
        m_pages->addItem(QStringLiteral("第%1页").arg(i + 1));
    m_canvas->SetPage(0);
    SetFileName(*file);
}

void ReportDesigner::AddBand(BandType Type)
{
    ReportPage &p = m_format.pages[static_cast<size_t>(m_canvas->Page())];
    ReportBand b;
    b.type = Type;
    b.name = BandTypeName(Type) + QString::number(p.bands.size() + 1);
    if (Type == BandType::MasterData && !m_dataSets.empty())
        b.dataSet = m_dataSets.back().name;
    p.bands.push_back(b);
    m_canvas->Relayout();
    m_canvas->Select(static_cast<int>(p.bands.size()) - 1, -1);
}

void ReportDesigner::DeleteSelected()
{
    ReportPage &p = m_format.pages[static_cast<size_t>(m_canvas->Page())];
    const int b = m_canvas->SelectedBand();
    if (b < 0)
        return;
    const int o = m_canvas->SelectedObject();
    if (o >= 0)
        p.bands[static_cast<size_t>(b)].objects.erase(p.bands[static_cast<size_t>(b)].objects.begin() + o);
    else
        p.bands.erase(p.bands.begin() + b);
    m_canvas->Select(-1, -1);
    m_canvas->Relayout();
}

} // namespace quendix
