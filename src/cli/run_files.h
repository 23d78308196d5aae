#pragma once

#include <string>
#include <vector>

namespace embedora::cli {

// A file a run reads or writes: its path as given ("-" is a standard stream) and how messages
// call it: IMAGE "a.png", -o "site.css", standard input.
struct RunFile {
    std::string path;
    std::string described;
};

// role and the path as the command line gave them: -o "site.css", --files-list "-" (standard
// input).
[[nodiscard]] RunFile Named(const std::string& role, const std::string& path);

// Standard input, for a command that reads it.
[[nodiscard]] RunFile StandardInput();

// Throws CLI::ValidationError (a wrong command line, exit status 2) naming both when an output is
// one of the inputs or another output: one file by device and inode (hard and symbolic links,
// "./x"), or for files not there yet one name once links and "." are resolved. Standard output
// is never compared, nor an input that is not a regular file (a pipe or a device is read, never
// replaced). Reads nothing.
void RefuseOutputsOverInputs(const std::vector<RunFile>& outputs,
                             const std::vector<RunFile>& inputs);

} // namespace embedora::cli
