#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace embedora {

// "data:" + mediaType + ";base64,": what comes before the Base64 text of a data URI.
[[nodiscard]] std::string DataUriPrefix(std::string_view mediaType);

// "data:" + mediaType + ";base64," + Base64 of the whole file, in one line. Throws
// OpenFileError when the file can't be read.
[[nodiscard]] std::string BuildFileDataUri(std::string_view mediaType, const std::string& path);

// The same for bytes already in memory (the flattened PNG, or a file read once).
[[nodiscard]] std::string BuildStreamDataUri(std::string_view mediaType, std::string_view payload);

// What comes before an SVG document embedded as text.
inline constexpr std::string_view kSvgDataUriPrefix = "data:image/svg+xml,";

// Appends the document's bytes as they stand in an SVG data URI: percent-encoded (upper-case
// hex) only where a URI or a CSS url("...") string needs it, that is controls, blanks, bytes
// above 0x7E (so UTF-8 becomes escapes), " # % & < > and the backslash; the rest stays as
// it is. "&" too, so a gallery page read as XML keeps the document's entities.
void AppendSvgUriText(std::string_view document, std::string& out);

// The length AppendSvgUriText adds for the document.
[[nodiscard]] std::size_t SvgUriTextSize(std::string_view document);

// kSvgDataUriPrefix + the document as AppendSvgUriText writes it, in one line.
[[nodiscard]] std::string BuildSvgDataUri(std::string_view document);

} // namespace embedora
