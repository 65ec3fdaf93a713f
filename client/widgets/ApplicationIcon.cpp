#include "client/widgets/ApplicationIcon.h"

#include <QApplication>
#include <QIcon>

// A static library's resources are registered only when something calls
// their initialiser; outside any namespace, as the macro requires.
static void initIconResources()
{
    Q_INIT_RESOURCE(quendix_widgets_icons);
}

namespace quendix {

const QIcon &ApplicationIcon()
{
    static const QIcon icon = [] {
        initIconResources();
        return QIcon(QStringLiteral(":/quendix/icons/quendix.png"));
    }();
    return icon;
}

void InstallApplicationIcon()
{
    QApplication::setWindowIcon(ApplicationIcon());
}

} // namespace quendix
