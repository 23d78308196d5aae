#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace embedora::cli {

// Runs the command line: help, version, or one sub-command. Returns the exit status: 0 done,
// 1 failed, 2 wrong command line.
int RunCommandLine(int argc, char** argv);

// Registers the sub-commands with the command line parser; each one runs from the parser's
// callback once its whole command line is known. Failures are thrown: embedora::Error ends the
// run with exit status 1, a CLI::ParseError with status 2.

// encode, decode, b64-encode, b64-decode (cli_codecs.cpp).
void AddCodecCommands(CLI::App& app);
// audio, video (cli_media.cpp).
void AddMediaCommands(CLI::App& app);
// css, page, files-list (cli_core.cpp).
void AddCoreCommands(CLI::App& app);

// The path to open for a FILE argument: "-" is standard input.
[[nodiscard]] std::string InputPath(const std::string& argument);

// One line on standard error: "embedora-cli: " and the message, its lone CRs (the windows' line
// breaks) made LF.
void PrintMessage(std::string_view message);

// How many messages starting "warning: " PrintMessage has printed so far.
[[nodiscard]] std::size_t WarningsPrinted();

// The status line on standard error (a terminal's: see TerminalProgress): "embedora-cli: " and
// text, in place of the one before. A message printed meanwhile clears it first.
void ShowStatus(std::string_view text);
// Takes the status line away, if one is shown.
void ClearStatus();

} // namespace embedora::cli
