#pragma once

// Lossless re-encodings that make a picture's bytes smaller and leave what a browser shows as it
// was. Each gives nothing when it can't do better than the bytes it was handed, or when the
// picture is of a kind it leaves alone; the caller then embeds the original, byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace embedora {

// A PNG re-encoded: colour type and bit depth chosen by its content, row filters by trial, the
// deflate stream at libdeflate's highest level. Kept: gAMA, cHRM, sRGB, iCCP, cICP, pHYs (their
// bytes as they were); dropped: text, time, EXIF and every other chunk. Interlaced pictures come
// out non-interlaced. The result decodes to the same samples (RGBA at the source's bit depth,
// palette and transparency resolved); animated PNGs and pictures above maxPixels are left alone.
[[nodiscard]] std::optional<std::string> OptimizePng(std::string_view png,
                                                     std::uint64_t maxPixels = 32000000);

// The samples a PNG decodes to: RGBA, 8 or 16 bits a channel (16 big-endian), palette and
// transparency resolved, low bit depths scaled to 8. Nothing for what OptimizePng would not take
// (animated, broken, an odd tRNS).
struct PngPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool sixteen = false;
    std::vector<unsigned char> rgba;

    friend bool operator==(const PngPixels&, const PngPixels&) = default;
};
[[nodiscard]] std::optional<PngPixels> DecodePngPixels(std::string_view png,
                                                       std::uint64_t maxPixels = 32000000);

// A JPEG rewritten from its DCT coefficients as they are: optimised Huffman tables, progressive
// when that is smaller. Kept: the ICC profile and the EXIF orientation (as an EXIF segment of
// that one tag); dropped: comments, thumbnails and every other marker segment.
[[nodiscard]] std::optional<std::string> OptimizeJpeg(std::string_view jpeg);

// The ICC profile (APP2 ICC_PROFILE segments joined) and EXIF orientation (1 when absent) of a
// JPEG, for checking what OptimizeJpeg keeps.
struct JpegMetadata {
    std::string icc;
    int orientation = 1;
};
[[nodiscard]] JpegMetadata ReadJpegMetadata(std::string_view jpeg);

// An SVG document without what never shows: the XML declaration, comments, a DOCTYPE without
// an internal subset, <metadata>, editor namespaces (Inkscape, Sodipodi, ...) with their elements
// and attributes, whitespace between elements and inside tags, ids and definitions nothing names,
// groups with nothing on them, version="1.1"; numbers, path data and #rrggbb colours written
// shorter with the same values. Text content, xml:space="preserve" and everything inside <text>,
// <style>, <script>, <title>, <desc> and <foreignObject> stay as they are. Nothing for a
// document it can't read safely (not well-formed as far as it looks).
[[nodiscard]] std::optional<std::string> MinifySvg(std::string_view svg);

} // namespace embedora
