// embedora-cli on bad input: every failure ends the command with its exact message and leaves
// every file as it was, with no temporary file behind; odd but readable input is handled.
#include "cli_run.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace embedora::test;

namespace {

// The fixture folder comes from the build as a string literal and is joined to "/core/" at compile
// time. The closing slash matters, since file names are appended directly.
const QString kFixtures = QStringLiteral(EMBEDORA_FIXTURES "/core/");
// The part of the message after the list's name, starting with the quote that closes it. The
// wording has to match the program's output byte for byte.
const QByteArray kInvalidList = "\"\n doesn't seems to be a valid files list text file.\nCheck the "
                                "file and try again. Operation aborted\n";
// What the program prints for one path it leaves out under --skip-missing. The path is taken as
// raw bytes, so a byte order mark or a NUL in it is kept.
QByteArray missingLine(const QByteArray& path) {
    return "embedora-cli: missing: " + path + "\n";
}

// Every file and folder under dir, hidden ones included, with the files' bytes; links, FIFOs
// and devices are named, never opened.
QMap<QString, QByteArray> snapshot(const QString& dir) {
    QMap<QString, QByteArray> files;
    // QDir::System is what lists FIFOs and dangling links, and Hidden is what lists names such as
    // ".embedora-*". Links to folders are not entered, as FollowSymlinks isn't given.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // The link test comes first because isDir and isFile look through a link: a link replaced
        // by a copy of its target would otherwise give the same entry. A FIFO fails all three
        // tests and is only named, since reading it would block.
        files.insert(QDir(dir).relativeFilePath(path),
                     info.isSymLink() ? "<link to " + info.symLinkTarget().toUtf8() + ">"
                     : info.isDir()   ? QByteArray("<folder>")
                     : info.isFile()  ? ReadFileBytes(path)
                                      : QByteArray("<special>"));
    }
    return files;
}

// Every line gets its CR LF, the last one too: "a" and "b" give "a\r\nb\r\n".
QByteArray lines(const QList<QByteArray>& list) {
    QByteArray text;
    for (const QByteArray& line : list)
        text += line + "\r\n";
    return text;
}

struct stat statOf(const QString& path) {
    struct stat st {};
    // lstat describes a link itself and not the file it leads to. When it fails, the inode reads
    // 0, and a comparison with a real file's inode then fails.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_ino = 0;
    return st;
}

QByteArray xattr(const QString& path, const char* name) {
    QByteArray value(4096, '\0');
    // An attribute that isn't there, one longer than 4096 bytes and a file system without
    // attributes all give an empty array, so callers can't tell these apart.
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name, value.data(),
                                 static_cast<std::size_t>(value.size()));
    return n < 0 ? QByteArray() : value.left(n);
}

// Runs a helper program; false when it is missing or fails.
bool command(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    // A program that can't be started makes waitForFinished return false, as does one still
    // running after 30 seconds. The exit code means something only after a normal exit, hence the
    // order.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A mount made for a test, undone when the test ends.
struct Mount {
    // Empty while nothing is mounted. A test fills it only after its mount command succeeded, so
    // that a skipped row unmounts nothing.
    QString point;
    // Runs when the test function returns, also through a failed check or a skip, and so before
    // the next init() deletes the folder that holds the mount point.
    ~Mount() {
        if (!point.isEmpty())
            command(QStringLiteral("umount"), {point});
    }
};

// The CLI started in the background, encoding what the test writes into a FIFO.
class EncodingFromFifo {
public:
    EncodingFromFifo(const QString& dir, const QString& target, const QString& tmpDir,
                     int ignoredSignal = 0)
        : m_fifo(dir + QStringLiteral("/source.fifo")) {
        // On failure the program isn't started and m_fd stays -1, which started() reports.
        if (::mkfifo(QFile::encodeName(m_fifo).constData(), 0600) != 0)
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the program's temporary files at the folder the test looks through afterwards.
        env.insert(QStringLiteral("TMPDIR"), tmpDir);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(dir);
        // The modifier runs in the child between fork and exec, so the limit and the signal
        // setting apply to the program alone and not to the test.
        m_process.setChildProcessModifier([ignoredSignal] {
            // SIGXFSZ dumps core: no core file may land in the folder under test.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            // An ignored signal stays ignored across exec, whereas a handler would be reset. The
            // program therefore starts as it would under nohup.
            if (ignoredSignal != 0)
                ::signal(ignoredSignal, SIG_IGN);
        });
        m_process.start(QStringLiteral(EMBEDORA_CLI),
                        {QStringLiteral("b64-encode"), m_fifo, QStringLiteral("-o"), target});
        // Opening a FIFO for writing without blocking fails until its reader is there.
        for (int i = 0; i < 1000 && m_fd < 0; ++i) {
            // Tried up to 1000 times with 10 ms between, about 10 seconds in all. If the program
            // never opens the FIFO, m_fd stays -1 and the constructor still returns.
            m_fd = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (m_fd < 0)
                QThread::msleep(10);
        }
        // Back to blocking mode, now that the reader is there. A write larger than the pipe's free
        // space then waits for the program to read, where it would otherwise stop short and make
        // feed() fail.
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETFL, 0);
    }
    ~EncodingFromFifo() {
        // Closing comes before the wait, and a program still running is killed, so that a failed
        // check in a test leaves no process behind.
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
        // With the FIFO gone, a snapshot taken after this object's end can equal one taken before
        // it was created.
        QFile::remove(m_fifo);
    }

    [[nodiscard]] bool started() const { return m_fd >= 0; }
    // Bytes for the encoder: it is then busy with the output file, waiting for more.
    bool feed(const QByteArray& bytes) {
        // True once all bytes are in the pipe, of which the last may still be unread. With a 64
        // KiB pipe, 200,000 bytes mean that the program has read at least 134,464; five bytes
        // prove nothing of the kind. Needs started() to be true.
        return ::write(m_fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    }
    void endInput() {
        ::close(m_fd);
        // Closing the only writing end is what the program sees as end of file. The -1 keeps the
        // destructor from closing the same number again.
        m_fd = -1;
    }
    // For a running program only: processId() is 0 otherwise, and kill() with 0 would signal the
    // test's own process group.
    void signal(int signal) { ::kill(pid_t(m_process.processId()), signal); }
    QProcess& process() { return m_process; }

private:
    QString m_fifo;
    QProcess m_process;
    // -1 while the writing end isn't open, that is before the program has opened the FIFO and
    // after endInput().
    int m_fd = -1;
};

} // namespace

// Qt Test calls a slot once for each row of its _data table and runs init() before each, so a row
// may change its folder as it likes. The usual pattern is to take a snapshot, run the program,
// compare the messages and exit code, then compare a second snapshot. Exit code 1 stands for a run
// that failed and 2 for a command line that was refused.
class TestBadInputs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void failuresChangeNothing_data();
    void failuresChangeNothing();
    void oddFilesLists_data();
    void oddFilesLists();
    void nameThatIsNotUtf8();
    void writeFailingHalfWay_data();
    void writeFailingHalfWay();
    void decodeOntoTheSourceItself();
    void outputNamesAnInput_data();
    void outputNamesAnInput();
    void depfileFailureKeepsOutput_data();
    void depfileFailureKeepsOutput();
    void filesListFromAPipe();
    void newFileMode_data();
    void newFileMode();
    void replacedFileKeepsItsMetadata_data();
    void replacedFileKeepsItsMetadata();
    void writtenInPlace_data();
    void writtenInPlace();
    void symlinksAreFollowed_data();
    void symlinksAreFollowed();
    void refusedByItsPermissions();
    void deviceWrittenDirectly();
    void fullDisk();
    void signalsLeaveNoTemporaryFile_data();
    void signalsLeaveNoTemporaryFile();
    void ignoredSignalStaysIgnored();
    void outOfMemory();

private:
    // Replaced by init(), which deletes the previous row's folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_tmp; // TMPDIR of the runs
    // The absolute path, for the test's own file access. The program is mostly given bare names,
    // as it runs inside the folder, and its messages repeat them as given.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // The style sheet of logo.png, as every writer row produces it.
    QByteArray expectedCss() const;
    // A run in the row's folder.
    CliResult run(const QStringList& args, CliLaunch how = {}) const {
        // Set on the copy, so a caller's launch settings can be used again, and whatever folder
        // they name is overridden.
        how.workingDir = m_dir->path();
        return RunCli(args, how);
    }
    CliLaunch launch() const {
        CliLaunch how;
        // Sends the program's temporary files to m_tmp, where leftovers() looks for them.
        how.environment = {{QStringLiteral("TMPDIR"), m_tmp->path()}};
        return how;
    }
    // Temporary files left in the folder or in TMPDIR.
    QStringList leftovers() const;
};

QByteArray TestBadInputs::expectedCss() const {
    // Runs without -o, so the sheet comes from standard output: a test that compares a file with
    // it checks that both routes give the same bytes. A failed run gives an empty array, which
    // then doesn't match a written sheet.
    const CliResult result = run({QStringLiteral("css"), QStringLiteral("logo.png")});
    return result.exitCode == 0 ? result.out : QByteArray();
}

QStringList TestBadInputs::leftovers() const {
    // The folder holds the row's own files, so only names of the temporary pattern count there,
    // while m_tmp starts empty and anything in it counts. Subfolders of the row's folder aren't
    // searched; tests that write into one check it themselves.
    QStringList found =
        QDir(m_dir->path()).entryList({QStringLiteral(".embedora-*")}, QDir::Files | QDir::Hidden);
    found += QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return found;
}

// A fresh folder per test row: pictures, damaged copies, a folder, junk and an old target.
void TestBadInputs::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    // Both are reached by the unprivileged runs too; TMPDIR is open to all, as /tmp is.
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(m_tmp->path()).constData(), 01777) == 0);
    const QByteArray png = ReadFileBytes(kFixtures + QStringLiteral("logo.png"));
    const QByteArray jpeg = ReadFileBytes(kFixtures + QStringLiteral("photo.jpg"));
    // An unreadable fixture would make the cut copies empty too, and their rows would then test
    // the wrong failure.
    QVERIFY(!png.isEmpty() && !jpeg.isEmpty());
    QVERIFY(WriteFileBytes(path(QStringLiteral("logo.png")), png));
    QVERIFY(WriteFileBytes(path(QStringLiteral("anim.gif")),
                           ReadFileBytes(kFixtures + QStringLiteral("anim.gif"))));
    QVERIFY(WriteFileBytes(path(QStringLiteral("zero.png")), QByteArray()));
    // Half a file keeps its signature, so it fails later and with another message than zero.png,
    // which has no signature at all.
    QVERIFY(WriteFileBytes(path(QStringLiteral("cut.png")), png.left(png.size() / 2)));
    QVERIFY(WriteFileBytes(path(QStringLiteral("cut.jpg")), jpeg.left(jpeg.size() / 2)));
    QVERIFY(WriteFileBytes(path(QStringLiteral("jpeg.png")), jpeg));
    // A folder with the name of a file, to be used as a source, a list and a target.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder.txt")));
    QByteArray junk;
    // Junk that is the same in each run. As 7919 is odd, any 256 bytes in a row hold each byte
    // value once, NUL, CR and LF included; the first ones are 13, 252 and 235.
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919 + 13) & 0xFF);
    QVERIFY(WriteFileBytes(path(QStringLiteral("junk.txt")), junk));
    // Holds no letter and no digit, so there is nothing for the decoder to turn into bytes.
    QVERIFY(WriteFileBytes(path(QStringLiteral("punct.b64")), "!!! ,,, ... --- *** ;;; ###\r\n"));
    // Decodes to "hello".
    QVERIFY(WriteFileBytes(path(QStringLiteral("good.b64")), "aGVsbG8=\r\n"));
    // The target most rows name. Its five bytes must still be there after a failure.
    QVERIFY(WriteFileBytes(path(QStringLiteral("old.css")), "old\r\n"));
    // Names that are no regular files: opening them must neither wait nor read forever.
    QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.png"))).constData(), 0644) == 0);
    // The target is relative to the link's own folder, so the link leads to the FIFO beside it.
    QVERIFY(::symlink("pipe.png",
                      QFile::encodeName(path(QStringLiteral("link-to-pipe.png"))).constData()) ==
            0);
    QVERIFY(::symlink("/dev/zero",
                      QFile::encodeName(path(QStringLiteral("zero-device.png"))).constData()) == 0);
}

void TestBadInputs::failuresChangeNothing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("error");
    // Builds the message for a picture that can't be read from its name and the reason, so that a
    // row states only these two.
    const auto picture = [](const char* name, const char* why) -> QByteArray {
        return QByteArray("embedora-cli: Unable to read picture \"") + name + "\": " + why + "\n";
    };
    // Takes plain literals to keep the table short. The arguments are read as UTF-8, and the error
    // is the whole of standard error, line end included.
    const auto row = [](const char* name, std::initializer_list<const char*> args,
                        const QByteArray& error) {
        QStringList list;
        for (const char* arg : args)
            list << QString::fromUtf8(arg);
        QTest::newRow(name) << list << error;
    };
    // The good picture stands first, so the failure comes after one has been accepted, and the old
    // sheet must survive that as well.
    row("zero-byte image", {"css", "logo.png", "zero.png", "-o", "old.css"},
        picture("zero.png", "Not a PNG file"));
    row("truncated png", {"page", "cut.png", "-o", "old.css"},
        picture("cut.png", "the file ends before the picture does"));
    row("truncated jpeg", {"css", "cut.jpg", "-o", "old.css"},
        picture("cut.jpg", "Unable to read image data"));
    row("folder as files list", {"css", "--files-list", "folder.txt", "-o", "old.css"},
        "embedora-cli: Unable to open file \"folder.txt\": Is a directory\n");
    row("folder as base64 source", {"b64-encode", "folder.txt", "-o", "old.css"},
        "embedora-cli: Unable to open file \"folder.txt\": Is a directory\n");
    // Only the target is wrong here: the picture is good, so the failure is one of writing.
    row("folder as target", {"css", "logo.png", "-o", "folder.txt"},
        "embedora-cli: Unable to create file \"folder.txt\": Is a directory\n");
    row("files list in a missing folder",
        {"page", "--files-list", "none/list.txt", "-o", "old.css"},
        "embedora-cli: Unable to open file \"none/list.txt\": No such file or directory\n");
    row("source in a missing folder", {"b64-encode", "none/a.bin", "-o", "old.css"},
        "embedora-cli: Unable to open file \"none/a.bin\": No such file or directory\n");
    // css and page make a missing folder; below a file none can be.
    row("target below a file", {"css", "logo.png", "-o", "logo.png/out.css"},
        "embedora-cli: Unable to create file \"logo.png/out.css\": Not a directory\n");
    row("decoded target in a missing folder", {"b64-decode", "good.b64", "-o", "none/out.bin"},
        "embedora-cli: Unable to create file \"none/out.bin\": No such file or directory\n");
    // The message has no space after "file:" and opens a quote that kInvalidList closes.
    row("files list of binary junk", {"css", "--files-list", "junk.txt", "-o", "old.css"},
        "embedora-cli: The file:\"junk.txt" + kInvalidList);
    row("base64 of only punctuation", {"b64-decode", "punct.b64", "-o", "old.css"},
        "embedora-cli: Invalid stream operation\n");
    // Source and target are the same file, so a target emptied before the decoding succeeds would
    // cost the user the source. The snapshot would show it.
    row("punctuation decoded onto itself", {"b64-decode", "punct.b64", "-o", "punct.b64"},
        "embedora-cli: Invalid stream operation\n");
    row("FIFO as image", {"css", "logo.png", "pipe.png", "-o", "old.css"},
        "embedora-cli: Unable to open file \"pipe.png\": Not a regular file\n");
    row("link to a FIFO as image", {"page", "link-to-pipe.png", "-o", "old.css"},
        "embedora-cli: Unable to open file \"link-to-pipe.png\": Not a regular file\n");
    row("FIFO as image to standard output", {"css", "pipe.png"},
        "embedora-cli: Unable to open file \"pipe.png\": Not a regular file\n");
    row("/dev/zero as image", {"css", "zero-device.png", "-o", "old.css"},
        "embedora-cli: Unable to open file \"zero-device.png\": Not a regular file\n");
    // An image must be a regular file, but a files list may be a pipe or a device. The endless
    // device is therefore not refused by its type here and has to be stopped by the size limit.
    row("/dev/zero as files list", {"css", "--files-list", "/dev/zero", "-o", "old.css"},
        "embedora-cli: Unable to open file \"/dev/zero\": File too large (more than 64 MiB)\n");
    row("/dev/zero as extra css", {"page", "--extra-css", "/dev/zero", "logo.png", "-o", "old.css"},
        "embedora-cli: Unable to open file \"/dev/zero\": File too large (more than 64 MiB)\n");
}

void TestBadInputs::failuresChangeNothing() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, error);
    // Taken before the run and compared after it: this one comparison finds a changed target, a
    // damaged source and a temporary file left in the folder.
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    const CliResult result = run(args);
    QCOMPARE(result.err, error);
    QCOMPARE(result.exitCode, 1);
    // Nothing may reach standard output either, as a reader in a pipeline would take half a sheet
    // for a whole one.
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(snapshot(m_dir->path()), before);
}

void TestBadInputs::oddFilesLists_data() {
    QTest::addColumn<QByteArray>("list");
    // The lines of the sheet that open a rule, in order. They show which of the listed pictures
    // were used.
    QTest::addColumn<QByteArray>("selectors");
    QTest::addColumn<QByteArray>("error");
    // The BOM is part of the first path, which then names no file.
    QTest::newRow("byte order mark")
        << lines({"\xEF\xBB\xBFlogo.png", "anim.gif"}) << QByteArray(".anim_gif {\r\n")
        << missingLine("\xEF\xBB\xBFlogo.png");
    // The length 9 is given because the array would otherwise end at the NUL, after "an". The path
    // must come back in the message in one piece, and the line after it must still be read.
    QTest::newRow("nul bytes") << lines({"logo.png", QByteArray("an\0im.gif", 9), "anim.gif"})
                               << QByteArray(".logo_png {\r\n.anim_gif {\r\n")
                               << missingLine(QByteArray("an\0im.gif", 9));
    // One good picture and 99,999 names that don't exist, so the sheet has one rule and standard
    // error has 99,999 lines, in the order of the list.
    QList<QByteArray> many{"logo.png"};
    QByteArray missing;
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
    QVERIFY(WriteFileBytes(path(QStringLiteral("list.txt")), list));
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    const CliResult result = run({QStringLiteral("css"), QStringLiteral("--skip-missing"),
                                  QStringLiteral("--files-list"), QStringLiteral("list.txt")});
    // With --skip-missing a path that can't be found is reported but is no failure, so the exit
    // code stays 0.
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, error);
    QByteArray found;
    // Splitting at LF leaves the CR at the end of each line, and the LF is put back. The collected
    // lines can then be compared with the expected text, CR LF included.
    for (const QByteArray& line : result.out.split('\n'))
        if (line.startsWith('.'))
            found += line + "\n";
    QCOMPARE(found, selectors);
    QCOMPARE(snapshot(m_dir->path()), before);
}

// A Latin-1 name in a files list: the picture is read under its own bytes; sheet and page name
// it with U+FFFD for the stray byte, so both stay UTF-8 and still match.
void TestBadInputs::nameThatIsNotUtf8() {
    // 0xE9 followed by a dot is not valid UTF-8, so the name can't be turned into text and back
    // without loss.
    const QByteArray name("caf\xE9.png");
    QVERIFY(
        WriteFileBytes(path(QStringLiteral("list.txt")), lines({"logo.png", name, "anim.gif"})));
    // Created under its raw bytes: QFile would turn the name into UTF-8 first.
    const QByteArray raw = QFile::encodeName(m_dir->path()) + '/' + name;
    // QTemporaryDir can't remove what it can't name.
    const std::unique_ptr<const char, void (*)(const char*)> remove(
        raw.constData(), [](const char* file) { std::remove(file); });
    std::FILE* file = std::fopen(raw.constData(), "wb");
    QVERIFY(file);
    const QByteArray png = ReadFileBytes(path(QStringLiteral("logo.png")));
    QCOMPARE(std::fwrite(png.constData(), 1, std::size_t(png.size()), file),
             std::size_t(png.size()));
    QCOMPARE(std::fclose(file), 0);
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    const CliResult result =
        run({QStringLiteral("css"), QStringLiteral("--files-list"), QStringLiteral("list.txt")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    // EF BF BD is U+FFFD in UTF-8. It takes the place of the one stray byte, and the dot before
    // "png" becomes an underscore as in other selectors.
    QVERIFY(result.out.contains(".caf\xEF\xBF\xBD_png {\r\n"));
    // Three pictures are listed and three rules must follow, so the odd name neither drops its own
    // rule nor those around it.
    QCOMPARE(result.out.count(" {\r\n"), 3);
    const CliResult page =
        run({QStringLiteral("page"), QStringLiteral("--files-list"), QStringLiteral("list.txt")});
    QCOMPARE(page.exitCode, 0);
    QVERIFY(page.out.contains("<div class=\"caf\xEF\xBF\xBD_png\"></div>"));
    // Reading the page to its end as XML finds both a byte that isn't UTF-8 and a tag that isn't
    // closed.
    QXmlStreamReader reader(page.out);
    while (!reader.atEnd())
        reader.readNext();
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(snapshot(m_dir->path()), before);
}

void TestBadInputs::writeFailingHalfWay_data() {
    // One row writes encoded bytes and the other a generated page, so both kinds of output are cut
    // off by the limit.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("b64-encode")
        << QStringList{QStringLiteral("b64-encode"), QStringLiteral("big.bin"),
                       QStringLiteral("-o"), QStringLiteral("old.css")}
        << QByteArray("embedora-cli: Unable to create file \"old.css\": File too large\n");
    QTest::newRow("page")
        << QStringList{QStringLiteral("page"), QStringLiteral("--files-list"),
                       QStringLiteral("many.txt"), QStringLiteral("-o"), QStringLiteral("old.css")}
        << QByteArray("embedora-cli: Unable to create file \"old.css\": File too large\n");
}

// A file-size limit makes the write fail half-way, as a full disk would: the old target keeps
// its bytes and the temporary file beside it is gone.
void TestBadInputs::writeFailingHalfWay() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, error);
    QByteArray big;
    // A fixed pattern of 300,000 bytes. Base64 makes 4 characters of 3 bytes, so the output has at
    // least 400,000, well past the limit of 65,536.
    for (int i = 0; i < 300000; ++i)
        big += char(i * 31 + (i >> 8));
    QVERIFY(WriteFileBytes(path(QStringLiteral("big.bin")), big));
    // The same picture listed 3000 times. At 22 bytes an entry the page would already have 66,000
    // bytes and pass the limit.
    QVERIFY(WriteFileBytes(path(QStringLiteral("many.txt")),
                           lines(QList<QByteArray>(3000, QByteArray("logo.png")))));
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    CliLaunch limited;
    // At this size the kernel sends SIGXFSZ, whose default action ends the process. The expected
    // "File too large" can appear only if the program survives the signal and sees the write fail.
    limited.fileSizeLimit = rlim_t{64} * 1024;
    const CliResult result = run(args, limited);
    QCOMPARE(result.err, error);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(snapshot(m_dir->path()), before);
    // Without the limit the same command succeeds, so the limit was what failed it.
    QCOMPARE(run(args).exitCode, 0);
    // The finished output really is larger than 64 KiB. This run replaces old.css, so it has to
    // come after the snapshots have been compared.
    QVERIFY(ReadFileBytes(path(QStringLiteral("old.css"))).size() > qint64{64} * 1024);
}

void TestBadInputs::decodeOntoTheSourceItself() {
    // The length is given because of the NUL: 10 bytes before it, the NUL and 0xFF, then 7 more
    // make 19.
    const QByteArray bytes("any bytes \x00\xFF at all", 19);
    // 19 bytes become 28 Base64 characters, 30 bytes with the line end. The result is shorter than
    // the source it replaces, so the comparison below would also find an old tail left behind.
    QVERIFY(WriteFileBytes(path(QStringLiteral("data.b64")), bytes.toBase64() + "\r\n"));
    const CliResult result = run({QStringLiteral("b64-decode"), QStringLiteral("data.b64"),
                                  QStringLiteral("-o"), QStringLiteral("data.b64")});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(ReadFileBytes(path(QStringLiteral("data.b64"))), bytes);
    QVERIFY(QDir(m_dir->path())
                .entryList({QStringLiteral(".embedora-*")}, QDir::Files | QDir::Hidden)
                .isEmpty());
}

void TestBadInputs::outputNamesAnInput_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("input"); // the file standard input reads, if any
    QTest::addColumn<QByteArray>("error");
    // Adds the common start and end of the message, so a row gives only the two names that clash,
    // each with the role it has on the command line.
    const auto row = [](const char* name, std::initializer_list<const char*> args,
                        const char* input, const QByteArray& error) {
        QStringList list;
        for (const char* arg : args)
            list << QString::fromUtf8(arg);
        QTest::newRow(name) << list << QString::fromUtf8(input)
                            << "embedora-cli: " + error +
                                   " are one file: an output never replaces "
                                   "an input\n";
    };
    row("-o an IMAGE", {"css", "logo.png", "anim.gif", "-o", "anim.gif"}, "",
        "-o \"anim.gif\" and IMAGE \"anim.gif\"");
    // The names differ as text but lead to one file, so comparing the arguments alone would not
    // find it.
    row("-o an IMAGE as ./", {"page", "logo.png", "-o", "./logo.png"}, "",
        "-o \"./logo.png\" and IMAGE \"logo.png\"");
    // A hard link has a path of its own that resolves to nothing else. Only the identity of the
    // file, its device and inode, shows that the two are one.
    row("-o a hard link to an IMAGE", {"css", "logo.png", "-o", "hard.css"}, "",
        "-o \"hard.css\" and IMAGE \"logo.png\"");
    row("-o a symbolic link to an IMAGE", {"css", "sub/../logo-link.png", "-o", "logo.png"}, "",
        "-o \"logo.png\" and IMAGE \"sub/../logo-link.png\"");
    row("-o the files list", {"css", "--files-list", "list.txt", "-o", "list.txt"}, "",
        "-o \"list.txt\" and --files-list \"list.txt\"");
    // The list arrives on standard input and has no name on the command line. The clash has to be
    // found from the open descriptor, and the message says "-" for it.
    row("-o the files list on standard input", {"css", "--files-list", "-", "-o", "list.txt"},
        "list.txt", "-o \"list.txt\" and --files-list \"-\" (standard input)");
    // This picture is named only inside the list, so the list's entries must be checked as well as
    // the arguments.
    row("-o a picture of the files list", {"css", "--files-list", "list.txt", "-o", "anim.gif"}, "",
        "-o \"anim.gif\" and \"anim.gif\" in --files-list \"list.txt\"");
    row("-o the extra CSS", {"page", "--extra-css", "extra.css", "logo.png", "-o", "extra.css"}, "",
        "-o \"extra.css\" and --extra-css \"extra.css\"");
    // Neither gone.png nor the folder "none" exists, so there is no file identity to compare. The
    // two spellings have to meet as paths.
    row("-o a missing picture left out",
        {"css", "--skip-missing", "logo.png", "none/../gone.png", "-o", "gone.png"}, "",
        "-o \"gone.png\" and IMAGE \"none/../gone.png\"");
    row("--depfile an IMAGE",
        {"css", "logo.png", "anim.gif", "-o", "out.css", "--depfile", "anim.gif"}, "",
        "--depfile \"anim.gif\" and IMAGE \"anim.gif\"");
    // Two outputs clash here, not an output and an input, so the message ends differently and the
    // row helper doesn't fit. The link leads to "sub/../new.css", which doesn't exist yet.
    QTest::newRow("--depfile a dangling link to OUT")
        << QStringList{QStringLiteral("css"),       QStringLiteral("logo.png"),
                       QStringLiteral("-o"),        QStringLiteral("new.css"),
                       QStringLiteral("--depfile"), QStringLiteral("dangling.d")}
        << QString()
        << QByteArray("embedora-cli: --depfile \"dangling.d\" and -o \"new.css\" are one file: "
                      "each output needs a file of its own\n");
    row("--depfile the files list",
        {"css", "--files-list", "list.txt", "-o", "out.css", "--depfile", "./list.txt"}, "",
        "--depfile \"./list.txt\" and --files-list \"list.txt\"");
    row("files-list onto a path it lists", {"files-list", "logo.png", "anim.gif", "-o", "anim.gif"},
        "", "-o \"anim.gif\" and IMAGE \"anim.gif\"");
    row("b64-encode onto its FILE", {"b64-encode", "good.b64", "-o", "hard.b64"}, "",
        "-o \"hard.b64\" and FILE \"good.b64\"");
    row("b64-encode onto standard input", {"b64-encode", "-", "-o", "good.b64"}, "good.b64",
        "-o \"good.b64\" and FILE \"-\" (standard input)");
    // Without a FILE argument the source is standard input, and the message has no name to quote
    // for it.
    row("encode onto standard input", {"encode", "base64", "-o", "good.b64"}, "good.b64",
        "-o \"good.b64\" and standard input");
    row("decode onto standard input", {"decode", "hex", "-o", "./old.css"}, "old.css",
        "-o \"./old.css\" and standard input");
    // No input, but a glob that lost the name before it: "--depfile *.gif *.png".
    QTest::newRow("--depfile named as a picture")
        << QStringList{QStringLiteral("css"),      QStringLiteral("-o"),
                       QStringLiteral("out.css"),  QStringLiteral("--depfile"),
                       QStringLiteral("anim.gif"), QStringLiteral("logo.png")}
        << QString()
        << QByteArray("embedora-cli: --depfile \"anim.gif\" is named as a picture: a "
                      "dependency file needs a name of its own, such as "
                      "\"out.css.d\"\n");
}

// An output that would replace one of the run's own inputs (a glob or an option that slipped)
// is refused before anything is read, whatever name or link leads to the file.
void TestBadInputs::outputNamesAnInput() {
    QFETCH(QStringList, args);
    QFETCH(QString, input);
    QFETCH(QByteArray, error);
    // Needed for the names that go through "sub/..", which lead nowhere unless the folder exists.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    QVERIFY(WriteFileBytes(path(QStringLiteral("list.txt")), lines({"logo.png", "anim.gif"})));
    QVERIFY(WriteFileBytes(path(QStringLiteral("extra.css")), "margin: 0;\n"));
    // These links are made for every row, though each row uses only some of them. They are in the
    // first snapshot, so they can't disturb the comparison.
    QVERIFY(::link(QFile::encodeName(path(QStringLiteral("logo.png"))).constData(),
                   QFile::encodeName(path(QStringLiteral("hard.css"))).constData()) == 0);
    QVERIFY(::link(QFile::encodeName(path(QStringLiteral("good.b64"))).constData(),
                   QFile::encodeName(path(QStringLiteral("hard.b64"))).constData()) == 0);
    QVERIFY(::symlink("logo.png",
                      QFile::encodeName(path(QStringLiteral("logo-link.png"))).constData()) == 0);
    QVERIFY(::symlink("sub/../new.css",
                      QFile::encodeName(path(QStringLiteral("dangling.d"))).constData()) == 0);
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    CliLaunch how = launch();
    // Only rows that name a file get one as standard input; it must be the real file, so that the
    // program can recognise it.
    if (!input.isEmpty())
        how.inputFile = path(input);
    const CliResult result = run(args, how);
    // 2 is the code for a refused command line, as against 1 for a run that failed.
    QCOMPARE(result.exitCode, 2);
    // Only the start is compared, since the usage text follows the message.
    QVERIFY2(result.err.startsWith(error), result.err.constData());
    QVERIFY(result.err.contains("Usage:"));
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(snapshot(m_dir->path()), before);
    QCOMPARE(leftovers(), QStringList());
}

void TestBadInputs::depfileFailureKeepsOutput_data() {
    QTest::addColumn<QString>("how"); // why the dependency file can't be written
    QTest::addColumn<bool>(
        "upToDate"); // the output up to date in --cache: only its time would move
    // Four ways to fail, each with and without an up-to-date output, give eight rows.
    for (const bool upToDate : {false, true}) {
        const char* route = upToDate ? ", the output up to date" : "";
        for (const char* how : {"a folder", "below a file", "immutable", "on a full disk"})
            QTest::addRow("%s%s", how, route) << QString::fromUtf8(how) << upToDate;
    }
}

// A run that fails on its dependency file fails before the output is touched: Make and Ninja
// would take an output newer than its inputs for done.
void TestBadInputs::depfileFailureKeepsOutput() {
    QFETCH(QString, how);
    QFETCH(bool, upToDate);
    QString depfile = QStringLiteral("out.d");
    Mount mount;
    // Takes the immutable flag off again at the end of the test. With it set, not even root could
    // delete the file, and the temporary folder would stay behind.
    struct Immutable {
        QString file;
        ~Immutable() {
            if (!file.isEmpty())
                command(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
        }
    } immutable;
    if (how == QLatin1String("a folder")) {
        // The dependency file's own name is taken by a folder.
        QVERIFY(QDir(m_dir->path()).mkdir(depfile));
    } else if (how == QLatin1String("below a file")) {
        // A missing folder is made; below a file none can be.
        QVERIFY(WriteFileBytes(path(QStringLiteral("file")), "x"));
        depfile = QStringLiteral("file/out.d");
    } else if (how == QLatin1String("immutable")) {
        QVERIFY(WriteFileBytes(path(depfile), "old"));
        if (!command(QStringLiteral("chattr"), {QStringLiteral("+i"), path(depfile)}))
            QSKIP("chattr +i is not permitted here");
        // Set only after chattr succeeded, so a skipped row has nothing to undo.
        immutable.file = path(depfile);
    } else {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("disk")));
        // A file system of 8 KiB, small enough to fill at once and separate from the one that
        // holds the output, which still has room.
        if (!command(QStringLiteral("mount"),
                     {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                      QStringLiteral("size=8k"), QStringLiteral("tmpfs"),
                      path(QStringLiteral("disk"))}))
            QSKIP("mounting a tmpfs is not permitted here");
        mount.point = path(QStringLiteral("disk"));
        QFile fill(path(QStringLiteral("disk/fill")));
        QVERIFY(fill.open(QIODevice::WriteOnly));
        // The flush is needed because QFile buffers: a write can succeed in memory although the
        // disk is full. With 4 KiB pages two blocks fit and the third fails, which ends the loop.
        while (fill.write(QByteArray(4096, 'x')) == 4096 && fill.flush()) {
        }
        depfile = QStringLiteral("disk/out.d");
    }
    // The dependency file stands last, so that last() can swap in another name further down.
    const QStringList args{QStringLiteral("css"),       QStringLiteral("logo.png"),
                           QStringLiteral("-o"),        QStringLiteral("old.css"),
                           QStringLiteral("--depfile"), depfile};
    const QStringList cache{QStringLiteral("--cache"), QStringLiteral("cache")};
    if (upToDate) {
        // Older than the cache's timestamp tick, so the next run takes it from the cache.
        const timespec past[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        // Both the access and the modification time are set, to the same past second.
        QVERIFY(::utimensat(AT_FDCWD,
                            QFile::encodeName(path(QStringLiteral("logo.png"))).constData(), past,
                            0) == 0);
        QStringList first = args;
        // The first run gets a dependency file it can write. It fills the cache and writes
        // old.css, so that in the run under test only the dependency file can fail.
        first.last() = QStringLiteral("first.d");
        QCOMPARE(run(first + cache, launch()).exitCode, 0);
    }
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    // The snapshot knows only names and bytes. The inode tells whether the file was replaced by an
    // equal one, and the time whether it was merely touched.
    const struct stat old = statOf(path(QStringLiteral("old.css")));
    const CliResult result = run(upToDate ? args + cache : args, launch());
    QCOMPARE(result.exitCode, 1);
    // The system's reason after the colon differs from row to row, so the comparison stops before
    // it.
    const QByteArray failure = "embedora-cli: Unable to create file \"" + depfile.toUtf8() + "\": ";
    QVERIFY2(result.err.startsWith(failure), result.err.constData());
    QCOMPARE(snapshot(m_dir->path()), before);
    const struct stat now = statOf(path(QStringLiteral("old.css")));
    QCOMPARE(now.st_ino, old.st_ino);
    // Seconds and nanoseconds both count: a file rewritten within the same second would pass a
    // test of the seconds alone.
    QCOMPARE(now.st_mtim.tv_sec, old.st_mtim.tv_sec);
    QCOMPARE(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    QCOMPARE(leftovers(), QStringList());
    if (upToDate) {
        // With a dependency file it can write, the run leaves the output alone: it was up to date.
        QStringList writable = args;
        writable.last() = QStringLiteral("ok.d");
        QCOMPARE(run(writable + cache, launch()).exitCode, 0);
        // The same inode shows that the output was left alone, so the failing run above really
        // took the up-to-date route.
        QCOMPARE(statOf(path(QStringLiteral("old.css"))).st_ino, old.st_ino);
    }
}

// A files list may come from a pipe.
void TestBadInputs::filesListFromAPipe() {
    CliLaunch fromPipe = launch();
    // Bytes handed to standard input. Such a source can't be rewound, so the list has to be read
    // in one pass.
    fromPipe.input = lines({"logo.png", "anim.gif"});
    const CliResult result =
        run({QStringLiteral("css"), QStringLiteral("--files-list"), QStringLiteral("/dev/stdin")},
            fromPipe);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.count(" {\r\n"), 2);
}

void TestBadInputs::newFileMode_data() {
    // The expected mode is 0666 without the bits of the umask: for 027 that is 0640. Three of the
    // four rows differ from 0600, so a temporary file's private mode carried over to the output
    // would show.
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("mode");
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("027") << 027 << 0640;
    QTest::newRow("077") << 077 << 0600;
    QTest::newRow("002") << 002 << 0664;
}

void TestBadInputs::newFileMode() {
    QFETCH(int, umask);
    QFETCH(int, mode);
    CliLaunch masked = launch();
    masked.umask = umask;
    const CliResult result = run({QStringLiteral("css"), QStringLiteral("logo.png"),
                                  QStringLiteral("-o"), QStringLiteral("new.css")},
                                 masked);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(ReadFileBytes(path(QStringLiteral("new.css"))), expectedCss());
    const struct stat st = statOf(path(QStringLiteral("new.css")));
    // The mask 07777 leaves the permission, set-id and sticky bits and drops the file type.
    QCOMPARE(int(st.st_mode & 07777), mode);
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(leftovers(), QStringList());
}

void TestBadInputs::replacedFileKeepsItsMetadata_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("withXattr");
    // Rows with an ACL have the extended attribute as well, so the last row checks that copying
    // one doesn't lose the other.
    QTest::addColumn<bool>("withAcl");
    // Copying an ACL writes the mode's bits back as well, so a lost mode shows only in the rows
    // without one.
    QTest::newRow("mode alone") << 0640 << false << false;
    QTest::newRow("mode no ACL could give") << 0604 << false << false;
    QTest::newRow("mode and an extended attribute") << 0640 << true << false;
    QTest::newRow("mode, extended attribute and ACL") << 0640 << true << true;
}

// Replaced through a temporary file, the new file keeps all the old one had but its bytes.
void TestBadInputs::replacedFileKeepsItsMetadata() {
    QFETCH(int, mode);
    QFETCH(bool, withXattr);
    QFETCH(bool, withAcl);
    const QString target = path(QStringLiteral("out.css"));
    const QByteArray name = QFile::encodeName(target);
    QVERIFY(WriteFileBytes(target, "old"));
    // Root replacing another user's file must give it back to that user.
    const bool otherOwner = ::geteuid() == 0 && ::chown(name.constData(), 65534, 65534) == 0;
    // Set explicitly, since the mode the file was created with depends on the umask of whoever
    // runs the test.
    QVERIFY(::chmod(name.constData(), mode_t(mode)) == 0);
    if (withXattr && ::setxattr(name.constData(), "user.origin", "web", 3, 0) != 0)
        QSKIP("extended attributes are not supported here");
    if (withAcl && !command(QStringLiteral("setfacl"),
                            {QStringLiteral("-m"), QStringLiteral("u:daemon:rw"), target}))
        QSKIP("setfacl is missing or ACLs are not supported here");
    // The raw form of the ACL as the kernel stores it. It is there only when the file has entries
    // beyond its mode bits, so it must be empty in the rows without setfacl.
    const QByteArray acl = xattr(target, "system.posix_acl_access");
    QCOMPARE(acl.isEmpty(), !withAcl);
    // Taken after all the setup, because setfacl changes the mode too: the group bits show the
    // ACL's mask, and 0640 with "u:daemon:rw" reads as 0660.
    const struct stat before = statOf(target);

    const CliResult result =
        run({QStringLiteral("css"), QStringLiteral("logo.png"), QStringLiteral("-o"), target},
            launch());
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(ReadFileBytes(target), expectedCss());
    const struct stat after = statOf(target);
    // A new inode proves that the file was replaced. Had it been rewritten in place, the metadata
    // would have stayed by itself and the checks below would prove nothing.
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(after.st_nlink, nlink_t(1));
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    // Given here as a number too, so the check doesn't rest only on the earlier stat.
    if (otherOwner)
        QCOMPARE(after.st_uid, uid_t(65534));
    QCOMPARE(xattr(target, "user.origin"), withXattr ? QByteArray("web") : QByteArray());
    QCOMPARE(xattr(target, "system.posix_acl_access"), acl);
    QCOMPARE(leftovers(), QStringList());
    // Without root the file belongs to the user who runs the test, and the owner would be right
    // even if the program didn't restore it.
    if (!otherOwner)
        qWarning("not checked: the owner (needs root)");
}

void TestBadInputs::writtenInPlace_data() {
    QTest::addColumn<QString>("setup");
    QTest::newRow("more than one hard link") << QStringLiteral("hard link");
    // The locked folder is the row's own one: with mode 0755 an unprivileged user can read it but
    // can't create or rename files in it.
    QTest::newRow("folder the user may not write") << QStringLiteral("locked folder");
    QTest::newRow("another's file in a sticky folder") << QStringLiteral("sticky folder");
    QTest::newRow("bind-mounted file (rename gives EBUSY)") << QStringLiteral("bind mount");
}

// When replacing is not possible, or would split or give away the file, the complete output is
// written into the file itself: same inode, owner, mode and links. Rows that need root here (a
// mount, another user) run on any machine in tests/codecs/fileio_faults_test.cpp, failures
// pretended.
void TestBadInputs::writtenInPlace() {
    QFETCH(QString, setup);
    QString target = path(QStringLiteral("out.css"));
    CliLaunch how = launch();
    Mount mount;
    if (setup == QLatin1String("sticky folder")) {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("shared")));
        QVERIFY(::chmod(QFile::encodeName(path(QStringLiteral("shared"))).constData(), 01777) == 0);
        // Moved before the file is created, as the file's place is what makes this case: the
        // sticky bit lets only the owner of the file or the folder, or root, rename over it.
        target = path(QStringLiteral("shared/out.css"));
    }
    const QByteArray name = QFile::encodeName(target);
    QVERIFY(WriteFileBytes(target, "old bytes, longer than nothing"));
    if (setup == QLatin1String("hard link")) {
        QVERIFY(::link(name.constData(),
                       QFile::encodeName(path(QStringLiteral("other.css"))).constData()) == 0);
    } else if (setup == QLatin1String("locked folder") || setup == QLatin1String("sticky folder")) {
        // Anyone may write into the file, but not replace it, so rewriting it in place is the only
        // way left.
        QVERIFY(::chmod(name.constData(), 0666) == 0);
        how.asNobody = true;
    } else {
        // The target becomes a mount point that shows source.css. Both names then lead to one
        // inode, and a rename onto a mount point is refused.
        QVERIFY(WriteFileBytes(path(QStringLiteral("source.css")), "old"));
        if (!command(QStringLiteral("mount"),
                     {QStringLiteral("--bind"), path(QStringLiteral("source.css")), target}))
            QSKIP("mount --bind is not permitted here");
        mount.point = target;
    }
    // Taken after the mount, so that the inode is the one of the mounted file and not of the file
    // it covers.
    const struct stat before = statOf(target);
    const CliResult result =
        run({QStringLiteral("css"), QStringLiteral("logo.png"), QStringLiteral("-o"), target}, how);
    // This exit code tells that the run could not change to another user, so it says nothing about
    // the program.
    if (how.asNobody && result.exitCode == kCannotDropPrivileges)
        QSKIP("can't run as an unprivileged user here");
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(ReadFileBytes(target), expectedCss());
    const struct stat after = statOf(target);
    // The unchanged inode is the proof that the file was written in place; a replacement would
    // have a new one.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_nlink, before.st_nlink);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    // The second name must show the new bytes too. After a replacement it would still lead to the
    // old ones.
    if (setup == QLatin1String("hard link"))
        QCOMPARE(ReadFileBytes(path(QStringLiteral("other.css"))), expectedCss());
    if (setup == QLatin1String("bind mount"))
        QCOMPARE(ReadFileBytes(path(QStringLiteral("source.css"))), expectedCss());
    QCOMPARE(leftovers(), QStringList());
    // The target may lie in "shared", which leftovers() doesn't search.
    QCOMPARE(QDir(QFileInfo(target).path())
                 .entryList({QStringLiteral(".embedora-*")}, QDir::Files | QDir::Hidden),
             QStringList());
}

void TestBadInputs::symlinksAreFollowed_data() {
    QTest::addColumn<QStringList>("links"); // "name>target" each, the first one is -o
    QTest::addColumn<QString>("written");   // the file that gets the output, if any
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("link to a file") << QStringList{QStringLiteral("link.css>old.css")}
                                    << QStringLiteral("old.css") << QByteArray();
    QTest::newRow("chain of links")
        << QStringList{QStringLiteral("chain.css>link.css"), QStringLiteral("link.css>old.css")}
        << QStringLiteral("old.css") << QByteArray();
    // The file must appear at the end of the link, with the link still in place, as when a shell
    // redirects into it.
    QTest::newRow("dangling link creates its target")
        << QStringList{QStringLiteral("dangling.css>made.css")} << QStringLiteral("made.css")
        << QByteArray();
    QTest::newRow("dangling link into another folder")
        << QStringList{QStringLiteral("dangling.css>folder.txt/made.css")}
        << QStringLiteral("folder.txt/made.css") << QByteArray();
    // Neither name ever leads to a file. The kernel's own message is expected, with the name the
    // user gave.
    QTest::newRow("loop") << QStringList{QStringLiteral("loop-a>loop-b"),
                                         QStringLiteral("loop-b>loop-a")}
                          << QString()
                          << QByteArray("embedora-cli: Unable to create file \"loop-a\": Too many "
                                        "levels of symbolic links\n");
    QTest::newRow("dangling link into a missing folder")
        << QStringList{QStringLiteral("nowhere.css>none/made.css")} << QString()
        << QByteArray(
               "embedora-cli: Unable to create file \"nowhere.css\": No such file or directory\n");
    // What /dev/stdout is when standard output is closed.
    QTest::newRow("link to a closed descriptor")
        << QStringList{QStringLiteral("closed.css>/proc/self/fd/987")} << QString()
        << QByteArray(
               "embedora-cli: Unable to create file \"closed.css\": No such file or directory\n");
}

void TestBadInputs::symlinksAreFollowed() {
    QFETCH(QStringList, links);
    QFETCH(QString, written);
    QFETCH(QByteArray, error);
    for (const QString& link : links) {
        const QStringList parts = link.split(QLatin1Char('>'));
        // The target is stored as written and not made absolute, so it counts from the link's
        // folder, while the /proc path stays as it is.
        QVERIFY(::symlink(QFile::encodeName(parts[1]).constData(),
                          QFile::encodeName(path(parts[0])).constData()) == 0);
    }
    const QString name = links.front().section(QLatin1Char('>'), 0, 0);
    // The expected state is the folder with its links plus one changed or added file. Where no
    // file is to be written, it is simply the state before the run.
    QMap<QString, QByteArray> expected = snapshot(m_dir->path());
    if (!written.isEmpty())
        expected.insert(written, expectedCss());
    const CliResult result = run(
        {QStringLiteral("css"), QStringLiteral("logo.png"), QStringLiteral("-o"), name}, launch());
    QCOMPARE(result.err, error);
    QCOMPARE(result.exitCode, error.isEmpty() ? 0 : 1);
    // Every link is still the same link; only the file at the end of the chain changed.
    QCOMPARE(snapshot(m_dir->path()), expected);
    QCOMPARE(leftovers(), QStringList());
}

// As cp would: the file's own permissions say no, so nothing is written, although the folder
// would let a new file take its place.
void TestBadInputs::refusedByItsPermissions() {
    // Opens the folder to everyone, so that the file's own mode is the only thing that can stop
    // the run.
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777) == 0);
    QVERIFY(::chmod(QFile::encodeName(path(QStringLiteral("old.css"))).constData(), 0444) == 0);
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    CliLaunch unprivileged = launch();
    // Root passes over permission bits, so the refusal can be seen only as another user.
    unprivileged.asNobody = true;
    const CliResult result = run({QStringLiteral("css"), QStringLiteral("logo.png"),
                                  QStringLiteral("-o"), QStringLiteral("old.css")},
                                 unprivileged);
    if (result.exitCode == kCannotDropPrivileges)
        QSKIP("can't run as an unprivileged user here");
    QCOMPARE(result.err,
             QByteArray("embedora-cli: Unable to create file \"old.css\": Permission denied\n"));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(snapshot(m_dir->path()), before);
    QCOMPARE(int(statOf(path(QStringLiteral("old.css"))).st_mode & 07777), 0444);
    QCOMPARE(leftovers(), QStringList());
}

void TestBadInputs::deviceWrittenDirectly() {
    const CliResult result = run({QStringLiteral("css"), QStringLiteral("logo.png"),
                                  QStringLiteral("-o"), QStringLiteral("/dev/null")},
                                 launch());
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    // A program that always replaced its target would, run as root, turn the device into a regular
    // file.
    QVERIFY(S_ISCHR(statOf(QStringLiteral("/dev/null")).st_mode));
    QCOMPARE(leftovers(), QStringList());
}

// A real full disk. A replaced file keeps its old bytes, and so does one with several links,
// whose output waits beside it; a file rewritten in place from elsewhere can't, so the complete
// output is kept and named. Without root, tests/codecs/fileio_faults_test.cpp pretends the full
// disk.
void TestBadInputs::fullDisk() {
    const QString disk = path(QStringLiteral("disk"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("disk")));
    Mount mount;
    // A folder only root may write, as the last row needs.
    if (!command(QStringLiteral("mount"),
                 {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                  QStringLiteral("size=256k,mode=0755"), QStringLiteral("tmpfs"), disk}))
        QSKIP("mounting a tmpfs is not permitted here");
    // From here on the folder is unmounted at the end, whichever check fails.
    mount.point = disk;
    QByteArray big;
    // 300,000 bytes give at least 400,000 characters of Base64, against 262,144 bytes of disk.
    for (int i = 0; i < 300000; ++i)
        big += char(i * 31 + (i >> 8));
    QVERIFY(WriteFileBytes(path(QStringLiteral("big.bin")), big));
    // The complete output, taken from standard output, where no disk limits it. The last part
    // compares the kept file with it.
    const QByteArray full = run({QStringLiteral("b64-encode"), QStringLiteral("big.bin")}).out;
    QVERIFY(full.size() > qint64{256} * 1024);
    const QStringList args{QStringLiteral("b64-encode"), QStringLiteral("big.bin"),
                           QStringLiteral("-o"), QStringLiteral("disk/out.b64")};
    const QString target = disk + QStringLiteral("/out.b64");
    const QByteArray noSpace(
        "embedora-cli: Unable to create file \"disk/out.b64\": No space left on device\n");

    // First case: a single link and a folder that can be written, so the output goes to a new file
    // that would replace the old one.
    QVERIFY(WriteFileBytes(target, "old"));
    CliResult result = run(args, launch());
    QCOMPARE(result.err, noSpace);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(ReadFileBytes(target), QByteArray("old"));
    // Only the target is listed, so the half-written file has been removed and its space is free
    // for the next case.
    QCOMPARE(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("out.b64")});

    // Second case: a second link rules out a replacement. The space runs out while the output is
    // still being gathered beside the target, so the target hasn't been touched.
    QVERIFY(::link(QFile::encodeName(target).constData(),
                   QFile::encodeName(disk + QStringLiteral("/other.b64")).constData()) == 0);
    result = run(args, launch());
    QCOMPARE(result.err, noSpace);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(ReadFileBytes(target), QByteArray("old"));
    // Still two links, so the pair wasn't split.
    QCOMPARE(statOf(target).st_nlink, nlink_t(2));
    QCOMPARE(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("other.b64"), QStringLiteral("out.b64")}));
    QCOMPARE(leftovers(), QStringList());

    // Third case: one link again, but the run is another user's, who may write the file and not
    // the folder. The output is gathered in TMPDIR, which has room, and the disk fills up only
    // during the rewrite.
    QVERIFY(QFile::remove(disk + QStringLiteral("/other.b64")));
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0666) == 0);
    CliLaunch unprivileged = launch();
    unprivileged.asNobody = true;
    result = run(args, unprivileged);
    if (result.exitCode == kCannotDropPrivileges)
        QSKIP("can't run as an unprivileged user here");
    static const QRegularExpression message(
        QStringLiteral("^embedora-cli: Unable to create file \"disk/out.b64\": No space left on "
                       "device\\. It was being rewritten in place and may be damaged; the "
                       "complete output is kept in \"(.*)\"\n$"));
    // The captured group is the path of the kept file. The target itself isn't compared here, as
    // its content is no longer certain.
    const QRegularExpressionMatch match = message.match(QString::fromUtf8(result.err));
    QVERIFY2(match.hasMatch(), result.err.constData());
    QCOMPARE(result.exitCode, 1);
    const QString kept = match.captured(1);
    // Kept in TMPDIR, outside the full disk.
    QCOMPARE(QFileInfo(kept).path(), m_tmp->path());
    QCOMPARE(ReadFileBytes(kept), full);
    // Removed by hand, because leftovers() counts whatever lies in TMPDIR and would report the
    // file that was kept on purpose.
    QVERIFY(QFile::remove(kept));
    QCOMPARE(leftovers(), QStringList());
}

void TestBadInputs::signalsLeaveNoTemporaryFile_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("hardLinked"); // staged in TMPDIR for an in-place write
    // Seven signals, each with a plain and a hard-linked target, give 14 rows.
    for (const bool hardLinked : {false, true}) {
        const char* route = hardLinked ? ", staged in TMPDIR" : "";
        // SIGKILL can't be caught, so no handler can tidy up. That nothing is left must hold by
        // the way the temporary file is made.
        QTest::addRow("SIGKILL%s", route) << int(SIGKILL) << hardLinked;
        QTest::addRow("SIGINT%s", route) << int(SIGINT) << hardLinked;
        QTest::addRow("SIGTERM%s", route) << int(SIGTERM) << hardLinked;
        QTest::addRow("SIGHUP%s", route) << int(SIGHUP) << hardLinked;
        QTest::addRow("SIGUSR1%s", route) << int(SIGUSR1) << hardLinked;
        QTest::addRow("SIGALRM%s", route) << int(SIGALRM) << hardLinked;
        QTest::addRow("SIGXFSZ%s", route) << int(SIGXFSZ) << hardLinked;
    }
}

// Killed while writing, the program leaves the target as it was and no temporary file.
void TestBadInputs::signalsLeaveNoTemporaryFile() {
    QFETCH(int, signal);
    QFETCH(bool, hardLinked);
    // With two names the target can't be replaced, so the output is staged for a write in place
    // instead.
    if (hardLinked)
        QVERIFY(::link(QFile::encodeName(path(QStringLiteral("old.css"))).constData(),
                       QFile::encodeName(path(QStringLiteral("other.css"))).constData()) == 0);
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    {
        // The inner block ends this object, and with it the FIFO, before the second snapshot is
        // taken.
        EncodingFromFifo encoding(m_dir->path(), QStringLiteral("old.css"), m_tmp->path());
        QVERIFY(encoding.started());
        // More than a default pipe holds, so the program has read a good part when this returns.
        // The input isn't ended, so it can't finish before the signal arrives.
        QVERIFY(encoding.feed(QByteArray(200000, 'x')));
        encoding.signal(signal);
        QVERIFY(encoding.process().waitForFinished(30000));
        // CrashExit means that a signal ended the process. A program that caught the signal and
        // then exited with a code of its own would fail here, and a shell would not learn how it
        // ended.
        QCOMPARE(encoding.process().exitStatus(), QProcess::CrashExit);
    }
    QCOMPARE(snapshot(m_dir->path()), before);
    QCOMPARE(leftovers(), QStringList());
}

// nohup and a shell's background jobs start a program with these ignored; so they stay.
void TestBadInputs::ignoredSignalStaysIgnored() {
    for (const int ignored : {SIGHUP, SIGINT}) {
        EncodingFromFifo encoding(m_dir->path(), QStringLiteral("out.b64"), m_tmp->path(), ignored);
        QVERIFY(encoding.started());
        QVERIFY(encoding.feed("Hello"));
        encoding.signal(ignored);
        // The wait has to time out: after 300 ms the program must still be running despite the
        // signal.
        QVERIFY(!encoding.process().waitForFinished(300));
        // Only now can the encoder finish, since it waits for the end of its input.
        encoding.endInput();
        QVERIFY(encoding.process().waitForFinished(30000));
        QCOMPARE(encoding.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(encoding.process().exitCode(), 0);
        // "Hello" is 5 bytes and gives 8 characters with one "=" of padding, then the line end.
        // The output is complete, as if there had been no signal.
        QCOMPARE(ReadFileBytes(path(QStringLiteral("out.b64"))), QByteArray("SGVsbG8=\r\n"));
        // Lets the second signal start without a target as well.
        QVERIFY(QFile::remove(path(QStringLiteral("out.b64"))));
    }
    QCOMPARE(leftovers(), QStringList());
}

// A files list within the size limit whose lines still don't fit in the memory allowed.
void TestBadInputs::outOfMemory() {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves its shadow memory up front and cannot start under a small
    // address-space limit, so the program would never reach its own allocation.
    QSKIP("an address-space limit can't be set under AddressSanitizer");
#endif
    // 10 bytes repeated 5,242,880 times are 50 MiB, under the 64 MiB allowed for a files list, so
    // the size check doesn't stop it.
    QVERIFY(WriteFileBytes(path(QStringLiteral("long.txt")),
                           QByteArray("logo.png\r\n").repeated(5 << 20)));
    const QMap<QString, QByteArray> before = snapshot(m_dir->path());
    CliLaunch small = launch();
    // 160 MiB for the whole address space, program and libraries included. The text of the list
    // takes 50 of them before any line is stored on its own.
    small.addressSpace = rlim_t(160) << 20;
    const CliResult result =
        run({QStringLiteral("css"), QStringLiteral("--files-list"), QStringLiteral("long.txt"),
             QStringLiteral("-o"), QStringLiteral("old.css")},
            small);
    // The failed allocation must end in an ordinary message and exit code 1, not in an abort.
    QCOMPARE(result.err, QByteArray("embedora-cli: out of memory\n"));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(snapshot(m_dir->path()), before);
    QCOMPARE(leftovers(), QStringList());
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestBadInputs)
#include "bad_inputs_test.moc"
