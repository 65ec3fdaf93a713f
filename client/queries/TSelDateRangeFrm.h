#pragma once

#include <QDate>
#include <QDateTime>
#include <QDialog>

class QCalendarWidget;
class QLabel;
class QPushButton;
class QSpinBox;

namespace quendix {

// The date-range dialog: two calendars, quick buttons for a week, months,
// quarters, half years and the year of the start date, and the times of
// day of both ends. OK (the button or Enter) refuses an end before the start.
class TSelDateRangeFrm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelDateRangeFrm)

public:
    TSelDateRangeFrm(const QDateTime &InitStart, const QDateTime &InitEnd, QWidget *Parent = nullptr);
    ~TSelDateRangeFrm() override;

    QDateTime StartDate() const;
    QDateTime EndDate() const;
    // Sets both calendars (the quick buttons do this).
    void SetRange(QDate Start, QDate End);

    void accept() override;

private:
    void refreshPeriod();
    void setMonths(int FirstMonth, int LastMonth);

    QCalendarWidget *m_start = nullptr;
    QCalendarWidget *m_end = nullptr;
    QSpinBox *m_time[6] = {};
    QLabel *m_period = nullptr;
    QPushButton *m_year = nullptr;
    QDate m_base;
};

// Shows the dialog with InitStart and InitEnd; on OK the chosen start and
// end (dates of the calendars with the times of the fields) and true.
bool SelectDateRange(QDateTime &StartDate, QDateTime &EndDate, const QDateTime &InitStart, const QDateTime &InitEnd);

} // namespace quendix
