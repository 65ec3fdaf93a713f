/*
 * Checks size tables, which turn goods lines with one size per line into rows per style and colour
 * with the sizes as columns. Both report tests first load the size codes into the database and
 * build sixteen sample lines, then let the engine prepare pages and compare their text with totals
 * worked out from that data. One test runs the shipped formats, one drives the print preview,
 * designer and table editor through nested window handlers and reads the resulting PDF back, and
 * the last checks only the geometry of the designer's title cells. The sizes have to be stored
 * before LoadSizeLayers is called, because it reads the layers from there.
 */
#include "client/reports/tests/ReportWindowsFixture.h"

using namespace quendix;
using namespace quendix::test;

namespace {

// The company's sizes S, M, L and XL, in that order.
void useSizes()
{
    EXECSQL(QStringLiteral("DELETE FROM CM_C_ITEM"));
    EXECSQL(QStringLiteral("DELETE FROM CM_C_ORDER"));
    // Old size rows go first, so the layer read back below holds just the four inserted codes.
    EXECSQL(QStringLiteral("DELETE FROM VQ_SET WHERE TYPE=2"));
    EXECSQL(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, IS_USED, DataIndex) VALUES"
                           " ('S',2,1,1),('M',2,1,2),('L',2,1,3),('XL',2,1,4)"));
    // A layer is one string: its name, an equals sign, then the codes separated by semicolons in
    // DataIndex order. ASSERT_EQ returns from this helper on a mismatch, not from the calling
    // test.
    ASSERT_EQ(LoadSizeLayers(), QStringList{QStringLiteral("第0层=S;M;L;XL")});
}

// Two styles x two colours x four sizes; size n has n pieces at 10.
void fillSizeLines(ClientDataSet &Lines)
{
    // The fields have to be defined before CreateDataSet, which builds the data set from these
    // definitions.
    Lines.AddFieldDef(FieldDef{QStringLiteral("ID"), FieldType::ftString, 50});
    Lines.AddFieldDef(FieldDef{QStringLiteral("QUANTITY"), FieldType::ftCurrency});
    Lines.AddFieldDef(FieldDef{QStringLiteral("AMOUNT"), FieldType::ftCurrency});
    Lines.CreateDataSet();
    const QStringList sizes = {QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L"), QStringLiteral("XL")};
    for (const char *style : {"K1", "K2"})
        for (const char *colour : {"01", "02"})
            for (int n = 1; n <= 4; ++n) {
                Lines.Append();
                // Style, colour and size share one field, as in K1/01/S. The tables get their
                // style, colour and size columns by splitting this value.
                Lines.FieldByName(u"ID").SetAsString(
                    QStringLiteral("%1/%2/%3").arg(QLatin1String(style), QLatin1String(colour), sizes[n - 1]));
                // Per style and colour the quantities add up to 1+2+3+4 = 10 and the amounts to
                // 10+20+30+40 = 100. The expected rows in the tests rest on these sums, so
                // changing a number here changes them too.
                Lines.FieldByName(u"QUANTITY").SetAsCurrency(Decimal::fromInt(n));
                Lines.FieldByName(u"AMOUNT").SetAsCurrency(Decimal::fromInt(10 * n));
                Lines.Post();
            }
}

} // namespace

// Each goods document's shipped size grid: a line per style and colour with
// the sizes as columns, a total per style and the grand total.
TEST_F(ReportWindows, TheShippedSizeGridsSpreadTheSizes)
{
    useSizes();
    Document doc;
    ClientDataSet lines;
    fillSizeLines(lines);
    // The ids of the shipped formats under test. The same document header and lines are bound to
    // each one, so a single set of expected rows serves them all.
    for (int id : {89, 92, 96, 97, 98, 99, 105, 120, 121, 122, 123}) {
        SCOPED_TRACE(id);
        QByteArray data;
        ASSERT_TRUE(ReadPrintData(id, true, QStringLiteral("颜色尺码"), data));
        ReportEngine engine(ReportFormat::load(data),
                            {{QStringLiteral("BSORDER"), &doc.header}, {QStringLiteral("BSITEM"), &lines}});
        // The layer source is set before Prepare, which needs the size codes to lay out the
        // columns.
        engine.SetSizeLayerSource(LoadSizeLayers);
        const PreparedReport r = engine.Prepare();
        // Four rows and their totals fit on one page, so the checks below need to look only at the
        // first.
        ASSERT_EQ(r.pages.size(), 1u);
        QStringList rows;
        for (const auto &row : TextRowsOf(r.pages[0])) {
            QStringList cells;
            // Items with empty text are dropped, so a row's string holds just its visible texts
            // joined by single spaces, and the expected strings show no gap for a blank cell.
            for (const PreparedItem *i : row)
                if (!i->text.isEmpty())
                    cells << i->text;
            rows << cells.join(u' ');
        }
        // The column titles, the sizes under theirs.
        const int header = static_cast<int>(rows.indexOf(QStringLiteral("款号 颜色 尺码 数量 金额")));
        // indexOf gives -1 when the titles are not found; stopping here keeps the offsets below
        // from pointing at unrelated rows.
        ASSERT_GE(header, 0) << qPrintable(rows.join(u'\n'));
        EXPECT_EQ(rows.value(header + 1), QStringLiteral("S M L XL"));
        // A subtotal adds the style's two colours: size S gives 1+1 = 2, the pieces 10+10 = 20 and
        // the amount 200.00. The grand total adds both styles, hence 4 for S, 40 pieces and
        // 400.00.
        const QStringList expected = {
            QStringLiteral("K1 01 1 2 3 4 10 100.00"), QStringLiteral("K1 02 1 2 3 4 10 100.00"),
            QStringLiteral("小计 2 4 6 8 20 200.00"),  QStringLiteral("K2 01 1 2 3 4 10 100.00"),
            QStringLiteral("K2 02 1 2 3 4 10 100.00"), QStringLiteral("小计 2 4 6 8 20 200.00"),
            QStringLiteral("合计 4 8 12 16 40 400.00")};
        // The table starts two rows below the titles, after the row of sizes. Only these seven
        // rows are compared, so a format may print its own footer after them.
        EXPECT_EQ(rows.mid(header + 2, expected.size()), expected) << qPrintable(rows.join(u'\n'));
        EXPECT_TRUE(rows.value(1).startsWith(QStringLiteral("单据编号：JH202612160001")))
            << qPrintable(rows.join(u'\n'));

        // Two rows a page: each page's total row says what it is.
        ReportFormat short_ = ReportFormat::load(data);
        // The limit is changed in a separately loaded copy, so the format the first engine used
        // keeps its own value. Four rows at two a page leave rows for a second page.
        for (ReportBand &b : short_.pages[0].bands)
            for (ReportObject &o : b.objects)
                if (o.type == ReportObject::Type::CrossView)
                    o.cross.recordCount = 2;
        ReportEngine paged(short_, {{QStringLiteral("BSORDER"), &doc.header}, {QStringLiteral("BSITEM"), &lines}});
        paged.SetSizeLayerSource(LoadSizeLayers);
        const PreparedReport pages = paged.Prepare();
        ASSERT_FALSE(pages.pages.empty());
        QString firstColumn;
        // The texts are collected from top to bottom, so the check below demands that the page
        // total comes before a grand total, whose caption has the same ending.
        for (const auto &row : TextRowsOf(pages.pages[0]))
            if (!row.empty() && row.front()->text.endsWith(QStringLiteral("合计")))
                firstColumn += row.front()->text + u' ';
        EXPECT_TRUE(firstColumn.startsWith(QStringLiteral("本页合计"))) << qPrintable(firstColumn);
    }
    // The standard format stays the one printed when none is chosen.
    EXPECT_EQ(GETVALUE(QStringLiteral("master.QUENDIX_PRINT"), QStringLiteral("Print_Name"),
                       QStringLiteral("Print_Type;Print_Id"), {Variant(1), Variant(96)}, true)
                  .toString(),
              QStringLiteral("标准格式"));
}

// From an empty page, the user places a text, a field, a line, a picture
// and a size table over the lines, sets up the table in its editor, saves,
// and prints: the sizes are the table's columns and its totals add up.
TEST_F(ReportWindows, ADesignedSizeTablePrintsTheSizesAsColumns)
{
    // The finished PDF is read back with this external tool, so without it the test is skipped
    // before it changes the database.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    useSizes();
    Document doc;
    ClientDataSet lines;
    fillSizeLines(lines);
    const std::vector<ReportDataSet> sets = {{QStringLiteral("BSORDER"), &doc.header},
                                             {QStringLiteral("BSITEM"), &lines}};
    // Stored with no data, so the designer starts from an empty page; the id and name are used
    // again to print and to load the saved result.
    addUserFormat(9007, QStringLiteral("尺码表"), QByteArray());
    RememberPrintFormat(9007, QStringLiteral("尺码表"), false);

    // Holds both the picture and the PDF, and is removed when this object goes out of scope, so
    // the PDF has to be read before the test ends.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString picture = out.filePath(QStringLiteral("logo.png"));
    QImage logo(8, 8, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(picture));
    const QString pdf = out.filePath(QStringLiteral("sizes.pdf"));
    QStringList placed;
    size_t pictureBytes = 0;
    QStringList looks;
    // Handlers are registered before the action that opens their window, from the outside in:
    // preview, designer, table editor. Nothing in them runs until PrintWithFormat below, and they
    // write to placed, pictureBytes and looks, which are checked after it returns.
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        whenShown(QStringLiteral("ReportDesigner"), [&](QWidget *d) {
            auto *designer = static_cast<ReportDesigner *>(d);
            ReportDesignCanvas *canvas = designer->Canvas();
            auto *grid = d->findChild<QTableWidget *>(QStringLiteral("PropertyGrid"));
            auto *tree = d->findChild<QTreeWidget *>(QStringLiteral("DataTree"));
            const auto trigger = [d](const char *name) { d->findChild<QAction *>(QLatin1String(name))->trigger(); };
            // Clicks just inside the band's top left corner, to go back from the object placed
            // last to the band before the next one is added.
            const auto clickBand = [canvas] {
                QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->BandRect(0).topLeft() + QPoint(5, 5));
            };
            for (QAction *a : d->findChild<QToolButton *>(QStringLiteral("AddBandCmd"))->menu()->actions())
                if (a->text() == QStringLiteral("报表标题"))
                    a->trigger();
            // The property grid shows the current selection, so the same row means different
            // things: row 1 is the height for a band but the left edge for an object.
            grid->item(1, 1)->setText(QStringLiteral("80")); // the band's height
            trigger("AddTextCmd");
            grid->item(5, 1)->setText(QStringLiteral("尺码单"));
            clickBand();
            tree->setCurrentItem(tree->topLevelItem(0)->child(0)); // BSORDER's number
            trigger("AddFieldCmd");
            grid->item(1, 1)->setText(QStringLiteral("40")); // left
            clickBand();
            trigger("AddLineCmd");
            grid->item(2, 1)->setText(QStringLiteral("8")); // top
            clickBand();
            // Clears the field chosen for the number, since the picture comes from a file. The
            // path is supplied before the trigger because the command asks for it while it runs.
            tree->setCurrentItem(nullptr);
            m_prompts->answerText(picture);
            trigger("AddPictureCmd");
            grid->item(1, 1)->setText(QStringLiteral("150"));
            clickBand();
            trigger("AddVQCrossCmd");
            grid->item(2, 1)->setText(QStringLiteral("20"));
            // The names are kept in the order of placing. The table is the fifth object, which is
            // why index 4 stands for it from here on.
            for (const ReportObject &o : designer->Format().pages[0].bands[0].objects)
                placed << o.name;
            // The table's editor: style, colour, the quantity over the sizes
            // and as a sum, both in the grand total.
            whenShown(QStringLiteral("CrossEditorForm"), [&](QWidget *e) {
                auto *form = static_cast<TCrossEditorForm *>(e);
                form->ChooseDataSet(
                    form->findChild<QComboBox *>(QStringLiteral("DatasetCB"))->findText(QStringLiteral("BSITEM")));
                // ID appears twice because style and colour are two parts of the same value.
                // QUANTITY appears twice too: Number spreads it over the sizes, None prints the
                // row's sum.
                const std::pair<const char *, CrossColumn::Kind> columns[] = {{"ID", CrossColumn::Kind::Style},
                                                                              {"ID", CrossColumn::Kind::Colour},
                                                                              {"QUANTITY", CrossColumn::Kind::Number},
                                                                              {"QUANTITY", CrossColumn::Kind::None}};
                for (int i = 0; i < 4; ++i) {
                    // The new column is selected by its index before its kind is set, which relies
                    // on the editor starting without columns.
                    form->AddField(QLatin1String(columns[i].first));
                    form->SelectColumn(i);
                    form->SetKind(columns[i].second);
                    // Only the two quantity columns take part in the grand total.
                    if (i >= 2)
                        form->findChild<QCheckBox *>(QStringLiteral("CheckBox3"))->setChecked(true);
                }
                // The columns' own texts: titles and the grand total's caption.
                // Chinese comes in through the input method.
                const auto type = [e](const char *edit, const QString &text) {
                    auto *line = e->findChild<QLineEdit *>(QLatin1String(edit));
                    // With the old text selected, the committed string replaces it instead of
                    // being added to it.
                    line->selectAll();
                    QInputMethodEvent typed;
                    typed.setCommitString(text);
                    QApplication::sendEvent(line, &typed);
                };
                form->SelectColumn(0);
                type("TitleEdit", QStringLiteral("款式"));
                type("GrandTotalTextEdit", QStringLiteral("总计"));
                form->SelectColumn(3);
                type("TitleEdit", QStringLiteral("件数"));
                // Its grand total stands out: bold, larger, filled.
                auto *looks = e->findChild<QComboBox *>(QStringLiteral("LookBox"));
                // The column and then the grand total row are chosen first, so the look entered
                // next applies to that one cell and the ordinary cells keep theirs.
                looks->setCurrentIndex(looks->findText(QStringLiteral("总计行")));
                e->findChild<QCheckBox *>(QStringLiteral("LookBold"))->setChecked(true);
                for (const auto &[edit, text] : {std::pair{"LookSize", "12"}, std::pair{"LookFill", "#ffff00"}}) {
                    auto *line = e->findChild<QLineEdit *>(QLatin1String(edit));
                    line->selectAll();
                    QTest::keyClicks(line, QLatin1String(text));
                }
                form->findChild<QPushButton *>(QStringLiteral("OkB"))->click();
            });
            // Opens the table's editor, whose handler has just been registered. The drags below
            // need the columns set up there.
            QTest::mouseDClick(canvas, Qt::LeftButton, {}, canvas->ObjectRect(0, 4).center());
            // The table's picture: a grid line dragged sizes a column or a row
            // (3 pixels a millimetre).
            const auto drag = [canvas](QPoint From, QPoint By) {
                QTest::mousePress(canvas, Qt::LeftButton, {}, From);
                // The move is built by hand so that it reports the left button as held down, which
                // marks it as a drag.
                QMouseEvent move(QEvent::MouseMove, QPointF(From + By), canvas->mapToGlobal(QPointF(From + By)),
                                 Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(canvas, &move);
                QTest::mouseRelease(canvas, Qt::LeftButton, {}, From + By);
            };
            // Both drags are measured from this one rectangle; the first changes a column's width
            // and leaves the table's top left corner in place.
            const QRect table = canvas->ObjectRect(0, 4);
            // The edge lies 60 pixels in, at 20 mm. Moving it 15 pixels adds 5 mm, giving the
            // width of 25 checked after saving.
            drag(table.topLeft() + QPoint(60, 9), QPoint(15, 0)); // the style column's right edge
            // The data row's bottom, below the title's caption row and its
            // row of sizes (6 mm each).
            drag(table.topLeft() + QPoint(30, 54), QPoint(0, 6));
            trigger("SaveCmd");
            d->close();
        });
        // Opens the designer, so the work above happens during this click. The prepared pages are
        // read only afterwards, to see the saved design.
        w->findChild<QPushButton *>(QStringLiteral("BitBtn5"))->click();
        auto *view = static_cast<TFRM_PRINTVIEW *>(w);
        for (const PreparedPage &p : view->Prepared().pages)
            for (const PreparedItem &i : p.items) {
                if (i.kind == PreparedItem::Kind::Picture)
                    pictureBytes += static_cast<size_t>(i.picture.size());
                // Compares a grand total cell with a data cell of the same column. Each look is
                // noted as name, bold flag, font size and fill colour, the last left empty when
                // there is no fill.
                if (i.name == QStringLiteral("VQCrossView5_0.HJ3_3")
                    || i.name == QStringLiteral("VQCrossView5_0.Cell3"))
                    looks << i.name.section(u'.', 1) + u':' + QString::number(int(i.font.bold)) + u':'
                            + QString::number(i.font.size) + u':' + (i.fill.isValid() ? i.fill.name() : QString());
            }
        // The file name has to be ready before the print button is clicked, since printing to a
        // PDF asks for it.
        m_prompts->answerText(pdf);
        auto *target = w->findChild<QComboBox *>(QStringLiteral("ComboBox3"));
        target->setCurrentIndex(target->findText(QStringLiteral("PDF文件")));
        w->findChild<QPushButton *>(QStringLiteral("BTN_PRINT"))->click();
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(9007, sets, {});
    EXPECT_EQ(placed.join(u' '), QStringLiteral("Memo1_0 Memo2_0 Line3_0 Picture4_0 VQCrossView5_0"))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_GT(pictureBytes, 0u);
    // The data cell repeats for each printed row with the same look, so one entry per distinct
    // look remains.
    looks.removeDuplicates();
    EXPECT_EQ(looks, (QStringList{QStringLiteral("Cell3:0:9:"), QStringLiteral("HJ3_3:1:12:#ffff00")}));
    // Loads the format back from storage, so the sizes below prove what was saved and not just
    // what the designer held.
    const ReportFormat saved = ReportFormat::load(stored(9007, false, QStringLiteral("尺码表")));
    ASSERT_FALSE(saved.pages.empty());
    const CrossViewProps &grid = saved.pages[0].bands[0].objects[4].cross;
    ASSERT_EQ(grid.columns.size(), 4u);
    EXPECT_DOUBLE_EQ(grid.columns[0].width, 25);
    EXPECT_DOUBLE_EQ(grid.rowHeight, 8);
    EXPECT_DOUBLE_EQ(grid.headerHeight, 6);

    QProcess text;
    // The layout option keeps the cells of a table row on one text line, and the dash sends the
    // text to standard output.
    text.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Waits up to 30 seconds; the result is also false when the program could not be started.
    ASSERT_TRUE(text.waitForFinished(30000));
    QStringList rows;
    for (const QString &line : QString::fromUtf8(text.readAllStandardOutput()).split(u'\n'))
        if (!line.trimmed().isEmpty())
            rows << line.simplified();
    const QString all = rows.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("尺码单"))) << qPrintable(all);
    EXPECT_TRUE(all.contains(QStringLiteral("JH202612160001"))) << qPrintable(all);
    EXPECT_TRUE(all.contains(QStringLiteral("款式"))) << qPrintable(all);
    EXPECT_TRUE(all.contains(QStringLiteral("件数"))) << qPrintable(all);
    EXPECT_TRUE(all.contains(QStringLiteral("S M L XL"))) << qPrintable(all);
    // These match whole lines, so an extra cell in a row would fail, while the checks on the
    // joined text accept a match inside a longer line.
    for (const char *row : {"K1 01 1 2 3 4 10", "K1 02 1 2 3 4 10", "K2 01 1 2 3 4 10", "K2 02 1 2 3 4 10"})
        EXPECT_TRUE(rows.contains(QString::fromLatin1(row))) << row << "\n" << qPrintable(all);
    // The grand total: each size over the four rows, then all pieces.
    EXPECT_TRUE(all.contains(QStringLiteral("总计 4 8 12 16 40"))) << qPrintable(all);
}

// The designer splits the size column's title into the caption and a row
// per size layer, the layer's codes in cells of equal width.
TEST_F(ReportWindows, TheDesignerSplitsTheSizeTitleIntoTheLayers)
{
    useSizes();
    const auto view = [](const QStringList &OwnLayers) {
        CrossViewProps v;
        v.headerHeight = 12;
        const auto column = [](const QString &header, CrossColumn::Kind kind, double width) {
            CrossColumn c;
            c.header = header;
            c.kind = kind;
            c.width = width;
            return c;
        };
        v.columns = {column(QStringLiteral("款号"), CrossColumn::Kind::Style, 20),
                     column(QStringLiteral("尺码"), CrossColumn::Kind::Number, 40),
                     column(QStringLiteral("数量"), CrossColumn::Kind::None, 20)};
        // A column's own layers take the place of the company's; with an empty list the company's
        // are used.
        v.columns[1].dc = OwnLayers;
        return v;
    };
    struct Case {
        const char *what;
        QStringList own, company;
        const char *texts; // cells left to right, row by row of the size column
        int sizeRows;
    };
    // Built after useSizes, because LoadSizeLayers is called right here. In the second case the
    // upper layer has two codes and the lower three, so the upper one is filled up with a blank
    // cell, seen as the empty text between M and XL.
    const Case cases[] = {
        {"the company's layer", {}, LoadSizeLayers(), "款号|尺码|S|M|L|XL|数量", 1},
        {"the column's own two layers",
         {QStringLiteral("上=S;M"), QStringLiteral("下=XL;130;140")},
         LoadSizeLayers(),
         "款号|尺码|S|M||XL|130|140|数量",
         2},
        {"no layers", {}, {}, "款号|尺码|数量", 0},
    };
    // The columns are 20+40+20 = 80 mm wide, which makes 240 pixels, and the title height of 12 mm
    // makes 36.
    const QRect rect(0, 0, 240, 36); // 3 pixels a millimetre
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<DesignedTitleCell> cells = DesignedTableTitle(view(c.own), rect, c.company);
        QStringList texts;
        for (const DesignedTitleCell &cell : cells)
            texts << cell.text;
        EXPECT_EQ(texts.join(u'|'), QString::fromUtf8(c.texts));
        // The caption and each layer row are as high as the title (12 mm),
        // so two layers stay readable; the codes share the column's width.
        const DesignedTitleCell &caption = cells[1];
        EXPECT_EQ(caption.rect.height(), 36);
        // One caption row plus the layer rows: 72 pixels with one layer, 108 with two and 36 with
        // none.
        EXPECT_EQ(cells[0].rect.height(), 36 * (c.sizeRows + 1)) << "the other titles span the rows";
        EXPECT_EQ(caption.rect.width(), 120);
        if (c.sizeRows > 0) {
            // QRect's bottom is the last row of pixels inside it, so one more is where the next
            // cell starts without a gap.
            EXPECT_EQ(cells[2].rect.top(), caption.rect.bottom() + 1);
            // Taking off the three column titles leaves the size cells, and dividing those by the
            // layers gives the cells in a row. One layer gives 120/4 = 30 pixels; two give 120/6*2
            // = 40.
            EXPECT_EQ(cells[2].rect.width(), 120 / (static_cast<int>(cells.size()) - 3) * c.sizeRows);
        }
    }
}
