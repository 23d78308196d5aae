#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/internal/sys.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace embedora {

namespace {

// ---- Named temporary files and the signals that must not leave them behind ----

// Plain C strings in lock-free slots, so the handler only reads atomics and calls unlink(),
// both safe inside a handler.
std::array<std::atomic<char*>, 64> g_liveTemps{};

constexpr std::array kCleanUpSignals = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                        SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

std::atomic<bool> g_namedOnly{false};

void RegisterTemp(const std::string& path) {
    char* copy = ::strdup(path.c_str());
    for (auto& slot : g_liveTemps) {
        char* expected = nullptr;
        if (slot.compare_exchange_strong(expected, copy))
            return;
    }
    std::free(copy); // more writers at once than slots: that one is simply not cleaned on a signal
}

void UnregisterTemp(const std::string& path) {
    for (auto& slot : g_liveTemps) {
        char* current = slot.load();
        if (current && path == current && slot.compare_exchange_strong(current, nullptr)) {
            std::free(current);
            return;
        }
    }
}

extern "C" void RemoveTempsAndReraise(int signal) {
    for (auto& slot : g_liveTemps)
        if (char* path = slot.load())
            ::unlink(path); // the system's own: a handler may call only what is safe there
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

extern "C" void RemoveTempsAndExit(int) {
    for (auto& slot : g_liveTemps)
        if (char* path = slot.load())
            ::unlink(path);
    ::_exit(0);
}

// Holds the clean-up signals while a name comes into being and is registered, so a signal
// finds either no file or a registered one.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kCleanUpSignals)
            sigaddset(&set, signal);
        ::pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_old;
};

// ---- Paths ----

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// Six random letters and digits for a fresh name.
std::string RandomTag() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        static std::atomic<unsigned> counter{0};
        const unsigned long long mix = (static_cast<unsigned long long>(::getpid()) << 20) ^
                                       counter.fetch_add(7919) ^
                                       reinterpret_cast<std::uintptr_t>(&bytes);
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(mix >> (i * 7));
    }
    std::string tag;
    for (const unsigned char byte : bytes)
        tag += kChars[byte % (sizeof kChars - 1)];
    return tag;
}

// What a path names once symbolic links are followed, for a path that names nothing yet: the
// end of a dangling chain of links, or the path itself. A loop fails with ELOOP.
std::string EndOfDanglingLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (sys::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        if (hops == 40) {
            errno = ELOOP;
            return {};
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = sys::readlink(current.c_str(), link.data(), link.size());
        if (n < 0)
            return {};
        link.resize(static_cast<std::size_t>(n));
        current = link.starts_with('/') ? link : Join(FolderOf(current), link);
    }
}

// TMPDIR when it is an absolute path, else /tmp; said so in messages, as the user may set it.
std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && folder[0] == '/' ? folder : "/tmp";
}

std::string TemporaryFolderShown() {
    const std::string folder = TemporaryFolder();
    const char* set = std::getenv("TMPDIR");
    return "\"" + folder + "\"" + (set && folder == set ? " (TMPDIR)" : "");
}

void SyncFolder(const std::string& folder) {
    const int fd = sys::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        sys::fsync(fd);
        sys::close(fd);
    }
}

// ---- Temporary files ----

// A temporary file in a folder: unnamed (O_TMPFILE) until it needs a name where the file
// system allows, named from the start elsewhere. Named ones are removed on the clean-up
// signals until kept.
class TempFile {
public:
    TempFile() = default;
    ~TempFile() { discard(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // False with errno set when the folder takes no new file.
    bool create(const std::string& folder, mode_t mode) {
        m_folder = folder;
        if (!g_namedOnly.load()) {
            m_fd = sys::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
            if (m_fd >= 0)
                return true;
            // Only a file system without unnamed files falls back; other errors are final.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return false;
        }
        return takeFreshName([&](const std::string& name) {
            m_fd = sys::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            return m_fd >= 0;
        });
    }

    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] const std::string& name() const { return m_name; }

    // Gives an unnamed file the name newName; EEXIST when that is taken.
    bool linkAs(const std::string& newName) {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        if (sys::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, newName.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        // Without /proc, linking by descriptor needs a privilege root has.
        if (errno == ENOENT && sys::linkat(m_fd, "", AT_FDCWD, newName.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        return false;
    }

    // A fresh hidden name in its folder, for the rename or to keep the file.
    bool giveName() {
        if (!m_name.empty())
            return true;
        return takeFreshName([&](const std::string& name) { return linkAs(name); });
    }

    // The name now belongs to something else (the target, or a copy we keep).
    void release() {
        if (!m_name.empty())
            UnregisterTemp(m_name);
        m_name.clear();
        closeFile();
    }

    void discard() {
        if (!m_name.empty()) {
            sys::unlink(m_name.c_str());
            UnregisterTemp(m_name);
            m_name.clear();
        }
        closeFile();
    }

private:
    // Tries hidden names in the folder until `make` creates one (false with EEXIST: taken),
    // registering it for the clean-up signals; signals wait so a name is never left behind.
    template <class Make> bool takeFreshName(Make make) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = Join(m_folder, ".embedora-" + RandomTag());
            const SignalsHeld held;
            if (make(name)) {
                m_name = name;
                RegisterTemp(m_name);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    void closeFile() {
        if (m_fd >= 0)
            sys::close(m_fd);
        m_fd = -1;
    }

    std::string m_folder;
    std::string m_name;
    int m_fd = -1;
};

// Gives the replacement the owner, group, mode, ACLs and extended attributes of the file it
// replaces. False when any of them can't be carried over.
bool CarryOver(int fd, const std::string& target, const struct stat& st) {
    struct stat own {};
    if (sys::fstat(fd, &own) != 0)
        return false;
    if ((own.st_uid != st.st_uid || own.st_gid != st.st_gid) &&
        sys::fchown(fd, st.st_uid, st.st_gid) != 0)
        return false;
    // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
    if (sys::fchmod(fd, st.st_mode & 07777) != 0)
        return false;

    // Access ACLs are the attribute system.posix_acl_access, so they come along here.
    auto names = [](ssize_t size, const std::vector<char>& list) {
        std::vector<std::string> result;
        for (ssize_t i = 0; i < size;) {
            result.emplace_back(list.data() + i);
            i += static_cast<ssize_t>(result.back().size()) + 1;
        }
        return result;
    };
    std::vector<char> list(1 << 12);
    ssize_t size = sys::listxattr(target.c_str(), list.data(), list.size());
    if (size < 0 && errno == ERANGE) {
        size = sys::listxattr(target.c_str(), nullptr, 0);
        if (size >= 0) {
            list.resize(static_cast<std::size_t>(size));
            size = sys::listxattr(target.c_str(), list.data(), list.size());
        }
    }
    if (size < 0) {
        // A file system without extended attributes has none to lose.
        return errno == ENOTSUP;
    }
    const std::vector<std::string> wanted = names(size, list);
    std::vector<char> value;
    for (const std::string& name : wanted) {
        const ssize_t length = sys::getxattr(target.c_str(), name.c_str(), nullptr, 0);
        if (length < 0)
            return false;
        value.resize(static_cast<std::size_t>(length) + 1);
        const ssize_t got = sys::getxattr(target.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0 ||
            sys::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0)
            return false;
    }
    // What the folder gave the new file (a default ACL) and the old one lacked goes.
    std::vector<char> ownList(1 << 12);
    const ssize_t ownSize = sys::flistxattr(fd, ownList.data(), ownList.size());
    if (ownSize < 0)
        return errno == ENOTSUP && wanted.empty();
    for (const std::string& name : names(ownSize, ownList))
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            sys::fremovexattr(fd, name.c_str()) != 0)
            return false;
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = sys::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

struct FileWriter::State {
    enum class Way {
        Direct,  // not a regular file: written as it comes
        Replace, // a temporary file in the target's folder renamed over it
        InPlace, // a temporary file elsewhere, copied into the target on commit
    };

    std::string path;   // what the user named, for messages
    std::string target; // the file written: links followed
    Way way = Way::Direct;
    bool isNew = false;
    struct stat old {}; // the file replaced
    int directFd = -1;
    TempFile temp;
    bool finished = false;
    std::optional<FileWriter::Written> written;

    // What fd holds now, for written(); taken from the descriptor, so that no other writer of
    // the same target can slip in between.
    void noteWritten(int fd) {
        struct stat st {};
        if (sys::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            written = FileWriter::Written{
                std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    }

    ~State() {
        if (directFd >= 0)
            sys::close(directFd);
    }

    [[nodiscard]] int fd() const { return way == Way::Direct ? directFd : temp.fd(); }

    // Chooses the way for an existing regular file whose permissions allow writing.
    void prepareExisting(const struct stat& st) {
        if (!temp.create(FolderOf(target), 0600)) {
            // A folder we may not write still lets us write the file itself.
            if (errno != EACCES && errno != EPERM)
                throw CreateFileError(path, errno);
            prepareInPlace();
            return;
        }
        // A file with several names, or whose owner or attributes a new file could not carry,
        // keeps its inode: the output waits beside it, on the same disk, and is copied in.
        if (st.st_nlink > 1 || !CarryOver(temp.fd(), target, st)) {
            way = Way::InPlace;
            return;
        }
        way = Way::Replace;
        old = st;
    }

    void prepareInPlace() {
        way = Way::InPlace;
        // The target itself can be written: what failed is the temporary folder, so it is named.
        if (!temp.create(TemporaryFolder(), 0600)) {
            const int error = errno;
            throw Error("Unable to create file \"" + path +
                            "\": its temporary copy can't be made in " + TemporaryFolderShown(),
                        SystemReason(error));
        }
    }

    // Copies the complete output into the target itself. The copy is given a name first, so
    // it survives whatever happens to the target meanwhile; it is removed once the target holds
    // all of it, and named in the error otherwise.
    void copyInPlace() {
        const int out = sys::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (out < 0)
            throw CreateFileError(path, errno);
        if (!temp.giveName() || sys::ftruncate(out, 0) != 0) {
            const int error = errno;
            sys::close(out);
            throw CreateFileError(path, error);
        }
        const std::string kept = temp.name();
        UnregisterTemp(kept); // from here on, the copy is worth more than a tidy folder
        std::vector<char> buffer(std::size_t{1} << 20);
        int error = 0;
        for (off_t offset = 0; error == 0;) {
            const ssize_t n = sys::pread(temp.fd(), buffer.data(), buffer.size(), offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0)
                break;
            if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n)))
                error = errno;
            offset += n;
        }
        if (error == 0 && sys::fsync(out) != 0)
            error = errno;
        if (error == 0)
            noteWritten(out);
        if (sys::close(out) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            temp.release();
            throw Error("Unable to create file \"" + path + "\": " + SystemReason(error) +
                        ". It was being rewritten in place and may be damaged; the complete "
                        "output is kept in \"" +
                        kept + "\"");
        }
        temp.discard();
    }
};

FileWriter::FileWriter(const std::string& path) : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.path = path;
    s.target = path;
    struct stat st {};
    if (sys::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            throw CreateFileError(path, errno);
        // Nothing there yet, or a dangling link whose end is created.
        s.target = EndOfDanglingLinks(path);
        if (s.target.empty())
            throw CreateFileError(path, errno);
        s.isNew = true;
        s.way = State::Way::Replace;
        // The mode asked for meets the umask and any default ACL, as for any new file.
        if (!s.temp.create(FolderOf(s.target), 0666))
            throw CreateFileError(path, errno);
        return;
    }
    if (S_ISDIR(st.st_mode))
        throw CreateFileError(path, EISDIR);
    if (!S_ISREG(st.st_mode)) {
        s.directFd = sys::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (s.directFd < 0)
            throw CreateFileError(path, errno);
        return;
    }
    // The file itself, through any links: its folder takes the temporary file.
    struct stat real {};
    if (char* resolved = sys::realpath(path.c_str(), nullptr)) {
        s.target = resolved;
        std::free(resolved);
    }
    if (sys::faccessat(AT_FDCWD, s.target.c_str(), W_OK, AT_EACCESS) != 0)
        throw CreateFileError(path, errno);
    if (sys::lstat(s.target.c_str(), &real) != 0 || real.st_dev != st.st_dev ||
        real.st_ino != st.st_ino) {
        // A name realpath can't give (a deleted file behind /proc/self/fd): write through it.
        s.target = path;
        s.prepareInPlace();
        return;
    }
    s.prepareExisting(st);
}

FileWriter::~FileWriter() = default;

void FileWriter::fail(int error) {
    State& s = *m_state;
    s.finished = true;
    s.temp.discard();
    if (s.directFd >= 0)
        sys::close(s.directFd);
    s.directFd = -1;
    throw CreateFileError(s.path, error);
}

void FileWriter::write(std::string_view bytes) {
    State& s = *m_state;
    if (s.finished)
        throw CreateFileError(s.path);
    if (!WriteAll(s.fd(), bytes.data(), bytes.size()))
        fail(errno);
}

void FileWriter::commit() {
    State& s = *m_state;
    if (s.finished)
        throw CreateFileError(s.path);
    s.finished = true;
    switch (s.way) {
    case State::Way::Direct: {
        const int fd = s.directFd;
        s.directFd = -1;
        // A device or pipe has nothing to sync; a close error still means lost bytes.
        sys::fsync(fd);
        if (sys::close(fd) != 0)
            throw CreateFileError(s.path, errno);
        return;
    }
    case State::Way::InPlace:
        s.copyInPlace();
        return;
    case State::Way::Replace:
        break;
    }
    // Writing may have cleared the set-ID bits and file capabilities: carry them over again.
    if (!s.isNew && !CarryOver(s.temp.fd(), s.target, s.old)) {
        s.copyInPlace();
        return;
    }
    if (sys::fdatasync(s.temp.fd()) != 0)
        fail(errno);
    s.noteWritten(s.temp.fd());
    const std::string folder = FolderOf(s.target);
    if (s.isNew && s.temp.name().empty()) {
        if (s.temp.linkAs(s.target)) {
            s.temp.release();
            SyncFolder(folder);
            return;
        }
        if (errno != EEXIST)
            fail(errno);
        // Someone made the file meanwhile: replace it like any other.
    }
    if (!s.temp.giveName())
        fail(errno);
    if (sys::rename(s.temp.name().c_str(), s.target.c_str()) == 0) {
        s.temp.release();
        SyncFolder(folder);
        return;
    }
    // A bind-mounted file or another file system in the way: the target keeps its inode.
    if (!s.isNew && (errno == EBUSY || errno == EXDEV || errno == EPERM || errno == EACCES)) {
        s.copyInPlace();
        return;
    }
    fail(errno);
}

std::optional<FileWriter::Written> FileWriter::written() const {
    return m_state->written;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
    FileWriter writer(path);
    writer.write(bytes);
    writer.commit();
}

void RemoveTemporaryFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = RemoveTempsAndReraise;
    sigemptyset(&action.sa_mask);
    for (const int signal : kCleanUpSignals) {
        struct sigaction old {};
        // What the parent chose to ignore (nohup, a shell's background job) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
            !(old.sa_flags & SA_SIGINFO))
            ::sigaction(signal, &action, nullptr);
    }
}

void EndOnInterruptSuccessfully() {
    struct sigaction action {};
    action.sa_handler = RemoveTempsAndExit;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

void UseNamedTemporaryFilesOnly() {
    g_namedOnly = true;
}

} // namespace embedora
