/*
 * Runs the style sheet builder on lists of picture files and compares its lines, text, progress
 * calls and errors with expected ones. BuildStyleSheet's lines serve as the reference: some tests
 * spell them out, and WriteStyleSheet's text, read ahead by different numbers of workers, must
 * equal the same lines joined. Golden files pin whole sheets. A slot ending in _data fills the
 * table from which the slot of the same name fetches its columns, once for each row. Most
 * generated pictures go into one temporary folder that lasts for the whole run, so a file written
 * by one test is still there for the next.
 */
#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/lines.h"
#include "codecs/paths.h"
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
using namespace embedora::test;

namespace {

// The other tests compare against this value, and banner() alone pins its wording, so a change of
// the text fails in one place.
const std::string kBanner = StyleSheetBanner();

// A picture of noise, which PNG can hardly compress: about 3.5 bytes a pixel.
void writeNoisePng(const std::string& path, int width, int height) {
    QImage noise(width, height, QImage::Format_RGB32);
    // A fixed seed makes the same picture on each run, so sizes and piece counts stay repeatable.
    std::uint32_t seed = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A linear congruential generator that relies on unsigned wrap-around at 32 bits. Its
            // low bits repeat after short cycles, so the shift below drops eight of them and keeps
            // 24 for the colour.
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, seed >> 8);
        }
    // A failed QVERIFY returns from this helper only; the calling test is marked as failed but
    // runs on.
    QVERIFY(noise.save(QString::fromStdString(path), "PNG"));
}

// The plain image line of a rule. pngBackgroundFlattensPngOnly() cuts off the 33 characters that
// follow the URI here, so the two must change together.
std::string imageLine(const std::string& uri) {
    return "background-image: url(\"" + uri + "\"); background-repeat: no-repeat;";
}

} // namespace

// QtTest finds the private slots through the meta-object and runs them in the order declared, so a
// new test needs only a slot here and its body. The helpers stay outside the slots section, or
// they would be taken for tests.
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
    void retinaRuleShape();
    void retinaPairing_data();
    void retinaPairing();
    void forms_data();
    void forms();
    void selectorTemplates_data();
    void selectorTemplates();
    void selectorTemplateProblems_data();
    void selectorTemplateProblems();

private:
    // A PNG of one colour in the test's folder; its path.
    std::string picture(const std::string& name, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        // The colour comes from the size, so pictures of different small sizes differ in their
        // bytes and a swapped data URI shows up: 4x2 is filled with (4, 2, 0), 8x4 with (8, 4, 0).
        image.fill(qRgb(width, height, 0));
        std::string path = toStd(m_dir.filePath(QString::fromStdString(name)));
        image.save(QString::fromStdString(path), "PNG");
        return path;
    }
    // The media type is fixed, so this fits PNG files such as those from picture().
    std::string uri(const std::string& path) { return BuildFileDataUri("image/png", path); }

    // Lives as long as the test object and is removed with it. Tests that write here share the
    // names: a second file of the same name replaces the first.
    QTemporaryDir m_dir;
};

void TestStyleSheet::banner() {
    // The macro is a string literal that the compiler joins to its neighbours, so the expected
    // text follows the domain set for the build.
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
    // The lines are set in both rows, so the plain row also proves that they are left out while
    // the flag is off.
    options.additionalCssLines = {"display:block;", "border: 1px solid #000;"};
    const std::string text = LinesToText(BuildStyleSheet(goldenList(), options));
    EMBEDORA_VERIFY_GOLDEN(text, toStd(golden));
}

void TestStyleSheet::oneOpaquePng() {
    ConversionList list;
    list.Append(fixture("logo.png"));
    const std::vector<std::string> lines = BuildStyleSheet(list, {});
    // Compares the whole sheet, so a stray line before, inside or after the rule fails too. The
    // class name shows the dot of the file name turned into an underscore.
    QCOMPARE(lines, (std::vector<std::string>{
                        kBanner, ".logo_png {", "width:120px;", "height:40px;",
                        imageLine(BuildFileDataUri("image/png", fixture("logo.png"))), "}"}));
}

void TestStyleSheet::emptyAndAllMissingGiveBanner() {
    RecordingProgress progress;
    QCOMPARE(BuildStyleSheet(ConversionList(), {}, &progress), std::vector<std::string>{kBanner});
    // Begin and End come even when there is nothing to do, so a progress display is closed again.
    QCOMPARE(progress.calls, (std::vector<std::string>{"Begin(0)", "End"}));

    // Missing entries are never read, whatever they name.
    ConversionList missing(std::vector<ConversionEntry>{{"/no/such.png", EntryMark::Missing},
                                                        {"/no/such.txt", EntryMark::Missing}});
    // A new recorder, because the calls of the first run would still be in the old one.
    RecordingProgress progress2;
    QCOMPARE(BuildStyleSheet(missing, {}, &progress2), std::vector<std::string>{kBanner});
    // Begin counts the Missing entries, but they make no Step: two entries give Begin(2) and then
    // End.
    QCOMPARE(progress2.calls, (std::vector<std::string>{"Begin(2)", "End"}));
}

void TestStyleSheet::progressStepsPerExportedEntry() {
    ConversionList list = goldenList();      // 15 entries, one Missing
    list.SetMark(0, EntryMark::NameWarning); // warnings do not matter to the export
    RecordingProgress progress;
    (void)BuildStyleSheet(list, {}, &progress);
    std::vector<std::string> expected{"Begin(15)"};
    // Fifteen entries less the Missing one leave 14 Steps, while Begin still tells 15. A change to
    // goldenList() that adds or removes entries must change both numbers.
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
    // A line break ends a line and doesn't open another, so the text gives two lines, not three.
    // The two leading spaces of the second line stay.
    QTest::newRow("final break is no line")
        << true << QByteArray("a: 1;\r\n  b: 2;\r\n") << QByteArrayList{"a: 1;", "  b: 2;"};
    QTest::newRow("empty lines kept")
        << true << QByteArray("a;\n\nb;") << QByteArrayList{"a;", "", "b;"};
    // Empty text gives no line at all rather than one empty line; otherwise the rule would gain a
    // blank line before its brace.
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
    // Goes through SplitLines rather than a ready list, so the rows cover the way from typed text
    // to lines as well as the output.
    options.additionalCssLines = SplitLines(code.toStdString());
    std::vector<std::string> expected{kBanner, ".pic_bmp {", "width:3px;", "height:2px;",
                                      imageLine(BuildFileDataUri("image/bmp", fixture("pic.bmp")))};
    for (const QByteArray& line : added)
        expected.push_back(line.toStdString());
    // The added lines belong inside the rule, after the image line and before this brace.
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
    // The banner and three rules of five lines each (selector, width, height, image, brace) make 1
    // + 3 * 5 = 16. The image lines therefore stand at 4, 9 and 14.
    QCOMPARE(lines.size(), std::size_t(16));
    QCOMPARE(lines[4], imageLine(BuildStreamDataUri(
                           "image/png", FlattenPngEntry(fixture("clear.png"), {255, 0, 0}))));
    // The flattened picture is also taken out of the sheet and decoded, since comparing with
    // FlattenPngEntry alone would not show that the colour is right.
    const std::string prefix = "background-image: url(\"data:image/png;base64,";
    QVERIFY(lines[4].starts_with(prefix));
    // 33 is the length of what imageLine() puts after the URI, from the closing quote to the last
    // semicolon; what remains is pure base64.
    const QByteArray flat = QByteArray::fromBase64(QByteArray::fromStdString(
        lines[4].substr(prefix.size(), lines[4].size() - prefix.size() - 33)));
    const QImage image = QImage::fromData(flat, "PNG");
    QCOMPARE(image.size(), QSize(3, 2));
    // This pixel must show exactly the background colour, here red.
    QCOMPARE(image.pixel(2, 1), qRgb(255, 0, 0));
    // An extension in capitals counts as PNG as well, so this entry is flattened too.
    QCOMPARE(lines[9], imageLine(BuildStreamDataUri(
                           "image/png", FlattenPngEntry(fixture("SHOUT.PNG"), {255, 0, 0}))));
    // The GIF keeps its own bytes although the option is on.
    QCOMPARE(lines[14], imageLine(BuildFileDataUri("image/gif", fixture("anim.gif"))));

    // With the option off, the colour that is still set has no effect and the file's own bytes are
    // embedded.
    options.pngBackground = false;
    QCOMPARE(BuildStyleSheet(list, options)[4],
             imageLine(BuildFileDataUri("image/png", fixture("clear.png"))));
}

void TestStyleSheet::sinkReceivesTheSameLines() {
    const ConversionList list = goldenList();
    std::vector<std::string> streamed;
    // Each view is copied into a string at once, so the test doesn't depend on how long the
    // builder keeps the line.
    BuildStyleSheet(list, {}, nullptr,
                    [&streamed](std::string_view line) { streamed.emplace_back(line); });
    QCOMPARE(streamed, BuildStyleSheet(list, {}));
}

void TestStyleSheet::failuresStopAndEndProgress_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // %1 in a message stands for the path. The messages without it pass through arg() unchanged,
    // though Qt prints a warning about the missing place.
    QTest::newRow("unknown extension")
        << "notes.txt" << QByteArray("x") << "Unknown picture extension";
    QTest::newRow("no extension") << "README" << QByteArray("x") << "Unknown picture extension";
    QTest::newRow("not a picture")
        << "fake.png" << QByteArray("text") << "Unable to read picture \"%1\": Not a PNG file";
    // The empty name tells the test to write no file, so the path it starts with leads nowhere.
    QTest::newRow("vanished") << "" << QByteArray() << "Unable to open file \"%1\"";
}

void TestStyleSheet::failuresStopAndEndProgress() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    std::string path = toStd(m_dir.path()) + "/vanished.png";
    if (!name.isEmpty()) {
        path = toStd(m_dir.path()) + "/" + toStd(name);
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the builder reads it. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << content.toStdString();
    }
    ConversionList list;
    list.Append(fixture("logo.png"));
    // The bad entry stands between two good ones: the first shows what is done before the failure,
    // the last that nothing follows it.
    list.Append(path);
    list.Append(fixture("photo.jpg"));
    RecordingProgress progress;
    std::vector<std::string> sunk;
    try {
        BuildStyleSheet(list, {}, &progress,
                        [&sunk](std::string_view line) { sunk.emplace_back(line); });
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(std::string(error.what()), toStd(message.arg(QString::fromStdString(path))));
    }
    // The good first entry makes the only Step, and End comes although an exception leaves the
    // builder.
    QCOMPARE(progress.calls, (std::vector<std::string>{"Begin(3)", "Step", "End"}));
    // One banner line and five rule lines. A seventh would mean that part of the failing rule had
    // gone out before its picture was read.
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
    QTest::addColumn<bool>("lf");
    // Four worker counts by three variants give 12 rows, and the LF loop adds 2 * 3 = 6. The names
    // are formatted from the values so that a failing row can be told from the others.
    for (const unsigned workers : {0u, 1u, 2u, 5u})
        for (int variant = 0; variant < 3; ++variant)
            QTest::addRow("%u workers, variant %d", workers, variant)
                << workers << variant << false;
    for (const unsigned workers : {0u, 2u})
        for (int variant = 0; variant < 3; ++variant)
            QTest::addRow("%u workers, variant %d, LF", workers, variant)
                << workers << variant << true;
}

void TestStyleSheet::textMatchesLines() {
    QFETCH(unsigned, workers);
    QFETCH(int, variant);
    QFETCH(bool, lf);
    const LineEnds lineEnds = lf ? LineEnds::Lf : LineEnds::CrLf;
    StyleSheetOptions options;
    options.lineEnds = lineEnds;
    options.additionalCss = variant == 1;
    // The empty line in the middle checks that joining the text neither drops it nor merges its
    // neighbours.
    options.additionalCssLines = {"display:block;", "", "border: 1px solid #000;"};
    options.pngBackground = variant == 2;
    options.pngBackgroundColor = {10, 200, 30};
    ConversionList list = goldenList();
    list.Append(fixture("logo.png")); // after the Missing entry
    RecordingProgress lineProgress;
    // The reference comes from the line builder, which takes no worker count, so one expected text
    // serves for each number of workers.
    const std::string expected =
        LinesToText(BuildStyleSheet(list, options, &lineProgress), lineEnds);
    RecordingProgress textProgress;
    std::string text;
    WriteStyleSheet(
        list, options, &textProgress, [&text](std::string_view piece) { text += piece; }, workers);
    QCOMPARE(text, expected);
    // Reading ahead must not show in the progress: the same calls in the same order as without
    // workers.
    QCOMPARE(textProgress.calls, lineProgress.calls);
    // The golden file holds goldenList() without the logo added above, in CRLF and without
    // options, so only this variant can be compared with it, and only after a second run.
    if (variant == 0 && lineEnds == LineEnds::CrLf) {
        // The sink appends, so the text of the first run has to go first.
        text.clear();
        WriteStyleSheet(
            goldenList(), options, nullptr, [&text](std::string_view piece) { text += piece; },
            workers);
        EMBEDORA_VERIFY_GOLDEN(text, "sheet.css");
    }
    // Only the line ends differ: no CR is left, and none is added inside a line.
    if (lineEnds == LineEnds::Lf) {
        QCOMPARE(text.find('\r'), std::string::npos);
        std::string crlf;
        // Puts a CR before each LF and expects the CRLF text again. The options still say LF here,
        // but the lines carry no ends of their own; LinesToText adds its default, CRLF.
        for (const char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        QCOMPARE(crlf, LinesToText(BuildStyleSheet(list, options)));
    }
}

void TestStyleSheet::longImageLinesComeInPieces() {
    // About 2 MB: its image line is far longer than one piece.
    const std::string big = toStd(m_dir.path()) + "/noise.png";
    writeNoisePng(big, 900, 600);
    ConversionList list;
    // The large picture comes twice with a small one between, so pieces have to be cut both inside
    // long lines and across short ones.
    for (const std::string& path : {big, fixture("logo.png"), big, fixture("photo.jpg")})
        list.Append(path);
    std::string text;
    std::size_t largest = 0;
    int pieces = 0;
    WriteStyleSheet(
        list, {}, nullptr,
        [&](std::string_view piece) {
            // The sink changes these variables without a lock, so the test counts on its calls not
            // overlapping, though files are read on other threads.
            text += piece;
            largest = std::max(largest, piece.size());
            ++pieces;
        },
        2);
    QCOMPARE(text, LinesToText(BuildStyleSheet(list, {})));
    // Base64 makes 4 characters of 3 bytes, and the large picture is in the text twice, which
    // carries it well past this bound.
    QVERIFY(text.size() > 3'000'000);
    QVERIFY(pieces > 3);
    // A piece may pass 1 MiB by 4096 bytes at most, 1,052,672 in all. An image line of the large
    // picture is longer than that, so it can't have been handed over whole.
    QVERIFY(largest <= (std::size_t(1) << 20) + 4096);
}

void TestStyleSheet::firstFailureInListOrderWins() {
    // The second entry fails only after decoding most of a large picture; the third fails at
    // once. Whichever worker finds its failure first, the list's order decides.
    QImage picture(1200, 900, QImage::Format_ARGB32);
    // The half-transparent ground and the opaque, varied rows over it give the picture a real
    // alpha channel and data that takes time to decode.
    picture.fill(qRgba(10, 20, 30, 128));
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x & 255, y & 255, (x * y) & 255, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "PNG"));
    const std::string cut = toStd(m_dir.path()) + "/cut.png";
    // Keeps nine tenths of the file: the header with the size is whole, and the lack shows only
    // when the image data runs out.
    std::ofstream(cut, std::ios::binary) << bytes.left(bytes.size() * 9 / 10).toStdString();
    // Never written, so opening it fails at once.
    const std::string gone = toStd(m_dir.path()) + "/gone.jpg";
    ConversionList list;
    for (const std::string& path : {fixture("logo.png"), cut, gone, fixture("photo.jpg")})
        list.Append(path);
    // Thread timing differs from run to run; several rounds make it likelier that a dependence on
    // it shows.
    for (int round = 0; round < 5; ++round) {
        RecordingProgress progress;
        try {
            WriteStyleSheet(
                list, {}, &progress, [](std::string_view) {}, 3);
            QFAIL("no error");
        } catch (const Error& error) {
            QCOMPARE(std::string(error.what()), "Unable to read picture \"" + cut +
                                                    "\": the file ends before the picture does");
        }
        // Only the logo counts as done. A Step for the last, good picture would mean that progress
        // follows the workers instead of the list.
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
    // Six rounds of the 14 entries that exist give 84 files behind the large one. Missing entries
    // are skipped because only the path is handed on: without their mark they would be read and
    // fail with another error.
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
                // Throws on the first call only. A later call would pass quietly and raise the
                // count, which the check for exactly one call then catches.
                if (++calls == 1)
                    throw Error("Unable to create file \"full.css\"");
            },
            2);
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(std::string(error.what()), std::string("Unable to create file \"full.css\""));
    }
    QCOMPARE(calls, 1);
    // How many Steps came before the failure isn't pinned, only that End closes the calls.
    QCOMPARE(progress.calls.back(), std::string("End"));
}

// A pair makes one rule under the 1x file's class: its size, the 1x image as a fallback, the
// image-set and the size of the background, then the extra lines.
void TestStyleSheet::retinaRuleShape() {
    const std::string one = picture("shape.png", 4, 2);
    const std::string two = picture("shape@2x.png", 8, 4);
    const std::string three = picture("shape@3x.png", 12, 6);
    ConversionList list;
    // Added in falling density, so the expected order 1x, 2x, 3x must come from the builder and
    // not from the list.
    list.Append(std::vector<std::string>{three, two, one});
    StyleSheetOptions options;
    options.retina = true;
    options.additionalCss = true;
    options.additionalCssLines = {"display:block;"};
    std::vector<std::pair<std::string, unsigned>> told;
    // Notes the file name and density of each embedded picture. The path is reduced to its name
    // because the folder differs on each run.
    options.embedded = [&told](const EmbeddedPicture& picture) {
        told.emplace_back(std::string(FileNameOf(picture.path)), picture.density);
    };
    RecordingProgress progress;
    QCOMPARE(BuildStyleSheet(list, options, &progress),
             (std::vector<std::string>{
                 kBanner, ".shape_png {", "width:4px;", "height:2px;", imageLine(uri(one)),
                 "background-image: image-set(url(\"" + uri(one) + "\") 1x, url(\"" + uri(two) +
                     "\") 2x, url(\"" + uri(three) + "\") 3x);",
                 "background-size: 4px 2px;", "display:block;", "}"}));
    // Checked before the runs below, which carry the same callback and could add to the list.
    QCOMPARE(told, (std::vector<std::pair<std::string, unsigned>>{
                       {"shape.png", 1}, {"shape@2x.png", 2}, {"shape@3x.png", 3}}));
    // Progress counts files, not rules: three Steps for the single rule.
    QCOMPARE(progress.calls, (std::vector<std::string>{"Begin(3)", "Step", "Step", "Step", "End"}));
    // Text in pieces, read on worker threads, says the same.
    std::string text;
    WriteStyleSheet(
        list, options, nullptr, [&text](std::string_view piece) { text += piece; }, 2);
    std::string joined;
    // Joined by hand with CRLF, so this comparison doesn't lean on LinesToText.
    for (const std::string& line : BuildStyleSheet(list, options))
        joined += line + "\r\n";
    QCOMPARE(text, joined);
}

void TestStyleSheet::retinaPairing_data() {
    QTest::addColumn<QByteArrayList>("files"); // NAME:WxH, in list order
    QTest::addColumn<QByteArrayList>("rules"); // each rule's selector, "+" after a set's
    QTest::addColumn<QByteArrayList>("warnings");
    // The rule takes the place of the 1x file, not of the 2x file that came first, so b is written
    // before a.
    QTest::newRow("2x before 1x, others between")
        << QByteArrayList{"a@2x.png:8x4", "b.png:3x3", "a.png:4x2"}
        << QByteArrayList{".b_png", ".a_png+"} << QByteArrayList{};
    // The match ignores the case of the extension, and the class keeps the spelling of the 1x
    // file.
    QTest::newRow("extension in another case") << QByteArrayList{"a.PNG:4x2", "a@2x.png:8x4"}
                                               << QByteArrayList{".a_PNG+"} << QByteArrayList{};
    // Without a 1x partner the file is an ordinary picture, with the @ of its name escaped in the
    // selector.
    QTest::newRow("lone 2x") << QByteArrayList{"a@2x.png:8x4", "b.png:4x2"}
                             << QByteArrayList{".a\\@2x_png", ".b_png"} << QByteArrayList{};
    // Twice 4x2 is 8x4, so a height of 5 is enough to refuse the pair.
    QTest::newRow("wrong size keeps both, in list order")
        << QByteArrayList{"a@2x.png:8x5", "a.png:4x2"} << QByteArrayList{".a\\@2x_png", ".a_png"}
        << QByteArrayList{
               "\"@a@2x.png\" is 8x5 pixels, not twice \"@a.png\" (4x2): both keep rules of "
               "their own"};
    // A 3x file pairs without a 2x one: 12x6 is three times 4x2. For b, 2x2 would need 6x6 and
    // finds 4x4.
    QTest::newRow("3x without 2x, 3x of the wrong size")
        << QByteArrayList{"a.png:4x2", "a@3x.png:12x6", "b.png:2x2", "b@3x.png:4x4"}
        << QByteArrayList{".a_png+", ".b_png", ".b\\@3x_png"}
        << QByteArrayList{
               "\"@b@3x.png\" is 4x4 pixels, not three times \"@b.png\" (2x2): both keep "
               "rules of their own"};
    QTest::newRow("other extension") << QByteArrayList{"a.png:4x2", "a@2x.gif:8x4"}
                                     << QByteArrayList{".a_png", ".a\\@2x_gif"} << QByteArrayList{};
    // The second copies don't join the set or form another; each gets a plain rule, in list order.
    QTest::newRow("a file twice: the first pairs")
        << QByteArrayList{"a.png:4x2", "a@2x.png:8x4", "a.png:4x2", "a@2x.png:8x4"}
        << QByteArrayList{".a_png+", ".a_png", ".a\\@2x_png"} << QByteArrayList{};
}

void TestStyleSheet::retinaPairing() {
    QFETCH(QByteArrayList, files);
    QFETCH(QByteArrayList, rules);
    QFETCH(QByteArrayList, warnings);
    // A folder for each row, because the rows reuse names such as a.png with other sizes.
    QTemporaryDir dir;
    ConversionList list;
    for (const QByteArray& file : files) {
        const QByteArrayList parts = file.split(':');
        const QByteArrayList size = parts[1].split('x');
        const QString path = dir.filePath(QString::fromUtf8(parts[0]));
        QImage image(size[0].toInt(), size[1].toInt(), QImage::Format_RGB32);
        image.fill(Qt::red);
        // A null format lets Qt choose by the extension; the ".gif" needs one named.
        QVERIFY(image.save(path, path.endsWith(QLatin1String(".gif")) ? "BMP" : nullptr));
        list.Append(std::vector<std::string>{toStd(path)});
    }
    StyleSheetOptions options;
    options.retina = true;
    QStringList told;
    options.embedded = [&told](const EmbeddedPicture& picture) {
        for (const std::string& warning : picture.warnings)
            told << QString::fromStdString(warning);
    };
    // GIF can't be written by Qt: the ".gif" holds a BMP, which is warned about too.
    const std::vector<std::string> lines = BuildStyleSheet(list, options);
    QByteArrayList found;
    // Reduces the sheet to its selectors. A set's rule has its image-set four lines below the
    // selector, after width, height and the fallback image; in a plain rule that line is the
    // closing brace.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].ends_with(" {"))
            continue;
        found << QByteArray::fromStdString(lines[i].substr(0, lines[i].size() - 2));
        if (i + 4 < lines.size() && lines[i + 4].starts_with("background-image: image-set("))
            found.last() += '+';
    }
    QCOMPARE(found, rules);
    const QString folder = dir.path() + QLatin1Char('/');
    QStringList expected;
    for (const QByteArray& warning : warnings)
        expected << QString::fromUtf8(warning).replace(QLatin1String("\"@"),
                                                       QLatin1String("\"") + folder);
    told.removeIf([](const QString& warning) { return warning.contains(QLatin1String("BMP")); });
    QCOMPARE(told, expected);
}

void TestStyleSheet::forms_data() {
    // The form travels as an int and is cast back in forms(), which spares declaring the enum as a
    // metatype.
    QTest::addColumn<int>("form");
    QTest::addColumn<bool>("retina");
    QTest::addColumn<QByteArray>("selector");
    QTest::addColumn<QByteArrayList>("lines"); // ONE, TWO and SVG stand for the data URIs
    // The additional line follows the closing brace here, not inside the block.
    QTest::newRow("vars") << int(SheetForm::Vars) << false << QByteArray()
                          << QByteArrayList{":root {",
                                            "--f_png: url(\"ONE\");",
                                            "--f_png-width: 4px;",
                                            "--f_png-height: 2px;",
                                            "--f\\@2x_png: url(\"TWO\");",
                                            "--f\\@2x_png-width: 8px;",
                                            "--f\\@2x_png-height: 4px;",
                                            "}",
                                            "extra;"};
    // Only the first selector of the template names the variable: the part after the comma is
    // dropped, the leading dot goes, and the other separators become hyphens. Width and height are
    // those of the 1x file.
    QTest::newRow("vars retina, template")
        << int(SheetForm::Vars) << true << QByteArray(".sprite.{name}:hover, .x")
        << QByteArrayList{":root {",
                          "--sprite-f-hover: image-set(url(\"ONE\") 1x, url(\"TWO\") 2x);",
                          "--sprite-f-hover-width: 4px;",
                          "--sprite-f-hover-height: 2px;",
                          "}",
                          "extra;"};
    const QByteArray retinaMap = "$f_png: (url: url(\"ONE\"), width: 4px, height: 2px, image-set: "
                                 "image-set(url(\"ONE\") 1x, url(\"TWO\") 2x));";
    // Here the additional line lands inside the mixin, before its closing brace, so each include
    // brings it along.
    QTest::newRow("scss retina")
        << int(SheetForm::Scss) << true << QByteArray()
        << QByteArrayList{"@use \"sass:map\";",
                          retinaMap,
                          "$embedora-images: (",
                          "  \"f_png\": $f_png,",
                          ");",
                          "@mixin embedora-image($name) {",
                          "  $image: map.get($embedora-images, $name);",
                          "  @if not $image {",
                          "    @error \"embedora-image: no image named \\\"#{$name}\\\"\";",
                          "  }",
                          "  width: map.get($image, width);",
                          "  height: map.get($image, height);",
                          "  @if map.get($image, url) {",
                          "    background-image: map.get($image, url);",
                          "    background-repeat: no-repeat;",
                          "  }",
                          "  @if map.has-key($image, image-set) {",
                          "    background-image: map.get($image, image-set);",
                          "    background-size: map.get($image, width) map.get($image, height);",
                          "  }",
                          "extra;",
                          "}"};
    // The @ of the class becomes an underscore in variable and key alike, and the # of the
    // template is dropped. The list stops after the map; forms() cuts the mixin off.
    QTest::newRow("scss names, template")
        << int(SheetForm::Scss) << false << QByteArray("#{class}")
        << QByteArrayList{"@use \"sass:map\";",
                          "$f_png: (url: url(\"ONE\"), width: 4px, height: 2px);",
                          "$f_2x_png: (url: url(\"TWO\"), width: 8px, height: 4px);",
                          "$embedora-images: (",
                          "  \"f_png\": $f_png,",
                          "  \"f_2x_png\": $f_2x_png,",
                          ");"};
    QTest::newRow("json retina")
        << int(SheetForm::Json) << true << QByteArray()
        << QByteArrayList{
               "{\"images\":[",
               "{\"class\":\"f_png\",\"file\":\"DIR/f.png\",\"width\":4,\"height\":2,"
               "\"mediaType\":\"image/png\",\"dataUri\":\"ONE\",\"retina\":[{\"density\":2,"
               "\"file\":\"DIR/f@2x.png\",\"width\":8,\"height\":4,\"dataUri\":\"TWO\"}]}",
               "]}"};
    // The comma opens the second picture's line instead of ending the first one's. The class is
    // the bare name, without the backslash that CSS needs before the @.
    QTest::newRow("json")
        << int(SheetForm::Json) << false << QByteArray()
        << QByteArrayList{
               "{\"images\":[",
               "{\"class\":\"f_png\",\"file\":\"DIR/f.png\",\"width\":4,\"height\":2,"
               "\"mediaType\":\"image/png\",\"dataUri\":\"ONE\",\"retina\":[]}",
               ",{\"class\":\"f@2x_png\",\"file\":\"DIR/f@2x.png\",\"width\":8,"
               "\"height\":4,\"mediaType\":\"image/png\",\"dataUri\":\"TWO\",\"retina\":[]}",
               "]}"};
}

void TestStyleSheet::forms() {
    QFETCH(int, form);
    QFETCH(bool, retina);
    QFETCH(QByteArray, selector);
    QFETCH(QByteArrayList, lines);
    const std::string one = picture("f.png", 4, 2);
    const std::string two = picture("f@2x.png", 8, 4);
    ConversionList list;
    list.Append(std::vector<std::string>{one, two});
    StyleSheetOptions options;
    options.form = SheetForm(form);
    options.retina = retina;
    options.selectorTemplate = selector.toStdString();
    // On for each form, so the rows also show where the extra line goes, and that JSON leaves it
    // out.
    options.additionalCss = true;
    options.additionalCssLines = {"extra;"};
    std::vector<std::string> expected;
    // JSON has no comments, so its output starts without the banner.
    if (options.form != SheetForm::Json)
        expected.push_back(kBanner);
    // Taken by value because replace() changes the array in place. It swaps each occurrence, which
    // the image-set rows need: they name ONE twice.
    for (QByteArray line : lines)
        expected.push_back(line.replace("DIR", m_dir.path().toUtf8())
                               .replace("ONE", QByteArray::fromStdString(uri(one)))
                               .replace("TWO", QByteArray::fromStdString(uri(two)))
                               .toStdString());
    std::vector<std::string> found = BuildStyleSheet(list, options);
    // A sheet that is too short would be padded with empty lines here and still fail the
    // comparison.
    if (options.form == SheetForm::Scss && !retina)
        found.resize(expected.size()); // the mixin as above
    QCOMPARE(found, expected);
}

void TestStyleSheet::selectorTemplates_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("selectorTemplate");
    QTest::addColumn<QByteArray>("selector");
    // The & becomes its hex code 26 after a backslash. The space ends the escape; without it the b
    // that follows would be read as one more hex digit.
    QTest::newRow("default") << QByteArray("/i/a&b.png") << QByteArray()
                             << QByteArray(".a\\26 b_png");
    QTest::newRow("class") << QByteArray("/i/a&b.png") << QByteArray(".{class}")
                           << QByteArray(".a\\26 b_png");
    // Only the last extension is dropped. The space and the inner dot become underscores, and the
    // leading digit gets one in front, since a class can't start with a bare digit.
    QTest::newRow("name") << QByteArray("/i/1 photo.old.jpg") << QByteArray(".icon-{name}")
                          << QByteArray(".icon-_1_photo_old");
    QTest::newRow("both, twice") << QByteArray("/i/logo.png")
                                 << QByteArray(".sprite.{name}, .{name}-hover:hover")
                                 << QByteArray(".sprite.logo, .logo-hover:hover");
    // With no extension to drop, both placeholders give the same text; they work inside an
    // attribute value too.
    QTest::newRow("no extension") << QByteArray("/i/README")
                                  << QByteArray("[data-x=\"{class}\"] .{name}")
                                  << QByteArray("[data-x=\"README\"] .README");
}

void TestStyleSheet::selectorTemplates() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, selectorTemplate);
    QFETCH(QByteArray, selector);
    QCOMPARE(
        QByteArray::fromStdString(RuleSelector(path.toStdString(), selectorTemplate.toStdString())),
        selector);
    // Each template used above must also pass the checker. The empty one is the exception:
    // RuleSelector takes it as the default, while the checker reports it.
    QVERIFY(!SelectorTemplateProblem(selectorTemplate.toStdString()) || selectorTemplate.isEmpty());
}

void TestStyleSheet::selectorTemplateProblems_data() {
    QTest::addColumn<QByteArray>("selectorTemplate");
    QTest::addColumn<QByteArray>("problem");
    QTest::newRow("empty") << QByteArray() << QByteArray("has no placeholder: {class} or {name}");
    QTest::newRow("no placeholder")
        << QByteArray(".icon") << QByteArray("has no placeholder: {class} or {name}");
    // A brace is accepted only as part of an exact placeholder, so one letter too many is enough
    // to fail.
    QTest::newRow("other placeholder") << QByteArray(".{names}")
                                       << QByteArray("holds \"{\" outside the placeholders "
                                                     "{class} and {name}");
    QTest::newRow("closing brace") << QByteArray(".{name} }")
                                   << QByteArray("holds \"}\" outside the placeholders "
                                                 "{class} and {name}");
    QTest::newRow("semicolon") << QByteArray(".{name}; x")
                               << QByteArray("holds \";\", which would end the rule");
    QTest::newRow("line break") << QByteArray(".{name},\n.b")
                                << QByteArray("holds a control character");
}

void TestStyleSheet::selectorTemplateProblems() {
    // No problem turns into empty text below, which none of the rows expects, so a template
    // accepted by mistake fails.
    QFETCH(QByteArray, selectorTemplate);
    QFETCH(QByteArray, problem);
    QCOMPARE(QByteArray::fromStdString(
                 SelectorTemplateProblem(selectorTemplate.toStdString()).value_or("")),
             problem);
}

// Makes a QCoreApplication only. QImage works without a GUI application, so the tests run where
// there is no display.
QTEST_GUILESS_MAIN(TestStyleSheet)
#include "stylesheet_test.moc"
