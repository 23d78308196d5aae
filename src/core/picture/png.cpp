/*
 * Examines a PNG without turning it into pixels, and writes RGB PNGs of its own. ReadPngLayout
 * walks the chunks and records sizes and the place of the image data. Both inflate functions then
 * walk the IDAT chunks again from that record with no bounds checks, so they need the layout read
 * from the very same bytes. One inflates into a caller's buffer in a single call, the other
 * through a small window whose contents are thrown away, just to learn whether the data is sound.
 * RgbPngWriter works the other way: rows are filtered as they arrive, then compressed and wrapped
 * in chunks at the end.
 */
#include "core/picture/internal/png.h"

#include "core/picture/internal/bytes.h"

#include <libdeflate.h>
#define ZLIB_CONST // the input stays untouched
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace embedora {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);

// The decoder's own limits: larger sides, or larger chunks other than IDAT, it refuses or skips.
constexpr std::uint32_t kMaxSide = 1000000;
constexpr std::uint32_t kMaxChunk = 8000000;

bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The most an IDAT chunk may hold before the decoder calls it too large (its own formula).
std::uint64_t idatChunkLimit(std::uint32_t width, std::uint32_t height, int channels, int depth) {
    constexpr std::uint64_t kMax31 = 0x7FFFFFFF;
    // Samples under 8 bits are counted as a whole byte each, so the limit errs on the generous
    // side for them.
    std::uint64_t rowFactor =
        std::uint64_t(width) * std::uint64_t(channels) * (depth > 8 ? 2 : 1) + 1;
    std::uint64_t limit = kMax31;
    // The division tests whether the product would pass 32 bits; if it would, the limit stays at
    // kMax31.
    if (height <= 0xFFFFFFFFu / rowFactor)
        limit = std::uint64_t(height) * rowFactor;
    rowFactor = std::min<std::uint64_t>(rowFactor, 32566);
    // For 100 x 100 RGB at 8 bits: rowFactor 301, limit 30100, plus 6 + 5 * 101, makes 30611. The
    // last line then raises that to kMaxChunk, so the formula matters for large pictures only.
    limit += 6 + 5 * (limit / rowFactor + 1);
    limit = std::min(limit, kMax31);
    return std::max<std::uint64_t>(limit, kMaxChunk);
}

// Words a fault the decoder refuses the file for too, when the caller asked for the wording.
bool refuse(std::string* fault, std::string reason) {
    // The result is false in every case, so a caller can refuse and return in one statement; a
    // null fault just drops the wording.
    if (fault)
        *fault = std::move(reason);
    return false;
}

constexpr const char* kFileEnds = "the file ends before the picture does";
constexpr const char* kDataDamaged = "the image data is damaged";
constexpr const char* kDataIncomplete = "the image data is incomplete";

// The first row among the inflated bytes [from, to) of the whole output whose filter type is
// unknown, worded; nextFilter is where the next row's filter byte lies in the whole output and
// moves past the rows looked at.
bool filtersKnown(const unsigned char* out, std::size_t from, std::size_t to, std::size_t step,
                  std::size_t& nextFilter, std::string* fault) {
    // With step 4, a call for [0, 10) looks at offsets 0, 4 and 8 and leaves nextFilter at 12; a
    // following call for [10, 20) finds that byte at out[2]. This carry-over lets rows straddle
    // two pieces of output.
    for (; nextFilter < to; nextFilter += step)
        if (const unsigned char type = out[nextFilter - from]; type > 4)
            return refuse(fault, "row " + std::to_string(nextFilter / step + 1) +
                                     " has an unknown filter type (" + std::to_string(type) + ")");
    return true;
}

} // namespace

// An empty result has two meanings: with fault filled in, the decoder would refuse the file as
// well; with fault untouched, the file is merely one this quick reading doesn't vouch for.
std::optional<PngLayout> ReadPngLayout(std::string_view png, std::string* fault) {
    if (png.size() < kSignature.size() || png.substr(0, kSignature.size()) != kSignature)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
    const std::size_t size = png.size();

    PngLayout layout;
    int colorType = -1;
    int channels = 0;
    std::uint64_t idatLimit = 0;
    int paletteEntries = 0; // 0: none seen
    int maxPalette = 0;
    enum class Idat { Before, Inside, After } idat = Idat::Before;
    std::size_t idatChunks = 0;

    std::size_t at = kSignature.size();
    for (bool first = true;; first = false) {
        // Twelve bytes are the least a chunk takes: length, type and CRC, four each. The
        // subtraction can't wrap, since at starts within the file and moves only past chunks found
        // to fit.
        if (size - at < 12) {
            refuse(fault, kFileEnds); // before IEND
            return std::nullopt;
        }
        const std::uint32_t length = Be32(bytes + at);
        const unsigned char* type = bytes + at + 4;
        if (length > 0x7FFFFFFF)
            return std::nullopt;
        // Compared by subtraction, so that a huge length can't overflow a sum.
        if (size - at - 12 < length) {
            refuse(fault, kFileEnds);
            return std::nullopt;
        }
        if (!isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) || !isLetter(type[3]))
            return std::nullopt;
        // The CRC covers type and data but not the length field, hence length + 4 bytes starting
        // at the type.
        if (libdeflate_crc32(0, type, std::size_t(length) + 4) != Be32(type + 4 + length)) {
            // The decoder drops an ancillary chunk whose CRC is wrong, with a warning.
            if (!(type[0] & 0x20))
                refuse(fault, "the " + std::string(reinterpret_cast<const char*>(type), 4) +
                                  " chunk's CRC is wrong");
            return std::nullopt;
        }
        const unsigned char* data = type + 4;
        const bool isIdat = IsPngChunkType(type, "IDAT");
        // Catches both a first chunk that isn't IHDR and an IHDR further on.
        if (first != IsPngChunkType(type, "IHDR"))
            return std::nullopt;
        if (!isIdat && length > kMaxChunk)
            return std::nullopt;
        // Any other chunk ends the run of IDATs, and a later IDAT is then refused. The inflate
        // functions rely on this: they step from one IDAT to the next without looking at the type.
        if (idat == Idat::Inside && !isIdat)
            idat = Idat::After;

        if (first) {
            if (length != 13)
                return std::nullopt;
            layout.width = Be32(data);
            layout.height = Be32(data + 4);
            const int depth = data[8];
            colorType = data[9];
            // Compression and filter method 0, no interlacing.
            if (layout.width == 0 || layout.height == 0 || layout.width > kMaxSide ||
                layout.height > kMaxSide || !PngDepthAllowed(colorType, depth) || data[10] != 0 ||
                data[11] != 0 || data[12] != 0)
                return std::nullopt;
            channels = PngChannels(colorType);
            // Rounded up to whole bytes: 5 pixels of one 1-bit channel give (5 + 7) / 8 = 1.
            layout.rowBytes =
                (std::size_t(layout.width) * std::size_t(channels) * std::size_t(depth) + 7) / 8;
            // Each row has a filter type byte in front: 10 RGB pixels at 8 bits are 30 bytes, so 4
            // rows inflate to 4 * 31 = 124.
            layout.inflatedSize = (layout.rowBytes + 1) * layout.height;
            idatLimit = idatChunkLimit(layout.width, layout.height, channels, depth);
            layout.bitDepth = depth;
            // An indexed picture can't address more entries than its depth allows, for instance 4
            // at 2 bits.
            maxPalette = colorType == 3 ? 1 << depth : 256;
        } else if (IsPngChunkType(type, "PLTE")) {
            // A palette only where it belongs, once, before the image data, of a usable length.
            if (paletteEntries != 0 || idat != Idat::Before || colorType == 0 || colorType == 4 ||
                length == 0 || length % 3 != 0 || length / 3 > std::uint32_t(maxPalette))
                return std::nullopt;
            paletteEntries = int(length / 3);
        } else if (isIdat) {
            if (idat == Idat::After || length > idatLimit ||
                (colorType == 3 && paletteEntries == 0))
                return std::nullopt;
            if (idat == Idat::Before) {
                idat = Idat::Inside;
                // The offset of the chunk's length field, not of its data, which begins 8 bytes
                // later.
                layout.firstIdat = at;
            }
            layout.idatBytes += length;
            ++idatChunks;
        } else if (IsPngChunkType(type, "IEND")) {
            // Reading stops at IEND, so bytes after it are not looked at.
            if (length != 0 || idat == Idat::Before)
                return std::nullopt;
            break;
        } else if (!(type[0] & 0x20)) {
            return std::nullopt; // another critical chunk (IHDR again, or one unknown)
        }
        at += 12 + std::size_t(length);
    }
    // Empty IDAT chunks count too, so one beside a full chunk is enough to require joining.
    layout.singleIdat = idatChunks == 1;
    return layout;
}

// The size of the work buffer InflatePngData needs: the inflated rows first, then, if there are
// several IDATs, room to join them.
std::size_t PngWorkBytes(const PngLayout& layout) {
    return layout.inflatedSize + (layout.singleIdat ? 0 : layout.idatBytes);
}

bool InflatePngData(std::string_view png, const PngLayout& layout, unsigned char* work,
                    libdeflate_decompressor* decompressor, std::string* fault) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
    const unsigned char* stream = bytes + layout.firstIdat + 8;
    if (!layout.singleIdat) {
        unsigned char* joined = work + layout.inflatedSize;
        std::size_t filled = 0;
        // The end is told by the bytes collected, not by chunk type; an empty chunk adds nothing
        // but is still stepped over.
        for (std::size_t at = layout.firstIdat; filled < layout.idatBytes;) {
            const std::uint32_t length = Be32(bytes + at);
            std::memcpy(joined + filled, bytes + at + 8, length);
            filled += length;
            at += 12 + std::size_t(length);
        }
        stream = joined;
    }
    std::size_t used = 0;
    std::size_t produced = 0;
    // Success alone isn't enough: because the counts are asked for, libdeflate also accepts a
    // stream that yields fewer bytes or ends before its input does. Both must match exactly; a
    // mismatch returns false without a wording.
    if (libdeflate_zlib_decompress_ex(decompressor, stream, layout.idatBytes, work,
                                      layout.inflatedSize, &used,
                                      &produced) != LIBDEFLATE_SUCCESS ||
        used != layout.idatBytes || produced != layout.inflatedSize)
        return false;
    const std::size_t step = layout.rowBytes + 1;
    // One plain pass finds the highest filter type; the slower search for the row to name runs
    // only if that exceeds 4.
    unsigned char worst = 0;
    for (std::size_t row = 0; row < layout.inflatedSize; row += step)
        worst = std::max(worst, work[row]);
    std::size_t nextFilter = 0;
    return worst <= 4 || filtersKnown(work, 0, layout.inflatedSize, step, nextFilter, fault);
}

bool InflatePngDataInPieces(std::string_view png, const PngLayout& layout, std::string* fault) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw std::bad_alloc();
    // Set up before the buffer is allocated, so zlib's state is released even if that allocation
    // throws.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    const auto out = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
    const std::size_t step = layout.rowBytes + 1;
    std::size_t produced = 0;
    std::size_t nextFilter = 0; // where the next row's filter type byte lies in the whole output
    // Kept across chunks: the loop below must know whether an earlier chunk already ended the
    // stream.
    int status = Z_OK;
    // Inflates what input there is; false when the stream is broken, gives more than the rows
    // hold, or a row has an unknown filter type. The decoder reads the rows in order and refuses
    // the file at a damaged stream or a missing row, but only warns about damage or data after
    // the last row.
    auto pump = [&]() {
        for (;;) {
            stream.next_out = out.get();
            stream.avail_out = kPiece;
            status = inflate(&stream, Z_NO_FLUSH);
            const std::size_t got = kPiece - stream.avail_out;
            // Only bytes belonging to rows are checked. With 124 expected, 100 produced and 30
            // got, rows is 24, and the 6 left over make pump return false below.
            const std::size_t rows = std::min(got, layout.inflatedSize - produced);
            if (!filtersKnown(out.get(), produced, produced + rows, step, nextFilter, fault))
                return false;
            produced += rows;
            // Z_BUF_ERROR only means no progress was possible, as with an empty chunk. The status
            // is judged after the filters, so a bad row inflated ahead of the damage is reported
            // first.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                return produced < layout.inflatedSize ? refuse(fault, kDataDamaged) : false;
            if (got > rows)
                return false;
            // A full window may mean more output is waiting, so inflate is called again; space
            // left over means the input is used up.
            if (status == Z_STREAM_END || stream.avail_out != 0)
                return true;
        }
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
    std::size_t fed = 0;
    for (std::size_t at = layout.firstIdat; fed < layout.idatBytes;) {
        const std::uint32_t length = Be32(bytes + at);
        if (status == Z_STREAM_END && length > 0)
            return false; // data after the end of the stream
        stream.next_in = bytes + at + 8;
        stream.avail_in = length;
        if (!pump() || (status == Z_STREAM_END && stream.avail_in != 0))
            return false;
        fed += length;
        at += 12 + std::size_t(length);
    }
    if (produced < layout.inflatedSize)
        return refuse(fault, kDataIncomplete);
    // All rows are there, but a stream that never reached its end still counts as unsound, without
    // a wording.
    return status == Z_STREAM_END;
}

// The buffers' initialisers use m_stride, so the class must declare it before them. m_previous is
// zeroed because the first row is predicted from a row of zeros above it.
RgbPngWriter::RgbPngWriter(std::uint32_t width, std::uint32_t height)
    : m_width(width), m_height(height), m_stride(std::size_t(width) * 3),
      m_filtered(std::make_unique_for_overwrite<unsigned char[]>((m_stride + 1) * height)),
      m_previous(std::make_unique<unsigned char[]>(m_stride)),
      m_candidates(std::make_unique_for_overwrite<unsigned char[]>(m_stride * 5)) {}

RgbPngWriter::~RgbPngWriter() = default;

// Tries all five filters on the row and stores the cheapest. Call it once per row, top to bottom,
// height times: there is no check against the buffer's end, and finish compresses the full height.
void RgbPngWriter::addRow(const unsigned char* cur) {
    constexpr std::size_t bpp = 3;
    const std::size_t n = m_stride;
    const unsigned char* prev = m_previous.get();
    unsigned char* sub = m_candidates.get();
    unsigned char* up = sub + n;
    unsigned char* avg = up + n;
    unsigned char* paeth = avg + n;
    unsigned char* none = paeth + n;
    std::memcpy(none, cur, n);
    // The first pixel has no left neighbour, so it is handled apart; the minimum covers a width of
    // 0.
    for (std::size_t i = 0; i < std::min(bpp, n); ++i) {
        sub[i] = cur[i];
        up[i] = static_cast<unsigned char>(cur[i] - prev[i]);
        avg[i] = static_cast<unsigned char>(cur[i] - (prev[i] >> 1));
        paeth[i] = static_cast<unsigned char>(cur[i] - prev[i]); // predictor b, a and c are 0
    }
    for (std::size_t i = bpp; i < n; ++i) {
        const int a = cur[i - bpp];
        const int b = prev[i];
        const int c = prev[i - bpp];
        sub[i] = static_cast<unsigned char>(cur[i] - a);
        up[i] = static_cast<unsigned char>(cur[i] - b);
        avg[i] = static_cast<unsigned char>(cur[i] - ((a + b) >> 1));
        const int p = b - c; // a + b - c - a
        const int q = a - c; // a + b - c - b
        const int pa = p < 0 ? -p : p;
        const int pb = q < 0 ? -q : q;
        const int pc = (p + q) < 0 ? -(p + q) : p + q;
        // The neighbour nearest to a + b - c wins, ties going to a, then b, as PNG decoders
        // expect. For a = 100, b = 110, c = 105: pa = 5, pb = 5, pc = 0, so c is taken.
        const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        paeth[i] = static_cast<unsigned char>(cur[i] - predicted);
    }
    // In the order of the filter type numbers, so a tie keeps the lower one.
    const unsigned char* rows[5] = {none, sub, up, avg, paeth};
    int best = 0;
    std::uint32_t bestCost = PngResidualCost(none, n);
    for (int f = 1; f < 5; ++f) {
        const std::uint32_t cost = PngResidualCost(rows[f], n);
        if (cost < bestCost) {
            bestCost = cost;
            best = f;
        }
    }
    unsigned char* out = m_filtered.get() + std::size_t(m_rows) * (n + 1);
    out[0] = static_cast<unsigned char>(best);
    std::memcpy(out + 1, rows[best], n);
    // The unfiltered row is kept, since the next row is predicted from original bytes, not from
    // residuals.
    std::memcpy(m_previous.get(), cur, n);
    ++m_rows;
}

// Can be called only once, after the last row, as it gives up the filtered rows.
std::string RgbPngWriter::finish(int compressionLevel) {
    const std::size_t total = (m_stride + 1) * m_height;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(compressionLevel);
    if (!compressor)
        throw std::bad_alloc();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, total);
    const auto compressed = std::make_unique_for_overwrite<unsigned char[]>(bound);
    const std::size_t length =
        libdeflate_zlib_compress(compressor, m_filtered.get(), total, compressed.get(), bound);
    libdeflate_free_compressor(compressor);
    // Freed before the file is assembled, so the raw rows and the finished PNG don't take memory
    // together.
    m_filtered.reset();

    // IDAT in pieces of 256 KiB, as decoders read them comfortably.
    constexpr std::size_t kIdatPiece = std::size_t{256} * 1024;
    const std::size_t pieces = (length + kIdatPiece - 1) / kIdatPiece;
    std::string png;
    // The exact final size: 25 is the IHDR chunk (12 + 13 bytes), then 12 per IDAT piece around
    // the data, and 12 for IEND.
    png.reserve(kSignature.size() + 25 + length + 12 * pieces + 12);
    png += kSignature;
    auto chunk = [&png](const char* type, const unsigned char* data, std::size_t size) {
        PutBe32(png, std::uint32_t(size));
        const std::size_t typeAt = png.size();
        png.append(type, 4);
        if (size > 0)
            png.append(reinterpret_cast<const char*>(data), size);
        // The data pointer is fetched only now, because the appends may have moved the string.
        PutBe32(png, libdeflate_crc32(0, png.data() + typeAt, size + 4));
    };
    std::string header;
    PutBe32(header, m_width);
    PutBe32(header, m_height);
    // The explicit length matters: the literal contains zero bytes, at which a plain C string
    // would end.
    header += std::string_view("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no interlacing
    chunk("IHDR", reinterpret_cast<const unsigned char*>(header.data()), header.size());
    for (std::size_t done = 0; done < length; done += kIdatPiece)
        chunk("IDAT", compressed.get() + done, std::min(kIdatPiece, length - done));
    chunk("IEND", nullptr, 0);
    return png;
}

} // namespace embedora
