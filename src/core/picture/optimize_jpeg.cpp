// JPEG rewritten from its coefficients with libjpeg's transcoder: no sample is decoded or
// quantised again, so the picture stays exactly what it was.
#include "core/picture/internal/optimize.h"

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace embedora {

namespace {

// Above this many pixels the coefficients take more memory than a data URI is worth.
constexpr std::uint64_t kMaxPixels = 32000000;

// Pictures smaller than this are written both ways, sequential and progressive.
constexpr std::size_t kBothBelow = 10240;

constexpr std::string_view kIccSignature("ICC_PROFILE\0", 12);
constexpr std::string_view kExifSignature("Exif\0\0", 6);

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the setjmp of the one function below that calls the library. Warnings are counted, not shown.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void stayQuiet(j_common_ptr /*info*/) {}

unsigned read16(const unsigned char* p, bool bigEndian) {
    return bigEndian ? (unsigned(p[0]) << 8) | p[1] : (unsigned(p[1]) << 8) | p[0];
}

std::uint32_t read32(const unsigned char* p, bool bigEndian) {
    return bigEndian ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                           (std::uint32_t(p[2]) << 8) | p[3]
                     : (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) |
                           (std::uint32_t(p[1]) << 8) | p[0];
}

// The Orientation tag of IFD0 in an APP1 Exif segment; 1 when there is none that is valid.
int exifOrientation(std::string_view segment) {
    if (!segment.starts_with(kExifSignature))
        return 1;
    const std::string_view tiff = segment.substr(kExifSignature.size());
    if (tiff.size() < 8)
        return 1;
    const auto* t = reinterpret_cast<const unsigned char*>(tiff.data());
    bool big = false;
    if (tiff.starts_with("MM"))
        big = true;
    else if (!tiff.starts_with("II"))
        return 1;
    if (read16(t + 2, big) != 42)
        return 1;
    const std::uint32_t ifd = read32(t + 4, big);
    if (ifd > tiff.size() || tiff.size() - ifd < 2)
        return 1;
    const unsigned entries = read16(t + ifd, big);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t at = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        if (at + 12 > tiff.size())
            return 1;
        // SHORT, one value, held in the entry itself.
        if (read16(t + at, big) == 0x0112 && read16(t + at + 2, big) == 3 &&
            read32(t + at + 4, big) == 1) {
            const unsigned value = read16(t + at + 8, big);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

// An Exif segment with IFD0 holding the Orientation tag alone.
std::string orientationSegment(int orientation) {
    std::string exif(kExifSignature);
    exif += std::string_view("MM\0\x2a\0\0\0\x08", 8); // big-endian TIFF, IFD0 right after
    exif += std::string_view("\0\x01", 2);             // one entry
    exif += std::string_view("\x01\x12\0\x03\0\0\0\x01", 8);
    exif += char(0);
    exif += char(orientation);
    exif += std::string_view("\0\0", 2);
    exif += std::string_view("\0\0\0\0", 4); // no next IFD
    return exif;
}

// After a progressive picture's last scan: every coefficient of every component known to its
// last bit.
bool allCoefficientsKnown(const jpeg_decompress_struct& source) {
    for (int component = 0; component < source.num_components; ++component)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (source.coef_bits[component][k] != 0)
                return false;
    return true;
}

// The progressive scans written: spectral selection alone, the luma's AC coefficients in four
// bands of like statistics and each chroma component's in one. Without successive approximation
// (the refinement scans take the most time to write) this comes out smaller than libjpeg's
// simple progression on photos, in about half its time.
constexpr int kMaxScans = 9;
using ScanScript = std::array<jpeg_scan_info, kMaxScans>;

jpeg_scan_info scan(int component, int first, int last) {
    jpeg_scan_info info{};
    info.comps_in_scan = 1;
    info.component_index[0] = component;
    info.Ss = first;
    info.Se = last;
    return info;
}

// Sets target's scans to the script, kept in `script`; libjpeg's own for other than one or three
// components.
void useScanScript(jpeg_compress_struct& target, ScanScript& script) {
    const int components = target.num_components;
    if (components != 1 && components != 3) {
        jpeg_simple_progression(&target);
        return;
    }
    std::size_t count = 0;
    int blocks = 0;
    for (int c = 0; c < components; ++c)
        blocks += target.comp_info[c].h_samp_factor * target.comp_info[c].v_samp_factor;
    if (blocks <= C_MAX_BLOCKS_IN_MCU) {
        jpeg_scan_info dc{};
        dc.comps_in_scan = components;
        for (int c = 0; c < components; ++c)
            dc.component_index[c] = c;
        script[count++] = dc;
    } else { // too many blocks for one interleaved scan
        for (int c = 0; c < components; ++c)
            script[count++] = scan(c, 0, 0);
    }
    script[count++] = scan(0, 1, 5);
    for (int c = 1; c < components; ++c)
        script[count++] = scan(c, 1, 63);
    script[count++] = scan(0, 6, 14);
    script[count++] = scan(0, 15, 27);
    script[count++] = scan(0, 28, 63);
    target.scan_info = script.data();
    target.num_scans = static_cast<int>(count);
}

struct Transcoded {
    JpegMetadata metadata;
    std::string iccSegments; // each: 2-byte big-endian length, then the segment's data
    std::string sequential;
    std::string progressive;
};

void appendSegment(std::string& segments, const unsigned char* data, unsigned length) {
    segments += char(length >> 8);
    segments += char(length & 0xFF);
    segments.append(reinterpret_cast<const char*>(data), length);
}

// Reads the coefficients and metadata of jpeg and, when writeBoth, writes them twice: Huffman
// tables optimised, sequential and progressive. False when libjpeg refuses the file or has to
// guess at any of it. No object with a destructor lives between setjmp and a jump back to it.
bool transcode(std::string_view jpeg, bool writeBoth, Transcoded& out) {
    JpegErrors errors{};
    jpeg_decompress_struct source{};
    jpeg_compress_struct target{};
    unsigned char* buffer = nullptr;
    unsigned long bufferSize = 0;
    ScanScript script{};
    std::string exif;
    volatile bool haveSource = false;
    volatile bool haveTarget = false;
    source.err = jpeg_std_error(&errors.manager);
    target.err = &errors.manager;
    errors.manager.error_exit = jumpOut;
    errors.manager.output_message = stayQuiet;
    if (setjmp(errors.jump)) {
        if (haveTarget)
            jpeg_destroy_compress(&target);
        if (haveSource)
            jpeg_destroy_decompress(&source);
        std::free(buffer);
        return false;
    }
    jpeg_create_decompress(&source);
    haveSource = true;
    jpeg_mem_src(&source, reinterpret_cast<const unsigned char*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_save_markers(&source, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&source, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&source, TRUE) != JPEG_HEADER_OK ||
        std::uint64_t(source.image_width) * source.image_height > kMaxPixels)
        jumpOut(reinterpret_cast<j_common_ptr>(&source));
    for (jpeg_saved_marker_ptr marker = source.marker_list; marker; marker = marker->next) {
        const std::string_view data(reinterpret_cast<const char*>(marker->data),
                                    marker->data_length);
        if (marker->marker == JPEG_APP0 + 2 && data.starts_with(kIccSignature)) {
            appendSegment(out.iccSegments, marker->data, marker->data_length);
            out.metadata.icc += data.substr(kIccSignature.size() + 2);
        } else if (marker->marker == JPEG_APP0 + 1 && data.starts_with(kExifSignature) &&
                   out.metadata.orientation == 1) {
            out.metadata.orientation = exifOrientation(data);
        }
    }
    if (writeBoth) {
        jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&source);
        // A progressive picture whose scans leave coefficients unknown is shown smoothed over
        // the gaps; written out whole it would lose the smoothing.
        if (errors.manager.num_warnings > 0 ||
            (source.progressive_mode && !allCoefficientsKnown(source)))
            jumpOut(reinterpret_cast<j_common_ptr>(&source));
        if (out.metadata.orientation != 1)
            exif = orientationSegment(out.metadata.orientation);
        // Above a few kilobytes progressive is all but always the smaller; below, both are
        // tried.
        const bool both = jpeg.size() < kBothBelow;
        for (const bool progressive : {false, true}) {
            if (!progressive && !both)
                continue;
            jpeg_create_compress(&target);
            haveTarget = true;
            jpeg_mem_dest(&target, &buffer, &bufferSize);
            jpeg_copy_critical_parameters(&source, &target);
            target.optimize_coding = TRUE;
            if (progressive)
                useScanScript(target, script);
            jpeg_write_coefficients(&target, coefficients);
            if (!exif.empty())
                jpeg_write_marker(&target, JPEG_APP0 + 1,
                                  reinterpret_cast<const unsigned char*>(exif.data()),
                                  static_cast<unsigned>(exif.size()));
            for (std::size_t at = 0; at < out.iccSegments.size();) {
                const auto* p = reinterpret_cast<const unsigned char*>(out.iccSegments.data()) + at;
                const unsigned length = (unsigned(p[0]) << 8) | p[1];
                jpeg_write_marker(&target, JPEG_APP0 + 2, p + 2, length);
                at += 2 + std::size_t(length);
            }
            jpeg_finish_compress(&target);
            (progressive ? out.progressive : out.sequential)
                .assign(reinterpret_cast<const char*>(buffer), bufferSize);
            jpeg_destroy_compress(&target);
            haveTarget = false;
            std::free(buffer);
            buffer = nullptr;
            bufferSize = 0;
        }
    }
    jpeg_destroy_decompress(&source);
    haveSource = false;
    return true;
}

} // namespace

std::optional<std::string> OptimizeJpeg(std::string_view jpeg) {
    Transcoded out;
    if (!transcode(jpeg, true, out))
        return std::nullopt;
    std::string& best = out.sequential.empty() || out.progressive.size() < out.sequential.size()
                            ? out.progressive
                            : out.sequential;
    if (best.empty() || best.size() >= jpeg.size())
        return std::nullopt;
    return std::move(best);
}

JpegMetadata ReadJpegMetadata(std::string_view jpeg) {
    Transcoded out;
    if (!transcode(jpeg, false, out))
        return {};
    return out.metadata;
}

} // namespace embedora
