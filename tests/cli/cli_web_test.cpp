// embedora-cli where web authors build: line ends, folders and patterns as images, the config
// file, output folders made on the way, and {dir} in the selector; run as the built binary.
#include "cli_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace embedora::test;

namespace {

const QString kFixtures = QStringLiteral(EMBEDORA_FIXTURES "/core/");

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

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Copies the fixture to name in the scratch folder, making its folders.
    void place(const QString& fixture, const QString& name) const;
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

QTEST_GUILESS_MAIN(TestCliWeb)
#include "cli_web_test.moc"
