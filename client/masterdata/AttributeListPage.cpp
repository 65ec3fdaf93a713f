/*
 * Shows the rows of one TYPE of VQ_SET in a list panel with a form for the current row, and guards
 * what may be posted or deleted. The constructor builds the widgets and hands the panel its
 * callbacks; Load then opens the panel and binds the editors. Starting an edit or a new row sets
 * m_oldCode, which beforePost later compares with the typed code. MoveSize goes another way: it
 * edits the panel's dataset itself and sends the changes at once.
 */
#include "client/masterdata/AttributeListPage.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/masterdata/InPlaceCells.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"
#include "foundation/TextRoutines.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace quendix {

namespace {

// A row counts as new while it is being inserted and also afterwards, as long as its insertion is
// still pending in the dataset. For such a row beforePost checks the code against the table
// without looking at m_oldCode.
bool isNewRow(const ClientDataSet &ds)
{
    return ds.state() == ClientDataSet::State::Insert
        || ds.CurrentUpdateStatus() == ClientDataSet::UpdateStatus::Inserted;
}

} // namespace

// Type has to be 1 or 2: the constructor tests for 2 while noun() and usedByStyle() test for 1, so
// another value would pair the colour query with the size labels and lookups.
AttributeListPage::AttributeListPage(int Type, QWidget *parent)
    : QWidget(parent)
    , m_type(Type)
    , m_panel(new MasterDataListPanel(this))
    , m_code(new QLineEdit(this))
    , m_shortCode(new QLineEdit(this))
    , m_used(new QCheckBox(QStringLiteral("是否使用"), this))
{
    const bool sizes = Type == 2;
    setObjectName(sizes ? QStringLiteral("SizePage") : QStringLiteral("ColourPage"));
    using B = MasterDataListPanel;
    for (const B::Button b : {B::Query, B::First, B::Prior, B::Next, B::Last, B::Print, B::Exit})
        m_panel->SetButtonVisible(b, false);
    // DataIndex is selected for sizes only, so the callbacks that touch it check sizes first. ID
    // as the second sort key gives sizes with equal places a fixed order.
    m_panel->SetTable(
        QStringLiteral("VQ_SET"),
        sizes ? QStringLiteral("SELECT TYPE,ID,IS_USED,IDNO,DataIndex FROM VQ_SET WHERE TYPE=2 ORDER BY DataIndex, ID")
              : QStringLiteral("SELECT TYPE,ID,IS_USED,IDNO FROM VQ_SET WHERE TYPE=1 ORDER BY ID"));
    // The code, the short code and the state's check box are typed into the
    // grid (TYPE and the sizes' place are hidden).
    m_panel
        ->EditInPlace(
            {{QStringLiteral("ID"), 100},
             {QStringLiteral("IDNO"), 100},
             InPlaceColumn::CheckBox(QStringLiteral("IS_USED"), 80, QStringLiteral("1"), QStringLiteral("0"))})
        .SetSortable(!sizes); // the sizes keep their own order
    m_code->setObjectName(QStringLiteral("ID"));
    m_shortCode->setObjectName(QStringLiteral("IDNO"));
    m_used->setObjectName(QStringLiteral("IS_USED"));
    auto *form = new QFormLayout(m_panel->EditPanel());
    m_code->setParent(m_panel->EditPanel());
    m_shortCode->setParent(m_panel->EditPanel());
    m_used->setParent(m_panel->EditPanel());
    form->addRow(noun() + u':', m_code);
    form->addRow(noun() + QStringLiteral("代码:"), m_shortCode);
    form->addRow(QString(), m_used);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel, 1);
    if (sizes) {
        auto *up = new QPushButton(QStringLiteral("上"), this);
        auto *down = new QPushButton(QStringLiteral("下"), this);
        up->setObjectName(QStringLiteral("btUp"));
        down->setObjectName(QStringLiteral("btDown"));
        auto *order = new QHBoxLayout;
        order->addWidget(up);
        order->addWidget(down);
        order->addStretch();
        layout->addLayout(order);
        connect(up, &QPushButton::clicked, this, [this] { MoveSize(-1); });
        connect(down, &QPushButton::clicked, this, [this] { MoveSize(1); });
    }

    m_panel->AfterOpen = [this, sizes](ClientDataSet &ds) {
        ds.FieldByName(u"TYPE").SetVisible(false);
        ds.FieldByName(u"ID").SetDisplayLabel(noun());
        ds.FieldByName(u"IDNO").SetDisplayLabel(noun() + QStringLiteral("代码"));
        ds.FieldByName(u"IS_USED").SetDisplayLabel(QStringLiteral("是否使用"));
        if (sizes)
            ds.FieldByName(u"DataIndex").SetVisible(false);
    };
    m_panel->OnNewRecord = [this, sizes](ClientDataSet &ds) {
        // TYPE is hidden from the user, so it is filled in here; without it the row would fall
        // outside the page's query.
        ds.FieldByName(u"TYPE").SetAsInteger(m_type);
        ds.FieldByName(u"IS_USED").SetAsInteger(1);
        // A new size goes to the end: with 7 as the highest place it gets 8, and with no sizes in
        // the table COALESCE turns the null maximum into 0, so it gets 1.
        if (sizes)
            ds.FieldByName(u"DataIndex")
                .SetAsInteger(
                    GET_SQLFIELD(QStringLiteral("SELECT COALESCE(MAX(DataIndex),0)+1 AS FMAX FROM VQ_SET WHERE TYPE=2"),
                                 QStringLiteral("FMAX"))
                        .toInt());
        m_oldCode.clear();
    };
    m_panel->OnBeginEdit = [this](ClientDataSet &ds) { m_oldCode = ds.FieldByName(u"ID").AsString(); };
    m_panel->BeforePostRow = [this](ClientDataSet &) { beforePost(); };
    m_panel->BeforeDeleteRow = [this](ClientDataSet &) { return beforeDelete(); };
}

AttributeListPage::~AttributeListPage() = default;

QString AttributeListPage::noun() const
{
    return m_type == 1 ? QStringLiteral("颜色") : QStringLiteral("尺码");
}

void AttributeListPage::Load()
{
    m_panel->Open();
    // A second Load reopens the list but must not bind the same editors again.
    if (!m_bound) {
        m_panel->Binder().bind(m_code, QStringLiteral("ID"));
        m_panel->Binder().bind(m_shortCode, QStringLiteral("IDNO"));
        m_panel->Binder().bind(m_used, QStringLiteral("IS_USED"), Variant(1), Variant(0));
        m_bound = true;
    }
}

bool AttributeListPage::usedByStyle(const QString &Code) const
{
    return m_type == 1 ? GETVALUE_IS(QStringLiteral("KS_YS"), QStringLiteral("YS_ID"), {Variant(Code)})
                       : GETVALUE_IS(QStringLiteral("KS_CM"), QStringLiteral("CM_ID"), {Variant(Code)});
}

// TYPE is part of the lookup, so a colour and a size may share one code.
bool AttributeListPage::codeExists(const QString &Code) const
{
    return GETVALUE_IS(QStringLiteral("VQ_SET"), QStringLiteral("ID;TYPE"), {Variant(Code), Variant(m_type)});
}

void AttributeListPage::beforePost()
{
    ClientDataSet &ds = m_panel->DataSet();
    const QString code = ds.FieldByName(u"ID").AsString();
    if (code.contains(u'/'))
        throw Exception(QStringLiteral("对不起，服装编号内不能存在“/”"));
    if (code.trimmed().isEmpty())
        throw Exception(noun() + QStringLiteral("不能为空！"));
    const QString duplicate = noun() + QStringLiteral("不能重复");
    if (isNewRow(ds)) {
        if (codeExists(code))
            throw Exception(duplicate);
    } else if (code != m_oldCode) {
        // Styles refer to the old code, so that is the one looked up. A row whose code is
        // unchanged skips both lookups, which leaves its short code and use flag editable even
        // when a style uses it.
        if (usedByStyle(m_oldCode))
            throw Exception(QStringLiteral("这个") + noun() + QStringLiteral("已经在款式设置中选择，不能编辑!"));
        // Only a change of more than the letters' case can meet another row.
        if (code.compare(m_oldCode, Qt::CaseInsensitive) != 0 && codeExists(code))
            throw Exception(duplicate);
    }
    CheckReservedChars(code);
}

// The style lookup comes before the question, so the user is not asked about a deletion that will
// be refused. Any answer but Yes returns false.
bool AttributeListPage::beforeDelete()
{
    ClientDataSet &ds = m_panel->DataSet();
    if (usedByStyle(ds.FieldByName(u"ID").AsString()))
        throw Exception(m_type == 1 ? QStringLiteral("这个颜色已经在款式设置中选择，不能删除!")
                                    : QStringLiteral("这个尺码已经在款式设置中选择，不能编辑!"));
    return Prompts().question(QString(), QStringLiteral("是否删除") + noun() + QStringLiteral("？"),
                              QuestionButtons::YesNo, PromptAnswer::No, QuestionIcon::Warning)
        == PromptAnswer::Yes;
}

void AttributeListPage::MoveSize(int Direction)
{
    ClientDataSet &ds = m_panel->DataSet();
    if (m_type != 2 || !ds.Active() || ds.IsEmpty() || m_panel->IsEditing())
        return;
    const int r = ds.RecNo();
    const int other = r + Direction;
    if (other < 1 || other > ds.RecordCount())
        return;
    // Both helpers move the dataset's cursor, which is why r is read before either is called.
    const auto indexAt = [&ds](int RecNo) {
        ds.SetRecNo(RecNo);
        return ds.FieldByName(u"DataIndex").AsInteger();
    };
    const auto setIndex = [&ds](int RecNo, int Index) {
        ds.SetRecNo(RecNo);
        ds.Edit();
        ds.FieldByName(u"DataIndex").SetAsInteger(Index);
        ds.Post();
    };
    try {
        int d1 = indexAt(r);
        int d2 = indexAt(other);
        // With three sizes all at place 5 and the second moving up (r = 2, other = 1), the places
        // become 0, 1, 2. The values read above no longer hold, so d1 becomes 1 and d2 becomes 0,
        // and the exchange leaves 1, 0, 2.
        if (d1 == d2) {
            // Equal places cannot be exchanged: number every size in its
            // present order first.
            for (int i = 1; i <= ds.RecordCount(); ++i)
                setIndex(i, i - 1);
            d1 = r - 1;
            d2 = other - 1;
        }
        setIndex(other, d1);
        setIndex(r, d2);
        // One request: the sizes' order never stays half exchanged.
        APPLY_UPDATES(QStringLiteral("VQ_SET"), {&ds});
        m_panel->Reload(other);
    } catch (const Exception &e) {
        // Drops the places that were posted to the dataset but not applied, so that the list does
        // not go on showing an order that was not saved.
        ds.CancelUpdates();
        ShowApplicationException(e);
    }
}

} // namespace quendix
