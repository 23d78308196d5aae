#pragma once

#include "core/picture/color.h"
// The format table is part of the entry: every list of formats outside is made from it.
#include "core/picture/picture_format.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace embedora {

struct PictureSize {
    int width = 0;
    int height = 0;

    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// True when the picture loader has a decoder for this extension (".PNG", ".jpe", ...).
[[nodiscard]] bool CanDecodeExtension(std::string_view extension);

// Memory that checking pictures reuses from one to the next (above all the inflated rows of
// PNG files), shared by the threads of one generation. Idle blocks are kept up to budget bytes
// in all; a picture that needs more than the budget waits until it can have the memory alone.
class PictureScratch {
public:
    explicit PictureScratch(std::size_t budget = std::size_t(64) << 20);
    ~PictureScratch();
    PictureScratch(const PictureScratch&) = delete;
    PictureScratch& operator=(const PictureScratch&) = delete;

    class Pool;

private:
    friend class ScratchLease;
    std::unique_ptr<Pool> m_pool;
};

// What the picture room leaves to the program, as it is the whole process's:
// - SVG needs a QGuiApplication (see svg.h); without one an SVG fails with a message.
// - Qt's image readers refuse what exceeds QImageReader::allocationLimit(). The loader refuses
//   pictures past the lower of that and kDecodeLimitMiB with its own message ("its size of
//   W x H pixels is too large"), so a program sets the limit to kDecodeLimitMiB (Qt 6.4's
//   default is lower); a higher one gets no more than the loader allows.
// - The image libraries' messages go to Qt's logging under "qt.gui.imageio*", "qt.svg*" and
//   "embedora.imageio*" (libtiff's only after RouteImageLibraryMessages, image_messages.h); the
//   loader installs no message handler, so what is shown is the program's category rules.
//
// The picture loader. The extension of path, in any letter case, must name a format of the
// fixed table in picture_format.h ("Unknown picture extension" otherwise); the decoder is that
// format's, or the content's where the bytes plainly are another format (ResolvePictureFormat).
// All image data is decoded, so truncated or
// corrupt files fail with a message naming the file. Files holding several images give the
// size of the first. Throws embedora::Error.
[[nodiscard]] PictureSize LoadPictureSize(const std::string& path);
// The same on the file's bytes already read; path names the file. Every
// image's data is still checked, by cheaper passes where they exist: a PNG is checked chunk by
// chunk and inflated to its last byte; a JPEG's structure is walked to its end marker (markers,
// segments, tables, scan headers, the scan data scanned for markers), which is all the decoder
// can fail on. Whatever those passes doubt goes to the full decoder, which then gives the result
// and the error. Thread-safe; scratch may be shared between threads.
[[nodiscard]] PictureSize DecodePictureSize(std::string_view bytes, const std::string& path,
                                            PictureScratch* scratch = nullptr);
// The same by the full decoder alone, which the cheaper passes must always agree with. A JPEG is
// decoded at an eighth of its size: every coefficient entropy-decoded, every marker read.
[[nodiscard]] PictureSize DecodePictureSizeFully(std::string_view bytes, const std::string& path);

// The picture of the file drawn over an opaque background (blended in linear light) and encoded
// as an 8-bit truecolour RGB PNG without alpha, same width and height. Throws embedora::Error.
[[nodiscard]] std::string FlattenPngEntry(const std::string& path, RgbColor background);
// The same on bytes already read; the picture's size goes to *size when given.
[[nodiscard]] std::string FlattenPngBytes(std::string_view bytes, const std::string& path,
                                          RgbColor background, PictureSize* size = nullptr);

// How CheckedPicture::read takes a picture.
struct PictureReadOptions {
    bool flattenPng = false; // a PNG drawn over background, as FlattenPngBytes does
    RgbColor background{};
    // PNG and JPEG re-encoded losslessly and SVG minified (picture/internal/optimize.h), each
    // kept only where its data URI comes out smaller.
    bool optimize = false;
};

// The picture room's entry: a picture file read whole and checked, with what embedding it takes.
// Its memory serves one picture after another. Move-only.
class CheckedPicture {
public:
    CheckedPicture();
    ~CheckedPicture();
    CheckedPicture(CheckedPicture&&) noexcept;
    CheckedPicture& operator=(CheckedPicture&&) noexcept;
    CheckedPicture(const CheckedPicture&) = delete;
    CheckedPicture& operator=(const CheckedPicture&) = delete;

    // Told the size of the file once it is open, before it is read; may wait for room, or throw
    // to give up.
    using Admission = std::function<void(std::size_t bytes)>;

    // Reads path in one read, so the size and the bytes always describe the same file, and checks
    // it as DecodePictureSize does (an SVG as CheckSvg does; a PNG flattened when options ask).
    // Throws embedora::Error: "Unknown picture extension" before anything is read, the reader's
    // and the loader's messages after. Thread-safe on distinct objects; scratch may be shared.
    void read(const std::string& path, const PictureReadOptions& options, PictureScratch& scratch,
              const Admission& admit = nullptr);

    // The memory what is embedded takes: the file, or the flattened PNG as well.
    [[nodiscard]] std::size_t heldBytes() const { return m_fileSize + m_flattened.size(); }
    // Gives back the memory of a large file or flattened PNG; small files' memory is kept for
    // the next. What was read is gone.
    void releaseLargeMemory();

    // What is embedded: the file's bytes, the flattened PNG, or either optimised.
    [[nodiscard]] std::string_view bytes() const;
    // The size of what would be embedded without optimising.
    [[nodiscard]] std::size_t originalBytes() const { return m_originalBytes; }
    // The extension's media type, or the content's where the bytes plainly are another format.
    [[nodiscard]] std::string_view mediaType() const { return m_mediaType; }
    [[nodiscard]] PictureSize size() const { return m_size; }
    // Decided by the content, whatever the name says.
    [[nodiscard]] bool isSvg() const { return m_isSvg; }
    // bytes() is the PNG flattened onto the background, not the file's.
    [[nodiscard]] bool isFlattened() const { return m_isFlattened; }
    // For the user: content of another type than the name says, an SVG without a size.
    [[nodiscard]] const std::vector<std::string>& warnings() const { return m_warnings; }

private:
    [[nodiscard]] std::string_view fileBytes() const;
    void readFile(const std::string& path, const Admission& admit);

    std::string m_smallFile;             // reused from one picture to the next
    std::unique_ptr<char[]> m_largeFile; // its own memory, for one file
    std::size_t m_fileSize = 0;
    std::string m_flattened; // or the optimised picture
    bool m_isFlattened = false;
    std::size_t m_originalBytes = 0;
    bool m_isSvg = false;
    PictureSize m_size;
    std::string_view m_mediaType;
    std::vector<std::string> m_warnings;
};

} // namespace embedora
