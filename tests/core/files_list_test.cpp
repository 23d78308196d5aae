/*
 * Checks how a conversion list is saved to a text file with one path per line and loaded back.
 * Most tests write exact bytes to a temporary file, load them into a list, then compare the paths,
 * marks, counts and progress calls with what the bytes should give. Two kinds of failure are kept
 * apart: a file that can't be opened raises an Error, while a readable file with unfit content
 * gives a result that is not Valid. In both cases the list must stay as it was.
 */
#include "codecs/error.h"
#include "codecs/fileio.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/files_list.h"
#include "core_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using namespace embedora;
using embedora::test::fixture;
using embedora::test::RecordingProgress;
using embedora::test::toStd;

namespace {

// Copies the paths out in list order, so that a whole list can be compared with a vector in one
// QCOMPARE.
std::vector<std::string> paths(const ConversionList& list) {
    std::vector<std::string> result;
    for (const ConversionEntry& entry : list.entries())
        result.push_back(entry.Path);
    return result;
}

std::vector<EntryMark> marks(const ConversionList& list) {
    std::vector<EntryMark> result;
    for (const ConversionEntry& entry : list.entries())
        result.push_back(entry.Mark);
    return result;
}

} // namespace

class TestFilesList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void imageExtensions();
    void roundTrip();
    void lineEndsAndEmptyLines_data();
    void lineEndsAndEmptyLines();
    void invalidFilesLeaveListUntouched_data();
    void invalidFilesLeaveListUntouched();
    void unreadableFileLeavesListUntouched();
    void loadProgressAndMissingCount();
    void byteOrderMarkStaysInFirstPath();
    void saveEmptyListAndFailures();
    void lineBreakInPathIsRefused_data();
    void lineBreakInPathIsRefused();

private:
    // Creates or overwrites a file in m_dir and returns its full path, ready to be loaded.
    std::string write(const std::string& name, const std::string& bytes);
    QTemporaryDir m_dir;
};

std::string TestFilesList::write(const std::string& name, const std::string& bytes) {
    std::string path = toStd(m_dir.path()) + "/" + name;
    // Binary mode keeps CR and LF as given, and the length comes from the string, so zero bytes
    // would be written too. The stream closes at the end of the statement, before the caller reads
    // the file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

void TestFilesList::imageExtensions() {
    // Letter case does not matter, and a bare ".bmp" counts as having the extension.
    for (const char* yes : {"a.PNG", "C:\\x\\b.Jpeg", "/x/y.jfif", "z.GIF", ".bmp", "/x/12:30.png",
                            "i.svg", "p.WebP", "q.avif"})
        QVERIFY2(HasImageFileExtension(yes), yes);
    // The extension must match whole: ".svgz" is not ".svg", and a trailing space or colon spoils
    // ".png". In "/x.png/readme" the dot belongs to the folder.
    for (const char* no :
         {"a.tif", "b.jpe", "images", "/x.png/readme", "x.png:", "a.png ", "", "c.svgz", "d.avi"})
        QVERIFY2(!HasImageFileExtension(no), no);
}

void TestFilesList::roundTrip() {
    ConversionList list;
    list.Append(fixture("logo.png"));
    list.Append(fixture("1 photo.jpg"));
    // The same path a second time: duplicates must survive both the save and the load.
    list.Append(fixture("logo.png"));
    list.Append(fixture("\xC3\x85lesund.png"));
    // Marks are not part of the file. This warning is set to show that the loaded entry comes back
    // as Normal.
    list.SetMark(1, EntryMark::NameWarning);
    const std::string path = toStd(m_dir.path()) + "/round.txt";
    SaveFilesList(list, path);
    // The saved form is CR LF after each path, the last one included.
    std::string expected;
    for (const std::string& p : paths(list))
        expected += p + "\r\n";
    QCOMPARE(ReadWholeFile(path), expected);

    ConversionList loaded;
    // Loading replaces the content rather than appending: this entry must be gone when the paths
    // are compared below.
    loaded.Append("/old/entry.png");
    RecordingProgress progress;
    const FilesListLoadResult result = LoadFilesList(path, loaded, &progress);
    QVERIFY(result.Valid);
    QCOMPARE(result.LineCount, 4);
    QCOMPARE(result.MissingCount, 0);
    QVERIFY(result.MissingMessage.empty());
    QCOMPARE(paths(loaded), paths(list));
    QCOMPARE(marks(loaded), std::vector<EntryMark>(4, EntryMark::Normal));
    // The list must not be left in its updating state once the load has returned.
    QVERIFY(!loaded.updating());
}

void TestFilesList::lineEndsAndEmptyLines_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArrayList>("lines");
    // Only the first line has to look like an image path, so "b" is accepted as the second one.
    QTest::newRow("crlf") << QByteArray("a.png\r\nb\r\n") << QByteArrayList{"a.png", "b"};
    QTest::newRow("lf") << QByteArray("a.png\nb\n") << QByteArrayList{"a.png", "b"};
    QTest::newRow("cr") << QByteArray("a.png\rb\r") << QByteArrayList{"a.png", "b"};
    QTest::newRow("no final break") << QByteArray("a.png\nb") << QByteArrayList{"a.png", "b"};
    // Four lines: a break ends the line before it, so the last CR LF closes an empty fourth line
    // and does not start a fifth.
    QTest::newRow("empty lines inside")
        << QByteArray("A.GIF\r\n\r\nc.png\r\n\r\n") << QByteArrayList{"A.GIF", "", "c.png", ""};
}

void TestFilesList::lineEndsAndEmptyLines() {
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, lines);
    const std::string path = write("ends.txt", content.toStdString());
    std::vector<std::string> expected;
    for (const QByteArray& line : lines)
        expected.push_back(line.toStdString());
    // The reader on its own gives the lines unchanged, empty ones included; the load below must
    // put the same lines into the list.
    QCOMPARE(ReadFilesList(path), std::optional(expected));
    ConversionList list;
    const FilesListLoadResult result = LoadFilesList(path, list, nullptr);
    QCOMPARE(paths(list), expected);
    // None of these names exist, the empty ones included.
    QCOMPARE(result.MissingCount, int(expected.size()));
    QCOMPARE(marks(list), std::vector<EntryMark>(expected.size(), EntryMark::Missing));
}

void TestFilesList::invalidFilesLeaveListUntouched_data() {
    QTest::addColumn<QByteArray>("content");
    // The same bytes that saving an empty list produces, so an empty list can be saved but its
    // file does not load.
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("only a break") << QByteArray("\r\n");
    QTest::newRow("first line empty") << QByteArray("\r\na.png\r\n");
    QTest::newRow("tif") << QByteArray("/x/a.tif\r\n");
    QTest::newRow("jpe") << QByteArray("/x/a.jpe\r\n");
    // The good path on the second line does not help, because the first line decides.
    QTest::newRow("no extension") << QByteArray("images\r\n/x/a.png\r\n");
    QTest::newRow("dot in folder") << QByteArray("/x.png/readme\r\n");
}

void TestFilesList::invalidFilesLeaveListUntouched() {
    QFETCH(QByteArray, content);
    const std::string path = write("invalid.txt", content.toStdString());
    QVERIFY(!ReadFilesList(path));
    ConversionList list;
    list.Append(fixture("logo.png"));
    list.Append("/gone.png");
    // A mark other than Normal lets the comparison of entries below notice a load that only resets
    // marks.
    list.SetMark(1, EntryMark::Missing);
    const ConversionList before = list;
    RecordingProgress progress;
    const FilesListLoadResult result = LoadFilesList(path, list, &progress);
    QVERIFY(!result.Valid);
    QCOMPARE(result.LineCount, 0);
    QCOMPARE(result.MissingCount, 0);
    QCOMPARE(list.entries(), before.entries());
    // The observer hears nothing at all, not even Begin, so a caller can't count on an End for a
    // refused file.
    QVERIFY(progress.calls.empty());
}

void TestFilesList::unreadableFileLeavesListUntouched() {
    ConversionList list;
    list.Append("/kept.png");
    // The first path lies in a folder that does not exist, the second is a folder itself.
    for (const std::string& path : {toStd(m_dir.path()) + "/none/list.txt", toStd(m_dir.path())}) {
        try {
            (void)LoadFilesList(path, list, nullptr);
            QFAIL("no error");
        } catch (const Error& error) {
            QCOMPARE(std::string(error.what()), "Unable to open file \"" + path + "\"");
        }
        // Checked inside the loop, so that each failed load is tested on its own.
        QCOMPARE(paths(list), std::vector<std::string>{"/kept.png"});
    }
}

void TestFilesList::loadProgressAndMissingCount() {
    // Five lines, of which the first and third name fixtures that exist. The words, the empty line
    // and "nothing.png" make up the 3 missing ones.
    const std::string path =
        write("mixed.txt", fixture("logo.png") + "\r\nsome words\r\n" + fixture("anim.gif") +
                               "\r\n\r\n" + fixture("nothing.png") + "\r\n");
    ConversionList list;
    RecordingProgress progress;
    const FilesListLoadResult result = LoadFilesList(path, list, &progress);
    QVERIFY(result.Valid);
    QCOMPARE(result.LineCount, 5);
    QCOMPARE(result.MissingCount, 3);
    // The two sentences are separated by a lone CR, and the number follows the colon without a
    // space.
    QCOMPARE(result.MissingMessage,
             std::string("Some input files can not be found!\rFiles removed from conversion:3"));
    // Entries that were not found stay in the list at their own position and are only marked.
    QCOMPARE(marks(list),
             (std::vector<EntryMark>{EntryMark::Normal, EntryMark::Missing, EntryMark::Normal,
                                     EntryMark::Missing, EntryMark::Missing}));
    // One Step for each line, whether or not its file was found, between a single Begin with the
    // line count and a single End.
    QCOMPARE(progress.calls,
             (std::vector<std::string>{"Begin(5)", "Step", "Step", "Step", "Step", "Step", "End"}));
}

void TestFilesList::byteOrderMarkStaysInFirstPath() {
    const std::string path = write("bom.txt", "\xEF\xBB\xBF" + fixture("logo.png") + "\r\n");
    ConversionList list;
    const FilesListLoadResult result = LoadFilesList(path, list, nullptr);
    QVERIFY(result.Valid);
    // The three mark bytes are kept as the start of the path. The file still counts as valid, but
    // no file has that name, so its one entry is missing.
    QCOMPARE(list.EntryAt(0).Path, "\xEF\xBB\xBF" + fixture("logo.png"));
    QCOMPARE(result.MissingCount, 1);
}

void TestFilesList::saveEmptyListAndFailures() {
    // A folder of its own, because the listing at the end must hold exactly the files made here
    // and m_dir is shared with other tests.
    QTemporaryDir dir;
    const std::string path = toStd(dir.path()) + "/saved.txt";
    SaveFilesList(ConversionList(), path);
    QCOMPARE(ReadWholeFile(path), std::string());

    // A failed save leaves the old file as it was and no temporary file behind.
    ConversionList list;
    list.Append("/a.png");
    SaveFilesList(list, path);
    const std::string before = ReadWholeFile(path);
    const std::string blocker = toStd(dir.path()) + "/file.txt";
    std::ofstream(blocker) << "x";
    // Three targets that can't be created: below a plain file, in a folder that does not exist,
    // and a path that is a folder.
    for (const std::string& bad :
         {blocker + "/list.txt", toStd(dir.path()) + "/no/list.txt", toStd(dir.path())}) {
        try {
            SaveFilesList(list, bad);
            QFAIL("no error");
        } catch (const Error& error) {
            QCOMPARE(std::string(error.what()), "Unable to create file \"" + bad + "\"");
        }
    }
    QCOMPARE(ReadWholeFile(path), before);
    // Hidden files are listed as well, so a leftover temporary file with a leading dot would show
    // up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("file.txt"), QStringLiteral("saved.txt")}));
}

void TestFilesList::lineBreakInPathIsRefused_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("shown"); // on one line, as the message names it
    QTest::newRow("LF") << QByteArray("/p/a\nb.png") << QByteArray("/p/a\\nb.png");
    QTest::newRow("CR") << QByteArray("/p/a\rb.png") << QByteArray("/p/a\\rb.png");
    QTest::newRow("CR LF") << QByteArray("/p/a\r\nb.png") << QByteArray("/p/a\\r\\nb.png");
    QTest::newRow("in the folder") << QByteArray("/p\n/ab.png") << QByteArray("/p\\n/ab.png");
    // Other control characters are escaped in the message too: the tab as \t and the byte 0x1B as
    // \x1b. The LF makes this path one to refuse.
    QTest::newRow("tab and escape too")
        << QByteArray("/p/\ta\x1b\nb.png") << QByteArray("/p/\\ta\\x1b\\nb.png");
}

// Such a path would come back as two lines: the save is refused and nothing is written.
void TestFilesList::lineBreakInPathIsRefused() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);
    QTemporaryDir dir;
    const std::string path = toStd(dir.path()) + "/saved.txt";
    // An earlier save that the refused one must leave byte for byte.
    std::ofstream(path, std::ios::binary) << "/old.png\r\n";
    ConversionList list;
    list.Append("/p/first.png");
    // The bad path stands between two good ones, so a save that wrote entries before reaching it
    // would be caught by the content check below.
    list.Append(name.toStdString());
    list.Append("/p/last.png");
    try {
        SaveFilesList(list, path);
        QFAIL("no error");
    } catch (const Error& error) {
        QCOMPARE(std::string(error.what()),
                 "\"" + shown.toStdString() +
                     "\" can't be saved in a files list: it holds a line break (CR or LF), and a "
                     "files list has one path per line");
    }
    QCOMPARE(ReadWholeFile(path), std::string("/old.png\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("saved.txt")});
}

QTEST_GUILESS_MAIN(TestFilesList)
#include "files_list_test.moc"
