/*
 * Builds the lines of an HTML audio or video element and can wrap them in a whole page. The page
 * builders call the element builders and hand the result to WrapMediaPage. The element builders
 * put the shared playback attributes in the opening tag, add a source line for each filled slot,
 * then the fallback text and the end tag. File names, the poster and the preload value pass
 * through QuoteAttributeValue on the way. The functions keep no state, so they can be called in
 * any order.
 */
#include "media/markup.h"

#include <utility>

namespace embedora {

namespace {

// Text after the last dot, provided no path separator follows it; empty without such a dot.
std::string_view Extension(std::string_view name) {
    // The result is a view into the given name and keeps its dot: "song.live.m4a" gives ".m4a".
    const std::size_t dot = name.rfind('.');
    // The search for a separator starts at the dot, so "mix.v2/track" gives nothing: its only dot
    // belongs to a folder.
    if (dot == std::string_view::npos ||
        name.find_first_of("\\/:", dot) != std::string_view::npos) {
        return {};
    }
    return name.substr(dot);
}

// The name is escaped here, but the type is inserted as it stands, so it must be a plain MIME type
// such as the literals the callers pass.
std::string SourceLine(std::string_view name, std::string_view type) {
    std::string line = "<source src=";
    line += QuoteAttributeValue(name);
    line += " type=\"";
    line += type;
    line += "\">";
    return line;
}

// Returns a view of a string literal, which stays valid after the name is gone. An empty result
// tells the caller to write no line.
std::string_view AacSourceType(std::string_view name) {
    const std::string_view extension = Extension(name);
    if (extension == ".aac") {
        return "audio/aac";
    }
    if (extension == ".m4a") {
        return "audio/mp4";
    }
    return {};
}

} // namespace

std::string QuoteAttributeValue(std::string_view value) {
    // Each character is replaced once, in a single pass, so text that is already escaped gets
    // escaped again: "a&amp;b" comes out as "a&amp;amp;b".
    std::string quoted;
    // Room for the text and its two quotes; the string still grows by itself when a character
    // becomes a longer reference.
    quoted.reserve(value.size() + 2);
    quoted += '"';
    for (const char c : value) {
        switch (c) {
        case '&':
            quoted += "&amp;";
            break;
        case '"':
            quoted += "&quot;";
            break;
        case '<':
            quoted += "&lt;";
            break;
        case '>':
            quoted += "&gt;";
            break;
        default:
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

std::string BuildMediaAttributes(const MediaPlaybackOptions& options) {
    std::string text;
    if (options.Controls) {
        text += "controls ";
    }
    if (options.Autoplay) {
        text += "autoplay ";
    }
    if (options.Loop) {
        text += "loop ";
    }
    if (options.Muted) {
        text += "muted ";
    }
    if (options.Preload) {
        text += "preload=";
        text += QuoteAttributeValue(options.PreloadValue);
        text += ' ';
    }
    return text;
}

LineList BuildAudioElement(const AudioMarkupOptions& options) {
    LineList lines;
    // The attribute text ends in a space whenever it is not empty, so the closing bracket can
    // follow it directly.
    lines.push_back("<audio " + BuildMediaAttributes(options) + ">");
    if (options.WavFile != kNoAudioSource) {
        lines.push_back(SourceLine(options.WavFile, "audio/wav"));
    }
    if (options.Mp3File != kNoAudioSource) {
        lines.push_back(SourceLine(options.Mp3File, "audio/mpeg"));
    }
    if (options.OggFile != kNoAudioSource) {
        lines.push_back(SourceLine(options.OggFile, "audio/ogg"));
    }
    if (options.AACFile != kNoAudioSource) {
        const std::string_view type = AacSourceType(options.AACFile);
        if (!type.empty()) {
            lines.push_back(SourceLine(options.AACFile, type));
        }
    }
    lines.emplace_back("<p>Your browser does not support the audio element.</p>");
    lines.emplace_back("</audio>");
    return lines;
}

LineList BuildAudioPage(const AudioMarkupOptions& options) {
    return WrapMediaPage("<title>HTML5 Audio Element</title>", BuildAudioElement(options));
}

LineList BuildVideoElement(const VideoMarkupOptions& options) {
    // Each attribute added below also ends in a space, which keeps the next one apart from it
    // whichever of them are left out.
    std::string opening = "<video " + BuildMediaAttributes(options);
    if (options.Width > 0) {
        opening += "width=\"" + std::to_string(options.Width) + "\" ";
    }
    if (options.Height > 0) {
        opening += "height=\"" + std::to_string(options.Height) + "\" ";
    }
    if (!options.Poster.empty()) {
        opening += "poster=" + QuoteAttributeValue(options.Poster) + ' ';
    }
    opening += '>';

    LineList lines;
    lines.push_back(std::move(opening));
    if (!options.OggFile.empty()) {
        lines.push_back(SourceLine(options.OggFile, "video/ogg"));
    }
    if (!options.Mp4File.empty()) {
        lines.push_back(SourceLine(options.Mp4File, "video/mp4"));
    }
    if (!options.WebMFile.empty()) {
        lines.push_back(SourceLine(options.WebMFile, "video/webm"));
    }
    lines.emplace_back("<p>Your browser does not support the video element.</p>");
    lines.emplace_back("</video>");
    return lines;
}

LineList BuildVideoPage(const VideoMarkupOptions& options) {
    return WrapMediaPage("<title>HTML5 Video Element</title>", BuildVideoElement(options));
}

LineList WrapMediaPage(std::string_view titleLine, const LineList& elementLines) {
    LineList page{
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>",
        "<!DOCTYPE HTML>",
        "<html>",
        "  <head>",
        std::string(titleLine),
        "</head>",
        "<body>",
    };
    // The two extra places are for the closing body and html lines. A three-line element gives 7 +
    // 3 + 2 = 12 lines.
    page.reserve(page.size() + elementLines.size() + 2);
    page.insert(page.end(), elementLines.begin(), elementLines.end());
    page.emplace_back("</body>");
    page.emplace_back("</html>");
    return page;
}

} // namespace embedora
