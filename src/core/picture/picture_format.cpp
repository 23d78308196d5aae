/*
 * Decides which picture format a file is taken as, and holds the limits and messages that go with
 * decoding it. One constant per format feeds two tables, one of formats and one of extensions, and
 * both the lookups and the list of missing decoders walk these. ResolvePictureFormat looks the
 * extension up first, then lets the signature found in the bytes overrule it when the two differ
 * in type. The tables are constant, so the pointers and spans handed out stay valid for the whole
 * run. The one thing cached at run time is Qt's list of readers.
 */
#include "core/picture/picture_format.h"

#include "codecs/error.h"
#include "codecs/paths.h"
#include "core/picture/internal/bytes.h"

#include <QByteArray>
#include <QImageReader>
#include <QList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace embedora {

namespace {

constexpr PictureFormat kPng{PictureType::Png, "PNG", "image/png", "png"};
constexpr PictureFormat kJpeg{PictureType::Jpeg, "JPEG", "image/jpeg", "jpeg"};
constexpr PictureFormat kGif{PictureType::Gif, "GIF", "image/gif", "gif"};
constexpr PictureFormat kIcon{PictureType::Icon, "ICO", "image/vnd.microsoft.icon", "ico"};
// Shares its type with kIcon, so icon bytes under a ".cur" name are no mismatch and keep this
// media type.
constexpr PictureFormat kCursor{PictureType::Icon, "ICO", "image/x-win-bitmap", "cur"};
constexpr PictureFormat kBmp{PictureType::Bmp, "BMP", "image/bmp", "bmp"};
constexpr PictureFormat kTiff{PictureType::Tiff, "TIFF", "image/tiff", "tiff"};
constexpr PictureFormat kWebP{PictureType::WebP, "WebP", "image/webp", nullptr};
constexpr PictureFormat kAvif{PictureType::Avif, "AVIF", "image/avif", nullptr};
constexpr PictureFormat kSvg{PictureType::Svg, "SVG", "image/svg+xml", nullptr};
constexpr PictureFormat kIcns{PictureType::Other, "ICNS", "image/icns", "icns"};
constexpr PictureFormat kTga{PictureType::Other, "TGA", "image/x-tga", "tga"};
constexpr PictureFormat kWbmp{PictureType::Other, "WBMP", "image/vnd.wap.wbmp", "wbmp"};
constexpr PictureFormat kMng{PictureType::Other, "MNG", "video/x-mng", "mng"};
constexpr PictureFormat kPbm{PictureType::Other, "PBM", "image/x-portable-bitmap", "pbm"};
constexpr PictureFormat kPgm{PictureType::Other, "PGM", "image/x-portable-graymap", "pgm"};
constexpr PictureFormat kPpm{PictureType::Other, "PPM", "image/x-portable-pixmap", "ppm"};
constexpr PictureFormat kXbm{PictureType::Other, "XBM", "image/x-xbitmap", "xbm"};
constexpr PictureFormat kXpm{PictureType::Other, "XPM", "image/x-xpixmap", "xpm"};

// The formats in the order the CLI's help names them.
constexpr std::array<const PictureFormat*, 19> kFormats = {
    &kPng,  &kJpeg, &kGif,  &kIcon, &kCursor, &kBmp, &kTiff, &kSvg, &kWebP, &kAvif,
    &kIcns, &kTga,  &kWbmp, &kMng,  &kPbm,    &kPgm, &kPpm,  &kXbm, &kXpm,
};

constexpr auto kEverywhere = PictureListing::Everywhere;
constexpr auto kDialog = PictureListing::Dialog;
constexpr auto kLoaderOnly = PictureListing::LoaderOnly;

// Every extension the loader takes, in the order of the import dialog's filter.
constexpr std::array<PictureExtension, 24> kExtensions = {{
    {".gif", &kGif, kEverywhere},   {".tif", &kTiff, kDialog},       {".tiff", &kTiff, kEverywhere},
    {".jpg", &kJpeg, kEverywhere},  {".jpeg", &kJpeg, kEverywhere},  {".jpe", &kJpeg, kDialog},
    {".jfif", &kJpeg, kEverywhere}, {".ico", &kIcon, kEverywhere},   {".bmp", &kBmp, kEverywhere},
    {".png", &kPng, kEverywhere},   {".svg", &kSvg, kEverywhere},    {".webp", &kWebP, kEverywhere},
    {".avif", &kAvif, kEverywhere}, {".cur", &kCursor, kLoaderOnly}, {".dib", &kBmp, kLoaderOnly},
    {".icns", &kIcns, kLoaderOnly}, {".tga", &kTga, kLoaderOnly},    {".wbmp", &kWbmp, kLoaderOnly},
    {".mng", &kMng, kLoaderOnly},   {".pbm", &kPbm, kLoaderOnly},    {".pgm", &kPgm, kLoaderOnly},
    {".ppm", &kPpm, kLoaderOnly},   {".xbm", &kXbm, kLoaderOnly},    {".xpm", &kXpm, kLoaderOnly},
}};

// substr cuts at the end of the data, so bytes shorter than the prefix compare unequal instead of
// being read past.
bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

// An ISO media file whose type box names AVIF among its brands.
bool isAvif(std::string_view bytes) {
    if (bytes.size() < 16 || bytes.substr(4, 4) != "ftyp")
        return false;
    // The box states its own length, big-endian, in its first four bytes. A length beyond the data
    // is cut to it, which keeps the loop below inside the bytes.
    const std::size_t boxSize = std::min<std::size_t>(Be32(bytes, 0), bytes.size());
    if (boxSize < 16)
        return false;
    // Brands are four bytes each: the major one at 8, the compatible ones from 16 on. A box of 24
    // bytes has those at 8, 16 and 20 compared.
    for (std::size_t at = 8; at + 4 <= boxSize; at += 4) {
        if (at == 12)
            continue; // the minor version
        const std::string_view brand = bytes.substr(at, 4);
        if (brand == "avif" || brand == "avis")
            return true;
    }
    return false;
}

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// XML whose root element is svg: only the prolog (declaration, comments, processing
// instructions, a document type) may stand before it.
bool isSvg(std::string_view bytes) {
    // The search stays within the first 64 KiB, so a prolog that runs past that makes the answer
    // no.
    std::string_view text = bytes.substr(0, std::size_t(64) << 10);
    if (startsWith(text, "\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Each turn drops white space and then one prolog item; the first thing that is neither ends
    // the loop and must be the root element.
    for (;;) {
        while (!text.empty() && isXmlSpace(text.front()))
            text.remove_prefix(1);
        if (startsWith(text, "<!--")) {
            // Searching from 4 keeps the opening's own dashes from counting as the end, as they
            // would in "<!-->".
            const std::size_t end = text.find("-->", 4);
            if (end == std::string_view::npos)
                return false;
            text.remove_prefix(end + 3);
        } else if (startsWith(text, "<?")) {
            const std::size_t end = text.find("?>", 2);
            if (end == std::string_view::npos)
                return false;
            text.remove_prefix(end + 2);
        } else if (startsWith(text, "<!DOCTYPE")) {
            // An internal subset may hold ">" inside its brackets.
            const std::size_t bracket = text.find_first_of("[>");
            std::size_t end = bracket;
            // With a subset, the search for ">" starts at its "]"; without one, end already stands
            // on the ">" and the next find returns the same place.
            if (bracket != std::string_view::npos && text[bracket] == '[')
                end = text.find(']', bracket);
            if (end == std::string_view::npos ||
                (end = text.find('>', end)) == std::string_view::npos)
                return false;
            text.remove_prefix(end + 1);
        } else {
            break;
        }
    }
    if (!startsWith(text, "<svg") && !startsWith(text, "<svg:svg"))
        return false;
    // The name must end where it seems to: after "<svg" the character at 4 is looked at, after
    // "<svg:svg" the one at 8. So "<svg>" passes and "<svgx>" does not. The size test comes first
    // because text may stop right after the name.
    const std::size_t nameEnd = text.size() > 4 && text[4] == ':' ? 8 : 4;
    return text.size() > nameEnd &&
           (isXmlSpace(text[nameEnd]) || text[nameEnd] == '>' || text[nameEnd] == '/');
}

// The formats whose signature decides between them. Icons and bitmaps have short signatures
// that other data can begin with by chance, so they only count when the extension's own format
// has a signature the bytes lack.
const PictureFormat* contentFormat(std::string_view bytes) {
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n"))
        return &kPng;
    if (startsWith(bytes, "\xFF\xD8\xFF"))
        return &kJpeg;
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a"))
        return &kGif;
    // The length is given because a view made from the bare literal would stop at its zero byte.
    if (startsWith(bytes, std::string_view("II*\0", 4)) ||
        startsWith(bytes, std::string_view("MM\0*", 4)))
        return &kTiff;
    if (bytes.size() >= 12 && startsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP")
        return &kWebP;
    if (isAvif(bytes))
        return &kAvif;
    if (isSvg(bytes))
        return &kSvg;
    if (startsWith(bytes, "BM") && bytes.size() >= 26)
        return &kBmp;
    // Byte 2 is 1 for an icon and 2 for a cursor, and bytes 4 and 5 hold the number of images,
    // which must not be zero. Both kinds come back as kIcon; kCursor is reached by extension
    // alone.
    if ((startsWith(bytes, std::string_view("\0\0\1\0", 4)) ||
         startsWith(bytes, std::string_view("\0\0\2\0", 4))) &&
        bytes.size() >= 6 && (bytes[4] != 0 || bytes[5] != 0))
        return &kIcon;
    return nullptr;
}

} // namespace

std::span<const PictureExtension> PictureExtensions() {
    return kExtensions;
}

std::span<const PictureFormat* const> PictureFormats() {
    return kFormats;
}

const PictureFormat* PictureFormatForExtension(std::string_view extension) {
    for (const PictureExtension& row : kExtensions)
        if (EqualsIgnoringAsciiCase(row.extension, extension))
            return row.format;
    return nullptr;
}

const PictureFormat* PictureFormatOfContent(std::string_view bytes) {
    return contentFormat(bytes);
}

// On return both pointers are set, which mismatched() relies on. JPEG bytes named "a.png" give
// kPng as named and kJpeg as format.
ResolvedPictureFormat ResolvePictureFormat(std::string_view bytes, std::string_view path) {
    ResolvedPictureFormat resolved;
    resolved.named = PictureFormatForExtension(ExtensionOf(path));
    if (!resolved.named)
        throw Error("Unknown picture extension");
    resolved.format = resolved.named;
    // Formats without a signature of their own are taken by their name.
    if (resolved.named->type == PictureType::Other)
        return resolved;
    const PictureFormat* content = contentFormat(bytes);
    // Types are compared, not pointers, so a ".cur" file recognised as kIcon stays kCursor. Bytes
    // with no known signature also keep the extension's format.
    if (content && content->type != resolved.named->type)
        resolved.format = content;
    return resolved;
}

// Meant for a mismatched result; for "a.png" it reads: "a.png" holds JPEG data, not PNG: embedded
// as image/jpeg.
std::string MismatchedFormatWarning(const std::string& path,
                                    const ResolvedPictureFormat& resolved) {
    return "\"" + path + "\" holds " + std::string(resolved.format->name) + " data, not " +
           std::string(resolved.named->name) + ": embedded as " +
           std::string(resolved.format->mediaType);
}

bool ExceedsDecodeLimit(long long width, long long height, int bytesPerPixel) {
    // False here does not vouch for the size: a zero or negative one has nothing to measure and
    // must be caught elsewhere.
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return false;
    // Sides beyond 32 bits are over the limit on their own; below, a row's bytes fit 64 bits.
    constexpr std::uint64_t kLimit = std::uint64_t(kDecodeLimitMiB) << 20;
    if (std::uint64_t(width) > kLimit || std::uint64_t(height) > kLimit)
        return true;
    const std::uint64_t row = std::uint64_t(width) * std::uint64_t(bytesPerPixel);
    // Dividing avoids a product that could overflow, and row is at least 1 here. At 4 bytes a
    // pixel, a width of 8192 makes a row of 32768 bytes, so 8192 rows exactly meet the limit and
    // pass, while 8193 are refused.
    return row > kLimit || std::uint64_t(height) > kLimit / row;
}

std::string FrameBudgetExceeded(long long frames, long long width, long long height) {
    // A single frame is never refused here, whatever its size. At 1000 x 1000 pixels, 536 frames
    // pass and 537 do not.
    if (frames <= 1 || frames * width * height <= kFramePixelBudget)
        return {};
    return "it has " + std::to_string(frames) + " frames of " + std::to_string(width) + " x " +
           std::to_string(height) + ": more than " + std::to_string(kFramePixelBudget) +
           " pixels to check";
}

std::string OutOfMemoryReason() {
    return "there is not enough memory to decode it";
}

bool HasPictureDecoder(const PictureFormat& format) {
    if (!format.qtFormat)
        return true;
    // Qt is asked once, on the first call that gets here, so plugins that turn up later go
    // unnoticed.
    static const QList<QByteArray> supported = QImageReader::supportedImageFormats();
    return supported.contains(QByteArray(format.qtFormat));
}

std::vector<std::string> MissingPictureDecoders() {
    std::vector<std::string> missing;
    // Icons and cursors have separate readers but the same name, "ICO", so the search in missing
    // keeps it from being listed twice.
    for (const PictureFormat* format : kFormats)
        if (!HasPictureDecoder(*format) &&
            std::find(missing.begin(), missing.end(), format->name) == missing.end())
            missing.emplace_back(format->name);
    return missing;
}

void FailPictureRead(const std::string& path, const std::string& reason) {
    throw Error("Unable to read picture \"" + path + "\": " + reason);
}

} // namespace embedora
