// The one file of the core that decodes and encodes images.
#include "picture.h"

#include "error.h"
#include "fileio.h"
#include "page_buffer.h"
#include "paths.h"
#include "png.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtGlobal>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

namespace embedora {

namespace {

QByteArray formatForExtension(std::string_view extension) {
    if (extension.size() < 2)
        return {};
    QByteArray format = QByteArray(extension.data() + 1, qsizetype(extension.size() - 1)).toLower();
    if (format == "jpg" || format == "jpe" || format == "jfif")
        format = "jpeg";
    else if (format == "tif")
        format = "tiff";
    static const QList<QByteArray> supported = QImageReader::supportedImageFormats();
    if (!supported.contains(format))
        return {};
    return format;
}

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw Error("Unable to read picture \"" + path + "\": " + reason);
}

std::uint32_t le32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return std::uint16_t(static_cast<unsigned char>(bytes[at]) |
                         (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Some decoders accept a file that ends early and fill the rest with grey; these checks catch
// the truncated files of those formats before they are embedded broken.

// An uncompressed bitmap holds every row in full.
bool bmpComplete(std::string_view bytes) {
    if (bytes.size() < 26)
        return false;
    const std::uint32_t offset = le32(bytes, 10);
    const std::uint32_t headerSize = le32(bytes, 14);
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bitCount = 0;
    std::uint32_t compression = 0;
    if (headerSize == 12) {
        width = le16(bytes, 18);
        height = le16(bytes, 20);
        bitCount = le16(bytes, 24);
    } else {
        if (bytes.size() < 34)
            return false;
        width = static_cast<std::int32_t>(le32(bytes, 18));
        height = static_cast<std::int32_t>(le32(bytes, 22));
        bitCount = le16(bytes, 28);
        compression = le32(bytes, 30);
    }
    if (compression != 0 && compression != 3 && compression != 6)
        return true; // run-length coded: left to the decoder
    const std::int64_t stride = (std::abs(width) * bitCount + 31) / 32 * 4;
    return std::int64_t(bytes.size()) >= std::int64_t(offset) + stride * std::abs(height);
}

// A JPEG's scan data ends with the end-of-image marker; inside it every 0xFF is followed by 0x00
// or a restart marker, so 0xFF 0xD9 after the first scan header is that marker.
bool jpegComplete(std::string_view bytes) {
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != 0xFF)
            return false;
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const std::size_t length = (std::size_t(static_cast<unsigned char>(bytes[at + 2])) << 8) |
                                   static_cast<unsigned char>(bytes[at + 3]);
        if (marker == 0xDA)
            return bytes.find("\xFF\xD9", at + 2 + length) != std::string_view::npos;
        at += 2 + length;
    }
    return false;
}

// Every block of a GIF is there in full; a missing trailer after the last block is tolerated.
bool gifComplete(std::string_view bytes) {
    if (bytes.size() < 13)
        return false;
    std::size_t at = 13;
    const auto flags = static_cast<unsigned char>(bytes[10]);
    if (flags & 0x80)
        at += 3u << ((flags & 7) + 1);
    auto skipSubBlocks = [&]() {
        while (at < bytes.size()) {
            const std::size_t length = static_cast<unsigned char>(bytes[at]);
            at += 1 + length;
            if (length == 0)
                return at <= bytes.size();
        }
        return false;
    };
    while (at < bytes.size()) {
        const auto introducer = static_cast<unsigned char>(bytes[at]);
        if (introducer == 0x3B)
            return true;
        if (introducer == 0x21) {
            at += 2;
            if (!skipSubBlocks())
                return false;
        } else if (introducer == 0x2C) {
            if (at + 10 > bytes.size())
                return false;
            const auto imageFlags = static_cast<unsigned char>(bytes[at + 9]);
            at += 10;
            if (imageFlags & 0x80)
                at += 3u << ((imageFlags & 7) + 1);
            at += 1; // LZW minimum code size
            if (!skipSubBlocks())
                return false;
        } else {
            return false;
        }
    }
    return at == bytes.size();
}

// Every image an icon's directory lists lies inside the file, not only the first one decoded.
bool iconComplete(std::string_view bytes) {
    const std::size_t count = le16(bytes, 4);
    if (bytes.size() < 6 + 16 * count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        if (std::uint64_t(le32(bytes, entry + 8)) + le32(bytes, entry + 12) > bytes.size())
            return false;
    }
    return true;
}

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

bool dataComplete(std::string_view bytes) {
    if (startsWith(bytes, "\xFF\xD8"))
        return jpegComplete(bytes);
    if (startsWith(bytes, "GIF8"))
        return gifComplete(bytes);
    if (startsWith(bytes, "BM"))
        return bmpComplete(bytes);
    if (startsWith(bytes, std::string_view("\0\0\1\0", 4)) ||
        startsWith(bytes, std::string_view("\0\0\2\0", 4)))
        return bytes.size() >= 6 && iconComplete(bytes);
    return true;
}

std::atomic<bool> g_quietLibraries{false};

// libpng and libtiff print their complaints straight to standard error, past any Qt message
// handler; while quiet, standard error points at /dev/null as long as any thread decodes. One
// count for all threads: a thread that saved and restored standard error on its own could
// restore another's /dev/null for good.
std::mutex g_quietMutex;
int g_quietDepth = 0;
int g_savedStandardError = -1;

class QuietStandardError {
public:
    QuietStandardError() {
        if (!g_quietLibraries)
            return;
        const std::lock_guard lock(g_quietMutex);
        m_counted = true;
        if (g_quietDepth++ > 0)
            return;
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        g_savedStandardError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (g_savedStandardError >= 0 && ::dup2(null, STDERR_FILENO) < 0) {
            ::close(g_savedStandardError);
            g_savedStandardError = -1;
        }
        ::close(null);
    }
    ~QuietStandardError() {
        if (!m_counted)
            return;
        const std::lock_guard lock(g_quietMutex);
        if (--g_quietDepth > 0 || g_savedStandardError < 0)
            return;
        ::dup2(g_savedStandardError, STDERR_FILENO);
        ::close(g_savedStandardError);
        g_savedStandardError = -1;
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    bool m_counted = false;
};

// What the decoder would refuse to allocate: four bytes a pixel against Qt's allocation limit.
bool tooLarge(std::int64_t width, std::int64_t height) {
    const int limitMiB = QImageReader::allocationLimit();
    return limitMiB > 0 && width * height * 4 > std::int64_t(limitMiB) << 20;
}

QImage decode(std::string_view bytes, const std::string& path) {
    const QByteArray format = formatForExtension(ExtensionOf(path));
    if (format.isEmpty())
        throw Error("Unknown picture extension");
    const QuietStandardError quiet;
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // A header may claim any size; refuse before the decoder tries to allocate it.
    const QSize claimed = reader.size();
    if (claimed.isValid() && tooLarge(claimed.width(), claimed.height()))
        fail(path, "its size of " + std::to_string(claimed.width()) + " x " +
                       std::to_string(claimed.height()) + " pixels is too large");
    QImage image;
    if (!reader.read(&image) || image.isNull())
        fail(path, reader.errorString().toStdString());
    if (!dataComplete(bytes))
        fail(path, "the image data is incomplete");
    return image;
}

// A JPEG decoded at an eighth of its size: every coefficient is still entropy-decoded and every
// marker read, only the inverse transforms shrink. Nothing when that read fails; the full
// decoder then words the error.
std::optional<PictureSize> scaledJpegSize(std::string_view bytes, const std::string& path) {
    const QuietStandardError quiet;
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize claimed = reader.size();
    if (!claimed.isValid() || tooLarge(claimed.width(), claimed.height()))
        return std::nullopt;
    // Sides rounded down: at least eight times smaller, the decoder picks its 1/8 scale; the
    // picture it gives is scaled the small rest of the way.
    reader.setScaledSize(
        QSize(std::max(claimed.width() / 8, 1), std::max(claimed.height() / 8, 1)));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    if (!dataComplete(bytes))
        fail(path, "the image data is incomplete");
    return PictureSize{claimed.width(), claimed.height()};
}

// sRGB transfer curve, both ways.
double toLinear(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int fromLinear(double linear) {
    const double c =
        linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return std::clamp(int(std::lround(c * 255.0)), 0, 255);
}

// libdeflate's level for flattened pictures: within a few percent of the smallest usual PNG
// encoders, several times faster than zlib's default.
constexpr int kFlattenCompression = 5;

} // namespace

class PictureScratch::Pool {
public:
    // Pages once written stay backed, so a block is counted at the most it ever had to hold.
    struct Block {
        Block() : decompressor(libdeflate_alloc_decompressor()) {
            if (!decompressor)
                throw std::bad_alloc();
        }
        ~Block() { libdeflate_free_decompressor(decompressor); }
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

        libdeflate_decompressor* decompressor;
        PageBuffer memory;
        std::size_t used = 0; // the most it held, in whole huge pages
    };

    explicit Pool(std::size_t budget) : m_budget(budget) {}

    std::unique_ptr<Block> take(std::size_t bytes) {
        constexpr std::size_t kGrain = std::size_t(2) << 20; // PageBuffer's page
        const std::size_t wanted = (std::max<std::size_t>(bytes, 1) + kGrain - 1) / kGrain * kGrain;
        std::unique_lock lock(m_mutex);
        for (;;) {
            // An idle block that held as much before costs no fresh memory; else the one that
            // held the most grows the least.
            Block* best = nullptr;
            Block* largest = nullptr;
            for (const std::unique_ptr<Block>& block : m_idle) {
                if (block->used >= wanted && (!best || block->used < best->used))
                    best = block.get();
                if (!largest || block->used > largest->used)
                    largest = block.get();
            }
            if (!best && largest) {
                // The other idle blocks go first when memory is short.
                const std::size_t growth = wanted - largest->used;
                std::erase_if(m_idle, [&](const std::unique_ptr<Block>& block) {
                    if (block.get() == largest || m_total + growth <= m_budget)
                        return false;
                    m_total -= block->used;
                    return true;
                });
                if (m_total + growth <= m_budget || m_leased == 0) {
                    m_total += growth;
                    largest->used = wanted;
                    best = largest;
                }
            }
            if (best) {
                const auto it =
                    std::find_if(m_idle.begin(), m_idle.end(),
                                 [best](const auto& block) { return block.get() == best; });
                std::unique_ptr<Block> block = std::move(*it);
                m_idle.erase(it);
                ++m_leased;
                lock.unlock();
                return grown(std::move(block));
            }
            // Alone, a picture may have more than the budget; otherwise it waits for memory.
            if (m_idle.empty() && (m_total + wanted <= m_budget || m_leased == 0)) {
                m_total += wanted;
                ++m_leased;
                lock.unlock();
                std::unique_ptr<Block> block;
                try {
                    block = std::make_unique<Block>();
                } catch (...) {
                    lock.lock();
                    m_total -= wanted;
                    --m_leased;
                    m_freed.notify_all();
                    throw;
                }
                block->used = wanted;
                return grown(std::move(block));
            }
            m_freed.wait(lock);
        }
    }

    void give(std::unique_ptr<Block> block) {
        const std::lock_guard lock(m_mutex);
        --m_leased;
        if (m_total > m_budget)
            m_total -= block->used; // freed as it goes out of scope
        else
            m_idle.push_back(std::move(block));
        m_freed.notify_all();
    }

private:
    // The block with room for what it is counted for; given back when that fails.
    std::unique_ptr<Block> grown(std::unique_ptr<Block> block) {
        try {
            block->memory.ensureCapacity(block->used);
        } catch (...) {
            give(std::move(block));
            throw;
        }
        return block;
    }

    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<Block>> m_idle;
    std::size_t m_total = 0; // what idle and leased blocks are counted for
    int m_leased = 0;
    std::size_t m_budget;
};

PictureScratch::PictureScratch(std::size_t budget) : m_pool(std::make_unique<Pool>(budget)) {}

PictureScratch::~PictureScratch() = default;

// A block of a scratch's memory for one picture, given back when done.
class ScratchLease {
public:
    ScratchLease(PictureScratch& scratch, std::size_t bytes)
        : m_pool(*scratch.m_pool), m_block(m_pool.take(bytes)) {}
    ~ScratchLease() { m_pool.give(std::move(m_block)); }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    [[nodiscard]] unsigned char* data() const { return m_block->memory.data(); }
    [[nodiscard]] libdeflate_decompressor* decompressor() const { return m_block->decompressor; }

private:
    PictureScratch::Pool& m_pool;
    std::unique_ptr<PictureScratch::Pool::Block> m_block;
};

namespace {

// A PNG checked without the toolkit: its chunks walked strictly, its zlib stream inflated to
// the last byte. Nothing when any of that fails or the file is of a kind the walk leaves to the
// full decoder.
std::optional<PictureSize> checkedPngSize(std::string_view bytes, PictureScratch& scratch) {
    const std::optional<PngLayout> layout = ReadPngLayout(bytes);
    if (!layout || tooLarge(layout->width, layout->height))
        return std::nullopt;
    const ScratchLease lease(scratch, PngWorkBytes(*layout));
    if (!InflatePngData(bytes, *layout, lease.data(), lease.decompressor()))
        return std::nullopt;
    return PictureSize{int(layout->width), int(layout->height)};
}

} // namespace

bool CanDecodeExtension(std::string_view extension) {
    return !formatForExtension(extension).isEmpty();
}

PictureSize DecodePictureSize(std::string_view bytes, const std::string& path,
                              PictureScratch* scratch) {
    const QByteArray format = formatForExtension(ExtensionOf(path));
    if (format == "png") {
        std::optional<PictureScratch> own;
        if (!scratch)
            scratch = &own.emplace();
        if (const std::optional<PictureSize> size = checkedPngSize(bytes, *scratch))
            return *size;
    } else if (format == "jpeg") {
        if (const std::optional<PictureSize> size = scaledJpegSize(bytes, path))
            return *size;
    }
    return DecodePictureSizeFully(bytes, path);
}

PictureSize DecodePictureSizeFully(std::string_view bytes, const std::string& path) {
    const QImage image = decode(bytes, path);
    return {image.width(), image.height()};
}

PictureSize LoadPictureSize(const std::string& path) {
    if (!CanDecodeExtension(ExtensionOf(path)))
        throw Error("Unknown picture extension");
    return DecodePictureSize(ReadWholeFile(path), path);
}

std::string FlattenPngBytes(std::string_view bytes, const std::string& path, RgbColor background,
                            PictureSize* size) {
    QImage source = decode(bytes, path);
    // Opaque pictures come as RGB32, whose alpha byte is always 255.
    if (source.format() != QImage::Format_ARGB32 && source.format() != QImage::Format_RGB32)
        source = source.convertToFormat(QImage::Format_ARGB32);
    if (size)
        *size = {source.width(), source.height()};

    static const std::array<double, 256> linear = [] {
        std::array<double, 256> table{};
        for (int i = 0; i < 256; ++i)
            table[std::size_t(i)] = toLinear(i);
        return table;
    }();
    const std::array<std::uint8_t, 3> back = {background.red, background.green, background.blue};

    // The mix of every channel value with the background for one partial alpha, worked out the
    // first time that alpha turns up: the sums of a pixel-by-pixel blend, done once each.
    std::vector<std::uint8_t> mixes(256 * 768);
    std::array<bool, 256> mixed{};
    auto mixesFor = [&](int alpha) {
        std::uint8_t* table = &mixes[std::size_t(alpha) * 768];
        if (!mixed[std::size_t(alpha)]) {
            const double a = alpha / 255.0;
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const double backLinear = linear[back[channel]];
                for (std::size_t value = 0; value < 256; ++value)
                    table[channel * 256 + value] =
                        std::uint8_t(fromLinear(linear[value] * a + backLinear * (1 - a)));
            }
            mixed[std::size_t(alpha)] = true;
        }
        return table;
    };

    const int width = source.width();
    RgbPngWriter writer(std::uint32_t(width), std::uint32_t(source.height()));
    std::vector<unsigned char> row(std::size_t(width) * 3);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        unsigned char* out = row.data();
        for (int x = 0; x < width; ++x, out += 3) {
            const QRgb pixel = in[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 255) {
                out[0] = uchar(qRed(pixel));
                out[1] = uchar(qGreen(pixel));
                out[2] = uchar(qBlue(pixel));
            } else if (alpha == 0) {
                out[0] = back[0];
                out[1] = back[1];
                out[2] = back[2];
            } else {
                const std::uint8_t* table = mixesFor(alpha);
                out[0] = table[qRed(pixel)];
                out[1] = table[256 + qGreen(pixel)];
                out[2] = table[512 + qBlue(pixel)];
            }
        }
        writer.addRow(row.data());
    }
    return writer.finish(kFlattenCompression);
}

void DiscardImageLibraryMessages() {
    g_quietLibraries = true;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

std::string FlattenPngEntry(const std::string& path, RgbColor background) {
    if (!CanDecodeExtension(ExtensionOf(path)))
        throw Error("Unknown picture extension");
    return FlattenPngBytes(ReadWholeFile(path), path, background);
}

} // namespace embedora
