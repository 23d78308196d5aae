/*
 * Checks the picture code against fixture files: reading a size, choosing a decoder by extension,
 * refusing damaged or oversized input, and flattening transparency onto a background colour. Qt
 * Test runs the slots of one class; a slot whose name ends in _data fills a table, and its partner
 * then runs once per row. Damaged inputs are made at run time by reading a good fixture, altering
 * its bytes and writing the result to a temporary directory that the tests share. Several tests
 * compare whole error texts, so rewording a message in the picture code means changing it here
 * too.
 */
#include "core_support.h"
#include "error.h"
#include "fileio.h"
#include "picture.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <fstream>

using namespace embedora;
using embedora::test::fixture;
using embedora::test::toStd;

namespace {

// A failed load leaves a null image of size 0 x 0, so the size comparison in the callers also
// proves that decoding worked.
QImage decodePng(const std::string& bytes) {
    QImage image;
    image.loadFromData(QByteArray::fromStdString(bytes), "PNG");
    return image;
}

// The blend that flattening promises: sRGB expanded to linear light, mixed, compressed back.
int linearMix(int source, int background, double alpha) {
    // Channels run from 0 to 255 and alpha from 0 to 1. Near black the sRGB curve is a straight
    // line; the limit 0.04045 here and 0.0031308 below mark the same point seen from either side,
    // so the constants have to change together.
    auto expand = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double mixed = expand(source) * alpha + expand(background) * (1 - alpha);
    const double c = mixed <= 0.0031308 ? mixed * 12.92 : 1.055 * std::pow(mixed, 1 / 2.4) - 0.055;
    // Source 255 over background 0 at alpha 128/255 mixes to 0.502 and compresses to about 0.7367,
    // or 187.85 of 255. Rounding gives 188, where a bare cast would cut it to 187.
    return int(std::lround(c * 255));
}

} // namespace

class TestPicture : public QObject {
    Q_OBJECT
private slots:
    void sizesOfFixtures_data();
    void sizesOfFixtures();
    void extensionChoosesDecoderInAnyCase_data();
    void extensionChoosesDecoderInAnyCase();
    void unknownExtension();
    void damagedFilesFail_data();
    void damagedFilesFail();
    void hugeHeaderFails();
    void unreadableFileFails();
    void flattenTransparentOnRed();
    void flattenBlendsInLinearLight();
    void flattenOpaqueIsReencoded();

private:
    std::string writeTemp(const std::string& name, const std::string& bytes);
    // Created with the test object and deleted with it, so files written by one test stay visible
    // to the later ones.
    QTemporaryDir m_dir;
};

std::string TestPicture::writeTemp(const std::string& name, const std::string& bytes) {
    const std::string path = toStd(m_dir.path()) + "/" + name;
    // The stream is a temporary that dies at the end of this statement, which flushes and closes
    // the file before a caller opens it by path. Binary mode keeps line-end bytes in picture data
    // from being translated.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

void TestPicture::sizesOfFixtures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Sides of unequal length, as in most rows, also catch a width and height that got swapped.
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
    // The outer parentheses stop the preprocessor from taking the comma inside the braces as a
    // separator between macro arguments.
    QCOMPARE(LoadPictureSize(fixture(toStd(name))), (PictureSize{width, height}));
}

void TestPicture::extensionChoosesDecoderInAnyCase_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("decodable");
    for (const char* known : {".png", ".PNG", ".jpg", ".JPEG", ".jpe", ".jfif", ".JFIF", ".gif",
                              ".bmp", ".ico", ".tif", ".TIFF", ".webp"})
        QTest::newRow(known) << QString::fromUtf8(known) << true;
    // The whole extension has to match: ".png2" begins with a known one and is still refused, as
    // are an empty extension and a lone dot.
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
            // QFAIL records the failure and leaves the function, so the handler below sees nothing
            // but errors thrown by the call under test.
            QFAIL("no error");
        } catch (const Error& error) {
            QCOMPARE(std::string(error.what()), std::string("Unknown picture extension"));
        }
    }
    // The bytes are a valid PNG, yet flattening must refuse them too, because the name and not the
    // content picks the decoder.
    const std::string renamed = writeTemp("logo.xyz", ReadWholeFile(fixture("logo.png")));
    QVERIFY_THROWS_EXCEPTION(Error, (void)FlattenPngEntry(renamed, {}));
}

void TestPicture::damagedFilesFail_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("cut"); // "50%" keeps half the bytes, "-2" drops the last two
    QTest::addColumn<QString>("reason");
    struct Row {
        const char* name;
        const char* source;
        const char* cut;
        bool decoderNotices; // else only the completeness check does
    };
    // The flag selects one of two messages: the decoder itself gives up, or it delivers a picture
    // and a further check finds the data cut short. The rows cut in the last GIF frame and in the
    // second icon image show that the whole file counts, although the size comes from the first
    // image.
    static constexpr Row rows[] = {
        {"png cut in half", "logo.png", "50%", true},
        {"png without its end", "logo.png", "90%", true},
        {"empty png", "logo.png", "0%", true},
        {"jpeg without its end marker", "photo.jpg", "-2", false},
        {"jpeg cut in the scan", "photo.jpg", "-40", false},
        {"jpeg cut early", "photo.jpg", "30%", true},
        {"gif cut", "anim.gif", "70%", false},
        {"gif cut in last frame", "anim.gif", "-3", false},
        {"bmp cut", "pic.bmp", "80%", false},
        {"icon cut", "icon.ico", "50%", true},
        {"icon cut in its second image", "icon.ico", "-10", false},
        {"tiff cut", "scan.tif", "50%", true},
    };
    for (const Row& row : rows)
        QTest::newRow(row.name) << QString::fromUtf8(row.source) << QString::fromUtf8(row.cut)
                                << (row.decoderNotices
                                        ? QStringLiteral("Unable to read image data")
                                        : QStringLiteral("the image data is incomplete"));
}

void TestPicture::damagedFilesFail() {
    QFETCH(QString, source);
    QFETCH(QString, cut);
    QFETCH(QString, reason);
    const std::string bytes = ReadWholeFile(fixture(toStd(source)));
    // For 1000 bytes, "50%" keeps 1000 * 50 / 100 = 500 and "-2" keeps 998. Multiplying first
    // matters, since 50 / 100 is 0 in integers. mid(1) drops the minus sign, which toUInt would
    // not accept.
    const std::size_t keep = cut.endsWith(QLatin1Char('%'))
                                 ? bytes.size() * cut.chopped(1).toUInt() / 100
                                 : bytes.size() - cut.mid(1).toUInt();
    // The prefix leaves the extension at the end, so the same decoder is chosen as for the intact
    // file. Rows with the same source overwrite one another's copy.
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

void TestPicture::hugeHeaderFails() {
    // A valid PNG whose header claims 60000 x 60000 pixels (CRC fixed up).
    std::string bytes = ReadWholeFile(fixture("logo.png"));
    // PNG stores numbers with the highest byte first: 60000 is 0x0000EA60 and is written as 00 00
    // EA 60.
    auto put32 = [&](std::size_t at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = char((value >> (24 - 8 * i)) & 255);
    };
    // After the 8-byte signature, the 4-byte chunk length and the 4-byte type, the width starts at
    // offset 16 and the height at 20.
    put32(16, 60000);
    put32(20, 60000);
    // The checksum covers the chunk type and its 13 data bytes, 17 in all, but not the length
    // before them. It must be taken after the new sizes are in place.
    const QByteArray chunk = QByteArray::fromStdString(bytes.substr(12, 17));
    quint32 crc = 0xFFFFFFFF;
    for (const char c : chunk) {
        crc ^= quint8(c);
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial
        // is applied just when that bit is set.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    // The chunk data ends at 12 + 17 = 29, where the checksum is stored, inverted as PNG requires.
    put32(29, ~crc);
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
    // The directory "gone" is not created, so opening fails although the extension is a known one.
    const std::string path = toStd(m_dir.path()) + "/gone/away.png";
    try {
        (void)LoadPictureSize(path);
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(std::string(error.what()), "Unable to open file \"" + path + "\"");
    }
    // Here the file opens and its extension passes, so the error has to come from the content.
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
    // Offsets 24 and 25 follow directly after the width and height fields.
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
    // Red exists only in the background and blue only in the source, so the two channels test both
    // directions of the mix: about 187 for red and 188 for blue.
    QCOMPARE(qRed(mixed), linearMix(0, 255, alpha));
    QCOMPARE(qGreen(mixed), 0);
    QCOMPARE(qBlue(mixed), linearMix(255, 0, alpha));
    // Guards against the test helper and the picture code both falling back to a plain mix: 187
    // passes the limit of 167, 127 does not.
    QVERIFY(qRed(mixed) > 127 + 40);
}

void TestPicture::flattenOpaqueIsReencoded() {
    const std::string original = ReadWholeFile(fixture("logo.png"));
    const std::string flat = FlattenPngEntry(fixture("logo.png"), {0, 0, 0});
    // An opaque picture has nothing to blend, but it still goes through decoding and encoding
    // rather than being passed on byte for byte.
    QVERIFY(flat != original);
    const QImage image = decodePng(flat);
    QCOMPARE(image.size(), QSize(120, 40));
    QCOMPARE(image.pixel(60, 20), qRgb(32, 96, 160));
    // Other formats flatten too when asked (the style sheet only asks for PNG).
    QCOMPARE(decodePng(FlattenPngEntry(fixture("icon.ico"), {})).size(), QSize(16, 16));
}

// Provides a main without a GUI application, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestPicture)
#include "tst_picture.moc"
