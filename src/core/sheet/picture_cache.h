#pragma once

#include "core/picture/picture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace embedora {

struct StyleSheetOptions;

// Which picture a cached result is for: the file as it was (device, inode, size, modification
// and change times in nanoseconds) under the options that change what is embedded.
struct PictureCacheKey {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // ns since the epoch
    std::int64_t changed = 0;  // ns since the epoch
    std::string options;

    friend bool operator==(const PictureCacheKey&, const PictureCacheKey&) = default;
};

// What checking a picture gave: all its rule needs besides the file's own bytes.
struct CachedPicture {
    std::string mediaType;
    PictureSize size;
    std::vector<std::string> warnings;
    bool svgText = false; // an SVG embedded as percent-encoded text, not Base64
    // What is embedded when it is not the file's own bytes (a PNG flattened onto the
    // background): the result of encoding, kept because it costs a decode to make again.
    bool ownPayload = false;
    std::string payload;
    std::size_t originalBytes = 0; // what would be embedded without optimising
};

// A store of checked (and, where that costs, encoded) pictures, so a generation checks only
// the files that changed since; the others are read and embedded as they are. Lookups and stores
// come from several threads at once.
class PictureCache {
public:
    virtual ~PictureCache() = default;

    // The key of the regular file at path, as it is now, under options; none for anything else.
    [[nodiscard]] static std::optional<PictureCacheKey> KeyOf(const std::string& path,
                                                              const StyleSheetOptions& options);
    // Now, in ns since the epoch: a result's record time, taken before its file is read.
    [[nodiscard]] static std::int64_t Now();

    // The result stored for key, unless it could be stale: one recorded within the file
    // system's timestamp tick of the file's modification is not trusted, since the file may
    // have changed again in that tick without its times showing it.
    [[nodiscard]] virtual std::shared_ptr<const CachedPicture> find(const PictureCacheKey& key) = 0;
    // Keeps picture for key; recorded: Now() before the file was read. Failures only mean
    // nothing is kept.
    virtual void store(const PictureCacheKey& key, const CachedPicture& picture,
                       std::int64_t recorded) = 0;

protected:
    [[nodiscard]] static bool Trusted(const PictureCacheKey& key, std::int64_t recorded);
};

// In memory, for a run that repeats (a watch): up to maxBytes of results, the least recently
// used given up first.
class MemoryPictureCache final : public PictureCache {
public:
    explicit MemoryPictureCache(std::size_t maxBytes = std::size_t(256) << 20);

    [[nodiscard]] std::shared_ptr<const CachedPicture> find(const PictureCacheKey& key) override;
    void store(const PictureCacheKey& key, const CachedPicture& picture,
               std::int64_t recorded) override;

private:
    struct Slot {
        PictureCacheKey key;
        std::shared_ptr<const CachedPicture> picture;
        std::int64_t recorded = 0;
        std::uint64_t lastUse = 0;
        std::size_t bytes = 0;
    };

    std::mutex m_mutex;
    std::unordered_map<std::string, Slot> m_slots; // by path and options
    std::size_t m_maxBytes;
    std::size_t m_bytes = 0;
    std::uint64_t m_uses = 0;
};

// In a folder, shared by runs (two at once are safe): one file per path and options, written
// whole under a temporary name or none and renamed into place, so a run killed at any point
// leaves entries that are whole or absent. An entry that is damaged, of another format or for
// another file is ignored and replaced. trim() keeps the folder within maxBytes, the entries
// used longest ago removed first.
class DirectoryPictureCache final : public PictureCache {
public:
    // Makes the folder (and its parents) when missing. Throws CreateFileError when it can't.
    DirectoryPictureCache(std::string folder, std::uint64_t maxBytes);

    [[nodiscard]] std::shared_ptr<const CachedPicture> find(const PictureCacheKey& key) override;
    void store(const PictureCacheKey& key, const CachedPicture& picture,
               std::int64_t recorded) override;
    // Removes entries, oldest first, until the folder holds at most maxBytes of them; leftover
    // temporary files of killed runs go too.
    void trim();

private:
    [[nodiscard]] std::string entryPath(const PictureCacheKey& key) const;

    std::string m_folder;
    std::uint64_t m_maxBytes;
};

} // namespace embedora
