/*
 * Reads whole files and replaces files in one step through POSIX calls. A writer fills a temporary
 * file beside the target and commit() renames it over the target, so a reader finds either the old
 * content or the new; a writer destroyed before commit() removes its temporary. Existing targets
 * that are neither regular files nor directories, such as devices, are written directly. The names
 * of live temporaries sit in a shared table, which the signal handler walks to unlink them before
 * the signal takes its default effect.
 */
#include "fileio.h"

#include "error.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace embedora {

namespace {

// Temporary files being written, for the signal handler. Plain C strings in lock-free slots, so
// the handler only reads atomics and calls unlink(), both safe inside a handler.
std::array<std::atomic<char*>, 64> g_liveTemps{};

void RegisterTemp(const std::string& path) {
    char* copy = ::strdup(path.c_str());
    for (auto& slot : g_liveTemps) {
        char* expected = nullptr;
        // Claims the slot only if it is still null, so two threads can't take the same one. The
        // table then owns the copy until UnregisterTemp frees it.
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
            ::unlink(path);
    // With the default action back, the raised signal ends the process as if no handler existed.
    // It is blocked while its own handler runs, so it arrives on return.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A short name in the target's folder: a target name near the file system's limit still works.
std::string TempPatternFor(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // rename() can't cross file systems, hence the target's own folder: "a/b.txt" gives
    // "a/.embedora-XXXXXX", a bare name gives no folder. mkstemp replaces the six X's.
    return folder + ".embedora-XXXXXX";
}

} // namespace

void RemoveTemporaryFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = RemoveTempsAndReraise;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

Error OpenFileError(const std::string& path) {
    return Error("Unable to open file \"" + path + "\"");
}

Error CreateFileError(const std::string& path) {
    return Error("Unable to create file \"" + path + "\"");
}

std::string ReadWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw OpenFileError(path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw OpenFileError(path);
    }
    std::string data;
    // The size only saves reallocations; the loop reads until read() returns 0, so pipes and
    // growing files work too.
    if (S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            throw OpenFileError(path);
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

AtomicFileWriter::AtomicFileWriter(const std::string& path) : m_path(path), m_target(path) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw CreateFileError(path);
    // A rename would replace a device or pipe with a regular file. m_temp stays empty here, which
    // tells commit() and the cleanup that there is nothing to rename or unlink.
    if (exists && !S_ISREG(st.st_mode)) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (m_fd < 0)
            throw CreateFileError(path);
        return;
    }
    if (exists) {
        // Replace what a symbolic link points at, not the link itself.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            m_target = real;
            std::free(real);
        }
    }
    m_temp = TempPatternFor(m_target);
    m_fd = ::mkstemp(m_temp.data());
    if (m_fd < 0) {
        m_temp.clear();
        throw CreateFileError(path);
    }
    RegisterTemp(m_temp);
    ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // mkstemp creates the file as 0600, so a new target gets the usual mode: a umask of 022
        // gives 0644.
        mode = 0666 & ~mask;
    }
    ::fchmod(m_fd, mode);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_temp.empty()) {
        ::unlink(m_temp.c_str());
        UnregisterTemp(m_temp);
    }
}

// Always throws. The closed descriptor makes later write() and commit() calls throw as well.
void AtomicFileWriter::fail() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        UnregisterTemp(m_temp);
    }
    m_temp.clear();
    m_committed = true; // nothing left to clean up
    throw CreateFileError(m_path);
}

void AtomicFileWriter::write(std::string_view bytes) {
    if (m_fd < 0)
        throw CreateFileError(m_path);
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void AtomicFileWriter::commit() {
    if (m_fd < 0 || m_committed)
        throw CreateFileError(m_path);
    const int fd = m_fd;
    // Cleared before close() so that no later path closes the descriptor twice. close() can still
    // report a delayed write error, so the rename waits for it.
    m_fd = -1;
    if (::close(fd) != 0) {
        m_fd = -1;
        fail();
    }
    if (!m_temp.empty()) {
        if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
            fail();
        UnregisterTemp(m_temp);
    }
    m_committed = true;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
    AtomicFileWriter writer(path);
    writer.write(bytes);
    writer.commit();
}

} // namespace embedora
