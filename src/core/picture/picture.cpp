// Decoding: the picture loader, its cheaper passes and the full decoder behind them.
#include "core/picture/picture.h"

#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/paths.h"
#include "core/picture/internal/avif.h"
#include "core/picture/internal/jpeg_check.h"
#include "core/picture/internal/picture_buffer.h"
#include "core/picture/internal/picture_checks.h"
#include "core/picture/internal/picture_scratch.h"
#include "core/picture/internal/png.h"
#include "core/picture/internal/webp.h"
#include "core/picture/picture_decode.h"
#include "core/picture/picture_format.h"
#include "core/picture/svg.h"

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>

namespace embedora {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    FailPictureRead(path, reason);
}

// The Qt reader of a format; a machine without its plugin fails loudly rather than taking the
// picture some other way.
QByteArray qtReader(const PictureFormat& format, const std::string& path) {
    if (!HasPictureDecoder(format))
        fail(path, "this machine has no " + std::string(format.name) +
                       " decoder (Qt's image formats plugins are missing)");
    return QByteArray(format.qtFormat);
}

// The size of a picture in a format we decode ourselves, all its data decoded; nothing for
// formats left to Qt's readers.
std::optional<PictureSize> ownFormatSize(const PictureFormat& format, std::string_view bytes,
                                         const std::string& path) {
    switch (format.type) {
    case PictureType::Svg:
        return CheckSvg(bytes, path).size;
    case PictureType::WebP:
        return CheckWebp(bytes, path);
    case PictureType::Avif:
        return CheckAvif(bytes, path);
    default:
        return std::nullopt;
    }
}

// Past our own limit, or past the toolkit's allocation limit where the program set a lower one
// (its readers would refuse the picture with a vaguer reason). 0 is no limit at all.
bool tooLarge(std::uint64_t bytes) {
    const int processLimitMiB = QImageReader::allocationLimit();
    const int limitMiB =
        processLimitMiB > 0 ? std::min(processLimitMiB, kDecodeLimitMiB) : kDecodeLimitMiB;
    return bytes > std::uint64_t(limitMiB) << 20;
}

// The toolkit decodes 16-bit PNG samples into 8 bytes a pixel, everything else into 4.
std::uint64_t decodedBytesPerPixel(std::string_view bytes, const QByteArray& format) {
    if (format == "png" && bytes.size() > 24 && static_cast<unsigned char>(bytes[24]) == 16)
        return 8;
    return 4;
}

// Larger PNG data is inflated in pieces instead of whole into scratch memory.
constexpr std::size_t kLargestInflatedAtOnce = std::size_t(64) << 20;

[[noreturn]] void failTooLarge(const std::string& path, const QSize& claimed) {
    fail(path, "its size of " + std::to_string(claimed.width()) + " x " +
                   std::to_string(claimed.height()) + " pixels is too large");
}

// Running out of memory is no fault of the file, and the user needs to know which file it was.
template <class Decode>
auto memoryTold(const std::string& path, Decode decode) -> decltype(decode()) {
    try {
        return decode();
    } catch (const std::bad_alloc&) {
        fail(path, OutOfMemoryReason());
    }
}

// What our own PNG check finds wrong with a file before the toolkit decodes it, with zlib (the
// decoder's inflater): a fault to tell, or none, and whether the file is sound throughout.
struct PngVerdict {
    std::string fault;
    bool sound = false;
};

PngVerdict checkPngForDecoding(std::string_view bytes) {
    PngVerdict verdict;
    const std::optional<PngLayout> layout = ReadPngLayout(bytes, &verdict.fault);
    if (layout &&
        !ExceedsDecodeLimit(layout->width, layout->height, layout->bitDepth == 16 ? 8 : 4))
        verdict.sound = InflatePngDataInPieces(bytes, *layout, &verdict.fault);
    return verdict;
}

QImage decodeImage(std::string_view bytes, const std::string& path) {
    const PictureFormat& picture = *ResolvePictureFormat(bytes, path).format;
    switch (picture.type) {
    case PictureType::Svg:
        return RenderSvg(bytes, path);
    case PictureType::WebP:
        return DecodeWebp(bytes, path);
    case PictureType::Avif:
        return DecodeAvif(bytes, path);
    default:
        break;
    }
    if (picture.type == PictureType::Png) {
        // The toolkit's reader leaves libpng's error hook to print to standard error, so it only
        // gets PNGs our check finds sound or libpng, through its own API, reads whole. Our check
        // words the faults it finds; libpng words the rest.
        const PngVerdict verdict = checkPngForDecoding(bytes);
        if (!verdict.fault.empty())
            fail(path, verdict.fault);
        if (!verdict.sound) {
            const std::optional<std::string> failure =
                PngReadFailure(bytes, [](std::uint32_t width, std::uint32_t height, int depth) {
                    return !ExceedsDecodeLimit(width, height, depth == 16 ? 8 : 4);
                });
            if (failure)
                fail(path, *failure);
        }
    }
    const QByteArray format = qtReader(picture, path);
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    PictureBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // A header may claim any size; refuse before the decoder tries to allocate it.
    const QSize claimed = reader.size();
    if (claimed.isValid() &&
        tooLarge(std::uint64_t(claimed.width()) * std::uint64_t(claimed.height()) *
                 decodedBytesPerPixel(bytes, format)))
        failTooLarge(path, claimed);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        fail(path, reader.errorString().toStdString());
    if (!ImageDataComplete(bytes))
        fail(path, "the image data is incomplete");
    return image;
}

// A JPEG decoded at an eighth of its size: every coefficient is still entropy-decoded and every
// marker read, only the inverse transforms shrink, so it fails exactly where a decode at full
// size does. The size guard counts what this decode takes (a 48-megapixel photo needs well under
// 10 MB here), not the full picture.
PictureSize decodeScaledJpeg(std::string_view bytes, const std::string& path) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    PictureBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize claimed = reader.size();
    if (claimed.isValid()) {
        const std::optional<JpegFrame> frame = ReadJpegFrame(bytes);
        // Without a frame to read, as much as the worst frame could take: four components,
        // every coefficient kept.
        const std::uint64_t pixels =
            std::uint64_t(claimed.width()) * std::uint64_t(claimed.height());
        if (tooLarge(frame ? JpegScaledDecodeBytes(*frame) : pixels * 8 + pixels / 16))
            failTooLarge(path, claimed);
        // Sides rounded down: at least eight times smaller, the decoder picks its 1/8 scale;
        // the picture it gives is scaled the small rest of the way.
        reader.setScaledSize(
            QSize(std::max(claimed.width() / 8, 1), std::max(claimed.height() / 8, 1)));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        fail(path, reader.errorString().toStdString());
    if (!ImageDataComplete(bytes))
        fail(path, "the image data is incomplete");
    return claimed.isValid() ? PictureSize{claimed.width(), claimed.height()}
                             : PictureSize{image.width(), image.height()};
}

// A PNG checked without the toolkit: its chunks walked strictly, its zlib stream inflated to
// the last byte. Nothing when any of that fails or the file is of a kind the walk leaves to the
// full decoder; fault then says why when it is a fault the decoder refuses the file for too.
std::optional<PictureSize> checkedPngSize(std::string_view bytes, PictureScratch& scratch,
                                          std::string& fault) {
    const std::optional<PngLayout> layout = ReadPngLayout(bytes, &fault);
    if (!layout ||
        tooLarge(std::uint64_t(layout->width) * layout->height * (layout->bitDepth == 16 ? 8 : 4)))
        return std::nullopt;
    if (PngWorkBytes(*layout) > kLargestInflatedAtOnce) {
        if (!InflatePngDataInPieces(bytes, *layout, &fault))
            return std::nullopt;
        return PictureSize{int(layout->width), int(layout->height)};
    }
    const ScratchLease lease(scratch, PngWorkBytes(*layout));
    if (!InflatePngData(bytes, *layout, lease.data(), lease.decompressor(), &fault))
        return std::nullopt;
    return PictureSize{int(layout->width), int(layout->height)};
}

PictureSize decodePictureSizeFully(std::string_view bytes, const std::string& path) {
    const PictureFormat& format = *ResolvePictureFormat(bytes, path).format;
    if (format.type == PictureType::Jpeg)
        return decodeScaledJpeg(bytes, path);
    if (const std::optional<PictureSize> size = ownFormatSize(format, bytes, path))
        return *size;
    const QImage image = decodeImage(bytes, path);
    return {image.width(), image.height()};
}

PictureSize decodePictureSize(std::string_view bytes, const std::string& path,
                              PictureScratch* scratch) {
    // By the content where it plainly is another format than the name says.
    const PictureType type = ResolvePictureFormat(bytes, path).format->type;
    if (type == PictureType::Png) {
        std::optional<PictureScratch> own;
        if (!scratch)
            scratch = &own.emplace();
        std::string fault;
        if (const std::optional<PictureSize> size = checkedPngSize(bytes, *scratch, fault))
            return *size;
        if (!fault.empty())
            fail(path, fault);
    } else if (type == PictureType::Jpeg) {
        // Sound structure is all the decoder could fail on; the guard must let it decode too.
        if (const std::optional<JpegFrame> frame = CheckJpegStructure(bytes);
            frame && !tooLarge(JpegScaledDecodeBytes(*frame)))
            return PictureSize{int(frame->width), int(frame->height)};
    }
    return decodePictureSizeFully(bytes, path);
}

} // namespace

QImage DecodeImage(std::string_view bytes, const std::string& path) {
    return memoryTold(path, [&] { return decodeImage(bytes, path); });
}

bool CanDecodeExtension(std::string_view extension) {
    return PictureFormatForExtension(extension) != nullptr;
}

PictureSize DecodePictureSize(std::string_view bytes, const std::string& path,
                              PictureScratch* scratch) {
    return memoryTold(path, [&] { return decodePictureSize(bytes, path, scratch); });
}

PictureSize DecodePictureSizeFully(std::string_view bytes, const std::string& path) {
    return memoryTold(path, [&] { return decodePictureSizeFully(bytes, path); });
}

PictureSize LoadPictureSize(const std::string& path) {
    if (!CanDecodeExtension(ExtensionOf(path)))
        throw Error("Unknown picture extension");
    return DecodePictureSize(ReadWholeFile(path), path);
}

} // namespace embedora
