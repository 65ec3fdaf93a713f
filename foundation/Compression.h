#pragma once

#include <QByteArray>

namespace quendix {

// zlib's levels: its default, and the best (smallest, slowest).
inline constexpr int DefaultCompression = -1;
inline constexpr int BestCompression = 9;

// One zlib stream (RFC 1950) at the given level, finished in one call.
QByteArray DeflateBytes(const char *data, qsizetype size, int level = DefaultCompression);
QByteArray DeflateBytes(const QByteArray &bytes, int level = DefaultCompression);

// Inflates one zlib stream. Returns false on corrupt or truncated data, or
// when the result would exceed maxSize bytes; `out` is then unspecified.
// `out` keeps its allocation, so a buffer reused per message is grown, never
// shrunk.
bool InflateBytes(const char *data, qsizetype size, qsizetype maxSize, QByteArray &out);

} // namespace quendix
