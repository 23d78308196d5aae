#include "cli.h"

#include "lines.h"
#include "markup.h"

namespace embedora::cli {

namespace {

constexpr OptionSpec kPageOption{"--page"};
constexpr OptionSpec kNoControls{"--no-controls"};
constexpr OptionSpec kAutoplay{"--autoplay"};
constexpr OptionSpec kLoop{"--loop"};
constexpr OptionSpec kMuted{"--muted"};
constexpr OptionSpec kPreload{"--preload", true};

void ReadPlayback(const Arguments& args, MediaPlaybackOptions& options) {
    options.Controls = !args.has(kNoControls.name);
    options.Autoplay = args.has(kAutoplay.name);
    options.Loop = args.has(kLoop.name);
    options.Muted = args.has(kMuted.name);
    if (const auto preload = args.value(kPreload.name)) {
        options.Preload = true;
        options.PreloadValue = *preload;
    }
}

void ReadSlot(const Arguments& args, std::string_view option, std::string& slot) {
    if (const auto name = args.value(option))
        slot = *name;
}

} // namespace

int RunAudio(const std::vector<std::string>& argv) {
    const Arguments args(argv, {{"--wav", true},
                                {"--mp3", true},
                                {"--ogg", true},
                                {"--aac", true},
                                kNoControls,
                                kAutoplay,
                                kLoop,
                                kMuted,
                                kPreload,
                                kPageOption,
                                kOutputOption});
    args.expectPositionals(0, 0);
    AudioMarkupOptions options;
    ReadPlayback(args, options);
    ReadSlot(args, "--wav", options.WavFile);
    ReadSlot(args, "--mp3", options.Mp3File);
    ReadSlot(args, "--ogg", options.OggFile);
    ReadSlot(args, "--aac", options.AACFile);
    const LineList lines =
        args.has(kPageOption.name) ? BuildAudioPage(options) : BuildAudioElement(options);
    WriteOutput(LinesToText(lines), args.value(kOutputOption.name));
    return 0;
}

int RunVideo(const std::vector<std::string>& argv) {
    const Arguments args(argv, {{"--ogg", true},
                                {"--mp4", true},
                                {"--webm", true},
                                {"--width", true},
                                {"--height", true},
                                {"--poster", true},
                                kNoControls,
                                kAutoplay,
                                kLoop,
                                kMuted,
                                kPreload,
                                kPageOption,
                                kOutputOption});
    args.expectPositionals(0, 0);
    VideoMarkupOptions options;
    ReadPlayback(args, options);
    ReadSlot(args, "--ogg", options.OggFile);
    ReadSlot(args, "--mp4", options.Mp4File);
    ReadSlot(args, "--webm", options.WebMFile);
    ReadSlot(args, "--poster", options.Poster);
    options.Width = args.nonNegativeInt("--width", 0);
    options.Height = args.nonNegativeInt("--height", 0);
    const LineList lines =
        args.has(kPageOption.name) ? BuildVideoPage(options) : BuildVideoElement(options);
    WriteOutput(LinesToText(lines), args.value(kOutputOption.name));
    return 0;
}

} // namespace embedora::cli
