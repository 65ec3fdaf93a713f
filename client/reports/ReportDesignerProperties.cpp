// The designer's property grid: the selected object's, band's or, with
// nothing selected, the page's properties.
#include "client/reports/ReportDesigner.h"

#include "client/reports/ReportEngine.h"
#include "client/widgets/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPageSize>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace quendix {

namespace {

// Row numbers of the grid for an object. Their order must match ObjectProperties and the values in
// fillProperties, which are indexed by them. Table and picture rows both start at pObjectRows, so
// row 21 is DataSet for a table and PictureField for a picture; code that reads such a row must
// look at the object's type first.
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
    pTableRows,
    // A picture's own.
    pPictureField = pObjectRows,
    pPictureRows
};
// Indexed by PropertyRow, up to the table's last row. A picture's own row would find "DataSet"
// here, so fillProperties names that row itself.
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

// A yes typed in the grid, in the words a user may type it in.
bool isYes(const QString &Value)
{
    const QString v = Value.trimmed().toLower();
    // Any other text, an empty one included, means no.
    return v == u"1" || v == u"true" || v == u"yes" || v == u"y" || v == u"是" || v == u"真" || v == u"on";
}

bool isFlagRow(int Row)
{
    // Just the yes-or-no rows that every object has. The table's own two are tested in
    // fillProperties together with the type, as their numbers mean something only for a table.
    switch (Row) {
    case pHideZeros:
    case pBold:
    case pItalic:
    case pUnderline:
    case pWordWrap: return true;
    default: return false;
    }
}

QString frameText(const ReportFrame &f)
{
    // The order is left, top, right, bottom, the same in which propertyEdited reads it back: a
    // frame with only its left and bottom sides is "1001".
    return QString(f.left ? u'1' : u'0') + (f.top ? u'1' : u'0') + (f.right ? u'1' : u'0') + (f.bottom ? u'1' : u'0');
}

QString vAlignText(Qt::Alignment a)
{
    // Without a bottom or top flag the text is "center", which matches propertyEdited, where an
    // unknown word also centres.
    return a & Qt::AlignBottom ? QStringLiteral("bottom")
        : a & Qt::AlignTop     ? QStringLiteral("top")
                               : QStringLiteral("center");
}

QString alignText(Qt::Alignment a)
{
    // Left is the answer when neither right nor centre is set, as it is for an unknown word in
    // propertyEdited.
    return a & Qt::AlignRight  ? QStringLiteral("right")
        : a & Qt::AlignHCenter ? QStringLiteral("center")
                               : QStringLiteral("left");
}

} // namespace

// Rebuilds the whole grid from the current selection: an object goes before its band, and the page
// is shown when neither is selected. The texts are set first and the editors laid over them
// afterwards, because the editors read their starting value from the row's text.
void ReportDesigner::fillProperties()
{
    // While this is set propertyEdited returns at once, so the texts written here are not taken
    // for the user's edits.
    m_filling = true;
    // The grid's own editor leaves while it still belongs to the grid.
    if (QWidget *focus = QApplication::focusWidget();
        focus && focus != m_properties && m_properties->isAncestorOf(focus))
        m_properties->setFocus();
    // The old editors go before the rows are filled again, since the same row may need another
    // editor, or none, for the new selection.
    for (int r = 0; r < m_properties->rowCount(); ++r)
        m_properties->removeCellWidget(r, 1);
    m_properties->clearContents();
    const ReportObject *obj = m_canvas->SelectedObjectPtr();
    const ReportBand *band = m_canvas->SelectedBandPtr();
    const auto set = [&](int row, const QString &name, const QString &value, bool editable = true) {
        auto *n = new QTableWidgetItem(name);
        // Enabled but neither selectable nor editable: property names are fixed.
        n->setFlags(Qt::ItemIsEnabled);
        m_properties->setItem(row, 0, n);
        auto *v = new QTableWidgetItem(value);
        if (!editable)
            v->setFlags(Qt::ItemIsEnabled);
        m_properties->setItem(row, 1, v);
    };
    if (obj) {
        const bool table = obj->type == ReportObject::Type::CrossView;
        const bool picture = obj->type == ReportObject::Type::Picture;
        // The row count picks how much of the lists below is used: 25 rows for a table, 22 for a
        // picture and 21 for other objects.
        m_properties->setRowCount(table ? pTableRows : picture ? pPictureRows : pObjectRows);
        // In the order of PropertyRow. The table's values at the end are built for every object,
        // but shown for tables alone.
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
        for (int r = 0; r < m_properties->rowCount(); ++r) {
            // This row has the same number as the table's DataSet, so the picture's name and value
            // are set here and not taken from the lists.
            if (picture && r == pPictureField)
                set(r, QStringLiteral("PictureField"), obj->pictureField);
            else
                set(r, QString::fromUtf16(ObjectProperties[r]), values[r]);
            // Comes after set, because flagEditor reads the text of the item that set has just put
            // in the row.
            if (isFlagRow(r) || (table && (r == pShowTitle || r == pSuppressNullRecords)))
                flagEditor(r, QString::fromUtf16(ObjectProperties[r]) + QStringLiteral("Check"));
        }
        // A fill may be empty, meaning none, so it gets the extra button; a frame's colour may
        // not.
        colourEditor(pFill, QStringLiteral("FillColorButton"), true);
        colourEditor(pFrameColor, QStringLiteral("FrameColorButton"), false);
        fontEditor();
        if (picture) {
            // The picture's field, chosen from the report's datasets.
            auto *fields = new QComboBox;
            fields->setObjectName(QStringLiteral("PictureFieldBox"));
            // The empty data stands for no field: choosing this entry clears pictureField, and the
            // picture is the one from its file.
            fields->addItem(QStringLiteral("（图片文件）"), QString());
            for (const DesignerDataSet &d : m_dataSets)
                for (const QString &f : d.fields)
                    fields->addItem(d.name + u'.' + f,
                                    u'[' + d.name + QStringLiteral(".\"") + f + QStringLiteral("\"]"));
            fields->setCurrentIndex(std::max(0, fields->findData(obj->pictureField)));
            // activated is sent for the user's choice, not for setCurrentIndex above, so building
            // the box writes nothing into the row.
            connect(fields, &QComboBox::activated, this, [this, fields](int i) {
                m_properties->item(pPictureField, 1)->setText(fields->itemData(i).toString());
            });
            m_properties->setCellWidget(pPictureField, 1, fields);
        }
        // The format chooser: a choice writes its format into the row.
        auto *formats = new QComboBox;
        formats->setObjectName(QStringLiteral("DisplayFormatBox"));
        // The present format comes first and carries no data, which is why index 0 is read by its
        // text in the handler below. The other entries show a kind and a sample, and keep the real
        // format as their data.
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
        // A band's rows have no enum: propertyEdited knows the height as row 1 and the dataset as
        // row 2, so their order here must stay the same.
        m_properties->setRowCount(3);
        set(0, QStringLiteral("Type"), BandCaption(band->type), false);
        set(1, QStringLiteral("Height"), QString::number(band->height));
        set(2, QStringLiteral("DataSet"), band->dataSet, band->type == BandType::MasterData);
    } else {
        fillPageProperties();
    }
    // Cleared last, after the editors are built; from here on a changed text counts as an edit
    // again.
    m_filling = false;
}

// Booleans are ticked, not typed: the box writes "1" or "0" into the row.
void ReportDesigner::flagEditor(int Row, const QString &Name)
{
    auto *box = new QCheckBox;
    box->setObjectName(Name);
    // Set before the signal is connected, so showing the present state does not write into the
    // row.
    box->setChecked(isYes(m_properties->item(Row, 1)->text()));
    // The box does not touch the object itself. The row's text stays the one value that
    // propertyEdited reads, whether it was ticked or typed.
    connect(box, &QCheckBox::toggled, this, [this, Row](bool On) { m_properties->item(Row, 1)->setText(flag(On)); });
    m_properties->setCellWidget(Row, 1, box);
}

// A colour is chosen in the colour chooser; a fill may also be none.
void ReportDesigner::colourEditor(int Row, const QString &Name, bool MayBeNone)
{
    // Lays a button with the colour's name over the row, and beside it, if allowed, one that
    // clears it. Both write their result into the row's text, like the other editors.
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const QString now = m_properties->item(Row, 1)->text();
    auto *button = new QPushButton(now.isEmpty() ? QStringLiteral("无") : now, cell);
    button->setObjectName(Name);
    // Only a readable colour name goes into the style sheet; other text is shown on the button
    // without the colour strip.
    if (QColor::isValidColorName(now))
        button->setStyleSheet(QStringLiteral("text-align: left; border-left: 12px solid %1;").arg(now));
    layout->addWidget(button, 1);
    connect(button, &QPushButton::clicked, this, [this, Row, now] {
        // open() returns at once, so the dialog must outlive this handler: it lives on the heap
        // and deletes itself when closed. It starts from white if the row holds no valid colour.
        auto *dialog =
            new QColorDialog(QColor::isValidColorName(now) ? QColor::fromString(now) : QColor(Qt::white), this);
        dialog->setObjectName(QStringLiteral("ColorChooser"));
        dialog->setOption(QColorDialog::DontUseNativeDialog);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Sent only when the user accepts, so cancelling leaves the row as it was. name() gives
        // the form #rrggbb, so a transparency is not kept.
        connect(dialog, &QColorDialog::colorSelected, this,
                [this, Row](const QColor &Chosen) { m_properties->item(Row, 1)->setText(Chosen.name()); });
        dialog->open();
    });
    if (MayBeNone) {
        auto *none = new QToolButton(cell);
        none->setObjectName(Name + QStringLiteral("None"));
        none->setText(QStringLiteral("无"));
        // An empty text is what propertyEdited turns into an invalid colour, which stands for no
        // fill.
        connect(none, &QToolButton::clicked, this, [this, Row] { m_properties->item(Row, 1)->setText(QString()); });
        layout->addWidget(none);
    }
    m_properties->setCellWidget(Row, 1, cell);
}

// The font chooser sets the family, size and style in one step.
void ReportDesigner::fontEditor()
{
    const ReportObject *obj = m_canvas->SelectedObjectPtr();
    if (!obj)
        return;
    auto *button = new QPushButton(obj->font.family);
    button->setObjectName(QStringLiteral("FontButton"));
    connect(button, &QPushButton::clicked, this, [this] {
        // The object is looked up again at the click rather than captured when the button was
        // made, since the selection may have changed and the old pointer may no longer hold.
        const ReportObject *now = m_canvas->SelectedObjectPtr();
        if (!now)
            return;
        QFont start(now->font.family);
        start.setPointSizeF(now->font.size);
        start.setBold(now->font.bold);
        start.setItalic(now->font.italic);
        start.setUnderline(now->font.underline);
        auto *dialog = new QFontDialog(start, this);
        dialog->setObjectName(QStringLiteral("FontChooser"));
        dialog->setOption(QFontDialog::DontUseNativeDialog);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFontDialog::fontSelected, this, [this](const QFont &Chosen) {
            // Looked up once more, because the dialog does not block and the designer's objects
            // can change before a font is accepted.
            ReportObject *target = m_canvas->SelectedObjectPtr();
            if (!target)
                return;
            target->font.family = Chosen.family();
            // A font whose size was given in pixels reports -1 points; the object then keeps its
            // former size.
            if (Chosen.pointSizeF() > 0)
                target->font.size = Chosen.pointSizeF();
            target->font.bold = Chosen.bold();
            target->font.italic = Chosen.italic();
            target->font.underline = Chosen.underline();
            m_canvas->Relayout();
            // Five values change together, so they are written straight to the object and
            // committed as one step, not row by row through propertyEdited.
            commit(QStringLiteral("字体"));
            // The sender is the dialog, which belongs to the designer and not to the grid, so the
            // grid can be rebuilt right here without waiting for the event loop.
            fillProperties();
        });
        dialog->open();
    });
    m_properties->setCellWidget(pFont, 1, button);
}

// Carries one row's text into the selected object, band or page, choosing in the same order as
// fillProperties. Then it lays out the canvas, commits, and has the grid filled again, so a
// corrected or refused value is replaced by the one really stored.
void ReportDesigner::propertyEdited(int Row, int Column)
{
    if (m_filling || Column != 1)
        return;
    const QString value = m_properties->item(Row, 1)->text();
    bool ok = true;
    // Text that is not a number gives the fallback. The callers pass the present value, so a
    // typing mistake changes nothing.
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
            // The lowest top allowed leaves the object whole inside the band: 5 high in a band of
            // 20, a typed 18 becomes 15. For an object as high as the band or higher only 0 is
            // left.
            obj->top = std::clamp(number(obj->top), 0.0, std::max(0.0, bandHeight - std::min(obj->height, bandHeight)));
            break;
        }
        case pWidth: obj->width = std::max(1.0, number(obj->width)); break;
        case pHeight: obj->height = std::max(1.0, number(obj->height)); break;
        case pText: obj->text = value; break;
        case pFormat: obj->displayFormat = value; break;
        case pHideZeros: obj->hideZeros = isYes(value); break;
        case pFont: obj->font.family = value.trimmed(); break;
        case pFontSize: obj->font.size = std::max(1.0, number(obj->font.size)); break;
        case pBold: obj->font.bold = isYes(value); break;
        case pAlign: {
            // Both directions share one set of flags, so the vertical part is kept while this row
            // replaces the horizontal one; pVAlign does the reverse.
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
            // Only quarter turns are taken, and they are brought into 0 to 270: -90 becomes 270
            // and 450 becomes 90. The second addition is needed because % keeps the sign of a
            // negative number. Other input leaves the rotation alone.
            if (ok && r % 90 == 0)
                obj->rotation = ((r % 360) + 360) % 360;
            break;
        }
        case pFrame: {
            const QString f = value.trimmed();
            // A position past the end of the text counts as off, so "11" sets left and top and
            // clears right and bottom.
            const auto on = [&f](qsizetype i) { return i < f.size() && f[i] == u'1'; };
            obj->frame.left = on(0);
            obj->frame.top = on(1);
            obj->frame.right = on(2);
            obj->frame.bottom = on(3);
            break;
        }
        // An empty text gives an invalid colour, meaning no fill. A name that cannot be read gives
        // the same.
        case pFill: obj->fill = value.trimmed().isEmpty() ? QColor() : QColor::fromString(value.trimmed()); break;
        case pItalic: obj->font.italic = isYes(value); break;
        case pUnderline: obj->font.underline = isYes(value); break;
        case pWordWrap: obj->wordWrap = isYes(value); break;
        case pVAlign: {
            const QString a = value.trimmed().toLower();
            obj->align = (obj->align & Qt::AlignHorizontal_Mask)
                | (a == QLatin1String("top")          ? Qt::AlignTop
                       : a == QLatin1String("bottom") ? Qt::AlignBottom
                                                      : Qt::AlignVCenter);
            break;
        }
        // A lower limit above zero keeps the frame's width from becoming zero or negative.
        case pFrameWidth: obj->frame.width = std::max(0.05, number(obj->frame.width)); break;
        case pFrameColor: {
            const QColor c = QColor::fromString(value.trimmed());
            // Unlike a fill, a frame has no state without a colour, so an empty or unreadable text
            // keeps the present one.
            if (c.isValid())
                obj->frame.color = c;
            break;
        }
        default:
            // The rows from pObjectRows on mean different things by type. Without this test first,
            // a picture's field would be stored as a table's dataset.
            if (obj->type == ReportObject::Type::Picture) {
                if (Row == pPictureField)
                    obj->pictureField = value.trimmed();
                break;
            }
            switch (Row) {
            case pDataSet: obj->cross.dataSet = value.trimmed(); break;
            case pShowTitle: obj->cross.showTitle = isYes(value); break;
            case pSuppressNullRecords: obj->cross.suppressNullRecords = isYes(value); break;
            case pRecordCount:
                // Whole records only, and at least one: 3.7 becomes 3, and 0 becomes 1.
                obj->cross.recordCount = std::max(1, static_cast<int>(number(obj->cross.recordCount)));
                break;
            default: break;
            }
            break;
        }
    } else if (ReportBand *band = m_canvas->SelectedBandPtr()) {
        if (Row == 1) {
            // A band higher than an empty page would never print whole.
            const double before = band->height;
            // The new height is put in before the test, because BandThatDoesNotFit judges the page
            // as it stands. If it names a reason, the former height is put back and the reason
            // shown.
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
    // Filling removes the row's editor, and that editor's own signal may have led here. Queued,
    // the fill runs after the signal has returned, so no widget is removed in the middle of its
    // handler.
    QMetaObject::invokeMethod(this, &ReportDesigner::fillProperties, Qt::QueuedConnection);
}

namespace {

// Rows of the page's grid, in the order of the names and values in fillPageProperties; pageEdited
// reads them back by the same numbers.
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
// A roll's height is just the page height set on choosing it; paperName does not compare it.
const Paper Papers[] = {
    {u"A3", 297, 420, false},     {u"A4", 210, 297, false},         {u"A5", 148, 210, false},
    {u"B5", 176, 250, false},     {u"Letter", 215.9, 279.4, false}, {u"卷纸80mm", 80, 297, true},
    {u"卷纸58mm", 58, 297, true},
};
const QString CustomPaper = QStringLiteral("自定义");

QString paperName(const ReportPage &Page)
{
    // The shorter side is taken as the width, so a landscape page of 297 by 210 is still
    // recognised as A4.
    const double w = std::min(Page.width, Page.height), h = std::max(Page.width, Page.height);
    for (const Paper &p : Papers) {
        // Half a millimetre of difference is allowed, and for a roll only the width counts. The
        // endless flag must agree too: an A4 page marked endless shows as custom.
        if (p.roll == Page.endless && std::abs(p.width - w) < 0.5 && (p.roll || std::abs(p.height - h) < 0.5))
            return QString::fromUtf16(p.name);
    }
    return CustomPaper;
}

bool landscape(const ReportPage &Page)
{
    // A square page counts as portrait.
    return Page.width > Page.height;
}

} // namespace

// Called by fillProperties while m_filling is set, which is what keeps the texts written here from
// being taken as edits of the page.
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
        // findText gives -1 for a text that is not in the list; the first entry is then shown,
        // where -1 would leave the box blank.
        box->setCurrentIndex(std::max(0, box->findText(m_properties->item(Row, 1)->text())));
        connect(box, &QComboBox::activated, this,
                [this, box, Row] { m_properties->item(Row, 1)->setText(box->currentText()); });
        m_properties->setCellWidget(Row, 1, box);
    };
    // The editors come after the loop above, because they read the items it puts into the rows.
    flagEditor(gEndless, QStringLiteral("EndlessCheck"));
    QStringList papers;
    for (const Paper &p : Papers)
        papers << QString::fromUtf16(p.name);
    // The entry for pages that match no paper. Choosing it changes no measure, as pageEdited finds
    // no paper of that name.
    papers << CustomPaper;
    chooser(gPaper, QStringLiteral("PaperSizeBox"), papers);
    chooser(gOrientation, QStringLiteral("OrientationBox"), {QStringLiteral("portrait"), QStringLiteral("landscape")});
}

void ReportDesigner::pageEdited(int Row, const QString &Value)
{
    ReportPage &page = m_format.pages[static_cast<size_t>(m_canvas->Page())];
    // The edit is made on a copy and checked there as a whole; the page takes it over only at the
    // end, so a refused edit leaves no half-changed page.
    ReportPage edited = page;
    bool ok = true;
    // Parsed for every row, but ok and number matter only for the sizes and margins, where an
    // unreadable text keeps the present value.
    const double number = Value.trimmed().toDouble(&ok);
    switch (Row) {
    case gPaper: {
        for (const Paper &p : Papers) {
            if (Value.trimmed() != QString::fromUtf16(p.name))
                continue;
            // A new sheet keeps the page's direction: on a landscape page A3 becomes 420 wide and
            // 297 high. A roll is always put upright.
            const bool across = landscape(page) && !p.roll;
            edited.width = across ? p.height : p.width;
            edited.height = across ? p.width : p.height;
            // Choosing a sheet after a roll also ends the endless page, which paperName needs to
            // recognise the sheet.
            edited.endless = p.roll;
        }
        break;
    }
    case gOrientation:
        // The sides are swapped only if the direction really changes, so choosing the present one
        // again does not turn the page. Any word but "landscape" means portrait.
        if ((Value.trimmed() == QLatin1String("landscape")) != landscape(page))
            std::swap(edited.width, edited.height);
        break;
    case gWidth: edited.width = ok ? number : page.width; break;
    case gHeight: edited.height = ok ? number : page.height; break;
    case gMarginLeft: edited.marginLeft = ok ? number : page.marginLeft; break;
    case gMarginTop: edited.marginTop = ok ? number : page.marginTop; break;
    case gMarginRight: edited.marginRight = ok ? number : page.marginRight; break;
    case gMarginBottom: edited.marginBottom = ok ? number : page.marginBottom; break;
    case gEndless: edited.endless = isYes(Value); break;
    default: break;
    }
    // A paper must keep room inside its margins, as a stored format must,
    // and every band must still fit on a page.
    QString reason;
    // The first failing test gives the warning. Negative margins are refused first, since in the
    // sums below one could hide the other side's excess. Margins that use up the paper exactly are
    // refused too: 40 and 40 on a width of 80 leave nothing to print on.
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
    // An empty reason means that every test passed. Otherwise the page stays as it was, and the
    // fill queued by propertyEdited shows the old value again.
    if (reason.isEmpty())
        page = edited;
    else
        ShowWarning(reason);
}

} // namespace quendix
