/*
 * Drives the plug-in manager window by its buttons and grid, then checks what reached the
 * WG_MANAGER table. Answers to prompts are queued in m_prompts before the click that raises them,
 * in the order they will be asked. Dialogs that hold up the caller are handled by a whenShown
 * callback set beforehand. Rows inserted by SQL appear in the grid only after Reload.
 */
#include "client/reports/tests/ReportWindowsFixture.h"

using namespace quendix;
using namespace quendix::test;

class PluginManager : public ReportWindows
{
protected:
    // The window is a member, so it is built before this empties the table.
    void SetUp() override
    {
        ReportWindows::SetUp();
        EXECSQL(QStringLiteral("DELETE FROM WG_MANAGER"));
        ASSERT_TRUE(m_files.isValid());
    }
    QTableWidget *grid() { return m_window.findChild<QTableWidget *>(QStringLiteral("cxGrid1")); }
    void click(const char *Button) { m_window.findChild<QPushButton *>(QString::fromUtf8(Button))->click(); }
    static QByteArray fixture()
    {
        QFile f(QStringLiteral(QUENDIX_TEST_DATA "/attached.wg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Stays empty if nothing is read, so a comparison with the fixture's 23 script bytes then
    // fails.
    static QByteArray storedScript(int Id)
    {
        QByteArray data;
        READ_BLOB(QStringLiteral("SELECT SCRIPT FROM WG_MANAGER WHERE ID=%1").arg(Id), data);
        return data;
    }

    QTemporaryDir m_files;
    TFRM_WGMANAGER m_window{TFRM_WGMANAGERClass::Instance()};
};

TEST_F(PluginManager, ImportedFileExportsByteForByteAndAReplacementKeepsItsUsers)
{
    const QByteArray file = fixture();
    ASSERT_FALSE(file.isEmpty());
    const QString in = QStringLiteral(QUENDIX_TEST_DATA "/attached.wg");
    // An attached plug-in is imported only when confirmed.
    m_prompts->answerText(in).answer(PromptAnswer::Cancel);
    click("BtnImport");
    EXPECT_FALSE(GETVALUE_IS(QStringLiteral("WG_MANAGER"), QStringLiteral("ID"), {Variant(285)}));
    EXPECT_TRUE(m_prompts->askedTexts().last().contains(QStringLiteral("所有")));

    // The same file again, now confirmed; the cancelled attempt above left no row, so the grid
    // ends with exactly one.
    m_prompts->answerText(in).answer(PromptAnswer::Ok);
    click("BtnImport");
    ASSERT_EQ(grid()->rowCount(), 1);
    EXPECT_EQ(grid()->item(0, 1)->text(), QStringLiteral("尺码核对：颜色与尺码"));
    EXPECT_EQ(storedScript(285), file.mid(130));

    // The name typed ends in .txt, but the export is expected under out.WG: the extension is
    // replaced.
    m_prompts->answerText(m_files.filePath(QStringLiteral("out.txt")));
    click("BtnExport");
    QFile out(m_files.filePath(QStringLiteral("out.WG")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), file);

    // Importing over an existing number asks, then keeps who may use it.
    EXECSQL(QStringLiteral("UPDATE WG_MANAGER SET USERID='\"5\"', SCRIPT=NULL WHERE ID=285"));
    // One Ok is for overwriting the number, the other for the users. The script was set to NULL
    // above, so finding it again at the end proves that the import wrote it.
    m_prompts->answerText(in).answer(PromptAnswer::Ok).answer(PromptAnswer::Ok);
    const qsizetype before = m_prompts->askedTexts().size();
    click("BtnImport");
    // Skips the questions asked earlier and the file dialog, leaving the two confirmations.
    const QStringList asked = m_prompts->askedTexts().mid(before + 1); // after the file dialog
    ASSERT_EQ(asked.size(), 2) << asked.join(u'|').toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("已经存在")));
    // The second confirmation names the users already stored, where a new plug-in's says 所有.
    EXPECT_TRUE(asked[1].contains(QStringLiteral("\"5\"")));
    EXPECT_EQ(GETVALUE(QStringLiteral("WG_MANAGER"), QStringLiteral("USERID"), QStringLiteral("ID"), {Variant(285)})
                  .toString(),
              QStringLiteral("\"5\""));
    EXPECT_EQ(storedScript(285), file.mid(130));
}

TEST_F(PluginManager, AFileThatIsNoPluginIsRefusedAndWritesNothing)
{
    QFile bad(m_files.filePath(QStringLiteral("bad.wg")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Seven bytes replace seven, so the size stays 153 and only the signature is wrong.
    ASSERT_EQ(bad.write(fixture().replace(0, 7, "Quendox")), 130 + 23);
    bad.close();
    m_prompts->answerText(bad.fileName());
    click("BtnImport");
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("您选择的文件不是Quendix外挂格式文件"));
    EXPECT_EQ(GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS N FROM WG_MANAGER"), QStringLiteral("N")).toInt(), 0);
}

TEST_F(PluginManager, RowNumbersFollowTheirType)
{
    // Type 0 takes the numbers 3000 to 4999, tested at both ends and one step outside; 285 is
    // accepted with type 1.
    const struct {
        int id;
        int type;
        bool stored;
    } cases[] = {{2999, 0, false}, {3000, 0, true}, {4999, 0, true}, {5000, 0, false}, {285, 1, true}};
    for (const auto &c : cases) {
        EXECSQL(QStringLiteral("DELETE FROM WG_MANAGER"));
        m_window.Reload();
        m_window.AppendRow();
        auto *type = qobject_cast<QComboBox *>(grid()->cellWidget(0, 2));
        ASSERT_NE(type, nullptr);
        // The type is chosen before the number, so that the number is judged against this case's
        // type. Setting the number's text is what stores the row; no button is clicked.
        type->setCurrentIndex(c.type);
        grid()->item(0, 0)->setText(QString::number(c.id));
        EXPECT_EQ(GETVALUE_IS(QStringLiteral("WG_MANAGER"), QStringLiteral("ID"), {Variant(c.id)}), c.stored) << c.id;
    }
}

// A stored TYPE that is neither 0 nor 1 is not designed as either.
TEST_F(PluginManager, DesignRefusesAnUnknownType)
{
    EXECSQL(QStringLiteral("INSERT INTO WG_MANAGER (ID, TYPE, DESCRIPTION, USERID) VALUES (3001, 7, 'x', '')"));
    m_window.Reload();
    ASSERT_EQ(grid()->rowCount(), 1);
    click("BtnDesign");
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QStringLiteral("对不起,外挂类型非法"));
    // The refusal must also leave the stored type as it was.
    EXPECT_EQ(
        GETVALUE(QStringLiteral("WG_MANAGER"), QStringLiteral("TYPE"), QStringLiteral("ID"), {Variant(3001)}).toInt(),
        7);
}

TEST_F(PluginManager, TickingNoUserStoresNobodyAndEveryUserStoresEveryone)
{
    EXECSQL(QStringLiteral("INSERT INTO WG_MANAGER (ID, TYPE, DESCRIPTION, USERID) VALUES (3000, 0, 'x', '\"1\"')"));
    // Nobody and everyone are stored differently: NobodyUsers is a marker of its own, while an
    // empty USERID means everyone. The row starts with user 1, so both cases have to change it.
    const struct {
        const char *button;
        QString stored;
        QString shown;
    } cases[] = {
        {"SpeedButton2", QString::fromUtf16(NobodyUsers), QStringLiteral("无人")},
        {"SpeedButton1", QString(), QStringLiteral("所有")},
    };
    for (const auto &c : cases) {
        m_window.Reload();
        // Set up before ChooseUsers, which returns only once the dialog has been closed by OKBtn.
        whenShown(QStringLiteral("TFRM_SELECTCZRIGHT"), [&](QWidget *d) {
            d->findChild<QPushButton *>(QString::fromUtf8(c.button))->click();
            d->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        });
        m_window.ChooseUsers();
        EXPECT_EQ(
            GETVALUE(QStringLiteral("WG_MANAGER"), QStringLiteral("USERID"), QStringLiteral("ID"), {Variant(3000)})
                .toString(),
            c.stored)
            << c.button;
        EXPECT_EQ(grid()->item(0, 3)->text(), c.shown) << c.button;
    }
}

// The plug-in's designer edits that plug-in only: it opens no other file.
TEST_F(PluginManager, TheDesignerOfAPluginOpensNoOtherFile)
{
    EXECSQL(QStringLiteral("INSERT INTO WG_MANAGER (ID, TYPE, DESCRIPTION, USERID) VALUES (3001, 0, 'x', '')"));
    m_window.Reload();
    // Starts as true so that the test fails if the designer does not appear and the callback never
    // runs.
    bool openShown = true;
    whenShown(QStringLiteral("ReportDesigner"), [&](QWidget *d) {
        QAction *open = d->findChild<QAction *>(QStringLiteral("OpenCmd"));
        // A missing action passes; one that exists must be both hidden and disabled, since a
        // shortcut or a menu could otherwise still reach it.
        openShown = !open || open->isVisible() || open->isEnabled();
        static_cast<QDialog *>(d)->reject();
    });
    m_window.Design();
    EXPECT_FALSE(openShown);
}
