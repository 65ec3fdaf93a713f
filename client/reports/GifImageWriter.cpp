/*
 * Reduces an image to a palette and streams it through giflib as a single-frame GIF into the
 * caller's device. The device pointer travels as giflib's user data and comes back in the write
 * callback. Once the encoder is open, an error is kept until the colour map and the encoder are
 * released, and only then thrown.
 */
#include "client/reports/GifImageWriter.h"

#include "foundation/Exception.h"

#include <QImage>
#include <QIODevice>

#include <gif_lib.h>

#include <algorithm>
#include <vector>

namespace quendix {

namespace {

// giflib takes a count other than length as a failed write, which covers the device's -1 too.
int writeToDevice(GifFileType *gif, const GifByteType *data, int length)
{
    auto *device = static_cast<QIODevice *>(gif->UserData);
    return static_cast<int>(device->write(reinterpret_cast<const char *>(data), length));
}

[[noreturn]] void fail(int error)
{
    throw Exception(QStringLiteral("不能生成GIF图片：%1").arg(QString::fromUtf8(GifErrorString(error))));
}

} // namespace

void WriteGifImage(const QImage &Image, QIODevice &Device)
{
    // Report pages are few colours on white: no dithering keeps them sharp.
    const QImage indexed = Image.convertToFormat(QImage::Format_Indexed8,
                                                 Qt::ThresholdDither | Qt::AvoidDither | Qt::ThresholdAlphaDither);
    if (indexed.isNull())
        throw Exception(QStringLiteral("页面太大，不能生成图片"));
    const QList<QRgb> table = indexed.colorTable();
    // A GIF colour map has a power of two entries.
    int bits = 1;
    // Five colours give 3 bits and 8 entries; a full table of 256 gives 8 bits.
    while ((1 << bits) < table.size())
        ++bits;
    ColorMapObject *map = GifMakeMapObject(1 << bits, nullptr);
    if (!map)
        throw Exception(QStringLiteral("不能生成GIF图片：内存不足"));
    for (int i = 0; i < map->ColorCount; ++i) {
        const QRgb c = i < table.size() ? table[i] : qRgb(0, 0, 0);
        map->Colors[i] = GifColorType{static_cast<GifByteType>(qRed(c)), static_cast<GifByteType>(qGreen(c)),
                                      static_cast<GifByteType>(qBlue(c))};
    }
    int error = 0;
    GifFileType *gif = EGifOpen(&Device, writeToDevice, &error);
    if (!gif) {
        GifFreeMapObject(map);
        fail(error);
    }
    error = 0;
    const auto close = [&] {
        int closeError = 0;
        // An encoding error noted earlier wins over one from closing.
        if (EGifCloseFile(gif, &closeError) != GIF_OK && error == 0)
            error = closeError;
        gif = nullptr;
    };
    const int w = indexed.width(), h = indexed.height();
    bool ok = EGifPutScreenDesc(gif, w, h, bits, 0, map) == GIF_OK
        && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    // Scan lines are padded to 4 bytes (10 pixels take 12), so just the w pixels are copied, into
    // the writable buffer giflib asks for.
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    for (int y = 0; ok && y < h; ++y) {
        const uchar *row = indexed.constScanLine(y);
        std::copy(row, row + w, line.begin());
        ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
    }
    // Closing frees the encoder, so its error is read first.
    if (!ok)
        error = gif->Error;
    GifFreeMapObject(map);
    close();
    if (!ok || error != 0)
        fail(error);
}

} // namespace quendix
