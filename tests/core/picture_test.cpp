#include "codecs/error.h"
#include "codecs/fileio.h"
#include "core/picture/image_messages.h"
#include "core/picture/internal/png.h"
#include "core/picture/picture.h"
#include "core_support.h"
#include "png_chunk.h"
#include "qt_encode.h"

#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <libdeflate.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

using namespace embedora;
using embedora::test::EncodeWithQt;
using embedora::test::fixture;
using embedora::test::PngBe32;
using embedora::test::PngChunk;
using embedora::test::PngCrc;
using embedora::test::toStd;

namespace {

QImage decodePng(const std::string& bytes) {
    QImage image;
    image.loadFromData(QByteArray::fromStdString(bytes), "PNG");
    return image;
}

// The blend that flattening promises: sRGB expanded to linear light, mixed, compressed back.
int linearMix(int source, int background, double alpha) {
    auto expand = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double mixed = expand(source) * alpha + expand(background) * (1 - alpha);
    const double c = mixed <= 0.0031308 ? mixed * 12.92 : 1.055 * std::pow(mixed, 1 / 2.4) - 0.055;
    return int(std::lround(c * 255));
}

// Noise with some smooth parts, so compressed data is neither trivial nor incompressible.
QImage testPicture(int width, int height, QImage::Format format, std::uint32_t seed) {
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int noise = int(random() % 64);
            image.setPixel(x, y,
                           qRgba((x * 7 + noise) & 255, (y * 5) & 255, (x * y + noise) & 255,
                                 (x * 11 + y) & 255));
        }
    return image.convertToFormat(format);
}

// What a decoding gave: the size, or the error's text.
template <typename Decode> std::string outcomeOf(Decode decode) {
    try {
        const PictureSize size = decode();
        return std::to_string(size.width) + " x " + std::to_string(size.height);
    } catch (const Error& error) {
        return error.what();
    }
}

void putBe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char((value >> (24 - 8 * i)) & 255);
}

std::uint32_t be32At(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

// A PNG of the given zlib stream in one IDAT chunk; ihdrTail is IHDR's bit depth, colour type,
// compression, filter and interlace bytes.
std::string pngOfStream(std::uint32_t width, std::uint32_t height, const std::string& ihdrTail,
                        const std::string& packed) {
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           PngChunk("IHDR", PngBe32(width) + PngBe32(height) + ihdrTail) +
           PngChunk("IDAT", packed) + PngChunk("IEND", "");
}

// The zlib stream of the given filtered rows (each a filter type byte and its samples).
std::string zlibOf(const std::vector<unsigned char>& rows, int level = 1) {
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, rows.data(),
                  uLong(rows.size()), level) != Z_OK)
        return {};
    packed.resize(packedSize);
    return packed;
}

// A PNG of the given filtered rows in one IDAT chunk.
std::string pngOfRows(std::uint32_t width, std::uint32_t height, const std::string& ihdrTail,
                      const std::vector<unsigned char>& rows) {
    const std::string packed = zlibOf(rows);
    return packed.empty() ? std::string() : pngOfStream(width, height, ihdrTail, packed);
}

// Damaged variants of a file: cut short, bytes changed, and for a PNG bytes changed inside a
// chunk with its CRC made right again, so the damage reaches the checks behind the CRC.
std::vector<std::string> damagedVariants(const std::string& bytes, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::string> variants;
    for (const std::size_t keep :
         {std::size_t(0), std::size_t(8), std::size_t(20), std::size_t(33), bytes.size() / 2,
          bytes.size() - 1, bytes.size() - 4, bytes.size() - 12, bytes.size() - 13})
        variants.push_back(bytes.substr(0, std::min(keep, bytes.size())));
    for (int i = 0; i < 12; ++i)
        variants.push_back(bytes.substr(0, random() % bytes.size()));
    for (int i = 0; i < 40; ++i) {
        std::string changed = bytes;
        // The flip first: C++17 evaluates the right side of ^= before the index.
        const char flip = char(1 + random() % 255);
        const std::size_t at = random() % changed.size();
        changed[at] = char(changed[at] ^ flip);
        variants.push_back(changed);
    }
    variants.push_back(bytes + "trailing bytes");
    if (!bytes.starts_with("\x89PNG"))
        return variants;
    // Chunk starts, then damage behind the CRC.
    std::vector<std::size_t> chunks;
    for (std::size_t at = 8; at + 12 <= bytes.size(); at += 12 + be32At(bytes, at))
        chunks.push_back(at);
    for (int i = 0; i < 60; ++i) {
        const std::size_t at = chunks[random() % chunks.size()];
        const std::uint32_t length = be32At(bytes, at);
        if (length == 0)
            continue;
        std::string changed = bytes;
        const char flip = char(1 + random() % 255);
        const std::size_t flipped = at + 8 + random() % length;
        changed[flipped] = char(changed[flipped] ^ flip);
        putBe32(changed, at + 8 + length,
                libdeflate_crc32(0, changed.data() + at + 4, std::size_t(length) + 4));
        variants.push_back(changed);
    }
    // Chunks out of order or unknown, CRCs right: the last chunk (IEND) moved before the first
    // IDAT, the IHDR twice, an unknown critical and an unknown ancillary chunk.
    auto chunkAt = [&](std::size_t at) { return bytes.substr(at, 12 + be32At(bytes, at)); };
    auto madeChunk = [](const char* type, const std::string& data) {
        std::string chunk(4, '\0');
        putBe32(chunk, 0, std::uint32_t(data.size()));
        chunk += type;
        chunk += data;
        chunk += std::string(4, '\0');
        putBe32(chunk, chunk.size() - 4, libdeflate_crc32(0, chunk.data() + 4, data.size() + 4));
        return chunk;
    };
    const std::string ihdr = chunkAt(chunks.front());
    variants.push_back(bytes.substr(0, 8) + ihdr + bytes.substr(8));
    variants.push_back(bytes.substr(0, chunks.back()) + madeChunk("ABCD", "x") +
                       bytes.substr(chunks.back()));
    variants.push_back(bytes.substr(0, chunks.back()) + madeChunk("abCd", "x") +
                       bytes.substr(chunks.back()));
    variants.push_back(bytes.substr(0, chunks[1]) + chunkAt(chunks.back()) +
                       bytes.substr(chunks[1]));
    return variants;
}

} // namespace

class TestPicture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sizesOfFixtures_data();
    void sizesOfFixtures();
    void extensionChoosesDecoderInAnyCase_data();
    void extensionChoosesDecoderInAnyCase();
    void unknownExtension();
    void unknownCriticalChunkAfterImageData();
    void damagedFilesFail_data();
    void damagedFilesFail();
    void hugeHeaderFails();
    void deepPngOfCameraSize();
    void libraryMessagesGoThroughQtLogging();
    void processSettingsStayThePrograms();
    void unreadableFileFails();
    void flattenTransparentOnRed();
    void flattenBlendsInLinearLight();
    void flattenOpaqueIsReencoded();
    void cheapChecksAgreeWithFullDecoder_data();
    void cheapChecksAgreeWithFullDecoder();
    void scratchSharedByThreads();
    void flattenMatchesLinearBlendEverywhere();
    void pngWriterPicksFilterPerRow();
    void pngFaultsWorded_data();
    void pngFaultsWorded();

private:
    std::string writeTemp(const std::string& name, const std::string& bytes);
    QTemporaryDir m_dir;
};

void TestPicture::initTestCase() {
    // As the programs set the process up: Qt's default allocation limit is lower than what the
    // loader accepts, and libtiff would print to standard error.
    QImageReader::setAllocationLimit(kDecodeLimitMiB);
    RouteImageLibraryMessages();
    // Damaged pictures make the JPEG library talk; only the outcomes matter here.
    QLoggingCategory::setFilterRules(
        QStringLiteral("qt.gui.imageio*=false\nembedora.imageio*=false"));
}

std::string TestPicture::writeTemp(const std::string& name, const std::string& bytes) {
    std::string path = toStd(m_dir.path()) + "/" + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

void TestPicture::sizesOfFixtures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("opaque png") << "logo.png" << 120 << 40;
    QTest::newRow("transparent png") << "alpha.png" << 4 << 3;
    QTest::newRow("jpeg") << "photo.jpg" << 16 << 8;
    QTest::newRow("animated gif, first frame") << "anim.gif" << 3 << 2;
    QTest::newRow("icon, first image") << "icon.ico" << 16 << 16;
    QTest::newRow("bmp") << "pic.bmp" << 3 << 2;
    QTest::newRow("tiff as .tif") << "scan.tif" << 4 << 2;
    QTest::newRow("capital extension") << "SHOUT.PNG" << 2 << 2;
}

void TestPicture::sizesOfFixtures() {
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(int, height);
    QCOMPARE(LoadPictureSize(fixture(toStd(name))), (PictureSize{width, height}));
}

void TestPicture::extensionChoosesDecoderInAnyCase_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("decodable");
    for (const char* known : {".png", ".PNG", ".jpg", ".JPEG", ".jpe", ".jfif", ".JFIF", ".gif",
                              ".bmp", ".ico", ".tif", ".TIFF", ".webp"})
        QTest::newRow(known) << QString::fromUtf8(known) << true;
    for (const char* unknown : {".txt", "", ".", ".png2", ".heic"})
        QTest::newRow(unknown) << QString::fromUtf8(unknown) << false;
}

void TestPicture::extensionChoosesDecoderInAnyCase() {
    QFETCH(QString, extension);
    QFETCH(bool, decodable);
    QCOMPARE(CanDecodeExtension(toStd(extension)), decodable);
}

void TestPicture::unknownExtension() {
    // The extension decides before the file is even read.
    for (const std::string& path : {fixture("logo.png.txt"), fixture("readme"), fixture("")}) {
        try {
            (void)LoadPictureSize(path);
            QFAIL("no error");
        } catch (const Error& error) {
            QCOMPARE(std::string(error.what()), std::string("Unknown picture extension"));
        }
    }
    const std::string renamed = writeTemp("logo.xyz", ReadWholeFile(fixture("logo.png")));
    QVERIFY_THROWS_EXCEPTION(Error, (void)FlattenPngEntry(renamed, {}));
}

// A critical chunk libpng does not know, after the image data: libpng's own reason, read through
// its API as the toolkit's reader reads the file, rather than the toolkit's failure (with libpng
// printing to standard error).
void TestPicture::unknownCriticalChunkAfterImageData() {
    const std::string logo = ReadWholeFile(fixture("logo.png"));
    const std::size_t iend = logo.size() - 12;
    QCOMPARE(logo.substr(iend + 4, 4), std::string("IEND"));
    std::string chunk("\0\0\0\1ABCDx", 9);
    chunk += std::string(4, '\0');
    putBe32(chunk, 9, libdeflate_crc32(0, chunk.data() + 4, 5));
    const std::string png = logo.substr(0, iend) + chunk + logo.substr(iend);
    const std::string expected =
        "Unable to read picture \"abcd.png\": ABCD: unhandled critical chunk";
    QCOMPARE(outcomeOf([&] { return DecodePictureSize(png, "abcd.png"); }), expected);
    QCOMPARE(outcomeOf([&] { return DecodePictureSizeFully(png, "abcd.png"); }), expected);
}

void TestPicture::damagedFilesFail_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("cut"); // "50%" keeps half the bytes, "-2" drops the last two
    QTest::addColumn<QString>("reason");
    struct Row {
        const char* name;
        const char* source;
        const char* cut;
        const char* reason;
    };
    // The decoder's reason, or only the completeness check's.
    constexpr const char* decoder = "Unable to read image data";
    constexpr const char* incomplete = "the image data is incomplete";
    // Our PNG check words a file cut short.
    constexpr const char* cutPng = "the file ends before the picture does";
    static constexpr Row rows[] = {
        {"png cut in half", "logo.png", "50%", cutPng},
        {"png without its end", "logo.png", "90%", cutPng},
        {"empty png", "logo.png", "0%", "Not a PNG file"},
        {"jpeg without its end marker", "photo.jpg", "-2", incomplete},
        {"jpeg cut in the scan", "photo.jpg", "-40", incomplete},
        {"jpeg cut early", "photo.jpg", "30%", decoder},
        {"gif cut", "anim.gif", "70%", incomplete},
        {"gif cut in last frame", "anim.gif", "-3", incomplete},
        {"bmp cut", "pic.bmp", "80%", incomplete},
        {"icon cut", "icon.ico", "50%", decoder},
        {"icon cut in its second image", "icon.ico", "-10", incomplete},
        {"tiff cut", "scan.tif", "50%", decoder},
    };
    for (const Row& row : rows)
        QTest::newRow(row.name) << QString::fromUtf8(row.source) << QString::fromUtf8(row.cut)
                                << QString::fromUtf8(row.reason);
}

void TestPicture::damagedFilesFail() {
    QFETCH(QString, source);
    QFETCH(QString, cut);
    QFETCH(QString, reason);
    const std::string bytes = ReadWholeFile(fixture(toStd(source)));
    const std::size_t keep = cut.endsWith(QLatin1Char('%'))
                                 ? bytes.size() * cut.chopped(1).toUInt() / 100
                                 : bytes.size() - QStringView(cut).mid(1).toUInt();
    const std::string path = writeTemp("cut " + toStd(source), bytes.substr(0, keep));
    const std::string expected = "Unable to read picture \"" + path + "\": " + toStd(reason);
    try {
        (void)LoadPictureSize(path);
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(std::string(error.what()), expected);
    }
    if (source.endsWith(QStringLiteral(".png")))
        QVERIFY_THROWS_EXCEPTION(Error, (void)FlattenPngEntry(path, {}));
}

namespace {

QStringList g_logged; // "category: message" of every message the test's handler saw

void keepMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    g_logged << QString::fromUtf8(context.category) + QStringLiteral(": ") + message;
}

} // namespace

// libtiff prints straight to standard error unless given hooks; through Qt's logging a program can
// drop its messages without touching standard error. libpng, read through its own API with our
// hooks, puts its reason into the error instead.
void TestPicture::libraryMessagesGoThroughQtLogging() {
    std::string crc = ReadWholeFile(fixture("logo.png"));
    crc[40] = char(crc[40] ^ 0x55);
    const std::string tiff = ReadWholeFile(fixture("scan.tif")).substr(0, 100);
    g_logged.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
    {
        // Put back on every way out: a failed check returns early, and the handler would
        // otherwise swallow the messages of every later test.
        struct KeepMessages {
            QtMessageHandler previous = qInstallMessageHandler(keepMessage);
            ~KeepMessages() { qInstallMessageHandler(previous); }
        } keep;
        QCOMPARE(outcomeOf([&] { return DecodePictureSizeFully(crc, "crc.png"); }),
                 std::string("Unable to read picture \"crc.png\": pHY[26]: invalid chunk type"));
        QVERIFY_THROWS_EXCEPTION(Error, (void)DecodePictureSizeFully(tiff, "cut.tif"));
    }
    QLoggingCategory::setFilterRules(
        QStringLiteral("qt.gui.imageio*=false\nembedora.imageio*=false"));
    const QString logged = g_logged.join(QLatin1Char('\n'));
    QVERIFY2(!logged.contains(QStringLiteral("libpng error")), qPrintable(logged));
    QVERIFY2(logged.contains(QStringLiteral("embedora.imageio.tiff: ")), qPrintable(logged));
}

// The message handler and the toolkit's image allocation limit are the program's: reading
// pictures of every kind changes neither, a message logged meanwhile outside the image libraries'
// categories reaches the program's handler, and a lower limit the program set is kept to, by
// the cheap checks too, with the loader's own message.
void TestPicture::processSettingsStayThePrograms() {
    const int before = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    g_logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    std::string wide;
    {
        QImage picture(1000, 600, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        wide = EncodeWithQt(picture, "png").toStdString();
    }
    const std::string tiff = ReadWholeFile(fixture("scan.tif"));
    std::thread reader([&] {
        for (const char* name : {"logo.png", "photo.jpg", "anim.gif", "icon.ico", "scan.tif"})
            (void)LoadPictureSize(fixture(name));
        (void)outcomeOf([&] { return DecodePictureSizeFully(tiff.substr(0, 100), "cut.tif"); });
        qWarning("logged by the program while it reads pictures");
    });
    reader.join();
    const std::string tooLarge =
        "Unable to read picture \"wide.png\": its size of 1000 x 600 pixels is too large";
    const std::string cheap = outcomeOf([&] { return DecodePictureSize(wide, "wide.png"); });
    const std::string full = outcomeOf([&] { return DecodePictureSizeFully(wide, "wide.png"); });
    const QtMessageHandler during = qInstallMessageHandler(previous);
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(before);
    QVERIFY(during == keepMessage);
    QCOMPARE(limit, 1);
    QVERIFY2(
        g_logged.contains(QStringLiteral("default: logged by the program while it reads pictures")),
        qPrintable(g_logged.join(QLatin1Char('\n'))));
    QCOMPARE(cheap, tooLarge);
    QCOMPARE(full, tooLarge);
}

// A 4200 x 4200 RGBA picture of 16-bit samples decodes into 141 MB: accepted by both the
// check and the full decoder, the check inflating it in pieces.
void TestPicture::deepPngOfCameraSize() {
    constexpr std::uint32_t side = 4200;
    const std::size_t stride = std::size_t(side) * 8 + 1;
    std::vector<unsigned char> rows(stride * side);
    for (std::size_t y = 0; y < side; ++y) {
        rows[y * stride] = y == 0 ? 0 : 2; // the first row as it is, the others "up"
        if (y == 0)
            for (std::size_t x = 1; x < stride; ++x)
                rows[x] = static_cast<unsigned char>(x * 7);
    }
    const std::string png = pngOfRows(side, side, std::string("\x10\x06\0\0\0", 5), rows);
    QCOMPARE(DecodePictureSize(png, "deep.png"), (PictureSize{int(side), int(side)}));
    QCOMPARE(DecodePictureSizeFully(png, "deep.png"), (PictureSize{int(side), int(side)}));
    // The same data cut short is refused by both.
    const std::string cut = png.substr(0, 60) + png.substr(png.size() - 12);
    QVERIFY_THROWS_EXCEPTION(Error, (void)DecodePictureSize(cut, "cut.png"));
}

void TestPicture::hugeHeaderFails() {
    // A valid PNG whose header claims 60000 x 60000 pixels (CRC fixed up).
    std::string bytes = ReadWholeFile(fixture("logo.png"));
    auto put32 = [&](std::size_t at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = char((value >> (24 - 8 * i)) & 255);
    };
    put32(16, 60000);
    put32(20, 60000);
    put32(29, PngCrc(std::string_view(bytes).substr(12, 17)));
    const std::string path = writeTemp("huge.png", bytes);
    try {
        (void)LoadPictureSize(path);
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(std::string(error.what()),
                 "Unable to read picture \"" + path +
                     "\": its size of 60000 x 60000 pixels is too large");
    }
}

void TestPicture::unreadableFileFails() {
    const std::string path = toStd(m_dir.path()) + "/gone/away.png";
    try {
        (void)LoadPictureSize(path);
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(std::string(error.what()), "Unable to open file \"" + path + "\"");
    }
    const std::string text = writeTemp("text.png", "not a picture at all");
    QVERIFY_THROWS_EXCEPTION(Error, (void)LoadPictureSize(text));
}

void TestPicture::flattenTransparentOnRed() {
    PictureSize size;
    const std::string png =
        FlattenPngBytes(ReadWholeFile(fixture("clear.png")), "clear.png", {255, 0, 0}, &size);
    QCOMPARE(size, (PictureSize{3, 2}));
    // 8-bit truecolour without alpha: IHDR bit depth 8, colour type 2.
    QVERIFY(png.starts_with("\x89PNG\r\n\x1a\n"));
    QCOMPARE(png.substr(12, 4), std::string("IHDR"));
    QCOMPARE(int(png[24]), 8);
    QCOMPARE(int(png[25]), 2);
    const QImage image = decodePng(png);
    QCOMPARE(image.size(), QSize(3, 2));
    QVERIFY(!image.hasAlphaChannel());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            QCOMPARE(image.pixel(x, y), qRgb(255, 0, 0));
}

void TestPicture::flattenBlendsInLinearLight() {
    const RgbColor background{255, 0, 0};
    const QImage image = decodePng(FlattenPngEntry(fixture("alpha.png"), background));
    QCOMPARE(image.size(), QSize(4, 3));
    // Row 0 fully transparent green: background. Row 2 opaque yellow: the source.
    QCOMPARE(image.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(3, 2), qRgb(255, 255, 0));
    // Row 1: blue at alpha 128 over red, mixed in linear light (a plain mix would give 127).
    const double alpha = 128 / 255.0;
    const QRgb mixed = image.pixel(1, 1);
    QCOMPARE(qRed(mixed), linearMix(0, 255, alpha));
    QCOMPARE(qGreen(mixed), 0);
    QCOMPARE(qBlue(mixed), linearMix(255, 0, alpha));
    QVERIFY(qRed(mixed) > 127 + 40);
}

void TestPicture::flattenOpaqueIsReencoded() {
    const std::string original = ReadWholeFile(fixture("logo.png"));
    const std::string flat = FlattenPngEntry(fixture("logo.png"), {0, 0, 0});
    QVERIFY(flat != original);
    const QImage image = decodePng(flat);
    QCOMPARE(image.size(), QSize(120, 40));
    QCOMPARE(image.pixel(60, 20), qRgb(32, 96, 160));
    // Other formats flatten too when asked (the style sheet only asks for PNG).
    QCOMPARE(decodePng(FlattenPngEntry(fixture("icon.ico"), {})).size(), QSize(16, 16));
}

void TestPicture::cheapChecksAgreeWithFullDecoder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    auto fixtureBytes = [](const char* name) {
        return QByteArray::fromStdString(ReadWholeFile(fixture(name)));
    };
    QTest::newRow("opaque png") << "a.png" << fixtureBytes("logo.png");
    QTest::newRow("png with alpha") << "a.png" << fixtureBytes("alpha.png");
    QTest::newRow("rgb png, many IDAT chunks")
        << "a.png" << EncodeWithQt(testPicture(300, 200, QImage::Format_RGB32, 1), "png");
    QTest::newRow("rgba png") << "a.png"
                              << EncodeWithQt(testPicture(40, 30, QImage::Format_ARGB32, 2), "png");
    QImage palette = testPicture(40, 30, QImage::Format_RGB32, 3)
                         .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    QTest::newRow("palette png") << "a.png" << EncodeWithQt(palette, "png");
    QImage translucentPalette = palette;
    translucentPalette.setColor(0, qRgba(10, 20, 30, 100));
    QTest::newRow("palette png with tRNS") << "a.png" << EncodeWithQt(translucentPalette, "png");
    QTest::newRow("grey png") << "a.png"
                              << EncodeWithQt(testPicture(33, 17, QImage::Format_Grayscale8, 4),
                                              "png");
    QTest::newRow("1-bit png") << "a.png"
                               << EncodeWithQt(testPicture(33, 17, QImage::Format_Mono, 5), "png");
    QTest::newRow("16-bit png") << "a.png"
                                << EncodeWithQt(testPicture(20, 10, QImage::Format_Grayscale16, 6),
                                                "png");
    QTest::newRow("16-bit rgba png")
        << "a.png" << EncodeWithQt(testPicture(20, 10, QImage::Format_RGBA64, 6), "png");
    QTest::newRow("jpeg") << "a.jpg" << fixtureBytes("photo.jpg");
    QTest::newRow("larger jpeg") << "a.jpeg"
                                 << EncodeWithQt(testPicture(203, 61, QImage::Format_RGB32, 7),
                                                 "jpeg", 90);
    QTest::newRow("grey jpeg") << "a.jpg"
                               << EncodeWithQt(testPicture(64, 48, QImage::Format_Grayscale8, 8),
                                               "jpeg", 75);
}

void TestPicture::cheapChecksAgreeWithFullDecoder() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const std::string path = toStd(m_dir.path() + QLatin1Char('/') + name);
    int succeeded = 0;
    int failed = 0;
    for (const std::string& variant :
         damagedVariants(bytes.toStdString(), static_cast<std::uint32_t>(qHash(name)))) {
        const std::string cheap = outcomeOf([&] { return DecodePictureSize(variant, path); });
        const std::string full = outcomeOf([&] { return DecodePictureSizeFully(variant, path); });
        QCOMPARE(cheap, full);
        ++(cheap.find("Unable") == std::string::npos ? succeeded : failed);
    }
    // Both kinds of outcome were compared.
    QVERIFY(succeeded > 0);
    QVERIFY(failed > 0);
}

void TestPicture::scratchSharedByThreads() {
    const std::vector<std::pair<std::string, PictureSize>> pictures = {
        {"logo.png", {120, 40}}, {"alpha.png", {4, 3}}, {"photo.jpg", {16, 8}},
        {"anim.gif", {3, 2}},    {"SHOUT.PNG", {2, 2}},
    };
    const std::string big =
        EncodeWithQt(testPicture(600, 400, QImage::Format_ARGB32, 9), "png").toStdString();
    // A budget of one byte: every PNG has to wait until it can have the memory alone.
    for (const std::size_t budget : {std::size_t(1), std::size_t(64) << 20}) {
        PictureScratch scratch(budget);
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        threads.reserve(4);
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 30; ++i) {
                    if ((i + t) % 3 == 0) {
                        if (DecodePictureSize(big, "big.png", &scratch) != PictureSize{600, 400})
                            ++wrong;
                        continue;
                    }
                    const auto& [name, size] = pictures[std::size_t(i + t) % pictures.size()];
                    const std::string bytes = ReadWholeFile(fixture(name));
                    if (DecodePictureSize(bytes, name, &scratch) != size)
                        ++wrong;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }
}

void TestPicture::flattenMatchesLinearBlendEverywhere() {
    // Every channel value at every alpha: x is the value, y the alpha.
    QImage source(256, 256, QImage::Format_ARGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            source.setPixel(x, y, qRgba(x, 255 - x, x ^ 0x5a, y));
    const std::string png = EncodeWithQt(source, "png").toStdString();
    for (const RgbColor background :
         {RgbColor{255, 0, 0}, RgbColor{0, 0, 0}, RgbColor{255, 255, 255}, RgbColor{18, 200, 77}}) {
        const QImage flat = decodePng(FlattenPngBytes(png, "dense.png", background));
        QCOMPARE(flat.size(), QSize(256, 256));
        int wrong = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const QRgb in = source.pixel(x, y);
                const int values[3] = {qRed(in), qGreen(in), qBlue(in)};
                const int backs[3] = {background.red, background.green, background.blue};
                int expected[3];
                for (int c = 0; c < 3; ++c)
                    expected[c] = y == 255 ? values[c]
                                  : y == 0 ? backs[c]
                                           : linearMix(values[c], backs[c], y / 255.0);
                const QRgb out = flat.pixel(x, y);
                wrong += qRed(out) != expected[0] || qGreen(out) != expected[1] ||
                         qBlue(out) != expected[2];
            }
        QCOMPARE(wrong, 0);
    }
}

void TestPicture::pngWriterPicksFilterPerRow() {
    // Odd rows are each made for one filter type (0 to 4); even rows are noise, which makes
    // the other predictors poor.
    constexpr int width = 50;
    std::mt19937 random(10);
    std::vector<std::vector<unsigned char>> rows;
    auto noise = [&] {
        std::vector<unsigned char> row(std::size_t{width} * 3);
        for (unsigned char& v : row)
            v = static_cast<unsigned char>(random());
        return row;
    };
    auto paeth = [](int a, int b, int c) {
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    for (int filter = 0; filter < 5; ++filter) {
        rows.push_back(noise());
        const std::vector<unsigned char>& prev = rows.back();
        std::vector<unsigned char> row(std::size_t{width} * 3);
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int a = i >= 3 ? row[i - 3] : 0;
            const int b = prev[i];
            const int c = i >= 3 ? prev[i - 3] : 0;
            switch (filter) {
            case 0: // small values that jump: nothing predicts them better than zero
                row[i] = static_cast<unsigned char>((i / 3) % 2 * 2);
                break;
            case 1:
                row[i] = static_cast<unsigned char>(i / 3);
                break;
            case 2:
                row[i] = static_cast<unsigned char>(b);
                break;
            case 3:
                row[i] = static_cast<unsigned char>((a + b) / 2 + (i < 3 ? 7 : 0));
                break;
            default: // a first pixel far from the one above, so the predictor does not stick to b
                row[i] = static_cast<unsigned char>(i < 3 ? b + 128 : paeth(a, b, c));
            }
        }
        rows.push_back(row);
    }
    RgbPngWriter writer(width, std::uint32_t(rows.size()));
    for (const auto& row : rows)
        writer.addRow(row.data());
    const std::string png = writer.finish(5);

    // The decoder gets every pixel back.
    const QImage decoded = decodePng(png);
    QCOMPARE(decoded.size(), QSize(width, int(rows.size())));
    for (int y = 0; y < decoded.height(); ++y)
        for (int x = 0; x < width; ++x) {
            const auto* p = &rows[std::size_t(y)][std::size_t(x) * 3];
            QCOMPARE(decoded.pixel(x, y), qRgb(p[0], p[1], p[2]));
        }
    // Each made row got its filter type; the strict check accepts what the writer wrote.
    const std::optional<PngLayout> layout = ReadPngLayout(png);
    QVERIFY(layout);
    std::vector<unsigned char> work(PngWorkBytes(*layout));
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    const bool inflated = InflatePngData(png, *layout, work.data(), decompressor);
    libdeflate_free_decompressor(decompressor);
    QVERIFY(inflated);
    for (int filter = 0; filter < 5; ++filter)
        QCOMPARE(int(work[std::size_t(2 * filter + 1) * (layout->rowBytes + 1)]), filter);
}

// Our PNG check words the faults it finds that the decoder refuses a file for too, the same
// whether it inflates the rows whole or, for more than it holds at once, in pieces. Row filter
// types go from 0 to 4: a row with another one is a broken picture.
void TestPicture::pngFaultsWorded_data() {
    QTest::addColumn<uint>("width");
    QTest::addColumn<uint>("height");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<uint>("badRow");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("reason");
    struct Size {
        const char* name;
        uint width;
        uint height;
    };
    // 72 MiB of rows: more than the check inflates at once.
    for (const Size size : {Size{"whole", 40, 30}, Size{"in pieces", 4096, 6144}}) {
        const uint last = size.height - 1;
        const auto row = [&size](const char* what, const char* damage, uint badRow, int filter,
                                 const std::string& reason) {
            QTest::addRow("%s, %s", size.name, what)
                << size.width << size.height << QString::fromUtf8(damage) << badRow << filter
                << QString::fromStdString(reason);
        };
        row("filter 5 early", "filter", 17, 5, "row 18 has an unknown filter type (5)");
        row("filter 255 in the last row", "filter", last, 255,
            "row " + std::to_string(last + 1) + " has an unknown filter type (255)");
        row("CRC", "crc", 0, 0, "the IDAT chunk's CRC is wrong");
        row("file cut", "cut", 0, 0, "the file ends before the picture does");
        row("stream cut", "short stream", 0, 0, "the image data is incomplete");
        row("stream damaged", "damaged stream", 0, 0, "the image data is damaged");
    }
}

void TestPicture::pngFaultsWorded() {
    QFETCH(uint, width);
    QFETCH(uint, height);
    QFETCH(QString, damage);
    QFETCH(uint, badRow);
    QFETCH(int, filter);
    QFETCH(QString, reason);
    const std::size_t stride = std::size_t(width) * 3 + 1;
    std::vector<unsigned char> rows(stride * height);
    for (std::size_t y = 0; y < height; ++y) {
        rows[y * stride] = 1; // "sub"
        for (std::size_t x = 1; x < stride; ++x)
            rows[y * stride + x] = static_cast<unsigned char>(x % 7);
    }
    const std::string rgb("\x08\x02\0\0\0", 5);
    const std::string good = pngOfRows(width, height, rgb, rows);
    QVERIFY(!good.empty());
    std::string png = good;
    if (damage == QStringLiteral("filter")) {
        rows[std::size_t(badRow) * stride] = static_cast<unsigned char>(filter);
        png = pngOfRows(width, height, rgb, rows);
    } else if (damage == QStringLiteral("crc")) {
        png[png.size() - 30] = char(png[png.size() - 30] ^ 0x10); // in the IDAT data
    } else if (damage == QStringLiteral("cut")) {
        png.resize(png.size() / 2);
    } else if (damage == QStringLiteral("short stream")) {
        const std::string packed = zlibOf(rows);
        png = pngOfStream(width, height, rgb, packed.substr(0, packed.size() / 2));
    } else {
        // Stored blocks, the first one's length and its complement made to disagree.
        std::string packed = zlibOf(rows, 0);
        packed[5] = char(packed[5] ^ 0x01);
        png = pngOfStream(width, height, rgb, packed);
    }
    const std::string expected = "Unable to read picture \"bad.png\": " + toStd(reason);
    QCOMPARE(outcomeOf([&] { return DecodePictureSize(png, "bad.png"); }), expected);
    QCOMPARE(outcomeOf([&] { return DecodePictureSizeFully(png, "bad.png"); }), expected);
    // Flattening decodes it whole.
    QCOMPARE(outcomeOf([&] {
                 PictureSize size;
                 (void)FlattenPngBytes(png, "bad.png", {}, &size);
                 return size;
             }),
             expected);
    // The same rows undamaged pass.
    QCOMPARE(DecodePictureSize(good, "good.png"), (PictureSize{int(width), int(height)}));
}

QTEST_GUILESS_MAIN(TestPicture)
#include "picture_test.moc"
