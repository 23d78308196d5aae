// The picture room's entry for embedding: one read of the file, then the checks the loader runs.
#include "core/picture/picture.h"

#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/paths.h"
#include "core/picture/internal/optimize.h"
#include "core/picture/internal/page_buffer.h"
#include "core/picture/picture_format.h"
#include "core/picture/svg.h"

#include <cstring>
#include <optional>
#include <utility>

namespace embedora {

namespace {

// Files up to this size are read into memory kept for the next picture; larger ones into memory
// of their own, given back when the next is read (or sooner), so memory held stays what the files
// take.
constexpr std::size_t kSmallFile = std::size_t(64) << 10;

// The smaller form of bytes, when there is one whose data URI is smaller too. A minified SVG
// must still pass the check and show at size; the re-encoders check their own results.
std::optional<std::string> optimized(std::string_view bytes, PictureType type,
                                     const std::string& path, PictureSize size) {
    std::optional<std::string> smaller;
    switch (type) {
    case PictureType::Png:
        smaller = OptimizePng(bytes);
        break;
    case PictureType::Jpeg:
        smaller = OptimizeJpeg(bytes);
        break;
    case PictureType::Svg:
        smaller = MinifySvg(bytes);
        if (smaller) {
            try {
                if (CheckSvg(*smaller, path).size != size)
                    smaller.reset();
            } catch (const Error&) {
                smaller.reset();
            }
        }
        return smaller; // SVG text only loses characters, so its data URI shrinks with it
    default:
        break;
    }
    // Base64 comes in groups of four characters for three bytes.
    if (smaller && (smaller->size() + 2) / 3 >= (bytes.size() + 2) / 3)
        smaller.reset();
    return smaller;
}

} // namespace

CheckedPicture::CheckedPicture() = default;
CheckedPicture::~CheckedPicture() = default;
CheckedPicture::CheckedPicture(CheckedPicture&&) noexcept = default;
CheckedPicture& CheckedPicture::operator=(CheckedPicture&&) noexcept = default;

std::string_view CheckedPicture::fileBytes() const {
    // Found again each time, so a moved object still points into its own memory.
    return {m_largeFile ? m_largeFile.get() : m_smallFile.data(), m_fileSize};
}

void CheckedPicture::releaseLargeMemory() {
    if (m_largeFile) {
        m_largeFile.reset();
        m_fileSize = 0;
    }
    if (m_flattened.capacity() > kSmallFile)
        std::string().swap(m_flattened);
}

// The whole file, in one read where its size is known. Fails as ReadWholeFile.
void CheckedPicture::readFile(const std::string& path, const Admission& admit) {
    m_largeFile.reset();
    m_fileSize = 0;
    FileReader file(path, FileReader::Kind::RegularFile);
    // One byte beyond the size, so the read that meets the end needs no larger buffer.
    const std::size_t expected = file.sizeHint() > 0 ? file.sizeHint() : std::size_t(1) << 16;
    if (admit)
        admit(expected);
    std::size_t capacity = expected + 1;
    char* data = nullptr;
    if (capacity <= kSmallFile) {
        if (m_smallFile.size() < capacity)
            m_smallFile.resize(capacity);
        data = m_smallFile.data();
        capacity = m_smallFile.size();
    } else {
        m_largeFile = std::make_unique_for_overwrite<char[]>(capacity);
        data = m_largeFile.get();
    }
    std::size_t filled = 0;
    for (;;) {
        filled += file.read(data + filled, capacity - filled);
        if (filled < capacity)
            break;
        // The file grew since it was opened: keep what was read in a larger buffer.
        auto larger = std::make_unique_for_overwrite<char[]>(filled * 2);
        std::memcpy(larger.get(), data, filled);
        m_largeFile = std::move(larger);
        data = m_largeFile.get();
        capacity = filled * 2;
    }
    m_fileSize = filled;
}

std::string_view CheckedPicture::bytes() const {
    return m_isFlattened ? std::string_view(m_flattened) : fileBytes();
}

void CheckedPicture::read(const std::string& path, const PictureReadOptions& options,
                          PictureScratch& scratch, const Admission& admit) {
    const PictureFormat* named = PictureFormatForExtension(ExtensionOf(path));
    if (!named)
        throw Error("Unknown picture extension");
    m_isFlattened = false;
    m_isSvg = false;
    m_warnings.clear();
    readFile(path, admit);
    const ResolvedPictureFormat format = ResolvePictureFormat(fileBytes(), path);
    if (format.mismatched()) {
        m_mediaType = format.format->mediaType;
        m_warnings.push_back(MismatchedFormatWarning(path, format));
    } else {
        m_mediaType = named->mediaType;
    }
    if (format.format->type == PictureType::Svg) {
        const SvgSize svg = CheckSvg(fileBytes(), path);
        m_size = svg.size;
        m_isSvg = true;
        if (svg.fromRenderer)
            m_warnings.push_back(SvgDefaultSizeWarning(path, svg.size));
    } else if (options.flattenPng && m_mediaType == "image/png") {
        m_flattened = FlattenPngBytes(fileBytes(), path, options.background, &m_size);
        m_isFlattened = true;
    } else {
        m_size = DecodePictureSize(fileBytes(), path, &scratch);
    }
    m_originalBytes = bytes().size();
    if (options.optimize) {
        const PictureType type = m_isFlattened ? PictureType::Png : format.format->type;
        if (std::optional<std::string> smaller = optimized(bytes(), type, path, m_size)) {
            m_flattened = std::move(*smaller);
            m_isFlattened = true;
        }
    }
}

} // namespace embedora
