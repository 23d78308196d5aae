// The picture loader and PNG flattening on any bytes under any picture extension: an Error with
// a message, or a size both decoders agree on and a flattened PNG of that size. A header that
// claims a huge picture fails with a message instead of taking the memory.
#include "fuzz_check.h"
#include "fuzz_setup.h"

#include "codecs/error.h"
#include "core/picture/color.h"
#include "core/picture/internal/png.h"
#include "core/picture/picture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace embedora;

namespace {

constexpr std::int64_t kFlattenPixels = std::int64_t(1) << 20;

constexpr std::array<const char*, 8> kNames = {"f.png", "f.jpg", "f.gif",  "f.bmp",
                                               "f.ico", "f.tif", "f.JPEG", "f.tiff"};

std::optional<PictureSize> Decode(std::string_view bytes, const std::string& name, bool fully,
                                  std::string* message = nullptr) {
    try {
        const PictureSize size =
            fully ? DecodePictureSizeFully(bytes, name) : DecodePictureSize(bytes, name);
        FUZZ_CHECK(size.width > 0 && size.height > 0);
        return size;
    } catch (const Error& error) {
        FUZZ_CHECK(error.what()[0] != '\0');
        if (message)
            *message = error.what();
        return std::nullopt;
    }
}

// libpng, through its own API, refuses the file (or it claims too many pixels to read here).
bool LibpngRefuses(std::string_view bytes) {
    bool tooMany = false;
    const std::optional<std::string> failure =
        PngReadFailure(bytes, [&tooMany](std::uint32_t width, std::uint32_t height, int) {
            tooMany = std::int64_t(width) * height > kFlattenPixels;
            return !tooMany;
        });
    return failure.has_value() || tooMany;
}

void Be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Chunk(std::string& png, std::string_view type, std::string_view body) {
    Be32(png, static_cast<std::uint32_t>(body.size()));
    const std::string typed = std::string(type) + std::string(body);
    png += typed;
    Be32(png, Crc32(typed));
}

// A well-formed PNG whose header says 60000 x 60000, its data a tiny zlib stream.
std::string HugePng() {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    Be32(ihdr, 60000);
    Be32(ihdr, 60000);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    Chunk(png, "IEND", "");
    return png;
}

// A 24-bit BMP header for 60000 x 60000 with no pixels behind it.
std::string HugeBmp() {
    std::string bmp("BM", 2);
    const auto le32 = [&bmp](std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            bmp += static_cast<char>((v >> shift) & 0xFF);
    };
    le32(54 + 60000u * 180000u);
    le32(0);
    le32(54);
    le32(40);
    le32(60000);
    le32(60000);
    bmp += std::string("\x01\x00\x18\x00", 4);
    for (int i = 0; i < 6; ++i)
        le32(0);
    return bmp;
}

void ExpectFailure(const std::string& bytes, const std::string& name) {
    FUZZ_CHECK(!Decode(bytes, name, false));
    FUZZ_CHECK(!Decode(bytes, name, true));
    try {
        (void)FlattenPngBytes(bytes, name, RgbColor{});
        ::embedora::fuzz::Fail("a 60000 x 60000 picture was flattened", __FILE__, __LINE__);
    } catch (const Error& error) {
        FUZZ_CHECK(error.what()[0] != '\0');
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpLikeThePrograms(false);
    ExpectFailure(HugePng(), "huge.png");
    ExpectFailure(HugeBmp(), "huge.bmp");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the extension, the rest is the file.
    const std::string name = kNames[data[0] % kNames.size()];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string quickMessage;
    std::string fullMessage;
    const std::optional<PictureSize> quick = Decode(bytes, name, false, &quickMessage);
    const std::optional<PictureSize> full = Decode(bytes, name, true, &fullMessage);
    FUZZ_CHECK(quick.has_value() == full.has_value());
    if (quick)
        FUZZ_CHECK(*quick == *full);
    if (name == "f.png") {
        FUZZ_CHECK(quickMessage == fullMessage);
        // Large PNG data is checked in pieces with zlib instead: whatever that accepts, the full
        // decoder must accept too. Whatever fault our check words, libpng refuses the file for.
        std::string fault;
        const std::optional<PngLayout> layout = ReadPngLayout(bytes, &fault);
        if (layout && InflatePngDataInPieces(bytes, *layout, &fault)) {
            FUZZ_CHECK(full.has_value());
            FUZZ_CHECK(full->width == int(layout->width) && full->height == int(layout->height));
        }
        if (!fault.empty()) {
            FUZZ_CHECK(!full.has_value());
            FUZZ_CHECK(LibpngRefuses(bytes));
        }
    }

    // A few bytes can describe a picture of millions of pixels (a GIF's screen size, say): real
    // work, but too slow under the sanitizers to flatten on every such input.
    if (quick && std::int64_t(quick->width) * quick->height > kFlattenPixels)
        return 0;
    try {
        PictureSize flattenedSize;
        const std::string png = FlattenPngBytes(bytes, name, RgbColor{}, &flattenedSize);
        FUZZ_CHECK(quick.has_value());
        FUZZ_CHECK(flattenedSize == *quick);
        const std::optional<PictureSize> again = Decode(png, "flat.png", true);
        FUZZ_CHECK(again && *again == *quick);
    } catch (const Error& error) {
        FUZZ_CHECK(error.what()[0] != '\0');
        FUZZ_CHECK(!quick.has_value());
    }
    return 0;
}
