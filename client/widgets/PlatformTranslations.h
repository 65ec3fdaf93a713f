#pragma once

#include <QString>

class QTranslator;

namespace quendix {

// Qt's own texts (the buttons of message boxes and dialogs, the context
// menus of line edits, the file dialog's lists) in Language ("zh_CN", as the
// client settings give it), which also becomes the default locale,
// from Qt's translation files. Returns the translator, owned by the
// application, or nullptr for English or when the files are missing (which
// is reported as a warning: the program still works, in English).
QTranslator *InstallPlatformTranslations(const QString &Language);

} // namespace quendix
