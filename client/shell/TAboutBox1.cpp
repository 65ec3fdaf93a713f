/*
 * Builds a window of captioned rows, filled once in the constructor from the registered main
 * module (-1), the program's own version and several server requests. addRow() tags each value
 * label with its caption, and RowText() later finds a value by that tag. The mail and web rows are
 * turned into links afterwards, so they also carry their bare text in a second property, which
 * RowText() prefers over the markup. Two static helpers turn raw numbers into the displayed size
 * and version.
 */
#include "client/shell/TAboutBox1.h"

#include "client/core/ClientTransport.h"
#include "client/core/LogonRequest.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/ProgramVersion.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quendix {

TAboutBox1::TAboutBox1(QWidget *parent)
    : QDialog(parent)
    , m_grid(new QGridLayout)
{
    setObjectName(QStringLiteral("AboutBox1"));
    setWindowTitle(QStringLiteral("关于"));
    // Serves when FindQovForm(-1) yields null, so that the rows below read the base class's texts
    // and no null pointer is followed.
    static const TCustomQovFormClass fallback;
    const TCustomQovFormClass *found = FindQovForm(-1);
    const TCustomQovFormClass &main = found ? *found : fallback;

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("ProgramIcon"));
    QPixmap picture;
    if (LoadLogo(picture))
        logo->setPixmap(picture.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    // The order of the reads is the order of the rows' filling.
    addRow(QStringLiteral("程序名称："), main.GetDescription());
    addRow(QStringLiteral("程序版本:"), VersionText(GetVersion()));
    auto *notice = new QLabel(QStringLiteral("本软件由") + main.GetCompanyName() + QStringLiteral("提供技术支持"), this);
    notice->setObjectName(QStringLiteral("LB_NOTICE"));
    // The supplier's name beside its caption, the telephone in a row of its own.
    addRow(QStringLiteral("技术支持："), main.GetCompanyName());
    addRow(QStringLiteral("电  话："), main.GetTelephone());
    QLabel *mail = addRow(QStringLiteral("EMAIL："), main.GetEmail());
    QLabel *web = addRow(QStringLiteral("网 址："), main.GetWebSite());
    const int dbVersion = GET_SQLFIELD(QStringLiteral("SELECT VERSION FROM VERSION"), QStringLiteral("VERSION")).toInt();
    addRow(QStringLiteral("用户数据库版本:"), VersionText(dbVersion));
    addRow(QStringLiteral("同时连接服务器的工作站数:"), QString::number(GET_SESSION_COUNT()));
    const ConnectionData connection = GetConnectionData();
    addRow(QStringLiteral("数据库类型:"), connection.databaseType);
    addRow(QStringLiteral("数据库名称:"), connection.databaseName);
    addRow(QStringLiteral("数据库大小:"), SizeText(GET_DATABASE_SIZE()));
    addRow(QStringLiteral("连接的服务器:"), GetServerAddress());
    // The alias in the query and the field name asked for must stay the same, as the count is
    // fetched by that name.
    const Variant logRows = GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS LOG_COUNT FROM QUENDIX_LOG"),
                                         QStringLiteral("LOG_COUNT"));
    addRow(QStringLiteral("日志行数:"), QString::number(logRows.toInt64()));

    for (QLabel *link : {mail, web})
        link->setCursor(Qt::PointingHandCursor);
    mail->setText(QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(main.GetEmail().toHtmlEscaped()));
    // Keeps the bare address, since text() now holds an anchor element that RowText() must not
    // return.
    mail->setProperty("PlainText", main.GetEmail());
    web->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(main.GetWebSite().toHtmlEscaped()));
    web->setProperty("PlainText", main.GetWebSite());
    connect(mail, &QLabel::linkActivated, this, [](const QString &Link) { QDesktopServices::openUrl(QUrl(Link)); });
    // fromUserInput also accepts an address written without a scheme, which a plain QUrl would
    // take for a relative path.
    connect(web, &QLabel::linkActivated, this, [](const QString &Link) {
        QDesktopServices::openUrl(QUrl::fromUserInput(Link));
    });

    auto *ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *top = new QHBoxLayout;
    top->addWidget(logo, 0, Qt::AlignTop);
    top->addLayout(m_grid, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(notice);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

QLabel *TAboutBox1::addRow(const QString &Caption, const QString &Value)
{
    // Read before anything is added, so the caption and its value share one new row.
    const int row = m_grid->rowCount();
    m_grid->addWidget(new QLabel(Caption, this), row, 0);
    auto *value = new QLabel(Value, this);
    value->setObjectName(QStringLiteral("Value%1").arg(row));
    value->setProperty("Caption", Caption);
    m_grid->addWidget(value, row, 1);
    return value;
}

QString TAboutBox1::RowText(const QString &Caption) const
{
    // Only value labels bear a Caption property, so a caption finds its value and not the caption
    // label beside it.
    for (QLabel *l : findChildren<QLabel *>()) {
        if (l->property("Caption").toString() == Caption) {
            const QVariant plain = l->property("PlainText");
            return plain.isValid() ? plain.toString() : l->text();
        }
    }
    return QString();
}

QString TAboutBox1::SizeText(int64_t Bytes)
{
    // 1572864 bytes show as "1.50MB"; dividing as double keeps the fraction that integer division
    // would drop.
    return QString::number(double(Bytes) / 1024.0 / 1024.0, 'f', 2) + QStringLiteral("MB");
}

QString TAboutBox1::VersionText(int Version)
{
    // 9021 shows as "9.021" and 9100 as "9.100", as the three decimals are fixed.
    return QString::number(Version / 1000.0, 'f', 3);
}

} // namespace quendix
