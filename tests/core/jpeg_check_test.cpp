// The JPEG structure check: what it accepts the decoder reads, at the size the check read; what
// it doubts goes to the decoder, so the loader always ends where the decoder does.
#include "codecs/error.h"
#include "codecs/fileio.h"
#include "core/picture/internal/jpeg_check.h"
#include "core/picture/internal/picture_checks.h"
#include "core/picture/picture.h"
#include "core_support.h"

#include <QLoggingCategory>
#include <QTest>

#include <functional>
#include <optional>
#include <string>

using namespace embedora;
using embedora::test::toStd;

namespace {

std::string jpegFixture(const char* name) {
    return ReadWholeFile(std::string(EMBEDORA_FIXTURES) + "/jpeg/" + name);
}

// The offset of the first marker segment of this kind, or npos.
std::size_t findSegment(const std::string& jpeg, int marker) {
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        if (static_cast<unsigned char>(jpeg[at + 1]) == marker)
            return at;
        if (static_cast<unsigned char>(jpeg[at + 1]) == 0xDA)
            break;
        at += 2 + ((std::size_t(static_cast<unsigned char>(jpeg[at + 2])) << 8) |
                   static_cast<unsigned char>(jpeg[at + 3]));
    }
    return std::string::npos;
}

// The JPEG with its frame made to claim another size (its scan data then runs out or is left
// over, which the decoder only warns about).
std::string withSize(std::string jpeg, int width, int height) {
    std::size_t sof = findSegment(jpeg, 0xC0);
    if (sof == std::string::npos)
        sof = findSegment(jpeg, 0xC2);
    if (sof == std::string::npos)
        return {};
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

// The bytes with text put in before the given offset.
std::string inserted(const std::string& bytes, std::size_t at, std::string_view text) {
    return bytes.substr(0, at) + std::string(text) + bytes.substr(at);
}

// The offset of the n-th scan header (from 1). In entropy-coded data a 0xFF is followed only by
// 0x00 or a restart marker, so FF DA can only be a marker there.
std::size_t nthScan(const std::string& jpeg, int n) {
    std::size_t at = 0;
    for (int seen = 0; seen < n; ++seen)
        at = jpeg.find("\xFF\xDA", seen == 0 ? 0 : at + 2);
    return at;
}

// A comment segment whose text holds the bytes of the end marker.
std::string commentWithEndMarker() {
    const std::string text = "ends \xFF\xD9 here";
    return std::string("\xFF\xFE", 2) + char(0) + char(text.size() + 2) + text;
}

std::string outcome(const std::function<PictureSize()>& decode) {
    try {
        const PictureSize size = decode();
        return std::to_string(size.width) + "x" + std::to_string(size.height);
    } catch (const Error& error) {
        return error.what();
    }
}

} // namespace

class TestJpegCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void checkAgreesWithDecoder_data();
    void checkAgreesWithDecoder();
    void markerWalkEdges_data();
    void markerWalkEdges();
    void cameraSizedPhotosAccepted_data();
    void cameraSizedPhotosAccepted();
    void bitmapRowsPastAnyFile_data();
    void bitmapRowsPastAnyFile();
};

void TestJpegCheck::initTestCase() {
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
}

void TestJpegCheck::checkAgreesWithDecoder_data() {
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<bool>("accepted"); // by the check alone
    QTest::addColumn<bool>("decodes");
    const auto row = [](const char* name, const std::string& bytes, bool accepted, bool decodes) {
        QTest::newRow(name) << QByteArray::fromStdString(bytes) << accepted << decodes;
    };
    const std::string baseline = jpegFixture("baseline-420.jpg");
    const std::string restarts = jpegFixture("grey-restarts.jpg");
    row("baseline", baseline, true, true);
    row("progressive", jpegFixture("progressive-420.jpg"), true, true);
    row("restart markers", restarts, true, true);
    row("cmyk", jpegFixture("cmyk.jpg"), true, true);
    // Left to the decoder: kinds the check does not walk, and structures it doubts.
    row("arithmetic coding", jpegFixture("arithmetic.jpg"), false, true);
    row("12-bit samples", jpegFixture("baseline-444-12bit.jpg"), false, false);
    row("no end marker", baseline.substr(0, baseline.size() - 2), false, false);
    row("cut in the scan", baseline.substr(0, baseline.size() - 40), false, false);

    // Damaged scan data is only a warning for the decoder: the structure still holds.
    std::string damaged = baseline;
    for (std::size_t i = damaged.size() - 200; i < damaged.size() - 100; ++i)
        if (damaged[i] != '\xFF' && damaged[i - 1] != '\xFF')
            damaged[i] = char(damaged[i] ^ 0x5A);
    row("damaged scan data", damaged, true, true);

    // Restart markers out of their cycle: the decoder resynchronises with warnings.
    std::string swapped = restarts;
    const std::size_t first = swapped.find("\xFF\xD0");
    const std::size_t second = swapped.find("\xFF\xD1");
    QVERIFY(first != std::string::npos && second != std::string::npos);
    std::swap(swapped[first + 1], swapped[second + 1]);
    row("restart markers out of order", swapped, false, true);

    // A Huffman table whose codes overflow their lengths: the decoder refuses the file.
    std::string overfull = baseline;
    const std::size_t dht = findSegment(overfull, 0xC4);
    QVERIFY(dht != std::string::npos);
    overfull[dht + 5] = char(3); // three codes of one bit
    row("over-full Huffman table", overfull, false, false);

    // A progressive 6000 x 4000 picture: 375000 luma blocks without a restart. Its DC table
    // holds size categories up to 11, so the sums of its differences cannot leave the int
    // range; with a category of 15 in the table they could, and only decoding tells.
    const std::string large = withSize(jpegFixture("progressive-420.jpg"), 6000, 4000);
    row("progressive, long DC runs, small categories", large, true, true);
    std::string wideCategories = large;
    const std::size_t dcTable = findSegment(wideCategories, 0xC4);
    QVERIFY(dcTable != std::string::npos && (wideCategories[dcTable + 4] & 0xF0) == 0);
    int symbols = 0;
    for (std::size_t i = 0; i < 16; ++i)
        symbols += static_cast<unsigned char>(wideCategories[dcTable + 5 + i]);
    wideCategories[dcTable + 5 + 16 + std::size_t(symbols) - 1] = char(15);
    row("progressive, long DC runs, category 15", wideCategories, false, true);

    // A scan naming a component the frame does not have.
    std::string stranger = baseline;
    const std::size_t sos = stranger.find("\xFF\xDA");
    stranger[sos + 5] = char(0x77);
    row("scan of an unknown component", stranger, false, false);

    // The frame asks for a quantisation table never defined.
    std::string noTable = baseline;
    const std::size_t sof = findSegment(noTable, 0xC0);
    noTable[sof + 4 + 6 + 2] = char(3);
    row("undefined quantisation table", noTable, false, false);
}

void TestJpegCheck::checkAgreesWithDecoder() {
    QFETCH(QByteArray, jpeg);
    QFETCH(bool, accepted);
    QFETCH(bool, decodes);
    const std::string bytes = jpeg.toStdString();
    const std::optional<JpegFrame> frame = CheckJpegStructure(bytes);
    QCOMPARE(frame.has_value(), accepted);
    const std::string full = outcome([&] { return DecodePictureSizeFully(bytes, "a.jpg"); });
    const std::string quick = outcome([&] { return DecodePictureSize(bytes, "a.jpg"); });
    QCOMPARE(quick, full);
    QCOMPARE(full.find("Unable") == std::string::npos, decodes);
    if (frame)
        QCOMPARE(full, std::to_string(frame->width) + "x" + std::to_string(frame->height));
}

// The edges of walking a JPEG's markers, each seen by the three walks over them: the strict
// structure check, the lenient frame reader the size guard uses, and the completeness check after
// a decode; and the loader's outcome, which all of them feed.
void TestJpegCheck::markerWalkEdges_data() {
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<bool>("checked");   // the structure check accepts it
    QTest::addColumn<bool>("frameRead"); // the frame reader finds a frame
    QTest::addColumn<bool>("complete");  // the completeness check passes
    QTest::addColumn<QString>("outcome");
    const auto row = [](const char* name, const std::string& bytes, bool checked, bool frameRead,
                        bool complete, const char* result) {
        QTest::newRow(name) << QByteArray::fromStdString(bytes) << checked << frameRead << complete
                            << QString::fromUtf8(result);
    };
    constexpr const char* decoder = "Unable to read picture \"a.jpg\": Unable to read image data";
    constexpr const char* incomplete =
        "Unable to read picture \"a.jpg\": the image data is incomplete";
    const std::string baseline = jpegFixture("baseline-420.jpg");
    const std::string progressive = jpegFixture("progressive-420.jpg");
    const std::string restarts = jpegFixture("grey-restarts.jpg");
    const std::size_t dqt = findSegment(baseline, 0xDB);
    const std::size_t sos = nthScan(baseline, 1);
    const std::size_t second = nthScan(progressive, 2);
    QVERIFY(dqt != std::string::npos && sos != std::string::npos && second != std::string::npos);
    const std::string eoi("\xFF\xD9", 2);

    row("whole", baseline, true, true, true, "40x24");
    row("whole, progressive", progressive, true, true, true, "40x32");
    row("whole, restart markers", restarts, true, true, true, "32x80");

    // Segment lengths: one running past the end, one under the two bytes of the length itself.
    row("header cut inside a segment", baseline.substr(0, dqt + 20), false, false, false, decoder);
    row("header cut inside a length", baseline.substr(0, dqt + 3), false, false, false, decoder);
    row("comment of length 0 in the header",
        inserted(baseline, dqt, std::string("\xFF\xFE\0\0", 4)), false, false, false, incomplete);
    row("comment of length 0 between scans",
        inserted(progressive, second, std::string("\xFF\xFE\0\0", 4)), false, true, true, "40x32");
    row("comment of length 1 between scans",
        inserted(progressive, second, std::string("\xFF\xFE\0\1", 4)), false, true, true, "40x32");
    row("scan header of length 0", inserted(baseline, sos, std::string("\xFF\xDA\0\0", 4)), false,
        false, true, decoder);

    // Fill bytes (0xFF repeated) before a marker: the decoder skips them.
    row("fill bytes before a header marker", inserted(baseline, dqt, "\xFF\xFF"), false, true, true,
        "40x24");
    row("fill bytes before the scan", inserted(baseline, sos, "\xFF\xFF\xFF"), false, true, true,
        "40x24");
    row("fill bytes before the end marker", inserted(baseline, baseline.size() - 2, "\xFF\xFF"),
        false, true, true, "40x24");
    row("fill bytes before a scan between scans", inserted(progressive, second, "\xFF"), false,
        true, true, "40x32");
    row("fill bytes at the very end", baseline.substr(0, baseline.size() - 2) + "\xFF\xFF", false,
        true, false, incomplete);

    // Markers that stand alone, or none, where a segment is due.
    row("restart marker in the header", inserted(baseline, dqt, "\xFF\xD0"), false, true, false,
        incomplete);
    row("stray byte before a header marker", inserted(baseline, dqt, std::string(1, '\0')), false,
        false, false, incomplete);
    row("end marker before any scan", baseline.substr(0, sos) + eoi, false, true, false, decoder);

    // Restart markers in the scan data: out of their cycle, or behind fill bytes.
    std::string swapped = restarts;
    const std::size_t rst0 = swapped.find("\xFF\xD0");
    const std::size_t rst1 = swapped.find("\xFF\xD1");
    QVERIFY(rst0 != std::string::npos && rst1 != std::string::npos);
    std::swap(swapped[rst0 + 1], swapped[rst1 + 1]);
    row("restart markers out of order", swapped, false, true, true, "32x80");
    row("fill bytes before a restart marker", inserted(restarts, rst1, "\xFF"), false, true, true,
        "32x80");

    // The end of the picture: cut, missing, followed by more.
    row("end marker missing", baseline.substr(0, baseline.size() - 2), false, true, false,
        incomplete);
    row("cut inside the end marker", baseline.substr(0, baseline.size() - 1), false, true, false,
        incomplete);
    row("cut in the scan", baseline.substr(0, baseline.size() - 40), false, true, false,
        incomplete);
    row("cut right after the scan header", baseline.substr(0, sos + 14), false, true, false,
        incomplete);
    row("data after the end marker", baseline + "trailing bytes", true, true, true, "40x24");
    row("a second picture after the end marker", baseline + baseline, true, true, true, "40x24");

    // A comment between scans holding FF D9: only the marker itself ends the picture.
    const std::string commented = inserted(progressive, second, commentWithEndMarker());
    row("comment with the end bytes between scans", commented, true, true, true, "40x32");
    row("comment with the end bytes, cut after it",
        commented.substr(0, second + commentWithEndMarker().size() + 200), false, true, false,
        incomplete);
    row("end marker in the scan data", inserted(baseline, baseline.size() - 60, eoi), true, true,
        true, "40x24");
}

void TestJpegCheck::markerWalkEdges() {
    QFETCH(QByteArray, jpeg);
    QFETCH(bool, checked);
    QFETCH(bool, frameRead);
    QFETCH(bool, complete);
    QFETCH(QString, outcome);
    const std::string bytes = jpeg.toStdString();
    QCOMPARE(CheckJpegStructure(bytes).has_value(), checked);
    QCOMPARE(ReadJpegFrame(bytes).has_value(), frameRead);
    QCOMPARE(ImageDataComplete(bytes), complete);
    QCOMPARE(::outcome([&] { return DecodePictureSize(bytes, "a.jpg"); }), toStd(outcome));
    QCOMPARE(::outcome([&] { return DecodePictureSizeFully(bytes, "a.jpg"); }), toStd(outcome));
}

void TestJpegCheck::cameraSizedPhotosAccepted_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("48 megapixels") << QStringLiteral("baseline-420.jpg") << 8000 << 6000;
    QTest::newRow("108 megapixels") << QStringLiteral("baseline-420.jpg") << 12000 << 9000;
    QTest::newRow("progressive 24 megapixels")
        << QStringLiteral("progressive-420.jpg") << 6000 << 4000;
}

// Decoded at an eighth of their size these take a few MB: the size guard must not refuse them.
// (The frame is made to claim the size; the scan data then runs out, which the decoder only
// warns about.)
void TestJpegCheck::cameraSizedPhotosAccepted() {
    QFETCH(QString, source);
    QFETCH(int, width);
    QFETCH(int, height);
    const std::string jpeg = withSize(jpegFixture(toStd(source).c_str()), width, height);
    QVERIFY(!jpeg.empty());
    const std::string expected = std::to_string(width) + "x" + std::to_string(height);
    QCOMPARE(outcome([&] { return DecodePictureSize(jpeg, "camera.jpg"); }), expected);
    QCOMPARE(outcome([&] { return DecodePictureSizeFully(jpeg, "camera.jpg"); }), expected);
}

// The completeness check beside the JPEG walk also reads a bitmap's header: a width and height
// at the ends of their range ask for more rows than any file holds, and must say so without
// the row count overflowing.
void TestJpegCheck::bitmapRowsPastAnyFile_data() {
    QTest::addColumn<std::int32_t>("width");
    QTest::addColumn<std::int32_t>("height");
    QTest::addColumn<bool>("complete");
    QTest::newRow("widest, tallest")
        << std::int32_t(0x7FFFFFFF) << std::int32_t(0x7FFFFFFF) << false;
    QTest::newRow("widest, top-down tallest")
        << std::int32_t(0x7FFFFFFF) << std::int32_t(-0x7FFFFFFF) << false;
    QTest::newRow("one pixel") << std::int32_t(1) << std::int32_t(1) << true;
}

void TestJpegCheck::bitmapRowsPastAnyFile() {
    QFETCH(std::int32_t, width);
    QFETCH(std::int32_t, height);
    QFETCH(bool, complete);
    std::string bmp(54 + 4, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bmp[at + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, std::uint32_t(bmp.size()));
    put32(10, 54); // pixel data offset
    put32(14, 40); // BITMAPINFOHEADER
    put32(18, std::uint32_t(width));
    put32(22, std::uint32_t(height));
    bmp[26] = 1;  // planes
    bmp[28] = 32; // bits a pixel
    QCOMPARE(ImageDataComplete(bmp), complete);
}

QTEST_GUILESS_MAIN(TestJpegCheck)
#include "jpeg_check_test.moc"
