/*
 * Builds the program's command line, runs the chosen command and turns the outcome into an exit
 * status. RunCommandLine sets the formatter and the option defaults, lets the commands register
 * themselves, then parses; a command's work happens in a callback inside that parse, so its
 * exceptions arrive in the same list of catches. How options appear in usage lines is kept in one
 * process-wide table, filled during registration and read when help is made. The full help and the
 * short usage after an error share the same synopsis code.
 */
#include "cli/commandline.h"

#include "cli/cli.h"
#include "cli/progress.h"
#include "codecs/error.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <new>
#include <sstream>
#include <vector>

namespace embedora::cli {

namespace {

constexpr const char* kProgram = "embedora-cli";

// Usage lines are wrapped before this column, the later ones indented under the first option.
constexpr std::size_t kSynopsisWidth = 88;

// How the synopsis shows arguments and options that are not shown by name.
struct Shown {
    std::map<const CLI::Option*, std::string> words;
    std::map<const CLI::Option*, std::string> groups;
};

// Created at first use and shared by the whole process. The keys are option addresses, so an entry
// has a meaning only while the CLI::App owning that option lives.
Shown& AllShown() {
    static Shown shown;
    return shown;
}

// One word of a synopsis: "[--warn-size KIB]", "FILE", "[IMAGE...]", "-o OUT".
std::string SynopsisWord(const CLI::Option* option) {
    // A word set with ShownAs replaces the name alone; the dots, the value's name and the brackets
    // are still added by the rules below. So an optional --preload taking VALUE becomes
    // "[--preload VALUE]", a flag, which expects no items, becomes "[--page]", and a required
    // option goes without brackets.
    const Shown& shown = AllShown();
    std::string word;
    if (const auto it = shown.words.find(option); it != shown.words.end())
        word = it->second;
    else if (option->nonpositional())
        word = option->get_name();
    else
        word = option->get_name(true);
    if (option->get_items_expected_max() > 1)
        word += "...";
    else if (option->nonpositional() && option->get_items_expected_max() == 1)
        word += " " + option->get_type_name();
    return option->get_required() ? word : "[" + word + "]";
}

// "  embedora-cli css [--files-list LIST] ...", wrapped, one line per command; for the program
// itself every command's and then "--help | --version".
std::string SynopsisOf(const CLI::App* app) {
    if (!app->get_parent()) {
        std::string text;
        // The empty filter asks CLI11 for all registered commands; without an argument,
        // get_subcommands gives only those chosen on the command line.
        for (const CLI::App* command : app->get_subcommands({}))
            text += SynopsisOf(command);
        return text + "  " + kProgram + " --help | --version\n";
    }
    const Shown& shown = AllShown();
    const std::string head = std::string("  ") + kProgram + " " + app->get_name();
    std::string text = head;
    std::size_t lineStart = 0;
    std::vector<std::string> groupsShown;
    for (const CLI::Option* option : app->get_options()) {
        if (option == app->get_help_ptr())
            continue;
        std::string word = SynopsisWord(option);
        // The first member met puts the group's name in its place, and later members are skipped.
        // The brackets come from here, whether or not a member is required.
        if (const auto group = shown.groups.find(option); group != shown.groups.end()) {
            if (std::find(groupsShown.begin(), groupsShown.end(), group->second) !=
                groupsShown.end())
                continue;
            groupsShown.push_back(group->second);
            word = "[" + group->second + "]";
        }
        // Counts the current line, a space and the next word. For "audio" the head takes 20
        // columns, four words like "[--wav NAME]" bring it to 72 and "[PLAYBACK]" to 83;
        // "[--page]" would make 92, so it starts a new line. A word is never split.
        if (text.size() - lineStart + 1 + word.size() >= kSynopsisWidth) {
            text += "\n";
            lineStart = text.size();
            text += std::string(head.size(), ' ');
        }
        text += " " + word;
    }
    return text + "\n";
}

// "NAME: --no-controls --autoplay ... --preload VALUE", a line for each group of the command.
std::string GroupsOf(const CLI::App* app) {
    const Shown& shown = AllShown();
    std::string text;
    std::vector<std::string> listed;
    for (const CLI::Option* option : app->get_options()) {
        const auto group = shown.groups.find(option);
        if (group == shown.groups.end() ||
            std::find(listed.begin(), listed.end(), group->second) != listed.end())
            continue;
        listed.push_back(group->second);
        text += group->second + ":";
        // A second pass over all options collects the members, so they need not have been added
        // next to each other. The result stays empty for a command without groups, which make_help
        // relies on.
        for (const CLI::Option* member : app->get_options()) {
            const auto its = shown.groups.find(member);
            if (its == shown.groups.end() || its->second != group->second)
                continue;
            text += " " + member->get_name();
            if (member->get_items_expected_max() == 1)
                text += " " + member->get_type_name();
        }
        text += "\n";
    }
    return text;
}

// Help as a man page's SYNOPSIS and DESCRIPTION would start: the usage lines first, then what
// the command does, its arguments and options.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter() {
        column_width(26);
        label("Positionals", "Arguments");
    }

    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        // CLI11 joins short and long names with a bare comma; "-h,--help" becomes "-h, --help".
        std::string name = CLI::Formatter::make_option_name(option, positional);
        if (const auto comma = name.find(','); comma != std::string::npos)
            name.insert(comma + 1, " ");
        return name;
    }

    // The value's name only: what an option needs, its description says in words, and CLI11's
    // "Needs: -o" would stand in the column of names.
    std::string make_option_opts(const CLI::Option* option) const override {
        if (option->get_type_size() == 0)
            return {};
        std::string text;
        if (!option->get_type_name().empty())
            text = " " + option->get_type_name();
        if (option->get_expected_max() == CLI::detail::expected_max_vector_size)
            text += " ...";
        if (option->get_required())
            text += " REQUIRED";
        return text;
    }

    // The name passed in is ignored, since the synopsis takes it from the app itself.
    std::string make_help(const CLI::App* app, std::string,
                          CLI::AppFormatMode mode) const override {
        std::ostringstream out;
        out << "Usage:\n" << SynopsisOf(app);
        if (std::string about = app->get_description(); !about.empty()) {
            // Sub-commands describe themselves in a phrase for the list of commands.
            if (app->get_parent()) {
                // "the help of COMMAND, or of them all" is shown as "The help of COMMAND, or of
                // them all." The inner cast is needed because toupper is undefined for negative
                // char values; the first character exists, the text being known not to be empty
                // here.
                about[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(about[0])));
                about += '.';
            }
            out << "\n" << about << "\n";
        }
        const std::string arguments = make_positionals(app);
        const std::string options = make_groups(app, mode);
        out << arguments << options;
        out << make_subcommands(app, mode);
        const std::string groups = GroupsOf(app);
        if (!groups.empty() || !app->get_footer().empty())
            out << "\n" << groups << make_footer(app);
        return out.str();
    }
};

// After a wrong command line: the synopsis of the command in question, or the list of commands.
std::string ShortUsage(const CLI::App& app) {
    // Filled as far as parsing came before it failed: empty when no command was recognized,
    // otherwise its front is the command to explain.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    std::string text = "Usage:\n";
    if (!chosen.empty()) {
        text += SynopsisOf(chosen.front());
        return text + "Run \"embedora-cli " + chosen.front()->get_name() + " --help\" for more.\n";
    }
    text += "  embedora-cli COMMAND ...\nCommands:";
    for (const CLI::App* command : app.get_subcommands({}))
        text += " " + command->get_name();
    return text + "\nRun \"embedora-cli --help\" for more.\n";
}

void AddHelpCommand(CLI::App& app) {
    auto command = std::make_shared<std::string>();
    CLI::App* help = AddCommand(app, "help", "the help of COMMAND, or of them all");
    help->add_option("COMMAND", *command, "a sub-command's name");
    // An empty COMMAND, and "help help" too, give the program's own help. An unknown name throws a
    // ValidationError, which is a CLI11 parse error, so RunCommandLine answers it with the usage
    // of "help" and status 2. The lambda refers to app, which must therefore outlive the parse.
    help->callback([&app, help, command] {
        const CLI::App* about = &app;
        if (!command->empty() && *command != help->get_name()) {
            const std::vector<CLI::App*> all = app.get_subcommands({});
            const auto found = std::find_if(all.begin(), all.end(), [&](const CLI::App* each) {
                return each->get_name() == *command;
            });
            if (found == all.end())
                throw CLI::ValidationError("COMMAND", "unknown command \"" + *command + "\"");
            about = *found;
        }
        // help() itself would show the help command's own help, it being the one chosen.
        const std::string text =
            about->get_formatter()->make_help(about, about->get_name(), CLI::AppFormatMode::Normal);
        std::fputs(text.c_str(), stdout);
    });
}

} // namespace

// The footer is set even when empty, because CLI11 hands a new subcommand its parent's footer, and
// the program's would otherwise be repeated under the command.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description,
                     const std::string& footer) {
    CLI::App* command = app.add_subcommand(name, description);
    command->footer(footer);
    return command;
}

CLI::Option* AddOutputOption(CLI::App* command, std::optional<std::string>& output,
                             const std::string& valueName, bool required) {
    CLI::Option* option =
        AddValueOption(command, "-o", output, valueName,
                       required ? "the file to write, replaced only when all went\n"
                                  "well; \"-\" is standard output"
                                : "the file to write, replaced only when all went\n"
                                  "well; \"-\" (the default) is standard output");
    return option->required(required);
}

// The target is written only when the option is given, so an empty optional means it was absent.
// It is captured by reference and has to live until parsing is over.
CLI::Option* AddValueOption(CLI::App* command, const std::string& name,
                            std::optional<std::string>& target, const std::string& valueName,
                            const std::string& description) {
    CLI::Option* option = command->add_option_function<std::string>(
        name, [&target](const std::string& value) { target = value; }, description);
    option->type_name(valueName);
    return option;
}

// Changes the synopsis only; parsing and the list of arguments keep the real name. The option is
// returned so that calls can be chained.
CLI::Option* ShownAs(CLI::Option* argument, const std::string& word) {
    AllShown().words[argument] = word;
    return argument;
}

void ShownAsGroup(const std::string& name, const std::vector<CLI::Option*>& options) {
    for (const CLI::Option* option : options)
        AllShown().groups[option] = name;
}

// Serves as a transform: an empty result accepts the text, which may have been rewritten in place,
// and any other result is the error message. The empty description keeps CLI11 from adding
// anything to the value's name in help.
CLI::Validator WholeNumber() {
    return CLI::Validator(
        [](std::string& text) {
            const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
                return c >= '0' && c <= '9';
            });
            if (!digits)
                return "a whole number, not \"" + text + "\"";
            // Without its leading zeros, which the conversion would take for octal.
            const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
            // Leading zeros don't count towards the nine digits, which keep the number within a
            // signed 32-bit integer. "0640" has first = 1 and becomes "640". For "000" the search
            // finds nothing, and the minimum picks index 2, so a single "0" is left. The check for
            // empty text above keeps size() - 1 from wrapping around.
            if (text.size() - first > 9)
                return "a whole number from 0 to 999999999, not \"" + text + "\"";
            text.erase(0, first);
            return std::string();
        },
        "", "");
}

int RunCommandLine(int argc, char** argv) {
    // A run's progress shows once it has taken a second from here.
    static_cast<void>(TerminalProgress::ProcessStart());
    CLI::App app("Embedora's engine for build scripts: style sheets and gallery pages with inline\n"
                 "images, text and file codecs, HTML5 media markup.",
                 kProgram);
    // Subcommands copy the formatter, the option defaults and more from their parent when they are
    // created, so these settings must come before the commands are added below.
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", std::string(kProgram) + " " + EMBEDORA_VERSION,
                         "print the version and exit");
    // Exactly one command. Once it is chosen, a further command name counts as an ordinary
    // argument, which is what lets "help audio" take "audio" as its COMMAND.
    app.require_subcommand(1);
    // A repeated option keeps its last value; "--page=no" is no way to spell a flag.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.option_defaults()->disable_flag_override();
    app.footer("\"-\" as FILE, LIST or CSS reads standard input; -o - writes standard output\n"
               "(name a file called \"-\" as ./-).\n"
               "\"--\" ends the options, for a TEXT or IMAGE that starts with \"-\".\n"
               "Exit status: 0 done, 1 failed, 2 wrong command line.");
    AddCodecCommands(app);
    AddMediaCommands(app);
    AddCoreCommands(app);
    AddHelpCommand(app);
    for (CLI::App* command : app.get_subcommands({})) {
        // Replaces the help flag taken over from the program. Being added after the command's own
        // options, it comes last in their list.
        command->set_help_flag("-h,--help", "print this help and exit");
        command->group("Commands");
    }

    try {
        // Runs the chosen command's callback as well, so reaching the return means the work is
        // done. The catches for help and version must precede the one for ParseError, their base
        // class.
        app.parse(argc, argv);
        return 0;
    } catch (const CLI::CallForHelp&) {
        // With a command chosen, as in "audio --help", this gives the help of that command.
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::fputs((std::string(e.what()) + "\n").c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        // CLI11's message stands unless no command was recognized: a first word such as "vidoe" is
        // then named as unknown, and an empty command line is reported as such. Checking argc
        // first keeps argv[1] from being read when there is none.
        std::string message = e.what();
        if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-')
            message = "unknown command \"" + std::string(argv[1]) + "\"";
        else if (argc < 2)
            message = "no command given";
        PrintMessage(message);
        std::fputs(ShortUsage(app).c_str(), stderr);
        return 2;
    } catch (const Error& e) {
        // The system's reason, when the engine has one, follows the message in a terminal.
        PrintMessage(e.reason().empty() ? std::string(e.what())
                                        : std::string(e.what()) + ": " + e.reason());
        return 1;
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, to give a fixed message.
        PrintMessage("out of memory");
        return 1;
    } catch (const std::exception& e) {
        PrintMessage(e.what());
        return 1;
    }
}

} // namespace embedora::cli
