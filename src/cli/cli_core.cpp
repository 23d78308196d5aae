#include "cli.h"

#include "checks.h"
#include "color.h"
#include "conversion_list.h"
#include "error.h"
#include "fileio.h"
#include "files_list.h"
#include "gallery.h"
#include "stylesheet.h"
#include "svg.h"
#include "text_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>

namespace embedora::cli {

namespace {

constexpr OptionSpec kFilesListOption{"--files-list", true};
constexpr OptionSpec kPngBackgroundOption{"--png-background", true};
constexpr OptionSpec kExtraCssOption{"--extra-css", true};

void Warn(const std::string& message) {
    std::fputs((ForTerminal(message) + "\n").c_str(), stderr);
}

struct Job {
    ConversionList list;
    StyleSheetOptions options;
};

// Entries: the files list's lines, then the images; the checks of an export run on them and
// report to standard error.
Job ReadJob(const Arguments& args) {
    // Before any thread decodes: Qt SVG needs an application object for the fonts of text.
    PrepareSvgRendering();
    Job job;
    std::vector<std::string> paths;
    if (const auto listPath = args.value(kFilesListOption.name)) {
        std::optional<std::vector<std::string>> lines = ReadFilesList(*listPath);
        if (!lines)
            throw Error(InvalidFilesListMessage(*listPath));
        paths = std::move(*lines);
    }
    paths.insert(paths.end(), args.positionals().begin(), args.positionals().end());
    job.list.Append(paths);

    if (const auto color = args.value(kPngBackgroundOption.name)) {
        const std::optional<RgbColor> parsed = ParseHtmlColor(*color);
        if (!parsed)
            throw UsageError("option \"--png-background\" needs a colour as #RRGGBB, not \"" +
                             *color + "\"");
        job.options.pngBackground = true;
        job.options.pngBackgroundColor = *parsed;
    }
    if (const auto cssPath = args.value(kExtraCssOption.name)) {
        std::string code = ReadTextInput(*cssPath);
        // An editor's byte-order mark is no part of the code; inside a rule it would spoil the
        // first declaration.
        if (code.starts_with("\xEF\xBB\xBF"))
            code.erase(0, 3);
        job.options.additionalCss = true;
        job.options.additionalCssLines = SplitLines(code);
    }

    job.options.embedded = [](const EmbeddedPicture& picture) {
        for (const std::string& warning : picture.warnings)
            Warn(warning);
    };

    const NameCheckResult names = CheckEntryNames(job.list);
    if (!names.statusText.empty())
        Warn(names.statusText);
    const MissingFilesResult missing = MarkMissingFiles(job.list);
    if (!missing.message.empty())
        Warn(missing.message);
    return job;
}

// Text to standard output, or to OUT through a temporary file that replaces OUT only when the
// whole generation succeeded. Standard output gets nothing at all from a generation that fails.
void WriteText(const std::optional<std::string>& outputPath,
               const std::function<void(const TextSink&)>& generate) {
    if (!outputPath || IsStandardOutput(*outputPath)) {
        std::string text;
        generate([&text](std::string_view piece) { text += piece; });
        WriteStandardOutput(text);
        return;
    }
    FileWriter writer(*outputPath);
    generate([&writer](std::string_view piece) { writer.write(piece); });
    writer.commit();
}

// Threads that read and check pictures ahead of the output; each holds a file or two.
unsigned DecodeWorkers() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

const std::initializer_list<OptionSpec> kGenerationOptions = {
    kFilesListOption, kPngBackgroundOption, kExtraCssOption, kOutputOption};

} // namespace

int RunCss(const std::vector<std::string>& argv) {
    const Arguments args(argv, kGenerationOptions);
    const Job job = ReadJob(args);
    WriteText(args.value(kOutputOption.name), [&job](const TextSink& sink) {
        WriteStyleSheet(job.list, job.options, nullptr, sink, DecodeWorkers());
    });
    return 0;
}

int RunPage(const std::vector<std::string>& argv) {
    const Arguments args(argv, kGenerationOptions);
    const Job job = ReadJob(args);
    WriteText(args.value(kOutputOption.name), [&job](const TextSink& sink) {
        WriteGalleryPage(job.list, job.options, nullptr, sink, DecodeWorkers());
    });
    return 0;
}

int RunFilesList(const std::vector<std::string>& argv) {
    const Arguments args(argv, {kOutputOption});
    const auto outputPath = args.value(kOutputOption.name);
    if (!outputPath)
        throw UsageError("option \"-o\" is required");
    args.expectPositionals(1, SIZE_MAX);
    // Loading tests the first path only; a list that starts otherwise could never be loaded.
    const std::string& first = args.positionals().front();
    if (!HasImageFileExtension(first)) {
        std::string extensions;
        const auto& known = ImageFileExtensions();
        for (std::size_t i = 0; i < known.size(); ++i)
            extensions += (i == 0                  ? ""
                           : i + 1 == known.size() ? " or "
                                                   : ", ") +
                          std::string(known[i]);
        throw Error("\"" + first + "\" can't start a files list: the first path must end in " +
                    extensions + " (in any letter case)");
    }
    ConversionList list;
    list.Append(args.positionals());
    if (IsStandardOutput(*outputPath)) {
        std::string text;
        for (const std::string& path : args.positionals())
            text += path + "\r\n";
        WriteStandardOutput(text);
    } else {
        SaveFilesList(list, *outputPath);
    }
    return 0;
}

} // namespace embedora::cli
