/*
 * Runs the export commands of the main window, and its Additional CSS dialog, against fake desktop
 * services, and compares the output byte for byte with what the core functions build from the same
 * list. A typical test copies fixture pictures into a temporary folder, drops them on the form,
 * queues the answers dialogs will ask for, starts a command and waits until the window is idle.
 * Answers must be queued before the command that uses them. Since exports run on a worker, some
 * tests hold its steps or the pauses to look at the window halfway.
 */
#include "fakedesktopservices.h"
#include "keyboard.h"
#include "shellfixture.h"
#include "windowtest.h"

#include "codecs/error.h"
#include "codecs/lines.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/export_report.h"
#include "core/sheet/gallery.h"
#include "core/sheet/stylesheet.h"
#include "ui/appinfo.h"
#include "ui/csscode.h"
#include "ui/desktopservices.h"
#include "ui/internal/loadbox.h"
#include "ui/mainform.h"
#include "ui/windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <functional>
#include <memory>

using namespace embedora;
using namespace Qt::StringLiterals;

namespace {

// Uses the core's own line joining, so a difference in line ends or a missing final break fails
// the comparison too.
QByteArray asText(const LineList& lines) {
    return QByteArray::fromStdString(LinesToText(lines));
}

// The status text after exporting `list` to a file: done, then what the CLI's --verbose tells
// of it.
QString Exported(const QString& done, const ConversionList& list, StyleSheetOptions options = {}) {
    // The sheet is built a second time only to feed the report, which the callback fills for each
    // embedded picture. The options are a copy, so the callback, which refers to the local report,
    // does not reach the caller.
    ExportReport report(false);
    options.embedded = [&report](const EmbeddedPicture& picture) { report.add(picture); };
    (void)BuildStyleSheet(list, options);
    return done + u" - "_s + QString::fromStdString(report.shortSummary());
}

// The flag and the lines go together: with the flag off, lines alone would describe an export that
// leaves them out.
StyleSheetOptions withCode(const std::vector<std::string>& lines) {
    StyleSheetOptions options;
    options.additionalCss = true;
    options.additionalCssLines = lines;
    return options;
}

} // namespace

// QObject has to be the first base class, as moc requires. The fixture provides the shell, the
// fake services and the temporary folder that the tests share through its members.
class ExportsTest : public QObject, protected ShellFixture {
    Q_OBJECT

private:
    // Looks the dialog up through the shell on each call, because every test gets a new shell and
    // a stored pointer would go stale.
    TCSSCode& cssCode() { return *m_shell->windows().cssCode; }
    QPlainTextEdit* memo() { return cssCode().findChild<QPlainTextEdit*>(QStringLiteral("Memo1")); }
    // Stops the whole run on an unknown name, so that a renamed button shows up as such and not as
    // a null pointer further on.
    QPushButton* cssButton(const char* name) {
        auto* b = cssCode().findChild<QPushButton*>(QLatin1String(name));
        if (!b)
            qFatal("no button %s", name);
        return b;
    }

    // Copies fixture images into the temporary folder and adds them as the user would.
    void importFixtures(const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) {
            const QString target = path(name);
            // A name may occur several times: the file is copied once, but its path is added each
            // time. clipboardQuestion makes twenty entries out of one picture in this way.
            if (!QFile::exists(target))
                QVERIFY(QFile::copy(QStringLiteral(EMBEDORA_FIXTURES "/core/") + name, target));
            paths << target;
        }
        form().FormDropFiles(paths);
    }
    // The order matters to the tests that use positions: logo.png is entry 0, photo.jpg entry 1
    // and anim.gif entry 2.
    void importThree() { importFixtures({u"logo.png"_s, u"photo.jpg"_s, u"anim.gif"_s}); }

    // The command of a row: 0 CSS export, 1 XHTML export, 2 clipboard copy.
    // It returns once the export's work has ended.
    void runExport(int command) {
        // Indexed by the command number, so the order must match the numbers used in the data
        // rows.
        const char* names[] = {"ExportCSS", "ExportHTML", "ExportCode"};
        button(names[command])->click();
        waitIdle();
    }

    // Runs `act` on the modal Additional CSS dialog once the command has shown it; a dialog the
    // action leaves open is cancelled so the test never hangs.
    void whileCssDialogShown(const std::function<void()>& act) {
        bool shown = false;
        // The zero timer can fire only once the dialog runs its event loop inside the trigger
        // below. As trigger() returns after the dialog has closed, the reference to the local flag
        // stays valid.
        QTimer::singleShot(0, this, [this, act, &shown] {
            // If something else is modal, or nothing is, the action is skipped and the flag stays
            // false, which the final check turns into a failure.
            if (QApplication::activeModalWidget() != &cssCode())
                return;
            shown = true;
            act();
            if (cssCode().isVisible())
                cssCode().reject();
        });
        form().findChild<QAction*>(QStringLiteral("MenuItem24"))->trigger();
        QVERIFY(shown);
    }

private Q_SLOTS:
    // The shared helper presses Enter on the dialog's buttons; no error report may come out of any
    // of them.
    void cssDialogEnterOnFocusedButtons() {
        VerifyEnterPressesFocusedButton(cssCode(), {});
        QVERIFY(m_services->errorReports.isEmpty());
    }

    // Qt Test calls init() and cleanup() around every test function and every data row, so lists,
    // queued answers and files never carry over.
    void init() { startShell(); }
    void cleanup() { stopShell(); }

    void exportsEqualCoreOutput_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("pngBackground");
        QTest::newRow("css") << 0 << false;
        QTest::newRow("xhtml") << 1 << false;
        QTest::newRow("clipboard") << 2 << false;
        QTest::newRow("css, png background") << 0 << true;
        QTest::newRow("xhtml, png background") << 1 << true;
        QTest::newRow("clipboard, png background") << 2 << true;
    }

    void exportsEqualCoreOutput() {
        QFETCH(int, command);
        QFETCH(bool, pngBackground);
        importThree();
        StyleSheetOptions options;
        if (pngBackground) {
            // The answer must be waiting before the click on PickColor, which asks for a color at
            // once. The same three components go into the options for the expected output.
            m_services->colorAnswers.emplace_back(QColor(0x12, 0x34, 0x56));
            form().findChild<QPushButton*>(QStringLiteral("PickColor"))->click();
            form().findChild<QCheckBox*>(QStringLiteral("PNGAlpha"))->setChecked(true);
            options.pngBackground = true;
            options.pngBackgroundColor = RgbColor{0x12, 0x34, 0x56};
        }
        const QString target = path(command == 0 ? u"site.css"_s : u"site.html"_s);
        // The clipboard copy opens no save dialog, which its branch below confirms, so it needs no
        // answer.
        if (command < 2)
            m_services->enqueueSave(target);

        // Three pictures take less than the time the progress box waits for, so it never shows;
        // its bar counts them all the same, from 0.
        m_services->onPause = [&](int) { QVERIFY(!loadBox().isVisible()); };
        // A value left at 2 would make the bar start too far on if the command failed to reset it.
        loadBox().Flash()->setValue(2); // left over from an earlier operation
        runExport(command);
        m_services->onPause = nullptr;

        QVERIFY(m_services->errorReports.isEmpty());
        QVERIFY(m_services->messages.isEmpty());
        QVERIFY(m_services->messageDialogs.isEmpty());
        // Exactly one wait of 300 ms is asked for: the delay before the progress box may appear.
        QCOMPARE(m_services->pauses, QList<int>({300}));
        QCOMPARE(loadBox().Flash()->maximum(), 3);
        QCOMPARE(loadBox().Flash()->value(), 3);
        verifyIdle();

        // Built from the live list after the export, so it reflects the same entries and marks the
        // command worked on.
        const LineList sheet = BuildStyleSheet(list(), options);
        switch (command) {
        case 0:
            QCOMPARE(readFile(target), asText(sheet));
            QCOMPARE(form().statusText(), Exported(u"Exported to: site.css"_s, list(), options));
            break;
        case 1:
            QCOMPARE(readFile(target), asText(BuildGalleryPage(list(), options)));
            QCOMPARE(form().statusText(), Exported(u"Exported as: site.html"_s, list(), options));
            break;
        default:
            QCOMPARE(m_services->clipboard.toUtf8(), asText(sheet));
            // Copying has no status text of its own; without warnings the start text stays.
            QCOMPARE(form().statusText(), kStartStatus);
            QVERIFY(m_services->fileDialogs.isEmpty());
        }
        // Nothing but the output in the folder: no temporary file stays behind.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), command < 2 ? 4 : 3);
    }

    // The export runs on its worker while the window's event loop goes on: between two steps
    // the command has returned, timers fire and the windows paint, while the modal progress box
    // (up once the work has taken 300 ms) keeps input away, and the bar shows the steps taken.
    void exportWorksOffTheGuiThread() {
        importThree();
        // From here the worker stops at each step until the test releases it, which makes the
        // states in between observable.
        m_services->holdSteps(true);
        const QString target = path(u"paced.css"_s);
        m_services->enqueueSave(target);
        // Grows only while the event loop runs, so it shows whether the window's thread is free
        // during the export.
        int ticks = 0;
        QTimer probe;
        probe.setInterval(5);
        connect(&probe, &QTimer::timeout, &form(), [&ticks] { ++ticks; });
        probe.start();
        button("ExportCSS")->click(); // returns at once
        for (int step = 0; step < 3; ++step) {
            // The worker reports a step when it arrives there, while the bar counts finished ones:
            // at the first stop one step is reached and the bar shows 0, at the third three are
            // reached and it shows 2.
            QTRY_COMPARE(m_services->stepsReached(), step + 1);
            QVERIFY(form().working());
            QTRY_COMPARE(QApplication::activeModalWidget(), &loadBox());
            QCOMPARE(form().windowTitle(), BusyCaption());
            QTRY_COMPARE(loadBox().Flash()->maximum(), 3);
            QTRY_COMPARE(loadBox().Flash()->value(), step);
            const int before = ticks;
            QTRY_VERIFY(ticks > before);
            // The target appears only when the work is complete, so an export stopped halfway
            // leaves no partial file under that name.
            QVERIFY(!QFile::exists(target));
            // A drag from another program finds the window refusing.
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(path(u"logo.png"_s))});
            // The event is sent straight to the form, so the refusal has to come from the form
            // itself and not from the modal box in front of it.
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(&form(), &enter);
            QVERIFY(!enter.isAccepted());
            // Lets the worker go on to its next stop, which the first check of the next round
            // waits for.
            m_services->releaseSteps();
        }
        // Holding must end before waitIdle(), which waits for the work to finish.
        m_services->holdSteps(false);
        waitIdle();
        QCOMPARE(m_services->pauses, QList<int>({300}));
        QCOMPARE(readFile(target), asText(BuildStyleSheet(list(), {})));
        QCOMPARE(form().statusText(), Exported(u"Exported to: paced.css"_s, list()));
        verifyIdle();
    }

    // A window closed or destroyed while its export runs gets nothing back: the work stops at its
    // next step, writes and copies nothing and reports nothing.
    void closedWindowGetsNothing_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("destroy"); // else closed
        QTest::newRow("css, closed") << 0 << false;
        QTest::newRow("clipboard, closed") << 2 << false;
        QTest::newRow("css, destroyed") << 0 << true;
        QTest::newRow("clipboard, destroyed") << 2 << true;
    }

    void closedWindowGetsNothing() {
        QFETCH(int, command);
        QFETCH(bool, destroy);
        importThree();
        // Keeps the wait for the progress box pending as well, so the test can end it after the
        // window has gone.
        m_services->holdPauses = true;
        m_services->holdSteps(true);
        // A known text in the clipboard, so that a late copy would be noticed.
        m_services->clipboard = u"held before"_s;
        m_services->enqueueSave(path(u"site.css"_s));
        button(command == 0 ? "ExportCSS" : "ExportCode")->click();
        // Makes sure that the work is under way before the window goes; closing earlier would test
        // a different case.
        QTRY_COMPARE(m_services->stepsReached(), 1);
        if (destroy) {
            // Destroys all windows while the worker is still held at its first step.
            m_shell.reset();
        } else {
            form().close();
            // Closing makes the form idle at once, although the worker has not stopped yet.
            QVERIFY(!form().working());
            verifyIdle();
        }
        m_services->holdSteps(false);
        // Ends every held pause until none is left, so a callback still waiting for the destroyed
        // or closed window gets its chance to run.
        while (m_services->endPause()) {
        }
        // Without this wait the checks below could pass merely because the worker had not yet come
        // to its end.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents(); // anything queued for the windows arrives now
        QCOMPARE(m_services->clipboard, u"held before"_s);
        QVERIFY(m_services->errorReports.isEmpty());
        QCOMPARE(m_services->pauses.size(), 1);
        // Hidden files are counted too, so a leftover temporary file would show. Only the three
        // pictures may be there.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
        // After a destroyed shell there is no form left to ask for its status text.
        if (!destroy)
            QCOMPARE(form().statusText(), kStartStatus);
    }

    // The progress box asks the window manager for its frame without turning the main window's
    // widgets into native windows of their own (run under X11 too, see CMakeLists.txt).
    void exportLeavesNoNativeChildWindows() {
        importThree();
        m_services->enqueueSave(path(u"site.css"_s));
        runExport(0);
        QVERIFY(QFile::exists(path(u"site.css"_s)));
        QStringList native;
        // Child dialogs are windows and rightly have native handles, so they are skipped. Any
        // ordinary widget with the attribute is collected by name for the failure message.
        for (const QWidget* w : form().findChildren<QWidget*>()) {
            if (!w->isWindow() && w->testAttribute(Qt::WA_NativeWindow))
                native << w->objectName();
        }
        QVERIFY2(native.isEmpty(), qPrintable(native.join(u", "_s)));
    }

    void saveDialogSettings() {
        importThree();
        // A name in a missing folder is refused by the dialog itself; the user picks again.
        m_services->enqueueSave(path(u"gone/a.css"_s));
        // Each export takes two answers from the queue: the first is refused for its missing
        // folder, the second is accepted by the same dialog.
        m_services->enqueueSave(path(u"a.css"_s));
        runExport(0);
        m_services->enqueueSave(path(u"gone/b.html"_s));
        m_services->enqueueSave(path(u"b.html"_s));
        runExport(1);
        QCOMPARE(m_services->refusedPaths,
                 QStringList({path(u"gone/a.css"_s), path(u"gone/b.html"_s)}));
        QVERIFY(m_services->errorReports.isEmpty());
        QVERIFY(QFile::exists(path(u"a.css"_s)));
        QVERIFY(QFile::exists(path(u"b.html"_s)));
        // Four answers but only two dialogs: picking again after a refusal does not open another
        // one.
        QCOMPARE(m_services->fileDialogs.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const FileDialog& d = m_services->fileDialogs[i].dialog;
            QVERIFY(m_services->fileDialogs[i].save);
            QVERIFY(d.fileName.isEmpty()); // not the name chosen last time
            QVERIFY(d.overwritePrompt);
        }
        QCOMPARE(m_services->fileDialogs[0].dialog.filter, u"Cascading Style Sheets|*.css"_s);
        QCOMPARE(m_services->fileDialogs[1].dialog.filter, u"HTML Files|*.html;*.xhtml"_s);
        QCOMPARE(m_services->fileDialogs[0].dialog.defaultExt, u".css"_s);
        QCOMPARE(m_services->fileDialogs[1].dialog.defaultExt, u".html"_s);
        // No name offered, yet the dialog opens where the last export went.
        QCOMPARE(m_services->fileDialogs[1].dialog.initialDir, m_dir->path());
        // The style sheet's dialog gets its own settings back after the page export.
        m_services->enqueueCancel(m_services->saveAnswers);
        // This cancelled export serves only to record the dialog's settings after a page export
        // has used its own filter and extension.
        runExport(0);
        QCOMPARE(m_services->lastFileDialog().defaultExt, u".css"_s);
        QCOMPARE(m_services->lastFileDialog().filter, u"Cascading Style Sheets|*.css"_s);
    }

    void statusNamesTheFileOnly() {
        importThree();
        QVERIFY(QDir(m_dir->path()).mkpath(u"out/deeper"_s));
        // The file goes two folders deep, yet the status text must show only site.css.
        m_services->enqueueSave(path(u"out/deeper/site.css"_s));
        runExport(0);
        QCOMPARE(form().statusText(), Exported(u"Exported to: site.css"_s, list()));
    }

    // What an export had to warn about follows its status text; the clipboard copy, which has
    // none, shows the warning alone.
    void warningsInStatusBar() {
        // A JPEG file under a .png name, which produces the warning about the mixed-up type
        // expected below.
        QVERIFY(
            QFile::copy(QStringLiteral(EMBEDORA_FIXTURES "/core/photo.jpg"), path(u"shot.png"_s)));
        writeFile(path(u"plain.svg"_s), "<svg xmlns=\"http://www.w3.org/2000/svg\">"
                                        "<rect width=\"5\" height=\"4\"/></svg>");
        form().FormDropFiles({path(u"shot.png"_s), path(u"plain.svg"_s)});
        const QString mixUp = u"\""_s + path(u"shot.png"_s) +
                              u"\" holds JPEG data, not PNG: embedded as image/jpeg"_s;
        m_services->enqueueSave(path(u"site.css"_s));
        runExport(0);
        // Only the first warning is spelled out and the rest are counted: two pictures with one
        // warning each give "(and 1 more)".
        QCOMPARE(form().statusText(), Exported(u"Exported to: site.css"_s, list()) + u" - "_s +
                                          mixUp + u" (and 1 more)"_s);
        QVERIFY(QFile(path(u"site.css"_s)).size() > 0);
        runExport(2);
        QCOMPARE(form().statusText(), mixUp + u" (and 1 more)"_s);
        form().FormDropFiles({path(u"logo.png"_s)}); // a name the check passes, no file needed
        // Removing index 0 twice drops both pictures with warnings, because the second one moves
        // up after the first removal. Only logo.png is left.
        list().RemoveAt(0);
        list().RemoveAt(0);
        QVERIFY(
            QFile::copy(QStringLiteral(EMBEDORA_FIXTURES "/core/logo.png"), path(u"logo.png"_s)));
        m_services->enqueueSave(path(u"site.html"_s));
        runExport(1);
        // With a clean picture the status has no suffix, so warnings of the earlier exports are
        // not carried along.
        QCOMPARE(form().statusText(), Exported(u"Exported as: site.html"_s, list()));
        verifyIdle();
    }

    void cancelChangesNothing_data() {
        QTest::addColumn<int>("command");
        QTest::newRow("css") << 0;
        QTest::newRow("xhtml") << 1;
    }

    void cancelChangesNothing() {
        QFETCH(int, command);
        importThree();
        // A missing file gives the check something to mark, so an unchanged list proves that
        // cancelling comes before it.
        QVERIFY(QFile::remove(path(u"photo.jpg"_s)));
        const std::vector<ConversionEntry> before = list().entries();
        m_services->enqueueCancel(m_services->saveAnswers);
        runExport(command);
        QCOMPARE(m_services->fileDialogs.size(), 1);
        QVERIFY(list().entries() == before); // no missing-files check ran
        QVERIFY(m_services->messages.isEmpty());
        QVERIFY(m_services->errorReports.isEmpty());
        // No pause means that the command never got as far as starting the progress box.
        QVERIFY(m_services->pauses.isEmpty());
        QCOMPARE(form().statusText(), kStartStatus);
        // The removed photo leaves two pictures, and a cancelled export adds nothing.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 2);
        verifyIdle();
    }

    // The style sheet export checks for missing files first: it marks the entry, tells the user
    // and goes on with the others. The page export and the clipboard copy make no such check and
    // fail, as failedGenerationWritesNothing shows.
    void cssExportPassesOverVanishedFile() {
        importThree();
        QVERIFY(QFile::remove(path(u"photo.jpg"_s)));
        const QString target = path(u"site.css"_s);
        m_services->enqueueSave(target);
        runExport(0);
        QCOMPARE(
            m_services->messages,
            QStringList{u"Some input files can not be found!\rFiles removed from conversion:1"_s});
        QVERIFY(m_services->errorReports.isEmpty());
        QCOMPARE(list().EntryAt(1).Mark, EntryMark::Missing);
        QCOMPARE(list().EntryAt(0).Mark, EntryMark::Normal);
        const QByteArray written = readFile(target);
        // The expected sheet comes from the list as it is now, where the marked entry is left out
        // by the core as well.
        QCOMPARE(written, asText(BuildStyleSheet(list(), {})));
        QVERIFY(written.contains(".logo_png {"));
        QVERIFY(!written.contains("photo_jpg"));
        QCOMPARE(m_services->pauses.size(), 1);
        QCOMPARE(form().statusText(), Exported(u"Exported to: site.css"_s, list()));

        // The mark stays: a second export reports it again and still passes over it.
        runExport(0);
        QCOMPARE(m_services->messages.size(), 1); // the save dialog was cancelled
        m_services->enqueueSave(target);
        runExport(0);
        QCOMPARE(m_services->messages.size(), 2);
        QCOMPARE(readFile(target), written);
    }

    // There is no row for a vanished file with the style sheet export, because that command finds
    // it beforehand and does not fail.
    void failedGenerationWritesNothing_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("corrupt"); // else the file vanished since the last check
        QTest::newRow("xhtml, vanished") << 1 << false;
        QTest::newRow("clipboard, vanished") << 2 << false;
        QTest::newRow("css, corrupt") << 0 << true;
        QTest::newRow("xhtml, corrupt") << 1 << true;
        QTest::newRow("clipboard, corrupt") << 2 << true;
    }

    void failedGenerationWritesNothing() {
        QFETCH(int, command);
        QFETCH(bool, corrupt);
        importThree();
        // The file still starts with the bytes of a JPEG, but nothing readable follows, so it
        // exists and passes a check for presence, yet cannot be embedded.
        if (corrupt)
            writeFile(path(u"photo.jpg"_s), QByteArray("\xFF\xD8\xFF not a picture"));
        else
            QVERIFY(QFile::remove(path(u"photo.jpg"_s)));
        QString expectedMessage;
        // The core is run over the same broken folder to obtain its message, so the test expects
        // exactly the text the command has to pass on.
        try {
            (void)BuildStyleSheet(list(), {});
        } catch (const Error& e) {
            expectedMessage = QString::fromUtf8(e.what());
        }
        QVERIFY(!expectedMessage.isEmpty());
        if (!corrupt)
            QCOMPARE(expectedMessage, u"Unable to open file \"%1\""_s.arg(path(u"photo.jpg"_s)));

        const QString target = path(u"old.out"_s);
        // The target exists already: a failed export must leave the old content in place, so it
        // may not open or empty the file before the output is ready.
        writeFile(target, "the old file");
        m_services->clipboard = u"held before"_s;
        const std::vector<ConversionEntry> before = list().entries();
        if (command < 2)
            m_services->enqueueSave(target);
        runExport(command);

        QCOMPARE(m_services->errorReports, QStringList{ErrorReportText(expectedMessage)});
        QVERIFY(m_services->messages.isEmpty()); // no missing-files check before these
        QCOMPARE(readFile(target), QByteArray("the old file"));
        // Corrupt: three pictures and old.out make four. Vanished: two pictures and old.out make
        // three. Hidden files count as well, which would reveal a temporary one.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), corrupt ? 4 : 3);
        QCOMPARE(m_services->clipboard, u"held before"_s);
        QCOMPARE(form().statusText(), kStartStatus);
        QVERIFY(list().entries() == before);
        verifyIdle();
    }

    void uncreatableTarget() {
        importThree();
        // A name the save dialog lets through that still can't be a file: a folder's.
        QVERIFY(QDir(m_dir->path()).mkdir(u"site.css"_s));
        m_services->enqueueSave(path(u"site.css"_s));
        runExport(0);
        QCOMPARE(m_services->errorReports,
                 QStringList{
                     ErrorReportText(u"Unable to create file \"%1\""_s.arg(path(u"site.css"_s)))});
        QCOMPARE(form().statusText(), kStartStatus);
        verifyIdle();
    }

    void emptyListExports() {
        // The commands are disabled on an empty list; the menus' stale state can still run them.
        m_services->enqueueSave(path(u"e.css"_s));
        // Called directly because clicking a disabled button does nothing.
        form().ExportCSSClick();
        waitIdle();
        m_services->enqueueSave(path(u"e.html"_s));
        form().ExportHTMLClick();
        waitIdle();
        form().ExportCodeClick();
        waitIdle();
        // Without pictures the sheet is just the banner line and its line break.
        QCOMPARE(readFile(path(u"e.css"_s)),
                 QByteArray::fromStdString(StyleSheetBanner() + "\r\n"));
        const QByteArray page = readFile(path(u"e.html"_s));
        // Pins the number of lines in the frame of the page, so a change to that frame has to be
        // made here as well.
        QCOMPARE(page.count("\r\n"), 27);
        QCOMPARE(page, asText(BuildGalleryPage(ConversionList(), {})));
        QCOMPARE(m_services->clipboard.toUtf8(),
                 QByteArray::fromStdString(StyleSheetBanner() + "\r\n"));
        // Every command asks for its pause even when there is nothing to do.
        QCOMPARE(m_services->pauses.size(), 3); // one a command, though the box never shows
        verifyIdle();
    }

    void clipboardQuestion_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("missing"); // of them, marked Missing beforehand
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("copied");
        QTest::newRow("19") << 19 << 0 << false << false << true;
        QTest::newRow("20, yes") << 20 << 0 << true << true << true;
        QTest::newRow("20, no") << 20 << 0 << false << true << false;
        // Entries marked missing still count towards the limit: only 19 pictures would be copied
        // here, yet the question comes because the list holds 20.
        QTest::newRow("20 with a missing one, no") << 20 << 1 << false << true << false;
        QTest::newRow("21 with two missing ones, yes") << 21 << 2 << true << true << true;
    }

    void clipboardQuestion() {
        QFETCH(int, entries);
        QFETCH(int, missing);
        QFETCH(bool, answerYes);
        QFETCH(bool, asked);
        QFETCH(bool, copied);
        QStringList names;
        for (int i = 0; i < entries; ++i)
            names << u"logo.png"_s;
        importFixtures(names);
        // Marks the first entries directly, since the clipboard copy does not look for missing
        // files itself.
        for (int i = 0; i < missing; ++i)
            list().SetMark(i, EntryMark::Missing);
        m_services->clipboard = u"held before"_s;
        m_services->messageAnswers.push_back(answerYes ? MessageButton::Yes : MessageButton::No);
        runExport(2);

        if (asked) {
            QCOMPARE(m_services->messageDialogs.size(), 1);
            const auto& box = m_services->messageDialogs.constFirst();
            QCOMPARE(box.caption, u"Continue?"_s);
            QCOMPARE(box.text,
                     u"You are going to copy lots of image data.\rDo you want to continue?"_s);
            QCOMPARE(box.icon, MessageIcon::Information);
            QCOMPARE(box.buttons, MessageButtons::YesNo);
        } else {
            QVERIFY(m_services->messageDialogs.isEmpty());
        }
        if (copied) {
            // The list holds the marks set above, so the expected text leaves out the same entries
            // as the copy.
            QCOMPARE(m_services->clipboard.toUtf8(), asText(BuildStyleSheet(list(), {})));
            QCOMPARE(m_services->pauses, QList<int>{300});
        } else {
            QCOMPARE(m_services->clipboard, u"held before"_s);
            // Answering No ends the command before any work starts, so no progress box is
            // prepared.
            QVERIFY(m_services->pauses.isEmpty());
        }
        QVERIFY(m_services->messages.isEmpty());
        QCOMPARE(form().statusText(), kStartStatus);
    }

    // The flag turns on with the dialog's OK and never back off; the text is read at each export.
    void additionalCssFlagLife() {
        importThree();
        // Empties the clipboard first, so that a copy which never arrived cannot be mistaken for
        // the result of the previous one.
        const auto copied = [this] {
            m_services->clipboard.clear();
            runExport(2);
            return m_services->clipboard.toUtf8();
        };
        const QByteArray plain = asText(BuildStyleSheet(list(), {}));

        memo()->setPlainText(u"color:red;"_s); // typed, never confirmed
        QVERIFY(!form().additionalCss());
        QCOMPARE(copied(), plain);

        // Cancelling while the flag is off leaves it off, so the text typed before is not
        // exported.
        whileCssDialogShown([this] { cssButton("CancelBtn")->click(); });
        QVERIFY(!form().additionalCss());
        QCOMPARE(copied(), plain);

        whileCssDialogShown([this] {
            cssButton("LoadBtn1")->click(); // Clear
            QVERIFY(memo()->toPlainText().isEmpty());
            cssButton("OKBtn")->click();
        });
        QVERIFY(form().additionalCss());
        // An empty memo gives no lines, and the output equals the plain sheet although the flag is
        // on.
        QCOMPARE(copied(), plain); // on, but no lines to add

        whileCssDialogShown([this] {
            QCOMPARE(cssCode().focusWidget(), memo()); // typing goes to the code
            QTest::keyClicks(memo(), u"display:block;"_s);
            cssButton("OKBtn")->click();
        });
        QVERIFY(form().additionalCss());
        QCOMPARE(copied(), asText(BuildStyleSheet(list(), withCode({"display:block;"}))));

        whileCssDialogShown([this] {
            memo()->setPlainText(u"margin:0;\nborder:none;\n"_s);
            // Cancel does not restore the memo. As the flag is already on, the new text takes
            // effect in the next export.
            cssButton("CancelBtn")->click();
        });
        QVERIFY(form().additionalCss());
        const QByteArray typed = copied();
        QCOMPARE(typed, asText(BuildStyleSheet(list(), withCode({"margin:0;", "border:none;"}))));
        // Each of the three pictures has its own rule, and the last added line stands directly
        // before the closing brace. The final break in the memo adds no blank line in between.
        QCOMPARE(typed.count("border:none;\r\n}\r\n"), 3);

        // Closing by the window's own box is treated like Cancel: neither the flag nor the text
        // changes.
        whileCssDialogShown([this] { cssCode().close(); }); // the close box
        QVERIFY(form().additionalCss());
        QCOMPARE(memo()->toPlainText(), u"margin:0;\nborder:none;\n"_s);

        // The same lines reach the saved sheet and the page's style element.
        m_services->enqueueSave(path(u"page.html"_s));
        runExport(1);
        QCOMPARE(readFile(path(u"page.html"_s)),
                 asText(BuildGalleryPage(list(), withCode({"margin:0;", "border:none;"}))));
    }

    // Resizing the dialog never clips OK and Cancel: the memo takes the room, and the dialog
    // can't shrink below its design.
    void cssDialogResizes() {
        cssCode().show();
        // Sizes and positions are settled only when the dialog has been shown and laid out, so
        // they are read after this.
        QVERIFY(QTest::qWaitForWindowExposed(&cssCode()));
        const QSize design = cssCode().size();
        const QRect memoBefore = memo()->geometry();
        cssCode().resize(design + QSize(300, 200));
        QTRY_COMPARE(cssCode().size(), design + QSize(300, 200));
        // The memo grows by exactly the amount the dialog does, which means the buttons keep their
        // size and margins.
        QCOMPARE(memo()->size(), memoBefore.size() + QSize(300, 200));
        for (const char* name : {"LoadBtn", "LoadBtn1", "OKBtn", "CancelBtn"}) {
            QPushButton* b = cssButton(name);
            QVERIFY2(cssCode().rect().contains(b->geometry()), name);
            QVERIFY2(!b->geometry().intersects(memo()->geometry()), name);
        }
        QVERIFY(cssButton("OKBtn")->y() > memo()->geometry().bottom());
        // Asks for less than the designed size; the dialog's minimum must hold it at the design.
        cssCode().resize(200, 150);
        QVERIFY(cssCode().width() >= design.width() && cssCode().height() >= design.height());
        cssCode().hide();
    }

    void loadFromFile_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("small") << 60 << false << false << true;
        // The question starts at 102,400 bytes, which is 100 times 1024; one byte less loads
        // without asking.
        QTest::newRow("102,399 bytes") << 102399 << false << false << true;
        QTest::newRow("102,400 bytes, yes") << 102400 << true << true << true;
        QTest::newRow("102,400 bytes, no") << 102400 << false << true << false;
        // The brackets are needed: without them the row would stream 1 and 20 as two separate
        // values.
        QTest::newRow("1 MB, no") << (1 << 20) << false << true << false;
    }

    void loadFromFile() {
        QFETCH(int, size);
        QFETCH(bool, answerYes);
        QFETCH(bool, asked);
        QFETCH(bool, loaded);
        // CR LF, lone CR and lone LF all end lines; the final break adds no line.
        QByteArray bytes("display:block;\r\nmargin:0;\rpadding:0;\n");
        const QByteArray tail("/**/\n");
        // Fills up to the exact size with one long line. For 60 bytes the start takes 37 and the
        // tail 5, so 17 letters and a line feed remain: 37 + 18 + 5 = 60.
        bytes += QByteArray(size - bytes.size() - tail.size() - 1, 'x') + '\n' + tail;
        QCOMPARE(bytes.size(), size);
        const QString file = path(u"extra.css"_s);
        writeFile(file, bytes);
        // Marks the memo so that a refused load can be told from one that emptied it.
        memo()->setPlainText(u"kept"_s);
        m_services->enqueueOpen(path(u"gone/extra.css"_s)); // refused: its folder is missing
        m_services->enqueueOpen(file);
        m_services->messageAnswers.push_back(answerYes ? MessageButton::Yes : MessageButton::No);
        cssButton("LoadBtn")->click();

        const FileDialog& d = m_services->lastFileDialog();
        QVERIFY(!m_services->fileDialogs.constLast().save);
        QCOMPARE(d.filter, u"Cascading Style Sheet (*.css)|*.css"_s);
        QCOMPARE(d.defaultExt, u".css"_s);
        QCOMPARE(m_services->refusedPaths, QStringList{path(u"gone/extra.css"_s)});
        if (asked) {
            QCOMPARE(m_services->messageDialogs.size(), 1);
            const auto& box = m_services->messageDialogs.constFirst();
            QCOMPARE(box.caption, u"Continue?"_s);
            QCOMPARE(box.text, u"The input file is larger then 100Kb.\rDo you want to continue?"_s);
            QCOMPARE(box.icon, MessageIcon::Information);
            QCOMPARE(box.buttons, MessageButtons::YesNo);
        } else {
            QVERIFY(m_services->messageDialogs.isEmpty());
        }
        if (loaded) {
            const std::vector<std::string> lines = cssCode().codeLines();
            // Three lines from the start, the filler and the tail make five. Treating CR LF as two
            // breaks, or counting the final one, would give more.
            QCOMPARE(lines.size(), std::size_t(5));
            QCOMPARE(lines[0], std::string("display:block;"));
            QCOMPARE(lines[1], std::string("margin:0;"));
            QCOMPARE(lines[2], std::string("padding:0;"));
            QCOMPARE(lines[4], std::string("/**/"));
        } else {
            QCOMPARE(memo()->toPlainText(), u"kept"_s);
        }
        QVERIFY(m_services->errorReports.isEmpty());
    }

    void loadFromFileFailures_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("no such file") << false;
    }

    // In both rows the memo must keep its text. A file missing from an existing folder gets
    // through the dialog and fails on opening, so that row expects a report; the cancelled one
    // expects none.
    void loadFromFileFailures() {
        QFETCH(bool, cancel);
        memo()->setPlainText(u"kept"_s);
        const QString file = path(u"none.css"_s);
        if (cancel)
            m_services->enqueueCancel(m_services->openAnswers);
        else
            m_services->enqueueOpen(file);
        cssButton("LoadBtn")->click();
        QCOMPARE(memo()->toPlainText(), u"kept"_s);
        // The question about the size cannot come up, since there is no file to measure.
        QVERIFY(m_services->messageDialogs.isEmpty());
        if (cancel)
            QVERIFY(m_services->errorReports.isEmpty());
        else
            QCOMPARE(m_services->errorReports,
                     QStringList{ErrorReportText(u"Unable to open file \"%1\""_s.arg(file))});
    }

    void codeKeepsNonAsciiAndBlankLines() {
        // The bytes C2 A0 are a no-break space and E2 86 92 an arrow. QPlainTextEdit::toPlainText
        // would turn the former into an ordinary space, so codeLines() has to read the text in
        // another way.
        memo()->setPlainText(QString::fromUtf8("content:\"\xC2\xA0\xE2\x86\x92\";\n\n  top:0;"));
        const std::vector<std::string> lines = cssCode().codeLines();
        QCOMPARE(lines.size(), std::size_t(3));
        QCOMPARE(lines[0], std::string("content:\"\xC2\xA0\xE2\x86\x92\";"));
        // The blank line between the two declarations is kept as an empty string, and the
        // indentation of the third line is kept as well.
        QCOMPARE(lines[1], std::string());
        QCOMPARE(lines[2], std::string("  top:0;"));
    }
};

// Creates the QApplication and runs the slots. The moc output is included here because the
// Q_OBJECT class has no header of its own.
QTEST_MAIN(ExportsTest)
#include "exports_test.moc"
