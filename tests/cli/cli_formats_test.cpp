// embedora-cli on SVG, WebP and AVIF, content that contradicts its name, the size budget and the
// summary, run as the built binary on pictures made here.
#include "cli_run.h"
#include "format_samples.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace embedora::test;

namespace {

// Runs the built command-line program on small pictures and compares its exit code, standard error
// and output with text worked out here. initTestCase writes three shared pictures into a temporary
// folder and keeps their bytes in members, from which later tests derive the data URIs, sizes and
// limits they expect. The helpers below build those URIs and the CSS rules around them, so a
// change of the program's output format has to be followed here. The last test works on fixture
// files instead, and decodes what the program embedded to compare it with the originals.
const QByteArray kBanner = QByteArrayLiteral("/*Powered by Embedora @" EMBEDORA_WEB_DOMAIN "*/");

// The rule's image line, its data URI made here independently of the engine.
QByteArray imageLine(const QByteArray& uri) {
    return "background-image: url(\"" + uri + "\"); background-repeat: no-repeat;";
}

// The result's length counts the prefix and the padding, which the size tests rely on:
// "data:image/webp;base64," is 23 bytes, then come 4 bytes for each started group of 3 in the
// payload.
QByteArray base64Uri(const QByteArray& mediaType, const QByteArray& payload) {
    return "data:" + mediaType + ";base64," + payload.toBase64();
}

// For the plain documents here (no text, comments or quotes of one kind inside the other): values
// in single quotes, no blanks between tags or before a tag's end, then percent-encoded but for
// blanks, ' and >.
QByteArray svgUri(const QByteArray& document) {
    // Trimming keeps a newline at the document's end from showing up as %0A in the URI.
    QString text = QString::fromUtf8(document).trimmed();
    // A value holding either kind of quote doesn't match and keeps its quotes: width="48" becomes
    // width='48', while id='a#"b' stays and is later encoded as id='a%23%22b'.
    static const QRegularExpression doubleQuoted(QStringLiteral("=\"([^\"']*)\""));
    static const QRegularExpression betweenTags(QStringLiteral(">\\s+<"));
    static const QRegularExpression beforeEnd(QStringLiteral("\\s+(/?>)"));
    // The quotes must be swapped before the encoding, which turns a double quote into %22 and
    // would leave nothing to match.
    text.replace(doubleQuoted, QStringLiteral("='\\1'"));
    text.replace(betweenTags, QStringLiteral("><"));
    text.replace(beforeEnd, QStringLiteral("\\1"));
    QByteArray plain;
    // Collects the printable ASCII characters that stay as they are, from the blank up to ~. The
    // six left out are encoded, as are control characters and bytes beyond ASCII, so <g> becomes
    // %3Cg>. The percent sign has to be among them, or decoding would take a literal one for the
    // start of an escape.
    for (char c = 0x20; c < 0x7F; ++c)
        if (!QByteArray("\"#%&<\\").contains(c))
            plain.append(c);
    return "data:image/svg+xml," + text.toUtf8().toPercentEncoding(plain);
}

// Lines end in CRLF and the comparisons are byte for byte. The id is the class name expected for a
// file, its dot turned into an underscore: logo.svg gives logo_svg.
QByteArray rule(const QByteArray& id, int width, int height, const QByteArray& uri) {
    return "." + id + " {\r\nwidth:" + QByteArray::number(width) +
           "px;\r\nheight:" + QByteArray::number(height) + "px;\r\n" + imageLine(uri) + "\r\n}\r\n";
}

} // namespace

// QtTest calls initTestCase first and the other private slots in the order declared, except
// sizeBudget_data, which supplies the rows for sizeBudget. The tests share one folder, so a new
// one should pick file names that the others don't read.
class TestCliFormats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void threeWebFormats();
    void svgAsBase64();
    void contentDecidesTheType();
    void invalidSvgFails();
    void sizeBudget_data();
    void sizeBudget();
    void maxSizeWritesNothingToStandardOutput();
    void verboseSummary();
    void optimizedAndTold();

private:
    QString write(const QString& name, const QByteArray& bytes);
    QTemporaryDir m_dir;
    // The exact bytes of logo.svg, icon.webp and photo.jpg. Expected output is computed from
    // these, so they must stay in step with the files after initTestCase.
    QByteArray m_svg;
    QByteArray m_webp;
    QByteArray m_jpeg;
};

// Ends the whole run on failure, because QVERIFY returns without a value and so doesn't fit a
// function that returns a path.
QString TestCliFormats::write(const QString& name, const QByteArray& bytes) {
    QString path = m_dir.filePath(name);
    if (!WriteFileBytes(path, bytes))
        qFatal("cannot write a test picture");
    return path;
}

void TestCliFormats::initTestCase() {
    QVERIFY(m_dir.isValid());
    // The id puts a # and a double quote inside a single-quoted value, so the expected URI covers
    // both escapes.
    m_svg = QByteArray::fromStdString(svgDocument("width=\"48\" height=\"16\" id='a#\"b'"));
    m_webp = QByteArray::fromStdString(webpPicture(20, 10, true));
    m_jpeg = QByteArray::fromStdString(qtPicture(320, 240, "jpeg"));
    write(QStringLiteral("logo.svg"), m_svg);
    write(QStringLiteral("icon.webp"), m_webp);
    write(QStringLiteral("photo.jpg"), m_jpeg);
}

void TestCliFormats::threeWebFormats() {
    const CliResult result = RunCli(
        {QStringLiteral("css"), m_dir.filePath(QStringLiteral("logo.svg")),
         m_dir.filePath(QStringLiteral("icon.webp")), m_dir.filePath(QStringLiteral("photo.jpg"))});
    // Standard error is compared first, so that a failing run shows its message in the test log
    // rather than a bare exit code.
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, kBanner + "\r\n" + rule("logo_svg", 48, 16, svgUri(m_svg)) +
                             rule("icon_webp", 20, 10, base64Uri("image/webp", m_webp)) +
                             rule("photo_jpg", 320, 240, base64Uri("image/jpeg", m_jpeg)));
}

// The base64 form carries the document's bytes untouched, whereas the default form in
// threeWebFormats has its quotes and blanks rewritten.
void TestCliFormats::svgAsBase64() {
    const CliResult result = RunCli({QStringLiteral("css"), QStringLiteral("--svg-base64"),
                                     m_dir.filePath(QStringLiteral("logo.svg"))});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out,
             kBanner + "\r\n" + rule("logo_svg", 48, 16, base64Uri("image/svg+xml", m_svg)));
}

// A wrong extension is a warning and not a failure. The media type follows the JPEG content, while
// the class name still comes from the file name, hence shot_png with image/jpeg. Warnings and
// rules both follow the order of the arguments.
void TestCliFormats::contentDecidesTheType() {
    const QString shot = write(QStringLiteral("shot.png"), m_jpeg);
    const QString plain =
        write(QStringLiteral("plain.svg"), QByteArray::fromStdString(svgDocument("")));
    const CliResult result = RunCli({QStringLiteral("css"), shot, plain});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err,
             "embedora-cli: warning: \"" + shot.toUtf8() +
                 "\" holds JPEG data, not PNG: embedded as image/jpeg\n"
                 "embedora-cli: warning: \"" +
                 plain.toUtf8() +
                 "\" gives no width and height nor a viewBox: taken as 10 x 7 pixels\n");
    QCOMPARE(result.out,
             kBanner + "\r\n" + rule("shot_png", 320, 240, base64Uri("image/jpeg", m_jpeg)) +
                 rule("plain_svg", 10, 7, svgUri(QByteArray::fromStdString(svgDocument("")))));
}

void TestCliFormats::invalidSvgFails() {
    // The g element is still open when svg is closed. The valid logo.svg goes first in the run, to
    // show that one bad picture keeps the whole sheet from being written.
    const QString bad = write(QStringLiteral("bad.svg"), "<svg><g></svg>");
    const QString out = m_dir.filePath(QStringLiteral("bad.css"));
    const CliResult result =
        RunCli({QStringLiteral("css"), m_dir.filePath(QStringLiteral("logo.svg")), bad,
                QStringLiteral("-o"), out});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err, "embedora-cli: Unable to read picture \"" + bad.toUtf8() +
                             "\": it is no well-formed SVG document (line 1: Opening and ending "
                             "tag mismatch.)\n");
    QVERIFY(!QFile::exists(out));
}

void TestCliFormats::sizeBudget_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<bool>("written");
    // A limit of kib KiB that the JPEG's URI passes and the SVG's does not.
    const int jpegUri = int(base64Uri("image/jpeg", m_jpeg).size());
    // The division rounds down, so the limit falls just below the JPEG's URI: 5000 bytes would
    // give 4 KiB, or 4096 bytes. The check after it rules out an exact multiple of 1024, where the
    // URI would equal the limit instead of passing it, and keeps the SVG under even a 1 KiB limit.
    const int kib = jpegUri / 1024;
    QVERIFY(kib >= 1 && kib * 1024 < jpegUri && svgUri(m_svg).size() < 1024);
    const QString limit = QString::number(kib);
    const QByteArray limitText =
        QByteArray::number(kib) + " KiB (" + QByteArray::number(kib * 1024) + " bytes)";
    const QByteArray photo = m_dir.filePath(QStringLiteral("photo.jpg")).toUtf8();
    const QByteArray over = "\"" + photo + "\": its data URI of " + QByteArray::number(jpegUri) +
                            " bytes is larger than ";
    QTest::newRow("within both") << QStringList{QStringLiteral("--warn-size"), QStringLiteral("64"),
                                                QStringLiteral("--max-size"), QStringLiteral("64")}
                                 << 0 << QByteArray() << true;
    QTest::newRow("warn") << QStringList{QStringLiteral("--warn-size"), limit} << 0
                          << "embedora-cli: warning: " + over + "--warn-size " + limitText + "\n"
                          << true;
    QTest::newRow("max") << QStringList{QStringLiteral("--max-size"), limit} << 1
                         << "embedora-cli: " + over + "--max-size " + limitText +
                                ": nothing written\n"
                         << false;
    // Zero is a real limit, not a way to turn the warning off. The maximum is one KiB above the
    // rounded-down size, so the JPEG stays within it: 5000 bytes against 5120. The error column is
    // left empty, as sizeBudget counts the warnings for this row.
    QTest::newRow("zero warns of every picture")
        << QStringList{QStringLiteral("--warn-size"), QStringLiteral("0"),
                       QStringLiteral("--max-size"), QString::number(kib + 1)}
        << 0 << QByteArray() << true;
}

void TestCliFormats::sizeBudget() {
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    QFETCH(bool, written);
    const QString out = m_dir.filePath(QStringLiteral("budget.css"));
    // The rows share one output path, so a file left by an earlier row would make the "max" row
    // look as if it had written one.
    QFile::remove(out);
    QStringList args{QStringLiteral("css")};
    args << options << m_dir.filePath(QStringLiteral("logo.svg"))
         << m_dir.filePath(QStringLiteral("photo.jpg")) << QStringLiteral("-o") << out;
    const CliResult result = RunCli(args);
    QCOMPARE(result.exitCode, exitCode);
    // Chosen by the start of the row's name, so renaming that row changes the check. The two
    // warnings are for logo.svg and photo.jpg.
    if (QByteArray(QTest::currentDataTag()).startsWith("zero"))
        QCOMPARE(result.err.count("embedora-cli: warning: "), 2);
    else
        QCOMPARE(result.err, error);
    QCOMPARE(QFile::exists(out), written);
}

// Standard output is streamed in pieces: a first picture whose rule fills a piece would reach
// it before a later picture breaks the limit.
void TestCliFormats::maxSizeWritesNothingToStandardOutput() {
    const QByteArray first = QByteArray::fromStdString(qtPicture(560, 560, "bmp"));
    const QByteArray second = QByteArray::fromStdString(qtPicture(700, 700, "bmp"));
    const qsizetype firstUri = base64Uri("image/bmp", first).size();
    const qsizetype secondUri = base64Uri("image/bmp", second).size();
    // Makes sure the first rule alone exceeds 1 MiB, without which the case would no longer test
    // streaming. At three bytes a pixel, 560 x 560 gives about 1.25 million bytes of base64.
    QVERIFY(firstUri > (1 << 20));
    // Halfway between the two sizes, so the first picture passes and the second breaks the limit.
    // At three bytes a pixel that is about 1.25 and 1.96 million bytes, with a limit of 1569 KiB,
    // near 1.61 million.
    const QString limit = QString::number((firstUri + secondUri) / 2 / 1024);
    const CliResult result = RunCli({QStringLiteral("css"), QStringLiteral("--max-size"), limit,
                                     write(QStringLiteral("first.bmp"), first),
                                     write(QStringLiteral("second.bmp"), second)});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.endsWith(": nothing written\n"), result.err.constData());
    // Not even the banner may appear, so the sizes have to be known before the first byte goes
    // out.
    QCOMPARE(result.out.size(), 0);
}

void TestCliFormats::verboseSummary() {
    const QString dir = m_dir.path() + QLatin1Char('/');
    struct Entry {
        QString name;
        qsizetype uriBytes;
    };
    // icon.webp is listed twice on purpose: a repeated picture counts again in both the number of
    // images and the total.
    const std::vector<Entry> entries = {
        {QStringLiteral("icon.webp"), base64Uri("image/webp", m_webp).size()},
        {QStringLiteral("logo.svg"), svgUri(m_svg).size()},
        {QStringLiteral("photo.jpg"), base64Uri("image/jpeg", m_jpeg).size()},
        {QStringLiteral("icon.webp"), base64Uri("image/webp", m_webp).size()},
    };
    QStringList args{QStringLiteral("page"), QStringLiteral("--verbose")};
    qsizetype total = 0;
    for (const Entry& entry : entries) {
        args << dir + entry.name;
        total += entry.uriBytes;
    }
    args << QStringLiteral("-o") << dir + QStringLiteral("g.html");
    const CliResult result = RunCli(args);
    QCOMPARE(result.exitCode, 0);
    // Largest first; of equal ones, the first in the list.
    std::vector<Entry> largest = entries;
    std::stable_sort(largest.begin(), largest.end(),
                     [](const Entry& a, const Entry& b) { return a.uriBytes > b.uriBytes; });
    QByteArray expected = "embedora-cli: 4 images, " + QByteArray::number(total) +
                          " bytes of data URIs; the largest:";
    // Three of the four entries are named, so the smallest is missing from the line though its
    // bytes are in the total.
    for (std::size_t i = 0; i < 3; ++i)
        expected += QByteArray(i == 0 ? " " : ", ") + "\"" + (dir + largest[i].name).toUtf8() +
                    "\" " + QByteArray::number(largest[i].uriBytes) + " bytes";
    QCOMPARE(result.err, expected + "\n");
}

// --optimize on real fixtures: the sheet carries the smaller pictures, which show the same, and
// --verbose tells the bytes before and after per type and what the sheet costs to send.
void TestCliFormats::optimizedAndTold() {
    const QString fixtures = QStringLiteral(EMBEDORA_FIXTURES);
    const QString png = fixtures + QStringLiteral("/core/logo.png");
    const QString gif = fixtures + QStringLiteral("/core/anim.gif");
    const QString jpeg = fixtures + QStringLiteral("/jpeg/baseline-420.jpg");
    const QString svg = fixtures + QStringLiteral("/optimize/editor.svg");
    const QString sheet = m_dir.filePath(QStringLiteral("optimized.css"));
    const CliResult result =
        RunCli({QStringLiteral("css"), QStringLiteral("--optimize"), QStringLiteral("--verbose"),
                png, gif, jpeg, svg, QStringLiteral("-o"), sheet});
    QCOMPARE(result.exitCode, 0);
    QFile written(sheet);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray css = written.readAll();

    // Each picture's bytes as embedded, and its size on disk.
    auto embedded = [&](const QByteArray& mediaType) {
        const QByteArray start =
            "data:" + mediaType + (mediaType == "image/svg+xml" ? "," : ";base64,");
        const qsizetype at = css.indexOf(start);
        const qsizetype end = css.indexOf("\")", at);
        const QByteArray data = css.mid(at + start.size(), end - at - start.size());
        return mediaType == "image/svg+xml" ? QByteArray::fromPercentEncoding(data)
                                            : QByteArray::fromBase64(data);
    };
    auto fileSize = [](const QString& path) { return QFileInfo(path).size(); };
    const QByteArray pngAfter = embedded("image/png");
    const QByteArray jpegAfter = embedded("image/jpeg");
    const QByteArray svgAfter = embedded("image/svg+xml");
    QVERIFY(pngAfter.size() < fileSize(png));
    QVERIFY(jpegAfter.size() < fileSize(jpeg));
    QVERIFY(svgAfter.size() < fileSize(svg));
    // The GIF is expected to keep its size, which also fixes its line in the summary at 0.0%.
    QCOMPARE(embedded("image/gif").size(), fileSize(gif));
    for (const auto& [path, after] : {std::pair{png, pngAfter}, std::pair{jpeg, jpegAfter}}) {
        QImage before(path);
        // Both sides are brought to one format with 16 bits a channel, so a picture stored in
        // another pixel layout still compares equal, and deep colours aren't rounded to 8 bits
        // first.
        QCOMPARE(QImage::fromData(after).convertToFormat(QImage::Format_RGBA64),
                 before.convertToFormat(QImage::Format_RGBA64));
    }

    const QList<QByteArray> lines = result.err.split('\n');
    QCOMPARE(lines.size(), 8); // the summary, four types, in all, the output, and the last newline
    auto line = [](const char* type, qint64 before, qint64 after,
                   const char* count = "1 image") -> QByteArray {
        // The saving in tenths of a percent, rounded to the nearest in whole numbers: 600 -> 200
        // bytes gives 800600 / 1200 = 667, shown as -66.7%. Equal sizes give 0 and no minus sign.
        // The size before must not be zero, as it is the divisor.
        const qint64 tenths = (2000 * (before - after) + before) / (2 * before);
        return "embedora-cli: " + QByteArray(type) + ": " + count + ", " +
               QByteArray::number(before) + " -> " + QByteArray::number(after) + " bytes (" +
               (tenths > 0 ? "-" : "") + QByteArray::number(tenths / 10) + "." +
               QByteArray::number(tenths % 10) + "%)";
    };
    // The types come in alphabetical order, not in that of the arguments, which start with the
    // PNG.
    QCOMPARE(lines[1], line("image/gif", fileSize(gif), fileSize(gif)));
    QCOMPARE(lines[2], line("image/jpeg", fileSize(jpeg), jpegAfter.size()));
    QCOMPARE(lines[3], line("image/png", fileSize(png), pngAfter.size()));
    QCOMPARE(lines[4], line("image/svg+xml", fileSize(svg), svgAfter.size()));
    // The last percentage comes from the summed sizes; it is not an average of the four above it.
    const qint64 before = fileSize(png) + fileSize(gif) + fileSize(jpeg) + fileSize(svg);
    const qint64 after = pngAfter.size() + fileSize(gif) + jpegAfter.size() + svgAfter.size();
    QCOMPARE(lines[5], line("in all", before, after, "4 images"));
    static const QRegularExpression told(QStringLiteral(
        "^embedora-cli: output: (\\d+) bytes; (\\d+) after gzip -9, (\\d+) after Brotli$"));
    const QRegularExpressionMatch match = told.match(QString::fromUtf8(lines[6]));
    QVERIFY2(match.hasMatch(), lines[6].constData());
    // The size told is that of the whole sheet, with banner and rules, not just of the URIs.
    QCOMPARE(match.captured(1).toLongLong(), css.size());
    // The compressed sizes are only bounded, since the exact numbers depend on the compressor.
    for (const int compressed : {2, 3})
        QVERIFY(match.captured(compressed).toLongLong() > 0 &&
                match.captured(compressed).toLongLong() < css.size());

    // Without --optimize the sheet has every picture as it was.
    const CliResult plain = RunCli({QStringLiteral("css"), png});
    QVERIFY(plain.out.contains(base64Uri("image/png", [&] {
        QFile file(png);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }())));
}

// The generated moc file has to be included after this, because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_MAIN(TestCliFormats)
#include "cli_formats_test.moc"
