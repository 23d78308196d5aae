// Writes the benchmark corpus, the same bytes on every run with the same libraries:
//   images/    about 200 pictures, 16x16 icons to 4000x3000 photos: PNG with and without alpha,
//              palette PNG, JPEG and GIF, about 75 MB in all
//   photo-4000x3000-rgba.png   the picture for the flattening row (also in images/)
//   random-1GiB.bin            1 GiB of pseudo-random bytes
//   random-1GiB.b64            its Base64 file text (lines of 51, CR LF)
// With --large, only large/: camera-sized photos (baseline JPEG of 8000x6000 and 12000x9000, a
// progressive JPEG of 6000x4000, a 16-bit RGBA PNG of 4200x4200).
// With --photos, only photos/, a corpus made another way than images/: 24 camera-size PNG photos
// (half with alpha) as the toolkit's encoder writes them, in IDAT chunks of 8 KiB, and 2000 icons
// of 16 to 64 pixels, a third each PNG, GIF and SVG.
// With --screens, only screens/: six screen-like PNGs of 64x64 to 1920x1080 (flat colours, panels,
// buttons and text, as screenshots and interface mock-ups are), as the toolkit's encoder writes
// them. With --svgs, only svgs/: 24 drawings as a drawing program saves them (indented, attributes
// on lines of their own, comments, editor namespaces and metadata). Usage: make_corpus
// OUTPUT_FOLDER [--small] [--large | --photos | --svgs | --screens]
// (--small: sides / 4)

#include "codecs/base64file.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    // The state only steps by a constant, and the shifts and multiplications scramble a copy of
    // it. Unsigned overflow wraps by definition, so a seed gives one fixed sequence. An added or
    // removed draw shifts all later values, and with them the rest of the corpus made from the
    // same generator.
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Both ends are included: range(0, 5) takes next() % 6, which gives 0 to 5. hi must not be
    // below lo, as hi - lo + 1 is the divisor.
    int range(int lo, int hi) { return lo + static_cast<int>(next() % std::uint64_t(hi - lo + 1)); }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result is
    // at least 0 and always below 1.
    double unit() { return double(next() >> 11) / double(1ULL << 53); }

private:
    std::uint64_t m_state;
};

// One full turn in radians. Photo multiplies it by a whole number and divides by a side, so that
// many complete waves fit across the picture.
constexpr double kTau = 6.283185307179586;

// A picture that compresses like a photo: smooth waves of colour, a few soft discs, and a
// little grain. Each channel is a sum of row, column and diagonal waves read from tables.
QImage Photo(int width, int height, bool alpha, int grain, Random& rng) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::array<std::vector<int>, 3> rows, cols, diag;
    const auto w = std::size_t(width), h = std::size_t(height);
    for (std::size_t c = 0; c < 3; ++c) {
        rows[c].resize(h);
        cols[c].resize(w);
        // Indexed by x + y, which is at most width + height - 2, so this length covers the last
        // pixel.
        diag[c].resize(w + h);
        // One to six waves over the height, starting at a random phase. Separate declarators run
        // in order, so the frequency is drawn before the phase; swapping them would change the
        // picture.
        const double fr = (1 + rng.range(0, 5)) * kTau / height, pr = rng.unit() * kTau;
        const double fc = (1 + rng.range(0, 5)) * kTau / width, pc = rng.unit() * kTau;
        const double fd = (1 + rng.range(0, 9)) * kTau / (width + height), pd = rng.unit() * kTau;
        for (std::size_t y = 0; y < h; ++y)
            rows[c][y] = int(40 * std::sin(fr * double(y) + pr));
        for (std::size_t x = 0; x < w; ++x)
            cols[c][x] = int(40 * std::sin(fc * double(x) + pc));
        for (std::size_t d = 0; d < w + h; ++d)
            diag[c][d] = int(30 * std::sin(fd * double(d) + pd));
    }
    const int base[3] = {rng.range(60, 190), rng.range(60, 190), rng.range(60, 190)};
    struct Disc {
        int x, y, r, dr, dg, db;
    };
    std::vector<Disc> discs(3);
    for (Disc& d : discs) {
        // A braced list is evaluated from left to right, so the position, radius and colour shifts
        // take their draws in a fixed order. The radius lies between 1 and a third of the shorter
        // side plus 1, and the centre is inside the picture.
        d = {rng.range(0, width - 1),
             rng.range(0, height - 1),
             rng.range(1, 1 + std::min(width, height) / 3),
             rng.range(-50, 50),
             rng.range(-50, 50),
             rng.range(-50, 50)};
    }
    // The grain has its own generator, seeded by a single draw. The caller's sequence therefore
    // moves on by the same amount whatever the picture's size, and later pictures don't depend on
    // the pixel count of this one.
    Random noise(rng.next());
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::uint64_t bits = 0;
        for (int x = 0; x < width; ++x) {
            // One 64-bit draw serves eight pixels with one byte each, and the shift by 8 below
            // moves to the next byte. x = 0 meets the condition too, so each row starts with a
            // fresh draw.
            if ((x & 7) == 0)
                bits = noise.next();
            int v[3];
            for (std::size_t c = 0; c < 3; ++c)
                v[c] = base[c] + rows[c][std::size_t(y)] + cols[c][std::size_t(x)] +
                       diag[c][std::size_t(x + y)];
            for (const Disc& d : discs) {
                const int dx = x - d.x, dy = y - d.y;
                // Compares squares, which saves a root for each pixel and disc. At 12000x9000 the
                // sum stays below 225 million, well inside an int.
                if (dx * dx + dy * dy < d.r * d.r) {
                    v[0] += d.dr;
                    v[1] += d.dg;
                    v[2] += d.db;
                }
            }
            // Maps a byte to -grain..grain: with grain 3 the remainder by 7 is 0 to 6, less 3
            // gives -3 to 3. The same g is added to all three channels, so the grain changes
            // brightness rather than hue.
            const int g = grain == 0 ? 0 : int(bits & 0xFF) % (2 * grain + 1) - grain;
            bits >>= 8;
            int a = 255;
            if (alpha) {
                // Opaque middle, soft transparent border, a see-through band.
                const int edge = std::min(std::min(x, width - 1 - x), std::min(y, height - 1 - y));
                // Alpha rises from 0 at the border to 255 at an eighth of the shorter side. At
                // 800x600 that is 75 pixels, so a pixel 30 from the edge gets 30 * 255 / 75 = 102.
                // The inner max avoids a division by zero when a side is under 8.
                a = std::min(255, edge * 255 / std::max(1, std::min(width, height) / 8));
                // Diagonal stripes: at width 800 each run of 160 diagonals begins with 20 whose
                // alpha is cut to a third, 255 becoming 85.
                if ((x + y) % std::max(8, width / 5) < std::max(2, width / 40))
                    a /= 3;
            }
            // Waves, discs and grain can push a sum outside a byte, and qRgba keeps only the low 8
            // bits of each value, so without the clamp bright spots would wrap to dark. Without
            // alpha, a is still 255, which Format_RGB32 expects in its top byte.
            line[x] = qRgba(std::clamp(v[0] + g, 0, 255), std::clamp(v[1] + g, 0, 255),
                            std::clamp(v[2] + g, 0, 255), a);
        }
    }
    return image;
}

// A flat-colour icon with a transparent background, the kind a web page carries by the dozen.
QImage Icon(int size, Random& rng) {
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and the loop below leaves those outside the disc alone,
    // so they must be cleared first.
    image.fill(Qt::transparent);
    const QRgb ink = qRgba(rng.range(0, 255), rng.range(0, 255), rng.range(0, 255), 255);
    const QRgb fill = qRgba(rng.range(0, 255), rng.range(0, 255), rng.range(0, 255), 255);
    // The centre lies between pixels for an even size. For 16 it is 7.5 with radius 7.2: the
    // pattern reaches to 5.7, a solid ring to 7.2, and a half-transparent rim to 8.2 softens the
    // edge.
    const double r = size * 0.45, c = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - c, y - c);
            // The inside is split into cells of 3x3 pixels, and every fourth diagonal of cells
            // takes the ink colour.
            if (d < r - 1.5)
                image.setPixel(x, y, ((x / 3 + y / 3) % 4 == 0) ? ink : fill);
            else if (d < r)
                image.setPixel(x, y, ink);
            else if (d < r + 1)
                image.setPixel(x, y, qRgba(qRed(ink), qGreen(ink), qBlue(ink), 128));
        }
    }
    return image;
}

// GIF89a of an 8-bit indexed picture: a full colour table and LZW data in 255-byte blocks.
QByteArray Gif(const QImage& indexed) {
    QByteArray out("GIF89a");
    // GIF stores 16-bit numbers low byte first: 640 is 0x0280 and is written as 80 02.
    auto put16 = [&out](int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    put16(indexed.width());
    put16(indexed.height());
    out.append(char(0xF7)); // global table of 256 colours
    out.append(char(0));
    out.append(char(0));
    const QList<QRgb> table = indexed.colorTable();
    // The header promises 256 entries, so a shorter colour table is filled up with black. With
    // fewer entries written, a reader would take the following blocks for colours.
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < table.size() ? table[i] : 0;
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // The image descriptor: one picture at 0,0 that covers the whole canvas. The zero byte after
    // the sizes means no colour table of its own and rows in plain order, which is how the loop
    // below reads them.
    out.append(char(0x2C));
    put16(0);
    put16(0);
    put16(indexed.width());
    put16(indexed.height());
    out.append(char(0));
    out.append(char(8)); // minimum code size

    QByteArray data;
    std::uint32_t bitBuffer = 0;
    int bitCount = 0;
    // Packs codes from the lowest bit up. New bits go above those still waiting, and whole bytes
    // leave from the bottom. At most 7 bits wait and a code has at most 12, so 32 bits are enough.
    // The first clear code, 256 in 9 bits, writes a zero byte and leaves a single 1 waiting.
    auto code = [&](int value, int size) {
        bitBuffer |= std::uint32_t(value) << bitCount;
        bitCount += size;
        while (bitCount >= 8) {
            data.append(char(bitBuffer & 0xFF));
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    };
    constexpr int kClear = 256;
    // next[code][pixel] is the code of the string `code` followed by `pixel`. Zero can mean
    // "none", because code 0 is a plain pixel value and new strings start at 258.
    std::vector<std::array<std::uint16_t, 256>> next(4096);
    int codeSize = 9;
    // 256 is the clear code and 257 the end code. maxCode is the last code in use, so the first
    // string added gets 258.
    int maxCode = kClear + 1;
    int current = -1;
    code(kClear, codeSize);
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* line = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            const int pixel = line[x];
            // Holds for the first pixel only: from then on current is the code of the longest
            // known string that ends at the pixel just read.
            if (current < 0) {
                current = pixel;
            } else if (std::uint16_t& known = next[std::size_t(current)][std::size_t(pixel)];
                       known != 0) {
                current = known;
            } else {
                // The string can't grow by this pixel, so its code is written, the longer string
                // gets the next free code, and matching starts again from the pixel. `known` is a
                // reference, so assigning it fills the table.
                code(current, codeSize);
                known = std::uint16_t(++maxCode);
                // The code just added may be the next one written, so the width grows as soon as
                // it no longer fits: code 512 brings 10 bits.
                if (maxCode >= (1 << codeSize))
                    ++codeSize;
                // GIF codes stop at 12 bits. At 4095 the clear code goes out at the current width,
                // and only then are the table, width and counter reset, as the reader does on
                // meeting it. Since the reset comes first, the width never reaches 13.
                if (maxCode == 4095) {
                    code(kClear, codeSize);
                    for (auto& entry : next)
                        entry.fill(0);
                    codeSize = 9;
                    maxCode = kClear + 1;
                }
                current = pixel;
            }
        }
    }
    // The last string is still pending when the pixels run out. The end code, 257, takes 9 bits
    // because the clear code before it resets the width.
    code(current, codeSize);
    code(kClear, codeSize);
    code(kClear + 1, 9);
    // Fewer than 8 bits may be left over; they go out as a last byte with zeros in its upper bits.
    if (bitCount > 0)
        data.append(char(bitBuffer & 0xFF));
    // Each block starts with its length in one byte, hence the limit of 255: 600 bytes become
    // blocks of 255, 255 and 90. The zero length written after the loop ends the data.
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const qsizetype n = std::min<qsizetype>(255, data.size() - i);
        out.append(char(n));
        out.append(data.mid(i, n));
    }
    out.append(char(0));
    out.append(char(0x3B));
    return out;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as a failure too. The exception ends the run in main, which prints the
    // message and returns 1.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void Save(const QImage& image, const QString& path, const char* format, int quality = -1) {
    QImageWriter writer(path, format);
    // The default of -1 leaves the format's own setting in place; only the JPEG calls pass a
    // quality.
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Name("icon", 0, 16, 16, "png") gives icon-000-16x16.png. Padding to three digits makes sorting
// by name follow the index up to 999, which main relies on to find the last large picture.
// snprintf cuts anything beyond 95 characters.
std::string Name(const char* kind, int index, int w, int h, const char* ext) {
    char name[96];
    std::snprintf(name, sizeof name, "%s-%03d-%dx%d.%s", kind, index, w, h, ext);
    return name;
}

void MakeImages(const QString& folder, bool small) {
    QDir().mkpath(folder);
    Random rng(20240607);
    int index = 0;
    // Counts index up on each call, across all kinds of picture, so call it exactly once for a
    // file.
    auto path = [&](const char* kind, int w, int h, const char* ext) -> QString {
        return folder + QLatin1Char('/') + QString::fromStdString(Name(kind, index++, w, h, ext));
    };
    const int scale = small ? 4 : 1; // --small: every side divided by four
    // No side drops below 16: with --small, 640 becomes 160 but 32 becomes 16 rather than 8. The
    // icons don't go through this and keep their size.
    auto side = [scale](int v) { return std::max(16, v / scale); };

    // Icons, PNG with alpha.
    for (int i = 0; i < 60; ++i) {
        const int s = std::array{16, 24, 32, 48, 64}[std::size_t(i % 5)];
        // Icon uses only rng and path only index, so it doesn't matter which argument is evaluated
        // first.
        Save(Icon(s, rng), path("icon", s, s, "png"), "png");
    }
    // Small and middle pictures as palette PNG and GIF.
    for (int i = 0; i < 30; ++i) {
        const int w = side(rng.range(64, 640)), h = side(rng.range(64, 480));
        const QImage indexed = Photo(w, h, false, 0, rng).convertToFormat(QImage::Format_Indexed8);
        Save(indexed, path("palette", w, h, "png"), "png");
    }
    for (int i = 0; i < 25; ++i) {
        const int w = side(rng.range(32, 480)), h = side(rng.range(32, 360));
        const QImage indexed = Photo(w, h, false, 0, rng).convertToFormat(QImage::Format_Indexed8);
        const QByteArray gif = Gif(indexed);
        // Our own encoder: check that a reader gets the same pixels back.
        const QImage back = QImage::fromData(gif, "GIF").convertToFormat(QImage::Format_RGB32);
        // Compares colours, not palette indices, since a reader may order its table differently.
        // Data that can't be read gives a null image, which differs as well and so fails the
        // check.
        if (back != indexed.convertToFormat(QImage::Format_RGB32))
            throw std::runtime_error("GIF encoder check failed");
        WriteBytes(path("gif", w, h, "gif"), gif);
    }
    // Photos: PNG with and without alpha, and JPEG up to 4000x3000.
    for (int i = 0; i < 40; ++i) {
        const int w = side(rng.range(128, 1024)), h = side(rng.range(96, 768));
        const bool alpha = i % 2 == 0;
        Save(Photo(w, h, alpha, 3, rng), path(alpha ? "rgba" : "rgb", w, h, "png"), "png");
    }
    const int sizes[][2] = {{320, 240},   {640, 480},   {800, 600},   {1024, 768},
                            {1280, 960},  {1600, 1200}, {1920, 1080}, {2048, 1536},
                            {2592, 1944}, {3264, 2448}, {4000, 3000}};
    // Forty photos over eleven sizes: the first seven sizes come up four times and the last four,
    // 4000x3000 among them, three times.
    for (int i = 0; i < 40; ++i) {
        const int w = side(sizes[i % 11][0]), h = side(sizes[i % 11][1]);
        Save(Photo(w, h, false, 12, rng), path("photo", w, h, "jpg"), "jpeg", 90);
    }
    // A few large PNG photos; the last one is the flattening row's picture.
    const int large[][2] = {{1600, 1200}, {2048, 1536}, {3000, 2000}, {4000, 3000}};
    // Keep the biggest size last. 195 pictures come before these, so they get the numbers 195 to
    // 198, and main takes the highest name, large-rgba-198-4000x3000.png, for its copy.
    for (const auto& s : large) {
        const int w = side(s[0]), h = side(s[1]);
        Save(Photo(w, h, true, 2, rng), path("large-rgba", w, h, "png"), "png");
    }
}

void MakeLargePhotos(const QString& folder, bool small) {
    QDir().mkpath(folder);
    Random rng(20261215);
    const int scale = small ? 4 : 1;
    struct Jpeg {
        int width;
        int height;
        bool progressive;
    };
    for (const Jpeg& jpeg :
         {Jpeg{8000, 6000, false}, Jpeg{12000, 9000, false}, Jpeg{6000, 4000, true}}) {
        const int w = jpeg.width / scale, h = jpeg.height / scale;
        const QString name =
            QStringLiteral("%1-%2x%3.jpg")
                .arg(jpeg.progressive ? QStringLiteral("progressive") : QStringLiteral("baseline"))
                .arg(w)
                .arg(h);
        // Uses its own writer because Save has no switch for progressive scans.
        QImageWriter writer(folder + QLatin1Char('/') + name, "jpeg");
        writer.setQuality(90);
        writer.setProgressiveScanWrite(jpeg.progressive);
        // At 12000x9000 the picture takes 432 MB at 4 bytes a pixel. It is a temporary, so it is
        // freed before the next one is made.
        if (!writer.write(Photo(w, h, false, 12, rng)))
            throw std::runtime_error("cannot write " + name.toStdString());
    }
    const int side = 4200 / scale;
    // Photo works with 8 bits a channel; the conversion widens the samples to 16 bits without
    // adding detail. At 4200x4200 this is about 141 MB in memory.
    const QImage deep = Photo(side, side, true, 2, rng).convertToFormat(QImage::Format_RGBA64);
    Save(deep, folder + QStringLiteral("/rgba16-%1x%1.png").arg(side), "png");
}

// A hand-written SVG icon: a disc and a bar in two colours, with its size in the root element.
QByteArray SvgIcon(int size, Random& rng) {
    auto colour = [&rng] {
        // Exactly enough for #, six hex digits and the final NUL, as range keeps each value within
        // two digits.
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", rng.range(0, 255), rng.range(0, 255),
                      rng.range(0, 255));
        return std::string(text);
    };
    const std::string ink = colour(), fill = colour();
    char svg[512];
    // For size 16 the circle has its centre at 8,8 and radius 6.72, and the bar is 8x3 at 4,6. The
    // minimum bar height of 2 only matters for sizes under 10.
    std::snprintf(svg, sizeof svg,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\">\n"
                  "  <circle cx=\"%g\" cy=\"%g\" r=\"%g\" fill=\"%s\" stroke=\"%s\"/>\n"
                  "  <rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n"
                  "</svg>\n",
                  size, size, size, size, size / 2.0, size / 2.0, size * 0.42, fill.c_str(),
                  ink.c_str(), size / 4, size * 2 / 5, size / 2, std::max(2, size / 5),
                  ink.c_str());
    return QByteArray(svg);
}

void MakePhotos(const QString& folder, bool small) {
    QDir().mkpath(folder);
    Random rng(20261216);
    const int scale = small ? 4 : 1;
    // Camera sizes, the largest a 24-megapixel sensor's.
    const int sizes[][2] = {{4000, 3000}, {4032, 3024}, {3264, 2448},
                            {4608, 3456}, {3000, 2000}, {6000, 4000}};
    // Each of the six sizes comes up four times. Six is even, so a size keeps its kind: the first,
    // third and fifth are always opaque, the others always have alpha.
    for (int i = 0; i < 24; ++i) {
        const int w = sizes[i % 6][0] / scale, h = sizes[i % 6][1] / scale;
        const bool alpha = i % 2 == 1;
        const std::string name = Name(alpha ? "photo-rgba" : "photo-rgb", i, w, h, "png");
        // The toolkit's encoder writes IDAT chunks of 8 KiB, as most encoders do.
        Save(Photo(w, h, alpha, 3, rng), folder + QLatin1Char('/') + QString::fromStdString(name),
             "png");
    }
    for (int i = 0; i < 2000; ++i) {
        // Seven sizes and three formats share no factor, so each pairing occurs once in every 21
        // icons. In total that makes 667 PNG, 667 GIF and 666 SVG files. --small doesn't change
        // them.
        const int s = std::array{16, 20, 24, 32, 40, 48, 64}[std::size_t(i % 7)];
        const QString path = folder + QLatin1Char('/');
        switch (i % 3) {
        case 0:
            Save(Icon(s, rng), path + QString::fromStdString(Name("icon", i, s, s, "png")), "png");
            break;
        case 1:
            // Gif writes only the red, green and blue of the palette, so the icon's transparency
            // isn't carried into this file.
            WriteBytes(path + QString::fromStdString(Name("icon", i, s, s, "gif")),
                       Gif(Icon(s, rng).convertToFormat(QImage::Format_Indexed8)));
            break;
        default:
            WriteBytes(path + QString::fromStdString(Name("icon", i, s, s, "svg")),
                       SvgIcon(s, rng));
            break;
        }
    }
}

// A drawing as a desktop vector editor writes it: every attribute on a line of its own, styles
// inline, numbers with six decimals, a named view, RDF metadata and layer labels.
std::string Drawing(int index, int shapes, Random& rng) {
    std::string svg;
    // Holds one formatted piece at a time; each is appended to svg before the buffer is used
    // again.
    char buffer[4096];
    // Appends the text as it is, without formatting, so a percent sign in it needs no doubling.
    auto add = [&svg](const char* text) { svg += text; };
    auto number = [&rng](double lo, double hi) { return lo + (hi - lo) * rng.unit(); };
    const int width = rng.range(64, 512), height = rng.range(64, 512);
    add("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<!-- Created with a vector editor (http://example.org/) -->\n\n<svg\n");
    // The size in millimetres is a quarter of the view box: a width of 300 gives 75mm, rounded
    // down when it doesn't divide evenly.
    std::snprintf(buffer, sizeof buffer,
                  "   width=\"%dmm\"\n   height=\"%dmm\"\n   viewBox=\"0 0 %d %d\"\n"
                  "   version=\"1.1\"\n   id=\"svg%d\"\n"
                  "   inkscape:version=\"1.2.2 (b0a8486541, 2022-12-01)\"\n"
                  "   sodipodi:docname=\"drawing-%d.svg\"\n",
                  width / 4, height / 4, width, height, index, index);
    add(buffer);
    add("   xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\"\n"
        "   xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\"\n"
        "   xmlns=\"http://www.w3.org/2000/svg\"\n"
        "   xmlns:svg=\"http://www.w3.org/2000/svg\"\n"
        "   xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
        "   xmlns:cc=\"http://creativecommons.org/ns#\"\n"
        "   xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n");
    std::snprintf(buffer, sizeof buffer,
                  "  <sodipodi:namedview\n     id=\"namedview%d\"\n     pagecolor=\"#ffffff\"\n"
                  "     bordercolor=\"#666666\"\n     borderopacity=\"1.0\"\n"
                  "     inkscape:showpageshadow=\"2\"\n     inkscape:pageopacity=\"0.0\"\n"
                  "     inkscape:pagecheckerboard=\"0\"\n     inkscape:deskcolor=\"#d1d1d1\"\n"
                  "     inkscape:document-units=\"mm\"\n     showgrid=\"false\"\n"
                  "     inkscape:zoom=\"%.7f\"\n     inkscape:cx=\"%.6f\"\n"
                  "     inkscape:cy=\"%.6f\"\n     inkscape:window-width=\"1920\"\n"
                  "     inkscape:window-height=\"1011\"\n     inkscape:window-x=\"0\"\n"
                  "     inkscape:window-y=\"32\"\n     inkscape:window-maximized=\"1\"\n"
                  "     inkscape:current-layer=\"layer1\" />\n",
                  index, number(0.5, 4), number(0, width), number(0, height));
    add(buffer);
    add("  <defs\n     id=\"defs2\">\n    <linearGradient\n       inkscape:collect=\"always\"\n"
        "       id=\"gradient1\">\n      <stop\n         "
        "style=\"stop-color:#3366cc;stop-opacity:1;\"\n"
        "         offset=\"0\"\n         id=\"stop1\" />\n      <stop\n"
        "         style=\"stop-color:#3366cc;stop-opacity:0;\"\n         offset=\"1\"\n"
        "         id=\"stop2\" />\n    </linearGradient>\n  </defs>\n");
    add("  <metadata\n     id=\"metadata5\">\n    <rdf:RDF>\n      <cc:Work\n         "
        "rdf:about=\"\">\n"
        "        <dc:format>image/svg+xml</dc:format>\n        <dc:type\n"
        "           rdf:resource=\"http://purl.org/dc/dcmitype/StillImage\" />\n"
        "        <dc:creator>\n          <cc:Agent>\n            <dc:title>A. Author</dc:title>\n"
        "          </cc:Agent>\n        </dc:creator>\n      </cc:Work>\n    </rdf:RDF>\n"
        "  </metadata>\n");
    // Ten shapes to a layer, the last one taking the rest: 45 shapes make five layers, the fifth
    // with five shapes.
    for (int layer = 0; layer * 10 < shapes; ++layer) {
        std::snprintf(buffer, sizeof buffer,
                      "  <!-- layer %d -->\n  <g\n     inkscape:label=\"Layer %d\"\n"
                      "     inkscape:groupmode=\"layer\"\n     id=\"layer%d\">\n",
                      layer + 1, layer + 1, layer + 1);
        add(buffer);
        // i runs on from layer to layer instead of starting at 0, which keeps the ids of the
        // shapes unique in the drawing.
        for (int i = layer * 10; i < std::min(shapes, layer * 10 + 10); ++i) {
            const unsigned color = unsigned(rng.next() & 0xFFFFFF);
            if (i % 3 == 0) {
                // The position and the size each stay within half of the view, so a rectangle
                // never reaches past its right or bottom edge.
                std::snprintf(buffer, sizeof buffer,
                              "    <rect\n       style=\"fill:#%06x;fill-opacity:1;stroke:#000000;"
                              "stroke-width:%.6f;stroke-linecap:round;stroke-linejoin:round;"
                              "stroke-dasharray:none;stroke-opacity:1\"\n       id=\"rect%d\"\n"
                              "       width=\"%.6f\"\n       height=\"%.6f\"\n       x=\"%.6f\"\n"
                              "       y=\"%.6f\"\n       ry=\"%.6f\" />\n",
                              color, number(0.2, 2), i, number(4, width / 2.0),
                              number(4, height / 2.0), number(0, width / 2.0),
                              number(0, height / 2.0), number(0, 6));
                add(buffer);
                continue;
            }
            std::snprintf(buffer, sizeof buffer,
                          "    <path\n       style=\"fill:#%06x;fill-opacity:%.6f;fill-rule:"
                          "evenodd;stroke:none;stroke-width:0.264583px;stroke-linecap:butt;"
                          "stroke-linejoin:miter;stroke-opacity:1\"\n       d=\"m %.6f,%.6f",
                          color, number(0.3, 1), number(0, width), number(0, height));
            add(buffer);
            // The path is written in parts because its length varies: the start point above, then
            // 4 to 24 steps relative to the point before, each up to 30 units either way, and the
            // closing z below.
            const int points = rng.range(4, 24);
            for (int p = 0; p < points; ++p) {
                std::snprintf(buffer, sizeof buffer, " %.6f,%.6f", number(-30, 30),
                              number(-30, 30));
                add(buffer);
            }
            // One letter for the start point and one for each step, hence points + 1. The
            // temporary string lives until snprintf returns, so its c_str() stays valid for the
            // call.
            std::snprintf(buffer, sizeof buffer,
                          " z\"\n       id=\"path%d\"\n       inkscape:label=\"shape %d\"\n"
                          "       sodipodi:nodetypes=\"%s\" />\n",
                          i, i, std::string(std::size_t(points + 1), 'c').c_str());
            add(buffer);
        }
        add("  </g>\n");
    }
    add("</svg>\n");
    return svg;
}

void MakeDrawings(const QString& folder) {
    QDir().mkpath(folder);
    Random rng(20251215);
    for (int i = 0; i < 24; ++i) {
        // Each count is used for four drawings, the largest having 160 shapes in 16 layers.
        const int shapes = std::array{3, 8, 20, 45, 90, 160}[std::size_t(i % 6)];
        const std::string svg = Drawing(i, shapes, rng);
        // Pads the number to two digits with zeros, as in drawing-03.svg.
        WriteBytes(folder + QStringLiteral("/drawing-%1.svg").arg(i, 2, 10, QLatin1Char('0')),
                   QByteArray::fromStdString(svg));
    }
}

// A window as a screenshot shows it: a title bar, a side panel of items, buttons and paragraphs
// of text on flat colours.
QImage Screen(int width, int height, Random& rng) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xf6, 0xf5, 0xf4));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Everything is laid out in this unit, so the screens look alike at each size. At height 1080
    // it is 27; at 64 the division gives 1, and the minimum of 4 takes over.
    const int unit = std::max(4, height / 40);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Gives 21 pixels for unit 27. For unit 4 the sum is 5 and is raised to 6.
    font.setPixelSize(std::max(6, unit * 2 / 3 + 3));
    painter.setFont(font);
    static const char* const kWords[] = {
        "Open", "file", "settings", "the",   "export", "picture", "style",  "sheet",  "gallery",
        "and",  "page", "of",       "icons", "Cancel", "Apply",   "recent", "folder", "size"};
    auto words = [&](int count) {
        QString text;
        // Each word takes one draw, so changing a count in a call alters the text of everything
        // drawn after it.
        for (int i = 0; i < count; ++i)
            text += QLatin1String(kWords[rng.next() % std::size(kWords)]) + QLatin1Char(' ');
        return text.trimmed();
    };
    // The title bar.
    painter.fillRect(0, 0, width, unit * 2, QColor(0x30, 0x30, 0x30));
    painter.setPen(Qt::white);
    painter.drawText(QRect(unit, 0, width - 2 * unit, unit * 2), Qt::AlignVCenter, words(3));
    // The side panel, its items, one selected.
    const int panel = width / 4;
    // The rectangle starts below the title bar but has the full height, so it runs past the
    // bottom, where the painter clips it.
    painter.fillRect(0, unit * 2, panel, height, QColor(0xeb, 0xeb, 0xed));
    for (int y = unit * 3, i = 0; y + unit < height; y += unit * 3 / 2, ++i) {
        if (i == 2)
            painter.fillRect(0, y - unit / 4, panel, unit * 3 / 2, QColor(0x35, 0x84, 0xe4));
        painter.setPen(i == 2 ? Qt::white : QColor(0x24, 0x1f, 0x31));
        painter.drawText(QRect(unit, y, panel - unit, unit), Qt::AlignVCenter, words(2));
    }
    // Paragraphs, and a row of buttons at the bottom.
    painter.setPen(QColor(0x24, 0x1f, 0x31));
    // Stops four units above the bottom, which keeps the text clear of the buttons: they start two
    // units above it.
    for (int y = unit * 3; y + unit * 4 < height; y += unit * 3 / 2)
        painter.drawText(QRect(panel + unit, y, width - panel - 2 * unit, unit), Qt::AlignVCenter,
                         words(12));
    for (int i = 0; i < 3; ++i) {
        // Counted from the right edge, so button 0, the blue one, is the rightmost. At 1920x1080
        // it starts at 1920 - 162 = 1758 and is 135 wide, leaving gaps of 27.
        const QRect button(width - (i + 1) * unit * 6, height - unit * 2, unit * 5, unit * 3 / 2);
        painter.setBrush(i == 0 ? QColor(0x35, 0x84, 0xe4) : QColor(0xde, 0xdd, 0xda));
        // Without a pen the shape gets no outline. The text needs one, so it is set again before
        // drawText.
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(button, unit / 3, unit / 3);
        painter.setPen(i == 0 ? Qt::white : QColor(0x24, 0x1f, 0x31));
        painter.drawText(button, Qt::AlignCenter, words(1));
    }
    // Ends painting before the image is returned, while the painter still refers to it.
    painter.end();
    return image;
}

void MakeScreens(const QString& folder) {
    QDir().mkpath(folder);
    Random rng(20261218);
    const std::array<std::array<int, 2>, 6> sizes = {
        {{64, 64}, {128, 128}, {256, 256}, {640, 480}, {1280, 720}, {1920, 1080}}};
    int index = 0;
    for (const auto& [w, h] : sizes)
        Save(Screen(w, h, rng),
             folder + QLatin1Char('/') +
                 QString::fromStdString(Name("screen", index++, w, h, "png")),
             "png");
}

void MakeRandomFile(const QString& path, std::uint64_t size) {
    std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path.toStdString());
    Random rng(0xB64);
    std::vector<std::uint64_t> block(1 << 17); // 1 MiB
    for (std::uint64_t done = 0; done < size;) {
        // The block is filled whole even if less is needed. The words are written as they lie in
        // memory, so the bytes in the file follow the machine's byte order.
        for (auto& word : block)
            word = rng.next();
        // Only the last block can be shorter. 1 GiB is exactly 1024 full blocks.
        const std::size_t n = std::size_t(std::min<std::uint64_t>(size - done, block.size() * 8));
        if (std::fwrite(block.data(), 1, n, file) != n)
            throw std::runtime_error("cannot write " + path.toStdString());
        done += n;
    }
    // Buffered data may reach the disk only here, so a full disk can show up as a failed close
    // after all writes succeeded.
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

int main(int argc, char** argv) {
    // Text is drawn only for the screens, and needs the GUI application (offscreen is enough).
    const bool screens = std::any_of(
        argv + 1, argv + argc, [](const char* arg) { return std::strcmp(arg, "--screens") == 0; });
    // Must come before the application object, which picks its platform when it is constructed. A
    // platform the user has set is kept.
    if (screens && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Stays alive until main returns, as drawing text with QPainter needs the application object.
    const std::unique_ptr<QCoreApplication> app =
        screens ? std::make_unique<QGuiApplication>(argc, argv)
                : std::make_unique<QCoreApplication>(argc, argv);
    const QStringList args = app->arguments();
    if (args.size() < 2) {
        std::fputs("usage: make_corpus OUTPUT_FOLDER [--small] [--large | --photos | --svgs | "
                   "--screens]\n",
                   stderr);
        return 2;
    }
    // The first argument is taken as the folder whatever it says, so options have to follow it.
    const QString out = args[1];
    const bool small = args.contains(QStringLiteral("--small"));
    try {
        // The modes are tried in a fixed order and the first match returns, so a second mode on
        // the same command line is ignored. The drawings and screens take no notice of --small.
        if (args.contains(QStringLiteral("--svgs"))) {
            std::fputs("drawings...\n", stderr);
            MakeDrawings(out + QStringLiteral("/svgs"));
            return 0;
        }
        if (screens) {
            std::fputs("screens...\n", stderr);
            MakeScreens(out + QStringLiteral("/screens"));
            return 0;
        }
        if (args.contains(QStringLiteral("--large"))) {
            std::fputs("large photos...\n", stderr);
            MakeLargePhotos(out + QStringLiteral("/large"), small);
            return 0;
        }
        if (args.contains(QStringLiteral("--photos"))) {
            std::fputs("photos and icons...\n", stderr);
            MakePhotos(out + QStringLiteral("/photos"), small);
            return 0;
        }
        QDir().mkpath(out);
        std::fputs("images...\n", stderr);
        MakeImages(out + QStringLiteral("/images"), small);
        const QDir images(out + QStringLiteral("/images"));
        const QStringList photos =
            images.entryList({QStringLiteral("large-rgba-*.png")}, QDir::Files, QDir::Name);
        // QFile::copy refuses to overwrite, so a picture from an earlier run has to go first.
        QFile::remove(out + QStringLiteral("/photo-4000x3000-rgba.png"));
        QFile::copy(images.filePath(photos.last()),
                    out + QStringLiteral("/photo-4000x3000-rgba.png"));
        std::fputs("random file and its Base64 text...\n", stderr);
        const QString random = out + QStringLiteral("/random-1GiB.bin");
        // With --small the file has 64 MiB, but the names of both files stay the same.
        MakeRandomFile(random, small ? (std::uint64_t(64) << 20) : (std::uint64_t(1) << 30));
        const QString text = out + QStringLiteral("/random-1GiB.b64");
        // Reads the file just written, so it has to come after MakeRandomFile, which has closed it
        // by then.
        embedora::WriteBase64TextFile(random.toStdString(), text.toStdString());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
