// PNG re-encoding: the samples decoded to RGBA, the smallest colour type and depth they fit,
// row filters and deflate by trial.
#include "core/picture/internal/bytes.h"
#include "core/picture/internal/optimize.h"
#include "core/picture/internal/png.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace embedora {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);

// Deflate levels: the trials are ranked at the quick one on a sample of the rows, the best of them
// done at the highest.
constexpr int kTrialLevel = 6;
constexpr int kFinalLevel = 12;
// Each finalist costs a full filtering and a deflate at kFinalLevel, by far the slowest step here.
constexpr std::size_t kFinalists = 1;
constexpr std::size_t kTrialSample = std::size_t(2) << 20; // bytes of filtered rows

// Chunks that change how the picture looks, kept byte for byte.
bool isKeptChunk(const unsigned char* type) {
    // Ancillary chunks outside this list are dropped by parsePng. Some of them, such as bKGD, sBIT
    // and hIST, are laid out for one colour type or palette, and rewriting may change both.
    return IsPngChunkType(type, "gAMA") || IsPngChunkType(type, "cHRM") ||
           IsPngChunkType(type, "sRGB") || IsPngChunkType(type, "iCCP") ||
           IsPngChunkType(type, "cICP") || IsPngChunkType(type, "pHYs");
}

// Chunks of an animation: re-encoding would keep only the default image.
bool isAnimationChunk(const unsigned char* type) {
    return IsPngChunkType(type, "acTL") || IsPngChunkType(type, "fcTL") ||
           IsPngChunkType(type, "fdAT");
}

// The pixels of one interlace pass: the first lies at (x0, y0), and the next ones follow dx
// columns and dy rows apart.
struct Adam7Pass {
    std::uint32_t x0, y0, dx, dy;
};
constexpr std::array<Adam7Pass, 7> kAdam7 = {{{0, 0, 8, 8},
                                              {4, 0, 8, 8},
                                              {0, 4, 4, 8},
                                              {2, 0, 4, 4},
                                              {0, 2, 2, 4},
                                              {1, 0, 2, 2},
                                              {0, 1, 1, 2}}};

// Counts the pixels a pass has along one side, rounding up. Side 10, start 4, step 8 gives (10 - 4
// + 7) / 8 = 1. The test keeps the unsigned subtraction from wrapping when the side ends before
// the pass starts.
std::uint32_t passSide(std::uint32_t side, std::uint32_t start, std::uint32_t step) {
    return side > start ? (side - start + step - 1) / step : 0;
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c. The
// estimate's distance from a is |b - c|, from b |a - c|, and from c the size of their sum. For a =
// 10, b = 20, c = 12 the distances are 8, 2 and 6, so b wins. Ties go to a, then b, as the PNG
// standard lays down; another order would break both reading and writing.
int paethPredictor(int a, int b, int c) {
    const int p = b - c;
    const int q = a - c;
    const int pa = p < 0 ? -p : p;
    const int pb = q < 0 ? -q : q;
    const int pc = (p + q) < 0 ? -(p + q) : p + q;
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Undoes the filter of one row in place; prev is the row above (zeros for the first).
bool unfilterRow(int type, unsigned char* row, const unsigned char* prev, std::size_t n,
                 std::size_t bpp) {
    switch (type) {
    case 0:
        return true;
    case 1:
        // The first pixel has no left neighbour, which counts as zero, so its bytes stay as they
        // are. The loop must run left to right, since each byte adds one that is already restored.
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = static_cast<unsigned char>(row[i] + prev[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            // The sum is taken in int before halving; in a byte it would lose its carry. 200 and
            // 100 give 300, halved 150.
            row[i] = static_cast<unsigned char>(row[i] + ((a + prev[i]) >> 1));
        }
        return true;
    case 4:
        for (std::size_t i = 0; i < n; ++i) {
            // Left of the first pixel both a and c are zero, so paethPredictor falls back on the
            // byte above.
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int c = i >= bpp ? prev[i - bpp] : 0;
            row[i] = static_cast<unsigned char>(row[i] + paethPredictor(a, prev[i], c));
        }
        return true;
    default:
        return false;
    }
}

// Sample x of a row packed at depth bits (depth <= 8).
unsigned packedSample(const unsigned char* row, std::size_t x, int depth) {
    // The leftmost pixel sits in the highest bits. At depth 2, x = 5 starts at bit 10: byte 1, bit
    // 2 of it, so the shift is 8 - 2 - 2 = 4. Depths 1, 2, 4 and 8 divide a byte evenly, so no
    // sample straddles two.
    const std::size_t bit = x * std::size_t(depth);
    const unsigned byte = row[bit / 8];
    const unsigned shift = 8 - unsigned(depth) - unsigned(bit % 8);
    return (byte >> shift) & ((1u << unsigned(depth)) - 1);
}

// What parsePng hands on to decoding, choosing forms and writing. The values are as stored in the
// file; nothing is inflated or scaled yet.
struct ParsedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 0;
    int colorType = 0;
    bool interlaced = false;
    // Filled for colour type 3 alone; a truecolour picture's suggested palette is checked but not
    // kept.
    std::string palette; // PLTE's bytes
    std::string trns;    // tRNS's bytes
    bool hasTrns = false;
    // The data of the IDAT chunks joined in file order: together they form one zlib stream, whose
    // cuts may fall anywhere.
    std::string idat;
    std::string keptChunks; // whole chunks, length to CRC
    bool hasIcc = false;
};

// Walks the chunks up to IEND and returns nothing for a file that is damaged, over maxPixels, or
// holds something rewriting could not carry over. An empty result therefore means "leave it
// alone", not necessarily "broken". What follows IEND is not read.
std::optional<ParsedPng> parsePng(std::string_view png, std::uint64_t maxPixels) {
    if (png.size() < kSignature.size() || png.substr(0, kSignature.size()) != kSignature)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
    ParsedPng parsed;
    bool seenIdat = false;
    bool afterIdat = false;
    bool seenPalette = false;
    for (std::size_t at = kSignature.size(), index = 0;; ++index) {
        // A chunk takes at least 12 bytes: length, type and CRC, 4 each. The checks below keep at
        // from passing the end, so this subtraction cannot wrap.
        if (png.size() - at < 12)
            return std::nullopt;
        const std::uint32_t length = Be32(bytes + at);
        const unsigned char* type = bytes + at + 4;
        const unsigned char* data = type + 4;
        // The length is compared with what remains rather than added to at, which avoids overflow.
        // The upper limit is the PNG standard's, and it also lets length + 12 below fit in 32
        // bits.
        if (length > 0x7FFFFFFF || png.size() - at - 12 < length)
            return std::nullopt;
        // The CRC covers the type and the data but not the length field, hence the 4 extra bytes.
        if (libdeflate_crc32(0, type, std::size_t(length) + 4) != Be32(data + length))
            return std::nullopt;
        const bool isIdat = IsPngChunkType(type, "IDAT");
        // Refuses both a first chunk that is not IHDR and an IHDR that comes later.
        if ((index == 0) != IsPngChunkType(type, "IHDR"))
            return std::nullopt;
        // The IDAT chunks must follow one another directly. Once another chunk has come after
        // them, a further IDAT is refused below.
        if (seenIdat && !isIdat)
            afterIdat = true;
        if (index == 0) {
            if (length != 13)
                return std::nullopt;
            parsed.width = Be32(data);
            parsed.height = Be32(data + 4);
            parsed.depth = data[8];
            parsed.colorType = data[9];
            // The product is taken in 64 bits, as two 31-bit sides overflow 32. The pixel limit
            // also bounds the buffers decodeParsed allocates from these sides. The last bytes of
            // the header are compression and filter method, where 0 is the one value defined, and
            // interlacing, 0 or 1.
            if (parsed.width == 0 || parsed.height == 0 || parsed.width > 0x7FFFFFFF ||
                parsed.height > 0x7FFFFFFF ||
                std::uint64_t(parsed.width) * parsed.height > maxPixels ||
                !PngDepthAllowed(parsed.colorType, parsed.depth) || data[10] != 0 ||
                data[11] != 0 || data[12] > 1)
                return std::nullopt;
            parsed.interlaced = data[12] == 1;
        } else if (isIdat) {
            if (afterIdat || (parsed.colorType == 3 && !seenPalette))
                return std::nullopt;
            seenIdat = true;
            parsed.idat.append(reinterpret_cast<const char*>(data), length);
        } else if (IsPngChunkType(type, "PLTE")) {
            // PLTE comes once, before tRNS and IDAT, and not in grey pictures. It holds 1 to 256
            // entries of three bytes.
            if (seenPalette || seenIdat || parsed.hasTrns || parsed.colorType == 0 ||
                parsed.colorType == 4 || length == 0 || length % 3 != 0 || length / 3 > 256)
                return std::nullopt;
            // More entries than the depth can index are refused: at depth 2 the limit is 4.
            if (parsed.colorType == 3 && length / 3 > (1u << unsigned(parsed.depth)))
                return std::nullopt;
            seenPalette = true;
            // A suggested palette of a truecolour picture goes with the rest of the hints.
            if (parsed.colorType == 3)
                parsed.palette.assign(reinterpret_cast<const char*>(data), length);
        } else if (IsPngChunkType(type, "tRNS")) {
            // Only the forms every decoder reads alike; the rest is left as it was.
            const bool fits =
                (parsed.colorType == 3 && seenPalette && length <= parsed.palette.size() / 3) ||
                (parsed.colorType == 0 && length == 2 &&
                 (parsed.depth == 16 || Be16(data) < (1u << unsigned(parsed.depth)))) ||
                (parsed.colorType == 2 && length == 6 &&
                 (parsed.depth == 16 ||
                  (Be16(data) < 256 && Be16(data + 2) < 256 && Be16(data + 4) < 256)));
            // Colour types 4 and 6 carry their own alpha, so no tRNS fits them and such a file is
            // refused.
            if (parsed.hasTrns || seenIdat || !fits)
                return std::nullopt;
            parsed.hasTrns = true;
            parsed.trns.assign(reinterpret_cast<const char*>(data), length);
        } else if (IsPngChunkType(type, "IEND")) {
            if (!seenIdat)
                return std::nullopt;
            break;
        } else if (isAnimationChunk(type) || !(type[0] & 0x20)) {
            // A clear 0x20 bit, an upper-case first letter, marks a critical chunk: the picture
            // cannot be read rightly without knowing it. An unknown ancillary chunk has a
            // lower-case letter there and simply falls through, which drops it.
            return std::nullopt;
        } else if (isKeptChunk(type)) {
            if (seenIdat)
                return std::nullopt; // placed where the writer would move it
            parsed.hasIcc = parsed.hasIcc || IsPngChunkType(type, "iCCP");
            // The CRC travels with the chunk and was checked above, so the copy needs no new one.
            parsed.keptChunks.append(reinterpret_cast<const char*>(bytes + at), length + 12);
        }
        at += 12 + std::size_t(length);
    }
    return parsed;
}

// The rows of one image (or interlace pass) inflated and unfiltered, into RGBA samples.
class SampleReader {
public:
    // Holds references to both arguments, so they must outlive the reader. out must already have
    // its size, sixteen flag and full rgba buffer, because store writes by offset.
    SampleReader(const ParsedPng& png, PngPixels& out) : m_png(png), m_out(out) {
        const std::size_t channels = std::size_t(PngChannels(png.colorType));
        // The distance in bytes to the matching byte of the pixel on the left, as the filters
        // count it. 16-bit RGB gives 3 * 16 / 8 = 6; packed samples give 0, which the standard
        // raises to 1.
        m_bpp = std::max<std::size_t>(1, channels * std::size_t(png.depth) / 8);
        m_bytesPerSample = out.sixteen ? 2 : 1;
        // For grey and truecolour, tRNS holds one colour with two bytes a sample at any depth.
        // Grey fills m_key[0], truecolour all three.
        if (png.hasTrns && png.colorType != 3) {
            for (std::size_t i = 0; i < png.trns.size() / 2; ++i)
                m_key[i] = Be16(reinterpret_cast<const unsigned char*>(png.trns.data()) + 2 * i);
        }
        // tRNS may stop before the palette does; the entries after its end are opaque.
        for (std::size_t i = 0; i < 256; ++i)
            m_alpha[i] = 255;
        if (png.colorType == 3)
            for (std::size_t i = 0; i < png.trns.size(); ++i)
                m_alpha[i] = static_cast<unsigned char>(png.trns[i]);
    }

    // Rounds up to whole bytes, as each row starts on a fresh byte: 10 pixels of 1 bit take (10 +
    // 7) / 8 = 2.
    [[nodiscard]] std::size_t rowBytes(std::uint32_t width) const {
        return (std::size_t(width) * std::size_t(PngChannels(m_png.colorType)) *
                    std::size_t(m_png.depth) +
                7) /
               8;
    }

    // Reads a pass of w x h pixels from data (filter bytes included), placing pixel (i, j) at
    // (x0 + i * dx, y0 + j * dy). False on an unknown filter or palette index out of range.
    bool readPass(const unsigned char* data, std::uint32_t w, std::uint32_t h, std::uint32_t x0,
                  std::uint32_t y0, std::uint32_t dx, std::uint32_t dy) {
        const std::size_t n = rowBytes(w);
        // Fresh zeros for each pass: a pass's first row is filtered as if nothing lay above it,
        // not against the last row of the pass before.
        std::vector<unsigned char> prev(n, 0);
        std::vector<unsigned char> row(n);
        for (std::uint32_t j = 0; j < h; ++j) {
            // Each row is stored as its filter type followed by n bytes, so rows lie n + 1 apart.
            const unsigned char* in = data + std::size_t(j) * (n + 1);
            std::memcpy(row.data(), in + 1, n);
            if (!unfilterRow(in[0], row.data(), prev.data(), n, m_bpp))
                return false;
            for (std::uint32_t i = 0; i < w; ++i)
                if (!store(row.data(), i, x0 + i * dx, y0 + j * dy))
                    return false;
            // The restored row becomes the one above for the next turn. The older buffer comes
            // back as row and is overwritten by the copy at the top.
            row.swap(prev);
        }
        return true;
    }

private:
    // Expands pixel i of an unfiltered row to RGBA and writes it at (x, y) of the picture. It
    // fails on a palette index past the end of PLTE and on nothing else.
    bool store(const unsigned char* row, std::uint32_t i, std::uint32_t x, std::uint32_t y) {
        std::array<unsigned, 4> rgba{};
        const int depth = m_png.depth;
        const unsigned max = m_out.sixteen ? 0xFFFF : 0xFF;
        // Gives a sample at the file's own depth. Below 8 bits a pixel has a single channel, so
        // the channel number plays no part there.
        auto sample = [&](std::size_t channel) -> unsigned {
            const std::size_t channels = std::size_t(PngChannels(m_png.colorType));
            if (depth == 16)
                return Be16(row + (std::size_t(i) * channels + channel) * 2);
            if (depth == 8)
                return row[std::size_t(i) * channels + channel];
            return packedSample(row, i, depth);
        };
        switch (m_png.colorType) {
        case 0: {
            const unsigned v = sample(0);
            // Spreads a shallow grey over 0 to 255. Depth 2 multiplies by 255 / 3 = 85, so 0, 1,
            // 2, 3 become 0, 85, 170, 255. greyDepth and packRows undo it with the same step.
            const unsigned scaled = depth < 8 ? v * (255u / ((1u << unsigned(depth)) - 1)) : v;
            // The key is compared with the unscaled v, because tRNS gives it at the file's depth.
            rgba = {scaled, scaled, scaled, m_png.hasTrns && v == m_key[0] ? 0 : max};
            break;
        }
        case 2: {
            const unsigned r = sample(0), g = sample(1), b = sample(2);
            const bool clear = m_png.hasTrns && r == m_key[0] && g == m_key[1] && b == m_key[2];
            rgba = {r, g, b, clear ? 0 : max};
            break;
        }
        case 3: {
            const unsigned index = sample(0);
            // A palette may hold fewer entries than the depth can index, so the index is checked
            // for each pixel.
            if (std::size_t(index) * 3 >= m_png.palette.size())
                return false;
            const auto* p = reinterpret_cast<const unsigned char*>(m_png.palette.data()) +
                            std::size_t(index) * 3;
            rgba = {p[0], p[1], p[2], m_alpha[index]};
            break;
        }
        case 4:
            rgba = {sample(0), sample(0), sample(0), sample(1)};
            break;
        default:
            rgba = {sample(0), sample(1), sample(2), sample(3)};
            break;
        }
        unsigned char* out =
            m_out.rgba.data() + (std::size_t(y) * m_out.width + x) * 4 * m_bytesPerSample;
        // 16-bit samples are stored high byte first, the order in which sampleAt reads them back.
        for (std::size_t c = 0; c < 4; ++c) {
            if (m_bytesPerSample == 2) {
                out[2 * c] = static_cast<unsigned char>(rgba[c] >> 8);
                out[2 * c + 1] = static_cast<unsigned char>(rgba[c]);
            } else {
                out[c] = static_cast<unsigned char>(rgba[c]);
            }
        }
        return true;
    }

    const ParsedPng& m_png;
    PngPixels& m_out;
    std::size_t m_bpp = 1;
    std::size_t m_bytesPerSample = 1;
    std::array<unsigned, 3> m_key{};
    // Alpha by palette index; used for colour type 3 alone.
    std::array<unsigned char, 256> m_alpha{};
};

// Works out from the header exactly how many bytes the rows must inflate to, inflates them in one
// call, then has SampleReader unfilter and place them. Returns nothing when the stream's length, a
// filter type or a palette index is wrong.
std::optional<PngPixels> decodeParsed(const ParsedPng& png) {
    PngPixels pixels;
    pixels.width = png.width;
    pixels.height = png.height;
    pixels.sixteen = png.depth == 16;
    pixels.rgba.resize(std::size_t(png.width) * png.height * (pixels.sixteen ? 8 : 4));
    SampleReader reader(png, pixels);

    std::size_t inflatedSize = 0;
    if (png.interlaced) {
        for (const Adam7Pass& pass : kAdam7) {
            const std::uint32_t w = passSide(png.width, pass.x0, pass.dx);
            const std::uint32_t h = passSide(png.height, pass.y0, pass.dy);
            // A pass without pixels has no bytes in the stream, not even filter types. A 1 x 1
            // picture has the first pass alone.
            if (w > 0 && h > 0)
                inflatedSize += (reader.rowBytes(w) + 1) * h;
        }
    } else {
        inflatedSize = (reader.rowBytes(png.width) + 1) * png.height;
    }
    // Left uninitialised: the rows are read only after the size check below has shown that every
    // byte was written.
    const auto inflated = std::make_unique_for_overwrite<unsigned char[]>(inflatedSize);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor)
        throw std::bad_alloc();
    std::size_t produced = 0;
    // Passing produced makes a short stream succeed with its real length, which the comparison
    // below then catches. A stream that is too long fails with an error of its own.
    const libdeflate_result result = libdeflate_zlib_decompress(
        decompressor, png.idat.data(), png.idat.size(), inflated.get(), inflatedSize, &produced);
    // Freed before the result is looked at, so the early return does not leak it.
    libdeflate_free_decompressor(decompressor);
    if (result != LIBDEFLATE_SUCCESS || produced != inflatedSize)
        return std::nullopt;

    if (!png.interlaced)
        return reader.readPass(inflated.get(), png.width, png.height, 0, 0, 1, 1)
                   ? std::optional<PngPixels>(std::move(pixels))
                   : std::nullopt;
    std::size_t at = 0;
    // Must take the passes in the same order, and skip the same empty ones, as the loop that
    // summed inflatedSize; otherwise at would point into the wrong pass.
    for (const Adam7Pass& pass : kAdam7) {
        const std::uint32_t w = passSide(png.width, pass.x0, pass.dx);
        const std::uint32_t h = passSide(png.height, pass.y0, pass.dy);
        if (w == 0 || h == 0)
            continue;
        if (!reader.readPass(inflated.get() + at, w, h, pass.x0, pass.y0, pass.dx, pass.dy))
            return std::nullopt;
        at += (reader.rowBytes(w) + 1) * h;
    }
    return pixels;
}

// One way of writing the samples: colour type, depth, palette or transparent colour.
struct Form {
    int colorType = 6;
    int depth = 8;
    // The position here is the index written for a pixel. Entries that are not opaque must come
    // first, as writePng relies on it.
    std::vector<std::uint32_t> palette;         // RGBA, 0xRRGGBBAA, for colour type 3
    // Held at the form's own depth, as tRNS wants it, not at the depth of the decoded samples.
    std::optional<std::array<unsigned, 3>> key; // the transparent colour (grey: key[0])
};

// What the samples are like, worked out in one pass.
struct Content {
    // The flags start out true, and analyse clears each one at the first pixel that speaks against
    // it.
    bool grey = true;
    bool opaque = true;
    bool only8 = true;       // 16-bit samples whose two bytes are alike everywhere
    bool binaryAlpha = true; // alpha only ever 0 or the maximum
    std::optional<std::array<unsigned, 3>> clearColor; // the one colour of every clear pixel
    // When analyse returns, true means a tRNS colour can stand in for the alpha channel:
    // clearColor is set, alpha is binary, and no opaque pixel shares the colour.
    bool oneClearColor = true;
    // In order of first appearance, as 0xRRGGBBAA; emptied when fewColors is false.
    std::vector<std::uint32_t> colors; // distinct RGBA (8-bit), when at most 256
    bool fewColors = true;
};

// index counts samples, not bytes: channel c of pixel p is p * 4 + c at either width.
unsigned sampleAt(const PngPixels& pixels, std::size_t index) {
    if (pixels.sixteen)
        return Be16(pixels.rgba.data() + 2 * index);
    return pixels.rgba[index];
}

// Gathers what formsFor needs to choose among the colour types. A second pass over the pixels is
// made only when a transparent colour is still possible after the first.
Content analyse(const PngPixels& pixels) {
    Content content;
    const std::size_t count = std::size_t(pixels.width) * pixels.height;
    const unsigned max = pixels.sixteen ? 0xFFFF : 0xFF;
    std::unordered_set<std::uint32_t> seen;
    for (std::size_t p = 0; p < count; ++p) {
        const unsigned r = sampleAt(pixels, p * 4);
        const unsigned g = sampleAt(pixels, p * 4 + 1);
        const unsigned b = sampleAt(pixels, p * 4 + 2);
        const unsigned a = sampleAt(pixels, p * 4 + 3);
        if (r != g || g != b)
            content.grey = false;
        if (a != max)
            content.opaque = false;
        if (a != 0 && a != max)
            content.binaryAlpha = false;
        // A sample with two equal bytes is a multiple of 257: 0x1212 is 18 * 257. Those can go to
        // 8 bits and come back by doubling the byte.
        if (pixels.sixteen && (r % 257 || g % 257 || b % 257 || a % 257))
            content.only8 = false;
        if (a == 0 && content.oneClearColor) {
            // The colour under alpha 0 counts although it is not seen. A tRNS colour gives every
            // clear pixel the same samples, so two different ones could not both be restored.
            const std::array<unsigned, 3> rgb = {r, g, b};
            if (!content.clearColor)
                content.clearColor = rgb;
            else if (*content.clearColor != rgb)
                content.oneClearColor = false;
        }
        // 16-bit colours are gathered only while every sample so far fits 8 bits, since the shift
        // would otherwise make different colours look alike. After the 257th colour the gathering
        // stops, which also bounds the set.
        if (content.fewColors && (!pixels.sixteen || content.only8)) {
            const unsigned shift = pixels.sixteen ? 8 : 0;
            const std::uint32_t key =
                ((r >> shift) << 24) | ((g >> shift) << 16) | ((b >> shift) << 8) | (a >> shift);
            if (seen.insert(key).second) {
                content.colors.push_back(key);
                if (content.colors.size() > 256)
                    content.fewColors = false;
            }
        }
    }
    // Colours gathered before the first true 16-bit sample are an incomplete list, so no palette
    // may be built from them.
    if (pixels.sixteen && !content.only8)
        content.fewColors = false;
    if (!content.fewColors)
        content.colors.clear();
    // A transparent colour works only when no opaque pixel has it.
    if (content.clearColor && content.binaryAlpha && content.oneClearColor) {
        // Clear pixels are skipped, as they hold the colour by definition. One opaque pixel of the
        // same colour would turn transparent, so a single match rules the key out.
        for (std::size_t p = 0; p < count; ++p) {
            if (sampleAt(pixels, p * 4 + 3) == 0)
                continue;
            if (sampleAt(pixels, p * 4) == (*content.clearColor)[0] &&
                sampleAt(pixels, p * 4 + 1) == (*content.clearColor)[1] &&
                sampleAt(pixels, p * 4 + 2) == (*content.clearColor)[2]) {
                content.oneClearColor = false;
                break;
            }
        }
    } else {
        // Also taken when no pixel is clear: clearColor is then empty, and the false flag keeps
        // keyOf from dereferencing it.
        content.oneClearColor = false;
    }
    return content;
}

// The least grey depth (1, 2, 4 or 8) that holds every 8-bit grey value exactly.
int greyDepth(const PngPixels& pixels) {
    // Expects grey 8-bit samples: it reads the first byte of each pixel alone. formsFor calls it
    // under just those conditions.
    const std::size_t count = std::size_t(pixels.width) * pixels.height;
    for (const int depth : {1, 2, 4}) {
        // The steps are 255, 85 and 17. Greys of 0, 85 and 170 fail at depth 1, since 85 is no
        // multiple of 255, and pass at depth 2.
        const unsigned step = 255u / ((1u << unsigned(depth)) - 1);
        bool fits = true;
        for (std::size_t p = 0; p < count && fits; ++p)
            fits = pixels.rgba[p * 4] % step == 0;
        if (fits)
            return depth;
    }
    return 8;
}

// Palettes allow depths 1, 2, 4 and 8 alone: 5 colours would need 3 bits and so take 4. Expects at
// most 256 colours.
int paletteDepth(std::size_t colors) {
    return colors <= 2 ? 1 : colors <= 4 ? 2 : colors <= 16 ? 4 : 8;
}

// The forms worth trying. An ICC profile is for grey or for colour pictures alone, so it keeps
// the picture on its side of that line.
std::vector<Form> formsFor(const PngPixels& pixels, const ParsedPng& source) {
    // Offers at most two forms: a palette when the colours are few enough, and the narrowest of
    // the direct colour types. OptimizePng then lets the trial sizes decide between them.
    const Content content = analyse(pixels);
    const bool sourceGrey = source.colorType == 0 || source.colorType == 4;
    const bool mayGrey = content.grey && (!source.hasIcc || sourceGrey);
    const bool mayColor = !source.hasIcc || !sourceGrey;
    // 16 bits are kept when at least one sample has two unlike bytes.
    const int depth = pixels.sixteen && !content.only8 ? 16 : 8;
    std::vector<Form> forms;

    if (mayColor && content.fewColors) {
        Form palette;
        palette.colorType = 3;
        palette.palette = content.colors;
        // Clear entries first, so tRNS stops at the last of them.
        std::stable_sort(palette.palette.begin(), palette.palette.end(),
                         [](std::uint32_t a, std::uint32_t b) {
                             // Sorts into two groups, with alpha below 255 ahead of opaque; the
                             // stable sort keeps the order of appearance inside each. writePng
                             // leaves out the alpha of opaque entries, so a clear entry behind an
                             // opaque one would shift the alphas to wrong indices.
                             return (a & 0xFF) != 0xFF && (b & 0xFF) == 0xFF;
                         });
        palette.depth = paletteDepth(palette.palette.size());
        forms.push_back(std::move(palette));
    }
    Form plain;
    // The transparent colour at 8 or 16 bits, or nothing when alpha needs a channel. The division
    // by 257 is exact, as depth is 8 for 16-bit samples only when all of them are multiples of it.
    auto keyOf = [&]() -> std::optional<std::array<unsigned, 3>> {
        if (!content.oneClearColor)
            return std::nullopt;
        std::array<unsigned, 3> key = *content.clearColor;
        if (depth == 8 && pixels.sixteen)
            for (unsigned& k : key)
                k /= 257;
        return key;
    };
    if (mayGrey) {
        // greyDepth reads one byte a sample, so 16-bit samples that fit 8 bits go to 8 without a
        // try at less.
        plain.depth = depth == 16 ? 16 : (pixels.sixteen ? 8 : greyDepth(pixels));
        if (content.opaque) {
            plain.colorType = 0;
        } else if (const auto key = keyOf()) {
            plain.colorType = 0;
            plain.key = key;
            // Brings the key down to the packed depth: at depth 2 a grey of 170 becomes 170 / 85 =
            // 2. It divides evenly, because greyDepth looked at the clear pixels too.
            if (plain.depth < 8)
                (*plain.key)[0] /= 255u / ((1u << unsigned(plain.depth)) - 1);
        } else {
            plain.colorType = 4;
            // Grey with alpha exists at 8 and 16 bits alone, so a smaller result from greyDepth is
            // given up.
            plain.depth = depth;
        }
    } else if (mayColor) {
        // Grey content arrives here as well when the file has a colour ICC profile: it is then
        // written as RGB to stay valid with that profile.
        plain.depth = depth;
        if (content.opaque) {
            plain.colorType = 2;
        } else if (const auto key = keyOf()) {
            plain.colorType = 2;
            plain.key = key;
        } else {
            plain.colorType = 6;
        }
    } else {
        return forms;
    }
    forms.push_back(std::move(plain));
    return forms;
}

// The samples laid out in rows as form says, without filter bytes.
std::vector<unsigned char> packRows(const PngPixels& pixels, const Form& form,
                                    std::size_t rowBytes) {
    // Must start as zeros: packed samples are ORed into their bytes, and the unused bits at the
    // end of a row stay 0.
    std::vector<unsigned char> rows(rowBytes * pixels.height, 0);
    const bool wide = form.depth == 16;
    std::unordered_map<std::uint32_t, unsigned> indexOf;
    for (std::size_t i = 0; i < form.palette.size(); ++i)
        indexOf.emplace(form.palette[i], unsigned(i));
    const unsigned greyStep = form.depth < 8 ? 255u / ((1u << unsigned(form.depth)) - 1) : 1;
    for (std::uint32_t y = 0; y < pixels.height; ++y) {
        unsigned char* row = rows.data() + std::size_t(y) * rowBytes;
        std::size_t at = 0;
        // Appends one sample to the row, high byte first when wide. It serves whole-byte samples;
        // packed ones are placed by bit position instead.
        auto put = [&](unsigned value) {
            if (wide) {
                row[at++] = static_cast<unsigned char>(value >> 8);
                row[at++] = static_cast<unsigned char>(value);
            } else {
                row[at++] = static_cast<unsigned char>(value);
            }
        };
        for (std::uint32_t x = 0; x < pixels.width; ++x) {
            const std::size_t p = (std::size_t(y) * pixels.width + x) * 4;
            std::array<unsigned, 4> s = {sampleAt(pixels, p), sampleAt(pixels, p + 1),
                                         sampleAt(pixels, p + 2), sampleAt(pixels, p + 3)};
            // A form of 8 bits or less for 16-bit samples is chosen only when all are multiples of
            // 257, so nothing is lost here.
            if (pixels.sixteen && !wide)
                for (unsigned& v : s)
                    v /= 257;
            if (form.colorType == 3 || (form.colorType == 0 && form.depth < 8)) {
                // Builds the key in the same RGBA order as analyse did, so at() finds every colour
                // of the picture. A packed grey is divided by its step: 170 / 85 = 2 at depth 2.
                const unsigned value =
                    form.colorType == 3
                        ? indexOf.at((s[0] << 24) | (s[1] << 16) | (s[2] << 8) | s[3])
                        : s[0] / greyStep;
                // Mirrors packedSample. At depth 4, x = 3 starts at bit 12: byte 1, shift 8 - 4 -
                // 4 = 0, the low half of the byte.
                const std::size_t bit = std::size_t(x) * std::size_t(form.depth);
                row[bit / 8] = static_cast<unsigned char>(
                    row[bit / 8] | (value << (8 - unsigned(form.depth) - bit % 8)));
                continue;
            }
            // Types 0 and 2 leave alpha out. That is right because formsFor picks them for opaque
            // pictures or together with a key that restores it.
            switch (form.colorType) {
            case 0:
                put(s[0]);
                break;
            case 2:
                put(s[0]);
                put(s[1]);
                put(s[2]);
                break;
            case 4:
                put(s[0]);
                put(s[3]);
                break;
            default:
                put(s[0]);
                put(s[1]);
                put(s[2]);
                put(s[3]);
                break;
            }
        }
    }
    return rows;
}

// Predicts from the unfiltered bytes of cur and prev, the same values unfilterRow will have
// restored by then. out must therefore be a separate buffer; filtering in place would spoil the
// neighbours still to be read.
void filterRow(int type, const unsigned char* cur, const unsigned char* prev, std::size_t n,
               std::size_t bpp, unsigned char* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0;
        const int b = prev[i];
        const int c = i >= bpp ? prev[i - bpp] : 0;
        int predicted = 0;
        switch (type) {
        case 1:
            predicted = a;
            break;
        case 2:
            predicted = b;
            break;
        case 3:
            predicted = (a + b) >> 1;
            break;
        case 4:
            predicted = paethPredictor(a, b, c);
            break;
        default:
            break;
        }
        // The difference wraps modulo 256, and adding the prediction back wraps it home: 5 - 10 is
        // stored as 251, and 251 + 10 = 261 is 5 again.
        out[i] = static_cast<unsigned char>(cur[i] - predicted);
    }
}

// The rows with filter bytes: one filter type for all (0 to 4), or per row the one whose
// residuals have the smallest sum of magnitudes (5).
std::vector<unsigned char> filterRows(const std::vector<unsigned char>& rows, std::size_t rowBytes,
                                      std::uint32_t height, std::size_t bpp, int strategy) {
    std::vector<unsigned char> out((rowBytes + 1) * height);
    const std::vector<unsigned char> zeros(rowBytes, 0);
    std::vector<unsigned char> candidate(rowBytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        const unsigned char* cur = rows.data() + std::size_t(y) * rowBytes;
        // The row above is taken from rows, which stays unfiltered, not from out. The first row
        // gets zeros, as readPass assumes.
        const unsigned char* prev = y > 0 ? cur - rowBytes : zeros.data();
        unsigned char* dest = out.data() + std::size_t(y) * (rowBytes + 1);
        if (strategy < 5) {
            dest[0] = static_cast<unsigned char>(strategy);
            filterRow(strategy, cur, prev, rowBytes, bpp, dest + 1);
            continue;
        }
        std::uint32_t best = 0xFFFFFFFF;
        for (int type = 0; type < 5; ++type) {
            filterRow(type, cur, prev, rowBytes, bpp, candidate.data());
            const std::uint32_t cost = PngResidualCost(candidate.data(), rowBytes);
            // On a tie the lower filter type stays, since only a strictly smaller cost replaces
            // it.
            if (cost < best) {
                best = cost;
                dest[0] = static_cast<unsigned char>(type);
                // Copied at once, because the next type overwrites candidate.
                std::memcpy(dest + 1, candidate.data(), rowBytes);
            }
        }
    }
    return out;
}

std::string deflate(const std::vector<unsigned char>& data, int level);

// The size a trial's filtered rows deflate to, judged on bands of rows spread over the picture
// when they are many: what sets the filters apart shows in every part of it.
std::size_t trialSize(const std::vector<unsigned char>& filtered, std::size_t rowBytes) {
    const std::size_t stride = rowBytes + 1;
    const std::size_t rows = filtered.size() / stride;
    std::vector<unsigned char> sample;
    const std::vector<unsigned char>* judged = &filtered;
    if (filtered.size() > kTrialSample) {
        constexpr std::size_t kBands = 16;
        // Each band takes a sixteenth of the sample. With a stride of 4001 bytes that is 131072 /
        // 4001 = 32 rows. A row longer than its share still counts as one, so the division below
        // has whole rows to work with.
        const std::size_t bandRows = std::max<std::size_t>(1, kTrialSample / kBands / stride);
        sample.reserve(kBands * bandRows * stride);
        for (std::size_t band = 0; band < kBands; ++band) {
            // Spaces the bands evenly, the first at the top and the last ending on the last row.
            // With 3000 rows and bands of 32, band 1 starts at 2968 / 15 = 197 and band 15 at
            // 2968. Whole rows are copied, filter bytes included, so the sample looks to deflate
            // like the real stream.
            const std::size_t first = band * (rows - bandRows) / (kBands - 1);
            sample.insert(sample.end(), filtered.begin() + std::ptrdiff_t(first * stride),
                          filtered.begin() + std::ptrdiff_t((first + bandRows) * stride));
        }
        judged = &sample;
    }
    return deflate(*judged, kTrialLevel).size();
}

// Returns a complete zlib stream, header and checksum included, which is the form IDAT needs.
std::string deflate(const std::vector<unsigned char>& data, int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (!compressor)
        throw std::bad_alloc();
    // An output buffer of this size holds the result for any input of this length, so the
    // compression cannot run out of room.
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, data.size());
    std::string out(bound, '\0');
    const std::size_t length =
        libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), bound);
    libdeflate_free_compressor(compressor);
    out.resize(length);
    return out;
}

// Appends a whole chunk: length, type, data and CRC. Empty data is fine and gives the 12 bytes of
// an IEND.
void putChunk(std::string& png, const char* type, std::string_view data) {
    PutBe32(png, std::uint32_t(data.size()));
    // An offset rather than a pointer, because the appends below may move the string's memory. The
    // CRC is then computed over type and data where they lie together in png.
    const std::size_t typeAt = png.size();
    png.append(type, 4);
    png += data;
    PutBe32(png, libdeflate_crc32(0, png.data() + typeAt, data.size() + 4));
}

// Puts the file together around an already compressed stream. form must be the one the rows in
// zlib were packed with, since the header and palette describe them.
std::string writePng(const PngPixels& pixels, const ParsedPng& source, const Form& form,
                     std::string_view zlib) {
    std::string png(kSignature);
    std::string header;
    PutBe32(header, pixels.width);
    PutBe32(header, pixels.height);
    header += char(form.depth);
    header += char(form.colorType);
    // Compression method, filter method and interlacing, all 0. An interlaced source comes out
    // non-interlaced, which matches the whole rows of packRows.
    header += std::string_view("\0\0\0", 3);
    putChunk(png, "IHDR", header);
    // Ahead of PLTE and IDAT, where the PNG standard wants the colour space chunks.
    png += source.keptChunks;
    if (form.colorType == 3) {
        std::string plte;
        std::string trns;
        for (const std::uint32_t color : form.palette) {
            plte += char(color >> 24);
            plte += char(color >> 16);
            plte += char(color >> 8);
            // Alphas are written up to the last entry that is not opaque. This matches the
            // palette's indices only because formsFor sorted those entries to the front.
            if ((color & 0xFF) != 0xFF)
                trns += char(color & 0xFF);
        }
        putChunk(png, "PLTE", plte);
        if (!trns.empty())
            putChunk(png, "tRNS", trns);
    } else if (form.key) {
        std::string trns;
        // Two bytes a sample at any depth: the grey key 2 of a 2-bit picture is written as 00 02.
        for (int i = 0; i < (form.colorType == 0 ? 1 : 3); ++i) {
            const unsigned v = (*form.key)[std::size_t(i)];
            trns += char(v >> 8);
            trns += char(v & 0xFF);
        }
        putChunk(png, "tRNS", trns);
    }
    // IDAT in pieces of 256 KiB, as decoders read them comfortably.
    constexpr std::size_t kIdatPiece = std::size_t{256} * 1024;
    // substr cuts the last piece short by itself: 600 KiB become pieces of 256, 256 and 88.
    for (std::size_t done = 0; done < zlib.size(); done += kIdatPiece)
        putChunk(png, "IDAT", zlib.substr(done, kIdatPiece));
    putChunk(png, "IEND", {});
    return png;
}

// 8-bit samples as a 16-bit decoder gives them: each byte twice.
PngPixels widened(const PngPixels& pixels) {
    if (pixels.sixteen)
        return pixels;
    // Makes an 8-bit result comparable with 16-bit source samples: 0x12 becomes 0x1212, the
    // inverse of the division by 257 in packRows.
    PngPixels wide{pixels.width, pixels.height, true, {}};
    wide.rgba.reserve(pixels.rgba.size() * 2);
    for (const unsigned char sample : pixels.rgba) {
        wide.rgba.push_back(sample);
        wide.rgba.push_back(sample);
    }
    return wide;
}

} // namespace

// Shares parsePng's strictness, so it also returns nothing for valid files the optimiser leaves
// alone, such as animations.
std::optional<PngPixels> DecodePngPixels(std::string_view png, std::uint64_t maxPixels) {
    const std::optional<ParsedPng> parsed = parsePng(png, maxPixels);
    if (!parsed)
        return std::nullopt;
    return decodeParsed(*parsed);
}

// Packs the pixels in each form, ranks form and filter pairs by a quick deflate, and writes the
// leader at the final level. Returns nothing unless the result is smaller than png and decodes to
// the same samples, so the caller can keep the original in every other case. Running out of memory
// for libdeflate throws instead.
std::optional<std::string> OptimizePng(std::string_view png, std::uint64_t maxPixels) {
    const std::optional<ParsedPng> source = parsePng(png, maxPixels);
    if (!source)
        return std::nullopt;
    const std::optional<PngPixels> pixels = decodeParsed(*source);
    if (!pixels)
        return std::nullopt;

    struct Trial {
        // Points into forms, which must not change or move while trials are alive.
        const Form* form;
        int strategy;
        std::size_t size;
    };
    const std::vector<Form> forms = formsFor(*pixels, *source);
    std::vector<Trial> trials;
    // Runs parallel to forms, as does rowBytesOf: entry i belongs to forms[i].
    std::vector<std::vector<unsigned char>> packed;
    std::vector<std::size_t> rowBytesOf;
    for (const Form& form : forms) {
        const std::size_t channels = std::size_t(PngChannels(form.colorType));
        const std::size_t rowBytes =
            (std::size_t(pixels->width) * channels * std::size_t(form.depth) + 7) / 8;
        rowBytesOf.push_back(rowBytes);
        packed.push_back(packRows(*pixels, form, rowBytes));
        const std::size_t bpp = std::max<std::size_t>(1, channels * std::size_t(form.depth) / 8);
        // Below a byte a pixel filters do little; palettes rarely gain from them either.
        const std::vector<int> strategies = form.colorType == 3 || form.depth < 8
                                                ? std::vector<int>{0, 5}
                                                : std::vector<int>{0, 1, 2, 4, 5};
        // Average for the whole picture is not tried, but strategy 5 can still pick it for single
        // rows.
        for (const int strategy : strategies) {
            const std::vector<unsigned char> filtered =
                filterRows(packed.back(), rowBytes, pixels->height, bpp, strategy);
            // Only the size is kept. The filtered rows are dropped after each trial to hold memory
            // down, and the finalist's are made again below.
            trials.push_back({&form, strategy, trialSize(filtered, rowBytes)});
        }
    }
    // Stable, so on equal sizes the palette form goes before the direct one and the lower strategy
    // first.
    std::stable_sort(trials.begin(), trials.end(),
                     [](const Trial& a, const Trial& b) { return a.size < b.size; });
    if (trials.size() > kFinalists)
        trials.erase(trials.begin() + std::ptrdiff_t(kFinalists), trials.end());

    std::optional<std::string> best;
    for (const Trial& trial : trials) {
        // The pointer's distance from the start of forms is the index of the matching packed rows.
        const std::size_t index = std::size_t(trial.form - forms.data());
        const Form& form = *trial.form;
        const std::size_t channels = std::size_t(PngChannels(form.colorType));
        const std::size_t bpp = std::max<std::size_t>(1, channels * std::size_t(form.depth) / 8);
        const std::string zlib = deflate(
            filterRows(packed[index], rowBytesOf[index], pixels->height, bpp, trial.strategy),
            kFinalLevel);
        std::string candidate = writePng(*pixels, *source, form, zlib);
        if (!best || candidate.size() < best->size())
            best = std::move(candidate);
    }
    // The size is compared for the whole file, palette and kept chunks included, since the trials
    // ranked the compressed rows alone.
    if (!best || best->size() >= png.size())
        return std::nullopt;
    // The new file must give back the very samples; anything else keeps the original.
    const std::optional<PngPixels> check = DecodePngPixels(*best, maxPixels);
    // A 16-bit source may have been written at 8 bits, so the result is widened before comparing.
    // An 8-bit source is not written at 16, so it compares directly.
    if (!check || (pixels->sixteen ? widened(*check) != *pixels : *check != *pixels))
        return std::nullopt;
    return best;
}

} // namespace embedora
