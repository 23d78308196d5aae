#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace embedora {

// Reads a whole regular file. Throws OpenFileError for anything that is not a readable file.
[[nodiscard]] std::string ReadWholeFile(const std::string& path);

// True when the path names something that exists and is not a folder.
[[nodiscard]] bool FileExists(const std::string& path);

// Writes a file so that a failure leaves the old one untouched: the bytes go to a temporary file
// beside the target, which replaces it only on commit(). A target that exists but is not a
// regular file (a device, a FIFO, /dev/stdout) is written directly and never replaced.
// Failures throw CreateFileError; an uncommitted writer removes its temporary file.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::string& path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view bytes);
    void commit();

private:
    void fail();

    std::string m_path;   // what the user named, for messages
    std::string m_target; // the file that is finally replaced (symbolic links resolved)
    std::string m_temp;   // empty when writing directly
    int m_fd = -1;
    bool m_committed = false;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of unfinished writers before the
// process ends, so an interrupted command leaves the folder as it found it. For programs that
// own their process (the command-line tool); the signal then ends the process as it would have.
void RemoveTemporaryFilesOnSignals();

// One-shot form of AtomicFileWriter.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

} // namespace embedora
