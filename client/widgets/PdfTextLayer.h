#pragma once

#include <QFont>
#include <QString>

#include <utility>
#include <vector>

namespace quendix {

// Qt's PDF writer tells a reader which character a glyph stands for only
// below U+10000: an emoji or a rare Chinese character of the planes above
// is drawn, but copying, searching or extracting the text finds neither it
// nor the space after it. Adds such characters of Drawn (each text with the
// font it was painted in) to the character maps of the fonts in the PDF
// file FileName, as an update appended to the file. A glyph is told by its
// outline: each character is drawn alone in its font into a scratch PDF,
// and its glyph looked for among those the file's fonts left unmapped.
// A file not laid out as Qt writes one is left as it is. Throws
// quendix::Exception naming the file when it cannot be read or written.
void AddSupplementaryCharactersToPdfText(const QString &FileName, const std::vector<std::pair<QFont, QString>> &Drawn);

} // namespace quendix
