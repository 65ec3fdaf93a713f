#pragma once

#include <QString>

namespace quendix {

// Upper-case pinyin initials of the Chinese characters of text; ASCII
// characters pass unchanged, other characters without a reading give nothing.
QString ChineseToPinyinInitials(const QString &text);

// The initials of one character outside the first GB2312 level (from the
// generated per-character table); empty when the character has no reading.
QString QueryPinyin(char32_t character);

} // namespace quendix
