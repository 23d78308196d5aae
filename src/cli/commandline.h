#pragma once

// The command line parser's side of the sub-commands: CLI11 is included here only.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace embedora::cli {

// A sub-command of app; the footer closes its help. Its synopsis, which heads its help and
// follows a wrong command line, is made from its arguments and options in the order they are
// added: adding one is all it takes to show it there and in the help.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description,
                     const std::string& footer = {});

// "-o OUT": where the result goes (see Output); valueName names OUT in the help and synopsis.
// Without required, standard output is the default.
CLI::Option* AddOutputOption(CLI::App* command, std::optional<std::string>& output,
                             const std::string& valueName = "OUT", bool required = false);

// An option with a value whose help shows valueName, the value going to target.
CLI::Option* AddValueOption(CLI::App* command, const std::string& name,
                            std::optional<std::string>& target, const std::string& valueName,
                            const std::string& description);

// The synopsis shows the argument as word (encode's CODEC as "base64|url|hex"), not by its name.
CLI::Option* ShownAs(CLI::Option* argument, const std::string& word);

// Options the synopsis shows as one "[NAME]", where the first of them stands; the command's help
// then lists them before its footer ("NAME: --loop --preload VALUE").
void ShownAsGroup(const std::string& name, const std::vector<CLI::Option*>& options);

// Accepts a whole number from 0 to 999,999,999 (digits only) and reads it in decimal, leading
// zeros and all: give it to an option's transform(), which may change the text.
[[nodiscard]] CLI::Validator WholeNumber();

} // namespace embedora::cli
