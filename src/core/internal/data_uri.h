#pragma once

#include <string>
#include <string_view>

namespace embedora {

// The media type to embed a file with this extension (".png", dot included) under, or empty when
// there is none. The seven rows of the table match first, letter case included; after them the
// extension is looked up ignoring ASCII case, and formats the picture loader decodes beyond the
// table (.bmp, .tif, .jpe, .webp, ...) get their registered types.
[[nodiscard]] std::string_view MediaTypeForExtension(std::string_view extension);

// "data:" + mediaType + ";base64,": what comes before the Base64 text of a data URI.
[[nodiscard]] std::string DataUriPrefix(std::string_view mediaType);

// "data:" + mediaType + ";base64," + Base64 of the whole file, in one line. Throws
// OpenFileError when the file can't be read.
[[nodiscard]] std::string BuildFileDataUri(std::string_view mediaType, const std::string& path);

// The same for bytes already in memory (the flattened PNG, or a file read once).
[[nodiscard]] std::string BuildStreamDataUri(std::string_view mediaType, std::string_view payload);

} // namespace embedora
