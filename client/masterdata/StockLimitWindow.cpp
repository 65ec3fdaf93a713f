/*
 * Sets up the window that keeps stock limits per goods item and store for one company.
 * stockLimitConfig() describes the grid, its new-row defaults and its checks, while
 * setUpStockLimitWindow() adds the company and search controls and runs the first query. The
 * chosen company travels in the editor's CorpNo property, so the property has to be set before
 * rows are loaded. A change of company also swaps the store lookup, and then reloads through the
 * same query as the search box.
 */
#include "client/core/SessionValues.h"
#include "client/masterdata/CustomerTerms.h"
#include "client/masterdata/CustomerTermsModules.h"
#include "client/masterdata/KeyedRowsWindow.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace quendix {

namespace {

KeyedColumn limitColumn(const QString &Field, const QString &Title)
{
    KeyedColumn c;
    c.field = Field;
    c.title = Title;
    c.width = 40;
    c.alignment = Qt::AlignRight;
    return c;
}

// Serves both the first configuration and every later change of company, so the two lists follow
// the same filter. Store number -1 is left out of the choice.
QString storeListSql(int CorpNo)
{
    return QStringLiteral("Select StoreNo,Description From AllStore Where CorpNo=") + QString::number(CorpNo)
        + QStringLiteral(" And StoreNo <> -1");
}

KeyedRowsConfig stockLimitConfig()
{
    KeyedRowsConfig c;
    c.table = QStringLiteral("CargoStoreLimit");
    c.rightsModule = 288;
    KeyedColumn store;
    store.field = QStringLiteral("STORENO");
    store.title = QStringLiteral("库房");
    // The login company's stores are just the starting list; choosing another company replaces
    // this SQL through SetLookupSql.
    store.lookupSql = storeListSql(Session().PUB_CORPNO);
    c.columns.push_back(store);
    c.columns.push_back(GoodsColumn(QStringLiteral("ID"), QStringLiteral("商品"), 150, true));
    c.columns.push_back(limitColumn(QStringLiteral("UPLIMIT"), QStringLiteral("上限")));
    c.columns.push_back(limitColumn(QStringLiteral("LOWLIMIT"), QStringLiteral("下限")));
    c.keyFields = QStringList{QStringLiteral("ID"), QStringLiteral("STORENO")};
    // A new row belongs to the company the editor shows, which need not be the login company. Both
    // limits start at -1 rather than blank.
    c.onNewRecord = [](KeyedRowsEditor &Editor, ClientDataSet &ds) {
        ds.FieldByName(u"CORPNO").SetAsInteger(EditorCompany(Editor));
        ds.FieldByName(u"UPLIMIT").SetAsInteger(-1);
        ds.FieldByName(u"LOWLIMIT").SetAsInteger(-1);
    };
    // CORPNO belongs to the test because store numbers are looked up per company: the same goods
    // ID and store number under another company is a different row.
    c.duplicateFields = QStringList{QStringLiteral("ID"), QStringLiteral("STORENO"), QStringLiteral("CORPNO")};
    // The values must stand in the order of the column list, company first and then store.
    c.rules.push_back(ExistsRule(
        QStringLiteral("ALLSTORE"), QStringLiteral("CORPNO;STORENO"),
        [](KeyedRowsEditor &Editor, ClientDataSet &ds) {
            return std::vector<Variant>{Variant(EditorCompany(Editor)), ds.FieldByName(u"STORENO").AsVariant()};
        },
        QStringLiteral("您输入的库房不存在！")));
    c.rules.push_back(KeyedRowsEditor::DuplicateRule());
    c.rules.push_back(ExistsRule(
        QStringLiteral("CARGO"), QStringLiteral("ID"),
        [](KeyedRowsEditor &, ClientDataSet &ds) { return std::vector<Variant>{ds.FieldByName(u"ID").AsVariant()}; },
        QStringLiteral("您输入的商品编号不存在！")));
    return c;
}

// Enter in the search box reloads unless the text is "%" alone.
class EnterReloads final : public QObject
{
public:
    // The edit becomes the parent and so deletes this filter with itself, which is why the caller
    // keeps no pointer to it.
    EnterReloads(QLineEdit *Edit, std::function<void()> Reload)
        : QObject(Edit)
        , m_reload(std::move(Reload))
    {
        Edit->installEventFilter(this);
    }

protected:
    // The cast to QLineEdit holds because the constructor installs the filter on its edit. The
    // event is passed on afterwards, so the edit still handles the key itself. An empty text does
    // reload and brings back all rows of the company.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter)
                && static_cast<QLineEdit *>(watched)->text().trimmed() != u"%")
                m_reload();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_reload;
};

void setUpStockLimitWindow(KeyedRowsWindow &Window)
{
    Window.setObjectName(QStringLiteral("TFRM_CargoStoreLimit"));
    Window.setWindowTitle(QStringLiteral("库房商品上下限设置"));
    KeyedRowsEditor *editor = Window.Editor();
    QWidget *bar = editor->SearchBar();
    auto *corp = new QComboBox(bar);
    corp->setObjectName(QStringLiteral("TEMP_CORPNO"));
    // The list has to be filled before findData can find the login company. Both steps come before
    // the signal is connected, so this first selection starts no query.
    GetCorpList(corp);
    const int login = Session().PUB_CORPNO;
    corp->setCurrentIndex(corp->findData(login));
    corp->setEnabled(login == 0 && GET_HASQX(-1, 4));
    auto *text = new QLineEdit(bar);
    text->setObjectName(QStringLiteral("FIND_TEXT"));
    editor->SearchLayout()->addWidget(new QLabel(QStringLiteral("公司："), bar));
    editor->SearchLayout()->addWidget(corp);
    editor->SearchLayout()->addWidget(new QLabel(QStringLiteral("内容："), bar));
    editor->SearchLayout()->addWidget(text, 1);
    bar->show();
    editor->setProperty("CorpNo", login);

    // The pointers are captured by value because the lambda outlives this function inside the two
    // handlers below.
    const auto load = [editor, text] {
        QString sql = QStringLiteral("SELECT A.StoreNo,A.ID,A.CORPNO,A.UpLimit,A.LowLimit FROM CargoStoreLimit A "
                                     "WHERE A.CORPNO=")
            + QString::number(EditorCompany(*editor));
        // Typing " 12 " adds a condition for goods IDs containing 12; an empty text or a lone "%"
        // adds none.
        const QString search = text->text().trimmed();
        if (!search.isEmpty() && search != u"%")
            sql += QStringLiteral(" AND a.id LIKE ") + QuoteLikePattern(search, LikeMatch::Contains);
        editor->Open(sql);
    };
    new EnterReloads(text, [load] {
        // Errors are shown here because an exception must not leave a Qt event handler.
        try {
            load();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    QObject::connect(corp, &QComboBox::currentIndexChanged, editor, [editor, corp, load] {
        // Index -1 means no company is selected, so there is nothing to load.
        if (corp->currentIndex() < 0)
            return;
        const int chosen = corp->currentData().toInt();
        // The property and the store lookup change before the query runs, so the new rows meet the
        // stores of their own company.
        editor->setProperty("CorpNo", chosen);
        editor->SetLookupSql(QStringLiteral("STORENO"), storeListSql(chosen));
        try {
            load();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    // This first load has no handler of its own: a failing query passes to whoever opens the
    // window.
    load();
}

} // namespace

const KeyedRowsFormClass &TFRM_CargoStoreLimitClass()
{
    // Built once, on the first call. The configuration is handed over as a function, so the
    // session's company is read when that function runs and not when this object is made.
    static const KeyedRowsFormClass c(
        288, QStringLiteral("商品库存上下限设置"), [] { return stockLimitConfig(); },
        [](KeyedRowsWindow &w) { setUpStockLimitWindow(w); });
    return c;
}

} // namespace quendix
