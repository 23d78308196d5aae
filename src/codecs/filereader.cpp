#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/internal/sys.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace embedora {

FileReader::FileReader(const std::string& path, Kind kind) : m_path(path) {
    // A FIFO would block the open until someone writes to it: a picture is opened without
    // waiting and refused below, while a list or style sheet may wait for its writer as cat does.
    const int blocking = kind == Kind::RegularFile ? O_NONBLOCK : 0;
    m_fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | blocking);
    if (m_fd < 0)
        throw OpenFileError(path, errno);
    struct stat st {};
    if (sys::fstat(m_fd, &st) != 0) {
        const int error = errno;
        sys::close(m_fd);
        throw OpenFileError(path, error);
    }
    if (S_ISDIR(st.st_mode)) {
        sys::close(m_fd);
        throw OpenFileError(path, EISDIR);
    }
    if (S_ISREG(st.st_mode)) {
        m_sizeHint = static_cast<std::size_t>(st.st_size);
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    } else if (kind == Kind::RegularFile) {
        sys::close(m_fd);
        throw OpenFileError(path, std::string("Not a regular file"));
    }
    if (blocking)
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
}

FileReader::~FileReader() {
    sys::close(m_fd);
}

std::size_t FileReader::read(char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = sys::read(m_fd, buffer + done, size - done);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw OpenFileError(m_path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::string FileReader::readAll(std::size_t limit) {
    // Room for one byte beyond the limit tells a file of exactly the limit from a larger one,
    // and one beyond the expected size lets the read that meets the end need no more room.
    const std::size_t most = limit == SIZE_MAX ? limit : limit + 1;
    std::string data;
    data.resize(std::min(most, std::max<std::size_t>(m_sizeHint + 1, 1 << 16)));
    std::size_t filled = 0;
    for (;;) {
        filled += read(data.data() + filled, data.size() - filled);
        if (filled < data.size())
            break;
        if (filled == most)
            throw OpenFileError(m_path, "File too large (more than " + std::to_string(limit >> 20) +
                                            " MiB)");
        data.resize(filled > most / 2 ? most : filled * 2);
    }
    data.resize(filled);
    return data;
}

std::string ReadWholeFile(const std::string& path) {
    return FileReader(path, FileReader::Kind::RegularFile).readAll();
}

std::string ReadTextInput(const std::string& path) {
    return FileReader(path, FileReader::Kind::Stream).readAll(kTextInputLimit);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && sys::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace embedora
