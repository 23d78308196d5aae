// embedora-cli in a build: dependency files, progress on a terminal, the watch mode and the
// cache, run as the built binary.
#include "cli_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace embedora::test;

namespace {

const QString kFixtures = QStringLiteral(EMBEDORA_FIXTURES "/core/");

} // namespace

class TestCliBuild : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void depfileNamesEveryInput_data();
    void depfileNamesEveryInput();
    void depfileKeptOnFailure();
    void depfileRefusesUnwritableNames();
    void depfileShowsLineBreaksEscaped_data();
    void depfileShowsLineBreaksEscaped();
    void progressOnTerminalOnly_data();
    void progressOnTerminalOnly();
    void watchFollowsChanges_data();
    void watchFollowsChanges();
    void watchFollowsFoldersAndLinks_data();
    void watchFollowsFoldersAndLinks();
    void watchWarnsOfFoldersItCannotWatch_data();
    void watchWarnsOfFoldersItCannotWatch();
    void watchLineCountsWarnings_data();
    void watchLineCountsWarnings();
    void cacheGivesSameOutput_data();
    void cacheGivesSameOutput();
    void cacheSurvivesKillsAndSharing();
    void unusableCacheIsWarnedAbout();
    void cacheFolderThatIsNoFolder_data();
    void cacheFolderThatIsNoFolder();
    void retinaPartnersThroughCache();
    void upToDateOutputLeftAlone_data();
    void upToDateOutputLeftAlone();
    void upToDateTellsWhatAFullRunTells_data();
    void upToDateTellsWhatAFullRunTells();
    void upToDateFollowsEveryOption_data();
    void upToDateFollowsEveryOption();
    void everyOptionHasAnUpToDateRow();
    void cacheNeverWaitsOnPipes();
    void hugeEntrySkippedUnread();
    void sharedFolderTrustsOnlyOwnFiles();
    void concurrentRunRecordsOnlyItsOwnOutput_data();
    void concurrentRunRecordsOnlyItsOwnOutput();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
};

void TestCliBuild::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestCliBuild::depfileNamesEveryInput_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("plain") << QStringLiteral("plain.png") << QByteArray("plain.png");
    QTest::newRow("space") << QStringLiteral("a b.png") << QByteArray("a\\ b.png");
    QTest::newRow("dollar") << QStringLiteral("c$d.png") << QByteArray("c$$d.png");
    QTest::newRow("hash") << QStringLiteral("e#f.png") << QByteArray("e\\#f.png");
    QTest::newRow("colon") << QStringLiteral("g:h.png") << QByteArray("g\\:h.png");
    QTest::newRow("backslash") << QStringLiteral("i\\j.png") << QByteArray("i\\j.png");
    QTest::newRow("backslash before space")
        << QStringLiteral("k\\ l.png") << QByteArray("k\\\\\\ l.png");
    QTest::newRow("non-ASCII") << QStringLiteral("Ålesund.png") << QByteArray("Ålesund.png");
}

void TestCliBuild::depfileNamesEveryInput() {
    QFETCH(QString, name);
    QFETCH(QByteArray, escaped);
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("logo.png"), path(name)));
    QVERIFY(WriteFileBytes(path(QStringLiteral("list.txt")), "logo.png\r\nnone.png\r\n"));
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("logo.png"), path(QStringLiteral("logo.png"))));
    QVERIFY(WriteFileBytes(path(QStringLiteral("extra.css")), "margin: 0;"));
    // The missing image left out is named too, so its coming makes a rebuild; a name given
    // twice is named once.
    const CliResult result =
        RunCli({QStringLiteral("page"), QStringLiteral("--files-list"), QStringLiteral("list.txt"),
                QStringLiteral("--extra-css"), QStringLiteral("extra.css"),
                QStringLiteral("--skip-missing"), name, name, QStringLiteral("-o"),
                QStringLiteral("out dir.html"), QStringLiteral("--depfile"), QStringLiteral("o.d")},
               m_dir->path());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(ReadFileBytes(path(QStringLiteral("o.d"))),
             "out\\ dir.html: \\\n list.txt \\\n extra.css \\\n logo.png \\\n none.png \\\n " +
                 escaped + "\n\nlist.txt:\n\nextra.css:\n\nlogo.png:\n\nnone.png:\n\n" + escaped +
                 ":\n");
}

void TestCliBuild::depfileKeptOnFailure() {
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("logo.png"), path(QStringLiteral("a.png"))));
    QVERIFY(WriteFileBytes(path(QStringLiteral("broken.png")), "\x89PNG\r\n\x1a\n"));
    QVERIFY(WriteFileBytes(path(QStringLiteral("o.d")), "old"));
    QVERIFY(WriteFileBytes(path(QStringLiteral("o.css")), "old"));
    for (const QString& image : {QStringLiteral("none.png"), QStringLiteral("broken.png")}) {
        const CliResult result =
            RunCli({QStringLiteral("css"), QStringLiteral("a.png"), image, QStringLiteral("-o"),
                    QStringLiteral("o.css"), QStringLiteral("--depfile"), QStringLiteral("o.d")},
                   m_dir->path());
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(ReadFileBytes(path(QStringLiteral("o.d"))), QByteArray("old"));
        QCOMPARE(ReadFileBytes(path(QStringLiteral("o.css"))), QByteArray("old"));
    }
}

void TestCliBuild::depfileRefusesUnwritableNames() {
    // Neither Make nor Ninja can read such a name back: refused before anything is written.
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("logo.png"),
                        path(QStringLiteral("line\nbreak.png"))));
    QVERIFY(WriteFileBytes(path(QStringLiteral("end\\")), "margin: 0;"));
    for (const QStringList& inputs :
         {QStringList{QStringLiteral("line\nbreak.png")},
          QStringList{QStringLiteral("--extra-css"), QStringLiteral("end\\")}}) {
        const CliResult result =
            RunCli(QStringList{QStringLiteral("css")} + inputs +
                       QStringList{QStringLiteral("-o"), QStringLiteral("o.css"),
                                   QStringLiteral("--depfile"), QStringLiteral("o.d")},
                   m_dir->path());
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.err.contains("can't be named in a dependency file"));
        QVERIFY(!QFile::exists(path(QStringLiteral("o.css"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("o.d"))));
    }
}

void TestCliBuild::depfileShowsLineBreaksEscaped_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("LF") << QStringLiteral("line\nbreak.png") << QByteArray("line\\nbreak.png");
    QTest::newRow("CR") << QStringLiteral("line\rbreak.png") << QByteArray("line\\rbreak.png");
    // The first character refused names the reason: the line break here.
    QTest::newRow("CR LF, tab, other controls") << QStringLiteral("a\r\nb\t\x01\x1f\x7f.png")
                                                << QByteArray("a\\r\\nb\\t\\x01\\x1f\\x7f.png");
}

// The message names the file on one line, its control characters as escapes.
void TestCliBuild::depfileShowsLineBreaksEscaped() {
    QFETCH(QString, name);
    QFETCH(QByteArray, shown);
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("logo.png"), path(name)));
    const CliResult result =
        RunCli({QStringLiteral("css"), name, QStringLiteral("-o"), QStringLiteral("o.css"),
                QStringLiteral("--depfile"), QStringLiteral("o.d")},
               m_dir->path());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err, "embedora-cli: \"" + shown +
                             "\" can't be named in a dependency file: it has a line break\n");
}

void TestCliBuild::progressOnTerminalOnly_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("css") << QStringList{QStringLiteral("css"), QStringLiteral("--files-list"),
                                        QStringLiteral("-"), QStringLiteral("-o"),
                                        QStringLiteral("out.css")}
                         << QByteArray("a.png\nb.png\nc.png\n") << QByteArray(" of 3 pictures");
    QTest::newRow("page") << QStringList{QStringLiteral("page"), QStringLiteral("--files-list"),
                                         QStringLiteral("-")}
                          << QByteArray("a.png\nb.png\n") << QByteArray(" of 2 pictures");
    QTest::newRow("b64-encode") << QStringList{QStringLiteral("b64-encode"), QStringLiteral("-"),
                                               QStringLiteral("-o"), QStringLiteral("out.b64")}
                                << QByteArray(300000, 'x') << QByteArray(" MiB");
    QTest::newRow("b64-decode") << QStringList{QStringLiteral("b64-decode"), QStringLiteral("-"),
                                               QStringLiteral("-o"), QStringLiteral("out.bin")}
                                << QByteArray(300000, 'x').toBase64() << QByteArray(" MiB");
}

// The run waits over a second for the rest of its standard input, so it has taken more than
// a second when the work starts; standard error is a pseudo-terminal, then a pipe.
void TestCliBuild::progressOnTerminalOnly() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, shown);
    for (const char* name : {"a.png", "b.png", "c.png"})
        QVERIFY(
            QFile::copy(kFixtures + QStringLiteral("logo.png"), path(QString::fromLatin1(name))));
    for (const bool terminal : {true, false}) {
        int master = -1;
        int slave = -1;
        QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        if (terminal)
            process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
        process.start(QStringLiteral(EMBEDORA_CLI), args);
        QVERIFY(process.waitForStarted());
        ::close(slave);
        process.write(input.left(input.size() / 2));
        QTest::qWait(1300);
        process.write(input.mid(input.size() / 2));
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QByteArray seen = process.readAllStandardError();
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n = 0; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            seen.append(buffer, n);
        ::close(master);
        if (terminal) {
            // Shown in place, then taken away: the line ends clear.
            QVERIFY2(seen.contains("\r\033[Kembedora-cli: ") && seen.contains(shown),
                     seen.constData());
            QVERIFY2(seen.endsWith("\r\033[K"), seen.constData());
        } else {
            QCOMPARE(seen, QByteArray());
        }
    }
}

void TestCliBuild::watchFollowsChanges_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

// A real watch on a real folder: each change is seen, a save by rename too, a failed run
// keeps the last good output, and the signal ends it at once with nothing left behind.
void TestCliBuild::watchFollowsChanges() {
    QFETCH(int, signal);
    const QString a = path(QStringLiteral("a.png"));
    const QString b = path(QStringLiteral("b.png"));
    const QString out = path(QStringLiteral("out.css"));
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("logo.png"), a));
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("alpha.png"), b));
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.start(QStringLiteral(EMBEDORA_CLI),
                  {QStringLiteral("css"), QStringLiteral("a.png"), QStringLiteral("b.png"),
                   QStringLiteral("-o"), QStringLiteral("out.css"), QStringLiteral("--depfile"),
                   QStringLiteral("out.d"), QStringLiteral("--watch")});
    QVERIFY(process.waitForStarted());
    QByteArray err;
    auto told = [&] {
        err += process.readAllStandardError();
        return err;
    };
    auto runsSeen = [&] { return told().count("bytes written to \"out.css\""); };
    QTRY_COMPARE_WITH_TIMEOUT(runsSeen(), 1, 10000);
    QVERIFY(err.contains(" 2 images, "));
    const QByteArray first = ReadFileBytes(out);
    QVERIFY(first.contains(".a_png {"));
    QByteArray last = first;

    // Written in place.
    QVERIFY(WriteFileBytes(a, ReadFileBytes(kFixtures + QStringLiteral("clear.png"))));
    QTRY_VERIFY_WITH_TIMEOUT(ReadFileBytes(out) != last, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(runsSeen(), 2, 1000);
    last = ReadFileBytes(out);

    // Saved as editors do: a new file renamed over the old one.
    QVERIFY(WriteFileBytes(path(QStringLiteral(".b.png.swp")),
                           ReadFileBytes(kFixtures + QStringLiteral("logo.png"))));
    QVERIFY(::rename(QFile::encodeName(path(QStringLiteral(".b.png.swp"))).constData(),
                     QFile::encodeName(b).constData()) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(ReadFileBytes(out) != last, 1000);
    last = ReadFileBytes(out);

    // A broken picture: told, the output kept, still watching.
    QVERIFY(WriteFileBytes(a, "\x89PNG\r\n\x1a\n broken"));
    QTRY_VERIFY_WITH_TIMEOUT(told().contains("kept as it was"), 1000);
    QVERIFY(err.contains("Unable to read picture \"a.png\""));
    QCOMPARE(ReadFileBytes(out), last);

    // Deleted: missing; back again: a new output.
    err.clear();
    QVERIFY(QFile::remove(b));
    QTRY_VERIFY_WITH_TIMEOUT(told().contains("missing: b.png"), 1000);
    QVERIFY(WriteFileBytes(a, ReadFileBytes(kFixtures + QStringLiteral("logo.png"))));
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("alpha.png"), b));
    QTRY_COMPARE_WITH_TIMEOUT(runsSeen(), 1, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(ReadFileBytes(out), first, 1000);
    // The inputs are as at the start again, and so is the output.
    QCOMPARE(ReadFileBytes(out), first);

    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(1000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QDir(m_dir->path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png"),
                          QStringLiteral("out.css"), QStringLiteral("out.d")}));
}

namespace {

// How a watch is started.
enum class WatchAs {
    Itself,
    Nobody,     // as the user "nobody"
    FewWatches, // in a user namespace of its own that allows it two inotify watches
};

// A --watch run of "css IMAGES -o out.css" in folder, its standard error gathered as it comes.
class WatchRun {
public:
    WatchRun(const QString& folder, const QStringList& images, WatchAs as) {
        const QStringList args =
            QStringList{QStringLiteral("css")} + images +
            QStringList{QStringLiteral("-o"), QStringLiteral("out.css"), QStringLiteral("--watch")};
        m_process.setWorkingDirectory(folder);
        if (as == WatchAs::Nobody)
            m_process.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(kCannotDropPrivileges);
            });
        if (as == WatchAs::FewWatches)
            m_process.start(QStringLiteral("unshare"),
                            QStringList{QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                                        QStringLiteral("sh"), QStringLiteral("-c"),
                                        QStringLiteral("echo 2 >/proc/sys/user/max_inotify_watches "
                                                       "&& exec \"$0\" \"$@\""),
                                        QStringLiteral(EMBEDORA_CLI)} +
                                args);
        else
            m_process.start(QStringLiteral(EMBEDORA_CLI), args);
        m_process.waitForStarted();
    }
    ~WatchRun() {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGTERM);
            m_process.waitForFinished(10000);
        }
    }
    WatchRun(const WatchRun&) = delete;
    WatchRun& operator=(const WatchRun&) = delete;

    QByteArray err() {
        m_err += m_process.readAllStandardError();
        return m_err;
    }
    // Runs ended, written or failed.
    qsizetype runs() {
        const QByteArray told = err();
        return told.count("bytes written to \"out.css\"") + told.count(" failed; \"out.css\"");
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    int exitCode() const { return m_process.exitCode(); }

private:
    QProcess m_process;
    QByteArray m_err;
};

// A shell command run in folder, the fixtures' folder as $F.
bool shell(const QString& folder, const QString& command) {
    CliLaunch launch;
    launch.workingDir = folder;
    launch.environment = {{QStringLiteral("F"), kFixtures}};
    const CliResult result =
        RunProgram(QStringLiteral("sh"), {QStringLiteral("-c"), command}, launch);
    if (result.exitCode != 0)
        qWarning("%s: %s", qPrintable(command), result.err.constData());
    return result.exitCode == 0;
}

} // namespace

void TestCliBuild::watchFollowsFoldersAndLinks_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<QStringList>("steps"); // each one changes what the output shows
    const QString inImg = QStringLiteral("mkdir img && cp \"$F/logo.png\" img/a.png");
    QTest::newRow("folder deleted and made again")
        << inImg << QStringList{QStringLiteral("img/a.png")}
        << QStringList{QStringLiteral("rm -r img"),
                       QStringLiteral("mkdir img && cp \"$F/alpha.png\" img/a.png"),
                       QStringLiteral("cp \"$F/clear.png\" img/a.png")};
    QTest::newRow("folder moved away and replaced")
        << inImg << QStringList{QStringLiteral("img/a.png")}
        << QStringList{
               QStringLiteral("mv img old && mkdir img && cp \"$F/alpha.png\" img/a.png"),
               QStringLiteral("cp \"$F/clear.png\" img/a.png"),
               QStringLiteral("cp \"$F/logo.png\" old/a.png && mv img older && mv old img")};
    QTest::newRow("folder above moved away and replaced")
        << QStringLiteral("mkdir -p img/sub && cp \"$F/logo.png\" img/sub/a.png")
        << QStringList{QStringLiteral("img/sub/a.png")}
        << QStringList{QStringLiteral("mv img old && mkdir -p img/sub && cp \"$F/alpha.png\" "
                                      "img/sub/a.png"),
                       QStringLiteral("cp \"$F/clear.png\" img/sub/a.png")};
    QTest::newRow("folders made after the start")
        << QStringLiteral(":") << QStringList{QStringLiteral("img/sub/a.png")}
        << QStringList{QStringLiteral("mkdir -p img/sub && cp \"$F/alpha.png\" img/sub/a.png"),
                       QStringLiteral("cp \"$F/clear.png\" img/sub/a.png")};
    QTest::newRow("middle link of a chain repointed")
        << QStringLiteral("mkdir A B C && cp \"$F/logo.png\" C/one.png && "
                          "cp \"$F/alpha.png\" C/two.png && cp \"$F/clear.png\" C/three.png && "
                          "ln -s ../C/one.png B/l2 && ln -s ../B/l2 A/l1 && ln -s A/l1 a.png")
        << QStringList{QStringLiteral("a.png")}
        << QStringList{QStringLiteral("ln -sfn ../C/two.png B/l2"),
                       QStringLiteral("ln -sfn ../C/three.png B/l2"),
                       QStringLiteral("ln -sfn ../C/one.png A/l1")};
    QTest::newRow("linked folder repointed")
        << QStringLiteral("mkdir p1 p2 && cp \"$F/logo.png\" p1/a.png && "
                          "cp \"$F/alpha.png\" p2/a.png && ln -s p1 img")
        << QStringList{QStringLiteral("img/a.png")}
        << QStringList{QStringLiteral("ln -sfn p2 img"),
                       QStringLiteral("cp \"$F/clear.png\" p2/a.png")};
}

// After each step, the watch's output becomes what a run without it makes then (or, where
// that fails, the watch tells of a failed run): no change goes unseen.
void TestCliBuild::watchFollowsFoldersAndLinks() {
    QFETCH(QString, setup);
    QFETCH(QStringList, images);
    QFETCH(QStringList, steps);
    QVERIFY(shell(m_dir->path(), setup));
    WatchRun watch(m_dir->path(), images, WatchAs::Itself);
    QTRY_COMPARE_WITH_TIMEOUT(watch.runs(), 1, 20000);
    for (const QString& step : steps) {
        const qsizetype runsBefore = watch.runs();
        const QByteArray before = ReadFileBytes(path(QStringLiteral("out.css")));
        QVERIFY(shell(m_dir->path(), step));
        const CliResult fresh = RunCli(QStringList{QStringLiteral("css")} + images, m_dir->path());
        if (fresh.exitCode == 0) {
            QVERIFY2(fresh.out != before, qPrintable(step));
            QTRY_VERIFY2_WITH_TIMEOUT(ReadFileBytes(path(QStringLiteral("out.css"))) == fresh.out,
                                      qPrintable(step), 20000);
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(watch.err().endsWith("kept as it was\n") &&
                                          watch.runs() > runsBefore,
                                      qPrintable(step), 20000);
        }
    }
    QVERIFY(watch.running());
    QVERIFY2(!watch.err().contains("warning:"), watch.err().constData());
}

void TestCliBuild::watchWarnsOfFoldersItCannotWatch_data() {
    QTest::addColumn<int>("as");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<QByteArray>("warning");
    // Inotify needs leave to read a folder; its pictures can still be read by name.
    QTest::newRow("folder nobody may read")
        << int(WatchAs::Nobody)
        << QStringLiteral("mkdir locked && cp \"$F/logo.png\" locked/a.png && "
                          "cp \"$F/alpha.png\" b.png && chmod 711 locked && "
                          "chmod 644 locked/a.png b.png && chmod 777 .")
        << QStringList{QStringLiteral("locked/a.png"), QStringLiteral("b.png")}
        << QByteArray("embedora-cli: warning: can't watch the folder \"locked\": Permission "
                      "denied; a change in it is not seen\n");
    QTest::newRow("no inotify watch left")
        << int(WatchAs::FewWatches)
        << QStringLiteral("mkdir sub more && cp \"$F/logo.png\" sub/a.png && "
                          "cp \"$F/alpha.png\" b.png && cp \"$F/clear.png\" more/c.png")
        << QStringList{QStringLiteral("sub/a.png"), QStringLiteral("b.png"),
                       QStringLiteral("more/c.png")}
        << QByteArray("embedora-cli: warning: can't watch the folder \"more\": the limit of "
                      "inotify watches is reached (fs.inotify.max_user_watches); a change in it "
                      "is not seen\n");
}

// Told once, naming the folder and the reason, and the watch goes on with the rest.
void TestCliBuild::watchWarnsOfFoldersItCannotWatch() {
    QFETCH(int, as);
    QFETCH(QString, setup);
    QFETCH(QStringList, images);
    QFETCH(QByteArray, warning);
    if (WatchAs(as) == WatchAs::FewWatches &&
        RunProgram(QStringLiteral("unshare"),
                   {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                    QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("echo 2 >/proc/sys/user/"
                                   "max_inotify_watches")})
                .exitCode != 0)
        QSKIP("no user namespace with limits of its own here");
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    QVERIFY(shell(m_dir->path(), setup));
    WatchRun watch(m_dir->path(), images, WatchAs(as));
    QTRY_VERIFY_WITH_TIMEOUT(watch.runs() == 1 || !watch.running(), 20000);
    if (!watch.running() && watch.exitCode() == kCannotDropPrivileges)
        QSKIP("can't run as nobody here");
    QVERIFY2(watch.running(), watch.err().constData());
    QVERIFY2(watch.err().startsWith(warning), watch.err().constData());
    // The other pictures are watched still; the warning is not told again.
    const QByteArray before = ReadFileBytes(path(QStringLiteral("out.css")));
    QVERIFY(shell(m_dir->path(), QStringLiteral("cp \"$F/clear.png\" b.png")));
    QTRY_VERIFY_WITH_TIMEOUT(ReadFileBytes(path(QStringLiteral("out.css"))) != before, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(watch.runs() >= 2, 20000);
    QCOMPARE(watch.err().count("warning:"), 1);
}

void TestCliBuild::watchLineCountsWarnings_data() {
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<int>("warnings"); // a class that can't start as the file name does
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("none") << QStringList{QStringLiteral("logo.png")} << 0
                          << QByteArray(", 0 warnings\n");
    QTest::newRow("one") << QStringList{QStringLiteral("+plus.png"), QStringLiteral("logo.png")}
                         << 1 << QByteArray(", 1 warning\n");
    QTest::newRow("two") << QStringList{QStringLiteral("+plus.png"), QStringLiteral("1 photo.jpg")}
                         << 2 << QByteArray(", 2 warnings\n");
}

// The line that ends each run of a watch counts the run's warnings in plain words.
void TestCliBuild::watchLineCountsWarnings() {
    QFETCH(QStringList, images);
    QFETCH(int, warnings);
    QFETCH(QByteArray, ending);
    for (const QString& image : images)
        QVERIFY(QFile::copy(kFixtures + image, path(image)));
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.start(QStringLiteral(EMBEDORA_CLI),
                  QStringList{QStringLiteral("css")} + images +
                      QStringList{QStringLiteral("-o"), QStringLiteral("out.css"),
                                  QStringLiteral("--watch")});
    QVERIFY(process.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("written to"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).endsWith("\n"), 10000);
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(process.waitForFinished(10000));
    QVERIFY2(err.endsWith(ending), err.constData());
    QCOMPARE(err.count("warning: "), warnings);
}

void TestCliBuild::cacheGivesSameOutput_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("css") << QStringList{QStringLiteral("css")};
    QTest::newRow("page") << QStringList{QStringLiteral("page")};
    QTest::newRow("PNG background") << QStringList{
        QStringLiteral("css"), QStringLiteral("--png-background"), QStringLiteral("#102030")};
    QTest::newRow("SVG as Base64")
        << QStringList{QStringLiteral("css"), QStringLiteral("--svg-base64")};
    QTest::newRow("verbose, size warnings")
        << QStringList{QStringLiteral("page"), QStringLiteral("--verbose"),
                       QStringLiteral("--warn-size"), QStringLiteral("1")};
}

// The fixtures are old files, so the second cached run takes every picture from the cache.
void TestCliBuild::cacheGivesSameOutput() {
    QFETCH(QStringList, args);
    QVERIFY(WriteFileBytes(path(QStringLiteral("r.svg")),
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"2\">"
                           "<rect width=\"4\" height=\"2\" fill=\"#c00\"/></svg>"));
    QVERIFY(WriteFileBytes(
        path(QStringLiteral("nosize.svg")),
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"5\" height=\"3\"/></svg>"));
    QStringList images{QStringLiteral("r.svg"), QStringLiteral("nosize.svg")};
    for (const char* name : {"logo.png", "alpha.png", "photo.jpg", "anim.gif", "icon.ico",
                             "pic.bmp", "scan.tif", "1 photo.jpg", "a.b.png", "a_b.png"})
        images << kFixtures + QString::fromUtf8(name);
    const CliResult plain = RunCli(args + images, m_dir->path());
    QCOMPARE(plain.exitCode, 0);
    for (int round = 0; round < 2; ++round) {
        const CliResult cached =
            RunCli(args + images + QStringList{QStringLiteral("--cache"), QStringLiteral("c")},
                   m_dir->path());
        QCOMPARE(cached.exitCode, 0);
        QCOMPARE(cached.err, plain.err);
        QVERIFY(cached.out == plain.out);
    }
    QCOMPARE(QDir(path(QStringLiteral("c"))).entryList(QDir::Files).size(), images.size());
}

// Runs killed at any moment and runs at the same time leave a cache that gives the output of
// a run without one.
void TestCliBuild::cacheSurvivesKillsAndSharing() {
    QStringList images;
    for (const char* name : {"logo.png", "alpha.png", "photo.jpg", "anim.gif", "icon.ico",
                             "pic.bmp", "scan.tif", "clear.png", "SHOUT.PNG"})
        images << kFixtures + QString::fromUtf8(name);
    const QStringList args = QStringList{QStringLiteral("css")} + images;
    const QStringList cached = args + QStringList{QStringLiteral("--cache"), QStringLiteral("c")};
    const CliResult plain = RunCli(args, m_dir->path());
    QCOMPARE(plain.exitCode, 0);
    for (int delay = 0; delay < 40; delay += 4) {
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        process.start(QStringLiteral(EMBEDORA_CLI), cached);
        QVERIFY(process.waitForStarted());
        QTest::qWait(delay);
        // It may have ended already, the cache filled.
        process.kill();
        process.waitForFinished();
        QVERIFY(RunCli(cached, m_dir->path()).out == plain.out);
    }
    std::vector<std::unique_ptr<QProcess>> together;
    for (int i = 0; i < 4; ++i) {
        together.push_back(std::make_unique<QProcess>());
        together.back()->setWorkingDirectory(m_dir->path());
        // Half of them fill a fresh folder while the others read it.
        together.back()->start(QStringLiteral(EMBEDORA_CLI),
                               args +
                                   QStringList{QStringLiteral("--cache"),
                                               i % 2 ? QStringLiteral("c") : QStringLiteral("d")});
    }
    for (const auto& process : together) {
        QVERIFY(process->waitForFinished(60000));
        QCOMPARE(process->exitCode(), 0);
        QVERIFY(process->readAllStandardOutput() == plain.out);
    }
    QVERIFY(RunCli(cached, m_dir->path()).out == plain.out);
    // Nothing but entries is left behind.
    for (const QString& folder : {QStringLiteral("c"), QStringLiteral("d")})
        for (const QString& name :
             QDir(path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            QVERIFY2(name.endsWith(QStringLiteral(".pic")), qPrintable(name));
}

void TestCliBuild::unusableCacheIsWarnedAbout() {
    QVERIFY(WriteFileBytes(path(QStringLiteral("file")), "x"));
    const QStringList args{QStringLiteral("css"), kFixtures + QStringLiteral("logo.png")};
    const CliResult plain = RunCli(args, m_dir->path());
    const CliResult result = RunCli(
        args + QStringList{QStringLiteral("--cache"), QStringLiteral("file/sub")}, m_dir->path());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, plain.out);
    QCOMPARE(result.err,
             QByteArray("embedora-cli: warning: Unable to create the cache folder \"file/sub\": "
                        "\"file\" is not a folder; running without the cache\n"));
    // --cache-max 0 keeps nothing.
    const CliResult none =
        RunCli(args + QStringList{QStringLiteral("--cache"), QStringLiteral("c"),
                                  QStringLiteral("--cache-max"), QStringLiteral("0")},
               m_dir->path());
    QCOMPARE(none.exitCode, 0);
    QCOMPARE(none.out, plain.out);
    QVERIFY(QDir(path(QStringLiteral("c"))).isEmpty());
}

void TestCliBuild::cacheFolderThatIsNoFolder_data() {
    QTest::addColumn<QString>("cache");
    QTest::addColumn<QByteArray>("warning");
    QTest::newRow("a file") << QStringLiteral("cd")
                            << QByteArray("Unable to use \"cd\" as the cache folder: it is not a "
                                          "folder");
    QTest::newRow("a link to a file")
        << QStringLiteral("link")
        << QByteArray("Unable to use \"link\" as the cache folder: it "
                      "is not a folder");
    QTest::newRow("a FIFO") << QStringLiteral("fifo")
                            << QByteArray("Unable to use \"fifo\" as the cache folder: it is not "
                                          "a folder");
    QTest::newRow("in a file") << QStringLiteral("cd/sub")
                               << QByteArray("Unable to create the cache folder \"cd/sub\": "
                                             "\"cd\" is not a folder");
    QTest::newRow("deeper in a file")
        << QStringLiteral("made/cd/x/y")
        << QByteArray("Unable to create the cache folder \"made/cd/x/y\": \"made/cd\" is not a "
                      "folder");
}

// A cache that can't be a folder is named as such, with the part of its path at fault; the run
// goes on without it.
void TestCliBuild::cacheFolderThatIsNoFolder() {
    QFETCH(QString, cache);
    QFETCH(QByteArray, warning);
    QVERIFY(WriteFileBytes(path(QStringLiteral("cd")), "x"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("made"))));
    QVERIFY(WriteFileBytes(path(QStringLiteral("made/cd")), "x"));
    QVERIFY(QFile::link(QStringLiteral("cd"), path(QStringLiteral("link"))));
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    const QStringList args{QStringLiteral("css"), kFixtures + QStringLiteral("logo.png")};
    const CliResult plain = RunCli(args, m_dir->path());
    const CliResult result =
        RunCli(args + QStringList{QStringLiteral("--cache"), cache}, m_dir->path());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, plain.out);
    QCOMPARE(result.err, "embedora-cli: warning: " + warning + "; running without the cache\n");
    QCOMPARE(ReadFileBytes(path(QStringLiteral("cd"))), QByteArray("x"));
}

// A retina set is made of two cached pictures: a partner that changes size between runs must
// break the set up in the cached run as in a plain one, and mend it again.
void TestCliBuild::retinaPartnersThroughCache() {
    QImage one(4, 2, QImage::Format_RGB32);
    one.fill(Qt::red);
    QVERIFY(one.save(path(QStringLiteral("pair.png"))));
    const QStringList args{QStringLiteral("css"), QStringLiteral("--retina"),
                           QStringLiteral("--verbose"), QStringLiteral("pair.png"),
                           QStringLiteral("pair@2x.png")};
    const QStringList cached = args + QStringList{QStringLiteral("--cache"), QStringLiteral("c")};
    for (const QSize partner : {QSize(8, 4), QSize(6, 4), QSize(8, 4)}) {
        QVERIFY(one.scaled(partner).save(path(QStringLiteral("pair@2x.png"))));
        // Past the cache's timestamp tick, so the second cached run takes both from the cache.
        QTest::qSleep(150);
        const CliResult plain = RunCli(args, m_dir->path());
        QCOMPARE(plain.exitCode, 0);
        QCOMPARE(plain.err.contains("1 retina pair"), partner == QSize(8, 4));
        for (int round = 0; round < 2; ++round) {
            const CliResult result = RunCli(cached, m_dir->path());
            QCOMPARE(result.exitCode, 0);
            QCOMPARE(result.err, plain.err);
            QVERIFY(result.out == plain.out);
        }
    }
}

namespace {

struct stat statOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        status.st_ino = 0;
    return status;
}

bool setTimes(const QString& path, const timespec& modified) {
    const timespec times[2] = {modified, modified};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

std::int64_t nanoseconds(const timespec& time) {
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// What is done between a run that wrote the output and the next, in the folder of the run.
enum class Change {
    Nothing,
    InputTouched,      // its bytes as they were
    InputBytesChanged, // same size, its modification time put back
    OutputEdited,      // same size, its modification time put back
    OutputReplaced,    // the same bytes, another file
    OptionChanged,     // --svg-base64
    InputAdded,        // an image more
    InputRemoved,      // an image fewer
    InputsReordered,   // the same images, two swapped
    ExtraCssChanged,   // its bytes
    OutputRemoved,     // gone
};

} // namespace

void TestCliBuild::upToDateOutputLeftAlone_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("leftAlone");
    QTest::newRow("nothing changed") << Change::Nothing << true;
    QTest::newRow("an input touched, its bytes the same") << Change::InputTouched << true;
    QTest::newRow("an input's bytes changed, size and time the same")
        << Change::InputBytesChanged << false;
    QTest::newRow("the output edited by hand") << Change::OutputEdited << false;
    QTest::newRow("the output replaced by a copy") << Change::OutputReplaced << false;
    QTest::newRow("an option changed") << Change::OptionChanged << false;
    QTest::newRow("an input added") << Change::InputAdded << false;
    QTest::newRow("an input removed") << Change::InputRemoved << false;
    QTest::newRow("inputs reordered") << Change::InputsReordered << false;
    QTest::newRow("the extra CSS changed") << Change::ExtraCssChanged << false;
    QTest::newRow("the output removed") << Change::OutputRemoved << false;
}

// With --cache and -o, a run finds the output it wrote last up to date when nothing it is made
// of changed: the file is not written again, only its time moves on, and standard error and
// the dependency file are as a full run's. Anything else writes it afresh, as without the
// cache.
void TestCliBuild::upToDateOutputLeftAlone() {
    QFETCH(Change, change);
    QFETCH(bool, leftAlone);
    const QString svg = path(QStringLiteral("r.svg"));
    QVERIFY(WriteFileBytes(svg,
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"2\">"
                           "<rect width=\"4\" height=\"2\" fill=\"#c00\"/></svg>"));
    QVERIFY(WriteFileBytes(
        path(QStringLiteral("nosize.svg")),
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"5\" height=\"3\"/></svg>"));
    QVERIFY(WriteFileBytes(path(QStringLiteral("extra.css")), "margin: 0;\n"));
    QStringList images{QStringLiteral("r.svg"), QStringLiteral("nosize.svg")};
    for (const char* name : {"logo.png", "photo.jpg", "a.b.png", "a_b.png"}) {
        QVERIFY(QFile::copy(kFixtures + QString::fromUtf8(name), path(QString::fromUtf8(name))));
        images << QString::fromUtf8(name);
    }
    // Older than the cache's timestamp tick, so the next run takes them from the cache.
    const timespec past{1'700'000'000, 123'456'789};
    for (const QString& name : images + QStringList{QStringLiteral("extra.css")})
        QVERIFY(setTimes(path(name), past));
    QStringList options{QStringLiteral("css"),         QStringLiteral("--verbose"),
                        QStringLiteral("--warn-size"), QStringLiteral("1"),
                        QStringLiteral("--extra-css"), QStringLiteral("extra.css")};
    const QStringList build{QStringLiteral("--cache"),   QStringLiteral("c"),
                            QStringLiteral("-o"),        QStringLiteral("out.css"),
                            QStringLiteral("--depfile"), QStringLiteral("out.d")};
    const QString out = path(QStringLiteral("out.css"));
    const CliResult first = RunCli(options + images + build, m_dir->path());
    QCOMPARE(first.exitCode, 0);
    const struct stat written = statOf(out);

    switch (change) {
    case Change::Nothing:
        break;
    case Change::InputTouched:
        QVERIFY(setTimes(path(QStringLiteral("logo.png")), {1'700'000'100, 0}));
        break;
    case Change::InputBytesChanged: {
        const struct stat before = statOf(svg);
        QByteArray bytes = ReadFileBytes(svg);
        bytes.replace("#c00", "#0c0");
        QVERIFY(WriteFileBytes(svg, bytes));
        QVERIFY(setTimes(svg, before.st_mtim));
        QCOMPARE(statOf(svg).st_size, before.st_size);
        break;
    }
    case Change::OutputEdited: {
        QByteArray bytes = ReadFileBytes(out);
        bytes.replace("no-repeat", "no-REPEAT");
        QVERIFY(WriteFileBytes(out, bytes));
        QVERIFY(setTimes(out, written.st_mtim));
        break;
    }
    case Change::OutputReplaced:
        QVERIFY(QFile::copy(out, path(QStringLiteral("copy.css"))));
        QVERIFY(::rename(QFile::encodeName(path(QStringLiteral("copy.css"))).constData(),
                         QFile::encodeName(out).constData()) == 0);
        break;
    case Change::OptionChanged:
        options << QStringLiteral("--svg-base64");
        break;
    case Change::InputAdded:
        QVERIFY(
            QFile::copy(kFixtures + QStringLiteral("pic.bmp"), path(QStringLiteral("pic.bmp"))));
        images << QStringLiteral("pic.bmp");
        break;
    case Change::InputRemoved:
        images.removeAt(2);
        break;
    case Change::InputsReordered:
        images.swapItemsAt(0, 2);
        break;
    case Change::ExtraCssChanged:
        QVERIFY(WriteFileBytes(path(QStringLiteral("extra.css")), "margin: 1;\n"));
        QVERIFY(setTimes(path(QStringLiteral("extra.css")), past));
        break;
    case Change::OutputRemoved:
        QVERIFY(QFile::remove(out));
        break;
    }

    const struct stat before = statOf(out);
    // What a run without the cache tells and writes, to standard output.
    const CliResult plain = RunCli(options + images, m_dir->path());
    QCOMPARE(plain.exitCode, 0);
    const QByteArray dependencies = ReadFileBytes(path(QStringLiteral("out.d")));
    QVERIFY(QFile::remove(path(QStringLiteral("out.d"))));
    const CliResult again = RunCli(options + images + build, m_dir->path());
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.err, plain.err);
    QVERIFY(ReadFileBytes(out) == plain.out);
    const struct stat now = statOf(out);
    // A file written again is a new one, put in the old one's place.
    QCOMPARE(now.st_ino == before.st_ino, leftAlone);
    if (leftAlone) {
        QCOMPARE(now.st_ino, written.st_ino);
        QVERIFY(nanoseconds(now.st_mtim) > nanoseconds(written.st_mtim));
        QCOMPARE(ReadFileBytes(path(QStringLiteral("out.d"))), dependencies);
    }
    QVERIFY(ReadFileBytes(path(QStringLiteral("out.d"))).startsWith("out.css: "));
    // The next run finds what this one left up to date.
    const CliResult third = RunCli(options + images + build, m_dir->path());
    QCOMPARE(third.err, plain.err);
    QCOMPARE(statOf(out).st_ino, now.st_ino);
    QVERIFY(ReadFileBytes(out) == plain.out);
}

void TestCliBuild::upToDateTellsWhatAFullRunTells_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("page, verbose")
        << QStringList{QStringLiteral("page"), QStringLiteral("--verbose")};
    QTest::newRow("verbose, optimised") << QStringList{
        QStringLiteral("css"), QStringLiteral("--verbose"), QStringLiteral("--optimize")};
    QTest::newRow("retina, verbose") << QStringList{
        QStringLiteral("css"), QStringLiteral("--retina"), QStringLiteral("--verbose")};
    QTest::newRow("json, a name not UTF-8")
        << QStringList{QStringLiteral("css"), QStringLiteral("--format"), QStringLiteral("json")};
    QTest::newRow("over --max-size")
        << QStringList{QStringLiteral("css"), QStringLiteral("--max-size"), QStringLiteral("0")};
}

// An output left alone is told of exactly as a full run tells of it, whatever the options ask
// for on standard error, and a run that fails (over --max-size) fails the same way with the
// output untouched.
void TestCliBuild::upToDateTellsWhatAFullRunTells() {
    QFETCH(QStringList, args);
    QImage one(4, 2, QImage::Format_RGB32);
    one.fill(Qt::red);
    QVERIFY(one.save(path(QStringLiteral("pair.png"))));
    QVERIFY(one.scaled(8, 4).save(path(QStringLiteral("pair@2x.png"))));
    QVERIFY(one.scaled(6, 4).save(path(QStringLiteral("odd.png"))));
    QVERIFY(one.scaled(10, 4).save(path(QStringLiteral("odd@2x.png"))));
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("photo.jpg"),
                        path(QString::fromLatin1("caf\xE9.jpg"))));
    QStringList images{QStringLiteral("pair.png"), QStringLiteral("pair@2x.png"),
                       QStringLiteral("odd.png"), QStringLiteral("odd@2x.png"),
                       QString::fromLatin1("caf\xE9.jpg")};
    for (const QString& name : images)
        QVERIFY(setTimes(path(name), {1'700'000'000, 0}));
    const QString out = path(QStringLiteral("out.css"));
    QVERIFY(WriteFileBytes(out, "before"));
    const QStringList build{QStringLiteral("--cache"), QStringLiteral("c"), QStringLiteral("-o"),
                            QStringLiteral("out.css")};
    const bool fails = args.contains(QStringLiteral("--max-size"));
    // The first run under --max-size fails too: the output is made without it, then checked.
    const QStringList made = fails ? QStringList{QStringLiteral("css")} : args;
    QCOMPARE(RunCli(made + images + build, m_dir->path()).exitCode, 0);
    const struct stat written = statOf(out);
    const QByteArray bytes = ReadFileBytes(out);
    const CliResult plain = RunCli(args + images, m_dir->path());
    QCOMPARE(plain.exitCode, fails ? 1 : 0);
    for (int round = 0; round < 2; ++round) {
        const CliResult again = RunCli(args + images + build, m_dir->path());
        QCOMPARE(again.exitCode, plain.exitCode);
        QCOMPARE(again.err, plain.err);
        QCOMPARE(statOf(out).st_ino, written.st_ino);
        QVERIFY(ReadFileBytes(out) == (fails ? bytes : plain.out));
        if (fails)
            QCOMPARE(nanoseconds(statOf(out).st_mtim), nanoseconds(written.st_mtim));
    }
}

namespace {

// What a change of options alone does to an output the cache found up to date.
enum class Expect {
    Rewritten, // another output: written afresh
    LeftAlone, // the same bytes: left as it is, only its time set
    Either,    // the same bytes, either way
};

struct OptionRow {
    const char* name;
    QStringList first;  // the run that wrote the output
    QStringList second; // the run after it
    Expect expect;
};

QStringList css(const QStringList& options = {}) {
    return QStringList{QStringLiteral("css")} + options;
}

// A row for each option of css and page: what it changes, or that it changes no byte.
std::vector<OptionRow> optionRows() {
    const QString color = QStringLiteral("--png-background");
    const QString format = QStringLiteral("--format");
    const QString selector = QStringLiteral("--selector");
    return {
        {"css, then page", css(), {QStringLiteral("page")}, Expect::Rewritten},
        {"a files list added", css(),
         css({QStringLiteral("--files-list"), QStringLiteral("list.txt")}), Expect::Rewritten},
        {"a PNG background", css(), css({color, QStringLiteral("#102030")}), Expect::Rewritten},
        {"another PNG background", css({color, QStringLiteral("#102030")}),
         css({color, QStringLiteral("#203040")}), Expect::Rewritten},
        {"extra CSS", css(), css({QStringLiteral("--extra-css"), QStringLiteral("extra.css")}),
         Expect::Rewritten},
        {"SVG as Base64", css(), css({QStringLiteral("--svg-base64")}), Expect::Rewritten},
        {"optimised", css(), css({QStringLiteral("--optimize")}), Expect::Rewritten},
        {"retina", css(), css({QStringLiteral("--retina")}), Expect::Rewritten},
        {"retina, page",
         {QStringLiteral("page")},
         {QStringLiteral("page"), QStringLiteral("--retina")},
         Expect::Rewritten},
        {"vars", css(), css({format, QStringLiteral("vars")}), Expect::Rewritten},
        {"scss", css(), css({format, QStringLiteral("scss")}), Expect::Rewritten},
        {"json", css(), css({format, QStringLiteral("json")}), Expect::Rewritten},
        {"vars, then scss", css({format, QStringLiteral("vars")}),
         css({format, QStringLiteral("scss")}), Expect::Rewritten},
        {"the default form named", css(), css({format, QStringLiteral("css")}), Expect::Either},
        {"a selector", css(), css({selector, QStringLiteral("#{class}")}), Expect::Rewritten},
        {"another selector", css({selector, QStringLiteral("#{class}")}),
         css({selector, QStringLiteral(".x-{name}")}), Expect::Rewritten},
        {"nothing missing to skip", css(), css({QStringLiteral("--skip-missing")}), Expect::Either},
        {"LF line ends", css(), css({QStringLiteral("--line-ends"), QStringLiteral("lf")}),
         Expect::Rewritten},
        {"the default line ends named", css(),
         css({QStringLiteral("--line-ends"), QStringLiteral("crlf")}), Expect::Either},
        {"no folder to descend", css(), css({QStringLiteral("--recursive")}), Expect::Either},
        {"a config file", css(), css({QStringLiteral("--config"), QStringLiteral("conf.json")}),
         Expect::Rewritten},
        {"size warnings", css(), css({QStringLiteral("--warn-size"), QStringLiteral("0")}),
         Expect::LeftAlone},
        {"a size limit not reached", css(),
         css({QStringLiteral("--max-size"), QStringLiteral("100000")}), Expect::LeftAlone},
        {"verbose", css(), css({QStringLiteral("--verbose")}), Expect::LeftAlone},
        {"a dependency file", css(), css({QStringLiteral("--depfile"), QStringLiteral("out.d")}),
         Expect::LeftAlone},
        {"a cache bound", css(), css({QStringLiteral("--cache-max"), QStringLiteral("100")}),
         Expect::LeftAlone},
    };
}

// Options no row can change: every run of the rows names its cache and output, a watch runs
// until it is stopped, and help runs nothing.
const QStringList kOptionsOfEveryRun{QStringLiteral("--cache"), QStringLiteral("-o"),
                                     QStringLiteral("--watch"), QStringLiteral("-h")};

} // namespace

void TestCliBuild::upToDateFollowsEveryOption_data() {
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<Expect>("expect");
    for (const OptionRow& row : optionRows())
        QTest::newRow(row.name) << row.first << row.second << row.expect;
}

// A change of options alone, the inputs as they were: an option that changes the output has the
// output written afresh, one that changes no byte of it leaves it alone.
void TestCliBuild::upToDateFollowsEveryOption() {
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(Expect, expect);
    // A drawing with room to optimise, a PNG with transparency, a retina pair.
    QVERIFY(WriteFileBytes(path(QStringLiteral("r.svg")),
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"2\">\n"
                           "  <!-- red -->\n  <rect width=\"4\" height=\"2\" fill=\"#cc0000\"/>\n"
                           "</svg>\n"));
    QImage one(4, 2, QImage::Format_RGB32);
    one.fill(Qt::red);
    QVERIFY(one.save(path(QStringLiteral("pair.png"))));
    QVERIFY(one.scaled(8, 4).save(path(QStringLiteral("pair@2x.png"))));
    QVERIFY(
        QFile::copy(kFixtures + QStringLiteral("alpha.png"), path(QStringLiteral("alpha.png"))));
    QVERIFY(
        QFile::copy(kFixtures + QStringLiteral("photo.jpg"), path(QStringLiteral("photo.jpg"))));
    QVERIFY(WriteFileBytes(path(QStringLiteral("list.txt")), "photo.jpg\n"));
    QVERIFY(WriteFileBytes(path(QStringLiteral("extra.css")), "margin: 0;\n"));
    QVERIFY(WriteFileBytes(path(QStringLiteral("conf.json")), "{\"lineEnds\": \"lf\"}\n"));
    const QStringList images{QStringLiteral("r.svg"), QStringLiteral("pair.png"),
                             QStringLiteral("pair@2x.png"), QStringLiteral("alpha.png")};
    for (const QString& name :
         images + QStringList{QStringLiteral("photo.jpg"), QStringLiteral("list.txt"),
                              QStringLiteral("extra.css"), QStringLiteral("conf.json")})
        QVERIFY(setTimes(path(name), {1'700'000'000, 0}));
    const QStringList build{QStringLiteral("--cache"), QStringLiteral("c"), QStringLiteral("-o"),
                            QStringLiteral("out.css")};
    QCOMPARE(RunCli(first + images + build, m_dir->path()).exitCode, 0);
    // Up to date once, so the record is the one such a run leaves.
    QCOMPARE(RunCli(first + images + build, m_dir->path()).exitCode, 0);
    const QString out = path(QStringLiteral("out.css"));
    const struct stat written = statOf(out);
    // Without the cache and the options that need it or -o.
    const auto alone = [](QStringList args) {
        for (const QString& option : {QStringLiteral("--depfile"), QStringLiteral("--cache-max")})
            if (const qsizetype at = args.indexOf(option); at >= 0)
                args.remove(at, 2);
        return args;
    };
    const CliResult plainFirst = RunCli(alone(first) + images, m_dir->path());
    const CliResult plain = RunCli(alone(second) + images, m_dir->path());
    QCOMPARE(plain.exitCode, 0);
    if (expect == Expect::Rewritten)
        QVERIFY(plain.out != plainFirst.out);
    else
        QVERIFY(plain.out == plainFirst.out);
    const CliResult again = RunCli(second + images + build, m_dir->path());
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.err, plain.err);
    QVERIFY(ReadFileBytes(out) == plain.out);
    if (expect == Expect::LeftAlone)
        QCOMPARE(statOf(out).st_ino, written.st_ino);
}

// The table above names every option css and page list in their help, so an option added
// later gets its row (or its place among those of every run) before it ships.
void TestCliBuild::everyOptionHasAnUpToDateRow() {
    QSet<QString> named(kOptionsOfEveryRun.begin(), kOptionsOfEveryRun.end());
    for (const OptionRow& row : optionRows())
        for (const QString& argument : row.first + row.second)
            if (argument.startsWith(QLatin1Char('-')))
                named.insert(argument);
    static const QRegularExpression option(QStringLiteral("^  (-[-A-Za-z0-9]+)"));
    for (const QString& command : {QStringLiteral("css"), QStringLiteral("page")}) {
        const CliResult help = RunCli({QStringLiteral("help"), command});
        QCOMPARE(help.exitCode, 0);
        int options = 0;
        for (const QString& line : QString::fromUtf8(help.out).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = option.match(line);
            if (!match.hasMatch())
                continue;
            ++options;
            QVERIFY2(named.contains(match.captured(1)),
                     qPrintable(command + QStringLiteral(" ") + match.captured(1) +
                                QStringLiteral(" has no row in upToDateFollowsEveryOption")));
        }
        QVERIFY(options > 10);
    }
}

// A named pipe where an entry or a record is expected (planted, or left by some tool) is not
// waited on: the run gives the output of a run without the cache and leaves the pipes be.
void TestCliBuild::cacheNeverWaitsOnPipes() {
    for (const char* name : {"logo.png", "photo.jpg"}) {
        QVERIFY(QFile::copy(kFixtures + QString::fromUtf8(name), path(QString::fromUtf8(name))));
        QVERIFY(setTimes(path(QString::fromUtf8(name)), {1'700'000'000, 0}));
    }
    const QStringList args{QStringLiteral("css"), QStringLiteral("logo.png"),
                           QStringLiteral("photo.jpg")};
    const QStringList build{QStringLiteral("--cache"), QStringLiteral("c"), QStringLiteral("-o"),
                            QStringLiteral("out.css")};
    QCOMPARE(RunCli(args + build, m_dir->path()).exitCode, 0);
    const CliResult plain = RunCli(args, m_dir->path());
    const QDir cache(path(QStringLiteral("c")));
    const QStringList names = cache.entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(names.size(), 3); // two pictures and the output's record
    for (const QString& name : names) {
        QVERIFY(QFile::remove(cache.filePath(name)));
        QCOMPARE(::mkfifo(QFile::encodeName(cache.filePath(name)).constData(), 0600), 0);
    }
    CliLaunch launch;
    launch.workingDir = m_dir->path();
    launch.timeoutMs = 30000;
    for (const QStringList& more :
         {QStringList(), QStringList{QStringLiteral("--cache-max"), QStringLiteral("0")}}) {
        const CliResult result = RunCli(args + build + more, launch);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, plain.err);
        QVERIFY(ReadFileBytes(path(QStringLiteral("out.css"))) == plain.out);
        for (const QString& name : names)
            QVERIFY2(S_ISFIFO(statOf(cache.filePath(name)).st_mode), qPrintable(name));
    }
}

// An entry or record larger than any the cache writes (here a sparse file of 4 GiB, whose
// reading would take a minute and as many gigabytes) is skipped without being read: the run
// fits in little memory and gives the output of a run without the cache.
void TestCliBuild::hugeEntrySkippedUnread() {
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("logo.png"), path(QStringLiteral("logo.png"))));
    QVERIFY(setTimes(path(QStringLiteral("logo.png")), {1'700'000'000, 0}));
    const QStringList args{QStringLiteral("css"), QStringLiteral("logo.png")};
    const QStringList build{QStringLiteral("--cache"), QStringLiteral("c"), QStringLiteral("-o"),
                            QStringLiteral("out.css")};
    QCOMPARE(RunCli(args + build, m_dir->path()).exitCode, 0);
    const CliResult plain = RunCli(args, m_dir->path());
    const QDir cache(path(QStringLiteral("c")));
    const QStringList names = cache.entryList(QDir::Files);
    QCOMPARE(names.size(), 2); // the picture's entry and the output's record
    for (const QString& name : names)
        QVERIFY(QFile::resize(cache.filePath(name), qint64(1) << 32));
    CliLaunch small;
    small.workingDir = m_dir->path();
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves its shadow memory up front and can't start under such a limit;
    // there the run still has to give the plain output.
    small.addressSpace = rlim_t(256) << 20;
#endif
    const CliResult result = RunCli(args + build, small);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, plain.err);
    QVERIFY(ReadFileBytes(path(QStringLiteral("out.css"))) == plain.out);
}

// A cache folder any user may write (a sticky one, as /tmp is): what another user made there,
// entries and records alike, is neither used nor removed, and the folder is warned about once.
void TestCliBuild::sharedFolderTrustsOnlyOwnFiles() {
    if (::geteuid() != 0)
        QSKIP("running as another user needs root");
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::permissions(m_dir->path()) |
                                                     QFile::ReadOther | QFile::ExeOther));
    for (const char* name : {"logo.png", "photo.jpg"}) {
        QVERIFY(QFile::copy(kFixtures + QString::fromUtf8(name), path(QString::fromUtf8(name))));
        QVERIFY(setTimes(path(QString::fromUtf8(name)), {1'700'000'000, 0}));
    }
    const QString shared = path(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QStringList args{QStringLiteral("css"), QStringLiteral("logo.png"),
                           QStringLiteral("photo.jpg"), QStringLiteral("--cache"),
                           QStringLiteral("shared")};
    const QByteArray warning("embedora-cli: warning: other users can write the cache folder "
                             "\"shared\": only what this user made there is used or removed\n");
    // Another user fills the folder and writes an output there, with its record.
    CliLaunch other;
    other.workingDir = m_dir->path();
    other.asNobody = true;
    const QStringList theirs{QStringLiteral("-o"), QStringLiteral("shared/theirs.css")};
    const CliResult planted = RunCli(args + theirs, other);
    if (planted.exitCode == kCannotDropPrivileges)
        QSKIP("can't run as nobody here");
    QCOMPARE(planted.exitCode, 0);
    QCOMPARE(planted.err, warning);
    const QDir folder(shared);
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(names.size(), 4); // two entries, a record and the output
    QMap<QString, QByteArray> before;
    for (const QString& name : names)
        before[name] = ReadFileBytes(folder.filePath(name));
    const struct stat theirsBefore = statOf(folder.filePath(QStringLiteral("theirs.css")));

    const CliResult plain = RunCli(args.mid(0, 3), m_dir->path());
    // Its record, for the same output, program, options and inputs, is not this user's.
    const CliResult mine = RunCli(args + theirs, m_dir->path());
    QCOMPARE(mine.exitCode, 0);
    QCOMPARE(mine.err, warning + plain.err);
    QVERIFY(ReadFileBytes(folder.filePath(QStringLiteral("theirs.css"))) == plain.out);
    QVERIFY(statOf(folder.filePath(QStringLiteral("theirs.css"))).st_ino != theirsBefore.st_ino);
    // Past the bound, the clean-up takes only this user's own.
    const CliResult none =
        RunCli(args + QStringList{QStringLiteral("--cache-max"), QStringLiteral("0"),
                                  QStringLiteral("-o"), QStringLiteral("out.css")},
               m_dir->path());
    QCOMPARE(none.exitCode, 0);
    QCOMPARE(none.err, warning + plain.err);
    QVERIFY(ReadFileBytes(path(QStringLiteral("out.css"))) == plain.out);
    for (const QString& name : names) {
        if (name == QStringLiteral("theirs.css"))
            continue;
        QVERIFY2(ReadFileBytes(folder.filePath(name)) == before[name], qPrintable(name));
        QCOMPARE(statOf(folder.filePath(name)).st_uid, uid_t(65534));
    }
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), names);
}

void TestCliBuild::concurrentRunRecordsOnlyItsOwnOutput_data() {
    QTest::addColumn<bool>("upToDate");
    QTest::newRow("the held run writes the output") << false;
    QTest::newRow("the held run finds it up to date") << true;
}

// Two runs write one output with different options at once: the one to finish last records
// the output only if it is still the file it wrote (or found up to date), so the next run of
// its options never takes the other's output for its own.
void TestCliBuild::concurrentRunRecordsOnlyItsOwnOutput() {
#ifndef EMBEDORA_TEST_HOOKS
    QSKIP("needs a build with EMBEDORA_TEST_HOOKS");
#endif
    QFETCH(bool, upToDate);
    for (const char* name : {"logo.png", "photo.jpg"}) {
        QVERIFY(QFile::copy(kFixtures + QString::fromUtf8(name), path(QString::fromUtf8(name))));
        QVERIFY(setTimes(path(QString::fromUtf8(name)), {1'700'000'000, 0}));
    }
    const QStringList images{QStringLiteral("logo.png"), QStringLiteral("photo.jpg"),
                             QStringLiteral("--cache"), QStringLiteral("c")};
    const QStringList held = QStringList{QStringLiteral("css")} + images;
    const QStringList other =
        QStringList{QStringLiteral("css"), QStringLiteral("--format"), QStringLiteral("vars")} +
        images;
    const QStringList out{QStringLiteral("-o"), QStringLiteral("out.css")};
    if (upToDate)
        QCOMPARE(RunCli(held + out, m_dir->path()).exitCode, 0);
    QProcess first;
    first.setWorkingDirectory(m_dir->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("EMBEDORA_HOLD_AFTER_OUTPUT"), QStringLiteral("1"));
    first.setProcessEnvironment(environment);
    first.setReadChannel(QProcess::StandardError);
    first.start(QStringLiteral(EMBEDORA_CLI), held + out);
    QByteArray said;
    while (!said.contains("held\n") && first.waitForReadyRead(60000))
        said += first.readAllStandardError();
    QCOMPARE(said, QByteArray("embedora-cli: held\n"));
    QCOMPARE(RunCli(other + out, m_dir->path()).exitCode, 0);
    first.closeWriteChannel();
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    const CliResult plain = RunCli(held, m_dir->path());
    QCOMPARE(RunCli(held + out, m_dir->path()).exitCode, 0);
    QVERIFY(ReadFileBytes(path(QStringLiteral("out.css"))) == plain.out);
}

QTEST_GUILESS_MAIN(TestCliBuild)
#include "cli_build_test.moc"
