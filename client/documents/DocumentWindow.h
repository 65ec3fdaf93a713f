#pragma once

#include "client/widgets/TCustomQovForm.h"
#include "foundation/ClientDataSet.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <vector>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStandardItemModel;
class QStatusBar;
class QTableView;
class QToolButton;

namespace quendix {

struct DocumentType;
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
    };
    std::vector<Column> gridColumns;
    // Footer sums of the line grid.
    QStringList sumFields{QStringLiteral("QUANTITY"), QStringLiteral("AMOUNT")};

    // Partner: suppliers (KESH, picker kind 0) or customers (CUST, kind 2).
    QString partnerTable = QStringLiteral("KESH");
    int partnerKind = 0;
    QString partnerBalances = QStringLiteral("QCYFKYE;YFYE;YUFYE;QCYSFPYE;YSFPYE");

    // Goods lines: name, unit and preset prices from the goods; PRICE takes
    // the preset column named here.
    bool goodsLines = true;
    QString presetPrice = QStringLiteral("JHDJ1");
    // Whether typing prices and amounts takes the type's right 7; without
    // it everyone who sees them may change them.
    bool priceRight = true;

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

    // The type's own checks before a save, after the common ones; each
    // refuses by throwing.
    std::vector<std::function<void()>> saveChecks;

    // The type's own line rules, run after the common rules of a field (for
    // "ID" after the goods fill, however the code came in; for "HW" when a
    // location is picked); each refuses by throwing.
    std::function<void(DocumentWindow &, const QString &)> lineRule;
    // The type's own checks before a line is stored, after the common ones.
    std::function<void(DocumentWindow &)> lineCheck;
    // Browsing commands of the type the window does not know ("收款",
    // "付款").
    std::function<void(DocumentWindow &, const QString &)> browseCommand;
    // Whether the PRICE and AMOUNT columns show only with system right 1
    // "查询成本"; the selling windows show them to everyone.
    bool pricesNeedCostRight = true;
    // The caption before the partner's name, and the refusal of a line
    // without goods.
    QString partnerNameLabel = QStringLiteral("客商名称：");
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
    void RecalcLineFields(const QString &FieldName);
    // Writes a typed value into a line field, runs the line rules and posts
    // the line; a refusal cancels the pending edit of the line.
    bool SetLineField(int Row, int FieldIndex, const QVariant &Value);
    // Whether the user may type into a line field's column.
    bool LineFieldEditable(int FieldIndex) const;

protected:
    bool canClose() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    QToolButton *addButton(QWidget *panel, const char *name, const QString &caption, int tag,
                           void (DocumentWindow::*action)());
    void guarded(const std::function<void()> &step);
    void log(const QString &text);
    void logCaption(const QString &caption);
    QString headerSelect() const;
    void reloadLines(bool ordered = true);
    void applyLineColumns();
    void refreshFooter();
    void onHeaderNotice(ClientDataSet::Notice notice);
    void showHeader();
    QString userName(int userId);
    void concurrencyTest();
    void beforeEdit();
    void checkBeforeSave();
    void applySave();
    void storeState(int state, int auditor);
    void runCommand(const QString &command);
    void partnerChanged();
    void pickPartner();
    void searchPartner();
    void pickSalesperson();
    void scanCodes();
    void pickGoods();
    void pickLocation();
    void lineCommand(const QString &command);
    void colourSizeMatrix();
    void goodsCard();
    void openQuery(const DocumentPolicy::QueryEntry &entry);
    void goodsFill(ClientDataSet &lines);
    void goodsPrefixLookup(QString &code);
    int currentCorpNo();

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

    QWidget *m_top = nullptr;
    QWidget *m_bottom = nullptr;
    QWidget *m_middle = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_partnerLabel = nullptr;
    QLabel *m_makerLabel = nullptr;
    QLabel *m_auditorLabel = nullptr;
    QLabel *m_scanMode = nullptr;
    QLineEdit *m_number = nullptr;
    QDateEdit *m_date = nullptr;
    QLineEdit *m_partner = nullptr;
    QLineEdit *m_salespersonEdit = nullptr;
    TQOV_ComboBox *m_stateFilter = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    QLineEdit *m_input = nullptr;
    QTableView *m_grid = nullptr;
    QTableView *m_footer = nullptr;
    QStandardItemModel *m_footerModel = nullptr;
    QStatusBar *m_status = nullptr;
    std::vector<QLabel *> m_panels;
    std::vector<TQOV_ComboBox *> m_choices;
};

} // namespace quendix
