/*
 * Tests the helpers that turn filter strings, message text and extensions into Qt's form, then the
 * real dialogs and the timed pause of QtDesktopServices. The dialog calls block until the dialog
 * closes, so a test first arms a callback with whenModal and then makes the call. The callback
 * runs inside the dialog's own event loop, checks the widget and answers it as a user would, and
 * the test then compares what the service returned. Arming after the call would leave the dialog
 * waiting with nobody to close it.
 */
#include "ui/qtdesktopservices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace embedora;
using namespace Qt::StringLiterals;

namespace {

// Runs `inspect` on the modal dialog the next call opens, then lets `answer` close it.
void whenModal(QObject* context, std::function<void(QWidget*)> inspect) {
    // A zero timer fires only once an event loop runs, which here is the loop of the dialog opened
    // next. Each call arms one shot, so a test that opens two dialogs arms twice.
    QTimer::singleShot(0, context, [inspect = std::move(inspect)] {
        QWidget* w = QApplication::activeModalWidget();
        // QVERIFY returns from the enclosing function only, here the lambda. The test body carries
        // on after the blocking call, so its own checks still run.
        QVERIFY(w);
        inspect(w);
        if (w->isVisible()) // a failed check must not leave the test waiting
            w->close();
    });
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, and the column names must match the QFETCH names.
class QtDesktopServicesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nameFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // The label keeps its own bracketed pattern and the real patterns are appended in a second
        // pair of brackets, so the doubled "(*.txt) (*.txt)" is intended.
        QTest::newRow("one pair") << u"Text Files (*.txt)|*.txt"_s
                                  << QStringList{u"Text Files (*.txt) (*.txt)"_s};
        // Semicolons between patterns become spaces, and "*.*" becomes "*", which in Qt also
        // matches names without a dot.
        QTest::newRow("patterns") << u"WAVE Audio(*.wav)|*.wav;*.wave|All|*.*"_s
                                  << QStringList{u"WAVE Audio(*.wav) (*.wav *.wave)"_s,
                                                 u"All (*)"_s};
        QTest::newRow("all files")
            << u"Any File (*.*)|*.*|ZIP Archive (*.zip)|*.zip"_s
            << QStringList{u"Any File (*.*) (*)"_s, u"ZIP Archive (*.zip) (*.zip)"_s};
        // The empty piece after the last semicolon is dropped and leaves no stray space in the
        // brackets.
        QTest::newRow("trailing semicolon")
            << u"MP4 Video(*.mp4)|*.mp4;"_s << QStringList{u"MP4 Video(*.mp4) (*.mp4)"_s};
        QTest::newRow("empty") << QString() << QStringList{};
    }

    void nameFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(QtNameFilters(filter), expected);
    }

    // A lone CR and a CR LF pair each become one LF; the pair must not turn into two line breaks.
    void displayText() { QCOMPARE(DisplayText(u"a\rb\r\nc\nd"_s), u"a\nb\nc\nd"_s); }

    void defaultExtension() {
        // The dot is added only where it is missing, and an empty extension stays empty instead of
        // becoming a bare dot.
        QCOMPARE(NormalizedDefaultExt(u"txt"_s), u".txt"_s);
        QCOMPARE(NormalizedDefaultExt(u".css"_s), u".css"_s);
        QCOMPARE(NormalizedDefaultExt(QString()), QString());
    }

    void saveDialogSettings() {
        QtDesktopServices services;
        FileDialog dialog;
        dialog.kind = FileDialog::Kind::Save;
        dialog.title = u"Save files list as..."_s;
        dialog.filter = u"Text Files (*.txt)|*.txt|All|*.*"_s;
        dialog.defaultExt = u"txt"_s;
        dialog.overwritePrompt = true;
        bool seen = false;
        whenModal(this, [&](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            QVERIFY(dlg);
            QCOMPARE(dlg->windowTitle(), u"Save files list as..."_s);
            QCOMPARE(dlg->acceptMode(), QFileDialog::AcceptSave);
            // QFileDialog holds the suffix without its dot, while the request ends up with ".txt",
            // as checked after the call.
            QCOMPARE(dlg->defaultSuffix(), u"txt"_s);
            QCOMPARE(dlg->selectedNameFilter(), u"Text Files (*.txt)"_s); // as the user sees it
            QVERIFY(dlg->testOption(QFileDialog::HideNameFilterDetails));
            QVERIFY(!dlg->testOption(QFileDialog::DontConfirmOverwrite));
            seen = true;
            dlg->reject();
        });
        QCOMPARE(services.saveFile(nullptr, dialog), std::nullopt);
        // Shows that the callback got through its checks; a saveFile that returned without opening
        // a dialog would also give nullopt.
        QVERIFY(seen);
        // The normalized extension is written back to the caller's struct even though the dialog
        // was cancelled.
        QCOMPARE(dialog.defaultExt, u".txt"_s);
    }

    void openDialogReturnsAndRemembersPath() {
        QtDesktopServices services;
        QTemporaryDir dir;
        const QString file = dir.filePath(u"pick.png"_s);
        // The temporary QFile closes at the end of the statement and leaves an empty file, which
        // ExistingFile mode needs in order to accept the name.
        QFile(file).open(QIODevice::WriteOnly);
        FileDialog dialog;
        dialog.kind = FileDialog::Kind::OpenPicture;
        dialog.filter = u"Portable Network Graphic (*.png)|*.png"_s;
        dialog.fileMustExist = true;
        dialog.fileName = file;
        whenModal(this, [&](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            QVERIFY(dlg);
            QCOMPARE(dlg->fileMode(), QFileDialog::ExistingFile);
            QCOMPARE(dlg->acceptMode(), QFileDialog::AcceptOpen);
            QVERIFY(dlg->testOption(QFileDialog::DontConfirmOverwrite));
            static_cast<QDialog*>(dlg)->accept(); // QFileDialog's own accept, public in QDialog
        });
        // Nothing is typed or selected in the callback, so the path can only come from the
        // fileName passed in.
        const auto chosen = services.openFile(nullptr, dialog);
        QCOMPARE(chosen, std::optional<QString>(file));
        QCOMPARE(dialog.fileName, file);
    }

    void plainMessage() {
        QtDesktopServices services;
        whenModal(this, [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), u"Embedora Lite"_s);
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->text(), u"first\nsecond"_s);
            // With a single button there is no choice to make, so the test clicks the first one
            // without caring which standard button it is.
            QCOMPARE(box->buttons().size(), 1);
            box->buttons().constFirst()->click();
        });
        services.showMessage(nullptr, u"first\rsecond"_s);
    }

    void errorReportAnswers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<MessageButton>("answer");
        QTest::newRow("OK clicked") << u"click OK"_s << MessageButton::Ok;
        QTest::newRow("Cancel clicked") << u"click Cancel"_s << MessageButton::Cancel;
        QTest::newRow("Enter") << u"Enter"_s << MessageButton::Ok;
        // Enter follows the focus: with Cancel focused it answers Cancel, although Enter sent to
        // the box itself answers Ok.
        QTest::newRow("Enter on focused Cancel") << u"Enter on Cancel"_s << MessageButton::Cancel;
        // Only a deliberate Cancel ends the program: a reflex must not lose the user's work.
        QTest::newRow("Escape") << u"Escape"_s << MessageButton::Ok;
        // QMessageBox by itself would treat Escape and the close box as Cancel when such a button
        // exists, so these two rows hold the service to a different answer.
        QTest::newRow("close box") << u"close"_s << MessageButton::Ok;
    }

    void errorReportAnswers() {
        QFETCH(QString, how);
        QFETCH(MessageButton, answer);
        QtDesktopServices services;
        whenModal(this, [how](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), u"Embedora Lite"_s);
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            if (how == u"click OK"_s) {
                box->button(QMessageBox::Ok)->click();
            } else if (how == u"click Cancel"_s) {
                box->button(QMessageBox::Cancel)->click();
            } else if (how == u"Enter"_s) {
                QTest::keyClick(box, Qt::Key_Return);
            } else if (how == u"Enter on Cancel"_s) {
                box->button(QMessageBox::Cancel)->setFocus();
                QTest::keyClick(box->button(QMessageBox::Cancel), Qt::Key_Return);
            } else if (how == u"Escape"_s) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                // This branch takes every other value of "how", so a new row with an unmatched
                // text would silently test closing the box.
                box->close();
            }
            // The action itself must have closed the box. Otherwise whenModal would close it
            // afterwards, and an ignored Escape would still give the expected Ok.
            QVERIFY(!box->isVisible());
        });
        QCOMPARE(services.errorReport(nullptr, ErrorReportText(u"Boom"_s)), answer);
    }

    void questionEnterOnFocusedNo() {
        QtDesktopServices services;
        whenModal(this, [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            // The focused button must win over whichever button is the default.
            box->button(QMessageBox::No)->setFocus();
            QTest::keyClick(box->button(QMessageBox::No), Qt::Key_Return);
        });
        QCOMPARE(services.messageDialog(nullptr, u"Continue?"_s, u"Go on?"_s,
                                        MessageIcon::Information, MessageButtons::YesNo),
                 MessageButton::No);
    }

    // A pause holds nothing: it returns at once, the event loop runs meanwhile (timers fire,
    // windows paint) and the continuation comes after the time asked, unless its context is gone.
    void pauseLeavesTheEventLoopRunning() {
        QtDesktopServices services;
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start();
        QElapsedTimer clock;
        clock.start();
        qint64 waited = -1;
        services.pause(300, this, [&] { waited = clock.elapsed(); });
        auto gone = std::make_unique<QObject>();
        bool ranForGone = false;
        // The context dies long before the 100 ms are up, so this continuation must be dropped.
        services.pause(100, gone.get(), [&ranForGone] { ranForGone = true; });
        gone.reset();
        // Still -1 here: pause has returned without running the continuation, as no event loop has
        // run yet.
        QCOMPARE(waited, qint64(-1));
        QTRY_VERIFY(waited >= 0);
        // Allows 10 ms for a timer that fires slightly early.
        QVERIFY2(waited >= 290, qPrintable(QString::number(waited)));
        // About 15 ticks of 20 ms fit into 300 ms; asking for 5 leaves room for a slow machine.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        // Checked only after the 300 ms wait, when the 100 ms pause would have fired long ago.
        QVERIFY(!ranForGone);
    }

    // A save dialog that wants an existing folder refuses a name in a missing one and stays
    // open; without that wish it takes the name.
    void saveDialogMissingFolder_data() {
        QTest::addColumn<bool>("pathMustExist");
        QTest::newRow("folder must exist") << true;
        QTest::newRow("any folder") << false;
    }

    void saveDialogMissingFolder() {
        QFETCH(bool, pathMustExist);
        QtDesktopServices services;
        QTemporaryDir dir;
        // Only the temporary directory exists; "no such folder" is never created.
        const QString typed = dir.filePath(u"no such folder/list.txt"_s);
        FileDialog dialog;
        dialog.kind = FileDialog::Kind::Save;
        dialog.filter = u"Text Files (*.txt)|*.txt"_s;
        dialog.pathMustExist = pathMustExist;
        bool stayedOpen = false;
        bool warned = false;
        whenModal(this, [&](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            QVERIFY(dlg);
            // The warning comes as a modal box of its own: note it and close it.
            QTimer::singleShot(0, dlg, [&warned] {
                // When the name is accepted no warning appears, so the cast finds no message box
                // and "warned" stays false. The timer is queued before accept() because the
                // warning blocks inside that call.
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    warned = box->text().contains(u"does not exist"_s);
                    box->accept();
                }
            });
            // Typed into the name box, as a user does.
            auto* name = dlg->findChild<QLineEdit*>(u"fileNameEdit"_s);
            // The name box is found by the object name it has in Qt's own dialog, so this test
            // needs that dialog and not the platform's native one.
            QVERIFY(name);
            name->setText(typed);
            static_cast<QDialog*>(dlg)->accept();
            // Read straight after accept(), before reject() or whenModal can hide the dialog and
            // blur the result.
            stayedOpen = dlg->isVisible();
            if (stayedOpen)
                dlg->reject();
        });
        const auto chosen = services.saveFile(nullptr, dialog);
        // With pathMustExist true the dialog stays open, warns and returns nothing once rejected;
        // with false it closes without a warning and returns the typed path.
        QCOMPARE(stayedOpen, pathMustExist);
        QCOMPARE(warned, pathMustExist);
        if (pathMustExist)
            QCOMPARE(chosen, std::nullopt);
        else
            QCOMPARE(chosen.value_or(u"(cancelled)"_s), typed);
    }

    void questionClosedAnswersNo() {
        QtDesktopServices services;
        whenModal(this, [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), u"Continue?"_s);
            QCOMPARE(box->icon(), QMessageBox::Information);
            QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            // Leaving a question without choosing counts as No, whereas Escape on the error report
            // counts as Ok.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QCOMPARE(services.messageDialog(nullptr, u"Continue?"_s, u"Go on?"_s,
                                        MessageIcon::Information, MessageButtons::YesNo),
                 MessageButton::No);
    }

    void colourDialog() {
        QtDesktopServices services;
        whenModal(this, [](QWidget* w) {
            auto* dlg = qobject_cast<QColorDialog*>(w);
            QVERIFY(dlg);
            // The dialog must open on the colour passed in, here black.
            QCOMPARE(dlg->currentColor(), QColor(Qt::black));
            dlg->setCurrentColor(QColor(0, 128, 255));
            dlg->accept();
        });
        QCOMPARE(services.pickColor(nullptr, Qt::black),
                 std::optional<QColor>(QColor(0, 128, 255)));
        whenModal(this, [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        // Cancelling gives no colour at all, not the initial black, so a caller can tell it from
        // choosing black again.
        QCOMPARE(services.pickColor(nullptr, Qt::black), std::nullopt);
    }
};

// Supplies main() with the application object that widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(QtDesktopServicesTest)
#include "qtdesktopservices_test.moc"
