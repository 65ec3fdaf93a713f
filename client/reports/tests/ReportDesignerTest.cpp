/*
 * Drives the report designer and the print preview through their widgets and checks the formats
 * and windows that result. Where a preview or a dialog is involved, a test hands whenShown a
 * handler under the window's object name before the call that opens that window. The handler
 * clicks, reads values into local variables and closes the window, and the expectations come after
 * the opening call has returned. Handlers nest, because the designer is opened from inside the
 * preview. The other tests build a ReportDesigner themselves, trigger its actions by name and read
 * Format() after each step.
 */
#include "client/core/RequestFunctions.h"
#include "client/reports/PrintFormats.h"
#include "client/reports/ReportDesigner.h"
#include "client/reports/ReportEngine.h"
#include "client/reports/ReportModules.h"
#include "client/reports/tests/ReportWindowsFixture.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/shell/TFmDBHead1.h"
#include "client/shell/TFrmHelp.h"
#include "client/widgets/ScriptedPromptService.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

using namespace quendix;
using namespace quendix::test;

namespace {

// Goes the whole way round: print, preview, designer, drag, save, preview again, and then the
// stored format loaded afresh. The locals declared first are filled by the two handlers and read
// after PrintWithFormat returns.
TEST_F(ReportWindows, DesignerMovesAnObjectAndTheSavedFormatKeepsIt)
{
    Document doc;
    doc.header.FieldByName(u"DJBH").SetDisplayLabel(QStringLiteral("单据编号"));
    addUserFormat(9004, QStringLiteral("设计"), smallFormat(10));
    // PrintWithFormat below gets the number 9004 and the data, not the format's name, so the name
    // is put on record first.
    RememberPrintFormat(9004, QStringLiteral("设计"), false);
    QString designerTitle;
    QStringList bandMenu;
    QStringList headerFields;
    // -1 stands for "no memo was found in the preview"; the expected value is 30.
    double shownLeft = -1;
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QStringList namesAfterSaves;
    // The inner handler must be registered before BitBtn5 is clicked, since that click opens the
    // designer.
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        whenShown(QStringLiteral("ReportDesigner"), [&](QWidget *d) {
            // static_cast checks nothing at run time, so the object name has to belong to a
            // ReportDesigner.
            auto *designer = static_cast<ReportDesigner *>(d);
            designerTitle = d->windowTitle();
            for (const QAction *a : d->findChild<QToolButton *>(QStringLiteral("AddBandCmd"))->menu()->actions())
                bandMenu << a->text();
            const QTreeWidgetItem *header = d->findChild<QTreeWidget *>(QStringLiteral("DataTree"))->topLevelItem(0);
            // topLevelItem gives null for an empty tree; the list then stays empty and the
            // expectation fails instead of the test crashing.
            for (int i = 0; header && i < header->childCount(); ++i)
                headerFields << header->child(i)->text(0);
            ReportDesignCanvas *canvas = designer->Canvas();
            // Objects are addressed by band index and then object index within the band, so this
            // is the first object of the first band.
            const QRect r = canvas->ObjectRect(0, 0);
            const QPoint from = r.center();
            QTest::mousePress(canvas, Qt::LeftButton, {}, from);
            // A move during a drag reports no button as changed but the left button as held, which
            // is what sets it apart from plain hovering.
            QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(30, 15)),
                             canvas->mapToGlobal(QPointF(from + QPoint(30, 15))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(canvas, &move);
            QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + QPoint(30, 15));
            // The format chooser offers the dates as samples.
            auto *formats = d->findChild<QComboBox *>(QStringLiteral("DisplayFormatBox"));
            // findText gives -1 for a missing entry; no format would then be chosen and the
            // displayFormat expectation further down would fail.
            const int dates = formats->findText(QStringLiteral("日期：2008-9-10"));
            formats->setCurrentIndex(dates);
            // Setting the index from code does not emit activated, which Qt keeps for a choice
            // made by the user, so the signal is sent by hand.
            Q_EMIT formats->activated(dates);
            // Lets whatever the choice has queued run before the format is saved.
            QApplication::processEvents();
            // A save-as names the report after its file; a save into the
            // format names it after the format again.
            m_prompts->answerText(out.filePath(QStringLiteral("copy.Dat")));
            // The path queued just above answers this command's prompt, so it has to be queued
            // before the trigger.
            d->findChild<QAction *>(QStringLiteral("SaveAsCmd"))->trigger();
            namesAfterSaves << designer->FileName();
            // Saves into the stored format, which must take the name back from copy.Dat to the
            // stored name with its (用户) suffix.
            d->findChild<QAction *>(QStringLiteral("SaveCmd"))->trigger();
            namesAfterSaves << designer->FileName();
            // The save just before leaves no changes behind, so no answer is queued for a question
            // about saving.
            d->close();
        });
        // The click comes back once the designer has been closed, so the lines after it see the
        // preview as it is after the save.
        w->findChild<QPushButton *>(QStringLiteral("BitBtn5"))->click();
        const auto memo = static_cast<TFRM_PRINTVIEW *>(w)->Prepared().find(0, QStringLiteral("Memo"));
        shownLeft = memo.empty() ? -1 : memo[0]->rect.left();
        // Closing the preview is what lets PrintWithFormat return.
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(9004, doc.sets(), {});
    EXPECT_EQ(designerTitle, QStringLiteral("Quendix系统设计器 - 设计(用户)"));
    // Bands and fields by their captions; a field without one by its name.
    EXPECT_EQ(bandMenu.join(u','), QStringLiteral("报表标题,页眉,主数据,主数据合计,报表合计,页脚"));
    EXPECT_EQ(headerFields.join(u','), QStringLiteral("单据编号,ORDERDATE,MEMO,DWMC"));
    // Loaded from the stored bytes and not from the designer, so the checks prove that the save
    // reached the storage.
    const ReportFormat saved = ReportFormat::load(stored(9004, false, QStringLiteral("设计")));
    ASSERT_EQ(saved.pages.size(), 1u);
    const ReportObject &memo = saved.pages[0].bands[0].objects[0];
    // The memo started at 10 mm, and 30 / 3 adds 10 more.
    EXPECT_DOUBLE_EQ(memo.left, 20); // 30 pixels at 3 pixels a millimetre
    // The 15 pixels downwards make 15 / 3 = 5 mm, counted from a start at 0.
    EXPECT_DOUBLE_EQ(memo.top, 5);
    EXPECT_EQ(memo.displayFormat, QStringLiteral("yyyy-m-d"));
    // Prepared items are placed on the paper while an object's left counts from the margin, so the
    // 10 mm margin comes on top of the 20.
    EXPECT_DOUBLE_EQ(shownLeft, 10 + 20) << "the preview shows the saved version";
    EXPECT_EQ(namesAfterSaves, (QStringList{out.filePath(QStringLiteral("copy.Dat")), QStringLiteral("设计(用户)")}));
    EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("copy.Dat"))));
}

// A module's help page is one window; its designer saves the page to the
// module's help file, which the next help shows.
TEST_F(ReportWindows, AHelpPageIsDesignedAndSavedToItsFile)
{
    // Sends Qt's standard locations to test folders, away from the user's own files. It comes
    // before the help file's path is asked for, so that path is worked out under the test setting.
    QStandardPaths::setTestModeEnabled(true);
    registerReportModules();
    const QString file = HelpFileName(96);
    // A file left by an interrupted run would be shown in place of the built-in page and would
    // upset the count of three objects.
    QFile::remove(file);
    QStringList windows;
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        windows << w->windowTitle();
        whenShown(QStringLiteral("ReportDesigner"), [&](QWidget *d) {
            auto *designer = static_cast<ReportDesigner *>(d);
            // An object index of -1 selects the band itself; adding a text needs a band selected.
            designer->Canvas()->Select(0, -1);
            designer->AddText();
            d->findChild<QAction *>(QStringLiteral("SaveCmd"))->trigger();
            d->close();
        });
        // Returns after the handler above has added the text, saved and closed the designer.
        w->findChild<QPushButton *>(QStringLiteral("BitBtn5"))->click();
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    ShowModuleHelp(96);
    EXPECT_EQ(windows, QStringList{QStringLiteral("帮助")});
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << qPrintable(file);
    const ReportFormat page = ReportFormat::load(saved.readAll());
    ASSERT_EQ(page.pages.size(), 1u);
    // Summed over the bands, so the result does not depend on which band holds which object.
    size_t objects = 0;
    for (const ReportBand &b : page.pages[0].bands)
        objects += b.objects.size();
    EXPECT_EQ(objects, 3u); // the built-in title and file line, and the added text
    // The page comes back from the file, in the one window again.
    size_t shownObjects = 0;
    // Counts the objects of the format the window holds, which shows that the second help reads
    // the saved page and not the built-in one.
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        windows << w->windowTitle();
        for (const ReportPage &p : static_cast<TFRM_PRINTVIEW *>(w)->Format().pages)
            for (const ReportBand &b : p.bands)
                shownObjects += b.objects.size();
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    ShowModuleHelp(96);
    // One more title per call means that the second call opened one window as well.
    EXPECT_EQ(windows, (QStringList{QStringLiteral("帮助"), QStringLiteral("帮助")}));
    EXPECT_EQ(shownObjects, 3u);
    // Without the file the next run starts from the built-in page again. Test mode applies to the
    // whole process, so it is switched off for the tests that follow.
    QFile::remove(file);
    QStandardPaths::setTestModeEnabled(false);
}

// Under a skin the report designer keeps the desktop's own style.
TEST_F(ReportWindows, TheDesignerIsKeptOutOfTheSkin)
{
    // Goes back to the desktop's style first, so that the name read next is the platform's and not
    // that of a skin set earlier.
    TFmDBHead1::ApplySkin(-1);
    const QString platform = QApplication::style()->name();
    const QStringList skins = TFmDBHead1::SkinNames();
    // Style names can differ in case alone, so a plain comparison could take the platform's style
    // for another one.
    const auto other = std::find_if(skins.begin(), skins.end(),
                                    [&](const QString &s) { return s.compare(platform, Qt::CaseInsensitive) != 0; });
    // With the platform's style as the one skin on offer, a skinned and an unskinned window could
    // not be told apart.
    if (other == skins.end())
        GTEST_SKIP() << "no style besides the platform's";
    // Makes a main window for the skin if none exists yet; the pointer keeps it until the end of
    // the test.
    std::unique_ptr<TFmDBHead1> module;
    if (!FmDBHead1())
        module = std::make_unique<TFmDBHead1>();
    // A skin is chosen by its position in SkinNames, which the distance from begin() gives.
    TFmDBHead1::ApplySkin(static_cast<int>(other - skins.begin()));
    ReportDesigner designer(ReportFormat::load(smallFormat(0)), {});
    designer.show();
    // An ordinary dialog is the counter-check: it must take on the skin, otherwise the designer's
    // unchanged style would prove nothing.
    QDialog skinned;
    skinned.show();
    QApplication::processEvents();
    EXPECT_EQ(designer.style()->name().compare(platform, Qt::CaseInsensitive), 0)
        << qPrintable(designer.style()->name());
    EXPECT_EQ(skinned.style()->name().compare(*other, Qt::CaseInsensitive), 0) << qPrintable(skinned.style()->name());
    designer.close();
    // The skin outlives the test's own windows, so it is taken off again for the tests that
    // follow.
    TFmDBHead1::ApplySkin(-1);
}

// The format is there when the preview opens and gone when the designer is asked for, so the check
// has to happen at the click.
TEST_F(ReportWindows, DesignNeedsAnExistingFormat)
{
    Document doc;
    addUserFormat(9005, QStringLiteral("将删除"), smallFormat(0));
    RememberPrintFormat(9005, QStringLiteral("将删除"), false);
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        // The preview already has the format in memory; removing the row now leaves it open with
        // nothing stored behind it.
        EXECSQL(QStringLiteral("DELETE FROM QUENDIX_PRINT WHERE PRINT_ID=9005"));
        // No handler waits for a designer here: the click is expected to end in an error message.
        w->findChild<QPushButton *>(QStringLiteral("BitBtn5"))->click();
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(9005, doc.sets(), {});
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("对不起，当前打印格式不存在。请在【选择格式】中增加后再进行设计"));
}

// An empty name gives the title of a new format, and a path is cut down to its last part.
TEST_F(ReportWindows, DesignerTitles)
{
    EXPECT_EQ(DesignerTitle(QString()), QStringLiteral("Quendix系统设计器 - 新打印格式.Dat"));
    EXPECT_EQ(DesignerTitle(QStringLiteral("/home/a/x.Dat")), QStringLiteral("Quendix系统设计器 - x.Dat"));
}

} // namespace

// The palette's copy and delete, bands taken out again, and the plain data
// table, whose editor has no column kinds.
TEST_F(ReportWindows, DesignerCopiesAndDeletesObjectsAndBands)
{
    // Starts from a format without pages; the designer supplies one itself, as pages[0] is used
    // right away.
    ReportDesigner designer(ReportFormat(), {{QStringLiteral("BSITEM"), {QStringLiteral("ID")}, {}}});
    designer.show();
    // The click positions below come from the canvas's rectangles, so the window has to be on the
    // screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
    // Finds an action by object name; a wrong name would give a null pointer and crash here.
    const auto trigger = [&](const char *name) { designer.findChild<QAction *>(QLatin1String(name))->trigger(); };
    // Lists names in band order and then object order, so the expectations check the order as
    // well.
    const auto names = [&] {
        QStringList out;
        for (const ReportBand &b : designer.Format().pages[0].bands)
            for (const ReportObject &o : b.objects)
                out << o.name;
        return out;
    };
    ReportDesignCanvas *canvas = designer.Canvas();
    // Forgets earlier prompts, so that lastText can only find the message of the next command.
    m_prompts->clear();
    trigger("AddTextCmd");
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QStringLiteral("请先选择一个区域"));
    // Adding a band also selects it, which is why the same command that was refused above now
    // works.
    designer.AddBand(BandType::MasterData);
    trigger("AddTextCmd");
    // The text just added is still selected, so it is the one copied. The copy gets the next
    // number in its name.
    trigger("CopyCmd");
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Memo1_0"), QStringLiteral("Memo2_0")}));
    // The copy is shifted by 2 mm and does not hide the original, which stands at 0.
    EXPECT_DOUBLE_EQ(designer.Format().pages[0].bands[0].objects[1].left, 2);
    // The copy is selected after copying, so the original stays.
    trigger("DeleteCmd");
    EXPECT_EQ(names(), QStringList{QStringLiteral("Memo1_0")});
    // A click just inside the band's corner selects the band that is to receive the table.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->BandRect(0).topLeft() + QPoint(5, 5));
    trigger("AddCrossCmd");
    // The table's published properties in the grid, below every object's.
    auto *grid = designer.findChild<QTableWidget *>(QStringLiteral("PropertyGrid"));
    QStringList rows;
    // Stays -1 until the DataSet row turns up. Since the row is tested before it is collected, the
    // list begins with DataSet itself and leaves out the general properties above it.
    int dataSetRow = -1;
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (grid->item(r, 0)->text() == QLatin1String("DataSet"))
            dataSetRow = r;
        if (dataSetRow >= 0)
            rows << grid->item(r, 0)->text() + u'=' + grid->item(r, 1)->text();
    }
    EXPECT_EQ(rows,
              (QStringList{QStringLiteral("DataSet=BSITEM"), QStringLiteral("ShowTitle=1"),
                           QStringLiteral("SuppressNullRecords=1"), QStringLiteral("RecordCount=20")}));
    // The edits below count from this row, so the test must stop here if it was not found.
    ASSERT_GE(dataSetRow, 0);
    // One row below DataSet is ShowTitle and three below is RecordCount, as the list just checked
    // shows. setText makes the grid signal a changed cell, like an edit by hand.
    grid->item(dataSetRow + 1, 1)->setText(QStringLiteral("0"));
    grid->item(dataSetRow + 3, 1)->setText(QStringLiteral("5"));
    // A copy and not a reference: the band is deleted further down, and the table is used again
    // after that.
    const ReportObject table = designer.Format().pages[0].bands[0].objects[1];
    EXPECT_FALSE(table.cross.showTitle);
    EXPECT_EQ(table.cross.recordCount, 5);
    EXPECT_TRUE(table.cross.plain);
    EXPECT_EQ(table.cross.dataSet, QStringLiteral("BSITEM"));
    bool kindHidden = false;
    // Registered before the double click that opens the editor; reject leaves the table as it was.
    whenShown(QStringLiteral("CrossEditorForm"), [&](QWidget *e) {
        // isHidden tells whether the box itself was hidden, whatever the state of the windows
        // around it.
        kindHidden = e->findChild<QComboBox *>(QStringLiteral("ComboBox2"))->isHidden();
        static_cast<QDialog *>(e)->reject();
    });
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, canvas->ObjectRect(0, 1).center());
    // Also fails if the editor did not open, since the flag starts out false.
    EXPECT_TRUE(kindHidden);
    // A band selected and deleted goes with its objects.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->BandRect(0).topLeft() + QPoint(5, 5));
    trigger("DeleteCmd");
    EXPECT_TRUE(designer.Format().pages[0].bands.empty());
    // The plain table keeps its kind through a save.
    ReportFormat f;
    ReportPage p;
    p.bands.push_back(ReportBand());
    p.bands[0].objects.push_back(table);
    f.pages.push_back(p);
    // Saved and loaded again without the designer, which tests the stored form alone.
    EXPECT_TRUE(ReportFormat::load(f.save()).pages[0].bands[0].objects[0].cross.plain);
}

// Bands go where they print, several objects line up together, an object
// dragged over another band moves into it, a Top below the band is kept in
// it, and every step undoes and redoes.
TEST_F(ReportWindows, DesignerKeepsPrintOrderAlignsSeveralAndUndoes)
{
    ReportDesigner designer(ReportFormat(), {{QStringLiteral("BSITEM"), {QStringLiteral("ID")}, {}}});
    designer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
    const auto trigger = [&](const char *name) { designer.findChild<QAction *>(QLatin1String(name))->trigger(); };
    const auto bandTypes = [&] {
        QStringList out;
        for (const ReportBand &b : designer.Format().pages[0].bands)
            out << BandTypeName(b.type);
        return out.join(u',');
    };
    const auto addBand = [&](const QString &caption) {
        // Adds bands through the menu as a user would. An unknown caption adds nothing, which the
        // comparison of the band types then shows.
        for (QAction *a : designer.findChild<QToolButton *>(QStringLiteral("AddBandCmd"))->menu()->actions())
            if (a->text() == caption)
                a->trigger();
    };
    ReportDesignCanvas *canvas = designer.Canvas();
    // Looks the band up on each call instead of keeping a reference, because undoing and adding
    // may replace the list.
    const auto band = [&](int b) -> const ReportBand & { return designer.Format().pages[0].bands[size_t(b)]; };

    // Added in the wrong order on purpose: footer, master data, title. The designer has to sort
    // them by where they print.
    addBand(QStringLiteral("页脚"));
    addBand(QStringLiteral("主数据"));
    addBand(QStringLiteral("报表标题"));
    EXPECT_EQ(bandTypes(), QStringLiteral("ReportTitle,MasterData,PageFooter"));
    // The page footer does not go above the master band.
    canvas->Select(2, -1);
    m_prompts->clear();
    trigger("BandUpCmd");
    EXPECT_EQ(bandTypes(), QStringLiteral("ReportTitle,MasterData,PageFooter"));
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("页脚不能移到页眉或主数据之上")});
    // In contrast to the footer, the title may go below the master data; a single undo brings it
    // back.
    canvas->Select(0, -1);
    trigger("BandDownCmd");
    EXPECT_EQ(bandTypes(), QStringLiteral("MasterData,ReportTitle,PageFooter"));
    trigger("UndoCmd");
    EXPECT_EQ(bandTypes(), QStringLiteral("ReportTitle,MasterData,PageFooter"));

    // Two texts in the master band, the second at 40 mm and 2 mm down.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->BandRect(1).topLeft() + QPoint(5, 5));
    trigger("AddTextCmd");
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->BandRect(1).topLeft() + QPoint(5, 5));
    trigger("AddTextCmd");
    // The text added last is selected, so the grid's edits reach the second text and leave the
    // first at its defaults.
    ASSERT_TRUE(setProperty(&designer, QStringLiteral("Left"), QStringLiteral("40")));
    ASSERT_TRUE(setProperty(&designer, QStringLiteral("Width"), QStringLiteral("50")));
    ASSERT_EQ(band(1).objects.size(), 2u);
    // Shift+click takes the first in, then a rubber band over both.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ShiftModifier, canvas->ObjectRect(1, 0).center());
    EXPECT_EQ(canvas->Selection().size(), 2u);
    // Clears the selection made by Shift+click; otherwise the count of two would prove nothing
    // about the rubber band.
    canvas->Select(-1, -1);
    // Starts in the empty lower right corner of the band, because a press on an object would drag
    // that object.
    const QPoint from = canvas->BandRect(1).bottomRight() - QPoint(2, 2);
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    // The drag ends in the middle of the first text, so an object the rubber band merely touches
    // has to be taken in too.
    QMouseEvent drag(QEvent::MouseMove, QPointF(canvas->ObjectRect(1, 0).center()),
                     canvas->mapToGlobal(QPointF(canvas->ObjectRect(1, 0).center())), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &drag);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, canvas->ObjectRect(1, 0).center());
    ASSERT_EQ(canvas->Selection().size(), 2u);
    // Lined up on the first in the band: at 0 mm, 30 mm wide.
    trigger("AlignLeftCmd");
    trigger("SameWidthCmd");
    EXPECT_DOUBLE_EQ(band(1).objects[1].left, 0);
    EXPECT_DOUBLE_EQ(band(1).objects[1].width, 30);
    // Each command is a step of its own: the first undo gives back the width of 50 and leaves the
    // left at 0, the second gives back 40.
    trigger("UndoCmd");
    EXPECT_DOUBLE_EQ(band(1).objects[1].width, 50);
    EXPECT_DOUBLE_EQ(band(1).objects[1].left, 0);
    trigger("UndoCmd");
    EXPECT_DOUBLE_EQ(band(1).objects[1].left, 40);
    trigger("RedoCmd");
    trigger("RedoCmd");
    EXPECT_DOUBLE_EQ(band(1).objects[1].left, 0);
    EXPECT_DOUBLE_EQ(band(1).objects[1].width, 30);

    // A Top far below the band stays inside it.
    canvas->Select(1, 0);
    ASSERT_TRUE(setProperty(&designer, QStringLiteral("Top"), QStringLiteral("100")));
    // Top plus height must not pass the band's lower edge, and the next check makes sure the
    // correction does not push the text above the band.
    EXPECT_LE(band(1).objects[0].top + band(1).objects[0].height, band(1).height);
    EXPECT_GE(band(1).objects[0].top, 0);

    // Dragged into the title band, the text belongs to it.
    const QPoint grip = canvas->ObjectRect(1, 1).center();
    // Both points are worked out before the press, since the drag itself can change the
    // rectangles.
    const QPoint into = canvas->BandRect(0).center() + QPoint(0, 8);
    QTest::mousePress(canvas, Qt::LeftButton, {}, grip);
    QMouseEvent over(QEvent::MouseMove, QPointF(into), canvas->mapToGlobal(QPointF(into)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &over);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, into);
    EXPECT_EQ(band(0).objects.size(), 1u);
    EXPECT_EQ(band(1).objects.size(), 1u);
    // Moving and changing bands count as one step, so one undo empties the title band again.
    trigger("UndoCmd");
    EXPECT_EQ(band(0).objects.size(), 0u);

    // The grid sets what the format keeps of a text's look.
    canvas->Select(1, 0);
    // Property names with the values as they would be typed into the grid; each pair is checked
    // below on the object itself.
    const struct {
        const char *name, *value;
    } looks[] = {{"Italic", "1"},      {"Underline", "1"},    {"WordWrap", "1"},
                 {"VAlign", "bottom"}, {"FrameWidth", "0.5"}, {"FrameColor", "#ff0000"}};
    for (const auto &l : looks)
        EXPECT_TRUE(setProperty(&designer, QString::fromLatin1(l.name), QString::fromLatin1(l.value))) << l.name;
    const ReportObject &look = band(1).objects[0];
    EXPECT_TRUE(look.font.italic);
    EXPECT_TRUE(look.font.underline);
    EXPECT_TRUE(look.wordWrap);
    // The align field holds both directions, so the mask leaves the horizontal part out of the
    // comparison.
    EXPECT_EQ(look.align & Qt::AlignVertical_Mask, Qt::AlignBottom);
    EXPECT_DOUBLE_EQ(look.frame.width, 0.5);
    EXPECT_EQ(look.frame.color, QColor(Qt::red));

    // The page: a receipt roll 80 mm wide, then an A4 across.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(5, canvas->height() - 5));
    // Picks an entry as a user would, with activated sent by hand. A failed ASSERT leaves this
    // lambda alone, and the test carries on.
    const auto choose = [&](const char *box, const QString &text) {
        auto *b = designer.findChild<QComboBox *>(QLatin1String(box));
        ASSERT_NE(b, nullptr) << box;
        const int i = b->findText(text);
        ASSERT_GE(i, 0) << qPrintable(text);
        b->setCurrentIndex(i);
        Q_EMIT b->activated(i);
        QApplication::processEvents();
    };
    // A reference, so each expectation sees the page as the last choice left it.
    const ReportPage &page = designer.Format().pages[0];
    choose("PaperSizeBox", QStringLiteral("卷纸80mm"));
    EXPECT_DOUBLE_EQ(page.width, 80);
    EXPECT_TRUE(page.endless);
    choose("PaperSizeBox", QStringLiteral("A4"));
    // Turning the sheet swaps A4's 210 by 297 mm into 297 by 210. Choosing a sheet has also ended
    // the roll's endless length.
    choose("OrientationBox", QStringLiteral("landscape"));
    EXPECT_DOUBLE_EQ(page.width, 297);
    EXPECT_DOUBLE_EQ(page.height, 210);
    EXPECT_FALSE(page.endless);
    // Margins that leave no room are refused, saying why.
    m_prompts->clear();
    // 300 on the left and 10 on the right make 310 mm on a sheet of 297, so the old left margin of
    // 10 stays.
    EXPECT_TRUE(setProperty(&designer, QStringLiteral("LeftMargin"), QStringLiteral("300")));
    EXPECT_DOUBLE_EQ(page.marginLeft, 10);
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("左右边距共310毫米，纸宽只有297毫米")});

    // Closing with changes asks; No closes without saving.
    m_prompts->clear();
    // Answers are used up in order: the first close gets Cancel and the window stays, the second
    // gets No and it closes.
    m_prompts->answer(PromptAnswer::Cancel).answer(PromptAnswer::No);
    designer.close();
    EXPECT_TRUE(designer.isVisible());
    designer.close();
    EXPECT_FALSE(designer.isVisible());
    EXPECT_EQ(m_prompts->askedTexts(),
              (QStringList{QStringLiteral("内容已经修改,是否保存?"), QStringLiteral("内容已经修改,是否保存?")}));
}

// The canvas draws what prints: a picture as its picture, a text at its
// size and weight.
TEST_F(ReportWindows, TheCanvasDrawsPicturesAndFontSizes)
{
    // One plain colour, so the pixel in the middle is red at whatever size the picture is drawn.
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(red.save(&buffer, "PNG"));
    ReportFormat f;
    ReportPage p;
    ReportBand b;
    b.type = BandType::ReportTitle;
    b.height = 40;
    ReportObject picture;
    picture.type = ReportObject::Type::Picture;
    picture.name = QStringLiteral("Pic");
    picture.width = picture.height = 20;
    picture.picture = png;
    // Both texts have the same letters and the same box; they differ in font, so that alone can
    // explain a difference in ink.
    ReportObject small, big;
    small.name = QStringLiteral("Small");
    small.left = 30;
    small.height = big.height = 15;
    big.name = QStringLiteral("Big");
    big.left = 90;
    small.width = big.width = 50;
    small.text = big.text = QStringLiteral("HH");
    big.font.size = 24;
    big.font.bold = true;
    // The order here fixes the indexes used below: picture 0, small text 1, big text 2.
    b.objects = {picture, small, big};
    p.bands.push_back(b);
    f.pages.push_back(p);
    ReportDesigner designer(f, {});
    designer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
    ReportDesignCanvas *canvas = designer.Canvas();
    // Taken once; the colour check and the ink count both read this image.
    const QImage shown = canvas->grab().toImage();
    const QRect pic = canvas->ObjectRect(0, 0);
    EXPECT_EQ(QColor(shown.pixel(pic.center())), QColor(Qt::red));
    // Rows with dark ink inside an object's box.
    const auto inkRows = [&](const QRect &r) {
        int rows = 0;
        // Stays a little inside the box, so that lines drawn along its edge do not count as ink.
        for (int y = r.top() + 2; y < r.bottom() - 1; ++y) {
            bool ink = false;
            for (int x = r.left() + 2; x < r.right() - 1 && !ink; ++x)
                ink = qGray(shown.pixel(x, y)) < 100;
            // A row counts once however many dark pixels it has, so the total measures the height
            // of the letters.
            rows += ink;
        }
        return rows;
    };
    const int smallInk = inkRows(canvas->ObjectRect(0, 1)), bigInk = inkRows(canvas->ObjectRect(0, 2));
    EXPECT_GT(smallInk, 0);
    EXPECT_GT(bigInk, smallInk * 2) << smallInk << " " << bigInk;
}

// "预览" shows the format as it stands in the designer, not yet saved.
TEST_F(ReportWindows, TheDesignerPreviewsTheUnsavedFormat)
{
    Document doc;
    addUserFormat(9011, QStringLiteral("预览"), smallFormat(10));
    RememberPrintFormat(9011, QStringLiteral("预览"), false);
    QStringList previewed;
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        whenShown(QStringLiteral("ReportDesigner"), [&](QWidget *d) {
            auto *designer = static_cast<ReportDesigner *>(d);
            designer->Canvas()->Select(0, 0);
            // Changes the text in the open designer without saving it.
            ASSERT_TRUE(setProperty(d, QStringLiteral("Text"), QStringLiteral("未保存 [BSORDER.\"DJBH\"]")));
            // The designer's own preview, not the one it was opened from.
            auto *timer = new QTimer(d);
            timer->setInterval(20);
            // A handler by name could meet the preview that is already open, so the timer searches
            // among the designer's own children. It belongs to the designer and goes away with it.
            QObject::connect(timer, &QTimer::timeout, d, [&previewed, timer, d] {
                for (QWidget *v : d->findChildren<QWidget *>(QStringLiteral("FRM_PRINTVIEW"))) {
                    if (!v->isVisible())
                        continue;
                    // Stopped before the preview is closed, so that a further tick does not read
                    // it twice.
                    timer->stop();
                    for (const PreparedItem *i :
                         static_cast<TFRM_PRINTVIEW *>(v)->Prepared().findAll(QStringLiteral("Memo")))
                        previewed << i->text;
                    // The designer's own preview must not offer the design button, hence the "0"
                    // expected below.
                    previewed << QString::number(v->findChild<QPushButton *>(QStringLiteral("BitBtn5"))->isVisible());
                    v->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
                    return;
                }
            });
            // Runs before the command, so the polling goes on even while the command is waiting
            // for its preview to close.
            timer->start();
            d->findChild<QAction *>(QStringLiteral("PreviewCmd"))->trigger();
            // Queued after the preview is done, for the question that closing with changes asks;
            // No leaves the stored format alone.
            m_prompts->answer(PromptAnswer::No);
            d->close();
        });
        w->findChild<QPushButton *>(QStringLiteral("BitBtn5"))->click();
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(9011, doc.sets(), {});
    // The unsaved words appear together with the document's real number, so the preview had the
    // data as well as the new text.
    EXPECT_EQ(previewed, (QStringList{QStringLiteral("未保存 JH202612160001"), QStringLiteral("0")}));
    EXPECT_EQ(ReportFormat::load(stored(9011, false, QStringLiteral("预览"))).pages[0].bands[0].objects[0].text,
              QStringLiteral("[BSORDER.\"DJBH\"]"));
}
