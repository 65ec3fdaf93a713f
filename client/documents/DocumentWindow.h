#pragma once

#include "client/widgets/TCustomQovForm.h"
#include "foundation/ClientDataSet.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class QAction;
class QBoxLayout;
class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStandardItemModel;
class QStatusBar;
class QTableView;
class QToolButton;

namespace quendix {

struct DocumentType;
class DocumentLineGrid;
class DocumentWindow;
class DocumentWindowClass;
class TQOV_ComboBox;

// How one document type differs from the others; the window is the same.
struct DocumentPolicy {
    // Columns loaded; the lines' order is the grid's column order.
    QStringList headerColumns;
    QStringList lineColumns;
    struct Column {
        QString field;
        QString title;
        bool visible = true;
        bool readOnly = false;
        // In pixels; 0 leaves the grid's own width.
        int width = 0;
    };
    std::vector<Column> gridColumns;
    // Footer sums of the line grid ("LSJE": the tag amounts' sum), the
    // column whose footer reads "合计", and the amount columns painted in
    // the money style. A grid column "LSJE" is the tag amount, quantity x
    // tag price: no field of the lines.
    QStringList sumFields{QStringLiteral("QUANTITY"), QStringLiteral("AMOUNT")};
    QString footerCaptionField = QStringLiteral("ITEMNO");
    QStringList moneyFields{QStringLiteral("AMOUNT"), QStringLiteral("LSJE"), QStringLiteral("WFJE"),
                            QStringLiteral("YK_AMOUNT")};

    // Partner: suppliers (KESH, picker kind 0) or customers (CUST, kind 2);
    // an empty table: the type has no partner.
    QString partnerTable = QStringLiteral("KESH");
    int partnerKind = 0;
    QString partnerBalances = QStringLiteral("QCYFKYE;YFYE;YUFYE;QCYSFPYE;YSFPYE");

    // Goods lines: name, unit and preset prices from the goods; PRICE takes
    // the preset column named here.
    bool goodsLines = true;
    QString presetPrice = QStringLiteral("JHDJ1");
    // The price columns the goods picker of the line grid shows.
    QString pickerPrices = QStringLiteral("LSDJ1;JHDJ1");
    // Whether a new goods line also takes the wholesale price (PF_PRICE) and
    // its discount; false: those columns are not the window's to set.
    bool lineDiscounts = true;
    // Whether that wholesale price is the window's to set at all; false:
    // PF_PRICE is carried as loaded (or as a formula sets it).
    bool wholesalePrice = true;
    // Whether typing prices and amounts takes the type's right 7; without
    // it everyone who sees them may change them.
    bool priceRight = true;
    // Refusals of deleting an audited, a voided and an otherwise not entered
    // document.
    QString deleteAudited = QStringLiteral("这个单据已经审核，不能删除");
    QString deleteVoided = QStringLiteral("这个单据已经作废，不能删除");
    QString deleteInvalid = QStringLiteral("这个单据不和法，不能删除");

    // A header of key and state only (box definitions): no partner,
    // salesperson, dates, memo or change stamp, nothing printed.
    bool plainHeader = false;
    // The number is typed into the number edit by the user when adding,
    // not taken from the number routine.
    bool typedNumber = false;
    // The item of that right (also tested by the line-price command) and the
    // line columns it locks.
    int priceRightItem = 7;
    QStringList priceFields{QStringLiteral("PRICE"), QStringLiteral("AMOUNT"), QStringLiteral("DISCOUNT")};

    // The handler (P_S): its label and the refusal of a save without one
    // (empty: the window's own checks decide).
    QString handlerLabel = QStringLiteral("业 务 员：");
    QString handlerMissing = QStringLiteral("业务员不能为空");

    // Texts of the operation log; with captions the pressed button's
    // caption is written before the action instead.
    struct LogTexts {
        QString add = QStringLiteral("增加单据：");
        QString edit = QStringLiteral("编辑单据：");
        QString remove = QStringLiteral("删除单据：");
        QString save = QStringLiteral("保存单据：");
        QString cancel = QStringLiteral("取消单据：");
        QString audit = QStringLiteral("单据审核：");
        QString unaudit = QStringLiteral("单据反审核：");
        QString close = QStringLiteral("退出"); // empty: closing is not logged
        bool captions = false;
        bool logUnaudit = true;
    } log;

    // Entries of the line grid's pop-up menu that open the stored-query
    // window (module 2000) with the query number and condition presets the
    // entry makes from the window; an entry refuses by throwing.
    struct QueryEntry {
        QString caption;
        std::function<QStringList(DocumentWindow &)> params;
    };
    std::vector<QueryEntry> queryEntries;

    // Header fields chosen from fixed texts and stored as the chosen text;
    // each gets a combo named after its field, on its first item in a new
    // document.
    struct Choice {
        QString field;
        QString label;
        QStringList items;
    };
    std::vector<Choice> headerChoices;
    // More about a choice of the same field: its label's object name (else
    // "LAB" + field), the texts shown for its items ("item=text" lines), or
    // a table column whose values become the items when the window opens.
    struct ChoiceDetail {
        QString field;
        QString labelName;
        QStringList display;
        QString listTable;
        QString listField;
        QString listWhere;
    };
    std::vector<ChoiceDetail> choiceDetails;

    // The type's own checks before a save, after the common ones; each
    // refuses by throwing.
    std::vector<std::function<void()>> saveChecks;
    // Checks between the partner's and the salesperson's.
    std::vector<std::function<void()>> partnerChecks;

    // Goods documents: the store combo STORENO, the location column HW with
    // the locations' names and the payment and invoice marks.
    bool store = false;
    // The order type (89, 92) whose lines the contract edit HTBH brings in,
    // with the strict-execution lock; 0: no contract.
    int orderType = 0;
    // Whether the changes of many lines at once (scanning, the line price
    // dialog, the copy of an order) pass the strict-execution lock, hand
    // edits not; the copy then also passes the line check, and the contract
    // and its partner are in place before its lines come in.
    bool bulkPassesStrict = false;
    // The location each line takes when the store changes, from its goods
    // code; unset: the default location. When set the line rule sees "HW".
    std::function<int(DocumentWindow &, const QString &)> storeLocation;
    // The settlement window that P2_Button (and its command) opens for an
    // audited document in its quick mode; no button without a module.
    struct Settlement {
        QString caption; // "付款" / "收款"
        int module = 0; // 106, 107, 108, 109
        QString quickParam; // "Fk" / "Sk"
    };
    Settlement settlement;
    // Warn, without refusing, when a line takes out more than is in stock.
    bool shortStockWarning = false;

    // The pop-up entry of the goods card; the goods picture entry (none
    // when empty) shows the style's picture (the ID before its first "/")
    // or that of the whole ID.
    QString cardCaption = QStringLiteral("服装详细资料");
    QString pictureCaption;
    bool pictureOfStyle = false;
    // The grid's pop-up entries in menu order, by caption (the card's, the
    // picture's, "二维模式" and the query entries'); an entry not named is
    // left out. Empty: card, matrix, picture, then the query entries. A
    // grid without goods lines, or with popupMenu off, has no menu.
    QStringList popupEntries;
    bool popupMenu = true;
    // When set, 编辑, 删除, 审核 and 反审核 on an empty set refuse with this
    // text before any other test.
    QString emptySetText;
    // Text of the partner's name label.
    QString partnerNameLabel = QStringLiteral("客商名称：");

    // Header texts typed into edits of their field's name; an amount is
    // stored as the number typed (0 for text that is no number). Tag as on
    // every header control; 0 leaves the edit disabled.
    struct Entry {
        QString field;
        QString label;
        QString labelName;
        bool amount = false;
        int tag = 2;
    };
    std::vector<Entry> headerEntries;

    // The handling person chosen from a list of the company's salespeople
    // ("经 手 人："), not through the picker.
    bool personList = false;
    QString partnerNumberLabel = QStringLiteral("客商编号：");
    // The Enter search looks among the partners of the document's company,
    // not among those of the head office (company 0).
    bool searchOwnCompany = false;
    bool stateFilter = true;
    // Keys bound to commands in place of the type's shortcut list (whose
    // overrides then do not apply); empty: the shortcut list.
    std::vector<std::pair<int, QString>> fixedKeys;
    // The fixed keys of the sheet-like windows (boxes, count sheets) in
    // place of both: F5 / Ctrl+A/D/E/P/X and the paging keys while browsing
    // (Ctrl+P not with a plain header),
    // Ctrl+S/T, F6 (quantity) and F7 (delete line) while editing.
    bool sheetKeys = false;
    // Settings-file switches (the key + "_" + module, "1" for on) that
    // print and begin a new document after a save, in place of the type's
    // options; empty: the options.
    QString printSwitch;
    QString addSwitch;
    // Closing drops a document being edited without a question.
    bool closeDropsEdits = false;
    // The scan mode of the goods lines: taken at opening from the one
    // setting all document windows share (else the window starts in
    // "编码"), and written back to it at closing.
    bool restoresScanMode = false;
    bool storesScanMode = true;
    // Stopped goods may be entered (counted) as well.
    bool stoppedGoods = false;

    // Whether edit, delete and save compare STATE and CZ_DATE with the
    // stored document first.
    bool concurrencyCheck = true;
    // A condition (" AND ...") every header query of the window keeps.
    QString headerCondition;
    // The company whose documents the window shows, makes and edits; -1:
    // the login company.
    int company = -1;

    // Whether the PRICE and AMOUNT columns show only with system right 1
    // "查询成本"; the selling windows show them to everyone.
    bool pricesNeedCostRight = true;
    // The refusal of a line without goods.
    QString noGoodsText = QStringLiteral("对不起，款号不存在");
};

// The log texts of the purchasing and wholesale windows by type.
DocumentPolicy::LogTexts LogTextsFor(int Djlx);

// The module window of one document type: header dataset BSORDER, lines
// BSITEM, the toolbar, browsing twenty headers at a time, the search by
// number and the state filter, adding, editing, saving (header and lines in
// one request), cancelling, deleting, audit and reverse audit on the server,
// printing and the operation log. Types differ through their policy.
class DocumentWindow : public TCustomQovForm
{
    Q_OBJECT
public:
    DocumentWindow(const DocumentWindowClass &FormClass, DocumentPolicy Policy, QWidget *parent = nullptr);
    ~DocumentWindow() override;

    // Loads the users, the first page of headers (or the one document of
    // the parameters DJBH and CORPNO) and its lines.
    void Open(const QStringList &Params);

    const DocumentType &Type() const { return m_type; }
    int Djlx() const;
    ClientDataSet &Header() { return m_header; }
    ClientDataSet &Lines() { return m_lines; }
    const DocumentPolicy &Policy() const { return m_policy; }
    bool Editing() const;
    // What the state box shows: a new document, one being edited, or the
    // stored state (entered, audited, voided).
    QString StateText();

    // The toolbar's actions; each shows its refusal through the prompt
    // service and leaves the window as it was.
    void Query();
    void First();
    void Prior();
    void Next();
    void Last();
    void Add();
    void EditDocument();
    void Save();
    void CancelDocument();
    void Delete();
    void Audit();
    void ReverseAudit();
    void Print();
    void SetStateFilter(int State); // -1 all

    // The line rules for a field of the current line (in insert or edit
    // state, the new value already set).
    virtual void RecalcLineFields(const QString &FieldName);
    // Writes a typed value into a line field, runs the line rules and posts
    // the line; a refusal cancels the pending edit of the line.
    bool SetLineField(int Row, int FieldIndex, const QVariant &Value);
    // A goods code typed into the grid's insertion row: a new line of that
    // goods, through the line rules; a refusal is shown (false).
    bool AddLineByCode(const QString &Code);
    // Whether the user may type into a line field's column.
    bool LineFieldEditable(int FieldIndex) const;
    // What a line cell shows instead of its value (a name for a number);
    // false: the value itself.
    virtual bool LineDisplayText(const QString &, const QVariant &, QString &) const { return false; }

    // The handler held for the next save (-1 none); setting it shows the
    // user's name.
    int Handler() const { return m_salesperson; }
    void SetHandler(int UserId);

    // Goods documents: opens the settlement window for the audited document;
    // replaces the lines by the open lines of one order; the name of a
    // location as the grid shows it.
    void Settle();
    void LinkOrder();
    QString LocationName(int Hw) const;
    // The store chosen in STORENO, -1 for none.
    int selectedStore() const;

protected:
    bool canClose() override;

    // Hooks of a subsystem's window layer; each does nothing by default.
    // Before a new document draws its number; refuses by throwing.
    virtual void beforeAdd() { }
    // After a new document got its defaults.
    virtual void documentAdded() { }
    // After each header display (state change or move).
    virtual void headerShown(ClientDataSet::Notice) { }
    // After the common save checks; refuses by throwing.
    virtual void saveCheck() { }
    // Texts the print formats see as header fields beside the stored ones
    // (field name, text): names the window shows for numbers it stores.
    virtual std::vector<std::pair<QString, QString>> printedNames() const { return {}; }
    // Writes the layer's controls into the header being saved.
    virtual void writeHeader() { }
    // After a new goods item was filled into the current line.
    virtual void goodsFilled(ClientDataSet &) { }
    // The type's own line rules, run after the common rules of a field (for
    // "ID" after the goods fill, however the code came in; for "HW" when a
    // location is picked); each refuses by throwing.
    virtual void lineRule(const QString &) { }
    // The type's own checks before a line is stored, after the common ones.
    virtual void lineCheck() { }
    // A double click or cell button on a line column; true when handled.
    virtual bool linePicked(const QString &) { return false; }
    // Company and store the goods picker offers stock of (-1 every store).
    virtual void goodsScope(int &CorpNo, int &StoreNo);
    // A line column the user may not type into just now.
    virtual bool lineFieldLocked(const QString &) const { return false; }
    // Whether the Insert key (the goods picker) and pasting add lines just now.
    virtual bool linesAddedByHand() const { return true; }
    // Before an edit, a delete (after the state checks) and an audit
    // begin; each refuses by throwing.
    virtual void editCheck() { }
    virtual void deleteCheck() { }
    virtual void auditCheck() { }
    // Places a label and its control among the header fields.
    void addHeaderField(QWidget *Label, QWidget *Control);
    QWidget *headerPanel() const { return m_top; }
    // Redraws the footer sums after the layer changed lines.
    void linesChanged() { refreshFooter(); }

    bool eventFilter(QObject *watched, QEvent *event) override;

    // First step of a save, before its checks.
    virtual void beforeSave() { }
    // A command of the type's own (a key of ShortcutList); true when taken.
    virtual bool typeCommand(const QString &Command)
    {
        Q_UNUSED(Command);
        return false;
    }
    // The user written as P_S by a save, -1 for none.
    virtual int salesperson() const { return currentPerson(); }
    QLineEdit *PartnerEdit() const { return m_partner; }
    QTableView *Grid() const { return m_grid; }
    void ResetLineCounter() { m_lineCounter = 0; }

private:
    void build();
    void buildPopupMenu();
    QToolButton *addButton(QWidget *panel, const char *name, const QString &caption, int tag,
                           void (DocumentWindow::*action)());
    void guarded(const std::function<void()> &step);
    void addPickerButton(QLineEdit *edit, const std::function<void()> &pick);
    // What such a button and the edit's frame take beside the text.
    static constexpr int PickerButtonRoom = 40;
    void log(const QString &text);
    void logCaption(const QString &caption);
    // Where the log takes captions, these are written once the action's
    // own tests passed, by the action.
    static bool captionAfterChecks(const QString &caption);
    void logCheckedCaption(const QString &caption);
    QString headerSelect() const;
    void reloadLines(bool ordered = true);
    void applyLineColumns();
    void refreshFooter();
    void onHeaderNotice(ClientDataSet::Notice notice);
    void showHeader();
    QString userName(int userId);
    void concurrencyTest();
    void refuseEmptySet();
    void beforeEdit();
    void checkBeforeSave();
    bool optionOn(const QString &Name) const;
    // A settings-file switch of the policy; an empty key: the option.
    bool switchOn(const QString &Key, const QString &Option) const;
    // The save's partner, salesperson, dates, choices and memo.
    void stampHeader();
    void applySave();
    void storeState(int state, int auditor);
    // The state and auditor the server stored at a post or its reversal.
    void showStoredState(const QString &number);
    void runCommand(const QString &command);
    void partnerChanged();
    void pickPartner();
    void searchPartner();
    void pickSalesperson();
    void scanCodes();
    // The codes to scan in the memo editor.
    void editCodes();
    void pickGoods();
    void pickLocation();
    void lineCommand(const QString &command);
    // True when a sheet key was taken.
    bool sheetKey(const QKeyEvent &key);
    void typeLineQuantity();
    void deleteLineAsked();
    void colourSizeMatrix();
    void goodsCard();
    void openQuery(const DocumentPolicy::QueryEntry &entry);
    void goodsFill(ClientDataSet &lines);
    // Edits the current line; LocationOnly when only its location is to
    // change, which the contract lock lets pass.
    void editLine(bool LocationOnly);
    // Opens the line (Open may change the text, as the goods picker does),
    // writes Text into the field through the line rules and posts the line;
    // a refusal takes the line back and is shown (false).
    bool writeLineField(int FieldIndex, QString Text, const std::function<void(QString &)> &Open);
    int currentCorpNo();
    // The company of the policy, else the login company.
    int ownCompany() const;
    void buildGoodsHeader(QBoxLayout *tools, QBoxLayout *fields);
    void refillStores();
    void storeChanged();
    void contractLock();
    void orderLineLink(ClientDataSet &lines);
    void stockWarning(ClientDataSet &lines);
    int currentPerson() const;

    const DocumentType &m_type;
    DocumentPolicy m_policy;
    ClientDataSet m_header;
    ClientDataSet m_lines;
    ClientDataSet m_users;
    QSet<QString> m_readOnlyColumns;
    int m_lineCounter = 0;
    int m_salesperson = -1;
    bool m_silent = false;
    int m_headerObserver = 0;
    int m_lineObserver = 0;
    const QEvent *m_lastKey = nullptr;
    QPointer<QWidget> m_lastKeyTarget;

    QHBoxLayout *m_fields = nullptr;
    QWidget *m_top = nullptr;
    QWidget *m_bottom = nullptr;
    QWidget *m_middle = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_partnerLabel = nullptr;
    QString m_partnerName; // the name m_partnerLabel shows
    QLabel *m_makerLabel = nullptr;
    QLabel *m_auditorLabel = nullptr;
    QLabel *m_scanMode = nullptr;
    QLabel *m_stateText = nullptr;
    QLineEdit *m_number = nullptr;
    QDateEdit *m_date = nullptr;
    QLineEdit *m_partner = nullptr;
    QLineEdit *m_salespersonEdit = nullptr;
    // The boxes with a picker button, which a double click presses.
    std::vector<std::pair<QPointer<QLineEdit>, QAction *>> m_pickerButtons;
    TQOV_ComboBox *m_stateFilter = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    QLineEdit *m_input = nullptr;
    DocumentLineGrid *m_lineGrid = nullptr;
    QTableView *m_grid = nullptr;
    QStatusBar *m_status = nullptr;
    std::vector<QLabel *> m_panels;
    const DocumentPolicy::ChoiceDetail *choiceDetail(const QString &field) const;

    std::vector<TQOV_ComboBox *> m_choices;
    TQOV_ComboBox *m_store = nullptr;
    QLineEdit *m_contract = nullptr;
    QHash<int, QString> m_locations;
    // Lines removed with their whole document pass the line checks.
    bool m_wholeDocument = false;
    // Edits of a line's location pass the contract lock.
    bool m_locationOnly = false;
    // A scan adds to the quantity of a line it finds, past the line rules.
    bool m_scanning = false;
    // The lines of an order are being copied in.
    bool m_copyingOrder = false;
    std::vector<QLineEdit *> m_entries;
    QComboBox *m_personList = nullptr;
};

} // namespace quendix
