#pragma once
// Pictures of the formats beyond Qt's own readers, made on the spot by their reference encoders,
// so no file from elsewhere is needed.

#include "qt_encode.h"

#include <QImage>

#include <avif/avif.h>
#include <webp/encode.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace embedora::test {

// RGBA bytes of a gradient whose alpha falls from 255 on the left to 0 on the right.
inline std::vector<std::uint8_t> gradientRgba(int width, int height) {
    std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            p[0] = std::uint8_t(x * 255 / std::max(width - 1, 1));
            p[1] = std::uint8_t(y * 255 / std::max(height - 1, 1));
            p[2] = 128;
            p[3] = std::uint8_t(255 - x * 255 / std::max(width - 1, 1));
        }
    return rgba;
}

// A lossy WebP without alpha, or a lossless one with the gradient's alpha.
inline std::string webpPicture(int width, int height, bool lossless) {
    const std::vector<std::uint8_t> rgba = gradientRgba(width, height);
    std::uint8_t* out = nullptr;
    std::size_t size = 0;
    if (lossless) {
        size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out);
    } else {
        std::vector<std::uint8_t> rgb;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 80, &out);
    }
    if (size == 0)
        throw std::runtime_error("cannot encode a WebP test picture");
    std::string bytes(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    return bytes;
}

// An AVIF with the gradient's alpha, encoded at the fastest speed.
inline std::string avifPicture(int width, int height) {
    std::vector<std::uint8_t> rgba = gradientRgba(width, height);
    avifImage* image =
        avifImageCreate(uint32_t(width), uint32_t(height), 8, AVIF_PIXEL_FORMAT_YUV444);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.pixels = rgba.data();
    rgb.rowBytes = std::uint32_t(width * 4);
    avifEncoder* encoder = avifEncoderCreate();
    encoder->speed = AVIF_SPEED_FASTEST;
    avifRWData output = AVIF_DATA_EMPTY;
    const bool done = avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK &&
                      avifEncoderWrite(encoder, image, &output) == AVIF_RESULT_OK;
    std::string bytes =
        done ? std::string(reinterpret_cast<const char*>(output.data), output.size) : std::string();
    avifRWDataFree(&output);
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
    if (!done)
        throw std::runtime_error("cannot encode an AVIF test picture");
    return bytes;
}

// A picture in one of Qt's own formats ("jpeg", "png", ...).
inline std::string qtPicture(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(200, 120, 40));
    return EncodeWithQt(image, format).toStdString();
}

// An SVG document of a rectangle with the given attributes on its root.
inline std::string svgDocument(const std::string& rootAttributes) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + rootAttributes +
           "><rect x=\"0\" y=\"0\" width=\"10\" height=\"7\" fill=\"#c03\"/></svg>\n";
}

} // namespace embedora::test
