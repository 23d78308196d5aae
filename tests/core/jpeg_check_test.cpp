// The JPEG structure check: what it accepts the decoder reads, at the size the check read; what
// it doubts goes to the decoder, so the loader always ends where the decoder does.
#include "codecs/error.h"
#include "codecs/fileio.h"
#include "core/picture/internal/jpeg_check.h"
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
    void cameraSizedPhotosAccepted_data();
    void cameraSizedPhotosAccepted();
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
    std::string jpeg = jpegFixture(toStd(source).c_str());
    std::size_t sof = findSegment(jpeg, 0xC0);
    if (sof == std::string::npos)
        sof = findSegment(jpeg, 0xC2);
    QVERIFY(sof != std::string::npos);
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    const std::string expected = std::to_string(width) + "x" + std::to_string(height);
    QCOMPARE(outcome([&] { return DecodePictureSize(jpeg, "camera.jpg"); }), expected);
    QCOMPARE(outcome([&] { return DecodePictureSizeFully(jpeg, "camera.jpg"); }), expected);
}

QTEST_GUILESS_MAIN(TestJpegCheck)
#include "jpeg_check_test.moc"
