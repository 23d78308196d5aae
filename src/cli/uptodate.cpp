/*
 * Takes a file's stat values as a comparable stamp, and turns an OutputRecord into a string of
 * fields and back. SerializeRecord and ParseRecord are two halves of one layout: a field added,
 * moved or dropped in one needs the same change in the other. Parsing gives none at the first
 * field that fails to read or is out of range, so a caller gets a whole record or nothing.
 */
#include "cli/uptodate.h"

#include "core/sheet/fields.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace embedora::cli {

namespace {

// Raise it whenever the layout below changes: an older record then reads as none.
constexpr std::uint64_t kLayout = 1;
// A damaged count must not ask for endless memory.
constexpr std::uint64_t kMostPictures = std::uint64_t(1) << 24;

std::int64_t Nanoseconds(const timespec& time) {
    // Widened before the multiplication, so the product is 64-bit: 2 s and 5 ns give 2000000005.
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

using Writer = FieldWriter;
using Reader = FieldReader;

} // namespace

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat status {};
    // A failed stat and a path that is not a regular file give the same answer; callers cannot
    // tell them apart.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // The change time is kept too, since a program can set the modification time back.
    return FileStamp{status.st_dev, status.st_ino, std::uint64_t(status.st_size),
                     Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)};
}

std::string SerializeRecord(const OutputRecord& record) {
    Writer out;
    // First, so that ParseRecord can turn down another layout before it reads any other field.
    out.number(kLayout);
    out.number(record.made.low);
    out.number(record.made.high);
    out.number(record.output.device);
    out.number(record.output.inode);
    out.number(record.output.size);
    out.number(static_cast<std::uint64_t>(record.output.modified));
    out.number(static_cast<std::uint64_t>(record.output.changed));
    out.number(record.bytes);
    out.number(record.compressed ? 1 : 0);
    out.number(record.gzipBytes);
    out.number(record.brotliBytes);
    out.number(record.pictures.size());
    for (const ReportedPicture& picture : record.pictures) {
        out.text(picture.path);
        out.text(picture.mediaType);
        // Through 32 bits, a negative size lands above 0x7FFFFFFF and ParseRecord refuses the
        // record: -1 is written as 4294967295.
        out.number(static_cast<std::uint32_t>(picture.width));
        out.number(static_cast<std::uint32_t>(picture.height));
        out.number(picture.dataUriBytes);
        out.number(picture.warnings.size());
        for (const std::string& warning : picture.warnings)
            out.text(warning);
        out.number(picture.originalBytes);
        out.number(picture.payloadBytes);
        out.number(picture.density);
    }
    return out.take();
}

std::optional<OutputRecord> ParseRecord(std::string_view bytes) {
    Reader in(bytes);
    OutputRecord record;
    std::uint64_t layout = 0;
    std::uint64_t compressed = 0;
    std::uint64_t count = 0;
    if (!in.number(layout) || layout != kLayout || !in.number(record.made.low) ||
        !in.number(record.made.high) || !in.number(record.output.device) ||
        !in.number(record.output.inode) || !in.number(record.output.size) ||
        !in.signedNumber(record.output.modified) || !in.signedNumber(record.output.changed) ||
        !in.number(record.bytes) || !in.number(compressed) || compressed > 1 ||
        !in.number(record.gzipBytes) || !in.number(record.brotliBytes) || !in.number(count) ||
        count > kMostPictures)
        return std::nullopt;
    record.compressed = compressed == 1;
    // Pictures are added one by one, with no room reserved from count, so a count too large for
    // the bytes stops at the first failed read.
    for (std::uint64_t each = 0; each < count; ++each) {
        ReportedPicture& picture = record.pictures.emplace_back();
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        std::uint64_t warnings = 0;
        std::uint64_t density = 0;
        if (!in.text(picture.path) || !in.text(picture.mediaType) || !in.number(width) ||
            !in.number(height) || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
            !in.number(picture.dataUriBytes) || !in.number(warnings) || warnings > kMostPictures)
            return std::nullopt;
        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        for (std::uint64_t i = 0; i < warnings; ++i)
            if (!in.text(picture.warnings.emplace_back()))
                return std::nullopt;
        if (!in.number(picture.originalBytes) || !in.number(picture.payloadBytes) ||
            !in.number(density) || density > 3)
            return std::nullopt;
        picture.density = static_cast<unsigned>(density);
    }
    // Bytes left over mean this is not exactly one record.
    if (!in.atEnd())
        return std::nullopt;
    return record;
}

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // On an error the path as given is normalized instead. From the folder /w, "a/../b.css"
    // becomes "/w/b.css", whether or not a exists.
    return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

} // namespace embedora::cli
