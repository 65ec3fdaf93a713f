/*
 * Drives the print preview, the format chooser, the cross-table editor and the report engine
 * through their real windows, against a test database. A test that needs a window hands whenShown
 * a step for it before the call that opens it, since PrintWithFormat comes back after the preview
 * has been closed; the step clicks buttons by object name, copies what it sees into locals and
 * closes the window, and the checks follow. Answers to questions are queued in m_prompts before
 * the click that asks. A format is stored under a print number and picked by RememberPrintFormat,
 * so both come before PrintWithFormat. Script tests skip the windows and read the text the engine
 * prepares.
 */
#include "client/core/RequestFunctions.h"
#include "client/reports/PrintFormats.h"
#include "client/reports/ReportEngine.h"
#include "client/reports/TCrossEditorForm.h"
#include "client/reports/tests/ReportWindowsFixture.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/reports/TFRM_REPSELECT.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/ScriptedPromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "server/tests/TestServer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <utility>

using namespace quendix;
using namespace quendix::test;

namespace {

TEST_F(ReportWindows, ShippedFormatPreviewsAndExportsPdf)
{
    Document doc;
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString pdf = out.filePath(QStringLiteral("doc.pdf"));
    // Queued before the preview opens, because the print button asks for the file name while its
    // click is still running. The count of asked texts further down must then be 1: the file name
    // was asked for once and nothing else was.
    m_prompts->answerText(pdf);
    QStringList seen;
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        auto *view = static_cast<TFRM_PRINTVIEW *>(w);
        seen << view->StatusText(0) << view->StatusText(1) << view->windowTitle();
        // An object missing from the prepared page adds an empty string here, so the test fails on
        // the list comparison below instead of indexing an empty result.
        for (const QString &name : {QStringLiteral("DJBH"), QStringLiteral("DWMC")}) {
            const auto title = view->Prepared().find(0, name);
            seen << (title.empty() ? QString() : title[0]->text);
        }
        auto *target = w->findChild<QComboBox *>(QStringLiteral("ComboBox3"));
        // The list must start with the printer and hold 15 targets; a target added or removed
        // changes the "15" expected below, and one put in front of the PDF filter moves index 1 as
        // well.
        seen << target->itemText(0) << QString::number(target->count());
        target->setCurrentIndex(1); // the PDF filter
        w->findChild<QPushButton *>(QStringLiteral("BTN_PRINT"))->click();
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(96, doc.sets(), {QStringLiteral("单据头"), QStringLiteral("单据明细")});
    EXPECT_EQ(seen,
              QStringList({QStringLiteral("第1页/共1页"), QStringLiteral("标准格式(系统)"),
                           QStringLiteral("打印预览 － 标准格式(系统)"), QStringLiteral("单据编号：JH202612160001"),
                           QStringLiteral("往来单位：甲供应商"), QStringLiteral("打印机"), QStringLiteral("15")}));
    // QFile::size() gives 0 for a file that does not exist, so a size over 1000 also proves that
    // the file was written under the name answered.
    EXPECT_TRUE(QFile(pdf).size() > 1000);
    EXPECT_TRUE(m_prompts->askedTexts().size() == 1) << m_prompts->askedTexts().join(u'|').toStdString();
    // Nothing was remembered by this test beforehand, yet the print leaves its format remembered.
    // The stored name is the bare "标准格式"; the "(系统)" seen in the status bar and the title is not
    // part of it but is held apart in isSystem.
    const RememberedFormat r = RememberedPrintFormat(96);
    EXPECT_EQ(r.name, QStringLiteral("标准格式"));
    EXPECT_TRUE(r.isSystem);
}

TEST_F(ReportWindows, WithoutAPrinterThePrintButtonPreviewsAndExportsNeedNone)
{
    // The refusal expected below appears only where no printer is installed, so on a machine with
    // one the test has nothing to check.
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    // Printing goes straight to the printer: no preview asked for.
    UpdateSession([](SessionValues &s) { s.SetMainOptions(0); });
    Document doc;
    // A dot in a folder's name is no file's extension.
    QTemporaryDir out(QDir::tempPath() + QStringLiteral("/print.out-XXXXXX"));
    ASSERT_TRUE(out.isValid());
    // The answer has no extension, and ".pdf" is expected to be added to it. With a folder such as
    // print.out-ab12cd, a search for the last dot in the whole path would find the folder's dot,
    // take "out-ab12cd/sale1" for an extension and leave the name as it is; the dot has to be
    // looked for in "sale1" alone.
    m_prompts->answerText(out.filePath(QStringLiteral("sale1")));
    QStringList refusals;
    bool previewed = false;
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        // With the main options at 0 no preview is asked for, so reaching this step at all shows
        // that a machine without a printer gets the preview instead of an error.
        previewed = true;
        auto *target = w->findChild<QComboBox *>(QStringLiteral("ComboBox3"));
        auto *print = w->findChild<QPushButton *>(QStringLiteral("BTN_PRINT"));
        // Paper needs a printer, the PDF file does not.
        target->setCurrentIndex(0);
        print->click();
        // Read between the two clicks, so the warning belongs to the paper target. The preview
        // stays open after the refusal, and the second click goes on to write the PDF in the same
        // window.
        refusals << m_prompts->lastText(ScriptedPromptService::Kind::Warning);
        target->setCurrentIndex(1);
        print->click();
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(96, doc.sets(), {QStringLiteral("单据头"), QStringLiteral("单据明细")});
    EXPECT_TRUE(previewed) << m_prompts->askedTexts().join(u'|').toStdString();
    EXPECT_EQ(refusals, QStringList{QStringLiteral("未安装打印机")});
    EXPECT_GT(QFile(out.filePath(QStringLiteral("sale1.pdf"))).size(), 1000);
}

TEST_F(ReportWindows, EMailFromThePreviewAsksForNoFileAndOpensTheMailProgram)
{
    Document doc;
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString args = bin.filePath(QStringLiteral("args"));
    QFile fake(bin.filePath(QStringLiteral("xdg-email")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(args) + "'\n");
    // Closed before it is made executable and run: the script's text may still sit in the buffer,
    // and Linux refuses to execute a file that is open for writing.
    fake.close();
    ASSERT_TRUE(fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    // PATH is replaced, not extended, so a mail program installed on the machine cannot be found
    // in place of the script.
    qputenv("PATH", QFile::encodeName(bin.path()));
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        auto *target = w->findChild<QComboBox *>(QStringLiteral("ComboBox3"));
        target->setCurrentIndex(target->findText(QStringLiteral("电子邮件")));
        w->findChild<QPushButton *>(QStringLiteral("BTN_PRINT"))->click();
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(96, doc.sets(), {QStringLiteral("单据头"), QStringLiteral("单据明细")});
    // PATH is put back before the first check that could leave the test early; the variable
    // belongs to the whole process, and later tests look up pdftotext through it.
    qputenv("PATH", path);
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << m_prompts->askedTexts().join(u'|').toStdString();
    QFile sent(args);
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    const QStringList argv = QString::fromUtf8(sent.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // "$@" leaves out the program's own name, so argv[0] is already the first argument. Empty
    // lines are skipped in the split, so an empty argument would make the count fall below 4. The
    // format's shown name is at index 1 and the attached file's path at index 3, and that file
    // must still exist after the preview has closed.
    ASSERT_EQ(argv.size(), 4);
    EXPECT_EQ(argv[1], QStringLiteral("标准格式(系统)"));
    EXPECT_GT(QFile(argv[3]).size(), 1000);
}

TEST_F(ReportWindows, MissingFormatOpensTheChooserAndCancelEndsQuietly)
{
    // Print number 9001 has no format and none remembered, which is why the name between the
    // quotes of the expected message is empty. BitBtn2 cancels the chooser; the call must then
    // return without an exception and without a second message.
    Document doc;
    bool chooserShown = false;
    whenShown(QStringLiteral("FRM_REPSELECT"), [&](QWidget *w) {
        chooserShown = true;
        w->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->click();
    });
    PrintWithFormat(9001, doc.sets(), {});
    EXPECT_TRUE(chooserShown);
    EXPECT_EQ(m_prompts->askedTexts(),
              QStringList({QStringLiteral("您要调用的打印格式\"\"不存在,请在打印格式管理器中增加")}));
}

TEST_F(ReportWindows, UserListDecidesWhoMayUseAUserFormat)
{
    struct Case {
        const char *users;
        int user;
        bool allowed;
    };
    // The list is a run of user numbers, each after a semicolon, and an empty list admits
    // everyone. Numbers are compared whole: user 1 is not in ";12", and user 2 is not in ";3;12"
    // although the digit occurs there. Blanks around the list or a number do not count, so " ;1 "
    // admits user 1.
    const Case cases[] = {{"", 1, true},          {";12", 1, false},   {";12", 12, true},
                          {";3;12;40", 40, true}, {";3;12", 2, false}, {" ;1 ", 1, true}};
    for (const Case &c : cases)
        EXPECT_EQ(PrintUsersAllow(QString::fromLatin1(c.users), c.user), c.allowed) << c.users << " " << c.user;

    // A refused format falls back to the system default.
    Document doc;
    // The apostrophe would end the string in an SQL statement put together without escaping. That
    // the refusal below speaks of missing rights, and not of a missing format, shows the row was
    // found under its full name.
    addUserFormat(96, QStringLiteral("我的'格式"), smallFormat(5), QStringLiteral(";12"));
    RememberPrintFormat(96, QStringLiteral("我的'格式"), false);
    QString panel;
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        panel = static_cast<TFRM_PRINTVIEW *>(w)->StatusText(1);
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(96, doc.sets(), {});
    // The refusal does not end the print: the message comes first and the same call goes on to
    // preview the system format of print number 96.
    EXPECT_EQ(panel, QStringLiteral("标准格式(系统)"));
    ASSERT_FALSE(m_prompts->askedTexts().isEmpty());
    EXPECT_EQ(m_prompts->askedTexts()[0],
              QStringLiteral("对不起,您无权使用\"我的'格式\"打印格式,将自动转入系统默认格式"));
}

TEST_F(ReportWindows, DamagedFormatShowsTheErrorAndAnEmptyReport)
{
    Document doc;
    addUserFormat(9002, QStringLiteral("坏"), QByteArrayLiteral("{not a format"));
    RememberPrintFormat(9002, QStringLiteral("坏"), false);
    // Starts at -1, a size no report can have, so the 0 expected below proves that the preview did
    // open and was empty.
    int pages = -1;
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        pages = static_cast<int>(static_cast<TFRM_PRINTVIEW *>(w)->Prepared().pages.size());
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(9002, doc.sets(), {});
    EXPECT_EQ(pages, 0);
    // One message and no more: the damaged data is reported when it is read, and the preview that
    // follows raises no complaint of its own. The text is compared by its beginning, since more
    // may follow it.
    ASSERT_EQ(m_prompts->asked().size(), 1u);
    EXPECT_TRUE(m_prompts->asked()[0].text.startsWith(QStringLiteral("读入打印格式数据错误，原形码：")));
}

TEST_F(ReportWindows, ZoomText)
{
    // Blanks and the percent sign are dropped before the number is read, so "2 00%" is 200 and
    // gives 2. The result never falls below 0.25: "10" would be 0.1 and is raised, and "abc",
    // which is no number, ends at the same floor.
    const std::pair<const char *, double> cases[] = {
        {"150 %", 1.5}, {"100%", 1}, {"abc", 0.25}, {"10", 0.25}, {"2 00%", 2}};
    for (const auto &[text, zoom] : cases)
        EXPECT_DOUBLE_EQ(TFRM_PRINTVIEW::ZoomOfText(QString::fromUtf8(text)), zoom) << text;
    EXPECT_LT(TFRM_PRINTVIEW::ZoomOfText(QStringLiteral(" % ")), 0) << "nothing left: zoom unchanged";

    // Typed into the zoom box, it applies at once.
    Document doc;
    double zoom = 0;
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        auto *box = w->findChild<QComboBox *>(QStringLiteral("ComboBox1"));
        // The old text is selected so that the typed digits replace it. No Enter is sent; the zoom
        // has to follow the typing itself, going through "1" and "15" before it reaches "150",
        // which is 1.5.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), QStringLiteral("150"));
        zoom = static_cast<TFRM_PRINTVIEW *>(w)->Zoom();
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(96, doc.sets(), {});
    EXPECT_DOUBLE_EQ(zoom, 1.5);
}

TEST_F(ReportWindows, ManagerAddsRenamesCopiesAndDeletes)
{
    // The chooser needs a format of both kinds under one print number: a user format "甲" without
    // data, and a system format "系统" in the master database, whose row is written first and whose
    // data is stored after it.
    addUserFormat(9003, QStringLiteral("甲"), QByteArray());
    WRITEVALUE(QStringLiteral("master.QUENDIX_PRINT"), QStringLiteral("PRINT_DATA"),
               QStringLiteral("Print_Type;PRINT_ID;PRINT_NAME"),
               {Variant(1), Variant(9003), Variant(QStringLiteral("系统"))}, {Variant::null()}, 3, true);
    WritePrintData(9003, true, QStringLiteral("系统"), smallFormat(7));

    TFRM_REPSELECT w(9003);
    auto *list = w.findChild<QTreeWidget *>(QStringLiteral("ListView1"));
    auto *name = w.findChild<QLineEdit *>(QStringLiteral("Edit1"));
    auto *system = w.findChild<QCheckBox *>(QStringLiteral("CheckBox1"));
    const auto click = [&](const char *button) { w.findChild<QPushButton *>(QString::fromLatin1(button))->click(); };
    // Reads the list afresh at each call and turns a row into name/users/kind, as in "甲/所有/用户". An
    // empty user list shows as "所有", and system formats stand before user formats.
    const auto rows = [&] {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out.append(list->topLevelItem(i)->text(0) + u'/' + list->topLevelItem(i)->text(1) + u'/'
                       + list->topLevelItem(i)->text(2));
        return out;
    };
    EXPECT_EQ(rows(), QStringList({QStringLiteral("系统/所有/系统"), QStringLiteral("甲/所有/用户")}));

    // A name of the other table may be added; one of the same table not.
    name->setText(QStringLiteral("  系统 "));
    // Unticked, the box sends the new name to the user formats, where no "系统" exists yet. The
    // blanks around the typed name are cut off before it is stored, and the edit box shows the
    // trimmed name afterwards.
    system->setChecked(false);
    click("BitBtn3");
    EXPECT_EQ(name->text(), QStringLiteral("系统"));
    name->setText(QStringLiteral("甲"));
    system->setChecked(false);
    click("BitBtn3");
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("对不起,您要增加的打印格式\"甲\"在系统格式中已经存在"));
    // The two rows from the start and the user format "系统"; the refused second "甲" has left no row
    // behind.
    EXPECT_EQ(rows().size(), 3);

    // Rename the selected user format.
    w.SelectFormat(QStringLiteral("甲"), false);
    // Renaming works on the selected row and takes the new name from the edit box, so the row has
    // to be selected first: selecting after typing could overwrite the text.
    name->setText(QStringLiteral("乙"));
    click("BitBtn5");
    EXPECT_TRUE(PrintFormatExists(9003, false, QStringLiteral("乙")));
    EXPECT_FALSE(PrintFormatExists(9003, false, QStringLiteral("甲")));

    // Copying the system format makes a user format with its data.
    w.SelectFormat(QStringLiteral("系统"), true);
    // "系统" now names a system format and a user format, so the flag passed to SelectFormat decides
    // which of them is copied. The name of the copy is asked for during the click and must be
    // waiting here.
    m_prompts->answerText(QStringLiteral("副本"));
    click("BitBtn6");
    EXPECT_EQ(stored(9003, false, QStringLiteral("副本")), stored(9003, true, QStringLiteral("系统")));
    // Without this check the comparison above would also pass if both reads came back empty.
    EXPECT_FALSE(stored(9003, false, QStringLiteral("副本")).isEmpty());

    // Delete removes the typed name, not the selected one.
    w.SelectFormat(QStringLiteral("乙"), false);
    // The row selected is "乙" while the box says "副本". The two checks after the click tell the
    // cases apart: "副本" must be gone and "乙" still there.
    name->setText(QStringLiteral("副本"));
    click("BitBtn4");
    EXPECT_FALSE(PrintFormatExists(9003, false, QStringLiteral("副本")));
    EXPECT_TRUE(PrintFormatExists(9003, false, QStringLiteral("乙")));

    // OK on a user format the user is not listed in is refused.
    EXECSQL(QStringLiteral("UPDATE QUENDIX_PRINT SET USERID=';12' WHERE PRINT_ID=9003"));
    // A second chooser, built after the UPDATE, so that it starts from the changed user list and
    // not from what the first window had read.
    TFRM_REPSELECT again(9003);
    again.SelectFormat(QStringLiteral("乙"), false);
    // Earlier steps left an error text behind; cleared, the text read below can only come from
    // this OK.
    m_prompts->clear();
    again.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    // A QDialog's result starts as Rejected, so a refused OK leaves it unchanged. The same window
    // is used again below, where the second OK has to turn the result into Accepted.
    EXPECT_NE(again.result(), QDialog::Accepted);
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("对不起,您无权使用\"乙\"打印格式"));
    // Ticking "系统默认" skips the user test.
    again.findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(true);
    again.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(again.SelectedName(), QStringLiteral("乙"));
    // The ticked box lets the choice through but does not change what was chosen: the result is
    // still the user format "乙", not a system format of that name.
    EXPECT_FALSE(again.SelectedIsSystem());
}

// Ticking no user keeps the format from everybody and says so; ticking
// every user opens it to all.
TEST_F(ReportWindows, FormatUsersTickedNoneStoreNobodyAndAllStoreEveryone)
{
    addUserFormat(9004, QStringLiteral("甲"), QByteArray(), QStringLiteral(";1"));
    // An empty USERID already means everyone, so ticking nobody cannot be stored as an empty list
    // and has a value of its own, NobodyPrintUsers. The first case starts from ";1", the second
    // from what the first one stored, so it also shows that a format closed to everybody can be
    // opened again.
    const struct {
        const char *button;
        QString stored;
        QString shown;
        bool told;
    } cases[] = {
        {"SpeedButton2", NobodyPrintUsers, QStringLiteral("无人"), true},
        {"SpeedButton1", QString(), QStringLiteral("所有"), false},
    };
    for (const auto &c : cases) {
        TFRM_REPSELECT w(9004);
        w.SelectFormat(QStringLiteral("甲"), false);
        // The second case expects no message at all, and lastText gives an empty string only when
        // none has come since this call.
        m_prompts->clear();
        whenShown(QStringLiteral("TFRM_SELECTCZRIGHT"), [&](QWidget *d) {
            d->findChild<QPushButton *>(QString::fromUtf8(c.button))->click();
            d->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        });
        w.findChild<QPushButton *>(QStringLiteral("BitBtn7"))->click();
        EXPECT_EQ(GETVALUE(QStringLiteral("QUENDIX_PRINT"), QStringLiteral("USERID"),
                           QStringLiteral("PRINT_ID;PRINT_NAME"), {Variant(9004), Variant(QStringLiteral("甲"))})
                      .toString(),
                  c.stored)
            << c.button;
        auto *list = w.findChild<QTreeWidget *>(QStringLiteral("ListView1"));
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(1), c.shown);
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Information),
                  c.told ? QStringLiteral("没有选择使用人,这个打印格式谁也不能使用") : QString())
            << c.button;
        // Ties the stored value to its effect: for user 1 the nobody value must refuse and the
        // empty one must admit.
        EXPECT_EQ(PrintUsersAllow(c.stored, 1), !c.told);
    }
}

TEST_F(ReportWindows, CrossEditorKindsLayersAndChecks)
{
    CrossViewProps view;
    // The view names a dataset the form is not offered, and it holds a column, so the test can
    // tell the form's own fallback from a choice made by the user.
    view.dataSet = QStringLiteral("GONE");
    CrossColumn kept;
    kept.header = QStringLiteral("旧列");
    view.columns.push_back(kept);
    TCrossEditorForm form(
        view, {QStringLiteral("BSITEM"), QStringLiteral("BSORDER")},
        {{QStringLiteral("ID"), QStringLiteral("QUANTITY"), QStringLiteral("AMOUNT")}, {QStringLiteral("DJBH")}}, [] {
            return QStringList{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L")};
        });
    // A dataset no longer there: the first is chosen, the columns stay.
    EXPECT_EQ(form.Result().dataSet, QStringLiteral("BSITEM"));
    EXPECT_EQ(form.Result().columns.size(), 1u);
    // The form already shows BSITEM, index 0, from its fallback. Choosing it explicitly still
    // clears the columns, which the fallback did not do.
    form.ChooseDataSet(0);
    EXPECT_TRUE(form.Result().columns.empty()) << "another dataset starts the table over";
    for (const char *f : {"ID", "QUANTITY", "AMOUNT"})
        form.AddField(QString::fromLatin1(f));
    EXPECT_EQ(form.Result().columns[0].cell, QStringLiteral("[BSITEM.\"ID\"]"));
    // From ID, QUANTITY, AMOUNT, moving column 0 to place 2 gives QUANTITY, AMOUNT, ID. The steps
    // below count on this order: column 1 is AMOUNT and column 2 is ID.
    form.MoveColumn(0, 2);
    EXPECT_EQ(form.Result().columns[2].header, QStringLiteral("ID"));
    auto *columns = form.findChild<QListWidget *>(QStringLiteral("ColumnsLB"));
    EXPECT_EQ(columns->item(2)->text(), QStringLiteral("ID"));
    // A double click on a column's entry opens the entry's own text, its
    // title, in the expression editor.
    form.show();
    // The list's item rectangles and the mouse events below need a window that is laid out and on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Escape in the expression editor with changed text raises a question; the queued Yes keeps
    // the change, so "AMOUNT" becomes "AMOUNT + 1".
    m_prompts->answer(PromptAnswer::Yes);
    whenShown(QStringLiteral("Teditor"), [](QWidget *e) {
        QWidget *edit = e->findChild<QWidget *>(QStringLiteral("Editor"));
        // Ctrl+End puts the cursor behind the existing text, so that the typed characters are
        // added to it and do not land in front.
        QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(edit, QStringLiteral(" + 1"));
        QTest::keyClick(e, Qt::Key_Escape);
    });
    const QPoint second = columns->visualItemRect(columns->item(1)).center();
    QTest::mousePress(columns->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(columns->viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(form.Result().columns[1].header, QStringLiteral("AMOUNT + 1"))
        << qPrintable(m_prompts->askedTexts().join(u'|'));
    EXPECT_EQ(columns->item(1)->text(), QStringLiteral("AMOUNT + 1"));
    // Title and cell are separate texts of one column: editing the title through the list must
    // leave the cell expression alone.
    EXPECT_EQ(form.Result().columns[1].cell, QStringLiteral("[BSITEM.\"AMOUNT\"]"));
    // The cell's [expressions] are the column's texts too.
    auto *cellEdit = form.findChild<QLineEdit *>(QStringLiteral("CellEdit"));
    EXPECT_EQ(cellEdit->text(), QStringLiteral("[BSITEM.\"AMOUNT\"]"));
    cellEdit->selectAll();
    QTest::keyClicks(cellEdit, QStringLiteral("[BSITEM.\"AMOUNT\"]*2"));
    EXPECT_EQ(form.Result().columns[1].cell, QStringLiteral("[BSITEM.\"AMOUNT\"]*2"));
    // Columns of other kinds leave the editor's groups where they stand.
    const auto layout = [&form] {
        QStringList out;
        for (const char *name : {"DatasetL", "StructureL", "GroupBox1"}) {
            const QRect r = form.findChild<QWidget *>(QLatin1String(name))->geometry();
            out << QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        }
        return out.join(u' ');
    };
    // Column 0 becomes a number column, which shows the layers in GroupBox2; column 1 is of
    // another kind and hides them. The positions of the other groups are taken in both states and
    // must be equal. Events are processed before each reading because Qt carries out layout
    // changes later, not within the call.
    form.SelectColumn(0);
    form.SetKind(CrossColumn::Kind::Number);
    QApplication::processEvents();
    const QString withLayers = layout();
    EXPECT_TRUE(form.findChild<QWidget *>(QStringLiteral("GroupBox2"))->isVisible());
    form.SelectColumn(1);
    QApplication::processEvents();
    EXPECT_FALSE(form.findChild<QWidget *>(QStringLiteral("GroupBox2"))->isVisible());
    EXPECT_EQ(layout(), withLayers);
    form.SelectColumn(0);
    // Put back to None, because the refused OK further down depends on there being no number
    // column.
    form.SetKind(CrossColumn::Kind::None);
    form.SelectColumn(1);

    form.SelectColumn(2);
    // Ticked before the kind is changed, so that the change to Style has something to clear. The
    // box is also disabled, so the total cannot be ticked again while the column stays a style
    // column.
    form.findChild<QCheckBox *>(QStringLiteral("CheckBox2"))->setChecked(true);
    form.SetKind(CrossColumn::Kind::Style);
    EXPECT_FALSE(form.Result().columns[2].isTotal2) << "a style column has no totals";
    EXPECT_FALSE(form.findChild<QCheckBox *>(QStringLiteral("CheckBox2"))->isEnabled());

    // OK is refused until there is a number column.
    m_prompts->clear();
    form.findChild<QPushButton *>(QStringLiteral("OkB"))->click();
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("必须选择一个字段将字段类型设置为“动态列（数值）”"));

    form.SelectColumn(0);
    // Ticked first for the same reason: turning the column into a number column must take its
    // group setting away.
    form.findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(true);
    form.SetKind(CrossColumn::Kind::Number);
    EXPECT_FALSE(form.Result().columns[0].isGroupCol);
    EXPECT_FALSE(form.findChild<QWidget *>(QStringLiteral("GroupBox2"))->isHidden());
    // Layers take the first free number.
    form.AddLayer();
    form.AddLayer();
    form.AddLayer();
    // Deleting a layer asks for confirmation, and this Yes has to be waiting before DeleteLayer is
    // called.
    m_prompts->answer(PromptAnswer::Yes);
    form.findChild<QListWidget *>(QStringLiteral("ListBox1"))->setCurrentRow(1);
    form.DeleteLayer();
    form.AddLayer();
    // The three layers start as 0, 1 and 2. Row 1 is deleted, leaving 0 and 2, and the next layer
    // takes the free number 1 but is added at the end, so the order is 0, 2, 1. Numbering by count
    // would have given a second layer 2.
    EXPECT_EQ(form.Result().columns[0].dc,
              QStringList({QStringLiteral("第0层="), QStringLiteral("第2层="), QStringLiteral("第1层=")}));
    m_prompts->clear();
    // Selects a layer but none of its sizes, so the delete button for sizes has nothing to work on
    // and must say so.
    form.findChild<QListWidget *>(QStringLiteral("ListBox1"))->setCurrentRow(0);
    form.findChild<QPushButton *>(QStringLiteral("SpeedButton4"))->click();
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QStringLiteral("请先选择要删除的尺码"));
    // The same button that was refused before is accepted now: column 0 is the number column and
    // column 2 is still the style column.
    form.findChild<QPushButton *>(QStringLiteral("OkB"))->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);

    // Without a style column special kinds are refused.
    TCrossEditorForm plain(CrossViewProps(), {QStringLiteral("BSITEM")}, {{QStringLiteral("ID")}}, {}, nullptr, true);
    plain.AddField(QStringLiteral("ID"));
    plain.SelectColumn(0);
    // The form's one column becomes a key column, so no style column can exist and OK has to
    // refuse it. The message is compared by its end.
    plain.SetKind(CrossColumn::Kind::Key);
    m_prompts->clear();
    plain.findChild<QPushButton *>(QStringLiteral("OkB"))->click();
    EXPECT_TRUE(
        m_prompts->lastText(ScriptedPromptService::Kind::Error).endsWith(QStringLiteral("“动态列（关键）”类型的字段")));
    EXPECT_TRUE(plain.findChild<QComboBox *>(QStringLiteral("ComboBox2"))->isHidden());
}

// The texts of a title band's one object "Out" showing Text, as the
// format (with its script) prepares it.
QStringList titleTexts(ReportFormat Format, const QString &Text)
{
    // The format comes by value, so the page added here goes into a copy that keeps the caller's
    // script. No datasets are given to the engine; what the text shows can come from the script or
    // from the functions scripts may call. Callers expect one text back and check that before they
    // index the list.
    ReportPage p;
    ReportBand b;
    b.type = BandType::ReportTitle;
    b.height = 20;
    ReportObject o;
    o.name = QStringLiteral("Out");
    o.text = Text;
    b.objects.push_back(o);
    p.bands.push_back(b);
    Format.pages.push_back(p);
    ReportEngine engine(Format, {});
    const PreparedReport r = engine.Prepare();
    QStringList texts;
    for (const auto *object : r.find(0, QStringLiteral("Out")))
        texts << object->text;
    return texts;
}

} // namespace

// A format's script runs under whoever prints it: it may read, not write.
TEST_F(ReportWindows, ReportScriptsReadButCannotWrite)
{
    // The row the script tries to delete and change. Its USERID is empty, and it is the one row
    // the script's first count must find.
    addUserFormat(9001, QStringLiteral("格式"), QByteArray());
    ReportFormat f;
    // attempt() pushes either the result or the error's message, so one refused call does not stop
    // the ones after it. EXECSQL and WRITEVALUE are refused by name. GET_SQLFIELD is refused by
    // its statement: a DELETE ... RETURNING yields a field just as a SELECT does, and the last
    // text begins with SELECT but carries a DELETE behind the semicolon.
    f.script = QStringLiteral(
        "var out = [];"
        "function attempt(f) { try { out.push(String(f())); } catch (e) { out.push(e.message); } }"
        "attempt(function() { return GET_SQLFIELD('SELECT COUNT(*) AS N FROM QUENDIX_PRINT', 'N'); });"
        "attempt(function() { EXECSQL('DELETE FROM QUENDIX_PRINT'); return 'ran'; });"
        "attempt(function() { WRITEVALUE('QUENDIX_PRINT', 'USERID', 'PRINT_ID', [9001], ['\"7\"'], 0); return 'ran'; "
        "});"
        "attempt(function() { return GET_SQLFIELD('DELETE FROM QUENDIX_PRINT RETURNING PRINT_ID', 'PRINT_ID'); });"
        "attempt(function() { return GET_SQLFIELD('SELECT 1 AS N; DELETE FROM QUENDIX_PRINT', 'N'); });");
    const QStringList out = titleTexts(f, QStringLiteral("[out.join('|')]"));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0],
              QStringLiteral("1|报表和查询的脚本只能读取数据,不能调用EXECSQL|"
                             "报表和查询的脚本只能读取数据,不能调用WRITEVALUE|"
                             "报表和查询的脚本只能执行SELECT语句|报表和查询的脚本只能执行SELECT语句"));
    // Counts the row with USERID still empty, which covers both kinds of write at once: a DELETE
    // that ran would remove it, and a WRITEVALUE that ran would have filled USERID.
    EXPECT_EQ(
        GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS N FROM QUENDIX_PRINT WHERE USERID=''"), QStringLiteral("N"))
            .toInt(),
        1);
}

// A SELECT that calls a database function which writes: the read runs in
// a read-only transaction, so the write fails and the table stays empty.
TEST_F(ReportWindows, AReportScriptsSelectCannotWriteThroughAFunction)
{
    // The server is shared between tests, so the table may already be there with rows in it; it is
    // created only if missing and then emptied. The function's body does the INSERT, while the
    // script's own statement is a plain SELECT that a check of the statement's text lets through.
    auto &server = test::SharedTestServer();
    server.ExecuteAsOwner(QStringLiteral("CREATE TABLE IF NOT EXISTS REPORT_WRITES (N integer)"));
    server.ExecuteAsOwner(QStringLiteral("DELETE FROM REPORT_WRITES"));
    server.ExecuteAsOwner(QStringLiteral("CREATE OR REPLACE FUNCTION REPORT_WRITE() RETURNS integer LANGUAGE sql AS "
                                         "'INSERT INTO REPORT_WRITES VALUES (1) RETURNING N'"));
    ReportFormat f;
    // Takes both ways a script has of reading here, a single field and a whole dataset, since each
    // has to open its own read-only transaction.
    f.script = QStringLiteral(
        "var out = [];"
        "function attempt(f) { try { out.push(String(f())); } catch (e) { out.push(e.message); } }"
        "attempt(function() { return GET_SQLFIELD('SELECT REPORT_WRITE() AS N', 'N'); });"
        "attempt(function() { var d = new TClientDataSet(); OPEN_DATASET(d, 'SELECT REPORT_WRITE() AS N', -1);"
        " return d.RecordCount; });");
    const QStringList out = titleTexts(f, QStringLiteral("[out.join('|')]"));
    ASSERT_EQ(out.size(), 1);
    const QStringList results = out[0].split(u'|');
    ASSERT_EQ(results.size(), 2) << qPrintable(out[0]);
    // The message comes from the database and not from the program, so only the words "read-only"
    // are looked for.
    for (const QString &result : results)
        EXPECT_TRUE(result.contains(QStringLiteral("read-only"))) << qPrintable(result);
    EXPECT_EQ(GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS N FROM REPORT_WRITES"), QStringLiteral("N")).toInt(), 0);
}

// A report's script, a plug-in's too, sees the database formula's
// functions, which run read-only there as well.
TEST_F(ReportWindows, ReportScriptsSeeTheGlobalScriptReadOnly)
{
    addUserFormat(9006, QStringLiteral("格式"), QByteArray());
    // WIPE catches the refusal inside the global script and returns its message, so the refusal
    // must hold for code that is not part of the report's own script.
    SetGlobalScript(QStringLiteral("function DOUBLE_IT(x) { return x * 2; }"
                                   "function WIPE() { try { EXECSQL('DELETE FROM QUENDIX_PRINT'); return 'ran'; }"
                                   " catch (e) { return e.message; } }"));
    const QStringList out = titleTexts(ReportFormat(), QStringLiteral("[DOUBLE_IT(21) + '|' + WIPE()]"));
    // The global script outlives this test, so it is taken away before the first check that could
    // end the test early.
    SetGlobalScript(QString());
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0], QStringLiteral("42|报表和查询的脚本只能读取数据,不能调用EXECSQL"));
    EXPECT_TRUE(PrintFormatExists(9006, false, QStringLiteral("格式")));
}

// The print dialog's choice reaches the printer: a range, a range to the
// end, the page on screen, all pages, and copies of them, collated or not.
TEST_F(ReportWindows, ThePrintersPageRangeIsWhatPrints)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // One line per page: three pages.
    ReportFormat f;
    ReportPage p;
    ReportBand b;
    b.type = BandType::MasterData;
    // Two bands of 200 mm do not fit on one page, so every row of the dataset starts a new one.
    // The document's three rows make the three pages checked below.
    b.height = 200;
    b.dataSet = QStringLiteral("BSITEM");
    ReportObject o;
    o.name = QStringLiteral("Line");
    o.width = 100;
    // An emoji past U+FFFF, which the PDF's text holds only once mended.
    o.text = QStringLiteral("第[Page#]页 👕 [BSITEM.\"ID\"]");
    b.objects.push_back(o);
    p.bands.push_back(b);
    f.pages.push_back(p);
    Document doc;
    addUserFormat(9006, QStringLiteral("分页"), f.save());
    RememberPrintFormat(9006, QStringLiteral("分页"), false);

    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // A PDF file makes no copies itself: each is printed into it.
    struct Case {
        QPrinter::PrintRange range;
        int from, to;
        const char *printed;
        int copies = 1;
        bool collate = true;
    };
    // From and to count from 1. CurrentPage gives page 2, because the preview is first moved to
    // index 1, counted from 0. Collation shows in the order: pages 2 and 3 in three uncollated
    // copies print as 2 2 2 3 3 3, where collated ones would print as 2 3 2 3 2 3.
    const Case cases[] = {{QPrinter::PageRange, 2, 3, "第2页 第3页"},
                          {QPrinter::PageRange, 1, 1, "第1页"},
                          {QPrinter::CurrentPage, 0, 0, "第2页"},
                          {QPrinter::AllPages, 0, 0, "第1页 第2页 第3页"},
                          {QPrinter::AllPages, 0, 0, "第1页 第2页 第3页 第1页 第2页 第3页", 2},
                          {QPrinter::PageRange, 2, 3, "第2页 第2页 第2页 第3页 第3页 第3页", 3, false},
                          {QPrinter::CurrentPage, 0, 0, "第2页 第2页", 2}};
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        auto *view = static_cast<TFRM_PRINTVIEW *>(w);
        ASSERT_EQ(view->Prepared().pages.size(), 3u);
        view->GoToPage(1);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.printed);
            const QString pdf = out.filePath(QStringLiteral("range.pdf"));
            // The cases share one file name. Without the removal, a case that printed nothing
            // would be checked against the file of the case before it.
            QFile::remove(pdf);
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            printer.setPrintRange(c.range);
            printer.setCopyCount(c.copies);
            printer.setCollateCopies(c.collate);
            if (c.range == QPrinter::PageRange)
                printer.setFromTo(c.from, c.to);
            view->PrintTo(printer);
            QProcess text;
            text.start(pdftotext, {pdf, QStringLiteral("-")});
            ASSERT_TRUE(text.waitForFinished(30000));
            QStringList pages;
            const QString read = QString::fromUtf8(text.readAllStandardOutput());
            // pdftotext ends each page with a form feed. Of each page with text the first word is
            // kept, so "第2页 👕 K1/01/M2" becomes "第2页", and the joined words give the order in
            // which the pages were printed.
            for (const QString &page : read.split(u'\f', Qt::SkipEmptyParts))
                if (!page.trimmed().isEmpty())
                    pages << page.trimmed().section(u' ', 0, 0);
            EXPECT_EQ(pages.join(u' '), QString::fromUtf8(c.printed));
            // Each page holds one row, so the emoji followed by the row's ID must occur once per
            // printed page, copies included.
            EXPECT_EQ(read.count(QStringLiteral("👕 K1/01/M")), pages.size()) << qPrintable(read);
        }
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(9006, doc.sets(), {});
}

// A printer that cannot print within 5 mm of the paper's edge, as thermal
// and office printers keep margins of their own: it takes no page layout
// with smaller margins. It writes its pages to a PDF file.
class PrinterWithMargins : public QPrinter
{
public:
    // setOutputFormat makes a new pair of engines for this printer, so it has to come before
    // setEngines or it would replace m_engine. QPrinter does not own engines set this way:
    // m_engine belongs to this object, and the real print and paint engines belong to m_pdf. For
    // the same reason m_pdf must not change its output format later, as m_engine.real would then
    // point to an engine that is gone.
    explicit PrinterWithMargins(const QString &Pdf)
        : QPrinter(QPrinter::HighResolution)
        , m_pdf(QPrinter::HighResolution)
    {
        m_pdf.setOutputFormat(QPrinter::PdfFormat);
        m_pdf.setOutputFileName(Pdf);
        setOutputFormat(QPrinter::PdfFormat);
        m_engine.real = m_pdf.printEngine();
        setEngines(&m_engine, m_pdf.paintEngine());
    }

private:
    struct Engine : QPrintEngine {
        QPrintEngine *real = nullptr;
        void setProperty(PrintEnginePropertyKey Key, const QVariant &Value) override
        {
            // Passes everything but the page layout straight on. The layout is the one property in
            // which a printer with margins of its own answers differently.
            if (Key != PPK_QPageLayout)
                return real->setProperty(Key, Value);
            QPageLayout layout = Value.value<QPageLayout>();
            // Changes the unit first, so that the 5.0 below means millimetres whatever unit the
            // layout came in. Each margin is then raised to at least 5: a request for 0 becomes 5,
            // while one for 6 stays 6.
            layout.setUnits(QPageLayout::Millimeter);
            const QMarginsF m = layout.margins();
            layout.setMargins(QMarginsF(std::max(5.0, m.left()), std::max(5.0, m.top()), std::max(5.0, m.right()),
                                        std::max(5.0, m.bottom())));
            real->setProperty(Key, QVariant::fromValue(layout));
        }
        // Answers from the real engine, so whoever asks for the layout reads the raised margins
        // and not the ones requested.
        QVariant property(PrintEnginePropertyKey Key) const override { return real->property(Key); }
        bool newPage() override { return real->newPage(); }
        bool abort() override { return real->abort(); }
        int metric(QPaintDevice::PaintDeviceMetric Metric) const override { return real->metric(Metric); }
        QPrinter::PrinterState printerState() const override { return real->printerState(); }
    };
    QPrinter m_pdf;
    Engine m_engine;
};

// On such a printer the page prints where the format places it, every text
// inside what the printer prints: a receipt's right-aligned amounts and its
// last line, and the left and right ends of an A4 document's lines.
TEST_F(ReportWindows, APrinterWithMarginsOfItsOwnPrintsThePageWhereTheFormatPlacesIt)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    struct Case {
        const char *what;
        int printId;
        double width, height;
        bool endless;
    };
    const Case cases[] = {{"a receipt roll 80 mm wide", 9030, 80, 100, true}, {"A4", 9031, 210, 297, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Wider than the printer's own 5 mm, so text placed at the format's margin lies within
        // what the printer can print, with 1 mm to spare.
        const double margin = 6;
        ReportFormat f;
        ReportPage p;
        p.width = c.width;
        p.height = c.height;
        p.endless = c.endless;
        p.marginLeft = p.marginTop = p.marginRight = p.marginBottom = margin;
        // The width between the margins: 80 - 12 = 68 mm on the roll and 210 - 12 = 198 mm on A4.
        // Name and amount take half each, so the right-aligned amounts end on the right margin.
        const double across = c.width - 2 * margin;
        ReportBand lines;
        lines.type = BandType::MasterData;
        lines.height = 6;
        lines.dataSet = QStringLiteral("BSITEM");
        ReportObject name;
        name.name = QStringLiteral("Name");
        name.width = across / 2;
        name.height = 6;
        name.text = QStringLiteral("[BSITEM.\"ID\"]");
        ReportObject amount = name;
        amount.name = QStringLiteral("Amount");
        amount.left = across / 2;
        amount.text = QStringLiteral("[BSITEM.\"AMOUNT\"]");
        amount.displayFormat = QStringLiteral("#,##0.00");
        amount.align = Qt::AlignRight | Qt::AlignVCenter;
        lines.objects = {name, amount};
        ReportBand summary;
        summary.type = BandType::ReportSummary;
        // On A4 the summary fills what three rows of 6 mm leave: 297 - 12 - 18 = 267 mm. The last
        // line then stands at 261 mm within the band and ends exactly on the bottom margin, where
        // a page that is shifted or a little too long would show. The roll grows with its content,
        // so 6 mm are enough there.
        summary.height = c.endless ? 6 : c.height - 2 * margin - 3 * 6;
        ReportObject thanks = name;
        thanks.name = QStringLiteral("Thanks");
        thanks.top = summary.height - 6;
        thanks.width = across;
        thanks.text = QStringLiteral("谢谢惠顾");
        thanks.align = Qt::AlignRight | Qt::AlignBottom;
        summary.objects = {thanks};
        p.bands = {lines, summary};
        f.pages.push_back(p);
        Document doc;
        addUserFormat(c.printId, QStringLiteral("边距"), f.save());
        RememberPrintFormat(c.printId, QStringLiteral("边距"), false);
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        const QString pdf = out.filePath(QStringLiteral("margins.pdf"));
        whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
            PrinterWithMargins printer(pdf);
            static_cast<TFRM_PRINTVIEW *>(w)->PrintTo(printer);
            w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
        });
        PrintWithFormat(c.printId, doc.sets(), {});
        QProcess text;
        // With -bbox, pdftotext writes the page size and a box for each word, in points measured
        // from the page's top left corner.
        text.start(pdftotext, {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(30000));
        const QString read = QString::fromUtf8(text.readAllStandardOutput());
        const QRegularExpression page(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">"));
        const auto size = page.match(read);
        ASSERT_TRUE(size.hasMatch()) << qPrintable(read);
        // 72 points make 25.4 mm, so the 5 mm edge lies at about 14.2 points and the format's 6 mm
        // margin at about 17.0.
        const double mm = 72 / 25.4, width = size.captured(1).toDouble(), height = size.captured(2).toDouble();
        const QRegularExpression word(QStringLiteral(
            "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
        QStringList words;
        for (auto it = word.globalMatch(read); it.hasNext();) {
            const auto m = it.next();
            const QString what = m.captured(5);
            words << what;
            EXPECT_GE(m.captured(1).toDouble(), 5 * mm) << qPrintable(what);
            EXPECT_GE(m.captured(2).toDouble(), 5 * mm) << qPrintable(what);
            EXPECT_LE(m.captured(3).toDouble(), width - 5 * mm) << qPrintable(what);
            EXPECT_LE(m.captured(4).toDouble(), height - 5 * mm) << qPrintable(what);
            // The row's ID starts at the left margin, within 1 point of 17.0. If the printer's 5
            // mm were added to the format's 6, it would start at about 31.2 and still pass the
            // checks above, so the exact place is tested as well.
            if (what.startsWith(QStringLiteral("K1/01/M")))
                EXPECT_NEAR(m.captured(1).toDouble(), margin * mm, 1) << qPrintable(what);
        }
        // The boxes say nothing about a text that is missing; this comparison does, and it also
        // fixes the order and the two decimals of the amounts.
        EXPECT_EQ(words,
                  (QStringList{QStringLiteral("K1/01/M1"), QStringLiteral("10.00"), QStringLiteral("K1/01/M2"),
                               QStringLiteral("20.00"), QStringLiteral("K1/01/M3"), QStringLiteral("30.00"),
                               QStringLiteral("谢谢惠顾")}));
    }
}

// Printing needs right 3 of module -1, designing right 2 as well.
TEST_F(ReportWindows, PrintAndDesignRightsAreChecked)
{
    Document doc;
    addUserFormat(9008, QStringLiteral("格式"), smallFormat(0));
    RememberPrintFormat(9008, QStringLiteral("格式"), false);
    struct Case {
        const char *rights; // items of module -1 the user holds
        const char *printError, *designError;
        bool previewed;
    };
    const Case cases[] = {
        {"", "对不起，您没有打印的权限", "", false},
        {"3", "", "对不起，您没有打印设计的权限", true},
        {"2,3", "", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rights);
        // Removes the rows of the case before, so that the user holds exactly the rights named in
        // this case. An empty text splits into no items and leaves the user without any.
        EXECSQL(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=7"));
        for (const QString &item : QString::fromLatin1(c.rights).split(u',', Qt::SkipEmptyParts))
            EXECSQL(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7, -1, %1)").arg(item));
        UpdateSession([](SessionValues &s) { s.PUB_UserId = 7; });
        // Loaded again after the rows have been written and the session's user changed, since both
        // differ from what was loaded before.
        LoadUserRights(7);
        m_prompts->clear();
        bool previewed = false;
        // lastText gives an empty string when there was no error, so a different starting value is
        // needed to tell "no error" from a step that never got this far.
        QString designError = QStringLiteral("<none>");
        bool designerShown = false;
        // Each window waited for only where it opens: a step left waiting
        // would run in a later case.
        if (c.previewed)
            whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
                previewed = true;
                // The designer opens only when the right to design is there; the step is set up
                // before the click because the click does not return until the designer has
                // closed.
                if (!*c.designError)
                    whenShown(QStringLiteral("ReportDesigner"), [&](QWidget *d) {
                        designerShown = true;
                        static_cast<QDialog *>(d)->reject();
                    });
                w->findChild<QPushButton *>(QStringLiteral("BitBtn5"))->click();
                designError = m_prompts->lastText(ScriptedPromptService::Kind::Error);
                w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
            });
        QString printError;
        // A missing right to print arrives as an exception out of PrintWithFormat and not as a
        // message, and no preview opens. A missing right to design is reported as an error in the
        // preview, which stays usable.
        try {
            PrintWithFormat(9008, doc.sets(), {});
        } catch (const Exception &e) {
            printError = e.message();
        }
        EXPECT_EQ(printError, QString::fromUtf8(c.printError));
        EXPECT_EQ(previewed, c.previewed);
        if (c.previewed) {
            EXPECT_EQ(designError, QString::fromUtf8(c.designError));
            EXPECT_EQ(designerShown, !*c.designError);
        }
    }
    // Gives the session back to user 1 and removes user 7's rows, so that later tests do not run
    // with the rights of the last case.
    UpdateSession([](SessionValues &s) { s.PUB_UserId = 1; });
    EXECSQL(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=7"));
}

// "选择格式" prints another format and remembers it; the designer exports
// a format as a ".Dat" file and imports it into another.
TEST_F(ReportWindows, ChoosingAFormatAndDatFilesInAndOut)
{
    Document doc;
    // Both formats print the same document number, and the character in front tells which of them
    // prepared the page.
    addUserFormat(9009, QStringLiteral("甲"), smallFormat(0, QStringLiteral("甲[BSORDER.\"DJBH\"]")));
    addUserFormat(9009, QStringLiteral("乙"), smallFormat(0, QStringLiteral("乙[BSORDER.\"DJBH\"]")));
    RememberPrintFormat(9009, QStringLiteral("甲"), false);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString dat = out.filePath(QStringLiteral("甲.Dat"));
    QStringList shown;
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        auto *view = static_cast<TFRM_PRINTVIEW *>(w);
        // Asks the view for its prepared report at each call, because choosing or saving a format
        // prepares a new one and texts kept from before would be out of date.
        const auto memo = [view] {
            const auto items = view->Prepared().find(0, QStringLiteral("Memo"));
            return items.empty() ? QString() : items[0]->text;
        };
        shown << memo();
        // The first format goes out as a file.
        whenShown(QStringLiteral("ReportDesigner"), [&](QWidget *d) {
            m_prompts->answerText(dat);
            d->findChild<QAction *>(QStringLiteral("SaveAsCmd"))->trigger();
            // Closes the designer without saving; exporting has written the file and leaves the
            // stored format as it was.
            static_cast<QDialog *>(d)->reject();
        });
        w->findChild<QPushButton *>(QStringLiteral("BitBtn5"))->click();
        whenShown(QStringLiteral("FRM_REPSELECT"), [&](QWidget *chooser) {
            auto *list = chooser->findChild<QTreeWidget *>(QStringLiteral("ListView1"));
            // Finds the row by its name and not by its place, so the test does not depend on how
            // the chooser sorts.
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (list->topLevelItem(i)->text(0) == QStringLiteral("乙"))
                    list->setCurrentItem(list->topLevelItem(i));
            chooser->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        });
        // This BitBtn2 belongs to the preview and opens the chooser; the button of the same name
        // inside the chooser cancels it.
        w->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->click();
        shown << memo() << view->StatusText(1);
        // The file comes into the second format and is saved there.
        whenShown(QStringLiteral("ReportDesigner"), [&](QWidget *d) {
            m_prompts->answerText(dat);
            d->findChild<QAction *>(QStringLiteral("OpenCmd"))->trigger();
            // Opening the file only fills the designer; SaveCmd is what writes the content into
            // "乙". Without it the reject that follows would drop the import, and the last text
            // would still begin with "乙".
            d->findChild<QAction *>(QStringLiteral("SaveCmd"))->trigger();
            static_cast<QDialog *>(d)->reject();
        });
        w->findChild<QPushButton *>(QStringLiteral("BitBtn5"))->click();
        shown << memo();
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(9009, doc.sets(), {});
    // The last text begins with "甲" although "乙" is the format being shown: the content came from
    // the file, while the name and the remembered choice stayed "乙".
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("甲JH202612160001"), QStringLiteral("乙JH202612160001"),
                           QStringLiteral("乙(用户)"), QStringLiteral("甲JH202612160001")}))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(RememberedPrintFormat(9009).name, QStringLiteral("乙"));
    // The file is the format as stored, written plain.
    QFile f(dat);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("{"));
}

TEST_F(ReportWindows, ThePreviewOpensAtASizeThatShowsAPage)
{
    Document doc;
    QSize window;
    QSize area;
    QSize viewport;
    QSize page;
    double zoom = 0;
    whenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *w) {
        // The sizes are taken while the window is open and compared later, since the window and
        // its child widgets may be gone once the call has returned.
        window = w->size();
        area = w->screen()->availableGeometry().size();
        viewport = w->findChild<QScrollArea *>(QStringLiteral("frxPreview1"))->viewport()->size();
        page = w->findChild<QWidget *>(QStringLiteral("PageView"))->size();
        zoom = static_cast<TFRM_PRINTVIEW *>(w)->Zoom();
        w->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    PrintWithFormat(96, doc.sets(), {});
    EXPECT_DOUBLE_EQ(zoom, 1);
    // Multiplied before it is divided, because 9 / 10 alone is 0 in whole numbers: a height of
    // 1080 gives 972. The tenth left over allows for the window's frame.
    EXPECT_GE(window.width(), area.width() * 9 / 10);
    EXPECT_GE(window.height(), area.height() * 9 / 10);
    // An A4 page at 100%: most of its width and more than half its height.
    EXPECT_GE(viewport.width(), page.width() * 9 / 10);
    EXPECT_GE(viewport.height(), page.height() / 2);
}
