#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace embedora::cli {

// True when text holds a character that makes an IMAGE argument a pattern: * ? [ or {.
[[nodiscard]] bool HasPatternCharacters(std::string_view text);

// text with a "\" before each character a pattern gives a meaning, so it matches only itself.
[[nodiscard]] std::string EscapedForPattern(std::string_view text);

// The pattern with its first "{a,b,...}" (one holding a comma outside inner braces) expanded,
// and so on until none is left, in the order written: "i/{a,b{1,2}}.png" gives "i/a.png",
// "i/b1.png", "i/b2.png". A brace without its partner or a comma is an ordinary character.
// Throws embedora::Error past 4096 patterns.
[[nodiscard]] std::vector<std::string> ExpandBraces(std::string_view pattern);

// Whether name (one file name, no "/") matches the pattern of one path component: "*" any run
// of characters, "?" one character (a UTF-8 sequence counts as one), "[...]" one of a set
// ("[a-z0-9_]", "[!...]" or "[^...]" for the rest, "]" first stands for itself; a "[" without
// its "]" is itself), "\" the next character as it is. A name starting with "." matches only a
// pattern starting with a "." of its own, as in the shell.
[[nodiscard]] bool MatchesComponent(std::string_view pattern, std::string_view name);

// What the IMAGE arguments of css and page name, each in turn, as paths to read.
struct ImageArguments {
    std::vector<std::string> images;
    // Every folder listed to find them: its entries changing changes what they name.
    std::vector<std::string> folders;
    // The patterns that matched no file, as given.
    std::vector<std::string> unmatched;
};

// Each argument: one naming an existing file is that file, whatever its name holds; a folder
// gives its pictures as the windows' folder import does (which files, in its order), then with
// recursive each sub-folder's the same way (in the order listed, symbolic links to folders not
// followed); one that names nothing is a pattern when it holds pattern characters, else a path
// as given (for the checks to report missing). A pattern's components match as MatchesComponent
// says, with "**" as a whole component for any depth of folders (hidden ones and links to folders
// not entered), after ExpandBraces; its files come sorted by byte value, each once. Throws
// embedora::Error for a folder that exists but can't be listed.
[[nodiscard]] ImageArguments ExpandImageArguments(const std::vector<std::string>& arguments,
                                                  bool recursive);

} // namespace embedora::cli
