/*
 * Checks which entries of a real folder ScanFolder adds to a list of paths, and how a folder path
 * is brought to one final "/". The scan tests build a fresh temporary folder, run the scan with
 * FolderExtensionText and compare the whole vector, so that extra lines fail as well as absent
 * ones.
 */
#include "core/sheet/folderscan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace embedora;
using namespace Qt::StringLiterals;

class FolderScanTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rule differs from HasImageFileExtension: here case matters, so "a.PNG" fails, while
    // "a.tif" and "a.jpe" pass. Shortened forms such as "a.jp", "a.p" and even "a." pass too, but
    // "a.web" and "a.sv" do not.
    void extensionRule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("passes");
        for (const char* name :
             {"a.png", "a.jpg", "a.gif", "a.jpeg", "a.jfif", "a.bmp", "a.tiff", "a.ico", "a.tif",
              "a.jpe", "a.jp", "a.p", "a.", "b.old.png", ".png", "a.svg", "a.webp", "a.avif"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        // The web formats' extensions count whole: ".avi" is a video, ".svgz" compressed.
        for (const char* name : {"a.PNG", "a.Jpg", "a.txt", "noext", "a.png.txt", "a.pn g", "a.SVG",
                                 "a.avi", "a.web", "a.sv", "a.svgz", "a.webpx"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
    }

    void extensionRule() {
        QFETCH(QString, name);
        QFETCH(bool, passes);
        QTemporaryDir dir;
        // The row's name becomes an actual empty file, the only one in its folder, so the result
        // is either that one path or nothing.
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        std::vector<std::string> lines;
        ScanFolder(dir.path().toStdString(), FolderExtensionText, lines);
        const std::vector<std::string> expected =
            passes ? std::vector<std::string>{QString(dir.path() + u'/' + name).toStdString()}
                   : std::vector<std::string>{};
        QCOMPARE(lines, expected);
    }

    void notRecursiveAndAppends() {
        QTemporaryDir dir;
        // The folder name itself ends in ".png", so this catches a scan that lists folders as well
        // as one that descends into them.
        QVERIFY(QDir(dir.path()).mkpath(u"sub.png/deeper"_s));
        QFile inner(dir.filePath(u"sub.png/inner.png"_s));
        QVERIFY(inner.open(QIODevice::WriteOnly));
        inner.close();
        // An entry already in the vector must survive the scan.
        std::vector<std::string> lines{"kept"};
        // The final "/" is added on purpose: a folder path may be given with it, while the test
        // above gives it without.
        ScanFolder(dir.path().toStdString() + "/", FolderExtensionText, lines);
        QCOMPARE(lines, std::vector<std::string>{"kept"});
    }

    void missingFolderAddsNothing() {
        QTemporaryDir dir;
        std::vector<std::string> lines;
        // Neither a folder that does not exist nor, below, a plain file given as the folder raises
        // an error; the scan just adds no lines.
        ScanFolder(dir.filePath(u"nowhere"_s).toStdString(), FolderExtensionText, lines);
        QFile file(dir.filePath(u"file.png"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ScanFolder(dir.filePath(u"file.png"_s).toStdString(), FolderExtensionText, lines);
        QVERIFY(lines.empty());
    }

    void oneTrailingSeparator_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << u"/a/b"_s << u"/a/b/"_s;
        QTest::newRow("one") << u"/a/b/"_s << u"/a/b/"_s;
        // Surplus separators are reduced to one, and the root stays "/" instead of becoming empty
        // or doubled.
        QTest::newRow("two") << u"/a/b//"_s << u"/a/b/"_s;
        QTest::newRow("root") << u"/"_s << u"/"_s;
    }

    void oneTrailingSeparator() {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(WithOneTrailingSeparator(folder.toStdString())), expected);
    }
};

QTEST_GUILESS_MAIN(FolderScanTest)
#include "folderscan_test.moc"
