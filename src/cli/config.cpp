/*
 * Turns a JSON config file into ConfigSettings. ReadConfig parses the whole text first, then walks
 * the root object's members in file order, and a table of known keys decides how each value is
 * checked and stored. Paths are rebased on the config file's folder, while text settings go to the
 * caller's check. A problem found in the content throws at once with file, line and column, so
 * half-filled settings are never returned. The position of each value is kept so that ConfigError
 * can point at it later.
 */
#include "cli/config.h"

#include "cli/patterns.h"
#include "codecs/error.h"
#include "codecs/fileio.h"

#include <algorithm>
#include <array>
#include <sys/stat.h>

namespace embedora::cli {

namespace {

// Paths takes one string or a list of them, Path a non-empty string that is rebased, Text a string
// passed to check, Flag a boolean.
enum class Type { Paths, Path, Text, Flag };

// A new entry in the table also needs its own branch in ReadConfig: without one, a Flag would be
// stored in optimize and a Path or Text in lineEnds.
struct Key {
    std::string_view name;
    Type type;
};

// In the order the help and the manual list them.
constexpr std::array<Key, 10> kKeys = {{
    {"images", Type::Paths},
    {"output", Type::Path},
    {"format", Type::Text},
    {"retina", Type::Flag},
    {"optimize", Type::Flag},
    {"selector", Type::Text},
    {"extraCss", Type::Path},
    {"depfile", Type::Path},
    {"cache", Type::Path},
    {"lineEnds", Type::Text},
}};

Error ErrorAt(const std::string& file, TextPosition at, const std::string& message) {
    return Error(file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                 message);
}

std::string KnownKeys() {
    std::string text;
    for (const Key& key : kKeys)
        text += (text.empty() ? "" : ", ") + std::string(key.name);
    return text;
}

// The folder a relative path in the file is taken from: "" for the current one.
std::string FolderOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return {};
    // For "/site.json" the slash is at 0 and substr would give "", which means the current folder,
    // so the root is returned by name.
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

// With the folder "conf", "../a.png" becomes "conf/../a.png": nothing is normalized.
std::string Joined(const std::string& folder, const std::string& path) {
    if (folder.empty() || path.starts_with('/') || path == "-")
        return path;
    return folder == "/" ? "/" + path : folder + "/" + path;
}

// An image from the file's folder: a pattern keeps its own characters, the folder's are taken
// as they are.
std::string JoinedImage(const std::string& folder, const std::string& image) {
    const std::string joined = Joined(folder, image);
    struct stat status {};
    // A file that exists under the joined name wins, even when that name could also be read as a
    // pattern.
    if (joined == image || ::stat(joined.c_str(), &status) == 0 || !HasPatternCharacters(image))
        return joined;
    // The result will be read as a pattern as a whole, so the folder's part is escaped to match
    // just itself.
    return Joined(EscapedForPattern(folder), image);
}

} // namespace

// Returns the error for the caller to throw. A key the file doesn't set has no recorded position
// and gets a default TextPosition.
Error ConfigError(const ConfigSettings& config, std::string_view key, const std::string& message) {
    const auto at = config.at.find(key);
    return ErrorAt(config.file, at == config.at.end() ? TextPosition{} : at->second, message);
}

ConfigSettings ReadConfig(const std::string& path, const ConfigCheck& check) {
    ConfigSettings config;
    config.file = path;
    // Errors from reading pass through as they are; the catch below adds the file name and
    // position to syntax errors.
    const std::string text = ReadTextInput(path);
    JsonValue root;
    try {
        root = ParseJson(text);
    } catch (const JsonSyntaxError& e) {
        throw ErrorAt(path, e.at(), e.what());
    }
    if (root.kind != JsonValue::Kind::Object)
        throw ErrorAt(path, root.at,
                      "a config file holds one JSON object, not " +
                          std::string(JsonKindName(root.kind)));
    const std::string folder = FolderOf(path);
    for (const JsonValue::Member& member : root.members) {
        const std::string quoted = "\"" + member.key + "\"";
        const auto key = std::find_if(kKeys.begin(), kKeys.end(),
                                      [&](const Key& each) { return each.name == member.key; });
        if (key == kKeys.end())
            throw ErrorAt(path, member.at,
                          "unknown key " + quoted + " (the keys: " + KnownKeys() + ")");
        // The map of positions is also the test for duplicates: try_emplace keeps the first entry
        // and reports false for the second. The map holds where the value starts, while this error
        // points at the repeated key.
        if (!config.at.try_emplace(member.key, member.value.at).second)
            throw ErrorAt(path, member.at, quoted + " is given twice");
        const JsonValue& value = member.value;
        // Takes the value to blame as an argument, so that a bad item in a list is reported at the
        // item and not at the list.
        auto wrongType = [&](const JsonValue& what, const std::string& wanted) {
            return ErrorAt(path, what.at,
                           quoted + " must be " + wanted + ", not " +
                               std::string(JsonKindName(what.kind)));
        };
        // Call it after the kind is known to be String.
        auto pathOf = [&](const JsonValue& what) {
            if (what.text.empty())
                throw ErrorAt(path, what.at, quoted + " must name a file, not be empty");
            return what.text;
        };
        switch (key->type) {
        case Type::Flag:
            if (value.kind != JsonValue::Kind::Boolean)
                throw wrongType(value, "true or false");
            (member.key == "retina" ? config.retina : config.optimize) = value.boolean;
            break;
        case Type::Paths: {
            std::vector<std::string> images;
            if (value.kind == JsonValue::Kind::String) {
                images.push_back(JoinedImage(folder, pathOf(value)));
            } else if (value.kind == JsonValue::Kind::Array) {
                for (const JsonValue& item : value.items) {
                    if (item.kind != JsonValue::Kind::String)
                        throw wrongType(item, "a list of strings");
                    images.push_back(JoinedImage(folder, pathOf(item)));
                }
            } else {
                throw wrongType(value, "a list of strings");
            }
            // Assigned even when the list is empty, so "images": [] differs from a file without
            // the key.
            config.images = std::move(images);
            break;
        }
        case Type::Path:
        case Type::Text: {
            if (value.kind != JsonValue::Kind::String)
                throw wrongType(value, "a string");
            std::string setting = value.text;
            if (key->type == Type::Path)
                setting = Joined(folder, pathOf(value));
            else if (const std::optional<std::string> problem = check(member.key, setting))
                throw ErrorAt(path, value.at, quoted + ": " + *problem);
            // The last branch takes whatever the others don't name, so it must stay the one for
            // lineEnds.
            std::optional<std::string>& target = member.key == "output"     ? config.output
                                                 : member.key == "format"   ? config.format
                                                 : member.key == "selector" ? config.selector
                                                 : member.key == "extraCss" ? config.extraCss
                                                 : member.key == "depfile"  ? config.depfile
                                                 : member.key == "cache"    ? config.cache
                                                                            : config.lineEnds;
            target = std::move(setting);
            break;
        }
        }
    }
    return config;
}

} // namespace embedora::cli
