#include "cli/run_files.h"

#include "cli/commandline.h"

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace embedora::cli {

namespace {

// What a path names: a file by device and inode, or for what is not there yet its path, whose
// last part alone is known at first (a long list of missing pictures costs no resolving).
struct Identity {
    bool exists = false;
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::filesystem::path path;
    std::string lastPart;
};

std::optional<Identity> IdentityOf(const RunFile& file, bool input) {
    Identity identity;
    struct stat st {};
    if (file.path == "-") {
        // Standard output is written through, never replaced.
        if (!input || ::fstat(STDIN_FILENO, &st) != 0)
            return std::nullopt;
    } else if (::stat(file.path.c_str(), &st) != 0) {
        // A dangling link names the file its chain ends at, which a writer would create.
        identity.path = file.path;
        std::error_code error;
        for (int hops = 0; hops < 40 && std::filesystem::is_symlink(identity.path, error); ++hops) {
            const std::filesystem::path target =
                std::filesystem::read_symlink(identity.path, error);
            if (error)
                break;
            identity.path = target.is_absolute() ? target : identity.path.parent_path() / target;
        }
        identity.lastPart = identity.path.lexically_normal().filename().string();
        return identity;
    }
    identity.exists = true;
    identity.regular = S_ISREG(st.st_mode);
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    return identity;
}

// The absolute path with links and "." and ".." resolved as far as the folders exist.
std::string Resolved(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : resolved).string();
}

bool SameFile(const Identity& output, const Identity& other) {
    if (output.exists != other.exists)
        return false;
    if (!output.exists)
        return output.lastPart == other.lastPart && Resolved(output.path) == Resolved(other.path);
    return other.regular && output.device == other.device && output.inode == other.inode;
}

} // namespace

RunFile Named(const std::string& role, const std::string& path) {
    return {path, role + " \"" + path + "\"" + (path == "-" ? " (standard input)" : "")};
}

RunFile StandardInput() {
    return {"-", "standard input"};
}

void RefuseOutputsOverInputs(const std::vector<RunFile>& outputs,
                             const std::vector<RunFile>& inputs) {
    if (outputs.empty())
        return;
    std::vector<std::pair<const RunFile*, Identity>> written;
    for (const RunFile& output : outputs) {
        const std::optional<Identity> identity = IdentityOf(output, false);
        if (!identity)
            continue;
        for (const auto& [earlier, itsIdentity] : written)
            if (SameFile(*identity, itsIdentity) || output.path == earlier->path)
                throw CLI::ValidationError(output.described + " and " + earlier->described +
                                           " are one file: each output needs a file of its own");
        written.emplace_back(&output, *identity);
    }
    for (const RunFile& input : inputs) {
        const std::optional<Identity> identity = IdentityOf(input, true);
        if (!identity)
            continue;
        for (const auto& [output, itsIdentity] : written)
            if (SameFile(itsIdentity, *identity))
                throw CLI::ValidationError(output->described + " and " + input.described +
                                           " are one file: an output never replaces an input");
    }
}

} // namespace embedora::cli
