#include "checks.h"
#include "conversion_list.h"
#include "core_support.h"
#include "data_uri.h"
#include "error.h"
#include "fileio.h"
#include "lines.h"
#include "picture.h"
#include "stylesheet.h"
#include "text_lines.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using namespace embedora;
using embedora::test::fixture;
using embedora::test::goldenList;
using embedora::test::matchesGolden;
using embedora::test::RecordingProgress;
using embedora::test::toStd;

namespace {

const std::string kBanner = StyleSheetBanner();

std::string imageLine(const std::string& uri) {
    return "background-image: url(\"" + uri + "\"); background-repeat: no-repeat;";
}

} // namespace

class TestStyleSheet : public QObject {
    Q_OBJECT
private slots:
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

private:
    QTemporaryDir m_dir;
};

void TestStyleSheet::banner() {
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
    options.additionalCssLines = {"display:block;", "border: 1px solid #000;"};
    const std::string text = LinesToText(BuildStyleSheet(goldenList(), options));
    QVERIFY2(matchesGolden(text, toStd(golden)), qPrintable(golden));
}

void TestStyleSheet::oneOpaquePng() {
    ConversionList list;
    list.Append(fixture("logo.png"));
    const std::vector<std::string> lines = BuildStyleSheet(list, {});
    QCOMPARE(lines, (std::vector<std::string>{
                        kBanner, ".logo_png {", "width:120px;", "height:40px;",
                        imageLine(BuildFileDataUri("image/png", fixture("logo.png"))), "}"}));
}

void TestStyleSheet::emptyAndAllMissingGiveBanner() {
    RecordingProgress progress;
    QCOMPARE(BuildStyleSheet(ConversionList(), {}, &progress), std::vector<std::string>{kBanner});
    QCOMPARE(progress.calls, (std::vector<std::string>{"Begin(0)", "End"}));

    // Missing entries are never read, whatever they name.
    ConversionList missing(std::vector<ConversionEntry>{{"/no/such.png", EntryMark::Missing},
                                                        {"/no/such.txt", EntryMark::Missing}});
    RecordingProgress progress2;
    QCOMPARE(BuildStyleSheet(missing, {}, &progress2), std::vector<std::string>{kBanner});
    QCOMPARE(progress2.calls, (std::vector<std::string>{"Begin(2)", "End"}));
}

void TestStyleSheet::progressStepsPerExportedEntry() {
    ConversionList list = goldenList();      // 15 entries, one Missing
    list.SetMark(0, EntryMark::NameWarning); // warnings do not matter to the export
    RecordingProgress progress;
    (void)BuildStyleSheet(list, {}, &progress);
    std::vector<std::string> expected{"Begin(15)"};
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
    QTest::newRow("final break is no line")
        << true << QByteArray("a: 1;\r\n  b: 2;\r\n") << QByteArrayList{"a: 1;", "  b: 2;"};
    QTest::newRow("empty lines kept")
        << true << QByteArray("a;\n\nb;") << QByteArrayList{"a;", "", "b;"};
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
    options.additionalCssLines = SplitLines(code.toStdString());
    std::vector<std::string> expected{kBanner, ".pic_bmp {", "width:3px;", "height:2px;",
                                      imageLine(BuildFileDataUri("image/bmp", fixture("pic.bmp")))};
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
    QCOMPARE(lines.size(), std::size_t(16));
    QCOMPARE(lines[4], imageLine(BuildStreamDataUri(
                           "image/png", FlattenPngEntry(fixture("clear.png"), {255, 0, 0}))));
    const std::string prefix = "background-image: url(\"data:image/png;base64,";
    QVERIFY(lines[4].starts_with(prefix));
    const QByteArray flat = QByteArray::fromBase64(QByteArray::fromStdString(
        lines[4].substr(prefix.size(), lines[4].size() - prefix.size() - 33)));
    const QImage image = QImage::fromData(flat, "PNG");
    QCOMPARE(image.size(), QSize(3, 2));
    QCOMPARE(image.pixel(2, 1), qRgb(255, 0, 0));
    QCOMPARE(lines[9], imageLine(BuildStreamDataUri(
                           "image/png", FlattenPngEntry(fixture("SHOUT.PNG"), {255, 0, 0}))));
    QCOMPARE(lines[14], imageLine(BuildFileDataUri("image/gif", fixture("anim.gif"))));

    options.pngBackground = false;
    QCOMPARE(BuildStyleSheet(list, options)[4],
             imageLine(BuildFileDataUri("image/png", fixture("clear.png"))));
}

void TestStyleSheet::sinkReceivesTheSameLines() {
    const ConversionList list = goldenList();
    std::vector<std::string> streamed;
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
    QTest::newRow("vanished") << "" << QByteArray() << "Unable to open file \"%1\"";
}

void TestStyleSheet::failuresStopAndEndProgress() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    std::string path = toStd(m_dir.path()) + "/vanished.png";
    if (!name.isEmpty()) {
        path = toStd(m_dir.path()) + "/" + toStd(name);
        std::ofstream(path, std::ios::binary) << content.toStdString();
    }
    ConversionList list;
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
        QCOMPARE(std::string(error.what()), toStd(message.arg(QString::fromStdString(path))));
    }
    QCOMPARE(progress.calls, (std::vector<std::string>{"Begin(3)", "Step", "End"}));
    QCOMPARE(sunk.size(), std::size_t(6)); // the banner and the first rule only
}

QTEST_GUILESS_MAIN(TestStyleSheet)
#include "tst_stylesheet.moc"
