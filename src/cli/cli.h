#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace embedora::cli {

// A command line that can't be run: exit code 2, the message and the usage text on stderr.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// One option a sub-command accepts: "--page" alone, or "--wav NAME" / "--wav=NAME".
struct OptionSpec {
    std::string_view name;
    bool takesValue = false;
};

// "-o OUT": every sub-command that writes output accepts it.
inline constexpr OptionSpec kOutputOption{"-o", true};

// The arguments after a sub-command's name, split into options and positionals. Unknown options
// and missing values throw UsageError; a repeated option keeps its last value; "--" ends the
// options.
class Arguments {
public:
    Arguments(const std::vector<std::string>& args, std::initializer_list<OptionSpec> specs);

    [[nodiscard]] bool has(std::string_view name) const;
    [[nodiscard]] std::optional<std::string> value(std::string_view name) const;
    [[nodiscard]] const std::vector<std::string>& positionals() const { return m_positionals; }

    // Throws UsageError unless min <= number of positionals <= max.
    void expectPositionals(std::size_t min, std::size_t max) const;
    // The value of an option as a whole number >= 0, or fallback when absent.
    [[nodiscard]] int nonNegativeInt(std::string_view name, int fallback) const;

private:
    std::map<std::string, std::string, std::less<>> m_options;
    std::vector<std::string> m_positionals;
};

// Standard input, all of it, byte for byte.
[[nodiscard]] std::string ReadStandardInput();

// Engine messages break their lines with a lone CR, as the windows show them; a terminal needs LF.
[[nodiscard]] std::string ForTerminal(std::string message);

// Bytes to standard output exactly as given.
void WriteStandardOutput(std::string_view bytes);

// True when path names what standard output already is (/dev/stdout, or the file it was
// redirected to): such a target is written through standard output, never replaced.
[[nodiscard]] bool IsStandardOutput(const std::string& path);

// The result of a sub-command: to standard output, or with -o OUT atomically to that file.
void WriteOutput(std::string_view bytes, const std::optional<std::string>& outputPath);

// A sub-command receives the arguments after its name and returns the exit code; failures are
// thrown (embedora::Error: exit 1, UsageError: exit 2).
using CommandFunction = int (*)(const std::vector<std::string>& args);

struct Command {
    std::string_view name;
    std::string_view usage; // lines for the usage text, each starting "  embedora-cli "
    CommandFunction run;
};

// Sub-commands over the codecs (cli_codecs.cpp).
int RunEncode(const std::vector<std::string>& args);
int RunDecode(const std::vector<std::string>& args);
int RunB64Encode(const std::vector<std::string>& args);
int RunB64Decode(const std::vector<std::string>& args);

// Sub-commands over the media markup (cli_media.cpp).
int RunAudio(const std::vector<std::string>& args);
int RunVideo(const std::vector<std::string>& args);

// Sub-commands over the conversion core (cli_core.cpp).
int RunCss(const std::vector<std::string>& args);
int RunPage(const std::vector<std::string>& args);
int RunFilesList(const std::vector<std::string>& args);

} // namespace embedora::cli
