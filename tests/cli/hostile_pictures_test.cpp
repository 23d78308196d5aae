// embedora-cli on pictures made to hurt: SVG documents that name pipes, devices, themselves and
// each other; animations whose frames cost far more than their bytes; headers that lie. Each run
// ends by itself with exit 0 or 1, a message that names the file, and -o's old file kept on a
// failure. Set EMBEDORA_KEEP_HOSTILE=DIR to keep the pictures there for trying them by hand.
#include "cli_run.h"
#include "hostile_samples.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace embedora::test;

namespace {

const QByteArray kOld = QByteArrayLiteral("/* the old style sheet */\n");
const QByteArray kSvgRoot = QByteArrayLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "width=\"20\" height=\"20\">");

QByteArray svg(const QByteArray& body, const QByteArray& prolog = {}) {
    return prolog + kSvgRoot + body + "<rect width=\"5\" height=\"5\" fill=\"red\"/></svg>\n";
}

QByteArray image(const QByteArray& reference) {
    return "<image xlink:href=\"" + reference + "\" width=\"10\" height=\"10\"/>";
}

QByteArray dataPng(int side) {
    return "data:image/png;base64," + flatPng(side, side).toBase64();
}

QByteArray failure(const QByteArray& file, const QByteArray& reason) {
    return "embedora-cli: Unable to read picture \"" + file + "\": " + reason + "\n";
}

// A run in dir with nothing on its standard input. Far beyond what any of these may take: a run
// still going by then hangs.
CliLaunch launchIn(const QString& dir) {
    CliLaunch launch;
    launch.workingDir = dir;
    launch.nullInput = true;
    launch.timeoutMs = 60000;
    return launch;
}

} // namespace

class TestHostilePictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void endsWithAMessage_data();
    void endsWithAMessage();
    void svgOpensNoFileItNames();
    void outOfMemoryIsToldAsSuch();

private:
    QString write(const QString& name, const QByteArray& bytes);
    QTemporaryDir m_temporary;
    QString m_dir;
};

QString TestHostilePictures::write(const QString& name, const QByteArray& bytes) {
    if (!WriteFileBytes(m_dir + QLatin1Char('/') + name, bytes))
        qFatal("cannot write a test picture");
    return name;
}

void TestHostilePictures::initTestCase() {
    QVERIFY(m_temporary.isValid());
    m_dir = qEnvironmentVariable("EMBEDORA_KEEP_HOSTILE", m_temporary.path());
    QVERIFY(QDir().mkpath(m_dir));
    QFile::remove(m_dir + QStringLiteral("/pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir + QStringLiteral("/pipe")).constData(), 0600), 0);
    const QByteArray here = QFile::encodeName(m_dir);

    write(QStringLiteral("fifo.svg"), svg(image("pipe") + image(here + "/pipe")));
    write(QStringLiteral("stdin.svg"), svg(image("/dev/stdin")));
    write(QStringLiteral("self.svg"), svg(image("self.svg") + image(here + "/self.svg")));
    write(QStringLiteral("ping.svg"), svg(image("pong.svg")));
    write(QStringLiteral("pong.svg"), svg(image("ping.svg")));
    write(QStringLiteral("sheet-zero.svg"), svg({}, "<?xml-stylesheet href=\"/dev/zero\"?>\n"));
    write(QStringLiteral("sheet-fifo.svg"),
          svg({}, "<?xml-stylesheet type=\"text/css\" href=\"pipe\"?>\n"));
    write(QStringLiteral("sheet-self.svg"),
          svg({}, "<?xml-stylesheet href=\"sheet-self.svg\"?>\n"));
    write(QStringLiteral("use-fifo.svg"),
          svg("<use xlink:href=\"pipe#a\"/><use href=\"/dev/zero#b\"/>"
              "<filter id=\"f\"><feImage xlink:href=\"pipe\"/></filter>"));
    write(QStringLiteral("inside.svg"),
          svg("<defs><rect id=\"r\" width=\"3\" height=\"3\"/></defs><use xlink:href=\"#r\"/>" +
              image(dataPng(40))));
    write(QStringLiteral("noisy.svg"),
          svg("<use xlink:href=\"#missing\"/><path d=\"M0 0L1e9 0L0 1e9z\"/>"
              "<rect width=\"3\" height=\"nope\"/>"));
    const QByteArray large = image(dataPng(5600));
    QByteArray many;
    for (int i = 0; i < 30; ++i)
        many += large;
    write(QStringLiteral("many.svg"), svg(many));
    // 1024 pictures of 256 x 256 are the budget exactly (64 MiB of grey pixels to draw); one
    // pixel more is over it.
    QByteArray atBudget;
    for (int i = 0; i < 1024; ++i)
        atBudget += image(dataPng(256));
    write(QStringLiteral("at-budget.svg"), svg(atBudget));
    write(QStringLiteral("over-budget.svg"), svg(atBudget + image(dataPng(1))));

    const std::string dot = webpPicture(1, 1, true);
    write(QStringLiteral("bomb.webp"),
          QByteArray::fromStdString(webpAnimation(8192, 8192, 2000, dot, 1, 1)));
    write(QStringLiteral("ordinary.webp"),
          QByteArray::fromStdString(
              webpAnimation(300, 300, 300, webpPicture(300, 300, false), 300, 300)));
    write(QStringLiteral("bomb.avif"), QByteArray::fromStdString(avifFrameBomb(512, 2100)));
    write(QStringLiteral("ordinary.avif"), QByteArray::fromStdString(avifFrameBomb(256, 300)));
    write(QStringLiteral("lying.avif"), QByteArray::fromStdString(avifLyingSize(512, 16, 16)));
    if (qEnvironmentVariableIsSet("EMBEDORA_KEEP_HOSTILE"))
        qInfo("pictures kept in %s", qPrintable(m_dir));
}

void TestHostilePictures::endsWithAMessage_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("err"); // empty: the run succeeds

    // References outside the document are left out, as a browser leaves them out.
    QTest::newRow("image names a pipe") << "fifo.svg" << QByteArray();
    QTest::newRow("image names standard input") << "stdin.svg" << QByteArray();
    QTest::newRow("image names its own document") << "self.svg" << QByteArray();
    QTest::newRow("two documents name each other") << "ping.svg" << QByteArray();
    QTest::newRow("style sheet instruction names /dev/zero") << "sheet-zero.svg" << QByteArray();
    QTest::newRow("style sheet instruction names a pipe") << "sheet-fifo.svg" << QByteArray();
    QTest::newRow("style sheet instruction names itself") << "sheet-self.svg" << QByteArray();
    QTest::newRow("use and feImage name files") << "use-fifo.svg" << QByteArray();
    QTest::newRow("references inside the document") << "inside.svg" << QByteArray();
    // What Qt SVG says about a document it draws anyway is no business of the user's.
    QTest::newRow("Qt SVG complains") << "noisy.svg" << QByteArray();
    QTest::newRow("data: pictures beyond the budget")
        << "many.svg"
        << failure("many.svg", "the pictures in it have more than 67108864 pixels in all");
    QTest::newRow("data: pictures at the budget") << "at-budget.svg" << QByteArray();
    QTest::newRow("data: pictures one pixel over the budget")
        << "over-budget.svg"
        << failure("over-budget.svg", "the pictures in it have more than 67108864 pixels in all");

    QTest::newRow("WebP frame bomb")
        << "bomb.webp"
        << failure("bomb.webp", "it has 2000 frames of 8192 x 8192: more than 536870912 pixels "
                                "to check");
    QTest::newRow("ordinary WebP animation") << "ordinary.webp" << QByteArray();
    QTest::newRow("AVIF frame bomb")
        << "bomb.avif"
        << failure("bomb.avif",
                   "it has 2100 frames of 512 x 512: more than 536870912 pixels to check");
    QTest::newRow("ordinary AVIF sequence") << "ordinary.avif" << QByteArray();
    // The frame is given cut to the box, so the size the style sheet is told is the size shown.
    QTest::newRow("AVIF size box that lies") << "lying.avif" << QByteArray();
}

void TestHostilePictures::endsWithAMessage() {
    QFETCH(QString, file);
    QFETCH(QByteArray, err);
    write(QStringLiteral("old.css"), kOld);
    CliLaunch launch = launchIn(m_dir);
    launch.nullInput = false; // a pipe nobody writes to or closes
    const CliResult result = RunCli(
        {QStringLiteral("css"), file, QStringLiteral("-o"), QStringLiteral("old.css")}, launch);
    QVERIFY2(result.finished, "the run hangs");
    QCOMPARE(result.err, err);
    QCOMPARE(result.exitCode, err.isEmpty() ? 0 : 1);
    const QByteArray written = ReadFileBytes(m_dir + QStringLiteral("/old.css"));
    if (err.isEmpty())
        QVERIFY(written.contains(".") && written != kOld);
    else
        QCOMPARE(written, kOld);
}

// What the process opens, seen by strace: none of the files the documents name.
void TestHostilePictures::svgOpensNoFileItNames() {
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is not installed");
    write(QStringLiteral("named.png"), flatPng(8, 8));
    write(QStringLiteral("named.css"), "rect { fill: blue }");
    write(QStringLiteral("naming.svg"),
          svg(image("named.png") + image(QFile::encodeName(m_dir) + "/named.png") +
                  "<use xlink:href=\"named.svg#a\"/>",
              "<?xml-stylesheet type=\"text/css\" href=\"named.css\"?>\n"));
    QProcess process;
    process.setWorkingDirectory(m_dir);
    // LeakSanitizer can't work under ptrace; the other rows check a sanitizer build's leaks.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(environment);
    process.start(strace,
                  {QStringLiteral("-f"), QStringLiteral("-e"),
                   QStringLiteral("trace=open,openat,openat2,stat,newfstatat,statx"),
                   QStringLiteral("-o"), QStringLiteral("trace.txt"), QStringLiteral(EMBEDORA_CLI),
                   QStringLiteral("css"), QStringLiteral("naming.svg")});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    const QByteArray trace = ReadFileBytes(m_dir + QStringLiteral("/trace.txt"));
    QVERIFY(trace.contains("naming.svg"));
    QVERIFY2(!trace.contains("named.png"), trace.constData());
    QVERIFY2(!trace.contains("named.css"), trace.constData());
    QVERIFY2(!trace.contains("named.svg"), trace.constData());
}

// A lossless WebP holds four bytes a pixel while it decodes: more than the run may map.
void TestHostilePictures::outOfMemoryIsToldAsSuch() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("an address-space limit can't be set under AddressSanitizer");
#endif
    write(QStringLiteral("large.webp"), QByteArray::fromStdString(webpPicture(6000, 6000, true)));
    write(QStringLiteral("old.css"), kOld);
    CliLaunch small = launchIn(m_dir);
    small.addressSpace = rlim_t(200) << 20;
    const CliResult result = RunCli({QStringLiteral("css"), QStringLiteral("large.webp"),
                                     QStringLiteral("-o"), QStringLiteral("old.css")},
                                    small);
    QVERIFY(result.finished);
    QCOMPARE(result.err, failure("large.webp", "there is not enough memory to decode it"));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(ReadFileBytes(m_dir + QStringLiteral("/old.css")), kOld);
}

QTEST_GUILESS_MAIN(TestHostilePictures)
#include "hostile_pictures_test.moc"
