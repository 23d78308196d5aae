#include "cli/cli.h"
#include "cli/commandline.h"
#include "cli/config.h"
#include "cli/depfile.h"
#include "cli/output.h"
#include "cli/patterns.h"
#include "cli/program_setup.h"
#include "cli/progress.h"
#include "cli/run_files.h"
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
#include <cerrno>
#include <cstdint>
#include <cstdlib>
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
    std::optional<std::string> config;
    std::optional<std::string> filesList;
    std::optional<RgbColor> pngBackground;
    std::optional<std::string> extraCss;
    bool skipMissing = false;
    bool recursive = false;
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
    // Each option given that may change the output, with its values as given (OptionsAsGiven).
    std::vector<std::pair<std::string, std::vector<std::string>>> given;
};

// Options that change no byte of the output: where it goes, the files written beside it, what
// is told on standard error (told again from the record when the output is left alone) and how
// the run is made. Every other option counts in what an output is made of (MadeOf).
constexpr std::array<std::string_view, 8> kBesideTheOutput = {
    "-o",      "--depfile", "--cache",     "--cache-max",
    "--watch", "--verbose", "--warn-size", "--max-size"};

// Every option of command that was given and is not beside the output, by name and with every
// value as given, in the order the command lists them. An option added later counts from the
// start, with no list to forget it in; at worst an output is written again when it need not be.
std::vector<std::pair<std::string, std::vector<std::string>>>
OptionsAsGiven(const CLI::App& command) {
    std::vector<std::pair<std::string, std::vector<std::string>>> given;
    for (const CLI::Option* option : command.get_options()) {
        const auto beside = [option](std::string_view name) {
            return option->check_name(std::string(name));
        };
        if (option->count() > 0 &&
            std::none_of(kBesideTheOutput.begin(), kBesideTheOutput.end(), beside))
            given.emplace_back(option->get_name(), option->results());
    }
    return given;
}

// The files a run of css or page writes, for RefuseOutputsOverInputs.
std::vector<RunFile> OutputsOf(const GenerationArguments& args) {
    std::vector<RunFile> outputs;
    if (args.output)
        outputs.push_back(Named("-o", *args.output));
    if (args.depfile)
        outputs.push_back(Named("--depfile", *args.depfile));
    return outputs;
}

// The line for a folder a files list names where an image is expected, with the ways to add its
// images.
std::string FolderGivenAsImage(const std::string& path) {
    return "\"" + path +
           "\" is a folder, not an image: give it as IMAGE to add its pictures, or name them, "
           "such as " +
           path + (path.ends_with('/') ? "" : "/") + "*.png";
}

bool IsFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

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
// Missing, which the generators skip); so does a picture no decoder is known for. The vars and
// scss forms name each image apart instead, and the engine tells of it.
void CheckEntries(ConversionList& list, bool skipMissing, const std::string& selectorTemplate,
                  SheetForm form) {
    MarkMissingFiles(list);
    int missing = 0;
    std::optional<std::string> undecodable;
    // Keyed by the selector: two class IDs that differ only in bytes the sheet shows as U+FFFD
    // still name one class.
    std::map<std::string, std::string> firstOfClass;
    const std::string commonFolder = CommonFolder(list);
    for (const ConversionEntry& entry : list.entries()) {
        if (entry.Mark == EntryMark::Missing) {
            PrintMessage(IsFolder(entry.Path) ? FolderGivenAsImage(entry.Path)
                                              : "missing: " + entry.Path);
            ++missing;
            continue;
        }
        const std::string id = DeriveClassId(entry.Path);
        if (!HasAllowedFirstCharacter(FileNameOf(entry.Path)))
            PrintMessage("warning: a CSS class can't start as \"" + entry.Path +
                         "\" does, so its class is \"" + id + "\"");
        const std::string selector = RuleSelector(entry.Path, selectorTemplate, commonFolder);
        const auto [first, isFirst] = firstOfClass.try_emplace(selector, entry.Path);
        if (!isFirst && (form == SheetForm::Css || form == SheetForm::Json) &&
            !SameFile(first->second, entry.Path))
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

// page shows the css form only, and its blocks name the classes, so it takes no selector.
enum class Command { Css, Page };

// What is wrong with a value of --format, --line-ends or --selector, for the command line and
// the config file alike.
std::optional<std::string> FormProblem(Command kind, const std::string& text) {
    if (kind == Command::Page && text != "css")
        return "a page shows the css form only, not \"" + text + "\"";
    if (!SheetFormNamed(text))
        return "css, vars, scss or json, not \"" + text + "\"";
    return std::nullopt;
}

std::optional<std::string> LineEndsProblem(const std::string& text) {
    if (!LineEndsNamed(text))
        return "lf or crlf, not \"" + text + "\"";
    return std::nullopt;
}

struct Job {
    ConversionList list;
    StyleSheetOptions options;
    // Every file the output is made from: the config file, the files list, the extra CSS, the
    // images (missing ones too, for a build tool to wait for), then the folders listed to find
    // images (a file added there changes the output).
    std::vector<std::string> inputs;
};

// The IMAGE arguments as paths: folders and patterns expanded. Each pattern that matched no
// file is named on standard error, and fails the run unless skipMissing.
ImageArguments ReadImageArguments(const GenerationArguments& args) {
    ImageArguments found = ExpandImageArguments(args.images, args.recursive);
    for (const std::string& pattern : found.unmatched)
        PrintMessage("no file matches \"" + pattern + "\"");
    const std::size_t unmatched = found.unmatched.size();
    if (unmatched > 0 && !args.skipMissing)
        throw Error(std::to_string(unmatched) +
                    (unmatched == 1 ? " pattern matches no file" : " patterns match no file") +
                    ": nothing written; --skip-missing leaves " + (unmatched == 1 ? "it" : "them") +
                    " out");
    return found;
}

// Entries: the files list's lines, then the images; the checks of an export run on them and
// report to standard error.
Job ReadJob(const GenerationArguments& args) {
    Job job;
    // The settings come from it: another one there means another output.
    if (args.config && *args.config != "-")
        job.inputs.push_back(*args.config);
    std::vector<std::string> paths;
    if (args.filesList) {
        const std::string listPath = InputPath(*args.filesList);
        std::optional<std::vector<std::string>> lines = ReadFilesList(listPath);
        if (!lines)
            throw Error(InvalidFilesListMessage(listPath));
        paths = std::move(*lines);
        // The list's pictures are known only now; none is read yet.
        std::vector<RunFile> listed;
        listed.reserve(paths.size());
        for (const std::string& path : paths)
            listed.push_back(
                {path, "\"" + path + "\" in " + Named("--files-list", *args.filesList).described});
        RefuseOutputsOverInputs(OutputsOf(args), listed);
        if (*args.filesList != "-")
            job.inputs.push_back(*args.filesList);
    }
    const ImageArguments images = ReadImageArguments(args);
    // What folders and patterns found is known only now; none is read yet.
    std::vector<RunFile> found;
    found.reserve(images.images.size());
    for (const std::string& path : images.images)
        found.push_back(Named("IMAGE", path));
    RefuseOutputsOverInputs(OutputsOf(args), found);
    paths.insert(paths.end(), images.images.begin(), images.images.end());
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
    // Not a field of each record: the class already names each picture for a script, a field
    // that only some runs write would give the records two shapes, and its text would be CSS to
    // take apart.
    if (job.options.form == SheetForm::Json && args.selector) {
        PrintMessage("warning: the json form has no place for --selector: it is left out");
        job.options.selectorTemplate.clear();
    }
    CheckEntries(job.list, args.skipMissing, job.options.selectorTemplate, job.options.form);
    // Missing ones too: their coming back must make a build tool run again.
    for (const ConversionEntry& entry : job.list.entries())
        job.inputs.push_back(entry.Path);
    job.inputs.insert(job.inputs.end(), images.folders.begin(), images.folders.end());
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
    made.number(args.given.size());
    for (const auto& [name, values] : args.given) {
        made.field(name);
        made.number(values.size());
        for (const std::string& value : values)
            made.field(value);
    }
    // And what the engine was given of them, in case a value reaches it by another way.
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

#ifdef EMBEDORA_TEST_HOOKS
// For the tests of runs at the same time, in builds for the tests only: with
// EMBEDORA_HOLD_AFTER_OUTPUT set, a run stops once its output is in place (written, or found up
// to date and touched), says "held" and waits for standard input to end, so that another run can
// replace the output meanwhile.
void HoldAfterOutput() {
    if (!std::getenv("EMBEDORA_HOLD_AFTER_OUTPUT"))
        return;
    PrintMessage("held");
    char byte = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
}
#else
void HoldAfterOutput() {}
#endif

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
    if (!fails) {
        // Before the output's time: a dependency file that can't be written leaves it as it was.
        if (args.depfile)
            WriteWholeFileMakingFolders(*args.depfile, dependencies);
        if (::utimensat(AT_FDCWD, output.c_str(), nullptr, 0) != 0)
            return std::nullopt;
    }
    HoldAfterOutput();
    for (const ReportedPicture& picture : record->pictures)
        report(EmbeddedPicture{picture.path, picture.mediaType,
                               PictureSize{picture.width, picture.height}, picture.dataUriBytes,
                               picture.warnings, picture.originalBytes, picture.payloadBytes,
                               picture.density, std::nullopt});
    if (args.verbose)
        report.printSummary();
    if (args.verbose && args.optimize)
        report.printOptimized(record->bytes, record->gzipBytes, record->brotliBytes);
    // Kept only while the output is still the file found up to date: another run may have put
    // its own in its place meanwhile, and the record is then that run's to keep.
    const std::optional<FileStamp> stamp = StampOf(output);
    if (stamp && stamp->device == record->output.device && stamp->inode == record->output.inode &&
        stamp->size == record->output.size) {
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
    // Ready before the output, and committed before it: a dependency file that can't be written
    // (a folder, a full disk, a read-only file) fails the run with the output as it was.
    std::optional<Output> depfile;
    if (args.depfile)
        depfile.emplace(args.depfile, false, true);
    // Standard output is held back under --max-size, which promises nothing written.
    // Made where a web build wants it, as sass and postcss-cli make theirs.
    Output output(args.output, args.maxSize.has_value(), true);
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
    if (depfile) {
        depfile->write(dependencies);
        depfile->commit();
    }
    output.commit();
    HoldAfterOutput();
    if (recordName && !changedMeanwhile) {
        // Made of the content this run embedded, so a file changed while it ran is never
        // recorded as it was before.
        const std::optional<ContentHash> made =
            MadeOf(args, job, [&](const std::string& path) -> std::optional<ContentHash> {
                const auto at = embedded.find(path);
                return at == embedded.end() ? std::nullopt : at->second;
            });
        // Only the file this run wrote, as its own descriptor saw it before the rename: another
        // run of other options may have put its output in the place since (a rename changes no
        // more than the change time).
        const std::optional<FileStamp> stamp = StampOf(*args.output);
        const std::optional<FileWriter::Written> written = output.written();
        if (made && stamp && written &&
            *written ==
                FileWriter::Written{stamp->device, stamp->inode, stamp->size, stamp->modified}) {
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
    if (args.verbose)
        report.printSummary();
    if (transfer)
        report.printOptimized(transfer->plainBytes(), transfer->gzipBytes(),
                              transfer->brotliBytes());
    summary.images = report.count();
    return summary;
}

// The --config file's settings, where the command line gave none (given tells which flags it
// gave).
void ApplyConfig(GenerationArguments& args, Command kind,
                 const std::function<bool(const std::string&)>& given) {
    const ConfigSettings config =
        ReadConfig(*args.config, [kind](std::string_view key, const std::string& value) {
            if (key == "format")
                return FormProblem(kind, value);
            if (key == "lineEnds")
                return LineEndsProblem(value);
            if (kind == Command::Page)
                return std::optional<std::string>("a page names its classes: it takes no selector");
            return SelectorTemplateMessage(value);
        });
    if (args.images.empty() && config.images)
        args.images = *config.images;
    for (auto [target, setting] : {std::pair{&args.output, &config.output},
                                   {&args.format, &config.format},
                                   {&args.selector, &config.selector},
                                   {&args.extraCss, &config.extraCss},
                                   {&args.depfile, &config.depfile},
                                   {&args.cache, &config.cache},
                                   {&args.lineEnds, &config.lineEnds}})
        if (!*target)
            *target = *setting;
    if (!given("--retina"))
        args.retina = config.retina.value_or(false);
    if (!given("--optimize"))
        args.optimize = config.optimize.value_or(false);
    if (args.depfile && !args.output)
        throw ConfigError(config, "depfile", "\"depfile\" needs \"output\" or -o OUT");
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
    try {
        // A folder listed to find images is watched whole ("/" at the end), so a picture added
        // there is seen.
        const ImageArguments images = ExpandImageArguments(args.images, args.recursive);
        paths.insert(paths.end(), images.images.begin(), images.images.end());
        for (const std::string& folder : images.folders)
            paths.push_back(folder + "/");
    } catch (const Error&) {
    }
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
                   "Entries: the lines of LIST, then the IMAGE files, in that order. A folder\n"
                   "adds its pictures as the windows' Import Folder does (--recursive: its\n"
                   "sub-folders' too); a quoted pattern ('icons/**/*.{png,svg}') the files it\n"
                   "matches, sorted, failing the run when there is none unless --skip-missing.\n"
                   "An existing file is taken as named, whatever its name holds. Each missing\n"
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
    command->add_flag("--recursive", args->recursive,
                      "an IMAGE folder's sub-folders too, at any depth");
    command->add_flag("--svg-base64", args->svgBase64,
                      "embed SVG as Base64 like the other types, not\n"
                      "as percent-encoded text");
    command
        ->add_option("--warn-size", args->warnSize,
                     "warn of each image whose data URI is larger\n"
                     "than KIB kibibytes")
        ->type_name("KIB")
        ->transform(WholeNumber());
    command
        ->add_option("--max-size", args->maxSize,
                     "fail, writing nothing, when an image's data\n"
                     "URI is larger than KIB kibibytes")
        ->type_name("KIB")
        ->transform(WholeNumber());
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
            [kind](const std::string& text) { return FormProblem(kind, text).value_or(""); }, "",
            ""));
    AddValueOption(command, "--line-ends", args->lineEnds, "lf|crlf",
                   "what ends each line: crlf (the default, as the\n"
                   "windows write) or lf")
        ->check(CLI::Validator(
            [](const std::string& text) { return LineEndsProblem(text).value_or(""); }, "", ""));
    if (kind == Command::Css)
        AddValueOption(command, "--selector", args->selector, "TEMPLATE",
                       "each rule's selector, from {class} (the class ID)\n"
                       "and {name} (the file name without extension),\n"
                       "with {dir} (the folder below the one all images\n"
                       "share); the default is .{class}")
            ->check(CLI::Validator(
                [](const std::string& text) { return SelectorTemplateMessage(text).value_or(""); },
                "", ""));
    AddValueOption(command, "--config", args->config, "FILE",
                   "take options from FILE (JSON); its paths are\n"
                   "relative to its folder, the command line's win");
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
        ->transform(WholeNumber());
    command->add_flag("--watch", args->watch,
                      "run again whenever an input changes, until\n"
                      "Ctrl+C (needs -o OUT)");
    command->callback([args, generate, kind, command] {
        if (args->config)
            ApplyConfig(*args, kind, [command](const std::string& option) {
                return command->count(option) > 0;
            });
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
        args->given = OptionsAsGiven(*command);
        std::vector<RunFile> inputs;
        if (args->config)
            inputs.push_back(Named("--config", *args->config));
        if (args->filesList)
            inputs.push_back(Named("--files-list", *args->filesList));
        if (args->extraCss)
            inputs.push_back(Named("--extra-css", *args->extraCss));
        for (const std::string& image : args->images)
            inputs.push_back(Named("IMAGE", image));
        RefuseOutputsOverInputs(OutputsOf(*args), inputs);
        // A glob that lost the name before it: "--depfile *.png" would replace a picture.
        if (args->depfile && HasImageFileExtension(*args->depfile))
            throw CLI::ValidationError("--depfile \"" + *args->depfile +
                                       "\" is named as a picture: a dependency file needs a "
                                       "name of its own, such as \"" +
                                       *args->output + ".d\"");

        std::optional<DirectoryPictureCache> folderCache;
        if (args->cache) {
            const std::uint64_t maxBytes = (args->cacheMax ? std::stoull(*args->cacheMax) : 256)
                                           << 20;
            try {
                folderCache.emplace(*args->cache, maxBytes);
                if (folderCache->othersCanWrite())
                    PrintMessage("warning: other users can write the cache folder \"" +
                                 *args->cache +
                                 "\": only what this user made there is used or removed");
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
                    const std::size_t warnings = WarningsPrinted() - warningsBefore;
                    PrintMessage(TimeOfDay() + " " + std::to_string(summary.images) +
                                 (summary.images == 1 ? " image, " : " images, ") +
                                 std::to_string(summary.bytes) + " bytes written to \"" +
                                 *args->output + "\", " + std::to_string(warnings) +
                                 (warnings == 1 ? " warning" : " warnings"));
                } catch (const Error& e) {
                    PrintMessage(e.reason().empty() ? std::string(e.what())
                                                    : std::string(e.what()) + ": " + e.reason());
                    PrintMessage(TimeOfDay() + " failed; \"" + *args->output + "\" kept as it was");
                } catch (const CLI::ValidationError& e) {
                    // The list, read again, now names an output.
                    PrintMessage(e.what());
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
    AddOutputOption(command, args->output, "LIST", true);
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
        std::vector<RunFile> listed;
        for (const std::string& image : args->images)
            listed.push_back(Named("IMAGE", image));
        RefuseOutputsOverInputs({Named("-o", *args->output)}, listed);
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
