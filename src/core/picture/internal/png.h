#pragma once

// PNG files read and written without the toolkit, on libdeflate: a strict check for the common
// kind of PNG, and a writer for 8-bit RGB pictures.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct libdeflate_decompressor;

namespace embedora {

// The PNG format's own small facts, shared by the reader, the checks and the optimiser.
inline void PutBe32(std::string& out, std::uint32_t value) {
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

[[nodiscard]] inline bool IsPngChunkType(const unsigned char* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// What a filtered row costs when the writers choose its filter: the sum of the residuals'
// magnitudes, each byte read as a signed difference.
[[nodiscard]] inline std::uint32_t PngResidualCost(const unsigned char* row, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned byte = row[i];
        sum += byte < 0x80 ? byte : 0x100 - byte;
    }
    return sum;
}

// Samples a pixel of the colour type holds; 0 for a type PNG does not have.
[[nodiscard]] inline int PngChannels(int colorType) {
    switch (colorType) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

[[nodiscard]] inline bool PngDepthAllowed(int colorType, int depth) {
    switch (colorType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// What a PNG's chunks say, once they passed the strict walk of ReadPngLayout.
struct PngLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t rowBytes = 0;     // one row's samples, without its filter type byte
    std::size_t inflatedSize = 0; // (filter byte + rowBytes) * height
    std::size_t idatBytes = 0;    // the zlib stream, all IDAT chunks together
    std::size_t firstIdat = 0;    // offset of the first IDAT chunk's length field
    bool singleIdat = false;      // the zlib stream lies in one piece inside the file
    int bitDepth = 8;
};

// The checks below refuse more than the full decoder does. Where what they found is a fault the
// decoder refuses the file for too, they word it for the user in fault (when given): "the file
// ends before the picture does", "the IDAT chunk's CRC is wrong", "the image data is damaged",
// "the image data is incomplete", "row 18 has an unknown filter type (5)". Otherwise fault stays
// empty and the full decoder judges.

// The chunks of a non-interlaced PNG, walked as strictly as the full decoder and more:
// signature, every CRC, IHDR first and sane, PLTE where a palette needs it, one unbroken run of
// IDAT chunks, only known critical chunks, and IEND. Nothing when any of it fails or the file is
// of another kind (interlaced, ...).
[[nodiscard]] std::optional<PngLayout> ReadPngLayout(std::string_view png,
                                                     std::string* fault = nullptr);

// The work memory InflatePngData needs for a layout: the inflated rows, and the joined zlib
// stream when it is spread over several chunks.
[[nodiscard]] std::size_t PngWorkBytes(const PngLayout& layout);

// Inflates the whole zlib stream of a PNG whose layout ReadPngLayout gave, into work (at least
// PngWorkBytes), and checks it: a valid stream with its Adler-32, ending exactly with the last
// row and the last IDAT byte, and a known filter type on every row. False when anything is off;
// only an unknown filter type is worded, the stream's faults are InflatePngDataInPieces's to tell.
// libdeflate takes a few deflate codes that zlib refuses and no encoder writes (length codes 286
// and 287, distance codes 30 and 31, more code lengths than there are codes); behind a matching
// Adler-32 only a stream made that way on purpose could pass here and fail the full decoder.
[[nodiscard]] bool InflatePngData(std::string_view png, const PngLayout& layout,
                                  unsigned char* work, libdeflate_decompressor* decompressor,
                                  std::string* fault = nullptr);

// The same check as InflatePngData with zlib, the decoder's own inflater, in pieces of about
// 1 MiB: for pictures too large to hold inflated. Its memory does not grow with the picture.
[[nodiscard]] bool InflatePngDataInPieces(std::string_view png, const PngLayout& layout,
                                          std::string* fault = nullptr);

// Reads a PNG through libpng itself, every row and the chunks after them, before anything else
// decodes it, for the files the checks above leave to the decoder: libpng's reason when it fails
// ("pHY[26]: invalid chunk type", "the file ends before the picture does"), nothing when it reads.
// readRows, given the header's width, height and bit depth, says whether to go on; a picture it
// refuses is left there. libpng's warnings go to the logging category "embedora.imageio.png".
[[nodiscard]] std::optional<std::string>
PngReadFailure(std::string_view png,
               const std::function<bool(std::uint32_t, std::uint32_t, int)>& readRows);

// Builds an 8-bit RGB PNG (colour type 2, no alpha) from rows handed over top to bottom. Each
// row gets the PNG filter whose residuals have the smallest sum of magnitudes, and the filtered
// rows are compressed as one zlib stream.
class RgbPngWriter {
public:
    RgbPngWriter(std::uint32_t width, std::uint32_t height);
    ~RgbPngWriter();
    RgbPngWriter(const RgbPngWriter&) = delete;
    RgbPngWriter& operator=(const RgbPngWriter&) = delete;

    // The next row, width * 3 bytes in R, G, B order.
    void addRow(const unsigned char* rgb);
    // The PNG file: signature, IHDR, IDAT chunks, IEND. All rows must have been added.
    [[nodiscard]] std::string finish(int compressionLevel);

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::size_t m_stride;
    std::uint32_t m_rows = 0;
    std::unique_ptr<unsigned char[]> m_filtered;   // (1 + stride) * height
    std::unique_ptr<unsigned char[]> m_previous;   // the last row as given, for the predictors
    std::unique_ptr<unsigned char[]> m_candidates; // one residual row per filter type
};

} // namespace embedora
