// Audit, reverse audit and printing of DocumentWindow: the server posts,
// the window shows what it stored.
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

// Writes STATE and SHHEREN into the header row the window already holds. The values come from the
// server, so MergeChangeLog follows the Post to make them count as stored data and not as an edit
// still waiting to be saved.
void DocumentWindow::storeState(int state, int auditor)
{
    // m_silent covers the whole edit and is cleared on both ways out. The one StateChanged notice
    // is raised by hand after that, when both columns hold their new values.
    m_silent = true;
    try {
        m_header.Edit();
        m_header.FieldByName(u"STATE").SetAsInteger(state);
        m_header.FieldByName(u"SHHEREN").SetAsInteger(auditor);
        m_header.Post();
        m_header.MergeChangeLog();
    } catch (...) {
        // When Post has succeeded and MergeChangeLog fails, the set is already back in Browse and
        // there is no edit to cancel.
        if (m_header.state() != ClientDataSet::State::Browse)
            m_header.Cancel();
        m_silent = false;
        throw;
    }
    m_silent = false;
    onHeaderNotice(ClientDataSet::Notice::StateChanged);
}

// Checks come first, then the server call, then the log and the refresh. An exception from the
// checks or the server leaves the local state as it was and writes no log line.
void DocumentWindow::Audit()
{
    refuseEmptySet();
    auditCheck();
    if (!GET_HASQX(Djlx(), 4))
        throw Exception(QStringLiteral("对不起，您没有审核单据的权限"));
    if (m_header.IsEmpty())
        return;
    logCheckedCaption(QStringLiteral("审核"));
    // The last argument gives the direction: 1 audits here, -1 takes the audit back in
    // ReverseAudit.
    DJEXEC_DATASET(m_header, &m_lines, 1);
    const QString number = m_header.FieldByName(u"DJBH").AsString();
    log(m_policy.log.audit + number);
    // The server set the state and the auditor, and may have written the
    // lines (a stock-taking's counted figures): show what it stored.
    showStoredState(number);
    reloadLines();
    // Printing comes last so that it works on the state and the lines just read back.
    if (optionOn(QStringLiteral("审核后打印")))
        Print();
}

void DocumentWindow::showStoredState(const QString &number)
{
    // One query brings both columns back in a single value, read by position: 0 is STATE, 1 is
    // SHHEREN. The order in the field list and the ValueAt indexes must change together.
    const Variant stored =
        GETVALUE(m_type.headerTable, QStringLiteral("STATE;SHHEREN"), QStringLiteral("CORPNO;DJLX;DJBH"),
                 {Variant(currentCorpNo()), Variant(Djlx()), Variant(number)});
    storeState(ValueAt(stored, 0).toInt(), ValueAt(stored, 1).toInt());
}

// Runs the same path as Audit with right 5 in place of 4, but without auditCheck and without
// printing. It writes a log line only when the policy asks for one.
void DocumentWindow::ReverseAudit()
{
    refuseEmptySet();
    if (!GET_HASQX(Djlx(), 5))
        throw Exception(QStringLiteral("对不起，您没有反审核单据的权限"));
    if (m_header.IsEmpty())
        return;
    DJEXEC_DATASET(m_header, &m_lines, -1);
    const QString number = m_header.FieldByName(u"DJBH").AsString();
    if (m_policy.log.logUnaudit)
        log(m_policy.log.unaudit + number);
    showStoredState(number);
    reloadLines();
}

void DocumentWindow::Print()
{
    // The labels are set on m_lines itself and stay after printing. A column without a field or
    // without a title is passed over.
    for (const DocumentPolicy::Column &c : m_policy.gridColumns)
        if (Field *f = m_lines.FindField(c.field); f && !c.title.isEmpty())
            f->SetDisplayLabel(c.title);
    // Formats see the partner's name as the window shows it (the header
    // holds only its number), on the current document. A copy, so the
    // window's header stays as saved.
    ClientDataSet header;
    for (const FieldDef &def : m_header.FieldDefs())
        header.AddFieldDef(def);
    std::vector<std::pair<QString, QString>> names = printedNames();
    names.emplace(names.begin(), QStringLiteral("DWMC"), m_partnerName);
    std::vector<Variant> added;
    for (const auto &[field, text] : names) {
        // A name the header already has as a field is skipped in both lists, so added[i] belongs
        // to column FieldCount() + i. With 20 header fields and two added names, the texts go to
        // columns 20 and 21.
        if (m_header.FindField(field))
            continue;
        FieldDef name{field, FieldType::ftString, 255};
        name.readOnly = true;
        if (field == QLatin1String("DWMC"))
            name.displayLabel = QStringLiteral("往来单位");
        header.AddFieldDef(name);
        added.emplace_back(text);
    }
    header.CreateDataSet();
    {
        ClientDataSet::RowLoader loader(header);
        for (int row = 0; row < m_header.RecordCount(); ++row) {
            const int32_t slot = loader.Append();
            m_header.ReadRow(row, [&] {
                for (int i = 0; i < m_header.FieldCount(); ++i)
                    loader.Store().setValue(slot, i, m_header.Fields(i).AsVariant());
            });
            // Rows count from 0 and RecNo from 1, hence the + 1. The names belong to the current
            // document, so the other rows get none.
            if (row + 1 == m_header.RecNo())
                for (size_t i = 0; i < added.size(); ++i)
                    loader.Store().setValue(slot, m_header.FieldCount() + static_cast<int>(i), added[i]);
        }
        loader.Finish();
    }
    // Puts the copy on the document the window shows; an empty set has no record to go to.
    if (!header.IsEmpty())
        header.SetRecNo(m_header.RecNo());
    PrintRequest r;
    r.printId = Djlx();
    r.dataSets = {&header};
    r.names = {QStringLiteral("BSORDER")};
    r.titles = {QStringLiteral("单据头")};
    // The three lists run in parallel by index, so each data set needs its name and title pushed
    // with it.
    if (!m_type.lineTable.isEmpty()) {
        r.dataSets.push_back(&m_lines);
        r.names.push_back(QStringLiteral("BSITEM"));
        r.titles.push_back(QStringLiteral("单据明细"));
    }
    PrintWithFormat(r);
}

} // namespace quendix
