#pragma once

// The file system calls of the one reader and the one writer (filereader.cpp, filewriter.cpp).
// In the programs each is the C library's own, inlined away: the same machine code as a direct
// call. The tests build those two files once more with EMBEDORA_SYS_SEAM defined, and
// tests/codecs/failing_sys.cpp then answers these calls: it passes them on to the system, or
// fails them as a full disk, a folder we may not write or a bind-mounted file would. So those
// paths are tested on any machine, with or without root, and without mounting anything.

#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace embedora::sys {

#ifdef EMBEDORA_SYS_SEAM
#define EMBEDORA_SYS_CALL(type, name, params, args) type name params;
#else
#define EMBEDORA_SYS_CALL(type, name, params, args)                                                \
    inline type name params {                                                                      \
        return ::name args;                                                                        \
    }
#endif

EMBEDORA_SYS_CALL(int, open, (const char* path, int flags), (path, flags))
EMBEDORA_SYS_CALL(int, open, (const char* path, int flags, mode_t mode), (path, flags, mode))
EMBEDORA_SYS_CALL(int, close, (int fd), (fd))
EMBEDORA_SYS_CALL(ssize_t, read, (int fd, void* buffer, std::size_t size), (fd, buffer, size))
EMBEDORA_SYS_CALL(ssize_t, pread, (int fd, void* buffer, std::size_t size, off_t offset),
                  (fd, buffer, size, offset))
EMBEDORA_SYS_CALL(ssize_t, write, (int fd, const void* buffer, std::size_t size),
                  (fd, buffer, size))
EMBEDORA_SYS_CALL(int, fsync, (int fd), (fd))
EMBEDORA_SYS_CALL(int, fdatasync, (int fd), (fd))
EMBEDORA_SYS_CALL(int, ftruncate, (int fd, off_t length), (fd, length))
EMBEDORA_SYS_CALL(int, fstat, (int fd, struct stat* st), (fd, st))
EMBEDORA_SYS_CALL(int, stat, (const char* path, struct stat* st), (path, st))
EMBEDORA_SYS_CALL(int, lstat, (const char* path, struct stat* st), (path, st))
EMBEDORA_SYS_CALL(int, faccessat, (int folder, const char* path, int mode, int flags),
                  (folder, path, mode, flags))
EMBEDORA_SYS_CALL(ssize_t, readlink, (const char* path, char* buffer, std::size_t size),
                  (path, buffer, size))
EMBEDORA_SYS_CALL(char*, realpath, (const char* path, char* resolved), (path, resolved))
EMBEDORA_SYS_CALL(int, rename, (const char* from, const char* to), (from, to))
EMBEDORA_SYS_CALL(int, linkat,
                  (int fromFolder, const char* from, int toFolder, const char* to, int flags),
                  (fromFolder, from, toFolder, to, flags))
EMBEDORA_SYS_CALL(int, unlink, (const char* path), (path))
EMBEDORA_SYS_CALL(int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))
EMBEDORA_SYS_CALL(int, fchmod, (int fd, mode_t mode), (fd, mode))
EMBEDORA_SYS_CALL(ssize_t, listxattr, (const char* path, char* list, std::size_t size),
                  (path, list, size))
EMBEDORA_SYS_CALL(ssize_t, flistxattr, (int fd, char* list, std::size_t size), (fd, list, size))
EMBEDORA_SYS_CALL(ssize_t, getxattr,
                  (const char* path, const char* name, void* value, std::size_t size),
                  (path, name, value, size))
EMBEDORA_SYS_CALL(int, fsetxattr,
                  (int fd, const char* name, const void* value, std::size_t size, int flags),
                  (fd, name, value, size, flags))
EMBEDORA_SYS_CALL(int, fremovexattr, (int fd, const char* name), (fd, name))

#undef EMBEDORA_SYS_CALL

} // namespace embedora::sys
