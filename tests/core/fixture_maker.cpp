// Writes the small pictures under tests/fixtures/core. Run once by hand when they need to change:
//   cmake --build <build> --target embedora_core_fixture_maker &&
//   <build>/tests/core/embedora_core_fixture_maker <dir>
// Qt writes PNG, JPEG, BMP, TIFF and single ICO files; GIF and the multi-size icon are built as
// bytes.
#include "qt_encode.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>
#include <exception>
#include <vector>

using embedora::test::EncodeWithQt;

namespace {

// Target folder for writeBytes, without a final separator. makeFixtures sets it from the command
// line before the first picture is written.
QString g_dir;

// Ends the program with status 1 when the file can't be opened or takes fewer bytes than given, so
// callers need no check of their own.
void writeBytes(const QString& name, const QByteArray& bytes) {
    QFile file(g_dir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        std::exit(1);
    }
}

// Fills the picture by a fixed formula, so its pixels are the same on every run. Masking with 255
// wraps the products: at x = 7 red is 259 & 255 = 3. qRgb sets full alpha, so the ARGB32 pictures
// made here are opaque.
QImage pattern(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37) & 255, (y * 59) & 255, ((x + y) * 23) & 255));
    return image;
}

// Low byte first, as GIF and ICO store numbers: 300 becomes 0x2C, 0x01. Only the low 16 bits of
// the value are kept.
void appendLe16(QByteArray& out, int value) {
    out.append(char(value & 255));
    out.append(char((value >> 8) & 255));
}

// LZW codes of 3 bits for 2-bit pixels, restarting the table every two pixels so the code size
// never grows.
QByteArray gifImageData(const std::vector<int>& pixels) {
    // With 2-bit pixels, 4 is the clear code and 5 the end code; pixels must be 0 to 3. The frame
    // 0 1 2 3 2 1 becomes 4 0 1 4 2 3 4 2 1 5.
    std::vector<int> codes{4};
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i > 0 && i % 2 == 0)
            codes.push_back(4);
        codes.push_back(pixels[i]);
    }
    codes.push_back(5);
    QByteArray packed;
    unsigned bits = 0;
    int count = 0;
    for (const int code : codes) {
        // Codes are packed from the lowest bit up: 4, 0, 1 give 4 + (1 << 6) = 68 as the first
        // byte. Ten codes take 30 bits, which is three full bytes and a fourth with the 6 bits
        // left over.
        bits |= unsigned(code) << count;
        count += 3;
        while (count >= 8) {
            packed.append(char(bits & 255));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        packed.append(char(bits & 255));
    QByteArray out;
    out.append(char(2)); // minimum code size
    // The block length is a single byte, so the packed data must not exceed 255 bytes. That holds
    // for tiny frames; larger ones would have to be split into several blocks.
    out.append(char(packed.size()));
    out.append(packed);
    // A block of length zero ends the image data.
    out.append(char(0));
    return out;
}

QByteArray animatedGif() {
    QByteArray gif("GIF89a");
    appendLe16(gif, 3);
    appendLe16(gif, 2);
    gif.append(char(0xF1)); // global colour table of 4 entries
    gif.append(char(0));
    gif.append(char(0));
    const unsigned char palette[] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    // The length is passed because the table holds zero bytes, at which a plain C string would
    // end.
    gif.append(reinterpret_cast<const char*>(palette), sizeof palette);
    // Each frame is 3 * 2 = 6 palette indices, row by row, and has to agree with the width and
    // height written for the screen and for each image.
    const std::vector<std::vector<int>> frames = {{0, 1, 2, 3, 2, 1}, {3, 3, 3, 0, 0, 0}};
    for (const auto& frame : frames) {
        const unsigned char control[] = {0x21, 0xF9, 4, 0, 10, 0, 0, 0};
        gif.append(reinterpret_cast<const char*>(control), sizeof control);
        gif.append(char(0x2C));
        appendLe16(gif, 0);
        appendLe16(gif, 0);
        appendLe16(gif, 3);
        appendLe16(gif, 2);
        gif.append(char(0));
        gif.append(gifImageData(frame));
    }
    gif.append(char(0x3B));
    return gif;
}

// Joins single-image icons into one file, in the given order.
QByteArray multiIcon(const std::vector<QByteArray>& icons) {
    QByteArray header;
    appendLe16(header, 0);
    appendLe16(header, 1);
    appendLe16(header, int(icons.size()));
    QByteArray entries;
    QByteArray data;
    // Picture data starts after the 6-byte header and one 16-byte entry per icon: for two icons at
    // 6 + 32 = 38.
    int offset = 6 + 16 * int(icons.size());
    for (const QByteArray& icon : icons) {
        // Expects an icon file with exactly one image, whose picture data begins right after its
        // header and single entry, at byte 22.
        const QByteArray payload = icon.mid(6 + 16);
        QByteArray entry = icon.mid(6, 16);
        // The last 4 bytes of an entry give the position of its picture data, low byte first. The
        // value from the single file no longer fits once several entries precede the data.
        for (int i = 0; i < 4; ++i)
            entry[12 + i] = char((offset >> (8 * i)) & 255);
        entries.append(entry);
        data.append(payload);
        offset += int(payload.size());
    }
    return header + entries + data;
}

int makeFixtures(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fixture dir>\n", argv[0]);
        return 2;
    }
    g_dir = QString::fromLocal8Bit(argv[1]);

    QImage logo(120, 40, QImage::Format_RGB32);
    logo.fill(qRgb(32, 96, 160));
    writeBytes(QStringLiteral("logo.png"), EncodeWithQt(logo, "png"));

    // Alpha 0, 128 and 255 over one row each.
    QImage alpha(4, 3, QImage::Format_ARGB32);
    for (int x = 0; x < 4; ++x) {
        alpha.setPixel(x, 0, qRgba(0, 255, 0, 0));
        alpha.setPixel(x, 1, qRgba(0, 0, 255, 128));
        alpha.setPixel(x, 2, qRgba(255, 255, 0, 255));
    }
    writeBytes(QStringLiteral("alpha.png"), EncodeWithQt(alpha, "png"));

    QImage clear(3, 2, QImage::Format_ARGB32);
    // Fully transparent, although the colour values under the zero alpha are not zero.
    clear.fill(qRgba(10, 200, 30, 0));
    writeBytes(QStringLiteral("clear.png"), EncodeWithQt(clear, "png"));

    const QByteArray jpeg = EncodeWithQt(pattern(16, 8, QImage::Format_RGB32), "jpeg", 50);
    writeBytes(QStringLiteral("photo.jpg"), jpeg);
    writeBytes(QStringLiteral("1 photo.jpg"),
               EncodeWithQt(pattern(6, 5, QImage::Format_RGB32), "jpeg", 50));
    writeBytes(QStringLiteral("anim.gif"), animatedGif());
    writeBytes(QStringLiteral("icon.ico"),
               multiIcon({EncodeWithQt(pattern(16, 16, QImage::Format_ARGB32), "ico"),
                          EncodeWithQt(pattern(8, 8, QImage::Format_ARGB32), "ico")}));
    writeBytes(QStringLiteral("pic.bmp"), EncodeWithQt(pattern(3, 2, QImage::Format_RGB32), "bmp"));
    writeBytes(QStringLiteral("scan.tif"),
               EncodeWithQt(pattern(4, 2, QImage::Format_RGB32), "tiff"));

    const QImage small = pattern(2, 2, QImage::Format_RGB32);
    // The names are UTF-8 bytes, hence fromUtf8 below; read as Latin-1, the two bytes of the first
    // letter in "\xC3\x85lesund.png" would become two characters. "gone.png" from goldenList is
    // not written, because that entry stands for a missing file.
    for (const char* name :
         {"+plus.png", "a&b.png", "\xC3\x85lesund.png", "a.b.png", "a_b.png", "SHOUT.PNG"})
        writeBytes(QString::fromUtf8(name), EncodeWithQt(small, "png"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A picture Qt can't encode is a broken build machine: say which, rather than abort.
    try {
        // Exit status: 0 when all pictures are written, 2 for a wrong argument count, 1 for a
        // failed write or an exception.
        return makeFixtures(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fixture_maker: %s\n", error.what());
        return 1;
    }
}
