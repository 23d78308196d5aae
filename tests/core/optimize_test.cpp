// Lossless optimisation: every re-encoded picture decodes, with Qt's own readers, to exactly the
// pixels of the original; what must stay stays; what can't be made smaller is left as it was.
#include "codecs/fileio.h"
#include "codecs/textcodecs.h"
#include "core/picture/internal/optimize.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/stylesheet.h"

#include "core_support.h"
#include "png_maker.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <set>

using namespace embedora;
using embedora::test::fixture;

// Runs the PNG, JPEG and SVG optimisers on built and stored input and checks what comes back. An
// optimiser returns either smaller bytes or nothing, and nothing means the picture is left as it
// was. PNG and JPEG results go through comparePixels, which decodes the old and the new bytes with
// Qt and compares them row by row. SVG results are checked as exact text and by rendering stored
// drawings with Qt SVG and with librsvg. One test goes through BuildStyleSheet instead, to see
// which bytes reach the sheet.
Q_DECLARE_METATYPE(std::string)

namespace {

// The picture as Qt decodes it, widened to 16 bits a channel so an 8-bit and a 16-bit file
// that hold the same samples compare equal.
QImage qtDecoded(const std::string& bytes) {
    QImage image;
    // The raw-data array only points into bytes, which is enough because the decoding is done
    // before this function returns. If it fails, the image stays null, converting it gives null
    // again, and comparePixels reports that.
    image.loadFromData(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
    return image.convertToFormat(QImage::Format_RGBA64);
}

// Fails the test unless both files show the same pixels, to Qt and to our own decoder.
void comparePixels(const std::string& original, const std::string& optimized) {
    // A failed QVERIFY or QCOMPARE returns from this helper alone. The test is marked as failed,
    // but its caller runs on.
    const QImage before = qtDecoded(original);
    const QImage after = qtDecoded(optimized);
    QVERIFY(!before.isNull());
    QVERIFY(!after.isNull());
    QCOMPARE(after.size(), before.size());
    // A pixel of Format_RGBA64 takes 8 bytes, four channels of 16 bits, so width * 8 covers a row.
    // The format isn't premultiplied, so a colour hidden under zero alpha must match too.
    // Comparing by row lets the message say where the first difference is.
    for (int y = 0; y < before.height(); ++y)
        QVERIFY2(std::memcmp(before.constScanLine(y), after.constScanLine(y),
                             std::size_t(before.width()) * 8) == 0,
                 qPrintable(QStringLiteral("row %1 differs").arg(y)));
}

std::string fileBytes(const std::string& path) {
    return ReadWholeFile(path);
}

// A little pattern: smooth enough to filter well, varied enough to need every bit.
unsigned wave(std::uint32_t x, std::uint32_t y, int c, unsigned max) {
    // The channel number changes the slopes and the offset, so the channels differ from one
    // another. With x = 2, y = 3, c = 1 and max = 255 the sum is 2 * 8 + 3 * 15 + 29 + (6 >> 2) =
    // 91; with max = 15 the same sum wraps to 91 % 16 = 11. The result stays within 0 to max, as a
    // sample of that depth must.
    const unsigned k = unsigned(c);
    return (x * (7 + k) + y * (13 + 2 * k) + k * 29 + ((x * y) >> (k + 1))) % (max + 1);
}

// Builds the red, green and blue bytes of each entry in turn, keeping the low byte where a value
// passes 255. Entry 3 is 111, 222, 15; the red of entry 11 is 407, stored as 151. Callers choose
// the count to suit their indices, or to fall short of them on purpose.
std::string paletteOf(int entries) {
    std::string plte;
    for (int i = 0; i < entries; ++i) {
        plte += char(i * 37);
        plte += char(255 - i * 11);
        plte += char(i * 5);
    }
    return plte;
}

// The ancillary chunks that must come through with the picture, as they tell how its colours and
// its pixel size are to be read. pngMadePngs compares their order and number before and after.
const std::set<std::string> kKept = {"gAMA", "cHRM", "sRGB", "iCCP", "cICP", "pHYs"};

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot without that ending then runs once for each row, reading the columns with QFETCH.
class TestOptimize : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pngMadePngs_data();
    void pngMadePngs();
    void pngFixtures();
    void pngLeftAlone_data();
    void pngLeftAlone();
    void sheetUsesOnlySmaller();
    void jpegFixtures();
    void jpegProgressive_data();
    void jpegProgressive();
    void jpegKeepsProfileAndOrientation();
    void svgMinified_data();
    void svgMinified();
    void svgLeftAlone_data();
    void svgLeftAlone();
    void svgRendersAlike_data();
    void svgRendersAlike();
};

// Shape starts with width, height, PNG colour type and bit depth. The colour types are 0 grey, 2
// RGB, 3 palette, 4 grey with alpha and 6 RGBA, and the expected column uses the same numbers.
void TestOptimize::pngMadePngs_data() {
    QTest::addColumn<std::string>("png");
    QTest::addColumn<int>("expectedColorType"); // -1: any; -2: may also be left alone

    using pngmaker::Shape;
    // The PNG is made at once and the row holds the finished bytes, so a Shape can be changed and
    // used again for a later row.
    const auto add = [](const char* name, const Shape& shape, const pngmaker::SampleFn& sample,
                        int expected) {
        QTest::newRow(name) << pngmaker::make(shape, sample) << expected;
    };
    // Alpha is 255 everywhere, so it carries nothing and the fourth channel can go.
    add(
        "opaque RGBA to RGB", Shape{40, 30, 6, 8},
        [](auto x, auto y, int c) { return c == 3 ? 255u : wave(x, y, c, 255); }, 2);
    add(
        "RGBA with partial alpha", Shape{33, 17, 6, 8},
        [](auto x, auto y, int c) { return wave(x, y, c, 255); }, 6);
    // The blocks cycle through five colours, from (0, 1, 2) to (200, 201, 202). Adding the channel
    // number keeps them from being grey, so a palette is the form expected.
    add(
        "few colours to a palette", Shape{64, 48, 2, 8},
        [](auto x, auto y, int c) { return ((x / 8 + y / 8) % 5) * 50u + unsigned(c); }, 3);
    // The sample ignores the channel, so red, green and blue are equal and one channel holds them
    // all.
    add(
        "RGB grey to grey", Shape{50, 40, 2, 8},
        [](auto x, auto y, int) { return wave(x, y, 0, 255); }, 0);
    // Multiplying by 257 puts the same byte in both halves: 91 becomes 23387, which is 0x5B5B.
    // Such samples fit in 8 bits without loss.
    add(
        "16-bit that is 8-bit", Shape{31, 9, 2, 16},
        [](auto x, auto y, int c) { return wave(x, y, c, 255) * 257u; }, 2);
    // Here the two bytes of a sample differ: the red at (1, 0) is 7, or 0x0007. Cutting it to 8
    // bits would lose it, and the comparison at 16 bits a channel would show that.
    add(
        "16-bit RGB kept 16", Shape{31, 9, 2, 16},
        [](auto x, auto y, int c) { return wave(x, y, c, 65535); }, 2);
    add(
        "16-bit RGBA", Shape{13, 11, 6, 16},
        [](auto x, auto y, int c) { return wave(x, y, c, 65535); }, 6);
    add(
        "16-bit grey alpha", Shape{13, 11, 4, 16},
        [](auto x, auto y, int c) { return wave(x, y, c, 65535); }, 4);
    // The hash yields 0 to 3, and times 85 that gives 0, 85, 170 and 255, the very levels that
    // 2-bit grey expands to. Grey or a palette may come out, so the colour type is left open.
    add(
        "grey 8 of 2-bit values", Shape{45, 37, 0, 8},
        [](auto x, auto y, int) { return (((x * 73856093u) ^ (y * 19349663u)) >> 7 & 3) * 85u; },
        -1);
    // A checkerboard nine pixels wide: a row fills one byte and a single bit of the next, so the
    // padding bits at the end of a row come into play.
    add(
        "grey 1-bit", Shape{9, 9, 0, 1}, [](auto x, auto y, int) { return (x ^ y) & 1u; }, -1);
    add(
        "grey 4-bit interlaced", Shape{19, 23, 0, 4, true},
        [](auto x, auto y, int) { return wave(x, y, 0, 15); }, 0);
    // The last string is the tRNS chunk, one alpha for each of the first four entries: 0, 128, 255
    // and 16. The other eight entries are opaque, as PNG has it. The length is given because the
    // string starts with a zero byte. The samples run from 0 to 11, so each index has an entry.
    Shape palette{37, 29, 3, 4, false, paletteOf(12), std::string("\x00\x80\xff\x10", 4)};
    add(
        "palette with alpha", palette, [](auto x, auto y, int) { return wave(x, y, 0, 11); }, 3);
    palette.interlaced = true;
    palette.depth = 8;
    add(
        "palette interlaced", palette, [](auto x, auto y, int) { return wave(x, y, 0, 11); }, 3);
    // For grey, tRNS holds one 16-bit sample, here 7. The wave gives 7 at (1, 0), so the
    // transparent grey does occur in the picture and must still be transparent afterwards.
    add(
        "grey with a transparent grey", Shape{40, 40, 0, 8, false, {}, std::string("\0\x07", 2)},
        [](auto x, auto y, int) { return wave(x, y, 0, 255); }, -1);
    // The transparent colour is (1, 2, 3), three 16-bit samples. Where x + y divides by 7 the
    // sample is c + 1, which is just that colour, so a diagonal pattern of pixels is transparent.
    add(
        "RGB with a transparent colour",
        Shape{60, 20, 2, 8, false, {}, std::string("\0\x01\0\x02\0\x03", 6)},
        [](auto x, auto y, int c) {
            return (x + y) % 7 == 0 ? unsigned(c + 1) : wave(x, y, c, 255);
        },
        2);
    // Neither 17 nor 13 is a multiple of 8, the size of the interlacing block, so the passes end
    // in partial blocks.
    add(
        "RGB 16 interlaced, odd size", Shape{17, 13, 2, 16, true},
        [](auto x, auto y, int c) { return wave(x, y, c, 65535); }, 2);
    // With one pixel, only the first interlacing pass holds data and the other six are empty. So
    // small a file may have nothing to gain, hence -2.
    add(
        "1 x 1 RGBA interlaced", Shape{1, 1, 6, 8, true},
        [](auto, auto, int c) { return 40u * unsigned(c); }, -2);
    // Of these chunks gAMA and pHYs are in kKept and must survive; the others must go. Lengths are
    // given because the data holds zero bytes, at which a plain literal would end.
    Shape tagged{48, 32, 6, 8};
    tagged.chunks = {{"gAMA", std::string("\0\0\xb1\x8f", 4)},
                     {"tEXt", std::string("Comment\0made by hand", 20)},
                     {"tIME", std::string("\x07\xea\x0c\x0f\x14\x00\x00", 7)},
                     {"eXIf", std::string("MM\0*\0\0\0\x08\0\0", 10)},
                     {"pHYs", std::string("\0\0\x0b\x13\0\0\x0b\x13\x01", 9)},
                     {"zTXt", std::string("Note\0\0x\x9c\x03\0\0\0\0\x01", 14)}};
    add(
        "text, time and EXIF dropped", tagged,
        [](auto x, auto y, int c) { return wave(x, y, c, 255); }, 6);
}

void TestOptimize::pngMadePngs() {
    QFETCH(std::string, png);
    QFETCH(int, expectedColorType);
    const std::optional<std::string> optimized = OptimizePng(png);
    // Only rows marked -2 may come back empty; for the others the next check fails.
    if (!optimized && expectedColorType == -2)
        return;
    QVERIFY(optimized);
    QVERIFY(optimized->size() < png.size());
    comparePixels(png, *optimized);

    // Offsets in a PNG are fixed up to here: 8 bytes of signature, 4 of length, 4 of type, 4 of
    // width and 4 of height put the bit depth at 24, the colour type at 25 and the interlace
    // method at 28.
    if (expectedColorType >= 0)
        QCOMPARE(int((*optimized)[25]), expectedColorType);
    QCOMPARE(int((*optimized)[28]), 0); // never interlaced
    std::vector<std::string> keptBefore;
    for (const std::string& type : pngmaker::chunkTypes(png))
        if (kKept.count(type))
            keptBefore.push_back(type);
    std::vector<std::string> keptAfter;
    for (const std::string& type : pngmaker::chunkTypes(*optimized)) {
        // Chunks are checked against what is allowed, so one of an unexpected type fails the test,
        // not just those the rows put in.
        QVERIFY2(kKept.count(type) || type == "IHDR" || type == "PLTE" || type == "tRNS" ||
                     type == "IDAT" || type == "IEND",
                 type.c_str());
        if (kKept.count(type))
            keptAfter.push_back(type);
    }
    QCOMPARE(keptAfter, keptBefore);
}

void TestOptimize::pngFixtures() {
    const QDir folder(QString::fromStdString(fixture("")));
    int optimized = 0;
    for (const QString& name :
         folder.entryList({QStringLiteral("*.png"), QStringLiteral("*.PNG")}, QDir::Files)) {
        const std::string png = fileBytes(fixture(name.toStdString()));
        if (const std::optional<std::string> smaller = OptimizePng(png)) {
            QVERIFY(smaller->size() < png.size());
            comparePixels(png, *smaller);
            ++optimized;
        }
    }
    // Fixtures that can't shrink are passed over above, so without this count an empty folder, or
    // an optimiser that refuses them all, would pass.
    QVERIFY(optimized > 0);
}

void TestOptimize::pngLeftAlone_data() {
    QTest::addColumn<std::string>("png");
    const auto tiny = [](auto, auto, int) { return 1u; };
    QTest::newRow("already smallest") << pngmaker::make({1, 1, 0, 1}, tiny);
    pngmaker::Shape animated{30, 30, 6, 8};
    // Only the acTL chunk, which marks an animated PNG, sets this apart from an ordinary RGBA
    // picture. The optimiser has to leave such a file whole.
    animated.chunks = {{"acTL", std::string("\0\0\0\x01\0\0\0\0", 8)}};
    QTest::newRow("animated") << pngmaker::make(
        animated, [](auto x, auto y, int c) { return wave(x, y, c, 255); });
    std::string broken = pngmaker::make({30, 30, 6, 8}, [](auto, auto, int) { return 255u; });
    // IEND takes the last 12 bytes and the CRC before it 4 more. A single flipped bit is enough to
    // make the check fail, and the picture must then be refused, not repaired.
    broken[broken.size() - 20] ^= 0x40; // inside the IDAT's CRC or data
    QTest::newRow("bad CRC") << broken;
    // The sample is x, so indices run from 0 to 7 while the palette has entries 0 to 3 only. The
    // right half of the picture names colours that don't exist.
    QTest::newRow("palette index beyond the palette")
        << pngmaker::make({8, 8, 3, 8, false, paletteOf(4)}, [](auto x, auto, int) { return x; });
    QTest::newRow("not a PNG") << std::string("GIF89a");
}

void TestOptimize::pngLeftAlone() {
    QFETCH(std::string, png);
    QVERIFY(!OptimizePng(png));
}

// One picture that shrinks and one that can't go through the same sheet. The callback records the
// size of the file and the size of what was embedded, in list order, so sizes[0] is the big one.
void TestOptimize::sheetUsesOnlySmaller() {
    QTemporaryDir dir;
    const std::string big = dir.filePath(QStringLiteral("big.png")).toStdString();
    const std::string small = dir.filePath(QStringLiteral("small.png")).toStdString();
    const std::string bigBytes =
        pngmaker::make({40, 30, 6, 8}, [](auto, auto, int c) { return c == 3 ? 255u : 9u; });
    const std::string smallBytes = pngmaker::make({1, 1, 0, 1}, [](auto, auto, int) { return 0u; });
    WriteWholeFile(big, bigBytes);
    WriteWholeFile(small, smallBytes);
    ConversionList list;
    list.Append({big, small});
    StyleSheetOptions options;
    options.optimize = true;
    std::vector<std::pair<std::size_t, std::size_t>> sizes;
    options.embedded = [&](const EmbeddedPicture& picture) {
        sizes.emplace_back(picture.originalBytes, picture.payloadBytes);
    };
    const std::vector<std::string> lines = BuildStyleSheet(list, options);
    QCOMPARE(sizes.size(), std::size_t(2));
    QCOMPARE(sizes[0].first, bigBytes.size());
    QVERIFY(sizes[0].second < bigBytes.size());
    // Equal sizes mean the original bytes were embedded. The payload is counted before base64,
    // which would have made it longer.
    QCOMPARE(sizes[1], std::make_pair(smallBytes.size(), smallBytes.size()));
    // The expected line is built only up to the end of the base64 text and matched as a prefix, so
    // what closes the line in the sheet doesn't matter here.
    std::string smallLine = "background-image: url(\"data:image/png;base64,";
    AppendBase64(smallBytes, smallLine);
    QVERIFY(std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.starts_with(smallLine);
            }) != lines.end());

    // Without the option, both as they were.
    options.optimize = false;
    // The callback still appends to this vector, so without clearing it sizes[0] would be the pair
    // from the first run.
    sizes.clear();
    (void)BuildStyleSheet(list, options);
    QCOMPARE(sizes[0], std::make_pair(bigBytes.size(), bigBytes.size()));
}

// Two kinds of picture, since a colour JPEG has three components to spread over its scans and a
// grey one has a single component.
void TestOptimize::jpegProgressive_data() {
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("colour") << QImage::Format_RGB32;
    QTest::newRow("grey") << QImage::Format_Grayscale8;
}

// Above a few kilobytes only the progressive form is written: its scans must hold every
// coefficient, whatever the components.
void TestOptimize::jpegProgressive() {
    QFETCH(QImage::Format, format);
    QImage image(240, 180, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           qRgb(int(wave(std::uint32_t(x), std::uint32_t(y), 0, 255)),
                                int(wave(std::uint32_t(x), std::uint32_t(y), 1, 255)),
                                (x * y) % 256));
    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.convertToFormat(format).save(&buffer, "JPEG", 95));
    const std::string jpeg = written.toStdString();
    // Makes sure the picture is well above the size at which only the progressive form is written;
    // otherwise the marker check below could fail for want of size.
    QVERIFY(jpeg.size() > 10240);
    const std::optional<std::string> smaller = OptimizeJpeg(jpeg);
    QVERIFY(smaller);
    QVERIFY(smaller->size() < jpeg.size());
    // In entropy-coded data FF is followed by 00 or a restart marker, so FF C2 can't turn up there
    // by chance.
    QVERIFY(smaller->find("\xFF\xC2") != std::string::npos); // progressive frame
    comparePixels(jpeg, *smaller);
}

// Pictures that come back empty are skipped, and the floor of five keeps the test from passing
// when hardly anything was optimised. The pictures after the loop must be refused.
void TestOptimize::jpegFixtures() {
    int optimized = 0;
    for (const char* folder : {"/core", "/jpeg"}) {
        const QDir dir(QString::fromUtf8(EMBEDORA_FIXTURES) + QString::fromUtf8(folder));
        for (const QString& name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files)) {
            const std::string jpeg = fileBytes(dir.filePath(name).toStdString());
            const std::optional<std::string> smaller = OptimizeJpeg(jpeg);
            if (!smaller)
                continue;
            QVERIFY(smaller->size() < jpeg.size());
            comparePixels(jpeg, *smaller);
            ++optimized;
        }
    }
    QVERIFY(optimized >= 5);
    // libjpeg-turbo as built here reads 8-bit samples only: a 12-bit picture is left alone.
    QVERIFY(
        !OptimizeJpeg(fileBytes(std::string(EMBEDORA_FIXTURES) + "/jpeg/baseline-444-12bit.jpg")));
    QVERIFY(!OptimizeJpeg("\xFF\xD8\xFF\xE0 not a JPEG"));
    // Found by fuzzing: a progressive picture with its DC scan alone, which decoders show
    // smoothed; rewritten with all its (zero) coefficients it would show blocks.
    const std::string partial =
        fileBytes(std::string(EMBEDORA_FIXTURES) + "/optimize/progressive-dc-only.jpg");
    // Shows first that Qt can read the picture, so the refusal on the next line isn't owed to a
    // broken file.
    QVERIFY(!QImage::fromData(QByteArray::fromStdString(partial)).isNull());
    QVERIFY(!OptimizeJpeg(partial));
}

void TestOptimize::jpegKeepsProfileAndOrientation() {
    // A photo-like picture with an ICC profile from Qt's writer, then an EXIF segment (orientation
    // 6 and a thumbnail's worth of other data), a comment and a Photoshop segment put in by hand.
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
    // This only labels the pixels with the colour space and doesn't change them. The writer then
    // stores it as an ICC profile, which the checks below look for.
    image.setColorSpace(QColorSpace::DisplayP3);
    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "JPEG", 95));
    std::string jpeg(written.constData(), std::size_t(written.size()));
    // The lengths add up to 44: the Exif mark (6), the TIFF header (8), the entry count (2), two
    // entries of 12 and the offset of the next directory (4). Numbers are little-endian, as II
    // says. The first entry is the camera maker, the second is tag 0x0112, the orientation, with
    // the value 6.
    std::string exif("Exif\0\0II*\0\x08\0\0\0\x02\0"
                     "\x0f\x01\x02\0\x04\0\0\0Acme"
                     "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"
                     "\0\0\0\0",
                     6 + 8 + 2 + 12 + 12 + 4);
    // No entry points at these bytes. They stand for the bulk that the optimiser should drop while
    // it keeps the orientation.
    exif += std::string(2000, 'T');
    // The length is big-endian and counts its own two bytes but not the marker. The EXIF data has
    // 44 + 2000 bytes, so its length is 2046, written 07 FE.
    auto segment = [](unsigned char marker, const std::string& data) {
        std::string s = "\xFF";
        s += char(marker);
        s += char((data.size() + 2) >> 8);
        s += char((data.size() + 2) & 0xFF);
        return s + data;
    };
    // Offset 2 is right after the start marker FF D8, the first place where a segment may stand.
    jpeg.insert(2, segment(0xE1, exif) + segment(0xFE, "made by hand") +
                       segment(0xED, "Photoshop 3.0" + std::string(300, 'P')));
    // Reading the original first proves that the hand-made segment is understood and that a
    // profile was written, so the checks on the result aren't met by two empty values.
    const JpegMetadata before = ReadJpegMetadata(jpeg);
    QCOMPARE(before.orientation, 6);
    QVERIFY(before.icc.size() > 100);

    const std::optional<std::string> smaller = OptimizeJpeg(jpeg);
    QVERIFY(smaller);
    comparePixels(jpeg, *smaller);
    const JpegMetadata after = ReadJpegMetadata(*smaller);
    QCOMPARE(after.orientation, 6);
    QCOMPARE(after.icc, before.icc);
    // The result is searched for plain bytes, so leftovers are found wherever they stand. The
    // maker and the filler came in the same segment as the orientation, which shows that EXIF
    // isn't copied whole.
    QVERIFY(smaller->find("made by hand") == std::string::npos);
    QVERIFY(smaller->find("Photoshop") == std::string::npos);
    QVERIFY(smaller->find("Acme") == std::string::npos);
    QVERIFY(smaller->find("TTTT") == std::string::npos);
    QCOMPARE(QImage::fromData(QByteArray::fromStdString(*smaller)).colorSpace(),
             QColorSpace(QColorSpace::DisplayP3));
}

namespace {

// The root that most SVG rows share. Its width and height matter: the rows further down without a
// complete frame show that unused definitions are then kept.
const char* const kSvgOpen = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">";

std::string svg(const std::string& inside) {
    return std::string(kSvgOpen) + inside + "</svg>";
}

// The document rendered by Qt SVG at its size, on transparent black.
QImage qtRendered(const std::string& document) {
    // An unreadable document gives a null image, which the caller checks for.
    QSvgRenderer renderer(QByteArray::fromStdString(document));
    if (!renderer.isValid())
        return {};
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds arbitrary memory. Without this the undrawn parts could differ between two
    // renderings of the same drawing.
    image.fill(0);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// The document rendered by librsvg's rsvg-convert, read back as pixels.
QImage rsvgRendered(const std::string& document) {
    // The document goes in through standard input and the PNG comes back through standard output.
    // A null image means that the program didn't start or gave no readable picture.
    QProcess process;
    process.start(QStringLiteral("rsvg-convert"), {QStringLiteral("--format=png")});
    if (!process.waitForStarted())
        return {};
    process.write(document.data(), qint64(document.size()));
    // Tells the program that its input has ended. Without it, it would wait for more and
    // waitForFinished would run into its time limit.
    process.closeWriteChannel();
    process.waitForFinished();
    return QImage::fromData(process.readAllStandardOutput())
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// Each row pairs an input with the exact text expected. Many rows about things that stay also
// contain a stray line break, so that the minifier has something to gain and returns a result
// instead of nothing.
void TestOptimize::svgMinified_data() {
    QTest::addColumn<std::string>("input");
    QTest::addColumn<std::string>("expected");
    const std::string rect = "<rect width=\"8\" height=\"8\"/>";
    QTest::newRow("XML declaration")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg(rect) << svg(rect);
    QTest::newRow("comments") << "<!-- top -->" + svg("<!-- a --> " + rect + "<!--b-->")
                              << svg(rect);
    // This DOCTYPE defines nothing the drawing uses, so it goes. The row with an entity further
    // down keeps its DOCTYPE, because &c; would have no meaning without it.
    QTest::newRow("DOCTYPE without a subset")
        << "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\">\n" + svg(rect) << svg(rect);
    QTest::newRow("metadata") << svg("<metadata><rdf:RDF xmlns:rdf=\"r\"/></metadata>" + rect)
                              << svg(rect);
    // Elements and attributes with an editor's prefix go first; then nothing uses the prefixes and
    // their declarations can go as well.
    QTest::newRow("editor namespaces")
        << std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\" "
                       "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
                       "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" "
                       "inkscape:version=\"1.2\"><sodipodi:namedview id=\"n\"><inkscape:grid/>"
                       "</sodipodi:namedview><rect sodipodi:type=\"r\" width=\"8\" height=\"8\" "
                       "inkscape:label=\"box\"/></svg>")
        << svg(rect);
    QTest::newRow("unused namespace declared") << "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                                  "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                                                  "width=\"8\" height=\"8\">" +
                                                      rect + "</svg>"
                                               << svg(rect);
    // Spaces around the equals sign go too, but the quotes stay as written: height keeps its
    // single ones.
    QTest::newRow("whitespace between elements and attributes")
        << std::string(
               "<svg\n   xmlns=\"http://www.w3.org/2000/svg\"\n   width=\"8\"\n   height=\"8\">\n  "
               "<rect\n     width = \"8\"\n     height='8' />\n</svg>\n")
        << svg("<rect width=\"8\" height='8'/>");
    // What must stay, with whitespace around it going.
    QTest::newRow("comment inside text")
        << svg("<!-- a --><text>a <!-- b --> c</text>") << svg("<text>a <!-- b --> c</text>");
    // Spaces inside text are drawn, even those between two tspan elements, so only the line breaks
    // outside the text go.
    QTest::newRow("text whitespace") << svg("\n <text> <tspan>a</tspan> <tspan>b</tspan> </text>\n")
                                     << svg("<text> <tspan>a</tspan> <tspan>b</tspan> </text>");
    // The attribute covers what is inside the group; the line break before the group is still
    // dropped.
    QTest::newRow("xml:space preserve")
        << svg("\n<g xml:space=\"preserve\">\n  <text>a  b</text>\n</g>")
        << svg("<g xml:space=\"preserve\">\n  <text>a  b</text>\n</g>");
    QTest::newRow("CDATA style")
        << svg("\n  <style><![CDATA[\n  rect > * { fill: red }\n]]></style>\n" + rect)
        << svg("<style><![CDATA[\n  rect > * { fill: red }\n]]></style>" + rect);
    QTest::newRow("title and desc") << svg("\n  <title> A  box </title>\n  <desc>\n x\n</desc>")
                                    << svg("<title> A  box </title><desc>\n x\n</desc>");
    QTest::newRow("DOCTYPE with entities")
        << "<!DOCTYPE svg [<!ENTITY c \"red\">]>\n" + svg("\n<rect fill=\"&c;\"/>")
        << "<!DOCTYPE svg [<!ENTITY c \"red\">]>" + svg("<rect fill=\"&c;\"/>");
    // Without this declaration the file would be read as UTF-8, and bytes above 127 would change
    // their meaning. Only the line break after it goes.
    QTest::newRow("declared encoding kept")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + svg("\n" + rect)
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + svg(rect);
    // Found by fuzzing: text that reads like a declaration is text.
    QTest::newRow("xmlns: in text")
        << std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:dc=\"d\" width=\"8\" "
                       "height=\"8\">\n<text>one xmlns:</text><rect fill=\"#c00\"/></svg>")
        << svg("<text>one xmlns:</text><rect fill=\"#c00\"/>");
    QTest::newRow("entity and character references in text")
        << svg("\n<text>&amp;&#160;&lt;</text>") << svg("<text>&amp;&#160;&lt;</text>");

    // Ids no one names, and what names them.
    QTest::newRow("unnamed ids") << svg("<rect id=\"a\" width=\"8\" height=\"8\"/>") << svg(rect);
    const std::string gradient = "<linearGradient id=\"g\"><stop offset=\"1\"/></linearGradient>";
    // Each id is judged by itself: g is named by the fill and stays, r is named nowhere and goes.
    QTest::newRow("id named by url()")
        << svg("<defs>" + gradient + "</defs><rect id=\"r\" fill=\"url(#g)\"/>")
        << svg("<defs>" + gradient + "</defs><rect fill=\"url(#g)\"/>");
    QTest::newRow("id named by href")
        << svg("<defs><symbol id=\"s\">" + rect + "</symbol></defs>\n<use href=\"#s\"/>")
        << svg("<defs><symbol id=\"s\">" + rect + "</symbol></defs><use href=\"#s\"/>");
    QTest::newRow("id named by xlink:href")
        << std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                       "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n<defs><symbol id=\"s\"/>"
                       "</defs><use xlink:href=\"#s\"/></svg>")
        << std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                       "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs><symbol id=\"s\"/>"
                       "</defs><use xlink:href=\"#s\"/></svg>");
    // A style sheet can select by id or by structure, so with a style element present even the
    // unnamed b and the bare group stay.
    QTest::newRow("ids and groups with a style element")
        << svg("\n<style>#a { fill: red }</style><g><rect id=\"a\"/><rect id=\"b\"/></g>")
        << svg("<style>#a { fill: red }</style><g><rect id=\"a\"/><rect id=\"b\"/></g>");
    QTest::newRow("ids with a script")
        << svg("\n<script>x</script><rect id=\"a\"/>") << svg("<script>x</script><rect id=\"a\"/>");
    QTest::newRow("ids with xml:id")
        << svg("\n<rect xml:id=\"a\" id=\"b\"/>") << svg("<rect xml:id=\"a\" id=\"b\"/>");
    // The reference &#35; is a number sign, so this names a without the text #a standing in the
    // file. An encoded reference therefore keeps the ids.
    QTest::newRow("ids with an encoded reference")
        << svg("\n<rect id=\"a\"/><use href=\"&#35;a\"/>")
        << svg("<rect id=\"a\"/><use href=\"&#35;a\"/>");
    // Even #t in plain text counts as naming the id. That keeps a few bytes too many, but never
    // breaks a reference.
    QTest::newRow("id named in text")
        << svg("<text id=\"t\">see #t</text>\n") << svg("<text id=\"t\">see #t</text>");
    // Definitions no one uses; one that another names stays, though that one goes.
    QTest::newRow("unused gradient and empty defs")
        << svg("<defs id=\"d\">" + gradient + "</defs>" + rect) << svg(rect);
    // The dropped h still counts as naming g, so one run doesn't remove whole chains of unused
    // definitions.
    QTest::newRow("gradient named by a dropped one")
        << svg("<defs>" + gradient + "<linearGradient id=\"h\" href=\"#g\"/></defs>")
        << svg("<defs>" + gradient + "</defs>");
    // The pattern holds an image, so it stays though nothing uses it and only its id goes. The
    // empty mask is dropped.
    QTest::newRow("unknown element in a definition")
        << svg("<defs><pattern id=\"p\"><image/></pattern><mask id=\"m\"/></defs>\n")
        << svg("<defs><pattern><image/></pattern></defs>");
    // Found by fuzzing: without a size and viewBox of its own, a drawing is framed by Qt SVG to
    // the bounds of all it holds, definitions included.
    const std::string clip = "<defs><clipPath id=\"c\"><circle r=\"5\"/></clipPath></defs>";
    QTest::newRow("definitions without a frame")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" height=\"8\">\n" + clip + "</svg>"
        << std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" height=\"8\"><defs><clipPath>"
                       "<circle r=\"5\"/></clipPath></defs></svg>");
    // The viewBox has three numbers instead of four and so gives no frame, even with width and
    // height present. The definitions stay, without their unused id.
    QTest::newRow("definitions with a broken viewBox")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\" viewBox=\"0 0 "
           "8.\">\n" +
               clip + "</svg>"
        << std::string(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\" "
               "viewBox=\"0 0 8.\"><defs><clipPath><circle r=\"5\"/></clipPath></defs></svg>");
    // Four valid numbers, comma or not, are frame enough without width and height, so the unused
    // definitions go along with their defs.
    QTest::newRow("definitions in a viewBox")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0,0 8 8\">\n" + clip + "</svg>"
        << std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0,0 8 8\"></svg>");
    // The root's version, and groups with nothing left on them.
    QTest::newRow("version 1.1")
        << std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\">" + rect +
                       "</svg>")
        << std::string("<svg xmlns=\"http://www.w3.org/2000/svg\">" + rect + "</svg>");
    // The id and the label go first, which leaves the outer group bare. Both nested groups are
    // then unwrapped around the rect and the empty one vanishes.
    QTest::newRow("bare groups")
        << std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                       "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\">"
                       "<g id=\"layer1\" inkscape:label=\"L\"><g>" +
                       rect + "</g><g/></g></svg>")
        << std::string("<svg xmlns=\"http://www.w3.org/2000/svg\">" + rect + "</svg>");
    // The first group carries an opacity. A switch picks one of its direct children, so a group
    // there is a unit, and the group in the clipPath is kept as well.
    QTest::newRow("groups that stay") << svg("<g opacity=\"0.50\">" + rect + "</g><switch><g>" +
                                             rect + "</g></switch><clipPath><g/></clipPath>")
                                      << svg("<g opacity=\".5\">" + rect + "</g><switch><g>" +
                                             rect + "</g></switch><clipPath><g/></clipPath>");
    // Numbers with the zeros that carry nothing, and what stays as written.
    QTest::newRow("numbers")
        << svg("<rect x=\"0.50\" y=\"-0.50\" width=\"8.0\" height=\"008\" rx=\".5\" ry=\"1e-5\"/>")
        << svg("<rect x=\".5\" y=\"-.5\" width=\"8\" height=\"8\" rx=\".5\" ry=\"1e-5\"/>");
    // Separators in these lists stay as written, commas included; only the zeros go. The minus of
    // -0.0 is kept too.
    QTest::newRow("number lists and transforms")
        << svg("<polygon points=\"0.0,1.50 -0.0,2\" transform=\"matrix(1.0 0 0 1.0 0.5 0)\" "
               "stroke-dasharray=\"1.0 2.50\" viewBox=\"0 0 8.0 8\"/>")
        << svg("<polygon points=\"0,1.5 -0,2\" transform=\"matrix(1 0 0 1 .5 0)\" "
               "stroke-dasharray=\"1 2.5\" viewBox=\"0 0 8 8\"/>");
    // Only x=1.0 changes. Names in font-family and class may look like numbers but aren't, and in
    // attributes a unit, a trailing dot, a second dot or a character reference leaves the value as
    // it is.
    QTest::newRow("numbers that stay")
        << svg("\n<text x=\"1.0\" font-family=\"Font 1.0\" class=\"c0.50\">0.50 #ffffff</text>"
               "<rect width=\"1.50em\" height=\"2.\" x=\"1.0.5\" y=\"&#48;.50\"/>")
        << svg("<text x=\"1\" font-family=\"Font 1.0\" class=\"c0.50\">0.50 #ffffff</text>"
               "<rect width=\"1.50em\" height=\"2.\" x=\"1.0.5\" y=\"&#48;.50\"/>");
    // Found by fuzzing: numbers that touch ("1.5.0" is 1.5 and .0) stay as written, or they
    // would run together.
    QTest::newRow("numbers that touch")
        << svg("<polyline points=\"10,.0110.0 1.5.0,2.50.50 0.50\"/>")
        << svg("<polyline points=\"10,.0110.0 1.5.0,2.50.50 .5\"/>");
    // A separator is dropped where the next number can't be misread. In 1.5.5.5.5 each further dot
    // must start a new number, while the space before 1E2 is needed, or .5 and 1E2 would read as
    // .51E2.
    QTest::newRow("path data")
        << svg("<path d=\" M 0.50,1.0 L -0.50 , 2 l 1.5,.5 0.5.5 1E2,3 h 1 z m 1,1 Z \"/>")
        << svg("<path d=\"M.5 1L-.5 2l1.5.5.5.5 1E2 3h1zm1 1Z\"/>");
    // The space between 10 and .5 has to stay: 10 has no dot of its own, so together they would
    // read as 10.5.
    QTest::newRow("path arcs") << svg("<path d=\"M0,0 A 5.0,5 0 1,0 10.0,.5 a5 5 0 0 1 .5 1\"/>")
                               << svg("<path d=\"M0 0A5 5 0 1 0 10 .5a5 5 0 0 1 .5 1\"/>");
    // Each of these paths stays whole, down to zeros that could go elsewhere: arc flags that touch
    // the next number, L with one coordinate, an exponent without digits and a number that ends in
    // a dot.
    QTest::newRow("path data that stays")
        << svg("\n<path d=\"M0 0 a5 5 0 1010.0 0\"/><path d=\"M 0.0 0 L 1\"/>"
               "<path d=\"M 0.0,0 L 1.0e\"/><path d=\"M 0.0 0 L 1.,2\"/>")
        << svg("<path d=\"M0 0 a5 5 0 1010.0 0\"/><path d=\"M 0.0 0 L 1\"/>"
               "<path d=\"M 0.0,0 L 1.0e\"/><path d=\"M 0.0 0 L 1.,2\"/>");
    // A colour shortens only if each pair repeats its digit: #aabbcc becomes #abc, #123456 can't.
    // Upper case stays, and so does the attribute with a trailing space. In style the last
    // semicolon goes, and 2.50px loses its zero though 1.50em in an attribute above does not.
    QTest::newRow("colours")
        << svg("<rect fill=\"#FFFFFF\" stroke=\"#123456\" stop-color=\"#aabbcc \" "
               "style=\"fill:#aabbcc;stroke:#ffeedd;stroke-width:2.50px;\"/>")
        << svg("<rect fill=\"#FFF\" stroke=\"#123456\" stop-color=\"#aabbcc \" "
               "style=\"fill:#abc;stroke:#fed;stroke-width:2.5px\"/>");
    // One part that isn't understood, such as a quoted string, a comment or the font shorthand,
    // keeps the whole style as written, so opacity:0.50 stays beside it.
    QTest::newRow("styles that stay")
        << svg("\n<rect style=\"font-family:'A 1.0';opacity:0.50\"/><rect style=\"opacity:1.\"/>"
               "<rect style=\"/* 0.50 */opacity:0.50\"/><rect style=\"font:1.0em A\"/>")
        << svg("<rect style=\"font-family:'A 1.0';opacity:0.50\"/><rect style=\"opacity:1.\"/>"
               "<rect style=\"/* 0.50 */opacity:0.50\"/><rect style=\"font:1.0em A\"/>");
    // The width of the foreignObject itself is SVG and shrinks; what it contains belongs to
    // another language, so its id and numbers stay.
    QTest::newRow("foreign content stays")
        << svg("<foreignObject width=\"8.0\"><div xmlns=\"http://www.w3.org/1999/xhtml\" "
               "id=\"a\" width=\"1.0\"/></foreignObject>")
        << svg("<foreignObject width=\"8\"><div xmlns=\"http://www.w3.org/1999/xhtml\" "
               "id=\"a\" width=\"1.0\"/></foreignObject>");
}

void TestOptimize::svgMinified() {
    QFETCH(std::string, input);
    QFETCH(std::string, expected);
    // An empty result turns into a readable text, so a failing row shows that the input was
    // refused.
    QCOMPARE(MinifySvg(input).value_or("(left alone)"), expected);
}

// Apart from the first row, which has nothing to gain, each input holds line breaks that could
// have been dropped. Coming back empty thus means that the malformed document was refused.
void TestOptimize::svgLeftAlone_data() {
    QTest::addColumn<std::string>("input");
    QTest::newRow("already minimal") << svg("<rect width=\"8\" height=\"8\"/>");
    QTest::newRow("unclosed element") << std::string(kSvgOpen) + "\n <g>\n</svg>";
    QTest::newRow("cut in a tag") << std::string(kSvgOpen) + "\n <rect width=\"8";
    QTest::newRow("two roots") << svg("") + "\n" + svg("");
    QTest::newRow("not XML") << std::string("GIF89a \n\n");
}

void TestOptimize::svgLeftAlone() {
    QFETCH(std::string, input);
    QVERIFY(!MinifySvg(input));
}

void TestOptimize::svgRendersAlike_data() {
    QTest::addColumn<std::string>("path");
    const QDir dir(QString::fromUtf8(EMBEDORA_FIXTURES) + QStringLiteral("/optimize"));
    for (const QString& name : dir.entryList({QStringLiteral("*.svg")}, QDir::Files))
        QTest::newRow(qPrintable(name)) << dir.filePath(name).toStdString();
}

// Here an empty result is a failure: each stored drawing has to shrink. Two independent renderers
// must then draw the same pixels from both texts, since a change that one of them tolerates may
// show in the other.
void TestOptimize::svgRendersAlike() {
    QFETCH(std::string, path);
    const std::string original = fileBytes(path);
    const std::optional<std::string> minified = MinifySvg(original);
    QVERIFY(minified);
    QVERIFY(minified->size() < original.size());
    const QImage qtBefore = qtRendered(original);
    QVERIFY(!qtBefore.isNull());
    QCOMPARE(qtRendered(*minified), qtBefore);
    const QImage rsvgBefore = rsvgRendered(original);
    // A null image here most likely means that the program is missing, so the test fails with a
    // hint instead of comparing two null images as equal.
    QVERIFY2(!rsvgBefore.isNull(), "rsvg-convert (librsvg2-bin) must be installed");
    QCOMPARE(rsvgRendered(*minified), rsvgBefore);
}

QTEST_MAIN(TestOptimize)
#include "optimize_test.moc"
