/*
 * Loads Qt's own message catalogue for the user's language and puts it into the running
 * application. A small translator class answers a few file-type texts itself and leaves the rest
 * to the loaded catalogue. Each early exit returns nullptr before the default locale is touched,
 * so texts and number formats change together or not at all.
 */
#include "client/widgets/PlatformTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

#include <utility>

namespace quendix {

namespace {

Q_LOGGING_CATEGORY(lcTranslations, "quendix.client.translations")

// Qt's files lack the file-type texts that the file dialog's list shows
// ("Folder"): they are added here, everything else comes from the files.
class PlatformTranslator final : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(const char *Context, const char *Source, const char *Disambiguation, int N) const override
    {
        // The context must match too: "Folder" asked in another context goes to the catalogue.
        // "%1" stays in the text for Qt to fill in.
        if (qstrcmp(Context, "QAbstractFileIconProvider") == 0) {
            static const std::pair<const char *, const char *> fileTypes[] = {
                {"Folder", "文件夹"}, {"Drive", "驱动器"}, {"File", "文件"}, {"%1 File", "%1 文件"}};
            for (const auto &[source, text] : fileTypes) {
                if (qstrcmp(Source, source) == 0)
                    return QString::fromUtf8(text);
            }
        }
        return QTranslator::translate(Context, Source, Disambiguation, N);
    }
};

} // namespace

QTranslator *InstallPlatformTranslations(const QString &Language)
{
    QCoreApplication *app = QCoreApplication::instance();
    const QLocale locale(Language);
    // Qt's source texts are English already. QLocale turns a name it does not know into the C
    // locale, which ends here as well.
    if (!app || locale.language() == QLocale::English || locale.language() == QLocale::C)
        return nullptr;
    auto *translator = new PlatformTranslator(app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // For zh_CN this looks for qtbase_zh_CN and also for less specific names such as qtbase_zh.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        qCWarning(lcTranslations, "no Qt translation for %s in %s", qPrintable(Language), qPrintable(folder));
        // Deleting it also takes it out of the application's children, so a failed attempt leaves
        // nothing behind.
        delete translator;
        return nullptr;
    }
    if (!QCoreApplication::installTranslator(translator)) {
        qCWarning(lcTranslations, "the Qt translation for %s was not installed", qPrintable(Language));
        delete translator;
        return nullptr;
    }
    // Dates and numbers that Qt formats itself (calendars, file lists) too.
    QLocale::setDefault(locale);
    return translator;
}

} // namespace quendix
