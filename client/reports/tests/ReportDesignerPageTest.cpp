#include "client/reports/tests/ReportWindowsFixture.h"

#include <QPageSetupDialog>
#include <QToolBar>

using namespace quendix;
using namespace quendix::test;

namespace {

// A band higher than an empty page leaves it is refused whichever way it
// would come about, with a message naming the band.
TEST_F(ReportWindows, TheDesignerRefusesABandThatCannotFitOnAPage)
{
    ReportFormat f;
    ReportPage p; // A4 upright, 10 mm margins
    ReportBand title;
    title.type = BandType::ReportTitle;
    title.name = QStringLiteral("Title");
    title.height = 125;
    ReportBand footer;
    footer.type = BandType::PageFooter;
    footer.name = QStringLiteral("PageFooter");
    footer.height = 8;
    p.bands = {title, footer};
    f.pages.push_back(p);
    ReportDesigner designer(f, {});
    designer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
    ReportDesignCanvas *canvas = designer.Canvas();
    const ReportPage &page = designer.Format().pages[0];
    const auto choose = [&](const char *box, const QString &text) {
        auto *b = designer.findChild<QComboBox *>(QLatin1String(box));
        ASSERT_NE(b, nullptr) << box;
        const int i = b->findText(text);
        ASSERT_GE(i, 0) << qPrintable(text);
        b->setCurrentIndex(i);
        Q_EMIT b->activated(i);
        QApplication::processEvents();
    };
    const auto pageGrid = [&] { QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(5, canvas->height() - 5)); };
    const QString tooHigh =
        QStringLiteral("区域“报表标题”（Title）高125毫米，一页纸除去边距、页眉和页脚只剩%1毫米，打印不下");

    // A5 upright leaves 182 mm: it fits. Across it leaves 120 mm.
    pageGrid();
    choose("PaperSizeBox", QStringLiteral("A5"));
    EXPECT_DOUBLE_EQ(page.height, 210);
    m_prompts->clear();
    choose("OrientationBox", QStringLiteral("landscape"));
    EXPECT_DOUBLE_EQ(page.height, 210) << "the page stays upright";
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{tooHigh.arg(120)});

    struct Case {
        const char *what;
        int band; // -1: the page
        const char *property, *value;
        QString message;
    };
    const Case cases[] = {
        {"a top margin", -1, "TopMargin", "100", tooHigh.arg(92)},
        {"the band's own height", 0, "Height", "200",
         QStringLiteral("区域“报表标题”（Title）高200毫米，一页纸除去边距、页眉和页脚只剩182毫米，打印不下")},
        {"the page footer's height", 1, "Height", "70", tooHigh.arg(120)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.band < 0)
            pageGrid();
        else
            canvas->Select(c.band, -1);
        m_prompts->clear();
        const QByteArray before = designer.Format().save();
        ASSERT_TRUE(setProperty(&designer, QLatin1String(c.property), QLatin1String(c.value)));
        EXPECT_EQ(designer.Format().save(), before);
        EXPECT_EQ(m_prompts->askedTexts(), QStringList{c.message});
    }
    // What fits is taken without a word.
    canvas->Select(0, -1);
    m_prompts->clear();
    ASSERT_TRUE(setProperty(&designer, QStringLiteral("Height"), QStringLiteral("182")));
    EXPECT_DOUBLE_EQ(page.bands[0].height, 182);
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
}

// A5 across with 10 mm margins: a title of 100 mm, a master band of 40 mm
// holding a text of 20 mm, a page footer of 8 mm; a text in the title and
// one far past the paper's right edge.
ReportFormat paperFormat()
{
    ReportFormat f;
    ReportPage p;
    p.width = 210;
    p.height = 148;
    const auto text = [](const QString &name, double left, double height) {
        ReportObject o;
        o.name = name;
        o.left = left;
        o.height = height;
        o.text = name;
        return o;
    };
    ReportBand title;
    title.type = BandType::ReportTitle;
    title.height = 100;
    title.objects = {text(QStringLiteral("Memo"), 0, 6), text(QStringLiteral("Far"), 230, 6)};
    ReportBand master;
    master.type = BandType::MasterData;
    master.height = 40;
    master.objects = {text(QStringLiteral("Tall"), 0, 20)};
    ReportBand footer;
    footer.type = BandType::PageFooter;
    footer.height = 8;
    p.bands = {title, master, footer};
    f.pages.push_back(p);
    return f;
}

// The canvas shows the paper's edge and its bottom margin where the bands
// as they print reach it; what lies past the edge can still be picked.
TEST_F(ReportWindows, TheCanvasShowsThePaper)
{
    ReportDesigner designer(paperFormat(), {});
    designer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
    ReportDesignCanvas *canvas = designer.Canvas();
    constexpr int mm = static_cast<int>(ReportDesignCanvas::Scale);
    EXPECT_EQ(canvas->PaperRightX(), 210 * mm);
    // 128 mm inside the margins: 28 mm into the master band.
    const int margin = canvas->BottomMarginY();
    EXPECT_EQ(margin, canvas->BandRect(1).top() + ReportDesignCanvas::StripHeight + 28 * mm);
    EXPECT_EQ(canvas->PaperBottomY(), margin + 10 * mm);
    const QImage shown = canvas->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(40 * mm + 1, margin)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(40 * mm + 1, margin - 3)), QColor(Qt::white));

    const QRect far = canvas->ObjectRect(0, 1);
    EXPECT_TRUE(canvas->rect().contains(far)) << far.x() << " " << canvas->width();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, far.center());
    EXPECT_EQ(canvas->SelectedObject(), 1);

    // A roll has no bottom.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(5, canvas->height() - 5));
    auto *box = designer.findChild<QComboBox *>(QStringLiteral("PaperSizeBox"));
    ASSERT_NE(box, nullptr);
    box->setCurrentIndex(box->findText(QStringLiteral("卷纸80mm")));
    Q_EMIT box->activated(box->currentIndex());
    QApplication::processEvents();
    EXPECT_EQ(canvas->BottomMarginY(), -1);
}

// The keys a designer's user reaches for, on the canvas: arrows move and
// (with Shift) size, Delete removes, Ctrl+C and Ctrl+V copy into another
// band, Ctrl+Z undoes and Ctrl+Y or Ctrl+Shift+Z redo, each keeping what
// was selected; the toolbar stays where it is as the undo steps change.
TEST_F(ReportWindows, TheCanvasTakesTheDesignersKeys)
{
    ReportDesigner designer(paperFormat(), {});
    designer.show();
    designer.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&designer));
    ReportDesignCanvas *canvas = designer.Canvas();
    const auto object = [&](int b, int o) -> const ReportObject & {
        return designer.Format().pages[0].bands[size_t(b)].objects[size_t(o)];
    };
    const auto objects = [&](int b) { return designer.Format().pages[0].bands[size_t(b)].objects.size(); };
    auto *toolbar = designer.findChild<QToolBar *>(QStringLiteral("DesignerToolBar"));
    ASSERT_NE(toolbar, nullptr);
    const auto buttonAt = [&](const char *name) {
        QApplication::processEvents(); // the toolbar lays itself out again
        return toolbar->widgetForAction(designer.findChild<QAction *>(QLatin1String(name)))->geometry();
    };
    const QRect alignBefore = buttonAt("AlignLeftCmd");

    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->ObjectRect(0, 0).center());
    ASSERT_EQ(canvas->SelectedObject(), 0);
    ASSERT_TRUE(canvas->hasFocus());
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Down);
    QTest::keyClick(canvas, Qt::Key_Down);
    QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(object(0, 0).left, 1);
    EXPECT_DOUBLE_EQ(object(0, 0).top, 2);
    EXPECT_DOUBLE_EQ(object(0, 0).width, 31);
    // Up at the band's top stays in the band.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(canvas, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(object(0, 0).top, 0);
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(object(0, 0).top, 1);
    EXPECT_EQ(canvas->Selection(), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(buttonAt("AlignLeftCmd"), alignBefore);

    QTest::keyClick(canvas, Qt::Key_Delete);
    EXPECT_EQ(objects(0), 1u);
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(objects(0), 2u);
    EXPECT_EQ(canvas->Selection(), (std::vector<std::pair<int, int>>{{0, 0}}));
    QTest::keyClick(canvas, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(objects(0), 1u);
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(objects(0), 1u);
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(objects(0), 2u);

    // Copied from the title into the master band.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->ObjectRect(0, 0).center());
    QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->BandRect(1).bottomRight() - QPoint(5, 5));
    ASSERT_EQ(canvas->SelectedBand(), 1);
    QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(objects(1), 2u);
    EXPECT_EQ(object(1, 1).text, QStringLiteral("Memo"));
    EXPECT_NE(object(1, 1).name, QStringLiteral("Memo"));
    EXPECT_EQ(canvas->Selection(), (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(buttonAt("AlignLeftCmd"), alignBefore);
}

// An object dragged into a band is kept whole inside it: one taller than
// the band makes the band grow.
TEST_F(ReportWindows, AnObjectDraggedIntoAShorterBandStaysInside)
{
    ReportDesigner designer(paperFormat(), {});
    designer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
    ReportDesignCanvas *canvas = designer.Canvas();
    const auto drag = [canvas](QPoint From, QPoint To) {
        QTest::mousePress(canvas, Qt::LeftButton, {}, From);
        QMouseEvent move(QEvent::MouseMove, QPointF(To), canvas->mapToGlobal(QPointF(To)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, To);
    };
    const ReportPage &page = designer.Format().pages[0];
    // The 20 mm text into the 8 mm page footer.
    const QRect tall = canvas->ObjectRect(1, 0);
    drag(tall.topLeft() + QPoint(3, 3),
         canvas->BandRect(2).topLeft() + QPoint(10, ReportDesignCanvas::StripHeight + 3));
    ASSERT_EQ(page.bands[2].objects.size(), 1u);
    EXPECT_DOUBLE_EQ(page.bands[2].height, 20);
    EXPECT_DOUBLE_EQ(page.bands[2].objects[0].top, 0);
    // A 6 mm text dropped at the bottom of the 40 mm master band.
    const QRect memo = canvas->ObjectRect(0, 0);
    drag(memo.topLeft() + QPoint(3, 3), canvas->BandRect(1).bottomLeft() + QPoint(10, -2));
    ASSERT_EQ(page.bands[1].objects.size(), 1u);
    EXPECT_LE(page.bands[1].objects[0].top + page.bands[1].objects[0].height, 40 + 1e-9);
}

// The preview's page set-up starts from the format's margins.
TEST_F(ReportWindows, ThePreviewsPageSetUpShowsTheFormatsMargins)
{
    Document doc;
    ReportFormat f = ReportFormat::load(smallFormat(0));
    ReportPage &p = f.pages[0];
    p.marginLeft = p.marginTop = p.marginRight = p.marginBottom = 15;
    addUserFormat(9021, QStringLiteral("边距"), f.save());
    RememberPrintFormat(9021, QStringLiteral("边距"), false);
    QMarginsF shown(-1, -1, -1, -1);
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        whenShown(QStringLiteral("PageSetupDialog"), [&](QWidget *d) {
            shown = static_cast<QPageSetupDialog *>(d)->printer()->pageLayout().margins(QPageLayout::Millimeter);
            static_cast<QDialog *>(d)->reject();
        });
        w->findChild<QPushButton *>(QStringLiteral("BTN_PAGESET"))->click();
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(9021, doc.sets(), {});
    EXPECT_NEAR(shown.left(), 15, 0.01);
    EXPECT_NEAR(shown.top(), 15, 0.01);
    EXPECT_NEAR(shown.right(), 15, 0.01);
    EXPECT_NEAR(shown.bottom(), 15, 0.01);
}

// Bands keep the order they print in: the page footer below the page
// header and the master bands, a master band's footer below its master.
TEST_F(ReportWindows, BandsMoveOnlyWhereTheyStillPrint)
{
    ReportFormat f;
    ReportPage p;
    for (BandType t : {BandType::PageHeader, BandType::MasterData, BandType::Footer, BandType::ReportSummary,
                       BandType::PageFooter}) {
        ReportBand b;
        b.type = t;
        b.name = BandTypeName(t);
        p.bands.push_back(b);
    }
    f.pages.push_back(p);
    ReportDesigner designer(f, {});
    designer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
    const auto order = [&] {
        QStringList out;
        for (const ReportBand &b : designer.Format().pages[0].bands)
            out << b.name;
        return out.join(u',');
    };
    const QString start = order();
    struct Case {
        const char *what;
        int band;
        const char *command;
        const char *message; // none: the move is taken
        const char *after;
    };
    const Case cases[] = {
        {"the footer above its master", 2, "BandUpCmd", "主数据合计要留在它的主数据之下", nullptr},
        {"the master below its footer", 1, "BandDownCmd", "主数据合计要留在它的主数据之下", nullptr},
        {"the page footer above the summary", 4, "BandUpCmd", nullptr,
         "PageHeader,MasterData,Footer,PageFooter,ReportSummary"},
        {"the page footer above the master's footer", 3, "BandUpCmd", nullptr,
         "PageHeader,MasterData,PageFooter,Footer,ReportSummary"},
        {"the page footer above the master", 2, "BandUpCmd", "页脚不能移到页眉或主数据之上", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString before = order();
        designer.Canvas()->Select(c.band, -1);
        m_prompts->clear();
        designer.findChild<QAction *>(QLatin1String(c.command))->trigger();
        EXPECT_EQ(order(), c.after ? QString::fromLatin1(c.after) : before);
        EXPECT_EQ(m_prompts->askedTexts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
    }
    EXPECT_NE(order(), start);
}

} // namespace
