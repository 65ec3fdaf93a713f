#pragma once

#include "client/retail/CustomerDisplay.h"
#include "client/retail/RetailCardState.h"
#include "client/retail/RetailRules.h"
#include "client/widgets/TCustomQovForm.h"
#include "foundation/ClientDataSet.h"
#include "foundation/EngineError.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QStandardItemModel;
class QStatusBar;
class QTableView;

namespace quendix {

class MoneyCellDelegate;
class MoneyHeaderView;
class PickButtonDelegate;
class TFRM_LSKDClass;
class RetailLineModel;

// The point-of-sale window (前台销售): one retail bill after the other. The
// cashier scans or types goods, changes prices under rights or a
// supervisor's authorisation, takes the money; Enter in the tendered box
// saves the bill, has the server post it, opens the drawer, prints the
// receipt and starts the next bill. Bills can be set aside and taken back.
class TFRM_LSKD final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_LSKD)
public:
    // Builds and loads the window (users, the bill of DJBH/CORPNO or a new
    // bill) without showing it. Screens: the monitors the display sees.
    static TFRM_LSKD *Create(const TFRM_LSKDClass &FormClass, const QStringList &Params,
                             CustomerDisplay::ScreenList Screens = {});
    ~TFRM_LSKD() override;

    ClientDataSet &Header() { return m_header; }
    ClientDataSet &Lines() { return m_lines; }
    const RetailCardState &Card() const { return m_card; }
    // A bill is being entered (the header inserting or editing).
    bool Editing() const;
    // A saved bill whose posting failed waits for another try.
    bool AuditPending() const { return m_auditPending; }
    int StoreNo() const { return m_storeNo; }
    int Salesperson() const { return m_salesperson; }
    void SetSalesperson(int UserId);
    CustomerDisplay *Display() const { return m_display.get(); }
    const RetailFigures &Figures() const { return m_figures; }

    // Runs a command of the command list by name, as its key does; a
    // refusal is shown and changes nothing.
    void RunCommand(const QString &Command);
    // Writes a typed value into a line field through the line rules and
    // posts the line; Row = the number of lines appends a new line. False
    // when refused.
    bool SetLineField(int Row, const QString &Field, const QString &Value);
    // The line rules of Field for the current line (inserting or editing).
    void ApplyRetailLineRules(const QString &Field);
    // Refreshes the figures panel from the lines and the card.
    void RecalcRetailTotals();
    // Applies a card as the member-card dialog returns it.
    void ApplyCard(const RetailCardState &Card);
    // Starts the display (done once, right after the window is first shown).
    void InitCustomerDisplay();
    // Enter in the tendered box: save, post, drawer, receipt, next bill.
    void CompleteSale();
    // Choosing the store (pop-up "选择库房", or silently at a bill's start).
    void ChooseStore(bool FromMenu);

protected:
    bool canClose() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    TFRM_LSKD(const TFRM_LSKDClass &FormClass, CustomerDisplay::ScreenList Screens);
    // The columns of a bill's header and lines the window reads.
    static QString HeaderColumns();
    static QString LineColumns();
    // The card of a saved bill as the figures take it.
    static RetailCardState CardOfBill(ClientDataSet &Header);
    void build();
    void open(const QStringList &Params);
    void guarded(const std::function<void()> &Step);
    void dispatch(const QString &Command);
    bool authorised(int Right, const QString &Caption);
    QString userName(int UserId);
    void showEditState();
    // The header strip, the card and the figures of the header row shown.
    void showHeaderRow();
    // "审 核 人：" and the auditor's name (none for -1).
    void showAuditor(int UserId);
    void reloadLines();
    // The grid's current row follows the lines' current record.
    void followCurrentLine();
    // The grid's current row is the empty row for a new line.
    bool onNewLineRow() const;
    // Widths, ledger cells and picker buttons of the grid's columns.
    void layOutColumns();
    // Widens the columns whose texts grow with the lines to show them whole.
    void fitTextColumns();
    // The picker of the cell (编号 or 货位), as a double click opens it.
    void pickAt(const QModelIndex &Index);
    void refreshFooter(Decimal Quantity, Decimal Amount);

    // Bills.
    void startBill();
    void cancelBill();
    void pickSalesperson();

    // Goods entry and the line rules (TFRM_LSKDLines.cpp).
    void scanCodes();
    void scaleLabel(const QString &Label);
    void pickGoods(bool NewLineRow);
    void pickLocation();
    void goodsRules();
    void priceRules(const QString &Field);
    void beforeLinePost();
    void afterLineChange();
    void lineCommand(const QString &Command);
    void billDiscount();
    void adjustBillAmount();
    void memberCard();
    void deleteLine();

    // Settlement, saving and suspended bills (TFRM_LSKDSettle.cpp).
    void toggleSettlement();
    void tenderedChanged();
    // The till's own refusals of a bill about to be saved.
    void checkBill();
    void saveBill();
    bool auditBill();
    void printReceipt(bool Reprint);
    void printBill(int Corp, const QString &Number);
    void loadReceiptTemplate();
    void suspendBill();
    void restoreBill();
    Decimal computeCardPoints(Decimal Subtotal);
    void showOnDisplay(DisplayKind Kind, Decimal Amount);
    void designDisplay();
    void openDrawerCommand();
    void settings();

    ClientDataSet m_header;
    ClientDataSet m_lines;
    ClientDataSet m_users;
    RetailCardState m_card;
    RetailFigures m_figures;
    int m_storeNo = -1;
    int m_itemCount = 0;
    // Starts as user 1 and stays as chosen from one bill to the next.
    int m_salesperson = 1;
    int m_linesObserver = 0;
    Decimal m_priceBeforeEdit;
    // The stock of a new line's goods, read with them for its first check.
    struct StockAhead {
        QString id;
        int hw = -1;
        Decimal stock;
        bool valid = false;
    };
    StockAhead m_stockAhead;
    bool m_auditPending = false;
    // The save posts the bill in the same request: auditBill takes its
    // outcome (a refusal, or none when posted) instead of posting again.
    bool m_postedWithSave = false;
    std::optional<QOV_SERVEREngineError> m_postingRefusal;
    bool m_scanning = false;
    bool m_inRules = false;
    bool m_displayStarted = false;
    bool m_closing = false;
    QByteArray m_receiptTemplate;
    QString m_receiptFormat;
    bool m_receiptSystem = false;
    // The bill Ctrl+P prints again while the next one is being entered.
    QString m_lastBill;
    CustomerDisplay::ScreenList m_screens;
    std::unique_ptr<CustomerDisplay> m_display;

    QLabel *m_figureLabels[6] = {};
    QLabel *m_storeLabel = nullptr;
    QLabel *m_dateLabel = nullptr;
    QLabel *m_numberLabel = nullptr;
    QLabel *m_cardLabel = nullptr;
    QLabel *m_makerLabel = nullptr;
    QLabel *m_auditorLabel = nullptr;
    QLabel *m_auditMark = nullptr;
    QLabel *m_scanMode = nullptr;
    QLabel *m_tenderedCaption = nullptr;
    QLineEdit *m_salespersonEdit = nullptr;
    QLineEdit *m_input = nullptr;
    QLineEdit *m_tendered = nullptr;
    QLineEdit *m_memo = nullptr;
    QTableView *m_grid = nullptr;
    RetailLineModel *m_model = nullptr;
    QTableView *m_footer = nullptr;
    MoneyHeaderView *m_titles = nullptr;
    MoneyCellDelegate *m_money = nullptr;
    PickButtonDelegate *m_pickButton = nullptr;
    QHash<QString, int> m_widths; // the widths the cashier gave the columns
    QStandardItemModel *m_footerModel = nullptr;
    Decimal m_footerQuantity;
    QMenu *m_menu = nullptr;
    QAction *m_printAction = nullptr;
    QAction *m_designAction = nullptr;
    QStatusBar *m_status = nullptr;

    friend class RetailLineModel;
};

} // namespace quendix
