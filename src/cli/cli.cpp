#include "cli/cli.h"

#include <algorithm>
#include <cstdio>

namespace embedora::cli {

std::string InputPath(const std::string& argument) {
    return argument == "-" ? std::string("/dev/stdin") : argument;
}

void PrintMessage(std::string_view message) {
    std::string line = "embedora-cli: ";
    line += message;
    std::replace(line.begin(), line.end(), '\r', '\n');
    line += '\n';
    // A path read from a files list may hold a NUL byte: written by size, not as a C string.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace embedora::cli
