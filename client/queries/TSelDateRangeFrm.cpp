/*
 * Lets the user pick a start and an end, each a calendar day plus hour, minute and second fields.
 * The quick buttons go through SetRange, which moves both calendars and leaves the time fields
 * alone; a change of either calendar rewrites the period label. The month, quarter, half-year and
 * year buttons work in the year of the initial start date, the week button in the current week.
 * SelectDateRange runs the dialog modally and copies the result out on acceptance.
 */
#include "client/queries/TSelDateRangeFrm.h"

#include "client/core/ClientClock.h"
#include "client/widgets/PromptService.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quendix {

namespace {

// Goes to the first of the next month and one day back, so leap years and December need no special
// case: February 2024 gives 1 March less a day, the 29th.
QDate lastOfMonth(int Year, int Month)
{
    return QDate(Year, Month, 1).addMonths(1).addDays(-1);
}

} // namespace

TSelDateRangeFrm::TSelDateRangeFrm(const QDateTime &InitStart, const QDateTime &InitEnd, QWidget *Parent)
    : QDialog(Parent)
{
    setObjectName(QStringLiteral("SelDateRangeFrm"));
    setWindowTitle(QStringLiteral("选择日期范围"));
    auto *layout = new QVBoxLayout(this);
    const QDate today = ClientNow().date();
    auto *heading = new QHBoxLayout;
    heading->addWidget(new QLabel(QStringLiteral("日期范围"), this));
    heading->addWidget(
        new QLabel(QStringLiteral("%1年%2月%3日").arg(today.year()).arg(today.month()).arg(today.day()), this));
    // The weekday of today, as the heading's second label.
    heading->addWidget(new QLabel(QLocale(QLocale::Chinese).dayName(today.dayOfWeek()), this));
    m_period = new QLabel(this);
    m_period->setObjectName(QStringLiteral("PeriodLabel"));
    heading->addWidget(m_period);
    layout->addLayout(heading);

    auto *calendars = new QHBoxLayout;
    m_start = new QCalendarWidget(this);
    m_start->setObjectName(QStringLiteral("StartCalendar"));
    m_end = new QCalendarWidget(this);
    m_end->setObjectName(QStringLiteral("EndCalendar"));
    calendars->addWidget(m_start);
    calendars->addWidget(m_end);
    layout->addLayout(calendars);
    // refreshPeriod reads both calendars and writes m_period, so all three must exist before a
    // selection can change.
    connect(m_start, &QCalendarWidget::selectionChanged, this, &TSelDateRangeFrm::refreshPeriod);
    connect(m_end, &QCalendarWidget::selectionChanged, this, &TSelDateRangeFrm::refreshPeriod);

    auto *quick = new QGridLayout;
    // Makes one quick button in the grid. Auto-default is off so that Enter on a focused quick
    // button does not press it but goes on to the OK button.
    auto button = [&](const QString &Caption, const QString &Name, int Row, int Column, auto Action) {
        auto *b = new QPushButton(Caption, this);
        b->setObjectName(Name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, Action);
        quick->addWidget(b, Row, Column);
        return b;
    };
    button(QStringLiteral("本周(&W)"), QStringLiteral("WeekButton"), 0, 0, [this] {
        // Sunday to Saturday of the current week.
        const QDate t = ClientNow().date();
        // Qt counts Monday as 1 and Sunday as 7, so the remainder turns Sunday into 1 and Saturday
        // into 7. A Wednesday gives 3 % 7 + 1 = 4: three days back to Sunday, three forward to
        // Saturday.
        const int day = t.dayOfWeek() % 7 + 1; // Sunday = 1
        SetRange(t.addDays(-(day - 1)), t.addDays(7 - day));
    });
    // Twelve months in grid rows 1 and 2, six to a row: month 7 lands in row 2, column 0.
    for (int m = 1; m <= 12; ++m) {
        QPushButton *b = button(QStringLiteral("%1月").arg(m), QStringLiteral("Month%1").arg(m), 1 + (m - 1) / 6,
                                (m - 1) % 6, [this, m] { setMonths(m, m); });
        b->setProperty("Tag", m);
    }
    const char *quarters[] = {"第一季度", "第二季度", "第三季度", "第四季度"};
    for (int q = 0; q < 4; ++q)
        button(QString::fromUtf8(quarters[q]), QStringLiteral("Quarter%1").arg(q + 1), 3, q,
               [this, q] { setMonths(3 * q + 1, 3 * q + 3); });
    button(QStringLiteral("上    半    年"), QStringLiteral("FirstHalf"), 4, 0, [this] { setMonths(1, 6); });
    button(QStringLiteral("下    半    年"), QStringLiteral("SecondHalf"), 4, 1, [this] { setMonths(7, 12); });
    // The caption stays empty here because it needs the base year, which is set at the end of the
    // constructor.
    m_year = button(QString(), QStringLiteral("YearButton"), 4, 2, [this] { setMonths(1, 12); });
    layout->addLayout(quick);

    auto *times = new QGridLayout;
    const char *names[] = {"StartHour", "StartMinute", "StartSecond", "EndHour", "EndMinute", "EndSecond"};
    const char *units[] = {"点", "分", "秒"};
    for (int i = 0; i < 6; ++i) {
        m_time[i] = new QSpinBox(this);
        m_time[i]->setObjectName(QLatin1String(names[i]));
        // Fields 0 to 2 belong to the start, 3 to 5 to the end; every third one, from 0, is an
        // hour.
        m_time[i]->setRange(0, i % 3 == 0 ? 23 : 59);
        // Column 0 is kept for the row's label, then fields and units alternate: the end minute, i
        // = 4, goes to row 1, column 3, its unit to column 4.
        times->addWidget(m_time[i], i / 3, 1 + 2 * (i % 3));
        times->addWidget(new QLabel(QString::fromUtf8(units[i % 3]), this), i / 3, 2 + 2 * (i % 3));
    }
    times->addWidget(new QLabel(QStringLiteral("开始时间："), this), 0, 0);
    times->addWidget(new QLabel(QStringLiteral("结束时间："), this), 1, 0);
    layout->addLayout(times);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("确 认&O"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("放弃&C"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &TSelDateRangeFrm::accept);
    connect(cancel, &QPushButton::clicked, this, &TSelDateRangeFrm::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    m_start->setSelectedDate(InitStart.date());
    m_end->setSelectedDate(InitEnd.date());
    const QTime a = InitStart.time();
    const QTime b = InitEnd.time();
    const int values[] = {a.hour(), a.minute(), a.second(), b.hour(), b.minute(), b.second()};
    for (int i = 0; i < 6; ++i)
        m_time[i]->setValue(values[i]);
    // Fixed for the dialog's life: picking another year in a calendar does not move the month
    // buttons. Opened with a start in 2023, the March button gives March 2023.
    m_base = InitStart.date();
    m_year->setText(QStringLiteral("%1年全年").arg(m_base.year()));
    // The calendars signal only a real change, so an initial date equal to the one already
    // selected would leave the label empty without this call.
    refreshPeriod();
}

TSelDateRangeFrm::~TSelDateRangeFrm() = default;

// Built from whole seconds; milliseconds of the initial value are not carried over.
QDateTime TSelDateRangeFrm::StartDate() const
{
    return QDateTime(m_start->selectedDate(), QTime(m_time[0]->value(), m_time[1]->value(), m_time[2]->value()));
}

QDateTime TSelDateRangeFrm::EndDate() const
{
    return QDateTime(m_end->selectedDate(), QTime(m_time[3]->value(), m_time[4]->value(), m_time[5]->value()));
}

void TSelDateRangeFrm::SetRange(QDate Start, QDate End)
{
    m_start->setSelectedDate(Start);
    m_end->setSelectedDate(End);
    refreshPeriod();
}

// Both months count from 1 and are included: 4 and 6 with a base in 2024 give 1 April to 30 June
// 2024.
void TSelDateRangeFrm::setMonths(int FirstMonth, int LastMonth)
{
    SetRange(QDate(m_base.year(), FirstMonth, 1), lastOfMonth(m_base.year(), LastMonth));
}

void TSelDateRangeFrm::refreshPeriod()
{
    m_period->setText(m_start->selectedDate().toString(QStringLiteral("yyyy,MM,dd")) + QStringLiteral("<-->")
                      + m_end->selectedDate().toString(QStringLiteral("yyyy,MM,dd")));
}

// Equal dates pass, so a single day is a valid range. After a refusal the dialog stays open with
// its input kept.
void TSelDateRangeFrm::accept()
{
    // Enter ends here too: an end before the start is refused either way.
    if (m_end->selectedDate() < m_start->selectedDate()) {
        ShowWarning(QStringLiteral("日期范围错误-->起始日期大于终止日期 !"));
        return;
    }
    QDialog::accept();
}

// On cancel StartDate and EndDate keep their old values. The initial values are read only while
// the dialog is constructed, so a caller may pass the same variables for both pairs.
bool SelectDateRange(QDateTime &StartDate, QDateTime &EndDate, const QDateTime &InitStart, const QDateTime &InitEnd)
{
    TSelDateRangeFrm dialog(InitStart, InitEnd);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    StartDate = dialog.StartDate();
    EndDate = dialog.EndDate();
    return true;
}

} // namespace quendix
