#pragma once

#include "cli/json.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace embedora {
class Error;
}

namespace embedora::cli {

// What a --config file sets, its paths made relative to the file's folder.
struct ConfigSettings {
    std::string file; // as given
    std::optional<std::vector<std::string>> images;
    std::optional<std::string> output;
    std::optional<std::string> format;
    std::optional<bool> retina;
    std::optional<bool> optimize;
    std::optional<std::string> selector;
    std::optional<std::string> extraCss;
    std::optional<std::string> depfile;
    std::optional<std::string> cache;
    std::optional<std::string> lineEnds;
    std::map<std::string, TextPosition, std::less<>> at; // where each key's value starts
};

// A string setting's value checked as its command-line option checks it: the problem in a
// phrase ("css, vars, scss or json, not \"x\""), or nothing when it is fine.
using ConfigCheck =
    std::function<std::optional<std::string>(std::string_view key, const std::string& value)>;

// The config file at path: one JSON object of the keys images (a list of paths, folders and
// patterns, or one), output, format, selector, extraCss, depfile, cache, lineEnds (strings),
// retina and optimize (true or false). Relative paths are taken from the file's folder ("-"
// stays standard input or output). Throws embedora::Error, "FILE:LINE:COLUMN: " and the
// problem, for bad JSON, an unknown key, a key given twice, a wrong type, an empty path, and
// what check finds.
[[nodiscard]] ConfigSettings ReadConfig(const std::string& path, const ConfigCheck& check);

// "FILE:LINE:COLUMN: message", at the value of key.
[[nodiscard]] Error ConfigError(const ConfigSettings& config, std::string_view key,
                                const std::string& message);

} // namespace embedora::cli
