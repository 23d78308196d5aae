#include "core/sheet/internal/data_uri.h"

#include "codecs/fileio.h"
#include "codecs/textcodecs.h"

#include <array>

namespace embedora {

namespace {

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
