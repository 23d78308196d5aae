#include "cli/cli.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace embedora::cli {

std::string InputPath(const std::string& argument) {
    return argument == "-" ? std::string("/dev/stdin") : argument;
}

namespace {

// Guards standard error between the status line's thread and messages.
std::mutex g_standardError;
bool g_statusShown = false;
std::size_t g_warnings = 0;

constexpr std::string_view kClearLine = "\r\033[K";

void ClearStatusLocked() {
    if (g_statusShown)
        std::fwrite(kClearLine.data(), 1, kClearLine.size(), stderr);
    g_statusShown = false;
}

} // namespace

void ShowStatus(std::string_view text) {
    const std::lock_guard lock(g_standardError);
    std::string line(kClearLine);
    line += "embedora-cli: ";
    line += text;
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    g_statusShown = true;
}

void ClearStatus() {
    const std::lock_guard lock(g_standardError);
    ClearStatusLocked();
    std::fflush(stderr);
}

std::size_t WarningsPrinted() {
    const std::lock_guard lock(g_standardError);
    return g_warnings;
}

void PrintMessage(std::string_view message) {
    std::string line = "embedora-cli: ";
    line += message;
    std::replace(line.begin(), line.end(), '\r', '\n');
    line += '\n';
    const std::lock_guard lock(g_standardError);
    if (message.starts_with("warning: "))
        ++g_warnings;
    ClearStatusLocked();
    // A path read from a files list may hold a NUL byte: written by size, not as a C string.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace embedora::cli
