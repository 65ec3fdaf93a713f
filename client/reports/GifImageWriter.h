#pragma once

class QImage;
class QIODevice;

namespace quendix {

// Writes Image as a GIF (Qt reads GIF but does not write it): reduced to at
// most 256 colours, one frame. Throws quendix::Exception on failure.
void WriteGifImage(const QImage &Image, QIODevice &Device);

} // namespace quendix
