/*
 * Keeps named layers and, for each, an ordered list of sizes. The panel edits the layers, while
 * m_items holds the size rows of one layer and the list widget mirrors them; loadSizes fills both
 * and records the layer in m_shownLayer. Moving to another layer reaches loadSizes through the
 * panel's stateChanged signal. Size commands work on the current layer outside editing and reload
 * the rows after a successful change. Deleting a layer instead leaves its size deletions pending
 * in m_items until the panel applies the layer itself. Load opens the panel and has to come before
 * the other commands.
 */
#include "client/masterdata/SizeLayersPage.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/masterdata/InPlaceCells.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quendix {

SizeLayersPage::SizeLayersPage(QWidget *parent)
    : QWidget(parent)
    , m_panel(new MasterDataListPanel(this))
    , m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("LayerPage"));
    m_list->setObjectName(QStringLiteral("lbSizes"));
    using B = MasterDataListPanel;
    for (const B::Button b : {B::Query, B::Add, B::First, B::Prior, B::Next, B::Last, B::Print, B::Exit})
        m_panel->SetButtonVisible(b, false);
    m_panel->SetTable(QStringLiteral("CM_C_ORDER"), QStringLiteral("SELECT * FROM CM_C_ORDER ORDER BY C_NAME"));
    auto *name = new QLineEdit(m_panel->EditPanel());
    // Load finds the edit by this object name to bind it to the field.
    name->setObjectName(QStringLiteral("C_NAME"));
    auto *form = new QFormLayout(m_panel->EditPanel());
    form->addRow(QStringLiteral("层:"), name);

    auto *addLayer = new QPushButton(QStringLiteral("增加层"), this);
    auto *addSizes = new QPushButton(QStringLiteral("增加尺码"), this);
    auto *deleteSize = new QPushButton(QStringLiteral("删除尺码"), this);
    auto *up = new QPushButton(QStringLiteral("上"), this);
    auto *down = new QPushButton(QStringLiteral("下"), this);
    addLayer->setObjectName(QStringLiteral("btAddLayer"));
    addSizes->setObjectName(QStringLiteral("btAddSizes"));
    deleteSize->setObjectName(QStringLiteral("btDeleteSize"));
    up->setObjectName(QStringLiteral("btSizeUp"));
    down->setObjectName(QStringLiteral("btSizeDown"));
    auto *sizeButtons = new QVBoxLayout;
    for (QPushButton *b : {addLayer, addSizes, deleteSize, up, down})
        sizeButtons->addWidget(b);
    sizeButtons->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel, 2);
    layout->addLayout(sizeButtons);
    layout->addWidget(m_list, 1);

    connect(addLayer, &QPushButton::clicked, this, [this] { AddLayer(); });
    connect(addSizes, &QPushButton::clicked, this, [this] { chooseSizes(); });
    connect(deleteSize, &QPushButton::clicked, this, [this] { DeleteSize(); });
    connect(up, &QPushButton::clicked, this, [this] { MoveSize(-1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveSize(1); });
    // The buttons of the sizes serve only while no layer is being edited.
    connect(m_panel, &MasterDataListPanel::stateChanged, this, [=, this] {
        const bool browsing = !m_panel->IsEditing();
        for (QPushButton *b : {addLayer, addSizes, deleteSize, up, down})
            b->setEnabled(browsing);
        // Sizes waiting to go with a deleted layer are not thrown away.
        if (browsing && m_panel->DataSet().Active() && m_items.ChangeCount() == 0 && currentLayer() != m_shownLayer) {
            // An exception must not escape into Qt's signal delivery, so it is shown here. As
            // m_shownLayer changes only after a successful query, the next stateChanged tries the
            // load again.
            try {
                loadSizes();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
        }
    });

    // One column, the layer's name, typed in the grid.
    m_panel->EditInPlace({{QStringLiteral("C_NAME"), 200}}).SetSortable(true);
    m_panel->AfterOpen = [](ClientDataSet &ds) {
        for (int f = 0; f < ds.FieldCount(); ++f)
            ds.Fields(f).SetVisible(ds.FieldDefs()[static_cast<size_t>(f)].name.compare(u"C_NAME", Qt::CaseInsensitive)
                                    == 0);
        ds.FieldByName(u"C_NAME").SetDisplayLabel(QStringLiteral("层"));
    };
    // beforePost compares the posted name with this one to recognise a rename.
    m_panel->OnBeginEdit = [this](ClientDataSet &ds) { m_oldName = ds.FieldByName(u"C_NAME").AsString(); };
    m_panel->BeforePostRow = [this](ClientDataSet &) { beforePost(); };
    m_panel->BeforeDeleteRow = [this](ClientDataSet &) { return beforeDelete(); };
    // A layer goes together with its sizes, in one request.
    m_panel->ApplyChanges = [this] {
        // After a failure the pending size deletions are dropped, since a nonzero change count
        // would keep stateChanged from loading the sizes of other layers. The exception goes on so
        // that the caller still learns of the failure.
        try {
            APPLY_UPDATES(QStringLiteral("CM_C_ORDER;CM_C_ITEM"), {&m_panel->DataSet(), &m_items});
        } catch (const Exception &) {
            m_items.CancelUpdates();
            throw;
        }
    };
}

SizeLayersPage::~SizeLayersPage() = default;

bool SizeLayersPage::IsEditing() const
{
    return m_panel->IsEditing();
}

// Gives an empty string when the panel is closed or has no rows; the size commands take that as
// "no layer" and do nothing.
QString SizeLayersPage::currentLayer()
{
    ClientDataSet &ds = m_panel->DataSet();
    return ds.Active() && !ds.IsEmpty() ? ds.FieldByName(u"C_NAME").AsString() : QString();
}

void SizeLayersPage::Load()
{
    m_panel->Open();
    // Load may be called again to refresh; the edit is bound only the first time.
    if (!m_bound) {
        m_panel->Binder().bind(findChild<QLineEdit *>(QStringLiteral("C_NAME")), QStringLiteral("C_NAME"));
        m_bound = true;
    }
    loadSizes();
}

void SizeLayersPage::loadSizes()
{
    const QString layer = currentLayer();
    OPEN_DATASET(m_items,
                 QStringLiteral("SELECT * FROM CM_C_ITEM WHERE C_NAME=") + QuoteSqlString(layer)
                     + QStringLiteral(" ORDER BY CM_INDEX"));
    m_shownLayer = layer;
    m_list->clear();
    for (m_items.First(); !m_items.Eof(); m_items.Next())
        m_list->addItem(m_items.FieldByName(u"CM_ID").AsString());
}

// Gaps are filled: with 第0层 and 第2层 present the result is 第1层. The loop ends because a finite list
// can't hold every number.
QString SizeLayersPage::NextLayerName(const QStringList &Existing)
{
    for (int n = 0;; ++n) {
        const QString name = QStringLiteral("第%1层").arg(n);
        if (!Existing.contains(name, Qt::CaseInsensitive))
            return name;
    }
}

// Adds and posts the row in one go under a generated name, collected from the rows the panel
// holds. False means the panel was closed or in editing, or that adding or posting did not
// succeed.
bool SizeLayersPage::AddLayer()
{
    ClientDataSet &ds = m_panel->DataSet();
    if (!ds.Active() || m_panel->IsEditing())
        return false;
    QStringList names;
    ds.DisableControls();
    for (int i = 0; i < ds.RecordCount(); ++i)
        ds.ReadRow(i, [&] { names << ds.FieldByName(u"C_NAME").AsString(); });
    ds.EnableControls();
    const QString name = NextLayerName(names);
    // The handler serves this one AddRow and is removed afterwards, so that later rows don't
    // receive the same name.
    m_panel->OnNewRecord = [name](ClientDataSet &d) { d.FieldByName(u"C_NAME").SetAsString(name); };
    const bool added = m_panel->AddRow() && m_panel->PostRow();
    m_panel->OnNewRecord = nullptr;
    if (added)
        loadSizes();
    return added;
}

void SizeLayersPage::beforePost()
{
    ClientDataSet &ds = m_panel->DataSet();
    const QString name = ds.FieldByName(u"C_NAME").AsString();
    if (name.trimmed().isEmpty())
        throw Exception(QStringLiteral("对不起,尺码层不能为空"));
    // A row that was inserted but not yet applied still counts as new when it is edited again, so
    // it gets the plain duplicate check and not the rename checks.
    const bool isNew =
        ds.state() == ClientDataSet::State::Insert || ds.CurrentUpdateStatus() == ClientDataSet::UpdateStatus::Inserted;
    const auto exists = [&name] {
        return GETVALUE_IS(QStringLiteral("CM_C_ORDER"), QStringLiteral("C_NAME"), {Variant(name)});
    };
    if (isNew) {
        if (exists())
            throw Exception(QStringLiteral("尺码层不能重复"));
    } else if (name != m_oldName) {
        // Sizes refer to their layer by name, so a rename would leave them behind under the old
        // one. This holds even for a change of case.
        if (GETVALUE_IS(QStringLiteral("CM_C_ITEM"), QStringLiteral("C_NAME"), {Variant(m_oldName)}))
            throw Exception(QStringLiteral("对不起,您要修改的这个尺码层已经选择有尺码.不能修改"));
        // A change of case alone, such as "a" to "A", skips the duplicate check, which could
        // otherwise find the layer's own row.
        if (name.compare(m_oldName, Qt::CaseInsensitive) != 0 && exists())
            throw Exception(QStringLiteral("尺码层不能重复"));
    }
    CheckReservedChars(name);
}

// Only marks the sizes as deleted; ApplyChanges sends them together with the layer. They are
// reloaded first so that the rows marked are those now stored for this layer.
bool SizeLayersPage::beforeDelete()
{
    if (Prompts().question(QString(), QStringLiteral("是否删除打印层？"), QuestionButtons::YesNo, PromptAnswer::No,
                           QuestionIcon::Warning)
        != PromptAnswer::Yes)
        return false;
    loadSizes();
    while (!m_items.IsEmpty()) {
        m_items.First();
        m_items.Delete();
    }
    return true;
}

// Numbers go on from the largest CM_INDEX, not from the row count, because deleting leaves gaps:
// after 0, 1 and 4 two new sizes get 5 and 6. An empty layer starts at 1. On failure the appended
// rows are cancelled and the message is shown here.
bool SizeLayersPage::AddSizes(const QStringList &Sizes)
{
    const QString layer = currentLayer();
    if (layer.isEmpty() || Sizes.isEmpty() || IsEditing())
        return false;
    try {
        loadSizes();
        int next = 1;
        if (!m_items.IsEmpty()) {
            int largest = 0;
            for (m_items.First(); !m_items.Eof(); m_items.Next())
                largest = std::max(largest, m_items.FieldByName(u"CM_INDEX").AsInteger());
            next = largest + 1;
        }
        for (const QString &size : Sizes) {
            m_items.Append();
            m_items.FieldByName(u"C_NAME").SetAsString(layer);
            m_items.FieldByName(u"CM_ID").SetAsString(size);
            m_items.FieldByName(u"CM_INDEX").SetAsInteger(next++);
            m_items.Post();
        }
        APPLY_UPDATES(QStringLiteral("CM_C_ITEM"), {&m_items});
        loadSizes();
        return true;
    } catch (const Exception &e) {
        m_items.CancelUpdates();
        ShowApplicationException(e);
        return false;
    }
}

void SizeLayersPage::chooseSizes()
{
    const QString layer = currentLayer();
    if (layer.isEmpty())
        return;
    try {
        QStringList candidates;
        // Sizes already in the layer are left out, so the dialog can't offer one twice.
        GETVALUE_LIST(
            QStringLiteral("VQ_SET"), QStringLiteral("ID"),
            QStringLiteral("WHERE TYPE=2 AND IS_USED=1 AND ID NOT IN (SELECT CM_ID FROM CM_C_ITEM WHERE C_NAME=")
                + QuoteSqlString(layer) + QStringLiteral(") ORDER BY DataIndex"),
            candidates);
        QDialog dialog(this);
        dialog.setObjectName(QStringLiteral("SizeChoice"));
        dialog.setWindowTitle(QStringLiteral("选择尺码"));
        auto *list = new QListWidget(&dialog);
        list->setObjectName(QStringLiteral("lbChoices"));
        list->setSelectionMode(QAbstractItemView::MultiSelection);
        list->addItems(candidates);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(list);
        layout->addWidget(buttons);
        if (dialog.exec() != QDialog::Accepted)
            return;
        QStringList chosen;
        // Chosen sizes are taken in list order, whatever the order of clicking. An empty choice is
        // turned away by AddSizes.
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected())
                chosen << list->item(i)->text();
        AddSizes(chosen);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// Deletes the row directly in the table, not through m_items, and then reloads. The remaining
// sizes keep their CM_INDEX; the gap does no harm, as only the order counts.
bool SizeLayersPage::DeleteSize()
{
    if (currentLayer().isEmpty() || IsEditing())
        return false;
    if (Prompts().question(QString(), QStringLiteral("是否删除打印层中的尺码？"), QuestionButtons::YesNo,
                           PromptAnswer::No, QuestionIcon::Warning)
        != PromptAnswer::Yes)
        return false;
    QListWidgetItem *item = m_list->currentItem();
    // An item can be current without being selected, so both are required.
    if (!item || !item->isSelected()) {
        ShowError(QStringLiteral("请先选择要删除的尺码"));
        return false;
    }
    try {
        DELETEVALUE(QStringLiteral("CM_C_ITEM"), QStringLiteral("C_NAME;CM_ID"),
                    {Variant(currentLayer()), Variant(item->text())});
        loadSizes();
        return true;
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

// Replaces all size rows of the layer with new ones numbered from 0, deletions and insertions
// going in one request. Only the three fields set below are written, so a further column would
// have to be carried over here. Errors are left to the caller, which must cancel m_items.
void SizeLayersPage::rewriteOrder(const QStringList &Order)
{
    const QString layer = currentLayer();
    loadSizes();
    while (!m_items.IsEmpty()) {
        m_items.First();
        m_items.Delete();
    }
    for (int i = 0; i < Order.size(); ++i) {
        m_items.Append();
        m_items.FieldByName(u"C_NAME").SetAsString(layer);
        m_items.FieldByName(u"CM_ID").SetAsString(Order.at(i));
        m_items.FieldByName(u"CM_INDEX").SetAsInteger(i);
        m_items.Post();
    }
    APPLY_UPDATES(QStringLiteral("CM_C_ITEM"), {&m_items});
}

bool SizeLayersPage::MoveSize(int Direction)
{
    const int row = m_list->currentRow();
    const int other = row + Direction;
    // The row test has to precede currentItem(), which is null when there is no current row. The
    // bounds on other stop the first size from moving up and the last from moving down.
    if (IsEditing() || row < 0 || !m_list->currentItem()->isSelected() || other < 0 || other >= m_list->count())
        return false;
    QStringList order;
    for (int i = 0; i < m_list->count(); ++i)
        order << m_list->item(i)->text();
    // With S, M, L and M selected, Direction 1 swaps places 1 and 2, and S, L, M are stored as 0,
    // 1, 2.
    order.swapItemsAt(row, other);
    try {
        rewriteOrder(order);
        loadSizes();
        // Reloading clears the list and its selection; selecting the moved size again lets
        // repeated clicks carry it further.
        m_list->setCurrentRow(other);
        return true;
    } catch (const Exception &e) {
        m_items.CancelUpdates();
        ShowApplicationException(e);
        return false;
    }
}

} // namespace quendix
