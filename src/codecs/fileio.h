#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace embedora {

// ---- Reading ----

// The most a files list or a style sheet of the user's may hold. Such inputs may come from a
// pipe or a device, and a mistaken /dev/zero must end the run rather than swamp memory.
inline constexpr std::size_t kTextInputLimit = std::size_t{64} << 20;

// A file read front to back, the one way every input is read. Every failure throws
// OpenFileError with the system's reason.
class FileReader {
public:
    enum class Kind {
        RegularFile, // a picture or a file of ours: a FIFO, a device or a folder fails at once
        Stream,      // a list, a style sheet, a source to encode: pipes and devices are fine
    };

    FileReader(const std::string& path, Kind kind);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // The size of a regular file when it was opened (it may grow since), 0 for anything else.
    [[nodiscard]] std::size_t sizeHint() const { return m_sizeHint; }

    // Fills buffer completely unless the file ends first; returns the number of bytes read.
    std::size_t read(char* buffer, std::size_t size);

    // The rest of the file. More than limit bytes fail with "File too large".
    [[nodiscard]] std::string readAll(std::size_t limit = SIZE_MAX);

private:
    std::string m_path;
    int m_fd = -1;
    std::size_t m_sizeHint = 0;
};

// A whole regular file (a picture, or a file the program wrote): nothing else is opened.
[[nodiscard]] std::string ReadWholeFile(const std::string& path);

// A whole files list or style sheet, which may also be a pipe or a device; past
// kTextInputLimit bytes it fails.
[[nodiscard]] std::string ReadTextInput(const std::string& path);

// True when the path names something that exists and is not a folder.
[[nodiscard]] bool FileExists(const std::string& path);

// ---- Writing ----

// The one way the program writes a file, safe the way careful editors and file tools are:
// - a new file gets the usual mode (0666 less the umask);
// - an existing regular file is replaced by a temporary file of its own folder that carries its
//   mode, owner, group, ACLs and extended attributes, synced to disk before the rename;
// - one that can't be replaced so (several hard links, a folder we may not write, an owner or
//   attribute we can't carry over, a rename refused) is rewritten in place, only once the whole
//   output exists in a temporary file elsewhere; should that rewrite fail half-way, the error
//   names the complete copy that was kept;
// - a symbolic link is followed (a dangling one creates its target), never replaced;
// - a file whose own permissions say no is refused, as cp would refuse it;
// - anything that is not a regular file (a FIFO, a device, /dev/stdout) is written directly.
// Until commit() the target keeps its old bytes, except for direct writes. Temporary files are
// unnamed where the file system allows it, so even SIGKILL leaves none behind; an uncommitted
// or failed writer leaves none either. Failures throw CreateFileError with the system's reason.
class FileWriter {
public:
    // The regular file a commit left in the target's place, as the writer's own descriptor saw
    // it once the last byte was in, before any rename: whoever finds the target so afterwards
    // finds the file this writer wrote, not another writer's.
    struct Written {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modified = 0; // ns since the epoch

        friend bool operator==(const Written&, const Written&) = default;
    };

    explicit FileWriter(const std::string& path);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void write(std::string_view bytes);
    void commit();
    // After commit(): the file written; none for a target that is not a regular file.
    [[nodiscard]] std::optional<Written> written() const;

    struct State;

private:
    [[noreturn]] void fail(int error);

    std::unique_ptr<State> m_state;
};

// One-shot form of FileWriter.
void WriteWholeFile(const std::string& path, std::string_view bytes);

// Makes the usual terminating signals (SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGXFSZ and
// the like) remove named temporary files of unfinished writers before the process ends, where
// the file system offered no unnamed ones. A signal ignored or handled when this is called is
// left as it is. For programs that own their process; the signal then ends it as it would have.
void RemoveTemporaryFilesOnSignals();

// For a program that runs until it is told to stop (a watch): SIGINT and SIGTERM then remove
// the named temporary files of unfinished writers and end the process with exit status 0. A
// signal the parent ignored stays ignored.
void EndOnInterruptSuccessfully();

// For tests: named temporary files from now on, as on file systems without unnamed ones.
void UseNamedTemporaryFilesOnly();

} // namespace embedora
