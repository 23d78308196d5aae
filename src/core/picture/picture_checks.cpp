// Completeness checks for the formats whose decoders fill a truncated picture with grey.
#include "core/picture/internal/picture_checks.h"

#include "core/picture/internal/bytes.h"
#include "core/picture/internal/jpeg_markers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace embedora {

namespace {

// An uncompressed bitmap holds every row in full.
bool bmpComplete(std::string_view bytes) {
    if (bytes.size() < 26)
        return false;
    const std::uint32_t offset = Le32(bytes, 10);
    const std::uint32_t headerSize = Le32(bytes, 14);
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bitCount = 0;
    std::uint32_t compression = 0;
    if (headerSize == 12) {
        width = Le16(bytes, 18);
        height = Le16(bytes, 20);
        bitCount = Le16(bytes, 24);
    } else {
        if (bytes.size() < 34)
            return false;
        width = static_cast<std::int32_t>(Le32(bytes, 18));
        height = static_cast<std::int32_t>(Le32(bytes, 22));
        bitCount = Le16(bytes, 28);
        compression = Le32(bytes, 30);
    }
    if (compression != 0 && compression != 3 && compression != 6)
        return true; // run-length coded: left to the decoder
    const std::int64_t stride = (std::abs(width) * bitCount + 31) / 32 * 4;
    const std::int64_t available = std::int64_t(bytes.size()) - std::int64_t(offset);
    // A header may claim more rows than any file holds: divided, the product never overflows.
    return available >= 0 && (stride == 0 || std::abs(height) <= available / stride);
}

// A JPEG ends with the end-of-image marker. Segments are skipped by their length; after a scan
// header comes entropy-coded data, where every 0xFF is followed by 0x00 or a restart marker, up
// to the next marker: the end of the image, or a segment between scans (a comment there may
// hold the bytes FF D9 itself). Fill bytes are skipped, as the decoder skips them.
bool jpegComplete(std::string_view bytes) {
    JpegMarkerWalker walker(bytes);
    bool inScans = false;
    for (;;) {
        if (inScans && walker.skipEntropyData(JpegRestarts::Anywhere, JpegFillBytes::Skip) < 0)
            return false;
        const int marker = walker.nextMarker(JpegFillBytes::Skip);
        if (marker < 0)
            return false;
        if (marker == jpeg::kEoi)
            return inScans;
        JpegSegment segment;
        const JpegMarkerWalker::Length length = walker.readSegment(segment);
        if (length == JpegMarkerWalker::Length::Cut)
            return false;
        inScans = inScans || marker == jpeg::kSos;
        // A length under two is no segment; among the scans the decoder reads on past it.
        if (length == JpegMarkerWalker::Length::TooShort && !inScans)
            return false;
    }
}

// Every block of a GIF is there in full; a missing trailer after the last block is tolerated.
bool gifComplete(std::string_view bytes) {
    if (bytes.size() < 13)
        return false;
    std::size_t at = 13;
    const auto flags = static_cast<unsigned char>(bytes[10]);
    if (flags & 0x80)
        at += 3u << ((flags & 7) + 1);
    auto skipSubBlocks = [&]() {
        while (at < bytes.size()) {
            const std::size_t length = static_cast<unsigned char>(bytes[at]);
            at += 1 + length;
            if (length == 0)
                return at <= bytes.size();
        }
        return false;
    };
    while (at < bytes.size()) {
        const auto introducer = static_cast<unsigned char>(bytes[at]);
        if (introducer == 0x3B)
            return true;
        if (introducer == 0x21) {
            at += 2;
            if (!skipSubBlocks())
                return false;
        } else if (introducer == 0x2C) {
            if (at + 10 > bytes.size())
                return false;
            const auto imageFlags = static_cast<unsigned char>(bytes[at + 9]);
            at += 10;
            if (imageFlags & 0x80)
                at += 3u << ((imageFlags & 7) + 1);
            at += 1; // LZW minimum code size
            if (!skipSubBlocks())
                return false;
        } else {
            return false;
        }
    }
    return at == bytes.size();
}

// Every image an icon's directory lists lies inside the file, not only the first one decoded.
bool iconComplete(std::string_view bytes) {
    const std::size_t count = Le16(bytes, 4);
    if (bytes.size() < 6 + 16 * count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        if (std::uint64_t(Le32(bytes, entry + 8)) + Le32(bytes, entry + 12) > bytes.size())
            return false;
    }
    return true;
}

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

} // namespace

bool ImageDataComplete(std::string_view bytes) {
    if (startsWith(bytes, "\xFF\xD8"))
        return jpegComplete(bytes);
    if (startsWith(bytes, "GIF8"))
        return gifComplete(bytes);
    if (startsWith(bytes, "BM"))
        return bmpComplete(bytes);
    if (startsWith(bytes, std::string_view("\0\0\1\0", 4)) ||
        startsWith(bytes, std::string_view("\0\0\2\0", 4)))
        return bytes.size() >= 6 && iconComplete(bytes);
    return true;
}

} // namespace embedora
