#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace embedora {

// The kinds of picture told apart by their content. Other stands for the formats the loader
// takes by extension alone (Targa, the portable bitmaps, ...), whose bytes carry no reliable mark.
enum class PictureType { Png, Jpeg, Gif, Icon, Bmp, Tiff, WebP, Avif, Svg, Other };

// One format the picture loader accepts. The list is fixed, so what is accepted never depends on
// the image plugins a machine happens to have.
struct PictureFormat {
    PictureType type;
    std::string_view name;      // for messages: "PNG", "JPEG", ...
    std::string_view mediaType; // what a picture of this content is embedded as
    const char* qtFormat;       // the Qt image reader that decodes it; nullptr for our own
};

// Where an extension is offered; the loader takes every one of them.
enum class PictureListing {
    Everywhere, // the import dialog, the folder import, files lists, the CLI's help
    Dialog,     // the import dialog alone: spellings folder imports and files lists never took
    LoaderOnly, // taken when given, offered nowhere
};

// One row of the one table of what we know about each format: every other list of extensions or
// media types (the import dialog's filter, the folder import, files lists, the CLI's help, data
// URIs) is made from it, and tests check the shell completion and the README against it.
struct PictureExtension {
    std::string_view extension; // dot included, lower case
    const PictureFormat* format;
    PictureListing listing;
};

// Every extension the loader takes, each once, in the order the import dialog lists them.
[[nodiscard]] std::span<const PictureExtension> PictureExtensions();

// Every format, each once, in the order the CLI's help names them.
[[nodiscard]] std::span<const PictureFormat* const> PictureFormats();

// The format an extension names (".PNG", ".jpe", dot included, any letter case), or nullptr.
[[nodiscard]] const PictureFormat* PictureFormatForExtension(std::string_view extension);

// The format the bytes' own signature names, or nullptr when they carry none that is known.
[[nodiscard]] const PictureFormat* PictureFormatOfContent(std::string_view bytes);

// How the loader takes a file: by the content when it plainly is another format than the name
// says (a JPEG saved as ".png"), else by the extension.
struct ResolvedPictureFormat {
    const PictureFormat* format = nullptr; // the format the bytes are decoded as
    const PictureFormat* named = nullptr;  // the format the extension names
    [[nodiscard]] bool mismatched() const { return format->type != named->type; }
};

// Throws Error("Unknown picture extension") when the extension names no accepted format.
[[nodiscard]] ResolvedPictureFormat ResolvePictureFormat(std::string_view bytes,
                                                         std::string_view path);

// The warning for a file whose content is another format than its name says.
[[nodiscard]] std::string MismatchedFormatWarning(const std::string& path,
                                                  const ResolvedPictureFormat& resolved);

// The names of the accepted formats whose Qt reader this machine lacks ("TIFF", ...): empty
// wherever the package's dependencies are installed.
[[nodiscard]] std::vector<std::string> MissingPictureDecoders();

// The most memory one picture may take to decode; a header may claim any size, and what it
// claims is refused past this before anything is allocated. The programs set the toolkit's own
// allocation limit to it, so that a 16-bit picture of 4200 x 4200 pixels (141 MB decoded) fits.
inline constexpr int kDecodeLimitMiB = 256;

// True when decoding a picture of this size, at bytesPerPixel, would take more than
// kDecodeLimitMiB: checked before a decoder is given a header's word for it. Never overflows.
[[nodiscard]] bool ExceedsDecodeLimit(long long width, long long height, int bytesPerPixel = 4);

// The most pixels checking all frames of one picture may decode (frames times canvas): a few
// seconds of work. Ordinary animations stay far below it.
inline constexpr long long kFramePixelBudget = 1LL << 29;

// The reason for refusing an animation beyond kFramePixelBudget, or nothing for one within it;
// asked before any frame is decoded.
[[nodiscard]] std::string FrameBudgetExceeded(long long frames, long long width, long long height);

// The reason given when memory ran out while decoding a picture.
[[nodiscard]] std::string OutOfMemoryReason();

// True when the Qt reader of format is there (always true for formats we decode ourselves).
[[nodiscard]] bool HasPictureDecoder(const PictureFormat& format);

// Throws embedora::Error: "Unable to read picture \"PATH\": REASON", the one wording of a
// picture the checks refuse.
[[noreturn]] void FailPictureRead(const std::string& path, const std::string& reason);

} // namespace embedora
