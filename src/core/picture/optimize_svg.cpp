// SVG minifying on the document's own text: what goes is cut out, what stays is copied as it
// was (attribute values, text, CDATA), so nothing a renderer reads can change.
#include "core/picture/internal/optimize.h"

#include <algorithm>
#include <array>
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

struct Attribute {
    std::string_view name;
    std::string_view quoted; // the value with its quotes, as written
};

struct Element {
    std::string name;
    bool keepsText = false;                                     // whitespace inside is content
    bool dropped = false;                                       // cut out with everything inside
    std::map<std::string, std::string, std::less<>> namespaces; // prefix -> URI, in scope
};

class Minifier {
public:
    explicit Minifier(std::string_view svg) : m_in(svg) {}

    std::optional<std::string> run() {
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
        if (!m_stack.empty()) {
            element.namespaces = m_stack.back().namespaces;
            element.keepsText = m_stack.back().keepsText;
            element.dropped = m_stack.back().dropped;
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

        if (!element.dropped) {
            m_out += '<';
            m_out += tag;
            for (const Attribute& attribute : attributes) {
                const std::string_view value =
                    attribute.quoted.substr(1, attribute.quoted.size() - 2);
                if (attribute.name.starts_with("xmlns:") && isEditorNamespace(value))
                    continue;
                const std::string_view attributePrefix = prefixOf(attribute.name);
                if (!attributePrefix.empty() && attributePrefix != "xmlns" &&
                    isEditorNamespace(uriOf(attributePrefix)))
                    continue;
                const std::size_t start = m_out.size();
                m_out += ' ';
                m_out += attribute.name;
                m_out += '=';
                m_out += attribute.quoted;
                if (attribute.name.starts_with("xmlns:"))
                    m_declarations.push_back({start, m_out.size(), attribute.name.size() - 6});
            }
            m_out += selfClosing ? "/>" : ">";
        }
        if (!selfClosing)
            m_stack.push_back(std::move(element));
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
        if (!m_stack.back().dropped) {
            m_out += "</";
            m_out += tag;
            m_out += '>';
        }
        m_stack.pop_back();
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
