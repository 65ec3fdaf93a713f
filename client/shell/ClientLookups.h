#pragma once

#include "foundation/Decimal.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QObject;
class QTreeWidget;
class QWidget;

namespace quendix {

class ClientDataSet;
class TQOV_ComboBox;

// Pick lists. Each clears its target first.
// Companies: item text DESCRIPTION, item data CORPNO.
void GetCorpList(QComboBox *Combo);
// Users not left: "NBR[USERID]" with data USERID, of company CorpNo (-1
// every company); Kind 2 only salespeople (system right 5), Kind 3 only
// users with the runtime-parameter right (7). "系统管理员[1]" is added when
// missing.
void GetUserList(int CorpNo, QComboBox *Combo, int Kind);
// The stores of CorpNo as items (store numbers) with number=description
// display lines: every store for UserId -1 or a user who may use every
// store, else the stores assigned to UserId.
void GetStoreList(int CorpNo, TQOV_ComboBox *Combo, int UserId);
// The locations of CorpNo (of store StoreNo, or of every store for -1) as
// number=description lines.
void GetHWList(int CorpNo, QStringList &List, int StoreNo);

// The first location of the store holding goods Id with a positive
// quantity; -1 when switch 5 is off or there is none.
int GetDefaultHW(int CorpNo, int StoreNo, const QString &Id);

// Whether documents or discount settings use goods Pattern (an ID, or a
// pattern where "%" stands for any text). With RaiseIt a use throws the
// refusal naming where it is used, instead of answering true.
bool CheckCargoInUse(const QString &Pattern, bool RaiseIt);
// Whether any document names UserId as maker, business person or auditor.
bool IsUserReferenced(int UserId);

// What is still open of the opening balance of a supplier (Supplier) or a
// customer: the figure entered less the QCJE of its posted settlements.
Decimal OpeningStillOpen(bool Supplier, int CorpNo, int CustNo);

// Sales-return rate checks (document type 99); each throws
// quendix::Exception with the refusal and returns otherwise. Date is a
// date-time value (days since 1899-12-30).
void CheckReturnRateGoods(int CorpNo, int CustNo, const QString &Id, double Date, Decimal Quantity, Decimal Amount);
// Lines: the return's lines with BJH (goods category, -1 none), QUANTITY
// and AMOUNT; the cursor is kept.
void CheckReturnRateCustomer(int CorpNo, int CustNo, int Days, double Date, Decimal Quantity, Decimal Amount,
                             int QuantityRate, int AmountRate, ClientDataSet &Lines);

// Fills Tree from the rows of Table (with an UP_NO column): text
// TextField, data (Qt::UserRole) IdField, icon ImageIndex of the data
// module's image list; a row goes under the first node whose data is its
// UP_NO, else at the top. With RootCaption a root node (data -1) holds the
// top rows. The first node loaded is selected, then nodes are sorted by
// text, ignoring case. Where is the condition text of the caller ("WHERE
// ..." or empty).
void LoadTreeView(const QString &Table, const QString &IdField, const QString &TextField, int ImageIndex,
                  QTreeWidget *Tree, const QString &Where, const QString &RootCaption, const QString &OrderBy);
// Id and every descendant's Field value in Table (by UP_NO), one a line;
// -1 is never listed.
void GetSubTreeIds(const QString &Id, const QString &Table, const QString &Field, QString &Lines);
// Moves DataSet (opened page by page) to its next record. When a move has
// already run past the last loaded record, the next page is fetched first
// and the record found again by KeyField (and KeyField2 unless empty),
// ignoring case, so the move goes on into the new page.
void NextRecordPaged(ClientDataSet &DataSet, const QString &KeyField, const QString &KeyField2);

// The module window that owns Component; for null the active window.
QWidget *FindOwnerForm(QObject *Component);
// Always null: callers create their window anew.
QWidget *FindExistingForm();

QString RepeatText(const QString &Text, int Count);
// Text padded on the left with Pad to Length, or its first Length
// characters when it is not shorter.
QString PadLeft(const QString &Text, int Length, QChar Pad);
// Part of a goods ID "style/colour/size": 0 the style (the whole text
// without "/"), 1 the colour (empty without a second "/"), 2 what follows
// the second "/" (the text after the first when there is one "/"); any
// other part the whole text.
QString GET_VQSEEK(const QString &Text, int Part);
// Makes GET_VQSEEK(FVALUE, FINDEX) a function of every script created from
// now on (the full client's scripts; the retail client has none).
void registerGoodsIdScriptFunction();
// The server's current date-time.
double PUB_DATE();

} // namespace quendix
