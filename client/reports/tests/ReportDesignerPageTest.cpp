#include "client/reports/tests/ReportWindowsFixture.h"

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

} // namespace
