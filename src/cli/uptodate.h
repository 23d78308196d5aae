#pragma once

#include "core/sheet/picture_cache.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace embedora::cli {

// A file as stat tells it: the same values mean nobody wrote, replaced or moved it since.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // ns since the epoch
    std::int64_t changed = 0;  // ns since the epoch

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the regular file at path (a symbolic link followed); none for anything else.
[[nodiscard]] std::optional<FileStamp> StampOf(const std::string& path);

// What a picture's report was told as its rule was written, so a run that leaves the output as
// it is can tell the same on standard error.
struct ReportedPicture {
    std::string path;
    std::string mediaType;
    int width = 0;
    int height = 0;
    std::uint64_t dataUriBytes = 0;
    std::vector<std::string> warnings;
    std::uint64_t originalBytes = 0;
    std::uint64_t payloadBytes = 0;
    unsigned density = 0;
};

// What a run that wrote an output kept of it in the cache folder: what the output was made of
// (a digest over the program, the options that change the output, and every input's name and
// content), the file as the run left it, and what the run reported.
struct OutputRecord {
    ContentHash made;
    FileStamp output;
    std::vector<ReportedPicture> pictures;
    std::uint64_t bytes = 0; // of the output
    // Its sizes after gzip -9 and Brotli, when the run measured them.
    bool compressed = false;
    std::uint64_t gzipBytes = 0;
    std::uint64_t brotliBytes = 0;
};

[[nodiscard]] std::string SerializeRecord(const OutputRecord& record);
// None for bytes that are not a whole record of this layout.
[[nodiscard]] std::optional<OutputRecord> ParseRecord(std::string_view bytes);

// path from the root, as the working folder makes it; "." and ".." parts resolved by name.
[[nodiscard]] std::string AbsolutePath(const std::string& path);

} // namespace embedora::cli
