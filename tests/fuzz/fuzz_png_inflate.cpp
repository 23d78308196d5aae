// The inflater of large PNG data against zlib's inflate() in pieces of 1 MiB, the way the PNG
// decoder's own inflater takes the stream: on any zlib stream cut into any pieces, both accept or
// both refuse, and both give the same bytes. Half the inputs are taken as a raw stream; the other
// half describe deflate blocks (stored, fixed, dynamic with complete or broken codes, invalid
// symbols and distances) that a generator writes out, so the inflaters meet well-formed
// Huffman tables far more often than random bytes would give them.
#include "fuzz_check.h"

#include "core/internal/png.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace embedora;

namespace {

constexpr std::size_t kPiece = std::size_t(1) << 20;
constexpr std::size_t kUnbounded = ~std::size_t(0);

// What an inflater made of a stream: accepted or not, and the bytes it gave until it stopped.
struct Outcome {
    bool accepted = false;
    std::string bytes;
};

// The reference: zlib's inflate() fed piece by piece into 1 MiB of output at a time.
Outcome InflateWithZlib(const std::vector<std::string>& pieces, std::size_t expected) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    static const auto out = std::make_unique<unsigned char[]>(kPiece); // fresh pages are slow
    std::string all;
    int status = Z_OK;
    bool ok = true;
    for (const std::string& piece : pieces) {
        if (status == Z_STREAM_END) {
            ok = piece.empty();
            if (!ok)
                break;
            continue;
        }
        stream.next_in = reinterpret_cast<const Bytef*>(piece.data());
        stream.avail_in = uInt(piece.size());
        for (;;) {
            stream.next_out = out.get();
            stream.avail_out = kPiece;
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                ok = false;
                break;
            }
            const std::size_t got = kPiece - stream.avail_out;
            if (got > expected - all.size()) {
                ok = false;
                break;
            }
            all.append(reinterpret_cast<const char*>(out.get()), got);
            if (status == Z_STREAM_END || stream.avail_out != 0)
                break;
        }
        if (!ok || (status == Z_STREAM_END && stream.avail_in != 0)) {
            ok = false;
            break;
        }
    }
    inflateEnd(&stream);
    return {ok && status == Z_STREAM_END && (expected == kUnbounded || all.size() == expected),
            all};
}

Outcome InflateWithPieceInflater(const std::vector<std::string>& pieces, std::size_t expected) {
    std::string all;
    ZlibPieceInflater inflater(
        expected,
        [](void* context, const unsigned char* data, std::size_t size) {
            static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
            return true;
        },
        &all);
    bool ok = true;
    for (const std::string& piece : pieces) {
        const bool fed =
            inflater.feed(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
        FUZZ_CHECK(ok || !fed); // once refused, always refused
        ok = ok && fed;
    }
    if (!ok || !inflater.finished())
        return {false, all};
    FUZZ_CHECK(expected == kUnbounded || all.size() == expected);
    return {true, all};
}

// Bits of the fuzz input, zero once it runs out.
class Source {
public:
    Source(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint32_t take(int bits) {
        std::uint32_t value = 0;
        for (int i = 0; i < bits; ++i) {
            if (m_at / 8 < m_size)
                value |= std::uint32_t((m_data[m_at / 8] >> (m_at % 8)) & 1) << i;
            ++m_at;
        }
        return value;
    }
    [[nodiscard]] bool exhausted() const { return m_at / 8 >= m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Deflate's bit order: values from the low bit, Huffman codes from the high bit.
class BitWriter {
public:
    void put(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i)
            bit((value >> i) & 1);
    }
    void code(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i)
            bit((code >> i) & 1);
    }
    void align() {
        while (m_count != 0)
            bit(0);
    }
    std::string& bytes() { return m_bytes; }

private:
    void bit(std::uint32_t b) {
        m_byte |= std::uint8_t(b << m_count);
        if (++m_count == 8) {
            m_bytes += char(m_byte);
            m_byte = 0;
            m_count = 0;
        }
    }
    std::string m_bytes;
    std::uint8_t m_byte = 0;
    int m_count = 0;
};

// Canonical codes for code lengths, as deflate assigns them; for broken lengths too (they then
// collide or overflow, as a careless encoder's would).
std::vector<std::uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
    std::array<std::uint32_t, 17> count{};
    for (const int length : lengths)
        ++count[std::size_t(length)];
    count[0] = 0;
    std::array<std::uint32_t, 17> next{};
    std::uint32_t code = 0;
    for (std::size_t bits = 1; bits <= 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol] != 0)
            codes[symbol] = next[std::size_t(lengths[symbol])]++;
    return codes;
}

// Lengths of a complete code over some of the symbols (those in want, in order), no longer than
// maxLength: leaves split until there are as many as wanted. Broken on request by one length.
std::vector<int> CodeLengths(Source& source, std::size_t symbols, const std::vector<int>& want,
                             int maxLength) {
    std::vector<int> leaves{0};
    while (leaves.size() < want.size()) {
        const std::size_t pick = source.take(8) % leaves.size();
        if (leaves[pick] >= maxLength)
            break;
        const int depth = ++leaves[pick];
        leaves.push_back(depth);
    }
    if (leaves.size() == 1)
        leaves[0] = 1; // one symbol: a code of one bit, which zlib allows incomplete
    std::vector<int> lengths(symbols, 0);
    for (std::size_t i = 0; i < leaves.size() && i < want.size(); ++i)
        lengths[std::size_t(want[i])] = leaves[i];
    if (source.take(4) == 0) {
        const std::size_t victim = source.take(9) % symbols;
        lengths[victim] = int(source.take(4));
    }
    return lengths;
}

constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<int, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};

// Literals and matches in a block's codes, then its end; symbols without a code are left out.
void WriteSymbols(Source& source, BitWriter& out, const std::vector<int>& literalLengths,
                  const std::vector<int>& distanceLengths) {
    const std::vector<std::uint32_t> literals = CanonicalCodes(literalLengths);
    const std::vector<std::uint32_t> distances = CanonicalCodes(distanceLengths);
    auto emit = [&](std::size_t symbol) {
        if (symbol < literalLengths.size() && literalLengths[symbol] != 0)
            out.code(literals[symbol], literalLengths[symbol]);
    };
    const std::uint32_t count = source.take(6);
    for (std::uint32_t i = 0; i < count && !source.exhausted(); ++i) {
        if (source.take(1) == 0) {
            emit(source.take(8));
            continue;
        }
        const std::uint32_t length = source.take(5); // 286 and 287 among them
        emit(257 + length);
        if (length < kLengthExtra.size())
            out.put(source.take(kLengthExtra[length]), kLengthExtra[length]);
        const std::uint32_t distance = source.take(5); // 30 and 31 among them
        if (distance < distanceLengths.size() && distanceLengths[distance] != 0)
            out.code(distances[distance], distanceLengths[distance]);
        if (distance < kDistanceExtra.size())
            out.put(source.take(kDistanceExtra[distance]), kDistanceExtra[distance]);
    }
    emit(256);
}

void WriteDynamicBlock(Source& source, BitWriter& out) {
    const std::size_t literalCount = 257 + source.take(5); // up to 288: zlib takes 286 at most
    const std::size_t distanceCount = 1 + source.take(5);  // up to 32: zlib takes 30 at most
    std::vector<int> used{256};
    for (std::uint32_t n = source.take(5); n > 0; --n)
        used.push_back(int(source.take(9) % literalCount));
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    if (source.take(5) == 0)
        std::erase(used, 256); // no end of block
    const std::vector<int> literalLengths = CodeLengths(source, literalCount, used, 15);
    std::vector<int> usedDistances;
    for (std::uint32_t n = source.take(3); n > 0; --n)
        usedDistances.push_back(int(source.take(5) % distanceCount));
    std::sort(usedDistances.begin(), usedDistances.end());
    usedDistances.erase(std::unique(usedDistances.begin(), usedDistances.end()),
                        usedDistances.end());
    const std::vector<int> distanceLengths =
        usedDistances.empty() ? std::vector<int>(distanceCount, 0)
                              : CodeLengths(source, distanceCount, usedDistances, 15);

    // The lengths of both codes as one sequence, runs of zeros as symbols 17 and 18.
    std::vector<int> all(literalLengths);
    all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
    std::vector<std::pair<int, int>> symbols; // code length symbol, its extra bits
    const bool runs = source.take(1) != 0;
    for (std::size_t i = 0; i < all.size();) {
        std::size_t run = 1;
        while (i + run < all.size() && all[i + run] == all[i])
            ++run;
        if (runs && all[i] == 0 && run >= 11) {
            run = std::min<std::size_t>(run, 138);
            symbols.emplace_back(18, int(run - 11));
        } else if (runs && all[i] == 0 && run >= 3) {
            symbols.emplace_back(17, int(run - 3));
        } else {
            run = 1;
            symbols.emplace_back(all[i], 0);
        }
        i += run;
    }
    if (source.take(4) == 0)
        symbols.insert(symbols.begin(), {16, int(source.take(2))}); // a repeat with nothing before
    std::vector<int> usedLengths;
    for (const auto& symbol : symbols)
        usedLengths.push_back(symbol.first);
    std::sort(usedLengths.begin(), usedLengths.end());
    usedLengths.erase(std::unique(usedLengths.begin(), usedLengths.end()), usedLengths.end());
    const std::vector<int> lengthLengths = CodeLengths(source, 19, usedLengths, 7);
    const std::vector<std::uint32_t> lengthCodes = CanonicalCodes(lengthLengths);

    std::size_t lengthCount = 19;
    while (lengthCount > 4 && lengthLengths[std::size_t(kCodeLengthOrder[lengthCount - 1])] == 0)
        --lengthCount;
    if (source.take(4) == 0)
        lengthCount = 4 + source.take(4); // maybe too few for the lengths used
    out.put(std::uint32_t(literalCount - 257), 5);
    out.put(std::uint32_t(distanceCount - 1), 5);
    out.put(std::uint32_t(lengthCount - 4), 4);
    for (std::size_t i = 0; i < lengthCount; ++i)
        out.put(std::uint32_t(lengthLengths[std::size_t(kCodeLengthOrder[i])]), 3);
    for (const auto& [symbol, extra] : symbols) {
        if (lengthLengths[std::size_t(symbol)] != 0)
            out.code(lengthCodes[std::size_t(symbol)], lengthLengths[std::size_t(symbol)]);
        if (symbol >= 16)
            out.put(std::uint32_t(extra), symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
    }
    WriteSymbols(source, out, literalLengths, distanceLengths);
}

// A zlib stream from the description in the input: header, blocks, Adler-32.
std::string GeneratedStream(Source& source) {
    BitWriter out;
    static constexpr std::array<std::array<std::uint8_t, 2>, 6> kHeaders = {
        {{0x78, 0x9C}, {0x78, 0x01}, {0x78, 0xDA}, {0x58, 0x85}, {0x08, 0x1D}, {0x78, 0xBB}}};
    const std::uint32_t header = source.take(3);
    if (header < kHeaders.size()) {
        out.put(kHeaders[header][0], 8);
        out.put(kHeaders[header][1], 8);
    } else {
        out.put(source.take(16), 16);
    }
    const std::size_t deflateStart = out.bytes().size();
    const std::uint32_t blocks = 1 + source.take(2);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const bool last = b + 1 == blocks || source.take(4) == 0;
        out.put(last ? 1 : 0, 1);
        const std::uint32_t type = source.take(2);
        out.put(type, 2);
        if (type == 0) {
            out.align();
            const std::uint32_t length = source.take(8);
            out.put(length, 16);
            out.put(source.take(3) == 0 ? source.take(16) : ~length & 0xFFFF, 16);
            for (std::uint32_t i = 0; i < length; ++i)
                out.put(source.take(8), 8);
        } else if (type == 1) {
            std::vector<int> literal(288, 8);
            std::fill(literal.begin() + 144, literal.begin() + 256, 9);
            std::fill(literal.begin() + 256, literal.begin() + 280, 7);
            WriteSymbols(source, out, literal, std::vector<int>(32, 5));
        } else if (type == 2) {
            WriteDynamicBlock(source, out);
        }
        if (last)
            break;
    }
    out.align();
    // The Adler-32 of whatever a raw inflate makes of the blocks, wrong on request.
    std::string& bytes = out.bytes();
    z_stream raw{};
    std::uint32_t adler = 1;
    if (inflateInit2(&raw, -15) == Z_OK) {
        raw.next_in = reinterpret_cast<const Bytef*>(bytes.data() + deflateStart);
        raw.avail_in = uInt(bytes.size() - deflateStart);
        static std::string window(1 << 16, '\0');
        for (int rounds = 0; rounds < 64; ++rounds) {
            raw.next_out = reinterpret_cast<Bytef*>(window.data());
            raw.avail_out = uInt(window.size());
            const int status = inflate(&raw, Z_NO_FLUSH);
            adler = std::uint32_t(adler32(adler, reinterpret_cast<const Bytef*>(window.data()),
                                          uInt(window.size() - raw.avail_out)));
            if (status != Z_OK || raw.avail_out != 0)
                break;
        }
        inflateEnd(&raw);
    }
    if (source.take(4) == 0)
        adler ^= 1u << source.take(5);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((adler >> shift) & 0xFF);
    for (std::uint32_t tail = source.take(5) == 0 ? source.take(3) : 0; tail > 0; --tail)
        bytes += char(source.take(8)); // something after the stream
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    // Byte 0: how the stream is made, how it is cut and how the expected size is off; byte 1:
    // the piece size, or the number of cuts; the rest: the stream or its description.
    const std::uint8_t how = data[0];
    const std::uint8_t cut = data[1];
    std::string stream;
    if (how & 1) {
        Source source(data + 2, size - 2);
        stream = GeneratedStream(source);
    } else {
        stream.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    }
    std::vector<std::string> pieces;
    if (how & 2) {
        // Even pieces of 1 to 256 bytes, an empty one now and then as IDAT chunks may be.
        const std::size_t step = std::size_t(cut) + 1;
        for (std::size_t at = 0; at < stream.size(); at += step) {
            pieces.push_back(stream.substr(at, step));
            if ((how & 4) && at % 3 == 0)
                pieces.emplace_back();
        }
    } else {
        // Uneven pieces: cuts at places drawn from the stream's own bytes.
        std::size_t at = 0;
        for (std::size_t k = 0; k < cut % 8 && at < stream.size(); ++k) {
            const std::size_t next =
                std::min(stream.size(), at + std::size_t(std::uint8_t(stream[at])) + k);
            pieces.push_back(stream.substr(at, next - at));
            at = next;
        }
        pieces.push_back(stream.substr(at));
    }

    // The expected size: what zlib makes of the stream before it ends or stops, or one byte off
    // it either way.
    std::size_t expected = InflateWithZlib(pieces, kUnbounded).bytes.size();
    if ((how >> 4) == 1)
        expected += 1;
    else if ((how >> 4) == 2 && expected > 0)
        expected -= 1;

    const Outcome reference = InflateWithZlib(pieces, expected);
    const Outcome ours = InflateWithPieceInflater(pieces, expected);
    FUZZ_CHECK(reference.accepted == ours.accepted);
    if (reference.accepted)
        FUZZ_CHECK(reference.bytes == ours.bytes);
    return 0;
}
