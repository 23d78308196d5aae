// embedora-cli end to end: the built binary run with real files, standard input and output.

#include "codecs/base64file.h"
#include "codecs/fileio.h"
#include "codecs/textcodecs.h"

#include "tempfiles.h"
#include <doctest/doctest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the built program as a child process for each check and compares its exit code, output,
// error text and files with what is expected. Spawn writes the input to a file, puts the child's
// three standard streams on files in a scratch folder and starts it; Finish waits for the child
// and reads those files back into a Result; Run joins the two with a folder of its own. Finish
// needs the same folder that Spawn was given, and that folder must outlive the child. Tests that
// look at the stream files themselves call Spawn and Finish directly, the others go through Run.
extern char** environ;

using namespace embedora;
using namespace embedora::test;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// exitCode stays -1 for a child that did not end by exiting, such as one killed by a signal, so it
// matches none of the codes 0, 1 and 2 that the tests expect.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Starts the binary with standard input, output and error on files in io, in the folder cwd
// when given.
pid_t Spawn(const TempDir& io, const std::vector<std::string>& args, const std::string& input,
            const std::string& cwd = {}) {
    // Written before the start because the child opens the file by itself. Empty input still makes
    // a file, so a child that reads standard input meets the end at once instead of waiting on a
    // terminal.
    WriteRaw(io.file("stdin"), input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they were added, so the opens below already happen inside cwd.
    // The paths of io must therefore be absolute whenever cwd is given.
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, io.file("stdin").c_str(), O_RDONLY, 0);
    // O_TRUNC lets one folder serve several runs: a shorter output leaves no tail of a longer one
    // before it. It also keeps an existing file's inode, which the /dev/stdout test compares.
    posix_spawn_file_actions_addopen(&actions, 1, io.file("stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, io.file("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The first element becomes argv[0], by convention the program's own name; the caller's
    // arguments follow it.
    std::vector<std::string> all{EMBEDORA_CLI};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of all, so all must neither change nor go away before
    // posix_spawn returns. Copying args also gives the writable char* that argv asks for, which a
    // const vector could not.
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (std::string& arg : all)
        argv.push_back(arg.data());
    // posix_spawn finds the end of the arguments by this null pointer, which is the one extra
    // place reserved above.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, so 0 is the only
    // success. Passing environ hands the test's own environment on to the child.
    const int rc = posix_spawn(&pid, EMBEDORA_CLI, &actions, nullptr, argv.data(), environ);
    // Destroyed ahead of the REQUIRE, which leaves the function by an exception when the start
    // failed.
    posix_spawn_file_actions_destroy(&actions);
    REQUIRE(rc == 0);
    return pid;
}

// Reads the files only after waitpid has reported the end of the child, so both texts are
// complete.
Result Finish(const TempDir& io, pid_t pid) {
    int status = 0;
    REQUIRE(::waitpid(pid, &status, 0) == pid);
    Result result;
    // WEXITSTATUS has a meaning only when WIFEXITED is true.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadWholeFile(io.file("stdout"));
    result.err = ReadWholeFile(io.file("stderr"));
    return result;
}

// The stream files lie in a folder apart from any a test makes, so a test can compare the full
// list of names in its own folder without finding stdin, stdout or stderr there.
Result Run(const std::vector<std::string>& args, const std::string& input = {},
           const std::string& cwd = {}) {
    TempDir io;
    return Finish(io, Spawn(io, args, input, cwd));
}

// The last line gets its CR LF too: two lines "a" and "b" give "a\r\nb\r\n", and an empty list
// gives an empty text.
std::string Crlf(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

} // namespace

TEST_CASE("encode and decode write the result byte for byte") {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string expected;
    };
    // A text argument wins over standard input, as "ignored" shows, and "--" ends the options so
    // that "-x" is text. "Hello" is five bytes, a full group of three and one of two, hence eight
    // characters with one "=". The s suffix keeps a zero byte in the string, where a plain literal
    // would end at it. Three hex digits make no whole number of bytes and give an empty result,
    // still with exit code 0.
    const Case cases[] = {
        {{"encode", "base64"}, "A", "QQ=="},
        {{"encode", "base64"}, "", ""},
        {{"encode", "base64", "Hello"}, "ignored", "SGVsbG8="},
        {{"encode", "url", "a b+c"}, "", "a%20b%2Bc"},
        {{"encode", "url"}, "a\r\nb", "a%0D%0Ab"},
        {{"encode", "hex"}, "\0\xFF"s, "00FF"},
        {{"encode", "url", "--", "-x"}, "", "-x"},
        {{"decode", "base64", "SGVsbG8="}, "", "Hello"},
        {{"decode", "base64"}, "QUJD\r\nRA==\r\n", "ABCD"},
        {{"decode", "url", "%00%FF+"}, "", "\0\xFF+"s},
        {{"decode", "hex"}, "4869", "Hi"},
        {{"decode", "hex", "486"}, "", ""},
    };
    for (const auto& c : cases) {
        CAPTURE(c.args[0]);
        CAPTURE(c.input);
        const Result r = Run(c.args, c.input);
        CHECK(r.exitCode == 0);
        CHECK(r.out == c.expected);
        // Success is silent: any warning on standard error fails the case.
        CHECK(r.err == "");
    }
}

TEST_CASE("A failure exits 1 with the engine's message") {
    // "QQ" would be the start of "QQ==": without the two "=" the group of four is incomplete, and
    // decoding refuses it.
    const Result r = Run({"decode", "base64", "QQ"});
    CHECK(r.exitCode == 1);
    CHECK(r.out == "");
    CHECK(r.err == "embedora-cli: Invalid stream operation\n");
}

TEST_CASE("Usage errors exit 2 with the usage text") {
    // The first entry is an empty argument list, the program called with no command at all. The
    // others cover an unknown command or codec, one argument too many, an option lacking its value
    // or given one it does not take, values that are not numbers, and a required FILE or -o left
    // out.
    const std::vector<std::string> cases[] = {
        {},
        {"frobnicate"},
        {"encode"},
        {"encode", "rot13", "x"},
        {"decode", "base64", "a", "b"},
        {"audio", "--bogus"},
        {"audio", "--wav"},
        {"audio", "--page=yes"},
        {"audio", "extra"},
        {"video", "--width", "wide"},
        {"video", "--height", "-1"},
        {"b64-encode"},
        {"b64-decode", "x.b64"},
    };
    for (const auto& args : cases) {
        CAPTURE(args.size());
        // back() on an empty vector is undefined, and the first case is empty.
        CAPTURE(args.empty() ? "" : args.back());
        const Result r = Run(args);
        CHECK(r.exitCode == 2);
        CHECK(r.out == "");
        CHECK(r.err.starts_with("embedora-cli: "));
        CHECK(r.err.find("\nUsage:\n") != std::string::npos);
    }
    CHECK(Run({"frobnicate"}).err.starts_with("embedora-cli: unknown command \"frobnicate\"\n"));
    // Short: the synopsis of the command at fault, not the whole help.
    CHECK(Run({"b64-encode"}).err == "embedora-cli: FILE is required\n"
                                     "Usage:\n"
                                     "  embedora-cli b64-encode FILE [-o OUT]\n"
                                     "Run \"embedora-cli b64-encode --help\" for more.\n");
    CHECK(Run({"video", "--width", "wide"})
              .err.starts_with("embedora-cli: --width: a whole number, not \"wide\"\nUsage:\n"
                               "  embedora-cli video "));
    CHECK(Run({"encode", "rot13", "x"})
              .err.starts_with("embedora-cli: CODEC: unknown encoding \"rot13\" (base64, url or "
                               "hex)\n"));
}

TEST_CASE("--help prints the usage and exits 0") {
    // The reference text: "-h" and "help" must print exactly the same below.
    const std::string all = Run({"--help"}).out;
    CHECK(all.starts_with("Usage:\n"));
    // The line break and indent before the program's name and the space after the command tie the
    // match to a synopsis line, so "encode" is not found inside "b64-encode".
    for (const char* command : {"encode", "decode", "b64-encode", "b64-decode", "audio", "video",
                                "css", "page", "files-list"})
        CHECK(all.find("\n  embedora-cli "s + command + " ") != std::string::npos);
    // Only the first list needs its type written out; the element type of the braced list is
    // deduced from it and the others convert.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        const Result r = Run(args);
        CHECK(r.exitCode == 0);
        CHECK(r.err == "");
        CHECK(r.out == all);
    }
    // Each sub-command has its own help: its synopsis, arguments and options.
    const std::string css = Run({"css", "--help"}).out;
    CHECK(css.starts_with("Usage:\n  embedora-cli css [--files-list LIST] "));
    CHECK(css.find("\n  --extra-css CSS ") != std::string::npos);
    CHECK(css.find("embedora-cli page") == std::string::npos);
    // The last entry puts --help behind an image name: help still wins, and the image is not
    // worked on.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"css", "-h"}, {"help", "css"}, {"css", "a.png", "--help"}}) {
        const Result r = Run(args);
        CHECK(r.exitCode == 0);
        CHECK(r.err == "");
        CHECK(r.out == css);
    }
    CHECK(Run({"b64-decode", "-h"})
              .out.starts_with("Usage:\n  embedora-cli b64-decode FILE -o OUT\n"));
}

TEST_CASE("Whole numbers are read in decimal and a refused one is told the range") {
    struct Case {
        std::vector<std::string> args;
        std::string out; // empty: refused with err
        std::string err;
    };
    // The words shared by refusals of a number that is well formed but too large. Text that is no
    // whole number gets the shorter message, without the range.
    const std::string tooLarge = "a whole number from 0 to 999999999, not ";
    // 1000000000 is the first number past the limit, 4294967295 is the largest that 32 bits hold,
    // and 18446744073709551616 is 2 to the power of 64, which would come out as 0 if the reading
    // wrapped. "0000000000010" has more digits than the limit itself and is still 10, so the count
    // of digits alone must not refuse a number.
    const std::vector<Case> cases = {
        // strtoull with base 0 would take a leading zero for octal, "010" for 8.
        {{"video", "--width", "010", "--mp4", "a.mp4"}, "width=\"10\"", ""},
        {{"video", "--width", "0000000000010", "--mp4", "a.mp4"}, "width=\"10\"", ""},
        {{"video", "--height", "999999999", "--mp4", "a.mp4"}, "height=\"999999999\"", ""},
        {{"video", "--width", "09", "--mp4", "a.mp4"}, "width=\"9\"", ""},
        {{"video", "--width", "1000000000"}, "", "--width: " + tooLarge + "\"1000000000\""},
        {{"video", "--height", "4294967295"}, "", "--height: " + tooLarge + "\"4294967295\""},
        {{"css", "--warn-size", "18446744073709551616"},
         "",
         "--warn-size: " + tooLarge + "\"18446744073709551616\""},
        {{"css", "--max-size", "0x10"}, "", "--max-size: a whole number, not \"0x10\""},
        {{"css", "--cache", "c", "--cache-max", "-1"},
         "",
         "--cache-max: a whole number, not \"-1\""},
    };
    for (const Case& each : cases) {
        // The third argument is the number under test in every row but the last, where it is the
        // cache folder "c". A new row needs at least three arguments for this index.
        CAPTURE(each.args[2]);
        const Result r = Run(each.args);
        if (each.out.empty()) {
            CHECK(r.exitCode == 2);
            // The usage must follow the message directly, so err has to hold the whole first line
            // of the error.
            CHECK(r.err.starts_with("embedora-cli: " + each.err + "\nUsage:\n"));
        } else {
            CHECK(r.exitCode == 0);
            CHECK(r.err == "");
            CHECK(r.out.find(each.out) != std::string::npos);
        }
    }
}

namespace {

// A help line's name column: "  -h, --help", "  IMAGE ...", "  --files-list LIST",
// "  CODEC REQUIRED": an option or argument name, then at most a value, "..." and "REQUIRED".
// By hand rather than with <regex>, whose code GCC 12 warns of under the sanitizers.
bool IsNameColumn(const std::string& names) {
    // Two blanks in a row after the indent would mean that a description has slipped into the
    // column. The caller has already cut the padding off the end.
    if (!names.starts_with("  ") || names.find("  ", 2) != std::string::npos)
        return false;
    std::vector<std::string> words;
    // Splits at single blanks. "  -h, --help" has 12 characters: the first word ends at the blank
    // at 5, the second search finds none and min makes that 12, and at becomes 13, which ends the
    // loop. A blank at the end yields an empty last word, which the checks below refuse.
    for (std::size_t at = 2; at <= names.size();) {
        const std::size_t space = std::min(names.find(' ', at), names.size());
        words.push_back(names.substr(at, space - at));
        at = space + 1;
    }
    // all_of is true for an empty range, so the empty word is refused by itself.
    const auto all = [](const std::string& word, auto allowed) {
        return !word.empty() && std::all_of(word.begin(), word.end(), allowed);
    };
    std::size_t i = 0;
    // A short form such as "-h," counts as a prefix only when another word follows it. The cast is
    // needed because isalpha is undefined for negative char values.
    if (words.size() > 1 && words[0].size() == 3 && words[0][0] == '-' &&
        std::isalpha(static_cast<unsigned char>(words[0][1])) && words[0][2] == ',')
        ++i;
    if (i == words.size())
        return false;
    const std::string& name = words[i++];
    const std::size_t dashes = name.starts_with("--") ? 2 : name.starts_with('-') ? 1 : 0;
    const std::string rest = name.substr(dashes);
    // The test of rest[0] refuses a third dash, and a bare "-" or "--" fails because rest is
    // empty.
    const bool option = dashes > 0 && !rest.empty() && rest[0] != '-' && all(rest, [](char c) {
                            return std::islower(static_cast<unsigned char>(c)) ||
                                   std::isdigit(static_cast<unsigned char>(c)) || c == '-';
                        });
    const bool argument = dashes == 0 && all(name, [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!option && !argument)
        return false;
    // At most one value word may follow the name. One that begins with a dash would be a second
    // option, and a colon belongs to explaining text, so both are refused.
    if (i < words.size() && words[i] != "..." && words[i] != "REQUIRED") {
        if (words[i].empty() || words[i][0] == '-' || words[i].find(':') != std::string::npos)
            return false;
        ++i;
    }
    if (i < words.size() && words[i] == "...")
        ++i;
    if (i < words.size() && words[i] == "REQUIRED")
        ++i;
    // A word left over fails the line: "  --files-list LIST extra" stops with i at 2 of 3 words.
    return i == words.size();
}

} // namespace

TEST_CASE("Help lists each option by its name and value only, descriptions in one column") {
    const std::string everything = Run({"--help"}).out;
    std::vector<std::string> commands;
    // Collects the command names from the synopsis lines of the full help, so that a new command
    // is checked without being added to a list here.
    for (std::size_t at = everything.find("\n  embedora-cli "); at != std::string::npos;
         at = everything.find("\n  embedora-cli ", at + 1)) {
        // The searched text is 16 characters long: the line break, two blanks, the 12 of the
        // program's name and a blank.
        const std::size_t start = at + 16;
        const std::string name = everything.substr(start, everything.find(' ', start) - start);
        // A command with several synopsis lines is taken once, and --help itself is no command.
        if (name != "--help" && std::find(commands.begin(), commands.end(), name) == commands.end())
            commands.push_back(name);
    }
    // Guards the loop below against checking too few commands in silence; a command added or
    // removed changes this number.
    REQUIRE(commands.size() == 10);
    for (const std::string& command : commands) {
        CAPTURE(command);
        const std::string help = Run({"help", command}).out;
        // True between a heading and the next blank or unindented line, so the lines of the
        // synopsis are not taken for options.
        bool listing = false;
        std::size_t start = 0;
        for (std::size_t end = help.find('\n'); end != std::string::npos;
             start = end + 1, end = help.find('\n', start)) {
            const std::string line = help.substr(start, end - start);
            CAPTURE(line);
            if (line == "Arguments:" || line == "Options:") {
                listing = true;
                continue;
            }
            if (line.empty() || !line.starts_with("  ")) {
                listing = false;
                continue;
            }
            // A line with 26 leading blanks carries on the description above it and has no name
            // column.
            if (!listing || line.starts_with(std::string(26, ' ')))
                continue;
            // The names and the value up to column 26, the description after; a longer name
            // stands alone on its line.
            std::string names = line.size() > 26 && line[25] == ' ' ? line.substr(0, 26) : line;
            // Cuts the padding: "  --depfile FILE" is 16 characters and has ten blanks behind it
            // up to column 26. A line too long for the column was kept whole, so a description on
            // it makes IsNameColumn fail.
            names.erase(names.find_last_not_of(' ') + 1);
            CHECK(IsNameColumn(names));
        }
    }
    // Each says what it needs in its own words, and a required -o is not standard output by
    // default.
    CHECK(Run({"help", "css"}).out.find("\n  --depfile FILE          then write FILE") !=
          std::string::npos);
    for (const char* command : {"files-list", "b64-decode"}) {
        CAPTURE(command);
        const std::string help = Run({"help", command}).out;
        CHECK(help.find("the default") == std::string::npos);
        CHECK(help.find("\"-\" is standard output") != std::string::npos);
    }
}

TEST_CASE("--version prints the program's name and version") {
    const Result r = Run({"--version"});
    CHECK(r.exitCode == 0);
    CHECK(r.err == "");
    // The version is a string literal from the build, joined to its neighbours by the compiler.
    CHECK(r.out == "embedora-cli " EMBEDORA_VERSION "\n");
}

TEST_CASE("\"-\" is standard input for FILE and standard output for -o; ./- is a file") {
    Result r = Run({"b64-encode", "-"}, "Hello");
    CHECK(r.exitCode == 0);
    // b64-encode ends its text with CR LF, while encode below writes "4869" with nothing after it.
    CHECK(r.out == "SGVsbG8=\r\n");
    // Standard input has no name to check, unlike a FILE.
    r = Run({"b64-decode", "-", "-o", "-"}, "SGVsbG8=\r\n");
    CHECK(r.exitCode == 0);
    CHECK(r.err == "");
    CHECK(r.out == "Hello");
    r = Run({"encode", "hex", "Hi", "-o", "-"});
    CHECK(r.out == "4869");

    TempDir dir;
    // With the scratch folder as the working folder, "./-" can only name a file in it; r.out is
    // empty because nothing went to standard output.
    r = Run({"encode", "hex", "Hi", "-o", "./-"}, "", dir.file(""));
    CHECK(r.exitCode == 0);
    CHECK(r.out == "");
    CHECK(ReadWholeFile(dir.file("-")) == "4869");
    // Read from the file named "-", not from standard input.
    r = Run({"b64-encode", "./-"}, "ignored", dir.file(""));
    CHECK(r.out == "NDg2OQ==\r\n");
    CHECK(dir.names() == std::vector<std::string>{"-"});
}

TEST_CASE("files-list to standard output is the files list's own text") {
    TempDir dir;
    // The output place is the element at index 2, which the loop below swaps for the two spellings
    // of standard output.
    std::vector<std::string> args{"files-list", "-o",        dir.file("list.txt"),
                                  "logo.png",   "photo.jpg", "sub dir/a.gif"};
    REQUIRE(Run(args).exitCode == 0);
    const std::string saved = ReadWholeFile(dir.file("list.txt"));
    CHECK(saved == Crlf({"logo.png", "photo.jpg", "sub dir/a.gif"}));
    for (const char* out : {"/dev/stdout", "-"}) {
        args[2] = out;
        const Result r = Run(args);
        CHECK(r.exitCode == 0);
        CHECK(r.out == saved);
    }
}

TEST_CASE("b64-encode and b64-decode round trip") {
    TempDir dir;
    const std::string source = dir.file("in.bin");
    const std::string text = dir.file("in.b64");
    const std::string back = dir.file("back.bin");

    WriteRaw(source, RandomBytes(37, 1));
    const Result oneLine = Run({"b64-encode", source});
    CHECK(oneLine.exitCode == 0);
    // 37 bytes make 13 groups of four characters, 52 in all, and the CR LF makes 54.
    CHECK(oneLine.out.size() == 54);
    CHECK(oneLine.out.find("\r\n") == 52);
    CHECK(oneLine.out == EncodeFileToBase64Text(source));

    // 36, 37 and 38 bytes leave 0, 1 and 2 over when divided by three, which gives no, two and one
    // "=" at the end; the large sizes run over many lines.
    for (const std::size_t n : {1u, 2u, 36u, 38u, 76u, 1000u, 300000u}) {
        CAPTURE(n);
        const std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
        WriteRaw(source, bytes);
        REQUIRE(Run({"b64-encode", source, "-o", text}).exitCode == 0);
        CHECK(ReadWholeFile(text) == BreakBase64Lines(EncodeBase64(bytes)));
        const Result decoded = Run({"b64-decode", text, "-o", back});
        CHECK(decoded.exitCode == 0);
        CHECK(decoded.err == "");
        CHECK(ReadWholeFile(back) == bytes);
    }

    // An empty file encodes to an empty text.
    WriteRaw(source, "");
    CHECK(Run({"b64-encode", source, "-o", text}).exitCode == 0);
    CHECK(ReadWholeFile(text) == "");

    // OUT may be FILE itself.
    WriteRaw(text, "SGVsbG8=\r\n");
    CHECK(Run({"b64-decode", text, "-o", text}).exitCode == 0);
    CHECK(ReadWholeFile(text) == "Hello");
    // Besides the results this shows that no temporary file was left beside them.
    CHECK(dir.names() == std::vector<std::string>{"back.bin", "in.b64", "in.bin"});
}

TEST_CASE("b64-decode refuses names that are not Base64 text file names") {
    TempDir dir;
    for (const char* name : {"photo.png", "notes.TXT"}) {
        const std::string source = dir.file(name);
        // The content is valid Base64, so only the name can be the cause of the refusal.
        // "notes.TXT" shows that the ending is compared with regard to case.
        WriteRaw(source, "QUJD");
        const Result r = Run({"b64-decode", source, "-o", dir.file("out.bin")});
        CHECK(r.exitCode == 1);
        CHECK(r.err == "embedora-cli: \"" + source +
                           "\" is not a Base64 text file name: b64-decode reads only files "
                           "named *.b64 or *.txt\n");
    }
    // The output file was not created by either failed run.
    CHECK(dir.names() == std::vector<std::string>{"notes.TXT", "photo.png"});
}

TEST_CASE("-o writes atomically and failures leave files as they were") {
    TempDir dir;
    const std::string keep = dir.file("keep.bin");
    WriteRaw(keep, "old");
    WriteRaw(dir.file("punct.txt"), " .,;:!?\r\n");

    Result r = Run({"b64-decode", dir.file("punct.txt"), "-o", keep});
    CHECK(r.exitCode == 1);
    CHECK(r.err == "embedora-cli: Invalid stream operation\n");
    // The old content survives because a failed run does not touch the target.
    CHECK(ReadWholeFile(keep) == "old");

    r = Run({"decode", "base64", "QQ", "-o", keep});
    CHECK(r.exitCode == 1);
    CHECK(ReadWholeFile(keep) == "old");

    const std::string missing = dir.file("missing.bin");
    r = Run({"b64-encode", missing, "-o", dir.file("out.b64")});
    CHECK(r.exitCode == 1);
    CHECK(r.err ==
          "embedora-cli: Unable to open file \"" + missing + "\": No such file or directory\n");

    // The folder of the output does not exist, and for this command it is not made on the way.
    const std::string nowhere = dir.file("nowhere/page.html");
    r = Run({"audio", "--page", "-o", nowhere});
    CHECK(r.exitCode == 1);
    CHECK(r.err ==
          "embedora-cli: Unable to create file \"" + nowhere + "\": No such file or directory\n");

    CHECK(Run({"encode", "hex", "Hi", "-o", keep}).exitCode == 0);
    CHECK(ReadWholeFile(keep) == "4869");
    CHECK(dir.names() == std::vector<std::string>{"keep.bin", "punct.txt"});
}

TEST_CASE("-o naming standard output or a FIFO writes to it directly") {
    // Standard output here is a regular file: it must be written through, not replaced.
    TempDir io;
    WriteRaw(io.file("stdout"), "");
    struct stat before {};
    // The inode tells writing from replacing: truncating and writing keeps it, while renaming a
    // new file over the old one would change it.
    REQUIRE(::stat(io.file("stdout").c_str(), &before) == 0);
    const Result r = Finish(io, Spawn(io, {"encode", "base64", "AB", "-o", "/dev/stdout"}, ""));
    CHECK(r.exitCode == 0);
    CHECK(r.out == "QUI=");
    struct stat after {};
    REQUIRE(::stat(io.file("stdout").c_str(), &after) == 0);
    CHECK(after.st_ino == before.st_ino);

    TempDir dir;
    WriteRaw(dir.file("in.b64"), "SGVsbG8=");
    // The second run encodes the text "SGVsbG8=" itself as eight plain bytes, giving three groups
    // or twelve characters.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"b64-decode", dir.file("in.b64"), "-o", "/dev/stdout"},
          {"b64-encode", dir.file("in.b64"), "-o", "/dev/stdout"}}) {
        const Result s = Finish(io, Spawn(io, args, ""));
        CHECK(s.exitCode == 0);
        CHECK(s.out == (args[0] == "b64-decode" ? "Hello" : "U0dWc2JHOD0=\r\n"));
    }

    // Held open for reading and writing here, the FIFO never blocks the writer.
    const std::string fifo = dir.file("pipe");
    REQUIRE(::mkfifo(fifo.c_str(), 0600) == 0);
    // O_NONBLOCK makes the read below return at once when the child wrote nothing, instead of
    // hanging the test.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    REQUIRE(fd >= 0);
    const Result f = Finish(io, Spawn(io, {"video", "-o", fifo}, ""));
    CHECK(f.exitCode == 0);
    std::string received(4096, '\0');
    const ssize_t n = ::read(fd, received.data(), received.size());
    ::close(fd);
    // A failed read returns -1, which must not reach resize as a huge size; it counts as empty and
    // fails the comparison.
    received.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    CHECK(received ==
          Crlf({"<video controls >", "<p>Your browser does not support the video element.</p>",
                "</video>"}));
    struct stat st {};
    REQUIRE(::stat(fifo.c_str(), &st) == 0);
    // The path still names the FIFO, so the child did not put a regular file in its place.
    CHECK(S_ISFIFO(st.st_mode));
}

TEST_CASE("audio and video markup") {
    const std::string page =
        Crlf({"<?xml version=\"1.0\" encoding=\"utf-8\" ?>", "<!DOCTYPE HTML>", "<html>",
              "  <head>", "<title>HTML5 Audio Element</title>", "</head>", "<body>",
              "<audio controls >", "<source src=\"song.wav\" type=\"audio/wav\">",
              "<p>Your browser does not support the audio element.</p>", "</audio>", "</body>",
              "</html>"});
    Result r = Run({"audio", "--wav", "song.wav", "--page"});
    CHECK(r.exitCode == 0);
    CHECK(r.out == page);
    CHECK(std::count(r.out.begin(), r.out.end(), '\n') == 13);

    // The sources come out in a fixed order, mp3 before aac here, whatever the order of the
    // options, and a quote in a name becomes &quot; so that it cannot end the attribute.
    r = Run({"audio", "--no-controls", "--autoplay", "--loop", "--muted", "--preload", "metadata",
             "--aac", "t.m4a", "--mp3=a\"b.mp3"});
    CHECK(r.out == Crlf({"<audio autoplay loop muted preload=\"metadata\" >",
                         "<source src=\"a&quot;b.mp3\" type=\"audio/mpeg\">",
                         "<source src=\"t.m4a\" type=\"audio/mp4\">",
                         "<p>Your browser does not support the audio element.</p>", "</audio>"}));

    r = Run({"video", "--webm", "c.webm", "--ogg", "a.ogv", "--mp4", "b.mp4", "--width", "640",
             "--height", "360", "--poster", "p.png", "--loop"});
    CHECK(r.out == Crlf({"<video controls loop width=\"640\" height=\"360\" poster=\"p.png\" >",
                         "<source src=\"a.ogv\" type=\"video/ogg\">",
                         "<source src=\"b.mp4\" type=\"video/mp4\">",
                         "<source src=\"c.webm\" type=\"video/webm\">",
                         "<p>Your browser does not support the video element.</p>", "</video>"}));

    TempDir dir;
    const std::string file = dir.file("video.html");
    WriteRaw(file, "old page");
    // Writing to a file leaves standard output empty and replaces the old page entirely.
    r = Run({"video", "--page", "--mp4", "b.mp4", "-o", file});
    CHECK(r.exitCode == 0);
    CHECK(r.out == "");
    const std::string written = ReadWholeFile(file);
    CHECK(written.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"));
    CHECK(written.find("<title>HTML5 Video Element</title>\r\n") != std::string::npos);
    CHECK(written.ends_with("</video>\r\n</body>\r\n</html>\r\n"));
    CHECK(dir.names() == std::vector<std::string>{"video.html"});
}
