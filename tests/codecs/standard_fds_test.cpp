#include "codecs/standard_fds.h"

#include <doctest/doctest.h>

#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace embedora;

namespace {

// In a child with the given descriptors closed: after the call, 0-2 are /dev/null opened for
// reading (0) or writing (1, 2), the open ones are untouched, and a new file gets descriptor 3.
// Returns the child's exit status: 0 when all that holds, else the number of the failed check.
int ChildStatus(std::initializer_list<int> closed) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct stat null {};
        if (::stat("/dev/null", &null) != 0)
            ::_exit(10);
        struct stat kept[3]{};
        for (int fd = 0; fd <= 2; ++fd)
            ::fstat(fd, &kept[fd]);
        // Whatever the test runner left open above 2 would take the place of 3.
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        for (const int fd : closed)
            ::close(fd);
        OpenStandardDescriptors();
        for (int fd = 0; fd <= 2; ++fd) {
            bool wasClosed = false;
            for (const int each : closed)
                wasClosed = wasClosed || each == fd;
            struct stat now {};
            if (::fstat(fd, &now) != 0)
                ::_exit(20 + fd);
            const struct stat& expected = wasClosed ? null : kept[fd];
            if (now.st_dev != expected.st_dev || now.st_ino != expected.st_ino)
                ::_exit(30 + fd);
            const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
            if (wasClosed && access != (fd == 0 ? O_RDONLY : O_WRONLY))
                ::_exit(40 + fd);
        }
        const int next = ::open("/dev/null", O_RDONLY);
        ::_exit(next == 3 ? 0 : 50);
    }
    REQUIRE(pid > 0);
    int status = 0;
    REQUIRE(::waitpid(pid, &status, 0) == pid);
    REQUIRE(WIFEXITED(status));
    return WEXITSTATUS(status);
}

} // namespace

TEST_CASE("Closed standard descriptors are opened onto /dev/null") {
    CHECK(ChildStatus({}) == 0);
    CHECK(ChildStatus({0}) == 0);
    CHECK(ChildStatus({1}) == 0);
    CHECK(ChildStatus({2}) == 0);
    CHECK(ChildStatus({0, 2}) == 0);
    CHECK(ChildStatus({1, 2}) == 0);
    CHECK(ChildStatus({0, 1, 2}) == 0);
}
