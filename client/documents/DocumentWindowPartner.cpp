// The partner and the salesperson of DocumentWindow: the partner's name
// and default salesperson, the pickers and the Enter search.
#include "client/documents/DocumentWindow.h"

#include "client/core/ClientClock.h"
#include "client/core/DataSetRequests.h"
#include "client/core/DisplayFormats.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentHooks.h"
#include "client/documents/DocumentLineGrid.h"
#include "client/documents/DocumentTypes.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/GoodsScanning.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/ShellHooks.h"
#include "client/shell/TFROM_IMAGE.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TFRM_XZFL.h"
#include "client/widgets/TPickCustDlg.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "client/widgets/TSELECT_Wldw_FRM.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/NumberRoutines.h"
#include "foundation/SettingsFile.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

// Ties a document to its partner and salesperson. The partner box holds the number as text;
// pickPartner and searchPartner write a chosen number there, and partnerChanged reads it to show
// the name and, where there is no salesperson list, to preset the partner's salesperson.
// m_salesperson and its edit box are set together, with -1 and 空 for nobody. When the text is no
// number, or no document is there, the name is cleared but the salesperson stays.
void DocumentWindow::partnerChanged()
{
    const QString text = m_partner->text().trimmed();
    if (!IsNumeric(text) || !m_header.Active() || (!Editing() && m_header.IsEmpty())) {
        // No partner (a deleted last document, a search text): no name.
        m_partnerLabel->setText(m_policy.partnerNameLabel);
        m_partnerLabel->setToolTip(QString());
        m_partnerName.clear();
        return;
    }
    const Variant v = GETVALUE(m_policy.partnerTable, QStringLiteral("COMPANY;P_S"), QStringLiteral("CUSTNO;CORPNO"),
                               {Variant(StrToIntZero(text)), Variant(currentCorpNo())});
    const QString company = ValueAt(v, 0).toString();
    m_partnerLabel->setText(m_policy.partnerNameLabel + company);
    m_partnerLabel->setToolTip(company);
    m_partnerName = company;
    if (m_personList)
        return;
    const int ps = ValueAt(v, 1).toInt();
    const QString name = userName(ps);
    m_salesperson = name.isEmpty() ? -1 : ps;
    m_salespersonEdit->setText(name.isEmpty() ? QStringLiteral("空") : name);
}

// Show_CustSELECT starts from the number in the box and gives the choice back through the same
// variable; a result other than 1 leaves the box untouched.
void DocumentWindow::pickPartner()
{
    if (!ControlCanInput(m_partner))
        return;
    int chosen = StrToIntZero(m_partner->text());
    if (Show_CustSELECT(chosen, m_policy.partnerKind, QString::number(Session().PUB_CORPNO), m_policy.partnerBalances)
        == 1)
        m_partner->setText(QString::number(chosen));
}

void DocumentWindow::searchPartner()
{
    const QString text = m_partner->text().trimmed();
    // Suppliers belong to company 0, customers to the document's company.
    const int corp = m_policy.searchOwnCompany || m_policy.partnerKind != 0 ? currentCorpNo() : 0;
    // A number names the partner; one that is no partner number is refused
    // rather than read as partner 0.
    bool whole = false;
    // A value such as 3000000000 does not fit an int, so whole is false; the next test then keeps
    // it from being searched for as ZJM text.
    const int number = text.toInt(&whole);
    if (!whole && IsNumeric(text))
        throw Exception(QStringLiteral("往来单位编号不正确：") + text);
    // A typed 12 gives CUSTNO =12, while a typed AB looks for AB anywhere in ZJM. Typed text
    // becomes part of the SQL string, so it has to pass through QuoteLikePattern.
    const QString where = whole ? QStringLiteral("WHERE CUSTNO =%1 AND CORPNO=%2").arg(number).arg(corp)
                                : QStringLiteral("WHERE ZJM LIKE ") + QuoteLikePattern(text, LikeMatch::Contains)
            + QStringLiteral(" AND CORPNO=%1").arg(corp);
    // A number names one partner: found, it is taken without a list to
    // confirm it in.
    if (whole
        && GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS SUM_VALUE FROM %1 ")
                                .arg(m_policy.partnerKind == 0 ? QStringLiteral("KESH") : QStringLiteral("CUST"))
                            + where,
                        QStringLiteral("SUM_VALUE"))
                .toInt()
            == 1) {
        // Writing the parsed number also tidies the text: 007 becomes 7. With a count other than 1
        // the same condition goes on to the selection list instead.
        m_partner->setText(QString::number(number));
        m_grid->setFocus();
        return;
    }
    QString numbers;
    const QString code =
        m_policy.partnerKind == 0 ? SelectWldwKesh(where, false, numbers) : SelectWldwCust(where, false, numbers);
    // Without a choice the search text stays in the box and the focus does not move.
    if (code.isEmpty())
        return;
    m_partner->setText(IsNumeric(code) ? code : QString());
    m_grid->setFocus();
}

void DocumentWindow::pickSalesperson()
{
    QString names, numbers;
    if (!SELECT_Person(QString::number(currentCorpNo()), names, numbers))
        return;
    const int chosen = StrToIntZero(numbers);
    // -1 is the mark for no salesperson, so such a result keeps the present one.
    if (chosen == -1)
        return;
    m_salesperson = chosen;
    m_salespersonEdit->setText(names);
}

// A user number without a name counts as nobody: -1 is stored instead of the number, so the field
// and the text beside it agree.
void DocumentWindow::SetHandler(int UserId)
{
    const QString name = userName(UserId);
    m_salesperson = name.isEmpty() ? -1 : UserId;
    m_salespersonEdit->setText(name.isEmpty() ? QStringLiteral("空") : name);
}

} // namespace quendix
