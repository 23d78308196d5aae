#include "cli/cli.h"
#include "cli/commandline.h"
#include "cli/output.h"

#include "codecs/lines.h"
#include "media/markup.h"

#include <memory>

namespace embedora::cli {

namespace {

constexpr const char* kPlaybackFooter = "The names are written as given, for the page to refer to.";

struct PlaybackArguments {
    bool noControls = false;
    bool autoplay = false;
    bool loop = false;
    bool muted = false;
    std::optional<std::string> preload;
    bool page = false;
    std::optional<std::string> output;
};

void AddPlaybackOptions(CLI::App* command, PlaybackArguments& args) {
    ShownAsGroup("PLAYBACK",
                 {command->add_flag("--no-controls", args.noControls, "no player controls"),
                  command->add_flag("--autoplay", args.autoplay, "start playing at once"),
                  command->add_flag("--loop", args.loop, "start again at the end"),
                  command->add_flag("--muted", args.muted, "start without sound"),
                  AddValueOption(command, "--preload", args.preload, "VALUE",
                                 "preload=\"VALUE\" (auto, metadata or none)")});
    command->add_flag("--page", args.page, "a whole HTML page around the element");
    AddOutputOption(command, args.output);
}

void ApplyPlayback(const PlaybackArguments& args, MediaPlaybackOptions& options) {
    options.Controls = !args.noControls;
    options.Autoplay = args.autoplay;
    options.Loop = args.loop;
    options.Muted = args.muted;
    if (args.preload) {
        options.Preload = true;
        options.PreloadValue = *args.preload;
    }
}

void Write(const LineList& lines, const std::optional<std::string>& path) {
    Output output(path);
    output.write(LinesToText(lines));
    output.commit();
}

struct AudioArguments : PlaybackArguments {
    AudioMarkupOptions options;
};

void AddAudioCommand(CLI::App& app) {
    auto args = std::make_shared<AudioArguments>();
    CLI::App* command =
        AddCommand(app, "audio", "the HTML5 audio element, or a page with --page", kPlaybackFooter);
    command->add_option("--wav", args->options.WavFile, "a source of type audio/wav")
        ->type_name("NAME");
    command->add_option("--mp3", args->options.Mp3File, "a source of type audio/mpeg")
        ->type_name("NAME");
    command->add_option("--ogg", args->options.OggFile, "a source of type audio/ogg")
        ->type_name("NAME");
    command->add_option("--aac", args->options.AACFile, "a source of type audio/mp4 (*.aac, *.m4a)")
        ->type_name("NAME");
    AddPlaybackOptions(command, *args);
    command->callback([args] {
        AudioMarkupOptions options = args->options;
        ApplyPlayback(*args, options);
        Write(args->page ? BuildAudioPage(options) : BuildAudioElement(options), args->output);
    });
}

struct VideoArguments : PlaybackArguments {
    VideoMarkupOptions options;
};

void AddVideoCommand(CLI::App& app) {
    auto args = std::make_shared<VideoArguments>();
    CLI::App* command =
        AddCommand(app, "video", "the HTML5 video element, or a page with --page", kPlaybackFooter);
    command->add_option("--ogg", args->options.OggFile, "a source of type video/ogg")
        ->type_name("NAME");
    command->add_option("--mp4", args->options.Mp4File, "a source of type video/mp4")
        ->type_name("NAME");
    command->add_option("--webm", args->options.WebMFile, "a source of type video/webm")
        ->type_name("NAME");
    command->add_option("--width", args->options.Width, "width=\"N\" in pixels, when above 0")
        ->type_name("N")
        ->check(WholeNumber());
    command->add_option("--height", args->options.Height, "height=\"N\" in pixels, when above 0")
        ->type_name("N")
        ->check(WholeNumber());
    command->add_option("--poster", args->options.Poster, "the picture shown before playing")
        ->type_name("NAME");
    AddPlaybackOptions(command, *args);
    command->callback([args] {
        VideoMarkupOptions options = args->options;
        ApplyPlayback(*args, options);
        Write(args->page ? BuildVideoPage(options) : BuildVideoElement(options), args->output);
    });
}

} // namespace

void AddMediaCommands(CLI::App& app) {
    AddAudioCommand(app);
    AddVideoCommand(app);
}

} // namespace embedora::cli
