#include "client/widgets/PlatformTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

namespace quendix {

namespace {

Q_LOGGING_CATEGORY(lcTranslations, "quendix.client.translations")

} // namespace

QTranslator *InstallPlatformTranslations(const QString &Language)
{
    QCoreApplication *app = QCoreApplication::instance();
    const QLocale locale(Language);
    if (!app || locale.language() == QLocale::English || locale.language() == QLocale::C)
        return nullptr;
    auto *translator = new QTranslator(app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        qCWarning(lcTranslations, "no Qt translation for %s in %s", qPrintable(Language), qPrintable(folder));
        delete translator;
        return nullptr;
    }
    if (!QCoreApplication::installTranslator(translator)) {
        qCWarning(lcTranslations, "the Qt translation for %s was not installed", qPrintable(Language));
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace quendix
