// The audio and video markup for any source names, preload value, poster and size: every tag
// reads back through an HTML tokenizer's attribute rules with exactly the attributes and values
// put in, and no raw '"', '<' or '&' stands inside a quoted value.
#include "fuzz_check.h"

#include "codecs/lines.h"
#include "media/markup.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace embedora;

namespace {

using Attributes = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A tag either read from a line or expected. An attribute without a value holds nullopt, which
// differs from an empty string, so a bare controls and controls="" do not compare equal. Order and
// duplicates are kept.
struct Tag {
    std::string name;
    Attributes attributes;
};

// Carriage return is not counted as a blank, so one outside quotes would become part of a name.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The references a quoted value may hold: the four the quoter writes, and numeric ones.
std::optional<std::pair<std::string, std::size_t>> Reference(std::string_view text) {
    // Each name includes its semicolon, so "&lt" alone does not match. The result pairs the
    // decoded text with the length to skip: "&lt;" gives "<" and 4.
    for (const auto& [name, value] :
         {std::pair{"&amp;", "&"}, std::pair{"&quot;", "\""}, std::pair{"&lt;", "<"},
          std::pair{"&gt;", ">"}, std::pair{"&apos;", "'"}}) {
        if (text.substr(0, std::string_view(name).size()) == name)
            return std::pair{std::string(value), std::string_view(name).size()};
    }
    // The callers treat this differently: ParseStartTag keeps the '&' as plain text, while
    // CheckRawValues fails on it.
    return std::nullopt;
}

// A start tag as HTML's tokenizer reads it (tag name, attribute name and value states), where
// the value states decode character references. The tag must fill the whole line.
std::optional<Tag> ParseStartTag(std::string_view line) {
    std::size_t i = 0;
    // Past the end this gives '\0', which a name may also contain, so the loops test i against the
    // size as well.
    auto at = [&]() { return i < line.size() ? line[i] : '\0'; };
    if (at() != '<')
        return std::nullopt;
    ++i;
    Tag tag;
    while (i < line.size() && !IsSpace(at()) && at() != '/' && at() != '>')
        tag.name += Lower(line[i++]);
    // An end tag such as "</audio>" stops at the slash with an empty name and is refused here.
    if (tag.name.empty())
        return std::nullopt;
    for (;;) {
        // A slash outside a value is skipped like a blank, so "<source />" reads the same as
        // "<source>".
        while (i < line.size() && (IsSpace(at()) || at() == '/'))
            ++i;
        if (i == line.size())
            return std::nullopt;
        if (at() == '>')
            break;
        // The first character is taken whatever it is, even '=', so each round of the loop moves
        // forward.
        std::string name(1, Lower(line[i++]));
        while (i < line.size() && !IsSpace(at()) && at() != '/' && at() != '>' && at() != '=')
            name += Lower(line[i++]);
        while (i < line.size() && IsSpace(at()))
            ++i;
        // Without '=' the attribute has no value. The current character is not consumed, because
        // it starts the next attribute or ends the tag.
        if (at() != '=') {
            tag.attributes.emplace_back(name, std::nullopt);
            continue;
        }
        ++i;
        while (i < line.size() && IsSpace(at()))
            ++i;
        std::string value;
        if (at() == '"' || at() == '\'') {
            const char quote = line[i++];
            for (;;) {
                if (i == line.size())
                    return std::nullopt;
                if (line[i] == quote) {
                    ++i;
                    break;
                }
                // Decoded text goes straight into the value and is never tested against the quote,
                // so a&quot;b reads as a"b without ending the value. An '&' that starts no known
                // reference falls through and is kept as it stands.
                if (line[i] == '&') {
                    const auto reference = Reference(line.substr(i));
                    if (reference) {
                        value += reference->first;
                        i += reference->second;
                        continue;
                    }
                }
                value += line[i++];
            }
            // A quoted value must be followed by a blank, "/" or ">".
            if (i < line.size() && !IsSpace(at()) && at() != '/' && at() != '>')
                return std::nullopt;
        } else {
            // An unquoted value runs to a blank or '>', so a slash belongs to it and references
            // stay undecoded. It may be empty, which still counts as a value.
            while (i < line.size() && !IsSpace(at()) && at() != '>')
                value += line[i++];
        }
        tag.attributes.emplace_back(name, value);
    }
    if (i + 1 != line.size())
        return std::nullopt; // text after the tag on its line
    return tag;
}

// The text between the quotes of every double-quoted value: references only, no raw '"' or '<'.
void CheckRawValues(std::string_view line) {
    // This looks at the text before decoding, because ParseStartTag also accepts a raw '<' or a
    // lone '&'. In src="a&lt;b" open is 3 and close is 11, so raw is the 6 characters a&lt;b and
    // the search goes on from 12.
    for (std::size_t open = line.find("=\""); open != std::string_view::npos;
         open = line.find("=\"", open)) {
        const std::size_t close = line.find('"', open + 2);
        FUZZ_CHECK(close != std::string_view::npos);
        const std::string_view raw = line.substr(open + 2, close - open - 2);
        FUZZ_CHECK(raw.find('<') == std::string_view::npos);
        for (std::size_t amp = raw.find('&'); amp != std::string_view::npos;
             amp = raw.find('&', amp + 1))
            FUZZ_CHECK(Reference(raw.substr(amp)).has_value());
        open = close + 1;
    }
}

// The order here matters, since CheckElement compares the attribute lists element by element. The
// Preload flag alone decides whether preload is expected; an empty PreloadValue still gives an
// attribute with an empty value.
Attributes Playback(const MediaPlaybackOptions& options) {
    Attributes expected;
    if (options.Controls)
        expected.emplace_back("controls", std::nullopt);
    if (options.Autoplay)
        expected.emplace_back("autoplay", std::nullopt);
    if (options.Loop)
        expected.emplace_back("loop", std::nullopt);
    if (options.Muted)
        expected.emplace_back("muted", std::nullopt);
    if (options.Preload)
        expected.emplace_back("preload", options.PreloadValue);
    return expected;
}

std::vector<Tag> SourceTags(const std::vector<std::pair<std::string, std::string>>& sources) {
    std::vector<Tag> tags;
    for (const auto& [src, type] : sources)
        tags.push_back({"source", {{"src", src}, {"type", type}}});
    return tags;
}

// The element's lines: opening tag, one source tag per expected source, fallback, end tag.
void CheckElement(const LineList& lines, const Tag& opening, const std::vector<Tag>& sources,
                  std::string_view kind) {
    FUZZ_CHECK(lines.size() == sources.size() + 3);
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        CheckRawValues(lines[i]);
        const std::optional<Tag> tag = ParseStartTag(lines[i]);
        FUZZ_CHECK(tag.has_value());
        const Tag& expected = i == 0 ? opening : sources[i - 1];
        FUZZ_CHECK(tag->name == expected.name);
        FUZZ_CHECK(tag->attributes == expected.attributes);
    }
    FUZZ_CHECK(lines[lines.size() - 2] ==
               "<p>Your browser does not support the " + std::string(kind) + " element.</p>");
    FUZZ_CHECK(lines.back() == "</" + std::string(kind) + ">");
}

// The title is passed as a whole line, tags included. The page must be the wrapped element with
// nine lines around it, and its text must end every line, the last one too, with CRLF.
void CheckPage(const LineList& page, const LineList& element, std::string_view title) {
    const LineList expected = WrapMediaPage(title, element);
    FUZZ_CHECK(page == expected);
    FUZZ_CHECK(page.size() == element.size() + 9);
    std::string text;
    for (const std::string& line : page)
        text += line + "\r\n";
    FUZZ_CHECK(LinesToText(page) == text);
}

// The last dot and what follows it, with case kept. A separator after that dot means it belongs to
// a directory: "a.b/c" gives nothing, "x.tar.aac" gives ".aac".
std::string_view Extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find_first_of("\\/:", dot) != std::string_view::npos)
        return {};
    return name.substr(dot);
}

// Up to 200 arbitrary bytes, so quotes, line breaks and zero bytes can all occur in a name.
std::string Name(FuzzedDataProvider& input) {
    return input.ConsumeRandomLengthString(200);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);

    MediaPlaybackOptions playback;
    playback.Controls = input.ConsumeBool();
    playback.Autoplay = input.ConsumeBool();
    playback.Loop = input.ConsumeBool();
    playback.Muted = input.ConsumeBool();
    playback.Preload = input.ConsumeBool();
    playback.PreloadValue = Name(input);

    AudioMarkupOptions audio;
    // Only the base part is assigned, so the file slots keep their defaults until the loop below
    // fills some of them.
    static_cast<MediaPlaybackOptions&>(audio) = playback;
    for (std::string* slot : {&audio.WavFile, &audio.Mp3File, &audio.OggFile, &audio.AACFile}) {
        if (!input.ConsumeBool())
            *slot = Name(input);
    }
    // The expected sources are worked out apart from the builder, in the order WAV, MP3, OGG, AAC.
    // A slot is skipped only when it equals kNoAudioSource.
    std::vector<std::pair<std::string, std::string>> audioSources;
    for (const auto& [slot, type] :
         {std::pair{&audio.WavFile, "audio/wav"}, std::pair{&audio.Mp3File, "audio/mpeg"},
          std::pair{&audio.OggFile, "audio/ogg"}}) {
        if (*slot != kNoAudioSource)
            audioSources.emplace_back(*slot, type);
    }
    // The type of this slot depends on its extension: "a.m4a" is expected as audio/mp4, while
    // "a.AAC" or a name without an extension yields no source tag.
    if (audio.AACFile != kNoAudioSource) {
        if (Extension(audio.AACFile) == ".aac")
            audioSources.emplace_back(audio.AACFile, "audio/aac");
        else if (Extension(audio.AACFile) == ".m4a")
            audioSources.emplace_back(audio.AACFile, "audio/mp4");
    }
    const LineList audioElement = BuildAudioElement(audio);
    CheckElement(audioElement, {"audio", Playback(playback)}, SourceTags(audioSources), "audio");
    CheckPage(BuildAudioPage(audio), audioElement, "<title>HTML5 Audio Element</title>");

    VideoMarkupOptions video;
    static_cast<MediaPlaybackOptions&>(video) = playback;
    video.OggFile = Name(input);
    video.Mp4File = Name(input);
    video.WebMFile = Name(input);
    video.Poster = Name(input);
    // Any int may come, negative ones included. Only a size above zero is expected as an
    // attribute, so width 0 with height 240 leaves just height="240".
    video.Width = input.ConsumeIntegral<int>();
    video.Height = input.ConsumeIntegral<int>();
    Attributes videoAttributes = Playback(playback);
    if (video.Width > 0)
        videoAttributes.emplace_back("width", std::to_string(video.Width));
    if (video.Height > 0)
        videoAttributes.emplace_back("height", std::to_string(video.Height));
    if (!video.Poster.empty())
        videoAttributes.emplace_back("poster", video.Poster);
    // Unlike the audio slots, a video slot is left out when its name is empty, and its type never
    // depends on the extension.
    std::vector<std::pair<std::string, std::string>> videoSources;
    for (const auto& [slot, type] :
         {std::pair{&video.OggFile, "video/ogg"}, std::pair{&video.Mp4File, "video/mp4"},
          std::pair{&video.WebMFile, "video/webm"}}) {
        if (!slot->empty())
            videoSources.emplace_back(*slot, type);
    }
    const LineList videoElement = BuildVideoElement(video);
    CheckElement(videoElement, {"video", videoAttributes}, SourceTags(videoSources), "video");
    CheckPage(BuildVideoPage(video), videoElement, "<title>HTML5 Video Element</title>");
    return 0;
}
