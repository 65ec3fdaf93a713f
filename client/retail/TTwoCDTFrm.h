#pragma once

#include "client/reports/ReportEngine.h"
#include "client/reports/ReportFormat.h"
#include "foundation/Decimal.h"

#include <QList>
#include <QWidget>

#include <vector>

namespace quendix {

class ReportPageView;

// The customer display on a second monitor (Tag 289): a display layout made
// in the report designer, prepared over the sale window's bill (BSORDER, the
// header; BSItem, the lines) with the sale window's variables 单价, 应收金额,
// 实收金额, 找零金额 and 购买件数 (category 零售窗体变量). Its layouts are the
// system print formats of print id 289.
class TTwoCDTFrm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTwoCDTFrm)
public:
    static constexpr int PrintId = 289;
    static inline const QString VariableCategory = QStringLiteral("零售窗体变量");

    explicit TTwoCDTFrm(std::vector<ReportDataSet> DataSets, QWidget *parent = nullptr);
    ~TTwoCDTFrm() override;

    // Takes the layout stored under Name; one that cannot be read is
    // reported and the display shows an empty report.
    void LoadLayout(const QString &Name, const QByteArray &Data);
    const QString &LayoutName() const { return m_name; }
    const ReportFormat &Layout() const { return m_format; }

    void SetVariable(const QString &Name, Decimal Value);
    Decimal Variable(const QString &Name) const;
    // Prepares the layout over the bill as it stands and shows its first page.
    void Refresh();
    const PreparedReport &Prepared() const { return m_prepared; }

    // The designer on the layout, for holders of the print-design right.
    // Saving writes the layout of its name, or asks for a new name (save
    // as, or a layout without one) and adds it.
    void Design();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ReportFormat withVariables() const;
    bool saveLayout(const ReportFormat &Format, bool NewName);
    void showPage();

    std::vector<ReportDataSet> m_dataSets;
    QString m_name;
    ReportFormat m_format;
    PreparedReport m_prepared;
    QList<std::pair<QString, Decimal>> m_values;
    ReportPageView *m_view = nullptr;
};

} // namespace quendix
