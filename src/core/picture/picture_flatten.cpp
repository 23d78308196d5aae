// Flattening: a picture drawn over an opaque colour, written as an RGB PNG.
#include "core/picture/picture.h"

#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/paths.h"
#include "core/picture/internal/png.h"
#include "core/picture/picture_decode.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace embedora {

namespace {

// sRGB transfer curve, both ways.
double toLinear(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int fromLinear(double linear) {
    const double c =
        linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return std::clamp(int(std::lround(c * 255.0)), 0, 255);
}

// libdeflate's level for flattened pictures: within a few percent of the smallest usual PNG
// encoders, several times faster than zlib's default.
constexpr int kFlattenCompression = 5;

} // namespace

std::string FlattenPngBytes(std::string_view bytes, const std::string& path, RgbColor background,
                            PictureSize* size) {
    QImage source = DecodeImage(bytes, path);
    // Opaque pictures come as RGB32, whose alpha byte is always 255.
    if (source.format() != QImage::Format_ARGB32 && source.format() != QImage::Format_RGB32)
        source = source.convertToFormat(QImage::Format_ARGB32);
    if (size)
        *size = {source.width(), source.height()};

    static const std::array<double, 256> linear = [] {
        std::array<double, 256> table{};
        for (int i = 0; i < 256; ++i)
            table[std::size_t(i)] = toLinear(i);
        return table;
    }();
    const std::array<std::uint8_t, 3> back = {background.red, background.green, background.blue};

    // The mix of every channel value with the background for one partial alpha, worked out the
    // first time that alpha turns up: the sums of a pixel-by-pixel blend, done once each.
    std::vector<std::uint8_t> mixes(std::size_t{256} * 768);
    std::array<bool, 256> mixed{};
    auto mixesFor = [&](int alpha) {
        std::uint8_t* table = &mixes[std::size_t(alpha) * 768];
        if (!mixed[std::size_t(alpha)]) {
            const double a = alpha / 255.0;
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const double backLinear = linear[back[channel]];
                for (std::size_t value = 0; value < 256; ++value)
                    table[channel * 256 + value] =
                        std::uint8_t(fromLinear(linear[value] * a + backLinear * (1 - a)));
            }
            mixed[std::size_t(alpha)] = true;
        }
        return table;
    };

    const int width = source.width();
    RgbPngWriter writer(std::uint32_t(width), std::uint32_t(source.height()));
    std::vector<unsigned char> row(std::size_t(width) * 3);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        unsigned char* out = row.data();
        for (int x = 0; x < width; ++x, out += 3) {
            const QRgb pixel = in[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 255) {
                out[0] = uchar(qRed(pixel));
                out[1] = uchar(qGreen(pixel));
                out[2] = uchar(qBlue(pixel));
            } else if (alpha == 0) {
                out[0] = back[0];
                out[1] = back[1];
                out[2] = back[2];
            } else {
                const std::uint8_t* table = mixesFor(alpha);
                out[0] = table[qRed(pixel)];
                out[1] = table[256 + qGreen(pixel)];
                out[2] = table[512 + qBlue(pixel)];
            }
        }
        writer.addRow(row.data());
    }
    return writer.finish(kFlattenCompression);
}

std::string FlattenPngEntry(const std::string& path, RgbColor background) {
    if (!CanDecodeExtension(ExtensionOf(path)))
        throw Error("Unknown picture extension");
    return FlattenPngBytes(ReadWholeFile(path), path, background);
}

} // namespace embedora
