#include "cli.h"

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
    std::fputs(line.c_str(), stderr);
}

} // namespace embedora::cli
