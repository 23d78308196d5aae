#include "cli.h"

#include "error.h"
#include "fileio.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sys/stat.h>
#include <unistd.h>

namespace embedora::cli {

Arguments::Arguments(const std::vector<std::string>& args,
                     std::initializer_list<OptionSpec> specs) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            m_positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const auto known = std::find_if(specs.begin(), specs.end(),
                                        [&](const OptionSpec& s) { return s.name == name; });
        if (known == specs.end())
            throw UsageError("unknown option \"" + name + "\"");
        if (!known->takesValue) {
            if (inlineValue)
                throw UsageError("option \"" + name + "\" takes no value");
            m_options[name].clear();
        } else if (inlineValue) {
            m_options[name] = *inlineValue;
        } else if (i + 1 < args.size()) {
            m_options[name] = args[++i];
        } else {
            throw UsageError("option \"" + name + "\" needs a value");
        }
    }
}

bool Arguments::has(std::string_view name) const {
    return m_options.find(name) != m_options.end();
}

std::optional<std::string> Arguments::value(std::string_view name) const {
    const auto it = m_options.find(name);
    if (it == m_options.end())
        return std::nullopt;
    return it->second;
}

void Arguments::expectPositionals(std::size_t min, std::size_t max) const {
    if (m_positionals.size() < min)
        throw UsageError("missing argument");
    if (m_positionals.size() > max)
        throw UsageError("unexpected argument \"" + m_positionals[max] + "\"");
}

int Arguments::nonNegativeInt(std::string_view name, int fallback) const {
    const auto text = value(name);
    if (!text)
        return fallback;
    int number = 0;
    const char* const end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, number);
    if (text->empty() || ec != std::errc() || ptr != end || number < 0)
        throw UsageError("option \"" + std::string(name) + "\" needs a whole number, not \"" +
                         *text + "\"");
    return number;
}

std::string ForTerminal(std::string message) {
    std::replace(message.begin(), message.end(), '\r', '\n');
    return message;
}

std::string ReadStandardInput() {
    std::string data;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Error("Unable to read standard input");
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

void WriteStandardOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Error("Unable to write to standard output");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool IsStandardOutput(const std::string& path) {
    struct stat target {};
    struct stat out {};
    return ::stat(path.c_str(), &target) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           target.st_dev == out.st_dev && target.st_ino == out.st_ino;
}

void WriteOutput(std::string_view bytes, const std::optional<std::string>& outputPath) {
    if (!outputPath || IsStandardOutput(*outputPath))
        WriteStandardOutput(bytes);
    else
        WriteWholeFile(*outputPath, bytes);
}

} // namespace embedora::cli
