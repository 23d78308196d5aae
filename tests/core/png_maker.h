/*
 * Builds whole PNG files in memory from a Shape and a callback that supplies the samples. make()
 * collects the filtered rows of each pass in one buffer, deflates them with zlib and wraps the
 * result in chunks. The legality of the shape isn't checked, so the caller must pair colour type,
 * depth and palette sensibly. chunkTypes() goes the other way and walks a finished file's chunks.
 */
#pragma once

// PNG files of every colour type, bit depth and interlacing, written sample by sample for tests
// and fuzz seeds (Qt's writer makes only a few kinds). Rows get the five filter types in turn.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pngmaker {

struct Shape {
    Shape(std::uint32_t w, std::uint32_t h, int type, int bits, bool interlace = false,
          std::string plte = {}, std::string transparency = {})
        : width(w), height(h), colorType(type), depth(bits), interlaced(interlace),
          palette(std::move(plte)), trns(std::move(transparency)) {}

    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int colorType = 6;
    int depth = 8;
    bool interlaced = false;
    std::string palette; // PLTE data, colour type 3
    std::string trns;    // tRNS data, when not empty
    // Ancillary chunks before the image data: type, data.
    std::vector<std::pair<std::string, std::string>> chunks;
};

// Sample c of pixel (x, y), within the depth.
using SampleFn = std::function<unsigned(std::uint32_t x, std::uint32_t y, int c)>;

// Each cast to char keeps the low eight bits, so 0x01020304 is appended as 01 02 03 04, the byte
// order PNG uses.
inline void putBe32(std::string& out, std::uint32_t v) {
    out += char(v >> 24);
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
}

// The length counts the data alone, while the CRC covers type and data; joining both first lets
// one crc32() call do.
inline void putChunk(std::string& png, const std::string& type, const std::string& data) {
    putBe32(png, std::uint32_t(data.size()));
    const std::string body = type + data;
    png += body;
    putBe32(png, std::uint32_t(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// Grey (0) and palette (3) pixels both hold one sample, so they share the fallback.
inline int channels(int colorType) {
    return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
}

// Ties go to a, then b, then c, and a decoder must choose alike. With a=8, b=11, c=10: p=9 and the
// distances are 1, 2 and 1, so a wins over c.
inline int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// One pass (or the whole image) of w x h pixels taken at (x0 + i * dx, y0 + j * dy), filtered.
inline void appendPass(std::string& raw, const Shape& shape, const SampleFn& sample,
                       std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t y0,
                       std::uint32_t dx, std::uint32_t dy) {
    // An empty pass leaves no bytes, not even filter types: an image one pixel wide has no pixels
    // in the pass that starts at column 4.
    if (w == 0 || h == 0)
        return;
    const std::size_t ch = std::size_t(channels(shape.colorType));
    // Rows end on a whole byte: three 4-bit samples are 12 bits, and (12 + 7) / 8 gives 2 bytes.
    const std::size_t rowBytes = (std::size_t(w) * ch * std::size_t(shape.depth) + 7) / 8;
    // The filters look back one whole pixel, but at least one byte: 1-bit grey gives 1 / 8 = 0,
    // raised to 1.
    const std::size_t bpp = std::max<std::size_t>(1, ch * std::size_t(shape.depth) / 8);
    // The row above the first counts as zeros, anew in each pass.
    std::vector<unsigned char> prev(rowBytes, 0);
    std::vector<unsigned char> row(rowBytes);
    for (std::uint32_t j = 0; j < h; ++j) {
        // Samples under 16 bits are ORed in, so bits left from the last row would spoil them.
        std::fill(row.begin(), row.end(), 0);
        std::size_t bit = 0;
        for (std::uint32_t i = 0; i < w; ++i)
            for (std::size_t c = 0; c < ch; ++c) {
                const unsigned v = sample(x0 + i * dx, y0 + j * dy, int(c));
                if (shape.depth == 16) {
                    row[bit / 8] = static_cast<unsigned char>(v >> 8);
                    row[bit / 8 + 1] = static_cast<unsigned char>(v);
                } else {
                    // Packs from the high bits down: at depth 2 and bit 2 the shift is 8 - 2 - 2 =
                    // 4. A value beyond the depth would spill into its neighbours.
                    row[bit / 8] = static_cast<unsigned char>(
                        row[bit / 8] | (v << (8 - unsigned(shape.depth) - bit % 8)));
                }
                bit += std::size_t(shape.depth);
            }
        const int type = int(j % 5);
        raw += char(type);
        for (std::size_t k = 0; k < rowBytes; ++k) {
            // Predictions use unfiltered bytes, which are what a decoder has rebuilt by then.
            const int a = k >= bpp ? row[k - bpp] : 0;
            const int b = prev[k];
            const int c = k >= bpp ? prev[k - bpp] : 0;
            const int predicted = type == 1   ? a
                                  : type == 2 ? b
                                  : type == 3 ? (a + b) / 2
                                  : type == 4 ? paeth(a, b, c)
                                              : 0;
            // The difference wraps modulo 256: 5 - 10 is stored as 251.
            raw += char(static_cast<unsigned char>(row[k] - predicted));
        }
        prev = row;
    }
}

inline std::string make(const Shape& shape, const SampleFn& sample) {
    std::string raw;
    if (shape.interlaced) {
        // Start column, start row, column step and row step of the seven Adam7 passes.
        constexpr std::array<std::array<std::uint32_t, 4>, 7> passes = {{{0, 0, 8, 8},
                                                                         {4, 0, 8, 8},
                                                                         {0, 4, 4, 8},
                                                                         {2, 0, 4, 4},
                                                                         {0, 2, 2, 4},
                                                                         {1, 0, 2, 2},
                                                                         {0, 1, 1, 2}}};
        for (const auto& p : passes) {
            // Rounds up, after a test that keeps the unsigned subtraction from wrapping: width 5
            // from column 4 in steps of 8 gives (5 - 4 + 7) / 8 = 1.
            const std::uint32_t w = shape.width > p[0] ? (shape.width - p[0] + p[2] - 1) / p[2] : 0;
            const std::uint32_t h =
                shape.height > p[1] ? (shape.height - p[1] + p[3] - 1) / p[3] : 0;
            appendPass(raw, shape, sample, w, h, p[0], p[1], p[2], p[3]);
        }
    } else {
        appendPass(raw, shape, sample, shape.width, shape.height, 0, 0, 1, 1);
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::string zlib(size, '\0');
    compress2(reinterpret_cast<Bytef*>(zlib.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6);
    zlib.resize(size);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putBe32(header, shape.width);
    putBe32(header, shape.height);
    header += char(shape.depth);
    header += char(shape.colorType);
    // Compression and filter method, both 0; without the length the string would end at the first
    // zero.
    header += std::string("\0\0", 2);
    header += char(shape.interlaced ? 1 : 0);
    putChunk(png, "IHDR", header);
    // These come before PLTE too, in the order given.
    for (const auto& [type, data] : shape.chunks)
        putChunk(png, type, data);
    if (!shape.palette.empty())
        putChunk(png, "PLTE", shape.palette);
    if (!shape.trns.empty())
        putChunk(png, "tRNS", shape.trns);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", "");
    return png;
}

// The chunk types of a PNG, in order.
inline std::vector<std::string> chunkTypes(const std::string& png) {
    std::vector<std::string> types;
    // Starts after the 8-byte signature; 12 bytes are a chunk's length, type and CRC, the least a
    // chunk can take.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
        const std::uint32_t length = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                     (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
        types.push_back(png.substr(at + 4, 4));
        at += 12 + std::size_t(length);
    }
    return types;
}

} // namespace pngmaker
