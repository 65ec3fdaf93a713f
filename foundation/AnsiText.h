#pragma once

#include <QByteArray>
#include <QString>

namespace quendix {

// Texts in message items use the locale's code page, which is UTF-8 here.
QByteArray ToAnsi(const QString &text);
QString FromAnsi(const QByteArray &bytes);

// At most maxBytes bytes of the UTF-8 form, cut on a character boundary so
// that no character is ever split.
QByteArray CutAnsi(const QString &text, qsizetype maxBytes);
QByteArray CutUtf8(const QByteArray &utf8, qsizetype maxBytes);

} // namespace quendix
