// Differential: any PNG, JPEG or SVG the picture checker accepts is optimised, and whatever the
// optimiser gives back must be smaller and decode (with Qt's own readers and renderer) to exactly
// the pixels of the original; a JPEG keeps its ICC profile and orientation, and an SVG the
// engine would embed minified renders as the original did.
#include "fuzz_check.h"
#include "fuzz_setup.h"

#include "codecs/error.h"
#include "core/picture/internal/optimize.h"
#include "core/picture/picture.h"
#include "core/picture/svg.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

using namespace embedora;

namespace {

// Pictures larger than this take the fuzzer's time without finding more.
constexpr qsizetype kMaxPixels = qsizetype(1) << 20;

QImage Decoded(std::string_view bytes, const char* format) {
    QImage image;
    image.loadFromData(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())), format);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGBA64);
}

void SamePixels(const QImage& before, const QImage& after) {
    FUZZ_CHECK(!after.isNull());
    FUZZ_CHECK(after.size() == before.size());
    for (int y = 0; y < before.height(); ++y)
        FUZZ_CHECK(std::memcmp(before.constScanLine(y), after.constScanLine(y),
                               std::size_t(before.width()) * 8) == 0);
}

bool Accepted(std::string_view bytes, const std::string& name) {
    try {
        const PictureSize size = DecodePictureSize(bytes, name);
        return qsizetype(size.width) * size.height <= kMaxPixels;
    } catch (const Error&) {
        return false;
    }
}

void Png(std::string_view bytes) {
    if (!Accepted(bytes, "f.png"))
        return;
    const std::optional<std::string> smaller = OptimizePng(bytes);
    if (!smaller)
        return;
    FUZZ_CHECK(smaller->size() < bytes.size());
    FUZZ_CHECK(Accepted(*smaller, "f.png"));
    const QImage before = Decoded(bytes, "PNG");
    if (!before.isNull())
        SamePixels(before, Decoded(*smaller, "PNG"));
}

void Jpeg(std::string_view bytes) {
    if (!Accepted(bytes, "f.jpg"))
        return;
    const std::optional<std::string> smaller = OptimizeJpeg(bytes);
    if (!smaller)
        return;
    FUZZ_CHECK(smaller->size() < bytes.size());
    FUZZ_CHECK(Accepted(*smaller, "f.jpg"));
    const QImage before = Decoded(bytes, "JPEG");
    if (!before.isNull())
        SamePixels(before, Decoded(*smaller, "JPEG"));
    const JpegMetadata was = ReadJpegMetadata(bytes);
    const JpegMetadata is = ReadJpegMetadata(*smaller);
    FUZZ_CHECK(is.icc == was.icc);
    FUZZ_CHECK(is.orientation == was.orientation);
}

void Svg(std::string_view bytes) {
    QImage before;
    PictureSize size;
    try {
        size = CheckSvg(bytes, "f.svg").size;
        if (qsizetype(size.width) * size.height > kMaxPixels)
            return;
        before = RenderSvg(bytes, "f.svg");
    } catch (const Error&) {
        return;
    }
    const std::optional<std::string> smaller = MinifySvg(bytes);
    if (!smaller)
        return;
    FUZZ_CHECK(smaller->size() < bytes.size());
    // The engine embeds the original when the minified document fails the check or shows at
    // another size; what it does embed must look the same.
    QImage after;
    try {
        if (CheckSvg(*smaller, "f.svg").size != size)
            return;
        after = RenderSvg(*smaller, "f.svg");
    } catch (const Error&) {
        return;
    }
    FUZZ_CHECK(after == before);
}

} // namespace

// Fontconfig, which Qt SVG's text brings in, keeps its caches to the end of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpLikeThePrograms(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.starts_with("\x89PNG"))
        Png(bytes);
    else if (bytes.starts_with("\xFF\xD8"))
        Jpeg(bytes);
    else
        Svg(bytes);
    return 0;
}
