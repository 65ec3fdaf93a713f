/*
 * Builds the splash window completely in its constructor: it creates the labels, fills them from
 * one registered form class and places them at fixed coordinates in a 420 by 240 window. There is
 * no layout and no later update, so a text that changes after construction is not picked up.
 */
#include "client/shell/TFROM_SAMPLE.h"

#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/SettingsFile.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>

namespace quendix {

TFROM_SAMPLE::TFROM_SAMPLE(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
    , m_title(new QLabel(this))
    , m_computer(new QLabel(this))
    , m_company(new QLabel(this))
    , m_contact(new QLabel(this))
    , m_systems(new QLabel(this))
    , m_logo(new QLabel(this))
{
    setObjectName(QStringLiteral("FROM_SAMPLE"));
    // Closing the window deletes it, so it has to be created with new, and pointers to it are dead
    // after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(420, 240);
    setStyleSheet(QStringLiteral("QWidget#FROM_SAMPLE { background: #f4f6fa; border: 1px solid #5a7bb0; }"));
    m_title->setObjectName(QStringLiteral("LB_TITLE"));
    m_computer->setObjectName(QStringLiteral("LB_COMPUTER"));
    m_company->setObjectName(QStringLiteral("LB_COMPANY"));
    m_contact->setObjectName(QStringLiteral("LB_CONTACT"));
    m_systems->setObjectName(QStringLiteral("LB_SYSTEMS"));
    m_logo->setObjectName(QStringLiteral("IMG_LOGO"));
    QFont big = m_title->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    m_title->setFont(big);

    // Every text comes from the main window's class (module -1).
    static const TCustomQovFormClass fallback;
    // When no class is registered under -1, the default-built one supplies the texts, so the
    // getters below have an object to work on.
    const TCustomQovFormClass *main = FindQovForm(-1);
    const TCustomQovFormClass &c = main ? *main : fallback;
    m_title->setText(c.GetDescription());
    m_computer->setText(GetLocalComputerName());
    m_company->setText(c.GetCompanyName());
    m_contact->setText(c.GetTelephone() + u' ' + c.GetEmail());
    m_logo->setGeometry(10, 10, 120, 120);
    int titleTop = 40;
    const QString systems = c.GetSupportedSystems();
    if (!systems.isEmpty()) {
        m_systems->setText(QStringLiteral("For:") + systems);
    } else {
        m_systems->clear();
        // Without the systems line at y 100 the title moves down from 40 to 60 to take up part of
        // the gap.
        titleTop += 20;
    }
    m_title->setGeometry(140, titleTop, 270, 40);
    // The title keeps its size where it fits and shrinks where it does not.
    QFont fitted = m_title->font();
    // Width is compared with the 270 pixels set just above, so the geometry must come first. A
    // title at 17 points is tried at 17, 16, 15 and so on; at 9 the loop stops even if the text is
    // still too wide.
    while (fitted.pointSize() > 9 && QFontMetrics(fitted).horizontalAdvance(m_title->text()) > m_title->width())
        fitted.setPointSize(fitted.pointSize() - 1);
    m_title->setFont(fitted);
    m_systems->setGeometry(140, 100, 270, 20);
    m_computer->setGeometry(140, 140, 270, 20);
    m_company->setGeometry(10, 180, 400, 20);
    m_contact->setGeometry(10, 205, 400, 20);
    QPixmap logo;
    if (LoadLogo(logo))
        m_logo->setPixmap(logo.scaled(m_logo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace quendix
