/*
 * Drives the main window through its widgets, menus, drops and dialogs, then checks the entry
 * list, preview, status text and enabled states that result. Most tests follow one path: queue an
 * answer in m_services where a dialog is expected, act through a button, menu action or drop, call
 * waitIdle() where work runs in the background, then compare the form with what m_services
 * recorded. The shell is started before and stopped after each test function and each data row, so
 * tests share no window state. Several tests pin when a state changes, so the order of drop, menu
 * opening and check matters.
 */
#include "fakedesktopservices.h"
#include "shellfixture.h"
#include "windowtest.h"

#include "core/sheet/conversion_list.h"
#include "ui/aboutbox.h"
#include "ui/base64box.h"
#include "ui/csscode.h"
#include "ui/encodebox.h"
#include "ui/html5audio.h"
#include "ui/html5video.h"
#include "ui/icons.h"
#include "ui/internal/conversionlistmodel.h"
#include "ui/internal/linksettings.h"
#include "ui/internal/loadbox.h"
#include "ui/internal/pictureview.h"
#include "ui/internal/prevbox.h"
#include "ui/internal/renamebox.h"
#include "ui/mainform.h"
#include "ui/windows.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <filesystem>
#include <memory>

using namespace embedora;
using namespace Qt::StringLiterals;

namespace {

// The expected status text, compared character for character after a folder import and after a
// drop, and once more as the tool tip of the status label. Its wording has to stay identical to
// what the window shows.
const QString kNameWarning =
    QStringLiteral("Do not use filenames that starts with numbers and special characters like "
                   "\"+\". Select file and press F2 to rename file.");

// The format is named explicitly, so the extension of the path plays no part in what is written.
// The folder must already exist, because QImage::save creates none. QVERIFY in a helper records
// the failure and returns from the helper alone; the calling test carries on.
void writePng(const QString& path, int width, int height, QColor color = Qt::red) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY(image.save(path, "PNG"));
}

} // namespace

// QObject has to be the first base for moc to accept the class. Qt Test runs the private slots as
// tests, apart from init, cleanup and the functions ending in _data, which supply rows to the test
// of the same name. The helpers above the slots section are plain members and are therefore not
// run as tests.
class MainFormTest : public QObject, protected ShellFixture {
    Q_OBJECT

private:
    // Looks the menu up by object name among all descendants of the form and gives null when there
    // is none, which openMenu checks before use.
    QMenu* menu(const char* name) { return form().findChild<QMenu*>(QLatin1String(name)); }

    // Opens a menu as the user does, which runs its opening handler, and closes it again.
    void openMenu(const char* name) {
        // popup() emits aboutToShow and returns at once, whereas exec() would block the test until
        // the menu closed. Hiding the menu straight away keeps it from grabbing the mouse and
        // keyboard events sent later.
        QMenu* m = menu(name);
        QVERIFY(m);
        m->popup(QPoint(0, 0));
        m->hide();
    }

    // Without a target the drop goes to the main form. Pass mustAccept as false when the target
    // may turn the drop down, as the test with the Base64 window does.
    void drop(const QStringList& paths, QWidget* target = nullptr, bool mustAccept = true) {
        dropFiles(target ? *target : form(), paths, mustAccept);
    }

    // Sends a real mouse click, so that the click handling of the list runs and not just a change
    // of selection. visualRect gives viewport coordinates, hence the click goes to the viewport
    // and not to the list itself. A row that does not exist has an invalid rectangle and fails
    // here.
    void clickEntry(int row) {
        const QRect r = imgList()->visualRect(imgList()->model()->index(row, 0));
        QVERIFY(r.isValid());
        QTest::mouseClick(imgList()->viewport(), Qt::LeftButton, {}, r.center());
    }

private Q_SLOTS:
    // Qt Test calls init before and cleanup after each test function, and for data-driven tests
    // around each row. A row can therefore count dialogs and messages from zero.
    void init() { startShell(); }
    void cleanup() { stopShell(); }

    // Pins the state before any menu has been opened. That matters because opening a menu
    // recalculates its entries, so calling openMenu anywhere in this test would change the
    // results.
    void startUpState() {
        QCOMPARE(form().windowTitle(), QStringLiteral("Embedora Lite v1.1"));
        QVERIFY(form().acceptDrops());
        QVERIFY(button("ImgImport")->isEnabled());
        QVERIFY(button("FolderImport")->isEnabled());
        QVERIFY(!button("ExportCSS")->isEnabled());
        QVERIFY(!button("ExportHTML")->isEnabled());
        QVERIFY(!button("ExportCode")->isEnabled());
        QVERIFY(action("MenuItem10")->isEnabled());
        QVERIFY(action("MenuItem12")->isEnabled());
        for (const char* name : {"RemoveSelItem", "RenameF", "Ren"})
            QVERIFY2(!action(name)->isEnabled(), name);
        // These entries start enabled although the list is empty, while the three export buttons
        // start disabled. RSel belongs to this group and its Edit menu counterpart RemoveSelItem
        // to the disabled one; the two part ways again when the list has entries but no selection.
        for (const char* name : {"MenuCSS", "MenuHTML", "MenuCode", "ClearList", "SaveList",
                                 "LoadList", "CList", "RSel", "SList", "MenuItem15"})
            QVERIFY2(action(name)->isEnabled(), name);
        QCOMPARE(form().statusText(), kStartStatus);
        QCOMPARE(prev()->picture().toImage(), icons::NoImagePicture().toImage());
        QCOMPARE(prev()->picture().size(), QSize(128, 128));
        QVERIFY(!form().pngBackground());
        QCOMPARE(form().pngBackgroundColor(), QColor(Qt::white));
        QCOMPARE(form().findChild<QPushButton*>(QStringLiteral("CBtn"))->text(),
                 QStringLiteral("#FFFFFF"));
        QVERIFY(!form().findChild<QCheckBox*>(QStringLiteral("PNGAlpha"))->isChecked());
        QCOMPARE(form().conversionList().Count(), 0);
    }

    void tenWindowsStartHidden() {
        const ShellWindows& w = m_shell->windows();
        // The three lists run in parallel: index 3 pairs encodeBox with the class
        // embedora::TEncodeBox and the caption "Encode and Decode Text". The loop runs over the
        // size of this list, so a window added here needs an entry at the same place in the other
        // two.
        const QList<QWidget*> windows{static_cast<QWidget*>(w.loadBox),
                                      w.renameBox,
                                      w.prevBox,
                                      w.encodeBox,
                                      w.base64Box,
                                      w.cssCode,
                                      w.aboutBox,
                                      w.html5Audio,
                                      w.html5Video};
        const QStringList classes{
            u"embedora::TLoadBox"_s,   u"embedora::TRenameBox"_s,  u"embedora::TPrevBox"_s,
            u"embedora::TEncodeBox"_s, u"embedora::TBase64Box"_s,  u"embedora::TCSSCode"_s,
            u"embedora::TAboutBox"_s,  u"embedora::THTML5Audio"_s, u"embedora::THTML5Video"_s};
        const QStringList captions{u"LoadBox"_s,
                                   u"Rename File..."_s,
                                   u"Image Preview"_s,
                                   u"Encode and Decode Text"_s,
                                   u"Base64 Encoder/Decoder"_s,
                                   u"Add aditional CSS code..."_s,
                                   u"About app..."_s,
                                   u"HTML5 Audio Base64"_s,
                                   u"HTML5 Video Base64"_s};
        for (int i = 0; i < windows.size(); ++i) {
            // className() gives the most derived class that carries Q_OBJECT. A window class
            // without the macro would report the name of its base and fail this comparison.
            QCOMPARE(QString::fromLatin1(windows[i]->metaObject()->className()), classes[i]);
            QCOMPARE(windows[i]->windowTitle(), captions[i]);
            QVERIFY(!windows[i]->isVisible());
        }
    }

    // Each expected entry is one string of object name, caption and shortcut joined by bars, and
    // "-" stands for a separator. An entry without a shortcut keeps its last bar, so Exit becomes
    // "MenuItem2|Exit|".
    void menuEntries_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries"); // object name, caption, shortcut
        const auto e = [](const QString& n, const QString& c, const QString& s = {}) {
            return QStringList{n, c, s}.join(u'|');
        };
        QTest::newRow("File") << u"MenuItem1"_s
                              << QStringList{
                                     e(u"MenuItem10"_s, u"Import Image"_s, u"Ctrl+O"_s),
                                     e(u"MenuItem12"_s, u"Import Folder"_s, u"Ctrl+I"_s),
                                     u"-"_s,
                                     e(u"MenuCSS"_s, u"Export CSS"_s, u"Ctrl+S"_s),
                                     e(u"MenuHTML"_s, u"Export XHTML"_s, u"Ctrl+E"_s),
                                     e(u"MenuCode"_s, u"Copy Code To Clipboard"_s, u"F12"_s),
                                     u"-"_s,
                                     e(u"MenuItem2"_s, u"Exit"_s)};
        QTest::newRow("Edit") << u"EditMenu"_s
                              << QStringList{e(u"ClearList"_s, u"Clear List"_s, u"Shift+Del"_s),
                                             e(u"MenuItem9"_s, u"Clear Clipboard"_s),
                                             u"-"_s,
                                             e(u"RemoveSelItem"_s, u"Remove Selected"_s, u"Del"_s),
                                             u"-"_s,
                                             e(u"SaveList"_s, u"Save Files List"_s),
                                             e(u"LoadList"_s, u"Load Files List"_s),
                                             u"-"_s,
                                             e(u"RenameF"_s, u"Rename"_s, u"F2"_s),
                                             u"-"_s,
                                             e(u"MenuItem24"_s, u"Add Aditional CSS Code"_s),
                                             e(u"MenuOptions"_s, u"Export &Options..."_s)};
        QTest::newRow("Tools") << u"MenuItem18"_s
                               << QStringList{
                                      e(u"MenuItem20"_s, u"Encode Any File To Base64"_s),
                                      e(u"MenuItem16"_s, u"Encode/Decode String"_s),
                                      e(u"MenuItem31"_s, u"HTML5 Audio"_s),
                                      e(u"MenuItem32"_s, u"HTML5 Video"_s),
                                      u"-"_s,
                                      e(u"MenuItem33"_s, u"CSS Gradients Editor(Online)"_s)};
        QTest::newRow("Help") << u"MenuItem3"_s
                              << QStringList{
                                     e(u"MenuItem26"_s, u"Help Contents"_s, u"F1"_s),
                                     e(u"MenuItem28"_s, u"Facebook Page"_s),
                                     e(u"MenuItem29"_s, u"Follow on Twitter"_s),
                                     e(u"MenuItem30"_s, u"Check for updates and more apps"_s),
                                     u"-"_s,
                                     e(u"MenuItem4"_s, u"About..."_s)};
        QTest::newRow("Context") << u"PopupMenu1"_s
                                 << QStringList{e(u"CList"_s, u"Clear List"_s),
                                                u"-"_s,
                                                e(u"RSel"_s, u"Remove Selected"_s),
                                                u"-"_s,
                                                e(u"SList"_s, u"Save Files List"_s),
                                                e(u"MenuItem15"_s, u"Load Files List"_s),
                                                u"-"_s,
                                                e(u"Ren"_s, u"Rename File"_s)};
    }

    // Turns the real menu into the same strings as the data rows and compares the whole lists. A
    // missing, extra or moved entry fails, and so does a misplaced separator. PortableText keeps
    // shortcuts in the form "Ctrl+S" whatever the platform or language.
    void menuEntries() {
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        QMenu* m = form().findChild<QMenu*>(menu);
        QVERIFY(m);
        QStringList shown;
        for (QAction* a : m->actions()) {
            if (a->isSeparator())
                shown << QStringLiteral("-");
            else
                shown << QStringList{a->objectName(), a->text(),
                                     a->shortcut().toString(QKeySequence::PortableText)}
                             .join(u'|');
        }
        QCOMPARE(shown, entries);
    }

    // Two of the buttons have an empty caption and are told apart by their picture alone, which is
    // why an icon is required of each button and not just of those two.
    void toolbarButtons() {
        const QList<QPair<QString, QString>> buttons{{u"ImgImport"_s, u"Import Image"_s},
                                                     {u"FolderImport"_s, u"Import Folder"_s},
                                                     {u"BGRAButton1"_s, u""_s},
                                                     {u"ExportCSS"_s, u"Export To CSS"_s},
                                                     {u"ExportHTML"_s, u"Export To XHTML"_s},
                                                     {u"ExportCode"_s, u"Copy Code"_s},
                                                     {u"QuitBtn"_s, u""_s}};
        for (const auto& [name, caption] : buttons) {
            QToolButton* b = button(name);
            QCOMPARE(b->text(), caption);
            QVERIFY2(!b->icon().isNull(), qPrintable(name));
        }
    }

    // The dropped path names a file that was never written. A drop goes by the name and does not
    // open the file, so many tests here use paths without creating anything on disk.
    void fileMenuStateLagsUntilOpened() {
        // Opening the File menu with nothing imported disables the export entries...
        openMenu("MenuItem1");
        for (const char* name : {"MenuCSS", "MenuHTML", "MenuCode"})
            QVERIFY2(!action(name)->isEnabled(), name);
        // ...and an import enables the buttons at once, the entries only at the next opening.
        drop({path(QStringLiteral("a.png"))});
        QVERIFY(button("ExportCSS")->isEnabled());
        QVERIFY(!action("MenuCSS")->isEnabled());
        openMenu("MenuItem1");
        for (const char* name : {"MenuCSS", "MenuHTML", "MenuCode"})
            QVERIFY2(action(name)->isEnabled(), name);
    }

    // A disabled action does not react to its shortcut, so the lagging menu state decides whether
    // Ctrl+S works. The spy counts over the whole test: 0 after the first key press, 1 after the
    // second. The menu has to be opened between the drop and the second press, or the entry would
    // still be disabled.
    void shortcutActsOnlyWhileEnabled() {
        form().activateWindow();
        // Shortcuts are matched against the active window, so a key sent before the window is
        // active could be lost and make the later count wrong.
        QVERIFY(QTest::qWaitForWindowActive(&form()));
        QSignalSpy triggered(action("MenuCSS"), &QAction::triggered);
        openMenu("MenuItem1"); // empty list: disabled
        QTest::keyClick(&form(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(triggered.count(), 0);
        drop({path(QStringLiteral("a.png"))});
        openMenu("MenuItem1");
        QTest::keyClick(&form(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(triggered.count(), 1);
    }

    void editMenuStateLagsUntilOpened() {
        const QString a = path(QStringLiteral("gone.png")); // no such file
        drop({a});
        openMenu("EditMenu");
        for (const char* name : {"SaveList", "ClearList", "CList", "SList", "RSel"})
            QVERIFY2(action(name)->isEnabled(), name);
        // The list empties (a click on the vanished file removes it): "Clear List" keeps its
        // state for Shift+Del until the next opening of a menu.
        imgList()->setCurrentIndex(imgList()->model()->index(0, 0));
        clickEntry(0);
        QCOMPARE(form().conversionList().Count(), 0);
        QVERIFY(action("ClearList")->isEnabled());
        // Opening the context menu refreshes the entries of the Edit menu as well: ClearList and
        // SaveList turn disabled here although EditMenu was not opened a second time. The two load
        // entries stay enabled, since a list can be loaded into an empty window.
        openMenu("PopupMenu1");
        for (const char* name : {"SaveList", "ClearList", "CList", "SList", "RSel"})
            QVERIFY2(!action(name)->isEnabled(), name);
        QVERIFY(action("LoadList")->isEnabled());
        QVERIFY(action("MenuItem15")->isEnabled());
    }

    // The selection switches these entries at once, without a menu being opened, unlike the
    // entries that depend on whether the list is empty.
    void selectionEnablesEntryCommands() {
        drop({path(QStringLiteral("a.png")), path(QStringLiteral("b.png"))});
        const char* const entryCommands[] = {"RemoveSelItem", "RSel", "RenameF", "Ren"};
        // RSel is left out of this first check because it starts enabled. From the first change of
        // selection on it follows the other three, so the later loops use the full array.
        for (const char* name : {"RemoveSelItem", "RenameF", "Ren"})
            QVERIFY2(!action(name)->isEnabled(), name);
        imgList()->setCurrentIndex(imgList()->model()->index(1, 0));
        QCOMPARE(form().selectedIndex(), 1);
        for (const char* name : entryCommands)
            QVERIFY2(action(name)->isEnabled(), name);
        imgList()->clearSelection();
        for (const char* name : entryCommands)
            QVERIFY2(!action(name)->isEnabled(), name);
        // Entries but no selection: the context menu offers Remove Selected, the Edit menu not.
        openMenu("EditMenu");
        QVERIFY(action("RSel")->isEnabled());
        QVERIFY(!action("RemoveSelItem")->isEnabled());
    }

    // The command line: images join the list, a files list is loaded, a missing file is named.
    void openFilesFromTheCommandLine() {
        const QString image = path(QStringLiteral("cli.png"));
        writePng(image, 4, 4);
        const QString listed = path(QStringLiteral("listed.png"));
        writePng(listed, 4, 4);
        const QString list = path(QStringLiteral("list.txt"));
        writeFile(list, listed.toUtf8() + "\r\n");
        const QString missing = path(QStringLiteral("gone.png"));
        // The files list comes first and the image second, and the result is the listed file
        // followed by the image, so arguments are taken in the order given. The missing path adds
        // no entry and leads to a message, not to an error report.
        form().OpenFiles({list, image, missing});
        waitIdle();
        QCOMPARE(entryPaths(form().conversionList()), (QStringList{listed, image}));
        QVERIFY(button("ExportCSS")->isEnabled());
        QCOMPARE(m_services->messages,
                 QStringList{QStringLiteral("Can't find the file on disk:\r") + missing});
        QVERIFY(m_services->errorReports.isEmpty());
    }

    // The preview draws what an export embeds: an SVG at its size, a JPEG saved as .png by its
    // content, with the mix-up told in the status bar.
    void importWebFormatsByDialog() {
        // The SVG states a width of 60 and no height, so the height follows from the viewBox: 60 *
        // 10 / 30 = 20. The pixel at (30, 10) is the middle of that 60 by 20 picture and has to
        // show the blue of the rectangle.
        const QString svg = path(QStringLiteral("icon.svg"));
        QFile file(svg);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 30 10\" width=\"60\">"
                   "<rect width=\"30\" height=\"10\" fill=\"#00f\"/></svg>");
        file.close();
        // The answer is queued before the click, because the dialog is asked for and answered
        // while click() is still running.
        m_services->enqueueOpen(svg);
        button("ImgImport")->click();
        QCOMPARE(prev()->picture().size(), QSize(60, 20));
        QCOMPARE(prev()->picture().toImage().pixel(30, 10), qRgb(0, 0, 255));
        QCOMPARE(form().statusText(), kStartStatus);

        // Naming the format "JPEG" in save() puts JPEG data into a file ending in .png. The import
        // has to go by the content: the picture loads, the entry keeps its path, and the status
        // bar tells of the difference without an error report.
        const QString jpeg = path(QStringLiteral("shot.png"));
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(jpeg, "JPEG"));
        m_services->enqueueOpen(jpeg);
        button("ImgImport")->click();
        QCOMPARE(prev()->picture().size(), QSize(8, 6));
        QCOMPARE(form().statusText(),
                 u"\""_s + jpeg + u"\" holds JPEG data, not PNG: embedded as image/jpeg"_s);
        QCOMPARE(entryPaths(form().conversionList()), (QStringList{svg, jpeg}));
        QVERIFY(m_services->errorReports.isEmpty());
    }

    void importImageByDialog() {
        const QString file = path(QStringLiteral("Photo.JPG"));
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(file, "JPEG"));
        m_services->enqueueOpen(file);
        button("ImgImport")->click();

        // The dialog request itself is checked as well as its result, so a change to the filter,
        // default extension or title of the import dialog shows up here.
        QCOMPARE(m_services->fileDialogs.size(), 1);
        const FileDialog& shown = m_services->lastFileDialog();
        QVERIFY(!m_services->fileDialogs[0].save);
        QCOMPARE(shown.kind, FileDialog::Kind::OpenPicture);
        QCOMPARE(shown.filter, TMainForm::OpenImageFilter());
        // The filter is a flat string of captions and patterns separated by bars, so 14 parts make
        // 7 pairs. The first pair gathers all supported patterns, which makes it the one the
        // dialog offers first.
        QCOMPARE(shown.filter.split(u'|').size(), 14);
        QVERIFY(shown.filter.startsWith(
            QStringLiteral("All Supported Formats |*.gif;*.tif;*.tiff;*.jpg;*.jpeg;*.jpe;*.jfif;"
                           "*.ico;*.bmp;*.png;*.svg;*.webp;*.avif|Bitmaps (*.bmp)|*.bmp|")));
        QCOMPARE(shown.defaultExt, QStringLiteral(".png"));
        QVERIFY(shown.title.isEmpty());
        QVERIFY(shown.fileMustExist);

        QCOMPARE(entryPaths(form().conversionList()), QStringList{file});
        QCOMPARE(prev()->picture().size(), QSize(40, 20));
        QVERIFY(button("ExportCSS")->isEnabled());
        QVERIFY(button("ExportHTML")->isEnabled());
        QVERIFY(button("ExportCode")->isEnabled());
        QVERIFY(m_services->errorReports.isEmpty());
    }

    // The single recorded dialog proves that the menu entry did ask for a file, so the unchanged
    // list comes from the cancel and not from an entry that does nothing.
    void importImageCancelledChangesNothing() {
        m_services->enqueueCancel(m_services->openAnswers);
        action("MenuItem10")->trigger();
        QCOMPARE(m_services->fileDialogs.size(), 1);
        QCOMPARE(form().conversionList().Count(), 0);
        QVERIFY(!button("ExportCSS")->isEnabled());
    }

    // A row with a message expects the report to begin with it. The corrupt file has no fixed
    // wording to compare, so its row leaves the message empty and the test looks for the file path
    // inside the report instead.
    void importUndecodableImage_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("corrupt") << "bad.png" << QByteArray("not a picture at all")
                                 << QString(); // the loader's own wording, naming the file
        QTest::newRow("unknown extension")
            << "notes.txt" << QByteArray("text") << QStringLiteral("Unknown picture extension.");
    }

    void importUndecodableImage() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString file = path(name);
        writeFile(file, bytes);
        // The picture is taken before the import so that the end of the test can show the preview
        // was left alone. A failed import must add no entry, keep the old picture and leave the
        // exports disabled.
        const QImage before = prev()->picture().toImage();
        m_services->enqueueOpen(file);
        button("ImgImport")->click();
        QCOMPARE(m_services->errorReports.size(), 1);
        const QString report = m_services->errorReports[0];
        if (message.isEmpty())
            QVERIFY2(report.contains(file), qPrintable(report));
        else
            QVERIFY2(report.startsWith(message + QStringLiteral("\r\n\r\n")), qPrintable(report));
        QVERIFY(report.endsWith(QStringLiteral("Press OK to ignore and risk data corruption.\r\n"
                                               "Press Cancel to kill the program.")));
        QCOMPARE(form().conversionList().Count(), 0);
        QCOMPARE(prev()->picture().toImage(), before);
        QVERIFY(!button("ExportCSS")->isEnabled());
        // No answer to the report was queued, and the program goes on. The next test queues Cancel
        // and expects exactly one termination.
        QCOMPARE(m_services->terminations, 0);
    }

    void errorReportCancelEndsTheProgram() {
        const QString file = path(QStringLiteral("bad.png"));
        writeFile(file, "broken");
        m_services->enqueueOpen(file);
        // The fake services count the termination and do not end the process, which is what lets
        // the test go on and check the number.
        m_services->errorReportAnswers.push_back(MessageButton::Cancel);
        action("MenuItem10")->trigger();
        QCOMPARE(m_services->errorReports.size(), 1);
        QCOMPARE(m_services->terminations, 1);
    }

    // The folder import takes a.png, c.tif and d.jpe. It passes over b.PNG, so it minds the case
    // of the extension, and over the folder f.png, whose inner.png is not picked up either. Drops
    // follow other rules: they take a.BMP in capitals but refuse .tif and .jpe.
    void importFolder() {
        for (const char* name : {"a.png", "b.PNG", "c.tif", "d.jpe", "e.txt", "noext"})
            writeFile(path(QLatin1String(name)), "x");
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("f.png")));
        writeFile(path(QStringLiteral("f.png/inner.png")), "x");

        // The file system's own order, which the import keeps.
        QStringList expected;
        // The expected list is built by walking the folder in the same way and not written out by
        // hand, because the order of a directory listing depends on the file system and may differ
        // between machines.
        for (const auto& e : std::filesystem::directory_iterator(m_dir->path().toStdString())) {
            const QString name = QString::fromStdString(e.path().filename().string());
            if (QStringList{u"a.png"_s, u"c.tif"_s, u"d.jpe"_s}.contains(name))
                expected << m_dir->path() + u'/' + name;
        }
        QCOMPARE(expected.size(), 3);

        // The entries go in at once when the scan on the worker is done; a scan this short
        // never shows the progress box or the busy caption (they wait 300 ms).
        // Shared, since the connection lasts as long as the form, past this function.
        const auto busyWhileAdding = std::make_shared<bool>(false);
        // The caption and the box are sampled at the moment rows arrive, since both would be back
        // to normal by the time waitIdle() returns. The receiver is the test object, which
        // outlives the function, so the lambda holds its own share of the flag.
        connect(form().listModel(), &QAbstractItemModel::rowsInserted, this,
                [this, busyWhileAdding] {
                    *busyWhileAdding =
                        form().windowTitle() == QStringLiteral("Working...Please wait!") &&
                        m_shell->windows().loadBox->isVisible();
                });
        // The chosen folder ends in two slashes. The entries must still read folder, one slash,
        // name, while the start folder of the next dialog is the chosen text unchanged, both
        // slashes included.
        m_services->enqueueFolder(m_dir->path() + QStringLiteral("//"));
        button("FolderImport")->click();
        waitIdle();

        QCOMPARE(entryPaths(form().conversionList()), expected);
        QVERIFY(!*busyWhileAdding);
        // Exactly one wait of 300 ms was asked for in the whole import, which fits a progress box
        // that is held back for that long.
        QCOMPARE(m_services->pauses, QList<int>{300});
        QCOMPARE(form().windowTitle(), QStringLiteral("Embedora Lite v1.1"));
        QVERIFY(!m_shell->windows().loadBox->isVisible());
        QVERIFY(button("ExportCSS")->isEnabled());
        QCOMPARE(m_services->folderDialogs, QStringList{QString()});
        // The next folder import starts in the folder chosen last.
        m_services->enqueueCancel(m_services->folderAnswers);
        button("FolderImport")->click();
        waitIdle();
        QCOMPARE(m_services->folderDialogs.last(), m_dir->path() + QStringLiteral("//"));
    }

    // A folder import that runs to its end enables the exports even when it finds nothing. A
    // cancelled folder dialog does not, and neither does a drop in which every file is refused, so
    // the exports cannot be tied simply to the number of entries.
    void importEmptyFolderStillEnablesExports() {
        writeFile(path(QStringLiteral("readme.txt")), "x");
        m_services->enqueueFolder(m_dir->path());
        action("MenuItem12")->trigger();
        waitIdle();
        QCOMPARE(form().conversionList().Count(), 0);
        QVERIFY(button("ExportCSS")->isEnabled());
        QVERIFY(button("ExportCode")->isEnabled());
    }

    void importFolderCancelled() {
        m_services->enqueueCancel(m_services->folderAnswers);
        button("FolderImport")->click();
        waitIdle();
        QCOMPARE(form().conversionList().Count(), 0);
        QVERIFY(!button("ExportCSS")->isEnabled());
    }

    // "1st.gif" begins with a digit and gets the warning mark, "Logo.png" does not. The folder
    // order is not fixed, so both the loop and the icon check find the entry by its name and do
    // not rely on a row number.
    void importRunsNameCheck() {
        writeFile(path(QStringLiteral("1st.gif")), "x");
        writeFile(path(QStringLiteral("Logo.png")), "x");
        m_services->enqueueFolder(m_dir->path());
        button("FolderImport")->click();
        waitIdle();
        const ConversionList& list = form().conversionList();
        QCOMPARE(list.Count(), 2);
        for (const ConversionEntry& e : list.entries())
            QCOMPARE(e.Mark,
                     e.Path.ends_with("1st.gif") ? EntryMark::NameWarning : EntryMark::Normal);
        QCOMPARE(form().statusText(), kNameWarning);
        // A long status text is cut short in the bar; the window keeps its size.
        const QSize size = form().size();
        QCoreApplication::sendPostedEvents(); // every pending layout request is done
        QCOMPARE(form().size(), size);
        QVERIFY(form().minimumSizeHint().width() <= 712);
        QCOMPARE(form().findChild<QLabel*>(u"StatusText"_s)->toolTip(), kNameWarning);
        // The icon shown is the mark's.
        const QModelIndex warned =
            form().listModel()->index(list.EntryAt(0).Path.ends_with("1st.gif") ? 0 : 1);
        // QIcon has no comparison of its own, so both icons are drawn at 16 pixels and compared as
        // images. Number 4 is the icon of EntryMark::NameWarning, as the test of marks and paths
        // also expects.
        QCOMPARE(warned.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
                 icons::MarkIcon(4).pixmap(16).toImage());
    }

    // The first column is a list of drops, each of them a list of paths, so that a row can drop
    // several times in turn. The paths lie in /p and need not exist.
    void drops_data() {
        QTest::addColumn<QList<QStringList>>("drops");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("exportsEnabled");
        QTest::newRow("txt skipped, order kept")
            << QList<QStringList>{{u"/p/b.png"_s, u"/p/notes.txt"_s, u"/p/a.GIF"_s}}
            << QStringList{u"/p/b.png"_s, u"/p/a.GIF"_s} << true;
        QTest::newRow("only txt") << QList<QStringList>{{u"/p/notes.txt"_s}} << QStringList{}
                                  << false;
        // Duplicates are kept: the same path dropped twice gives two entries.
        QTest::newRow("twice in two drops") << QList<QStringList>{{u"/p/a.png"_s}, {u"/p/a.png"_s}}
                                            << QStringList{u"/p/a.png"_s, u"/p/a.png"_s} << true;
        // Ten paths go in and the first six come out. Case does not matter, but .tif and .jpe are
        // refused although .tiff and .jpeg are taken, and so are a path ending in a slash and a
        // name without an extension.
        QTest::newRow("table extensions, any case")
            << QList<QStringList>{{u"/p/a.BMP"_s, u"/p/b.Jpeg"_s, u"/p/c.ico"_s, u"/p/d.tiff"_s,
                                   u"/p/e.jfif"_s, u"/p/f.jpg"_s, u"/p/g.tif"_s, u"/p/h.jpe"_s,
                                   u"/p/dir.png/"_s, u"/p/x"_s}}
            << QStringList{u"/p/a.BMP"_s,  u"/p/b.Jpeg"_s, u"/p/c.ico"_s,
                           u"/p/d.tiff"_s, u"/p/e.jfif"_s, u"/p/f.jpg"_s}
            << true;
        // Only the exact extensions count: .avi is not taken for .avif, nor .svgz for .svg.
        QTest::newRow("web formats")
            << QList<QStringList>{{u"/p/i.svg"_s, u"/p/w.WEBP"_s, u"/p/a.avif"_s, u"/p/v.avi"_s,
                                   u"/p/z.svgz"_s}}
            << QStringList{u"/p/i.svg"_s, u"/p/w.WEBP"_s, u"/p/a.avif"_s} << true;
        // A drop with nothing usable must not block the one after it; the exports come on with the
        // second drop.
        QTest::newRow("later drop still shows")
            << QList<QStringList>{{u"/p/notes.txt"_s}, {u"/p/c.jpg"_s}}
            << QStringList{u"/p/c.jpg"_s} << true;
    }

    void drops() {
        QFETCH(QList<QStringList>, drops);
        QFETCH(QStringList, expected);
        QFETCH(bool, exportsEnabled);
        for (const QStringList& paths : drops)
            drop(paths);
        // The list behind the form and the model shown in the view are checked separately, so a
        // change that reaches one without being passed on to the other fails. The status text
        // stays at its start value because none of the accepted names calls for the warning.
        QCOMPARE(entryPaths(form().conversionList()), expected);
        QCOMPARE(imgList()->model()->rowCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(imgList()->model()->index(i, 0).data().toString(), expected[i]);
        QCOMPARE(button("ExportCSS")->isEnabled(), exportsEnabled);
        QCOMPARE(form().statusText(), kStartStatus);
    }

    // The viewport of the list lies on top of the form and is what the mouse meets there, so a
    // drop on it has to end up in the main window all the same.
    void dropOnListGoesToMainWindow() {
        drop({path(QStringLiteral("a.png"))}, imgList()->viewport());
        QCOMPARE(form().conversionList().Count(), 1);
    }

    // The Base64 window is free to accept or refuse the drop. What counts is that the entry list
    // of the main window stays empty.
    void dropOnBase64WindowStaysThere() {
        drop({path(QStringLiteral("a.png"))}, m_shell->windows().base64Box, false);
        QCOMPARE(form().conversionList().Count(), 0);
    }

    void dropRunsNameCheck() {
        drop({QStringLiteral("/p/+plus.png"), QStringLiteral("/p/ok.png")});
        QCOMPARE(form().conversionList().EntryAt(0).Mark, EntryMark::NameWarning);
        QCOMPARE(form().conversionList().EntryAt(1).Mark, EntryMark::Normal);
        QCOMPARE(form().statusText(), kNameWarning);
    }

    // The two pictures differ in size, so the size alone tells which one is shown. After the click
    // on row 0 the Down key moves the selection to row 1, yet the preview still measures 30 by 10.
    void clickPreviewsEntry() {
        const QString a = path(QStringLiteral("a.png"));
        const QString b = path(QStringLiteral("b.png"));
        writePng(a, 30, 10);
        writePng(b, 50, 60);
        drop({a, b});
        clickEntry(1);
        QCOMPARE(prev()->picture().size(), QSize(50, 60));
        clickEntry(0);
        QCOMPARE(prev()->picture().size(), QSize(30, 10));
        // Choosing with the keyboard does not preview.
        imgList()->setFocus();
        QTest::keyClick(imgList(), Qt::Key_Down);
        QCOMPARE(form().selectedIndex(), 1);
        QCOMPARE(prev()->picture().size(), QSize(30, 10));
        QVERIFY(m_services->messages.isEmpty());
    }

    void clickOnVanishedFile() {
        const QString a = path(QStringLiteral("a.png"));
        const QString gone = path(QStringLiteral("gone.png"));
        const QString c = path(QStringLiteral("c.png"));
        writePng(a, 30, 10);
        writePng(gone, 20, 20);
        // c.png was never written either, yet it stays in the list: the check for a vanished file
        // concerns the entry clicked, not the whole list. The file "gone" is removed only after
        // the drop, and the click on its row takes out that one entry.
        drop({a, gone, c});
        clickEntry(0);
        QVERIFY(QFile::remove(gone));
        clickEntry(1);

        QCOMPARE(m_services->messages,
                 QStringList{QStringLiteral("Can't find the file on disk:\r") + gone +
                             QStringLiteral("\rIt will be removed from conversion")});
        QCOMPARE(entryPaths(form().conversionList()), (QStringList{a, c}));
        QCOMPARE(prev()->picture().size(), QSize(30, 10)); // keeps its picture
        QVERIFY(button("ExportCSS")->isEnabled());
        // The selection is dropped together with the entry and does not move on to a neighbour, so
        // the commands for a single entry have to go off as well.
        QCOMPARE(form().selectedIndex(), -1);
        QVERIFY(!action("RemoveSelItem")->isEnabled());
        QVERIFY(!action("RenameF")->isEnabled());
    }

    // With its only entry gone the list is empty, but the export button stays enabled: removing a
    // vanished entry does not recalculate the buttons.
    void clickOnVanishedLastFileKeepsExportState() {
        drop({path(QStringLiteral("gone.png"))});
        clickEntry(0);
        QCOMPARE(m_services->messages.size(), 1);
        QCOMPARE(form().conversionList().Count(), 0);
        QVERIFY(button("ExportCSS")->isEnabled());
    }

    // Without a slash at the end the folder passes the extension check of a drop and becomes an
    // entry. The click then treats it like a missing file, since a path that exists is not enough:
    // it has to be a file.
    void clickOnFolderEntryCountsAsVanished() {
        const QString dir = path(QStringLiteral("pics.png"));
        QVERIFY(QDir().mkdir(dir));
        drop({dir});
        clickEntry(0);
        QCOMPARE(m_services->messages.size(), 1);
        QCOMPARE(form().conversionList().Count(), 0);
    }

    // A file that exists but cannot be decoded is handled differently from a vanished one: it
    // raises an error report, and both the entry and the old preview stay.
    void clickOnCorruptFileKeepsEntry() {
        const QString bad = path(QStringLiteral("bad.png"));
        writeFile(bad, "garbage");
        drop({bad});
        const QImage before = prev()->picture().toImage();
        clickEntry(0);
        QCOMPARE(m_services->errorReports.size(), 1);
        QCOMPARE(form().conversionList().Count(), 1);
        QCOMPARE(prev()->picture().toImage(), before);
    }

    // The text is red, green, blue in two capital hex digits each. 0080FF and FF8000 would catch
    // red and blue being swapped, and QColor(10, 11, 12) as #0A0B0C needs the leading zeros.
    void colourReadOut_data() {
        QTest::addColumn<QColor>("chosen");
        QTest::addColumn<QString>("text");
        QTest::newRow("0080FF") << QColor(0, 128, 255) << "#0080FF";
        QTest::newRow("FF8000") << QColor(255, 128, 0) << "#FF8000";
        QTest::newRow("black") << QColor(0, 0, 0) << "#000000";
        QTest::newRow("0A0B0C") << QColor(10, 11, 12) << "#0A0B0C";
    }

    void colourReadOut() {
        QFETCH(QColor, chosen);
        QFETCH(QString, text);
        auto* pick = form().findChild<QPushButton*>(QStringLiteral("PickColor"));
        auto* cbtn = form().findChild<QPushButton*>(QStringLiteral("CBtn"));
        m_services->colorAnswers.emplace_back(chosen);
        pick->click();
        // The first dialog opens with black although the background colour itself starts as white,
        // so the colour offered by the dialog is not taken from the stored one until a choice has
        // been made.
        QCOMPARE(m_services->colorDialogs, QList<QColor>{QColor(Qt::black)});
        QCOMPARE(cbtn->text(), text);
        QCOMPARE(form().pngBackgroundColor(), chosen);
        QVERIFY(!form().pngBackground()); // picking does not tick the box
        // The swatch shows the colour.
        const QImage swatch = pick->grab().toImage();
        QCOMPARE(QColor(swatch.pixel(swatch.rect().center())), chosen);

        // Cancelling changes nothing; the dialog opens with the colour last chosen.
        m_services->colorAnswers.emplace_back(std::nullopt);
        pick->click();
        QCOMPARE(m_services->colorDialogs.last(), chosen);
        QCOMPARE(cbtn->text(), text);
        QCOMPARE(form().pngBackgroundColor(), chosen);
    }

    // The tick and the colour are independent: choosing a colour leaves the box as it is, and
    // clearing the box leaves the colour, so that ticking it again would use the last choice.
    void pngOption() {
        auto* box = form().findChild<QCheckBox*>(QStringLiteral("PNGAlpha"));
        QCOMPARE(box->text(), QStringLiteral("Set PNG Backgound Color"));
        box->click();
        QVERIFY(form().pngBackground());
        m_services->colorAnswers.emplace_back(QColor(1, 2, 3));
        form().findChild<QPushButton*>(QStringLiteral("PickColor"))->click();
        box->click();
        QVERIFY(!form().pngBackground());
        QCOMPARE(form().pngBackgroundColor(), QColor(1, 2, 3)); // unticking keeps the colour
    }

    // Nothing was imported, so the preview window has to show the same placeholder picture as the
    // main window. It opens without being modal, and the drop that follows proves that the main
    // window still takes input.
    void doubleClickOpensPreviewWindow() {
        TPrevBox* box = m_shell->windows().prevBox;
        QTest::mouseDClick(prev(), Qt::LeftButton);
        QVERIFY(box->isVisible());
        QVERIFY(!box->isModal());
        QCOMPARE(box->size(), QSize(640, 480));
        auto* image = box->findChild<QLabel*>(QStringLiteral("Image1"));
        QCOMPARE(image->pixmap().toImage(), icons::NoImagePicture().toImage());
        // The main window stays usable beside it.
        drop({path(QStringLiteral("a.png"))});
        QCOMPARE(form().conversionList().Count(), 1);
    }

    void helpContents() {
        // No manual where an installed program would have it, and not run from a build tree.
        QTemporaryDir prefix;
        const QString bin = prefix.filePath(u"bin"_s);
        QVERIFY(QDir().mkpath(bin));
        // The manual is looked for relative to the program folder, at
        // ../share/doc/embedora/manual. A fresh temporary folder holds none, so the first attempt
        // has to end in the message.
        form().setProgramFolder(bin);
        action("MenuItem26")->trigger();
        QCOMPARE(m_services->messages,
                 QStringList{QStringLiteral("Sorry... can't find included \"Help.chm\"")});
        QVERIFY(m_services->openedDocuments.isEmpty());

        // Installed: share/doc/embedora/manual beside the bin folder.
        const QString manual = prefix.filePath(u"share/doc/embedora/manual"_s);
        QVERIFY(QDir().mkpath(manual));
        writeFile(manual + u"/index.html"_s, "<!DOCTYPE html>");
        action("MenuItem26")->trigger();
        QCOMPARE(m_services->openedDocuments, QStringList{manual + u"/index.html"_s});
        // Still the one message from the first attempt: once the manual exists, it is opened
        // without another.
        QCOMPARE(m_services->messages.size(), 1);
    }

    void helpContentsFromTheBuildTree() {
        // This test runs from the build tree: the manual comes from the source tree.
        form().setProgramFolder(QCoreApplication::applicationDirPath());
        const QString cwd = QDir::currentPath();
        // The working folder is moved elsewhere to show that the manual is found from the program
        // folder alone. It is set back before the comparisons, because a failing QCOMPARE leaves
        // the function at once and would otherwise leave the changed folder to the tests after it.
        QDir::setCurrent(m_dir->path());
        action("MenuItem26")->trigger();
        QDir::setCurrent(cwd);
        const QString source =
            QDir::cleanPath(QStringLiteral(EMBEDORA_FIXTURES "/../../doc/manual/index.html"));
        QCOMPARE(m_services->openedDocuments, QStringList{source});
        QVERIFY(m_services->messages.isEmpty());
    }

    // The recorded addresses are compared in the order the entries were triggered, so two entries
    // with swapped targets fail even though both addresses are opened.
    void links() {
        action("MenuItem28")->trigger();
        action("MenuItem29")->trigger();
        action("MenuItem30")->trigger();
        action("MenuItem33")->trigger();
        QCOMPARE(
            m_services->openedUrls,
            (QStringList{QString::fromUtf8(FacebookPageURL), QString::fromUtf8(TwitterPageURL),
                         QString::fromUtf8(HomePageURL), QString::fromUtf8(GradientEditorURL)}));
        for (const QString& url : m_services->openedUrls)
            QVERIFY2(url.startsWith(QStringLiteral("https://")), qPrintable(url));
    }

    // The count is checked besides the text, so the clipboard has to be cleared through the
    // services exactly once, and no message may be shown for it.
    void clearClipboard() {
        m_services->clipboard = QStringLiteral("something");
        action("MenuItem9")->trigger();
        QCOMPARE(m_services->clipboardText(), QString());
        QCOMPARE(m_services->clipboardClears, 1);
        QVERIFY(m_services->messages.isEmpty());
    }

    void toolWindowsShowModally_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("window");
        QTest::newRow("Base64") << "MenuItem20"
                                << "embedora::TBase64Box";
        QTest::newRow("String") << "MenuItem16"
                                << "embedora::TEncodeBox";
        QTest::newRow("Audio") << "MenuItem31"
                               << "embedora::THTML5Audio";
        QTest::newRow("Video") << "MenuItem32"
                               << "embedora::THTML5Video";
        QTest::newRow("About") << "MenuItem4"
                               << "embedora::TAboutBox";
    }

    void toolWindowsShowModally() {
        QFETCH(QString, entry);
        QFETCH(QString, window);
        QString shown;
        bool modal = false;
        // trigger() does not return while a modal window is open, so the check is queued
        // beforehand and runs inside the event loop of that window. Closing the window there is
        // what lets trigger() return; without it the test would hang.
        QTimer::singleShot(0, this, [&] {
            QWidget* w = QApplication::activeModalWidget();
            // With no modal window the lambda leaves "shown" empty, so the comparison below
            // reports the failure and no null pointer is followed.
            if (!w)
                return;
            shown = QString::fromLatin1(w->metaObject()->className());
            modal = w->isModal();
            w->close();
        });
        form().findChild<QAction*>(entry)->trigger();
        QCOMPARE(shown, window);
        QVERIFY(modal);
        QVERIFY(m_services->errorReports.isEmpty());
    }

    void quitAsksNothing_data() {
        QTest::addColumn<bool>("button");
        QTest::newRow("Exit") << false;
        QTest::newRow("QuitBtn") << true;
    }

    void quitAsksNothing() {
        QFETCH(bool, button);
        // One entry is in the list, so there would be something to ask about. Both ways out must
        // close the window without any message or dialog.
        drop({path(QStringLiteral("a.png"))});
        QVERIFY(form().isVisible());
        if (button)
            this->button("QuitBtn")->click();
        else
            action("MenuItem2")->trigger();
        QVERIFY(!form().isVisible());
        QVERIFY(m_services->messages.isEmpty());
        QVERIFY(m_services->messageDialogs.isEmpty());
    }

    // The window as a progress observer sets and steps the bar; the box itself comes and goes
    // with the work on the worker (BackgroundWork), which shows it only when it takes long.
    void progressProtocol() {
        TLoadBox* box = m_shell->windows().loadBox;
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        // Begin sets the maximum and End leaves the value where it is, so the caller puts the bar
        // to 0 first. From there three steps read 1, 2 and 3.
        box->Flash()->setValue(0);
        form().Begin(3);
        QVERIFY(!box->isVisible());
        QCOMPARE(box->Flash()->maximum(), 3);
        QCOMPARE(form().windowTitle(), QStringLiteral("Embedora Lite v1.1"));
        for (int i = 1; i <= 3; ++i) {
            form().Step();
            QCOMPARE(box->Flash()->value(), i);
        }
        form().End();
        QVERIFY(!box->isVisible());
        QCOMPARE(form().windowTitle(), QStringLiteral("Embedora Lite v1.1"));
        QCOMPARE(box->Flash()->value(), 3); // kept until a caller resets it
    }

    void listModelIsSound() {
        // The tester listens to the signals of the model and checks them against its contents
        // while the list is changed directly. In QtTest mode each broken rule counts as a test
        // failure, so the calls below need no checks of their own.
        QAbstractItemModelTester tester(form().listModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        ConversionList& list = form().conversionList();
        list.Append(std::string("/p/a.png"));
        list.Append(std::vector<std::string>{"/p/b.png", "/p/1c.png"});
        list.SetMark(1, EntryMark::Missing);
        list.SetPath(0, "/p/z.png");
        list.RemoveAt(1);
        list.Clear();
        // The second Clear meets an empty list and the Append after it adds nothing. Such calls
        // must not announce rows, as Qt expects a range with at least one row. Then d.png goes in
        // as the single row checked at the end.
        list.Clear();
        list.Append(std::vector<std::string>{});
        list.Append(std::string("/p/d.png"));
        QCOMPARE(form().listModel()->rowCount(), 1);
        QCOMPARE(form().listModel()->index(0).data().toString(), QStringLiteral("/p/d.png"));
    }

    void listModelShowsMarksAndPaths() {
        ConversionList& list = form().conversionList();
        list.Append(std::vector<std::string>{"/p/a.png", "/p/b.png", "/p/c.png"});
        list.SetMark(1, EntryMark::Missing);
        list.SetMark(2, EntryMark::NameWarning);
        // Icon numbers for the three rows: 0 for the untouched entry, 1 for Missing and 4 for
        // NameWarning. The numbers are not consecutive, so a mark cannot be used as an icon number
        // by mere position.
        const QList<int> icons{0, 1, 4};
        for (int i = 0; i < 3; ++i) {
            const QModelIndex index = form().listModel()->index(i);
            QCOMPARE(index.data().toString(), QString::fromStdString(list.EntryAt(i).Path));
            QCOMPARE(index.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
                     icons::MarkIcon(icons[i]).pixmap(16).toImage());
            QVERIFY(!(index.flags() & Qt::ItemIsEditable));
        }
    }
};

// QTEST_MAIN creates the QApplication that widgets need and runs the slots of the class. The moc
// output is included below because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_MAIN(MainFormTest)
#include "mainform_test.moc"
