#include "cli.h"

#include "base64file.h"
#include "error.h"
#include "textcodecs.h"

namespace embedora::cli {

namespace {

enum class Codec { Base64, Url, Hex };

Codec ParseCodec(const std::string& name) {
    if (name == "base64")
        return Codec::Base64;
    if (name == "url")
        return Codec::Url;
    if (name == "hex")
        return Codec::Hex;
    throw UsageError("unknown encoding \"" + name + "\" (base64, url or hex)");
}

// The codec's name first, then the text, or standard input when there is none.
std::pair<Codec, std::string> CodecAndInput(const Arguments& args) {
    args.expectPositionals(1, 2);
    const Codec codec = ParseCodec(args.positionals()[0]);
    return {codec, args.positionals().size() == 2 ? args.positionals()[1] : ReadStandardInput()};
}

} // namespace

int RunEncode(const std::vector<std::string>& argv) {
    const Arguments args(argv, {kOutputOption});
    const auto [codec, input] = CodecAndInput(args);
    switch (codec) {
    case Codec::Base64:
        WriteOutput(EncodeBase64(input), args.value("-o"));
        break;
    case Codec::Url:
        WriteOutput(EncodeUrl(input), args.value("-o"));
        break;
    case Codec::Hex:
        WriteOutput(EncodeHex(input), args.value("-o"));
        break;
    }
    return 0;
}

int RunDecode(const std::vector<std::string>& argv) {
    const Arguments args(argv, {kOutputOption});
    const auto [codec, input] = CodecAndInput(args);
    switch (codec) {
    case Codec::Base64:
        WriteOutput(DecodeBase64(input), args.value("-o"));
        break;
    case Codec::Url:
        WriteOutput(DecodeUrl(input), args.value("-o"));
        break;
    case Codec::Hex:
        WriteOutput(DecodeHex(input), args.value("-o"));
        break;
    }
    return 0;
}

int RunB64Encode(const std::vector<std::string>& argv) {
    const Arguments args(argv, {kOutputOption});
    args.expectPositionals(1, 1);
    const std::string& source = args.positionals()[0];
    const auto output = args.value("-o");
    if (!output || IsStandardOutput(*output))
        StreamFileAsBase64Text(source, WriteStandardOutput);
    else
        WriteBase64TextFile(source, *output);
    return 0;
}

int RunB64Decode(const std::vector<std::string>& argv) {
    const Arguments args(argv, {kOutputOption});
    args.expectPositionals(1, 1);
    const std::string& source = args.positionals()[0];
    const auto output = args.value("-o");
    if (!output)
        throw UsageError("b64-decode needs -o OUT");
    if (!IsBase64TextFileName(source))
        throw Error(NotBase64TextFileMessage(source));
    if (IsStandardOutput(*output))
        DecodeBase64TextFileTo(source, WriteStandardOutput);
    else
        DecodeBase64TextFile(source, *output);
    return 0;
}

} // namespace embedora::cli
