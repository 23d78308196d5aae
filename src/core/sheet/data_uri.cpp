/*
 * Builds data URIs: SVG as percent-escaped text, other content as base64. SvgUriText walks the
 * document in small steps, with m_mode telling whether it stands in text, in a tag, in a stretch
 * being copied or at a value's closing quote. On the way it drops blanks and quote bytes an XML
 * reader doesn't need. Output goes through put and putEscaped, which write to m_out or, when that
 * is null, just count. Measuring and writing thus take the same path and agree on the size.
 */
#include "core/sheet/internal/data_uri.h"

#include "codecs/fileio.h"
#include "codecs/textcodecs.h"

#include <array>

namespace embedora {

namespace {

// Bytes always escaped: controls, bytes above 0x7E, the CSS string's quote and escape, the
// URI's fragment and escape marks, and what XML text can't hold.
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> escaped{};
    for (std::size_t c = 0; c < 256; ++c)
        escaped[c] = c < 0x20 || c >= 0x7F;
    // Escaping "%" keeps the document's own escapes literal: "%20" in it becomes "%2520", which a
    // URI reader turns back into "%20".
    for (const char c : std::string_view("\"#%&<\\"))
        escaped[static_cast<unsigned char>(c)] = true;
    return escaped;
}();

bool isXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// at must not lie past the end of text, or substr throws.
bool startsWith(std::string_view text, std::size_t at, std::string_view start) {
    return text.substr(at, start.size()) == start;
}

// Elements whose character data is drawn, blanks included.
bool drawsText(std::string_view name) {
    // A namespace prefix doesn't matter: "svg:text" counts as "text".
    const std::size_t colon = name.find(':');
    if (colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return name == "text" || name == "foreignObject";
}

// One past the end of the markup whose terminator is looked for from `at`, or the document's end.
std::size_t endOf(std::string_view document, std::size_t at, std::string_view terminator) {
    const std::size_t found = document.find(terminator, at);
    return found == std::string_view::npos ? document.size() : found + terminator.size();
}

// A document type declaration ends at the first ">" outside quotes and its internal subset.
std::size_t endOfDoctype(std::string_view document, std::size_t at) {
    std::size_t brackets = 0;
    char quote = 0;
    for (std::size_t i = at; i < document.size(); ++i) {
        const char c = document[i];
        // Inside quotes, brackets and ">" have no meaning; the same quote character ends them.
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            brackets -= brackets > 0 ? 1 : 0;
        } else if (c == '>' && brackets == 0) {
            return i + 1;
        }
    }
    return document.size();
}

// Where an XML declaration at the document's start ends, when it says no more than a reader
// assumes without it: version 1.0, UTF-8 or nothing for the encoding, and standalone or not
// (which a browser doesn't validate against). 0 when there is none, or it says more.
std::size_t endOfDefaultDeclaration(std::string_view document) {
    if (!startsWith(document, 0, "<?xml") || document.size() < 6 || !isXmlBlank(document[5]))
        return 0;
    const std::size_t end = document.find("?>");
    if (end == std::string_view::npos)
        return 0;
    std::size_t i = 5;
    bool version = false;
    while (true) {
        while (i < end && isXmlBlank(document[i]))
            ++i;
        // A declaration without a version is kept. One like <?xml version="1.0" encoding="UTF-8"?>
        // gives 38, its full length, and is skipped.
        if (i == end)
            return version ? end + 2 : 0;
        const std::size_t nameStart = i;
        while (i < end && document[i] != '=' && !isXmlBlank(document[i]))
            ++i;
        const std::string_view name = document.substr(nameStart, i - nameStart);
        while (i < end && isXmlBlank(document[i]))
            ++i;
        if (i == end || document[i] != '=')
            return 0;
        ++i;
        while (i < end && isXmlBlank(document[i]))
            ++i;
        if (i == end || (document[i] != '"' && document[i] != '\''))
            return 0;
        const std::size_t close = document.find(document[i], i + 1);
        // The closing quote must come before the "?>" found above, which also keeps i from passing
        // end.
        if (close == std::string_view::npos || close > end)
            return 0;
        std::string value(document.substr(i + 1, close - i - 1));
        for (char& c : value)
            c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        i = close + 1;
        if (name == "version" && value == "1.0")
            version = true;
        else if (!(name == "encoding" && value == "utf-8") && name != "standalone")
            return 0;
    }
}

} // namespace

SvgUriText::SvgUriText(std::string_view document)
    : m_doc(document), m_trailingBlanks(document.find_last_not_of(' ') + 1) {
    // UTF-16 and UTF-32 hold NUL bytes: their markup can't be read byte by byte.
    if (document.find('\0') != std::string_view::npos)
        startCopy(document.size(), Copying::AsIs);
    else
        m_pos = endOfDefaultDeclaration(document);
}

bool SvgUriText::done() const {
    return m_pos >= m_doc.size() && m_mode != Mode::Closing;
}

// The state stays in the object, so a further call goes on where this one stopped. The limit is
// checked between steps, and one step can write a whole tag name, so out may grow somewhat past
// it.
void SvgUriText::append(std::string& out, std::size_t room) {
    m_out = &out;
    // The sum is capped, since a very large room would overflow it.
    const std::size_t limit =
        room >= std::string::npos - out.size() ? std::string::npos : out.size() + room;
    do
        step();
    while (!done() && out.size() < limit);
    m_out = nullptr;
}

// Relies on m_out being null, as append leaves it, and uses up the rest of the document.
std::size_t SvgUriText::countRest() {
    m_count = 0;
    while (!done())
        step();
    return m_count;
}

void SvgUriText::step() {
    switch (m_mode) {
    case Mode::Text:
        return text();
    case Mode::Tag:
        return tag();
    case Mode::Copy:
        return copy();
    case Mode::Closing:
        // The quote written may differ from the one in the document, which is skipped here.
        put(m_quote);
        ++m_pos;
        m_mode = Mode::Tag;
        return;
    }
}

void SvgUriText::putEscaped(unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (m_out) {
        const char escape[3] = {'%', kHex[byte >> 4], kHex[byte & 15]};
        m_out->append(escape, 3);
    } else {
        m_count += 3;
    }
    // After an escape, neither a "]" nor a "=" from before it may count as the last character
    // written.
    m_last[0] = m_last[1] = '%';
}

void SvgUriText::put(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // XML text can't hold "]]>", so its ">" is escaped when the two characters written before it
    // are "]]"; elsewhere ">" stays as it is.
    if (kEscaped[byte] || (c == '>' && m_last[0] == ']' && m_last[1] == ']'))
        return putEscaped(byte);
    if (m_out)
        *m_out += c;
    else
        ++m_count;
    m_last[0] = m_last[1];
    m_last[1] = c;
}

void SvgUriText::putAll(std::string_view text) {
    for (const char c : text)
        put(c);
}

// The mode at the time of the call is the one the copy returns to, so a caller that wants another
// must set it first.
void SvgUriText::startCopy(std::size_t end, Copying copying) {
    m_after = m_mode;
    m_copyEnd = end;
    m_copying = copying;
    m_mode = Mode::Copy;
}

void SvgUriText::copy() {
    if (m_pos >= m_copyEnd) {
        m_mode = m_after;
        return;
    }
    // m_pos is now one past c, hence the ">" in the test for trailing blanks: in "ab  " they start
    // at 2, and the blank at 2 is tested with m_pos at 3.
    char c = m_doc[m_pos++];
    if (c == '\r' && m_copying != Copying::AsIs) {
        // XML reads CR LF and a lone CR as LF.
        if (m_pos < m_copyEnd && m_doc[m_pos] == '\n')
            ++m_pos;
        c = '\n';
    }
    // In a value, XML reads a line break or a tab as a blank.
    if (m_copying == Copying::Value && (c == '\n' || c == '\t'))
        c = ' ';
    // A URI parser strips blanks at a URI's end.
    if (c == ' ' && m_pos > m_trailingBlanks)
        return putEscaped(' ');
    put(c);
}

void SvgUriText::text() {
    const std::size_t at = m_pos;
    if (m_doc[at] != '<') {
        const std::size_t next = m_doc.find('<', at);
        const std::size_t end = next == std::string_view::npos ? m_doc.size() : next;
        bool blank = true;
        for (std::size_t i = at; i < end && blank; ++i)
            blank = isXmlBlank(m_doc[i]);
        // m_textDepth is 0 outside elements that draw text, where a run of blanks between tags
        // shows nothing. A run with anything else in it is kept whole, its blanks included.
        if (blank && m_textDepth == 0) {
            m_pos = end;
            return;
        }
        return startCopy(end, Copying::Text);
    }
    if (startsWith(m_doc, at, "<!--"))
        return startCopy(endOf(m_doc, at + 4, "-->"), Copying::AsIs);
    if (startsWith(m_doc, at, "<![CDATA["))
        return startCopy(endOf(m_doc, at + 9, "]]>"), Copying::AsIs);
    if (startsWith(m_doc, at, "<?xml") && at + 5 < m_doc.size() && isXmlBlank(m_doc[at + 5])) {
        // The XML declaration's pseudo-attributes read as a tag's attributes do.
        putAll("<?xml");
        m_pos = at + 5;
        m_declaration = true;
        m_mode = Mode::Tag;
        return;
    }
    if (startsWith(m_doc, at, "<?"))
        return startCopy(endOf(m_doc, at + 2, "?>"), Copying::AsIs);
    if (startsWith(m_doc, at, "<!"))
        return startCopy(endOfDoctype(m_doc, at + 2), Copying::AsIs);
    const bool closing = startsWith(m_doc, at, "</");
    const std::size_t nameStart = at + (closing ? 2 : 1);
    std::size_t nameEnd = nameStart;
    while (nameEnd < m_doc.size() && !isXmlBlank(m_doc[nameEnd]) && m_doc[nameEnd] != '>' &&
           m_doc[nameEnd] != '/')
        ++nameEnd;
    putAll(m_doc.substr(at, nameEnd - at));
    m_pos = nameEnd;
    if (!closing) {
        m_declaration = false;
        // Kept until tag() reaches the ">", since the attributes come first and an element closed
        // by "/>" opens no depth.
        m_drawsText = drawsText(m_doc.substr(nameStart, nameEnd - nameStart));
        m_mode = Mode::Tag;
        return;
    }
    // Blanks before the ">" of a closing tag are dropped.
    while (m_pos < m_doc.size() && isXmlBlank(m_doc[m_pos]))
        ++m_pos;
    if (m_pos < m_doc.size() && m_doc[m_pos] == '>') {
        put('>');
        ++m_pos;
    }
    if (m_depth > 0) {
        // m_textDepth is the depth of the outermost text element. In <svg><text><tspan> it is 2,
        // so </tspan> at depth 3 leaves it alone and </text> clears it.
        if (m_textDepth == m_depth)
            m_textDepth = 0;
        --m_depth;
    }
}

// Takes one piece of a tag per step: its end, a quoted value or a single character. With the name
// already written, <a  x = "1" > comes out as %3Ca x='1'>.
void SvgUriText::tag() {
    bool blank = false;
    while (m_pos < m_doc.size() && isXmlBlank(m_doc[m_pos])) {
        ++m_pos;
        blank = true;
    }
    if (m_pos >= m_doc.size())
        return;
    const char c = m_doc[m_pos];
    const char next = m_pos + 1 < m_doc.size() ? m_doc[m_pos + 1] : '\0';
    if (c == '>' || (c == '/' && next == '>') || (m_declaration && c == '?' && next == '>')) {
        if (c != '>') {
            put(c);
            ++m_pos;
        } else if (!m_declaration) {
            // Neither "/>" nor the declaration's "?>" gets here, as no closing tag will follow to
            // lower the depth again.
            ++m_depth;
            if (m_drawsText && m_textDepth == 0)
                m_textDepth = m_depth;
        }
        put('>');
        ++m_pos;
        m_mode = Mode::Text;
        return;
    }
    if (c == '"' || c == '\'') {
        const std::size_t close = m_doc.find(c, m_pos + 1);
        if (close == std::string_view::npos)
            return startCopy(m_doc.size(), Copying::AsIs);
        // A single quote costs one byte in the URI, a double quote three.
        const std::string_view value = m_doc.substr(m_pos + 1, close - m_pos - 1);
        // The quote chosen can't occur in the value: a value holding a single quote must have
        // stood in double quotes, and keeps them.
        m_quote = value.find('\'') == std::string_view::npos ? '\'' : c;
        put(m_quote);
        ++m_pos;
        // Set before startCopy, which saves it as the mode to go on with once the value is copied.
        m_mode = Mode::Closing;
        return startCopy(close, Copying::Value);
    }
    // One blank between attributes, none around "=".
    if (blank && c != '=' && m_last[1] != '=')
        put(' ');
    put(c);
    ++m_pos;
}

void AppendSvgUriText(std::string_view document, std::string& out) {
    // The document is walked twice, first to count, so that the text fits without out growing on
    // the way.
    out.reserve(out.size() + SvgUriTextSize(document));
    SvgUriText(document).append(out);
}

std::size_t SvgUriTextSize(std::string_view document) {
    return SvgUriText(document).countRest();
}

std::string BuildSvgDataUri(std::string_view document) {
    std::string uri(kSvgDataUriPrefix);
    AppendSvgUriText(document, uri);
    return uri;
}

std::string DataUriPrefix(std::string_view mediaType) {
    std::string prefix = "data:";
    prefix += mediaType;
    prefix += ";base64,";
    return prefix;
}

std::string BuildStreamDataUri(std::string_view mediaType, std::string_view payload) {
    std::string uri;
    // 5 for "data:", 8 for ";base64," and four characters for each started group of three bytes: a
    // payload of 4 bytes takes 8.
    uri.reserve(5 + mediaType.size() + 8 + (payload.size() + 2) / 3 * 4);
    uri += DataUriPrefix(mediaType);
    AppendBase64(payload, uri);
    return uri;
}

std::string BuildFileDataUri(std::string_view mediaType, const std::string& path) {
    // The file's bytes live in a temporary that lasts until the call returns, so the view of them
    // stays valid.
    return BuildStreamDataUri(mediaType, ReadWholeFile(path));
}

} // namespace embedora
