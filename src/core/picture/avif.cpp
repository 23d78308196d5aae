// AVIF pictures, decoded by libavif (dav1d or libaom underneath).
#include "core/picture/internal/avif.h"

#include "codecs/error.h"
#include "core/picture/picture_format.h"

#include <QImage>

#include <avif/avif.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace embedora {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    FailPictureRead(path, reason);
}

struct DecoderDeleter {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
using Decoder = std::unique_ptr<avifDecoder, DecoderDeleter>;

std::string reason(avifResult result) {
    switch (result) {
    case AVIF_RESULT_TRUNCATED_DATA:
        return "the image data is incomplete";
    case AVIF_RESULT_BMFF_PARSE_FAILED: // also what a file cut inside its boxes gives
        return "the image data is incomplete or damaged";
    case AVIF_RESULT_NO_CODEC_AVAILABLE:
        return "no AV1 decoder is installed";
    case AVIF_RESULT_OUT_OF_MEMORY:
        return OutOfMemoryReason();
    default:
        return std::string("the image data is damaged (") + avifResultToString(result) + ")";
    }
}

// Parsed, its first frame's size checked against the memory a decoder may take.
Decoder open(std::string_view bytes, const std::string& path) {
    Decoder decoder(avifDecoderCreate());
    if (!decoder)
        throw std::bad_alloc();
    decoder->maxThreads = 1;
    // Browsers show files that break the letter of the format in harmless ways; so do we.
    decoder->strictFlags = AVIF_STRICT_DISABLED;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    // A size box may lie about the frame behind it (libavif gives the frame cut to the box): the
    // AV1 decoder refuses any frame larger than a picture may be, whatever the box says.
    decoder->imageSizeLimit = std::uint32_t(kDecodeLimitMiB) << 20 >> 2; // 4 bytes a pixel
    avifResult result = avifDecoderSetIOMemory(
        decoder.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (result == AVIF_RESULT_OK)
        result = avifDecoderParse(decoder.get());
    if (result != AVIF_RESULT_OK)
        fail(path, reason(result));
    const avifImage* image = decoder->image;
    if (image->width == 0 || image->height == 0 || image->width > INT_MAX ||
        image->height > INT_MAX || ExceedsDecodeLimit(image->width, image->height))
        fail(path, "its size of " + std::to_string(image->width) + " x " +
                       std::to_string(image->height) + " pixels is too large");
    return decoder;
}

void nextImage(avifDecoder* decoder, const std::string& path) {
    const avifResult result = avifDecoderNextImage(decoder);
    if (result != AVIF_RESULT_OK)
        fail(path, reason(result));
}

} // namespace

PictureSize CheckAvif(std::string_view bytes, const std::string& path) {
    const Decoder decoder = open(bytes, path);
    const PictureSize size{int(decoder->image->width), int(decoder->image->height)};
    // The sample table says how many frames there are, a few bytes each: the budget is asked
    // before the first is decoded.
    if (const std::string bomb = FrameBudgetExceeded(decoder->imageCount, size.width, size.height);
        !bomb.empty())
        fail(path, bomb);
    for (int i = 0; i < decoder->imageCount; ++i)
        nextImage(decoder.get(), path);
    return size;
}

QImage DecodeAvif(std::string_view bytes, const std::string& path) {
    const Decoder decoder = open(bytes, path);
    nextImage(decoder.get(), path);
    QImage image(int(decoder->image->width), int(decoder->image->height), QImage::Format_ARGB32);
    if (image.isNull())
        fail(path, "there is not enough memory to show it");
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, decoder->image);
    rgb.depth = 8;
    // 0xAARRGGBB words on little-endian machines, like Format_ARGB32.
    rgb.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_ARGB;
    rgb.pixels = image.bits();
    rgb.rowBytes = std::uint32_t(image.bytesPerLine());
    const avifResult result = avifImageYUVToRGB(decoder->image, &rgb);
    if (result != AVIF_RESULT_OK)
        fail(path, reason(result));
    return image;
}

} // namespace embedora
