// embedora-cli on bad input: every failure ends the command with its exact message and leaves
// every file as it was, with no temporary file behind; odd but readable input is handled.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Runs the built embedora-cli as a child process on damaged, missing or odd input and compares its
// exit code, its messages and the folder it worked in. init() fills a fresh folder, snapshot()
// records it before the command and again afterwards, and the two maps must be equal. That one
// comparison covers changed targets, lost sources and leftover temporary files. The messages are
// compared byte for byte, so a change of wording in the program has to be made here as well. Files
// that a test adds must be written before its first snapshot.
const QString kFixtures = QStringLiteral(EMBEDORA_FIXTURES "/core/");
// Starts with the quote that closes the file name, so the expected text is put together as the
// opening, the name and then this.
const QByteArray kInvalidList = "\"\n doesn't seems to be a valid files list text file.\nCheck the "
                                "file and try again. Operation aborted\n";
// The line that --skip-missing reports for each path it passes over. The path is joined by its
// length, so a NUL inside it is kept.
QByteArray missingLine(const QByteArray& path) {
    return "embedora-cli: missing: " + path + "\n";
}

// The exit code stays at -1 for a command that crashed, which sets it apart from the 0 and 1 that
// the tests expect.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs in dir; with fileSizeLimit > 0 every write beyond that size fails (EFBIG) instead of
// killing the process, as on a full disk.
Result run(const QString& dir, const QStringList& args, rlim_t fileSizeLimit = 0) {
    QProcess process;
    process.setWorkingDirectory(dir);
    if (fileSizeLimit > 0) {
        // The modifier runs in the child between fork and exec. Ignored signals and resource
        // limits both survive exec, so they hold for the command while this test process can still
        // write large files.
        process.setChildProcessModifier([fileSizeLimit] {
            ::signal(SIGXFSZ, SIG_IGN);
            // The soft and the hard limit are equal, so the command can't raise its own.
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    process.start(QStringLiteral(EMBEDORA_CLI), args);
    // Output is collected during the wait, so a command that prints more than a pipe can hold,
    // such as the one with 99,999 missing files, doesn't block.
    if (!process.waitForFinished(120000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// A file that can't be opened gives the same empty result as an empty file, so callers that need
// the bytes must check for that.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file was opened and the full length was accepted; callers wrap it in QVERIFY so
// that a broken setup isn't taken for a result.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file and folder under dir, hidden ones included, with the files' bytes.
QMap<QString, QByteArray> snapshot(const QString& dir) {
    // The map is sorted by relative path, so the order in which the folder is walked doesn't
    // affect the comparison.
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A folder gets a fixed marker as its value, so one that appears, vanishes or turns into a
        // file changes the map.
        files.insert(QDir(dir).relativeFilePath(path),
                     it.fileInfo().isDir() ? QByteArray("<folder>") : readFile(path));
    }
    return files;
}

// Ends each path with CR LF, the last one included.
QByteArray lines(const QList<QByteArray>& list) {
    QByteArray text;
    for (const QByteArray& line : list)
        text += line + "\r\n";
    return text;
}

} // namespace

// Qt Test calls init() before each function and each data row, so a command that did damage its
// folder can't affect the row after it.
class TestBadInputs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void failuresChangeNothing_data();
    void failuresChangeNothing();
    void oddFilesLists_data();
    void oddFilesLists();
    void nameThatIsNotUtf8();
    void writeFailingHalfWay_data();
    void writeFailingHalfWay();
    void decodeOntoTheSourceItself();

private:
    // Replaced in init(), which also deletes the folder of the run before.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
};

// A fresh folder per test row: pictures, damaged copies, a folder, junk and an old target.
void TestBadInputs::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QByteArray png = readFile(kFixtures + QStringLiteral("logo.png"));
    const QByteArray jpeg = readFile(kFixtures + QStringLiteral("photo.jpg"));
    // readFile() gives nothing on failure, and without this check a missing fixture would turn the
    // damaged copies below into empty files.
    QVERIFY(!png.isEmpty() && !jpeg.isEmpty());
    QVERIFY(writeFile(path(QStringLiteral("logo.png")), png));
    QVERIFY(writeFile(path(QStringLiteral("anim.gif")),
                      readFile(kFixtures + QStringLiteral("anim.gif"))));
    QVERIFY(writeFile(path(QStringLiteral("zero.png")), QByteArray()));
    // Half a picture starts with a valid signature and then breaks off, so the failure comes from
    // the data and not from an unknown format.
    QVERIFY(writeFile(path(QStringLiteral("cut.png")), png.left(png.size() / 2)));
    QVERIFY(writeFile(path(QStringLiteral("cut.jpg")), jpeg.left(jpeg.size() / 2)));
    // JPEG bytes under a PNG name, to see that the name and the content have to agree.
    QVERIFY(writeFile(path(QStringLiteral("jpeg.png")), jpeg));
    // A folder with the name of a text file, used as a source, as a files list and as a target.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder.txt")));
    QByteArray junk;
    // 7919 is odd, so any 256 steps in a row give each byte value once, and the 4096 bytes hold
    // each of them 16 times. The first two are 13 and 252. The formula makes the junk the same on
    // each run.
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919 + 13) & 0xFF);
    QVERIFY(writeFile(path(QStringLiteral("junk.txt")), junk));
    // No letter, digit, "+" or "/" is in it, so there is nothing for a base64 decoder to decode.
    QVERIFY(writeFile(path(QStringLiteral("punct.b64")), "!!! ,,, ... --- *** ;;; ###\r\n"));
    // This decodes to "hello", so a failure with this source comes from the target.
    QVERIFY(writeFile(path(QStringLiteral("good.b64")), "aGVsbG8=\r\n"));
    // The target that most failing commands are pointed at; its old bytes must survive.
    QVERIFY(writeFile(path(QStringLiteral("old.css")), "old\r\n"));
}

void TestBadInputs::failuresChangeNothing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("error");
    const auto picture = [](const char* name, const char* why) {
        return QByteArray("embedora-cli: Unable to read picture \"") + name + "\": " + why + "\n";
    };
    // The arguments are given as plain literals and turned into the string list that QProcess
    // needs.
    const auto row = [](const char* name, std::initializer_list<const char*> args,
                        const QByteArray& error) {
        QStringList list;
        for (const char* arg : args)
            list << QString::fromUtf8(arg);
        QTest::newRow(name) << list << error;
    };
    // The good picture comes first, so this also shows that one bad picture stops the whole sheet.
    row("zero-byte image", {"css", "logo.png", "zero.png", "-o", "old.css"},
        picture("zero.png", "Unable to read image data"));
    row("truncated png", {"page", "cut.png", "-o", "old.css"},
        picture("cut.png", "Unable to read image data"));
    row("truncated jpeg", {"css", "cut.jpg", "-o", "old.css"},
        picture("cut.jpg", "Unable to read image data"));
    row("jpeg bytes named .png", {"css", "jpeg.png", "-o", "old.css"},
        picture("jpeg.png", "Unable to read image data"));
    row("folder as files list", {"css", "--files-list", "folder.txt", "-o", "old.css"},
        "embedora-cli: Unable to open file \"folder.txt\"\n");
    row("folder as base64 source", {"b64-encode", "folder.txt", "-o", "old.css"},
        "embedora-cli: Unable to open file \"folder.txt\"\n");
    // Here the input is fine and the target is the problem, which is why the message speaks of
    // creating the file.
    row("folder as target", {"css", "logo.png", "-o", "folder.txt"},
        "embedora-cli: Unable to create file \"folder.txt\"\n");
    row("files list in a missing folder",
        {"page", "--files-list", "none/list.txt", "-o", "old.css"},
        "embedora-cli: Unable to open file \"none/list.txt\"\n");
    row("source in a missing folder", {"b64-encode", "none/a.bin", "-o", "old.css"},
        "embedora-cli: Unable to open file \"none/a.bin\"\n");
    row("target in a missing folder", {"css", "logo.png", "-o", "none/out.css"},
        "embedora-cli: Unable to create file \"none/out.css\"\n");
    row("decoded target in a missing folder", {"b64-decode", "good.b64", "-o", "none/out.bin"},
        "embedora-cli: Unable to create file \"none/out.bin\"\n");
    // The quote opened before the name is closed by the first character of kInvalidList.
    row("files list of binary junk", {"css", "--files-list", "junk.txt", "-o", "old.css"},
        "embedora-cli: The file:\"junk.txt" + kInvalidList);
    row("base64 of only punctuation", {"b64-decode", "punct.b64", "-o", "old.css"},
        "embedora-cli: Invalid stream operation\n");
    // Source and target are one file, so a target emptied before decoding had succeeded would
    // destroy the input.
    row("punctuation decoded onto itself", {"b64-decode", "punct.b64", "-o", "punct.b64"},
        "embedora-cli: Invalid stream operation\n");
}

void TestBadInputs::failuresChangeNothing() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, error);
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    const Result result = run(m_dir->path(), args);
    QCOMPARE(result.err, error);
    QCOMPARE(result.exitCode, 1);
    // Nothing may reach standard output either, not even the part made before the failure.
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(snapshot(m_dir->path()), before);
}

void TestBadInputs::oddFilesLists_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("selectors");
    QTest::addColumn<QByteArray>("error");
    // The BOM is part of the first path, which then names no file.
    QTest::newRow("byte order mark")
        << lines({"\xEF\xBB\xBFlogo.png", "anim.gif"}) << QByteArray(".anim_gif {\r\n")
        << missingLine("\xEF\xBB\xBFlogo.png");
    // The length is passed because a literal alone would end at the NUL: "an", the NUL and
    // "im.gif" make 9 bytes. The message has to show the whole path, NUL included.
    QTest::newRow("nul bytes") << lines({"logo.png", QByteArray("an\0im.gif", 9), "anim.gif"})
                               << QByteArray(".logo_png {\r\n.anim_gif {\r\n")
                               << missingLine(QByteArray("an\0im.gif", 9));
    QList<QByteArray> many{"logo.png"};
    QByteArray missing;
    // Counts from 1, so logo.png and 99,999 missing paths make 100,000 lines. The expected
    // messages are built in the same order as the list.
    for (int i = 1; i < 100000; ++i) {
        many << "gone/n" + QByteArray::number(i) + ".png";
        missing += missingLine(many.back());
    }
    QTest::newRow("100,000 lines") << lines(many) << QByteArray(".logo_png {\r\n") << missing;
}

void TestBadInputs::oddFilesLists() {
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, selectors);
    QFETCH(QByteArray, error);
    QVERIFY(writeFile(path(QStringLiteral("list.txt")), list));
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    // Without -o the sheet goes to standard output, so the folder must stay as it was on success
    // too.
    const Result result =
        run(m_dir->path(), {QStringLiteral("css"), QStringLiteral("--skip-missing"),
                            QStringLiteral("--files-list"), QStringLiteral("list.txt")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, error);
    QByteArray found;
    // Splitting at LF leaves the CR on each line, so ".anim_gif {" comes back with its CR LF once
    // the LF is added again. Lines that don't start with a dot are no selectors and are skipped.
    for (const QByteArray& line : result.out.split('\n'))
        if (line.startsWith('.'))
            found += line + "\n";
    QCOMPARE(found, selectors);
    QCOMPARE(snapshot(m_dir->path()), before);
}

// A Latin-1 name in a files list: the picture is read under its own bytes; sheet and page name
// it with U+FFFD for the stray byte, so both stay UTF-8 and still match.
void TestBadInputs::nameThatIsNotUtf8() {
    // E9 is "é" in Latin-1 but is not a complete character in UTF-8.
    const QByteArray name("caf\xE9.png");
    QVERIFY(writeFile(path(QStringLiteral("list.txt")), lines({"logo.png", name, "anim.gif"})));
    // Created under its raw bytes: QFile would turn the name into UTF-8 first.
    const QByteArray raw = QFile::encodeName(m_dir->path()) + '/' + name;
    // QTemporaryDir can't remove what it can't name.
    const std::unique_ptr<const char, void (*)(const char*)> remove(
        raw.constData(), [](const char* file) { std::remove(file); });
    // A failed check returns from the function at once, so the guard that removes the file is set
    // up before the file exists. It uses the bytes of raw, which is declared earlier and so
    // outlives it.
    std::FILE* file = std::fopen(raw.constData(), "wb");
    QVERIFY(file);
    const QByteArray png = readFile(path(QStringLiteral("logo.png")));
    QCOMPARE(std::fwrite(png.constData(), 1, std::size_t(png.size()), file),
             std::size_t(png.size()));
    // Written data may still sit in a buffer, so a write error can show up only on closing.
    QCOMPARE(std::fclose(file), 0);
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    const Result result = run(m_dir->path(), {QStringLiteral("css"), QStringLiteral("--files-list"),
                                              QStringLiteral("list.txt")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    QVERIFY(result.out.contains(".caf\xEF\xBF\xBD_png {\r\n"));
    // Three listed pictures give three rules, so the odd name neither drops out nor disturbs its
    // neighbours.
    QCOMPARE(result.out.count(" {\r\n"), 3);
    const Result page = run(m_dir->path(), {QStringLiteral("page"), QStringLiteral("--files-list"),
                                            QStringLiteral("list.txt")});
    QCOMPARE(page.exitCode, 0);
    QVERIFY(page.out.contains("<div class=\"caf\xEF\xBF\xBD_png\"></div>"));
    // The reader gets the bytes rather than a string, so it has to decode them as well as parse
    // them.
    QXmlStreamReader reader(page.out);
    // An error also ends this loop, which is why it is asked for afterwards.
    while (!reader.atEnd())
        reader.readNext();
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(snapshot(m_dir->path()), before);
}

// Both rows have valid input and differ in what makes the output large: one big source, or one
// picture listed many times.
void TestBadInputs::writeFailingHalfWay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("b64-encode") << QStringList{QStringLiteral("b64-encode"),
                                               QStringLiteral("big.bin"), QStringLiteral("-o"),
                                               QStringLiteral("old.css")}
                                << QByteArray("embedora-cli: Unable to create file \"old.css\"\n");
    QTest::newRow("page") << QStringList{QStringLiteral("page"), QStringLiteral("--files-list"),
                                         QStringLiteral("many.txt"), QStringLiteral("-o"),
                                         QStringLiteral("old.css")}
                          << QByteArray("embedora-cli: Unable to create file \"old.css\"\n");
}

// A file-size limit makes the write fail half-way, as a full disk would: the old target keeps
// its bytes and the temporary file beside it is gone.
void TestBadInputs::writeFailingHalfWay() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, error);
    QByteArray big;
    // The shifted term moves the pattern by one for each block of 256: byte 0 is 0 and byte 256 is
    // 1, so the blocks are not copies of each other.
    for (int i = 0; i < 300000; ++i)
        big += char(i * 31 + (i >> 8));
    QVERIFY(writeFile(path(QStringLiteral("big.bin")), big));
    QVERIFY(writeFile(path(QStringLiteral("many.txt")),
                      lines(QList<QByteArray>(3000, QByteArray("logo.png")))));
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    // 64 KiB is 65,536 bytes, while 300,000 bytes of source need at least 400,000 characters of
    // base64, so the limit is reached well before the end.
    const Result result = run(m_dir->path(), args, 64 * 1024);
    QCOMPARE(result.err, error);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(snapshot(m_dir->path()), before);
    // Without the limit the same command succeeds, so the limit was what failed it.
    QCOMPARE(run(m_dir->path(), args).exitCode, 0);
    // The complete output is larger than the limit, so the limited run could not have written it
    // in full.
    QVERIFY(readFile(path(QStringLiteral("old.css"))).size() > 64 * 1024);
}

void TestBadInputs::decodeOntoTheSourceItself() {
    // A NUL and an FF are among the bytes, and the length of 19 is passed so that the literal
    // isn't cut at the NUL.
    const QByteArray bytes("any bytes \x00\xFF at all", 19);
    QVERIFY(writeFile(path(QStringLiteral("data.b64")), bytes.toBase64() + "\r\n"));
    const Result result =
        run(m_dir->path(), {QStringLiteral("b64-decode"), QStringLiteral("data.b64"),
                            QStringLiteral("-o"), QStringLiteral("data.b64")});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    // The source had to be read before its name was given to the decoded bytes; the file now holds
    // those 19 bytes and nothing of the base64 text.
    QCOMPARE(readFile(path(QStringLiteral("data.b64"))), bytes);
    // The names looked for start with a dot, so they are listed only with the Hidden filter.
    QVERIFY(QDir(m_dir->path())
                .entryList({QStringLiteral(".embedora-*")}, QDir::Files | QDir::Hidden)
                .isEmpty());
}

QTEST_GUILESS_MAIN(TestBadInputs)
#include "tst_bad_inputs.moc"
