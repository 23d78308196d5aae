// The worst pictures through the windows with the real loader: previewed from the main window or
// highlighted in the picture-open dialog, each is drawn or refused at once, and the window keeps
// answering.
#include "hostile_samples.h"
#include "shellfixture.h"

#include "ui/qtdesktopservices.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace embedora;
using namespace embedora::test;

namespace {

// Left open on purpose: a row appends its image elements and then kEnd, which closes the document.
// The 20 by 20 size is also what worstPictures expects of the main window's picture, so change
// both together.
const QByteArray kRoot = QByteArrayLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "width=\"20\" height=\"20\">");
const QByteArray kEnd = QByteArrayLiteral("<rect width=\"5\" height=\"5\" fill=\"red\"/></svg>");

// The reference goes into the attribute unescaped, so it must hold no quotes or markup characters.
QByteArray image(const QByteArray& reference) {
    return "<image xlink:href=\"" + reference + "\" width=\"10\" height=\"10\"/>";
}

} // namespace

class HostilePreviewTest : public QObject, protected ShellFixture {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init and cleanup around each data row, so one row's picture can't disturb the
    // shell of the next.
    void init() { startShell(); }
    void cleanup() { stopShell(); }

    void worstPictures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("image names a pipe") << "fifo.svg" << kRoot + image("pipe") + kEnd << true;
        QTest::newRow("image names standard input")
            << "stdin.svg" << kRoot + image("/dev/stdin") + kEnd << true;
        QTest::newRow("image names its own document")
            << "self.svg" << kRoot + image("self.svg") + kEnd << true;
        QTest::newRow("style sheet names /dev/zero")
            << "zero.svg"
            << "<?xml-stylesheet href=\"/dev/zero\"?>" + kRoot + kEnd << true;
        QTest::newRow("style sheet names a pipe")
            << "sheet.svg"
            << "<?xml-stylesheet href=\"pipe\"?>" + kRoot + kEnd << true;
        // Each picture has 5600 x 5600 = 31,360,000 pixels, so the 30 together ask for about 941
        // million. The PNG is encoded once and its text repeated.
        const QByteArray large = image("data:image/png;base64," + flatPng(5600, 5600).toBase64());
        QByteArray many;
        for (int i = 0; i < 30; ++i)
            many += large;
        QTest::newRow("data: pictures beyond the budget")
            << "many.svg" << kRoot + many + kEnd << false;
        QTest::newRow("WebP frame bomb") << "bomb.webp"
                                         << QByteArray::fromStdString(webpAnimation(
                                                8192, 8192, 2000, webpPicture(1, 1, true), 1, 1))
                                         << false;
    }

    void worstPictures() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, drawn);
        // Relative references such as "pipe" then name files in the test folder even for code that
        // resolves them against the working directory.
        QVERIFY(QDir::setCurrent(m_dir->path()));
        // Nothing ever writes to this pipe, so a plain blocking open for reading would wait
        // forever.
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0600), 0);
        const QString file = path(name);
        put(file, bytes);

        // The picture-open dialog's preview.
        const QImage preview = PicturePreview(file, QSize(172, 172));
        // A null image means the picture was refused, so one comparison covers both outcomes.
        QCOMPARE(!preview.isNull(), drawn);

        // The main window's.
        m_services->enqueueOpen(file);
        // No event loop runs between the click and the checks, so the import must be finished or
        // refused when click returns.
        button("ImgImport")->click();
        if (drawn) {
            QVERIFY(m_services->errorReports.isEmpty());
            QCOMPARE(prev()->picture().size(), QSize(20, 20));
        } else {
            QCOMPARE(m_services->errorReports.size(), 1);
            QVERIFY2(m_services->errorReports[0].contains(u'"' + file + u'"'),
                     qPrintable(m_services->errorReports[0]));
        }
        // Still answering: a posted event is handled at once.
        bool ran = false;
        QTimer::singleShot(0, &form(), [&ran] { ran = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ran, 5000);
    }

private:
    // The file is closed when put returns, which flushes the bytes to disk before the loader reads
    // them.
    static void put(const QString& file, const QByteArray& bytes) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
    }
};

QTEST_MAIN(HostilePreviewTest)
#include "hostilepreview_test.moc"
