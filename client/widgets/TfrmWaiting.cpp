/*
 * Shows progress for work that keeps the GUI thread busy: the window is created, stepped and
 * closed by three free functions. Because the event loop may not run meanwhile, they repaint the
 * window themselves.
 */
#include "client/widgets/TfrmWaiting.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quendix {

TfrmWaiting::TfrmWaiting(const QString &Caption, const QString &Text, int Min, int Max, bool ShowCancel,
                         QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint)
    , m_gauge(new QProgressBar(this))
    , m_label(new QLabel(Text, this))
    , m_cancel(new QPushButton(QStringLiteral("&C 终止"), this))
    , m_hasCancel(ShowCancel)
{
    setObjectName(QStringLiteral("frmWaiting"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Caption.isEmpty() ? QStringLiteral("信息窗口") : Caption);
    m_gauge->setObjectName(QStringLiteral("pbWaiting"));
    m_label->setObjectName(QStringLiteral("lbl1"));
    m_cancel->setObjectName(QStringLiteral("bbCancel"));

    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setMinimumWidth(300);

    // A hidden gauge keeps Qt's default range, so StepWaiting can still set it without a special
    // case.
    if (Min == Max) {
        m_gauge->hide();
    } else {
        // Min=10, Max=0 gives the range 0 to 10 with the value at 10.
        m_gauge->setRange(qMin(Min, Max), qMax(Min, Max));
        m_gauge->setValue(Min);
    }
    m_cancel->setVisible(ShowCancel);
    if (ShowCancel)
        setWindowModality(Qt::ApplicationModal);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_gauge);
    layout->addWidget(m_label);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TfrmWaiting *ShowWaiting(const QString &Caption, const QString &Text, int Min, int Max, bool ShowCancel)
{
    auto *w = new TfrmWaiting(Caption, Text, Min, Max, ShowCancel);
    w->show();
    w->repaint();
    return w;
}

bool StepWaiting(TfrmWaiting *Window, const QString &Text, int Position, bool Increment)
{
    if (!Window)
        return false;
    if (!Text.isEmpty())
        Window->TextLabel()->setText(Text);
    QProgressBar *gauge = Window->Gauge();
    // With a maximum of 10, Position 12 leaves the gauge alone even with Increment; the text above
    // has changed all the same.
    if (gauge->maximum() >= Position) {
        if (Increment)
            gauge->setValue(qMin(gauge->value() + 1, gauge->maximum()));
        else if (Position > gauge->value())
            gauge->setValue(Position);
    }
    Window->repaint();
    // Cancelling can close the window in here, so Window is not touched afterwards.
    if (Window->HasCancel())
        QCoreApplication::processEvents();
    return true;
}

void CloseWaiting(QPointer<TfrmWaiting> &Window)
{
    if (!Window)
        return;
    TfrmWaiting *w = Window;
    // The reference is cleared before close(), so code that runs during closing already finds no
    // window. Switching the attribute off leaves the delete below as the only one.
    Window = nullptr;
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->close();
    delete w;
}

} // namespace quendix
