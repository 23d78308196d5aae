// embedora-cli where web authors build: line ends, folders and patterns as images, the config
// file, output folders made on the way, and {dir} in the selector; run as the built binary.
#include "cli_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace embedora::test;

namespace {

const QString kFixtures = QStringLiteral(EMBEDORA_FIXTURES "/core/");

// The "file" fields of a json sheet, in order.
QStringList FilesOf(const QByteArray& json) {
    QStringList files;
    static const QRegularExpression field(QStringLiteral("\"file\":\"([^\"]*)\""));
    for (const QRegularExpressionMatch& match : field.globalMatch(QString::fromUtf8(json)))
        files << match.captured(1);
    return files;
}

QStringList Sorted(QStringList list) {
    std::sort(list.begin(), list.end());
    return list;
}

// The text with every CR LF made LF.
QByteArray WithLf(QByteArray text) {
    return text.replace("\r\n", "\n");
}

} // namespace

class TestCliWeb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void lineEnds_data();
    void lineEnds();
    void wrongLineEndsIsAUsageError();
    void folders_data();
    void folders();
    void patterns_data();
    void patterns();
    void patternMatchingNothing_data();
    void patternMatchingNothing();
    void unreadableFolderFails();
    void depfileNamesFoldersListed();
    void watchSeesPictureAdded();
    void parentFoldersMade_data();
    void parentFoldersMade();
    void failedRunLeavesNoFolders();
    void configAsTheCommandLine_data();
    void configAsTheCommandLine();
    void commandLineWins_data();
    void commandLineWins();
    void configFaults_data();
    void configFaults();
    void noConfigWithoutTheOption();
    void dirTellsSameNamesApart_data();
    void dirTellsSameNamesApart();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Copies the fixture to name in the scratch folder, making its folders.
    void place(const QString& fixture, const QString& name) const;
    void placeTree() const;
};

void TestCliWeb::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestCliWeb::place(const QString& fixture, const QString& name) const {
    QVERIFY(QDir().mkpath(QFileInfo(path(name)).absolutePath()));
    QVERIFY(QFile::copy(kFixtures + fixture, path(name)));
}

void TestCliWeb::lineEnds_data() {
    QTest::addColumn<QStringList>("args");
    const QStringList images{kFixtures + QStringLiteral("logo.png"),
                             kFixtures + QStringLiteral("anim.gif")};
    QTest::newRow("css") << (QStringList{QStringLiteral("css")} + images);
    QTest::newRow("vars") << (QStringList{QStringLiteral("css"), QStringLiteral("--format"),
                                          QStringLiteral("vars")} +
                              images);
    QTest::newRow("scss") << (QStringList{QStringLiteral("css"), QStringLiteral("--format"),
                                          QStringLiteral("scss")} +
                              images);
    QTest::newRow("json") << (QStringList{QStringLiteral("css"), QStringLiteral("--format"),
                                          QStringLiteral("json")} +
                              images);
    QTest::newRow("page") << (QStringList{QStringLiteral("page")} + images);
}

// CR LF stays the default byte for byte, "crlf" gives the same, "lf" only changes the ends, both
// to standard output and to a file.
void TestCliWeb::lineEnds() {
    QFETCH(QStringList, args);
    const CliResult plain = RunCli(args);
    QCOMPARE(plain.exitCode, 0);
    QVERIFY(plain.out.contains("\r\n"));
    QCOMPARE(plain.out.count("\r\n"), plain.out.count('\n'));
    const CliResult crlf =
        RunCli(args + QStringList{QStringLiteral("--line-ends"), QStringLiteral("crlf")});
    QCOMPARE(crlf.exitCode, 0);
    QCOMPARE(crlf.out, plain.out);
    const QString out = path(QStringLiteral("out.txt"));
    const CliResult lf =
        RunCli(args + QStringList{QStringLiteral("--line-ends"), QStringLiteral("lf"),
                                  QStringLiteral("-o"), out});
    QCOMPARE(lf.exitCode, 0);
    QCOMPARE(lf.err, QByteArray());
    const QByteArray written = ReadFileBytes(out);
    QVERIFY(!written.contains('\r'));
    QCOMPARE(written, WithLf(plain.out));
}

void TestCliWeb::wrongLineEndsIsAUsageError() {
    const CliResult result = RunCli({QStringLiteral("css"), QStringLiteral("--line-ends"),
                                     QStringLiteral("cr"), kFixtures + QStringLiteral("logo.png")});
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains("lf or crlf, not \"cr\""), result.err.constData());
    QCOMPARE(result.out, QByteArray());
}

// The tree the folder and pattern cases run in.
const QStringList kTree{
    QStringLiteral("icons/b.png"),        QStringLiteral("icons/a.png"),
    QStringLiteral("icons/x.svg"),        QStringLiteral("icons/c.gif"),
    QStringLiteral("icons/SHOUT.PNG"),    QStringLiteral("icons/notes.txt"),
    QStringLiteral("icons/.hidden.png"),  QStringLiteral("icons/a[1].png"),
    QStringLiteral("icons/sub/d.png"),    QStringLiteral("icons/sub/deep/e.png"),
    QStringLiteral("icons/.cache/f.png"), QStringLiteral("icons/é.png"),
};

void TestCliWeb::placeTree() const {
    for (const QString& name : kTree)
        place(name.endsWith(QLatin1String(".gif")) ? QStringLiteral("anim.gif")
                                                   : QStringLiteral("logo.png"),
              name);
    QVERIFY(WriteFileBytes(path(QStringLiteral("icons/x.svg")),
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>"));
}

void TestCliWeb::folders_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("files"); // in any order: the file system's
    // The folder import's rules: its extensions as written (".PNG" is not among them), SVG from
    // the format table, hidden files too, no notes, no sub-folders.
    const QStringList top{QStringLiteral("icons/b.png"),       QStringLiteral("icons/a.png"),
                          QStringLiteral("icons/x.svg"),       QStringLiteral("icons/c.gif"),
                          QStringLiteral("icons/.hidden.png"), QStringLiteral("icons/a[1].png"),
                          QStringLiteral("icons/é.png")};
    QTest::newRow("folder") << QStringList{QStringLiteral("icons")} << top;
    QTest::newRow("folder/") << QStringList{QStringLiteral("icons/")} << top;
    QTest::newRow("recursive") << QStringList{QStringLiteral("--recursive"),
                                              QStringLiteral("icons")}
                               << top + QStringList{QStringLiteral("icons/sub/d.png"),
                                                    QStringLiteral("icons/sub/deep/e.png"),
                                                    QStringLiteral("icons/.cache/f.png")};
    QTest::newRow("sub-folder and a file")
        << QStringList{QStringLiteral("icons/sub"), QStringLiteral("icons/SHOUT.PNG")}
        << QStringList{QStringLiteral("icons/sub/d.png"), QStringLiteral("icons/SHOUT.PNG")};
}

// A folder gives what the windows' Import Folder gives.
void TestCliWeb::folders() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, files);
    placeTree();
    const CliResult result = RunCli(
        QStringList{QStringLiteral("css"), QStringLiteral("--format"), QStringLiteral("json")} +
            args,
        m_dir->path());
    QVERIFY2(result.exitCode == 0, result.err.constData());
    const QStringList found = FilesOf(result.out);
    QCOMPARE(Sorted(found), Sorted(files));
    // One folder's pictures come together, before its sub-folders'.
    if (args.contains(QStringLiteral("--recursive")))
        QVERIFY(found.indexOf(QStringLiteral("icons/sub/d.png")) >= 7);
}

void TestCliWeb::patterns_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("files"); // in this order
    QTest::newRow("*") << QStringLiteral("icons/*.png")
                       << QStringList{QStringLiteral("icons/a.png"),
                                      QStringLiteral("icons/a[1].png"),
                                      QStringLiteral("icons/b.png"), QStringLiteral("icons/é.png")};
    QTest::newRow("?") << QStringLiteral("icons/?.png")
                       << QStringList{QStringLiteral("icons/a.png"), QStringLiteral("icons/b.png"),
                                      QStringLiteral("icons/é.png")};
    QTest::newRow("[...]") << QStringLiteral("icons/[b-d].*")
                           << QStringList{QStringLiteral("icons/b.png"),
                                          QStringLiteral("icons/c.gif")};
    QTest::newRow("[!...]") << QStringLiteral("icons/[!ab].png")
                            << QStringList{QStringLiteral("icons/é.png")};
    QTest::newRow("{a,b}") << QStringLiteral("icons/*.{svg,gif}")
                           << QStringList{QStringLiteral("icons/c.gif"),
                                          QStringLiteral("icons/x.svg")};
    QTest::newRow("**") << QStringLiteral("icons/**/*.{png,svg}")
                        << QStringList{QStringLiteral("icons/a.png"),
                                       QStringLiteral("icons/a[1].png"),
                                       QStringLiteral("icons/b.png"),
                                       QStringLiteral("icons/sub/d.png"),
                                       QStringLiteral("icons/sub/deep/e.png"),
                                       QStringLiteral("icons/x.svg"),
                                       QStringLiteral("icons/é.png")};
    QTest::newRow("** in the middle")
        << QStringLiteral("**/deep/*.png") << QStringList{QStringLiteral("icons/sub/deep/e.png")};
    QTest::newRow("two alternatives, one file each once")
        << QStringLiteral("icons/{a,?}.png")
        << QStringList{QStringLiteral("icons/a.png"), QStringLiteral("icons/b.png"),
                       QStringLiteral("icons/é.png")};
    QTest::newRow("hidden by a leading dot")
        << QStringLiteral("icons/.*.png") << QStringList{QStringLiteral("icons/.hidden.png")};
    QTest::newRow("escaped") << QStringLiteral("icons/a\\[*")
                             << QStringList{QStringLiteral("icons/a[1].png")};
    QTest::newRow("existing file as named")
        << QStringLiteral("icons/a[1].png") << QStringList{QStringLiteral("icons/a[1].png")};
    QTest::newRow("./ kept") << QStringLiteral("./icons/sub/*")
                             << QStringList{QStringLiteral("./icons/sub/d.png")};
    QTest::newRow("letter case counts")
        << QStringLiteral("icons/*.PNG") << QStringList{QStringLiteral("icons/SHOUT.PNG")};
}

// A quoted pattern is expanded by the program: sorted by byte, each file once, folders never.
void TestCliWeb::patterns() {
    QFETCH(QString, pattern);
    QFETCH(QStringList, files);
    placeTree();
    const CliResult result =
        RunCli({QStringLiteral("css"), QStringLiteral("--format"), QStringLiteral("json"), pattern},
               m_dir->path());
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QCOMPARE(FilesOf(result.out), files);
}

void TestCliWeb::patternMatchingNothing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("one") << QStringList{QStringLiteral("icons/*.gif")} << 1
                         << QByteArray("embedora-cli: no file matches \"icons/*.gif\"\n"
                                       "embedora-cli: 1 pattern matches no file: nothing written; "
                                       "--skip-missing leaves it out\n");
    QTest::newRow("two, beside a match")
        << QStringList{QStringLiteral("nowhere/**/*.png"), QStringLiteral("icons/*.png"),
                       QStringLiteral("icons/[xyz].png")}
        << 1
        << QByteArray("embedora-cli: no file matches \"nowhere/**/*.png\"\n"
                      "embedora-cli: no file matches \"icons/[xyz].png\"\n"
                      "embedora-cli: 2 patterns match no file: nothing written; "
                      "--skip-missing leaves them out\n");
    QTest::newRow("skipped") << QStringList{QStringLiteral("--skip-missing"),
                                            QStringLiteral("icons/*.gif"),
                                            QStringLiteral("icons/*.png")}
                             << 0 << QByteArray("embedora-cli: no file matches \"icons/*.gif\"\n");
    // Without pattern characters it is a missing file, as it always was.
    QTest::newRow("plain name")
        << QStringList{QStringLiteral("icons/none.png")} << 1
        << QByteArray("embedora-cli: missing: icons/none.png\n"
                      "embedora-cli: 1 missing image: nothing written; --skip-missing leaves "
                      "them out\n");
}

void TestCliWeb::patternMatchingNothing() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, err);
    place(QStringLiteral("logo.png"), QStringLiteral("icons/a.png"));
    QVERIFY(WriteFileBytes(path(QStringLiteral("out.css")), "old"));
    const CliResult result =
        RunCli(QStringList{QStringLiteral("css")} + args +
                   QStringList{QStringLiteral("-o"), QStringLiteral("out.css")},
               m_dir->path());
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.err, err);
    QCOMPARE(ReadFileBytes(path(QStringLiteral("out.css"))) == "old", exitCode != 0);
}

// A folder that can't be listed fails the run, naming it, rather than giving fewer pictures.
void TestCliWeb::unreadableFolderFails() {
    place(QStringLiteral("logo.png"), QStringLiteral("icons/a.png"));
    place(QStringLiteral("logo.png"), QStringLiteral("icons/locked/b.png"));
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
    QVERIFY(QFile::setPermissions(path(QStringLiteral("icons/locked")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (const QStringList& images :
         {QStringList{QStringLiteral("--recursive"), QStringLiteral("icons")},
          QStringList{QStringLiteral("icons/locked")},
          QStringList{QStringLiteral("icons/**/*.png")},
          QStringList{QStringLiteral("icons/locked/*.png")}}) {
        CliLaunch launch;
        launch.workingDir = m_dir->path();
        launch.asNobody = true;
        const CliResult result = RunCli(QStringList{QStringLiteral("css")} + images, launch);
        if (result.exitCode == kCannotDropPrivileges)
            QSKIP("can't run as the user nobody here");
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, QByteArray("embedora-cli: Unable to read folder \"icons/locked\": "
                                        "Permission denied\n"));
        QCOMPARE(result.out, QByteArray());
    }
}

// A folder listed to find pictures is an input too: a picture added there means a rebuild.
void TestCliWeb::depfileNamesFoldersListed() {
    place(QStringLiteral("logo.png"), QStringLiteral("icons/a.png"));
    place(QStringLiteral("logo.png"), QStringLiteral("more/sub/b.png"));
    const CliResult result =
        RunCli({QStringLiteral("css"), QStringLiteral("icons"), QStringLiteral("more/**/*.png"),
                QStringLiteral("-o"), QStringLiteral("out.css"), QStringLiteral("--depfile"),
                QStringLiteral("out.d")},
               m_dir->path());
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QCOMPARE(ReadFileBytes(path(QStringLiteral("out.d"))),
             QByteArray("out.css: \\\n icons/a.png \\\n more/sub/b.png \\\n icons \\\n more \\\n "
                        "more/sub\n\nicons/a.png:\n\nmore/sub/b.png:\n\nicons:\n\nmore:\n\n"
                        "more/sub:\n"));
}

// A watch of a folder or a pattern sees a picture added, and is not woken by its own output
// written into that folder.
void TestCliWeb::watchSeesPictureAdded() {
    place(QStringLiteral("logo.png"), QStringLiteral("icons/a.png"));
    for (const QString& image : {QStringLiteral("icons"), QStringLiteral("icons/*.png")}) {
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        process.start(QStringLiteral(EMBEDORA_CLI),
                      {QStringLiteral("css"), image, QStringLiteral("-o"),
                       QStringLiteral("icons/out.css"), QStringLiteral("--watch")});
        QVERIFY(process.waitForStarted());
        QByteArray err;
        auto runsSeen = [&] {
            err += process.readAllStandardError();
            return err.count("bytes written to");
        };
        QTRY_COMPARE_WITH_TIMEOUT(runsSeen(), 1, 10000);
        QVERIFY(err.contains(" 1 image, "));
        place(QStringLiteral("alpha.png"), QStringLiteral("icons/b.png"));
        QTRY_COMPARE_WITH_TIMEOUT(runsSeen(), 2, 10000);
        QVERIFY2(err.contains(" 2 images, "), err.constData());
        QVERIFY(ReadFileBytes(path(QStringLiteral("icons/out.css"))).contains(".b_png {"));
        QTest::qWait(500);
        QCOMPARE(runsSeen(), 2);
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
        QVERIFY(QFile::remove(path(QStringLiteral("icons/b.png"))));
    }
}

void TestCliWeb::parentFoldersMade_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("depfile");
    QTest::newRow("output") << QStringLiteral("dist/css/site.css") << QString();
    QTest::newRow("output and depfile")
        << QStringLiteral("dist/site.css") << QStringLiteral("deps/a/b/site.d");
    QTest::newRow("doubled slashes") << QStringLiteral("dist//css///site.css") << QString();
    QTest::newRow("absolute") << QStringLiteral("@/out/site.css") << QStringLiteral("@/d/site.d");
    QTest::newRow("folders there") << QStringLiteral("site.css") << QStringLiteral("site.d");
}

void TestCliWeb::parentFoldersMade() {
    QFETCH(QString, output);
    QFETCH(QString, depfile);
    output.replace(QLatin1Char('@'), m_dir->path());
    depfile.replace(QLatin1Char('@'), m_dir->path());
    QStringList args{QStringLiteral("css"), kFixtures + QStringLiteral("logo.png"),
                     QStringLiteral("-o"), output};
    if (!depfile.isEmpty())
        args << QStringLiteral("--depfile") << depfile;
    CliLaunch launch;
    launch.workingDir = m_dir->path();
    launch.umask = 022;
    const CliResult result = RunCli(args, launch);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QCOMPARE(ReadFileBytes(QDir(m_dir->path()).filePath(output)),
             RunCli({QStringLiteral("css"), kFixtures + QStringLiteral("logo.png")}).out);
    // Made as "mkdir -p" makes them: under the umask.
    if (output.contains(QLatin1Char('/'))) {
        const QFileInfo made(QDir(m_dir->path()).filePath(output));
        QCOMPARE(QFileInfo(made.absolutePath()).permissions() & 0x7777,
                 QFileDevice::Permissions(0x7755));
    }
    if (!depfile.isEmpty())
        QVERIFY(ReadFileBytes(QDir(m_dir->path()).filePath(depfile)).startsWith(output.toUtf8()));
}

// The folders made for an output are taken away again when the run fails, and none is made
// where one can't be.
void TestCliWeb::failedRunLeavesNoFolders() {
    QVERIFY(WriteFileBytes(path(QStringLiteral("broken.png")), "\x89PNG\r\n\x1a\n"));
    const CliResult failed =
        RunCli({QStringLiteral("css"), kFixtures + QStringLiteral("logo.png"),
                QStringLiteral("broken.png"), QStringLiteral("-o"), QStringLiteral("new/a/b.css")},
               m_dir->path());
    QCOMPARE(failed.exitCode, 1);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("new"))));

    // The second folder's name is too long: the first, made already, goes again.
    const QString tooLong =
        QStringLiteral("made/") + QString(300, QLatin1Char('x')) + QStringLiteral("/b.css");
    const CliResult refused = RunCli({QStringLiteral("css"), kFixtures + QStringLiteral("logo.png"),
                                      QStringLiteral("-o"), tooLong},
                                     m_dir->path());
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.endsWith("\": File name too long\n"), refused.err.constData());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("made"))));

    QVERIFY(WriteFileBytes(path(QStringLiteral("file")), "in the way"));
    const CliResult blocked = RunCli({QStringLiteral("css"), kFixtures + QStringLiteral("logo.png"),
                                      QStringLiteral("-o"), QStringLiteral("file/x/b.css")},
                                     m_dir->path());
    QCOMPARE(blocked.exitCode, 1);
    QCOMPARE(blocked.err, QByteArray("embedora-cli: Unable to create folder \"file/x\": "
                                     "Not a directory\n"));
}

void TestCliWeb::configAsTheCommandLine_data() {
    QTest::addColumn<QString>("folder");    // of the config file
    QTest::addColumn<QByteArray>("config"); // the images, output and depfile are added
    QTest::addColumn<QStringList>("args");  // the same, run in the config's folder
    QTest::newRow("every setting")
        << QStringLiteral("site")
        << QByteArray("\"format\": \"scss\", \"retina\": true, \"optimize\": true, "
                      "\"selector\": \".i-{name}\", \"extraCss\": \"extra.css\", "
                      "\"cache\": \"cache\", \"lineEnds\": \"lf\"")
        << QStringList{QStringLiteral("--format"),    QStringLiteral("scss"),
                       QStringLiteral("--retina"),    QStringLiteral("--optimize"),
                       QStringLiteral("--selector"),  QStringLiteral(".i-{name}"),
                       QStringLiteral("--extra-css"), QStringLiteral("extra.css"),
                       QStringLiteral("--line-ends"), QStringLiteral("lf")};
    QTest::newRow("nothing else") << QStringLiteral("a/b") << QByteArray("\"retina\": false")
                                  << QStringList();
    // The folder's own pattern characters are taken as they are.
    QTest::newRow("folder with pattern characters")
        << QStringLiteral("my[site]{1,2}") << QByteArray("\"lineEnds\": \"crlf\"") << QStringList();
    QTest::newRow("current folder")
        << QString() << QByteArray("\"format\": \"json\"")
        << QStringList{QStringLiteral("--format"), QStringLiteral("json")};
}

// A config file's settings, paths taken from its folder, give what the same options give on the
// command line run in that folder.
void TestCliWeb::configAsTheCommandLine() {
    QFETCH(QString, folder);
    QFETCH(QByteArray, config);
    QFETCH(QStringList, args);
    const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    place(QStringLiteral("logo.png"), prefix + QStringLiteral("icons/a.png"));
    place(QStringLiteral("alpha.png"), prefix + QStringLiteral("icons/a@2x.png"));
    place(QStringLiteral("anim.gif"), prefix + QStringLiteral("more/b.gif"));
    place(QStringLiteral("photo.jpg"), prefix + QStringLiteral("c.jpg"));
    QVERIFY(WriteFileBytes(path(prefix + QStringLiteral("extra.css")), "margin: 0;"));
    QVERIFY(WriteFileBytes(
        path(prefix + QStringLiteral("embedora.json")),
        "{\n  \"images\": [\"icons/*.png\", \"more\", \"c.jpg\"],\n  \"output\": \"dist/out\",\n"
        "  \"depfile\": \"dist/out.d\",\n  " +
            config + "\n}\n"));
    const CliResult fromConfig = RunCli({QStringLiteral("css"), QStringLiteral("--config"),
                                         prefix + QStringLiteral("embedora.json")},
                                        m_dir->path());
    QVERIFY2(fromConfig.exitCode == 0, fromConfig.err.constData());
    const CliResult fromArgs =
        RunCli(QStringList{QStringLiteral("css")} + args +
                   QStringList{QStringLiteral("icons/*.png"), QStringLiteral("more"),
                               QStringLiteral("c.jpg")},
               path(prefix));
    QCOMPARE(fromArgs.exitCode, 0);
    QCOMPARE(ReadFileBytes(path(prefix + QStringLiteral("dist/out"))), fromArgs.out);
    // The messages name the pictures by their paths from here.
    QCOMPARE(QString::fromUtf8(fromConfig.err).remove(prefix), QString::fromUtf8(fromArgs.err));
    const QByteArray depfile = ReadFileBytes(path(prefix + QStringLiteral("dist/out.d")));
    QVERIFY2(depfile.startsWith((prefix + QStringLiteral("dist/out: \\\n ")).toUtf8()),
             depfile.constData());
    QVERIFY(depfile.contains((prefix + QStringLiteral("icons/a.png \\\n")).toUtf8()));
    if (config.contains("cache"))
        QVERIFY(QFileInfo(path(prefix + QStringLiteral("cache"))).isDir());
}

void TestCliWeb::commandLineWins_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("written"); // where the sheet goes
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("lf");
    const QStringList fromConfig{QStringLiteral("cfg/a.png"), QStringLiteral("cfg/b.png")};
    QTest::newRow("config alone") << QStringList() << QStringLiteral("cfg/out.json") << fromConfig
                                  << true;
    QTest::newRow("-o") << QStringList{QStringLiteral("-o"), QStringLiteral("here.json")}
                        << QStringLiteral("here.json") << fromConfig << true;
    QTest::newRow("IMAGE replaces the list")
        << QStringList{QStringLiteral("cfg/b.png")} << QStringLiteral("cfg/out.json")
        << QStringList{QStringLiteral("cfg/b.png")} << true;
    QTest::newRow("--line-ends") << QStringList{QStringLiteral("--line-ends"),
                                                QStringLiteral("crlf")}
                                 << QStringLiteral("cfg/out.json") << fromConfig << false;
}

void TestCliWeb::commandLineWins() {
    QFETCH(QStringList, args);
    QFETCH(QString, written);
    QFETCH(QStringList, files);
    QFETCH(bool, lf);
    place(QStringLiteral("logo.png"), QStringLiteral("cfg/a.png"));
    place(QStringLiteral("logo.png"), QStringLiteral("cfg/b.png"));
    QVERIFY(WriteFileBytes(path(QStringLiteral("cfg/c.json")),
                           "{\"images\": [\"a.png\", \"b.png\"], \"output\": \"out.json\", "
                           "\"format\": \"json\", \"lineEnds\": \"lf\"}"));
    const CliResult result = RunCli(QStringList{QStringLiteral("css"), QStringLiteral("--config"),
                                                QStringLiteral("cfg/c.json")} +
                                        args,
                                    m_dir->path());
    QVERIFY2(result.exitCode == 0, result.err.constData());
    const QByteArray sheet = ReadFileBytes(path(written));
    QCOMPARE(FilesOf(sheet), files);
    QCOMPARE(!sheet.contains('\r'), lf);
}

void TestCliWeb::configFaults_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("err"); // after "embedora-cli: c/e.json:"
    QTest::newRow("unknown key")
        << QStringLiteral("css") << QByteArray("{\n  \"output\": \"x.css\",\n  \"imgs\": []\n}")
        << QByteArray("3:3: unknown key \"imgs\" (the keys: images, output, format, retina, "
                      "optimize, selector, extraCss, depfile, cache, lineEnds)");
    QTest::newRow("flag as a string")
        << QStringLiteral("css") << QByteArray("{\"retina\": \"true\"}")
        << QByteArray("1:12: \"retina\" must be true or false, not "
                      "a string");
    QTest::newRow("images as an object")
        << QStringLiteral("css") << QByteArray("{\"images\": {}}")
        << QByteArray("1:12: \"images\" must be a list of strings, not an object");
    QTest::newRow("a number among the images")
        << QStringLiteral("css") << QByteArray("{\"images\": [\n    \"a.png\",\n    7\n]}")
        << QByteArray("3:5: \"images\" must be a list of strings, not a number");
    QTest::newRow("output as a list")
        << QStringLiteral("css") << QByteArray("{\"output\": [\"x.css\"]}")
        << QByteArray("1:12: \"output\" must be a string, not a list");
    QTest::newRow("empty output") << QStringLiteral("css") << QByteArray("{\"output\": \"\"}")
                                  << QByteArray("1:12: \"output\" must name a file, not be empty");
    QTest::newRow("given twice") << QStringLiteral("css")
                                 << QByteArray("{\"cache\": \"a\",\n \"cache\": \"b\"}")
                                 << QByteArray("2:2: \"cache\" is given twice");
    QTest::newRow("wrong form") << QStringLiteral("css") << QByteArray("{\"format\": \"less\"}")
                                << QByteArray("1:12: \"format\": css, vars, scss or json, not "
                                              "\"less\"");
    QTest::newRow("form of a page")
        << QStringLiteral("page") << QByteArray("{\"format\": \"scss\"}")
        << QByteArray("1:12: \"format\": a page shows the css form "
                      "only, not \"scss\"");
    QTest::newRow("selector of a page")
        << QStringLiteral("page") << QByteArray("{\"selector\": \".{name}\"}")
        << QByteArray("1:14: \"selector\": a page names its classes: it takes no selector");
    QTest::newRow("bad selector")
        << QStringLiteral("css") << QByteArray("{\"selector\": \".x\"}")
        << QByteArray("1:14: \"selector\": \".x\" has no placeholder: {class} or "
                      "{name}");
    QTest::newRow("line ends") << QStringLiteral("css") << QByteArray("{\"lineEnds\": \"CRLF\"}")
                               << QByteArray("1:14: \"lineEnds\": lf or crlf, not \"CRLF\"");
    QTest::newRow("depfile without output")
        << QStringLiteral("css") << QByteArray("{\n\t\"depfile\": \"x.d\"}")
        << QByteArray("2:13: \"depfile\" needs \"output\" or -o OUT");
    QTest::newRow("no object") << QStringLiteral("css") << QByteArray("  [\"a.png\"]")
                               << QByteArray("1:3: a config file holds one JSON object, not a "
                                             "list");
    QTest::newRow("trailing comma")
        << QStringLiteral("css") << QByteArray("{\n  \"output\": \"x.css\",\n}")
        << QByteArray("3:1: a comma before \"}\": JSON allows none");
    QTest::newRow("column in characters")
        << QStringLiteral("css") << QByteArray("{\"output\": \"\xC3\xA9\xC3\xA9\", \"x\": 1}")
        << QByteArray("1:18: unknown key \"x\" (the keys: images, output, format, retina, "
                      "optimize, selector, extraCss, depfile, cache, lineEnds)");
}

// Each fault is named with the file, the line and the column, and nothing is written.
void TestCliWeb::configFaults() {
    QFETCH(QString, command);
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, err);
    QVERIFY(QDir().mkpath(path(QStringLiteral("c"))));
    QVERIFY(WriteFileBytes(path(QStringLiteral("c/e.json")), config));
    const CliResult result =
        RunCli({command, QStringLiteral("--config"), QStringLiteral("c/e.json"),
                kFixtures + QStringLiteral("logo.png")},
               m_dir->path());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err, "embedora-cli: c/e.json:" + err + "\n");
    QCOMPARE(result.out, QByteArray());
}

// A stray embedora.json changes nothing unless --config names it.
void TestCliWeb::noConfigWithoutTheOption() {
    QVERIFY(WriteFileBytes(path(QStringLiteral("embedora.json")),
                           "{\"lineEnds\": \"lf\", \"output\": \"x.css\", \"unknown\": 1"));
    const CliResult result =
        RunCli({QStringLiteral("css"), kFixtures + QStringLiteral("logo.png")}, m_dir->path());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    QVERIFY(result.out.contains("\r\n"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("x.css"))));
}

void TestCliWeb::dirTellsSameNamesApart_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("names"); // in rule order
    QTest::newRow("css") << QStringList{QStringLiteral("--selector"),
                                        QStringLiteral(".icon-{dir}-{name}")}
                         << QByteArrayList{".icon--edit {", ".icon-menu-sub-edit {",
                                           ".icon-toolbar-edit {"};
    QTest::newRow("vars") << QStringList{QStringLiteral("--format"), QStringLiteral("vars"),
                                         QStringLiteral("--selector"),
                                         QStringLiteral(".icon-{dir}-{name}")}
                          << QByteArrayList{"--icon--edit-width:", "--icon-menu-sub-edit-width:",
                                            "--icon-toolbar-edit-width:"};
    QTest::newRow("scss") << QStringList{QStringLiteral("--format"), QStringLiteral("scss"),
                                         QStringLiteral("--selector"),
                                         QStringLiteral("{dir}_{name}")}
                          << QByteArrayList{"$_edit:", "$menu-sub_edit:", "$toolbar_edit:"};
}

// Two edit.png in different folders: "{dir}" gives them rules of their own, without the warning
// of one selector made twice.
void TestCliWeb::dirTellsSameNamesApart() {
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, names);
    place(QStringLiteral("logo.png"), QStringLiteral("icons/edit.png"));
    place(QStringLiteral("alpha.png"), QStringLiteral("icons/menu/sub/edit.png"));
    place(QStringLiteral("clear.png"), QStringLiteral("icons/toolbar/edit.png"));
    const CliResult result =
        RunCli(QStringList{QStringLiteral("css")} + args +
                   QStringList{QStringLiteral("--line-ends"), QStringLiteral("lf"),
                               QStringLiteral("icons/**/*.png")},
               m_dir->path());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    QByteArrayList found;
    for (const QByteArray& line : result.out.split('\n'))
        for (const QByteArray& name : names)
            if (line.startsWith(name))
                found << name;
    QCOMPARE(found, names);
}

QTEST_GUILESS_MAIN(TestCliWeb)
#include "cli_web_test.moc"
