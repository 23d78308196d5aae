// embedora-cli css, page and files-list, run as the built binary on the core fixtures.
#include "cli_run.h"
#include "page_reading.h"
#include "png_chunk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using namespace embedora::test;

namespace {

// Ends in a slash, so tests append a file name directly. It also serves as the working directory
// of runs that pass bare names such as "logo.png", which keeps the paths in expected messages
// short.
const QString kFixtures = QStringLiteral(EMBEDORA_FIXTURES "/core/");
// Holds no line break of its own; expected outputs add "\r\n" after it.
const QByteArray kBanner = QByteArrayLiteral("/*Powered by Embedora @" EMBEDORA_WEB_DOMAIN "*/");
// Builds one whole line of standard error, newline included, so expected warnings can be joined in
// entry order. classId is the plain class name, not its CSS-escaped form: "_+plus_png" here, while
// the sheet's selector reads "._\+plus_png".
QByteArray nameWarning(const QByteArray& path, const QByteArray& classId) {
    return "embedora-cli: warning: a CSS class can't start as \"" + path +
           "\" does, so its class is \"" + classId + "\"\n";
}

// Gives the last declaration of a rule without its line break. The payload is the raw bytes of the
// image file, so a comparison with it demands that the file was embedded unchanged rather than
// decoded and encoded again.
QByteArray imageLine(const QByteArray& mediaType, const QByteArray& payload) {
    return "background-image: url(\"data:" + mediaType + ";base64," + payload.toBase64() +
           "\"); background-repeat: no-repeat;";
}

} // namespace

// Each test runs the built binary, mostly through RunCli, and compares exit status, standard
// output and standard error with exact bytes where the text is fixed. Qt Test calls the slots in
// the order they are declared, and calls a _data slot once before the rows of the test it belongs
// to. Exit status 0 stands for success, also with warnings, 1 for a run that failed and 2 for a
// command line that was refused. The tests share one temporary directory, so file names in it must
// not clash.
class TestCliCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cssOfOnePng();
    void cssTakesListThenImagesAndReports();
    void noEntryGivesBanner();
    void pngBackgroundAndExtraCss();
    void pageIsWellFormedAndMatchesSheet();
    void failuresWriteNothing_data();
    void failuresWriteNothing();
    void libraryMessagesOnRequest_data();
    void libraryMessagesOnRequest();
    void filesListRoundTrip();
    void missingImagesFailUnlessSkipped_data();
    void missingImagesFailUnlessSkipped();
    void duplicateClassesAreWarned_data();
    void duplicateClassesAreWarned();
    void standardInputAsListOrCss();
    void standardOutputThatFails();
    void commandLineErrors_data();
    void commandLineErrors();
    void formOptionErrors_data();
    void formOptionErrors();
    void retinaIsCountedAndShownOnce();
    void selectorsAndJsonNamesAreWarned();

private:
    // Lives as long as the test object, so files made by one test are still there for the next.
    // Two names matter across tests: commandLineErrors needs "list.txt" to be absent, and
    // selectorsAndJsonNamesAreWarned copies to "logo.gif" and "logo.png", which QFile::copy
    // refuses if they already exist.
    QTemporaryDir m_dir;
};

// Compares the whole sheet byte for byte: banner, selector, size, image line and closing brace,
// each ended by CRLF. An added blank line or a bare LF is enough to fail it.
void TestCliCore::cssOfOnePng() {
    const CliResult result =
        RunCli({QStringLiteral("css"), kFixtures + QStringLiteral("logo.png")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    const QByteArray expected =
        kBanner + "\r\n.logo_png {\r\nwidth:120px;\r\nheight:40px;\r\n" +
        imageLine("image/png", ReadFileBytes(kFixtures + QStringLiteral("logo.png"))) + "\r\n}\r\n";
    QCOMPARE(result.out, expected);
}

// Checks the order in which the two sources of images are joined: the entries of the list come
// first, then the ones given as arguments. Of pic.bmp, gone.png, anim.gif and +plus.png, the
// missing second one is left out and three rules remain.
void TestCliCore::cssTakesListThenImagesAndReports() {
    const QString list = m_dir.filePath(QStringLiteral("order.txt"));
    QVERIFY(WriteFileBytes(list, "pic.bmp\r\ngone.png\r\n"));
    const QString out = m_dir.filePath(QStringLiteral("order.css"));
    // The working directory is the fixtures folder while the list lies in the temporary one, so
    // "pic.bmp" in the list is found only if list entries are resolved against the working
    // directory, not against the list's own folder.
    const CliResult result = RunCli(
        {QStringLiteral("css"), QStringLiteral("--skip-missing"), QStringLiteral("--files-list"),
         list, QStringLiteral("anim.gif"), QStringLiteral("+plus.png"), QStringLiteral("-o"), out},
        kFixtures);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray());
    // An exact match also fixes the order of the report: missing images come before warnings about
    // class names.
    QCOMPARE(result.err,
             "embedora-cli: missing: gone.png\n" + nameWarning("+plus.png", "_+plus_png"));
    // The sheet uses CRLF, so splitting at LF leaves a "\r" on each line, which trimmed() removes.
    // Only selector lines start with a dot in this sheet.
    const QList<QByteArray> lines = ReadFileBytes(out).split('\n');
    QList<QByteArray> selectors;
    for (const QByteArray& line : lines)
        if (line.startsWith('.'))
            selectors << line.trimmed();
    // The doubled backslash is C++ spelling for one: the plus sign is escaped in the selector
    // although the warning names the class without the escape.
    QCOMPARE(selectors, (QList<QByteArray>{".pic_bmp {", ".anim_gif {", "._\\+plus_png {"}));
}

// A run without any image is no error: it gives the frame of the output with no rules in it.
void TestCliCore::noEntryGivesBanner() {
    for (const QString& command : {QStringLiteral("css"), QStringLiteral("page")}) {
        const CliResult result = RunCli({command});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, QByteArray());
        // The empty sheet is small enough to compare whole. For the page only the line breaks are
        // counted, so changing the number of lines in the page's frame means changing 27 here.
        if (command == QLatin1String("css"))
            QCOMPARE(result.out, kBanner + "\r\n");
        else
            QCOMPARE(result.out.count("\r\n"), 27);
    }
}

// Covers two options on one rule. The expected lines are banner, selector, width, height, image,
// two extra declarations and closing brace, at indexes 0 to 7, with the empty rest at 8.
void TestCliCore::pngBackgroundAndExtraCss() {
    const QString css = m_dir.filePath(QStringLiteral("extra.css"));
    QVERIFY(WriteFileBytes(css, "\xEF\xBB\xBF"
                                "display:block;\nmargin: 0;\n")); // an editor's BOM is dropped
    const CliResult result = RunCli({QStringLiteral("css"), QStringLiteral("--png-background"),
                                     QStringLiteral("#ff0000"), QStringLiteral("--extra-css"), css,
                                     kFixtures + QStringLiteral("clear.png")});
    QCOMPARE(result.exitCode, 0);
    const QList<QByteArray> lines = result.out.split('\n');
    QCOMPARE(lines.size(), 9); // eight lines and the empty rest after the last break
    // The extra CSS was written with LF; the "\r" left by the split proves that its lines come out
    // with CRLF like the others. A BOM left in place would show up in front of "display".
    QCOMPARE(lines[5], QByteArray("display:block;\r"));
    QCOMPARE(lines[6], QByteArray("margin: 0;\r"));
    const QByteArray prefix = "background-image: url(\"data:image/png;base64,";
    QVERIFY(lines[4].startsWith(prefix));
    // Takes the text between the prefix and the next double quote. Base64 has no quote in its
    // alphabet, so the first one found closes the url.
    const QByteArray base64 =
        lines[4].mid(prefix.size(), lines[4].indexOf('"', prefix.size()) - prefix.size());
    // With a background colour the embedded picture is no longer the file's own bytes, so it is
    // decoded and a pixel is checked instead of comparing payloads.
    const QImage image = QImage::fromData(QByteArray::fromBase64(base64), "PNG");
    QCOMPARE(image.size(), QSize(3, 2));
    // qRgb sets alpha to 255, so the pixel must be fully opaque as well as red.
    QCOMPARE(image.pixel(1, 1), qRgb(255, 0, 0));
}

// The three names test different rules. "a&b.png" needs escaping in both HTML and CSS but may
// start a class, so it brings no warning. A leading digit and a leading non-ASCII letter both get
// an underscore in front and a warning. In the selector "&" becomes "\26 " with a space, because
// the "b" after it would otherwise be read as another hex digit.
void TestCliCore::pageIsWellFormedAndMatchesSheet() {
    const CliResult result =
        RunCli({QStringLiteral("page"), QStringLiteral("a&b.png"), QStringLiteral("1 photo.jpg"),
                QString::fromUtf8("\xC3\x85lesund.png")},
               kFixtures);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, nameWarning("1 photo.jpg", "_1_photo_jpg") +
                             nameWarning("\xC3\x85lesund.png", "_\xC3\x85lesund_png"));
    // XML parsing turns CRLF into LF and resolves entities. That is why the selectors below are
    // searched with "\n" and the class is expected as "a&b_png" with a plain ampersand.
    const XmlPage page = ReadPageAsXml(result.out);
    QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
    QCOMPARE(page.divClasses,
             (QStringList{QStringLiteral("a&b_png"), QStringLiteral("_1_photo_jpg"),
                          QString::fromUtf8("_\xC3\x85lesund_png")}));
    // The selectors, CSS escapes written out, name the same classes.
    QVERIFY(page.style.contains(QStringLiteral("\n.a\\26 b_png {\n")));
    QVERIFY(page.style.contains(QStringLiteral("\n._1_photo_jpg {\n")));
    QVERIFY(page.style.contains(QString::fromUtf8("\n._\xC3\x85lesund_png {\n")));
}

// Rows hold arguments without -o, which the test adds itself, and the full text of standard error.
// The input files are made here, before the first row runs, so they are already part of the
// directory listing the test takes.
void TestCliCore::failuresWriteNothing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("error");
    // The first line, "images", has no picture extension. That is enough to refuse the whole file,
    // although the second line is a good entry.
    const QString notList = m_dir.filePath(QStringLiteral("not-a-list.txt"));
    QVERIFY(WriteFileBytes(notList, "images\r\nlogo.png\r\n"));
    const QString corrupt = m_dir.filePath(QStringLiteral("corrupt.png"));
    QVERIFY(WriteFileBytes(corrupt, "not a picture"));
    // Only a path: nothing creates this file, so opening it has to fail.
    const QString vanished = m_dir.filePath(QStringLiteral("none.css"));
    const QString notes = m_dir.filePath(QStringLiteral("notes.txt"));
    QVERIFY(WriteFileBytes(notes, "text"));
    QTest::newRow("invalid files list")
        << QStringList{QStringLiteral("css"), QStringLiteral("--files-list"), notList}
        << "embedora-cli: The file:\"" + notList.toUtf8() +
               "\"\n doesn't seems to be a valid files list text file.\nCheck the file and try "
               "again. Operation aborted\n";
    // A good picture comes first, so the failure arises at the second entry and must still undo
    // the whole output file.
    QTest::newRow("corrupt picture")
        << QStringList{QStringLiteral("page"), kFixtures + QStringLiteral("logo.png"), corrupt}
        << "embedora-cli: Unable to read picture \"" + corrupt.toUtf8() + "\": Not a PNG file\n";
    // The JPEG library's own complaints stay off standard error.
    const QString cut = m_dir.filePath(QStringLiteral("cut.jpg"));
    // Keeping 640 bytes ends the file within its image data: the expected error is about
    // incomplete data, not about an unknown format.
    QVERIFY(WriteFileBytes(cut, ReadFileBytes(kFixtures + QStringLiteral("photo.jpg")).left(640)));
    QTest::newRow("truncated jpeg") << QStringList{QStringLiteral("css"), cut}
                                    << "embedora-cli: Unable to read picture \"" + cut.toUtf8() +
                                           "\": the image data is incomplete\n";
    // Pictures are read on several threads: the first broken one in list order is reported, and
    // the libraries' complaints about the later ones stay off standard error too.
    const QString cutPng = m_dir.filePath(QStringLiteral("cut.png"));
    QVERIFY(
        WriteFileBytes(cutPng, ReadFileBytes(kFixtures + QStringLiteral("logo.png")).left(300)));
    // The list holds four broken entries after a good one, yet the expected text has a single
    // message, for the entry at the second place. Which thread finishes first must not show.
    QTest::newRow("several broken pictures")
        << QStringList{QStringLiteral("css"),
                       kFixtures + QStringLiteral("logo.png"),
                       cut,
                       cutPng,
                       corrupt,
                       kFixtures + QStringLiteral("photo.jpg"),
                       cutPng}
        << "embedora-cli: Unable to read picture \"" + cut.toUtf8() +
               "\": the image data is incomplete\n";
    // libpng and libtiff would print straight to standard error; their messages are dropped too.
    QByteArray crc = ReadFileBytes(kFixtures + QStringLiteral("logo.png"));
    // The signature takes bytes 0 to 7 and the IHDR chunk 25 more, up to 32. The next chunk has
    // its length at 33 to 36 and its type at 37 to 40, so byte 40 is the "s" of pHYs: 0x73 ^ 0x55
    // = 0x26, which gives the "pHY[26]" expected below.
    crc[40] = char(crc[40] ^ 0x55);
    const QString badCrc = m_dir.filePath(QStringLiteral("crc.png"));
    QVERIFY(WriteFileBytes(badCrc, crc));
    // A TIFF's directory comes after its pixels: cut, the reader also seeks past the end.
    const QString tiff = m_dir.filePath(QStringLiteral("whole.tif"));
    QImage(64, 48, QImage::Format_RGB32).save(tiff, "TIFF");
    const QString cutTiff = m_dir.filePath(QStringLiteral("cut.tif"));
    QVERIFY(WriteFileBytes(cutTiff, ReadFileBytes(tiff).left(ReadFileBytes(tiff).size() / 2)));
    // A critical chunk no decoder knows, after the image data, IEND last.
    QByteArray unknown = ReadFileBytes(kFixtures + QStringLiteral("logo.png"));
    // An IEND chunk is 12 bytes long: length, type and CRC of four bytes each, with no data.
    // Inserting at size minus 12 therefore puts the new chunk right before it. The capital first
    // letter of "ABCD" is what marks a chunk as critical; a lower-case one could be skipped by a
    // decoder.
    unknown.insert(unknown.size() - 12, QByteArray::fromStdString(PngChunk("ABCD", "x")));
    const QString unknownChunk = m_dir.filePath(QStringLiteral("unknown-chunk.png"));
    QVERIFY(WriteFileBytes(unknownChunk, unknown));
    // A PNG's message carries libpng's reason: here a chunk type byte flipped to 0x26.
    for (const auto& [damaged, reason] :
         {std::pair{badCrc, QByteArray("pHY[26]: invalid chunk type")},
          std::pair{unknownChunk, QByteArray("ABCD: unhandled critical chunk")},
          std::pair{cutTiff, QByteArray("Unable to read image data")}})
        QTest::newRow(qPrintable(QFileInfo(damaged).fileName()))
            << QStringList{QStringLiteral("css"), damaged}
            << "embedora-cli: Unable to read picture \"" + damaged.toUtf8() + "\": " + reason +
                   "\n";
    // The file exists and can be read, so it is the extension alone that gets it refused.
    QTest::newRow("unknown extension") << QStringList{QStringLiteral("css"), notes}
                                       << "embedora-cli: Unable to read picture \"" +
                                              notes.toUtf8() + "\": Unknown picture extension\n";
    QTest::newRow("extra css missing")
        << QStringList{QStringLiteral("css"), QStringLiteral("--extra-css"), vanished}
        << "embedora-cli: Unable to open file \"" + vanished.toUtf8() +
               "\": No such file or directory\n";
    // A list that starts with a path loading would refuse is never written.
    QTest::newRow("files list starting with a .tif")
        << QStringList{QStringLiteral("files-list"), QStringLiteral("/img/scan.tif"),
                       QStringLiteral("/img/logo.png")}
        << QByteArray("embedora-cli: \"/img/scan.tif\" can't start a files list: the first path "
                      "must end in .gif, .tiff, .jpg, .jpeg, .jfif, .ico, .bmp, .png, .svg, .webp "
                      "or .avif (in any letter case)\n");
}

// Runs each row twice, first into an existing file and then to standard output. The first run must
// leave no trace at all; the second is held only to its exit status and message.
void TestCliCore::failuresWriteNothing() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, error);
    const QString out = m_dir.filePath(QStringLiteral("kept.css"));
    QVERIFY(WriteFileBytes(out, "old\r\n"));
    // Taken after kept.css is written, so that file is in both listings. Hidden files are included
    // so that a temporary file left beside the output would be noticed too.
    const QStringList before = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    const CliResult result = RunCli(args + QStringList{QStringLiteral("-o"), out});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err, error);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(ReadFileBytes(out), QByteArray("old\r\n"));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    // Standard output is written as the result is made, so it may hold the part made before the
    // failure: the exit status is what tells. (files-list always needs -o.)
    if (args.front() == QLatin1String("files-list"))
        return;
    const CliResult streamed = RunCli(args);
    QCOMPARE(streamed.exitCode, 1);
    QCOMPARE(streamed.err, error);
}

// The image libraries' messages are kept off standard error by logging rules, which a developer
// overrides with QT_LOGGING_RULES: the library's own words then come before the run's message.
void TestCliCore::libraryMessagesOnRequest_data() {
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("keep"); // bytes of source kept
    QTest::addColumn<QByteArray>("logged");
    // Only the start of the library's message is compared, since the rest is the library's own
    // wording.
    QTest::newRow("jpeg") << QStringLiteral("qt.gui.imageio*=true") << QStringLiteral("photo.jpg")
                          << 640 << QByteArray("qt.gui.imageio.jpeg: Corrupt JPEG data");
    // The prefix stops after the category name, so any message of that category will do.
    QTest::newRow("tiff") << QStringLiteral("embedora.imageio*=true") << QStringLiteral("scan.tif")
                          << 114 << QByteArray("embedora.imageio.tiff: ");
}

// Cuts a fixture short and runs it with the row's logging rules in the environment. The exit
// status must stay 1: showing the library's words changes what is printed, not the result.
void TestCliCore::libraryMessagesOnRequest() {
    QFETCH(QString, rules);
    QFETCH(QString, source);
    QFETCH(int, keep);
    QFETCH(QByteArray, logged);
    const QString cut = m_dir.filePath(QStringLiteral("cut-") + source);
    QVERIFY(WriteFileBytes(cut, ReadFileBytes(kFixtures + source).left(keep)));
    CliLaunch launch;
    launch.environment = {{QStringLiteral("QT_LOGGING_RULES"), rules}};
    const CliResult result = RunCli({QStringLiteral("css"), cut}, launch);
    // The newline in front means that at least one complete line comes before the run's own
    // message. The reason after the last colon is left out of the comparison.
    const QByteArray ours = "\nembedora-cli: Unable to read picture \"" + cut.toUtf8() + "\": ";
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.startsWith(logged), result.err.constData());
    QVERIFY2(result.err.contains(ours), result.err.constData());
}

// Saves two paths with files-list, then checks that css gives the same sheet from the list as from
// the same paths as arguments. The space in the list's name shows that such a path works for both
// writing and reading.
void TestCliCore::filesListRoundTrip() {
    const QString list = m_dir.filePath(QStringLiteral("saved list.txt"));
    const QString logo = kFixtures + QStringLiteral("logo.png");
    const QString gif = kFixtures + QStringLiteral("anim.gif");
    CliResult result =
        RunCli({QStringLiteral("files-list"), QStringLiteral("-o"), list, logo, gif});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(ReadFileBytes(list), logo.toUtf8() + "\r\n" + gif.toUtf8() + "\r\n");
    const CliResult fromList =
        RunCli({QStringLiteral("css"), QStringLiteral("--files-list"), list});
    const CliResult fromArgs = RunCli({QStringLiteral("css"), logo, gif});
    QCOMPARE(fromList.exitCode, 0);
    QCOMPARE(fromList.out, fromArgs.out);
    // Equal outputs alone would also pass if both had no rules. One brace per rule makes sure that
    // both images are there; base64 text can't add one.
    QCOMPARE(fromList.out.count("{"), 2);
}

// Both commands run with and without the option, as the expected standard error, exit status and
// file contents depend on it.
void TestCliCore::missingImagesFailUnlessSkipped_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("skip");
    QTest::newRow("css") << QStringLiteral("css") << false;
    QTest::newRow("page") << QStringLiteral("page") << false;
    QTest::newRow("css --skip-missing") << QStringLiteral("css") << true;
    QTest::newRow("page --skip-missing") << QStringLiteral("page") << true;
}

// Every missing image is named, one per line, in list order; without --skip-missing the run
// fails and the old output stays as it was.
void TestCliCore::missingImagesFailUnlessSkipped() {
    QFETCH(QString, command);
    QFETCH(bool, skip);
    const QString list = m_dir.filePath(QStringLiteral("missing.txt"));
    // Only "lgo.png" is misspelt here; "phto.jpg" and "sub/" follow as arguments. The three
    // missing entries thus lie between good ones and come from both sources.
    QVERIFY(WriteFileBytes(list, "logo.png\r\nlgo.png\r\n"));
    const QString out = m_dir.filePath(QStringLiteral("site.out"));
    QVERIFY(WriteFileBytes(out, "good old output\r\n"));
    // "-o" and its value must stay the last two items: the branch without skipping cuts them off
    // the end to repeat the run on standard output. "--skip-missing" may be added after them
    // because that branch is then not taken.
    QStringList args{command,
                     QStringLiteral("--files-list"),
                     list,
                     QStringLiteral("phto.jpg"),
                     QStringLiteral("photo.jpg"),
                     QStringLiteral("sub/"),
                     QStringLiteral("-o"),
                     out};
    if (skip)
        args << QStringLiteral("--skip-missing");
    const CliResult result = RunCli(args, kFixtures);
    // The entry from the list comes before those from the arguments, the same order in which the
    // rules are made.
    const QByteArray named = "embedora-cli: missing: lgo.png\n"
                             "embedora-cli: missing: phto.jpg\n"
                             "embedora-cli: missing: sub/\n";
    QCOMPARE(result.out, QByteArray());
    if (skip) {
        QCOMPARE(result.err, named);
        QCOMPARE(result.exitCode, 0);
        const QByteArray written = ReadFileBytes(out);
        // The good images must each keep exactly one rule, so leaving out an entry doesn't disturb
        // its neighbours.
        QCOMPARE(written.count(".logo_png {\r\n"), 1);
        QCOMPARE(written.count(".photo_jpg {\r\n"), 1);
        // A page still shows a heading for each entry, as the windows' page does.
        QVERIFY(!written.contains(".lgo_png {") && !written.contains(".phto_jpg {"));
    } else {
        QCOMPARE(result.err,
                 named + "embedora-cli: 3 missing images: nothing written; --skip-missing leaves "
                         "them out\n");
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(ReadFileBytes(out), QByteArray("good old output\r\n"));
        // To standard output nothing at all: the check comes before the first byte.
        args.resize(args.size() - 2);
        const CliResult toStdout = RunCli(args, kFixtures);
        QCOMPARE(toStdout.exitCode, 1);
        QCOMPARE(toStdout.out, QByteArray());
        // A single missing image has wording of its own, "1 missing image", so it is checked apart
        // from the plural.
        const CliResult one = RunCli({command, QStringLiteral("lgo.png")}, kFixtures);
        QCOMPARE(one.err, "embedora-cli: missing: lgo.png\nembedora-cli: 1 missing image: nothing "
                          "written; --skip-missing leaves them out\n");
    }
}

void TestCliCore::duplicateClassesAreWarned_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("css") << QStringLiteral("css");
    QTest::newRow("page") << QStringLiteral("page");
}

// Two files that make one class are both named with the class; the run still succeeds. Letter
// case makes different classes, and one file named twice makes alike rules.
void TestCliCore::duplicateClassesAreWarned() {
    QFETCH(QString, command);
    // "a.b.png" and "a_b.png" both give "a_b_png", as the dot becomes an underscore. Two equal
    // warnings are expected, since "a_b.png" is listed twice. The "./a.b.png" between them is the
    // same file as the first entry and is named in neither, and the repeated logo.png stays
    // silent.
    const CliResult result =
        RunCli({command, QStringLiteral("a.b.png"), QStringLiteral("logo.png"),
                QStringLiteral("a_b.png"), QStringLiteral("SHOUT.PNG"), QStringLiteral("./a.b.png"),
                QStringLiteral("logo.png"), QStringLiteral("a_b.png")},
               kFixtures);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err,
             QByteArray("embedora-cli: warning: \"a.b.png\" and \"a_b.png\" both make the class "
                        "\"a_b_png\"; the later one wins\n"
                        "embedora-cli: warning: \"a.b.png\" and \"a_b.png\" both make the class "
                        "\"a_b_png\"; the later one wins\n"));
    // A warning drops nothing: the two spellings of a.b.png and the two a_b.png entries make four
    // rules, and the repeated logo makes two.
    QCOMPARE(result.out.count(".a_b_png {"), 4);
    QCOMPARE(result.out.count(".logo_png {"), 2);
}

// A "-" in place of a file name reads that input from standard input, for the list and for the
// extra CSS alike. The list's result is compared with a run that names the same images as
// arguments.
void TestCliCore::standardInputAsListOrCss() {
    const auto runWithInput = [](const QStringList& args, const QByteArray& input) {
        CliLaunch launch;
        launch.workingDir = kFixtures;
        launch.input = input;
        return RunCli(args, launch);
    };
    const CliResult fromArgs = RunCli(
        {QStringLiteral("css"), QStringLiteral("logo.png"), QStringLiteral("anim.gif")}, kFixtures);
    const CliResult fromList =
        runWithInput({QStringLiteral("css"), QStringLiteral("--files-list"), QStringLiteral("-")},
                     "logo.png\r\nanim.gif\r\n");
    QCOMPARE(fromList.exitCode, 0);
    QCOMPARE(fromList.err, QByteArray());
    QCOMPARE(fromList.out, fromArgs.out);

    const CliResult withCss = runWithInput({QStringLiteral("page"), QStringLiteral("--extra-css"),
                                            QStringLiteral("-"), QStringLiteral("logo.png")},
                                           "margin: 0;\n");
    QCOMPARE(withCss.exitCode, 0);
    // Fixes the place of the extra CSS, after the image line and before the closing brace, and its
    // line break, which comes in as LF and goes out as CRLF.
    QVERIFY(withCss.out.contains("no-repeat;\r\nmargin: 0;\r\n}\r\n</style>"));
}

// /dev/full refuses every write, as a full disk behind a redirection would.
void TestCliCore::standardOutputThatFails() {
    // The commands write a sheet, a list and a short encoded text. "Hi" makes only a few bytes, so
    // if output is buffered the error appears no earlier than the flush, and a run that ignored a
    // failed flush would wrongly end with 0.
    for (const QStringList& args :
         {QStringList{QStringLiteral("css"), QStringLiteral("logo.png")},
          QStringList{QStringLiteral("files-list"), QStringLiteral("-o"), QStringLiteral("-"),
                      QStringLiteral("logo.png")},
          QStringList{QStringLiteral("encode"), QStringLiteral("hex"), QStringLiteral("Hi")}}) {
        QProcess process;
        process.setWorkingDirectory(kFixtures);
        // Must be set before start(), as the redirection is made when the process is launched.
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(QStringLiteral(EMBEDORA_CLI), args);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(process.readAllStandardError(),
                 QByteArray("embedora-cli: Unable to write to standard output: No space left on "
                            "device\n"));
    }
}

// Every row must be refused for its arguments alone. Names such as "a.png" don't exist in the
// working directory, yet the expected status is 2 and not the 1 of a missing image, so the command
// line has to be checked first.
void TestCliCore::commandLineErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("bad colour") << QStringList{
        QStringLiteral("css"), QStringLiteral("--png-background"), QStringLiteral("red")};
    // A colour needs six digits: "#ff0000" is accepted in pngBackgroundAndExtraCss, the short
    // "#fff" is not. This row also uses the form with an equals sign.
    QTest::newRow("short colour") << QStringList{QStringLiteral("page"),
                                                 QStringLiteral("--png-background=#fff")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("css"), QStringLiteral("--x")};
    QTest::newRow("files-list without -o")
        << QStringList{QStringLiteral("files-list"), QStringLiteral("a.png")};
    QTest::newRow("files-list without images") << QStringList{
        QStringLiteral("files-list"), QStringLiteral("-o"), QStringLiteral("list.txt")};
    QTest::newRow("--depfile without -o") << QStringList{
        QStringLiteral("css"), QStringLiteral("--depfile"), QStringLiteral("list.txt")};
    QTest::newRow("--depfile with -o -")
        << QStringList{QStringLiteral("page"), QStringLiteral("-o"), QStringLiteral("-"),
                       QStringLiteral("--depfile"), QStringLiteral("list.txt")};
    QTest::newRow("--watch without -o")
        << QStringList{QStringLiteral("css"), QStringLiteral("--watch"), QStringLiteral("a.png")};
    // The output file is given, so the list on standard input is the only thing that conflicts
    // with --watch.
    QTest::newRow("--watch with a list on standard input") << QStringList{
        QStringLiteral("page"), QStringLiteral("--watch"), QStringLiteral("--files-list"),
        QStringLiteral("-"),    QStringLiteral("-o"),      QStringLiteral("list.txt")};
    QTest::newRow("--cache-max without --cache")
        << QStringList{QStringLiteral("css"), QStringLiteral("--cache-max"), QStringLiteral("8")};
    // --cache is present here, unlike in the row above, which leaves the "M" after the number as
    // the reason for refusal.
    QTest::newRow("--cache-max not a number")
        << QStringList{QStringLiteral("css"), QStringLiteral("--cache"), QStringLiteral("c"),
                       QStringLiteral("--cache-max"), QStringLiteral("8M")};
    QTest::newRow("--depfile -") << QStringList{QStringLiteral("css"), QStringLiteral("-o"),
                                                QStringLiteral("list.txt"),
                                                QStringLiteral("--depfile"), QStringLiteral("-")};
}

// Runs in the temporary directory, so a relative "list.txt" from a row would be created there. The
// last check finds a run that opened its output or depfile before refusing the arguments.
void TestCliCore::commandLineErrors() {
    QFETCH(QStringList, args);
    const CliResult result = RunCli(args, m_dir.path());
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QByteArray());
    QVERIFY(result.err.contains("Usage:"));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("list.txt"))));
}

// Unlike commandLineErrors, these rows fix the exact message, as it has to tell the user which
// part of the value is wrong.
void TestCliCore::formOptionErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    // Adds the program's prefix and the newline, so rows hold only the text that differs.
    const auto row = [](const char* name, const QStringList& args, const QByteArray& message) {
        QTest::newRow(name) << args << "embedora-cli: " + message + "\n";
    };
    row("unknown form", {QStringLiteral("css"), QStringLiteral("--format=xml")},
        "--format: css, vars, scss or json, not \"xml\"");
    row("page in another form",
        {QStringLiteral("page"), QStringLiteral("--format"), QStringLiteral("scss")},
        "--format: a page shows the css form only, not \"scss\"");
    row("no placeholder", {QStringLiteral("css"), QStringLiteral("--selector=.icon")},
        "--selector: \".icon\" has no placeholder: {class} or {name}");
    row("stray brace", {QStringLiteral("css"), QStringLiteral("--selector=.{file}")},
        "--selector: \".{file}\" holds \"{\" outside the placeholders {class}, {name} and "
        "{dir}");
    // {dir} is a known placeholder but not enough by itself: images of one folder would all get
    // the same selector.
    row("folder alone", {QStringLiteral("css"), QStringLiteral("--selector=.{dir}")},
        "--selector: \".{dir}\" has no placeholder: {class} or {name}");
    row("semicolon", {QStringLiteral("css"), QStringLiteral("--selector=.{name};")},
        "--selector: \".{name};\" holds \";\", which would end the rule");
    // The page command has no such option at all, so the answer is the general one for an
    // unexpected argument, even though the value would be valid for css.
    row("page takes no selector", {QStringLiteral("page"), QStringLiteral("--selector=.{name}")},
        "The following argument was not expected: --selector=.{name}");
}

void TestCliCore::formOptionErrors() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    // A good image is added to each row, so the option is all there is to complain about.
    const CliResult result = RunCli(args + QStringList{kFixtures + QStringLiteral("logo.png")});
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QByteArray());
    // Takes the first line with its newline. Without any newline indexOf gives -1, left(0) is
    // empty and the comparison fails as it should.
    QCOMPARE(result.err.left(result.err.indexOf('\n') + 1), message);
    QVERIFY(result.err.contains("\nUsage:\n"));
}

// The base is 4x2 pixels. The 2x picture is 8x4 and fits; the 3x one is 12x7 where 12x6 would be
// needed, so it is treated as an image of its own. Three files thus give one pair and two rules.
void TestCliCore::retinaIsCountedAndShownOnce() {
    QImage one(4, 2, QImage::Format_RGB32);
    one.fill(Qt::red);
    QVERIFY(one.save(m_dir.filePath(QStringLiteral("pair.png"))));
    QVERIFY(one.scaled(8, 4).save(m_dir.filePath(QStringLiteral("pair@2x.png"))));
    QVERIFY(one.scaled(12, 7).save(m_dir.filePath(QStringLiteral("pair@3x.png"))));
    // The base comes last, so pairing can't depend on having met it before its larger versions.
    const QStringList images{QStringLiteral("pair@2x.png"), QStringLiteral("pair@3x.png"),
                             QStringLiteral("pair.png")};
    const CliResult css = RunCli(QStringList{QStringLiteral("css"), QStringLiteral("--retina"),
                                             QStringLiteral("--verbose")} +
                                     images,
                                 m_dir.path());
    QCOMPARE(css.exitCode, 0);
    const QList<QByteArray> err = css.err.split('\n');
    QCOMPARE(err[0], QByteArray("embedora-cli: warning: \"pair@3x.png\" is 12x7 pixels, not three "
                                "times \"pair.png\" (4x2): both keep rules of their own"));
    // The number of bytes depends on how the pictures were encoded, so only the text around it is
    // checked.
    QVERIFY2(err[1].startsWith("embedora-cli: 3 images, ") &&
                 err[1].contains(" bytes of data URIs, 1 retina pair; "),
             err[1].constData());
    // Each rule opens with " {" and CRLF. One belongs to the base, whose image-set() carries the
    // 2x picture, and one to the 3x picture that didn't fit.
    QCOMPARE(css.out.count(" {\r\n"), 2);
    QCOMPARE(css.out.count("image-set("), 1);
    // Without --retina the summary is as it always was.
    const CliResult plain = RunCli(
        QStringList{QStringLiteral("css"), QStringLiteral("--verbose")} + images, m_dir.path());
    QVERIFY(!plain.err.contains("retina"));
    QCOMPARE(plain.out.count(" {\r\n"), 3);

    const CliResult page = RunCli(
        QStringList{QStringLiteral("page"), QStringLiteral("--retina")} + images, m_dir.path());
    QCOMPARE(page.exitCode, 0);
    // The page shows a block per rule, not per file: the 2x picture is already part of its base's
    // block, while the rejected 3x one has its own.
    QCOMPARE(page.out.count("<div class=\""), 2);
    QVERIFY(!page.out.contains("<div class=\"pair@2x_png\">"));
    QVERIFY(page.out.contains("<div class=\"pair@3x_png\">"));
}

void TestCliCore::selectorsAndJsonNamesAreWarned() {
    // Two files with one name but their extension: one selector under {name}.
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("anim.gif"),
                        m_dir.filePath(QStringLiteral("logo.gif"))));
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("logo.png"),
                        m_dir.filePath(QStringLiteral("logo.png"))));
    // By class these two would differ, as "logo_png" and "logo_gif". {name} leaves out the
    // extension, both become ".i-logo", and the warning speaks of the selector instead of the
    // class.
    const CliResult twice = RunCli({QStringLiteral("css"), QStringLiteral("--selector=.i-{name}"),
                                    QStringLiteral("logo.png"), QStringLiteral("logo.gif")},
                                   m_dir.path());
    QCOMPARE(twice.exitCode, 0);
    QCOMPARE(twice.err, QByteArray("embedora-cli: warning: \"logo.png\" and \"logo.gif\" both make "
                                   "the selector \".i-logo\"; the later one wins\n"));
    QCOMPARE(twice.out.count(".i-logo {"), 2);

    // A name that is not UTF-8, given by a files list, as arguments pass through QString: U+FFFD
    // in the JSON, and a warning.
    const QByteArray name = m_dir.path().toUtf8() + "/\xff.png";
    // std::filesystem takes the path as raw bytes. QFile would need a QString, which can't carry
    // the lone 0xff byte.
    std::filesystem::copy_file(QString(kFixtures + QStringLiteral("logo.png")).toStdString(),
                               name.toStdString());
    const QString list = m_dir.filePath(QStringLiteral("raw names.txt"));
    QVERIFY(WriteFileBytes(list, name + "\r\n"));
    // The result is checked only after the oddly named file is removed: a failing QCOMPARE returns
    // from the test at once and would leave the file, and with it the directory, behind.
    const CliResult json = RunCli({QStringLiteral("css"), QStringLiteral("--format=json"),
                                   QStringLiteral("--files-list"), list});
    // QDir can't name it to remove it.
    std::filesystem::remove(name.toStdString());
    QCOMPARE(json.exitCode, 0);
    // EF BF BD is U+FFFD in UTF-8, so the one bad byte turns into one replacement character and
    // the JSON stays valid text.
    QVERIFY(json.out.contains(
        QByteArray("\"file\":\"" + m_dir.path().toUtf8() + "/\xEF\xBF\xBD.png\"")));
    QVERIFY(json.out.contains("\"class\":\"_\xEF\xBF\xBD_png\""));
    // The warning keeps the raw byte, so the user can find the file by it. Only the end is
    // compared, which leaves room for other warnings before it.
    QVERIFY2(json.err.endsWith(QByteArray("embedora-cli: warning: \"" + name +
                                          "\" is not UTF-8: the JSON names it with U+FFFD\n")),
             json.err.constData());
}

// Starts the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestCliCore)
#include "cli_core_test.moc"
