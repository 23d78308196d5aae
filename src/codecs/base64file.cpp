#include "codecs/base64file.h"

#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/internal/base64kernels.h"
#include "codecs/textcodecs.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace embedora {

namespace {

constexpr std::size_t kLineLength = 51;
constexpr std::string_view kLineEnd = "\r\n";

// 153 bytes make exactly four lines of 51 characters, so a chunk of whole such blocks ends on a
// line end and never holds a pad. Chunks of about half a MiB keep the buffers in the caches.
constexpr std::size_t kBlockBytes = 153;
constexpr std::size_t kChunkBytes = kBlockBytes * 3427;
// The encoder works on a few blocks at a time, small enough for the first-level cache.
constexpr std::size_t kStepBytes = kBlockBytes * 32;
constexpr std::size_t kStepChars = kStepBytes / 3 * 4;
// Base64 text read per step when decoding.
constexpr std::size_t kTextChunk = std::size_t{1} << 19;
// Sources from this size on are written by a second thread while the next piece is made.
constexpr std::size_t kBackgroundFrom = 4 * kChunkBytes;

using Sink = std::function<void(std::string_view)>;

// Buffers that are allocated once and reused, never zero-filled: only bytes written are read.
using Buffer = std::unique_ptr<char[]>;

constexpr std::size_t Base64TextSize(std::size_t bytes) {
    const std::size_t chars = (bytes + 2) / 3 * 4;
    return chars + (chars / kLineLength + 1) * kLineEnd.size();
}

// Writes whole lines of 51 characters with CR LF for text[0, n), n a multiple of 51.
char* PutLines(const char* text, std::size_t n, char* out) {
    for (std::size_t i = 0; i < n; i += kLineLength, out += kLineLength + kLineEnd.size()) {
        std::memcpy(out, text + i, kLineLength);
        out[kLineLength] = '\r';
        out[kLineLength + 1] = '\n';
    }
    return out;
}

// Lines of 51 characters with CR LF for the whole 153-byte blocks of bytes[0, n); the caller
// deals with the rest.
char* EncodeLines(const unsigned char* bytes, std::size_t n, char* out) {
    alignas(64) char text[kStepChars];
    for (std::size_t done = 0, whole = n / kBlockBytes * kBlockBytes; done < whole;) {
        const std::size_t step = std::min(kStepBytes, whole - done);
        base64::Encode(bytes + done, step, text);
        out = PutLines(text, step / 3 * 4, out);
        done += step;
    }
    return out;
}

// The Base64 file text of a source, one piece per call.
class EncodeSteps {
public:
    static constexpr std::size_t kCapacity = Base64TextSize(kChunkBytes);

    explicit EncodeSteps(FileReader& source) : m_source(source), m_chunk(new char[kChunkBytes]) {}

    // Writes the next piece to out and returns its size; last is set with the final one.
    std::size_t next(char* out, bool& last) {
        const std::size_t n = m_source.read(m_chunk.get(), kChunkBytes);
        last = n < kChunkBytes;
        char* end = EncodeLines(reinterpret_cast<const unsigned char*>(m_chunk.get()), n, out);
        if (last) {
            // The tail, under 153 bytes, with its pad and the full line rule.
            const std::size_t whole = n / kBlockBytes * kBlockBytes;
            const std::string tail =
                BreakBase64Lines(EncodeBase64(std::string_view(m_chunk.get() + whole, n - whole)));
            end = std::copy(tail.begin(), tail.end(), end);
        }
        return static_cast<std::size_t>(end - out);
    }

private:
    FileReader& m_source;
    Buffer m_chunk;
};

// The decoded bytes of a Base64 text source, one piece per call. Throws when the whole text
// yields nothing, before any piece has been handed out.
class DecodeSteps {
public:
    static constexpr std::size_t kCapacity = base64::DecodeBound(kTextChunk);

    explicit DecodeSteps(FileReader& source) : m_source(source), m_text(new char[kTextChunk]) {}

    std::size_t next(char* out, bool& last) {
        const std::size_t n = m_source.read(m_text.get(), kTextChunk);
        std::size_t m =
            base64::Decode(reinterpret_cast<const unsigned char*>(m_text.get()), n, out, m_state);
        last = m_state.padSeen || n < kTextChunk;
        if (last)
            m += base64::Finish(m_state, out + m);
        m_produced += m;
        if (last && m_produced == 0)
            throw Error("Invalid stream operation");
        return m;
    }

private:
    FileReader& m_source;
    Buffer m_text;
    base64::DecodeState m_state;
    std::uint64_t m_produced = 0;
};

// Runs a sink on a second thread, one piece at a time, so that writing a piece overlaps making
// the next. A piece must stay untouched until the following put() or finish() returns. An
// error of the sink comes back from the next put() or finish(); later pieces are dropped.
class BackgroundSink {
public:
    explicit BackgroundSink(const Sink& sink) : m_sink(sink), m_thread([this] { run(); }) {}

    ~BackgroundSink() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    BackgroundSink(const BackgroundSink&) = delete;
    BackgroundSink& operator=(const BackgroundSink&) = delete;

    void put(std::string_view piece) {
        std::unique_lock lock(m_mutex);
        waitIdle(lock);
        m_piece = piece;
        m_busy = true;
        lock.unlock();
        m_wake.notify_one();
    }

    void finish() {
        std::unique_lock lock(m_mutex);
        waitIdle(lock);
    }

private:
    void waitIdle(std::unique_lock<std::mutex>& lock) {
        m_idle.wait(lock, [this] { return !m_busy; });
        if (m_error)
            std::rethrow_exception(m_error);
    }

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_busy || m_stop; });
            if (!m_busy)
                return;
            if (!m_error) {
                lock.unlock();
                std::exception_ptr error;
                try {
                    m_sink(m_piece);
                } catch (...) {
                    error = std::current_exception();
                }
                lock.lock();
                m_error = error;
            }
            m_busy = false;
            m_idle.notify_one();
        }
    }

    const Sink& m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::string_view m_piece;
    bool m_busy = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread; // last: starts once everything above is ready
};

// Hands the pieces of steps to sink in order, on this thread or, with background set, on a
// second one while the next piece is made.
template <typename Steps> void Pump(Steps& steps, const Sink& sink, bool background) {
    const Buffer first(new char[Steps::kCapacity]);
    bool last = false;
    if (!background) {
        while (!last) {
            const std::size_t n = steps.next(first.get(), last);
            if (n != 0)
                sink(std::string_view(first.get(), n));
        }
        return;
    }
    const Buffer second(new char[Steps::kCapacity]);
    char* buffers[2] = {first.get(), second.get()};
    BackgroundSink writer(sink);
    for (int k = 0; !last;) {
        const std::size_t n = steps.next(buffers[k], last);
        if (n != 0) {
            writer.put(std::string_view(buffers[k], n));
            k ^= 1;
        }
    }
    writer.finish();
}

void StreamBase64Text(FileReader& source, const Sink& sink, bool background = false) {
    EncodeSteps steps(source);
    Pump(steps, sink, background);
}

void DecodeBase64Text(FileReader& source, const Sink& sink, bool background = false) {
    DecodeSteps steps(source);
    Pump(steps, sink, background);
}

} // namespace

std::string BreakBase64Lines(std::string_view base64) {
    std::string out;
    out.reserve(base64.size() + (base64.size() / kLineLength + 1) * kLineEnd.size());
    std::size_t pos = 0;
    while (pos < base64.size()) {
        const std::size_t rest = base64.size() - pos;
        const bool wholeRest = rest < kLineLength + 1 || base64[pos + kLineLength - 1] == '=';
        const std::size_t length = wholeRest ? rest : kLineLength;
        out += base64.substr(pos, length);
        out += kLineEnd;
        pos += length;
    }
    return out;
}

void StreamFileAsBase64Text(const std::string& sourcePath,
                            const std::function<void(std::string_view)>& sink) {
    FileReader source(sourcePath, FileReader::Kind::Stream);
    StreamBase64Text(source, sink, source.sizeHint() >= kBackgroundFrom);
}

std::string EncodeFileToBase64Text(const std::string& sourcePath) {
    FileReader source(sourcePath, FileReader::Kind::Stream);
    // The text is held whole (for the clipboard): the source is bounded as any text input is,
    // so a device or a pipe without end fails instead of taking all memory.
    const std::size_t most = Base64TextSize(kTextInputLimit);
    const auto tooLarge = [&sourcePath] {
        return OpenFileError(sourcePath, "File too large (more than " +
                                             std::to_string(kTextInputLimit >> 20) + " MiB)");
    };
    if (source.sizeHint() > kTextInputLimit)
        throw tooLarge();
    std::string text;
    text.reserve(Base64TextSize(source.sizeHint()));
    StreamBase64Text(source, [&](std::string_view piece) {
        if (text.size() + piece.size() > most)
            throw tooLarge();
        text += piece;
    });
    return text;
}

void WriteBase64TextFile(const std::string& sourcePath, const std::string& targetPath) {
    FileReader source(sourcePath, FileReader::Kind::Stream);
    FileWriter writer(targetPath);
    StreamBase64Text(
        source, [&writer](std::string_view piece) { writer.write(piece); },
        source.sizeHint() >= kBackgroundFrom);
    writer.commit();
}

bool IsBase64TextFileName(std::string_view path) {
    const std::size_t pos = path.find_last_of("./");
    if (pos == std::string_view::npos || path[pos] != '.')
        return false;
    const std::string_view extension = path.substr(pos);
    return extension == ".b64" || extension == ".txt";
}

void DecodeBase64TextFileTo(const std::string& sourcePath, const Sink& sink) {
    FileReader source(sourcePath, FileReader::Kind::Stream);
    DecodeBase64Text(source, sink, source.sizeHint() >= kBackgroundFrom);
}

void DecodeBase64TextFile(const std::string& sourcePath, const std::string& targetPath) {
    FileReader source(sourcePath, FileReader::Kind::Stream);
    // Created with the first decoded byte: a text that yields nothing leaves the target alone,
    // and the bytes reach it only on commit, so the source may be the target itself.
    std::optional<FileWriter> writer;
    DecodeBase64Text(
        source,
        [&](std::string_view bytes) {
            if (!writer)
                writer.emplace(targetPath);
            writer->write(bytes);
        },
        source.sizeHint() >= kBackgroundFrom);
    writer->commit();
}

std::string NotBase64TextFileMessage(const std::string& path) {
    return "The file:\"" + path + "\"\rdoesn't seems to be a valid Base64 text file.\r" +
           "Check the file and try again. Decoding non Base64 code\rwill simply crash this app";
}

} // namespace embedora
