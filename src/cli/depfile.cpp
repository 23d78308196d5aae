#include "cli/depfile.h"

#include "codecs/error.h"
#include "codecs/paths.h"

#include <set>

namespace embedora::cli {

namespace {

[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
    throw Error(QuotedPath(name) + " can't be named in a dependency file: " + why);
}

// Characters both read as part of a name, as they are.
bool IsPlain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           byte >= 0x80 || std::string_view("+,/_.-!@{}()~[]\\").find(c) != std::string_view::npos;
}

// The name as Make and Ninja both read it back, or Error naming the character one of them can't
// take. Ninja ends a name at any character outside its short list, escapes or not; Make reads
// "=", "%", "[...]", a leading "~" and "(...)" at the end as syntax of its own, with no escape
// Ninja would also undo.
std::string EscapedName(const std::string& name) {
    if (name.empty())
        Refuse(name, "it is empty");
    if (name.back() == '\\')
        Refuse(name, "it ends in a backslash");
    if (name.front() == '~')
        Refuse(name, "Make reads a leading \"~\" as a home folder");
    if (name.back() == ')' && name.find('(') != std::string::npos)
        Refuse(name, "Make reads \"NAME(MEMBER)\" as a member of an archive");
    const std::size_t open = name.find('[');
    if (open != std::string::npos && name.find(']', open) != std::string::npos)
        Refuse(name, "Make reads \"[...]\" as a pattern of names");
    std::string text;
    std::size_t backslashes = 0; // just before the current character
    for (const char c : name) {
        switch (c) {
        case '\n':
        case '\r':
            Refuse(name, "it has a line break");
        case ' ':
            // Backslashes before an escaped space would escape each other instead.
            text.append(backslashes, '\\');
            text += '\\';
            break;
        case '#':
        case ':':
        case '$':
            // Ninja keeps a backslash before these as it is, Make takes it as their escape.
            if (backslashes > 0)
                Refuse(name,
                       "Ninja can't read a backslash before " + QuotedPath(std::string(1, c)));
            text += c == '$' ? '$' : '\\';
            break;
        case '%':
            // Make's escape, "\%", is no escape to Ninja, which then finds a target not its own.
            Refuse(name, "Make reads " + QuotedPath("%") + " in a target as a pattern");
        case '=':
            Refuse(name, "Make reads " + QuotedPath("=") + " as a variable's value");
        case ';':
        case '|':
            Refuse(name,
                   "Make and Ninja can't read " + QuotedPath(std::string(1, c)) + " in a name");
        default:
            if (!IsPlain(c))
                Refuse(name, "Ninja can't read " + QuotedPath(std::string(1, c)) + " in a name");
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
