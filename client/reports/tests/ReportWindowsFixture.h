/*
 * Supplies the shared pieces that print window tests build on: in-memory order data, a serialised
 * one-object report format, a helper that edits the designer's property grid, and a test class
 * that resets the stored formats before each test. The pieces fit together by name, since the
 * default text of the small format refers to BSORDER and DJBH, which the document's datasets
 * provide. A test can pass the bytes from smallFormat to addUserFormat, let a window work on them,
 * then read the result back through stored and compare.
 */
#pragma once

// The print windows' fixture: a document's datasets, a small format and a
// logged-on shell with its print formats cleared.
#include "client/core/RequestFunctions.h"
#include "client/reports/PrintFormats.h"
#include "client/reports/ReportDesigner.h"
#include "client/reports/ReportEngine.h"
#include "client/reports/ReportModules.h"
#include "client/reports/ReportRender.h"
#include "client/reports/TCrossEditorForm.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/reports/TFRM_REPSELECT.h"
#include "client/reports/TFRM_WGMANAGER.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/tests/ShellToolsFixture.h"
#include "client/shell/TFmDBHead1.h"
#include "client/shell/TFrmHelp.h"
#include "client/widgets/ScriptedPromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "server/tests/TestServer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

namespace quendix::test {

// The document's datasets as a window hands them in.
struct Document {
    ClientDataSet header, lines;
    // Fields are defined before CreateDataSet, and rows are added after it. The header gets one
    // row in which ORDERDATE and MEMO are never assigned, so a report can also meet fields without
    // a value.
    Document()
    {
        header.AddFieldDef(FieldDef{QStringLiteral("DJBH"), FieldType::ftString, 30});
        header.AddFieldDef(FieldDef{QStringLiteral("ORDERDATE"), FieldType::ftDateTime});
        header.AddFieldDef(FieldDef{QStringLiteral("MEMO"), FieldType::ftString, 100});
        header.AddFieldDef(FieldDef{QStringLiteral("DWMC"), FieldType::ftString, 255});
        header.CreateDataSet();
        header.Append();
        header.FieldByName(u"DJBH").SetAsString(QStringLiteral("JH202612160001"));
        header.FieldByName(u"DWMC").SetAsString(QStringLiteral("甲供应商"));
        header.Post();
        for (const char *f : {"ID", "SPMC"})
            lines.AddFieldDef(FieldDef{QString::fromLatin1(f), FieldType::ftString, 50});
        for (const char *f : {"QUANTITY", "PRICE", "AMOUNT"})
            lines.AddFieldDef(FieldDef{QString::fromLatin1(f), FieldType::ftCurrency});
        lines.CreateDataSet();
        // Price stays at 10 while quantity runs 1, 2, 3, giving amounts of 10, 20 and 30. Totals
        // over the lines are therefore 6 for quantity and 60 for amount; changing the loop changes
        // both.
        for (int i = 1; i <= 3; ++i) {
            lines.Append();
            lines.FieldByName(u"ID").SetAsString(QStringLiteral("K1/01/M%1").arg(i));
            lines.FieldByName(u"QUANTITY").SetAsCurrency(Decimal::fromInt(i));
            lines.FieldByName(u"PRICE").SetAsCurrency(Decimal::fromInt(10));
            lines.FieldByName(u"AMOUNT").SetAsCurrency(Decimal::fromInt(10 * i));
            lines.Post();
        }
    }
    // The entries point at this object's own members, so the Document must outlive whatever uses
    // the returned vector and must stay where it is.
    std::vector<ReportDataSet> sets()
    {
        return {{QStringLiteral("BSORDER"), &header}, {QStringLiteral("BSITEM"), &lines}};
    }
};

// A one-band format with a text object named Memo at (Left, 0).
inline QByteArray smallFormat(double Left, const QString &Text = QStringLiteral("[BSORDER.\"DJBH\"]"))
{
    ReportFormat f;
    ReportPage p;
    ReportBand b;
    b.type = BandType::ReportTitle;
    b.height = 20;
    ReportObject o;
    o.name = QStringLiteral("Memo");
    o.left = Left;
    o.text = Text;
    b.objects.push_back(o);
    p.bands.push_back(b);
    f.pages.push_back(p);
    return f.save();
}

// Types Value into the designer's property grid, in the row named Name.
inline bool setProperty(QWidget *Designer, const QString &Name, const QString &Value)
{
    auto *grid = Designer->findChild<QTableWidget *>(QStringLiteral("PropertyGrid"));
    // Only the first row whose name matches is edited; the result is false if there is none. The
    // name cell is tested for null because QTableWidget::item returns null for a cell that was
    // never given an item.
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (grid->item(r, 0) && grid->item(r, 0)->text() == Name) {
            grid->item(r, 1)->setText(Value);
            // Runs events queued by the edit before returning, so the caller sees their effects.
            QApplication::processEvents();
            return true;
        }
    }
    return false;
}

class ReportWindows : public ShellToolsTest
{
protected:
    // Runs once for the whole suite, so the tests share one logon, while SetUp runs before each of
    // them.
    static void SetUpTestSuite() { logOn(1, QString(), false); }
    void SetUp() override
    {
        ShellToolsTest::SetUp();
        UpdateSession([](SessionValues &s) {
            s.PUB_UserId = 1;
            s.SetMainOptions(1 << 15); // option 1: preview
        });
        EXECSQL(QStringLiteral("DELETE FROM QUENDIX_PRINT"));
        // Only ids from 9000 up are removed from the master table, so a test that adds formats
        // there should use that range to have them cleared before the next test.
        EXECSQL(QStringLiteral("DELETE FROM master.QUENDIX_PRINT WHERE PRINT_ID>=9000"), true);
    }
    static void addUserFormat(int Id, const QString &Name, const QByteArray &Data, const QString &Users = {})
    {
        WRITEVALUE(QStringLiteral("QUENDIX_PRINT"), QStringLiteral("USERID"), QStringLiteral("PRINT_ID;PRINT_NAME"),
                   {Variant(Id), Variant(Name)}, {Variant(Users)}, 3);
        // A null Data leaves a format row with no data written for it. An empty but non-null array
        // still goes to WritePrintData.
        if (!Data.isNull())
            WritePrintData(Id, false, Name, Data);
    }
    static QByteArray stored(int Id, bool System, const QString &Name)
    {
        // Starts out null, so the caller gets an empty array if ReadPrintData puts nothing in it.
        QByteArray data;
        ReadPrintData(Id, System, Name, data);
        return data;
    }
};

} // namespace quendix::test
