#pragma once

#include "codecs/lines.h"

#include <string>
#include <string_view>

namespace embedora {

// The text of an audio slot that holds no file. Video slots are empty instead.
inline constexpr std::string_view kNoAudioSource = "<none>";

// The playback attributes shared by audio and video elements. The defaults are those of the
// HTML5 windows: only the player controls on, preload value "auto" (used only when Preload is set).
struct MediaPlaybackOptions {
    bool Controls = true;
    bool Autoplay = false;
    bool Loop = false;
    bool Muted = false;
    bool Preload = false;
    std::string PreloadValue = "auto";
};

// Source texts are the names by which the page refers to the files, written as given (escaped).
// A slot holding exactly "<none>" (the default) writes no source line.
struct AudioMarkupOptions : MediaPlaybackOptions {
    std::string WavFile{kNoAudioSource};
    std::string Mp3File{kNoAudioSource};
    std::string OggFile{kNoAudioSource};
    std::string AACFile{kNoAudioSource}; // only a ".aac" or ".m4a" name (exact case) writes a line
};

// An empty video slot writes no source line. Width and Height enter the opening tag only when
// above 0, Poster only when not empty.
struct VideoMarkupOptions : MediaPlaybackOptions {
    std::string OggFile;
    std::string Mp4File;
    std::string WebMFile;
    int Width = 0;
    int Height = 0;
    std::string Poster;
};

// The value in double quotes, with & " < > written as HTML character references.
[[nodiscard]] std::string QuoteAttributeValue(std::string_view value);

// "controls ", "autoplay ", "loop ", "muted ", "preload=\"VALUE\" " for the options set, in that
// order; empty when none is set.
[[nodiscard]] std::string BuildMediaAttributes(const MediaPlaybackOptions& options);

// The lines of one audio element: opening tag, sources in the order WAV, MP3, OGG, AAC, the
// fallback paragraph, end tag.
[[nodiscard]] LineList BuildAudioElement(const AudioMarkupOptions& options);

// WrapMediaPage around BuildAudioElement, titled "HTML5 Audio Element".
[[nodiscard]] LineList BuildAudioPage(const AudioMarkupOptions& options);

// The lines of one video element: opening tag, sources in the order OGG, MP4, WebM, the fallback
// paragraph, end tag.
[[nodiscard]] LineList BuildVideoElement(const VideoMarkupOptions& options);

// WrapMediaPage around BuildVideoElement, titled "HTML5 Video Element".
[[nodiscard]] LineList BuildVideoPage(const VideoMarkupOptions& options);

// A complete HTML page: the header lines with the given title line (a whole "<title>...</title>"
// line), then the element lines unchanged inside the body.
[[nodiscard]] LineList WrapMediaPage(std::string_view titleLine, const LineList& elementLines);

} // namespace embedora
