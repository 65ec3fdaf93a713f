/*
 * Lets a user choose a company, walk its stores in a tree and maintain the locations of the
 * selected store in an editable list. Prepare comes before the window is shown: it fills the
 * company box and calls SetCompany, which loads the tree and then the list. Later changes of
 * company or node go through SetCompany and ReloadLocations again. The list panel does the editing
 * and calls back into the handlers here, which check rights, uniqueness and use and refuse a step
 * by throwing.
 */
#include "client/masterdata/Tfaddstore.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/InPlaceCells.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/StoreTree.h"
#include "client/masterdata/StoreUsage.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quendix {

namespace {

// Has to equal TfaddstoreClass::GetModuleId, since the rights 4, 5 and 6 checked below are items
// of that module's rights list.
constexpr int StoreRightsModule = 56;

// ReloadLocations appends the condition and order. The columns after ADDRESS are hidden from the
// user but must be selected, because the row handlers read and fill them.
const QString kColumns =
    QStringLiteral("SELECT DESCRIPTION,ADDRESS,UP_NO,TREENO,DOWN_NO,QUANTITY,CORPNO,STORENO FROM ALLSTORE");

// True for a row still being typed and for one posted locally but not yet applied. Neither exists
// on the server, so the in-use check is skipped for it and beforePost gives it a number.
bool isNewStore(const ClientDataSet &Ds)
{
    return Ds.state() == ClientDataSet::State::Insert
        || Ds.CurrentUpdateStatus() == ClientDataSet::UpdateStatus::Inserted;
}

} // namespace

Tfaddstore::Tfaddstore(const TCustomQovFormClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_corps(new QComboBox(this))
    , m_stores(new StoreTree(this))
    , m_locations(new MasterDataListPanel(this))
    , m_name(new QLineEdit(this))
    , m_address(new QLineEdit(this))
{
    setObjectName(QStringLiteral("Tfaddstore"));
    setWindowTitle(QStringLiteral("库房、货位资料"));
    m_corps->setObjectName(QStringLiteral("CORPNO"));
    auto *exit = new QPushButton(QStringLiteral("退  出"), this);
    exit->setObjectName(QStringLiteral("ToolButton20"));

    using B = MasterDataListPanel;
    for (const B::Button b : {B::Query, B::First, B::Prior, B::Next, B::Last, B::Print, B::Exit})
        m_locations->SetButtonVisible(b, false);
    const std::pair<B::Button, const char *> captions[] = {
        {B::Add, "增加货位"}, {B::EditRow, "编辑货位"}, {B::DeleteRow, "删除货位"}, {B::Save, "保存货位"}};
    for (const auto &[b, caption] : captions)
        m_locations->ToolButton(b)->setText(QString::fromUtf8(caption));
    m_name->setObjectName(QStringLiteral("DESCRIPTION"));
    m_address->setObjectName(QStringLiteral("ADDRESS"));
    m_name->setParent(m_locations->EditPanel());
    m_address->setParent(m_locations->EditPanel());
    auto *form = new QFormLayout(m_locations->EditPanel());
    form->addRow(QStringLiteral("货位名称:"), m_name);
    form->addRow(QStringLiteral("货位位置:"), m_address);
    m_locations->EditInPlace({{QStringLiteral("DESCRIPTION"), 150}, {QStringLiteral("ADDRESS"), 150}})
        .SetEnterMovesNext(true)
        .SetSortable(true);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("公司："), this));
    top->addWidget(m_corps);
    top->addStretch();
    top->addWidget(exit);
    auto *split = new QSplitter(this);
    split->addWidget(m_stores);
    split->addWidget(m_locations);
    split->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);

    connect(exit, &QPushButton::clicked, this, [this] { close(); });
    connect(m_corps, &QComboBox::currentIndexChanged, this, [this](int Index) {
        // Qt reports index -1 when the box has no current item, and then there is no company to
        // load.
        if (Index < 0)
            return;
        try {
            SetCompany(m_corps->itemData(Index).toInt());
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    connect(m_stores->Tree(), &QTreeWidget::currentItemChanged, this, [this] {
        try {
            ReloadLocations();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });

    // Runs after an open, when the fields exist, and leaves the name and address as the visible
    // columns.
    m_locations->AfterOpen = [](ClientDataSet &Ds) {
        Ds.FieldByName(u"DESCRIPTION").SetDisplayLabel(QStringLiteral("货位名称"));
        Ds.FieldByName(u"ADDRESS").SetDisplayLabel(QStringLiteral("货位位置"));
        for (const char16_t *hidden : {u"UP_NO", u"TREENO", u"DOWN_NO", u"QUANTITY", u"CORPNO", u"STORENO"})
            Ds.FieldByName(hidden).SetVisible(false);
    };
    m_locations->BeforeInsertRow = [this](ClientDataSet &) { beforeInsert(); };
    m_locations->OnNewRecord = [this](ClientDataSet &Ds) { newLocation(Ds); };
    m_locations->BeforeEditRow = [this](ClientDataSet &Ds) { beforeEdit(Ds); };
    m_locations->BeforePostRow = [this](ClientDataSet &Ds) { beforePost(Ds); };
    m_locations->BeforeDeleteRow = [this](ClientDataSet &Ds) { return beforeDelete(Ds); };
    // The server's message is kept at the end of the advice, so the user sees both what to try and
    // what went wrong.
    m_locations->ApplyChanges = [this] {
        try {
            APPLY_UPDATES(QStringLiteral("ALLSTORE"), {&m_locations->DataSet()});
        } catch (const Exception &e) {
            throw Exception(QStringLiteral("保存未成功，请重新再试。如果再试三次还是不行请按Ctrl+F12重新连接后再试。"
                                           "否则请通知系统管理员。")
                            + e.message());
        }
    };
}

Tfaddstore::~Tfaddstore() = default;

// Call once before showing the window. The box is filled with its signals blocked, because each
// index change would otherwise load a company; the explicit SetCompany then does one load.
void Tfaddstore::Prepare()
{
    const SessionValues s = Session();
    {
        const QSignalBlocker block(m_corps);
        GetCorpList(m_corps);
        m_corps->setCurrentIndex(m_corps->findData(s.PUB_CORPNO));
    }
    // Another company can be picked when the login company is 0 and the user holds right 4 of
    // module -1; otherwise the box just shows the login company.
    m_corps->setEnabled(s.PUB_CORPNO == 0 && GET_HASQX(-1, 4));
    SetCompany(s.PUB_CORPNO);
    m_locations->Binder().bind(m_name, QStringLiteral("DESCRIPTION"));
    m_locations->Binder().bind(m_address, QStringLiteral("ADDRESS"));
}

// The order matters: m_corpNo is read by ReloadLocations, and the root row must exist before the
// tree is loaded so that node -1 can be found and selected.
void Tfaddstore::SetCompany(int CorpNo)
{
    m_corpNo = CorpNo;
    WRITEVALUE(QStringLiteral("ALLSTORE"), QStringLiteral("CORPNO;STORENO;DESCRIPTION;TREENO;UP_NO"),
               QStringLiteral("CORPNO;STORENO"), {Variant(CorpNo), Variant(-1)},
               {Variant(CorpNo), Variant(-1), Variant(QStringLiteral("所有")), Variant(0), Variant(0)}, 4);
    m_stores->SetCompany(CorpNo);
    {
        // Selecting the root would fire currentItemChanged and load the locations here as well as
        // below.
        const QSignalBlocker block(m_stores->Tree());
        m_stores->Reload();
        m_stores->Tree()->setCurrentItem(m_stores->FindNode(-1));
    }
    ReloadLocations();
}

void Tfaddstore::ReloadLocations()
{
    // A location being typed stays until it is saved or cancelled.
    if (m_locations->IsEditing())
        return;
    const int store = m_stores->SelectedId();
    // TREENO is the depth in the tree: 0 for the root row, 1 for stores, 2 for locations. For
    // company 3 and store 7 the condition becomes TREENO=2 AND CORPNO=3 AND UP_NO=7; at the root
    // the UP_NO part is dropped and the locations of all its stores are listed.
    QString sql = kColumns + QStringLiteral(" WHERE TREENO=2 AND CORPNO=%1").arg(m_corpNo);
    if (store != -1)
        sql += QStringLiteral(" AND UP_NO=%1").arg(store);
    m_locations->SetTable(QStringLiteral("ALLSTORE"), sql + QStringLiteral(" ORDER BY STORENO"));
    m_locations->Open();
}

// Counts the parents of the selected node: the root gives 0, a store 1, a location 2, and no
// selection gives -1.
int Tfaddstore::selectedDepth() const
{
    int depth = 0;
    const QTreeWidgetItem *node = m_stores->Tree()->currentItem();
    if (!node)
        return -1;
    for (const QTreeWidgetItem *p = node->parent(); p; p = p->parent())
        ++depth;
    return depth;
}

// A location can be added at depth 1 alone. The first depth test catches both the root and a
// missing selection, the second a node below a store.
void Tfaddstore::beforeInsert()
{
    if (!GET_HASQX(StoreRightsModule, 4))
        throw Exception(QStringLiteral("您没有增加货位的权限"));
    const int depth = selectedDepth();
    if (depth <= 0)
        throw Exception(QStringLiteral("请选择库房增加"));
    if (depth > 1)
        throw Exception(QStringLiteral("不能在货位下增加！"));
}

// Fills the columns the user does not see. beforeInsert has already made sure that the selected
// node is a store, so its number can serve as the parent. STORENO stays open until beforePost.
void Tfaddstore::newLocation(ClientDataSet &Ds)
{
    Ds.FieldByName(u"UP_NO").SetAsInteger(m_stores->SelectedId());
    Ds.FieldByName(u"TREENO").SetAsInteger(2);
    Ds.FieldByName(u"DOWN_NO").SetAsInteger(0);
    Ds.FieldByName(u"QUANTITY").SetAsInteger(0);
    Ds.FieldByName(u"CORPNO").SetAsInteger(m_corpNo);
    Ds.FieldByName(u"DESCRIPTION").SetAsString(QStringLiteral("新货位"));
    m_oldName.clear();
}

// A location in use may not be edited. The name is remembered once the edit is allowed, so that
// beforePost can tell whether it was changed.
void Tfaddstore::beforeEdit(ClientDataSet &Ds)
{
    if (!GET_HASQX(StoreRightsModule, 5))
        throw Exception(QStringLiteral("您没有编辑货位的权限"));
    const QString name = Ds.FieldByName(u"DESCRIPTION").AsString();
    if (!isNewStore(Ds)
        && StoreInUse(Ds.FieldByName(u"CORPNO").AsInteger(), Ds.FieldByName(u"STORENO").AsInteger(), true))
        throw Exception(QStringLiteral("货位\"") + name + QStringLiteral("\"已经使用，不能编辑"));
    m_oldName = name;
}

// Checks the name and numbers a new row. Trimming is for the empty test; the name is compared and
// stored as typed.
void Tfaddstore::beforePost(ClientDataSet &Ds)
{
    const QString name = Ds.FieldByName(u"DESCRIPTION").AsString();
    if (name.trimmed().isEmpty())
        throw Exception(QStringLiteral("货位不能为空"));
    const int corp = Ds.FieldByName(u"CORPNO").AsInteger();
    const bool adding = isNewStore(Ds);
    // An unchanged name is not looked up, because the row would find itself in the table and be
    // refused as its own duplicate. The same name under another store is allowed, since UP_NO is
    // part of the lookup.
    if (adding || name != m_oldName) {
        if (GETVALUE_IS(QStringLiteral("ALLSTORE"), QStringLiteral("DESCRIPTION;UP_NO;CORPNO"),
                        {Variant(name), Variant(Ds.FieldByName(u"UP_NO").AsInteger()), Variant(corp)}))
            throw Exception(QStringLiteral("货位不能重复"));
    }
    // With 12 as the highest positive number the row gets 13; a company without stores or
    // locations starts at 1.
    if (adding) {
        // Stores and locations share the company's numbers; the root row's -1
        // does not count.
        const int next = GET_SQLFIELD(QStringLiteral("SELECT COALESCE(MAX(STORENO),0)+1 AS MAX_STORENO FROM ALLSTORE"
                                                     " WHERE STORENO>0 AND CORPNO=%1")
                                          .arg(corp),
                                      QStringLiteral("MAX_STORENO"))
                             .toInt();
        Ds.FieldByName(u"STORENO").SetAsInteger(next);
    }
}

// Checks the right and the use before asking, so the user is not asked about a deletion that would
// be refused. Answering anything but Yes returns false and keeps the row.
bool Tfaddstore::beforeDelete(ClientDataSet &Ds)
{
    if (!GET_HASQX(StoreRightsModule, 6))
        throw Exception(QStringLiteral("您没有删除货位的权限"));
    const QString name = Ds.FieldByName(u"DESCRIPTION").AsString();
    if (StoreInUse(Ds.FieldByName(u"CORPNO").AsInteger(), Ds.FieldByName(u"STORENO").AsInteger(), true))
        throw Exception(QStringLiteral("这个货位\"") + name + QStringLiteral("\"已经使用，不能删除"));
    return Prompts().question(QStringLiteral("询问"), QStringLiteral("删除货位") + name + QStringLiteral("吗?"),
                              QuestionButtons::YesNo, PromptAnswer::No, QuestionIcon::Question)
        == PromptAnswer::Yes;
}

// False while a row is being edited, so that unsaved typing holds the window open.
bool Tfaddstore::canClose()
{
    return !m_locations->IsEditing();
}

} // namespace quendix
