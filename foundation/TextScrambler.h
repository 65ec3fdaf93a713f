#pragma once

#include <QString>

namespace quendix {

// The reversible scrambler for values that must be recovered (not for users'
// passwords, which are hashed). Encoding gives 2 + 2n lower-case hex digits
// for n characters, the first two a random start, so two encodings of one
// text differ. Characters U+0000 to U+00FE only; encoding anything else
// throws quendix::Exception. Decoding a text that is not such an encoding
// (odd length, not hex, a character out of range) gives "". An empty Text
// gives "" both ways.
//
// An empty Key means the default key: the setting ScrambleKey in section 0 of
// the settings file, else the key built into the program. Every program of
// the system must see the same one.
QString ScrambleText(const QString &Text, const QString &Key, bool Encode);

} // namespace quendix
