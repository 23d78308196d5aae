#include "core/picture/internal/jpeg_check.h"

#include "core/picture/internal/bytes.h"
#include "core/picture/internal/jpeg_markers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace embedora {

namespace {

using namespace jpeg;

constexpr int kMaxSide = 65500; // the decoder's largest side
constexpr int kMaxBlocksInMcu = 10;
// The decoder fails when a running sum of DC differences leaves the int range.
constexpr std::uint64_t kMaxDcSum = 0x7FFFFFFF;

bool isFrameMarker(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != kDht && marker != 0xC8 && marker != 0xCC;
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

} // namespace

std::optional<JpegFrame> ReadJpegFrame(std::string_view jpeg) {
    JpegMarkerWalker walker(jpeg);
    if (!walker.startsWithSoi())
        return std::nullopt;
    std::optional<JpegFrame> frame;
    for (;;) {
        const int marker = walker.nextMarker(JpegFillBytes::Skip);
        if (marker == JpegMarkerWalker::kEnd)
            return frame;
        if (marker < 0)
            return std::nullopt;
        if (IsStandalone(marker))
            continue;
        JpegSegment segment;
        if (walker.readSegment(segment) != JpegMarkerWalker::Length::Whole)
            return std::nullopt;
        if (isFrameMarker(marker) && !frame) {
            JpegFrame read;
            int precision = 0;
            std::array<int, 4> ids{};
            std::array<int, 4> quantTables{};
            if (!parseFrame(segment.body, segment.size, read, precision, ids, quantTables))
                return std::nullopt;
            read.multiScan = marker == kSof2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            frame = read;
        } else if (marker == kSos) {
            if (frame && segment.size >= 1 && segment.body[0] < frame->components)
                frame->multiScan = true;
            return frame;
        }
    }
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
    JpegMarkerWalker walker(jpeg);
    if (!walker.startsWithSoi())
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
    for (marker = walker.nextMarker(JpegFillBytes::Refuse);;
         marker = walker.nextMarker(JpegFillBytes::Refuse)) {
        if (marker == kEoi)
            break;
        JpegSegment segment;
        if (marker < 0 || IsStandalone(marker) ||
            walker.readSegment(segment) != JpegMarkerWalker::Length::Whole)
            return std::nullopt;
        const unsigned char* p = segment.body;
        const std::size_t body = segment.size;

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
        std::array<int, 4> dcTables{}; // per frame component in this scan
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
            dcTables[std::size_t(c)] = dcTable;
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
        // A progressive DC scan adds up a difference per block, and the decoder fails when the
        // sum leaves the int range: possible only over long runs of blocks between two restarts,
        // where it would take decoding the scan to know.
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
                // Each difference is below 2^s for the largest size category s the scan's DC
                // table holds (a damaged code gives 0): the sum stays in range while
                // chain * (2^s - 1) does.
                const HuffmanTable& table = tables.dc[std::size_t(dcTables[std::size_t(c)])];
                const int largest = *std::max_element(table.symbols.begin(),
                                                      table.symbols.begin() + table.symbolCount);
                const std::uint64_t step = (std::uint64_t(1) << largest) - 1;
                if (step > 0 && chain > kMaxDcSum / step)
                    return std::nullopt;
            }
        }
        ++scans;

        // Only stuffed zero bytes and, where a restart interval is set, restart markers in their
        // cycle, up to the marker after the scan, which the loop then reads.
        marker = walker.skipEntropyData(tables.restartInterval == 0 ? JpegRestarts::Refused
                                                                    : JpegRestarts::InCycle,
                                        JpegFillBytes::Refuse);
        if (marker < 0)
            return std::nullopt;
        // A single-scan picture ends with its scan; others may define tables between scans.
        if (!frame.multiScan && marker != kEoi)
            return std::nullopt;
        if (marker == kEoi)
            break;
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
