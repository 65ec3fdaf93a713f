// The designer's property grid: the selected object's, band's or, with
// nothing selected, the page's properties.
#include "client/reports/ReportDesigner.h"

#include "client/reports/ReportEngine.h"
#include "client/widgets/PromptService.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPageSize>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace quendix {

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
    pItalic,
    pUnderline,
    pWordWrap,
    pVAlign,
    pFrameWidth,
    pFrameColor,
    pObjectRows,
    // A table's own, after the rows every object has.
    pDataSet = pObjectRows,
    pShowTitle,
    pSuppressNullRecords,
    pRecordCount,
    pTableRows
};
const char16_t *const ObjectProperties[] = {
    u"Name",          u"Left",       u"Top",        u"Width",    u"Height",    u"Text",
    u"DisplayFormat", u"HideZeros",  u"Font",       u"FontSize", u"Bold",      u"Align",
    u"Rotation",      u"Frame",      u"Fill",       u"Italic",   u"Underline", u"WordWrap",
    u"VAlign",        u"FrameWidth", u"FrameColor", u"DataSet",  u"ShowTitle", u"SuppressNullRecords",
    u"RecordCount"};

QString flag(bool On)
{
    return On ? QStringLiteral("1") : QStringLiteral("0");
}

QString frameText(const ReportFrame &f)
{
    return QString(f.left ? u'1' : u'0') + (f.top ? u'1' : u'0') + (f.right ? u'1' : u'0') + (f.bottom ? u'1' : u'0');
}

QString vAlignText(Qt::Alignment a)
{
    return a & Qt::AlignBottom ? QStringLiteral("bottom")
        : a & Qt::AlignTop     ? QStringLiteral("top")
                               : QStringLiteral("center");
}

QString alignText(Qt::Alignment a)
{
    return a & Qt::AlignRight  ? QStringLiteral("right")
        : a & Qt::AlignHCenter ? QStringLiteral("center")
                               : QStringLiteral("left");
}

} // namespace

void ReportDesigner::fillProperties()
{
    m_filling = true;
    for (int r = 0; r < m_properties->rowCount(); ++r)
        m_properties->removeCellWidget(r, 1);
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
                                  flag(obj->font.italic),
                                  flag(obj->font.underline),
                                  flag(obj->wordWrap),
                                  vAlignText(obj->align),
                                  QString::number(obj->frame.width),
                                  obj->frame.color.name(),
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
        fillPageProperties();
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
        case pTop: {
            // Below the band's bottom it would never show: kept inside.
            const double bandHeight = m_canvas->SelectedBandPtr()->height;
            obj->top = std::clamp(number(obj->top), 0.0, std::max(0.0, bandHeight - std::min(obj->height, bandHeight)));
            break;
        }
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
        case pItalic: obj->font.italic = value.trimmed() == QLatin1String("1"); break;
        case pUnderline: obj->font.underline = value.trimmed() == QLatin1String("1"); break;
        case pWordWrap: obj->wordWrap = value.trimmed() == QLatin1String("1"); break;
        case pVAlign: {
            const QString a = value.trimmed().toLower();
            obj->align = (obj->align & Qt::AlignHorizontal_Mask)
                | (a == QLatin1String("top")          ? Qt::AlignTop
                       : a == QLatin1String("bottom") ? Qt::AlignBottom
                                                      : Qt::AlignVCenter);
            break;
        }
        case pFrameWidth: obj->frame.width = std::max(0.05, number(obj->frame.width)); break;
        case pFrameColor: {
            const QColor c = QColor::fromString(value.trimmed());
            if (c.isValid())
                obj->frame.color = c;
            break;
        }
        case pDataSet: obj->cross.dataSet = value.trimmed(); break;
        case pShowTitle: obj->cross.showTitle = value.trimmed() == QLatin1String("1"); break;
        case pSuppressNullRecords: obj->cross.suppressNullRecords = value.trimmed() == QLatin1String("1"); break;
        case pRecordCount:
            obj->cross.recordCount = std::max(1, static_cast<int>(number(obj->cross.recordCount)));
            break;
        default: break;
        }
    } else if (ReportBand *band = m_canvas->SelectedBandPtr()) {
        if (Row == 1) {
            // A band higher than an empty page would never print whole.
            const double before = band->height;
            band->height = std::max(1.0, number(band->height));
            const QString reason = BandThatDoesNotFit(m_format.pages[static_cast<size_t>(m_canvas->Page())]);
            if (!reason.isEmpty()) {
                band->height = before;
                ShowWarning(reason);
            }
        } else if (Row == 2)
            band->dataSet = value.trimmed();
    } else {
        pageEdited(Row, value);
    }
    m_canvas->Relayout();
    commit(QStringLiteral("属性"));
    QMetaObject::invokeMethod(this, &ReportDesigner::fillProperties, Qt::QueuedConnection);
}

namespace {

enum PageRow {
    gPaper,
    gOrientation,
    gWidth,
    gHeight,
    gMarginLeft,
    gMarginTop,
    gMarginRight,
    gMarginBottom,
    gEndless,
    gPageRows
};

// The papers the page offers by name; a roll is endless.
struct Paper {
    const char16_t *name;
    double width, height; // upright, mm
    bool roll;
};
const Paper Papers[] = {
    {u"A3", 297, 420, false},     {u"A4", 210, 297, false},         {u"A5", 148, 210, false},
    {u"B5", 176, 250, false},     {u"Letter", 215.9, 279.4, false}, {u"卷纸80mm", 80, 297, true},
    {u"卷纸58mm", 58, 297, true},
};
const QString CustomPaper = QStringLiteral("自定义");

QString paperName(const ReportPage &Page)
{
    const double w = std::min(Page.width, Page.height), h = std::max(Page.width, Page.height);
    for (const Paper &p : Papers) {
        if (p.roll == Page.endless && std::abs(p.width - w) < 0.5 && (p.roll || std::abs(p.height - h) < 0.5))
            return QString::fromUtf16(p.name);
    }
    return CustomPaper;
}

bool landscape(const ReportPage &Page)
{
    return Page.width > Page.height;
}

} // namespace

void ReportDesigner::fillPageProperties()
{
    const ReportPage &page = m_format.pages[static_cast<size_t>(m_canvas->Page())];
    m_properties->setRowCount(gPageRows);
    const QString names[] = {
        QStringLiteral("PaperSize"),   QStringLiteral("Orientation"),  QStringLiteral("PaperWidth"),
        QStringLiteral("PaperHeight"), QStringLiteral("LeftMargin"),   QStringLiteral("TopMargin"),
        QStringLiteral("RightMargin"), QStringLiteral("BottomMargin"), QStringLiteral("Endless")};
    const QString values[] = {paperName(page),
                              landscape(page) ? QStringLiteral("landscape") : QStringLiteral("portrait"),
                              QString::number(page.width),
                              QString::number(page.height),
                              QString::number(page.marginLeft),
                              QString::number(page.marginTop),
                              QString::number(page.marginRight),
                              QString::number(page.marginBottom),
                              flag(page.endless)};
    for (int r = 0; r < gPageRows; ++r) {
        auto *n = new QTableWidgetItem(names[r]);
        n->setFlags(Qt::ItemIsEnabled);
        m_properties->setItem(r, 0, n);
        m_properties->setItem(r, 1, new QTableWidgetItem(values[r]));
    }
    // The paper and its direction are chosen from lists that write the row.
    const auto chooser = [this](int Row, const QString &Name, const QStringList &Items) {
        auto *box = new QComboBox;
        box->setObjectName(Name);
        box->addItems(Items);
        box->setCurrentIndex(std::max(0, box->findText(m_properties->item(Row, 1)->text())));
        connect(box, &QComboBox::activated, this,
                [this, box, Row] { m_properties->item(Row, 1)->setText(box->currentText()); });
        m_properties->setCellWidget(Row, 1, box);
    };
    QStringList papers;
    for (const Paper &p : Papers)
        papers << QString::fromUtf16(p.name);
    papers << CustomPaper;
    chooser(gPaper, QStringLiteral("PaperSizeBox"), papers);
    chooser(gOrientation, QStringLiteral("OrientationBox"), {QStringLiteral("portrait"), QStringLiteral("landscape")});
}

void ReportDesigner::pageEdited(int Row, const QString &Value)
{
    ReportPage &page = m_format.pages[static_cast<size_t>(m_canvas->Page())];
    ReportPage edited = page;
    bool ok = true;
    const double number = Value.trimmed().toDouble(&ok);
    switch (Row) {
    case gPaper: {
        for (const Paper &p : Papers) {
            if (Value.trimmed() != QString::fromUtf16(p.name))
                continue;
            const bool across = landscape(page) && !p.roll;
            edited.width = across ? p.height : p.width;
            edited.height = across ? p.width : p.height;
            edited.endless = p.roll;
        }
        break;
    }
    case gOrientation:
        if ((Value.trimmed() == QLatin1String("landscape")) != landscape(page))
            std::swap(edited.width, edited.height);
        break;
    case gWidth: edited.width = ok ? number : page.width; break;
    case gHeight: edited.height = ok ? number : page.height; break;
    case gMarginLeft: edited.marginLeft = ok ? number : page.marginLeft; break;
    case gMarginTop: edited.marginTop = ok ? number : page.marginTop; break;
    case gMarginRight: edited.marginRight = ok ? number : page.marginRight; break;
    case gMarginBottom: edited.marginBottom = ok ? number : page.marginBottom; break;
    case gEndless: edited.endless = Value.trimmed() == QLatin1String("1"); break;
    default: break;
    }
    // A paper must keep room inside its margins, as a stored format must,
    // and every band must still fit on a page.
    QString reason;
    if (edited.marginLeft < 0 || edited.marginTop < 0 || edited.marginRight < 0 || edited.marginBottom < 0)
        reason = QStringLiteral("边距不能小于0");
    else if (edited.width <= edited.marginLeft + edited.marginRight)
        reason = QStringLiteral("左右边距共%1毫米，纸宽只有%2毫米")
                     .arg(QString::number(edited.marginLeft + edited.marginRight), QString::number(edited.width));
    else if (edited.height <= edited.marginTop + edited.marginBottom)
        reason = QStringLiteral("上下边距共%1毫米，纸高只有%2毫米")
                     .arg(QString::number(edited.marginTop + edited.marginBottom), QString::number(edited.height));
    else
        reason = BandThatDoesNotFit(edited);
    if (reason.isEmpty())
        page = edited;
    else
        ShowWarning(reason);
}

} // namespace quendix
