/*
 * Runs the store and company boxes, the line locations and the save checks of a stock document as
 * its WarehouseLayout asks. The constructor makes just the boxes the layout's sides call for;
 * while editing, a user's change in one of them places the lines again. Code that fills or selects
 * boxes sets m_filling first, so those handlers stay quiet. A changed location goes through
 * RecalcLineFields, which with costAtLocation turns it into a price and then an amount. For
 * saving, saveCheck tests the boxes and the handler, and writeHeader copies the boxes into the
 * header fields.
 */
#include "client/warehouse/WarehouseWindow.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/LineArithmetic.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/PriceRoutines.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QLabel>

namespace quendix {

namespace {

const QString kHandlerMissing = QStringLiteral("经手人不能为空");

// True only when the box exists, has a current entry and its text is found in the list; saveCheck
// relies on this for the stores.
bool listed(const TQOV_ComboBox *combo)
{
    return combo && combo->currentIndex() >= 0 && combo->findText(combo->currentText()) >= 0;
}

// The entries' texts are the store numbers, so the text is parsed. A missing box, no choice and a
// text that is no number all give -1, the value for no store.
int storeOf(const TQOV_ComboBox *combo)
{
    if (!combo || combo->currentIndex() < 0)
        return -1;
    bool ok = false;
    const int n = combo->currentText().toInt(&ok);
    return ok ? n : -1;
}

// Company boxes keep the number as item data, unlike store boxes, whose text is the number. That
// is why showStores finds companies with findData and stores with findText.
int corpOf(const QComboBox *combo)
{
    return combo && combo->currentIndex() >= 0 ? combo->currentData().toInt() : -1;
}

// A null field, or a store that is not in the list, leaves the box without a choice, since
// findText then gives -1.
void selectStore(TQOV_ComboBox *combo, const Field *value)
{
    combo->setCurrentIndex(value && !value->IsNull() ? combo->findText(QString::number(value->AsInteger())) : -1);
}

} // namespace

// Boxes the sides do not call for keep null pointers: None makes no box, One only m_outStore.
// Methods must test the pointer or the sides before using a box.
WarehouseWindow::WarehouseWindow(const DocumentWindowClass &FormClass, DocumentPolicy Policy, WarehouseLayout Layout,
                                 QWidget *parent)
    : DocumentWindow(FormClass, std::move(Policy), parent)
    , m_layout(std::move(Layout))
{
    auto combo = [this](const QString &field, const QString &text) {
        auto *label = new QLabel(text, headerPanel());
        label->setObjectName(QStringLiteral("LAB") + field);
        auto *c = new TQOV_ComboBox(headerPanel());
        c->setObjectName(field);
        c->setProperty("Tag", 2);
        addHeaderField(label, c);
        return c;
    };
    auto corpCombo = [this](const QString &field, const QString &text) {
        auto *label = new QLabel(text, headerPanel());
        label->setObjectName(QStringLiteral("LAB") + field);
        auto *c = new QComboBox(headerPanel());
        c->setObjectName(field);
        c->setProperty("Tag", 2);
        addHeaderField(label, c);
        return c;
    };
    // A failure in a change handler is shown; the window stays as it was.
    auto guard = [](const std::function<void()> &step) {
        try {
            step();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    };
    using Sides = WarehouseLayout::Sides;
    if (m_layout.sides == Sides::Companies) {
        m_outCorp = corpCombo(m_layout.outCorp, m_layout.outCorpLabel);
        // Both tests are needed here and in the handlers below: m_filling shuts out changes made
        // by the window's own filling, Editing() those made while a document is only being shown.
        connect(m_outCorp, &QComboBox::currentIndexChanged, this, [this, guard] {
            if (!m_filling && Editing())
                guard([this] { outCorpChanged(Session().PUB_UserId); });
        });
    }
    if (m_layout.sides != Sides::None) {
        m_outStore = combo(m_layout.outStore, m_layout.outStoreLabel);
        connect(m_outStore, &QComboBox::currentIndexChanged, this, [this, guard] {
            if (!m_filling && Editing())
                guard([this] { outStoreChanged(); });
        });
    }
    if (m_layout.sides == Sides::Companies) {
        m_inCorp = corpCombo(m_layout.inCorp, m_layout.inCorpLabel);
        connect(m_inCorp, &QComboBox::currentIndexChanged, this, [this, guard] {
            if (!m_filling && Editing())
                guard([this] { inCorpChanged(); });
        });
    }
    if (m_layout.sides == Sides::Two || m_layout.sides == Sides::Companies) {
        m_inStore = combo(m_layout.inStore, m_layout.inStoreLabel);
        connect(m_inStore, &QComboBox::currentIndexChanged, this, [this, guard] {
            if (!m_filling && Editing())
                guard([this] { inStoreChanged(); });
        });
    }
    // A check already set on BeforePost is kept and runs first, so a line it refuses by throwing
    // never reaches the stock warning.
    auto check = Lines().BeforePost;
    Lines().BeforePost = [this, check](ClientDataSet &l) {
        if (check)
            check(l);
        warnOnStock(l);
    };
}

int WarehouseWindow::OutCorpNo() const
{
    return m_outCorp ? corpOf(m_outCorp) : Session().PUB_CORPNO;
}

int WarehouseWindow::InCorpNo() const
{
    return m_inCorp ? corpOf(m_inCorp) : Session().PUB_CORPNO;
}

int WarehouseWindow::OutStoreNo() const
{
    return storeOf(m_outStore);
}

int WarehouseWindow::InStoreNo() const
{
    return storeOf(m_inStore);
}

// ---- stores and companies -----------------------------------------------

void WarehouseWindow::fillStores()
{
    using Sides = WarehouseLayout::Sides;
    // With None there is no box to fill. With Companies the lists depend on the chosen companies,
    // so showStores and the company handlers fill them instead.
    if (m_layout.sides != Sides::One && m_layout.sides != Sides::Two)
        return;
    ClientDataSet &h = Header();
    const bool has = h.Active() && !h.IsEmpty();
    m_filling = true;
    try {
        // Browsing shows every store of the document's company; editing only
        // the login company's stores the user may use.
        if (Editing())
            GetStoreList(Session().PUB_CORPNO, m_outStore, Session().PUB_UserId);
        else
            GetStoreList(has ? h.FieldByName(u"CORPNO").AsInteger() : Session().PUB_CORPNO, m_outStore, -1);
        // The second box takes its texts and display list from the first, so both sides offer the
        // same stores without another query. The out-store box must therefore be filled before it.
        if (m_inStore) {
            m_inStore->clear();
            for (int i = 0; i < m_outStore->count(); ++i)
                m_inStore->addItem(m_outStore->itemText(i));
            m_inStore->SetDISPLIST(m_outStore->DISPLIST());
        }
    } catch (...) {
        // The flag must be dropped before the exception goes on; otherwise the change handlers
        // would ignore the user from then on.
        m_filling = false;
        throw;
    }
    m_filling = false;
}

void WarehouseWindow::showStores()
{
    ClientDataSet &h = Header();
    const bool has = h.Active() && !h.IsEmpty();
    m_filling = true;
    try {
        if (m_outCorp) {
            // The company lists are read once per window. The first company is chosen on both
            // sides as a start, so the boxes have a value even when no document is there to set
            // them.
            if (!m_corpsLoaded) {
                GetCorpList(m_outCorp);
                GetCorpList(m_inCorp);
                m_corpsLoaded = true;
                m_outCorp->setCurrentIndex(0);
                m_inCorp->setCurrentIndex(0);
            }
            if (has) {
                m_outCorp->setCurrentIndex(m_outCorp->findData(h.FieldByName(m_layout.outCorp).AsInteger()));
                m_inCorp->setCurrentIndex(m_inCorp->findData(h.FieldByName(m_layout.inCorp).AsInteger()));
            }
            // While browsing every store of both companies, so a transfer
            // shows its stores whoever looks at it.
            m_outStore->clear();
            m_inStore->clear();
            // A company that is not in the list gives -1 and leaves its store box empty, so the
            // selection below finds no entry either.
            if (OutCorpNo() != -1)
                GetStoreList(OutCorpNo(), m_outStore, -1);
            if (InCorpNo() != -1)
                GetStoreList(InCorpNo(), m_inStore, -1);
        }
        if (m_outStore)
            selectStore(m_outStore, has ? h.FindField(m_layout.outStore) : nullptr);
        if (m_inStore)
            selectStore(m_inStore, has ? h.FindField(m_layout.inStore) : nullptr);
    } catch (...) {
        m_filling = false;
        throw;
    }
    m_filling = false;
}

// The order matters: fillStores rebuilds the lists, and only afterwards can showStores or
// selectStore find an entry in them. A choice made earlier would be lost with the old list.
void WarehouseWindow::headerShown(ClientDataSet::Notice Notice)
{
    // Entries have the form number=name and are split at the first equals sign, so "12=A=3" gives
    // location 12 the name "A=3". This comes before the return for None, as such a window's lines
    // also show locations by name.
    if (!m_locationsLoaded && Header().Active()) {
        const bool has = !Header().IsEmpty();
        QStringList list;
        GetHWList(has ? Header().FieldByName(u"CORPNO").AsInteger() : Session().PUB_CORPNO, list, -1);
        for (const QString &line : list)
            m_locations.insert(line.section(u'=', 0, 0).toInt(), line.section(u'=', 1));
        m_locationsLoaded = true;
    }
    if (m_layout.sides == WarehouseLayout::Sides::None)
        return;
    if (Notice == ClientDataSet::Notice::StateChanged)
        fillStores();
    // While browsing, the boxes follow the header on every notice. While editing they are set from
    // it only on the change of state; doing so on later notices would overwrite a store the user
    // has just chosen, as the header gets it only in writeHeader.
    if (!Editing())
        showStores();
    else if (Notice == ClientDataSet::Notice::StateChanged && m_layout.sides != WarehouseLayout::Sides::Companies) {
        // The user's stores: the document's own stay chosen when among them.
        m_filling = true;
        // A stored store outside the user's list leaves the box empty, and saveCheck then refuses
        // the document until one is chosen.
        selectStore(m_outStore, Header().FindField(m_layout.outStore));
        if (m_inStore)
            selectStore(m_inStore, Header().FindField(m_layout.inStore));
        m_filling = false;
    }
}

// With fewer than two entries no two different stores or companies can be chosen, and saveCheck
// would refuse the finished document. The counts are those of the lists loaded at this moment.
void WarehouseWindow::beforeAdd()
{
    if (!m_layout.twoStoresNeeded.isEmpty() && m_outStore && m_outStore->count() < 2)
        throw Exception(m_layout.twoStoresNeeded);
    if (!m_layout.twoCompaniesNeeded.isEmpty() && m_outCorp && m_outCorp->count() < 2)
        throw Exception(m_layout.twoCompaniesNeeded);
}

void WarehouseWindow::documentAdded()
{
    // TheUser (-2) is a marker and no user number, so it is resolved first; the second branch
    // would pass it to SetHandler as it stands.
    if (m_layout.firstHandler == WarehouseLayout::TheUser)
        SetHandler(Session().PUB_UserId);
    else if (m_layout.firstHandler != -1)
        SetHandler(m_layout.firstHandler);
    // The company boxes keep the choice showStores left in them. Both store lists are read again
    // for these companies, the out side limited to the user's stores.
    if (m_outCorp) {
        outCorpChanged(Session().PUB_UserId);
        inCorpChanged();
        return;
    }
    m_filling = true;
    // The out-store starts at its first entry, but the in-store starts empty: the user has to name
    // the destination, and saveCheck refuses the document until then.
    if (m_outStore)
        m_outStore->setCurrentIndex(m_outStore->count() > 0 ? 0 : -1);
    if (m_inStore)
        m_inStore->setCurrentIndex(-1);
    m_filling = false;
}

// Edits and posts the lines one by one. If Change throws, the current line is cancelled while the
// lines before it stay changed; the controls are enabled and the display is refreshed before the
// exception goes on. Each Post passes through BeforePost, so the stock warning can appear for
// several lines.
void WarehouseWindow::forEachLine(const std::function<void(ClientDataSet &)> &Change)
{
    ClientDataSet &l = Lines();
    if (!l.Active())
        return;
    // Settles a line still being edited before the loop moves away from it.
    l.CheckBrowseMode();
    l.DisableControls();
    try {
        for (l.First(); !l.Eof(); l.Next()) {
            l.Edit();
            try {
                Change(l);
            } catch (...) {
                l.Cancel();
                throw;
            }
            l.Post();
        }
    } catch (...) {
        l.EnableControls();
        linesChanged();
        throw;
    }
    l.EnableControls();
    linesChanged();
}

// HW is written before the recalculation, which reads it back from the line to find the cost.
// Without costAtLocation the line returns to the default location (-1) and keeps its price.
void WarehouseWindow::outStoreChanged()
{
    forEachLine([this](ClientDataSet &l) {
        if (m_layout.costAtLocation) {
            l.FieldByName(u"HW").SetAsInteger(GetDefaultHW(OutCorpNo(), OutStoreNo(), l.FieldByName(u"ID").AsString()));
            RecalcLineFields(QStringLiteral("HW"));
        } else {
            l.FieldByName(u"HW").SetAsInteger(-1);
        }
    });
}

// Locations are listed per store, so one chosen in the old in-store does not carry over. The price
// is left alone, as it depends on the out side only.
void WarehouseWindow::inStoreChanged()
{
    forEachLine([](ClientDataSet &l) { l.FieldByName(u"HW1").SetAsInteger(-1); });
}

// Clearing the list and choosing its first entry would each start outStoreChanged, so both happen
// under m_filling and the lines are placed once at the end. That call has to follow the selection,
// because it reads the store from the box; with no company or no stores it works with -1.
void WarehouseWindow::outCorpChanged(int UserId)
{
    m_filling = true;
    try {
        m_outStore->clear();
        if (OutCorpNo() != -1) {
            GetStoreList(OutCorpNo(), m_outStore, UserId);
            m_outStore->setCurrentIndex(m_outStore->count() > 0 ? 0 : -1);
        }
    } catch (...) {
        m_filling = false;
        throw;
    }
    m_filling = false;
    outStoreChanged();
}

// Follows the pattern of outCorpChanged, but passes -1 instead of a user: the receiving company's
// stores are offered even if the user has no right to them.
void WarehouseWindow::inCorpChanged()
{
    m_filling = true;
    try {
        m_inStore->clear();
        if (InCorpNo() != -1) {
            GetStoreList(InCorpNo(), m_inStore, -1);
            m_inStore->setCurrentIndex(m_inStore->count() > 0 ? 0 : -1);
        }
    } catch (...) {
        m_filling = false;
        throw;
    }
    m_filling = false;
    inStoreChanged();
}

// ---- saving -------------------------------------------------------------

std::vector<std::pair<QString, QString>> WarehouseWindow::printedNames() const
{
    // The boxes hold the stores' numbers and show their names.
    std::vector<std::pair<QString, QString>> out;
    if (m_outStore)
        out.emplace_back(QStringLiteral("STORENAME"), m_outStore->DisplayText(m_outStore->currentIndex()));
    if (m_inStore)
        out.emplace_back(QStringLiteral("STORENAME2"), m_inStore->DisplayText(m_inStore->currentIndex()));
    return out;
}

void WarehouseWindow::saveCheck()
{
    using Sides = WarehouseLayout::Sides;
    switch (m_layout.sides) {
    case Sides::None: break;
    // One store has its own wording for a missing handler and tests it first. It returns here, so
    // the common handler test at the end serves the two-sided documents.
    case Sides::One:
        if (Handler() == -1)
            throw Exception(QStringLiteral("经办人不能为空"));
        if (!listed(m_outStore))
            throw Exception(QStringLiteral("库房不正确"));
        return;
    case Sides::Two:
        // The texts are compared before the list checks, so two boxes that are both empty get this
        // message and not the ones below.
        if (m_outStore->currentText() == m_inStore->currentText())
            throw Exception(QStringLiteral("出库房和入库房不能一致!"));
        if (!listed(m_outStore))
            throw Exception(QStringLiteral("出库房不正确"));
        if (!listed(m_inStore))
            throw Exception(QStringLiteral("入库房不正确"));
        break;
    case Sides::Companies:
        if (OutCorpNo() == -1)
            throw Exception(QStringLiteral("发货公司不正确"));
        if (InCorpNo() == -1)
            throw Exception(QStringLiteral("收货公司不正确"));
        if (!listed(m_outStore))
            throw Exception(QStringLiteral("出库房不正确"));
        if (!listed(m_inStore))
            throw Exception(QStringLiteral("入库房不正确"));
        if (OutCorpNo() == InCorpNo())
            throw Exception(QStringLiteral("收货公司和发货公司不能一样"));
        break;
    }
    if (m_layout.sides != Sides::None && Handler() == -1)
        throw Exception(kHandlerMissing);
}

// The change handlers never write the header, so a choice made in a box reaches its field only
// here. A box without a choice would write -1.
void WarehouseWindow::writeHeader()
{
    ClientDataSet &h = Header();
    if (m_outCorp) {
        h.FieldByName(m_layout.outCorp).SetAsInteger(OutCorpNo());
        h.FieldByName(m_layout.inCorp).SetAsInteger(InCorpNo());
    }
    if (m_outStore)
        h.FieldByName(m_layout.outStore).SetAsInteger(OutStoreNo());
    if (m_inStore)
        h.FieldByName(m_layout.inStore).SetAsInteger(InStoreNo());
}

// ---- lines --------------------------------------------------------------

void WarehouseWindow::RecalcLineFields(const QString &FieldName)
{
    // The rules form a chain: a new location sets PRICE and calls this method again for PRICE,
    // which recalculates the amount. A typed amount works the other way and gives the price. A
    // changed quantity keeps the price and does not ask for the location's cost again.
    ClientDataSet &l = Lines();
    const QString name = FieldName.toUpper();
    if (name == u"QUANTITY" || name == u"PRICE") {
        LineAmountRule(l, LineUnitTax(l));
    } else if (name == u"AMOUNT") {
        LinePriceFromAmountRule(l, LineUnitTax(l));
    } else if (name == u"HW") {
        // Without costAtLocation the location has no bearing on the price, so the preset price
        // stays.
        if (!m_layout.costAtLocation)
            return;
        SetLineDecimal(l, u"PRICE",
                       GetHWCostPrice(OutCorpNo(), l.FieldByName(u"HW").AsInteger(), OutStoreNo(),
                                      LineDecimal(l, u"QUANTITY"), l.FieldByName(u"ID").AsString()));
        RecalcLineFields(QStringLiteral("PRICE"));
    } else {
        DocumentWindow::RecalcLineFields(FieldName);
    }
}

bool WarehouseWindow::LineDisplayText(const QString &Field, const QVariant &Value, QString &Text) const
{
    // False leaves the text to the caller; only the two location columns are translated here.
    if (Field.compare(u"HW", Qt::CaseInsensitive) != 0 && Field.compare(u"HW1", Qt::CaseInsensitive) != 0)
        return false;
    bool ok = false;
    const int hw = Value.toInt(&ok);
    if (!ok)
        return false;
    // A location without a loaded name shows its number: 7 appears as "7" when m_locations has no
    // entry for it.
    Text = hw == -1 ? QStringLiteral("默认货位") : m_locations.value(hw, QString::number(hw));
    return true;
}

void WarehouseWindow::goodsFilled(ClientDataSet &Lines)
{
    // Lines without an HW1 field are passed over. The fields are set without Edit or Post, so the
    // line must already be in an edit, with its ID filled, as the default location is looked up by
    // it.
    if (Field *f = Lines.FindField(u"HW1"))
        f->SetAsInteger(-1);
    if (!m_layout.costAtLocation)
        return;
    Lines.FieldByName(u"HW").SetAsInteger(GetDefaultHW(OutCorpNo(), OutStoreNo(), Lines.FieldByName(u"ID").AsString()));
    RecalcLineFields(QStringLiteral("HW"));
}

// The stock is summed per store and not per location, so a line can exceed what its own location
// holds without a warning.
void WarehouseWindow::warnOnStock(ClientDataSet &Lines)
{
    if (!m_layout.stockWarning || !m_outStore || !Session().Switch(1))
        return;
    QString sql =
        QStringLiteral("SELECT SUM(QUANTITY) AS SUM_VALUE FROM CURRENTS WHERE CORPNO=%1 AND ID=").arg(OutCorpNo())
        + QuoteSqlString(Lines.FieldByName(u"ID").AsString());
    // With no store chosen, the sum covers the whole out company.
    if (OutStoreNo() != -1)
        sql += QStringLiteral(" AND STORENO=%1").arg(OutStoreNo());
    Decimal stock;
    try {
        stock = GET_SQLFIELD(sql, QStringLiteral("SUM_VALUE")).toDecimal();
    } catch (const Exception &) {
        // A stock that cannot be read counts as none: the warning is advice.
    }
    // Equal amounts pass: with 5 in stock a quantity of 5 is silent and 6 warns.
    if (stock < LineDecimal(Lines, u"QUANTITY"))
        ShowWarning(QStringLiteral("您输入的数量已经大于库存数量。库存数：") + stock.toString());
}

// True means the pick was dealt with here; false hands it back to the caller.
bool WarehouseWindow::linePicked(const QString &Field)
{
    if (m_layout.sides == WarehouseLayout::Sides::None)
        return false;
    // For goods only the preconditions are tested, and false lets the pick itself go on. With
    // companies a store must be chosen; otherwise an empty store list is the only ground for
    // refusal.
    if (Field == u"ID") {
        if (m_outCorp) {
            if (OutCorpNo() == -1)
                throw Exception(QStringLiteral("请选择调出公司"));
            if (OutStoreNo() == -1)
                throw Exception(QStringLiteral("请选择出库房"));
        } else if (m_outStore->count() == 0) {
            throw Exception(QStringLiteral("您当前分公司下没有可用的库房"));
        }
        return false;
    }
    if (Field == u"HW") {
        pickLocation(Field, OutCorpNo(), m_outStore);
        return true;
    }
    if (Field == u"HW1" && m_inStore) {
        pickLocation(Field, InCorpNo(), m_inStore);
        return true;
    }
    return false;
}

void WarehouseWindow::pickLocation(const QString &Field, int CorpNo, TQOV_ComboBox *Store)
{
    ClientDataSet &l = Lines();
    // A line in progress is posted first, so that the choice below opens an edit of its own that
    // can be cancelled without losing earlier input.
    l.CheckBrowseMode();
    if (l.IsEmpty())
        throw Exception(QStringLiteral("没有商品存在，不能设置货位"));
    if (!IsNumeric(Store->currentText()) || Store->currentIndex() < 0)
        throw Exception(QStringLiteral("对不起，您选择的库房不正确"));
    QStringList list;
    GetHWList(CorpNo, list, Store->currentText().toInt());
    // The default location is added to the store's own, so there is something to choose even in a
    // store without locations, and a line can be put back to -1.
    list.append(QStringLiteral("-1=默认货位"));
    // The list goes in as the offer and comes back as the choice, so first() below is the chosen
    // entry: "-1=默认货位" gives -1.
    if (!GET_SELECT_LIST(QStringLiteral("选择货位"), list, {}, false) || list.isEmpty())
        return;
    l.Edit();
    try {
        l.FieldByName(Field).SetAsInteger(list.first().section(u'=', 0, 0).toInt());
        // Runs inside the same edit, so location and price are posted together; if the cost cannot
        // be found and this throws, Cancel takes back both.
        RecalcLineFields(Field);
    } catch (...) {
        l.Cancel();
        throw;
    }
    l.Post();
    linesChanged();
}

// For a transfer, too, the scope is the out side alone, since that is where the goods leave; the
// store is -1 while none is chosen.
void WarehouseWindow::goodsScope(int &CorpNo, int &StoreNo)
{
    if (m_layout.sides == WarehouseLayout::Sides::None) {
        DocumentWindow::goodsScope(CorpNo, StoreNo);
        return;
    }
    CorpNo = OutCorpNo();
    StoreNo = OutStoreNo();
}

} // namespace quendix
