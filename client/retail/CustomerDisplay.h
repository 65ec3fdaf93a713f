#pragma once

#include "client/reports/ReportEngine.h"
#include "client/retail/PosDevices.h"
#include "client/retail/TTwoCDTFrm.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace quendix {

class TComm32;

// What the second-monitor display shows beside the amount of the call.
struct DisplayFigures {
    Decimal due;
    Decimal change;
    Decimal pieces;
};

// The customer display of the sale window: none, a serial pole display of
// type 1 (标准) or 2 (四通) written through the port component's thread, or
// the second-monitor window (type 3). Set up once from the settings; a
// failure is reported once and leaves the display off, never the sale.
class CustomerDisplay final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomerDisplay)
public:
    // The geometries of the screens, the first the cashier's.
    using ScreenList = std::function<QList<QRect>()>;
    static ScreenList SystemScreens();

    // DataSets: the bill as the second monitor's layouts see it.
    explicit CustomerDisplay(QWidget *Owner, ScreenList Screens = {}, std::vector<ReportDataSet> DataSets = {});
    ~CustomerDisplay() override;

    // Reads "客显类型" and "客显驱动口" and opens the display; false (after the
    // message) when it could not, or when there is none.
    bool Init();
    bool Ready() const { return m_ready; }
    int Type() const { return m_type; }
    TTwoCDTFrm *SecondMonitor() const { return m_window; }

    void Show(DisplayKind Kind, Decimal Amount, const DisplayFigures &Figures);

private:
    void initSerial(const QString &Port);
    void initSecondMonitor(const QString &Layout);

    QPointer<QWidget> m_owner;
    ScreenList m_screens;
    std::vector<ReportDataSet> m_dataSets;
    int m_type = 0;
    bool m_ready = false;
    bool m_refreshPending = false;
    std::unique_ptr<TComm32> m_port;
    QPointer<TTwoCDTFrm> m_window;
};

} // namespace quendix
