// The goods documents' part of DocumentWindow: the store and its locations,
// the contract (order) link with the strict-execution lock, the settlement
// button and the short-stock warning.
#include "client/documents/DocumentWindow.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentTypes.h"
#include "client/documents/TFRM_DJXZ.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/GoodsScanning.h"
#include "client/shell/ShellHooks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "client/widgets/WaitingProgress.h"
#include "foundation/Exception.h"
#include "foundation/NumberRoutines.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableView>
#include <QToolButton>

namespace quendix {

namespace {

// Compared directly with METHOD2 of the order in contractLock, so it must match the stored text
// character for character.
const QString kStrict = QStringLiteral("严格执行");

// Sets the flag for the whole of a bulk change, also when it fails.
class BulkChange
{
public:
    // A plain flag and not a counter: two of these must not be nested, since the end of the inner
    // one would clear the flag for the outer one.
    BulkChange() { BulkChangeFlag = true; }
    ~BulkChange() { BulkChangeFlag = false; }
    BulkChange(const BulkChange &) = delete;
    BulkChange &operator=(const BulkChange &) = delete;
};

} // namespace

// Called from build for goods documents. m_store and m_contract are made only when their policy
// asks for them, so the methods below test these pointers before they use them.
void DocumentWindow::buildGoodsHeader(QBoxLayout *tools, QBoxLayout *fields)
{
    if (m_policy.settlement.module != 0) {
        auto *settle = new QToolButton(m_top);
        settle->setObjectName(QStringLiteral("P2_Button"));
        settle->setText(m_policy.settlement.caption);
        settle->setProperty("Tag", 1);
        settle->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        SetButtonGlyph(settle, 17);
        connect(settle, &QToolButton::clicked, this, [this] { guarded([&] { Settle(); }); });
        // Before the toolbar's closing stretch.
        tools->insertWidget(tools->count() - 1, settle);
    }
    auto label = [&](const char *name, const QString &text) {
        auto *l = new QLabel(text, m_top);
        l->setObjectName(QString::fromLatin1(name));
        fields->insertWidget(fields->count() - 1, l);
        return l;
    };
    if (m_policy.store) {
        label("QOV_LABEL1", QStringLiteral("库    房："));
        m_store = new TQOV_ComboBox(m_top);
        m_store->setObjectName(QStringLiteral("STORENO"));
        m_store->setProperty("Tag", 2);
        fields->insertWidget(fields->count() - 1, m_store);
        // Fires for changes made by code too, which is why refillStores blocks the combo's
        // signals.
        connect(m_store, &QComboBox::currentIndexChanged, this, [this] { guarded([&] { storeChanged(); }); });
    }
    if (m_policy.orderType != 0) {
        label("QOV_LABEL2", QStringLiteral("合同编号："));
        m_contract = new QLineEdit(m_top);
        m_contract->setObjectName(QStringLiteral("HTBH"));
        m_contract->setProperty("Tag", 2);
        // An order number cannot be typed; it comes from the picker, so that the lines are copied
        // along with it.
        m_contract->setReadOnly(true);
        addPickerButton(m_contract, [this] { LinkOrder(); });
        // A whole document number shows beside the button.
        m_contract->setMinimumWidth(m_contract->fontMetrics().horizontalAdvance(QString(18, u'0')) + PickerButtonRoom);
        fields->insertWidget(fields->count() - 1, m_contract);
    }
    // The payment and invoice marks of a stored document, after its fields
    // and saying what their colours mean.
    if (m_policy.store) {
        const std::pair<const char *, const char *> marks[] = {{"P2_LABEL", "款"}, {"P3_LABEL", "票"}};
        for (const auto &[name, text] : marks) {
            QLabel *l = label(name, QString::fromUtf8(text));
            // The second character of the object name tells the two marks apart: P2_LABEL has a 2
            // there and gets the payment text, P3_LABEL the invoice text.
            l->setToolTip(QString::fromUtf8(name[1] == '2' ? "款：蓝色为已部分结算，红色为已结清"
                                                           : "票：蓝色为已部分开票，红色为发票已开齐"));
            l->hide();
        }
    }
}

// Returns -1 when the window has no store field, when nothing is chosen or when the text is not a
// number. Callers test for that before they use the result.
int DocumentWindow::selectedStore() const
{
    bool number = false;
    // toInt gives 0 for text that is not a number, so the flag is needed to tell a failure from
    // store 0.
    const int store = m_store ? m_store->currentText().toInt(&number) : -1;
    return number ? store : -1;
}

QString DocumentWindow::LocationName(int Hw) const
{
    if (Hw == -1)
        return QStringLiteral("默认货位");
    // A location missing from the list is shown by its number.
    return m_locations.value(Hw, QString::number(Hw));
}

// While editing the stores the user may use in the login company, while
// browsing every store of the document's company.
void DocumentWindow::refillStores()
{
    if (!m_store || !m_header.Active())
        return;
    const SessionValues session = Session();
    // Filling the list and choosing an entry would both fire storeChanged, and during an edit that
    // would reset the location of the lines. Both ways out unblock the signals again.
    m_store->blockSignals(true);
    try {
        if (Editing())
            GetStoreList(session.PUB_CORPNO, m_store, session.PUB_UserId);
        else
            GetStoreList(m_header.IsEmpty() ? session.PUB_CORPNO : currentCorpNo(), m_store, -1);
        // With no header row, or with a store that is not in the list, the index is -1 and the
        // combo shows no choice. A stored store the user may not use therefore appears empty while
        // editing.
        const Field *stored = m_header.FindField(u"STORENO");
        m_store->setCurrentIndex(stored && !m_header.IsEmpty() ? m_store->findText(stored->AsString()) : -1);
    } catch (...) {
        m_store->blockSignals(false);
        throw;
    }
    m_store->blockSignals(false);
}

// Another store: every line goes back to the default location.
void DocumentWindow::storeChanged()
{
    if (!Editing() || !m_store->isEnabled() || !m_lines.Active())
        return;
    // Ends an edit still open on a line before the loop starts to move through the set.
    m_lines.CheckBrowseMode();
    m_lines.DisableControls();
    // Marks the edits of this loop as changes of location only. Like the disabled controls, it is
    // taken back on both ways out.
    m_locationOnly = true;
    try {
        for (m_lines.First(); !m_lines.Eof(); m_lines.Next()) {
            m_lines.Edit();
            // With a rule in the policy the location depends on the goods ID and the fields that
            // follow from HW are recalculated; without one it is simply -1, the default location.
            if (m_policy.storeLocation) {
                m_lines.FieldByName(u"HW").SetAsInteger(
                    m_policy.storeLocation(*this, m_lines.FieldByName(u"ID").AsString()));
                RecalcLineFields(QStringLiteral("HW"));
            } else {
                m_lines.FieldByName(u"HW").SetAsInteger(-1);
            }
            m_lines.Post();
        }
    } catch (...) {
        // The failure may come from Edit, from the fields or from Post; only a line still being
        // edited has something to cancel.
        if (m_lines.state() != ClientDataSet::State::Browse)
            m_lines.Cancel();
        m_locationOnly = false;
        m_lines.EnableControls();
        throw;
    }
    m_locationOnly = false;
    m_lines.EnableControls();
}

// Lines of a strictly executed order may change only their location; the
// execution type is read from the order each time.
void DocumentWindow::contractLock()
{
    // Without a contract in the header or a current line there is nothing to protect.
    if (!m_contract || m_contract->text().trimmed().isEmpty() || !m_lines.Active() || m_lines.IsEmpty())
        return;
    // LinkOrder replaces the lines under a BulkChange; for such a policy that must also work on
    // lines of a strict order.
    if (m_policy.bulkPassesStrict && BulkChangeFlag)
        return;
    const QString order = m_lines.FieldByName(u"LINK_ODJBH").AsString();
    if (order.isEmpty())
        return;
    // The key is taken from the link fields of the current line and not from the header, so the
    // line is judged by the order it came from.
    const Variant method =
        GETVALUE(QStringLiteral("ORDERS"), QStringLiteral("METHOD2"), QStringLiteral("CORPNO;DJBH;DJLX"),
                 {Variant(m_lines.FieldByName(u"LINK_OCORPNO").AsInteger()), Variant(order),
                  Variant(m_lines.FieldByName(u"LINK_ODJLX").AsInteger())});
    if (method.toString() == kStrict)
        throw Exception(QStringLiteral("对不起，这张合同的类型是【严格执行】。所以不允许修改"));
}

// Goods typed into a document with a contract must be a line of that order.
void DocumentWindow::orderLineLink(ClientDataSet &lines)
{
    // Documents without a contract field, or with an empty one, accept goods freely and get no
    // link.
    if (!m_contract)
        return;
    const QString order = m_contract->text().trimmed();
    if (order.isEmpty())
        return;
    const int corp = currentCorpNo();
    // The values stand in the order of the key fields below: company, type, number, goods ID.
    // Change one list and the other must follow.
    const std::vector<Variant> key{Variant(corp), Variant(m_policy.orderType), Variant(order),
                                   Variant(lines.FieldByName(u"ID").AsString())};
    const QString keys = QStringLiteral("CORPNO;DJLX;DJBH;ID");
    // Asked first, so that the ITEMNO read below has a row to find and a missing one ends in a
    // message and not in a meaningless item number.
    if (!GETVALUE_IS(QStringLiteral("ORDERITM"), keys, key))
        throw Exception(QStringLiteral("您输入的商品在相关联的合同单据中不存在"));
    lines.FieldByName(u"LINK_OITEMNO")
        .SetAsInteger(GETVALUE(QStringLiteral("ORDERITM"), QStringLiteral("ITEMNO"), keys, key).toInt());
    lines.FieldByName(u"LINK_ODJBH").SetAsString(order);
    lines.FieldByName(u"LINK_OCORPNO").SetAsInteger(corp);
    lines.FieldByName(u"LINK_ODJLX").SetAsInteger(m_policy.orderType);
}

// Replaces the lines of the document with what is still open on a chosen order, and takes over its
// partner, number and memo. Leaving the selection without a choice changes nothing.
void DocumentWindow::LinkOrder()
{
    if (!m_contract || !Editing() || !m_contract->isEnabled())
        return;
    // Set before the dialog and held until the method returns, so it covers the deletion of the
    // old lines as well as the copying.
    BulkChange bulk;
    const QString partner = m_partner->text().trimmed();
    TIDList chosen;
    // A partner field that does not hold a number is passed on as -1.
    if (!SelectOpenOrder(chosen, IsNumeric(partner) ? StrToIntZero(partner) : -1, m_policy.orderType, 0)
        || chosen.empty())
        return;
    // Only the first order chosen is used. Its partner goes into the edit before the lines are
    // touched, which runs partnerChanged through the textChanged connection.
    const TDJBH order = chosen.front();
    // Before the lines: their prices may depend on the partner.
    m_partner->setText(QString::number(order.CUSTNO));

    m_lines.CheckBrowseMode();
    m_lines.DisableControls();
    WaitingProgress progress(QStringLiteral("选择单据"));
    // Called on success and on failure alike; without it the grid would stay frozen and the
    // copying flag would remain set.
    auto finish = [&] {
        m_copyingOrder = false;
        progress.Close();
        m_lines.EnableControls();
        refreshFooter();
    };
    // Its place depends on bulkPassesStrict. With it, the header is linked before the copy, and
    // the bulk flag carries the lines past contractLock. Without it, the link waits until the copy
    // is done, since contractLock lets lines pass as long as the contract field is empty.
    auto linkHeader = [&] {
        m_contract->setText(order.DJBH);
        m_header.FieldByName(u"HTBH").SetAsString(order.DJBH);
        m_memo->setPlainText(order.MEMO);
    };
    try {
        // Goes back to the first line after each deletion, so rows that move up cannot be missed.
        while (!m_lines.IsEmpty()) {
            m_lines.First();
            m_lines.Delete();
        }
        // The copied lines then take the order's link through the line rules.
        if (m_policy.bulkPassesStrict)
            linkHeader();
        m_copyingOrder = true;
        ClientDataSet source;
        OPEN_DATASET(
            source,
            QStringLiteral("SELECT CRKSL,DJBH,CORPNO,ITEMNO,ID,QUANTITY,PRICE,AMOUNT FROM ORDERITM WHERE CORPNO=%1")
                    .arg(order.CORPNO)
                + QStringLiteral(" AND DJBH=") + QuoteSqlString(order.DJBH)
                + QStringLiteral(" AND DJLX=%1 ORDER BY DJBH,ITEMNO").arg(m_policy.orderType),
            -1);
        progress.Show(QStringLiteral("正在插入明细，请稍等..."));
        if (TfrmWaiting *window = progress.Window())
            window->Gauge()->setRange(0, source.RecordCount());
        int step = 0;
        for (source.First(); !source.Eof(); source.Next()) {
            m_lines.Append();
            try {
                // The link fields are filled before the ID, so the recalculation for the ID
                // already finds the line tied to its order.
                m_lines.FieldByName(u"LINK_ODJBH").SetAsString(source.FieldByName(u"DJBH").AsString());
                m_lines.FieldByName(u"LINK_OCORPNO").SetAsInteger(source.FieldByName(u"CORPNO").AsInteger());
                m_lines.FieldByName(u"LINK_OITEMNO").SetAsInteger(source.FieldByName(u"ITEMNO").AsInteger());
                m_lines.FieldByName(u"LINK_ODJLX").SetAsInteger(m_policy.orderType);
                m_lines.FieldByName(u"ID").SetAsString(source.FieldByName(u"ID").AsString());
                RecalcLineFields(QStringLiteral("ID"));
                const Decimal ordered = source.FieldByName(u"QUANTITY").AsDecimal();
                // Only the rest of the order is copied: with 100 ordered and a CRKSL of 30, the
                // new line gets 70.
                const Decimal open = ordered - source.FieldByName(u"CRKSL").AsDecimal();
                m_lines.FieldByName(u"QUANTITY").SetAsDecimal(open);
                // Has to run before the test below, which reads AMOUNT as it stands after this
                // recalculation.
                RecalcLineFields(QStringLiteral("QUANTITY"));
                // The line is judged only once it is filled, from the ordered and open quantities
                // and the amount. Cancel then drops the appended row, so a skipped order line
                // leaves no trace.
                if (LineArithmetic::OrderLineSkipped(ordered, open, LineDecimal(m_lines, u"AMOUNT")))
                    m_lines.Cancel();
                else
                    m_lines.Post();
            } catch (...) {
                // Drops the half-filled row before the outer handler turns the controls on again.
                m_lines.Cancel();
                throw;
            }
            // The progress window may be absent, so it is asked for anew for each line.
            if (TfrmWaiting *window = progress.Window())
                window->Gauge()->setValue(++step);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    // The copied lines now belong to this partner's order, so the partner may no longer be changed
    // by hand.
    m_partner->setEnabled(false);
    if (!m_policy.bulkPassesStrict)
        linkHeader();
    m_grid->setFocus();
}

// Opens the settlement module for the current document. The values are passed as Name=value
// strings, and quickParam is the name of a switch that is set to 1.
void DocumentWindow::Settle()
{
    const DocumentPolicy::Settlement &s = m_policy.settlement;
    if (s.module == 0)
        return;
    // A closed or empty header counts as not audited, so the fields read further down have a row
    // behind them.
    const bool audited = m_header.Active() && !m_header.IsEmpty() && m_header.FieldByName(u"STATE").AsInteger() == 1;
    if (!audited)
        throw Exception(QStringLiteral("只有审核后的单据才能") + s.caption);
    const TCustomQovFormClass *window = FindQovForm(s.module);
    if (!window)
        throw Exception(ModuleNotAvailableText(s.module));
    window->Execute(QStringList{QStringLiteral("CorpNo=") + m_header.FieldByName(u"CORPNO").AsString(),
                                QStringLiteral("Djbh=") + m_header.FieldByName(u"DJBH").AsString(),
                                QStringLiteral("CustNo=") + m_header.FieldByName(u"CUSTNO").AsString(),
                                s.quickParam + QStringLiteral("=1")});
}

// A warning only: the line is stored after it.
void DocumentWindow::stockWarning(ClientDataSet &lines)
{
    if (!Session().PUB_WarnShortStock())
        return;
    // A quantity of zero or less takes nothing from stock, so no query is sent.
    const Decimal quantity = lines.FieldByName(u"QUANTITY").AsDecimal();
    if (!(Decimal() < quantity))
        return;
    QString sql = QStringLiteral("SELECT SUM(QUANTITY) AS SUM_VALUE FROM CURRENTS WHERE CORPNO=%1 AND ID=")
                      .arg(Session().PUB_CORPNO)
        + QuoteSqlString(lines.FieldByName(u"ID").AsString());
    // Without a chosen store the sum runs over all stores of the login company.
    if (m_store && selectedStore() >= 0)
        sql += QStringLiteral(" AND STORENO=%1").arg(selectedStore());
    Decimal stock;
    // A failed query leaves stock at zero, and because the quantity is above zero here, the
    // warning then appears.
    try {
        stock = GET_SQLFIELD(sql, QStringLiteral("SUM_VALUE")).toDecimal();
    } catch (const Exception &) {
        // No answer counts as no stock.
    }
    // Only a real shortfall warns: a stock of 5 against a quantity of 8 gives -3 and the message,
    // while 8 against 8 gives 0 and none.
    if (stock - quantity < Decimal())
        ShowWarning(QStringLiteral("您输入的数量已经大于库存数量。库存数：") + stock.toString());
}

} // namespace quendix
