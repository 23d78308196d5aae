#include "core/sheet/internal/data_uri.h"

#include "codecs/fileio.h"
#include "codecs/paths.h"
#include "codecs/textcodecs.h"

#include <array>
#include <utility>

namespace embedora {

namespace {

using Row = std::pair<std::string_view, std::string_view>;

// The table every style sheet has always used, tested first and in this order.
constexpr std::array<Row, 7> kTable = {{
    {".tiff", "image/tiff"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".jfif", "image/jpeg"},
    {".ico", "image/vnd.microsoft.icon"},
    {".gif", "image/gif"},
}};

// Further formats the picture loader can decode, under their registered types.
constexpr std::array<Row, 17> kMoreFormats = {{
    {".bmp", "image/bmp"},
    {".dib", "image/bmp"},
    {".tif", "image/tiff"},
    {".jpe", "image/jpeg"},
    {".webp", "image/webp"},
    {".svg", "image/svg+xml"},
    {".avif", "image/avif"},
    {".cur", "image/x-win-bitmap"},
    {".icns", "image/icns"},
    {".tga", "image/x-tga"},
    {".wbmp", "image/vnd.wap.wbmp"},
    {".mng", "video/x-mng"},
    {".pbm", "image/x-portable-bitmap"},
    {".pgm", "image/x-portable-graymap"},
    {".ppm", "image/x-portable-pixmap"},
    {".xbm", "image/x-xbitmap"},
    {".xpm", "image/x-xpixmap"},
}};

// Bytes an SVG data URI carries escaped.
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> escaped{};
    for (std::size_t c = 0; c < 256; ++c)
        escaped[c] = c <= 0x20 || c >= 0x7F;
    for (const char c : std::string_view("\"#%&<>\\"))
        escaped[static_cast<unsigned char>(c)] = true;
    return escaped;
}();

} // namespace

void AppendSvgUriText(std::string_view document, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.reserve(out.size() + SvgUriTextSize(document));
    for (const char c : document) {
        const auto byte = static_cast<unsigned char>(c);
        if (kEscaped[byte]) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
}

std::size_t SvgUriTextSize(std::string_view document) {
    std::size_t size = document.size();
    for (const char c : document)
        size += kEscaped[static_cast<unsigned char>(c)] ? 2u : 0u;
    return size;
}

std::string BuildSvgDataUri(std::string_view document) {
    std::string uri(kSvgDataUriPrefix);
    AppendSvgUriText(document, uri);
    return uri;
}

std::string_view MediaTypeForExtension(std::string_view extension) {
    for (const Row& row : kTable)
        if (EqualsIgnoringAsciiCase(row.first, extension))
            return row.second;
    for (const Row& row : kMoreFormats)
        if (EqualsIgnoringAsciiCase(row.first, extension))
            return row.second;
    return {};
}

std::string DataUriPrefix(std::string_view mediaType) {
    std::string prefix = "data:";
    prefix += mediaType;
    prefix += ";base64,";
    return prefix;
}

std::string BuildStreamDataUri(std::string_view mediaType, std::string_view payload) {
    std::string uri;
    uri.reserve(5 + mediaType.size() + 8 + (payload.size() + 2) / 3 * 4);
    uri += DataUriPrefix(mediaType);
    AppendBase64(payload, uri);
    return uri;
}

std::string BuildFileDataUri(std::string_view mediaType, const std::string& path) {
    return BuildStreamDataUri(mediaType, ReadWholeFile(path));
}

} // namespace embedora
