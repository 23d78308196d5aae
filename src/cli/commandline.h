#pragma once

// The command line parser's side of the sub-commands: CLI11 is included here only.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace embedora::cli {

// A sub-command of app. The synopsis (its lines, each starting "embedora-cli NAME ") heads its
// help and follows a wrong command line; the footer closes its help.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description,
                     const std::string& synopsis, const std::string& footer = {});

// "-o OUT": where the result goes (see Output).
CLI::Option* AddOutputOption(CLI::App* command, std::optional<std::string>& output);

// An option with a value whose help shows valueName, the value going to target.
CLI::Option* AddValueOption(CLI::App* command, const std::string& name,
                            std::optional<std::string>& target, const std::string& valueName,
                            const std::string& description);

// Accepts a whole number from 0 to 999,999,999 (digits only).
[[nodiscard]] CLI::Validator WholeNumber();

} // namespace embedora::cli
