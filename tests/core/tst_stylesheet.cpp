/*
 * Checks that a list of pictures becomes the expected CSS text: a banner line, then one rule for
 * each picture that is not marked Missing. The sheet is produced in two ways: BuildStyleSheet
 * works in lines, returned or handed to a sink, while WriteStyleSheet hands pieces of text to a
 * sink and takes a worker count. The line form is checked against spelled-out lines and golden
 * files, and then serves as the reference for the piece form. Failure tests require the same error
 * and the same progress calls from both, with End reported even when an exception leaves the
 * function. Large and damaged pictures are generated into a temporary directory.
 */
#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/lines.h"
#include "core/picture/picture.h"
#include "core/sheet/checks.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/internal/data_uri.h"
#include "core/sheet/stylesheet.h"
#include "core/sheet/text_lines.h"
#include "core_support.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fstream>

using namespace embedora;
using embedora::test::fixture;
using embedora::test::goldenList;
using embedora::test::RecordingProgress;
using embedora::test::toStd;

namespace {

// Taken from the program, so the other tests follow a change of wording; banner() compares it with
// the spelled-out text.
const std::string kBanner = StyleSheetBanner();

// A picture of noise, which PNG can hardly compress: about 3.5 bytes a pixel.
void writeNoisePng(const std::string& path, int width, int height) {
    // The helper returns void because QVERIFY leaves the enclosing function with a bare return.
    QImage noise(width, height, QImage::Format_RGB32);
    std::uint32_t seed = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 32 bits, and the fixed start value makes the picture
            // the same on each run. The shift drops the low bits, which vary least in such a
            // generator. The first seed is 1015568748, giving the pixel red 60, green 136, blue
            // 89.
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, seed >> 8);
        }
    QVERIFY(noise.save(QString::fromStdString(path), "PNG"));
}

// The expected text of a rule's image line. pngBackgroundFlattensPngOnly relies on the length of
// the part after the URI, so a change here has to be carried over there.
std::string imageLine(const std::string& uri) {
    return "background-image: url(\"" + uri + "\"); background-repeat: no-repeat;";
}

} // namespace

class TestStyleSheet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void banner();
    void goldenSheets_data();
    void goldenSheets();
    void oneOpaquePng();
    void emptyAndAllMissingGiveBanner();
    void progressStepsPerExportedEntry();
    void additionalCode_data();
    void additionalCode();
    void pngBackgroundFlattensPngOnly();
    void sinkReceivesTheSameLines();
    void failuresStopAndEndProgress_data();
    void failuresStopAndEndProgress();
    void textMatchesLines_data();
    void textMatchesLines();
    void longImageLinesComeInPieces();
    void firstFailureInListOrderWins();
    void failingSinkStopsTheWork();

private:
    QTemporaryDir m_dir;
};

void TestStyleSheet::banner() {
    // Neighbouring string literals are joined at compile time, so the domain macro has to expand
    // to a literal.
    QCOMPARE(kBanner, std::string("/*Powered by Embedora @" EMBEDORA_WEB_DOMAIN "*/"));
}

void TestStyleSheet::goldenSheets_data() {
    QTest::addColumn<bool>("additional");
    QTest::addColumn<QString>("golden");
    QTest::newRow("plain") << false << "sheet.css";
    QTest::newRow("additional code") << true << "sheet-additional.css";
}

void TestStyleSheet::goldenSheets() {
    QFETCH(bool, additional);
    QFETCH(QString, golden);
    StyleSheetOptions options;
    options.additionalCss = additional;
    // The lines are set for both rows, so the plain golden file also proves that they are ignored
    // while the flag is off.
    options.additionalCssLines = {"display:block;", "border: 1px solid #000;"};
    const std::string text = LinesToText(BuildStyleSheet(goldenList(), options));
    EMBEDORA_VERIFY_GOLDEN(text, toStd(golden));
}

void TestStyleSheet::oneOpaquePng() {
    ConversionList list;
    list.Append(fixture("logo.png"));
    const std::vector<std::string> lines = BuildStyleSheet(list, {});
    // The class name comes from the file name with its dot turned into an underscore. Without a
    // background colour the URI carries the bytes of the file as they are.
    QCOMPARE(lines, (std::vector<std::string>{
                        kBanner, ".logo_png {", "width:120px;", "height:40px;",
                        imageLine(BuildFileDataUri("image/png", fixture("logo.png"))), "}"}));
}

void TestStyleSheet::emptyAndAllMissingGiveBanner() {
    RecordingProgress progress;
    QCOMPARE(BuildStyleSheet(ConversionList(), {}, &progress), std::vector<std::string>{kBanner});
    // Begin and End come as a pair even when there is nothing to do between them.
    QCOMPARE(progress.calls, (std::vector<std::string>{"Begin(0)", "End"}));

    // Missing entries are never read, whatever they name.
    ConversionList missing(std::vector<ConversionEntry>{{"/no/such.png", EntryMark::Missing},
                                                        {"/no/such.txt", EntryMark::Missing}});
    RecordingProgress progress2;
    QCOMPARE(BuildStyleSheet(missing, {}, &progress2), std::vector<std::string>{kBanner});
    // Begin announces the length of the list, Missing entries included, but they produce no Step.
    QCOMPARE(progress2.calls, (std::vector<std::string>{"Begin(2)", "End"}));
}

void TestStyleSheet::progressStepsPerExportedEntry() {
    ConversionList list = goldenList();      // 15 entries, one Missing
    list.SetMark(0, EntryMark::NameWarning); // warnings do not matter to the export
    RecordingProgress progress;
    (void)BuildStyleSheet(list, {}, &progress);
    std::vector<std::string> expected{"Begin(15)"};
    // Of the 15 entries one is skipped, which leaves 14 steps. The entry marked NameWarning still
    // counts as exported.
    expected.insert(expected.end(), 14, "Step");
    expected.push_back("End");
    QCOMPARE(progress.calls, expected);
}

void TestStyleSheet::additionalCode_data() {
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArrayList>("added");
    QTest::newRow("one line") << true << QByteArray("display:block;")
                              << QByteArrayList{"display:block;"};
    // A CRLF ends a line just as a lone LF does, and the leading blanks of the second line
    // survive.
    QTest::newRow("final break is no line")
        << true << QByteArray("a: 1;\r\n  b: 2;\r\n") << QByteArrayList{"a: 1;", "  b: 2;"};
    QTest::newRow("empty lines kept")
        << true << QByteArray("a;\n\nb;") << QByteArrayList{"a;", "", "b;"};
    // Empty text gives no lines at all, not one empty line, so the rule looks the same as with the
    // flag off.
    QTest::newRow("flag on, empty text") << true << QByteArray() << QByteArrayList{};
    QTest::newRow("flag off") << false << QByteArray("display:block;") << QByteArrayList{};
}

void TestStyleSheet::additionalCode() {
    QFETCH(bool, flag);
    QFETCH(QByteArray, code);
    QFETCH(QByteArrayList, added);
    ConversionList list;
    list.Append(fixture("pic.bmp"));
    StyleSheetOptions options;
    options.additionalCss = flag;
    // The text is split here and not by the sheet builder, which takes finished lines. This test
    // therefore covers SplitLines together with the export.
    options.additionalCssLines = SplitLines(code.toStdString());
    std::vector<std::string> expected{kBanner, ".pic_bmp {", "width:3px;", "height:2px;",
                                      imageLine(BuildFileDataUri("image/bmp", fixture("pic.bmp")))};
    // Additional lines belong after the image line and before the closing brace, in the order
    // given.
    for (const QByteArray& line : added)
        expected.push_back(line.toStdString());
    expected.push_back("}");
    QCOMPARE(BuildStyleSheet(list, options), expected);
}

void TestStyleSheet::pngBackgroundFlattensPngOnly() {
    ConversionList list;
    list.Append(fixture("clear.png"));
    list.Append(fixture("SHOUT.PNG"));
    list.Append(fixture("anim.gif"));
    StyleSheetOptions options;
    options.pngBackground = true;
    options.pngBackgroundColor = {255, 0, 0};
    const std::vector<std::string> lines = BuildStyleSheet(list, options);
    // The banner plus three rules of five lines each: selector, width, height, image and closing
    // brace. The image lines therefore sit at 4, 9 and 14.
    QCOMPARE(lines.size(), std::size_t(16));
    QCOMPARE(lines[4], imageLine(BuildStreamDataUri(
                           "image/png", FlattenPngEntry(fixture("clear.png"), {255, 0, 0}))));
    const std::string prefix = "background-image: url(\"data:image/png;base64,";
    QVERIFY(lines[4].starts_with(prefix));
    // The 33 characters cut from the end are what imageLine puts after the URI, from the closing
    // quote to the final semicolon. What remains between them and the prefix is pure Base64.
    const QByteArray flat = QByteArray::fromBase64(QByteArray::fromStdString(
        lines[4].substr(prefix.size(), lines[4].size() - prefix.size() - 33)));
    const QImage image = QImage::fromData(flat, "PNG");
    QCOMPARE(image.size(), QSize(3, 2));
    QCOMPARE(image.pixel(2, 1), qRgb(255, 0, 0));
    // The capital extension must be treated as PNG too, while the GIF below keeps its original
    // bytes.
    QCOMPARE(lines[9], imageLine(BuildStreamDataUri(
                           "image/png", FlattenPngEntry(fixture("SHOUT.PNG"), {255, 0, 0}))));
    QCOMPARE(lines[14], imageLine(BuildFileDataUri("image/gif", fixture("anim.gif"))));

    // The colour stays set, so this shows that the flag alone decides whether flattening takes
    // place.
    options.pngBackground = false;
    QCOMPARE(BuildStyleSheet(list, options)[4],
             imageLine(BuildFileDataUri("image/png", fixture("clear.png"))));
}

void TestStyleSheet::sinkReceivesTheSameLines() {
    const ConversionList list = goldenList();
    std::vector<std::string> streamed;
    // Each line is copied into a string because a string_view does not own the text it points to.
    BuildStyleSheet(list, {}, nullptr,
                    [&streamed](std::string_view line) { streamed.emplace_back(line); });
    QCOMPARE(streamed, BuildStyleSheet(list, {}));
}

void TestStyleSheet::failuresStopAndEndProgress_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown extension")
        << "notes.txt" << QByteArray("x") << "Unknown picture extension";
    QTest::newRow("no extension") << "README" << QByteArray("x") << "Unknown picture extension";
    QTest::newRow("not a picture") << "fake.png" << QByteArray("text")
                                   << "Unable to read picture \"%1\": Unable to read image data";
    // The empty name tells the test to write no file and to use a path that does not exist.
    QTest::newRow("vanished") << "" << QByteArray() << "Unable to open file \"%1\"";
}

void TestStyleSheet::failuresStopAndEndProgress() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    // The default for the "vanished" row; no test writes a file of this name.
    std::string path = toStd(m_dir.path()) + "/vanished.png";
    if (!name.isEmpty()) {
        path = toStd(m_dir.path()) + "/" + toStd(name);
        std::ofstream(path, std::ios::binary) << content.toStdString();
    }
    ConversionList list;
    // The bad entry stands between two good ones: the first shows what is delivered before the
    // failure, the last that nothing after it is.
    list.Append(fixture("logo.png"));
    list.Append(path);
    list.Append(fixture("photo.jpg"));
    RecordingProgress progress;
    std::vector<std::string> sunk;
    try {
        BuildStyleSheet(list, {}, &progress,
                        [&sunk](std::string_view line) { sunk.emplace_back(line); });
        QFAIL("no error");
    } catch (const Error& error) {
        // arg puts the path in place of %1; a message without that marker comes back unchanged.
        QCOMPARE(std::string(error.what()), toStd(message.arg(QString::fromStdString(path))));
    }
    // The single Step belongs to the first picture. The failing entry gets none, and End still
    // follows.
    QCOMPARE(progress.calls, (std::vector<std::string>{"Begin(3)", "Step", "End"}));
    // One banner line and five lines of the first rule make 6, so no part of the failing rule
    // reaches the sink.
    QCOMPARE(sunk.size(), std::size_t(6)); // the banner and the first rule only

    // The same with the files read ahead on other threads.
    RecordingProgress textProgress;
    try {
        WriteStyleSheet(
            list, {}, &textProgress, [](std::string_view) {}, 2);
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(std::string(error.what()), toStd(message.arg(QString::fromStdString(path))));
    }
    QCOMPARE(textProgress.calls, progress.calls);
}

void TestStyleSheet::textMatchesLines_data() {
    QTest::addColumn<unsigned>("workers");
    QTest::addColumn<int>("variant"); // 0 plain, 1 additional code, 2 PNG background
    // Four worker counts, zero among them, times three variants make twelve rows. The output must
    // not depend on how many threads read ahead.
    for (const unsigned workers : {0u, 1u, 2u, 5u})
        for (int variant = 0; variant < 3; ++variant)
            QTest::addRow("%u workers, variant %d", workers, variant) << workers << variant;
}

void TestStyleSheet::textMatchesLines() {
    QFETCH(unsigned, workers);
    QFETCH(int, variant);
    StyleSheetOptions options;
    options.additionalCss = variant == 1;
    options.additionalCssLines = {"display:block;", "", "border: 1px solid #000;"};
    options.pngBackground = variant == 2;
    options.pngBackgroundColor = {10, 200, 30};
    ConversionList list = goldenList();
    // Makes sure that a skipped entry neither ends the work nor shifts the order of the rules that
    // follow.
    list.Append(fixture("logo.png")); // after the Missing entry
    RecordingProgress lineProgress;
    const std::string expected = LinesToText(BuildStyleSheet(list, options, &lineProgress));
    RecordingProgress textProgress;
    std::string text;
    WriteStyleSheet(
        list, options, &textProgress, [&text](std::string_view piece) { text += piece; }, workers);
    // The pieces may be cut anywhere, so they are compared after joining and not one by one.
    QCOMPARE(text, expected);
    QCOMPARE(textProgress.calls, lineProgress.calls);
    if (variant == 0) {
        text.clear();
        // The golden file describes the list without the extra picture appended above, so a fresh
        // list is used.
        WriteStyleSheet(
            goldenList(), options, nullptr, [&text](std::string_view piece) { text += piece; },
            workers);
        EMBEDORA_VERIFY_GOLDEN(text, "sheet.css");
    }
}

void TestStyleSheet::longImageLinesComeInPieces() {
    // About 2 MB: its image line is far longer than one piece.
    const std::string big = toStd(m_dir.path()) + "/noise.png";
    writeNoisePng(big, 900, 600);
    ConversionList list;
    // Large and small pictures alternate, so a small one can be ready before the large one ahead
    // of it and still has to wait for its turn.
    for (const std::string& path : {big, fixture("logo.png"), big, fixture("photo.jpg")})
        list.Append(path);
    std::string text;
    std::size_t largest = 0;
    int pieces = 0;
    WriteStyleSheet(
        list, {}, nullptr,
        [&](std::string_view piece) {
            text += piece;
            largest = std::max(largest, piece.size());
            ++pieces;
        },
        2);
    QCOMPARE(text, LinesToText(BuildStyleSheet(list, {})));
    // At about 3.5 bytes a pixel the 540,000 pixels take 1.9 MB, or 2.5 MB in Base64. One copy
    // stays below this limit and two exceed it, so both must be present.
    QVERIFY(text.size() > 3'000'000);
    QVERIFY(pieces > 3);
    // A piece may hold 1 MiB plus 4096 bytes, 1,052,672 in all, so an image line of 2.5 MB cannot
    // arrive whole.
    QVERIFY(largest <= (std::size_t(1) << 20) + 4096);
}

void TestStyleSheet::firstFailureInListOrderWins() {
    // The second entry fails only after decoding most of a large picture; the third fails at
    // once. Whichever worker finds its failure first, the list's order decides.
    QImage picture(1200, 900, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 20, 30, 128));
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x & 255, y & 255, (x * y) & 255, 255));
    // The buffer writes straight into this array, which therefore has to outlive it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "PNG"));
    const std::string cut = toStd(m_dir.path()) + "/cut.png";
    // Keeping nine tenths leaves the header intact, so the damage shows up late in decoding.
    std::ofstream(cut, std::ios::binary) << bytes.left(bytes.size() * 9 / 10).toStdString();
    const std::string gone = toStd(m_dir.path()) + "/gone.jpg";
    ConversionList list;
    for (const std::string& path : {fixture("logo.png"), cut, gone, fixture("photo.jpg")})
        list.Append(path);
    // Thread timing differs between runs; repeating gives a wrong order more chances to appear.
    for (int round = 0; round < 5; ++round) {
        RecordingProgress progress;
        try {
            WriteStyleSheet(
                list, {}, &progress, [](std::string_view) {}, 3);
            QFAIL("no error");
        } catch (const Error& error) {
            QCOMPARE(std::string(error.what()),
                     "Unable to read picture \"" + cut + "\": Unable to read image data");
        }
        // The Step is for logo.png. The early failure of gone.jpg must not show in the error or in
        // the progress.
        QCOMPARE(progress.calls, (std::vector<std::string>{"Begin(4)", "Step", "End"}));
    }
}

void TestStyleSheet::failingSinkStopsTheWork() {
    // The first piece is full long before the end, while the workers still read ahead.
    const std::string big = toStd(m_dir.path()) + "/noise-first.png";
    writeNoisePng(big, 900, 600);
    const ConversionList golden = goldenList();
    ConversionList list;
    list.Append(big);
    for (int i = 0; i < 6; ++i)
        for (const ConversionEntry& entry : golden.entries())
            if (entry.Mark != EntryMark::Missing)
                list.Append(entry.Path);
    int calls = 0;
    RecordingProgress progress;
    try {
        WriteStyleSheet(
            list, {}, &progress,
            [&calls](std::string_view) {
                // Throws on the first call alone; a later call would pass silently but raise the
                // count checked below.
                if (++calls == 1)
                    throw Error("Unable to create file \"full.css\"");
            },
            2);
        QFAIL("no error");
    } catch (const Error& error) {
        // The sink's own error has to reach the caller unchanged, not replaced by one from a
        // worker.
        QCOMPARE(std::string(error.what()), std::string("Unable to create file \"full.css\""));
    }
    QCOMPARE(calls, 1);
    // The last call alone is compared, so the test does not fix how many steps were reported
    // before the sink failed.
    QCOMPARE(progress.calls.back(), std::string("End"));
}

// Qt Test finds the test slots through the meta-object code included below, so a new test must be
// declared in the slots section to run.
QTEST_GUILESS_MAIN(TestStyleSheet)
#include "tst_stylesheet.moc"
