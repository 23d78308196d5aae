// WebP pictures, decoded by libwebp itself rather than an image plugin that may be missing.
#include "core/picture/internal/webp.h"

#include "codecs/error.h"
#include "core/picture/picture_format.h"

#include <QImage>

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace embedora {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    FailPictureRead(path, reason);
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
using Demux = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

struct Canvas {
    Demux demux;
    int width = 0;
    int height = 0;
    int frames = 0;
};

// Still pictures are one frame to the demuxer, so one path reads both kinds. Nothing is decoded
// yet: what the frames will cost is known from the container alone.
Canvas open(std::string_view bytes, const std::string& path) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
        fail(path, "it is no valid WebP picture");
    const WebPData webp{data, bytes.size()};
    Canvas canvas;
    canvas.demux.reset(WebPDemux(&webp));
    if (!canvas.demux)
        fail(path, "the image data is incomplete or damaged");
    canvas.width = int(WebPDemuxGetI(canvas.demux.get(), WEBP_FF_CANVAS_WIDTH));
    canvas.height = int(WebPDemuxGetI(canvas.demux.get(), WEBP_FF_CANVAS_HEIGHT));
    canvas.frames = int(WebPDemuxGetI(canvas.demux.get(), WEBP_FF_FRAME_COUNT));
    if (canvas.width <= 0 || canvas.height <= 0 || canvas.frames <= 0)
        fail(path, "it is no valid WebP picture");
    return canvas;
}

void failTooLarge(const std::string& path, int width, int height) {
    fail(path, "its size of " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels is too large");
}

struct FrameDeleter {
    void operator()(WebPIterator* frame) const {
        WebPDemuxReleaseIterator(frame);
        delete frame;
    }
};
using Frame = std::unique_ptr<WebPIterator, FrameDeleter>;

Frame frame(const Canvas& canvas, int number, const std::string& path) {
    Frame frame(new WebPIterator{});
    if (!WebPDemuxGetFrame(canvas.demux.get(), number, frame.get()))
        fail(path, "the image data is incomplete or damaged");
    return frame;
}

// A lossless frame is decoded whole into the decoder's own pixels before it is written out.
bool lossless(const WebPIterator& frame) {
    WebPBitstreamFeatures features;
    return WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) == VP8_STATUS_OK &&
           features.format == 2;
}

void decode(const WebPIterator& frame, WebPDecoderConfig& config, const std::string& path) {
    const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status == VP8_STATUS_OUT_OF_MEMORY)
        fail(path, OutOfMemoryReason());
    if (status != VP8_STATUS_OK)
        fail(path, "the image data is incomplete or damaged");
}

} // namespace

PictureSize CheckWebp(std::string_view bytes, const std::string& path) {
    const Canvas canvas = open(bytes, path);
    // The same limit as for showing it, so that whatever is checked can be shown.
    if (ExceedsDecodeLimit(canvas.width, canvas.height))
        failTooLarge(path, canvas.width, canvas.height);
    if (const std::string bomb = FrameBudgetExceeded(canvas.frames, canvas.width, canvas.height);
        !bomb.empty())
        fail(path, bomb);
    // Each frame on its own, written out at an eighth of its size: every bit of its data is
    // still decoded, but only a lossless frame's own pixels are held (four bytes each, within
    // the limit above), never a canvas.
    for (int number = 1; number <= canvas.frames; ++number) {
        const Frame current = frame(canvas, number, path);
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config))
            fail(path, "the WebP decoder can't start");
        config.options.use_scaling = 1;
        config.options.scaled_width = std::max(current->width / 8, 1);
        config.options.scaled_height = std::max(current->height / 8, 1);
        config.output.colorspace = MODE_BGRA;
        decode(*current, config, path);
    }
    return {canvas.width, canvas.height};
}

QImage DecodeWebp(std::string_view bytes, const std::string& path) {
    const Canvas canvas = open(bytes, path);
    // The first frame as it is shown before any other: on a transparent canvas.
    const Frame first = frame(canvas, 1, path);
    const int held = 4 + (lossless(*first) ? 4 : 0);
    if (ExceedsDecodeLimit(canvas.width, canvas.height, held))
        failTooLarge(path, canvas.width, canvas.height);
    QImage image(canvas.width, canvas.height, QImage::Format_ARGB32);
    if (image.isNull())
        fail(path, "there is not enough memory to show it");
    image.fill(Qt::transparent);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        fail(path, "the WebP decoder can't start");
    // Straight into the image: 0xAARRGGBB words in the machine's byte order.
    config.output.colorspace = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? MODE_BGRA : MODE_ARGB;
    config.output.is_external_memory = 1;
    const std::size_t row = std::size_t(image.bytesPerLine());
    config.output.u.RGBA.rgba =
        image.bits() + row * std::size_t(first->y_offset) + std::size_t(first->x_offset) * 4;
    config.output.u.RGBA.stride = int(row);
    config.output.u.RGBA.size =
        row * std::size_t(first->height - 1) + std::size_t(first->width) * 4;
    decode(*first, config, path);
    return image;
}

} // namespace embedora
