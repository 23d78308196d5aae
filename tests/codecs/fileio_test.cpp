/*
 * Exercises the file reader and writer on a real file system and looks at what is left behind:
 * bytes, mode, owner, inode number and the names in the folder. Each test case works in its own
 * TempDir, so the exact list of names also shows that no temporary file remains. Process-wide
 * state (umask, signal handling, user id, TMPDIR, the kind of temporary file) is changed only in a
 * forked child, which reports through its wait status, and the parent then inspects the folder.
 * The two cases that need an unprivileged user run only when started as root and otherwise leave a
 * message.
 */
#include "codecs/error.h"
#include "codecs/fileio.h"

#include "tempfiles.h"
#include <doctest/doctest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace embedora;
using namespace embedora::test;

namespace {

// Runs fn in a child process and returns its wait status; fn's failed checks show as exit 1.
template <typename Fn> int InChild(Fn&& fn) {
    // The child shares nothing it changes with the parent except the file system and open
    // descriptors, so results must come back as files or as the exit status.
    const pid_t child = ::fork();
    REQUIRE(child >= 0);
    if (child == 0) {
        try {
            // Locals of fn are destroyed when it returns or throws, so destructors of writers
            // declared in it do run before the exit below.
            fn();
        } catch (...) {
            std::_Exit(1);
        }
        // _Exit runs no exit handlers and unwinds nothing, so the child neither continues the test
        // runner nor destroys the parent's objects, such as the TempDir both still refer to.
        std::_Exit(0);
    }
    int status = 0;
    REQUIRE(::waitpid(child, &status, 0) == child);
    return status;
}

// Runs fn as the unprivileged user "nobody"; false when this process can't become it.
template <typename Fn> bool AsNobody(Fn&& fn, int& status) {
    // Only root can switch to another user; status is left untouched on this path, so callers must
    // not read it after false.
    if (::geteuid() != 0)
        return false;
    status = InChild([&] {
        // The group goes first: once the user id is no longer root's, setgid to a foreign group
        // would be refused. Exit code 77 is reserved for a failed switch, so fn must use other
        // codes for its own failures.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            std::_Exit(77);
        fn();
    });
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 77);
}

} // namespace

TEST_CASE("A new file gets 0666 less the umask") {
    // The expected mode is 0666 & ~mask: 022 gives 0644, 077 gives 0600, 002 gives 0664 and 0
    // gives 0666.
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002), mode_t(0)}) {
        CAPTURE(mask);
        // Named and unnamed temporary files are created by different means, and both must end up
        // with the same mode.
        for (const bool named : {false, true}) {
            CAPTURE(named);
            TempDir dir;
            const int status = InChild([&] {
                if (named)
                    UseNamedTemporaryFilesOnly();
                ::umask(mask);
                WriteWholeFile(dir.file("new.css"), "new");
            });
            CHECK(status == 0);
            CHECK((StatOf(dir.file("new.css")).st_mode & 07777) == (0666 & ~mask));
            CHECK(ReadWholeFile(dir.file("new.css")) == "new");
            CHECK(dir.names() == std::vector<std::string>{"new.css"});
        }
    }
}

TEST_CASE("A replaced file keeps its mode, owner, group and extended attributes") {
    // 02755 carries the set-group-ID bit, which a writer loses if it restores the mode before the
    // owner.
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604), mode_t(02755)}) {
        CAPTURE(mode);
        TempDir dir;
        const std::string target = dir.file("out.css");
        WriteRaw(target, "old");
        // Owner first: a change of owner clears the set-ID bits.
        const bool chowned = ::geteuid() == 0 && ::chown(target.c_str(), 65534, 65534) == 0;
        REQUIRE(::chmod(target.c_str(), mode) == 0);
        // Not every file system takes user attributes; where this fails, the attribute check below
        // is skipped. The value is stored as 3 bytes without a terminator.
        const bool xattrs = ::setxattr(target.c_str(), "user.origin", "web", 3, 0) == 0;
        const struct stat before = StatOf(target);
        WriteWholeFile(target, "new");
        const struct stat after = StatOf(target);
        CHECK(ReadWholeFile(target) == "new");
        CHECK((after.st_mode & 07777) == mode);
        CHECK(after.st_uid == before.st_uid);
        CHECK(after.st_gid == before.st_gid);
        // The temporary file and the old one exist side by side until the rename, so they can't
        // have the same inode number.
        CHECK(after.st_ino != before.st_ino); // replaced, not rewritten
        if (chowned)
            CHECK(after.st_uid == 65534);
        if (xattrs) {
            // Zero-filled, so the 3 bytes read back are terminated and can be compared as a
            // string.
            char value[8] = {};
            CHECK(::getxattr(target.c_str(), "user.origin", value, sizeof value) == 3);
            CHECK(std::string(value) == "web");
        }
        CHECK(dir.names() == std::vector<std::string>{"out.css"});
    }
}

TEST_CASE("A file with several names is rewritten in place, so every name sees the new bytes") {
    TempDir dir;
    const std::string target = dir.file("out.css");
    // 14 bytes replaced by 3: a rewrite that failed to truncate would leave the tail of the old
    // text behind.
    WriteRaw(target, "old and longer");
    REQUIRE(::link(target.c_str(), dir.file("other.css").c_str()) == 0);
    const ino_t inode = StatOf(target).st_ino;
    WriteWholeFile(target, "new");
    // A rename would give out.css a new inode and leave other.css with the old bytes; the same
    // inode and a link count of 2 show that neither name was cut off.
    CHECK(StatOf(target).st_ino == inode);
    CHECK(StatOf(target).st_nlink == 2);
    CHECK(ReadWholeFile(dir.file("other.css")) == "new");
    CHECK(dir.names() == std::vector<std::string>{"other.css", "out.css"});
}

TEST_CASE("Symbolic links are followed and never replaced") {
    TempDir dir;
    REQUIRE(::mkdir(dir.file("sub").c_str(), 0755) == 0);
    WriteRaw(dir.file("sub/real.css"), "old");
    // A relative link is resolved from the folder the link is in, not from the working directory,
    // so the writer has to join the two itself if it follows links by hand.
    REQUIRE(::symlink("sub/real.css", dir.file("link.css").c_str()) == 0);
    REQUIRE(::symlink("link.css", dir.file("chain.css").c_str()) == 0);
    // The link's target doesn't exist yet but its folder does, so writing through the link creates
    // sub/made.css. For into-nothing.css below the folder is missing too, and the write has to
    // fail.
    REQUIRE(::symlink("sub/made.css", dir.file("dangling.css").c_str()) == 0);
    REQUIRE(::symlink(dir.file("sub/absolute.css").c_str(), dir.file("absolute.css").c_str()) == 0);
    REQUIRE(::symlink("loop-b", dir.file("loop-a").c_str()) == 0);
    REQUIRE(::symlink("loop-a", dir.file("loop-b").c_str()) == 0);
    REQUIRE(::symlink("none/x.css", dir.file("into-nothing.css").c_str()) == 0);

    WriteWholeFile(dir.file("link.css"), "via link");
    CHECK(ReadWholeFile(dir.file("sub/real.css")) == "via link");
    WriteWholeFile(dir.file("chain.css"), "via chain");
    CHECK(ReadWholeFile(dir.file("sub/real.css")) == "via chain");
    WriteWholeFile(dir.file("dangling.css"), "made");
    CHECK(ReadWholeFile(dir.file("sub/made.css")) == "made");
    WriteWholeFile(dir.file("absolute.css"), "made too");
    CHECK(ReadWholeFile(dir.file("sub/absolute.css")) == "made too");
    for (const char* link : {"link.css", "chain.css", "dangling.css", "absolute.css"})
        CHECK(S_ISLNK(StatOf(dir.file(link)).st_mode));

    // The message carries the name the caller gave, not the one the link leads to.
    CHECK(FailureOf([&] { WriteWholeFile(dir.file("loop-a"), "x"); }) ==
          "Unable to create file \"" + dir.file("loop-a") +
              "\": Too many levels of symbolic links");
    CHECK(FailureOf([&] { WriteWholeFile(dir.file("into-nothing.css"), "x"); }) ==
          "Unable to create file \"" + dir.file("into-nothing.css") +
              "\": No such file or directory");
    CHECK(S_ISLNK(StatOf(dir.file("loop-a")).st_mode));
    CHECK(S_ISLNK(StatOf(dir.file("into-nothing.css")).st_mode));
    // The files made through links are in sub, so the top folder still holds only the links and
    // sub itself.
    CHECK(dir.names() == std::vector<std::string>{"absolute.css", "chain.css", "dangling.css",
                                                  "into-nothing.css", "link.css", "loop-a",
                                                  "loop-b", "sub"});
}

TEST_CASE("What is not a regular file is written directly") {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    REQUIRE(::mkfifo(fifo.c_str(), 0600) == 0);
    std::string received;
    // Opening a FIFO for writing waits until someone opens it for reading, so the reader needs its
    // own thread. Its readAll() ends when the writer closes its end.
    std::thread reader([&] { received = FileReader(fifo, FileReader::Kind::Stream).readAll(); });
    WriteWholeFile(fifo, "through the pipe");
    // The join comes before the check because received is written by the other thread.
    reader.join();
    CHECK(received == "through the pipe");
    WriteWholeFile("/dev/null", "gone");
    CHECK(S_ISFIFO(StatOf(fifo).st_mode));
    CHECK(dir.names() == std::vector<std::string>{"pipe"});
}

TEST_CASE("Failures name the file and the system's reason") {
    TempDir dir;
    REQUIRE(::mkdir(dir.file("folder").c_str(), 0755) == 0);
    CHECK(FailureOf([&] { WriteWholeFile(dir.file("folder"), "x"); }) ==
          "Unable to create file \"" + dir.file("folder") + "\": Is a directory");
    CHECK(FailureOf([&] { WriteWholeFile(dir.file("none/out.css"), "x"); }) ==
          "Unable to create file \"" + dir.file("none/out.css") + "\": No such file or directory");
    // The message alone is what the windows show.
    try {
        WriteWholeFile(dir.file("folder"), "x");
    } catch (const Error& e) {
        // The system's reason is not part of what(), while FailureOf above returns the message
        // with the reason added.
        CHECK(std::string(e.what()) == "Unable to create file \"" + dir.file("folder") + "\"");
    }
}

TEST_CASE("An uncommitted writer leaves the old file and nothing else") {
    for (const bool named : {false, true}) {
        CAPTURE(named);
        TempDir dir;
        const std::string target = dir.file("out.css");
        WriteRaw(target, "old");
        // Both writers are dropped without commit(): the first at the end of its block, over an
        // existing file, the second when the lambda returns, for a name that never existed. Their
        // destructors have to clean up, as the _Exit that follows would not.
        CHECK(InChild([&] {
                  if (named)
                      UseNamedTemporaryFilesOnly();
                  {
                      FileWriter writer(target);
                      writer.write("half of it");
                  }
                  FileWriter fresh(dir.file("new.css"));
                  fresh.write("never committed");
              }) == 0);
        CHECK(ReadWholeFile(target) == "old");
        CHECK(dir.names() == std::vector<std::string>{"out.css"});
    }
}

TEST_CASE("A signal leaves no temporary file behind, and an ignored one stays ignored") {
    struct Case {
        int signal;
        bool named;
    };
    // SIGKILL can't be caught: only an unnamed temporary file is sure to vanish with it.
    const std::vector<Case> cases = {{SIGKILL, false}, {SIGINT, true},  {SIGTERM, true},
                                     {SIGHUP, true},   {SIGUSR1, true}, {SIGALRM, true},
                                     {SIGXFSZ, true},  {SIGPIPE, true}, {SIGQUIT, true}};
    for (const Case& c : cases) {
        CAPTURE(c.signal);
        TempDir dir;
        const std::string target = dir.file("out.css");
        WriteRaw(target, "old");
        const int status = InChild([&] {
            if (c.named)
                UseNamedTemporaryFilesOnly();
            std::signal(c.signal, SIG_DFL); // the test runner's own handlers aside
            RemoveTemporaryFilesOnSignals();
            // The writer is still open and uncommitted when the signal arrives, and no destructor
            // runs, so a named temporary file can be removed only by the signal handler.
            FileWriter writer(target);
            writer.write("half of it");
            std::raise(c.signal);
        });
        // The child must die of the signal itself, not exit normally after the cleanup, so that a
        // parent such as a shell sees the true cause.
        CHECK(WIFSIGNALED(status));
        CHECK(WTERMSIG(status) == c.signal);
        CHECK(dir.names() == std::vector<std::string>{"out.css"});
        CHECK(ReadWholeFile(target) == "old");
    }
    for (const int signal : {SIGHUP, SIGINT}) {
        CAPTURE(signal);
        TempDir dir;
        const std::string target = dir.file("out.css");
        const int status = InChild([&] {
            UseNamedTemporaryFilesOnly();
            // SIG_IGN has to be set before RemoveTemporaryFilesOnSignals(), which must leave such
            // a signal ignored. If a handler were installed over it, raise() would end the child
            // before commit().
            std::signal(signal, SIG_IGN); // as nohup and a shell's background jobs start us
            RemoveTemporaryFilesOnSignals();
            FileWriter writer(target);
            writer.write("whole");
            std::raise(signal);
            writer.commit();
        });
        CHECK(WIFEXITED(status));
        CHECK(WEXITSTATUS(status) == 0);
        // The target didn't exist before, so these bytes prove that the writer carried on past the
        // signal and committed.
        CHECK(ReadWholeFile(target) == "whole");
    }
}

TEST_CASE("Names near the length limit still get a temporary file") {
    TempDir dir;
    // 250 + 4 = 254 bytes, one below the usual limit of 255 for a file name, so a temporary name
    // formed by adding a suffix to the target's would be too long.
    const std::string target = dir.file(std::string(250, 'n') + ".b64");
    WriteRaw(target, "old");
    WriteWholeFile(target, "new");
    CHECK(ReadWholeFile(target) == "new");
    CHECK(dir.names().size() == 1);
}

TEST_CASE("Permissions: a read-only file is refused, a writable one in a locked folder is "
          "rewritten in place") {
    TempDir dir;
    // Others may enter the folder but not create files in it, which is what makes it locked for
    // nobody.
    REQUIRE(::chmod(dir.file("").c_str(), 0755) == 0);
    const std::string readOnly = dir.file("read-only.css");
    const std::string shared = dir.file("shared.css");
    WriteRaw(readOnly, "old");
    WriteRaw(shared, "old");
    REQUIRE(::chmod(readOnly.c_str(), 0444) == 0);
    REQUIRE(::chmod(shared.c_str(), 0666) == 0);
    int status = 0;
    // Root passes permission checks whatever the mode bits say, so the refusals can be seen only
    // as another user. Exit code 2 means the read-only file was not refused as expected, 3 the
    // same for the new file, and 1 that the permitted write threw.
    if (!AsNobody(
            [&] {
                if (FailureOf([&] { WriteWholeFile(readOnly, "new"); }) !=
                    "Unable to create file \"" + readOnly + "\": Permission denied")
                    std::_Exit(2);
                WriteWholeFile(shared, "new");
                if (FailureOf([&] { WriteWholeFile(dir.file("new.css"), "new"); }) !=
                    "Unable to create file \"" + dir.file("new.css") + "\": Permission denied")
                    std::_Exit(3);
            },
            status)) {
        MESSAGE("skipped: can't run as an unprivileged user (fileio_faults_test pretends it)");
        return;
    }
    CHECK(WIFEXITED(status));
    CHECK(WEXITSTATUS(status) == 0);
    CHECK(ReadWholeFile(readOnly) == "old");
    CHECK(ReadWholeFile(shared) == "new");
    // A replacement made by nobody would belong to nobody, so root's ownership shows that the file
    // was rewritten in place.
    CHECK(StatOf(shared).st_uid == ::geteuid()); // still the owner's, not nobody's
    CHECK((StatOf(shared).st_mode & 07777) == 0666);
    CHECK(dir.names() == std::vector<std::string>{"read-only.css", "shared.css"});
}

TEST_CASE("Rewritten in place under a TMPDIR it can't write: staged beside the target where its "
          "folder takes a file, else the failure names the temporary folder") {
    TempDir dir;
    REQUIRE(::chmod(dir.file("").c_str(), 0755) == 0);
    // Open to all: a file of another owner, and one with two names, wait beside themselves.
    REQUIRE(::mkdir(dir.file("open").c_str(), 0777) == 0);
    REQUIRE(::chmod(dir.file("open").c_str(), 0777) == 0);
    // Neither locked nor tmp lets nobody create a file, so shared.css has no place at all for its
    // temporary copy, although the file itself is writable.
    REQUIRE(::mkdir(dir.file("locked").c_str(), 0755) == 0);
    REQUIRE(::mkdir(dir.file("tmp").c_str(), 0755) == 0);
    const std::string owned = dir.file("open/owned.css");
    const std::string linked = dir.file("open/linked.css");
    const std::string shared = dir.file("locked/shared.css");
    for (const std::string& file : {owned, linked, shared}) {
        WriteRaw(file, "old");
        REQUIRE(::chmod(file.c_str(), 0666) == 0);
    }
    REQUIRE(::link(linked.c_str(), dir.file("open/other.css").c_str()) == 0);
    int status = 0;
    // TMPDIR is set in the child only, so the parent's environment stays as it was.
    if (!AsNobody(
            [&] {
                ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
                // The folder would allow a replacement, but nobody can't give a new file to root,
                // so keeping the owner requires a rewrite in place.
                WriteWholeFile(owned, "new");
                WriteWholeFile(linked, "new");
                if (FailureOf([&] { WriteWholeFile(shared, "new"); }) !=
                    "Unable to create file \"" + shared +
                        "\": its temporary copy can't be made in "
                        "\"" +
                        dir.file("tmp") + "\" (TMPDIR): Permission denied")
                    std::_Exit(2);
            },
            status)) {
        MESSAGE("skipped: can't run as an unprivileged user (fileio_faults_test pretends it)");
        return;
    }
    CHECK(WIFEXITED(status));
    CHECK(WEXITSTATUS(status) == 0);
    CHECK(ReadWholeFile(owned) == "new");
    CHECK(StatOf(owned).st_uid == ::geteuid()); // rewritten in place, still root's
    // Read through the second name, which sees the new bytes only if the shared inode was
    // rewritten.
    CHECK(ReadWholeFile(dir.file("open/other.css")) == "new");
    // Making the temporary copy failed before the target was touched, so the old bytes are intact.
    CHECK(ReadWholeFile(shared) == "old");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("open")))
        names.push_back(entry.path().filename().string());
    // directory_iterator returns entries in no particular order.
    std::sort(names.begin(), names.end());
    CHECK(names == std::vector<std::string>{"linked.css", "other.css", "owned.css"});
    CHECK(std::filesystem::is_empty(dir.file("tmp")));
}

TEST_CASE("A picture must be a regular file; lists may come from pipes, up to a limit") {
    TempDir dir;
    const std::string fifo = dir.file("pipe.png");
    REQUIRE(::mkfifo(fifo.c_str(), 0600) == 0);
    // Nobody writes to the FIFO: opening it must not wait.
    CHECK(FailureOf([&] { (void)ReadWholeFile(fifo); }) ==
          "Unable to open file \"" + fifo + "\": Not a regular file");
    CHECK(FailureOf([&] { (void)ReadWholeFile("/dev/zero"); }) ==
          "Unable to open file \"/dev/zero\": Not a regular file");
    CHECK(FailureOf([&] { (void)ReadWholeFile(dir.file("")); }) ==
          "Unable to open file \"" + dir.file("") + "\": Is a directory");
    // The device never ends, so only the reader's default limit stops the read.
    CHECK(FailureOf([&] { (void)ReadTextInput("/dev/zero"); }) ==
          "Unable to open file \"/dev/zero\": File too large (more than 64 MiB)");

    int fds[2];
    REQUIRE(::pipe(fds) == 0);
    // 100000 bytes are more than a Linux pipe holds by default (64 KiB), so a write from this
    // thread would block with nobody reading. The thread closes the write end afterwards, which is
    // what lets the reader see the end of the data.
    std::thread writer([&] {
        const std::string text(100000, 'x');
        CHECK(::write(fds[1], text.data(), text.size()) == ssize_t(text.size()));
        ::close(fds[1]);
    });
    // Opening the path under /proc/self/fd gives the reader a descriptor of its own on the same
    // pipe, so fds[0] stays open and is closed separately.
    CHECK(ReadTextInput("/proc/self/fd/" + std::to_string(fds[0])) == std::string(100000, 'x'));
    writer.join();
    ::close(fds[0]);

    // The limit itself is allowed, one byte beyond it is not.
    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(99999),
                                   std::size_t(100000), std::size_t(100001)}) {
        CAPTURE(size);
        WriteRaw(dir.file("list.txt"), std::string(size, 'a'));
        // Kind::Stream also accepts a regular file. With a limit of 100000, sizes 0 to 100000 are
        // returned whole and 100001 throws instead of being cut short.
        FileReader reader(dir.file("list.txt"), FileReader::Kind::Stream);
        if (size <= 100000)
            CHECK(reader.readAll(100000).size() == size);
        else
            CHECK_THROWS_AS((void)reader.readAll(100000), Error);
    }
    // Random bytes include zeros and line ends, so a reader that stopped at or translated them
    // would be noticed.
    const std::string big = RandomBytes(300000, 7);
    WriteRaw(dir.file("big.bin"), big);
    CHECK(ReadWholeFile(dir.file("big.bin")) == big);
}
