/*
 * Gives master data tests a common start: a temporary settings file, scripted prompts, a
 * connection to the shared test server, fixed session values and emptied tables. Derived fixtures
 * call this set-up first and then add their own rows. The remaining helpers run SQL, arm steps for
 * dialogs, and find, fill or click grid cells by column title.
 */
#include "client/masterdata/tests/MasterDataFixture.h"

#include "client/core/ClientTransport.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/SettingsFile.h"
#include "server/tests/TestServer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

namespace quendix::test {

// The connection, the session and the database outlive a single test, so the values and tables
// listed here are reset on each run.
void MasterDataTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    SetSettingsFilePath(m_dir.filePath(QStringLiteral("QUENDIX.INI")));
    auto prompts = std::make_unique<ScriptedPromptService>();
    // The plain pointer is taken before ownership moves to the prompt service; from then on
    // m_prompts is only borrowed.
    m_prompts = prompts.get();
    SetPromptService(std::move(prompts));
    // Connects once and reuses the connection for later tests.
    if (!CurrentTransport().connected())
        ConnectServer(QStringLiteral("127.0.0.1"), SharedTestServer().port(), 10, 1, 1, QString());
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 1;
        s.PUB_RightsUserId = 1;
        s.PUB_Switches = QString(16, u'0');
        s.PUB_BarcodeType = QStringLiteral("D");
        s.PUB_CORPNO = 0;
        s.PUB_PriceType = 0;
    });
    for (const char *table :
         {"VQ_SET", "KS_YS", "KS_CM", "CM_C_ORDER", "CM_C_ITEM", "CARGO", "CARGOPRC", "CURRENTS", "QUENDIX_LOG"})
        sql(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
    // Category -1 is kept because test categories name it as their parent.
    sql(QStringLiteral("DELETE FROM CARGRCAT WHERE CATNO<>-1"));
    sql(QStringLiteral("DELETE FROM ALLSTORE WHERE NOT (CORPNO=0 AND STORENO=-1)"));
    sql(QStringLiteral("DELETE FROM CORP WHERE CORPNO<>0"));
    sql(QStringLiteral("UPDATE XTCS SET KCBJ=0, BARCODETYPE='D', ME_NAME='总公司', ME_DH=NULL WHERE CORPNO=0"));
}

// Undoes only the process-wide settings. Rows stay in the database until the next set-up clears
// them.
void MasterDataTest::TearDown()
{
    SetPromptService(nullptr);
    SetSettingsFilePath(QString());
}

void MasterDataTest::sql(const QString &Sql)
{
    // Set-ups write posted documents and rights, which no session may.
    SharedTestServer().ExecuteAsOwner(Sql);
}

// The query must name its result column V, and the value comes back as text.
QString MasterDataTest::value(const QString &Sql)
{
    return GET_SQLFIELD(Sql, QStringLiteral("V")).toString();
}

void MasterDataTest::whenShown(const QString &Name, std::function<void(QWidget *)> Step)
{
    RunWhenShown(Name, std::move(Step));
}

// Returns the first column with this header, or -1 when there is none or the grid has no model.
int MasterDataTest::columnTitled(const QTableView *Grid, const QString &Title)
{
    const QAbstractItemModel *model = Grid->model();
    for (int c = 0; model && c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == Title)
            return c;
    return -1;
}

// Leaves the editor open without pressing Enter, so the caller decides how the text is committed.
// False means that the title is unknown or no editor became visible.
bool MasterDataTest::typeIntoCell(QTableView *Grid, int Row, const QString &Title, const QString &Text)
{
    const int column = columnTitled(Grid, Title);
    if (column < 0)
        return false;
    Grid->setCurrentIndex(Grid->model()->index(Row, column));
    QTest::keyClick(Grid, Qt::Key_F2);
    for (QWidget *editor : Grid->findChildren<QWidget *>(QStringLiteral("CellEditor"))) {
        if (!editor->isVisible())
            continue;
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // Text missing from the list gives -1, which clears a fixed box.
            const int i = combo->findText(Text);
            if (combo->isEditable())
                combo->setEditText(Text);
            else
                combo->setCurrentIndex(i);
        } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            // Chinese text comes in as an input method puts it in.
            line->selectAll();
            line->insert(Text);
        }
        return true;
    }
    return false;
}

// The step is armed before Print runs and captures local variables by reference, so the dialog
// must have been shown and closed by the time Print returns.
QStringList MasterDataTest::printFormatsOffered(const std::function<void()> &Print)
{
    QStringList offered;
    bool shown = false;
    whenShown(QStringLiteral("FRM_REPSELECT"), [&](QWidget *w) {
        shown = true;
        auto *list = w->findChild<QTreeWidget *>(QStringLiteral("ListView1"));
        for (int i = 0; list && i < list->topLevelItemCount(); ++i)
            offered << list->topLevelItem(i)->text(0);
        // Closes the dialog without choosing a format, so Print can finish.
        w->close();
    });
    Print();
    EXPECT_TRUE(shown);
    return offered;
}

// The title must exist and the cell must be scrolled into view, since the click goes to the cell's
// place in the viewport.
void MasterDataTest::clickCell(QTableView *Grid, int Row, const QString &Title)
{
    const QRect cell = Grid->visualRect(Grid->model()->index(Row, columnTitled(Grid, Title)));
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, cell.center());
}

} // namespace quendix::test
