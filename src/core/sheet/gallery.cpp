#include "core/sheet/gallery.h"

#include "codecs/lines.h"
#include "core/sheet/class_id.h"
#include "core/sheet/conversion_list.h"

#include <array>
#include <set>
#include <string_view>
#include <utility>

namespace embedora {

namespace {

constexpr std::array<std::string_view, 21> kHead = {
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
    "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">",
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">",
    "<head>",
    "<title>Base64 Encoded Images</title>",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />",
    "<style type=\"text/css\">",
    "body {",
    "background-color:#eeeeee;",
    "font-size: 12px;",
    "}",
    "",
    "h2 {",
    "border:1px solid #555555;",
    "font-family:Tahoma,Arial,Verdana;",
    "font-size: 12px;",
    "font-weight:normal;",
    "background-color:#ccc;",
    "filter:  progid:DXImageTransform.Microsoft.gradient(startColorstr='#FFFFFF',"
    "endColorstr='#EBEBEB');",
    "background: -webkit-gradient(linear, left top, left bottom, from(#FFFFFF), to(#EBEBEB));",
    "background: -moz-linear-gradient(top,  #FFFFFF,  #EBEBEB);",
    "}",
};

// Text for an attribute or element content. Control characters can't appear in XML at all, not
// even as references, and neither can U+FFFE, U+FFFF or bytes that are not UTF-8 (a file name on
// disk may be anything): they all become U+FFFD, as in the selectors. So do tab, which would
// split a class attribute, and DEL, which HTML counts as a control character.
std::string xmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x80) {
                bool allowed = false;
                const std::size_t length = Utf8SequenceLength(text.substr(i), allowed);
                out += allowed ? text.substr(i, length) : std::string_view("\xEF\xBF\xBD");
                if (length > 0)
                    i += length - 1;
            } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                out += "\xEF\xBF\xBD";
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace

namespace {

// The blocks, less those of the files that joined a retina set (known by their path's address):
// a set shows once, as its 1x file.
std::vector<std::string> galleryBlocks(const ConversionList& list,
                                       const std::set<const std::string*>& joined) {
    std::vector<std::string> blocks;
    blocks.reserve(static_cast<std::size_t>(list.Count()));
    for (const ConversionEntry& entry : list.entries()) {
        if (joined.contains(&entry.Path))
            continue;
        const std::string id = xmlEscaped(DeriveClassId(entry.Path));
        std::string block = "<div class=\"";
        block += id;
        block += "\"></div><h2 style=\"text-align: center;\">CSS Class ID:";
        block += id;
        block += "</h2>";
        blocks.push_back(std::move(block));
    }
    return blocks;
}

} // namespace

std::vector<std::string> BuildGalleryBlocks(const ConversionList& list) {
    return galleryBlocks(list, {});
}

namespace {

// The additional CSS as it goes into the page's style element, read both as XML and as HTML.
// "</style" would end the element in HTML and "]]>" can't stand in XML text: the CSS escapes
// "<\/style" and "]]\3e " mean the same inside strings and URLs. A sheet holding "<" or "&"
// goes in a CDATA section whose markers CSS sees as comments. Without any of these the page is
// as it always was.
struct EmbeddedSheet {
    StyleSheetOptions options;
    bool cdata = false;
    std::set<const std::string*> joined; // filled as the sheet is made
};

bool startsWithStyleEnd(std::string_view text) {
    constexpr std::string_view tag = "</style";
    if (text.size() < tag.size())
        return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c) != tag[i])
            return false;
    }
    return true;
}

std::string embeddedCss(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.substr(i, 3) == "]]>") {
            out += "]]\\3e ";
            i += 2;
        } else if (line[i] == '<' && startsWithStyleEnd(line.substr(i))) {
            out += "<\\";
        } else {
            out += line[i];
        }
    }
    return out;
}

// Not movable: the options' observer refers to the sheet's joined set.
void prepareSheet(EmbeddedSheet& sheet) {
    // The blocks name the classes of the css form.
    sheet.options.form = SheetForm::Css;
    sheet.options.selectorTemplate.clear();
    if (sheet.options.retina) {
        auto told = sheet.options.embedded;
        sheet.options.embedded = [told, &joined = sheet.joined](const EmbeddedPicture& picture) {
            if (picture.density >= 2)
                joined.insert(&picture.path);
            if (told)
                told(picture);
        };
    }
    if (!sheet.options.additionalCss)
        return;
    for (std::string& line : sheet.options.additionalCssLines) {
        if (line.find_first_of("<&]") == std::string::npos)
            continue;
        line = embeddedCss(line);
        sheet.cdata = sheet.cdata || line.find_first_of("<&") != std::string::npos;
    }
}

constexpr std::string_view kCdataStart = "/*<![CDATA[*/";
constexpr std::string_view kCdataEnd = "/*]]>*/";

// The lines after the style sheet.
std::vector<std::string> pageEnd(const ConversionList& list, const EmbeddedSheet& sheet) {
    std::vector<std::string> lines = {"</style>", "</head>", "<body>"};
    if (sheet.cdata)
        lines.insert(lines.begin(), std::string(kCdataEnd));
    for (std::string& block : galleryBlocks(list, sheet.joined))
        lines.push_back(std::move(block));
    lines.emplace_back("</body>");
    lines.emplace_back("</html>");
    return lines;
}

} // namespace

void BuildGalleryPage(const ConversionList& list, const StyleSheetOptions& options,
                      GenerationProgress* progress, const LineSink& sink) {
    EmbeddedSheet sheet{options, false, {}};
    prepareSheet(sheet);
    for (const std::string_view line : kHead)
        sink(line);
    if (sheet.cdata)
        sink(kCdataStart);
    BuildStyleSheet(list, sheet.options, progress, sink);
    for (const std::string& line : pageEnd(list, sheet))
        sink(line);
}

void WriteGalleryPage(const ConversionList& list, const StyleSheetOptions& options,
                      GenerationProgress* progress, const TextSink& sink, unsigned workers) {
    EmbeddedSheet sheet{options, false, {}};
    prepareSheet(sheet);
    const std::string_view end = LineEndText(options.lineEnds);
    std::string text;
    for (const std::string_view line : kHead) {
        text += line;
        text += end;
    }
    if (sheet.cdata) {
        text += kCdataStart;
        text += end;
    }
    sink(text);
    WriteStyleSheet(list, sheet.options, progress, sink, workers);
    text.clear();
    for (const std::string& line : pageEnd(list, sheet)) {
        text += line;
        text += end;
    }
    sink(text);
}

std::vector<std::string> BuildGalleryPage(const ConversionList& list,
                                          const StyleSheetOptions& options,
                                          GenerationProgress* progress) {
    return CollectLines(
        [&](const LineSink& sink) { BuildGalleryPage(list, options, progress, sink); });
}

} // namespace embedora
