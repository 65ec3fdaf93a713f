/*
 * Opens a modal grid for editing the discounts of one card type, either by goods category or by
 * goods item. Both public functions run through showDiscounts, which puts the columns, the key,
 * the defaults of a new row and the checks into a KeyedRowsConfig and hands it to a
 * KeyedRowsEditor inside a local dialog. The editor is then opened on the rows of the login
 * company and the card type, and exec() blocks until the dialog closes.
 */
#include "client/retail/VipTypeDiscounts.h"

#include "client/core/ClientClock.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/CustomerTerms.h"
#include "client/masterdata/KeyedRowsEditor.h"
#include "client/widgets/TPickNoForm.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"

#include <QDialog>
#include <QVBoxLayout>

#include <vector>

namespace quendix {

namespace {

// Field is read as Latin-1 and Title as UTF-8, so Chinese text belongs in the title only.
KeyedColumn column(const char *Field, const char *Title, int Width)
{
    KeyedColumn c;
    c.field = QString::fromLatin1(Field);
    c.title = QString::fromUtf8(Title);
    c.width = Width;
    c.alignment = Qt::AlignCenter;
    return c;
}

// The two windows differ in their key: a category or a goods item.
void showDiscounts(int TypeNo, bool ByCategory)
{
    const QString key = ByCategory ? QStringLiteral("CATNO") : QStringLiteral("ID");
    const QString table = ByCategory ? QStringLiteral("VIPTYPE_SPFL") : QStringLiteral("VIPTYPE_SP");
    KeyedRowsConfig c;
    c.table = table;
    if (ByCategory) {
        // -1 is the root category "所有": a new row starts there until one is chosen.
        KeyedColumn category = CategoryColumn(key, QStringLiteral("分类"));
        category.readOnly = true;
        c.columns.push_back(category);
    } else {
        KeyedColumn goods = column("ID", "商品", 100);
        goods.readOnly = true;
        // The goods picked are a row of their own, saved at once.
        goods.pickAddsRow = true;
        // When GetCargoID returns false or leaves the id empty, nothing is written or posted.
        // Otherwise the id goes in before PostRow, so that the posted row has its key.
        goods.picker = [](KeyedRowsEditor &Editor, ClientDataSet &) {
            QString id;
            if (!GetCargoID(Session().PUB_CORPNO, -1, false, id, QStringLiteral("LSDJ1")) || id.isEmpty())
                return false;
            Editor.WritePicked(QStringLiteral("ID"), Variant(id));
            Editor.PostRow();
            return true;
        };
        c.columns.push_back(goods);
    }
    c.columns.push_back(column("DISCOUNT", "折扣", 100));
    c.columns.push_back(column("STARTDATE", "开始日期", 120));
    c.columns.push_back(column("ENDDATE", "截止日期", 120));
    // The query and the defaults of a new row fix company and card type, so within the window the
    // category or goods id alone tells rows apart.
    c.keyFields = QStringList{key};
    c.duplicateFields = QStringList{key, QStringLiteral("CORPNO"), QStringLiteral("VIPTYPE_NO")};
    // CORPNO and VIPTYPE_NO have no column in the grid; without these values a new row would not
    // belong to the set the query selects.
    c.onNewRecord = [TypeNo, ByCategory](KeyedRowsEditor &Editor, ClientDataSet &ds) {
        ds.FieldByName(u"CORPNO").SetAsInteger(Session().PUB_CORPNO);
        ds.FieldByName(u"VIPTYPE_NO").SetAsInteger(TypeNo);
        if (ByCategory)
            Editor.WritePicked(QStringLiteral("CATNO"), Variant(-1));
        ds.FieldByName(u"DISCOUNT").SetAsDecimal(Decimal::fromInt(100));
        ds.FieldByName(u"STARTDATE").SetAsDateTime(ClientNowValue());
        ds.FieldByName(u"ENDDATE").SetAsDateTime(ClientNowValue());
    };
    if (ByCategory)
        // A new row starts at -1, the root: it is no category to discount,
        // and would outrank every category at the till.
        c.rules.push_back([](KeyedRowsEditor &, ClientDataSet &ds) {
            if (ds.FieldByName(u"CATNO").AsInteger() == -1)
                throw Exception(QStringLiteral("您输入的商品分类不存在！"));
        });
    c.rules.push_back(KeyedRowsEditor::DuplicateRule());
    c.rules.push_back(ExistsRule(
        ByCategory ? QStringLiteral("CARGRCAT") : QStringLiteral("CARGO"), key,
        [key](KeyedRowsEditor &, ClientDataSet &ds) { return std::vector<Variant>{ds.FieldByName(key).AsVariant()}; },
        ByCategory ? QStringLiteral("您输入的商品分类不存在！") : QStringLiteral("您输入的商品不存在！")));

    QDialog dialog;
    dialog.setObjectName(ByCategory ? QStringLiteral("TFRM_VIPTYPE_SPFL") : QStringLiteral("TFRM_VIPTYPE_SP"));
    dialog.setWindowTitle(ByCategory ? QStringLiteral("分类折扣设置") : QStringLiteral("商品折扣设置"));
    // The config is moved away here, so columns and rules must be complete before this line. The
    // dialog owns the editor and destroys it on return.
    auto *editor = new KeyedRowsEditor(std::move(c), &dialog);
    editor->setObjectName(QStringLiteral("EDITOR"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(editor);
    QObject::connect(editor, &KeyedRowsEditor::exitRequested, &dialog, &QDialog::accept);
    dialog.resize(560, 400);
    // For type 3 of company 0 by category this reads from VIPTYPE_SPFL A with A.CATNO, WHERE
    // A.CORPNO=0 AND VIPTYPE_NO=3.
    editor->Open(QStringLiteral("SELECT A.VIPTYPE_NO,A.%1,A.CORPNO,A.DISCOUNT,A.STARTDATE,A.ENDDATE FROM %2 A WHERE "
                                "A.CORPNO=%3 AND VIPTYPE_NO=%4")
                     .arg(key, table)
                     .arg(Session().PUB_CORPNO)
                     .arg(TypeNo));
    dialog.exec();
}

} // namespace

void ShowVipTypeCategoryDiscount(int TypeNo)
{
    showDiscounts(TypeNo, true);
}

void ShowVipTypeGoodsDiscount(int TypeNo)
{
    showDiscounts(TypeNo, false);
}

} // namespace quendix
