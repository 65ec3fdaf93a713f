// The partner windows' list: the company, the search kinds and their
// conditions, and the list's loading page by page or whole.
#include "client/masterdata/PartnerWindow.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/PartnerSearch.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

namespace quendix {

using namespace partner_search;

// Refills what depends on the company: the salesman box, the list, the store box and the staff
// choice. An exception ends the chain and is shown, but LoadList() shows its own, so a failed load
// does not stop the later steps.
void PartnerWindow::companyChanged()
{
    try {
        const SessionValues s = Session();
        const int corp = company();
        {
            // Clearing and filling the box changes its current entry; the signals are held back
            // until this block ends, before the list is loaded.
            const QSignalBlocker block(m_salesman);
            if (m_manageAll) {
                GetUserList(corp, m_salesman, 2);
            } else {
                // With m_manageAll off the box holds the user alone, in line with the A.P_S
                // condition that listSql() then adds.
                m_salesman->clear();
                const QString name = GETVALUE(QStringLiteral("USERS"), QStringLiteral("NBR"), QStringLiteral("USERID"),
                                              {Variant(s.PUB_UserId)})
                                         .toString();
                m_salesman->addItem(name, s.PUB_UserId);
                m_salesman->setCurrentIndex(0);
            }
        }
        LoadList();
        if (m_store)
            GetStoreList(corp, m_store, -1);
        // Of the two kinds that use the choice box, only staff is filled by company, so only that
        // one is filled again.
        if (m_choice && m_order->currentIndex() == ByStaff)
            searchKindChanged();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// Shows the one input that fits the kind: text, date range, count range or choice box. Suppliers
// search by text only, so nothing is switched for them.
void PartnerWindow::searchKindChanged()
{
    if (!m_customers)
        return;
    const int kind = m_order->currentIndex();
    m_search->setVisible(kind != ByFollowUpCount && kind != ByFirstFollowUp && kind != ByLastFollowUp
                         && kind != ByContactKind && kind != ByStaff);
    m_datePanel->setVisible(kind == ByFirstFollowUp || kind == ByLastFollowUp);
    m_countPanel->setVisible(kind == ByFollowUpCount);
    m_choice->setVisible(kind == ByContactKind || kind == ByStaff);
    if (kind == ByContactKind) {
        m_choice->clear();
        m_choice->addItem(QStringLiteral("所有"), -1);
        // Calls that came in are not offered here.
        for (const auto &[key, caption] : TFRM_GZJL::ContactKinds())
            if (key != 1)
                m_choice->addItem(caption, key);
        m_choice->setCurrentIndex(0);
    } else if (kind == ByStaff) {
        try {
            GetUserList(company(), m_choice, 1);
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
        // Inserted after the names, so it is there even when GetUserList() failed. Its -1 makes
        // searchCondition() add nothing.
        m_choice->insertItem(0, QStringLiteral("所有"), -1);
        m_choice->setCurrentIndex(0);
    }
}

// Returns a bare condition without WHERE or AND, or an empty string when the kind restricts
// nothing. It relies on listSql() giving the table the alias A.
QString PartnerWindow::searchCondition(const QString &Text) const
{
    const int kind = m_order->currentIndex();
    const QString t = Text;
    const bool empty = t.trimmed().isEmpty();
    // Numbers are cast to text so that contains() can search them like the names.
    const QString number = QStringLiteral("CAST(A.CUSTNO AS VARCHAR(20))");
    const QString salesman = QStringLiteral("CAST(A.P_S AS VARCHAR(20))");
    if (!m_customers) {
        // Suppliers' two kinds always add their condition: an empty text
        // keeps every row whose column holds a value.
        if (kind == 1)
            return contains(salesman, t);
        // The brackets hold the ORs together. listSql() joins the parts with AND, which binds more
        // tightly; without them a match on name or mnemonic would bring in rows of other
        // companies.
        return QStringLiteral("(") + contains(number, t) + QStringLiteral(" OR ")
            + contains(QStringLiteral("A.COMPANY"), t) + QStringLiteral(" OR ") + contains(QStringLiteral("A.ZJM"), t)
            + u')';
    }
    // Tied to the outer row by company and customer number, so each customer is judged by its own
    // follow-ups. The users of this text add the SELECT in front and the closing bracket.
    const QString followUps = QStringLiteral(" FROM CRM_GZJL G WHERE G.CORPNO=A.CORPNO AND G.CUSTNO=A.CUSTNO");
    const auto exists = [&](const QString &Condition) {
        return QStringLiteral("EXISTS (SELECT 1") + followUps + QStringLiteral(" AND ") + Condition + u')';
    };
    const auto between = [&](const QString &Aggregate) {
        // MIN and MAX over no rows give NULL, and BETWEEN is then not true, so customers without a
        // follow-up drop out of both date kinds.
        return QStringLiteral("(SELECT %1(G.ORDERDATE)").arg(Aggregate) + followUps + QStringLiteral(") BETWEEN ")
            + QuoteSqlString(DateTimeValue::toSqlText(DateTimeValue::fromQDateTime(m_from->dateTime())))
            + QStringLiteral(" AND ")
            + QuoteSqlString(DateTimeValue::toSqlText(DateTimeValue::fromQDateTime(m_to->dateTime())));
    };
    const auto column = [&](const char *Name) {
        return empty ? QString() : contains(QStringLiteral("A.") + QString::fromLatin1(Name), t);
    };
    switch (kind) {
    case ByNumberNameMnemonic:
        return empty ? QString()
                     : QStringLiteral("(") + contains(number, t) + QStringLiteral(" OR ")
                + contains(QStringLiteral("A.COMPANY"), t) + QStringLiteral(" OR ")
                + contains(QStringLiteral("A.ZJM"), t) + u')';
    case BySalesman: return empty ? QString() : contains(salesman, t);
    case ByAddress: return column("ADDRESS");
    case ByZip: return column("ZIP");
    case ByContact: return column("CONTACT");
    case ByFax: return column("FAX");
    case ByPhone: return column("PHONE");
    case ByFollowUpCount: {
        const int low = m_countFrom->value();
        const int high = m_countTo->value();
        // A -1 in either box lifts the whole condition. COUNT(*) gives 0 and not NULL for no rows,
        // so 0 to 0 finds the customers without any follow-up.
        if (low == -1 || high == -1)
            return {};
        return QStringLiteral("(SELECT COUNT(*)") + followUps
            + QStringLiteral(") BETWEEN %1 AND %2").arg(low).arg(high);
    }
    case ByFirstFollowUp: return between(QStringLiteral("MIN"));
    case ByLastFollowUp: return between(QStringLiteral("MAX"));
    case ByContactKind:
    case ByStaff: {
        // A box without a current entry has no data, which toInt() would read as 0 and search for;
        // -1 is taken instead and means no restriction.
        const int chosen = m_choice->currentIndex() < 0 ? -1 : m_choice->currentData().toInt();
        if (chosen == -1)
            return {};
        return exists((kind == ByContactKind ? QStringLiteral("G.JCLX=%1") : QStringLiteral("G.ZDR=%1")).arg(chosen));
    }
    case ByOtherParty: return empty ? QString() : exists(contains(QStringLiteral("G.DFRY"), t));
    case ByFollowUpContent: return empty ? QString() : exists(contains(QStringLiteral("G.GZNR"), t));
    default: return {};
    }
}

// Builds the statement from parts joined through WhereOrAnd(), which all share the flag. With
// category 5, user 12 and company 1 the parts are A.CATNO=5, A.P_S=12 and A.CORPNO=1, then the
// search condition if there is one. The company part is never left out.
QString PartnerWindow::listSql() const
{
    QString t = m_search->text();
    if (m_customers)
        t = t.trimmed();
    // The percent sign is a wildcard in LIKE, so a typed one is dropped: 5%0 is searched as 50.
    t.remove(u'%');
    bool where = false;
    QString sql = QStringLiteral("SELECT * FROM ") + (m_customers ? QStringLiteral("CUST") : QStringLiteral("KESH"))
        + QStringLiteral(" A ");
    const int node = m_tree->SelectedId();
    if (node != -1)
        sql += WhereOrAnd(where) + QStringLiteral("A.CATNO=%1").arg(node);
    if (!m_manageAll)
        sql += WhereOrAnd(where) + QStringLiteral("A.P_S=%1").arg(Session().PUB_UserId);
    sql += WhereOrAnd(where) + QStringLiteral("A.CORPNO=%1").arg(company());
    const QString condition = searchCondition(t);
    if (!condition.isEmpty())
        sql += WhereOrAnd(where) + condition;
    return sql;
}

// Does nothing before m_opened is set, nor while a row is in edit, since a load would replace the
// rows under it.
void PartnerWindow::LoadList()
{
    if (!m_opened || m_panel->IsEditing())
        return;
    try {
        m_panel->SetTable(m_customers ? QStringLiteral("CUST") : QStringLiteral("KESH"), listSql());
        // Customers start with the first page and NextPage() adds the others; suppliers are loaded
        // whole.
        m_panel->Open(m_customers ? 1 : -1);
        // The bindings wait for the first load that succeeds, because the dataset has its fields
        // only then. They run once; if Open() throws they are kept for the next load.
        if (!m_bindings.empty()) {
            for (const auto &bind : m_bindings)
                bind();
            m_bindings.clear();
            // Open() refreshed the binder before these bindings were made, so their controls need
            // a refresh of their own.
            m_panel->Binder().refresh();
        }
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

void PartnerWindow::NextPage()
{
    try {
        m_panel->NextPage();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// Does not call listSql(), so a text or category changed since then has no effect here. The
// panel's Open() does not look for a row in edit itself, hence the test first.
void PartnerWindow::LoadAll()
{
    if (m_panel->IsEditing())
        return;
    try {
        // The statement of the last load, every row.
        m_panel->Open(-1);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

} // namespace quendix
