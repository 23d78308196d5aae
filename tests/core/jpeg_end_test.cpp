// A JPEG cut short must fail even when the bytes of its end marker, FF D9, stand inside a
// comment segment before the cut: only the marker itself ends the picture.
#include "codecs/error.h"
#include "core/picture/picture.h"
#include "core_support.h"
#include "qt_encode.h"

#include <QImage>
#include <QLoggingCategory>
#include <QTest>

#include <random>

using namespace embedora;
using embedora::test::EncodeWithQt;
using embedora::test::toStd;

namespace {

QByteArray jpeg(bool progressive) {
    std::mt19937 random(5);
    QImage image(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(int(random() % 256), (x * 4) & 255, (y * 4) & 255));
    return EncodeWithQt(image, "jpeg", 90, progressive);
}

// A comment segment whose text holds FF D9.
QByteArray commentWithEndBytes() {
    const QByteArray text("a comment \xFF\xD9 with the end marker in it");
    QByteArray segment("\xFF\xFE", 2);
    segment += char((text.size() + 2) >> 8);
    segment += char((text.size() + 2) & 0xFF);
    return segment + text;
}

// Where the n-th scan header (FF DA, counting from 1) starts, walking the segments.
qsizetype scanHeader(const QByteArray& bytes, int n) {
    qsizetype at = 2;
    int seen = 0;
    while (at + 4 <= bytes.size()) {
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        const qsizetype length = (static_cast<unsigned char>(bytes[at + 2]) << 8) |
                                 static_cast<unsigned char>(bytes[at + 3]);
        if (marker == 0xDA && ++seen == n)
            return at;
        if (marker != 0xDA) {
            at += 2 + length;
            continue;
        }
        // Skip the entropy-coded data: up to the next marker that is not a stuffed byte or a
        // restart marker.
        at += 2 + length;
        while (at + 1 < bytes.size() && !(static_cast<unsigned char>(bytes[at]) == 0xFF &&
                                          static_cast<unsigned char>(bytes[at + 1]) != 0 &&
                                          (static_cast<unsigned char>(bytes[at + 1]) < 0xD0 ||
                                           static_cast<unsigned char>(bytes[at + 1]) > 0xD7)))
            ++at;
    }
    return -1;
}

} // namespace

class TestJpegEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void commentBeforeTheCut_data();
    void commentBeforeTheCut();
};

void TestJpegEnd::initTestCase() {
    // The cut pictures make the JPEG library talk; only the outcomes matter here.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
}

void TestJpegEnd::commentBeforeTheCut_data() {
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<int>("scan"); // the comment goes right before this scan
    QTest::newRow("before the only scan") << false << 1;
    QTest::newRow("before the first of several scans") << true << 1;
    QTest::newRow("between scans") << true << 2;
    QTest::newRow("before the last scan") << true << -1;
}

void TestJpegEnd::commentBeforeTheCut() {
    QFETCH(bool, progressive);
    QFETCH(int, scan);
    const QByteArray whole = jpeg(progressive);
    int scans = 0;
    while (scanHeader(whole, scans + 1) >= 0)
        ++scans;
    QVERIFY(scans >= (progressive ? 3 : 1));
    const qsizetype at = scanHeader(whole, scan > 0 ? scan : scans);
    QVERIFY(at > 0);
    const QByteArray bytes = whole.left(at) + commentWithEndBytes() + whole.mid(at);
    const std::string path = "a.jpg";
    const auto outcome = [&path](const QByteArray& data, bool fully) -> std::string {
        const std::string_view view(data.constData(), std::size_t(data.size()));
        try {
            const PictureSize size =
                fully ? DecodePictureSizeFully(view, path) : DecodePictureSize(view, path);
            return std::to_string(size.width) + " x " + std::to_string(size.height);
        } catch (const Error& error) {
            return error.what();
        }
    };
    QCOMPARE(outcome(bytes, false), std::string("96 x 64"));
    QCOMPARE(outcome(bytes, true), std::string("96 x 64"));
    // Cut half-way into the data of the last scan, which is after the comment.
    const qsizetype last = scanHeader(bytes, scans);
    const QByteArray cut = bytes.left(last + (bytes.size() - last) / 2);
    for (const bool fully : {false, true}) {
        const std::string result = outcome(cut, fully);
        QVERIFY2(result.starts_with("Unable to read picture \"a.jpg\": "), result.c_str());
    }
}

QTEST_GUILESS_MAIN(TestJpegEnd)
#include "jpeg_end_test.moc"
