#include "cli/depfile.h"

#include "codecs/error.h"
#include "codecs/paths.h"

#include <set>

namespace embedora::cli {

namespace {

std::string EscapedName(const std::string& name) {
    if (name.find_first_of("\r\n") != std::string::npos)
        throw Error(QuotedPath(name) + " can't be named in a dependency file: it has a line break");
    if (name.empty() || name.back() == '\\')
        throw Error("\"" + name + "\" can't be named in a dependency file: it ends in a backslash");
    std::string text;
    std::size_t backslashes = 0; // just before the current character
    for (const char c : name) {
        switch (c) {
        case ' ':
        case '\t':
        case '#':
            // Backslashes before an escaped character would escape each other instead.
            text.append(backslashes, '\\');
            text += '\\';
            break;
        case ':':
            text += '\\';
            break;
        case '$':
            text += '$';
            break;
        default:
            break;
        }
        text += c;
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    return text;
}

} // namespace

std::string DependencyRules(const std::string& target, const std::vector<std::string>& inputs) {
    std::string text = EscapedName(target) + ":";
    std::set<std::string> named;
    std::string emptyRules;
    for (const std::string& input : inputs) {
        if (!named.insert(input).second)
            continue;
        const std::string escaped = EscapedName(input);
        text += " \\\n " + escaped;
        emptyRules += "\n" + escaped + ":\n";
    }
    return text + "\n" + emptyRules;
}

} // namespace embedora::cli
