/*
 * Turns the text of an input field into lines of a document dataset. ScanGoodsIntoDocument cleans
 * the input, builds a Scan and hands it to the lookup that fits the mode. That lookup finds goods
 * IDs in the database, asks the goods picker when a choice is needed, and passes each ID to
 * AddGoodsLine, which raises an existing line or appends one. A lookup that stops midway leaves
 * the lines already added in place. The picker is shared by the whole process behind a mutex, and
 * BulkChangeFlag is up until the scan returns or throws.
 */
#include "client/shell/GoodsScanning.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/shell/BatchNumbers.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TSELECT_ID_FRM.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Decimal.h"
#include "foundation/Field.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QLabel>
#include <QLineEdit>
#include <QMutex>

namespace quendix {

std::atomic<bool> BulkChangeFlag{false};

namespace {

// The goods picker over the goods the WHERE clause keeps, several may be chosen.
QStringList showGoodsPicker(const GoodsPickRequest &request)
{
    // An empty answer gives an empty list and not one blank ID, because empty parts are dropped;
    // callers read an empty list as nothing chosen.
    return SHOW_SELECT_ID(QStringLiteral("WHERE ") + request.where, true).split(u';', Qt::SkipEmptyParts);
}

QMutex g_pickerLock;
GoodsPickerHook g_picker = showGoodsPicker;

// Copies the hook under the lock but calls it after the lock is released. A picker may stay open
// for long or install another hook itself, and QMutex is not recursive, so calling it under the
// lock could deadlock.
QStringList pick(const GoodsPickRequest &request)
{
    GoodsPickerHook picker;
    {
        QMutexLocker lock(&g_pickerLock);
        picker = g_picker;
    }
    return picker ? picker(request) : QStringList();
}

// Set for the whole scan, cleared on every way out.
class BulkChange
{
public:
    BulkChange() { BulkChangeFlag = true; }
    ~BulkChange() { BulkChangeFlag = false; }
    // A copy would clear the flag when it is destroyed, while the scan is still running.
    BulkChange(const BulkChange &) = delete;
    BulkChange &operator=(const BulkChange &) = delete;
};

// Cuts only the tail, so a leading blank stays part of the code. The carriage return left over
// from splitting CRLF text at line feeds goes too.
QString cutTrailingBlanks(QString line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    line.truncate(end);
    return line;
}

QStringList goodsIds(const QString &table, const QString &where)
{
    QStringList ids;
    GETVALUE_LIST(table, QStringLiteral("ID"), where, ids);
    return ids;
}

// Begins with AND, so it must follow a condition and come before any ORDER BY. By SQL rules a NULL
// USESTATE fails this comparison as well.
const QString kInUse = QStringLiteral(" AND USESTATE<>2");

// A code that was not found: the input is selected for the next try.
void notFound(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    ShowMessage(text);
}

// Needs at least one ID, since an empty IN list is not valid SQL; the one caller passes two or
// more.
QString inList(const QStringList &ids)
{
    QStringList quoted;
    for (const QString &id : ids)
        quoted.append(QuoteSqlString(id));
    return QStringLiteral("A.ID IN (") + quoted.join(u',') + u')';
}

struct Scan {
    ClientDataSet &lines;
    QLineEdit *edit;
    const GoodsLineFill &fill;
    // Starts from a session option. byBarcode turns it on at the first line with a batch number,
    // and it then stays on for the remaining codes of the scan.
    bool alwaysAppend;

    void add(const QString &id, int quantity = 1) { AddGoodsLine(lines, id, alwaysAppend, quantity, fill); }

    // False when nothing was chosen.
    bool addChosen(const GoodsPickRequest &request)
    {
        const QStringList chosen = pick(request);
        if (chosen.isEmpty())
            return false;
        for (const QString &id : chosen)
            add(id);
        return true;
    }

    // Takes the codes in order: one hit is added, several go to the picker, none ends the scan.
    // With prefix search a complete code can still be ambiguous: if goods 10 and 100 exist,
    // scanning 10 finds both and asks.
    void byCode(const QStringList &codes, bool exact, bool isbnFallback)
    {
        for (const QString &code : codes) {
            QStringList ids = goodsIds(QStringLiteral("CARGO"),
                                       exact ? QStringLiteral("WHERE ID=") + QuoteSqlString(code) + kInUse
                                             : QStringLiteral("WHERE ID LIKE ")
                                               + QuoteLikePattern(code, LikeMatch::BeginsWith) + kInUse);
            // The ISBN is tried only when the prefix search found nothing; exact search goes
            // straight to the not-found message.
            if (ids.isEmpty() && !exact && isbnFallback) {
                const QString isbn = EanToIsbn(code);
                if (!goodsIds(QStringLiteral("CARGO"),
                              QStringLiteral("WHERE ID LIKE ") + QuoteLikePattern(isbn, LikeMatch::BeginsWith) + kInUse)
                         .isEmpty()) {
                    add(isbn);
                    continue;
                }
            }
            if (ids.size() == 1) {
                add(ids.first());
                continue;
            }
            if (ids.isEmpty()) {
                notFound(edit, QStringLiteral("商品编码[") + code + QStringLiteral("]不存在"));
                return;
            }
            const QStringList chosen =
                pick({QStringLiteral("A.ID LIKE ") + QuoteLikePattern(code, LikeMatch::BeginsWith), ids});
            // Choosing nothing drops the remaining codes too, without a message.
            if (chosen.isEmpty())
                return;
            // A single choice replaces the typed text with the full ID; after several there is no
            // one ID to show, so the input is emptied.
            edit->setText(chosen.size() == 1 ? chosen.first() : QString());
            for (const QString &id : chosen)
                add(id);
        }
        edit->selectAll();
    }

    // Looks for the exact barcode among the goods first, and in CARGO_APPEND only when
    // moreBarcodes is set. A batch number is split off before the search, so the barcode is
    // matched without it.
    void byBarcode(const QStringList &codes, int djlx, bool moreBarcodes)
    {
        for (const QString &line : codes) {
            QString code = line;
            QString batch;
            if (IsBatchCutApplicable(line)) {
                // Each batch is a line of its own.
                alwaysAppend = true;
                batch = GetBatchNo(line);
                code = StripBatchNo(line);
            }
            const QStringList ids =
                goodsIds(QStringLiteral("CARGO"), QStringLiteral("WHERE BARCODE=") + QuoteSqlString(code) + kInUse);
            if (ids.size() == 1) {
                add(ids.first());
            } else if (ids.size() > 1) {
                if (!addChosen(
                        {QStringLiteral("A.BARCODE LIKE ") + QuoteLikePattern(code, LikeMatch::BeginsWith), ids}))
                    return;
            } else {
                const QString missing = QStringLiteral("商品条码[") + code + QStringLiteral("]不存在！");
                if (!moreBarcodes) {
                    notFound(edit, missing);
                    return;
                }
                // GROUP BY folds repeated rows of one goods ID together; otherwise the same goods
                // listed twice would look like an ambiguous barcode and open the picker.
                const QStringList extra =
                    goodsIds(QStringLiteral("CARGO_APPEND"),
                             QStringLiteral("WHERE ZDLX BETWEEN 100 AND 200 AND COST=") + QuoteSqlString(code)
                                 + QStringLiteral(" GROUP BY ID ORDER BY ID"));
                if (extra.isEmpty()) {
                    notFound(edit, missing);
                    return;
                }
                if (extra.size() == 1)
                    add(extra.first());
                else if (!addChosen({inList(extra), extra}))
                    return;
            }
            // Writes to the current line, so it has to come after the add. The IsEmpty test keeps
            // Edit away from a dataset without lines, as AddGoodsLine ignores blank IDs.
            if ((djlx == 98 || djlx == 99) && lines.FindField(u"FJZD") != nullptr && !lines.IsEmpty()) {
                lines.Edit();
                lines.FieldByName(u"FJZD").SetAsString(batch);
                lines.Post();
            }
        }
        edit->selectAll();
    }

    // Treats the input as one box code and adds each of its items with the quantity stored for it,
    // limited to the session's PUB_CORPNO.
    void byBoxCode(const QString &box)
    {
        QStringList items;
        GETVALUE_LIST(QStringLiteral("PLLR_ITEM"), QStringLiteral("ID;QUANTITY"),
                      QStringLiteral("WHERE CORPNO=") + QString::number(Session().PUB_CORPNO)
                          + QStringLiteral(" AND DJBH=") + QuoteSqlString(box)
                          + QStringLiteral(" ORDER BY DJLX, ITEMNO"),
                      items);
        if (items.isEmpty()) {
            notFound(edit, QStringLiteral("箱码不存在！"));
            return;
        }
        for (const QString &item : items) {
            // Splitting at the last semicolon keeps an ID that contains one whole: "A;1;3" gives
            // ID "A;1" and quantity 3.
            const qsizetype cut = item.lastIndexOf(u';');
            const QString id = item.left(cut);
            // Text that is no number counts as 0. The integer division below drops any fraction,
            // so 2.5 becomes 2.
            const Decimal quantity = Decimal::fromString(item.mid(cut + 1)).value_or(Decimal::fromInt(0));
            // Boxes hold whole pieces.
            add(id, static_cast<int>(quantity.scaled() / Decimal::Scale));
        }
    }

    // Shows the picker even for a single match. No match and nothing chosen end in the same
    // message.
    void byMnemonic(const QString &mnemonic)
    {
        const QString like = QuoteLikePattern(mnemonic, LikeMatch::BeginsWith);
        const QStringList ids =
            goodsIds(QStringLiteral("CARGO"),
                     QStringLiteral("WHERE SUBHEAD LIKE ") + like + kInUse + QStringLiteral(" ORDER BY ID"));
        if (ids.isEmpty() || !addChosen({QStringLiteral("A.SUBHEAD LIKE ") + like, ids}))
            notFound(edit, QStringLiteral("商品助记码不存在！"));
    }
};

} // namespace

// Swaps under the lock and returns the previous hook, so a caller can put it back later.
GoodsPickerHook SetGoodsPickerHook(GoodsPickerHook hook)
{
    QMutexLocker lock(&g_pickerLock);
    std::swap(g_picker, hook);
    return hook;
}

// A blank ID is ignored. If anything throws, the pending line is cancelled and the exception
// passed on, which also ends a running scan.
void AddGoodsLine(ClientDataSet &Lines, const QString &Id, bool AlwaysAppend, int Quantity, const GoodsLineFill &Fill)
{
    if (Id.trimmed().isEmpty())
        return;
    Field *quantity = Lines.FindField(u"QUANTITY");
    const int pieces = Quantity == -1 ? 1 : Quantity;
    try {
        // Locate also moves to the line it finds, and the Edit in the other branch depends on
        // that. AlwaysAppend skips the search altogether.
        if (AlwaysAppend || !Lines.Locate(QStringLiteral("ID"), Variant(Id))) {
            Lines.Append();
            Lines.FieldByName(u"ID").SetAsString(Id);
            // The fill works out the line's amount from its quantity.
            if (quantity != nullptr)
                quantity->SetAsDecimal(Decimal::fromInt(pieces));
            if (Fill)
                Fill(Lines);
        } else {
            // Fill does not run again for an existing line; only the quantity grows, for example
            // from 5 to 7 when 2 are added.
            Lines.Edit();
            if (quantity != nullptr)
                quantity->SetAsDecimal(quantity->AsDecimal() + Decimal::fromInt(pieces));
        }
        // Fill receives the dataset itself and may already have posted the line, so the state is
        // checked before posting.
        if (Lines.state() == ClientDataSet::State::Insert || Lines.state() == ClientDataSet::State::Edit)
            Lines.Post();
    } catch (...) {
        // A refused line leaves no half-filled line behind.
        if (Lines.state() == ClientDataSet::State::Insert || Lines.state() == ClientDataSet::State::Edit)
            Lines.Cancel();
        throw;
    }
}

void ScanGoodsIntoDocument(ClientDataSet &Lines, QLineEdit *Edit, const QString &Mode, int Djlx,
                           const GoodsLineFill &Fill)
{
    const SessionValues session = Session();
    BulkChange bulk;
    Lines.CheckBrowseMode();
    const QString input = Edit->text();
    if (input.trimmed().isEmpty())
        return;
    // Blank lines are dropped, so "A1 \r\n\r\nB2" gives the two codes A1 and B2.
    QStringList codes;
    for (const QString &line : input.split(u'\n')) {
        const QString code = cutTrailingBlanks(line);
        if (!code.trimmed().isEmpty())
            codes.append(code);
    }
    Scan scan{Lines, Edit, Fill, session.MainOption(4)};
    // Code and barcode modes work through the cleaned lines one by one; box code and mnemonic
    // modes take the whole input as a single term. A Mode that matches none of these adds nothing.
    if (Mode == kScanModeCode)
        scan.byCode(codes, session.MainOption(2), session.MainOption(5));
    else if (Mode == kScanModeBarcode)
        scan.byBarcode(codes, Djlx, session.MainOption(3));
    else if (Mode == kScanModeBoxCode)
        scan.byBoxCode(input.trimmed());
    else if (Mode == kScanModeMnemonic)
        scan.byMnemonic(input.trimmed());
}

// The label's text is the only record of the mode. The last mode and any unknown text share the
// final branch, which closes the circle.
void NextScanMode(QLabel *Label)
{
    const QString mode = Label->text();
    if (mode == kScanModeCode)
        Label->setText(kScanModeBarcode);
    else if (mode == kScanModeBarcode)
        Label->setText(kScanModeBoxCode);
    else if (mode == kScanModeBoxCode)
        Label->setText(kScanModeMnemonic);
    else
        Label->setText(kScanModeCode);
}

} // namespace quendix
