// The file reader and writer when the system says no: a full disk, a folder or file we may not
// write, a bind-mounted file, failed syncs and closes, interrupted and short reads and writes.
// The failures come from failing_sys.cpp, so every row runs on any machine, as root or not and
// with nothing mounted; tests/cli/bad_inputs_test.cpp meets the same on real disks where it may.
#include "codecs/error.h"
#include "codecs/fileio.h"

#include "failing_sys.h"
#include "tempfiles.h"
#include <doctest/doctest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace embedora;
using namespace embedora::test;

namespace {

// A scratch folder named as the writer names it (links resolved), so faults match its paths.
struct Folder {
    TempDir dir;
    std::string path = std::filesystem::canonical(dir.file("")).string() + "/";

    [[nodiscard]] std::string file(const std::string& name) const { return path + name; }
    [[nodiscard]] std::vector<std::string> names() const { return dir.names(); }
};

// TMPDIR, where a file rewritten in place waits for its commit, for the scope's writers.
class StagedIn {
public:
    explicit StagedIn(const Folder& folder) {
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        ::setenv("TMPDIR", folder.path.c_str(), 1);
    }
    ~StagedIn() {
        if (m_old)
            ::setenv("TMPDIR", m_old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    StagedIn(const StagedIn&) = delete;
    StagedIn& operator=(const StagedIn&) = delete;

private:
    std::optional<std::string> m_old;
};

std::string Created(const std::string& path, const std::string& reason) {
    return "Unable to create file \"" + path + "\": " + reason;
}

} // namespace

TEST_CASE("A full disk leaves the old file as it was and no temporary file behind") {
    // Bigger than the disk's room: the write that meets the end of it fails.
    const std::string output = RandomBytes(300000, 3);
    struct Case {
        const char* name;
        bool exists;       // the target is there before
        bool hardLinked;   // a second name: rewritten in place, staged beside it on the disk
        bool lockedFolder; // no new file in its folder: staged in TMPDIR, copied in on commit
    };
    const std::vector<Case> cases = {
        {"a new file", false, false, false},
        {"a replaced file", true, false, false},
        {"a file with two names", true, true, false},
        {"a file in a folder we may not write", true, false, true},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Folder disk;
        Folder staging;
        const StagedIn staged(staging);
        const std::string target = disk.file("out.b64");
        std::vector<std::string> names;
        if (c.exists) {
            WriteRaw(target, "old");
            names.push_back("out.b64");
        }
        if (c.hardLinked) {
            REQUIRE(::link(target.c_str(), disk.file("other.b64").c_str()) == 0);
            names.insert(names.begin(), "other.b64");
        }
        FailingSystem system;
        system.diskRoom(disk.path, std::size_t{256} * 1024);
        if (c.lockedFolder)
            system.fail(Call::Create, disk.path, EACCES);

        const std::string failure = FailureOf([&] { WriteWholeFile(target, output); });
        CHECK(disk.names() == names);
        if (!c.lockedFolder) {
            CHECK(failure == Created(target, "No space left on device"));
            if (c.exists)
                CHECK(ReadWholeFile(target) == "old");
            CHECK(staging.names().empty());
            continue;
        }
        // The target itself was being rewritten: the complete output is kept, and named.
        const std::string head = Created(target, "No space left on device") +
                                 ". It was being rewritten in place and may be damaged; the "
                                 "complete output is kept in \"";
        REQUIRE(failure.starts_with(head));
        REQUIRE(failure.ends_with("\""));
        const std::string kept = failure.substr(head.size(), failure.size() - head.size() - 1);
        CHECK(kept.starts_with(staging.path + ".embedora-"));
        CHECK(ReadWholeFile(kept) == output);
        CHECK(staging.names().size() == 1);
    }
}

TEST_CASE("Permissions and mounts: refused, or rewritten in place when replacing can't work") {
    struct Case {
        const char* name;
        bool exists;
        Call call;     // the call that fails
        bool onFolder; // on everything in the target's folder, else on the target itself
        int error;
        const char* reason; // the failure, or nullptr when the file is written in place
    };
    const std::vector<Case> cases = {
        {"a file whose permissions say no", true, Call::Access, false, EACCES, "Permission denied"},
        {"a new file in a folder we may not write", false, Call::Create, true, EACCES,
         "Permission denied"},
        {"a writable file in a folder we may not write", true, Call::Create, true, EACCES, nullptr},
        {"a bind-mounted file (rename gives EBUSY)", true, Call::Rename, false, EBUSY, nullptr},
        {"another file system mounted on it (EXDEV)", true, Call::Rename, false, EXDEV, nullptr},
        {"another's file in a sticky folder (rename gives EPERM)", true, Call::Rename, false, EPERM,
         nullptr},
        {"a rename refused by a security module (EACCES)", true, Call::Rename, false, EACCES,
         nullptr},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Folder dir;
        Folder staging;
        const StagedIn staged(staging);
        const std::string target = dir.file("out.css");
        if (c.exists) {
            WriteRaw(target, "old bytes, longer than the new ones");
            REQUIRE(::chmod(target.c_str(), 0640) == 0);
        }
        struct stat before {};
        if (c.exists)
            before = StatOf(target);
        {
            FailingSystem system;
            system.fail(c.call, c.onFolder ? dir.path : target, c.error);
            const std::string failure = FailureOf([&] { WriteWholeFile(target, "new"); });
            CHECK(failure == (c.reason ? Created(target, c.reason) : "no failure"));
        }
        CHECK(staging.names().empty());
        if (!c.exists) {
            CHECK(dir.names().empty());
            continue;
        }
        CHECK(dir.names() == std::vector<std::string>{"out.css"});
        const struct stat after = StatOf(target);
        CHECK(ReadWholeFile(target) == (c.reason ? "old bytes, longer than the new ones" : "new"));
        CHECK(after.st_ino == before.st_ino); // refused or rewritten, never replaced
        CHECK((after.st_mode & 07777) == 0640);
    }
}

TEST_CASE("The data is on the disk before the rename; a failed sync or close is a failure") {
    SUBCASE("synced, then renamed") {
        Folder dir;
        const std::string target = dir.file("out.css");
        WriteRaw(target, "old");
        FailingSystem system;
        WriteWholeFile(target, "new");
        const std::vector<std::string> trace = system.trace();
        // The temporary file is known by its folder, or by its name where it has one.
        const auto sync = std::find_if(trace.begin(), trace.end(), [&](const std::string& call) {
            return call.starts_with("Sync " + dir.path);
        });
        const auto rename = std::find(trace.begin(), trace.end(), "Rename " + target);
        CHECK(sync != trace.end());
        CHECK(rename != trace.end());
        CHECK(sync < rename);
    }
    struct Case {
        const char* name;
        Call call;
        bool hardLinked;
        const char* kept; // what the failure adds after the reason
    };
    const std::vector<Case> cases = {
        {"the sync before the rename", Call::Sync, false, ""},
        {"the close of a file written in place", Call::Close, true,
         ". It was being rewritten in place and may be damaged; the complete output is kept in "
         "\""},
        {"the sync of a file written in place", Call::Sync, true,
         ". It was being rewritten in place and may be damaged; the complete output is kept in "
         "\""},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Folder dir;
        const std::string target = dir.file("out.css");
        WriteRaw(target, "old");
        if (c.hardLinked)
            REQUIRE(::link(target.c_str(), dir.file("other.css").c_str()) == 0);
        std::string failure;
        {
            FailingSystem system;
            system.fail(c.call, c.hardLinked ? target : dir.path, EIO);
            failure = FailureOf([&] { WriteWholeFile(target, "new"); });
        }
        const std::string head = Created(target, "Input/output error") + c.kept;
        CHECK(failure.starts_with(head));
        if (!c.hardLinked) {
            CHECK(failure == head);
            CHECK(ReadWholeFile(target) == "old");
            CHECK(dir.names() == std::vector<std::string>{"out.css"});
            continue;
        }
        // Staged beside the target; the copy named is whole and its own.
        const std::string kept = failure.substr(head.size(), failure.size() - head.size() - 1);
        CHECK(kept.starts_with(dir.path + ".embedora-"));
        CHECK(ReadWholeFile(kept) == "new");
        CHECK(StatOf(kept).st_nlink == 1);
    }
    SUBCASE("the close of a device written directly") {
        FailingSystem system;
        system.fail(Call::Close, "/dev/null", EIO);
        CHECK(FailureOf([] { WriteWholeFile("/dev/null", "gone"); }) ==
              Created("/dev/null", "Input/output error"));
    }
}

TEST_CASE("Interrupted and short reads and writes still move every byte") {
    const std::string bytes = RandomBytes(300000, 5);
    for (const bool hardLinked : {false, true}) {
        CAPTURE(hardLinked);
        Folder dir;
        const std::string target = dir.file("out.bin");
        WriteRaw(target, "old");
        if (hardLinked) // copied into the target through pread() and write()
            REQUIRE(::link(target.c_str(), dir.file("other.bin").c_str()) == 0);
        FailingSystem system;
        system.choppy(4093);
        WriteWholeFile(target, bytes);
        CHECK(ReadWholeFile(target) == bytes);
        CHECK(ReadTextInput(target) == bytes);
        FileReader reader(target, FileReader::Kind::RegularFile);
        std::string piece(10000, '\0');
        CHECK(reader.read(piece.data(), piece.size()) == piece.size());
        CHECK(piece == bytes.substr(0, piece.size()));
    }
}

TEST_CASE("Read failures name the file and the system's reason") {
    Folder dir;
    const std::string file = dir.file("list.txt");
    WriteRaw(file, std::string(100000, 'x'));
    struct Case {
        const char* name;
        Call call;
        int after;
        int error;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a file we may not read", Call::Open, 0, EACCES, "Permission denied"},
        {"a read error on the first read", Call::Read, 0, EIO, "Input/output error"},
        {"a read error after the first read", Call::Read, 1, EIO, "Input/output error"},
        {"a file vanished from a network share", Call::Read, 0, ESTALE, "Stale file handle"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        for (const bool text : {false, true}) {
            CAPTURE(text);
            FailingSystem system;
            system.fail(c.call, file, c.error, c.after);
            if (c.after > 0)
                system.choppy(65536); // so there is a read after the first
            CHECK(FailureOf([&] { (void)(text ? ReadTextInput(file) : ReadWholeFile(file)); }) ==
                  "Unable to open file \"" + file + "\": " + c.reason);
        }
    }
}
