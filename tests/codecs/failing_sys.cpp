/*
 * Implements the calls of embedora::sys for tests: they reach the real system, but while a
 * FailingSystem object is active, chosen ones fail or move fewer bytes. The object's methods fill
 * one State shared by the whole process, and a mutex guards it. A wrapper takes the lock, asks
 * Fails or, for reads and writes, Allowance, and then makes the real call or returns -1 with errno
 * set. Calls on a descriptor are matched by the path it was opened with, which open records and
 * close removes. Some calls, such as stat and unlink, are passed straight on.
 */
#include "codecs/internal/sys.h"

#include "failing_sys.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

namespace embedora::test {

namespace {

// One planned failure. The first "after" matching calls are let through, then every further one
// fails: with 2, the third call is the first to fail.
struct Fault {
    Call call;
    std::string path;
    int error;
    int after;
};

// A limited disk: room is the number of bytes that can still be written, shared by all files whose
// path matches folder.
struct Disk {
    std::string folder;
    std::size_t room;
};

// The Base64 file writer writes from a second thread: every field is the mutex's.
struct State {
    std::mutex mutex;
    bool active = false;
    std::vector<Fault> faults;
    std::vector<Disk> disks;
    // The most bytes one read or write may move; 0 means no limit and no interruptions.
    std::size_t most = 0;
    // Flipped before it is tested, so the first call is interrupted, the second goes through, and
    // so on in turn.
    bool interruptNext = true;
    std::map<int, std::string> opened; // descriptor -> the path it was opened by
    std::vector<std::string> trace;
};

// A local static is built on first use, and C++ guarantees that this happens once even if two
// threads arrive together.
State& state() {
    static State s;
    return s;
}

// Indexed by the value of Call, so the names must stand in the order of its enumerators.
constexpr const char* kCallNames[] = {"Open",  "Create",   "Read",   "Write",  "Sync",
                                      "Close", "Truncate", "Rename", "Access", "Chown"};

// An empty pattern matches every path, one ending in a slash matches everything below that folder,
// and any other must be equal to the path.
bool Matches(const std::string& pattern, const std::string& path) {
    if (pattern.empty())
        return true;
    if (pattern.ends_with('/'))
        return path.starts_with(pattern);
    return path == pattern;
}

// An unknown descriptor gives an empty path, which only an empty pattern matches.
std::string PathOf(State& s, int fd) {
    const auto it = s.opened.find(fd);
    return it == s.opened.end() ? std::string() : it->second;
}

// True, with errno set, when a fault says the call fails; every call is traced.
bool Fails(State& s, Call call, const std::string& path) {
    if (!s.active)
        return false;
    // Traced before the faults are looked at, so a call that fails is in the trace too.
    s.trace.push_back(std::string(kCallNames[static_cast<std::size_t>(call)]) + " " + path);
    for (Fault& fault : s.faults) {
        if (fault.call != call || !Matches(fault.path, path))
            continue;
        if (fault.after > 0) {
            // A fault that is still counting does not end the search, so a later one may fail this
            // same call.
            --fault.after;
            continue;
        }
        errno = fault.error;
        return true;
    }
    return false;
}

// The most bytes a read or write may move now; 0 with errno set when it fails instead.
std::size_t Allowance(State& s, Call call, int fd, std::size_t size) {
    if (!s.active)
        return size;
    // An interrupted call has not happened yet: it is neither traced nor counted by faults.
    if (s.most > 0 && size > 0) {
        // A caller that does not repeat the call after EINTR fails here, even though no fault was
        // planned.
        s.interruptNext = !s.interruptNext;
        if (!s.interruptNext) {
            errno = EINTR;
            return 0;
        }
        size = std::min(size, s.most);
    }
    const std::string path = PathOf(s, fd);
    // The path decides, so a fault can hit one file while others go on.
    if (Fails(s, call, path))
        return 0;
    if (call == Call::Write) {
        for (const Disk& disk : s.disks) {
            if (!Matches(disk.folder, path))
                continue;
            if (disk.room == 0) {
                errno = ENOSPC;
                return 0;
            }
            // With 10 bytes of room a write of 16 moves 10, and the next one fails with ENOSPC, as
            // on a disk that fills up. If several disks match, the smallest room counts.
            size = std::min(size, disk.room);
        }
    }
    return size;
}

void UseRoom(State& s, int fd, std::size_t used) {
    const std::string path = PathOf(s, fd);
    // Charges each matching disk with what was really written; the min keeps the unsigned room
    // from wrapping below zero.
    for (Disk& disk : s.disks)
        if (Matches(disk.folder, path))
            disk.room -= std::min(disk.room, used);
}

} // namespace

FailingSystem::FailingSystem() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.active = true;
}

// Clears all plans, so the next FailingSystem starts afresh. The map of open descriptors stays,
// because files may still be open.
FailingSystem::~FailingSystem() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.active = false;
    s.faults.clear();
    s.disks.clear();
    s.most = 0;
    s.interruptNext = true;
    s.trace.clear();
}

// Returns the object so that several plans can be chained in one expression.
FailingSystem& FailingSystem::fail(Call call, const std::string& path, int error, int after) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.faults.push_back({call, path, error, after});
    return *this;
}

FailingSystem& FailingSystem::diskRoom(const std::string& folder, std::size_t room) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.disks.push_back({folder, room});
    return *this;
}

FailingSystem& FailingSystem::choppy(std::size_t most) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.most = most;
    return *this;
}

// Returns a copy made under the lock, as another thread may still be adding entries.
std::vector<std::string> FailingSystem::trace() const {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.trace;
}

} // namespace embedora::test

// ---- The calls of codecs/internal/sys.h ----

namespace embedora::sys {

using test::Call;
using test::Fails;
using test::state;

int open(const char* path, int flags, mode_t mode) {
    test::State& s = state();
    const std::lock_guard lock(s.mutex);
    // O_TMPFILE consists of several bits and includes O_DIRECTORY, so all of them must be set;
    // testing for any one would take the plain opening of a folder for a creation.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    // An unnamed temporary file is known by its folder.
    const std::string name = (flags & O_TMPFILE) == O_TMPFILE ? std::string(path) + "/" : path;
    if (Fails(s, creates ? Call::Create : Call::Open, name))
        return -1;
    const int fd = ::open(path, flags, mode);
    // Recorded even while no FailingSystem is active, so a file opened earlier is known by its
    // path later.
    if (fd >= 0)
        s.opened[fd] = name;
    return fd;
}

int open(const char* path, int flags) {
    return open(path, flags, 0);
}

int close(int fd) {
    test::State& s = state();
    const std::lock_guard lock(s.mutex);
    const bool fails = Fails(s, Call::Close, test::PathOf(s, fd));
    // Saved because the real close below may overwrite the errno of the planned failure.
    const int error = errno;
    // The system may give the same number to the next file opened, which must not inherit this
    // path.
    s.opened.erase(fd);
    // The descriptor is gone either way, as close() leaves it.
    ::close(fd);
    if (fails) {
        errno = error;
        return -1;
    }
    return 0;
}

ssize_t read(int fd, void* buffer, std::size_t size) {
    test::State& s = state();
    std::unique_lock lock(s.mutex);
    const std::size_t allowed = test::Allowance(s, Call::Read, fd, size);
    // Allowance returns 0 for a refusal; the test of size tells that apart from a request for zero
    // bytes.
    if (allowed == 0 && size > 0)
        return -1;
    lock.unlock(); // a read from a pipe may wait for a writer on another thread
    return ::read(fd, buffer, allowed);
}

// Counts as Call::Read, so faults and traces don't tell it from read().
ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) {
    test::State& s = state();
    const std::lock_guard lock(s.mutex);
    const std::size_t allowed = test::Allowance(s, Call::Read, fd, size);
    if (allowed == 0 && size > 0)
        return -1;
    return ::pread(fd, buffer, allowed, offset);
}

ssize_t write(int fd, const void* buffer, std::size_t size) {
    test::State& s = state();
    // Held over the real write and the charge that follows, so two threads can't use up the same
    // room twice.
    const std::lock_guard lock(s.mutex);
    const std::size_t allowed = test::Allowance(s, Call::Write, fd, size);
    if (allowed == 0 && size > 0)
        return -1;
    // The room is charged with n and not with allowed, since the system may write less than it was
    // asked to.
    const ssize_t n = ::write(fd, buffer, allowed);
    if (n > 0)
        test::UseRoom(s, fd, static_cast<std::size_t>(n));
    return n;
}

int fsync(int fd) {
    test::State& s = state();
    const std::lock_guard lock(s.mutex);
    return Fails(s, Call::Sync, test::PathOf(s, fd)) ? -1 : ::fsync(fd);
}

// Shares Call::Sync with fsync, so one fault covers both ways of flushing a file.
int fdatasync(int fd) {
    test::State& s = state();
    const std::lock_guard lock(s.mutex);
    return Fails(s, Call::Sync, test::PathOf(s, fd)) ? -1 : ::fdatasync(fd);
}

int ftruncate(int fd, off_t length) {
    test::State& s = state();
    const std::lock_guard lock(s.mutex);
    return Fails(s, Call::Truncate, test::PathOf(s, fd)) ? -1 : ::ftruncate(fd, length);
}

// Passed straight on, so it is never traced and can't be made to fail.
int fstat(int fd, struct stat* st) {
    return ::fstat(fd, st);
}

int stat(const char* path, struct stat* st) {
    return ::stat(path, st);
}

int lstat(const char* path, struct stat* st) {
    return ::lstat(path, st);
}

int faccessat(int folder, const char* path, int mode, int flags) {
    test::State& s = state();
    const std::lock_guard lock(s.mutex);
    // Matched by the path as given; the folder descriptor plays no part in it.
    return Fails(s, Call::Access, path) ? -1 : ::faccessat(folder, path, mode, flags);
}

ssize_t readlink(const char* path, char* buffer, std::size_t size) {
    return ::readlink(path, buffer, size);
}

char* realpath(const char* path, char* resolved) {
    return ::realpath(path, resolved);
}

int rename(const char* from, const char* to) {
    test::State& s = state();
    const std::lock_guard lock(s.mutex);
    // Matched by the new name, so a fault is planned for the target and not for the temporary
    // file.
    return Fails(s, Call::Rename, to) ? -1 : ::rename(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    test::State& s = state();
    const std::lock_guard lock(s.mutex);
    // Counts as a creation of the new name, so a fault on Create also covers a file that gets its
    // name by a link.
    return Fails(s, Call::Create, to) ? -1 : ::linkat(fromFolder, from, toFolder, to, flags);
}

int unlink(const char* path) {
    return ::unlink(path);
}

int fchown(int fd, uid_t owner, gid_t group) {
    test::State& s = state();
    const std::lock_guard lock(s.mutex);
    return Fails(s, Call::Chown, test::PathOf(s, fd)) ? -1 : ::fchown(fd, owner, group);
}

int fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}

ssize_t listxattr(const char* path, char* list, std::size_t size) {
    return ::listxattr(path, list, size);
}

ssize_t flistxattr(int fd, char* list, std::size_t size) {
    return ::flistxattr(fd, list, size);
}

ssize_t getxattr(const char* path, const char* name, void* value, std::size_t size) {
    return ::getxattr(path, name, value, size);
}

int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
    return ::fsetxattr(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name) {
    return ::fremovexattr(fd, name);
}

} // namespace embedora::sys
