#pragma once

#include "color.h"

#include <string>
#include <string_view>

namespace embedora {

struct PictureSize {
    int width = 0;
    int height = 0;

    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// True when the picture loader has a decoder for this extension (".PNG", ".jpe", ...).
[[nodiscard]] bool CanDecodeExtension(std::string_view extension);

// The picture loader. The decoder is chosen by the extension of path in any letter case
// ("Unknown picture extension" when there is none); all image data is decoded, so truncated or
// corrupt files fail with a message naming the file. Files holding several images give the
// size of the first. Throws embedora::Error.
[[nodiscard]] PictureSize LoadPictureSize(const std::string& path);
// The same on the file's bytes already read; path chooses the decoder and names the file.
[[nodiscard]] PictureSize DecodePictureSize(std::string_view bytes, const std::string& path);

// The picture of the file drawn over an opaque background (blended in linear light) and encoded
// as an 8-bit truecolour RGB PNG without alpha, same width and height. Throws embedora::Error.
[[nodiscard]] std::string FlattenPngEntry(const std::string& path, RgbColor background);
// The same on bytes already read; the picture's size goes to *size when given.
[[nodiscard]] std::string FlattenPngBytes(std::string_view bytes, const std::string& path,
                                          RgbColor background, PictureSize* size = nullptr);

// Keeps the image libraries' own diagnostics ("libpng error: ...", "Corrupt JPEG data: ...") off
// standard error for the rest of the run; the loader's errors already say what went wrong. For a
// single-threaded command-line program: each decoding points standard error at /dev/null.
void DiscardImageLibraryMessages();

} // namespace embedora
