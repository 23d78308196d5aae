/*
 * Drives the Base64 window through its buttons, drops and slots, and checks the results in files
 * on disk and in a fake of the desktop services. A test builds the fake and a save dialog, hands
 * both to the window, queues the user's answers, clicks, and then reads what the fake recorded:
 * dialogs shown, messages, error reports, refused paths and the clipboard. Answers must be queued
 * before the click that uses them, because the click runs the whole operation before it returns.
 * One test uses the application's main form instead, to check the save dialog that both windows
 * share.
 */
#include "fakedesktopservices.h"
#include "ui/base64box.h"
#include "windowtest.h"

#include "codecs/base64file.h"
#include "ui/mainform.h"
#include "ui/windows.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace embedora;
using namespace Qt::StringLiterals;

namespace {

QPushButton* button(const QWidget& window, const char* name) {
    return child<QPushButton>(window, name);
}

// The main window's SaveTXT as it stands before anyone borrows it.
FileDialog SaveTxtDialog() {
    // Returned by value so that a test owns the dialog it lends out. The window writes its filter
    // and the chosen file name into the object it is given, and a shared one would carry those
    // changes into the next test.
    FileDialog d;
    d.kind = FileDialog::Kind::Save;
    d.title = u"Save files list as..."_s;
    d.filter = u"Text Files (*.txt)|*.txt"_s;
    d.defaultExt = u".txt"_s;
    d.overwritePrompt = true;
    d.pathMustExist = true;
    return d;
}

// The %1 takes the full path of the input, not just its name. The text is compared exactly, so its
// wording and the bare \r line breaks must stay as the window shows them.
const QString kNotBase64 = u"The file:\"%1\"\rdoesn't seems to be a valid Base64 text file.\r"
                           "Check the file and try again. Decoding non Base64 code\r"
                           "will simply crash this app"_s;

} // namespace

// Qt Test runs the private slots as tests, initTestCase first, and calls a slot with the suffix
// _data to fill the rows for the test of the same name. Helpers such as path() stay outside the
// slots section so that they aren't run as tests.
class Base64BoxTest : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run and goes away with the test object. Files written by one
    // test are still there for the next, so each test keeps to its own file names; a new test
    // should do the same.
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // A failure here makes Qt Test skip the remaining tests, so none of them runs against a folder
    // that was never created.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void startsAsDesigned() {
        FakeDesktopServices services;
        FileDialog saveTxt = SaveTxtDialog();
        TBase64Box box(services, saveTxt);
        QCOMPARE(box.windowTitle(), u"Base64 Encoder/Decoder"_s);
        QVERIFY(box.acceptDrops());
        // Equal minimum and maximum sizes mean that the window can't be resized.
        QCOMPARE(box.minimumSize(), box.maximumSize());
        QVERIFY(
            !(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(child<QListWidget>(box, "FList")->count(), 0);
        QCOMPARE(child<QLabel>(box, "Label1")->text(), u"Max file size is 2GB"_s);
        QVERIFY(box.InputFile().isEmpty());

        // The three buttons that work on a file start disabled, as there is no input yet.
        // Importing and cancelling are possible from the start.
        const struct {
            const char* name;
            QString text;
            QString tip;
            bool enabled;
        } controls[] = {
            {"DeButton1", u"&Import File"_s, u"Import any file for encoding or decoding"_s, true},
            {"EnButton", u"&Encode File"_s, u"Encode selected file into Base64 code"_s, false},
            {"DeButton", u"&Decode File"_s, u"Decode File"_s, false},
            {"CopyBtn", u"&Copy Code"_s, u"Copy Base64 Code To Clipboard"_s, false},
            {"ImgImport2", u"Cancel"_s, u"Back to the main app"_s, true},
        };
        for (const auto& c : controls) {
            QCOMPARE(button(box, c.name)->text(), c.text);
            QCOMPARE(button(box, c.name)->toolTip(), c.tip);
            QCOMPARE(button(box, c.name)->isEnabled(), c.enabled);
            // Without a focus policy a button takes the keyboard focus neither by a click nor by
            // Tab.
            QCOMPARE(button(box, c.name)->focusPolicy(), Qt::NoFocus);
        }
        QCOMPARE(child<QListWidget>(box, "FList")->toolTip(),
                 u"Input file. You can drag and drop files here."_s);
    }

    void importChoosesTheInputFile() {
        FakeDesktopServices services;
        FileDialog saveTxt = SaveTxtDialog();
        TBase64Box box(services, saveTxt);

        // The cancelled import comes first, while the window is still empty, so the checks below
        // can show that it adds no entry and enables nothing.
        services.enqueueCancel(services.openAnswers);
        QTest::mouseClick(button(box, "DeButton1"), Qt::LeftButton);
        QCOMPARE(services.fileDialogs.size(), 1);
        const FileDialog& shown = services.lastFileDialog();
        QVERIFY(!services.fileDialogs.constLast().save);
        QCOMPARE(shown.filter,
                 u"All Files (*.*)|*.*|Base64 Files (*.b64)|*.b64|Text Files (*.txt)|*.txt"_s);
        QVERIFY(shown.defaultExt.isEmpty());
        QVERIFY(shown.fileMustExist);
        QCOMPARE(child<QListWidget>(box, "FList")->count(), 0);
        QVERIFY(!button(box, "EnButton")->isEnabled());

        // A name in a missing folder is refused by the dialog; the user then picks another.
        services.enqueueOpen(u"/no such folder/theme.wav"_s);

        // One click uses up both queued answers: the refused name and then this one. Were the
        // refusal to end the dialog, this answer would be left over for the next import.
        services.enqueueOpen(u"/tmp/theme.wav"_s);
        QTest::mouseClick(button(box, "DeButton1"), Qt::LeftButton);
        services.enqueueOpen(u"/tmp/code.b64"_s);
        // The second import calls the slot directly rather than through a click. Its file must
        // replace theme.wav, so the list still holds one entry.
        box.DeButton1Click();
        auto* list = child<QListWidget>(box, "FList");
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), u"code.b64"_s);
        QVERIFY(!list->item(0)->icon().isNull());
        // The list shows just the file name, while InputFile() keeps the whole path.
        QCOMPARE(box.InputFile(), u"/tmp/code.b64"_s);
        for (const char* name : {"EnButton", "DeButton", "CopyBtn"})
            QVERIFY(button(box, name)->isEnabled());

        // A cancelled import keeps the chosen file.
        box.DeButton1Click();
        // No answer was queued for this last import, which the fake treats as a cancel.
        QCOMPARE(box.InputFile(), u"/tmp/code.b64"_s);
        QCOMPARE(list->count(), 1);
    }

    void dropTakesTheFirstFile() {
        FakeDesktopServices services;
        FileDialog saveTxt = SaveTxtDialog();
        TBase64Box box(services, saveTxt);
        // None of these files exists on disk; choosing an input doesn't open it. Of the three
        // names only the first is taken, and the others are dropped without a message.
        dropFiles(box, {path(u"one.bin"_s), path(u"two.b64"_s), path(u"three.txt"_s)});
        QCOMPARE(box.InputFile(), path(u"one.bin"_s));
        QCOMPARE(child<QListWidget>(box, "FList")->count(), 1);
        QCOMPARE(child<QListWidget>(box, "FList")->item(0)->text(), u"one.bin"_s);
        QVERIFY(button(box, "CopyBtn")->isEnabled());

        // Dropped on the list, the file still reaches the window.
        auto* list = child<QListWidget>(box, "FList");
        // A list widget receives drag and drop events on its viewport, so the drop is sent there
        // and not to the list itself. It replaces one.bin instead of adding a second entry.
        dropFiles(*list->viewport(), {path(u"four.b64"_s)});
        QCOMPARE(box.InputFile(), path(u"four.b64"_s));
        QCOMPARE(list->count(), 1);
    }

    void decodeRefusesOtherNames_data() {
        QTest::addColumn<QString>("input");
        QTest::newRow("picture") << u"/pics/photo.png"_s;
        // The check on the extension is case-sensitive: "notes.TXT" is refused although a .txt
        // name passes.
        QTest::newRow("upper-case extension") << u"/notes/notes.TXT"_s;
        // Only the file's own name counts. A search for the last dot in the whole path would find
        // "b64/data" here and might be misled by the folder.
        QTest::newRow("after a dotted folder") << u"/dir.b64/data"_s;
    }

    void decodeRefusesOtherNames() {
        QFETCH(QString, input);
        FakeDesktopServices services;
        FileDialog saveTxt = SaveTxtDialog();
        TBase64Box box(services, saveTxt);
        box.SelectInputFile(input);
        QTest::mouseClick(button(box, "DeButton"), Qt::LeftButton);
        // The paths in the rows don't exist, yet there is one warning and no error report, so the
        // name is judged before the file is opened. No save dialog appears either.
        QCOMPARE(services.messageDialogs.size(), 1);
        const auto& shown = services.messageDialogs.constFirst();
        QCOMPARE(shown.caption, u"Operation Aborted"_s);
        QCOMPARE(shown.text, kNotBase64.arg(input));
        QCOMPARE(shown.icon, MessageIcon::Warning);
        QCOMPARE(shown.buttons, MessageButtons::Ok);
        QVERIFY(services.fileDialogs.isEmpty());
        QVERIFY(services.errorReports.isEmpty());
    }

    void copyCode_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        // One byte gives two Base64 digits and two padding signs, and the last line also ends in
        // CRLF.
        QTest::newRow("one byte") << QByteArray("A") << u"QQ==\r\n"_s;
        // An empty file gives no text at all, not even a line end. As the clipboard starts as
        // "before", the row also shows that copying nothing still replaces the old content.
        QTest::newRow("empty") << QByteArray() << QString();
        // 37 bytes are 12 groups of three and one byte over: 12 x 4 = 48 characters plus "eA=="
        // make 52, all on one line before the CRLF.
        QTest::newRow("37 bytes, one line of 52")
            << QByteArray(37, 'x') << QString(u"eHh4"_s.repeated(12) + u"eA==\r\n"_s);
    }

    void copyCode() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const QString input = path(u"copy.bin"_s);
        writeFile(input, content);
        FakeDesktopServices services;
        services.clipboard = u"before"_s;
        FileDialog saveTxt = SaveTxtDialog();
        TBase64Box box(services, saveTxt);
        box.SelectInputFile(input);
        QTest::mouseClick(button(box, "CopyBtn"), Qt::LeftButton);
        QCOMPARE(services.clipboard, expected);
        QVERIFY(services.fileDialogs.isEmpty());
        QVERIFY(services.errorReports.isEmpty());
    }

    void encodeFileThroughTheBorrowedDialog() {
        const QString input = path(u"enc.bin"_s);
        writeFile(input, QByteArray("Hello, world"));
        FakeDesktopServices services;
        FileDialog saveTxt = SaveTxtDialog();
        TBase64Box box(services, saveTxt);
        box.SelectInputFile(input);

        const QString target = path(u"enc.b64"_s);
        // A cancelled save must leave no file behind. The same click is then repeated with an
        // answer, which is why two dialogs are counted further down.
        services.enqueueCancel(services.saveAnswers);
        QTest::mouseClick(button(box, "EnButton"), Qt::LeftButton);
        QVERIFY(!QFile::exists(target));

        services.enqueueSave(target);
        QTest::mouseClick(button(box, "EnButton"), Qt::LeftButton);
        QVERIFY(services.errorReports.isEmpty());
        QCOMPARE(readFile(target), QByteArray("SGVsbG8sIHdvcmxk\r\n"));

        // The dialog shown is the main window's, with only its filter changed; the filter stays.
        QCOMPARE(services.fileDialogs.size(), 2);
        const FileDialog& shown = services.lastFileDialog();
        QVERIFY(services.fileDialogs.constLast().save);
        QCOMPARE(shown.title, u"Save files list as..."_s);
        QCOMPARE(shown.filter, u"Base64 Files (*.b64)|*.b64"_s);
        // The default extension remains .txt even under the Base64 filter, since the window
        // changes the filter alone.
        QCOMPARE(shown.defaultExt, u".txt"_s);
        QVERIFY(shown.overwritePrompt);
        // These two read the test's own object, not the fake's record, and so prove that the
        // window works on the borrowed dialog and not on a copy.
        QCOMPARE(saveTxt.filter, u"Base64 Files (*.b64)|*.b64"_s);
        QCOMPARE(saveTxt.fileName, target);
    }

    void saveFilesListSetsItsFilterBack() {
        const QString input = path(u"list.bin"_s);
        writeFile(input, QByteArray("xyz"));
        FakeDesktopServices services;
        Shell shell(services);
        TMainForm& form = shell.mainForm();
        TBase64Box* box = shell.windows().base64Box;
        QVERIFY(box);
        box->SelectInputFile(input);
        const QString encoded = path(u"list.b64"_s);
        services.enqueueSave(encoded);
        QTest::mouseClick(button(*box, "EnButton"), Qt::LeftButton);
        QCOMPARE(readFile(encoded), QByteArray("eHl6\r\n"));
        QCOMPARE(form.SaveTXT().filter, u"Base64 Files (*.b64)|*.b64"_s);

        // Save Files List needs an entry to be enabled.
        form.FormDropFiles({path(u"pic.png"_s)});
        form.EditMenuClick();
        auto* saveList = form.findChild<QAction*>(u"SaveList"_s);
        QVERIFY(saveList && saveList->isEnabled());
        // The encoding above has already recorded a dialog, so the new one is counted from here.
        const qsizetype shown = services.fileDialogs.size();
        saveList->trigger(); // cancelled
        QCOMPARE(services.fileDialogs.size(), shown + 1);
        QCOMPARE(services.lastFileDialog().filter, u"Text Files (*.txt)|*.txt"_s);
        QCOMPARE(services.lastFileDialog().title, u"Save files list as..."_s);
        // The dialog offers the name last chosen in it, by either user.
        QCOMPARE(services.lastFileDialog().fileName, encoded);
    }

    void encodeEmptyFileWritesEmptyFile() {
        const QString input = path(u"empty.bin"_s);
        writeFile(input, QByteArray());
        const QString target = path(u"empty.b64"_s);
        // The target starts with content, so an encoder that wrote nothing and left the file alone
        // would fail the test.
        writeFile(target, QByteArray("old content"));
        FakeDesktopServices services;
        FileDialog saveTxt = SaveTxtDialog();
        TBase64Box box(services, saveTxt);
        box.SelectInputFile(input);
        services.enqueueSave(target);
        box.EnButtonClick();
        QVERIFY(QFile::exists(target));
        QCOMPARE(readFile(target), QByteArray());
    }

    void encodeThenDecodeGivesTheFileBack_data() {
        QTest::addColumn<int>("length");
        // The lengths cover all three remainders by 3, and so every padding: 36 leaves none, 37
        // leaves one byte ("=="), 38 leaves two ("="). 70000 bytes take the codec well past a few
        // lines.
        for (int length : {1, 2, 3, 36, 37, 38, 40, 76, 77, 1000, 70000})
            QTest::addRow("%d bytes", length) << length;
    }

    void encodeThenDecodeGivesTheFileBack() {
        QFETCH(int, length);
        QByteArray content(length, '\0');
        // Seeding with the length gives a row the same bytes on every run, so a failure can be
        // repeated.
        QRandomGenerator random{quint32(length)};
        for (char& c : content)
            c = char(random.bounded(256));
        const QString input = path(u"round.bin"_s);
        const QString encoded = path(u"round.b64"_s);
        const QString decoded = path(u"round.out"_s);
        writeFile(input, content);
        // The rows share these three names. Removing the last row's output makes the decoder
        // create the file anew each time.
        QFile::remove(decoded);

        FakeDesktopServices services;
        FileDialog saveTxt = SaveTxtDialog();
        TBase64Box box(services, saveTxt);
        box.SelectInputFile(input);
        services.enqueueSave(encoded);
        QTest::mouseClick(button(box, "EnButton"), Qt::LeftButton);
        // The drop makes the encoded file the new input; without it the decode would be tried on
        // round.bin and refused for its name.
        dropFiles(box, {encoded});
        services.enqueueSave(decoded);
        QTest::mouseClick(button(box, "DeButton"), Qt::LeftButton);
        QVERIFY(services.errorReports.isEmpty());
        QVERIFY(services.messageDialogs.isEmpty());
        QCOMPARE(readFile(decoded), content);

        const FileDialog& shown = services.lastFileDialog();
        // Decoding shows a dialog with its own filter and no default extension, unlike the
        // borrowed one, which would offer .txt.
        QCOMPARE(shown.filter,
                 u"Any File (*.*)|*.*|ZIP Archive (*.zip)|*.zip|Executable File (*.exe)|*.exe"_s);
        QVERIFY(shown.defaultExt.isEmpty());
        QVERIFY(shown.overwritePrompt);
    }

    // The save dialogs want an existing folder: a name in a missing one never reaches the
    // codec (which would report a failure); the user picks again.
    void saveDialogsRefuseMissingFolders() {
        FakeDesktopServices services;
        FileDialog saveTxt = SaveTxtDialog();
        TBase64Box box(services, saveTxt);
        const QString input = path(u"in.b64"_s);
        writeFile(input, QByteArray("QQ==\r\n"));
        dropFiles(box, {input});
        const QString missing = path(u"gone/out.bin"_s);
        services.enqueueSave(missing);
        services.enqueueSave(path(u"out.b64"_s));
        // Each click takes two answers, the refused one and the good one, and so refusedPaths ends
        // up with the missing name twice, once for encoding and once for decoding.
        QTest::mouseClick(button(box, "EnButton"), Qt::LeftButton);
        services.enqueueSave(missing);
        services.enqueueSave(path(u"out.bin"_s));
        QTest::mouseClick(button(box, "DeButton"), Qt::LeftButton);
        QCOMPARE(services.refusedPaths, QStringList({missing, missing}));
        QVERIFY(services.errorReports.isEmpty());
        QCOMPARE(readFile(path(u"out.bin"_s)), QByteArray("A"));
        QVERIFY(QFile::exists(path(u"out.b64"_s)));
    }

    void failedDecodeLeavesTheTarget() {
        const QString input = path(u"junk.txt"_s);
        // The .txt name passes the check on the extension, so the failure comes from the content,
        // which has no Base64 digit in it.
        writeFile(input, QByteArray("... --- ...\r\n!!"));
        const QString existing = path(u"keep.bin"_s);
        writeFile(existing, QByteArray("precious"));
        const QString fresh = path(u"never.bin"_s);

        FakeDesktopServices services;
        FileDialog saveTxt = SaveTxtDialog();
        TBase64Box box(services, saveTxt);
        box.SelectInputFile(input);
        // The same failure is tried on a target that exists and on one that doesn't: the first
        // must keep its bytes, the second must not appear.
        services.enqueueSave(existing);
        QTest::mouseClick(button(box, "DeButton"), Qt::LeftButton);
        services.enqueueSave(fresh);
        QTest::mouseClick(button(box, "DeButton"), Qt::LeftButton);
        const QString report = ErrorReportText(u"Invalid stream operation"_s);
        QCOMPARE(services.errorReports, (QStringList{report, report}));
        QCOMPARE(readFile(existing), QByteArray("precious"));
        QVERIFY(!QFile::exists(fresh));
        // Looks for leftovers beside the targets, hidden ones included. "keep.bin?*" needs at
        // least one more character after the name, so keep.bin itself doesn't match, while
        // "never.bin*" would also match never.bin.
        QCOMPARE(QDir(m_dir.path())
                     .entryList({u"keep.bin?*"_s, u"never.bin*"_s}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void fileErrorsReachTheReport() {
        FakeDesktopServices services;
        services.clipboard = u"before"_s;
        FileDialog saveTxt = SaveTxtDialog();
        TBase64Box box(services, saveTxt);
        const auto openError = [](const QString& file) {
            return ErrorReportText(u"Unable to open file \"%1\""_s.arg(file));
        };

        // A vanished input: nothing copied, nothing written.
        const QString gone = path(u"gone.bin"_s);
        const QString target = path(u"gone.b64"_s);
        box.SelectInputFile(gone);
        QTest::mouseClick(button(box, "CopyBtn"), Qt::LeftButton);
        services.enqueueSave(target);
        QTest::mouseClick(button(box, "EnButton"), Qt::LeftButton);
        // Copying and encoding both fail on opening the input, so the two reports are alike and
        // name the input, not the target.
        QCOMPARE(services.errorReports, (QStringList{openError(gone), openError(gone)}));
        QCOMPARE(services.clipboard, u"before"_s);
        QVERIFY(!QFile::exists(target));

        // A dropped folder is accepted as the input, and then fails the same way.
        const QString folder = path(u"folder"_s);
        QVERIFY(QDir().mkpath(folder));
        dropFiles(box, {folder});
        QCOMPARE(box.InputFile(), folder);
        // Cleared so that the comparison below sees only the folder's two reports.
        services.errorReports.clear();
        QTest::mouseClick(button(box, "CopyBtn"), Qt::LeftButton);
        services.enqueueSave(target);
        QTest::mouseClick(button(box, "EnButton"), Qt::LeftButton);
        QCOMPARE(services.errorReports, (QStringList{openError(folder), openError(folder)}));
        QCOMPARE(services.clipboard, u"before"_s);
        QVERIFY(!QFile::exists(target));
    }

    void stateKeptBetweenShowings() {
        FakeDesktopServices services;
        FileDialog saveTxt = SaveTxtDialog();
        TBase64Box box(services, saveTxt);
        // Queued before exec(), which blocks until the dialog closes. The timer fires inside the
        // dialog's own event loop; with nothing to close the window there, the test would hang.
        QTimer::singleShot(0, &box, [&] {
            dropFiles(box, {path(u"kept.b64"_s)});
            QTest::mouseClick(button(box, "ImgImport2"), Qt::LeftButton);
        });
        // The button labelled Cancel ends the dialog as Accepted, while closing the window gives
        // Rejected. Neither clears the chosen file.
        QCOMPARE(box.exec(), int(QDialog::Accepted));
        QVERIFY(box.isHidden());
        QTimer::singleShot(0, &box, [&] { box.close(); });
        QCOMPARE(box.exec(), int(QDialog::Rejected));
        QCOMPARE(box.InputFile(), path(u"kept.b64"_s));
        QCOMPARE(child<QListWidget>(box, "FList")->item(0)->text(), u"kept.b64"_s);
        for (const char* name : {"EnButton", "DeButton", "CopyBtn"})
            QVERIFY(button(box, name)->isEnabled());
    }

    void unwritableTargetReported() {
        const QString input = path(u"ok.bin"_s);
        writeFile(input, QByteArray("abc"));
        const QString b64 = path(u"ok.b64"_s);
        writeFile(b64, QByteArray("YWJj\r\n"));
        FakeDesktopServices services;
        FileDialog saveTxt = SaveTxtDialog();
        TBase64Box box(services, saveTxt);
        // Names the save dialogs let through that still can't be files: folders' names.
        const QString nowhere = path(u"a folder.b64"_s);
        const QString underFile = path(u"a folder.bin"_s);
        // The folders take the very names that the save dialogs return. Their parent exists, so
        // the dialogs accept them, and the failure comes only when the file is to be created.
        QVERIFY(QDir().mkpath(nowhere));
        QVERIFY(QDir().mkpath(underFile));

        box.SelectInputFile(input);
        services.enqueueSave(nowhere);
        QTest::mouseClick(button(box, "EnButton"), Qt::LeftButton);
        box.SelectInputFile(b64);
        services.enqueueSave(underFile);
        QTest::mouseClick(button(box, "DeButton"), Qt::LeftButton);
        // The reports come in the order of the clicks, encoding first, and name the target this
        // time, as both inputs can be read.
        QCOMPARE(services.errorReports,
                 (QStringList{ErrorReportText(u"Unable to create file \"%1\""_s.arg(nowhere)),
                              ErrorReportText(u"Unable to create file \"%1\""_s.arg(underFile))}));
        // A failed save must not touch the input either.
        QCOMPARE(readFile(input), QByteArray("abc"));
    }
};

QTEST_MAIN(Base64BoxTest)
#include "base64box_test.moc"
