/*
 * Pins down, line by line, the HTML that the media markup builders produce for audio and video.
 * Options go in as plain structs; the attribute words, the element and the page around it are
 * compared as exact text, so a changed blank or a changed order fails. The audio and video cases
 * differ on purpose in how a slot is marked absent. Most tests are tables run through one loop,
 * where CAPTURE names the failing row. No state is shared between tests beyond the constant
 * fallback lines.
 */
#include "media/markup.h"

#include <doctest/doctest.h>

#include <string>
#include <utility>

using namespace embedora;

namespace {

// The last line before the closing tag, also when the element has no source at all.
const std::string kAudioFallback = "<p>Your browser does not support the audio element.</p>";
const std::string kVideoFallback = "<p>Your browser does not support the video element.</p>";

// Controls is on by default, so a bare "<audio >" needs it switched off.
AudioMarkupOptions NoAudioFlags() {
    AudioMarkupOptions options;
    options.Controls = false;
    return options;
}

} // namespace

// Only the WAV slot is set. The other three keep their default, which means absent, and so add no
// source line; "controls" comes from the default options as well.
TEST_CASE("the default audio window with one WAV file gives the thirteen-line page") {
    AudioMarkupOptions options;
    options.WavFile = "song.wav";

    const LineList expected{
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>",
        "<!DOCTYPE HTML>",
        "<html>",
        "  <head>",
        "<title>HTML5 Audio Element</title>",
        "</head>",
        "<body>",
        "<audio controls >",
        "<source src=\"song.wav\" type=\"audio/wav\">",
        "<p>Your browser does not support the audio element.</p>",
        "</audio>",
        "</body>",
        "</html>",
    };
    const LineList page = BuildAudioPage(options);
    CHECK(page == expected);
    // Every line ends in CR LF, the last one included, so the text is not merely joined with
    // separators.
    CHECK(LinesToText(page) == "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
                               "<!DOCTYPE HTML>\r\n"
                               "<html>\r\n"
                               "  <head>\r\n"
                               "<title>HTML5 Audio Element</title>\r\n"
                               "</head>\r\n"
                               "<body>\r\n"
                               "<audio controls >\r\n"
                               "<source src=\"song.wav\" type=\"audio/wav\">\r\n"
                               "<p>Your browser does not support the audio element.</p>\r\n"
                               "</audio>\r\n"
                               "</body>\r\n"
                               "</html>\r\n");
    // The clipboard and "Text" get the element alone: the page's lines 8 to 11.
    CHECK(BuildAudioElement(options) == LineList(page.begin() + 7, page.end() - 2));
}

// The blank after each attribute belongs to the attribute, so an empty set gives an empty string
// and the caller can put ">" straight behind the result.
TEST_CASE("playback attributes come in fixed order, each ending in one blank") {
    struct Case {
        const char* name;
        MediaPlaybackOptions options;
        std::string attributes;
    };
    // The parameters stand in the order in which the attributes are written. The value is given
    // apart from the preload flag, so a row can set one without the other.
    auto make = [](bool controls, bool autoplay, bool loop, bool muted, bool preload,
                   std::string value) {
        MediaPlaybackOptions o;
        o.Controls = controls;
        o.Autoplay = autoplay;
        o.Loop = loop;
        o.Muted = muted;
        o.Preload = preload;
        o.PreloadValue = std::move(value);
        return o;
    };
    // PreloadValue counts only while Preload is on: x"y with the flag off leaves no trace. With
    // the flag on, the value is neither checked against the HTML keywords nor dropped when empty,
    // only escaped, so an empty one gives preload="".
    const Case cases[] = {
        {"defaults", MediaPlaybackOptions{}, "controls "},
        {"nothing set", make(false, false, false, false, false, "auto"), ""},
        {"value ignored without Preload", make(false, false, false, false, false, "x\"y"), ""},
        {"controls and preload auto", make(true, false, false, false, true, "auto"),
         "controls preload=\"auto\" "},
        {"everything, metadata", make(true, true, true, true, true, "metadata"),
         "controls autoplay loop muted preload=\"metadata\" "},
        {"flags only, no controls", make(false, true, true, true, false, "none"),
         "autoplay loop muted "},
        {"empty preload value", make(false, false, false, false, true, ""), "preload=\"\" "},
        {"typed value passed on, escaped", make(false, false, false, false, true, "a\"b <c> & d"),
         "preload=\"a&quot;b &lt;c&gt; &amp; d\" "},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(BuildMediaAttributes(c.options) == c.attributes);
    }
}

// The WAV, MP3 and OGG slots take their type from the slot, whatever the name says. The AAC slot
// takes it from the extension, and an extension it doesn't know means no source line at all.
TEST_CASE("audio element: slots, their order and the AAC slot's extension rule") {
    struct Case {
        const char* name;
        AudioMarkupOptions options;
        LineList sources; // the lines between the opening tag and the fallback paragraph
    };
    auto slots = [](std::string wav, std::string mp3, std::string ogg, std::string aac) {
        AudioMarkupOptions o;
        o.WavFile = std::move(wav);
        o.Mp3File = std::move(mp3);
        o.OggFile = std::move(ogg);
        o.AACFile = std::move(aac);
        return o;
    };
    // The marker for an absent slot. An empty string is not the same: in the WAV slot it still
    // gives a source line with src="".
    const std::string none{kNoAudioSource};
    const Case cases[] = {
        {"all four absent", AudioMarkupOptions{}, {}},
        {"every slot, fixed order",
         slots("a.wav", "b.mp3", "c.ogg", "d.aac"),
         {"<source src=\"a.wav\" type=\"audio/wav\">", "<source src=\"b.mp3\" type=\"audio/mpeg\">",
          "<source src=\"c.ogg\" type=\"audio/ogg\">",
          "<source src=\"d.aac\" type=\"audio/aac\">"}},
        {"names are not checked against their slot",
         slots(none, "x.ogg", "y.wav", none),
         {"<source src=\"x.ogg\" type=\"audio/mpeg\">",
          "<source src=\"y.wav\" type=\"audio/ogg\">"}},
        {"emptied slot is not absent",
         slots("", none, none, none),
         {"<source src=\"\" type=\"audio/wav\">"}},
        {"blanks kept as typed",
         slots(" my song .wav ", none, none, none),
         {"<source src=\" my song .wav \" type=\"audio/wav\">"}},
        {"<none> compares exactly",
         slots("<None>", "<none> ", none, none),
         {"<source src=\"&lt;None&gt;\" type=\"audio/wav\">",
          "<source src=\"&lt;none&gt; \" type=\"audio/mpeg\">"}},
        {"m4a",
         slots(none, none, none, "track.m4a"),
         {"<source src=\"track.m4a\" type=\"audio/mp4\">"}},
        {"bare extension",
         slots(none, none, none, ".aac"),
         {"<source src=\".aac\" type=\"audio/aac\">"}},
        {"last dot decides",
         slots(none, none, none, "x.m4a.aac"),
         {"<source src=\"x.m4a.aac\" type=\"audio/aac\">"}},
        {"folder with a dot before the name",
         slots(none, none, none, "C:\\My.Music\\t.m4a"),
         {"<source src=\"C:\\My.Music\\t.m4a\" type=\"audio/mp4\">"}},
        {"upper-case AAC", slots(none, none, none, "TRACK.AAC"), {}},
        {"upper-case M4A", slots(none, none, none, "track.M4A"), {}},
        {"no dot", slots(none, none, none, "track"), {}},
        {"other extension", slots(none, none, none, "track.mp3"), {}},
        {"trailing blank", slots(none, none, none, "track.aac "), {}},
        {"dot in a folder only", slots(none, none, none, "x.aac/track"), {}},
        {"dot before a backslash", slots(none, none, none, "x.aac\\track"), {}},
        {"dot before a colon", slots(none, none, none, "x.aac:track"), {}},
        {"empty AAC slot", slots(none, none, none, ""), {}},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        // The frame is the same for each row: opening line, the row's sources, fallback, closing
        // tag. A row without sources therefore expects three lines, not an empty list.
        LineList expected{"<audio controls >"};
        expected.insert(expected.end(), c.sources.begin(), c.sources.end());
        expected.push_back(kAudioFallback);
        expected.emplace_back("</audio>");
        CHECK(BuildAudioElement(c.options) == expected);
    }
}

// No slot is filled here, so the element shrinks to its opening line, the fallback and the closing
// tag.
TEST_CASE("audio opening line carries the playback attributes") {
    AudioMarkupOptions options = NoAudioFlags();
    // The blank before ">" stays when there are no attributes: it belongs to the tag's fixed
    // start, not to an attribute.
    CHECK(BuildAudioElement(options).front() == "<audio >");

    options.Controls = true;
    options.Autoplay = true;
    options.Loop = true;
    options.Muted = true;
    options.Preload = true;
    options.PreloadValue = "metadata";
    CHECK(BuildAudioElement(options) ==
          LineList{"<audio controls autoplay loop muted preload=\"metadata\" >", kAudioFallback,
                   "</audio>"});
}

// The double quote, "&", "<" and ">" are replaced. An apostrophe may stay because the value is put
// between double quotes, and UTF-8 bytes pass through unchanged.
TEST_CASE("attribute values are escaped the HTML way") {
    struct Case {
        std::string value;
        std::string quoted;
    };
    // Text that already looks like a reference is escaped again: "&amp;.wav" becomes
    // "&amp;amp;.wav", so a browser shows the name as it was given. A quote must end up as
    // "&quot;", not "&amp;quot;", which is what replacing "&" after the quotes would give.
    const Case cases[] = {
        {"", "\"\""},
        {"plain name.wav", "\"plain name.wav\""},
        {"a\"b.wav", "\"a&quot;b.wav\""},
        {"\"\"", "\"&quot;&quot;\""},
        {"rock & roll.mp3", "\"rock &amp; roll.mp3\""},
        {"&amp;.wav", "\"&amp;amp;.wav\""},
        {"<b>.ogg", "\"&lt;b&gt;.ogg\""},
        {"it's.wav", "\"it's.wav\""},
        {"x\"><script>alert(1)</script>", "\"x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""},
        {"Lied f\xc3\xbcr dich.ogg", "\"Lied f\xc3\xbcr dich.ogg\""},
    };
    for (const Case& c : cases) {
        CAPTURE(c.value);
        // The result includes the surrounding quotes, so an empty value gives two quote
        // characters.
        CHECK(QuoteAttributeValue(c.value) == c.quoted);
    }

    // A crafted name cannot leave the src attribute or the tag in any slot.
    const std::string crafted = "x\" onerror=\"alert(1)\"><b>.m4a";
    // The name ends in ".m4a" so that the AAC slot accepts it; with another extension that slot
    // would write no line and its escaping would go untested.
    const std::string escaped = "x&quot; onerror=&quot;alert(1)&quot;&gt;&lt;b&gt;.m4a";
    AudioMarkupOptions audio;
    audio.WavFile = crafted;
    audio.AACFile = crafted;
    CHECK(BuildAudioElement(audio) ==
          LineList{"<audio controls >", "<source src=\"" + escaped + "\" type=\"audio/wav\">",
                   "<source src=\"" + escaped + "\" type=\"audio/mp4\">", kAudioFallback,
                   "</audio>"});

    // The poster stands in the opening tag itself, not in a source line, so it is checked apart
    // from the slots.
    VideoMarkupOptions video;
    video.WebMFile = crafted;
    video.Poster = crafted;
    CHECK(BuildVideoElement(video) ==
          LineList{"<video controls poster=\"" + escaped + "\" >",
                   "<source src=\"" + escaped + "\" type=\"video/webm\">", kVideoFallback,
                   "</video>"});
}

TEST_CASE("video element: empty slots are absent, the rest written with the slot's type") {
    struct Case {
        const char* name;
        std::string ogg, mp4, webm;
        // The lines expected between the opening tag and the fallback, in the order Ogg, MP4,
        // WebM.
        LineList sources;
    };
    // Only a truly empty name is skipped: two blanks still give a source line. The type follows
    // the slot alone, so "clip.ogv" in the MP4 slot is written as video/mp4.
    const Case cases[] = {
        {"no source", "", "", "", {}},
        {"every slot, fixed order",
         "a.ogv",
         "b.mp4",
         "c.webm",
         {"<source src=\"a.ogv\" type=\"video/ogg\">", "<source src=\"b.mp4\" type=\"video/mp4\">",
          "<source src=\"c.webm\" type=\"video/webm\">"}},
        {"extension not examined",
         "",
         "clip.ogv",
         "",
         {"<source src=\"clip.ogv\" type=\"video/mp4\">"}},
        {"<none> typed by hand is a name",
         "<none>",
         "",
         "",
         {"<source src=\"&lt;none&gt;\" type=\"video/ogg\">"}},
        {"blanks only", "", "", "  ", {"<source src=\"  \" type=\"video/webm\">"}},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        // Made anew for each row, so a slot filled by one row can't show up in the next.
        VideoMarkupOptions options;
        options.OggFile = c.ogg;
        options.Mp4File = c.mp4;
        options.WebMFile = c.webm;
        LineList expected{"<video controls >"};
        expected.insert(expected.end(), c.sources.begin(), c.sources.end());
        expected.push_back(kVideoFallback);
        expected.emplace_back("</video>");
        CHECK(BuildVideoElement(options) == expected);
    }
}

TEST_CASE("video opening tag: playback words, then width, height and poster") {
    struct Case {
        const char* name;
        // Sets all five playback flags together; their single effects are covered by the test of
        // the playback attributes.
        bool allFlags;
        int width, height;
        std::string poster;
        std::string opening;
    };
    // A size is written only when it is above zero, so 0 and -5 both leave the attribute out.
    // Width and height are independent of each other, and a large value such as 5000 is passed on
    // unclamped.
    const Case cases[] = {
        {"no flags, nothing else", false, 0, 0, "", "<video >"},
        {"zero and negative sizes omitted", false, 0, -5, "", "<video >"},
        {"width only", false, 640, 0, "", "<video width=\"640\" >"},
        {"height only", true, 0, 360, "",
         "<video controls autoplay loop muted preload=\"none\" height=\"360\" >"},
        {"poster only", false, 0, 0, "poster.jpg", "<video poster=\"poster.jpg\" >"},
        {"all, after every word", true, 5000, 1, "p & q.png",
         "<video controls autoplay loop muted preload=\"none\" width=\"5000\" height=\"1\" "
         "poster=\"p &amp; q.png\" >"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        VideoMarkupOptions options;
        options.Controls = c.allFlags;
        options.Autoplay = c.allFlags;
        options.Loop = c.allFlags;
        options.Muted = c.allFlags;
        options.Preload = c.allFlags;
        // Set in every row, also with Preload off: the "<video >" row then shows that the value
        // alone writes nothing.
        options.PreloadValue = "none";
        options.Width = c.width;
        options.Height = c.height;
        options.Poster = c.poster;
        // One fixed source keeps the lines after the opening tag the same in all rows, so a
        // failure points to the opening tag.
        options.Mp4File = "m.mp4";
        CHECK(BuildVideoElement(options) == LineList{c.opening,
                                                     "<source src=\"m.mp4\" type=\"video/mp4\">",
                                                     kVideoFallback, "</video>"});
    }
}

// The frame matches the audio page's except for the title, down to the indented "<head>" line.
TEST_CASE("video page wraps the element with the video title") {
    VideoMarkupOptions options;
    options.WebMFile = "intro.webm";
    const LineList page = BuildVideoPage(options);
    CHECK(page == LineList{
                      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>",
                      "<!DOCTYPE HTML>",
                      "<html>",
                      "  <head>",
                      "<title>HTML5 Video Element</title>",
                      "</head>",
                      "<body>",
                      "<video controls >",
                      "<source src=\"intro.webm\" type=\"video/webm\">",
                      "<p>Your browser does not support the video element.</p>",
                      "</video>",
                      "</body>",
                      "</html>",
                  });
    // Checks the end of the joined text: the closing "</html>" has its CR LF as well.
    const std::string text = LinesToText(page);
    CHECK(text.ends_with("</video>\r\n</body>\r\n</html>\r\n"));
}

// The wrapper puts seven lines before the element and two after it, so an empty element gives a
// page of nine lines with "<body>" directly followed by "</body>".
TEST_CASE("the page wrapper keeps element lines unchanged, even none") {
    CHECK(WrapMediaPage("<title>T</title>", {}) ==
          LineList{"<?xml version=\"1.0\" encoding=\"utf-8\" ?>", "<!DOCTYPE HTML>", "<html>",
                   "  <head>", "<title>T</title>", "</head>", "<body>", "</body>", "</html>"});
    // An indented line, an empty one and a bare tag: trimming, dropping or escaping lines in the
    // wrapper would show here.
    const LineList element{"  indented", "", "<x>"};
    const LineList page = WrapMediaPage("<title>T</title>", element);
    // 7 + 3 + 2 = 12 lines. REQUIRE ends the test on a mismatch; with a shorter page the iterators
    // below could run past its end.
    REQUIRE(page.size() == 12);
    CHECK(LineList(page.begin() + 7, page.begin() + 10) == element);
}
