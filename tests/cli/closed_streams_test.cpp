// embedora-cli started with standard input, output or error closed, as `2>&-` in a shell does:
// the output file must never take the place of a closed stream.
#include "cli_run.h"

#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestClosedStreams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pageIsWhole_data();
    void pageIsWhole();

private:
    QTemporaryDir m_dir;
    QStringList m_args;
    QByteArray m_expected;
};

namespace {

// Runs the page command in dir with the given descriptors closed; the exit code or -1.
int runClosing(const QString& dir, const QStringList& args, const QList<int>& closed) {
    embedora::test::CliLaunch launch;
    launch.workingDir = dir;
    launch.closedFds = closed;
    return embedora::test::RunCli(args, launch).exitCode;
}

} // namespace

// Six photos of noise, a few MB each, so the page takes long enough to write that the decoders
// work while it is being written.
void TestClosedStreams::initTestCase() {
    QVERIFY(m_dir.isValid());
    QRandomGenerator random(11);
    m_args << QStringLiteral("page");
    for (int i = 1; i <= 6; ++i) {
        QImage image(1400, 1000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = random.generate() | 0xFF000000u;
        }
        const QString name = QStringLiteral("j%1.jpg").arg(i);
        QVERIFY(image.save(m_dir.filePath(name), "JPEG", 95));
        QVERIFY(QFile(m_dir.filePath(name)).size() > 1000000);
        m_args << name;
    }
    m_args << QStringLiteral("-o") << QStringLiteral("p.html");
    QCOMPARE(runClosing(m_dir.path(), m_args, {}), 0);
    m_expected = embedora::test::ReadFileBytes(m_dir.filePath(QStringLiteral("p.html")));
    QVERIFY(m_expected.size() > 6000000);
    QVERIFY(m_expected.endsWith("</html>\r\n"));
}

void TestClosedStreams::pageIsWhole_data() {
    QTest::addColumn<QList<int>>("closed");
    QTest::newRow("standard error") << QList<int>{STDERR_FILENO};
    QTest::newRow("standard output") << QList<int>{STDOUT_FILENO};
    QTest::newRow("standard input") << QList<int>{STDIN_FILENO};
    QTest::newRow("all three") << QList<int>{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
}

void TestClosedStreams::pageIsWhole() {
    QFETCH(QList<int>, closed);
    QVERIFY(QFile::remove(m_dir.filePath(QStringLiteral("p.html"))));
    QCOMPARE(runClosing(m_dir.path(), m_args, closed), 0);
    const QByteArray page = embedora::test::ReadFileBytes(m_dir.filePath(QStringLiteral("p.html")));
    QCOMPARE(page.size(), m_expected.size());
    QVERIFY(page == m_expected);
}

QTEST_GUILESS_MAIN(TestClosedStreams)
#include "closed_streams_test.moc"
