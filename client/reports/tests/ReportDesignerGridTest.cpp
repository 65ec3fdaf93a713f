#include "client/reports/tests/ReportWindowsFixture.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QMutex>
#include <QMutexLocker>
#include <QUndoStack>

using namespace quendix;
using namespace quendix::test;

namespace {

QMutex warningsLock;
QStringList warnings;

void keepWarning(QtMsgType Type, const QMessageLogContext &, const QString &Text)
{
    if (Type == QtWarningMsg || Type == QtCriticalMsg) {
        const QMutexLocker lock(&warningsLock);
        warnings << Text;
    }
}

// The report's data as the designer offers it: the lines with a picture column.
std::vector<DesignerDataSet> lineData()
{
    return {{QStringLiteral("BSITEM"), {QStringLiteral("ID"), QStringLiteral("PIC")}, {}}};
}

ReportFormat oneText()
{
    ReportFormat f;
    ReportPage p;
    ReportBand b;
    b.type = BandType::ReportTitle;
    b.height = 40;
    ReportObject o;
    o.name = QStringLiteral("Memo");
    o.text = QStringLiteral("文本");
    b.objects = {o};
    p.bands = {b};
    f.pages.push_back(p);
    return f;
}

// The grid edits a text's booleans with check boxes (and reads a yes typed
// in any of its usual words), its colours with the colour chooser and its
// font with the font chooser, without a warning from the grid.
TEST_F(ReportWindows, ThePropertyGridTicksAndChooses)
{
    ReportDesigner designer(oneText(), lineData());
    designer.show();
    designer.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&designer));
    ReportDesignCanvas *canvas = designer.Canvas();
    const ReportObject &text = designer.Format().pages[0].bands[0].objects[0];
    warnings.clear();
    const QtMessageHandler before = qInstallMessageHandler(keepWarning);
    canvas->Select(0, 0);
    QApplication::processEvents();

    const auto tick = [&](const char *name) {
        auto *box = designer.findChild<QCheckBox *>(QLatin1String(name));
        EXPECT_NE(box, nullptr) << name;
        if (box)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QApplication::processEvents();
    };
    tick("BoldCheck");
    EXPECT_TRUE(text.font.bold);
    tick("BoldCheck");
    EXPECT_FALSE(text.font.bold);
    tick("WordWrapCheck");
    EXPECT_TRUE(text.wordWrap);
    const struct {
        const char *typed;
        bool yes;
    } words[] = {{"true", true}, {"0", false}, {"是", true}, {"false", false}, {"1", true}, {"否", false}};
    for (const auto &w : words) {
        ASSERT_TRUE(setProperty(&designer, QStringLiteral("Italic"), QString::fromUtf8(w.typed)));
        EXPECT_EQ(text.font.italic, w.yes) << w.typed;
    }

    // The fill from the colour chooser, then none again.
    designer.findChild<QPushButton *>(QStringLiteral("FillColorButton"))->click();
    auto *colours = designer.findChild<QColorDialog *>(QStringLiteral("ColorChooser"));
    ASSERT_NE(colours, nullptr);
    colours->setCurrentColor(Qt::yellow);
    colours->accept();
    QApplication::processEvents();
    EXPECT_EQ(text.fill, QColor(Qt::yellow));
    designer.findChild<QToolButton *>(QStringLiteral("FillColorButtonNone"))->click();
    QApplication::processEvents();
    EXPECT_FALSE(text.fill.isValid());

    // The font chooser: family, size and style in one step to undo.
    const int steps = designer.UndoStack()->count();
    designer.findChild<QPushButton *>(QStringLiteral("FontButton"))->click();
    auto *fonts = designer.findChild<QFontDialog *>(QStringLiteral("FontChooser"));
    ASSERT_NE(fonts, nullptr);
    QFont chosen(QStringLiteral("Arial"));
    chosen.setPointSizeF(12);
    chosen.setItalic(true);
    fonts->setCurrentFont(chosen);
    fonts->accept();
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(text.font.size, 12);
    EXPECT_TRUE(text.font.italic);
    EXPECT_EQ(designer.UndoStack()->count(), steps + 1);

    // The grid refills under an editor still open: typing in a row when a
    // palette command places a new object, and a box ticked with the
    // keyboard, then Tab. Its editors leave while they are still its own.
    auto *grid = designer.findChild<QTableWidget *>(QStringLiteral("PropertyGrid"));
    designer.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&designer));
    canvas->Select(0, 0);
    QApplication::processEvents();
    grid->setFocus();
    grid->editItem(grid->item(5, 1));
    QApplication::processEvents();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    designer.findChild<QAction *>(QStringLiteral("AddTextCmd"))->trigger();
    QApplication::processEvents();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->ObjectRect(0, 0).center());
    QApplication::processEvents();
    auto *hide = designer.findChild<QCheckBox *>(QStringLiteral("HideZerosCheck"));
    ASSERT_NE(hide, nullptr);
    hide->setFocus();
    QTest::keyClick(hide, Qt::Key_Space);
    QApplication::processEvents();
    ASSERT_NE(canvas->SelectedObjectPtr(), nullptr);
    EXPECT_TRUE(canvas->SelectedObjectPtr()->hideZeros);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    qInstallMessageHandler(before);
    const QMutexLocker lock(&warningsLock);
    EXPECT_TRUE(warnings.filter(QStringLiteral("does not belong to this view")).isEmpty())
        << qPrintable(warnings.join(u'\n'));
}

// What the palette places: a text in Arial of 13 pixels; a picture asks
// for its file even with a field chosen in the data tree, and takes a
// field from the grid instead.
TEST_F(ReportWindows, ThePaletteStartsTextsInArialAndAsksForPictures)
{
    ReportDesigner designer(oneText(), lineData());
    designer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
    ReportDesignCanvas *canvas = designer.Canvas();
    const auto trigger = [&](const char *name) { designer.findChild<QAction *>(QLatin1String(name))->trigger(); };
    const auto &objects = designer.Format().pages[0].bands[0].objects;
    canvas->Select(0, -1);
    trigger("AddTextCmd");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1].font.family, QStringLiteral("Arial"));
    EXPECT_DOUBLE_EQ(objects[1].font.size * 96 / 72, 13);

    auto *tree = designer.findChild<QTreeWidget *>(QStringLiteral("DataTree"));
    tree->setCurrentItem(tree->topLevelItem(0)->child(0)); // BSITEM.ID, as a user clicked it
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("logo.png"));
    QImage logo(4, 4, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    ASSERT_TRUE(logo.save(file));
    m_prompts->clear();
    m_prompts->answerText(file);
    canvas->Select(0, -1);
    trigger("AddPictureCmd");
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(m_prompts->asked().size(), 1u);
    EXPECT_TRUE(objects[2].pictureField.isEmpty());
    EXPECT_FALSE(objects[2].picture.isEmpty());
    auto *fields = designer.findChild<QComboBox *>(QStringLiteral("PictureFieldBox"));
    ASSERT_NE(fields, nullptr);
    const int pic = fields->findText(QStringLiteral("BSITEM.PIC"));
    ASSERT_GE(pic, 0);
    fields->setCurrentIndex(pic);
    Q_EMIT fields->activated(pic);
    QApplication::processEvents();
    EXPECT_EQ(objects[2].pictureField, QStringLiteral("[BSITEM.\"PIC\"]"));

    // The variables are not the designer's to edit; a new report is.
    EXPECT_EQ(designer.findChild<QAction *>(QStringLiteral("VariablesCmd")), nullptr);
    trigger("NewReportCmd");
    EXPECT_TRUE(designer.Format().pages.at(0).bands.empty());
    EXPECT_EQ(designer.windowTitle(), QStringLiteral("Quendix系统设计器 - 新打印格式.Dat"));
    trigger("UndoCmd");
    EXPECT_EQ(designer.Format().pages.at(0).bands.size(), 1u);
}

} // namespace
