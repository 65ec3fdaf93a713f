/*
 * Shows a layout on the customer's screen during a sale, filled from the data sets and five named
 * amounts. SetVariable and LoadLayout only store what they are given; Refresh then prepares the
 * report and showPage puts its first page into the view, scaled to the window. Design edits the
 * same layout, and saveLayout stores it under PrintId and its name.
 */
#include "client/retail/TTwoCDTFrm.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/reports/PrintFormats.h"
#include "client/reports/ReportDesigner.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace quendix {

namespace {

// The names by which a layout refers to the amounts. SetVariable and Variable match them exactly,
// so a changed name here would break both callers and saved layouts.
const char16_t *const kVariables[] = {u"单价", u"应收金额", u"实收金额", u"找零金额", u"购买件数"};

// The report reads posted rows only; the bill's header is being entered the
// whole sale, so the layout reads a copy of the row as it stands.
std::unique_ptr<ClientDataSet> rowInEditing(ClientDataSet &Source)
{
    auto copy = std::make_unique<ClientDataSet>();
    for (FieldDef def : Source.FieldDefs()) {
        // Read-only fields have to be filled in the copy as well, so the flag is dropped.
        def.readOnly = false;
        copy->AddFieldDef(def);
    }
    copy->CreateDataSet();
    copy->Append();
    // Values are matched by position, which works because the copy was built from the source's
    // definitions in the same order.
    for (int i = 0; i < Source.FieldCount(); ++i)
        copy->Fields(i).SetAsVariant(Source.Fields(i).AsVariant());
    copy->Post();
    return copy;
}

} // namespace

TTwoCDTFrm::TTwoCDTFrm(std::vector<ReportDataSet> DataSets, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_dataSets(std::move(DataSets))
{
    setObjectName(QStringLiteral("TTwoCDTFrm"));
    setProperty("Tag", PrintId);
    for (const char16_t *name : kVariables)
        m_values.append({QString::fromUtf16(name), Decimal()});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The page takes the size it is shown at; the window keeps the monitor's.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view = new ReportPageView(scroll);
    scroll->setWidget(m_view);
    layout->addWidget(scroll);
}

TTwoCDTFrm::~TTwoCDTFrm() = default;

// The name is taken even if the data cannot be read. The layout is then left empty, so the next
// Refresh blanks the screen instead of showing the previous one.
void TTwoCDTFrm::LoadLayout(const QString &Name, const QByteArray &Data)
{
    m_name = Name;
    try {
        m_format = ReportFormat::load(Data);
    } catch (const Exception &e) {
        m_format = ReportFormat();
        ShowError(QStringLiteral("读入客显格式数据错误，原形码：") + e.message());
    }
}

// A name outside kVariables is ignored; no new variable is added.
void TTwoCDTFrm::SetVariable(const QString &Name, Decimal Value)
{
    for (auto &[name, value] : m_values)
        if (name == Name)
            value = Value;
}

Decimal TTwoCDTFrm::Variable(const QString &Name) const
{
    for (const auto &[name, value] : m_values)
        if (name == Name)
            return value;
    return {};
}

// Returns a copy, so m_format stays as it was. Clearing the list first also avoids duplicates
// after Design, whose result already contains these variables.
ReportFormat TTwoCDTFrm::withVariables() const
{
    // The layout's own variables give way to the sale window's.
    ReportFormat f = m_format;
    f.variables.clear();
    for (const auto &[name, value] : m_values) {
        ReportVariable v;
        v.category = VariableCategory;
        v.name = name;
        v.value = value.toString();
        f.variables.push_back(v);
    }
    return f;
}

void TTwoCDTFrm::Refresh()
{
    const ReportFormat f = withVariables();
    if (f.isEmpty()) {
        m_prepared = PreparedReport();
    } else {
        // Works on a copy of the list, so m_dataSets keeps pointing at the live data sets. The
        // copied rows are held in copies because the list has only raw pointers to them, and they
        // must live until Prepare is done.
        std::vector<ReportDataSet> sets = m_dataSets;
        std::vector<std::unique_ptr<ClientDataSet>> copies;
        for (ReportDataSet &d : sets) {
            if (d.dataSet
                && (d.dataSet->state() == ClientDataSet::State::Insert
                    || d.dataSet->state() == ClientDataSet::State::Edit)) {
                copies.push_back(rowInEditing(*d.dataSet));
                d.dataSet = copies.back().get();
            }
        }
        ReportEngine engine(f, sets);
        m_prepared = engine.Prepare();
    }
    showPage();
}

void TTwoCDTFrm::showPage()
{
    if (m_prepared.pages.empty()) {
        // Takes the old page away from the view, whose pointer would otherwise lead into the
        // replaced report.
        m_view->SetPage(nullptr, 1);
        return;
    }
    const PreparedPage &page = m_prepared.pages.front();
    // The page fills the width of the monitor.
    const double pixels = page.width * logicalDpiX() / 25.4;
    // Page widths are in millimetres, hence the 25.4. A page 100 wide at 96 dpi takes about 378
    // pixels, so a window of 1024 gives a scale of about 2.71. Without a usable width the scale is
    // 1.
    m_view->SetPage(&page, width() > 0 && pixels > 0 ? width() / pixels : 1);
}

void TTwoCDTFrm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    showPage();
}

// Throws without the design right. When the designer closes, its layout replaces the current one
// and is drawn at once.
void TTwoCDTFrm::Design()
{
    if (!GET_HASQX(-1, 2))
        throw Exception(QStringLiteral("对不起，您没有打印设计的权限"));
    // Over the sale window, where the cashier works, not on the customer's screen.
    ReportDesigner designer(withVariables(), DesignerDataSets(m_dataSets), parentWidget() ? parentWidget() : this);
    designer.SetFileName(m_name);
    designer.OnSave = [this, &designer](const ReportFormat &f) {
        // A layout that has no name yet is asked for one, as with Save As. A cancelled prompt
        // returns false to the designer.
        if (!saveLayout(f, m_name.isEmpty()))
            return false;
        designer.SetFileName(m_name);
        return true;
    };
    designer.OnSaveAs = [this, &designer](const ReportFormat &f) {
        if (!saveLayout(f, true))
            return false;
        designer.SetFileName(m_name);
        return true;
    };
    designer.exec();
    m_format = designer.Format();
    Refresh();
}

// Returns false only when the name prompt is cancelled; an empty name throws. A typed name that
// already exists is overwritten without a further question.
bool TTwoCDTFrm::saveLayout(const ReportFormat &Format, bool NewName)
{
    QString name = m_name;
    if (NewName) {
        const std::optional<QString> typed = Prompts().inputText(
            QStringLiteral("提示"), QStringLiteral("请输入新的格式名称？"), QStringLiteral("新的格式"), false);
        if (!typed)
            return false;
        name = typed->trimmed();
        if (name.isEmpty())
            throw Exception(QStringLiteral("对不起,名称不能为空"));
    }
    const QByteArray data = Format.save();
    if (PrintFormatExists(PrintId, true, name))
        WritePrintData(PrintId, true, name, data);
    else
        WRITE_BLOB(QStringLiteral("INSERT INTO master.QUENDIX_PRINT (Print_Type,Print_Id,Print_Name,PRINT_DATA)"
                                  " VALUES (%1,%2,")
                           .arg(static_cast<int>(Session().PUB_Dlfs))
                           .arg(PrintId)
                       + QuoteSqlString(name) + QStringLiteral(",$1)"),
                   data, 15, true);
    // Set only after the write, so a failed save leaves the earlier name in place.
    m_name = name;
    return true;
}

} // namespace quendix
