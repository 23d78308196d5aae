// The one file of the core that decodes and encodes images.
#include "picture.h"

#include "error.h"
#include "fileio.h"
#include "paths.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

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

bool g_quietLibraries = false;

// libpng and libtiff print their complaints straight to standard error, past any Qt message
// handler; while quiet, standard error points at /dev/null for the length of one decoding.
class QuietStandardError {
public:
    QuietStandardError() {
        if (!g_quietLibraries)
            return;
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (m_saved >= 0 && ::dup2(null, STDERR_FILENO) < 0) {
            ::close(m_saved);
            m_saved = -1;
        }
        ::close(null);
    }
    ~QuietStandardError() {
        if (m_saved < 0)
            return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int m_saved = -1;
};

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
    const int limitMiB = QImageReader::allocationLimit();
    if (claimed.isValid() && limitMiB > 0 &&
        std::int64_t(claimed.width()) * claimed.height() * 4 > std::int64_t(limitMiB) << 20)
        fail(path, "its size of " + std::to_string(claimed.width()) + " x " +
                       std::to_string(claimed.height()) + " pixels is too large");
    QImage image;
    if (!reader.read(&image) || image.isNull())
        fail(path, reader.errorString().toStdString());
    if (!dataComplete(bytes))
        fail(path, "the image data is incomplete");
    return image;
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

} // namespace

bool CanDecodeExtension(std::string_view extension) {
    return !formatForExtension(extension).isEmpty();
}

PictureSize DecodePictureSize(std::string_view bytes, const std::string& path) {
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
    const QImage source = decode(bytes, path).convertToFormat(QImage::Format_ARGB32);
    if (size)
        *size = {source.width(), source.height()};

    static const std::array<double, 256> linear = [] {
        std::array<double, 256> table{};
        for (int i = 0; i < 256; ++i)
            table[std::size_t(i)] = toLinear(i);
        return table;
    }();
    const double backRed = linear[background.red];
    const double backGreen = linear[background.green];
    const double backBlue = linear[background.blue];

    QImage flat(source.size(), QImage::Format_RGB888);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* out = flat.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            const QRgb pixel = in[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 255) {
                out[0] = uchar(qRed(pixel));
                out[1] = uchar(qGreen(pixel));
                out[2] = uchar(qBlue(pixel));
            } else if (alpha == 0) {
                out[0] = background.red;
                out[1] = background.green;
                out[2] = background.blue;
            } else {
                const double a = alpha / 255.0;
                out[0] = uchar(fromLinear(linear[qRed(pixel)] * a + backRed * (1 - a)));
                out[1] = uchar(fromLinear(linear[qGreen(pixel)] * a + backGreen * (1 - a)));
                out[2] = uchar(fromLinear(linear[qBlue(pixel)] * a + backBlue * (1 - a)));
            }
            out += 3;
        }
    }

    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(flat))
        throw Error("Unable to encode picture \"" + path +
                    "\" as PNG: " + writer.errorString().toStdString());
    return std::string(encoded.constData(), std::size_t(encoded.size()));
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
