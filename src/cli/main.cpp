// embedora-cli: the engine of Embedora for build scripts. No pauses, no windows.

#include "cli.h"

#include "error.h"
#include "fileio.h"
#include "image_messages.h"
#include "standard_fds.h"

#include <cstdio>
#include <exception>
#include <iterator>
#include <new>
#include <string>

namespace {

using namespace embedora::cli;

// One row per sub-command; the usage text lists them in this order.
constexpr Command kCommands[] = {
    {"encode", "  embedora-cli encode base64|url|hex [TEXT] [-o OUT]\n", RunEncode},
    {"decode", "  embedora-cli decode base64|url|hex [TEXT] [-o OUT]\n", RunDecode},
    {"b64-encode", "  embedora-cli b64-encode FILE [-o OUT]\n", RunB64Encode},
    {"b64-decode", "  embedora-cli b64-decode FILE -o OUT\n", RunB64Decode},
    {"audio",
     "  embedora-cli audio [--wav NAME] [--mp3 NAME] [--ogg NAME] [--aac NAME]\n"
     "                     [PLAYBACK] [--page] [-o OUT]\n",
     RunAudio},
    {"video",
     "  embedora-cli video [--ogg NAME] [--mp4 NAME] [--webm NAME] [--width N] [--height N]\n"
     "                     [--poster NAME] [PLAYBACK] [--page] [-o OUT]\n",
     RunVideo},
    {"css",
     "  embedora-cli css [--files-list LIST] [--png-background '#RRGGBB'] [--extra-css FILE]\n"
     "                   [IMAGE...] [-o OUT]\n",
     RunCss},
    {"page",
     "  embedora-cli page [--files-list LIST] [--png-background '#RRGGBB'] [--extra-css FILE]\n"
     "                    [IMAGE...] [-o OUT]\n",
     RunPage},
    {"files-list", "  embedora-cli files-list -o LIST IMAGE...\n", RunFilesList},
};

// The whole usage, for --help.
std::string UsageText() {
    std::string text = "Usage:\n";
    for (const Command& command : kCommands)
        text += command.usage;
    text += "  embedora-cli --help\n"
            "\n"
            "encode, decode: TEXT, or all of standard input when it is left out.\n"
            "b64-encode: the file as Base64 text in lines of 51 characters.\n"
            "b64-decode: a Base64 text file (.b64 or .txt) back into bytes; OUT may be FILE.\n"
            "audio, video: the HTML5 element, or with --page a whole page.\n"
            "css, page: the style sheet or the gallery page of the files list's images, then\n"
            "the IMAGE files; missing files are left out and reported on standard error.\n"
            "files-list: the IMAGE paths as a files list.\n"
            "PLAYBACK: --no-controls --autoplay --loop --muted --preload VALUE\n"
            "\"--\" ends the options, for a TEXT or IMAGE that starts with \"-\".\n"
            "Output goes to standard output unchanged, or with -o OUT to the file OUT.\n"
            "Exit status: 0 done, 1 failed, 2 wrong command line.\n";
    return text;
}

// After a wrong command line: the synopsis of the command in question, or the list of commands.
std::string ShortUsageText(const Command* command) {
    std::string text = "Usage:\n";
    if (command) {
        text += command->usage;
    } else {
        text += "  embedora-cli COMMAND ...\n"
                "Commands:";
        for (const Command& each : kCommands)
            text += " " + std::string(each.name);
        text += "\n";
    }
    text += "Run \"embedora-cli --help\" for more.\n";
    return text;
}

bool IsHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h" || arg == "help";
}

bool AsksForHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

void PrintError(const std::string& message) {
    std::fputs(("embedora-cli: " + ForTerminal(message) + "\n").c_str(), stderr);
}

// The command being run, for the usage text after a wrong command line.
const Command* g_command = nullptr;

int Run(const std::vector<std::string>& args) {
    if (args.empty())
        throw UsageError("no command given");
    if (IsHelp(args[0])) {
        WriteStandardOutput(UsageText());
        return 0;
    }
    for (const Command& command : kCommands) {
        if (command.name != args[0])
            continue;
        g_command = &command;
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (AsksForHelp(rest)) {
            WriteStandardOutput(UsageText());
            return 0;
        }
        return command.run(rest);
    }
    throw UsageError("unknown command \"" + args[0] + "\"");
}

} // namespace

int main(int argc, char** argv) {
    embedora::OpenStandardDescriptors();
    embedora::QuietImageLibraryMessages();
    embedora::RemoveTemporaryFilesOnSignals();
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        PrintError(e.what());
        std::fputs(ShortUsageText(g_command).c_str(), stderr);
        return 2;
    } catch (const embedora::Error& e) {
        PrintError(e.reason().empty() ? std::string(e.what())
                                      : std::string(e.what()) + ": " + e.reason());
        return 1;
    } catch (const std::bad_alloc&) {
        PrintError("out of memory");
        return 1;
    } catch (const std::exception& e) {
        PrintError(e.what());
        return 1;
    }
}
