/*
 * Carries a command's result to standard output or to a file, and undoes what was made on the way
 * when the command fails. The constructor settles the destination once; write() and sink() then
 * follow it. For a file, the missing folders above it are made first and remembered in
 * m_madeFolders until commit() has put the file in place. Without a commit, the destructor drops
 * the file writer and then those folders.
 */
#include "cli/output.h"

#include "codecs/error.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace embedora::cli {

namespace {

// One write() may take only part of the bytes, so the loop goes on with the rest; a call
// interrupted by a signal is simply repeated.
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

std::vector<std::string> MakeParentFolders(const std::string& path) {
    std::vector<std::string> made;
    const std::size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0)
        return made;
    // Each "/" up to the last ends one folder: "out/css/a.css" tries "out", then "out/css".
    // Starting at 1 passes over the root's slash.
    for (std::size_t end = path.find('/', 1); end != std::string::npos && end <= last;
         end = path.find('/', end + 1)) {
        if (path[end - 1] == '/')
            continue; // "a//b"
        const std::string folder = path.substr(0, end);
        struct stat status {};
        // Whatever is there already (a file in the way too) is left for the writer to meet.
        if (::stat(folder.c_str(), &status) == 0)
            continue;
        if (::mkdir(folder.c_str(), 0777) == 0) {
            // Only folders this call made are recorded. One that appeared between stat() and
            // mkdir() (EEXIST) is somebody else's and must not be removed later.
            made.push_back(folder);
        } else if (errno != EEXIST) {
            // Kept before the clean-up, whose rmdir() calls may overwrite errno.
            const int error = errno;
            RemoveFoldersMade(made);
            throw Error("Unable to create folder \"" + folder + "\"", SystemReason(error));
        }
    }
    return made;
}

// rmdir() refuses a folder that holds anything, and the first refusal ends the loop, since the
// folders further out then hold that one.
void RemoveFoldersMade(const std::vector<std::string>& folders) {
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (::rmdir(it->c_str()) != 0)
            return;
}

void WriteWholeFileMakingFolders(const std::string& path, std::string_view bytes) {
    const std::vector<std::string> made = MakeParentFolders(path);
    try {
        WriteWholeFile(path, bytes);
    } catch (...) {
        RemoveFoldersMade(made);
        throw;
    }
}

// /dev/stdout, or the file standard output was redirected to: replacing it would cut the
// shell's redirection off, so it is written through standard output instead.
bool NamesStandardOutput(const std::string& path) {
    if (path == "-")
        return true;
    struct stat target {};
    struct stat out {};
    // Device and inode together identify a file, whatever path leads to it. A path that doesn't
    // exist yet fails stat() and so is an ordinary file to make.
    return ::stat(path.c_str(), &target) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           target.st_dev == out.st_dev && target.st_ino == out.st_ino;
}

Output::Output(const std::optional<std::string>& path, bool holdStandardOutput) {
    if (path && !NamesStandardOutput(*path)) {
        m_madeFolders = MakeParentFolders(*path);
        try {
            m_file.emplace(*path);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the folders are taken away
            // here.
            RemoveFoldersMade(m_madeFolders);
            throw;
        }
    } else {
        m_hold = holdStandardOutput;
    }
}

Output::~Output() {
    // The temporary file goes first, so the folders made for it are empty.
    m_file.reset();
    RemoveFoldersMade(m_madeFolders);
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
    if (m_file) {
        m_file->commit();
        // An empty list leaves the destructor nothing to remove. When the file's commit() throws,
        // this is not reached and the folders are still tried for removal.
        m_madeFolders.clear();
    } else if (m_hold)
        WriteStandardOutput(std::exchange(m_held, {}));
}

TextSink Output::sink() {
    return [this](std::string_view bytes) { write(bytes); };
}

} // namespace embedora::cli
