#pragma once

#include <QByteArray>

namespace quendix {

// One zlib stream (RFC 1950) at the default level, finished in one call.
QByteArray DeflateBytes(const char *data, qsizetype size);
QByteArray DeflateBytes(const QByteArray &bytes);

// Inflates one zlib stream. Returns false on corrupt or truncated data, or
// when the result would exceed maxSize bytes; `out` is then unspecified.
// `out` keeps its allocation, so a buffer reused per message is grown, never
// shrunk.
bool InflateBytes(const char *data, qsizetype size, qsizetype maxSize, QByteArray &out);

} // namespace quendix
