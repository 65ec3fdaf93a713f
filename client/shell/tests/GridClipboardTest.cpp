/*
 * Checks that grid rows copied to the clipboard come back as document lines, and that the binary
 * row stream used for them survives a round trip and refuses damage. StockRows supplies the source
 * rows, Lines an empty target, FillLine the rule run on each pasted line, and Read turns the
 * result into plain values for comparison. The tests share the process-wide clipboard, so each
 * paste test puts its own content there first. PasteRowsFromClipboard blocks in a modal dialog, so
 * the answer has to be armed with WhenModal before the call.
 */
#include "client/shell/GridClipboard.h"

#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace quendix;

namespace {

// Runs step on the next modal dialog (its exec() blocks the test).
void WhenModal(std::function<void(QWidget *)> step)
{
    // The timer has no parent and frees itself once it has found a dialog. It polls every 10 ms
    // because the dialog does not exist yet when the step is armed. A step whose dialog never
    // opens stays armed and would answer a later one, so arm it only where a dialog is expected.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            // Stopping comes before the step, so an event loop started inside the step cannot fire
            // this timer again. deleteLater is needed because the running lambda belongs to a
            // connection of the timer itself.
            timer->stop();
            timer->deleteLater();
            step(w);
        }
    });
    timer->start();
}

void Click(QWidget *dialog, const char *button)
{
    // A missing button is recorded as a failure and ends Click here, before the null pointer is
    // used.
    auto *b = dialog->findChild<QPushButton *>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

void AddField(ClientDataSet &ds, const char *name, FieldType type, int size = 0)
{
    FieldDef def;
    def.name = QString::fromLatin1(name);
    def.type = type;
    def.size = size;
    ds.AddFieldDef(def);
}

// A query result: goods with their stock and a column without meaning for lines.
std::unique_ptr<ClientDataSet> StockRows()
{
    auto ds = std::make_unique<ClientDataSet>();
    // The order of the fields is the order of the model's columns: KCSL is column 3, the one the
    // copy test hides.
    AddField(*ds, "ID", FieldType::ftString, 50);
    AddField(*ds, "SPMC", FieldType::ftString, 100);
    AddField(*ds, "QUANTITY", FieldType::ftBCD);
    AddField(*ds, "KCSL", FieldType::ftInteger);
    AddField(*ds, "CZ_DATE", FieldType::ftDateTime);
    ds->CreateDataSet();
    // Quantities are given as text and go through SetAsString, so 2.5 reaches the BCD field
    // without passing through a double.
    const struct {
        const char *id, *name;
        const char *qty;
        int stock;
    } rows[] = {{"A001", "男装", "2.5", 10}, {"B002", "女装", "1", 20}, {"C003", "童装", "4", 30}};
    for (const auto &r : rows) {
        ds->Append();
        ds->FieldByName(u"ID").SetAsString(QString::fromLatin1(r.id));
        ds->FieldByName(u"SPMC").SetAsString(QString::fromUtf8(r.name));
        ds->FieldByName(u"QUANTITY").SetAsString(QString::fromLatin1(r.qty));
        ds->FieldByName(u"KCSL").SetAsInteger(r.stock);
        // CZ_DATE is never set, so it stays empty in each row; copied text therefore ends with a
        // tab and nothing after it.
        ds->Post();
    }
    return ds;
}

// A document's lines; the fill rule names the goods as a line rule would.
std::unique_ptr<ClientDataSet> Lines()
{
    auto ds = std::make_unique<ClientDataSet>();
    AddField(*ds, "ID", FieldType::ftString, 50);
    AddField(*ds, "SPMC", FieldType::ftString, 100);
    AddField(*ds, "QUANTITY", FieldType::ftBCD);
    ds->CreateDataSet();
    return ds;
}

// Passed to PasteRowsFromClipboard as the line rule. It reads the ID from the line itself, so the
// paste must have written the ID before calling it. A001 becomes 名称A001, which differs from the
// stock's 男装 and so shows where a name came from. For BAD it throws before SPMC is touched.
void FillLine(ClientDataSet &lines)
{
    const QString id = lines.FieldByName(u"ID").AsString();
    if (id == u"BAD")
        throw Exception(QStringLiteral("商品编码[BAD]不存在"));
    lines.FieldByName(u"SPMC").SetAsString(QStringLiteral("名称") + id);
}

// The defaulted comparison lets EXPECT_EQ compare whole vectors of lines, order included.
struct LineValues {
    QString id, name, quantity;
    bool operator==(const LineValues &) const = default;
};

// Walks the dataset from the first record, which leaves its cursor at the end. An empty quantity
// compares equal to QString(), since QString equality does not tell null from empty.
std::vector<LineValues> Read(ClientDataSet &lines)
{
    std::vector<LineValues> out;
    for (lines.First(); !lines.Eof(); lines.Next())
        out.push_back({lines.FieldByName(u"ID").AsString(), lines.FieldByName(u"SPMC").AsString(),
                       lines.FieldByName(u"QUANTITY").AsString()});
    return out;
}

void SetClipboardText(const QString &text)
{
    // Only plain text is offered, without kGridRowsMimeType, so the paste has to work from the
    // header line of the text. The clipboard takes ownership of the mime object.
    auto *mime = new QMimeData;
    mime->setText(text);
    QGuiApplication::clipboard()->setMimeData(mime);
}

TEST(GridClipboardTest, CopiedRowsPasteAsLinesWithIdAndQuantity)
{
    auto stock = StockRows();
    DataSetModel model(*stock);
    QTableView grid;
    grid.setModel(&model);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid.setColumnHidden(3, true); // hidden columns are not copied
    // Row 2 is selected before row 0 on purpose: the expected text has A001 before C003, so
    // copying follows the order of the grid and not the order of selection.
    grid.selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    CopyGridToClipboard(&grid, *stock);

    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime->hasFormat(kGridRowsMimeType));
    const QStringList text = mime->text().split(u'\n');
    // A header and two rows are needed before indexing. A line break at the end would add an empty
    // fourth part, hence at least 3 and not exactly 3.
    ASSERT_GE(text.size(), 3);
    EXPECT_EQ(text[0], QStringLiteral("ID\tSPMC\tQUANTITY\tCZ_DATE"));
    EXPECT_EQ(text[1], QStringLiteral("A001\t男装\t2.5\t"));
    EXPECT_EQ(text[2], QStringLiteral("C003\t童装\t4\t"));

    auto lines = Lines();
    WhenModal([](QWidget *w) {
        EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("是否粘贴记录？"));
        Click(w, "btnYes");
    });
    PasteRowsFromClipboard(*lines, FillLine);
    // The name comes from the line's own rule, not from the copied column.
    EXPECT_EQ(Read(*lines),
              (std::vector<LineValues>{{QStringLiteral("A001"), QStringLiteral("名称A001"), QStringLiteral("2.5")},
                                       {QStringLiteral("C003"), QStringLiteral("名称C003"), QStringLiteral("4")}}));
}

TEST(GridClipboardTest, SpreadsheetTextPastesByItsHeaderLine)
{
    // Columns are found by field name, not by position or caption: the 9 under 数量 is ignored and
    // the 3 under QUANTITY is taken. The second row has an ID but empty cells and still gives a
    // line, with an empty quantity, while the blank last line gives none. The carriage returns
    // must not end up in the IDs, or A001 would not match.
    SetClipboardText(QStringLiteral("数量\tQUANTITY\tID\r\n9\t3\tA001\r\n\t\tB002\r\n\r\n"));
    auto lines = Lines();
    WhenModal([](QWidget *w) { Click(w, "btnYes"); });
    PasteRowsFromClipboard(*lines, FillLine);
    EXPECT_EQ(Read(*lines),
              (std::vector<LineValues>{{QStringLiteral("A001"), QStringLiteral("名称A001"), QStringLiteral("3")},
                                       {QStringLiteral("B002"), QStringLiteral("名称B002"), QString()}}));
}

TEST(GridClipboardTest, AdvancedTakesTheChosenQuantityColumn)
{
    // QUANTITY holds 1 and KCSL holds 10, so a pasted quantity of 10 can only come from the column
    // picked in the chooser.
    SetClipboardText(QStringLiteral("ID\tQUANTITY\tKCSL\nA001\t1\t10\n"));
    auto lines = Lines();
    WhenModal([](QWidget *w) {
        // The chooser's step is armed after this click returns, so the click must not itself block
        // in the chooser. The first dialog also has to be gone by the time the new timer fires,
        // because that step runs on whichever modal widget is active then.
        Click(w, "btnAdvanced");
        WhenModal([](QWidget *chooser) {
            chooser->findChild<QComboBox *>(QStringLiteral("ComboBox1"))->setCurrentText(QStringLiteral("KCSL"));
            Click(chooser, "BitBtn1");
        });
    });
    PasteRowsFromClipboard(*lines, FillLine);
    EXPECT_EQ(Read(*lines),
              (std::vector<LineValues>{{QStringLiteral("A001"), QStringLiteral("名称A001"), QStringLiteral("10")}}));
}

TEST(GridClipboardTest, NoAndCancelledChooserPasteNothing)
{
    SetClipboardText(QStringLiteral("ID\tQUANTITY\nA001\t1\n"));
    auto lines = Lines();
    WhenModal([](QWidget *w) { Click(w, "btnNo"); });
    PasteRowsFromClipboard(*lines, FillLine);
    // The second paste goes into the same dataset, so the single count at the end covers both ways
    // of declining.
    WhenModal([](QWidget *w) {
        Click(w, "btnAdvanced");
        WhenModal([](QWidget *chooser) { Click(chooser, "BitBtn2"); });
    });
    PasteRowsFromClipboard(*lines, FillLine);
    EXPECT_EQ(lines->RecordCount(), 0);
}

TEST(GridClipboardTest, ClipboardWithoutRowsOrWithoutIdPastesNothing)
{
    auto lines = Lines();
    QGuiApplication::clipboard()->clear();
    PasteRowsFromClipboard(*lines, FillLine); // no question either: no dialog is answered here
    // There are rows here but no ID column. The question is still asked and answered with yes, yet
    // no line may be added.
    SetClipboardText(QStringLiteral("SPMC\tQUANTITY\n男装\t1\n"));
    WhenModal([](QWidget *w) { Click(w, "btnYes"); });
    PasteRowsFromClipboard(*lines, FillLine);
    EXPECT_EQ(lines->RecordCount(), 0);
}

TEST(GridClipboardTest, RefusedLineStopsThePasteAndKeepsTheLinesBefore)
{
    // The refused row stands in the middle: A001 must stay, BAD must raise, and C003 must not be
    // reached.
    SetClipboardText(QStringLiteral("ID\tQUANTITY\nA001\t1\nBAD\t1\nC003\t1\n"));
    auto lines = Lines();
    WhenModal([](QWidget *w) { Click(w, "btnYes"); });
    try {
        PasteRowsFromClipboard(*lines, FillLine);
        FAIL() << "the refused line must raise";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("商品编码[BAD]不存在"));
    }
    // Browse state shows that the half-entered BAD line was dropped and the dataset was not left
    // in an open insert or edit.
    EXPECT_EQ(lines->state(), ClientDataSet::State::Browse);
    EXPECT_EQ(Read(*lines),
              (std::vector<LineValues>{{QStringLiteral("A001"), QStringLiteral("名称A001"), QStringLiteral("1")}}));
}

TEST(GridClipboardTest, StreamKeepsTypesAndRefusesDamage)
{
    auto stock = StockRows();
    // The first row gets a null name, so the stream has to carry null as something distinct from a
    // value.
    stock->First();
    stock->Edit();
    stock->FieldByName(u"SPMC").Clear();
    stock->Post();
    // Exports record 0 only, with the columns in another order than the dataset's and one empty
    // column name in between. Reading must give back the same column list, so values are matched
    // to names by position in this list.
    const QByteArray stream = TCxGridExportAsVCLDBIF::Export(
        *stock,
        {QStringLiteral("ID"), QString(), QStringLiteral("SPMC"), QStringLiteral("KCSL"), QStringLiteral("QUANTITY")},
        {0});
    const ClipboardRows rows = TDBGridEhImportAsVCLDBIF_EX::Read(stream);
    ASSERT_EQ(rows.columns,
              (QStringList{QStringLiteral("ID"), QString(), QStringLiteral("SPMC"), QStringLiteral("KCSL"),
                           QStringLiteral("QUANTITY")}));
    ASSERT_EQ(rows.rows.size(), 1u);
    const auto &row = rows.rows[0];
    EXPECT_EQ(row[0].toString(), QStringLiteral("A001"));
    EXPECT_TRUE(row[1].isEmpty()); // a column without a field carries no value
    EXPECT_TRUE(row[2].isNull());
    // The integer must come back as an integer and not as text; the BCD quantity is compared as a
    // double.
    EXPECT_TRUE(row[3].isInteger());
    EXPECT_EQ(row[3].toInt(), 10);
    EXPECT_DOUBLE_EQ(row[4].toDouble(), 2.5);

    // Three cuts, a changed beginning and a run of zero bytes. The cuts of one and three bytes at
    // the end matter because nearly all the data is still there: a reader that checks only the
    // start would accept them. Each case must raise the same message.
    const QByteArray damaged[] = {stream.left(10), stream.left(stream.size() - 1), stream.left(stream.size() - 3),
                                  QByteArray(stream).replace(0, 2, "X\0"), QByteArray(30, '\0')};
    for (const QByteArray &bytes : damaged) {
        try {
            TDBGridEhImportAsVCLDBIF_EX::Read(bytes);
            ADD_FAILURE() << "damaged stream of " << bytes.size() << " bytes read";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("要粘贴的类型不正确"));
        }
    }
}

} // namespace
