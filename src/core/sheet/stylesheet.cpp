#include "core/sheet/stylesheet.h"

#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/paths.h"
#include "codecs/textcodecs.h"
#include "core/picture/picture.h"
#include "core/sheet/class_id.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/generation_progress.h"
#include "core/sheet/internal/data_uri.h"
#include "core/sheet/picture_cache.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace embedora {

namespace {

constexpr std::array<std::pair<std::string_view, SheetForm>, 4> kFormNames = {{
    {"css", SheetForm::Css},
    {"vars", SheetForm::Vars},
    {"scss", SheetForm::Scss},
    {"json", SheetForm::Json},
}};

constexpr std::string_view kImageLineStart = "background-image: url(\"";
constexpr std::string_view kImageLineEnd = "\"); background-repeat: no-repeat;";

// One exported entry, read and checked: what its rule needs.
struct PreparedEntry {
    CheckedPicture picture; // its memory is reused from one entry to the next
    bool svgText = false;   // embedded as percent-encoded text, not Base64
    // With a cache, an entry found there instead of picture: what checking found, and the
    // file's bytes read again (unless the entry holds what is embedded).
    std::shared_ptr<const CachedPicture> cached;
    std::string cachedFileBytes;
    // With a cache, the digest of the file's own bytes.
    std::optional<ContentHash> fileHash;

    [[nodiscard]] std::string_view mediaType() const {
        return cached ? std::string_view(cached->mediaType) : picture.mediaType();
    }
    [[nodiscard]] PictureSize size() const { return cached ? cached->size : picture.size(); }
    // An SVG's content is embedded under its own media type, whatever its name.
    [[nodiscard]] bool isSvg() const {
        return cached ? cached->mediaType == "image/svg+xml" : picture.isSvg();
    }
    [[nodiscard]] const std::vector<std::string>& warnings() const {
        return cached ? cached->warnings : picture.warnings();
    }
    // The size of what would be embedded without optimising.
    [[nodiscard]] std::size_t originalBytes() const {
        return cached ? cached->originalBytes : picture.originalBytes();
    }
    [[nodiscard]] std::string_view bytes() const {
        if (!cached)
            return picture.bytes();
        return cached->ownPayload ? std::string_view(cached->payload)
                                  : std::string_view(cachedFileBytes);
    }
    std::exception_ptr failure;
};

void prepareEntry(const std::string& path, const StyleSheetOptions& options,
                  PictureScratch& scratch, PreparedEntry& entry,
                  const CheckedPicture::Admission& admit = nullptr) {
    entry.svgText = false;
    entry.cached.reset();
    entry.cachedFileBytes.clear();
    entry.fileHash.reset();
    std::optional<PictureCacheKey> key;
    std::int64_t recorded = 0;
    if (options.cache) {
        // Before the file is looked at: a change while it is read then shows as racy.
        recorded = PictureCache::Now();
        key = PictureCache::KeyOf(path, options);
        std::shared_ptr<const CachedPicture> found = key ? options.cache->find(*key) : nullptr;
        if (found && !found->ownPayload) {
            // The file's own bytes are embedded: they must be the ones the entry was made from.
            entry.cachedFileBytes = ReadWholeFile(path);
            if (entry.cachedFileBytes.size() != key->size ||
                PictureCache::KeyOf(path, options) != key) {
                // Changed meanwhile: checked afresh, and kept under its new times.
                found.reset();
                recorded = PictureCache::Now();
                key = PictureCache::KeyOf(path, options);
            }
        }
        if (found) {
            entry.svgText = found->svgText;
            entry.fileHash = found->fileHash;
            entry.cached = std::move(found);
            return;
        }
    }
    entry.picture.read(
        path,
        PictureReadOptions{options.pngBackground, options.pngBackgroundColor, options.optimize},
        scratch, admit);
    entry.svgText = entry.isSvg() && !options.svgBase64;
    if (key) {
        entry.fileHash = HashContent(entry.picture.fileBytes());
        CachedPicture picture;
        picture.mediaType = entry.mediaType();
        picture.size = entry.size();
        picture.warnings = entry.warnings();
        picture.svgText = entry.svgText;
        picture.originalBytes = entry.picture.originalBytes();
        // A flattened or optimised picture costs a decode to make again; the file's own bytes
        // cost a read.
        picture.ownPayload = entry.picture.isFlattened();
        if (picture.ownPayload)
            picture.payload = entry.bytes();
        picture.fileHash = *entry.fileHash;
        options.cache->store(*key, picture, recorded);
    }
}

std::size_t dataUriBytes(std::string_view mediaType, std::string_view payload, bool svgText) {
    if (svgText)
        return kSvgDataUriPrefix.size() + SvgUriTextSize(payload);
    return DataUriPrefix(mediaType).size() + (payload.size() + 2) / 3 * 4;
}

void appendDataUri(std::string_view mediaType, std::string_view payload, bool svgText,
                   std::string& out) {
    if (svgText) {
        out += kSvgDataUriPrefix;
        AppendSvgUriText(payload, out);
    } else {
        out += DataUriPrefix(mediaType);
        AppendBase64(payload, out);
    }
}

// A data URI: made from the payload as it is written, or text made before.
struct UriSource {
    std::string_view mediaType;
    std::string_view payload;
    bool svgText = false;
    const std::string* text = nullptr;
};

// Where the rules go: whole lines, or text in pieces.
class RuleOutput {
public:
    virtual ~RuleOutput() = default;
    virtual void line(std::string_view line) = 0;
    // before + the data URI + after, as one line.
    virtual void dataLine(std::string_view before, const UriSource& uri,
                          std::string_view after) = 0;
};

class LineOutput final : public RuleOutput {
public:
    explicit LineOutput(const LineSink& sink) : m_sink(sink) {}
    void line(std::string_view line) override { m_sink(line); }
    void dataLine(std::string_view before, const UriSource& uri, std::string_view after) override {
        m_line.clear();
        m_line.reserve(
            before.size() +
            (uri.text ? uri.text->size() : dataUriBytes(uri.mediaType, uri.payload, uri.svgText)) +
            after.size());
        m_line += before;
        if (uri.text)
            m_line += *uri.text;
        else
            appendDataUri(uri.mediaType, uri.payload, uri.svgText, m_line);
        m_line += after;
        m_sink(m_line);
    }

private:
    const LineSink& m_sink;
    std::string m_line; // its memory serves every image line
};

class TextOutput final : public RuleOutput {
public:
    TextOutput(const TextSink& sink, LineEnds ends) : m_sink(sink), m_end(LineEndText(ends)) {
        m_text.reserve(kPiece + 4096);
    }
    void line(std::string_view line) override {
        if (line.size() >= kPiece) {
            flush();
            m_sink(line);
        } else {
            m_text += line;
        }
        m_text += m_end;
        flushIfFull();
    }
    void dataLine(std::string_view before, const UriSource& uri, std::string_view after) override {
        m_text += before;
        if (uri.text) {
            m_text += *uri.text;
        } else {
            if (uri.svgText)
                svgText(uri.payload);
            else
                base64(uri.mediaType, uri.payload);
        }
        m_text += after;
        m_text += m_end;
        flushIfFull();
    }
    void flush() {
        if (m_text.empty())
            return;
        m_sink(m_text);
        m_text.clear();
    }

private:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;

    std::size_t room() const { return m_text.size() < kPiece ? kPiece - m_text.size() : 0; }

    void svgText(std::string_view document) {
        m_text += kSvgDataUriPrefix;
        for (SvgUriText text(document); !text.done();) {
            text.append(m_text, room());
            flushIfFull();
        }
    }

    // Whole groups of three bytes until the last piece, so the pieces join seamlessly.
    void base64(std::string_view mediaType, std::string_view payload) {
        m_text += DataUriPrefix(mediaType);
        for (std::size_t done = 0; done < payload.size();) {
            const std::size_t piece =
                std::min(payload.size() - done, std::max<std::size_t>(room() / 4, 1) * 3);
            AppendBase64(payload.substr(done, piece), m_text);
            done += piece;
            flushIfFull();
        }
    }

    void flushIfFull() {
        if (m_text.size() >= kPiece)
            flush();
    }

    const TextSink& m_sink;
    std::string_view m_end;
    std::string m_text;
};

// Reads and checks entries on worker threads ahead of the output, bounded by the bytes of the
// files held rather than by their number, so that many small pictures are read and checked while
// a large one is. Each entry has a slot, its index modulo the number of slots; a worker fills a
// slot only after the calling thread has released the entry before in it, and reads a file only
// while the files read and not yet written stay within kBytesAhead. The next entries to be written,
// one for each worker, are always read, whatever their size: bounded by bytes alone, a run of
// large photos would be checked one at a time, with one core idle.
class EntryPipeline {
public:
    EntryPipeline(const std::vector<const std::string*>& paths, const StyleSheetOptions& options,
                  unsigned workers)
        : m_paths(paths), m_options(options), m_slots(std::min<std::size_t>(paths.size(), kSlots)),
          m_ready(m_slots.size(), false), m_held(m_slots.size(), 0), m_workers(workers) {
        try {
            for (unsigned i = 0; i < workers; ++i)
                m_threads.emplace_back([this] { work(); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~EntryPipeline() { stop(); }
    EntryPipeline(const EntryPipeline&) = delete;
    EntryPipeline& operator=(const EntryPipeline&) = delete;

    // The next entry in list order, once it is ready; its failure is thrown here.
    const PreparedEntry& next() {
        const std::size_t slot = m_released % m_slots.size();
        std::unique_lock lock(m_mutex);
        m_readyChanged.wait(lock, [&] { return bool(m_ready[slot]); });
        const PreparedEntry& entry = m_slots[slot];
        if (entry.failure)
            std::rethrow_exception(entry.failure);
        return entry;
    }

    // Done with the entry next() gave; its slot may take a later one.
    void release() {
        const std::size_t slot = m_released % m_slots.size();
        m_slots[slot].picture.releaseLargeMemory();
        {
            const std::lock_guard lock(m_mutex);
            m_ready[slot] = false;
            m_bytesAhead -= m_held[slot];
            m_held[slot] = 0;
            ++m_released;
        }
        m_slotFreed.notify_all();
    }

private:
    static constexpr std::size_t kSlots = 64;
    static constexpr std::size_t kBytesAhead = std::size_t(16) << 20;

    void work() {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                m_slotFreed.wait(lock, [&] {
                    return m_stopping || m_taken >= m_paths.size() || m_taken > m_failed ||
                           m_taken < m_released + m_slots.size();
                });
                // Entries after a failure are never written: no need to read them.
                if (m_stopping || m_taken >= m_paths.size() || m_taken > m_failed)
                    return;
                index = m_taken++;
            }
            const std::size_t slot = index % m_slots.size();
            PreparedEntry& entry = m_slots[slot];
            entry.failure = nullptr;
            // Room for the file among those held ahead; the next entry to be written never waits,
            // so the output always moves on.
            auto admit = [&](std::size_t bytes) {
                std::unique_lock lock(m_mutex);
                m_slotFreed.wait(lock, [&] {
                    return m_stopping || index < m_released + m_workers ||
                           m_bytesAhead + bytes <= kBytesAhead;
                });
                if (m_stopping)
                    throw Error("Stopped"); // never shown: nothing is written any more
                m_held[slot] = bytes;
                m_bytesAhead += bytes;
            };
            try {
                prepareEntry(*m_paths[index], m_options, m_scratch, entry, admit);
            } catch (...) {
                entry.failure = std::current_exception();
            }
            {
                const std::lock_guard lock(m_mutex);
                m_ready[slot] = true;
                // What it holds in the end: the file may have grown, or been flattened.
                const std::size_t held = std::max(m_held[slot], entry.picture.heldBytes());
                m_bytesAhead += held - m_held[slot];
                m_held[slot] = held;
                if (entry.failure)
                    m_failed = std::min(m_failed, index);
            }
            m_readyChanged.notify_all();
        }
    }

    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_slotFreed.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    const std::vector<const std::string*>& m_paths;
    const StyleSheetOptions& m_options;
    PictureScratch m_scratch;
    std::vector<PreparedEntry> m_slots;
    std::vector<char> m_ready;       // per slot, guarded by m_mutex
    std::vector<std::size_t> m_held; // per slot, the memory its entry holds
    std::size_t m_bytesAhead = 0;    // their sum, guarded by m_mutex
    const std::size_t m_workers;
    std::mutex m_mutex;
    std::condition_variable m_readyChanged;
    std::condition_variable m_slotFreed;
    std::size_t m_taken = 0;    // entries handed to workers
    std::size_t m_released = 0; // entries the calling thread is done with
    std::size_t m_failed = std::numeric_limits<std::size_t>::max();
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// The file name without its extension, made a class ID: what "{name}" stands for.
std::string nameId(std::string_view path) {
    const std::string_view file = FileNameOf(path);
    return DeriveClassId(file.substr(0, file.size() - ExtensionOf(file).size()));
}

constexpr std::string_view kClassPlaceholder = "{class}";
constexpr std::string_view kNamePlaceholder = "{name}";
constexpr std::string_view kDirPlaceholder = "{dir}";

// The folder names of a path as written, "." and empty ones left out; "/" first for an absolute
// one, so it shares nothing with a relative one.
std::vector<std::string_view> folderNames(std::string_view path) {
    std::vector<std::string_view> names;
    if (path.starts_with('/'))
        names.push_back("/");
    const std::size_t end = path.rfind('/');
    if (end == std::string_view::npos)
        return names;
    for (std::size_t start = 0; start <= end;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view name = path.substr(start, slash - start);
        if (!name.empty() && name != ".")
            names.push_back(name);
        start = slash + 1;
    }
    return names;
}

// The folder of path below commonFolder, its names joined by "-" and made a class ID: what
// "{dir}" stands for, empty for a picture in commonFolder itself.
std::string dirId(std::string_view path, std::string_view commonFolder) {
    const std::vector<std::string_view> names = folderNames(path);
    const std::size_t shared =
        commonFolder.empty() ? 0 : folderNames(std::string(commonFolder) + "/").size();
    std::string joined;
    for (std::size_t i = std::min(shared, names.size()); i < names.size(); ++i) {
        if (names[i] == "/")
            continue;
        if (!joined.empty())
            joined += '-';
        joined += names[i];
    }
    return joined.empty() ? std::string() : DeriveClassId(joined);
}

// Which placeholder rest starts with, or none.
std::optional<std::string_view> placeholderAt(std::string_view rest) {
    for (const std::string_view placeholder :
         {kClassPlaceholder, kNamePlaceholder, kDirPlaceholder})
        if (rest.starts_with(placeholder))
            return placeholder;
    return std::nullopt;
}

// What a placeholder stands for, raw.
std::string placeholderValue(std::string_view placeholder, std::string_view path,
                             std::string_view commonFolder) {
    if (placeholder == kClassPlaceholder)
        return DeriveClassId(path);
    if (placeholder == kNamePlaceholder)
        return nameId(path);
    return dirId(path, commonFolder);
}

// The name a vars or Sass form gives path's image: the class ID, or with a template its first
// selector with the placeholders filled in raw and each run of other characters than a name's
// made one "-" ("{name}" alone, ".icon-{name}" gives "icon-logo").
std::string formName(std::string_view path, std::string_view selectorTemplate,
                     std::string_view commonFolder) {
    if (selectorTemplate.empty())
        return DeriveClassId(path);
    const std::string_view first = selectorTemplate.substr(0, selectorTemplate.find(','));
    std::string name;
    bool separated = false;
    for (std::size_t i = 0; i < first.size();) {
        if (const auto placeholder = placeholderAt(first.substr(i))) {
            const std::string value = placeholderValue(*placeholder, path, commonFolder);
            name += value;
            i += placeholder->size();
            separated = separated && value.empty();
            continue;
        }
        if (isNameCharacter(first[i])) {
            name += first[i];
            separated = false;
        } else if (!name.empty() && !separated) {
            name += '-';
            separated = true;
        }
        ++i;
    }
    if (separated)
        name.pop_back();
    return name;
}

// A Sass identifier: the name's characters that a Sass name can't hold as written become "_",
// and a "_" goes in front of a leading digit (or a digit after a leading "-").
std::string sassName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte >= 0x80) {
            bool allowed = false;
            const std::size_t length = Utf8SequenceLength(name.substr(i), allowed);
            out += length > 0 ? name.substr(i, length) : std::string_view("_");
            if (length > 0)
                i += length - 1;
        } else {
            out += isNameCharacter(name[i]) ? name[i] : '_';
        }
    }
    const std::size_t digit = out.starts_with('-') ? 1 : 0;
    if (out.size() == digit || (out[digit] >= '0' && out[digit] <= '9'))
        out.insert(out.begin(), '_');
    return out;
}

// "\\u" and the code unit in four hex digits.
void appendJsonEscape(std::string& out, unsigned unit) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(unit >> shift) & 15];
}

// A JSON string's text: quotes, backslashes and every control character escaped (DEL and the
// C1 controls too, and U+2028 and U+2029, which end a line in older JavaScript), so no field
// holds one raw; bytes that are not UTF-8 as U+FFFD. valid tells whether the text was UTF-8
// throughout.
std::string jsonString(std::string_view text, bool* valid = nullptr) {
    std::string out = "\"";
    if (valid)
        *valid = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            appendJsonEscape(out, byte);
        } else if (byte >= 0x80) {
            bool allowed = false;
            const std::size_t length = Utf8SequenceLength(text.substr(i), allowed);
            const auto next = length > 1 ? static_cast<unsigned char>(text[i + 1]) : 0u;
            const auto last = length > 2 ? static_cast<unsigned char>(text[i + 2]) : 0u;
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                if (valid)
                    *valid = false;
                continue;
            }
            if (length == 2 && byte == 0xC2 && next < 0xA0)
                appendJsonEscape(out, next); // U+0080 to U+009F
            else if (length == 3 && byte == 0xE2 && next == 0x80 && (last == 0xA8 || last == 0xA9))
                appendJsonEscape(out, 0x2000u | (last - 0x80u));
            else
                out += text.substr(i, length);
            i += length - 1;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string pixels(int value) {
    return std::to_string(value) + "px";
}

// A retina set's file beside the 1x one.
struct Partner {
    unsigned density;
    const std::string* path;
    PictureSize size;
    std::string uri;
};

// One image as the forms write it.
struct ImageFacts {
    const std::string& path;
    PictureSize size;
    std::string_view mediaType; // empty: no data URI
    UriSource uri;              // the 1x picture's
    std::vector<Partner> partners;
    std::string_view name; // in the vars and scss forms, as written (see nameUnits)

    // "image-set(url("...") 1x, url("...") 2x)" of a retina set.
    [[nodiscard]] std::string imageSet() const {
        std::string text = "image-set(url(\"" + *uri.text + "\") 1x";
        for (const Partner& partner : partners)
            text += ", url(\"" + partner.uri + "\") " + std::to_string(partner.density) + "x";
        return text + ")";
    }
};

// How one form writes the sheet.
class FormWriter {
public:
    FormWriter(RuleOutput& out, const StyleSheetOptions& options, std::string commonFolder)
        : m_out(out), m_options(options), m_commonFolder(std::move(commonFolder)) {}
    virtual ~FormWriter() = default;
    FormWriter(const FormWriter&) = delete;
    FormWriter& operator=(const FormWriter&) = delete;
    virtual void begin() { m_out.line(StyleSheetBanner()); }
    virtual void image(const ImageFacts& image) = 0;
    virtual void end() {}

protected:
    void extraLines() {
        if (m_options.additionalCss)
            for (const std::string& code : m_options.additionalCssLines)
                m_out.line(code);
    }

    RuleOutput& m_out;
    const StyleSheetOptions& m_options;
    std::string m_commonFolder; // what "{dir}" is relative to
};

class CssWriter final : public FormWriter {
public:
    using FormWriter::FormWriter;
    void image(const ImageFacts& image) override {
        m_out.line(RuleSelector(image.path, m_options.selectorTemplate, m_commonFolder) + " {");
        m_out.line("width:" + pixels(image.size.width) + ";");
        m_out.line("height:" + pixels(image.size.height) + ";");
        if (!image.mediaType.empty())
            m_out.dataLine(kImageLineStart, image.uri, kImageLineEnd);
        if (!image.partners.empty()) {
            m_out.line("background-image: " + image.imageSet() + ";");
            m_out.line("background-size: " + pixels(image.size.width) + " " +
                       pixels(image.size.height) + ";");
        }
        extraLines();
        m_out.line("}");
    }
};

class VarsWriter final : public FormWriter {
public:
    using FormWriter::FormWriter;
    void begin() override {
        FormWriter::begin();
        m_out.line(":root {");
    }
    void image(const ImageFacts& image) override {
        const std::string name = "--" + std::string(image.name);
        if (!image.partners.empty())
            m_out.line(name + ": " + image.imageSet() + ";");
        else if (!image.mediaType.empty())
            m_out.dataLine(name + ": url(\"", image.uri, "\");");
        m_out.line(name + "-width: " + pixels(image.size.width) + ";");
        m_out.line(name + "-height: " + pixels(image.size.height) + ";");
    }
    // The extra lines follow the rule, where they may hold rules of their own: inside ":root"
    // they would style the document element.
    void end() override {
        m_out.line("}");
        extraLines();
    }
};

class ScssWriter final : public FormWriter {
public:
    using FormWriter::FormWriter;
    void begin() override {
        FormWriter::begin();
        m_out.line("@use \"sass:map\";");
    }
    void image(const ImageFacts& image) override {
        std::string name(image.name);
        std::string sizes =
            ", width: " + pixels(image.size.width) + ", height: " + pixels(image.size.height);
        if (!image.partners.empty())
            sizes += ", image-set: " + image.imageSet();
        sizes += ");";
        if (image.mediaType.empty())
            m_out.line("$" + name + ": (url: null" + sizes);
        else
            m_out.dataLine("$" + name + ": (url: url(\"", image.uri, "\")" + sizes);
        m_names.push_back(std::move(name));
    }
    void end() override {
        m_out.line("$embedora-images: (");
        std::string entry;
        for (const std::string& name : m_names) {
            entry = "  \"";
            entry += name;
            entry += "\": $";
            entry += name;
            entry += ',';
            m_out.line(entry);
        }
        m_out.line(");");
        for (const std::string_view line : {
                 std::string_view("@mixin embedora-image($name) {"),
                 std::string_view("  $image: map.get($embedora-images, $name);"),
                 std::string_view("  @if not $image {"),
                 std::string_view(
                     "    @error \"embedora-image: no image named \\\"#{$name}\\\"\";"),
                 std::string_view("  }"),
                 std::string_view("  width: map.get($image, width);"),
                 std::string_view("  height: map.get($image, height);"),
                 std::string_view("  @if map.get($image, url) {"),
                 std::string_view("    background-image: map.get($image, url);"),
                 std::string_view("    background-repeat: no-repeat;"),
                 std::string_view("  }"),
                 std::string_view("  @if map.has-key($image, image-set) {"),
                 std::string_view("    background-image: map.get($image, image-set);"),
                 std::string_view("    background-size: map.get($image, width) "
                                  "map.get($image, height);"),
                 std::string_view("  }"),
             })
            m_out.line(line);
        extraLines();
        m_out.line("}");
    }

private:
    std::vector<std::string> m_names;
};

// No banner and no extra lines: JSON has no comments, and scripts take the facts.
class JsonWriter final : public FormWriter {
public:
    using FormWriter::FormWriter;
    void begin() override { m_out.line("{\"images\":["); }
    void image(const ImageFacts& image) override {
        std::string before = m_first ? "{" : ",{";
        m_first = false;
        // The class as the css and page forms name it, not the ID's raw bytes.
        before += "\"class\":" + jsonString(ShownClassId(DeriveClassId(image.path))) +
                  ",\"file\":" + jsonString(image.path) + sizes(image.size) + ",\"mediaType\":";
        std::string after = "\",\"retina\":[";
        for (std::size_t i = 0; i < image.partners.size(); ++i) {
            const Partner& partner = image.partners[i];
            after += (i == 0 ? "{\"density\":" : ",{\"density\":") +
                     std::to_string(partner.density) + ",\"file\":" + jsonString(*partner.path) +
                     sizes(partner.size) + ",\"dataUri\":\"" + partner.uri + "\"}";
        }
        after += "]}";
        if (image.mediaType.empty()) {
            m_out.line(before + "null,\"dataUri\":null" + after.substr(1));
            return;
        }
        before += "\"" + std::string(image.mediaType) + "\",\"dataUri\":\"";
        m_out.dataLine(before, image.uri, after);
    }
    void end() override { m_out.line("]}"); }

private:
    static std::string sizes(PictureSize size) {
        return ",\"width\":" + std::to_string(size.width) +
               ",\"height\":" + std::to_string(size.height);
    }

    bool m_first = true;
};

std::unique_ptr<FormWriter> makeWriter(RuleOutput& out, const StyleSheetOptions& options,
                                       std::string commonFolder) {
    switch (options.form) {
    case SheetForm::Vars:
        return std::make_unique<VarsWriter>(out, options, std::move(commonFolder));
    case SheetForm::Scss:
        return std::make_unique<ScssWriter>(out, options, std::move(commonFolder));
    case SheetForm::Json:
        return std::make_unique<JsonWriter>(out, options, std::move(commonFolder));
    case SheetForm::Css:
        break;
    }
    return std::make_unique<CssWriter>(out, options, std::move(commonFolder));
}

// The entries in the order their rules take: each a list of (index into paths, density), the
// density 0 for a rule of its own; and the warnings about partners that did not fit.
struct RetinaPlan {
    std::vector<std::vector<std::pair<std::size_t, unsigned>>> units;
    std::map<std::size_t, std::string> warnings;
};

RetinaPlan planUnits(const std::vector<const std::string*>& paths, const StyleSheetOptions& options,
                     RetinaSizes* known = nullptr) {
    RetinaPlan plan;
    // Without retina, or for a file that pairs with nothing: one unit each, in list order.
    std::vector<std::vector<std::pair<std::size_t, unsigned>>> partnersOf(paths.size());
    std::vector<bool> joined(paths.size(), false);
    if (options.retina) {
        // The key of a set: the path without "@2x"/"@3x" ("X" in either case, as some
        // exports write it), the extension in lower case.
        std::map<std::string, std::size_t> bases;
        std::vector<std::pair<std::size_t, std::pair<std::string, unsigned>>> candidates;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string_view path = *paths[i];
            const std::string_view extension = ExtensionOf(path);
            const PictureFormat* format = PictureFormatForExtension(extension);
            if (extension.empty() || !format || format->type == PictureType::Svg)
                continue;
            std::string lowered(extension);
            for (char& c : lowered)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            const std::string_view stem = path.substr(0, path.size() - extension.size());
            const std::string_view file = FileNameOf(stem);
            unsigned density = 1;
            if (file.size() > 3) {
                const std::string_view mark = file.substr(file.size() - 3);
                if (mark[0] == '@' && (mark[1] == '2' || mark[1] == '3') &&
                    (mark[2] == 'x' || mark[2] == 'X'))
                    density = unsigned(mark[1] - '0');
            }
            const std::string key =
                std::string(density == 1 ? stem : stem.substr(0, stem.size() - 3)) + lowered;
            if (density == 1)
                bases.try_emplace(key, i);
            else
                candidates.push_back({i, {key, density}});
        }
        // Each density's first file joins the set if its size fits, read once here for that.
        std::map<std::pair<std::size_t, unsigned>, bool> taken;
        PictureScratch scratch;
        PreparedEntry entry;
        std::map<std::size_t, std::optional<PictureSize>> sizes;
        const auto sizeOf = [&](std::size_t index) -> std::optional<PictureSize> {
            const auto [it, isNew] = sizes.try_emplace(index);
            if (!isNew)
                return it->second;
            // Taken before the file is read: a change while it is read then shows next time.
            const std::optional<PictureCacheKey> key =
                known ? PictureCache::KeyOf(*paths[index], options) : std::nullopt;
            if (key)
                if (const std::optional<PictureSize>* size = known->find(*key)) {
                    it->second = *size;
                    return it->second;
                }
            if (known)
                known->countRead();
            try {
                prepareEntry(*paths[index], options, scratch, entry);
                if (!entry.mediaType().empty() && !entry.isSvg())
                    it->second = entry.size();
            } catch (const Error&) {
                // Left to its own rule, where the failure is told in its turn.
            }
            if (key)
                known->keep(*key, it->second);
            return it->second;
        };
        for (const auto& [index, keyed] : candidates) {
            const auto base = bases.find(keyed.first);
            if (base == bases.end() || !taken.try_emplace({base->second, keyed.second}).second)
                continue;
            const std::optional<PictureSize> small = sizeOf(base->second);
            const std::optional<PictureSize> large = small ? sizeOf(index) : std::nullopt;
            if (!large)
                continue;
            const auto d = int(keyed.second);
            if (large->width == small->width * d && large->height == small->height * d) {
                partnersOf[base->second].push_back({index, keyed.second});
                joined[index] = true;
                continue;
            }
            plan.warnings[index] = "\"" + *paths[index] + "\" is " + std::to_string(large->width) +
                                   "x" + std::to_string(large->height) + " pixels, not " +
                                   (d == 2 ? "twice" : "three times") + " \"" +
                                   *paths[base->second] + "\" (" + std::to_string(small->width) +
                                   "x" + std::to_string(small->height) +
                                   "): both keep rules of their own";
        }
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (joined[i])
            continue;
        std::vector<std::pair<std::size_t, unsigned>> unit{{i, 0}};
        if (!partnersOf[i].empty()) {
            unit.front().second = 1;
            std::sort(partnersOf[i].begin(), partnersOf[i].end(),
                      [](const auto& a, const auto& b) { return a.second < b.second; });
            unit.insert(unit.end(), partnersOf[i].begin(), partnersOf[i].end());
        }
        plan.units.push_back(std::move(unit));
    }
    return plan;
}

// The names of the rules' images in the vars and scss forms, where a name is a variable's and
// has to reach one picture: the first image to make a name keeps it, a later one takes "-2",
// "-3"... (the first that no other image's name takes), and a file given again is named once,
// its later rules left out. Sass reads "-" and "_" in a name alike, CSS does not. Nothing for
// css and json, whose selectors and classes stay the file's own: there a later rule wins, as
// in the windows' sheet.
struct UnitNames {
    std::vector<std::string> ofUnit;             // as written; empty for a file named before
    std::map<std::size_t, std::string> warnings; // by path index, told of the later image
};

UnitNames nameUnits(const RetinaPlan& plan, const std::vector<const std::string*>& paths,
                    const StyleSheetOptions& options, std::string_view commonFolder) {
    UnitNames names;
    const bool scss = options.form == SheetForm::Scss;
    if (!scss && options.form != SheetForm::Vars)
        return names;
    const auto written = [scss](const std::string& name) {
        return scss ? sassName(name) : CssIdentifier(name);
    };
    const auto key = [scss](std::string name) {
        if (scss)
            std::replace(name.begin(), name.end(), '_', '-');
        return name;
    };
    std::vector<std::string> raw;
    std::set<std::string> taken;
    for (const auto& unit : plan.units) {
        raw.push_back(formName(*paths[unit.front().first], options.selectorTemplate, commonFolder));
        taken.insert(key(written(raw.back())));
    }
    std::map<std::string, std::size_t> firstOfKey; // the unit that keeps the name
    std::set<std::string_view> named;
    for (std::size_t u = 0; u < plan.units.size(); ++u) {
        const std::size_t index = plan.units[u].front().first;
        std::string name = written(raw[u]);
        if (!named.insert(*paths[index]).second) {
            names.ofUnit.emplace_back();
            continue;
        }
        const auto [first, isFirst] = firstOfKey.try_emplace(key(name), u);
        if (!isFirst) {
            unsigned n = 2;
            do
                name = written(raw[u] + "-" + std::to_string(n++));
            while (!taken.insert(key(name)).second);
            const std::string_view prefix = scss ? "" : "--";
            std::string& warning = names.warnings[index];
            warning = "\"" + *paths[plan.units[first->second].front().first] + "\" and \"";
            warning += *paths[index];
            warning +=
                scss ? "\" both make the Sass name \"" : "\" both make the custom property \"";
            warning += prefix;
            warning += names.ofUnit[first->second];
            warning += "\"; the later one is named \"";
            warning += prefix;
            warning += name;
            warning += '"';
        }
        names.ofUnit.push_back(std::move(name));
    }
    return names;
}

bool isUtf8(std::string_view text) {
    bool valid = true;
    (void)jsonString(text, &valid);
    return valid;
}

void generate(const ConversionList& list, const StyleSheetOptions& options,
              GenerationProgress* progress, RuleOutput& out, unsigned workers) {
    const std::string commonFolder = CommonFolder(list);
    const std::unique_ptr<FormWriter> writer = makeWriter(out, options, commonFolder);
    writer->begin();
    if (progress)
        progress->Begin(list.Count());
    try {
        std::vector<const std::string*> paths;
        for (const ConversionEntry& entry : list.entries())
            if (entry.Mark != EntryMark::Missing)
                paths.push_back(&entry.Path);
        const RetinaPlan plan = planUnits(paths, options);
        const UnitNames names = nameUnits(plan, paths, options, commonFolder);
        std::vector<const std::string*> order;
        order.reserve(paths.size());
        for (const auto& unit : plan.units)
            for (const auto& [index, density] : unit)
                order.push_back(paths[index]);

        std::optional<EntryPipeline> pipeline;
        if (workers > 0 && order.size() >= 2)
            pipeline.emplace(order, options,
                             unsigned(std::min<std::size_t>(workers, order.size())));
        PictureScratch scratch;
        PreparedEntry local;
        std::size_t cursor = 0;
        // The next entry in rule order, told to the observers.
        const auto next = [&](std::size_t index, unsigned density) -> const PreparedEntry& {
            const std::string& path = *order[cursor];
            if (!pipeline)
                prepareEntry(path, options, scratch, local);
            const PreparedEntry& entry = pipeline ? pipeline->next() : local;
            if (options.embedded) {
                EmbeddedPicture picture{
                    path,
                    entry.mediaType(),
                    entry.size(),
                    entry.mediaType().empty()
                        ? 0
                        : dataUriBytes(entry.mediaType(), entry.bytes(), entry.svgText),
                    entry.warnings(),
                    entry.originalBytes(),
                    entry.bytes().size(),
                    density,
                    entry.fileHash};
                if (const auto warning = plan.warnings.find(index); warning != plan.warnings.end())
                    picture.warnings.push_back(warning->second);
                if (const auto warning = names.warnings.find(index);
                    warning != names.warnings.end())
                    picture.warnings.push_back(warning->second);
                if (options.form == SheetForm::Json && !isUtf8(path))
                    picture.warnings.push_back("\"" + path +
                                               "\" is not UTF-8: the JSON names it with U+FFFD");
                options.embedded(picture);
            }
            if (progress)
                progress->Step();
            return entry;
        };
        const auto release = [&] {
            if (pipeline)
                pipeline->release();
            ++cursor;
        };

        for (std::size_t u = 0; u < plan.units.size(); ++u) {
            const auto& unit = plan.units[u];
            const std::string& path = *paths[unit.front().first];
            const std::string_view name =
                names.ofUnit.empty() ? std::string_view() : std::string_view(names.ofUnit[u]);
            if (!names.ofUnit.empty() && name.empty()) {
                // Named before: read and told all the same, as in every form.
                for (const auto& [index, density] : unit) {
                    next(index, density);
                    release();
                }
                continue;
            }
            const PreparedEntry& first = next(unit.front().first, unit.front().second);
            if (unit.size() == 1) {
                writer->image(ImageFacts{path,
                                         first.size(),
                                         first.mediaType(),
                                         UriSource{first.mediaType(), first.bytes(), first.svgText},
                                         {},
                                         name});
                release();
                continue;
            }
            // A set's data URIs are all needed at once: held as text, one set at a time.
            std::string uri;
            appendDataUri(first.mediaType(), first.bytes(), first.svgText, uri);
            ImageFacts image{path, first.size(), first.mediaType(), UriSource{}, {}, name};
            image.uri.text = &uri;
            release();
            for (std::size_t i = 1; i < unit.size(); ++i) {
                const auto [index, density] = unit[i];
                const PreparedEntry& entry = next(index, density);
                Partner partner{density, paths[index], entry.size(), {}};
                appendDataUri(entry.mediaType(), entry.bytes(), entry.svgText, partner.uri);
                image.partners.push_back(std::move(partner));
                release();
            }
            writer->image(image);
        }
        writer->end();
    } catch (...) {
        if (progress)
            progress->End();
        throw;
    }
    if (progress)
        progress->End();
}

} // namespace

std::optional<ContentHash> PictureContentHash(const std::string& path,
                                              const StyleSheetOptions& options) {
    if (!options.cache)
        return std::nullopt;
    const std::optional<PictureCacheKey> key = PictureCache::KeyOf(path, options);
    if (!key)
        return std::nullopt;
    if (const std::shared_ptr<const CachedPicture> found = options.cache->find(*key))
        return found->fileHash;
    // Changed since its entry was made, or new: its bytes as they are now, unless they change
    // while they are read.
    std::string bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (bytes.size() != key->size || PictureCache::KeyOf(path, options) != key)
        return std::nullopt;
    return HashContent(bytes);
}

std::string_view SheetFormName(SheetForm form) {
    for (const auto& [name, each] : kFormNames)
        if (each == form)
            return name;
    return "css";
}

std::optional<SheetForm> SheetFormNamed(std::string_view name) {
    for (const auto& [each, form] : kFormNames)
        if (each == name)
            return form;
    return std::nullopt;
}

std::optional<std::string> SelectorTemplateMessage(std::string_view selectorTemplate) {
    const std::optional<std::string> problem = SelectorTemplateProblem(selectorTemplate);
    if (!problem)
        return std::nullopt;
    return "\"" + std::string(selectorTemplate) + "\" " + *problem;
}

const std::optional<PictureSize>* RetinaSizes::find(const PictureCacheKey& key) const {
    const auto found = m_known.find(key.path);
    return found != m_known.end() && found->second.key == key ? &found->second.size : nullptr;
}

void RetinaSizes::keep(const PictureCacheKey& key, std::optional<PictureSize> size) {
    m_known.insert_or_assign(key.path, Known{key, size});
}

RetinaSets FindRetinaSets(const ConversionList& list, const StyleSheetOptions& options,
                          RetinaSizes* sizes) {
    RetinaSets sets;
    sets.joins.resize(std::size_t(list.Count()));
    sets.warnings.resize(std::size_t(list.Count()));
    std::vector<const std::string*> paths;
    std::vector<int> entryOf;
    for (int i = 0; i < list.Count(); ++i) {
        const ConversionEntry& entry = list.EntryAt(i);
        if (entry.Mark == EntryMark::Missing)
            continue;
        paths.push_back(&entry.Path);
        entryOf.push_back(i);
    }
    const RetinaPlan plan = planUnits(paths, options, sizes);
    for (const auto& unit : plan.units)
        for (std::size_t i = 1; i < unit.size(); ++i)
            sets.joins[std::size_t(entryOf[unit[i].first])] =
                RetinaSets::Join{entryOf[unit.front().first], unit[i].second};
    for (const auto& [index, warning] : plan.warnings)
        sets.warnings[std::size_t(entryOf[index])] = warning;
    return sets;
}

std::optional<std::string> SelectorTemplateProblem(std::string_view selectorTemplate) {
    bool placeholder = false;
    for (std::size_t i = 0; i < selectorTemplate.size(); ++i) {
        const std::string_view rest = selectorTemplate.substr(i);
        if (const auto found = placeholderAt(rest)) {
            // "{dir}" alone names folders, not pictures: two in one folder would share a rule.
            placeholder = placeholder || *found != kDirPlaceholder;
            i += found->size() - 1;
            continue;
        }
        const auto byte = static_cast<unsigned char>(rest.front());
        if (byte < 0x20 || byte == 0x7F)
            return "holds a control character";
        if (byte == ';')
            return "holds \";\", which would end the rule";
        if (byte == '{' || byte == '}')
            return "holds \"" + std::string(1, rest.front()) +
                   "\" outside the placeholders {class}, {name} and {dir}";
    }
    if (!placeholder)
        return "has no placeholder: {class} or {name}";
    return std::nullopt;
}

std::string CommonFolder(const ConversionList& list) {
    std::optional<std::vector<std::string_view>> common;
    for (const ConversionEntry& entry : list.entries()) {
        if (entry.Mark == EntryMark::Missing)
            continue;
        const std::vector<std::string_view> names = folderNames(entry.Path);
        if (!common) {
            common = names;
            continue;
        }
        const auto [end, ignored] =
            std::mismatch(common->begin(), common->end(), names.begin(), names.end());
        common->erase(end, common->end());
    }
    std::string folder;
    for (const std::string_view name : common.value_or(std::vector<std::string_view>())) {
        if (!folder.empty() && folder != "/")
            folder += '/';
        folder += name;
    }
    return folder;
}

std::string RuleSelector(std::string_view path, std::string_view selectorTemplate,
                         std::string_view commonFolder) {
    if (selectorTemplate.empty())
        return "." + CssIdentifier(DeriveClassId(path));
    std::string selector;
    for (std::size_t i = 0; i < selectorTemplate.size();) {
        if (const auto placeholder = placeholderAt(selectorTemplate.substr(i))) {
            selector += CssIdentifier(placeholderValue(*placeholder, path, commonFolder));
            i += placeholder->size();
        } else {
            selector += selectorTemplate[i];
            ++i;
        }
    }
    return selector;
}

std::string StyleSheetBanner() {
    return "/*Powered by Embedora @" EMBEDORA_WEB_DOMAIN "*/";
}

void BuildStyleSheet(const ConversionList& list, const StyleSheetOptions& options,
                     GenerationProgress* progress, const LineSink& sink) {
    LineOutput out(sink);
    generate(list, options, progress, out, 0);
}

std::vector<std::string> BuildStyleSheet(const ConversionList& list,
                                         const StyleSheetOptions& options,
                                         GenerationProgress* progress) {
    return CollectLines(
        [&](const LineSink& sink) { BuildStyleSheet(list, options, progress, sink); });
}

void WriteStyleSheet(const ConversionList& list, const StyleSheetOptions& options,
                     GenerationProgress* progress, const TextSink& sink, unsigned workers) {
    TextOutput out(sink, options.lineEnds);
    generate(list, options, progress, out, workers);
    out.flush();
}

} // namespace embedora
