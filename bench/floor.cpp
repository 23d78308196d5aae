// The floor of the style sheet's work, for bench/run.sh to set `embedora-cli css` beside: on one
// thread, every file read whole, every PNG's chunks CRC-checked and its image data inflated with
// libdeflate into one reused buffer, then the file's Base64 written. Nothing more: no names,
// rules, other formats' checks or threads, so no run of ours can do the same work for less.
//
//   floor -o OUT FILE...
//
// Exits 1 naming the first file it can't read, or a PNG whose CRC or image data is broken.
#include "codecs/textcodecs.h"

#include <libdeflate.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool readWhole(const char* path, std::string& into) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok) {
        into.resize(std::size_t(info.st_size));
        std::size_t done = 0;
        while (ok && done < into.size()) {
            const ssize_t got = ::read(fd, into.data() + done, into.size() - done);
            ok = got > 0 || (got < 0 && errno == EINTR);
            done += got > 0 ? std::size_t(got) : 0;
        }
    }
    ::close(fd);
    return ok;
}

// The bytes of the filtered rows: a filter byte and the packed samples of each row, over the
// seven passes when interlaced.
std::size_t inflatedSize(const unsigned char* ihdr) {
    const std::uint64_t width = be32(ihdr);
    const std::uint64_t height = be32(ihdr + 4);
    static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int colorType = ihdr[9];
    const std::uint64_t bits = std::uint64_t(ihdr[8]) * std::uint64_t(kChannels[colorType & 7]);
    const auto rows = [&](std::uint64_t w, std::uint64_t h) {
        return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8);
    };
    if (ihdr[12] == 0)
        return std::size_t(rows(width, height));
    static constexpr int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const auto& pass : kPass)
        total += rows((width + std::uint64_t(pass[2] - pass[0] - 1)) / std::uint64_t(pass[2]),
                      (height + std::uint64_t(pass[3] - pass[1] - 1)) / std::uint64_t(pass[3]));
    return std::size_t(total);
}

class Floor {
public:
    Floor() : m_inflater(libdeflate_alloc_decompressor()) {}
    ~Floor() { libdeflate_free_decompressor(m_inflater); }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    // False when a chunk's CRC or the image data is broken.
    bool checkPng(std::string_view file) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
        std::size_t at = 8;
        std::size_t expected = 0;
        m_stream.clear();
        while (file.size() - at >= 12) {
            const std::uint32_t length = be32(bytes + at);
            if (file.size() - at - 12 < length)
                return false;
            const unsigned char* type = bytes + at + 4;
            if (libdeflate_crc32(0, type, std::size_t(length) + 4) != be32(type + 4 + length))
                return false;
            if (std::memcmp(type, "IHDR", 4) == 0 && length == 13)
                expected = inflatedSize(type + 4);
            else if (std::memcmp(type, "IDAT", 4) == 0)
                m_stream.append(reinterpret_cast<const char*>(type + 4), length);
            else if (std::memcmp(type, "IEND", 4) == 0)
                break;
            at += 12 + std::size_t(length);
        }
        if (m_rows.size() < expected)
            m_rows.resize(expected);
        std::size_t produced = 0;
        return libdeflate_zlib_decompress(m_inflater, m_stream.data(), m_stream.size(),
                                          m_rows.data(), expected,
                                          &produced) == LIBDEFLATE_SUCCESS &&
               produced == expected;
    }

private:
    libdeflate_decompressor* m_inflater;
    std::string m_stream; // the image data joined
    std::string m_rows;   // the inflated rows, reused from one picture to the next
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "-o") != 0) {
        std::fputs("usage: floor -o OUT FILE...\n", stderr);
        return 2;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    Floor floor;
    std::string file;
    std::string text;
    for (int i = 3; i < argc; ++i) {
        if (!readWhole(argv[i], file)) {
            std::fprintf(stderr, "floor: can't read %s\n", argv[i]);
            return 1;
        }
        if (file.size() >= 8 && file.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0 &&
            !floor.checkPng(file)) {
            std::fprintf(stderr, "floor: broken PNG %s\n", argv[i]);
            return 1;
        }
        text.clear();
        embedora::AppendBase64(file, text);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
