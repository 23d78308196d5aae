#pragma once

// Failures on demand for the file reader and writer, built into a test together with their own
// copy of filereader.cpp and filewriter.cpp (see codecs/internal/sys.h). Every call passes on to
// the real system unless a fault of the current FailingSystem matches it, so a test sets up a
// real folder and then lets only the failure be pretended: a full disk, a folder we may not
// write, a bind-mounted file, a read error.

#include <cstddef>
#include <string>
#include <vector>

namespace embedora::test {

enum class Call {
    Open,     // open() of an existing path (reading or writing)
    Create,   // a new name: open() with O_CREAT or O_TMPFILE, or linkat() to it
    Read,     // read(), pread()
    Write,    // write()
    Sync,     // fsync(), fdatasync()
    Close,    // close()
    Truncate, // ftruncate()
    Rename,   // rename(), matched by the name it replaces
    Access,   // faccessat()
    Chown,    // fchown()
};

// Faults from construction to destruction; one at a time. Paths are matched as the code under
// test names them: a path ending in '/' matches everything under that folder, any other path
// only itself, an empty one everything. Calls on a descriptor match the path it was opened by
// (an unnamed temporary file: its folder).
class FailingSystem {
public:
    FailingSystem();
    ~FailingSystem();
    FailingSystem(const FailingSystem&) = delete;
    FailingSystem& operator=(const FailingSystem&) = delete;

    // Calls of that kind on that path fail with `error`, after `after` of them passed.
    FailingSystem& fail(Call call, const std::string& path, int error, int after = 0);

    // A disk with `room` bytes free under `folder`: a write there takes what still fits and the
    // next one fails with ENOSPC, as on a real full disk.
    FailingSystem& diskRoom(const std::string& folder, std::size_t room);

    // Reads and writes move at most `most` bytes each, and every other one is first interrupted
    // by a signal (EINTR), as on pipes, slow devices and network file systems.
    FailingSystem& choppy(std::size_t most);

    // The calls made so far, in order, with the path they matched by: "Sync /tmp/x/".
    [[nodiscard]] std::vector<std::string> trace() const;
};

} // namespace embedora::test
