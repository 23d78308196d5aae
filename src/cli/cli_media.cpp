/*
 * Registers the commands "audio" and "video", whose actions write an HTML5 media element, or a
 * whole page around it. Each command binds its options by reference into one heap-allocated
 * arguments object; CLI11 fills that object while parsing, and the command's callback then merges
 * the playback flags into the markup options, calls a builder and writes the lines out. The
 * callback shares ownership of the arguments, which keeps the bound references valid after
 * registration returns.
 */
#include "cli/cli.h"
#include "cli/commandline.h"
#include "cli/output.h"

#include "codecs/lines.h"
#include "media/markup.h"

#include <memory>
#include <string>
#include <utility>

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

// The options keep references into args, so args must outlive the parsing. The first five are
// folded into "[PLAYBACK]" in the usage line; --page and -o stay outside the group and are shown
// there by themselves.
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

// The controls flag is inverted, so a command line without flags asks for a player with controls.
// Without --preload, the two preload fields keep whatever the options object already holds.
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

// The commit comes last, so an exception while the text is made or written leaves the output
// uncommitted.
void Write(const LineList& lines, const std::optional<std::string>& path) {
    Output output(path);
    output.write(LinesToText(lines));
    output.commit();
}

template <typename Options> struct MediaArguments : PlaybackArguments { Options options; };

template <typename Options> using MarkupBuilder = LineList (*)(const Options&);

void AddSourceOption(CLI::App* command, const std::string& name, std::string& file,
                     const std::string& type) {
    command->add_option(name, file, "a source of type " + type)->type_name("NAME");
}

// The command "audio" or "video", holding its arguments; its own options come next.
template <typename Options>
std::pair<CLI::App*, std::shared_ptr<MediaArguments<Options>>>
StartMediaCommand(CLI::App& app, const std::string& kind) {
    return {AddCommand(app, kind, "the HTML5 " + kind + " element, or a page with --page",
                       kPlaybackFooter),
            std::make_shared<MediaArguments<Options>>()};
}

// The playback options after the command's own, and the action: the element, or the page
// around it with --page.
template <typename Options>
void FinishMediaCommand(CLI::App* command, const std::shared_ptr<MediaArguments<Options>>& args,
                        MarkupBuilder<Options> element, MarkupBuilder<Options> page) {
    AddPlaybackOptions(command, *args);
    // Runs inside the parse, once the command's options are read. Capturing args by value holds a
    // share of the object those options write to. The builder gets a copy with the playback flags
    // applied, so the parsed values stay as they were.
    command->callback([args, element, page] {
        Options options = args->options;
        ApplyPlayback(*args, options);
        Write(args->page ? page(options) : element(options), args->output);
    });
}

void AddAudioCommand(CLI::App& app) {
    const auto [command, args] = StartMediaCommand<AudioMarkupOptions>(app, "audio");
    AddSourceOption(command, "--wav", args->options.WavFile, "audio/wav");
    AddSourceOption(command, "--mp3", args->options.Mp3File, "audio/mpeg");
    AddSourceOption(command, "--ogg", args->options.OggFile, "audio/ogg");
    AddSourceOption(command, "--aac", args->options.AACFile, "audio/mp4 (*.aac, *.m4a)");
    FinishMediaCommand(command, args, &BuildAudioElement, &BuildAudioPage);
}

void AddVideoCommand(CLI::App& app) {
    const auto [command, args] = StartMediaCommand<VideoMarkupOptions>(app, "video");
    AddSourceOption(command, "--ogg", args->options.OggFile, "video/ogg");
    AddSourceOption(command, "--mp4", args->options.Mp4File, "video/mp4");
    AddSourceOption(command, "--webm", args->options.WebMFile, "video/webm");
    // WholeNumber checks and rewrites the text before CLI11 converts it: "--width 0640" arrives as
    // 640, and "--width 5px" is refused as a wrong command line.
    command->add_option("--width", args->options.Width, "width=\"N\" in pixels, when above 0")
        ->type_name("N")
        ->transform(WholeNumber());
    command->add_option("--height", args->options.Height, "height=\"N\" in pixels, when above 0")
        ->type_name("N")
        ->transform(WholeNumber());
    command->add_option("--poster", args->options.Poster, "the picture shown before playing")
        ->type_name("NAME");
    FinishMediaCommand(command, args, &BuildVideoElement, &BuildVideoPage);
}

} // namespace

void AddMediaCommands(CLI::App& app) {
    AddAudioCommand(app);
    AddVideoCommand(app);
}

} // namespace embedora::cli
