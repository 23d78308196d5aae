#pragma once

#include "core/picture/picture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace embedora {

struct StyleSheetOptions;

// A digest of bytes, 128 bits (not cryptographic): tells whether a file's content changed.
struct ContentHash {
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    friend bool operator==(const ContentHash&, const ContentHash&) = default;
};

[[nodiscard]] ContentHash HashContent(std::string_view bytes);

// The same digest fed in pieces: a hash over many fields and files.
class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;

    void add(std::string_view bytes);
    // A field of its own: its length goes first, so no two lists of fields hash alike.
    void field(std::string_view bytes);
    void number(std::uint64_t value);
    void hash(const ContentHash& value);
    [[nodiscard]] ContentHash finish() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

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
    // The file's own bytes as they were checked, so a run can tell an unchanged file from its
    // stat alone and yet know its content.
    ContentHash fileHash;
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
// another file is ignored and replaced. Only the running user's own regular files are read, none
// larger than maxBytes, and nothing read can block. trim() keeps the folder within maxBytes, the
// entries used longest ago removed first; it and store() remove only files the cache can prove
// it made (its names, its marks, the user's own), and leave the rest of the folder alone.
class DirectoryPictureCache final : public PictureCache {
public:
    // Makes the folder (and its parents) when missing, the folder itself the user's alone.
    // Throws an Error naming the folder, with the part of its path that is not a folder or the
    // system's reason, when it can't be made or written.
    DirectoryPictureCache(std::string folder, std::uint64_t maxBytes);

    // True when users other than the running one may write the folder (its group or anyone, or
    // its owner being another): the entries they make there are not used, which is worth a word.
    [[nodiscard]] bool othersCanWrite() const { return m_othersCanWrite; }

    [[nodiscard]] std::shared_ptr<const CachedPicture> find(const PictureCacheKey& key) override;
    void store(const PictureCacheKey& key, const CachedPicture& picture,
               std::int64_t recorded) override;
    // Removes entries, oldest first, until the folder holds at most maxBytes of them; leftover
    // temporary files of killed runs go too.
    void trim();

    // A small record kept under name beside the pictures' entries (what a run wrote as an
    // output), written and read as they are: whole or not at all. None when there is none, or
    // it is damaged, foreign or for another name.
    [[nodiscard]] std::optional<std::string> findRecord(std::string_view name);
    void storeRecord(std::string_view name, std::string_view bytes);

private:
    [[nodiscard]] std::string entryPath(const PictureCacheKey& key) const;
    [[nodiscard]] std::string recordPath(std::string_view name) const;
    // bytes as the file target, replacing it whole, or nothing.
    void replaceEntry(const std::string& target, std::string_view bytes) const;

    std::string m_folder;
    std::uint64_t m_maxBytes;
    bool m_othersCanWrite = false;
};

} // namespace embedora
