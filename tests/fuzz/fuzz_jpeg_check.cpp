// The JPEG structure check against the decoder, on any bytes: every file the check accepts
// decodes, at an eighth of its size and (when small enough to be quick) at full size, to the
// size the check read, and is complete; the loader, which hands whatever the check doubts to the
// decoder, accepts and refuses exactly what the decoder does, with the same size.
#include "fuzz_check.h"
#include "fuzz_setup.h"

#include "codecs/error.h"
#include "core/picture/internal/jpeg_check.h"
#include "core/picture/internal/picture_checks.h"
#include "core/picture/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace embedora;

namespace {

constexpr std::int64_t kFullScalePixels = std::int64_t(1) << 22;
// Past this a few bytes claim a picture whose decode, even at an eighth, takes too long to fuzz.
constexpr std::int64_t kDecodedPixels = std::int64_t(1) << 24;

std::optional<PictureSize> Decode(std::string_view bytes, bool fully) {
    try {
        const PictureSize size =
            fully ? DecodePictureSizeFully(bytes, "f.jpg") : DecodePictureSize(bytes, "f.jpg");
        FUZZ_CHECK(size.width > 0 && size.height > 0);
        return size;
    } catch (const Error& error) {
        FUZZ_CHECK(error.what()[0] != '\0');
        return std::nullopt;
    }
}

// The toolkit's JPEG reader at full size, with the loader's completeness check after it.
bool DecodesAtFullSize(std::string_view bytes) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    QImage image;
    return reader.read(&image) && !image.isNull() && ImageDataComplete(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpLikeThePrograms(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const std::optional<JpegFrame> frame = ReadJpegFrame(bytes);
        frame && std::int64_t(frame->width) * frame->height > kDecodedPixels)
        return 0;
    const std::optional<JpegFrame> checked = CheckJpegStructure(bytes);
    const std::optional<PictureSize> full = Decode(bytes, true);
    const std::optional<PictureSize> quick = Decode(bytes, false);
    FUZZ_CHECK(quick.has_value() == full.has_value());
    if (quick)
        FUZZ_CHECK(*quick == *full);
    if (!checked)
        return 0;
    const PictureSize claimed{int(checked->width), int(checked->height)};
    FUZZ_CHECK(full.has_value());
    FUZZ_CHECK(*full == claimed);
    if (std::int64_t(claimed.width) * claimed.height <= kFullScalePixels)
        FUZZ_CHECK(DecodesAtFullSize(bytes));
    return 0;
}
