/*
 * Drives the HTML5 audio window through its own widgets, with FakeDesktopServices answering the
 * file dialogs and recording error reports and clipboard text. A test queues the answers first,
 * then clicks, then reads the edits and the records; a click with nothing queued acts as a
 * cancelled dialog. Expected markup comes from BuildAudioPage and BuildAudioElement, so the output
 * tests mainly check that the window hands its fields over correctly. Each test function builds
 * its own services and then its window, so the services outlive the window, and only the scratch
 * folder is shared.
 */
#include "fakedesktopservices.h"
#include "keyboard.h"
#include "mediawindowtest.h"
#include "ui/html5audio.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <string>

using namespace embedora;
using namespace Qt::StringLiterals;

namespace {

// Object names of the controls check box and the preload combo box, which the shared playback
// helpers need to find them in this window.
const PlaybackNames kPlayback{"player", "PreloadBox"};

} // namespace

class HTML5AudioTest : public QObject {
    Q_OBJECT

private:
    // One folder for the whole run: files written by one test function or data row are still there
    // for the next.
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Enter on a focused button presses it; it never closes the window instead.
    void enterOnFocusedButtons() {
        FakeDesktopServices services;
        THTML5Audio box(services);
        VerifyEnterPressesFocusedButton(box, {});
        QVERIFY(services.errorReports.isEmpty());
    }

    // Qt Test calls this before the other test functions wherever it is declared, and runs none of
    // them if it fails.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void startsAsDesigned() {
        FakeDesktopServices services;
        THTML5Audio box(services);
        QCOMPARE(box.windowTitle(), u"HTML5 Audio Base64"_s);
        QCOMPARE(box.size(), QSize(544, 368));
        // The placeholder is ordinary text in a writable edit, so a user can type a name over it
        // without going through the file dialog.
        for (const char* name : {"WavFile", "Mp3File", "OggFile", "AACFile"}) {
            QCOMPARE(edit(box, name)->text(), u"<none>"_s);
            QVERIFY(!edit(box, name)->isReadOnly());
        }
        VerifyPlaybackDefaults(box, kPlayback);
        auto* ok = child<QPushButton>(box, "BitBtn1");
        QCOMPARE(ok->text(), u"&OK"_s);
        QVERIFY(ok->isDefault());
        // Labels and buttons share no base class with a text() getter, so the captions are read
        // through the "text" property.
        const struct {
            const char* name;
            QString text;
        } captions[] = {{"Label1", u"Provide at least one audio source file:"_s},
                        {"WaveButton", u"WAV"_s},
                        {"MP3Button", u"MP3"_s},
                        {"OGGButton", u"OGG"_s},
                        {"AACButton", u"AAC"_s},
                        {"ExportHTML", u"Export HTML"_s},
                        {"ExportText", u"Text"_s},
                        {"CopyCode", u"Copy Code To Clipboard"_s}};
        for (const auto& c : captions)
            QCOMPARE(child<QWidget>(box, c.name)->property("text").toString(), c.text);
        for (const char* name : {"CleanWAV", "CleanMP3", "CleanOGG", "CleanACC"})
            QVERIFY(!child<QToolButton>(box, name)->icon().isNull());
        // These are the dialog settings before any command has run; sourceButtons and
        // saveDialogFollowsTheCommand cover what the commands make of them.
        QCOMPARE(box.OpenAudio().defaultExt, u".wav"_s);
        QCOMPARE(box.SaveCode().defaultExt, u".html"_s);
        QVERIFY(box.SaveCode().overwritePrompt);
    }

    // The first three columns are object names, looked up as strings, so they must match the
    // window exactly, "CleanACC" beside "AACFile" included.
    void sourceButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("clean");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("defaultExt");
        QTest::addColumn<QString>("filter");
        QTest::newRow("WAV") << u"WaveButton"_s << u"CleanWAV"_s << u"WavFile"_s << u".wav"_s
                             << u"WAVE Audio(*.wav)|*.wav;*.wave"_s;
        QTest::newRow("MP3") << u"MP3Button"_s << u"CleanMP3"_s << u"Mp3File"_s << u".mp3"_s
                             << u"MPEG Audio(*.mp3)|*.mp3"_s;
        QTest::newRow("OGG") << u"OGGButton"_s << u"CleanOGG"_s << u"OggFile"_s << u".ogg"_s
                             << u"Ogg Vorbis (*.ogg)|*.ogg"_s;
        QTest::newRow("AAC") << u"AACButton"_s << u"CleanACC"_s << u"AACFile"_s << u".aac"_s
                             << u"Advanced Audio Coding (*.aac)|*.aac;*.m4a"_s;
    }

    void sourceButtons() {
        QFETCH(QString, button);
        QFETCH(QString, clean);
        QFETCH(QString, field);
        QFETCH(QString, defaultExt);
        QFETCH(QString, filter);
        FakeDesktopServices services;
        THTML5Audio box(services);
        QCOMPARE(edit(box, field.toLatin1().constData())->text(), u"<none>"_s);
        // Every row picks the same .m4a file, even for WAV, MP3 and OGG: the filter only guides
        // the dialog, and the window takes whatever name comes back.
        VerifySourceButtons(box, services, button.toLatin1().constData(),
                            clean.toLatin1().constData(), field.toLatin1().constData(), filter,
                            defaultExt, u"/home/me/music/theme one.m4a"_s, u"theme one.m4a"_s,
                            u"<none>"_s);

        // The last file chosen is the source.
        services.enqueueOpen(u"/home/me/music/first.wav"_s);
        click(box, button.toLatin1().constData());
        services.enqueueOpen(u"/home/me/music/theme one.m4a"_s);
        click(box, button.toLatin1().constData());
        // The second choice replaces the first instead of joining it, and the edit shows the name
        // without its folder: "/home/me/music/theme one.m4a" becomes "theme one.m4a".
        QCOMPARE(edit(box, field.toLatin1().constData())->text(), u"theme one.m4a"_s);
        QVERIFY(services.errorReports.isEmpty());
    }

    // The order inside the two lists matters, since the test reads them by position. An empty
    // expectedFirstSource skips the check of the first source line, as in the row without sources.
    void outputsEqualTheBuilders_data() {
        QTest::addColumn<QStringList>("sources"); // WAV, MP3, OGG, AAC edits
        QTest::addColumn<QList<bool>>("flags");   // Controls, Autoplay, Loop, Muted, Preload
        QTest::addColumn<QString>("preloadValue");
        QTest::addColumn<QString>("expectedFirstSource");
        QTest::newRow("defaults, no source")
            << QStringList{u"<none>"_s, u"<none>"_s, u"<none>"_s, u"<none>"_s}
            << QList<bool>{true, false, false, false, false} << u"auto"_s << QString();
        QTest::newRow("all flags, typed names")
            << QStringList{u"theme.wav"_s, u" my song.mp3"_s, u""_s, u"track.m4a"_s}
            << QList<bool>{true, true, true, true, true} << u"metadata"_s
            << u"<source src=\"theme.wav\" type=\"audio/wav\">"_s;
        // WAV holds the placeholder, so the MP3 name becomes the first source. The expected line
        // is spelled out by hand, which checks the escaping independently of the builders:
        // a"b<c>.mp3 turns into a&quot;b&lt;c&gt;.mp3.
        QTest::newRow("quotes and markup escaped, upper-case AAC dropped")
            << QStringList{u"<none>"_s, u"a\"b<c>.mp3"_s, u"x&y.ogg"_s, u"TRACK.AAC"_s}
            << QList<bool>{false, false, true, false, true} << u"my \"value\""_s
            << u"<source src=\"a&quot;b&lt;c&gt;.mp3\" type=\"audio/mpeg\">"_s;
        QTest::newRow("non-ASCII name")
            << QStringList{u"<none>"_s, u"<none>"_s, u"<none>"_s, u"caf\u00e9.aac"_s}
            << QList<bool>{true, false, false, false, false} << u"auto"_s
            << u"<source src=\"caf\u00e9.aac\" type=\"audio/aac\">"_s;
    }

    void outputsEqualTheBuilders() {
        QFETCH(QStringList, sources);
        QFETCH(QList<bool>, flags);
        QFETCH(QString, preloadValue);
        QFETCH(QString, expectedFirstSource);
        FakeDesktopServices services;
        THTML5Audio box(services);
        // Same order as the sources column: sources[0] goes to WavFile and sources[3] to AACFile.
        const char* fields[] = {"WavFile", "Mp3File", "OggFile", "AACFile"};
        for (int i = 0; i < 4; ++i)
            edit(box, fields[i])->setText(sources[i]);
        AudioMarkupOptions expected;
        SetPlayback(box, kPlayback, flags, preloadValue, expected);
        // The edits' text is copied as it stands, placeholder, leading space and empty string
        // included, so deciding what counts as a source is left to the builders. toStdString gives
        // UTF-8, which carries the non-ASCII name through.
        expected.WavFile = sources[0].toStdString();
        expected.Mp3File = sources[1].toStdString();
        expected.OggFile = sources[2].toStdString();
        expected.AACFile = sources[3].toStdString();

        VerifyOutputs(box, services, m_dir, "ExportHTML", "ExportText", BuildAudioPage(expected),
                      BuildAudioElement(expected));
        // The clipboard still holds the bare element that VerifyOutputs copied last, not the whole
        // page, so it ends with the closing tag and a CRLF.
        QVERIFY(services.clipboard.endsWith(u"</audio>\r\n"_s));
        // Index 0 is the element's first line, so index 1 is the first source: with "theme.wav"
        // typed for WAV, that is the audio/wav line.
        if (!expectedFirstSource.isEmpty())
            QCOMPARE(services.clipboard.split(u"\r\n"_s).at(1), expectedFirstSource);
    }

    void saveDialogFollowsTheCommand() {
        FakeDesktopServices services;
        THTML5Audio box(services);
        // Text comes up again after HTML to show that each command sets its own extension and
        // filter, and doesn't keep those of the command before.
        VerifySaveDialogs(box, services,
                          {{"ExportText", u".txt"_s, kTextFilter},
                           {"ExportHTML", u".html"_s, kHtmlFilter},
                           {"ExportText", u".txt"_s, kTextFilter}});
        QVERIFY(services.errorReports.isEmpty());
    }

    void unwritableTargetKeepsEverything() {
        FakeDesktopServices services;
        // A known text, so the last check can tell that no failed export touched the clipboard.
        services.clipboard = u"before"_s;
        THTML5Audio box(services);
        edit(box, "WavFile")->setText(u"song.wav"_s);
        // Serves twice: as the file whose content must survive, and as the parent in underFile,
        // where a file stands in place of a folder.
        const QString existing = m_dir.filePath(u"keep.html"_s);
        {
            // The block closes the file, so "old" is on disk before the exports run.
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        // A name in a missing folder, or under a file, is refused by the dialog itself, which
        // then waits for another answer (here: cancel); a folder's name gets through and can't
        // be a file.
        const QString nowhere = m_dir.filePath(u"missing/page.html"_s);
        const QString underFile = existing + u"/page.txt"_s;
        // Only one answer is queued for each click. The fake refuses it, records it in
        // refusedPaths, finds the queue empty and returns no file, so the export ends as a cancel
        // without an error report.
        services.enqueueSave(nowhere);
        click(box, "ExportHTML");
        services.enqueueSave(underFile);
        click(box, "ExportText");
        QCOMPARE(services.refusedPaths, (QStringList{nowhere, underFile}));
        QVERIFY(services.errorReports.isEmpty());
        // The scratch folder's own parent exists, so the dialog accepts this path; the failure
        // comes only when the window tries to create the file, and gives the one report expected.
        services.enqueueSave(m_dir.path());
        click(box, "ExportText");
        QCOMPARE(services.errorReports,
                 QStringList{ErrorReportText(u"Unable to create file \"%1\""_s.arg(m_dir.path()))});
        QCOMPARE(readFile(existing), QByteArray("old"));
        QCOMPARE(edit(box, "WavFile")->text(), u"song.wav"_s);
        QCOMPARE(services.clipboard, u"before"_s);
    }

    void stateKeptBetweenShowings() {
        FakeDesktopServices services;
        THTML5Audio box(services);
        // The callback changes one widget of each kind, by dialog, by typing and by checking, and
        // ends with OK. The checks after ShowTwice then read what the window still holds.
        ShowTwice(box, [&] {
            services.enqueueOpen(u"/music/theme.wav"_s);
            click(box, "WaveButton");
            edit(box, "OggFile")->setText(u"typed.ogg"_s);
            child<QCheckBox>(box, "loop")->setChecked(true);
            child<QCheckBox>(box, "player")->setChecked(false);
            // Set as free text in the editable combo box, so it is the typed value that has to
            // last, not a chosen list entry.
            child<QComboBox>(box, "PreloadBox")->setEditText(u"custom"_s);
            click(box, "BitBtn1");
        });

        QCOMPARE(edit(box, "WavFile")->text(), u"theme.wav"_s);
        QCOMPARE(edit(box, "OggFile")->text(), u"typed.ogg"_s);
        // This edit was never touched, so it must still show the placeholder: showing the window
        // again neither clears nor fills it.
        QCOMPARE(edit(box, "Mp3File")->text(), u"<none>"_s);
        QVERIFY(child<QCheckBox>(box, "loop")->isChecked());
        QVERIFY(!child<QCheckBox>(box, "player")->isChecked());
        QCOMPARE(child<QComboBox>(box, "PreloadBox")->currentText(), u"custom"_s);
    }
};

QTEST_MAIN(HTML5AudioTest)
#include "html5audio_test.moc"
