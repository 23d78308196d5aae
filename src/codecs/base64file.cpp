#include "base64file.h"

#include "error.h"
#include "fileio.h"
#include "textcodecs.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace embedora {

namespace {

constexpr std::size_t kLineLength = 51;
constexpr std::string_view kLineEnd = "\r\n";

// About 1 MiB of source per step, a whole number of 3-byte groups so that the pieces of Base64
// text join without pads in between.
constexpr std::size_t kChunkSize = 3 * 349525;

// A source file read in chunks; every failure is the file's open error.
class SourceFile {
public:
    explicit SourceFile(const std::string& path) : m_path(path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            throw OpenFileError(path);
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(m_fd);
            throw OpenFileError(path);
        }
        if (S_ISREG(st.st_mode))
            m_size = static_cast<std::size_t>(st.st_size);
    }
    ~SourceFile() { ::close(m_fd); }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Size of a regular file when opened (a hint only), 0 for anything else.
    [[nodiscard]] std::size_t sizeHint() const { return m_size; }

    // Fills buffer completely unless the file ends first; returns the number of bytes read.
    std::size_t read(char* buffer, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(m_fd, buffer + done, size - done);
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw OpenFileError(m_path);
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    std::string m_path;
    int m_fd = -1;
    std::size_t m_size = 0;
};

// BreakBase64Lines over a text that arrives in pieces. A line of 51 is certain once 53
// characters are known: pads stand only in the last two places, so the 51st is no pad. Whatever
// is left at the end gets the full rule.
class LineBreaker {
public:
    void feed(std::string_view text, std::string& out) {
        while (!m_pending.empty() && m_pending.size() + text.size() >= kLineLength + 2) {
            if (m_pending.size() >= kLineLength) {
                emit(std::string_view(m_pending).substr(0, kLineLength), out);
                m_pending.erase(0, kLineLength);
            } else {
                const std::size_t need = kLineLength - m_pending.size();
                out += m_pending;
                emit(text.substr(0, need), out);
                m_pending.clear();
                text.remove_prefix(need);
            }
        }
        if (m_pending.empty()) {
            while (text.size() >= kLineLength + 2) {
                emit(text.substr(0, kLineLength), out);
                text.remove_prefix(kLineLength);
            }
        }
        m_pending += text;
    }

    void finish(std::string& out) {
        out += BreakBase64Lines(m_pending);
        m_pending.clear();
    }

private:
    static void emit(std::string_view line, std::string& out) {
        out += line;
        out += kLineEnd;
    }

    std::string m_pending; // fewer than 53 characters
};

std::size_t Base64TextSize(std::size_t bytes) {
    const std::size_t chars = (bytes + 2) / 3 * 4;
    return chars + (chars / kLineLength + 1) * kLineEnd.size();
}

void StreamBase64Text(SourceFile& source, const std::function<void(std::string_view)>& sink) {
    std::string chunk(kChunkSize, '\0');
    std::string encoded;
    std::string lines;
    LineBreaker breaker;
    for (;;) {
        const std::size_t n = source.read(chunk.data(), chunk.size());
        encoded.clear();
        AppendBase64(std::string_view(chunk.data(), n), encoded);
        lines.clear();
        breaker.feed(encoded, lines);
        const bool last = n < chunk.size();
        if (last)
            breaker.finish(lines);
        if (!lines.empty())
            sink(lines);
        if (last)
            break;
    }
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
    SourceFile source(sourcePath);
    StreamBase64Text(source, sink);
}

std::string EncodeFileToBase64Text(const std::string& sourcePath) {
    SourceFile source(sourcePath);
    std::string text;
    text.reserve(Base64TextSize(source.sizeHint()));
    StreamBase64Text(source, [&text](std::string_view piece) { text += piece; });
    return text;
}

void WriteBase64TextFile(const std::string& sourcePath, const std::string& targetPath) {
    SourceFile source(sourcePath);
    AtomicFileWriter writer(targetPath);
    StreamBase64Text(source, [&writer](std::string_view piece) { writer.write(piece); });
    writer.commit();
}

bool IsBase64TextFileName(std::string_view path) {
    const std::size_t pos = path.find_last_of(".\\/:");
    if (pos == std::string_view::npos || path[pos] != '.')
        return false;
    const std::string_view extension = path.substr(pos);
    return extension == ".b64" || extension == ".txt";
}

void DecodeBase64TextFileTo(const std::string& sourcePath,
                            const std::function<void(std::string_view)>& sink) {
    SourceFile source(sourcePath);
    Base64Decoder decoder;
    std::string chunk(kChunkSize, '\0');
    std::string decoded;
    for (;;) {
        const std::size_t n = source.read(chunk.data(), chunk.size());
        decoded.clear();
        const bool more = decoder.feed(std::string_view(chunk.data(), n), decoded);
        const bool last = !more || n < chunk.size();
        if (last)
            decoder.finish(decoded);
        if (!decoded.empty())
            sink(decoded);
        if (last)
            break;
    }
}

void DecodeBase64TextFile(const std::string& sourcePath, const std::string& targetPath) {
    // Created with the first decoded byte: a text that yields nothing leaves the target alone,
    // and the bytes reach it only on commit, so the source may be the target itself.
    std::optional<AtomicFileWriter> writer;
    DecodeBase64TextFileTo(sourcePath, [&](std::string_view bytes) {
        if (!writer)
            writer.emplace(targetPath);
        writer->write(bytes);
    });
    writer->commit();
}

std::string NotBase64TextFileMessage(const std::string& path) {
    return "The file:\"" + path + "\"\rdoesn't seems to be a valid Base64 text file.\r" +
           "Check the file and try again. Decoding non Base64 code\rwill simply crash this app";
}

} // namespace embedora
