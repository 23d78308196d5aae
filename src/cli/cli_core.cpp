#include "cli/cli.h"
#include "cli/commandline.h"
#include "cli/depfile.h"
#include "cli/output.h"
#include "cli/program_setup.h"
#include "cli/progress.h"
#include "cli/uptodate.h"
#include "cli/watch.h"
#include "core/sheet/transfer_size.h"

#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/lines.h"
#include "codecs/paths.h"
#include "core/picture/color.h"
#include "core/picture/picture.h"
#include "core/sheet/checks.h"
#include "core/sheet/class_id.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/export_report.h"
#include "core/sheet/files_list.h"
#include "core/sheet/gallery.h"
#include "core/sheet/picture_cache.h"
#include "core/sheet/stylesheet.h"
#include "core/sheet/text_lines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace embedora::cli {

namespace {

// "image files: png, jpg, ...": each format the table lists everywhere by its first such
// extension, in the table's order of formats, wrapped as the other options' help is.
std::string ImageArgumentHelp() {
    constexpr std::size_t kWidth = 49;
    std::string help = "image files:";
    std::size_t lineStart = 0;
    auto add = [&](const std::string& word) {
        if (help.size() - lineStart + 1 + word.size() > kWidth) {
            help += '\n';
            lineStart = help.size();
        } else {
            help += ' ';
        }
        help += word;
    };
    for (const PictureFormat* format : PictureFormats())
        for (const PictureExtension& row : PictureExtensions())
            if (row.format == format && row.listing == PictureListing::Everywhere) {
                add(std::string(row.extension.substr(1)) + ",");
                break;
            }
    add("...");
    return help;
}

struct GenerationArguments {
    std::string command; // css or page
    std::optional<std::string> filesList;
    std::optional<RgbColor> pngBackground;
    std::optional<std::string> extraCss;
    bool skipMissing = false;
    bool svgBase64 = false;
    std::optional<std::uint64_t> warnSize; // KiB
    std::optional<std::uint64_t> maxSize;  // KiB
    bool verbose = false;
    bool optimize = false;
    bool retina = false;
    std::optional<std::string> format;
    std::optional<std::string> lineEnds; // lf or crlf
    std::optional<std::string> selector;
    std::vector<std::string> images;
    std::optional<std::string> output;
    std::optional<std::string> depfile;
    std::optional<std::string> cache;
    std::optional<std::string> cacheMax; // MiB
    bool watch = false;
};

// True when both paths name one file: its rules are then alike, whichever wins.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return a == b || (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
                      first.st_dev == second.st_dev && first.st_ino == second.st_ino);
}

// The checks before css and page, in the command line's own words: every missing file, every
// file name a class can't start with and every class made twice is named on standard error, in
// list order. Missing files fail the run unless skipMissing leaves them out (they are marked
// Missing, which the generators skip); so does a picture no decoder is known for.
void CheckEntries(ConversionList& list, bool skipMissing, const std::string& selectorTemplate) {
    MarkMissingFiles(list);
    int missing = 0;
    std::optional<std::string> undecodable;
    // Keyed by the selector: two class IDs that differ only in bytes the sheet shows as U+FFFD
    // still name one class.
    std::map<std::string, std::string> firstOfClass;
    for (const ConversionEntry& entry : list.entries()) {
        if (entry.Mark == EntryMark::Missing) {
            PrintMessage("missing: " + entry.Path);
            ++missing;
            continue;
        }
        const std::string id = DeriveClassId(entry.Path);
        if (!HasAllowedFirstCharacter(FileNameOf(entry.Path)))
            PrintMessage("warning: a CSS class can't start as \"" + entry.Path +
                         "\" does, so its class is \"" + id + "\"");
        const std::string selector = RuleSelector(entry.Path, selectorTemplate);
        const auto [first, isFirst] = firstOfClass.try_emplace(selector, entry.Path);
        if (!isFirst && !SameFile(first->second, entry.Path))
            PrintMessage("warning: \"" + first->second + "\" and \"" + entry.Path +
                         (selectorTemplate.empty() ? "\" both make the class \"" + id
                                                   : "\" both make the selector \"" + selector) +
                         "\"; the later one wins");
        if (!undecodable && !CanDecodeExtension(ExtensionOf(entry.Path)))
            undecodable = entry.Path;
    }
    if (missing > 0 && !skipMissing)
        throw Error(std::to_string(missing) +
                    (missing == 1 ? " missing image" : " missing images") +
                    ": nothing written; --skip-missing leaves them out");
    // Found before any picture is read, so the message can name the file.
    if (undecodable)
        throw Error("Unable to read picture \"" + *undecodable + "\": Unknown picture extension");
}

std::optional<LineEnds> LineEndsNamed(std::string_view name) {
    if (name == "crlf")
        return LineEnds::CrLf;
    if (name == "lf")
        return LineEnds::Lf;
    return std::nullopt;
}

struct Job {
    ConversionList list;
    StyleSheetOptions options;
    // Every file the output is made from: the files list, the extra CSS, the images left in.
    std::vector<std::string> inputs;
};

// Entries: the files list's lines, then the images; the checks of an export run on them and
// report to standard error.
Job ReadJob(const GenerationArguments& args) {
    Job job;
    std::vector<std::string> paths;
    if (args.filesList) {
        const std::string listPath = InputPath(*args.filesList);
        std::optional<std::vector<std::string>> lines = ReadFilesList(listPath);
        if (!lines)
            throw Error(InvalidFilesListMessage(listPath));
        paths = std::move(*lines);
        if (*args.filesList != "-")
            job.inputs.push_back(*args.filesList);
    }
    paths.insert(paths.end(), args.images.begin(), args.images.end());
    job.list.Append(paths);

    if (args.pngBackground) {
        job.options.pngBackground = true;
        job.options.pngBackgroundColor = *args.pngBackground;
    }
    if (args.extraCss) {
        std::string code = ReadTextInput(InputPath(*args.extraCss));
        // An editor's byte-order mark is no part of the code; inside a rule it would spoil the
        // first declaration.
        if (code.starts_with("\xEF\xBB\xBF"))
            code.erase(0, 3);
        job.options.additionalCss = true;
        job.options.additionalCssLines = SplitLines(code);
        if (*args.extraCss != "-")
            job.inputs.push_back(*args.extraCss);
    }

    job.options.retina = args.retina;
    job.options.selectorTemplate = args.selector.value_or(std::string());
    if (args.format)
        job.options.form = *SheetFormNamed(*args.format);
    if (args.lineEnds)
        job.options.lineEnds = *LineEndsNamed(*args.lineEnds);
    if (job.options.form == SheetForm::Json && args.extraCss)
        PrintMessage("warning: the json form has no place for --extra-css: it is left out");
    CheckEntries(job.list, args.skipMissing, job.options.selectorTemplate);
    for (const ConversionEntry& entry : job.list.entries())
        if (entry.Mark != EntryMark::Missing)
            job.inputs.push_back(entry.Path);
    return job;
}

// What --warn-size, --max-size and --verbose ask of the pictures, told of each as its rule is
// written; the warnings of the engine go to standard error on the way.
class PictureReport {
public:
    explicit PictureReport(const GenerationArguments& args)
        : m_warnKib(args.warnSize), m_maxKib(args.maxSize), m_report(args.retina) {}

    void operator()(const EmbeddedPicture& picture) {
        for (const std::string& warning : picture.warnings)
            PrintMessage("warning: " + warning);
        const std::uint64_t bytes = picture.dataUriBytes;
        if (m_maxKib && bytes > *m_maxKib * 1024)
            throw Error(overBudget(picture.path, bytes, "--max-size", *m_maxKib) +
                        ": nothing written");
        if (m_warnKib && bytes > *m_warnKib * 1024)
            PrintMessage("warning: " + overBudget(picture.path, bytes, "--warn-size", *m_warnKib));
        m_report.add(picture);
    }

    [[nodiscard]] std::size_t count() const { return m_report.count(); }

    // "N images, B bytes of data URIs[, P retina pairs]; the largest: ..." on standard error.
    void printSummary() const { PrintMessage(m_report.summary()); }

    // Per type and in all, the pictures' bytes before and after --optimize, then what the
    // output costs to send.
    void printOptimized(std::uint64_t plainBytes, std::uint64_t gzipBytes,
                        std::uint64_t brotliBytes) const {
        for (const std::string& line : m_report.beforeAfter())
            PrintMessage(line);
        PrintMessage(ExportReport::transferLine(plainBytes, gzipBytes, brotliBytes));
    }

private:
    static std::string overBudget(const std::string& path, std::uint64_t bytes, const char* option,
                                  std::uint64_t kib) {
        return "\"" + path + "\": its data URI of " + std::to_string(bytes) +
               " bytes is larger than " + option + " " + std::to_string(kib) + " KiB (" +
               std::to_string(kib * 1024) + " bytes)";
    }

    std::optional<std::uint64_t> m_warnKib;
    std::optional<std::uint64_t> m_maxKib;
    ExportReport m_report;
};

// Threads that read and check pictures ahead of the output; each holds a file or two.
unsigned DecodeWorkers() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

using Generator = void (*)(const ConversionList&, const StyleSheetOptions&, GenerationProgress*,
                           const TextSink&, unsigned);

// page shows the css form only, and its blocks name the classes, so it takes no selector.
enum class Command { Css, Page };

struct RunSummary {
    std::size_t images = 0;
    std::uint64_t bytes = 0;
};

// What an output is made of, as one digest: the program, the options that change the output,
// and every input by name and content in list order, a picture's content as hashOf tells it.
// None when a picture's content is not known.
std::optional<ContentHash>
MadeOf(const GenerationArguments& args, const Job& job,
       const std::function<std::optional<ContentHash>(const std::string&)>& hashOf) {
    ContentHasher made;
    made.field(std::string("embedora-cli ") + EMBEDORA_VERSION);
    // The program file too: a build of other code under the same version may write otherwise.
    if (const std::optional<FileStamp> self = StampOf("/proc/self/exe")) {
        made.number(self->device);
        made.number(self->inode);
        made.number(self->size);
        made.number(static_cast<std::uint64_t>(self->modified));
    }
    made.field(StyleSheetBanner());
    made.field(args.command);
    const StyleSheetOptions& options = job.options;
    made.number(options.pngBackground ? 1 : 0);
    made.number((std::uint64_t(options.pngBackgroundColor.red) << 16) |
                (std::uint64_t(options.pngBackgroundColor.green) << 8) |
                options.pngBackgroundColor.blue);
    made.number(options.svgBase64 ? 1 : 0);
    made.number(options.optimize ? 1 : 0);
    made.number(options.retina ? 1 : 0);
    made.number(static_cast<std::uint64_t>(options.form));
    made.number(static_cast<std::uint64_t>(options.lineEnds));
    made.field(options.selectorTemplate);
    made.number(options.additionalCss ? 1 : 0);
    made.number(options.additionalCssLines.size());
    for (const std::string& line : options.additionalCssLines)
        made.field(line);
    made.number(job.list.entries().size());
    for (const ConversionEntry& entry : job.list.entries()) {
        made.field(entry.Path);
        made.number(entry.Mark == EntryMark::Missing ? 1 : 0);
        if (entry.Mark == EntryMark::Missing)
            continue;
        const std::optional<ContentHash> content = hashOf(entry.Path);
        if (!content)
            return std::nullopt;
        made.hash(*content);
    }
    made.number(job.inputs.size());
    for (const std::string& input : job.inputs)
        made.field(input);
    return made.finish();
}

// The up-to-date check build tools make: when the output is the very file this program wrote
// last for the same inputs, options and content, it is not written again. What the run would
// have said is said from the record, the dependency file is written, and the output's time set
// to now, so Make and Ninja see it newer than the input touched. None when the output is to be
// made as usual.
std::optional<RunSummary> LeaveUpToDate(const GenerationArguments& args, const Job& job,
                                        DirectoryPictureCache& records, const std::string& name,
                                        PictureReport& report, const std::string& dependencies) {
    const std::optional<std::string> bytes = records.findRecord(name);
    std::optional<OutputRecord> record = bytes ? ParseRecord(*bytes) : std::nullopt;
    const std::string& output = *args.output;
    // The cheap checks first: most outputs not up to date fail them. One the run could not
    // replace (its permissions say no) is left to fail as usual.
    if (!record || StampOf(output) != record->output ||
        (args.verbose && args.optimize && !record->compressed) ||
        ::access(output.c_str(), W_OK) != 0)
        return std::nullopt;
    const std::optional<ContentHash> made = MadeOf(
        args, job, [&](const std::string& path) { return PictureContentHash(path, job.options); });
    if (!made || !(*made == record->made))
        return std::nullopt;
    // Under --max-size, a picture over it fails the run with nothing written: no new time.
    const bool fails =
        args.maxSize &&
        std::any_of(record->pictures.begin(), record->pictures.end(),
                    [&](const auto& each) { return each.dataUriBytes > *args.maxSize * 1024; });
    if (!fails && ::utimensat(AT_FDCWD, output.c_str(), nullptr, 0) != 0)
        return std::nullopt;
    for (const ReportedPicture& picture : record->pictures)
        report(EmbeddedPicture{picture.path, picture.mediaType,
                               PictureSize{picture.width, picture.height}, picture.dataUriBytes,
                               picture.warnings, picture.originalBytes, picture.payloadBytes,
                               picture.density, std::nullopt});
    if (args.depfile)
        WriteWholeFile(*args.depfile, dependencies);
    if (args.verbose)
        report.printSummary();
    if (args.verbose && args.optimize)
        report.printOptimized(record->bytes, record->gzipBytes, record->brotliBytes);
    if (const std::optional<FileStamp> stamp = StampOf(output)) {
        record->output = *stamp;
        records.storeRecord(name, SerializeRecord(*record));
    }
    return RunSummary{report.count(), record->bytes};
}

// One run of css or page: the output, then the dependency file and the summary. With records
// (the cache folder), an output already up to date is left as it is (LeaveUpToDate), and one
// written is recorded for the next run.
RunSummary RunGeneration(const GenerationArguments& args, Generator generate, PictureCache* cache,
                         TerminalProgress::Clock::time_point started,
                         DirectoryPictureCache* records = nullptr) {
    Job job = ReadJob(args);
    PictureReport report(args);
    job.options.svgBase64 = args.svgBase64;
    job.options.optimize = args.optimize;
    job.options.cache = cache;
    // Made first: a name it can't hold fails the run before anything is written.
    const std::string dependencies =
        args.depfile ? DependencyRules(*args.output, job.inputs) : std::string();

    std::optional<std::string> recordName;
    if (records && cache && args.output && !NamesStandardOutput(*args.output)) {
        recordName = AbsolutePath(*args.output);
        if (const std::optional<RunSummary> summary =
                LeaveUpToDate(args, job, *records, *recordName, report, dependencies))
            return *summary;
    }
    // What the run told of each picture, and the content it embedded: the record's.
    OutputRecord record;
    std::map<std::string, std::optional<ContentHash>> embedded;
    bool changedMeanwhile = false; // one file embedded twice, its content not the same
    job.options.embedded = [&](const EmbeddedPicture& picture) {
        if (recordName) {
            record.pictures.push_back(
                ReportedPicture{picture.path, std::string(picture.mediaType), picture.size.width,
                                picture.size.height, picture.dataUriBytes, picture.warnings,
                                picture.originalBytes, picture.payloadBytes, picture.density});
            const auto [at, isNew] = embedded.try_emplace(picture.path, picture.fileHash);
            if (!isNew && at->second != picture.fileHash)
                changedMeanwhile = true;
        }
        report(picture);
    };
    // Before any thread decodes: Qt SVG needs an application object for the fonts of text. Not
    // before, as its start costs more than a whole run that finds its output up to date.
    MakeGuiApplication();
    // Standard output is held back under --max-size, which promises nothing written.
    Output output(args.output, args.maxSize.has_value());
    RunSummary summary;
    TerminalProgress progress(TerminalProgress::Unit::Pictures, started);
    // What a server would send, told under --verbose --optimize.
    std::optional<TransferSize> transfer;
    if (args.verbose && args.optimize)
        transfer.emplace();
    generate(
        job.list, job.options, &progress,
        [&](std::string_view bytes) {
            summary.bytes += bytes.size();
            if (transfer)
                transfer->add(bytes);
            output.write(bytes);
        },
        DecodeWorkers());
    if (transfer)
        transfer->finish();
    output.commit();
    if (recordName && !changedMeanwhile) {
        // Made of the content this run embedded, so a file changed while it ran is never
        // recorded as it was before.
        const std::optional<ContentHash> made =
            MadeOf(args, job, [&](const std::string& path) -> std::optional<ContentHash> {
                const auto at = embedded.find(path);
                return at == embedded.end() ? std::nullopt : at->second;
            });
        const std::optional<FileStamp> stamp = StampOf(*args.output);
        if (made && stamp) {
            record.made = *made;
            record.output = *stamp;
            record.bytes = summary.bytes;
            if (transfer) {
                record.compressed = true;
                record.gzipBytes = transfer->gzipBytes();
                record.brotliBytes = transfer->brotliBytes();
            }
            records->storeRecord(*recordName, SerializeRecord(record));
        }
    }
    // After the output, as a compiler writes it: a run that failed leaves the old one, which
    // still names what the old output was made from.
    if (args.depfile)
        WriteWholeFile(*args.depfile, dependencies);
    if (args.verbose)
        report.printSummary();
    if (transfer)
        report.printOptimized(transfer->plainBytes(), transfer->gzipBytes(),
                              transfer->brotliBytes());
    summary.images = report.count();
    return summary;
}

// What a watch watches: the files list and every path in it, the extra CSS, the images, the
// missing ones too (so their return is seen). Never fails: what can't be read now is watched
// for its change all the same.
std::vector<std::string> WatchedPaths(const GenerationArguments& args) {
    std::vector<std::string> paths;
    if (args.filesList) {
        paths.push_back(*args.filesList);
        try {
            if (auto lines = ReadFilesList(*args.filesList))
                paths.insert(paths.end(), lines->begin(), lines->end());
        } catch (const Error&) {
        }
    }
    if (args.extraCss)
        paths.push_back(*args.extraCss);
    paths.insert(paths.end(), args.images.begin(), args.images.end());
    return paths;
}

// "HH:MM:SS", local time, for the line of each run of a watch.
std::string TimeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

void AddGenerationCommand(CLI::App& app, const std::string& name, const std::string& description,
                          Generator generate, Command kind) {
    auto args = std::make_shared<GenerationArguments>();
    args->command = name;
    CLI::App* command =
        AddCommand(app, name, description,
                   "Entries: the lines of LIST, then the IMAGE files, in that order. Each missing\n"
                   "image is named on standard error and fails the run, with nothing written,\n"
                   "unless --skip-missing; names a class can't start with, and two files making\n"
                   "one class, are warned about.");
    AddValueOption(command, "--files-list", args->filesList, "LIST",
                   "a files list: one path per line, the first an\n"
                   "image's; \"-\" is standard input");
    // Checked as given, every time it is; the last one given is the colour.
    command
        ->add_option_function<std::string>(
            "--png-background",
            [args](const std::string& text) { args->pngBackground = ParseHtmlColor(text); },
            "flatten PNG images onto this colour")
        ->type_name("'#RRGGBB'")
        ->check(CLI::Validator(
            [](const std::string& text) {
                return ParseHtmlColor(text) ? std::string()
                                            : "a colour as #RRGGBB, not \"" + text + "\"";
            },
            "", ""));
    AddValueOption(command, "--extra-css", args->extraCss, "CSS",
                   "a file of CSS lines to add to every rule; \"-\"\n"
                   "is standard input");
    command->add_flag("--skip-missing", args->skipMissing,
                      "leave missing images out instead of failing;\n"
                      "they are still named on standard error");
    command->add_flag("--svg-base64", args->svgBase64,
                      "embed SVG as Base64 like the other types, not\n"
                      "as percent-encoded text");
    command
        ->add_option("--warn-size", args->warnSize,
                     "warn of each image whose data URI is larger\n"
                     "than KIB kibibytes")
        ->type_name("KIB")
        ->check(WholeNumber());
    command
        ->add_option("--max-size", args->maxSize,
                     "fail, writing nothing, when an image's data\n"
                     "URI is larger than KIB kibibytes")
        ->type_name("KIB")
        ->check(WholeNumber());
    command->add_flag("--optimize", args->optimize,
                      "make PNG, JPEG and SVG images smaller without\n"
                      "changing what they show (lossless)");
    command->add_flag("--verbose", args->verbose,
                      "then a summary on standard error: images, data\n"
                      "URI bytes, retina pairs, the three largest; with\n"
                      "--optimize also bytes before and after per type\n"
                      "and the output's size after gzip -9 and Brotli");
    command->add_flag("--retina", args->retina,
                      "NAME@2x.EXT and NAME@3x.EXT join NAME.EXT's rule\n"
                      "as an image-set when exactly 2 or 3 times its size");
    AddValueOption(command, "--format", args->format, kind == Command::Page ? "css" : "FORM",
                   kind == Command::Page ? "css only: a page shows the css form"
                                         : "css (the default), vars (custom properties),\n"
                                           "scss (Sass maps and a mixin) or json")
        ->check(CLI::Validator(
            [kind](const std::string& text) {
                if (kind == Command::Page && text != "css")
                    return "a page shows the css form only, not \"" + text + "\"";
                return SheetFormNamed(text) ? std::string()
                                            : "css, vars, scss or json, not \"" + text + "\"";
            },
            "", ""));
    AddValueOption(command, "--line-ends", args->lineEnds, "lf|crlf",
                   "what ends each line: crlf (the default, as the\n"
                   "windows write) or lf")
        ->check(CLI::Validator(
            [](const std::string& text) {
                return LineEndsNamed(text) ? std::string() : "lf or crlf, not \"" + text + "\"";
            },
            "", ""));
    if (kind == Command::Css)
        AddValueOption(command, "--selector", args->selector, "TEMPLATE",
                       "each rule's selector, from {class} (the class ID)\n"
                       "and {name} (the file name without extension);\n"
                       "the default is .{class}")
            ->check(CLI::Validator(
                [](const std::string& text) {
                    return SelectorTemplateMessage(text).value_or(std::string());
                },
                "", ""));
    command->add_option("IMAGE", args->images, ImageArgumentHelp())->type_name("");
    CLI::Option* outputOption = AddOutputOption(command, args->output);
    AddValueOption(command, "--depfile", args->depfile, "FILE",
                   "then write FILE, the rule \"OUT: each input\" as\n"
                   "Make and Ninja read it (needs -o OUT)")
        ->needs(outputOption);
    AddValueOption(command, "--cache", args->cache, "DIR",
                   "keep what checking each picture found in DIR\n"
                   "(made when missing), used again while its file\n"
                   "is unchanged")
        ->check(CLI::Validator(
            [](const std::string& text) {
                return text.empty() ? std::string("a folder name, not an empty one")
                                    : std::string();
            },
            "", ""));
    AddValueOption(command, "--cache-max", args->cacheMax, "MIB",
                   "keep DIR within MIB mebibytes, the pictures\n"
                   "used longest ago out first (256)")
        ->check(WholeNumber());
    command->add_flag("--watch", args->watch,
                      "run again whenever an input changes, until\n"
                      "Ctrl+C (needs -o OUT)");
    command->callback([args, generate] {
        if (args->depfile && *args->output == "-")
            throw CLI::ValidationError("--depfile needs -o OUT naming a file, not standard output");
        if (args->depfile && *args->depfile == "-")
            throw CLI::ValidationError("--depfile needs a file name, not \"-\"");
        if (args->watch) {
            if (!args->output || *args->output == "-")
                throw CLI::ValidationError("--watch needs -o OUT naming a file");
            // Read again on every change: standard input can be read only once.
            if (args->filesList == "-" || args->extraCss == "-")
                throw CLI::ValidationError(
                    "--watch reads its inputs again on every change: name files, not \"-\"");
        }
        if (args->cacheMax && !args->cache)
            throw CLI::ValidationError("--cache-max needs --cache DIR");

        std::optional<DirectoryPictureCache> folderCache;
        if (args->cache) {
            const std::uint64_t maxBytes = (args->cacheMax ? std::stoull(*args->cacheMax) : 256)
                                           << 20;
            try {
                folderCache.emplace(*args->cache, maxBytes);
            } catch (const Error& e) {
                // A cache only saves time: the run goes on without it.
                PrintMessage("warning: " + std::string(e.what()) + ": " + e.reason() +
                             "; running without the cache");
            }
        }
        if (!args->watch) {
            RunGeneration(*args, generate, folderCache ? &*folderCache : nullptr,
                          TerminalProgress::ProcessStart(), folderCache ? &*folderCache : nullptr);
            if (folderCache)
                folderCache->trim();
            return;
        }
        std::unique_ptr<PictureCache> memoryCache;
        if (!folderCache)
            memoryCache = std::make_unique<MemoryPictureCache>();
        PictureCache* cache =
            folderCache ? static_cast<PictureCache*>(&*folderCache) : memoryCache.get();
        WatchAndRun(
            [&] { return WatchedPaths(*args); },
            [&] {
                const auto started = TerminalProgress::Clock::now();
                const std::size_t warningsBefore = WarningsPrinted();
                try {
                    const RunSummary summary = RunGeneration(*args, generate, cache, started);
                    PrintMessage(TimeOfDay() + " " + std::to_string(summary.images) +
                                 (summary.images == 1 ? " image, " : " images, ") +
                                 std::to_string(summary.bytes) + " bytes written to \"" +
                                 *args->output + "\", " +
                                 std::to_string(WarningsPrinted() - warningsBefore) + " warnings");
                } catch (const Error& e) {
                    PrintMessage(e.reason().empty() ? std::string(e.what())
                                                    : std::string(e.what()) + ": " + e.reason());
                    PrintMessage(TimeOfDay() + " failed; \"" + *args->output + "\" kept as it was");
                } catch (const std::bad_alloc&) {
                    PrintMessage("out of memory");
                    PrintMessage(TimeOfDay() + " failed; \"" + *args->output + "\" kept as it was");
                }
                if (folderCache)
                    folderCache->trim();
            });
    });
}

void AddFilesListCommand(CLI::App& app) {
    auto args = std::make_shared<GenerationArguments>();
    CLI::App* command =
        AddCommand(app, "files-list", "the IMAGE paths as a files list Embedora can load",
                   "The first path must be an image's: loading a list checks it.");
    command->add_option("IMAGE", args->images, "the paths, as given")->required()->type_name("");
    AddOutputOption(command, args->output, "LIST")->required();
    command->callback([args] {
        // Loading tests the first path only; a list that starts otherwise could never be loaded.
        const std::string& first = args->images.front();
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
        list.Append(args->images);
        Output output(args->output);
        WriteFilesList(list, output.sink());
        output.commit();
    });
}

} // namespace

void AddCoreCommands(CLI::App& app) {
    AddGenerationCommand(app, "css", "the style sheet: a class per image, images inline",
                         WriteStyleSheet, Command::Css);
    AddGenerationCommand(app, "page", "the XHTML gallery page of the style sheet's classes",
                         WriteGalleryPage, Command::Page);
    AddFilesListCommand(app);
}

} // namespace embedora::cli
