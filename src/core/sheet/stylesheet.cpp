#include "core/sheet/stylesheet.h"

#include "codecs/textcodecs.h"
#include "core/picture/picture.h"
#include "core/sheet/class_id.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/generation_progress.h"
#include "core/sheet/internal/data_uri.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

namespace embedora {

namespace {

constexpr std::string_view kImageLineStart = "background-image: url(\"";
constexpr std::string_view kImageLineEnd = "\"); background-repeat: no-repeat;";

// One exported entry, read and checked: what its rule needs.
struct PreparedEntry {
    CheckedPicture picture; // its memory is reused from one entry to the next
    bool svgText = false;   // embedded as percent-encoded text, not Base64
    std::exception_ptr failure;
};

void prepareEntry(const std::string& path, const StyleSheetOptions& options,
                  PictureScratch& scratch, PreparedEntry& entry) {
    entry.svgText = false;
    entry.picture.read(
        path,
        PictureReadOptions{options.pngBackground, options.pngBackgroundColor, options.optimize},
        scratch);
    entry.svgText = entry.picture.isSvg() && !options.svgBase64;
}

// Where the rules go: whole lines, or text in pieces.
class RuleOutput {
public:
    virtual ~RuleOutput() = default;
    virtual void line(std::string_view line) = 0;
    // kImageLineStart + the data URI of payload + kImageLineEnd; an SVG document as text
    // when svgText.
    virtual void imageLine(std::string_view mediaType, std::string_view payload, bool svgText) = 0;
};

std::size_t dataUriBytes(std::string_view mediaType, std::string_view payload, bool svgText) {
    if (svgText)
        return kSvgDataUriPrefix.size() + SvgUriTextSize(payload);
    return DataUriPrefix(mediaType).size() + (payload.size() + 2) / 3 * 4;
}

class LineOutput final : public RuleOutput {
public:
    explicit LineOutput(const LineSink& sink) : m_sink(sink) {}
    void line(std::string_view line) override { m_sink(line); }
    void imageLine(std::string_view mediaType, std::string_view payload, bool svgText) override {
        m_line.clear();
        m_line.reserve(kImageLineStart.size() + dataUriBytes(mediaType, payload, svgText) +
                       kImageLineEnd.size());
        m_line += kImageLineStart;
        if (svgText) {
            m_line += kSvgDataUriPrefix;
            AppendSvgUriText(payload, m_line);
        } else {
            m_line += DataUriPrefix(mediaType);
            AppendBase64(payload, m_line);
        }
        m_line += kImageLineEnd;
        m_sink(m_line);
    }

private:
    const LineSink& m_sink;
    std::string m_line; // its memory serves every image line
};

class TextOutput final : public RuleOutput {
public:
    explicit TextOutput(const TextSink& sink) : m_sink(sink) { m_text.reserve(kPiece + 4096); }
    void line(std::string_view line) override {
        if (line.size() >= kPiece) {
            flush();
            m_sink(line);
        } else {
            m_text += line;
        }
        m_text += "\r\n";
        flushIfFull();
    }
    void imageLine(std::string_view mediaType, std::string_view payload, bool svgText) override {
        m_text += kImageLineStart;
        m_text += svgText ? std::string(kSvgDataUriPrefix) : DataUriPrefix(mediaType);
        // Whole groups of three bytes until the last piece, so the pieces join seamlessly; text
        // takes at most three characters a byte.
        for (std::size_t done = 0; done < payload.size();) {
            const std::size_t room = m_text.size() < kPiece ? kPiece - m_text.size() : 0;
            const std::size_t piece = std::min(
                payload.size() - done, std::max<std::size_t>(room / (svgText ? 9 : 4), 1) * 3);
            if (svgText)
                AppendSvgUriText(payload.substr(done, piece), m_text);
            else
                AppendBase64(payload.substr(done, piece), m_text);
            done += piece;
            flushIfFull();
        }
        m_text += kImageLineEnd;
        m_text += "\r\n";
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

    void flushIfFull() {
        if (m_text.size() >= kPiece)
            flush();
    }

    const TextSink& m_sink;
    std::string m_text;
};

// Reads and checks entries on worker threads ahead of the output. Each entry has a slot, its
// index modulo the number of slots; a worker fills a slot only after the calling thread has
// released the entry before in it, so no more files than slots are ever held.
class EntryPipeline {
public:
    EntryPipeline(const std::vector<const std::string*>& paths, const StyleSheetOptions& options,
                  unsigned workers)
        : m_paths(paths), m_options(options), m_slots(workers + 1), m_ready(workers + 1, false) {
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
        {
            const std::lock_guard lock(m_mutex);
            m_ready[m_released % m_slots.size()] = false;
            ++m_released;
        }
        m_slotFreed.notify_all();
    }

private:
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
            PreparedEntry& entry = m_slots[index % m_slots.size()];
            entry.failure = nullptr;
            try {
                prepareEntry(*m_paths[index], m_options, m_scratch, entry);
            } catch (...) {
                entry.failure = std::current_exception();
            }
            {
                const std::lock_guard lock(m_mutex);
                m_ready[index % m_slots.size()] = true;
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
    std::vector<char> m_ready; // per slot, guarded by m_mutex
    std::mutex m_mutex;
    std::condition_variable m_readyChanged;
    std::condition_variable m_slotFreed;
    std::size_t m_taken = 0;    // entries handed to workers
    std::size_t m_released = 0; // entries the calling thread is done with
    std::size_t m_failed = std::numeric_limits<std::size_t>::max();
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

void generate(const ConversionList& list, const StyleSheetOptions& options,
              GenerationProgress* progress, RuleOutput& out, unsigned workers) {
    out.line(StyleSheetBanner());
    if (progress)
        progress->Begin(list.Count());
    try {
        std::vector<const std::string*> paths;
        for (const ConversionEntry& entry : list.entries())
            if (entry.Mark != EntryMark::Missing)
                paths.push_back(&entry.Path);

        auto writeRule = [&](const std::string& path, const PreparedEntry& entry) {
            const CheckedPicture& picture = entry.picture;
            if (options.embedded)
                options.embedded(EmbeddedPicture{
                    path, picture.mediaType(), picture.size(),
                    picture.mediaType().empty()
                        ? 0
                        : dataUriBytes(picture.mediaType(), picture.bytes(), entry.svgText),
                    picture.warnings(), picture.originalBytes(), picture.bytes().size()});
            if (progress)
                progress->Step();
            std::string selector = ".";
            selector += CssIdentifier(DeriveClassId(path));
            selector += " {";
            out.line(selector);
            out.line("width:" + std::to_string(picture.size().width) + "px;");
            out.line("height:" + std::to_string(picture.size().height) + "px;");
            if (!picture.mediaType().empty())
                out.imageLine(picture.mediaType(), picture.bytes(), entry.svgText);
            if (options.additionalCss)
                for (const std::string& code : options.additionalCssLines)
                    out.line(code);
            out.line("}");
        };

        if (workers == 0 || paths.size() < 2) {
            PictureScratch scratch;
            PreparedEntry entry;
            for (const std::string* path : paths) {
                prepareEntry(*path, options, scratch, entry);
                writeRule(*path, entry);
            }
        } else {
            EntryPipeline pipeline(paths, options,
                                   unsigned(std::min<std::size_t>(workers, paths.size())));
            for (const std::string* path : paths) {
                writeRule(*path, pipeline.next());
                pipeline.release();
            }
        }
    } catch (...) {
        if (progress)
            progress->End();
        throw;
    }
    if (progress)
        progress->End();
}

} // namespace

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
    std::vector<std::string> lines;
    BuildStyleSheet(list, options, progress,
                    [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

void WriteStyleSheet(const ConversionList& list, const StyleSheetOptions& options,
                     GenerationProgress* progress, const TextSink& sink, unsigned workers) {
    TextOutput out(sink);
    generate(list, options, progress, out, workers);
    out.flush();
}

} // namespace embedora
