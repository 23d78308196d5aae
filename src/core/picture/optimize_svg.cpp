// SVG minifying on the document's own text: what goes is cut out, what stays is copied as it
// was (text, CDATA, names), so nothing a renderer reads can change. Numbers in the attributes
// that hold only numbers, lengths and path data are written shorter with the digits that carry
// their value left as they were: every number parser, exact or accumulating digit by digit,
// reads the same value from "0.50" and ".5".
#include "core/picture/internal/optimize.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>

namespace embedora {

namespace {

// Namespaces of drawing programs: their elements and attributes are the program's own notes.
constexpr std::array<std::string_view, 13> kEditorNamespaces = {
    "http://www.inkscape.org/namespaces/inkscape",
    "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd",
    "http://ns.adobe.com/AdobeIllustrator/10.0/",
    "http://ns.adobe.com/AdobeSVGViewerExtensions/3.0/",
    "http://ns.adobe.com/Extensibility/1.0/",
    "http://ns.adobe.com/Flows/1.0/",
    "http://ns.adobe.com/ImageReplacement/1.0/",
    "http://ns.adobe.com/GenericCustomNamespace/1.0/",
    "http://ns.adobe.com/XPath/1.0/",
    "http://ns.adobe.com/SaveForWeb/1.0/",
    "http://www.bohemiancoding.com/sketch/ns",
    "http://www.serif.com/",
    "http://www.vector.evaxdesign.sk",
};

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";

// Elements whose whitespace is part of what they say or show, and all inside them.
constexpr std::array<std::string_view, 8> kTextElements = {
    "text", "tspan", "textPath", "title", "desc", "style", "script", "foreignObject"};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isEditorNamespace(std::string_view uri) {
    return std::find(kEditorNamespaces.begin(), kEditorNamespaces.end(), uri) !=
           kEditorNamespaces.end();
}

std::string_view localName(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view prefixOf(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Attributes (and style properties) that hold nothing but numbers, lengths, lists of them and
// transform functions.
constexpr auto kNumberAttributes = std::to_array<std::string_view>({"x",
                                                                    "y",
                                                                    "x1",
                                                                    "y1",
                                                                    "x2",
                                                                    "y2",
                                                                    "cx",
                                                                    "cy",
                                                                    "r",
                                                                    "rx",
                                                                    "ry",
                                                                    "fx",
                                                                    "fy",
                                                                    "fr",
                                                                    "dx",
                                                                    "dy",
                                                                    "width",
                                                                    "height",
                                                                    "offset",
                                                                    "opacity",
                                                                    "fill-opacity",
                                                                    "stroke-opacity",
                                                                    "stop-opacity",
                                                                    "flood-opacity",
                                                                    "stroke-width",
                                                                    "stroke-miterlimit",
                                                                    "stroke-dashoffset",
                                                                    "stroke-dasharray",
                                                                    "font-size",
                                                                    "viewBox",
                                                                    "points",
                                                                    "transform",
                                                                    "gradientTransform",
                                                                    "patternTransform",
                                                                    "stdDeviation",
                                                                    "refX",
                                                                    "refY",
                                                                    "markerWidth",
                                                                    "markerHeight"});

constexpr auto kColourAttributes = std::to_array<std::string_view>(
    {"fill", "stroke", "stop-color", "flood-color", "lighting-color", "color"});

// The length of the number at `at`: sign, digits, point, digits, exponent. 0 when there is none.
// `exponent` tells whether it has one; `bare` whether its point has no digit after it.
std::size_t numberLength(std::string_view text, std::size_t at, bool& exponent, bool& barePoint) {
    std::size_t i = at;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    for (; i < n && isDigit(text[i]); ++i)
        ++digits;
    barePoint = false;
    if (i < n && text[i] == '.') {
        ++i;
        barePoint = i >= n || !isDigit(text[i]);
        for (; i < n && isDigit(text[i]); ++i)
            ++digits;
    }
    if (digits == 0)
        return 0;
    exponent = false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j]))
                ++j;
            exponent = true;
            i = j;
        }
    }
    return i - at;
}

// A number without an exponent, written without the zeros that carry no value: those before
// the integer digits and after the fraction's. "-0.50" is "-.5", "1.0" is "1", "-0.0" is "-0".
std::string shortNumber(std::string_view number) {
    std::string out;
    if (number.front() == '+' || number.front() == '-') {
        out += number.front();
        number.remove_prefix(1);
    }
    const std::size_t point = number.find('.');
    std::string_view integer = number.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    while (!integer.empty() && integer.front() == '0')
        integer.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    out += integer;
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    } else if (integer.empty()) {
        out += '0';
    }
    return out;
}

// Every number of a value written shorter; names, units and separators stay as they were.
// Numbers with an exponent, or followed by an "e" (em, ex: some readers take it for one), are
// left alone, and so are numbers that touch: "1.0.5" is two. Nothing when a number
// reads otherwise in CSS than in SVG ("1." is a number to one and not to the other).
std::optional<std::string> shortNumbers(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    std::size_t i = 0;
    const std::size_t n = value.size();
    while (i < n) {
        const char c = value[i];
        if (isLetter(c) || c == '_' || c == '#') { // a name or a unit, digits and all
            while (i < n && (isLetter(value[i]) || isDigit(value[i]) || value[i] == '_' ||
                             value[i] == '.' || value[i] == '#'))
                out += value[i++];
            continue;
        }
        bool exponent = false;
        bool barePoint = false;
        const std::size_t length = numberLength(value, i, exponent, barePoint);
        if (length == 0) {
            out += c;
            ++i;
            continue;
        }
        if (barePoint)
            return std::nullopt;
        const std::string_view number = value.substr(i, length);
        const bool follows = i > 0 && (isDigit(value[i - 1]) || value[i - 1] == '.');
        i += length;
        const bool touches =
            follows ||
            (i < n && (isDigit(value[i]) || value[i] == '.' || value[i] == 'e' || value[i] == 'E'));
        if (exponent || touches)
            out += number;
        else
            out += shortNumber(number);
    }
    return out;
}

// A positive number alone, or with a unit of letters after it (no percentage).
bool isPlainLength(std::string_view value) {
    bool exponent = false;
    bool barePoint = false;
    const std::size_t length = numberLength(value, 0, exponent, barePoint);
    if (length == 0 || value.front() == '-' || barePoint ||
        !std::all_of(value.begin() + std::ptrdiff_t(length), value.end(), isLetter))
        return false;
    return std::strtod(std::string(value.substr(0, length)).c_str(), nullptr) > 0;
}

// Four numbers, the last two positive: a viewBox every renderer takes.
bool isPlainViewBox(std::string_view value) {
    std::array<double, 4> numbers{};
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < value.size()) {
        if (isSpace(value[at]) || value[at] == ',') {
            ++at;
            continue;
        }
        bool exponent = false;
        bool barePoint = false;
        const std::size_t length = numberLength(value, at, exponent, barePoint);
        if (length == 0 || barePoint || count == numbers.size())
            return false;
        numbers[count++] = std::strtod(std::string(value.substr(at, length)).c_str(), nullptr);
        at += length;
        if (at < value.size() && !isSpace(value[at]) && value[at] != ',')
            return false;
    }
    return count == numbers.size() && numbers[2] > 0 && numbers[3] > 0;
}

// "#rrggbb" as "#rgb" where each pair is one digit twice; anything else as it was.
std::string_view shortColour(std::string_view value, std::array<char, 4>& buffer) {
    if (value.size() != 7 || value[0] != '#' || !std::all_of(value.begin() + 1, value.end(), isHex))
        return value;
    for (std::size_t k = 1; k < 7; k += 2)
        if (value[k] != value[k + 1])
            return value;
    buffer = {'#', value[1], value[3], value[5]};
    return {buffer.data(), buffer.size()};
}

// Path data with its numbers written shorter and only the separators that are needed: none
// after a command letter, none before a sign, none before a point when the number before has
// one. Arc flags keep a separator after them, as some readers take "011" for a number. Nothing
// when the data is not what the path grammar allows, so a renderer stops where it stopped.
std::optional<std::string> shortPath(std::string_view d) {
    struct Token {
        char command = 0; // 0: a number
        std::string number;
    };
    auto argumentsOf = [](char command) {
        switch (command) {
        case 'M':
        case 'm':
        case 'L':
        case 'l':
        case 'T':
        case 't':
            return 2;
        case 'H':
        case 'h':
        case 'V':
        case 'v':
            return 1;
        case 'C':
        case 'c':
            return 6;
        case 'S':
        case 's':
        case 'Q':
        case 'q':
            return 4;
        case 'A':
        case 'a':
            return 7;
        case 'Z':
        case 'z':
            return 0;
        default:
            return -1;
        }
    };
    auto startsNumber = [](char c) { return isDigit(c) || c == '.' || c == '+' || c == '-'; };
    std::vector<Token> tokens;
    std::size_t i = 0;
    const std::size_t n = d.size();
    auto skipSpace = [&] {
        while (i < n && isSpace(d[i]))
            ++i;
    };
    skipSpace();
    if (i >= n || (d[i] != 'M' && d[i] != 'm'))
        return std::nullopt;
    for (;;) {
        skipSpace();
        if (i >= n)
            break;
        const char command = d[i];
        const int count = argumentsOf(command);
        if (count < 0)
            return std::nullopt;
        ++i;
        tokens.push_back({command, {}});
        if (count == 0)
            continue;
        int read = 0;
        for (;;) {
            skipSpace();
            if (read > 0 && i < n && d[i] == ',') {
                ++i;
                skipSpace();
                if (i >= n || !startsNumber(d[i]))
                    return std::nullopt;
            }
            if (i >= n || !startsNumber(d[i]))
                break;
            const int position = read % count;
            if ((command == 'A' || command == 'a') && (position == 3 || position == 4)) {
                if ((d[i] != '0' && d[i] != '1') || i + 1 >= n ||
                    !(isSpace(d[i + 1]) || d[i + 1] == ','))
                    return std::nullopt;
                tokens.push_back({0, std::string(1, d[i])});
                ++i;
            } else {
                bool exponent = false;
                bool barePoint = false;
                const std::size_t length = numberLength(d, i, exponent, barePoint);
                // "1." is a number to the path grammar, not to every reader of it.
                if (length == 0 || barePoint)
                    return std::nullopt;
                const std::string_view number = d.substr(i, length);
                i += length;
                if (!exponent && i < n && (d[i] == 'e' || d[i] == 'E'))
                    return std::nullopt;
                tokens.push_back({0, exponent ? std::string(number) : shortNumber(number)});
            }
            ++read;
        }
        if (read == 0 || read % count != 0)
            return std::nullopt;
    }
    std::string out;
    out.reserve(d.size());
    std::string_view last; // the number written last; empty after a command letter
    for (const Token& token : tokens) {
        if (token.command != 0) {
            out += token.command;
            last = {};
            continue;
        }
        const std::string_view number = token.number;
        // ".5" ends the number before it only when that one has a point and no exponent.
        const bool pointEnds = last.find('.') != std::string_view::npos &&
                               last.find_first_of("eE") == std::string_view::npos;
        if (!last.empty() && (isDigit(number.front()) || (number.front() == '.' && !pointEnds)))
            out += ' ';
        out += number;
        last = number;
    }
    return out;
}

// A style attribute's declarations with numbers and colours written shorter, and without the
// semicolon after the last. Left alone when it holds anything a simple split could misread:
// quotes, escapes, comments, entity references.
std::optional<std::string> shortStyle(std::string_view style) {
    if (style.find_first_of("\"'\\&") != std::string_view::npos ||
        style.find("/*") != std::string_view::npos)
        return std::nullopt;
    std::string out;
    out.reserve(style.size());
    std::size_t at = 0;
    while (at <= style.size()) {
        std::size_t end = style.find(';', at);
        if (end == std::string_view::npos)
            end = style.size();
        const std::string_view declaration = style.substr(at, end - at);
        const std::size_t colon = declaration.find(':');
        std::string_view property = declaration.substr(0, colon);
        while (!property.empty() && isSpace(property.front()))
            property.remove_prefix(1);
        while (!property.empty() && isSpace(property.back()))
            property.remove_suffix(1);
        if (colon == std::string_view::npos) {
            out += declaration;
        } else {
            const std::string_view value = declaration.substr(colon + 1);
            out += declaration.substr(0, colon + 1);
            std::array<char, 4> buffer{};
            if (isOneOf(property, kNumberAttributes)) {
                const std::optional<std::string> shorter = shortNumbers(value);
                if (!shorter)
                    return std::nullopt;
                out += *shorter;
            } else if (isOneOf(property, kColourAttributes)) {
                out += shortColour(value, buffer);
            } else {
                out += value;
            }
        }
        if (end == style.size())
            break;
        out += ';';
        at = end + 1;
    }
    while (!out.empty() && isSpace(out.back()))
        out.pop_back();
    if (!out.empty() && out.back() == ';')
        out.pop_back();
    return out;
}

struct Attribute {
    std::string_view name;
    std::string_view quoted; // the value with its quotes, as written
};

// Elements that show nothing unless something names them, and may go from <defs> then.
constexpr auto kPrunable =
    std::to_array<std::string_view>({"linearGradient", "radialGradient", "pattern", "clipPath",
                                     "mask", "filter", "marker", "symbol"});

// Elements whose presence alone changes nothing outside them: inside an element of kPrunable
// they let it go. Anything else (a <style>, a <script>, an unknown element) keeps it.
constexpr auto kInert = std::to_array<std::string_view>(
    {"linearGradient", "radialGradient", "pattern", "clipPath", "mask",    "filter",
     "marker",         "symbol",         "stop",    "g",        "path",    "rect",
     "circle",         "ellipse",        "line",    "polyline", "polygon", "use",
     "text",           "tspan",          "title",   "desc"});

// Elements that let anything the document names without a "#" (getElementById, an animation's
// "other.end") or apply styles by selector: with them ids and groups stay as they are.
constexpr auto kNamesWithoutHash = std::to_array<std::string_view>(
    {"script", "animate", "set", "animateMotion", "animateTransform", "animateColor", "discard",
     "handler", "listener"});

// What may end a fragment reference ("#name") in attribute values, CSS and text.
bool endsReference(char c) {
    return isSpace(c) || c == '"' || c == '\'' || c == '(' || c == ')' || c == ';' || c == ',' ||
           c == '<' || c == '>' || c == '&' || c == '\\' || c == '#';
}

// Ids made of these alone are written the same wherever they are named.
bool isPlainId(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return isLetter(c) || isDigit(c) || c == '_' || c == '-' || c == '.' || c == ':';
    });
}

struct Element {
    std::string name;
    bool keepsText = false;       // whitespace inside is content
    bool dropped = false;         // cut out with everything inside
    bool foreign = false;         // not SVG's, or inside <foreignObject>: values stay as written
    bool unwrapped = false;       // a <g> with nothing on it, written without its tags
    bool prunable = false;        // in <defs>: dropped at its end unless anchored
    bool anchored = false;        // holds a named id or an element that may matter alone
    bool bareDefs = false;        // a <defs> with nothing on it: dropped at its end when empty
    std::size_t outStart = 0;     // where its start tag begins in m_out
    std::size_t contentStart = 0; // where its content begins in m_out
    std::map<std::string, std::string, std::less<>> namespaces; // prefix -> URI, in scope
};

class Minifier {
public:
    explicit Minifier(std::string_view svg) : m_in(svg) {}

    std::optional<std::string> run() {
        survey();
        m_out.reserve(m_in.size());
        if (m_in.starts_with("\xEF\xBB\xBF")) {
            m_out += m_in.substr(0, 3);
            m_at = 3;
        }
        bool first = true;
        bool sawRoot = false;
        while (m_at < m_in.size()) {
            if (m_in[m_at] != '<') {
                if (!text())
                    return std::nullopt;
            } else if (m_in.substr(m_at).starts_with("<?")) {
                if (!instruction(first))
                    return std::nullopt;
            } else if (m_in.substr(m_at).starts_with("<!--")) {
                // Inside text a comment splits the characters in two, which a renderer may lay
                // out otherwise than joined: there it stays.
                if (!(m_stack.empty() || !m_stack.back().keepsText ? skipPast("-->")
                                                                   : copyPast("-->")))
                    return std::nullopt;
            } else if (m_in.substr(m_at).starts_with("<![CDATA[")) {
                if (m_stack.empty() || !copyPast("]]>"))
                    return std::nullopt;
            } else if (m_in.substr(m_at).starts_with("<!DOCTYPE")) {
                if (!m_stack.empty() || sawRoot || !doctype())
                    return std::nullopt;
            } else if (m_in.substr(m_at).starts_with("</")) {
                if (!endTag())
                    return std::nullopt;
            } else if (m_in.substr(m_at).starts_with("<!")) {
                return std::nullopt;
            } else {
                if (m_stack.empty() && sawRoot)
                    return std::nullopt; // a second root
                sawRoot = true;
                if (!startTag())
                    return std::nullopt;
            }
            first = false;
        }
        if (!m_stack.empty() || !sawRoot)
            return std::nullopt;
        dropUnusedNamespaces();
        if (m_out.size() >= m_in.size())
            return std::nullopt;
        return std::move(m_out);
    }

private:
    [[nodiscard]] bool dropping() const { return !m_stack.empty() && m_stack.back().dropped; }

    // What the whole document allows, read from its raw text: a name in a comment or in text
    // counts too, so at worst something stays for nothing.
    void survey() {
        for (std::size_t at = m_in.find('#'); at != std::string_view::npos;
             at = m_in.find('#', at + 1)) {
            std::size_t end = at + 1;
            while (end < m_in.size() && !endsReference(m_in[end]))
                ++end;
            const std::string_view name = m_in.substr(at + 1, end - at - 1);
            // Escaped or percent-encoded, a reference may name an id written otherwise.
            if ((end < m_in.size() && (m_in[end] == '&' || m_in[end] == '\\')) ||
                name.find('%') != std::string_view::npos)
                m_unsure = true;
            m_references.push_back(name);
        }
        std::sort(m_references.begin(), m_references.end());
        for (std::size_t at = m_in.find('<'); at != std::string_view::npos;
             at = m_in.find('<', at + 1)) {
            std::size_t end = at + 1;
            while (end < m_in.size() && !isSpace(m_in[end]) && m_in[end] != '>' &&
                   m_in[end] != '/' && m_in[end] != '<')
                ++end;
            const std::string_view local = localName(m_in.substr(at + 1, end - at - 1));
            if (local == "style")
                m_styled = true;
            if (isOneOf(local, kNamesWithoutHash))
                m_unsure = true;
        }
        for (const std::string_view hint :
             {"xml:id", "aria-", "%23", "&#35", "&#x23", "&#X23", "<?xml-stylesheet"})
            if (m_in.find(hint) != std::string_view::npos)
                m_unsure = true;
        // Entities of an internal subset may hold references, ids and elements.
        const std::size_t doctype = m_in.find("<!DOCTYPE");
        if (doctype != std::string_view::npos) {
            const std::size_t bracket = m_in.find('[', doctype);
            if (bracket != std::string_view::npos && bracket < m_in.find('>', doctype))
                m_unsure = true;
        }
    }

    // Whether the root's attributes set the frame the drawing is shown in. Without one, Qt SVG
    // frames the bounds of everything in the document, definitions included, so even an unused
    // clip path counts.
    static bool framed(const std::vector<Attribute>& attributes) {
        std::optional<std::string_view> viewBox;
        std::optional<std::string_view> width;
        std::optional<std::string_view> height;
        for (const Attribute& attribute : attributes) {
            const std::string_view value = attribute.quoted.substr(1, attribute.quoted.size() - 2);
            if (attribute.name == "viewBox")
                viewBox = value;
            else if (attribute.name == "width")
                width = value;
            else if (attribute.name == "height")
                height = value;
        }
        if (viewBox)
            return isPlainViewBox(*viewBox);
        return width && height && isPlainLength(*width) && isPlainLength(*height);
    }

    // Whether "#id" shows anywhere, also as the start of a longer name.
    [[nodiscard]] bool referenced(std::string_view id) const {
        const auto found = std::lower_bound(m_references.begin(), m_references.end(), id);
        return found != m_references.end() && found->starts_with(id);
    }

    // Cuts m_out back to `size`, with the namespace declarations written after it.
    void eraseFrom(std::size_t size) {
        m_out.resize(size);
        while (!m_declarations.empty() && m_declarations.back().start >= size)
            m_declarations.pop_back();
    }

    // An attribute's value written shorter where its kind is known; nothing to keep it.
    static std::optional<std::string> shortValue(std::string_view name, std::string_view value) {
        if (value.find('&') != std::string_view::npos)
            return std::nullopt;
        if (name == "d")
            return shortPath(value);
        if (name == "style")
            return shortStyle(value);
        if (isOneOf(name, kNumberAttributes))
            return shortNumbers(value);
        std::array<char, 4> buffer{};
        if (isOneOf(name, kColourAttributes))
            return std::string(shortColour(value, buffer));
        return std::nullopt;
    }

    bool text() {
        const std::size_t end = std::min(m_in.find('<', m_at), m_in.size());
        const std::string_view run = m_in.substr(m_at, end - m_at);
        m_at = end;
        const bool blank = std::all_of(run.begin(), run.end(), isSpace);
        if (m_stack.empty())
            return blank; // only whitespace outside the root
        if (dropping() || (blank && !m_stack.back().keepsText))
            return true;
        m_out += run;
        return true;
    }

    // The XML declaration goes unless it names an encoding other than UTF-8, which a reader
    // could not guess without it; other processing instructions stay.
    bool instruction(bool first) {
        const std::size_t end = m_in.find("?>", m_at);
        if (end == std::string_view::npos)
            return false;
        const std::string_view whole = m_in.substr(m_at, end + 2 - m_at);
        m_at = end + 2;
        if (whole.starts_with("<?xml") && whole.size() > 5 && isSpace(whole[5])) {
            if (!first)
                return false;
            std::string lower(whole);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
            const std::size_t encoding = lower.find("encoding");
            if (encoding != std::string::npos && lower.find("utf-8", encoding) == std::string::npos)
                m_out += whole;
            return true;
        }
        if (!dropping())
            m_out += whole;
        return true;
    }

    bool skipPast(std::string_view end) {
        const std::size_t at = m_in.find(end, m_at);
        if (at == std::string_view::npos)
            return false;
        m_at = at + end.size();
        return true;
    }

    bool copyPast(std::string_view end) {
        const std::size_t from = m_at;
        if (!skipPast(end))
            return false;
        if (!dropping())
            m_out += m_in.substr(from, m_at - from);
        return true;
    }

    // A DOCTYPE with an internal subset declares entities the document may use: it stays.
    bool doctype() {
        const std::size_t close = m_in.find('>', m_at);
        const std::size_t bracket = m_in.find('[', m_at);
        if (close == std::string_view::npos)
            return false;
        if (bracket == std::string_view::npos || bracket > close)
            return skipPast(">");
        const std::size_t subsetEnd = m_in.find(']', bracket);
        if (subsetEnd == std::string_view::npos)
            return false;
        const std::size_t end = m_in.find('>', subsetEnd);
        if (end == std::string_view::npos)
            return false;
        m_out += m_in.substr(m_at, end + 1 - m_at);
        m_at = end + 1;
        return true;
    }

    std::string_view name() {
        const std::size_t from = m_at;
        while (m_at < m_in.size() && !isSpace(m_in[m_at]) && m_in[m_at] != '/' &&
               m_in[m_at] != '>' && m_in[m_at] != '=')
            ++m_at;
        return m_in.substr(from, m_at - from);
    }

    void skipSpace() {
        while (m_at < m_in.size() && isSpace(m_in[m_at]))
            ++m_at;
    }

    bool startTag() {
        ++m_at;
        const std::string_view tag = name();
        if (tag.empty())
            return false;
        std::vector<Attribute> attributes;
        bool selfClosing = false;
        for (;;) {
            skipSpace();
            if (m_at >= m_in.size())
                return false;
            if (m_in[m_at] == '>') {
                ++m_at;
                break;
            }
            if (m_in.substr(m_at).starts_with("/>")) {
                m_at += 2;
                selfClosing = true;
                break;
            }
            const std::string_view attribute = name();
            skipSpace();
            if (attribute.empty() || m_at >= m_in.size() || m_in[m_at] != '=')
                return false;
            ++m_at;
            skipSpace();
            if (m_at >= m_in.size() || (m_in[m_at] != '"' && m_in[m_at] != '\''))
                return false;
            const std::size_t close = m_in.find(m_in[m_at], m_at + 1);
            if (close == std::string_view::npos)
                return false;
            attributes.push_back({attribute, m_in.substr(m_at, close + 1 - m_at)});
            m_at = close + 1;
        }

        Element element;
        element.name = tag;
        const Element* parent = m_stack.empty() ? nullptr : &m_stack.back();
        if (parent) {
            element.namespaces = parent->namespaces;
            element.keepsText = parent->keepsText;
            element.dropped = parent->dropped;
        }
        for (const Attribute& attribute : attributes) {
            const std::string_view value = attribute.quoted.substr(1, attribute.quoted.size() - 2);
            if (attribute.name == "xmlns")
                element.namespaces[""] = value;
            else if (attribute.name.starts_with("xmlns:"))
                element.namespaces[std::string(attribute.name.substr(6))] = value;
            else if (attribute.name == "xml:space" && value == "preserve")
                element.keepsText = true;
        }
        auto uriOf = [&](std::string_view prefix) -> std::string_view {
            const auto found = element.namespaces.find(prefix);
            return found == element.namespaces.end() ? std::string_view() : found->second;
        };
        const std::string_view prefix = prefixOf(tag);
        const std::string_view local = localName(tag);
        // Without any namespace a renderer still takes the elements as SVG's.
        const bool inSvg = uriOf(prefix) == kSvgNamespace || uriOf(prefix).empty();
        if (isEditorNamespace(uriOf(prefix)) || (inSvg && local == "metadata"))
            element.dropped = true;
        // By the local name alone: whitespace kept for nothing costs a few bytes at most.
        if (std::find(kTextElements.begin(), kTextElements.end(), local) != kTextElements.end())
            element.keepsText = true;
        element.foreign =
            !inSvg || (parent && (parent->foreign || localName(parent->name) == "foreignObject"));
        const bool structural = !m_unsure && !m_styled; // ids and groups may go
        const bool inGroup = parent && !parent->foreign && !parent->dropped &&
                             (localName(parent->name) == "svg" || localName(parent->name) == "g");
        if (!parent)
            m_framed = framed(attributes);
        element.prunable = !m_unsure && m_framed && !element.foreign && parent &&
                           !parent->foreign && localName(parent->name) == "defs" &&
                           isOneOf(local, kPrunable);
        const bool filterPrimitive =
            local.starts_with("fe") && local.size() > 2 && local[2] >= 'A' && local[2] <= 'Z';
        element.anchored =
            !element.dropped && (element.foreign || !(isOneOf(local, kInert) || filterPrimitive));

        if (!element.dropped) {
            element.outStart = m_out.size();
            m_out += '<';
            m_out += tag;
            int written = 0;
            for (const Attribute& attribute : attributes) {
                const std::string_view value =
                    attribute.quoted.substr(1, attribute.quoted.size() - 2);
                if (attribute.name.starts_with("xmlns:") && isEditorNamespace(value))
                    continue;
                const std::string_view attributePrefix = prefixOf(attribute.name);
                if (!attributePrefix.empty() && attributePrefix != "xmlns" &&
                    isEditorNamespace(uriOf(attributePrefix)))
                    continue;
                if (attribute.name == "id") {
                    const bool named = m_unsure || !isPlainId(value) || referenced(value);
                    element.anchored = element.anchored || named;
                    if (!named && structural && !element.foreign)
                        continue;
                }
                // The only version there is; renderers read the document alike without it.
                if (!parent && attribute.name == "version" && value == "1.1")
                    continue;
                const std::size_t start = m_out.size();
                m_out += ' ';
                m_out += attribute.name;
                m_out += '=';
                const std::optional<std::string> shorter =
                    element.foreign ? std::nullopt : shortValue(attribute.name, value);
                if (shorter && shorter->size() < value.size()) {
                    m_out += attribute.quoted.front();
                    m_out += *shorter;
                    m_out += attribute.quoted.back();
                } else {
                    m_out += attribute.quoted;
                }
                if (attribute.name.starts_with("xmlns:"))
                    m_declarations.push_back({start, m_out.size(), attribute.name.size() - 6});
                ++written;
            }
            // With nothing on it a group or a <defs> changes nothing a selector could not see.
            if (written == 0 && structural && inGroup && !element.foreign) {
                element.unwrapped = local == "g";
                element.bareDefs = local == "defs";
            }
            if (element.unwrapped)
                m_out.resize(element.outStart);
            else
                m_out += selfClosing ? "/>" : ">";
            element.contentStart = m_out.size();
            if (selfClosing && ((element.prunable && !element.anchored) || element.bareDefs))
                eraseFrom(element.outStart);
        }
        if (!selfClosing)
            m_stack.push_back(std::move(element));
        else if (parent && element.anchored)
            m_stack.back().anchored = true;
        return true;
    }

    bool endTag() {
        m_at += 2;
        const std::string_view tag = name();
        skipSpace();
        if (m_stack.empty() || tag != m_stack.back().name || m_at >= m_in.size() ||
            m_in[m_at] != '>')
            return false;
        ++m_at;
        const Element& element = m_stack.back();
        if (!element.dropped) {
            if ((element.prunable && !element.anchored) ||
                (element.bareDefs && m_out.size() == element.contentStart)) {
                eraseFrom(element.outStart);
            } else if (!element.unwrapped) {
                m_out += "</";
                m_out += tag;
                m_out += '>';
            }
        }
        const bool anchored = element.anchored;
        m_stack.pop_back();
        if (!m_stack.empty() && anchored)
            m_stack.back().anchored = true;
        return true;
    }

    // Declarations of prefixes that nothing left uses (those of the metadata, mostly). A prefix
    // counts as used wherever "prefix:" still shows outside its declaration, even in text:
    // better kept for nothing than dropped in use. Last first, so the earlier places hold.
    void dropUnusedNamespaces() {
        for (auto it = m_declarations.rbegin(); it != m_declarations.rend(); ++it) {
            const auto [start, end, prefixLength] = *it;
            const std::string used = m_out.substr(start + 7, prefixLength) + ":";
            bool elsewhere = false;
            for (std::size_t at = m_out.find(used); at != std::string::npos && !elsewhere;
                 at = m_out.find(used, at + 1))
                elsewhere = at < start || at >= end;
            if (!elsewhere)
                m_out.erase(start, end - start);
        }
    }

    struct Declaration {
        std::size_t start;        // of the space before "xmlns:" in m_out
        std::size_t end;          // after the closing quote
        std::size_t prefixLength; // the prefix's
    };
    std::vector<Declaration> m_declarations;
    std::vector<std::string_view> m_references; // every "#name" of the document, sorted
    bool m_unsure = false; // something may name an id otherwise than by "#id": ids all stay
    bool m_styled = false; // a <style> may select by id or by structure: ids and groups stay
    bool m_framed = false; // the root sets its own frame: definitions may go
    std::string_view m_in;
    std::size_t m_at = 0;
    std::string m_out;
    std::vector<Element> m_stack;
};

} // namespace

std::optional<std::string> MinifySvg(std::string_view svg) {
    return Minifier(svg).run();
}

} // namespace embedora
