/*
 * Registers four sub-commands that turn bytes into text forms and back: encode and decode hold
 * their whole input in memory, while b64-encode and b64-decode stream a file piece by piece. Each
 * command's arguments sit in a shared_ptr that its callback captures, because the parser fills
 * them and runs the callback after the registering function has returned. A callback writes
 * through an Output and commits it last, so an exception on the way skips the commit.
 */
#include "cli/cli.h"
#include "cli/commandline.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/run_files.h"

#include "codecs/base64file.h"
#include "codecs/error.h"
#include "codecs/textcodecs.h"

#include <cerrno>
#include <memory>
#include <unistd.h>

namespace embedora::cli {

namespace {

using Codec = std::string (*)(std::string_view);

// One direction's functions, encoding or decoding, so that both commands share
// AddTextCodecCommand.
struct Codecs {
    Codec base64;
    Codec url;
    Codec hex;

    // The codec of that name; nullptr for an unknown one.
    [[nodiscard]] Codec named(const std::string& name) const {
        return name == "base64" ? base64 : name == "url" ? url : name == "hex" ? hex : nullptr;
    }
};

struct CodecArguments {
    // Null until the parser handles CODEC; the option is required and checked, so the callback can
    // call it untested.
    Codec codec = nullptr;
    // Unset means standard input is read; an empty text that was given is still converted as text.
    std::optional<std::string> text;
    std::optional<std::string> output;
};

struct FileArguments {
    // Kept as typed, "-" included; InputPath maps it only when the file is opened or measured.
    std::string file;
    std::optional<std::string> output;
};

// Standard input, all of it, byte for byte.
std::string ReadStandardInput() {
    std::string data;
    char buffer[1 << 16];
    for (;;) {
        // A pipe may deliver less than the buffer holds, so a short read is not the end; only 0
        // is.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            // A signal arrived before any byte was read: nothing is lost by trying again.
            if (errno == EINTR)
                continue;
            throw Error("Unable to read standard input");
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

// encode or decode: the codec's name first, then the text, or standard input when there is none.
void AddTextCodecCommand(CLI::App& app, const std::string& name, const std::string& description,
                         const Codecs& codecs) {
    auto args = std::make_shared<CodecArguments>();
    // The added "d" makes "encoded" or "decoded", so this help text relies on a name ending in
    // "e".
    CLI::App* command =
        AddCommand(app, name, description, "Without TEXT, all of standard input is " + name + "d.");
    CLI::Option* codec = command->add_option_function<std::string>(
        "CODEC",
        [args, codecs](const std::string& codecName) { args->codec = codecs.named(codecName); },
        "base64, url or hex");
    // An empty string tells the parser the value is good. The lambdas copy codecs, since the
    // caller's temporary is gone by the time the command line is parsed.
    codec->required()->type_name("")->check(CLI::Validator(
        [codecs](const std::string& codecName) {
            return codecs.named(codecName)
                       ? std::string()
                       : "unknown encoding \"" + codecName + "\" (base64, url or hex)";
        },
        "", ""));
    ShownAs(codec, "base64|url|hex");
    command
        ->add_option_function<std::string>(
            "TEXT", [args](const std::string& text) { args->text = text; },
            "the text, taken byte for byte")
        ->type_name("");
    AddOutputOption(command, args->output);
    command->callback([args] {
        if (!args->text && args->output)
            RefuseOutputsOverInputs({Named("-o", *args->output)}, {StandardInput()});
        // Converted before the Output is made, so a failed read or conversion throws with no
        // output begun.
        const std::string result = args->codec(args->text ? *args->text : ReadStandardInput());
        Output output(args->output);
        output.write(result);
        output.commit();
    });
}

void AddB64EncodeCommand(CLI::App& app) {
    auto args = std::make_shared<FileArguments>();
    CLI::App* command =
        AddCommand(app, "b64-encode", "a file as Base64 text in lines of 51 characters");
    command->add_option("FILE", args->file, "the file to encode; \"-\" is standard input")
        ->required()
        ->type_name("");
    AddOutputOption(command, args->output);
    command->callback([args] {
        if (args->output)
            RefuseOutputsOverInputs({Named("-o", *args->output)}, {Named("FILE", args->file)});
        Output output(args->output);
        TerminalProgress progress(TerminalProgress::Unit::Bytes);
        progress.begin(RegularFileSize(InputPath(args->file)));
        // Lines of 51 characters and CR LF: 53 characters for 38.25 bytes of the file.
        StreamFileAsBase64Text(InputPath(args->file), [&](std::string_view text) {
            output.write(text);
            // Progress counts bytes of the file, not of the text: 5300 characters advance it by
            // 5300 * 153 / 212 = 3825. Multiplying first matters, as 153 / 212 alone is 0 in
            // integers.
            progress.advance(text.size() * 153 / 212);
        });
        progress.End();
        output.commit();
    });
}

void AddB64DecodeCommand(CLI::App& app) {
    auto args = std::make_shared<FileArguments>();
    CLI::App* command =
        AddCommand(app, "b64-decode", "a Base64 text file back into bytes",
                   "FILE must be named *.b64 or *.txt; OUT may be FILE itself. Characters outside\n"
                   "the Base64 alphabet are skipped.");
    command
        ->add_option("FILE", args->file,
                     "the Base64 text file (*.b64 or *.txt); \"-\" is\n"
                     "standard input")
        ->required()
        ->type_name("");
    AddOutputOption(command, args->output, "OUT", true);
    command->callback([args] {
        const std::string& source = args->file;
        // Tests the argument as typed: "-" has no file name to judge, and the path InputPath gives
        // for it has neither ending.
        if (source != "-" && !IsBase64TextFileName(source))
            throw Error("\"" + source +
                        "\" is not a Base64 text file name: b64-decode reads only files named "
                        "*.b64 or *.txt");
        // The target is created with the first decoded byte: a text that yields nothing leaves
        // it alone.
        std::optional<Output> output;
        TerminalProgress progress(TerminalProgress::Unit::Bytes);
        progress.begin(RegularFileSize(InputPath(source)));
        DecodeBase64TextFileTo(InputPath(source), [&](std::string_view bytes) {
            if (!output)
                output.emplace(args->output);
            output->write(bytes);
            // The reverse of b64-encode's ratio, as progress here counts characters read: 153
            // bytes count as 212. For Base64 without line breaks it is only an estimate, those
            // bytes taking 204 characters.
            progress.advance(bytes.size() * 212 / 153);
        });
        progress.End();
        if (output)
            output->commit();
    });
}

} // namespace

void AddCodecCommands(CLI::App& app) {
    // The functions must follow the order of the fields in Codecs: all have one type, so a swapped
    // pair would still compile.
    AddTextCodecCommand(app, "encode", "TEXT as Base64, URL encoding or hexadecimal",
                        {EncodeBase64, EncodeUrl, EncodeHex});
    AddTextCodecCommand(app, "decode", "TEXT back from Base64, URL encoding or hexadecimal",
                        {DecodeBase64, DecodeUrl, DecodeHex});
    AddB64EncodeCommand(app);
    AddB64DecodeCommand(app);
}

} // namespace embedora::cli
