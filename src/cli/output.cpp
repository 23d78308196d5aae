#include "cli/output.h"

#include "codecs/error.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace embedora::cli {

namespace {

void WriteStandardOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Error("Unable to write to standard output", SystemReason(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

// /dev/stdout, or the file standard output was redirected to: replacing it would cut the
// shell's redirection off, so it is written through standard output instead.
bool NamesStandardOutput(const std::string& path) {
    if (path == "-")
        return true;
    struct stat target {};
    struct stat out {};
    return ::stat(path.c_str(), &target) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           target.st_dev == out.st_dev && target.st_ino == out.st_ino;
}

Output::Output(const std::optional<std::string>& path, bool holdStandardOutput) {
    if (path && !NamesStandardOutput(*path))
        m_file.emplace(*path);
    else
        m_hold = holdStandardOutput;
}

void Output::write(std::string_view bytes) {
    if (m_file)
        m_file->write(bytes);
    else if (m_hold)
        m_held += bytes;
    else
        WriteStandardOutput(bytes);
}

void Output::commit() {
    if (m_file)
        m_file->commit();
    else if (m_hold)
        WriteStandardOutput(std::exchange(m_held, {}));
}

std::optional<FileWriter::Written> Output::written() const {
    return m_file ? m_file->written() : std::nullopt;
}

TextSink Output::sink() {
    return [this](std::string_view bytes) { write(bytes); };
}

} // namespace embedora::cli
