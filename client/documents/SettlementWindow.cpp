/*
 * Lets a user settle open source documents: each chosen source becomes a line holding what is
 * still open on it, and amounts typed by command are spread over those lines.
 * SettlementWindowClass::Execute makes the window and starts it normally or in quick mode. A
 * SettlementPolicy supplies the field names, texts and limits by which one window serves several
 * settlement types. While editing, the totals live in read-only boxes named after header columns;
 * headerShown fills them from the header and writeHeader puts them back. The partner must be known
 * and fixed by GridEntered before a save goes on.
 */
#include "client/documents/SettlementWindow.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentTypes.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/ShellHooks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/StringObjectList.h"
#include "foundation/Exception.h"
#include "foundation/TextRoutines.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace quendix {

namespace {

// Refuses a total above the sum of the open amounts; kNegative serves both the typed amount and
// the check before saving.
const QString kTooMuch = QStringLiteral("您输入的金额不能大于单据上的金额!");
const QString kNegative = QStringLiteral("您输入的金额不能小于0!");

// Typed amounts are read as numbers; text that is none counts as 0.
double typedAmount(const QString &Text)
{
    return StrToFloatZero(Text.trimmed());
}

// Reduces a typed number to the places a Decimal keeps. AmountCommand calls it only after checking
// the limit, since rounding first could hide a small excess.
Decimal toMoney(double Value)
{
    return Decimal::fromDouble(Value);
}

} // namespace

// With open amounts 100, 50, 30 and a total of 120, the first line takes 100, the second the
// remaining 20, and the third stays at 0.
std::vector<Decimal> AllocateSettlementAmount(const std::vector<Decimal> &Open, Decimal Total)
{
    Decimal open;
    for (Decimal d : Open)
        open += d;
    // Checked before any share is worked out, so a refused total yields no partial result. A total
    // equal to the sum passes.
    if (Total > open)
        throw Exception(kTooMuch);
    // Starts with a zero for each line, which is why the loop may stop early without filling the
    // lines after it.
    std::vector<Decimal> out(Open.size());
    Decimal rest = Total;
    for (size_t i = 0; i < Open.size(); ++i) {
        // The second test matters for a negative open amount: with nothing left, 0 > -10 would
        // otherwise hand out -10. While something is left, such a line raises the rest: open -10
        // and 50 with a total of 30 gives -10 and 40. A rest equal to the open amount goes to the
        // other branch, which gives the same share and ends.
        if (rest > Open[i] && rest > Decimal()) {
            out[i] = Open[i];
            rest -= Open[i];
        } else {
            if (rest > Decimal())
                out[i] = rest;
            break;
        }
    }
    return out;
}

DocumentPolicy SettlementDocumentPolicy(int Djlx, const QString &SourceTitle, const QString &OpenTitle,
                                        const QString &AmountTitle, bool AdvanceParts)
{
    DocumentPolicy p;
    p.headerColumns = QStringLiteral("JQFS,METHOD2,JSHM,CORPNO,DJBH,CUSTNO,STATE,ORDERDATE,P_S,ZDR,MEMO,SHHEREN,"
                                     "CZ_DATE,SUBTOTAL,DJLX")
                          .split(u',');
    // The two extra columns are needed only by types whose header also splits off an advance and
    // an opening part.
    if (AdvanceParts)
        p.headerColumns = QStringList{QStringLiteral("QCJE"), QStringLiteral("YFK")} + p.headerColumns;
    p.lineColumns =
        QStringLiteral("LINK_ODJLX,DJLX,WFJE,LINK_ODJBH,LINK_OCORPNO,CORPNO,DJBH,ITEMNO,AMOUNT").split(u',');
    p.gridColumns = {{QStringLiteral("LINK_ODJBH"), SourceTitle, true, true, 130},
                     {QStringLiteral("WFJE"), OpenTitle, true, true, 97},
                     {QStringLiteral("AMOUNT"), AmountTitle, true, true, 90}};
    p.sumFields = {QStringLiteral("WFJE"), QStringLiteral("AMOUNT")};
    p.footerCaptionField = QStringLiteral("LINK_ODJBH");
    p.goodsLines = false;
    p.priceRight = false;
    // Supplier settlements show the payable balances; the customer side
    // names its own.
    p.partnerBalances = QStringLiteral("QCYFKYE;YFYE;YUFYE");
    p.log = LogTextsFor(Djlx);
    p.handlerMissing = QStringLiteral("经办人不能为空");
    return p;
}

SettlementWindow::SettlementWindow(const DocumentWindowClass &FormClass, DocumentPolicy Policy,
                                   SettlementPolicy Settlement, QWidget *parent)
    : DocumentWindow(FormClass, std::move(Policy), parent)
    , m_settlement(std::move(Settlement))
{
    // Runs after the base constructor because it looks up widgets by name that must already exist,
    // and after m_settlement is set because labels and field names come from it.
    buildSettlement();
}

SettlementWindow::~SettlementWindow() = default;

void SettlementWindow::buildSettlement()
{
    // No state filter, scan field, salesperson picker or pop-up menu here:
    // the handling person is a list of its own.
    for (const char *name : {"COM_DJSTATE", "Edit12", "INPUT_BM", "Edit2", "LABP_S", "P_S"})
        if (auto *w = findChild<QWidget *>(QString::fromLatin1(name))) {
            w->hide();
            // Clearing the name frees it: a new combo box called P_S is made below, and a later
            // search by that name must not find the hidden widget.
            w->setObjectName(QString());
        }
    if (auto *l = findChild<QLabel *>(QStringLiteral("Edit1")))
        l->setText(m_settlement.partnerNumberLabel);
    Grid()->setContextMenuPolicy(Qt::NoContextMenu);

    auto *panel = findChild<QWidget *>(QStringLiteral("PANEL1"));
    auto *row = new QHBoxLayout;
    // PANEL1 must exist and have a QVBoxLayout; the static cast relies on that. The settlement
    // controls form one more row at its bottom.
    static_cast<QVBoxLayout *>(panel->layout())->addLayout(row);
    auto label = [&](const QString &text) { row->addWidget(new QLabel(text, panel)); };
    auto combo = [&](const char *name, const QString &text) {
        label(text);
        auto *c = new QComboBox(panel);
        c->setObjectName(QString::fromLatin1(name));
        c->setProperty("Tag", 2);
        row->addWidget(c);
        return c;
    };
    // Created without a name because the helper takes a plain character string, while this name is
    // a QString from the policy and is set on the next line.
    m_method = combo("", m_settlement.methodLabel);
    m_method->setObjectName(m_settlement.methodField);
    m_handler = combo("P_S", QStringLiteral("经 手 人："));
    label(m_settlement.numberLabel);
    m_numberEdit = new QLineEdit(panel);
    m_numberEdit->setObjectName(m_settlement.numberField);
    m_numberEdit->setProperty("Tag", 2);
    row->addWidget(m_numberEdit);
    m_closing = combo("JQFS", QStringLiteral("结清方式："));
    // The item data 0 and 1 are the values stored in JQFS: writeHeader saves them and headerShown
    // selects the entry by them, so they must not follow a change of text or order.
    m_closing->addItem(QStringLiteral("自动结清"), 0);
    m_closing->addItem(QStringLiteral("手工结清"), 1);
    // The amounts change only through their commands, the chooser and the
    // quick mode: shown as boxes that are read, with the key that fills them.
    for (const SettlementAmount &a : m_settlement.amounts) {
        label(a.label);
        auto *box = new QLineEdit(panel);
        // The box name doubles as the header column name; headerShown and writeHeader pass it
        // straight to FieldByName.
        box->setObjectName(a.field);
        box->setReadOnly(true);
        // Takes the key from between the brackets of the label: in "付款金额(F5)：" they stand at 4 and
        // 7, so two characters from 5 give "F5" and the hint "按F5输入". A label without a bracket
        // pair shows the prompt instead.
        const qsizetype open = a.label.indexOf(u'(');
        const qsizetype close = a.label.indexOf(u')', open);
        box->setToolTip(open >= 0 && close > open
                            ? QStringLiteral("按%1输入").arg(a.label.mid(open + 1, close - open - 1))
                            : a.prompt);
        row->addWidget(box);
        // Boxes are kept in the order of m_settlement.amounts; AmountCommand pairs the two lists
        // by index, and ApplyAdvance takes the first box as the amount paid now.
        m_amountBoxes.push_back(box);
    }
    auto *pick = new QPushButton(QStringLiteral("选择"), panel);
    pick->setObjectName(QStringLiteral("QOV_Button1"));
    pick->setProperty("Tag", 2);
    pick->setToolTip(m_settlement.pickHint);
    pick->setEnabled(false);
    row->addWidget(pick);
    row->addStretch();
    // Exceptions are caught inside the slot, here and for the double click, because Qt does not
    // support letting them pass through its event loop.
    connect(pick, &QPushButton::clicked, this, [this] {
        try {
            PickSources();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    connect(Grid(), &QTableView::doubleClicked, this, [this] {
        try {
            OpenSource();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
}

// Ignores case, as header column names may be written either way; gives nullptr when no amount has
// that field.
QLineEdit *SettlementWindow::AmountBox(const QString &Field) const
{
    for (QLineEdit *box : m_amountBoxes)
        if (box->objectName().compare(Field, Qt::CaseInsensitive) == 0)
            return box;
    return nullptr;
}

// Selects the first entry of each list, or none when the list came back empty.
void SettlementWindow::fillLists(int CorpNo)
{
    QStringList methods;
    GETVALUE_LIST(m_settlement.methodTable, m_settlement.methodColumn, m_settlement.methodWhere, methods);
    m_method->clear();
    m_method->addItems(methods);
    m_method->setCurrentIndex(methods.isEmpty() ? -1 : 0);
    GetUserList(CorpNo, m_handler, 2);
    m_handler->setCurrentIndex(m_handler->count() > 0 ? 0 : -1);
}

void SettlementWindow::OpenSettlement(const QStringList &Params)
{
    int corp = Session().PUB_CORPNO;
    bool ok = false;
    const int given = ParamValue(Params, QStringLiteral("CORPNO")).trimmed().toInt(&ok);
    // The given company counts only together with a document number: CORPNO=3 alone still fills
    // the lists for the session's company.
    if (ok && !ParamValue(Params, QStringLiteral("DJBH")).trimmed().isEmpty())
        corp = given;
    // Must come before Open, because headerShown can only select a method or person that is
    // already in the lists.
    fillLists(corp);
    Open(Params);
}

void SettlementWindow::RunQuickMode(const QStringList &Params)
{
    // Stays set for the life of the window and keeps OpenSource from opening another window.
    m_quick = true;
    bool ok = false;
    const int partner = ParamValue(Params, QStringLiteral("CustNo")).trimmed().toInt(&ok);
    // Refused before Add, so a bad partner number leaves no new document behind; Execute relies on
    // this to tell the two kinds of failure apart.
    if (!ok)
        throw Exception(QStringLiteral("“%1”不是有效的整数").arg(ParamValue(Params, QStringLiteral("CustNo"))));
    if (!Editing())
        Add();
    // The partner goes in before GridEntered, which checks this text against the partner table and
    // then locks it.
    PartnerEdit()->setText(QString::number(partner));
    AddSourceDocumentLine(ParamValue(Params, QStringLiteral("Djbh")).trimmed());
    ApplyAdvance(partner);
    GridEntered();
}

int SettlementWindow::partnerNumber() const
{
    const QString text = PartnerEdit()->text().trimmed();
    if (!IsNumeric(text))
        throw Exception(m_settlement.partnerRefusal);
    return StrToIntZero(text);
}

// Reads the column afresh on each call, for the header's company and the given partner; a null or
// empty answer counts as zero.
Decimal SettlementWindow::partnerBalance(const QString &Column, int Partner)
{
    const Variant v = GETVALUE(Policy().partnerTable, Column, QStringLiteral("CORPNO;CUSTNO"),
                               {Variant(Header().FieldByName(u"CORPNO").AsInteger()), Variant(Partner)});
    return v.isNullOrEmpty() ? Decimal() : v.toDecimal();
}

void SettlementWindow::PickSources()
{
    if (!Editing())
        return;
    ResetLineCounter();
    const QString text = PartnerEdit()->text().trimmed();
    TIDList chosen;
    // The chooser gets -1 when no numeric partner is entered. It runs before any line is deleted,
    // so cancelling or choosing nothing keeps the present lines.
    if (!m_settlement.pickSources(chosen, IsNumeric(text) ? StrToIntZero(text) : -1, m_settlement.sourceType)
        || chosen.empty())
        return;
    ClientDataSet &lines = Lines();
    lines.CheckBrowseMode();
    // Deletes from the front until nothing is left, so the choice replaces the old lines instead
    // of adding to them.
    while (!lines.IsEmpty()) {
        lines.First();
        lines.Delete();
    }
    for (const TDJBH &d : chosen)
        AddSourceDocumentLine(d.DJBH);
    // The partner follows the first chosen source, even if another number was typed before.
    PartnerEdit()->setText(QString::number(chosen.front().CUSTNO));
    ApplyAdvance(chosen.front().CUSTNO);
    GridEntered();
}

// Open means the source's SUBTOTAL less what the settled column holds, nulls counting as zero: 500
// with 120 settled leaves 380. The line starts with AMOUNT equal to WFJE, that is, fully settled.
bool SettlementWindow::AddSourceDocumentLine(const QString &Djbh)
{
    ClientDataSet &lines = Lines();
    lines.CheckBrowseMode();
    const int corp = Header().FieldByName(u"CORPNO").AsInteger();
    const Variant v =
        GETVALUE(QStringLiteral("BSCARGO"), QStringLiteral("SUBTOTAL;") + m_settlement.settledColumn,
                 QStringLiteral("CORPNO;DJBH;DJLX"), {Variant(corp), Variant(Djbh), Variant(m_settlement.sourceType)});
    const Variant total = ValueAt(v, 0);
    const Variant settled = ValueAt(v, 1);
    const Decimal open = (total.isNullOrEmpty() ? Decimal() : total.toDecimal())
        - (settled.isNullOrEmpty() ? Decimal() : settled.toDecimal());
    lines.Append();
    try {
        lines.FieldByName(u"LINK_ODJBH").SetAsString(Djbh);
        lines.FieldByName(u"LINK_OCORPNO").SetAsInteger(corp);
        lines.FieldByName(u"LINK_ODJLX").SetAsInteger(m_settlement.sourceType);
        lines.FieldByName(u"WFJE").SetAsDecimal(open);
        lines.FieldByName(u"AMOUNT").SetAsDecimal(open);
        // A source with nothing open adds no line (its number stays used).
        if (open.isZero()) {
            lines.Cancel();
            linesChanged();
            return false;
        }
        lines.Post();
    } catch (...) {
        // A failure while filling or posting would leave the new line half entered, so it is
        // cancelled before the exception goes on.
        if (lines.state() != ClientDataSet::State::Browse)
            lines.Cancel();
        throw;
    }
    linesChanged();
    return true;
}

// Works in three passes: read the open amounts, compute the shares, then write them. The current
// line is restored on success and on failure alike.
void SettlementWindow::Allocate(Decimal Total)
{
    ClientDataSet &lines = Lines();
    lines.CheckBrowseMode();
    const ClientDataSet::Bookmark at = lines.GetBookmark();
    // The lines in the order the grid shows them now: with the grid sorted
    // by the amount, each amount written moves its line.
    std::vector<ClientDataSet::Bookmark> order;
    std::vector<Decimal> open;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        order.push_back(lines.GetBookmark());
        open.push_back(lines.FieldByName(u"WFJE").AsDecimal());
    }
    const auto back = [&] {
        if (lines.BookmarkValid(at))
            lines.GotoBookmark(at);
    };
    std::vector<Decimal> amounts;
    try {
        // Computed before the first write, so a total that is too high changes no line. Without
        // lines the open sum is 0, and any positive total is refused.
        amounts = AllocateSettlementAmount(open, Total);
    } catch (...) {
        back();
        throw;
    }
    // Keeps attached views from following every step of the loop; both ways out below must call
    // EnableControls again.
    lines.DisableControls();
    try {
        for (size_t i = 0; i < order.size(); ++i) {
            lines.GotoBookmark(order[i]);
            lines.Edit();
            lines.FieldByName(u"AMOUNT").SetAsDecimal(amounts[i]);
            lines.Post();
        }
    } catch (...) {
        if (lines.state() != ClientDataSet::State::Browse)
            lines.Cancel();
        back();
        lines.EnableControls();
        throw;
    }
    back();
    lines.EnableControls();
    linesChanged();
}

void SettlementWindow::AmountCommand(const QString &Field)
{
    if (!Editing())
        return;
    // Throws when the partner is not numeric, before any balance is read for it.
    const int partner = partnerNumber();
    auto a = std::find_if(m_settlement.amounts.begin(), m_settlement.amounts.end(),
                          [&](const SettlementAmount &x) { return x.field.compare(Field, Qt::CaseInsensitive) == 0; });
    if (a == m_settlement.amounts.end())
        return;
    QLineEdit *box = AmountBox(a->field);
    QString prompt = a->prompt;
    Decimal balance;
    // An amount without a balance column has no limit of its own; Allocate may still refuse it
    // against the open lines.
    if (!a->balanceColumn.isEmpty()) {
        balance = a->opening
            ? OpeningStillOpen(Policy().partnerTable.compare(QStringLiteral("KESH"), Qt::CaseInsensitive) == 0,
                               Header().FieldByName(u"CORPNO").AsInteger(), partner)
            : partnerBalance(a->balanceColumn, partner);
        prompt += balance.toString();
    }
    const std::optional<QString> typed =
        Prompts().inputText(QStringLiteral("提示"), prompt, a->promptWithText ? box->text() : QString(), false);
    // No value means the box was cancelled, and everything stays as it was. Text that is not a
    // number counts as 0 and clears the amount.
    if (!typed)
        return;
    // Stays a double for the limit check: 100.00001 against a balance of 100 is refused, though
    // rounding would make them equal. Zero skips the check, so an amount can be cleared even when
    // the balance is negative.
    const double value = typedAmount(*typed);
    if (value < 0)
        throw Exception(kNegative);
    // Compared before rounding: a hair above the balance is above it.
    if (!a->balanceColumn.isEmpty() && value != 0
        && value * static_cast<double>(Decimal::Scale) > static_cast<double>(balance.scaled()))
        throw Exception(a->refusal);
    // The lines carry all parts except the opening one, so the new value is added to the other
    // boxes' present values. With 300 paid now and 200 from the advance, typing 350 for the first
    // spreads 550.
    if (!a->opening) {
        double total = 0;
        for (size_t i = 0; i < m_amountBoxes.size(); ++i)
            if (!m_settlement.amounts[i].opening)
                total += m_amountBoxes[i] == box ? value : typedAmount(m_amountBoxes[i]->text());
        // Comes before the box is changed: if the total is refused, the exception leaves the old
        // amount showing.
        Allocate(toMoney(total));
    }
    // The header keeps the four places the lines and the saved amount keep.
    box->setText(toMoney(value).toString());
}

// Lines totalling 800 with an advance balance of 300 give 300 from the advance and 500 paid now;
// lines totalling 200 give 200 and 0. Without an advance field the whole total is paid now. Other
// boxes are left alone.
void SettlementWindow::ApplyAdvance(int Partner)
{
    linesChanged();
    const Decimal open = Lines().Sum(u"AMOUNT");
    QLineEdit *paid = m_amountBoxes.empty() ? nullptr : m_amountBoxes.front();
    QLineEdit *advance = m_settlement.advanceField.isEmpty() ? nullptr : AmountBox(m_settlement.advanceField);
    if (!advance) {
        if (paid)
            paid->setText(open.toString());
        return;
    }
    // An advance balance below zero has nothing to give.
    const Decimal balance = std::max(partnerBalance(m_settlement.advanceBalance, Partner), Decimal());
    if (open >= balance) {
        advance->setText(balance.toString());
        if (paid)
            paid->setText((open - balance).toString());
    } else {
        advance->setText(open.toString());
        if (paid)
            paid->setText(QStringLiteral("0"));
    }
}

void SettlementWindow::GridEntered()
{
    QLineEdit *partner = PartnerEdit();
    // A disabled partner box means the partner is already fixed, so repeated calls, such as the
    // one from beforeSave, do nothing.
    if (!Editing() || !partner->isEnabled() || !ControlCanInput(Grid()))
        return;
    const QString text = partner->text().trimmed();
    // Being numeric is not enough: the number must exist in the partner table for the header's
    // company.
    if (IsNumeric(text)
        && GETVALUE_IS(Policy().partnerTable, QStringLiteral("CUSTNO;CORPNO"),
                       {Variant(StrToIntZero(text)), Variant(Header().FieldByName(u"CORPNO").AsInteger())})) {
        partner->setEnabled(false);
        return;
    }
    // Puts the user back in the partner box first, since the exception ends the method.
    partner->setFocus();
    throw Exception(m_settlement.gridEntryRefusal);
}

void SettlementWindow::OpenSource()
{
    ClientDataSet &lines = Lines();
    if (m_quick || !lines.Active() || lines.IsEmpty())
        return;
    const TCustomQovFormClass *source = FindQovForm(m_settlement.sourceType);
    if (!source)
        throw Exception(ModuleNotAvailableText(m_settlement.sourceType));
    // Uses the company and number kept on the line, in the same CORPNO= and DJBH= form that
    // OpenSettlement reads.
    source->Execute({QStringLiteral("CORPNO=") + lines.FieldByName(u"LINK_OCORPNO").AsString(),
                     QStringLiteral("DJBH=") + lines.FieldByName(u"LINK_ODJBH").AsString()});
}

bool SettlementWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Put off until the focus event is done, because GridEntered may move the focus or raise a
    // message. With this window as the timer's context, the call is dropped if the window is gone
    // by then.
    if (event->type() == QEvent::FocusIn && watched == Grid() && Editing() && PartnerEdit()->isEnabled())
        QTimer::singleShot(0, this, [this] {
            try {
                GridEntered();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
        });
    return DocumentWindow::eventFilter(watched, event);
}

// The counterpart of writeHeader. An empty header blanks the controls, and a stored value missing
// from its list leaves that list with no selection, because the search then gives -1.
void SettlementWindow::headerShown(ClientDataSet::Notice)
{
    ClientDataSet &h = Header();
    const bool has = !h.IsEmpty();
    for (QLineEdit *box : m_amountBoxes)
        box->setText(has ? h.FieldByName(box->objectName()).AsDecimal().toString() : QString());
    m_numberEdit->setText(has ? h.FieldByName(m_settlement.numberField).AsString() : QString());
    m_method->setCurrentIndex(has ? m_method->findText(h.FieldByName(m_settlement.methodField).AsString()) : -1);
    m_closing->setCurrentIndex(has ? m_closing->findData(h.FieldByName(u"JQFS").AsInteger()) : -1);
    m_handler->setCurrentIndex(has ? m_handler->findData(h.FieldByName(u"P_S").AsInteger()) : -1);
}

// Gives a new document its starting values: the first entry of each list, zero amounts and no
// number.
void SettlementWindow::documentAdded()
{
    for (QComboBox *c : {m_method, m_handler, m_closing})
        c->setCurrentIndex(c->count() > 0 ? 0 : -1);
    for (QLineEdit *box : m_amountBoxes)
        box->setText(QStringLiteral("0"));
    m_numberEdit->clear();
}

void SettlementWindow::beforeSave()
{
    // Throws for an unknown partner, so a document cannot get past this point without a valid one,
    // even if the grid was never entered.
    GridEntered();
    // A settlement moves money one way: nothing in it is negative.
    for (QLineEdit *box : m_amountBoxes)
        if (typedAmount(box->text()) < 0)
            throw Exception(kNegative);
    ClientDataSet &lines = Lines();
    if (lines.Active())
        for (int row = 0; row < lines.RecordCount(); ++row) {
            // The callback only notes the result; the exception is thrown after ReadRow has
            // returned.
            bool negative = false;
            lines.ReadRow(row, [&] { negative = lines.FieldByName(u"AMOUNT").AsDecimal() < Decimal(); });
            if (negative)
                throw Exception(kNegative);
        }
}

// Moves the controls' values into the header fields. With nothing selected the method is saved as
// empty text and JQFS as 0. P_S is not written here; the chosen person is given out by
// salesperson.
void SettlementWindow::writeHeader()
{
    ClientDataSet &h = Header();
    for (QLineEdit *box : m_amountBoxes)
        h.FieldByName(box->objectName()).SetAsDecimal(toMoney(typedAmount(box->text())));
    h.FieldByName(m_settlement.methodField)
        .SetAsString(m_method->currentIndex() >= 0 ? m_method->currentText() : QString());
    h.FieldByName(u"JQFS").SetAsInteger(m_closing->currentIndex() >= 0 ? m_closing->currentData().toInt() : 0);
    h.FieldByName(m_settlement.numberField).SetAsString(m_numberEdit->text());
}

// Returns the number stored with the selected person, or -1 when none is selected.
int SettlementWindow::salesperson() const
{
    return m_handler->currentIndex() >= 0 ? m_handler->currentData().toInt() : -1;
}

// A settlement command counts as handled even when the document is not being edited; it then does
// nothing. False means the command is not one of this window's own.
bool SettlementWindow::typeCommand(const QString &Command)
{
    if (Command == m_settlement.pickCommand) {
        if (Editing())
            PickSources();
        return true;
    }
    for (const SettlementAmount &a : m_settlement.amounts)
        if (Command == a.command) {
            if (Editing())
                AmountCommand(a.field);
            return true;
        }
    return false;
}

SettlementWindowClass::SettlementWindowClass(int Djlx, Factory Make)
    : DocumentWindowClass(Djlx, std::move(Make))
{
}

bool SettlementWindowClass::Execute(const QStringList &Params) const
{
    const bool answer = TCustomQovFormClass::Execute(Params);
    // When a window for these parameters is already open it is brought forward, and no second one
    // is made.
    if (BringOpenWindowForward(Params))
        return answer;
    // Owns the window until it is released to ShowForm, so a factory that makes another kind of
    // window leaves nothing behind when the exception is thrown.
    std::unique_ptr<DocumentWindow> made(make());
    auto *window = qobject_cast<SettlementWindow *>(made.get());
    if (!window)
        throw Exception(QStringLiteral("对不起，模块%1不是结算窗体").arg(GetModuleId()));
    window->OpenSettlement(Params);
    if (ParamValue(Params, window->Settlement().quickParam).trimmed() != u"1") {
        made.release()->ShowForm();
        return answer;
    }
    try {
        window->RunQuickMode(Params);
    } catch (const Exception &e) {
        // Without a new document the window stays as an ordinary one.
        ShowApplicationException(e);
        // Not editing means the failure came before a new document existed. If editing had begun,
        // the window still opens modally below, where the user can correct the entries.
        if (!window->Editing()) {
            made.release()->ShowForm();
            return answer;
        }
    }
    // The window is still owned here, so it is destroyed on return, after the modal run has ended.
    window->ShowModal();
    return answer;
}

} // namespace quendix
