#pragma once

// A JPEG's structure walked without decoding its scans. The JPEG library treats damaged scan
// data as a warning, never as a failure, so a file whose markers, segments and scan headers are
// all sound decodes; whatever this walk doubts goes to the decoder, which then decides.

#include <cstdint>
#include <optional>
#include <string_view>

namespace embedora {

// What decoding a JPEG at an eighth of its size takes, read from its frame header.
struct JpegFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;
    int maxH = 1; // the largest sampling factors
    int maxV = 1;
    int samplingH[4] = {1, 1, 1, 1};
    int samplingV[4] = {1, 1, 1, 1};
    // Progressive, or the first scan holds fewer components than the frame: the decoder keeps
    // every coefficient of the picture until the last scan.
    bool multiScan = false;
};

// The first frame header of a JPEG and whether its first scan covers every component, found by
// a lenient walk over the segments. Nothing when there is none to be found that way.
[[nodiscard]] std::optional<JpegFrame> ReadJpegFrame(std::string_view jpeg);

// The memory decoding a JPEG with this frame at an eighth of its size takes: the small picture,
// and when the scans are several, the coefficients of the whole picture (two bytes each).
[[nodiscard]] std::uint64_t JpegScaledDecodeBytes(const JpegFrame& frame);

// The whole structure of a JPEG checked as strictly as the decoder reads it, and more: SOI
// first; every segment whole and of the length its contents need; quantisation and Huffman
// tables valid (no over-full Huffman code, DC symbols the decoder takes) and defined before a
// scan uses them; one baseline, extended or progressive Huffman frame of 8-bit samples with 1, 3
// or 4 components and sampling factors the decoder can upsample; scan headers naming frame
// components with parameters the decoder accepts; the entropy-coded data scanned for markers
// (only stuffed bytes and, when a restart interval is set, restart markers in order); the end
// marker after the last scan. The frame when all of it holds, nothing when anything is off or
// unusual (arithmetic coding, 12-bit samples, DNL, fill bytes...): the decoder then judges.
[[nodiscard]] std::optional<JpegFrame> CheckJpegStructure(std::string_view jpeg);

} // namespace embedora
