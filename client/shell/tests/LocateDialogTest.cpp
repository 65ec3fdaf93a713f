/*
 * Drives the locate dialog against a small grid and checks which row gets the focus. The fixture
 * fills a dataset, shows it through a model in a table view and hands view and dataset to the
 * dialog. A test loads the field list, sets the match options and then calls find. The searches
 * within a test build on each other, because FindNext goes on from the row the previous search
 * left current.
 */
#include "client/shell/TFrmCxLocateDlg.h"
#include "client/shell/tests/ShellToolsFixture.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"

#include <QLineEdit>
#include <QTableView>

using namespace quendix;
using quendix::test::ShellToolsTest;

namespace {

class LocateDialog : public ShellToolsTest
{
protected:
    void SetUp() override
    {
        ShellToolsTest::SetUp();
        m_data.AddFieldDef({QStringLiteral("NAME"), FieldType::ftString, 20});
        FieldDef pic{QStringLiteral("PIC"), FieldType::ftBlob};
        m_data.AddFieldDef(pic);
        m_data.CreateDataSet();
        // Rows: 0 abc, 1 (null), 2 xabc, 3 Abd, 4 zzz
        for (const char *v : std::initializer_list<const char *>{"abc", nullptr, "xabc", "Abd", "zzz"}) {
            // Without a value the record is posted with NAME untouched, which gives the null cell
            // the search has to step over.
            m_data.Append();
            if (v)
                m_data.FieldByName(u"NAME").SetAsString(QString::fromLatin1(v));
            m_data.Post();
        }
        m_model = std::make_unique<DataSetModel>(m_data);
        m_view.setModel(m_model.get());
        m_dialog.SetDataView(&m_view, &m_data);
    }

    int find(bool first, const char *value)
    {
        // Types the value into the dialog's own edit, so the search reads it as it would from a
        // user. The result is the view's current row, so a failed search returns the row of the
        // match before it; without any current cell it would be -1.
        m_dialog.findChild<QLineEdit *>(QStringLiteral("edValue"))->setText(QString::fromLatin1(value));
        first ? m_dialog.FindFirst() : m_dialog.FindNext();
        return m_view.currentIndex().row();
    }

    // Members are destroyed in reverse order: the dialog goes before the view, the view before the
    // model, and the model before the dataset it refers to. Keep this order.
    ClientDataSet m_data;
    std::unique_ptr<DataSetModel> m_model;
    QTableView m_view;
    TFrmCxLocateDlg m_dialog;
};

} // namespace

TEST_F(LocateDialog, FirstAndNextStepThroughTheMatchesInEitherDirection)
{
    ASSERT_TRUE(m_dialog.LoadFieldList()); // the blob column is left out
    m_dialog.SetMatchType(TFrmCxLocateDlg::MtLocal);
    EXPECT_EQ(find(true, "abc"), 0);
    EXPECT_EQ(find(false, "abc"), 2); // past the empty cell of row 1
    EXPECT_EQ(find(false, "abc"), 2); // no more: the previous match stays

    m_dialog.SetLookUpType(TFrmCxLocateDlg::LtUp);
    // Upwards the first match is the lowest one, xabc in row 2, and the next is row 0.
    EXPECT_EQ(find(true, "abc"), 2);
    EXPECT_EQ(find(false, "abc"), 0);

    // Wrapping: one full circle, then the focus stays on the last match.
    m_dialog.SetSearchCyc(true);
    // The direction is still upwards: from row 0 the search wraps to row 4, passes Abd in row 3
    // and stops at row 2.
    EXPECT_EQ(find(false, "abc"), 2);
    EXPECT_EQ(find(false, "nowhere"), 2);
}

TEST_F(LocateDialog, ExactAndHeadMatchesIgnoreCase)
{
    ASSERT_TRUE(m_dialog.LoadFieldList());
    m_dialog.SetMatchType(TFrmCxLocateDlg::MtHead);
    // Rows 0 and 3 begin with ab in either case; xabc in row 2 merely contains it and is skipped.
    EXPECT_EQ(find(true, "ab"), 0);
    EXPECT_EQ(find(false, "ab"), 3);
    m_dialog.SetMatchType(TFrmCxLocateDlg::MtExact);
    EXPECT_EQ(find(true, "ABD"), 3);
    EXPECT_EQ(find(true, "ab"), 3); // not found: the focus stays
}

TEST_F(LocateDialog, MissingValuesAndColumnsWarn)
{
    ASSERT_TRUE(m_dialog.LoadFieldList());
    // A value of blanks alone counts as not filled in.
    find(true, "  ");
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Warning), QStringLiteral("请填写查询信息"));

    // With NAME hidden only PIC is visible, and a blob column cannot be searched, so the field
    // list ends up empty. The last search therefore has a value but no field to look in.
    m_view.setColumnHidden(0, true);
    m_dialog.SetFieldSelection(TFrmCxLocateDlg::FsVisibleField);
    EXPECT_TRUE(m_dialog.ShowLocateDialog()); // only a blob column left: a warning, no dialog
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Warning),
              QStringLiteral("装载查询字段失败！，可能您指定的字段不符合要求！"));
    find(true, "abc");
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Warning), QStringLiteral("请选择要查询的字段"));
}
