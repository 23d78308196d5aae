// WebP pictures, decoded by libwebp itself rather than an image plugin that may be missing.
#include "core/picture/internal/webp.h"

#include "codecs/error.h"
#include "core/picture/picture_format.h"

#include <QImage>

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace embedora {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw Error("Unable to read picture \"" + path + "\": " + reason);
}

struct DecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
using Decoder = std::unique_ptr<WebPAnimDecoder, DecoderDeleter>;

// Still pictures are one frame to the animation decoder, so one path checks both kinds.
Decoder open(std::string_view bytes, const std::string& path, WebPAnimInfo& info) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
        fail(path, "it is no valid WebP picture");
    // The decoder takes the canvas's memory at once: refuse a huge claim first.
    if (ExceedsDecodeLimit(features.width, features.height))
        fail(path, "its size of " + std::to_string(features.width) + " x " +
                       std::to_string(features.height) + " pixels is too large");
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        fail(path, "the WebP decoder can't start");
    options.color_mode = MODE_BGRA; // QImage::Format_ARGB32 in memory on little-endian machines
    options.use_threads = 0;
    const WebPData webp{data, bytes.size()};
    Decoder decoder(WebPAnimDecoderNew(&webp, &options));
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        fail(path, "the image data is incomplete or damaged");
    if (info.canvas_width == 0 || info.canvas_height == 0)
        fail(path, "it is no valid WebP picture");
    return decoder;
}

const std::uint8_t* nextFrame(WebPAnimDecoder* decoder, const std::string& path) {
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp) || !pixels)
        fail(path, "the image data is incomplete or damaged");
    return pixels;
}

} // namespace

PictureSize CheckWebp(std::string_view bytes, const std::string& path) {
    WebPAnimInfo info{};
    const Decoder decoder = open(bytes, path, info);
    do
        (void)nextFrame(decoder.get(), path);
    while (WebPAnimDecoderHasMoreFrames(decoder.get()));
    return {int(info.canvas_width), int(info.canvas_height)};
}

QImage DecodeWebp(std::string_view bytes, const std::string& path) {
    WebPAnimInfo info{};
    const Decoder decoder = open(bytes, path, info);
    const std::uint8_t* pixels = nextFrame(decoder.get(), path);
    QImage image(int(info.canvas_width), int(info.canvas_height), QImage::Format_ARGB32);
    if (image.isNull())
        fail(path, "there is not enough memory to show it");
    const std::size_t row = std::size_t(info.canvas_width) * 4;
    for (int y = 0; y < image.height(); ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const std::uint8_t* in = pixels + row * std::size_t(y);
        // BGRA bytes to 0xAARRGGBB words, whatever the machine's byte order.
        for (int x = 0; x < image.width(); ++x, in += 4)
            out[x] = std::uint32_t(in[3]) << 24 | std::uint32_t(in[2]) << 16 |
                     std::uint32_t(in[1]) << 8 | in[0];
    }
    return image;
}

} // namespace embedora
