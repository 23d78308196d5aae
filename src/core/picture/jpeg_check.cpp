#include "core/picture/internal/jpeg_check.h"

#include "core/picture/internal/bytes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace embedora {

namespace {

constexpr int kSof0 = 0xC0;     // baseline
constexpr int kSof1 = 0xC1;     // extended sequential
constexpr int kSof2 = 0xC2;     // progressive
constexpr int kDht = 0xC4;      // Huffman tables
constexpr int kRst0 = 0xD0;     // restart markers D0 to D7
constexpr int kSoi = 0xD8;      // start of image
constexpr int kEoi = 0xD9;      // end of image
constexpr int kSos = 0xDA;      // start of scan
constexpr int kDqt = 0xDB;      // quantisation tables
constexpr int kDri = 0xDD;      // restart interval
constexpr int kApp0 = 0xE0;     // application segments E0 to EF
constexpr int kCom = 0xFE;      // comment
constexpr int kMaxSide = 65500; // the decoder's largest side
constexpr int kMaxBlocksInMcu = 10;
constexpr std::uint64_t kMaxDcChain = 65536;

// The bytes of a JPEG, read forwards; every read checks it stays inside.
class Reader {
public:
    explicit Reader(std::string_view bytes)
        : m_bytes(reinterpret_cast<const unsigned char*>(bytes.data())), m_size(bytes.size()) {}

    [[nodiscard]] std::size_t at() const { return m_at; }
    [[nodiscard]] std::size_t left() const { return m_size - m_at; }
    [[nodiscard]] const unsigned char* here() const { return m_bytes + m_at; }
    void skip(std::size_t count) { m_at += count; }
    void moveTo(std::size_t at) { m_at = at; }
    [[nodiscard]] int byte() { return m_bytes[m_at++]; }
    [[nodiscard]] int be16() {
        const int value = Be16(m_bytes + m_at);
        m_at += 2;
        return value;
    }
    [[nodiscard]] const unsigned char* data() const { return m_bytes; }
    [[nodiscard]] std::size_t size() const { return m_size; }

private:
    const unsigned char* m_bytes;
    std::size_t m_size;
    std::size_t m_at = 0;
};

bool isFrameMarker(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != kDht && marker != 0xC8 && marker != 0xCC;
}

bool isStandalone(int marker) {
    return marker == 0x01 || (marker >= kRst0 && marker <= kRst0 + 7) || marker == kSoi ||
           marker == kEoi;
}

// The frame header's fields, from the byte after the segment length; false when it does not
// hold together (the caller decides how strictly).
bool parseFrame(const unsigned char* p, std::size_t length, JpegFrame& frame, int& precision,
                std::array<int, 4>& ids, std::array<int, 4>& quantTables) {
    if (length < 6)
        return false;
    precision = p[0];
    frame.height = Be16(p + 1);
    frame.width = Be16(p + 3);
    frame.components = p[5];
    if (frame.components < 1 || frame.components > 4 ||
        length != 6 + 3 * std::size_t(frame.components))
        return false;
    frame.maxH = 1;
    frame.maxV = 1;
    for (int c = 0; c < frame.components; ++c) {
        const unsigned char* component = p + 6 + 3 * std::size_t(c);
        ids[std::size_t(c)] = component[0];
        frame.samplingH[c] = component[1] >> 4;
        frame.samplingV[c] = component[1] & 15;
        quantTables[std::size_t(c)] = component[2];
        if (frame.samplingH[c] < 1 || frame.samplingH[c] > 4 || frame.samplingV[c] < 1 ||
            frame.samplingV[c] > 4)
            return false;
        frame.maxH = std::max(frame.maxH, frame.samplingH[c]);
        frame.maxV = std::max(frame.maxV, frame.samplingV[c]);
    }
    return true;
}

// A Huffman table as the decoder builds its lookup from it: no code length over-full, and no
// code of all one bits (the decoder refuses both); DC tables hold only symbols 0 to 15.
struct HuffmanTable {
    bool defined = false;
    std::array<int, 17> counts{};
    std::array<unsigned char, 256> symbols{};
    int symbolCount = 0;

    [[nodiscard]] bool usable(bool dc) const {
        if (!defined || symbolCount == 0)
            return false;
        std::uint32_t code = 0;
        for (int length = 1; length <= 16; ++length) {
            code += std::uint32_t(counts[std::size_t(length)]);
            if (counts[std::size_t(length)] > 0 && code >= (std::uint32_t(1) << length))
                return false;
            code <<= 1;
        }
        if (dc)
            for (int i = 0; i < symbolCount; ++i)
                if (symbols[std::size_t(i)] > 15)
                    return false;
        return true;
    }
};

struct Tables {
    std::array<bool, 4> quant{};
    std::array<HuffmanTable, 4> dc;
    std::array<HuffmanTable, 4> ac;
    int restartInterval = 0;
};

bool readQuantTables(const unsigned char* p, std::size_t length, Tables& tables) {
    std::size_t at = 0;
    while (at < length) {
        const int precision = p[at] >> 4;
        const int index = p[at] & 15;
        if (precision > 1 || index > 3)
            return false;
        const std::size_t bytes = 1 + 64 * std::size_t(precision + 1);
        if (length - at < bytes)
            return false;
        tables.quant[std::size_t(index)] = true;
        at += bytes;
    }
    return at == length;
}

bool readHuffmanTables(const unsigned char* p, std::size_t length, Tables& tables) {
    std::size_t at = 0;
    while (at < length) {
        if (length - at < 17)
            return false;
        const int kind = p[at];
        if ((kind & 0xEF) > 3 || (kind & 0xE0) != 0)
            return false;
        HuffmanTable table;
        table.defined = true;
        for (int i = 1; i <= 16; ++i)
            table.symbolCount += table.counts[std::size_t(i)] = p[at + std::size_t(i)];
        at += 17;
        if (table.symbolCount > 256 || length - at < std::size_t(table.symbolCount))
            return false;
        std::memcpy(table.symbols.data(), p + at, std::size_t(table.symbolCount));
        at += std::size_t(table.symbolCount);
        ((kind & 0x10) ? tables.ac : tables.dc)[std::size_t(kind & 3)] = table;
    }
    return true;
}

// The entropy-coded data of a scan, from r's position to the marker after it: only stuffed
// zero bytes and, where a restart interval is set, restart markers in their cycle. The marker
// that ends the scan; -1 when anything else is found or the file ends first.
int skipEntropyData(Reader& r, int restartInterval) {
    const unsigned char* data = r.data();
    std::size_t at = r.at();
    const std::size_t size = r.size();
    int nextRestart = 0;
    for (;;) {
        const void* found = std::memchr(data + at, 0xFF, size - at);
        if (!found)
            return -1;
        at = std::size_t(static_cast<const unsigned char*>(found) - data);
        if (at + 1 >= size)
            return -1;
        const int next = data[at + 1];
        if (next == 0x00) {
            at += 2;
        } else if (next >= kRst0 && next <= kRst0 + 7) {
            if (restartInterval == 0 || next != kRst0 + nextRestart)
                return -1;
            nextRestart = (nextRestart + 1) & 7;
            at += 2;
        } else if (next == 0xFF) {
            return -1; // fill bytes: left to the decoder
        } else {
            r.moveTo(at + 2);
            return next;
        }
    }
}

} // namespace

std::optional<JpegFrame> ReadJpegFrame(std::string_view jpeg) {
    Reader r(jpeg);
    if (r.left() < 2 || r.byte() != 0xFF || r.byte() != kSoi)
        return std::nullopt;
    std::optional<JpegFrame> frame;
    while (r.left() >= 2) {
        if (r.byte() != 0xFF)
            return std::nullopt;
        const int marker = r.byte();
        if (marker == 0xFF) {
            r.moveTo(r.at() - 1);
            continue;
        }
        if (isStandalone(marker))
            continue;
        if (r.left() < 2)
            return std::nullopt;
        const std::size_t length = std::size_t(r.be16());
        if (length < 2 || r.left() < length - 2)
            return std::nullopt;
        if (isFrameMarker(marker) && !frame) {
            JpegFrame read;
            int precision = 0;
            std::array<int, 4> ids{};
            std::array<int, 4> quantTables{};
            if (!parseFrame(r.here(), length - 2, read, precision, ids, quantTables))
                return std::nullopt;
            read.multiScan = marker == kSof2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            frame = read;
        } else if (marker == kSos) {
            if (frame && length >= 3 && *r.here() < frame->components)
                frame->multiScan = true;
            return frame;
        }
        r.skip(length - 2);
    }
    return frame;
}

std::uint64_t JpegScaledDecodeBytes(const JpegFrame& frame) {
    const std::uint64_t width = frame.width;
    const std::uint64_t height = frame.height;
    std::uint64_t bytes = (width + 7) / 8 * ((height + 7) / 8) * 4;
    if (frame.multiScan) {
        for (int c = 0; c < frame.components; ++c) {
            const auto h = std::uint64_t(frame.samplingH[c]);
            const auto v = std::uint64_t(frame.samplingV[c]);
            const std::uint64_t mcuWidth = std::uint64_t(frame.maxH) * 8;
            const std::uint64_t mcuHeight = std::uint64_t(frame.maxV) * 8;
            const std::uint64_t blocksAcross = (width + mcuWidth - 1) / mcuWidth * h;
            const std::uint64_t blocksDown = (height + mcuHeight - 1) / mcuHeight * v;
            bytes += blocksAcross * blocksDown * 64 * 2;
        }
    }
    return bytes;
}

std::optional<JpegFrame> CheckJpegStructure(std::string_view jpeg) {
    Reader r(jpeg);
    if (r.left() < 2 || r.byte() != 0xFF || r.byte() != kSoi)
        return std::nullopt;
    Tables tables;
    JpegFrame frame;
    int frameMarker = -1;
    std::array<int, 4> ids{};
    std::array<int, 4> quantTables{};
    std::array<bool, 4> latched{};        // quantisation table taken by a first scan
    std::array<int, 4> sequentialScans{}; // scans per component of a sequential frame
    int scans = 0;
    int marker = -1;

    // Markers come one after another; fill bytes and stray data before one are left to the
    // decoder (it skips them with a warning), and so is any marker this walk does not know.
    auto nextMarker = [&r]() -> int {
        if (r.left() < 2 || r.byte() != 0xFF)
            return -1;
        return r.byte();
    };

    for (marker = nextMarker();; marker = nextMarker()) {
        if (marker == kEoi)
            break;
        if (marker < 0 || isStandalone(marker) || r.left() < 2)
            return std::nullopt;
        const std::size_t length = std::size_t(r.be16());
        if (length < 2 || r.left() < length - 2)
            return std::nullopt;
        const unsigned char* p = r.here();
        const std::size_t body = length - 2;
        r.skip(body);

        if ((marker >= kApp0 && marker <= kApp0 + 15) || marker == kCom)
            continue;
        if (marker == kDqt) {
            if (!readQuantTables(p, body, tables))
                return std::nullopt;
            continue;
        }
        if (marker == kDht) {
            if (!readHuffmanTables(p, body, tables))
                return std::nullopt;
            continue;
        }
        if (marker == kDri) {
            if (body != 2)
                return std::nullopt;
            tables.restartInterval = Be16(p);
            continue;
        }
        if (marker == kSof0 || marker == kSof1 || marker == kSof2) {
            int precision = 0;
            if (frameMarker >= 0 || !parseFrame(p, body, frame, precision, ids, quantTables) ||
                precision != 8 || frame.width < 1 || frame.height < 1 || frame.width > kMaxSide ||
                frame.height > kMaxSide || frame.components == 2)
                return std::nullopt;
            for (int c = 0; c < frame.components; ++c) {
                // Only whole upsampling ratios; component IDs told apart; tables 0 to 3.
                if (frame.maxH % frame.samplingH[c] != 0 || frame.maxV % frame.samplingV[c] != 0 ||
                    quantTables[std::size_t(c)] > 3)
                    return std::nullopt;
                for (int other = 0; other < c; ++other)
                    if (ids[std::size_t(other)] == ids[std::size_t(c)])
                        return std::nullopt;
            }
            frameMarker = marker;
            frame.multiScan = marker == kSof2;
            continue;
        }
        if (marker != kSos || frameMarker < 0)
            return std::nullopt;

        // A scan header, then its entropy-coded data.
        if (body < 1)
            return std::nullopt;
        const int count = p[0];
        if (count < 1 || count > 4 || body != 4 + 2 * std::size_t(count))
            return std::nullopt;
        const bool progressive = frameMarker == kSof2;
        const int ss = p[1 + 2 * count];
        const int se = p[2 + 2 * count];
        const int ah = p[3 + 2 * count] >> 4;
        const int al = p[3 + 2 * count] & 15;
        if (progressive) {
            const bool dc = ss == 0;
            if ((dc && se != 0) || (!dc && (ss > se || se > 63 || count != 1)) ||
                (ah != 0 && al != ah - 1) || al > 13)
                return std::nullopt;
        } else if (ss != 0 || se != 63 || ah != 0 || al != 0) {
            return std::nullopt;
        }
        if (scans == 0 && count < frame.components)
            frame.multiScan = true;
        std::array<bool, 4> inScan{};
        int blocks = 0;
        for (int i = 0; i < count; ++i) {
            const int id = p[1 + 2 * i];
            const int dcTable = p[2 + 2 * i] >> 4;
            const int acTable = p[2 + 2 * i] & 15;
            int c = 0;
            while (c < frame.components && ids[std::size_t(c)] != id)
                ++c;
            if (c == frame.components || inScan[std::size_t(c)])
                return std::nullopt;
            inScan[std::size_t(c)] = true;
            blocks += frame.samplingH[c] * frame.samplingV[c];
            // The quantisation table is taken when a component's first scan starts.
            if (!latched[std::size_t(c)]) {
                if (!tables.quant[std::size_t(quantTables[std::size_t(c)])])
                    return std::nullopt;
                latched[std::size_t(c)] = true;
            }
            const bool needsDc = !progressive || (ss == 0 && ah == 0);
            const bool needsAc = !progressive || ss != 0;
            if (needsDc && (dcTable > 3 || !tables.dc[std::size_t(dcTable)].usable(true)))
                return std::nullopt;
            if (needsAc && (acTable > 3 || !tables.ac[std::size_t(acTable)].usable(false)))
                return std::nullopt;
            if (!progressive && ++sequentialScans[std::size_t(c)] > 1)
                return std::nullopt;
        }
        if (count > 1 && blocks > kMaxBlocksInMcu)
            return std::nullopt;
        // A progressive DC scan adds up differences of up to 2^15 per block, and the decoder
        // fails when the sum leaves the int range: only possible past 65536 blocks between two
        // restarts, where it would take decoding the scan to know.
        if (progressive && ss == 0 && ah == 0) {
            const std::uint64_t mcusAcross =
                (frame.width + 8 * std::uint64_t(frame.maxH) - 1) / (8 * std::uint64_t(frame.maxH));
            const std::uint64_t mcusDown = (frame.height + 8 * std::uint64_t(frame.maxV) - 1) /
                                           (8 * std::uint64_t(frame.maxV));
            for (int c = 0; c < frame.components; ++c) {
                if (!inScan[std::size_t(c)])
                    continue;
                const auto perMcu =
                    std::uint64_t(frame.samplingH[c]) * std::uint64_t(frame.samplingV[c]);
                std::uint64_t chain = mcusAcross * mcusDown * perMcu;
                if (tables.restartInterval > 0)
                    chain = std::min<std::uint64_t>(chain, std::uint64_t(tables.restartInterval) *
                                                               (count > 1 ? perMcu : 1));
                if (chain > kMaxDcChain)
                    return std::nullopt;
            }
        }
        ++scans;

        marker = skipEntropyData(r, tables.restartInterval);
        if (marker < 0)
            return std::nullopt;
        // A single-scan picture ends with its scan; others may define tables between scans.
        if (!frame.multiScan && marker != kEoi)
            return std::nullopt;
        if (marker == kEoi)
            break;
        r.moveTo(r.at() - 2);
    }
    if (marker != kEoi || scans == 0)
        return std::nullopt;
    if (frameMarker != kSof2)
        for (int c = 0; c < frame.components; ++c)
            if (sequentialScans[std::size_t(c)] != 1)
                return std::nullopt;
    return frame;
}

} // namespace embedora
