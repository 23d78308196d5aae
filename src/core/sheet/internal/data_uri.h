#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace embedora {

// "data:" + mediaType + ";base64,": what comes before the Base64 text of a data URI.
[[nodiscard]] std::string DataUriPrefix(std::string_view mediaType);

// "data:" + mediaType + ";base64," + Base64 of the whole file, in one line. Throws
// OpenFileError when the file can't be read.
[[nodiscard]] std::string BuildFileDataUri(std::string_view mediaType, const std::string& path);

// The same for bytes already in memory (the flattened PNG, or a file read once).
[[nodiscard]] std::string BuildStreamDataUri(std::string_view mediaType, std::string_view payload);

// What comes before an SVG document embedded as text.
inline constexpr std::string_view kSvgDataUriPrefix = "data:image/svg+xml,";

// The text of an SVG document in a data URI, written in pieces. The document is read as XML and
// written with only what an XML parser reads the same changed: blanks inside tags collapsed or
// dropped, attribute values in single quotes where they hold none, tabs and line breaks in values
// as the blanks XML makes of them, CR LF in text as LF, text of blanks alone dropped outside
// <text> and <foreignObject>, where nothing draws it, and an XML declaration dropped that says
// no more than a reader assumes (version 1.0, UTF-8). Comments, CDATA sections, processing
// instructions and the document type stay byte for byte; so does a document with a NUL byte
// (UTF-16 or UTF-32), which the scan can't read. Percent-encoded (upper-case hex) is only what a
// URI in a CSS url("...") string, a JSON string or the gallery page's XML and HTML can't hold:
// controls, bytes above 0x7E (so UTF-8 becomes escapes), " # % & < and the backslash, and ">"
// after "]]". Blanks and "'" stay as they are.
class SvgUriText {
public:
    explicit SvgUriText(std::string_view document);

    [[nodiscard]] bool done() const;
    // Appends the text of the document's next bytes, stopping once about `room` characters were
    // added (at least one step's worth: a byte, or a tag's name).
    void append(std::string& out, std::size_t room = std::string::npos);
    // The length of the rest of the text, consuming it.
    [[nodiscard]] std::size_t countRest();

private:
    enum class Mode { Text, Tag, Copy, Closing };
    enum class Copying { AsIs, Text, Value };

    void step();
    void put(char c);
    void putEscaped(unsigned char byte);
    void putAll(std::string_view text);
    void startCopy(std::size_t end, Copying copying);
    void copy();
    void text();
    void tag();

    std::string_view m_doc;
    std::size_t m_trailingBlanks; // where the blanks at the document's end start
    std::string* m_out = nullptr; // or only counting into m_count
    std::size_t m_count = 0;
    std::size_t m_pos = 0;
    Mode m_mode = Mode::Text;
    std::size_t m_copyEnd = 0;
    Copying m_copying = Copying::AsIs;
    Mode m_after = Mode::Text;
    char m_quote = 0;           // the closing quote of the value being copied
    bool m_declaration = false; // the tag is the XML declaration
    bool m_drawsText = false;   // the start tag is of an element that draws its text
    std::size_t m_depth = 0;
    std::size_t m_textDepth = 0; // the depth of the outermost element drawing text, or 0
    char m_last[2] = {0, 0};     // the last two characters written plainly
};

// Appends the whole document's text as SvgUriText writes it.
void AppendSvgUriText(std::string_view document, std::string& out);

// The length AppendSvgUriText adds for the document.
[[nodiscard]] std::size_t SvgUriTextSize(std::string_view document);

// kSvgDataUriPrefix + the document as AppendSvgUriText writes it, in one line.
[[nodiscard]] std::string BuildSvgDataUri(std::string_view document);

} // namespace embedora
