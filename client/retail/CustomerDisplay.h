#pragma once

#include "client/retail/PosDevices.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace quendix {

class TComm32;

// What the second-monitor display shows beside the amount of the call.
struct DisplayFigures {
    Decimal due;
    Decimal change;
    Decimal pieces;
};

// The display on a second monitor: borderless, on the second screen's
// geometry, showing the sale window's variables 单价, 应收金额, 实收金额,
// 找零金额 and 购买件数.
class TTwoCDTFrm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTwoCDTFrm)
public:
    explicit TTwoCDTFrm(QWidget *parent = nullptr);
    ~TTwoCDTFrm() override;
    void SetVariable(const QString &Name, Decimal Value);
    Decimal Variable(const QString &Name) const;

private:
    QList<std::pair<QString, QLabel *>> m_values;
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

    explicit CustomerDisplay(QWidget *Owner, ScreenList Screens = {});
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
    void initSecondMonitor();

    QPointer<QWidget> m_owner;
    ScreenList m_screens;
    int m_type = 0;
    bool m_ready = false;
    std::unique_ptr<TComm32> m_port;
    QPointer<TTwoCDTFrm> m_window;
};

} // namespace quendix
