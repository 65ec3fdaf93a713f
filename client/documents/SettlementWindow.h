#pragma once

#include "client/documents/DocumentWindow.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/documents/TFRM_DJXZ.h"
#include "foundation/Decimal.h"

#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;

namespace quendix {

// Spreads Total over lines whose open amounts are Open, in line order: each
// line takes all it has open while more is left, the line where the rest
// runs out takes the rest, and the lines after it take 0; a total of 0 or
// less gives 0 everywhere. A total above the sum of the open amounts is
// refused ("您输入的金额不能大于单据上的金额!").
std::vector<Decimal> AllocateSettlementAmount(const std::vector<Decimal> &Open, Decimal Total);

// One amount of a settlement header beside its lines (the part paid now,
// the part taken from the advance, the part applied to the opening balance)
// with the command that sets it by spreading the new total over the lines.
struct SettlementAmount {
    QString field; // header column and the box's name
    QString label; // "付款金额(F5)："
    QString command; // command of the shortcut list
    QString prompt; // text of the input box
    bool promptWithText = false; // the input box starts with the box's text
    // A limit read from the partner's row each time; the prompt shows it.
    QString balanceColumn;
    QString refusal;
    // Paid against the partner's opening balance alone: spread over no
    // line, and the limit is what is still open of the opening figure
    // (balanceColumn) after the posted settlements.
    bool opening = false;
};

// How one settlement type differs from the others.
struct SettlementPolicy {
    int sourceType = 96;
    // What posting keeps on the source: the amount settled so far.
    QString settledColumn = QStringLiteral("SFKJE");
    // The chooser of the sources still open (list, partner or -1, type).
    std::function<bool(TIDList &, int, int)> pickSources = SelectUnpaidDocument;
    // The first amount is the one paid now (SUBTOTAL).
    std::vector<SettlementAmount> amounts;
    // The amount that uses the partner's advance after the sources were
    // added, and the balance column it uses; empty: the sources' open total
    // is paid now.
    QString advanceField;
    QString advanceBalance;
    QString pickCommand = QStringLiteral("选择进货单");
    QString pickHint = QStringLiteral("选择进货单");
    // The parameter whose value "1" opens the quick mode.
    QString quickParam = QStringLiteral("FK");
    QString partnerNumberLabel = QStringLiteral("客商编号：");
    QString gridEntryRefusal = QStringLiteral("请输入正确的客商编号");
    QString partnerRefusal = QStringLiteral("您选择的客商不正确");
    // The method list: header column (text) filled from a column of a table.
    QString methodField = QStringLiteral("METHOD2");
    QString methodLabel = QStringLiteral("结算方式：");
    QString methodTable = QStringLiteral("METHOD");
    QString methodColumn = QStringLiteral("METHODNAME");
    QString methodWhere = QStringLiteral("WHERE KD=2");
    // The free number of the document (cheque, transfer or invoice number).
    QString numberField = QStringLiteral("JSHM");
    QString numberLabel = QStringLiteral("结算号码：");
};

// The columns and grid of a settlement type over SFK_ORDER / SFK_ITEM: the
// grid shows the source number, the open amount and the amount laid on it;
// with AdvanceParts the header also holds YFK and QCJE.
DocumentPolicy SettlementDocumentPolicy(int Djlx, const QString &SourceTitle, const QString &OpenTitle,
                                        const QString &AmountTitle, bool AdvanceParts);

// The settlement window: lines only come from the chooser of open sources
// (选择) and the quick mode, each with all it has open; the amount commands
// spread one total over them in order. The grid is read-only; a double
// click opens the source's window.
class SettlementWindow : public DocumentWindow
{
    Q_OBJECT
public:
    SettlementWindow(const DocumentWindowClass &FormClass, DocumentPolicy Policy, SettlementPolicy Settlement,
                     QWidget *parent = nullptr);
    ~SettlementWindow() override;

    const SettlementPolicy &Settlement() const { return m_settlement; }
    // Fills the lists (for the company of the parameters), then opens as
    // every document window does.
    void OpenSettlement(const QStringList &Params);
    // The quick mode: a new document for the partner CustNo and the one
    // source Djbh, shown modally; returns when the window closes.
    void RunQuickMode(const QStringList &Params);
    bool QuickMode() const { return m_quick; }

    // 选择: replaces the lines by the chosen sources.
    virtual void PickSources();
    // Adds source Djbh as a line with what is open on it; false (and no
    // line) when nothing is.
    bool AddSourceDocumentLine(const QString &Djbh);
    // Spreads Total over the lines in the grid's order, sorted or not
    // (AllocateSettlementAmount).
    void Allocate(Decimal Total);
    // The command of the amount in header column Field: the lines carry
    // the amounts but the opening part, so a new one paid now or from the
    // advance is spread over them; the opening part spreads nothing.
    void AmountCommand(const QString &Field);
    // The partner's advance pays first; the rest is paid now.
    void ApplyAdvance(int Partner);
    // Entering the grid fixes a valid partner for this editing.
    void GridEntered();
    // Opens the source of the current line in its window.
    void OpenSource();

    QLineEdit *AmountBox(const QString &Field) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void headerShown(ClientDataSet::Notice Notice) override;
    void documentAdded() override;
    void beforeSave() override;
    void writeHeader() override;
    bool typeCommand(const QString &Command) override;
    int salesperson() const override;

private:
    void buildSettlement();
    void fillLists(int CorpNo);
    Decimal partnerBalance(const QString &Column, int Partner);
    int partnerNumber() const;

    SettlementPolicy m_settlement;
    bool m_quick = false;
    std::vector<QLineEdit *> m_amountBoxes;
    QComboBox *m_method = nullptr;
    QComboBox *m_handler = nullptr;
    QComboBox *m_closing = nullptr;
    QLineEdit *m_numberEdit = nullptr;
};

// The class side: Execute opens the window, or runs the quick mode when the
// settlement's quick parameter is "1".
class SettlementWindowClass : public DocumentWindowClass
{
public:
    SettlementWindowClass(int Djlx, Factory Make);
    bool Execute(const QStringList &Params) const override;
};

} // namespace quendix
