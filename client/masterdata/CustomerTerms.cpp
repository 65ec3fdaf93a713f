/*
 * Supplies the building blocks from which keyed-rows windows put together their configuration: key
 * columns with pickers, a rule that checks a key against a table, and a search bar. The columns
 * and rules are plain values holding callbacks that run later, so each callback carries copies of
 * what it needs and receives the editor and data set when called. The goods and customer pickers
 * ask for the editor's company at that moment, so a company chosen after the window was built is
 * respected.
 */
#include "client/masterdata/CustomerTerms.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/KeyedRowsWindow.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TFRM_XZFL.h"
#include "client/widgets/TPickCustDlg.h"
#include "client/widgets/TPickNoForm.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace quendix {

// "无" takes index 0, so the level names start at index 1.
QStringList DiscountLevelNames()
{
    QStringList names{QStringLiteral("无")};
    for (QStringView name : LevelNameTable)
        names << name.toString();
    return names;
}

int EditorCompany(const KeyedRowsEditor &Editor)
{
    // A property that was never set comes back invalid, which selects the login company. A set
    // value of 0 is valid and counts as chosen.
    const QVariant chosen = Editor.property("CorpNo");
    return chosen.isValid() ? chosen.toInt() : Session().PUB_CORPNO;
}

KeyedColumn GoodsColumn(const QString &Field, const QString &Title, int Width, bool ReadOnly)
{
    KeyedColumn c;
    c.field = Field;
    c.title = Title;
    c.width = Width;
    c.readOnly = ReadOnly;
    c.picker = [Field](KeyedRowsEditor &Editor, ClientDataSet &) {
        QString id;
        // Both a cancelled dialog and an empty code leave the cell as it was; false tells the
        // editor that nothing was picked.
        if (!GetCargoID(EditorCompany(Editor), -1, false, id, QStringLiteral("XSDJ1")) || id.isEmpty())
            return false;
        Editor.WritePicked(Field, Variant(id));
        return true;
    };
    return c;
}

KeyedColumn CustomerColumn(const QString &Field, const QString &Title, bool ReadOnly)
{
    KeyedColumn c;
    c.field = Field;
    c.title = Title;
    c.readOnly = ReadOnly;
    c.picker = [Field](KeyedRowsEditor &Editor, ClientDataSet &ds) {
        // The variable goes in with the cell's present number and comes back with the chosen one.
        // A result other than 1 or a negative number writes nothing, while 0 is accepted.
        int custNo = ds.FieldByName(Field).AsInteger();
        if (Show_CustSELECT(custNo, 1, QString::number(EditorCompany(Editor))) != 1 || custNo < 0)
            return false;
        Editor.WritePicked(Field, Variant(custNo));
        return true;
    };
    return c;
}

KeyedColumn CategoryColumn(const QString &Field, const QString &Title)
{
    KeyedColumn c;
    c.field = Field;
    c.title = Title;
    c.lookupSql = QStringLiteral("Select CatNo,Description From CARGRCAT");
    c.picker = [Field](KeyedRowsEditor &Editor, ClientDataSet &ds) {
        // The dialog fills both variables, but only the number is written; the name shown in the
        // cell comes from lookupSql.
        QString name;
        QString number = ds.FieldByName(Field).AsString();
        if (!SELECT_SPFL(QStringLiteral("请选择分类"), false, name, number))
            return false;
        Editor.WritePicked(Field, Variant(number.toInt()));
        return true;
    };
    return c;
}

KeyedRowRule ExistsRule(const QString &Table, const QString &KeyFields,
                        std::function<std::vector<Variant>(KeyedRowsEditor &, ClientDataSet &)> Values,
                        const QString &Message)
{
    // Captures by value because the rule is called long after ExistsRule has returned, when
    // references to its parameters would dangle.
    return [=](KeyedRowsEditor &Editor, ClientDataSet &ds) {
        const std::vector<Variant> values = Values(Editor, ds);
        // A missing key value is refused with the same message and costs no request.
        for (const Variant &v : values)
            if (v.isNullOrEmpty())
                throw Exception(Message);
        if (!GETVALUE_IS(Table, KeyFields, values))
            throw Exception(Message);
    };
}

namespace {

// Enter in the search box.
class SearchKeys final : public QObject
{
public:
    // The filter is a child of the box it watches, so the box deletes it and nobody else has to
    // keep it.
    SearchKeys(QLineEdit *Edit, std::function<void()> Run)
        : QObject(Edit)
        , m_run(std::move(Run))
    {
        Edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Acts on the release of the key, so holding Enter down does not start a search for each
        // repeated press. The event is then passed on and still reaches the box.
        if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                m_run();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_run;
};

} // namespace

void AddSearchBar(KeyedRowsWindow &Window, const QString &BaseSql,
                  const std::vector<std::pair<QString, QString>> &Kinds)
{
    KeyedRowsEditor *editor = Window.Editor();
    QWidget *bar = editor->SearchBar();
    auto *kinds = new QComboBox(bar);
    kinds->setObjectName(QStringLiteral("FIELD_NAME"));
    for (const auto &[shown, expression] : Kinds)
        kinds->addItem(shown, expression);
    kinds->setCurrentIndex(0);
    // The box starts with "%", which the handler skips, so Enter in an untouched box does not
    // reload. An emptied box is not skipped.
    auto *text = new QLineEdit(QStringLiteral("%"), bar);
    text->setObjectName(QStringLiteral("FIND_TEXT"));
    editor->SearchLayout()->addWidget(new QLabel(QStringLiteral("类型："), bar));
    editor->SearchLayout()->addWidget(kinds);
    editor->SearchLayout()->addWidget(new QLabel(QStringLiteral("内容："), bar));
    editor->SearchLayout()->addWidget(text, 1);
    bar->show();
    new SearchKeys(text, [editor, kinds, text, BaseSql] {
        if (text->text().trimmed() == u"%")
            return;
        try {
            // BaseSql must already end inside a WHERE clause, since " AND " follows it directly.
            // With the expression A.ID and the text 12, the rows added to the condition are those
            // whose A.ID contains 12. The expression goes in unquoted, so it has to come from the
            // code and not from the user.
            editor->Open(BaseSql + QStringLiteral(" AND ") + kinds->currentData().toString() + QStringLiteral(" LIKE ")
                         + QuoteLikePattern(text->text().trimmed(), LikeMatch::Contains));
        } catch (const Exception &e) {
            // The search runs inside an event filter, where an exception must not travel up into
            // Qt, so it is reported here.
            ShowApplicationException(e);
        }
    });
}

} // namespace quendix
