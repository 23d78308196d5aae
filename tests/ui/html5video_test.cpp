/*
 * Drives the HTML5 video dialog against fake desktop services, which take queued answers for the
 * file dialogs and record refused paths, opened links, error reports and the clipboard. Each test
 * builds its own services and then its own box on top of them, acts through the controls' object
 * names, and reads the result from the controls or from what the services recorded. The temporary
 * folder is the one thing the tests share. A table-driven test takes its rows from the function
 * with the same name plus _data, which Qt Test runs first.
 */
#include "fakedesktopservices.h"
#include "keyboard.h"
#include "mediawindowtest.h"
#include "ui/html5video.h"

#include "ui/internal/linksettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <string>

using namespace embedora;
using namespace Qt::StringLiterals;

namespace {

const QString kPictureFilter =
    u"Joint Picture Expert Group (*.jpg;*.jpeg;*.jpe;*.jfif)|*.jpg;*.jpeg;*.jpe;*.jfif|"
    "Portable Network Graphic (*.png)|*.png|Graphics Interchange Format (*.gif)|*.gif"_s;

const PlaybackNames kPlayback{"mediac", "PBox"};

} // namespace

class HTML5VideoTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so a file written by one test is still there for the next;
    // QTemporaryDir removes the folder at the end.
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Enter on a focused button presses it; it never closes the window instead.
    void enterOnFocusedButtons() {
        FakeDesktopServices services;
        THTML5Video box(services);
        VerifyEnterPressesFocusedButton(box, {});
        QVERIFY(services.errorReports.isEmpty());
    }

    // Qt Test runs this before the other tests wherever it stands in the class, and a failure here
    // stops them all, so none runs without a folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void startsAsDesigned() {
        FakeDesktopServices services;
        THTML5Video box(services);
        QCOMPARE(box.windowTitle(), u"HTML5 Video Base64"_s);
        QCOMPARE(box.size(), QSize(515, 422));
        for (const char* name : {"VideoW", "VideoH"}) {
            auto* spin = child<QSpinBox>(box, name);
            QCOMPARE(spin->minimum(), 0);
            QCOMPARE(spin->maximum(), 5000);
            QCOMPARE(spin->value(), 0);
        }
        for (const char* name : {"oggfile", "webmvideo", "mp4video", "prev"})
            QCOMPARE(edit(box, name)->text(), QString());
        VerifyPlaybackDefaults(box, kPlayback);
        QVERIFY(child<QPushButton>(box, "BitBtn1")->isDefault());

        const struct {
            const char* name;
            QString text;
        } captions[] = {{"Label1", u"Width:"_s},
                        {"Label2", u"Height:"_s},
                        {"Label3", u"Ogg Video:"_s},
                        {"Label4", u"WebM Video"_s},
                        {"Label5", u"MP4 Video:"_s},
                        {"Label6", u"Preview Image:"_s},
                        {"OpenOGG", u"Open"_s},
                        {"OpenWEBM", u"Open"_s},
                        {"OpenMPEG", u"Open"_s},
                        {"OPenPoster", u"Open"_s},
                        {"MakeHTML", u"Export HTML"_s},
                        {"CopyCode", u"Copy Code To Clipboard"_s},
                        {"SaveText", u"Save as Text"_s},
                        {"muted", u"Muted"_s},
                        {"mediac", u"Media Controls"_s},
                        {"autoplay", u"Autoplay video"_s},
                        {"loop", u"Loop"_s},
                        {"preload", u"Preload"_s},
                        {"SpeedButton1", u"&Help"_s},
                        {"BitBtn1", u"&OK"_s}};
        // The table mixes labels, buttons and check boxes, which share no text() method, so the
        // caption is read through the Qt property of that name. A widget without it would give an
        // empty string and fail the comparison. The & in a caption is part of the value.
        for (const auto& c : captions)
            QCOMPARE(child<QWidget>(box, c.name)->property("text").toString(), c.text);

        // Empty at the start because the filter depends on the button: openButtons_data expects a
        // different one from each of the three video buttons. The picture filter is there from the
        // beginning.
        QVERIFY(box.OpenVideo().filter.isEmpty());
        QCOMPARE(box.OpenPic().kind, FileDialog::Kind::OpenPicture);
        QCOMPARE(box.OpenPic().defaultExt, u".jpg"_s);
        QCOMPARE(box.OpenPic().filter, kPictureFilter);
        QCOMPARE(box.SaveCode().defaultExt, u".txt"_s);
        QCOMPARE(box.SaveCode().filter, kTextFilter);
        QVERIFY(box.SaveCode().overwritePrompt);
    }

    void openButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("clean");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("defaultExt");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("expected");
        // The filter takes both endings while .ogg is the default, so choosing clip.ogv must keep
        // its own ending; the field gets the bare file name without the folder.
        QTest::newRow("Ogg offers .ogv")
            << u"OpenOGG"_s << u"CleanOGG"_s << u"oggfile"_s << u"Ogg Video(*.ogg)|*.ogg;*.ogv"_s
            << u".ogg"_s << u"/videos/clip.ogv"_s << u"clip.ogv"_s;
        // A colon and a blank are plain characters of the name: only the folder is dropped, which
        // leaves intro 12:30.webm.
        QTest::newRow("WebM") << u"OpenWEBM"_s << u"CleanWebM"_s << u"webmvideo"_s
                              << u"WebM Video(*.webm)|*.webm"_s << u".webm"_s
                              << u"/clips/intro 12:30.webm"_s << u"intro 12:30.webm"_s;
        QTest::newRow("MP4") << u"OpenMPEG"_s << u"CleanMP4"_s << u"mp4video"_s
                             << u"MP4 Video(*.mp4)|*.mp4;"_s << u".mp4"_s
                             << u"/videos/my film.mp4"_s << u"my film.mp4"_s;
        QTest::newRow("preview picture")
            << u"OPenPoster"_s << u"CleanThumb"_s << u"prev"_s << kPictureFilter << u".jpg"_s
            << u"/pics/still.png"_s << u"still.png"_s;
    }

    void openButtons() {
        QFETCH(QString, button);
        QFETCH(QString, clean);
        QFETCH(QString, field);
        QFETCH(QString, filter);
        QFETCH(QString, defaultExt);
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        FakeDesktopServices services;
        THTML5Video box(services);
        // Differs from both the chosen name and the empty string, so a button that does nothing
        // can't pass for one that filled or cleared the field.
        edit(box, field.toLatin1().constData())->setText(u"before"_s);
        VerifySourceButtons(box, services, button.toLatin1().constData(),
                            clean.toLatin1().constData(), field.toLatin1().constData(), filter,
                            defaultExt, chosen, expected, QString());
    }

    void outputsEqualTheBuilders_data() {
        QTest::addColumn<QStringList>("sources"); // Ogg, WebM, MP4, preview picture
        QTest::addColumn<QList<bool>>("flags");   // Controls, Autoplay, Loop, Muted, Preload
        QTest::addColumn<QString>("preloadValue");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("expectedOpening");
        // A size of 0 and an unticked Preload leave their attributes out, whatever the preload
        // value says: auto doesn't show up. Media Controls is the one flag that is on, hence
        // controls alone.
        QTest::newRow("defaults, no source")
            << QStringList{QString(), QString(), QString(), QString()}
            << QList<bool>{true, false, false, false, false} << u"auto"_s << 0 << 0
            << u"<video controls >"_s;
        // With all five flags on, the preload value is written as well, then both sizes. The
        // quotes in the picture name become entities, so they can't end the attribute early.
        QTest::newRow("size and preview picture")
            << QStringList{u"a.ogv"_s, u"b.webm"_s, u"c.mp4"_s, u"still \"1\".jpg"_s}
            << QList<bool>{true, true, true, true, true} << u"none"_s << 640 << 360
            << u"<video controls autoplay loop muted preload=\"none\" width=\"640\" "
               "height=\"360\" poster=\"still &quot;1&quot;.jpg\" >"_s;
        // Width and height are judged one by one: 5000, the spin box's maximum, is written while
        // the height of 0 is left out. The opening tag shows nothing of the sources; those are
        // compared through the builders' full output.
        QTest::newRow("typed <none> and blanks are sources")
            << QStringList{u"<none>"_s, u"  "_s, QString(), QString()}
            << QList<bool>{false, false, false, false, false} << u"auto"_s << 5000 << 0
            << u"<video width=\"5000\" >"_s;
    }

    void outputsEqualTheBuilders() {
        QFETCH(QStringList, sources);
        QFETCH(QList<bool>, flags);
        QFETCH(QString, preloadValue);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, expectedOpening);
        FakeDesktopServices services;
        THTML5Video box(services);
        const char* fields[] = {"oggfile", "webmvideo", "mp4video", "prev"};
        for (int i = 0; i < 4; ++i)
            edit(box, fields[i])->setText(sources[i]);
        child<QSpinBox>(box, "VideoW")->setValue(width);
        child<QSpinBox>(box, "VideoH")->setValue(height);

        VideoMarkupOptions expected;
        SetPlayback(box, kPlayback, flags, preloadValue, expected);
        expected.OggFile = sources[0].toStdString();
        expected.WebMFile = sources[1].toStdString();
        expected.Mp4File = sources[2].toStdString();
        expected.Poster = sources[3].toStdString();
        expected.Width = width;
        expected.Height = height;

        VerifyOutputs(box, services, m_dir, "MakeHTML", "SaveText", BuildVideoPage(expected),
                      BuildVideoElement(expected));
        // Comparing with the builders can't show that a builder itself is wrong, so the first
        // clipboard line is also held against literal text. This has to come after VerifyOutputs,
        // which leaves the element on the clipboard.
        QCOMPARE(services.clipboard.section(u"\r\n"_s, 0, 0), expectedOpening);
        QVERIFY(services.clipboard.endsWith(u"</video>\r\n"_s));
    }

    void saveDialogFollowsTheCommand() {
        FakeDesktopServices services;
        THTML5Video box(services);
        // MakeHTML comes twice with SaveText in between, so extension and filter must be set for
        // each command and not left over from the one before.
        VerifySaveDialogs(box, services,
                          {{"MakeHTML", u".html"_s, kHtmlFilter},
                           {"SaveText", u".txt"_s, kTextFilter},
                           {"MakeHTML", u".html"_s, kHtmlFilter}});
        QVERIFY(services.errorReports.isEmpty());
    }

    void helpOpensTheReferencePage() {
        FakeDesktopServices services;
        THTML5Video box(services);
        click(box, "SpeedButton1");
        QCOMPARE(services.openedUrls, QStringList{QString::fromUtf8(VideoTagHelpURL)});
        // An empty address on both sides would satisfy the comparison above.
        QVERIFY(!services.openedUrls.constFirst().isEmpty());
    }

    void unwritableTargetKeepsEverything() {
        FakeDesktopServices services;
        THTML5Video box(services);
        edit(box, "mp4video")->setText(u"clip.mp4"_s);
        const QString nowhere = m_dir.filePath(u"missing/page.html"_s);
        const QString folder = m_dir.path();
        // A name in a missing folder is refused by the dialog itself, which then waits for
        // another answer (here: cancel); a folder's name gets through and can't be a file.
        services.enqueueSave(nowhere);
        click(box, "MakeHTML");
        QCOMPARE(services.refusedPaths, QStringList{nowhere});
        QVERIFY(services.errorReports.isEmpty());
        services.enqueueSave(folder);
        click(box, "SaveText");
        // Comparing the whole list also proves that there was exactly one report.
        QCOMPARE(services.errorReports,
                 QStringList{ErrorReportText(u"Unable to create file \"%1\""_s.arg(folder))});
        QCOMPARE(edit(box, "mp4video")->text(), u"clip.mp4"_s);
        QVERIFY(services.clipboard.isEmpty());
    }

    void stateKeptBetweenShowings() {
        FakeDesktopServices services;
        THTML5Video box(services);
        // The action ends with OK, and nothing sets the controls again afterwards, so what is read
        // below has been kept by the dialog. The two files come back as bare names, as in
        // openButtons.
        ShowTwice(box, [&] {
            services.enqueueOpen(u"/clips/intro.webm"_s);
            click(box, "OpenWEBM");
            services.enqueueOpen(u"/pics/still.jpg"_s);
            click(box, "OPenPoster");
            child<QSpinBox>(box, "VideoW")->setValue(320);
            child<QCheckBox>(box, "mediac")->setChecked(false);
            child<QCheckBox>(box, "preload")->setChecked(true);
            child<QComboBox>(box, "PBox")->setCurrentIndex(1);
            click(box, "BitBtn1");
        });

        QCOMPARE(edit(box, "webmvideo")->text(), u"intro.webm"_s);
        QCOMPARE(edit(box, "prev")->text(), u"still.jpg"_s);
        QCOMPARE(child<QSpinBox>(box, "VideoW")->value(), 320);
        QVERIFY(!child<QCheckBox>(box, "mediac")->isChecked());
        QVERIFY(child<QCheckBox>(box, "preload")->isChecked());
        QCOMPARE(child<QComboBox>(box, "PBox")->currentText(), u"metadata"_s);
    }
};

// Supplies a main with a QApplication, which widgets need. The .moc include after it is required
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(HTML5VideoTest)
#include "html5video_test.moc"
