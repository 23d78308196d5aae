#pragma once

// Pictures written by Qt's own writers, for tests and for the fixtures.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <stdexcept>
#include <string>

namespace embedora::test {

// The image in one of Qt's formats ("png", "jpeg", "bmp", "tiff", "ico"), at a quality when
// given; a JPEG progressive on request. Throws when Qt can't write it.
inline QByteArray EncodeWithQt(const QImage& image, const char* format, int quality = -1,
                               bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        throw std::runtime_error(std::string("cannot encode a test picture as ") + format);
    return bytes;
}

} // namespace embedora::test
