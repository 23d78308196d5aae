/*
 * Turns the image arguments of a command into paths to read. Each argument is first tried as an
 * existing path: a file is taken as it is and a folder is scanned. Otherwise one with pattern
 * characters has its braces expanded, and each resulting pattern is walked through the file system
 * one path component at a time. Images, listed folders and unmatched patterns gather in a single
 * ImageArguments, while one set of folder names, shared by scans and walks, keeps a folder from
 * being recorded twice under the same name.
 */
#include "cli/patterns.h"

#include "codecs/error.h"
#include "core/sheet/folderscan.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace embedora::cli {

namespace {

namespace fs = std::filesystem;

// A braced pattern's alternatives multiply: a few dozen groups would take all memory.
constexpr std::size_t kMostPatterns = 4096;

// The bytes of the character at text[at]: a whole UTF-8 sequence, or one byte that starts none.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
    // The lead byte's top bits give the length: 110 is two bytes, 1110 three, 11110 four. "é" is
    // C3 A9, and C3 >> 5 is 6, so 2.
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 1;
    // A sequence cut off by the end of the text, or holding a byte that isn't of the form
    // 10xxxxxx, counts as a single byte, so callers always advance and never read past the end.
    if (at + length > text.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 1;
    return length;
}

// The character's code point; a stray byte gets one above Unicode's, so it equals only itself.
std::uint32_t CodePoint(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1)
        return lead < 0x80 ? lead : 0x110000 + lead;
    // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // For C3 A9 that is 3, then (3 << 6) | 0x29 = 0xE9.
    std::uint32_t point = lead & (0x7F >> character.size());
    for (std::size_t i = 1; i < character.size(); ++i)
        point = (point << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
    return point;
}

// The pattern's bracket expression at `at` against one character: whether it matches and the
// bytes of the expression, or nothing when no "]" closes it.
std::optional<std::pair<bool, std::size_t>> MatchBracket(std::string_view pattern, std::size_t at,
                                                         std::string_view character) {
    std::size_t i = at + 1;
    bool negated = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negated = true;
        ++i;
    }
    const std::uint32_t point = CodePoint(character);
    bool matched = false;
    // Reads one member at i and moves i past it. A "\" makes the next character plain, so "\]" is
    // a member and does not close the expression.
    auto member = [&]() {
        if (pattern[i] == '\\' && i + 1 < pattern.size())
            ++i;
        const std::size_t length = CharacterLength(pattern, i);
        const std::uint32_t value = CodePoint(pattern.substr(i, length));
        i += length;
        return value;
    };
    // A "]" met first is a member rather than the end, so "[]a]" holds "]" and "a".
    for (bool first = true; i < pattern.size(); first = false) {
        // For "[!a-c]" against "b", matched and negated are both true, so the answer is false,
        // with 6 bytes for the expression.
        if (pattern[i] == ']' && !first)
            return std::pair{matched != negated, i + 1 - at};
        const std::uint32_t low = member();
        std::uint32_t high = low;
        // A "-" makes a range only when something other than the closing "]" follows: "[a-]" holds
        // "a" and "-". A range written backwards, such as "[z-a]", holds nothing.
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            ++i;
            high = member();
        }
        matched = matched || (low <= point && point <= high);
    }
    return std::nullopt;
}

// Whether the pattern's single-character element at `at` (anything but "*") matches the name's
// character; its bytes in the pattern, or 0 when it does not match.
std::size_t MatchOne(std::string_view pattern, std::size_t at, std::string_view character) {
    if (pattern[at] == '?')
        return 1;
    // A closed expression decides here, match or not. An unclosed one falls through, and its "["
    // is compared as an ordinary character.
    if (pattern[at] == '[')
        if (const auto bracket = MatchBracket(pattern, at, character))
            return bracket->first ? bracket->second : 0;
    // The "\" counts towards the bytes taken but not the comparison: "\*" against "*" gives 2. At
    // the very end of the pattern a "\" stands for itself.
    std::size_t skip = 0;
    if (pattern[at] == '\\' && at + 1 < pattern.size())
        skip = 1;
    const std::size_t length = CharacterLength(pattern, at + skip);
    return pattern.substr(at + skip, length) == character ? skip + length : 0;
}

// Replaces the first group that can be expanded by each of its alternatives and calls itself on
// every result, which deals with inner and later groups: "{a,b}{1,2}" becomes "a{1,2}" and
// "b{1,2}", then a1, a2, b1, b2. A pattern with no such group left is added to out. whole is the
// pattern as first given, for the message only.
void ExpandInto(std::string_view pattern, std::string_view whole, std::vector<std::string>& out) {
    for (std::size_t open = 0; open < pattern.size(); ++open) {
        if (pattern[open] == '\\') {
            // Passes over the escaped character, so "\{" opens no group. The "\" stays in the
            // pattern, for MatchOne to interpret later.
            ++open;
            continue;
        }
        if (pattern[open] != '{')
            continue;
        std::vector<std::size_t> ends; // the top-level commas, then the closing brace
        int depth = 0;
        for (std::size_t i = open + 1; i < pattern.size(); ++i) {
            if (pattern[i] == '\\') {
                ++i;
            } else if (pattern[i] == '{') {
                ++depth;
            } else if (pattern[i] == '}') {
                if (depth == 0) {
                    ends.push_back(i);
                    break;
                }
                --depth;
            } else if (pattern[i] == ',' && depth == 0) {
                ends.push_back(i);
            }
        }
        // "{a}" has one end and "{a,b" has no closing brace, so both are plain text. The search
        // goes on behind this brace, and "{a}{b,c}" still expands its second group.
        if (ends.size() < 2 || pattern[ends.back()] != '}')
            continue;
        const std::string_view before = pattern.substr(0, open);
        const std::string_view after = pattern.substr(ends.back() + 1);
        std::size_t start = open + 1;
        // Each end closes the alternative begun at start: in "i/{a,b}" the ends are 4 and 6,
        // giving "a" and "b". Nothing between two ends is an empty alternative, so "x{,y}" gives
        // "x" and "xy".
        for (const std::size_t end : ends) {
            ExpandInto(std::string(before) + std::string(pattern.substr(start, end - start)) +
                           std::string(after),
                       whole, out);
            start = end + 1;
        }
        return;
    }
    if (out.size() == kMostPatterns)
        throw Error("\"" + std::string(whole) + "\" makes more than " +
                    std::to_string(kMostPatterns) + " patterns of its braces");
    out.emplace_back(pattern);
}

// Not followed by "**": a link could lead back up the tree.
bool IsRealFolder(const fs::directory_entry& entry) {
    // symlink_status() looks at the link itself, not its target. An entry whose status can't be
    // read counts as no folder.
    std::error_code error;
    return entry.symlink_status(error).type() == fs::file_type::directory;
}

[[noreturn]] void FailToList(const std::string& folder, const std::error_code& error) {
    throw Error("Unable to read folder \"" + folder + "\"", SystemReason(error.value()));
}

// Walks one pattern at a time. step() calls itself for each folder that fits, with prefix holding
// the path so far: empty, "/" or ending in "/", so a name can be appended directly. The caller
// owns the result and both sets, which must outlive the walk.
class PatternWalk {
public:
    PatternWalk(ImageArguments& found, std::set<std::string>& listed)
        : m_found(found), m_listed(listed) {}

    // The files one brace-free pattern names, into files.
    void walk(std::string_view pattern, std::set<std::string>& files) {
        // Set anew for each pattern, so one object serves all the alternatives of an argument.
        // They share files, where a path named by two of them is kept once.
        m_files = &files;
        m_components.clear();
        std::string prefix;
        if (pattern.starts_with('/'))
            prefix = "/";
        // Reaching start == size() is allowed: "a/" yields an empty last component, which is
        // dropped, so a trailing "/" changes nothing. An empty pattern, or "/" alone, has no
        // components and names no file.
        for (std::size_t start = 0; start <= pattern.size();) {
            std::size_t end = pattern.find('/', start);
            if (end == std::string_view::npos)
                end = pattern.size();
            const std::string_view component = pattern.substr(start, end - start);
            // "a//b" is "a/b"; "**/**" is "**".
            if (!component.empty() &&
                !(component == "**" && !m_components.empty() && m_components.back() == "**"))
                m_components.emplace_back(component);
            start = end + 1;
        }
        // A trailing "**" names the files at every depth, as "**/*" does.
        if (!m_components.empty() && m_components.back() == "**")
            m_components.emplace_back("*");
        // By now "**" is never the last component, which is why step() may go to index + 1 after
        // one without a check.
        if (!m_components.empty())
            step(prefix, 0);
    }

private:
    static bool isLiteral(std::string_view component) {
        // "\" counts too: an escaped component must go through MatchesComponent, as a look-up
        // would take the "\" for part of the name. Braces left by the expansion are plain
        // characters.
        return component.find_first_of("*?[\\") == std::string_view::npos;
    }

    // The entries of the folder named by prefix ("" is the current one), nothing when it is not
    // there or is no folder.
    std::vector<fs::directory_entry> entries(const std::string& prefix) {
        // "icons/" is shown as "icons", "" as ".", "/" as it is.
        const std::string folder = prefix.empty()      ? std::string(".")
                                   : prefix.size() > 1 ? prefix.substr(0, prefix.size() - 1)
                                                       : prefix;
        std::vector<fs::directory_entry> result;
        std::error_code error;
        fs::directory_iterator it(fs::path(folder), error);
        if (error) {
            // Only a missing folder or something that is no folder means "no match"; another
            // error, such as a refused permission, is reported.
            if (error == std::errc::no_such_file_or_directory ||
                error == std::errc::not_a_directory)
                return result;
            FailToList(folder, error);
        }
        // Recorded even when no entry matches later, since a new entry could change the outcome.
        if (m_listed.insert(folder).second)
            m_found.folders.push_back(folder);
        for (const fs::directory_iterator end; it != end; it.increment(error)) {
            if (error)
                FailToList(folder, error);
            result.push_back(*it);
        }
        return result;
    }

    void step(const std::string& prefix, std::size_t index) {
        const std::string& component = m_components[index];
        const bool last = index + 1 == m_components.size();
        if (component == "**") {
            step(prefix, index + 1);
            for (const fs::directory_entry& entry : entries(prefix)) {
                const std::string name = entry.path().filename().string();
                if (!name.starts_with('.') && IsRealFolder(entry))
                    step(prefix + name + "/", index);
            }
            return;
        }
        // A plain name is looked up directly, without listing its folder. stat() follows links, so
        // a link to a folder written out by name is entered, unlike under "**".
        if (isLiteral(component)) {
            const std::string path = prefix + component;
            struct stat status {};
            const bool folder = ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
            // A folder as the last component names nothing, as patterns give files. lstat() also
            // accepts a link whose target is missing, leaving the failure to whoever reads the
            // picture.
            if (!last && folder)
                step(path + "/", index + 1);
            else if (last && !folder && ::lstat(path.c_str(), &status) == 0)
                m_files->insert(path);
            return;
        }
        for (const fs::directory_entry& entry : entries(prefix)) {
            const std::string name = entry.path().filename().string();
            if (!MatchesComponent(component, name))
                continue;
            std::error_code error;
            const bool folder = entry.is_directory(error);
            if (!last && folder)
                step(prefix + name + "/", index + 1);
            else if (last && !folder)
                m_files->insert(prefix + name);
        }
    }

    ImageArguments& m_found;
    // Shared with the other arguments' walks and scans, so a folder recorded for one isn't
    // recorded again for the next.
    std::set<std::string>& m_listed;
    std::set<std::string>* m_files = nullptr;
    std::vector<std::string> m_components;
};

// The folder's pictures as the windows' folder import finds them, then with recursive its
// sub-folders' the same way.
void ScanFolderTree(const std::string& folder, bool recursive, ImageArguments& found,
                    std::set<std::string>& listed) {
    const std::string base = WithOneTrailingSeparator(folder);
    std::error_code error;
    fs::directory_iterator it(fs::path(base), error);
    if (error)
        FailToList(folder, error);
    // The folder scan says nothing of a folder it can't read: the check above has, for this one.
    ScanFolder(base, FolderExtensionText, found.images);
    // Without its separator, in the form entries() uses, so that both find the same name in
    // listed: "icons/" is "icons", and "/" stays.
    const std::string shown = base.size() > 1 ? base.substr(0, base.size() - 1) : base;
    if (listed.insert(shown).second)
        found.folders.push_back(shown);
    if (!recursive)
        return;
    // Collected first and entered after the loop. Unlike "**", this takes hidden folders too;
    // links are left out, which keeps the recursion from running in circles.
    std::vector<std::string> subfolders;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            FailToList(folder, error);
        if (IsRealFolder(*it))
            subfolders.push_back(base + it->path().filename().string());
    }
    for (const std::string& subfolder : subfolders)
        ScanFolderTree(subfolder, true, found, listed);
}

} // namespace

// "}", "," and "\" alone make no pattern: they have a meaning only beside one of these four.
bool HasPatternCharacters(std::string_view text) {
    return text.find_first_of("*?[{") != std::string_view::npos;
}

std::string EscapedForPattern(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        // "}" and "," are escaped as well, since they would end or split a group when the text is
        // put inside braces: "a,b" becomes "a\,b".
        if (c == '*' || c == '?' || c == '[' || c == '{' || c == '}' || c == ',' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::vector<std::string> ExpandBraces(std::string_view pattern) {
    std::vector<std::string> out;
    ExpandInto(pattern, pattern, out);
    return out;
}

// Matches from left to right and, on a mismatch, goes back to the last "*" only. An earlier "*"
// need not be retried, because the later one can take whatever the earlier would have. "*ab" on
// "aab": "a" fits, "b" fails against the second "a", the "*" takes one character, and "ab" then
// fits the rest.
bool MatchesComponent(std::string_view pattern, std::string_view name) {
    if (name.starts_with('.') && !pattern.starts_with('.'))
        return false;
    std::size_t p = 0;
    std::size_t n = 0;
    // Where the last "*" resumes: the pattern after it, and the name it has taken up to.
    std::optional<std::pair<std::size_t, std::size_t>> star;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The "*" starts out taking nothing, and replaces any earlier one as the place to
            // resume.
            star = {++p, n};
            continue;
        }
        const std::size_t length = CharacterLength(name, n);
        if (p < pattern.size())
            if (const std::size_t taken = MatchOne(pattern, p, name.substr(n, length))) {
                p += taken;
                n += length;
                continue;
            }
        if (!star)
            return false;
        // The "*" takes one character more, and the rest is tried again after it.
        star->second += CharacterLength(name, star->second);
        p = star->first;
        n = star->second;
    }
    // The name is used up, so only "*" may remain in the pattern: "a**" matches "a", "a*b" does
    // not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

ImageArguments ExpandImageArguments(const std::vector<std::string>& arguments, bool recursive) {
    ImageArguments found;
    std::set<std::string> listed;
    for (const std::string& argument : arguments) {
        struct stat status {};
        // Asked before looking for pattern characters, so an existing file called "a[1].png" is
        // read as itself.
        if (::stat(argument.c_str(), &status) == 0) {
            if (S_ISDIR(status.st_mode))
                ScanFolderTree(argument, recursive, found, listed);
            else
                found.images.push_back(argument);
            continue;
        }
        if (!HasPatternCharacters(argument)) {
            found.images.push_back(argument);
            continue;
        }
        // One set for all the brace alternatives: "{a,*}.png" gives "a.png" once, and the argument
        // is unmatched only when none of them names a file. Files named by two separate arguments
        // stay twice in images.
        std::set<std::string> files;
        PatternWalk walk(found, listed);
        for (const std::string& pattern : ExpandBraces(argument))
            walk.walk(pattern, files);
        if (files.empty())
            found.unmatched.push_back(argument);
        found.images.insert(found.images.end(), files.begin(), files.end());
    }
    return found;
}

} // namespace embedora::cli
