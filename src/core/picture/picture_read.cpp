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

// The whole picture file into buffer, whose memory is reused from the file before. Fails as
// ReadWholeFile.
std::size_t readFileInto(const std::string& path, PageBuffer& buffer) {
    FileReader file(path, FileReader::Kind::RegularFile);
    // One byte beyond the size, so the read that meets the end needs no larger buffer.
    const std::size_t expected = file.sizeHint() > 0 ? file.sizeHint() : std::size_t(1) << 16;
    buffer.ensureCapacity(expected + 1);
    std::size_t filled = 0;
    for (;;) {
        filled +=
            file.read(reinterpret_cast<char*>(buffer.data()) + filled, buffer.capacity() - filled);
        if (filled < buffer.capacity())
            return filled;
        // The file grew since it was opened: keep what was read in a larger buffer.
        PageBuffer larger;
        larger.ensureCapacity(filled * 2);
        std::memcpy(larger.data(), buffer.data(), filled);
        buffer = std::move(larger);
    }
}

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

CheckedPicture::CheckedPicture() : m_file(std::make_unique<PageBuffer>()) {}
CheckedPicture::~CheckedPicture() = default;
CheckedPicture::CheckedPicture(CheckedPicture&&) noexcept = default;
CheckedPicture& CheckedPicture::operator=(CheckedPicture&&) noexcept = default;

std::string_view CheckedPicture::fileBytes() const {
    return {reinterpret_cast<const char*>(m_file->data()), m_fileSize};
}

std::string_view CheckedPicture::bytes() const {
    return m_isFlattened ? std::string_view(m_flattened) : fileBytes();
}

void CheckedPicture::read(const std::string& path, const PictureReadOptions& options,
                          PictureScratch& scratch) {
    const PictureFormat* named = PictureFormatForExtension(ExtensionOf(path));
    if (!named)
        throw Error("Unknown picture extension");
    m_isFlattened = false;
    m_isSvg = false;
    m_warnings.clear();
    m_fileSize = 0;
    m_fileSize = readFileInto(path, *m_file);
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
