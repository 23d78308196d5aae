// Decoding: the picture loader, its cheaper passes and the full decoder behind them.
#include "picture.h"

#include "error.h"
#include "fileio.h"
#include "image_messages.h"
#include "paths.h"
#include "picture_checks.h"
#include "picture_decode.h"
#include "picture_scratch.h"
#include "png.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace embedora {

namespace {

QByteArray formatForExtension(std::string_view extension) {
    if (extension.size() < 2)
        return {};
    QByteArray format = QByteArray(extension.data() + 1, qsizetype(extension.size() - 1)).toLower();
    if (format == "jpg" || format == "jpe" || format == "jfif")
        format = "jpeg";
    else if (format == "tif")
        format = "tiff";
    static const QList<QByteArray> supported = QImageReader::supportedImageFormats();
    if (!supported.contains(format))
        return {};
    return format;
}

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw Error("Unable to read picture \"" + path + "\": " + reason);
}

// What the decoder would refuse to allocate: four bytes a pixel against Qt's allocation limit.
bool tooLarge(std::int64_t width, std::int64_t height) {
    const int limitMiB = QImageReader::allocationLimit();
    return limitMiB > 0 && width * height * 4 > std::int64_t(limitMiB) << 20;
}

} // namespace

QImage DecodeImage(std::string_view bytes, const std::string& path) {
    RouteImageLibraryMessages();
    const ImageDecodingScope decoding;
    const QByteArray format = formatForExtension(ExtensionOf(path));
    if (format.isEmpty())
        throw Error("Unknown picture extension");
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // A header may claim any size; refuse before the decoder tries to allocate it.
    const QSize claimed = reader.size();
    if (claimed.isValid() && tooLarge(claimed.width(), claimed.height()))
        fail(path, "its size of " + std::to_string(claimed.width()) + " x " +
                       std::to_string(claimed.height()) + " pixels is too large");
    QImage image;
    if (!reader.read(&image) || image.isNull())
        fail(path, reader.errorString().toStdString());
    if (!ImageDataComplete(bytes))
        fail(path, "the image data is incomplete");
    return image;
}

namespace {

// A JPEG decoded at an eighth of its size: every coefficient is still entropy-decoded and every
// marker read, only the inverse transforms shrink. Nothing when that read fails; the full
// decoder then words the error.
std::optional<PictureSize> scaledJpegSize(std::string_view bytes, const std::string& path) {
    const ImageDecodingScope decoding;
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize claimed = reader.size();
    if (!claimed.isValid() || tooLarge(claimed.width(), claimed.height()))
        return std::nullopt;
    // Sides rounded down: at least eight times smaller, the decoder picks its 1/8 scale; the
    // picture it gives is scaled the small rest of the way.
    reader.setScaledSize(
        QSize(std::max(claimed.width() / 8, 1), std::max(claimed.height() / 8, 1)));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    if (!ImageDataComplete(bytes))
        fail(path, "the image data is incomplete");
    return PictureSize{claimed.width(), claimed.height()};
}

// A PNG checked without the toolkit: its chunks walked strictly, its zlib stream inflated to
// the last byte. Nothing when any of that fails or the file is of a kind the walk leaves to the
// full decoder.
std::optional<PictureSize> checkedPngSize(std::string_view bytes, PictureScratch& scratch) {
    const std::optional<PngLayout> layout = ReadPngLayout(bytes);
    if (!layout || tooLarge(layout->width, layout->height))
        return std::nullopt;
    const ScratchLease lease(scratch, PngWorkBytes(*layout));
    if (!InflatePngData(bytes, *layout, lease.data(), lease.decompressor()))
        return std::nullopt;
    return PictureSize{int(layout->width), int(layout->height)};
}

} // namespace

bool CanDecodeExtension(std::string_view extension) {
    return !formatForExtension(extension).isEmpty();
}

PictureSize DecodePictureSize(std::string_view bytes, const std::string& path,
                              PictureScratch* scratch) {
    const QByteArray format = formatForExtension(ExtensionOf(path));
    if (format == "png") {
        std::optional<PictureScratch> own;
        if (!scratch)
            scratch = &own.emplace();
        if (const std::optional<PictureSize> size = checkedPngSize(bytes, *scratch))
            return *size;
    } else if (format == "jpeg") {
        if (const std::optional<PictureSize> size = scaledJpegSize(bytes, path))
            return *size;
    }
    return DecodePictureSizeFully(bytes, path);
}

PictureSize DecodePictureSizeFully(std::string_view bytes, const std::string& path) {
    const QImage image = DecodeImage(bytes, path);
    return {image.width(), image.height()};
}

PictureSize LoadPictureSize(const std::string& path) {
    if (!CanDecodeExtension(ExtensionOf(path)))
        throw Error("Unknown picture extension");
    return DecodePictureSize(ReadWholeFile(path), path);
}

} // namespace embedora
