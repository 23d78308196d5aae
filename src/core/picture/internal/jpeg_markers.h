#pragma once

// A JPEG's markers walked forwards: marker codes, the segments after them and the entropy-coded
// data of the scans. Every step checks it stays inside the bytes. The walks built on it differ in
// what they forgive (fill bytes, restart markers out of place), so that choice is theirs.

#include <cstddef>
#include <string_view>

namespace embedora {

namespace jpeg {

constexpr int kSof0 = 0xC0; // baseline
constexpr int kSof1 = 0xC1; // extended sequential
constexpr int kSof2 = 0xC2; // progressive
constexpr int kDht = 0xC4;  // Huffman tables
constexpr int kRst0 = 0xD0; // restart markers D0 to D7
constexpr int kSoi = 0xD8;  // start of image
constexpr int kEoi = 0xD9;  // end of image
constexpr int kSos = 0xDA;  // start of scan
constexpr int kDqt = 0xDB;  // quantisation tables
constexpr int kDri = 0xDD;  // restart interval
constexpr int kApp0 = 0xE0; // application segments E0 to EF
constexpr int kCom = 0xFE;  // comment
constexpr int kFill = 0xFF; // a fill byte where a marker's code would be

[[nodiscard]] constexpr bool IsRestart(int marker) {
    return marker >= kRst0 && marker <= kRst0 + 7;
}

// Markers with no segment after them.
[[nodiscard]] constexpr bool IsStandalone(int marker) {
    return marker == 0x01 || IsRestart(marker) || marker == kSoi || marker == kEoi;
}

} // namespace jpeg

// Fill bytes (0xFF repeated before a marker's code): skipped, as the decoder does, or refused.
enum class JpegFillBytes { Skip, Refuse };

// Restart markers in entropy-coded data: any number in any order, only D0, D1, ... D7, D0... in
// turn from each scan's start, or none at all.
enum class JpegRestarts { Anywhere, InCycle, Refused };

// A segment's contents, after its two length bytes.
struct JpegSegment {
    const unsigned char* body = nullptr;
    std::size_t size = 0;
};

class JpegMarkerWalker {
public:
    // nextMarker and skipEntropyData: fewer than two bytes left.
    static constexpr int kEnd = -1;
    // A byte other than 0xFF where a marker should start, or a restart marker or fill bytes the
    // walk was told to refuse.
    static constexpr int kNotAllowed = -2;

    enum class Length { Whole, TooShort, Cut };

    // At the byte after the start-of-image marker, which startsWithSoi tells about.
    explicit JpegMarkerWalker(std::string_view jpeg)
        : m_bytes(reinterpret_cast<const unsigned char*>(jpeg.data())), m_size(jpeg.size()),
          m_at(jpeg.size() < 2 ? jpeg.size() : 2) {}

    [[nodiscard]] bool startsWithSoi() const {
        return m_size >= 2 && m_bytes[0] == 0xFF && m_bytes[1] == jpeg::kSoi;
    }

    // The code of the marker at the walk's place, stepping past it; kEnd or kNotAllowed when none
    // stands there (or fill bytes do, and they are refused).
    [[nodiscard]] int nextMarker(JpegFillBytes fill) {
        for (;;) {
            if (m_size - m_at < 2)
                return kEnd;
            if (m_bytes[m_at] != 0xFF)
                return kNotAllowed;
            const int code = m_bytes[m_at + 1];
            if (code == jpeg::kFill) {
                if (fill == JpegFillBytes::Refuse)
                    return kNotAllowed;
                ++m_at;
                continue;
            }
            m_at += 2;
            return code;
        }
    }

    // The segment after the marker just read, stepping past it when its length holds: at least
    // its own two bytes and inside the file. Otherwise the walk stays at the length.
    [[nodiscard]] Length readSegment(JpegSegment& segment) {
        if (m_size - m_at < 2)
            return Length::Cut;
        const std::size_t length = std::size_t(m_bytes[m_at] << 8 | m_bytes[m_at + 1]);
        if (length < 2)
            return Length::TooShort;
        if (m_size - m_at - 2 < length - 2)
            return Length::Cut;
        segment = {m_bytes + m_at + 2, length - 2};
        m_at += length;
        return Length::Whole;
    }

    // Entropy-coded data from the walk's place up to the next marker other than a stuffed zero
    // byte, a restart marker the rule allows, or (when skipped) fill bytes. Leaves the walk on that
    // marker and gives its code; kEnd when the bytes run out first, kNotAllowed at a restart
    // marker or fill byte refused. The scan's bulk is searched with memchr: it is the hot path of
    // checking photos.
    [[nodiscard]] int skipEntropyData(JpegRestarts restarts, JpegFillBytes fill);

private:
    const unsigned char* m_bytes;
    std::size_t m_size;
    std::size_t m_at;
};

} // namespace embedora
