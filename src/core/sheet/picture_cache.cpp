#include "core/sheet/picture_cache.h"

#include "codecs/error.h"
#include "core/sheet/fields.h"
#include "core/sheet/stylesheet.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace embedora {

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

// The version is part of the mark: an entry of another layout or of an engine that embedded
// differently is foreign. Raise it whenever what a picture's rule holds may change.
constexpr std::string_view kEntryMark = "EMBEDORA PICTURE CACHE 2\n";
constexpr std::string_view kEntrySuffix = ".pic";
constexpr std::string_view kRecordMark = "EMBEDORA CACHE RECORD 1\n";
constexpr std::string_view kRecordSuffix = ".out";
// What every layout's files start with, the version left out: the clean-up's proof that a file
// is one of ours, whichever program version wrote it.
constexpr std::string_view kEntryKind = "EMBEDORA PICTURE CACHE ";
constexpr std::string_view kRecordKind = "EMBEDORA CACHE RECORD ";
// mkostemp's pattern: the prefix, then six letters or digits in place of the Xs.
constexpr std::string_view kTemporaryPrefix = ".tmp-";
constexpr std::size_t kTemporaryLetters = 6;
// The largest entry written or read, whatever the folder's bound: a data URI past a gibibyte
// has no place in a style sheet, and a file past it is not read at all.
constexpr std::uint64_t kLargestEntry = std::uint64_t(1) << 30;

std::int64_t Nanoseconds(const timespec& time) {
    return std::int64_t(time.tv_sec) * kSecond + time.tv_nsec;
}

// Tells a damaged entry from a whole one; not a defence against anyone forging entries, who
// could write the folder anyway. Words in the machine's order: another machine's entries fail
// it and are rewritten, like any foreign entry.
std::uint64_t Checksum(std::string_view bytes) {
    constexpr std::uint64_t kMultiplier = 0xff51afd7ed558ccdull;
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ bytes.size();
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 32;
    }
    for (; at < bytes.size(); ++at)
        hash = (hash ^ static_cast<unsigned char>(bytes[at])) * kMultiplier;
    hash ^= hash >> 33;
    return hash * 0xc4ceb9fe1a85ec53ull;
}

std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = 14695981039346656037ull) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// An entry's fields end in the checksum of all before it.
class EntryWriter : public FieldWriter {
public:
    [[nodiscard]] std::string finish() {
        number(Checksum(bytes()));
        return take();
    }
};

using EntryReader = FieldReader;

void WriteKey(EntryWriter& out, const PictureCacheKey& key) {
    out.text(key.path);
    out.number(key.device);
    out.number(key.inode);
    out.number(key.size);
    out.number(static_cast<std::uint64_t>(key.modified));
    out.number(static_cast<std::uint64_t>(key.changed));
    out.text(key.options);
}

bool ReadKey(EntryReader& in, PictureCacheKey& key) {
    return in.text(key.path) && in.number(key.device) && in.number(key.inode) &&
           in.number(key.size) && in.signedNumber(key.modified) && in.signedNumber(key.changed) &&
           in.text(key.options);
}

std::string SerializeEntry(const PictureCacheKey& key, const CachedPicture& picture,
                           std::int64_t recorded) {
    EntryWriter out;
    out.raw(kEntryMark);
    WriteKey(out, key);
    out.number(static_cast<std::uint64_t>(recorded));
    out.text(picture.mediaType);
    out.number(static_cast<std::uint64_t>(std::uint32_t(picture.size.width)));
    out.number(static_cast<std::uint64_t>(std::uint32_t(picture.size.height)));
    out.number(picture.warnings.size());
    for (const std::string& warning : picture.warnings)
        out.text(warning);
    out.number(picture.svgText ? 1 : 0);
    out.number(picture.ownPayload ? 1 : 0);
    out.text(picture.payload);
    out.number(picture.originalBytes);
    out.number(picture.fileHash.low);
    out.number(picture.fileHash.high);
    return out.finish();
}

// The body of bytes that end in their checksum and start with mark, when they are whole.
std::optional<std::string_view> CheckedBody(std::string_view bytes, std::string_view mark) {
    if (bytes.size() < mark.size() + 8 || !bytes.starts_with(mark))
        return std::nullopt;
    const std::string_view body = bytes.substr(0, bytes.size() - 8);
    std::uint64_t checksum = 0;
    if (!EntryReader(bytes.substr(body.size())).number(checksum) || checksum != Checksum(body))
        return std::nullopt;
    return body.substr(mark.size());
}

// The picture of an entry's bytes, when they are whole, ours, and for key.
std::shared_ptr<const CachedPicture> ParseEntry(std::string_view bytes, const PictureCacheKey& key,
                                                std::int64_t& recorded) {
    const std::optional<std::string_view> body = CheckedBody(bytes, kEntryMark);
    if (!body)
        return nullptr;
    EntryReader in(*body);
    PictureCacheKey stored;
    auto picture = std::make_shared<CachedPicture>();
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t warnings = 0;
    if (!ReadKey(in, stored) || !(stored == key) || !in.signedNumber(recorded) ||
        !in.text(picture->mediaType) || !in.number(width) || !in.number(height) ||
        !in.number(warnings) || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return nullptr;
    picture->size = {static_cast<int>(width), static_cast<int>(height)};
    for (std::uint64_t i = 0; i < warnings; ++i)
        if (!in.text(picture->warnings.emplace_back()))
            return nullptr;
    std::uint64_t svgText = 0;
    std::uint64_t ownPayload = 0;
    std::uint64_t originalBytes = 0;
    if (!in.number(svgText) || !in.number(ownPayload) || svgText > 1 || ownPayload > 1 ||
        !in.text(picture->payload) || !in.number(originalBytes) ||
        !in.number(picture->fileHash.low) || !in.number(picture->fileHash.high) || !in.atEnd())
        return nullptr;
    picture->originalBytes = static_cast<std::size_t>(originalBytes);
    picture->svgText = svgText == 1;
    picture->ownPayload = ownPayload == 1;
    return picture;
}

std::size_t PictureBytes(const PictureCacheKey& key, const CachedPicture& picture) {
    std::size_t bytes = sizeof picture + key.path.size() + key.options.size() +
                        picture.mediaType.size() + picture.payload.size();
    for (const std::string& warning : picture.warnings)
        bytes += warning.size();
    return bytes;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens a file of the cache folder as nothing there can make it block (a named pipe waits for
// a writer otherwise); none unless it is a regular file of the running user, since another
// user who can write the folder could plant anything there. A symbolic link is not followed.
int OpenOwnFile(const std::string& path, struct stat& status) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The whole of the user's own regular file of at most largest bytes, not following a symbolic
// link; a larger one is not read. Its modification time set to now when touch asks, telling
// trim() it was used.
std::optional<std::string> ReadEntryFile(const std::string& path, bool touch,
                                         std::uint64_t largest) {
    struct stat status {};
    const Descriptor file(OpenOwnFile(path, status));
    if (file.get() < 0 || std::uint64_t(status.st_size) > std::min(largest, kLargestEntry))
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        filled += static_cast<std::size_t>(n);
    }
    if (touch)
        ::futimens(file.get(), nullptr);
    return bytes;
}

// True for a file the cache can prove it made: the running user's own regular file whose first
// bytes agree with one of the marks as far as both go (so an entry whose writing stopped early,
// even before its first byte, counts too). Anything else in the folder is someone else's.
bool MadeHere(const std::string& path, std::initializer_list<std::string_view> marks) {
    struct stat status {};
    const Descriptor file(OpenOwnFile(path, status));
    if (file.get() < 0)
        return false;
    char start[32];
    ssize_t n = 0;
    do
        n = ::read(file.get(), start, sizeof start);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    const std::string_view head(start, static_cast<std::size_t>(n));
    return std::any_of(marks.begin(), marks.end(), [head](std::string_view mark) {
        const std::size_t both = std::min(head.size(), mark.size());
        return head.substr(0, both) == mark.substr(0, both);
    });
}

// ".tmp-" and six letters or digits: the names mkostemp gives our temporary files.
bool TemporaryName(std::string_view name) {
    if (name.size() != kTemporaryPrefix.size() + kTemporaryLetters ||
        !name.starts_with(kTemporaryPrefix))
        return false;
    return std::all_of(
        name.begin() + std::ptrdiff_t(kTemporaryPrefix.size()), name.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
}

// Sixteen lower-case hexadecimal digits and the suffix: the names entryPath() and recordPath()
// give.
bool EntryName(std::string_view name, std::string_view suffix) {
    if (name.size() != 16 + suffix.size() || !name.ends_with(suffix))
        return false;
    return std::all_of(name.begin(), name.begin() + 16,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

// ---- ContentHash ----

ContentHash HashContent(std::string_view bytes) {
    const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
    return {hash.low64, hash.high64};
}

struct ContentHasher::State {
    XXH3_state_t* state = XXH3_createState();
    State() {
        if (!state)
            throw std::bad_alloc();
        XXH3_128bits_reset(state);
    }
    ~State() { XXH3_freeState(state); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

ContentHasher::ContentHasher() : m_state(std::make_unique<State>()) {}
ContentHasher::~ContentHasher() = default;

void ContentHasher::add(std::string_view bytes) {
    XXH3_128bits_update(m_state->state, bytes.data(), bytes.size());
}

void ContentHasher::number(std::uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    add(std::string_view(bytes, sizeof bytes));
}

void ContentHasher::field(std::string_view bytes) {
    number(bytes.size());
    add(bytes);
}

void ContentHasher::hash(const ContentHash& value) {
    number(value.low);
    number(value.high);
}

ContentHash ContentHasher::finish() const {
    const XXH128_hash_t hash = XXH3_128bits_digest(m_state->state);
    return {hash.low64, hash.high64};
}

// ---- PictureCache ----

std::optional<PictureCacheKey> PictureCache::KeyOf(const std::string& path,
                                                   const StyleSheetOptions& options) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    PictureCacheKey key;
    key.path = path;
    key.device = status.st_dev;
    key.inode = status.st_ino;
    key.size = static_cast<std::uint64_t>(status.st_size);
    key.modified = Nanoseconds(status.st_mtim);
    key.changed = Nanoseconds(status.st_ctim);
    char background[16] = "none";
    if (options.pngBackground)
        std::snprintf(background, sizeof background, "#%02x%02x%02x",
                      options.pngBackgroundColor.red, options.pngBackgroundColor.green,
                      options.pngBackgroundColor.blue);
    key.options = std::string("png-background=") + background +
                  " svg-base64=" + (options.svgBase64 ? "1" : "0") +
                  " optimize=" + (options.optimize ? "1" : "0");
    return key;
}

std::int64_t PictureCache::Now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

bool PictureCache::Trusted(const PictureCacheKey& key, std::int64_t recorded) {
    // Times in whole seconds are a file system of coarse stamps (FAT's are two seconds apart);
    // finer ones still come from a clock that moves in steps of a jiffy or so.
    const bool coarse = key.modified % kSecond == 0 && key.changed % kSecond == 0;
    const std::int64_t tick = coarse ? 2 * kSecond : kSecond / 10;
    return recorded - std::max(key.modified, key.changed) >= tick;
}

// ---- MemoryPictureCache ----

MemoryPictureCache::MemoryPictureCache(std::size_t maxBytes) : m_maxBytes(maxBytes) {}

std::shared_ptr<const CachedPicture> MemoryPictureCache::find(const PictureCacheKey& key) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(key.path + '\0' + key.options);
    if (it == m_slots.end() || !(it->second.key == key) || !Trusted(key, it->second.recorded))
        return nullptr;
    it->second.lastUse = ++m_uses;
    return it->second.picture;
}

void MemoryPictureCache::store(const PictureCacheKey& key, const CachedPicture& picture,
                               std::int64_t recorded) {
    const std::size_t bytes = PictureBytes(key, picture);
    if (bytes > m_maxBytes)
        return;
    auto copy = std::make_shared<const CachedPicture>(picture);
    const std::lock_guard lock(m_mutex);
    Slot& slot = m_slots[key.path + '\0' + key.options];
    m_bytes -= slot.bytes;
    slot = Slot{key, std::move(copy), recorded, ++m_uses, bytes};
    m_bytes += bytes;
    while (m_bytes > m_maxBytes) {
        const auto oldest =
            std::min_element(m_slots.begin(), m_slots.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
        m_bytes -= oldest->second.bytes;
        m_slots.erase(oldest);
    }
}

// ---- DirectoryPictureCache ----

DirectoryPictureCache::DirectoryPictureCache(std::string folder, std::uint64_t maxBytes)
    : m_folder(std::move(folder)), m_maxBytes(maxBytes) {
    if (m_folder.empty())
        m_folder = ".";
    // Each missing parent in turn, as mkdir -p makes them; the folder itself the user's alone,
    // whatever the umask, since only the user's own entries are used.
    const std::string creating = "Unable to create the cache folder \"" + m_folder + "\"";
    const std::string unusable = "Unable to use \"" + m_folder + "\" as the cache folder";
    std::string made; // the part before, which exists
    for (std::size_t slash = m_folder.find('/', 1);; slash = m_folder.find('/', slash + 1)) {
        const std::string part = m_folder.substr(0, slash);
        const bool last = slash == std::string::npos ||
                          m_folder.find_first_not_of('/', slash) == std::string::npos;
        const mode_t mode = last ? 0700 : 0777;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            // The system's "Not a directory" names neither the part at fault nor a folder.
            if (errno == ENOTDIR && !made.empty())
                throw Error(creating, "\"" + made + "\" is not a folder");
            throw Error(creating, SystemReason(errno));
        }
        if (slash == std::string::npos)
            break;
        made = part;
    }
    struct stat status {};
    if (::stat(m_folder.c_str(), &status) != 0)
        throw Error(unusable, SystemReason(errno));
    if (!S_ISDIR(status.st_mode))
        throw Error(unusable, "it is not a folder");
    if (::access(m_folder.c_str(), W_OK | X_OK) != 0)
        throw Error(unusable, SystemReason(errno));
    m_othersCanWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 || status.st_uid != ::geteuid();
}

std::string DirectoryPictureCache::entryPath(const PictureCacheKey& key) const {
    // One entry per file and options: a changed file replaces its old entry.
    std::string identity = key.path;
    identity += '\0';
    identity += std::to_string(key.device) + ':' + std::to_string(key.inode) + '\0';
    identity += key.options;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(Fnv1a(identity)));
    return m_folder + '/' + name + std::string(kEntrySuffix);
}

std::shared_ptr<const CachedPicture> DirectoryPictureCache::find(const PictureCacheKey& key) {
    const std::string path = entryPath(key);
    const std::optional<std::string> bytes = ReadEntryFile(path, false, m_maxBytes);
    if (!bytes)
        return nullptr;
    std::int64_t recorded = 0;
    auto picture = ParseEntry(*bytes, key, recorded);
    if (!picture || !Trusted(key, recorded))
        return nullptr;
    // Its time says when it was last used, for trim().
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    return picture;
}

void DirectoryPictureCache::store(const PictureCacheKey& key, const CachedPicture& picture,
                                  std::int64_t recorded) {
    const std::string bytes = SerializeEntry(key, picture, recorded);
    if (bytes.size() > std::min(m_maxBytes, kLargestEntry))
        return;
    replaceEntry(entryPath(key), bytes);
}

std::string DirectoryPictureCache::recordPath(std::string_view name) const {
    char file[32];
    std::snprintf(file, sizeof file, "%016llx",
                  static_cast<unsigned long long>(Fnv1a(name, Fnv1a(kRecordMark))));
    return m_folder + '/' + file + std::string(kRecordSuffix);
}

std::optional<std::string> DirectoryPictureCache::findRecord(std::string_view name) {
    const std::optional<std::string> bytes = ReadEntryFile(recordPath(name), true, m_maxBytes);
    if (!bytes)
        return std::nullopt;
    const std::optional<std::string_view> body = CheckedBody(*bytes, kRecordMark);
    if (!body)
        return std::nullopt;
    EntryReader in(*body);
    std::string storedName;
    std::string record;
    if (!in.text(storedName) || storedName != name || !in.text(record) || !in.atEnd())
        return std::nullopt;
    return record;
}

void DirectoryPictureCache::storeRecord(std::string_view name, std::string_view bytes) {
    EntryWriter out;
    out.raw(kRecordMark);
    out.text(name);
    out.text(bytes);
    const std::string entry = out.finish();
    if (entry.size() > std::min(m_maxBytes, kLargestEntry))
        return;
    replaceEntry(recordPath(name), entry);
}

void DirectoryPictureCache::replaceEntry(const std::string& target, std::string_view bytes) const {
    // Whatever holds the name and is not ours (a pipe, a folder, another user's file) stays, and
    // the entry is not kept.
    struct stat status {};
    if (::lstat(target.c_str(), &status) == 0 &&
        !MadeHere(target, {target.ends_with(kEntrySuffix) ? kEntryKind : kRecordKind}))
        return;
    // Unnamed until whole, where the file system allows it: nothing is ever left behind.
    {
        const Descriptor file(::open(m_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (file.get() >= 0) {
            if (!WriteAll(file.get(), bytes))
                return;
            const std::string self = "/proc/self/fd/" + std::to_string(file.get());
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) ==
                    0)
                    return;
                // The entry this one replaces; another run may put one back meanwhile.
                if (errno != EEXIST || (::unlink(target.c_str()) != 0 && errno != ENOENT))
                    break;
            }
            if (errno != ENOENT && errno != EOPNOTSUPP && errno != EXDEV)
                return;
        }
    }
    std::string temporary = m_folder + '/' + std::string(kTemporaryPrefix) + "XXXXXX";
    const Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0)
        return;
    if (!WriteAll(file.get(), bytes) || ::rename(temporary.c_str(), target.c_str()) != 0)
        ::unlink(temporary.c_str());
}

void DirectoryPictureCache::trim() {
    DIR* folder = ::opendir(m_folder.c_str());
    if (!folder)
        return;
    struct Entry {
        std::int64_t used;
        std::uint64_t bytes;
        std::string path;
        std::string_view kind;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    const std::int64_t now = Now();
    while (const dirent* each = ::readdir(folder)) {
        const std::string_view name = each->d_name;
        const bool picture = EntryName(name, kEntrySuffix);
        const bool record = EntryName(name, kRecordSuffix);
        const bool temporary = TemporaryName(name);
        if (!picture && !record && !temporary)
            continue;
        std::string path = m_folder + '/' + std::string(name);
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid())
            continue;
        // A temporary file an hour old belongs to no run still going.
        if (temporary) {
            if (now - Nanoseconds(status.st_mtim) > 3600 * kSecond &&
                MadeHere(path, {kEntryKind, kRecordKind}))
                ::unlink(path.c_str());
            continue;
        }
        total += std::uint64_t(status.st_size);
        entries.push_back({Nanoseconds(status.st_mtim), std::uint64_t(status.st_size),
                           std::move(path), picture ? kEntryKind : kRecordKind});
    }
    ::closedir(folder);
    if (total <= m_maxBytes)
        return;
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.used < b.used; });
    // Read only now, when something is to go: most runs find the folder within its bound.
    for (const Entry& entry : entries) {
        if (total <= m_maxBytes)
            break;
        // A file that only looks like an entry is not ours to count, nor to remove.
        if (!MadeHere(entry.path, {entry.kind}) || ::unlink(entry.path.c_str()) == 0 ||
            errno == ENOENT)
            total -= entry.bytes;
    }
}

} // namespace embedora
