/*
 * Tests the commands that change the list of files to convert: clearing, removing, renaming on
 * disk, and saving and loading the list as a text file. Each test starts from a fresh shell; a
 * typical one fills the list by a simulated drop of copied images, queues answers for the file
 * dialogs, triggers a command and then checks the list, its marks, the files on disk and what the
 * fake services recorded. Rename is modal, so whileRenameShown acts on it from a timer; the load
 * tests call waitIdle before they look at the result.
 */
#include "fakedesktopservices.h"
#include "keyboard.h"
#include "shellfixture.h"
#include "windowtest.h"

#include "core/sheet/conversion_list.h"
#include "ui/appinfo.h"
#include "ui/internal/conversionlistmodel.h"
#include "ui/internal/loadbox.h"
#include "ui/internal/pictureview.h"
#include "ui/internal/renamebox.h"
#include "ui/mainform.h"
#include "ui/windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>

using namespace embedora;
using namespace Qt::StringLiterals;

namespace {

// Plain numbers, so a whole list compares in one line and a failure prints readable values. In the
// expectations below 0 is an entry without a mark, 1 a missing file and 4 a name warning.
QList<int> entryMarks(const ConversionList& list) {
    QList<int> marks;
    for (const ConversionEntry& entry : list.entries())
        marks << static_cast<int>(entry.Mark);
    return marks;
}

} // namespace

class ListEditingTest : public QObject, protected ShellFixture {
    Q_OBJECT

private:
    TRenameBox& renameBox() { return *m_shell->windows().renameBox; }
    // Looks a control up by object name and type. A wrong name or type ends the whole run with
    // qFatal, so callers can use the pointer without checking it.
    template <typename T = QWidget> T* renameControl(const char* name) {
        auto* w = renameBox().findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    QLineEdit* edit(const char* name) { return renameControl<QLineEdit>(name); }
    // The dialog is hidden in many of these tests, where isVisible would be false for every child.
    // isVisibleTo asks whether the banner would show if the dialog did.
    bool bannerShown() { return renameControl<QWidget>("Already")->isVisibleTo(&renameBox()); }
    bool renameEnabled() { return renameControl<QPushButton>("Rename")->isEnabled(); }

    // Copies fixture images into the temporary folder (under other names where asked) and adds
    // them as a drop would.
    void importFixtures(const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) {
            const QString target = path(name);
            // A name may be given twice: the file is copied once, but both paths are dropped,
            // which saveThenLoadRoundTrip uses to get two entries for one file. All copies hold
            // the same picture, whatever they are called.
            if (!QFile::exists(target))
                QVERIFY(QFile::copy(QStringLiteral(EMBEDORA_FIXTURES "/core/logo.png"), target));
            paths << target;
        }
        form().FormDropFiles(paths);
    }

    void select(int row) {
        imgList()->setCurrentIndex(form().listModel()->index(row));
        QCOMPARE(form().selectedIndex(), row);
    }

    // Runs `act` on the modal Rename dialog once the command has shown it; a dialog the action
    // leaves open is cancelled so the test never hangs.
    void whileRenameShown(const std::function<void()>& act, QAction* command = nullptr) {
        bool shown = false;
        // Queued before the trigger because that call doesn't return until the dialog is closed;
        // the timer fires in the dialog's own event loop. If another window or none is modal,
        // shown stays false and the check at the end fails. The action may have closed the dialog
        // already, hence the visibility test before reject. A failed QVERIFY inside the action
        // leaves only the action, so the dialog is still cancelled.
        QTimer::singleShot(0, this, [this, act, &shown] {
            if (QApplication::activeModalWidget() != &renameBox())
                return;
            shown = true;
            act();
            if (renameBox().isVisible())
                renameBox().reject();
        });
        (command ? command : action("RenameF"))->trigger();
        QVERIFY(shown);
    }

private Q_SLOTS:
    // Qt Test calls init and cleanup around each test and each data row, so every row gets a shell
    // of its own.
    void init() { startShell(); }
    void cleanup() { stopShell(); }

    void clearList_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("Edit menu") << u"ClearList"_s;
        QTest::newRow("context menu") << u"CList"_s;
    }

    void clearList() {
        QFETCH(QString, entry);
        // The digit at the start of 1st.png raises the name warning, which gives the status line a
        // known text; clearing must leave it as it is.
        importFixtures({u"1st.png"_s, u"b.png"_s, u"c.png"_s});
        QCOMPARE(form().statusText().left(10), u"Do not use"_s);
        const QString status = form().statusText();
        m_services->enqueueOpen(path(u"b.png"_s));
        form().ImgImportClick(); // the preview shows a picture
        select(1);
        QVERIFY(!form().previewPicture().isNull());
        QVERIFY(form().exportEnabled());

        form().findChild<QAction*>(entry)->trigger();
        QCOMPARE(list().Count(), 0);
        QVERIFY(form().previewPicture().isNull()); // empty, not the placeholder
        QVERIFY(!form().exportEnabled());
        QCOMPARE(form().statusText(), status);
        QVERIFY(!action("RemoveSelItem")->isEnabled());
        QVERIFY(!action("RenameF")->isEnabled());
        QVERIFY(m_services->messageDialogs.isEmpty());
    }

    void removeSelected_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("selected"); // -1: none
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<bool>("exportsAfter");
        QTest::newRow("only entry") << 1 << 0 << u"RemoveSelItem"_s << QStringList{} << false;
        QTest::newRow("one of two")
            << 2 << 0 << u"RemoveSelItem"_s << QStringList{u"e1.png"_s} << true;
        QTest::newRow("second of three, context menu")
            << 3 << 1 << u"RSel"_s << QStringList{u"e0.png"_s, u"e2.png"_s} << true;
        QTest::newRow("nothing selected, context menu")
            << 2 << -1 << u"RSel"_s << QStringList{u"e0.png"_s, u"e1.png"_s} << true;
    }

    void removeSelected() {
        QFETCH(int, entries);
        QFETCH(int, selected);
        QFETCH(QString, entry);
        QFETCH(QStringList, left);
        QFETCH(bool, exportsAfter);
        QStringList names;
        for (int i = 0; i < entries; ++i)
            names << u"e%1.png"_s.arg(i);
        importFixtures(names);
        m_services->enqueueOpen(path(u"e0.png"_s));
        form().ImgImportClick();
        list().RemoveAt(list().Count() - 1); // the preview's picture, without its extra entry
        const QPixmap preview = form().previewPicture();
        if (selected >= 0)
            select(selected);
        form().EditMenuClick(); // the context menu's entry follows the list when it opens

        form().findChild<QAction*>(entry)->trigger();
        QStringList expected;
        for (const QString& name : left)
            expected << path(name);
        QCOMPARE(entryPaths(list()), expected);
        QCOMPARE(form().exportEnabled(), exportsAfter);
        // The selection isn't passed on to a neighbour: with e1 removed from e0, e1 and e2 nothing
        // is selected and the command goes off, so a second trigger can't remove another entry by
        // accident.
        QCOMPARE(form().selectedIndex(), -1);
        QVERIFY(!action("RemoveSelItem")->isEnabled());
        QVERIFY(!action("RenameF")->isEnabled());
        // cacheKey is equal only for the same pixmap data, so a picture loaded or drawn afresh
        // would show up here even if it looked alike.
        QCOMPARE(form().previewPicture().cacheKey(), preview.cacheKey()); // kept
        QVERIFY(m_services->messageDialogs.isEmpty());
    }

    void renameDialogLayout() {
        QCOMPARE(renameBox().windowTitle(), u"Rename File..."_s);
        // Edit1 shows the old name and Edit3 its extension, both for reading; Edit2 takes the new
        // name. The button named Rename carries the command out and Rename1 cancels.
        QVERIFY(edit("Edit1")->isReadOnly());
        QVERIFY(edit("Edit3")->isReadOnly());
        QVERIFY(!edit("Edit2")->isReadOnly());
        QCOMPARE(renameControl<QLabel>("Already")->text(), u"File already exists."_s);
        QVERIFY(!bannerShown());
        QCOMPARE(renameControl<QPushButton>("Rename")->text(), u"Rename File"_s);
        QCOMPARE(renameControl<QPushButton>("Rename1")->text(), u"Cancel"_s);
        QVERIFY(!renameEnabled());
    }

    void renameSplitsThePath_data() {
        QTest::addColumn<QString>("oldPath");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        // The folder reaches up to and includes the last /, and the extension starts at the last
        // dot of the name and keeps that dot: /img/a.tar.gz gives /img/, a.tar.gz and .gz. With no
        // dot in the name the extension is empty, even if the folder has one.
        QTest::newRow("plain") << u"/img/logo.png"_s << u"/img/"_s << u"logo.png"_s << u".png"_s;
        QTest::newRow("two dots") << u"/img/a.tar.gz"_s << u"/img/"_s << u"a.tar.gz"_s << u".gz"_s;
        QTest::newRow("no extension") << u"/img/README"_s << u"/img/"_s << u"README"_s << QString();
        QTest::newRow("dot in folder")
            << u"/img.d/README"_s << u"/img.d/"_s << u"README"_s << QString();
        QTest::newRow("leading dot")
            << u"/img/.hidden"_s << u"/img/"_s << u".hidden"_s << u".hidden"_s;
        // Only "/" separates folders here; "\\" and ":" belong to the name.
        QTest::newRow("backslashes")
            << u"/img/a\\Logo.PNG"_s << u"/img/"_s << u"a\\Logo.PNG"_s << u".PNG"_s;
        QTest::newRow("colon") << u"/img/shot 12:30.png"_s << u"/img/"_s << u"shot 12:30.png"_s
                               << u".png"_s;
        QTest::newRow("no folder") << u"logo.png"_s << QString() << u"logo.png"_s << u".png"_s;
    }

    void renameSplitsThePath() {
        QFETCH(QString, oldPath);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, extension);
        edit("Edit2")->setText(u"left over"_s);
        renameBox().setOldPath(oldPath);
        QCOMPARE(renameBox().FolderPart(), folder);
        QCOMPARE(edit("Edit1")->text(), name);
        QCOMPARE(edit("Edit3")->text(), extension);
        QVERIFY(edit("Edit2")->text().isEmpty());
        QVERIFY(!renameEnabled());
        QVERIFY(!bannerShown());
    }

    void newNameCheck_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<bool>("enabled");
        // The first character decides here: an ASCII letter, - or _ passes, while a digit, +, a
        // blank or a letter outside ASCII turns Rename off. There is no banner, as the name isn't
        // taken, just not allowed.
        QTest::newRow("2logo") << u"2logo"_s << false << false;
        QTest::newRow("+logo") << u"+logo"_s << false << false;
        QTest::newRow("empty") << QString() << false << false;
        QTest::newRow("blank first") << u" logo"_s << false << false;
        QTest::newRow("non-ASCII first") << u"\u00C5lesund"_s << false << false;
        QTest::newRow("-logo") << u"-logo"_s << false << true;
        QTest::newRow("_logo") << u"_logo"_s << false << true;
        QTest::newRow("Logo2") << u"Logo2"_s << false << true;
        // The typed text gets the old file's extension before the look-up: other becomes
        // other.png, which exists. othe.png and Other.png don't, the latter because this row
        // relies on a file system that tells upper case from lower.
        QTest::newRow("existing name") << u"other"_s << true << false;
        QTest::newRow("one letter less") << u"othe"_s << false << true;
        QTest::newRow("other case") << u"Other"_s << false << true;
        QTest::newRow("name with a dot") << u"other.jpg"_s << false << true;
        QTest::newRow("old name") << u"logo"_s << true << false;
        // This raises the banner although there is no logo.png.png, so the typed text also counts
        // as a full name. other.jpg passes, since no file has that name with or without .png
        // added.
        QTest::newRow("old name with extension") << u"logo.png"_s << true << false;
        // A folder isn't reported as an existing file, so Rename stays on; the refusal comes when
        // the button is pressed, see renameRefusedKeepsDialogOpen.
        QTest::newRow("a folder of that name") << u"folder"_s << false << true;
        // A new name may not hold a slash, which would lead into another folder. Backslash and
        // colon are refused too, though an old name may contain them, see
        // renameSplitsThePath_data.
        QTest::newRow("slash") << u"sub/logo"_s << false << false;
        QTest::newRow("backslash") << u"a\\logo"_s << false << false;
        QTest::newRow("colon") << u"a:logo"_s << false << false;
    }

    void newNameCheck() {
        QFETCH(QString, typed);
        QFETCH(bool, banner);
        QFETCH(bool, enabled);
        importFixtures({u"logo.png"_s, u"other.png"_s});
        QVERIFY(QDir(m_dir->path()).mkdir(u"folder.png"_s));
        renameBox().setOldPath(path(u"logo.png"_s));
        edit("Edit2")->setText(u"x"_s); // the check runs on every change, emptying included
        edit("Edit2")->setText(typed);
        QCOMPARE(bannerShown(), banner);
        QCOMPARE(renameEnabled(), enabled);
    }

    void typingRunsTheCheck() {
        importFixtures({u"logo.png"_s, u"other.png"_s});
        renameBox().setOldPath(path(u"logo.png"_s));
        QTest::keyClicks(edit("Edit2"), u"other"_s);
        QVERIFY(bannerShown());
        QVERIFY(!renameEnabled());
        QTest::keyClick(edit("Edit2"), Qt::Key_Backspace);
        QVERIFY(!bannerShown());
        QVERIFY(renameEnabled());
    }

    void renameOnDisk() {
        importFixtures({u"a.png"_s, u"1logo.png"_s, u"c.png"_s});
        // The digit at the front gives the entry its warning, so that the rename has a mark to
        // clear. The entry sits in the middle, where a wrong index would show.
        QCOMPARE(list().EntryAt(1).Mark, EntryMark::NameWarning);
        const QByteArray bytes = readFile(path(u"1logo.png"_s));
        select(1);
        whileRenameShown([this] {
            QCOMPARE(edit("Edit1")->text(), u"1logo.png"_s);
            QCOMPARE(edit("Edit3")->text(), u".png"_s);
            QVERIFY(edit("Edit2")->text().isEmpty());
            QVERIFY(!renameEnabled());
            QTest::keyClicks(edit("Edit2"), u"Logo2"_s);
            QVERIFY(renameEnabled());
            QTest::keyClick(edit("Edit2"), Qt::Key_Return);
        });
        QVERIFY(!renameBox().isVisible());
        QVERIFY(!QFile::exists(path(u"1logo.png"_s)));
        QCOMPARE(readFile(path(u"Logo2.png"_s)), bytes);
        // The entry is changed in place: same row, new path, still selected, and its mark goes
        // from 4 to 0 because Logo2 starts with a letter.
        QCOMPARE(entryPaths(list()),
                 QStringList({path(u"a.png"_s), path(u"Logo2.png"_s), path(u"c.png"_s)}));
        QCOMPARE(entryMarks(list()), QList<int>({0, 0, 0}));
        QCOMPARE(form().listModel()->index(1).data().toString(), path(u"Logo2.png"_s));
        QCOMPARE(form().selectedIndex(), 1);
        QVERIFY(m_services->errorReports.isEmpty());

        // The next showing starts afresh with the new name as the old one.
        whileRenameShown(
            [this] {
                QCOMPARE(edit("Edit1")->text(), u"Logo2.png"_s);
                QVERIFY(edit("Edit2")->text().isEmpty());
                QVERIFY(!renameEnabled());
                QVERIFY(!bannerShown());
            },
            action("Ren"));
    }

    void renameWithoutExtension() {
        writeFile(path(u"README"_s), "text");
        // Appended directly instead of dropped, because the file isn't one of the picture copies
        // that importFixtures makes. With no old extension nothing may be added to the new name,
        // not even a dot.
        list().Append(path(u"README"_s).toStdString());
        select(0);
        whileRenameShown([this] {
            edit("Edit2")->setText(u"NOTES"_s);
            renameControl<QPushButton>("Rename")->click();
        });
        QCOMPARE(readFile(path(u"NOTES"_s)), QByteArray("text"));
        QCOMPARE(entryPaths(list()), QStringList{path(u"NOTES"_s)});
    }

    void renameAbandoned_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("Cancel button") << 0;
        QTest::newRow("close box") << 1;
        QTest::newRow("Escape") << 2;
    }

    void renameAbandoned() {
        QFETCH(int, how);
        importFixtures({u"1logo.png"_s});
        select(0);
        whileRenameShown([this, how] {
            edit("Edit2")->setText(u"fine"_s);
            QVERIFY(renameEnabled());
            if (how == 0)
                renameControl<QPushButton>("Rename1")->click();
            else if (how == 1)
                renameBox().close();
            else
                QTest::keyClick(edit("Edit2"), Qt::Key_Escape);
            // Checked inside the action, before the helper would cancel an open dialog, so each of
            // the three ways must close it by itself.
            QVERIFY(!renameBox().isVisible());
        });
        QVERIFY(QFile::exists(path(u"1logo.png"_s)));
        QVERIFY(!QFile::exists(path(u"fine.png"_s)));
        QCOMPARE(entryPaths(list()), QStringList{path(u"1logo.png"_s)});
        QCOMPARE(entryMarks(list()), QList<int>{4});
    }

    void renameRefusedKeepsDialogOpen_data() {
        // The dialog accepts the name when it is typed; the disk changes between that check and
        // the press. Obstacles 0 and 1 block the new name, 2 and 3 take the old file away, and 3
        // also puts a folder in its place.
        QTest::addColumn<int>("obstacle");
        QTest::newRow("target created meanwhile") << 0;
        QTest::newRow("a folder of that name") << 1;
        QTest::newRow("old file gone") << 2;
        QTest::newRow("old name now a folder") << 3;
    }

    void renameRefusedKeepsDialogOpen() {
        QFETCH(int, obstacle);
        importFixtures({u"logo.png"_s});
        const QByteArray bytes = readFile(path(u"logo.png"_s));
        select(0);
        bool stayedOpen = false;
        whileRenameShown([&] {
            edit("Edit2")->setText(u"new"_s);
            QVERIFY(renameEnabled());
            if (obstacle == 0)
                writeFile(path(u"new.png"_s), "someone else's");
            else if (obstacle == 1)
                QVERIFY(QDir(m_dir->path()).mkdir(u"new.png"_s));
            else
                QVERIFY(QFile::rename(path(u"logo.png"_s), path(u"moved.png"_s)));
            if (obstacle == 3)
                QVERIFY(QDir(m_dir->path()).mkdir(u"logo.png"_s));
            renameControl<QPushButton>("Rename")->click();
            stayedOpen = renameBox().isVisible();
            renameControl<QPushButton>("Rename1")->click();
        });
        QVERIFY(stayedOpen);
        // The refusal is silent: no message and no error report, just a dialog that stays for
        // another name.
        QVERIFY(m_services->messages.isEmpty());
        QVERIFY(m_services->errorReports.isEmpty());
        QCOMPARE(entryPaths(list()), QStringList{path(u"logo.png"_s)});
        if (obstacle == 0)
            QCOMPARE(readFile(path(u"new.png"_s)), QByteArray("someone else's"));
        if (obstacle < 2)
            QCOMPARE(readFile(path(u"logo.png"_s)), bytes);
        if (obstacle == 3)
            QVERIFY(QFileInfo(path(u"logo.png"_s)).isDir());
    }

    // Enter on a focused button presses that button: on Cancel it never renames.
    void renameEnterOnFocusedButtons() {
        int round = 0;
        VerifyEnterPressesFocusedButton(renameBox(), [this, &round] {
            // Runs once for each button. Round 0 renames its file, so each round copies a new one;
            // setOldPath comes before the text because it empties the new name. Without a valid
            // name Rename would be disabled and the helper would skip it.
            const QString name = u"pic%1.png"_s.arg(round);
            QVERIFY(QFile::copy(QStringLiteral(EMBEDORA_FIXTURES "/core/logo.png"), path(name)));
            renameBox().setOldPath(path(name));
            edit("Edit2")->setText(u"renamed%1"_s.arg(round));
            ++round;
        });
        QCOMPARE(round, 2);
        // Rename pressed for pic0, Cancel for pic1.
        QVERIFY(QFile::exists(path(u"renamed0.png"_s)));
        QVERIFY(QFile::exists(path(u"pic1.png"_s)));
        QVERIFY(!QFile::exists(path(u"renamed1.png"_s)));
    }

    void renameNeedsASelection() {
        importFixtures({u"logo.png"_s});
        form().RenameFClick(); // a stale shortcut: nothing selected, nothing shown
        QVERIFY(!renameBox().isVisible());
        QCOMPARE(entryPaths(list()), QStringList{path(u"logo.png"_s)});
    }

    void saveList() {
        importFixtures({u"b.png"_s, u"a.png"_s});
        // The bytes C3 85 are a single letter in UTF-8, the encoding expected in the saved file
        // too. The path doesn't exist and is marked missing, but is saved like the others.
        list().Append(std::string("/gone/\xC3\x85lesund.png"));
        list().SetMark(2, EntryMark::Missing);
        FileDialog& saveTxt = form().SaveTXT();
        saveTxt.filter = u"Base64 Files (*.b64)|*.b64"_s; // as the Base64 window leaves it
        const QString file = path(u"list.txt"_s);
        // Longer than the new list, so an overwrite that didn't cut the file off would leave a
        // tail behind.
        writeFile(file, "an older list that is much longer than the new one\r\n");
        m_services->enqueueSave(path(u"gone/list.txt"_s)); // refused: its folder is missing
        m_services->enqueueSave(file);
        action("SaveList")->trigger();
        QCOMPARE(m_services->refusedPaths, QStringList{path(u"gone/list.txt"_s)});

        const FileDialog& d = m_services->lastFileDialog();
        QVERIFY(m_services->fileDialogs.constLast().save);
        QCOMPARE(d.title, u"Save files list as..."_s);
        QCOMPARE(d.filter, u"Text Files (*.txt)|*.txt"_s);
        QCOMPARE(d.defaultExt, u".txt"_s);
        QVERIFY(d.overwritePrompt);
        // One path a line in list order, each line ended by CR LF, the last one included, and
        // nothing such as a byte order mark in front.
        QCOMPARE(readFile(file), (path(u"b.png"_s) + u"\r\n"_s + path(u"a.png"_s) +
                                  u"\r\n/gone/\u00C5lesund.png\r\n"_s)
                                     .toUtf8());
        QCOMPARE(entryMarks(list()), QList<int>({0, 0, 1}));
        QVERIFY(m_services->messages.isEmpty());
        QVERIFY(m_services->messageDialogs.isEmpty());

        m_services->enqueueCancel(m_services->saveAnswers);
        action("SList")->trigger();
        QCOMPARE(m_services->fileDialogs.size(), 2);
        QVERIFY(m_services->errorReports.isEmpty());
    }

    // A write that fails half-way (here: the file-size limit, which holds for root too) leaves
    // the old list as it was and nothing else in the folder.
    void saveListFailureKeepsOldFile() {
        importFixtures({u"a.png"_s, u"b.png"_s, u"c.png"_s});
        const QString file = path(u"list.txt"_s);
        writeFile(file, "old\r\n");
        // Hidden files are listed as well, so a leftover temporary file with a dot in front would
        // be noticed.
        const QStringList before = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
        struct rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process when a write passes the limit; with the signal
        // ignored the write fails with EFBIG instead, which is the error wanted here.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered, so it can be raised again without privileges. The three
        // paths together are longer than 16 bytes, so they can't all be written; the old list was
        // written before the limit applied.
        small.rlim_cur = 16;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        m_services->enqueueSave(file);
        action("SaveList")->trigger();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // The limit and the handler go back before the checks, because a failing QCOMPARE returns
        // at once and would leave them in force for the tests that follow.
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(m_services->errorReports.size(), 1);
        QCOMPARE(readFile(file), QByteArray("old\r\n"));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), before);
        QCOMPARE(list().Count(), 3);
    }

    // A path with a line break would load back as two: the error report says so, naming it on
    // one line, and writes no file.
    void saveListRefusesLineBreaks() {
        importFixtures({u"a.png"_s});
        const QString odd = path(u"odd\nname.png"_s);
        list().Append(odd.toStdString());
        const QString file = path(u"list.txt"_s);
        m_services->enqueueSave(file);
        action("SaveList")->trigger();
        QCOMPARE(m_services->errorReports,
                 QStringList{ErrorReportText(
                     u"\"%1\" can't be saved in a files list: it holds a line break (CR or LF), "
                     "and a files list has one path per line"_s.arg(
                         QString(odd).replace(u'\n', u"\\n"_s)))});
        QVERIFY(!QFileInfo::exists(file));
    }

    void saveThenLoadRoundTrip() {
        // Covers a blank, a letter outside ASCII and a repeated file; the order and the duplicate
        // must come back as they were.
        importFixtures({u"c.png"_s, u"a b.png"_s, u"\u00C5lesund.png"_s, u"c.png"_s});
        const QStringList saved = entryPaths(list());
        m_services->enqueueSave(path(u"list.txt"_s));
        action("SaveList")->trigger();
        action("ClearList")->trigger();
        QVERIFY(!form().exportEnabled());
        const QString status = u"status before the load"_s;
        form().setStatusText(status);
        const qint64 previewKey = form().previewPicture().cacheKey();

        loadBox().Flash()->setValue(3);                    // left over from an earlier operation
        m_services->enqueueOpen(path(u"gone/list.txt"_s)); // refused: its folder is missing
        m_services->enqueueOpen(path(u"list.txt"_s));
        action("LoadList")->trigger();
        waitIdle();

        const FileDialog& d = m_services->lastFileDialog();
        QVERIFY(!m_services->fileDialogs.constLast().save);
        QCOMPARE(d.title, u"Open files list..."_s);
        QCOMPARE(d.filter, u"Text Files (*.txt)|*.txt"_s);
        QCOMPARE(d.defaultExt, u".txt"_s);
        QVERIFY(d.fileMustExist);
        QCOMPARE(m_services->refusedPaths, QStringList{path(u"gone/list.txt"_s)});

        QCOMPARE(entryPaths(list()), saved);
        QCOMPARE(entryMarks(list()), QList<int>({0, 0, 0, 0}));
        // No pause a line: the only one is the progress box's wait, which the short load beat.
        QCOMPARE(m_services->pauses, QList<int>({300}));
        // The bar counts lines: four paths set the maximum to 4 and the value runs up to it, so
        // nothing of the 3 set above remains.
        QCOMPARE(loadBox().Flash()->maximum(), 4);
        QCOMPARE(loadBox().Flash()->value(), 4);
        verifyIdle();
        QVERIFY(form().exportEnabled());
        QVERIFY(m_services->messages.isEmpty());
        QVERIFY(m_services->messageDialogs.isEmpty());
        QCOMPARE(form().statusText(), status);
        QCOMPARE(form().previewPicture().cacheKey(), previewKey);

        // An export waits the same once, whatever its length.
        m_services->pauses.clear();
        form().ExportCodeClick();
        waitIdle();
        QCOMPARE(m_services->pauses, QList<int>({300}));
    }

    void loadLineEnds_data() {
        QTest::addColumn<QByteArray>("separator");
        // CR LF has to count as one break: taken as two it would put an empty entry between the
        // paths, as a blank line is kept as an entry (see loadWithMissingFiles).
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR") << QByteArray("\r");
    }

    void loadLineEnds() {
        QFETCH(QByteArray, separator);
        importFixtures({u"a.png"_s, u"b.png"_s});
        // The file names b before a while the list holds a before b, so the result shows that the
        // list was replaced. The separator after the last path must not add an empty entry.
        writeFile(path(u"list.txt"_s),
                  path(u"b.png"_s).toUtf8() + separator + path(u"a.png"_s).toUtf8() + separator);
        m_services->enqueueOpen(path(u"list.txt"_s));
        action("MenuItem15")->trigger();
        waitIdle();
        QCOMPARE(entryPaths(list()), QStringList({path(u"b.png"_s), path(u"a.png"_s)}));
    }

    void invalidListKeepsTheList_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exportsBefore");
        // The first line decides whether this is a files list: images isn't a picture path, so the
        // good second line doesn't help. Compare loadWithMissingFiles, where the first line passes
        // and plain words further down are accepted.
        QTest::newRow("words") << QByteArray("images\r\n/p/a.png\r\n") << true;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("tif first") << QByteArray("/p/scan.tif\n/p/a.png\n") << true;
        QTest::newRow("jpe first, exports off") << QByteArray("/p/x.jpe\n") << false;
        // The ending has to be that of the name: readme has none, and the .png before it belongs
        // to the folder.
        QTest::newRow("dot in folder only") << QByteArray("/p.png/readme\n") << true;
    }

    void invalidListKeepsTheList() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exportsBefore);
        importFixtures({u"a.png"_s, u"1b.png"_s});
        // Gives the list two different marks, missing for a.png and the name warning for 1b.png;
        // both have to survive the failed load.
        QVERIFY(QFile::remove(path(u"a.png"_s)));
        list().SetMark(0, EntryMark::Missing);
        form().setExportEnabled(exportsBefore);
        const std::vector<ConversionEntry> before = list().entries();
        const QString file = path(u"not a list.txt"_s);
        writeFile(file, content);
        m_services->enqueueOpen(file);
        action("LoadList")->trigger();
        waitIdle();

        QCOMPARE(m_services->messageDialogs.size(), 1);
        const auto& box = m_services->messageDialogs.constFirst();
        QCOMPARE(box.caption, u"Operation Aborted"_s);
        QCOMPARE(box.text, u"The file:\""_s + file +
                               u"\"\r doesn't seems to be a valid files list text file.\r"
                               "Check the file and try again. Operation aborted"_s);
        QCOMPARE(box.icon, MessageIcon::Warning);
        QCOMPARE(box.buttons, MessageButtons::Ok);
        QVERIFY(list().entries() == before);
        QCOMPARE(form().exportEnabled(), exportsBefore);
        QVERIFY(m_services->messages.isEmpty());
        QCOMPARE(m_services->pauses, QList<int>{300}); // the progress box's wait, no more
        verifyIdle();
    }

    void unreadableListKeepsTheList() {
        importFixtures({u"a.png"_s});
        QVERIFY(QDir(m_dir->path()).mkdir(u"folder.txt"_s));
        // The folder's name gets past the dialog and fails only when it is opened as a file, so
        // the outcome is an error report and not the box about an invalid list.
        m_services->enqueueOpen(path(u"folder.txt"_s));
        action("LoadList")->trigger();
        waitIdle();
        QCOMPARE(m_services->errorReports,
                 QStringList{
                     ErrorReportText(u"Unable to open file \"%1\""_s.arg(path(u"folder.txt"_s)))});
        QVERIFY(m_services->messageDialogs.isEmpty());
        QCOMPARE(entryPaths(list()), QStringList{path(u"a.png"_s)});
        QVERIFY(form().exportEnabled());
        verifyIdle();
    }

    void loadCancelledChangesNothing() {
        importFixtures({u"a.png"_s});
        m_services->enqueueCancel(m_services->openAnswers);
        action("LoadList")->trigger();
        waitIdle();
        QCOMPARE(entryPaths(list()), QStringList{path(u"a.png"_s)});
        QVERIFY(m_services->messageDialogs.isEmpty());
        QVERIFY(m_services->pauses.isEmpty());
    }

    void loadWithMissingFiles_data() {
        QTest::addColumn<bool>("allMissing");
        QTest::newRow("all missing") << true;
        QTest::newRow("some missing") << false;
    }

    void loadWithMissingFiles() {
        QFETCH(bool, allMissing);
        importFixtures({u"a.png"_s});
        QVERIFY(form().exportEnabled());
        // Three lines that name no existing file: a path in a missing folder, plain words and an
        // empty line. Each becomes an entry marked as missing, the empty line with an empty path.
        QByteArray content = "/gone/x.png\r\nsome words\r\n\r\n";
        if (!allMissing)
            content += path(u"a.png"_s).toUtf8() + "\r\n";
        writeFile(path(u"list.txt"_s), content);
        m_services->enqueueOpen(path(u"list.txt"_s));
        action("LoadList")->trigger();
        waitIdle();

        // Removed from the conversion, not from the list: the three entries stay there with their
        // marks, and the count below is 3, or 4 with a.png as the last one. That one existing file
        // is enough to keep the exports on.
        QCOMPARE(
            m_services->messages,
            QStringList{u"Some input files can not be found!\rFiles removed from conversion:3"_s});
        QCOMPARE(list().Count(), allMissing ? 3 : 4);
        QCOMPARE(entryMarks(list()).mid(0, 3), QList<int>({1, 1, 1}));
        QCOMPARE(QString::fromStdString(list().EntryAt(2).Path), QString());
        QCOMPARE(form().exportEnabled(), !allMissing);
        QVERIFY(m_services->messageDialogs.isEmpty());
        QVERIFY(m_services->errorReports.isEmpty());
        verifyIdle();

        // The File menu's entries follow the buttons when it opens.
        form().MenuItem1Click();
        QCOMPARE(action("MenuCSS")->isEnabled(), !allMissing);
    }
};

QTEST_MAIN(ListEditingTest)
#include "listediting_test.moc"
