/*
 * Tests the preview box, the progress box and the about box one at a time, without the main
 * window. Each test builds its box on the stack over fake desktop services, drives it with direct
 * calls or simulated keys and clicks, and reads the result from the box or from child widgets
 * found by object name. Most checks follow the call at once, so the box must have reacted before
 * that call returned; only the scroll bar ranges are waited for.
 */
#include "fakedesktopservices.h"

#include "ui/aboutbox.h"
#include "ui/icons.h"
#include "ui/internal/linksettings.h"
#include "ui/internal/loadbox.h"
#include "ui/internal/prevbox.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace embedora;
using namespace Qt::StringLiterals;

namespace {

// A solid colour lets a test check any single pixel. The fill is needed because a new QPixmap has
// undefined contents.
QPixmap filled(int width, int height, QColor color = Qt::darkGreen) {
    QPixmap pixmap(width, height);
    pixmap.fill(color);
    return pixmap;
}

} // namespace

class SmallWindowsTest : public QObject {
    Q_OBJECT

private:
    // Qt Test runs all the slots on one object, so this outlives every box built over it, and
    // whatever it records carries over from test to test.
    FakeDesktopServices m_services;

private Q_SLOTS:
    void previewShowsACopyAtItsOwnSize() {
        TPrevBox box(m_services);
        QCOMPARE(box.windowTitle(), u"Image Preview"_s);
        QPixmap picture = filled(100, 50);
        box.ShowPicture(picture);
        QVERIFY(box.isVisible());
        QVERIFY(!box.isModal());
        QCOMPARE(box.size(), QSize(640, 480));
        auto* image = box.findChild<QLabel*>(u"Image1"_s);
        QCOMPARE(image->pos(), QPoint(6, 6));
        QCOMPARE(image->size(), QSize(100, 50));
        // Taken before the caller's picture turns red, as the reference for the comparison below.
        // The dark green check at the end proves that the reference itself was right.
        const QImage shown = image->pixmap().toImage();
        picture.fill(Qt::red); // a copy: the caller's picture may change
        QCOMPARE(image->pixmap().toImage(), shown);
        QCOMPARE(QColor(shown.pixel(0, 0)), QColor(Qt::darkGreen));
    }

    void maximisedLosesFrameAndEscapeHides() {
        TPrevBox box(m_services);
        box.ShowPicture(filled(10, 10));
        box.setWindowState(Qt::WindowMaximized);
        QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(box.isMaximized());
        // Changing the window flags of a shown widget with setWindowFlags hides it, so losing the
        // frame must not leave the box hidden.
        QVERIFY(box.isVisible());

        QTest::keyClick(&box, Qt::Key_A);
        QVERIFY(box.isVisible()); // other keys do nothing
        QTest::keyClick(&box, Qt::Key_Escape);
        QVERIFY(!box.isVisible());

        // The next showing is a normal 640 x 480 window with its frame.
        box.ShowPicture(filled(10, 10));
        QVERIFY(box.isVisible());
        QVERIFY(!(box.windowFlags() & Qt::FramelessWindowHint));
        QCOMPARE(box.windowState(), Qt::WindowNoState);
        QCOMPARE(box.size(), QSize(640, 480));
    }

    void minimisedComesBackAsNormalWindow() {
        TPrevBox box(m_services);
        box.ShowPicture(filled(10, 10));
        // Differs from 640 x 480 in both directions, so the size check below cannot pass on a size
        // that was merely left alone.
        box.resize(900, 700);
        box.setWindowState(Qt::WindowMinimized);
        QCOMPARE(box.windowState(), Qt::WindowNoState);
        QCOMPARE(box.size(), QSize(640, 480));
        QVERIFY(box.isVisible());
        QVERIFY(!(box.windowFlags() & Qt::FramelessWindowHint));
    }

    void showingAgainResetsSize() {
        TPrevBox box(m_services);
        box.ShowPicture(filled(10, 10));
        box.resize(300, 200);
        box.ShowPicture(filled(20, 20));
        QCOMPARE(box.size(), QSize(640, 480));
        QCOMPARE(box.findChild<QLabel*>(u"Image1"_s)->size(), QSize(20, 20));
    }

    void gradientBehindSmallPicture() {
        TPrevBox box(m_services);
        box.ShowPicture(filled(10, 10));
        const QImage shot = box.grab().toImage();
        // A grab is measured in device pixels, so 480 rows means a scale factor of 1. The pixel
        // positions below depend on that.
        QCOMPARE(shot.height(), 480);
        // Column 320 is well clear of the picture, which covers only columns 6 to 15.
        const auto grey = [&](int y) { return QColor(shot.pixel(320, y)); };
        QCOMPARE(grey(0), QColor(255, 255, 255));
        QCOMPARE(grey(240), QColor(233, 233, 233)); // 255 - 44 * 240 / 479
        QCOMPARE(grey(479), QColor(211, 211, 211));
        // The picture sits 6 pixels in, over the gradient.
        QCOMPARE(QColor(shot.pixel(6, 6)), QColor(Qt::darkGreen));
        // Just outside the picture's corner. Row 5 is still white, as 44 * 5 / 479 is 0 in whole
        // numbers.
        QCOMPARE(QColor(shot.pixel(5, 5)), QColor(255, 255, 255));
    }

    void largePictureScrolls() {
        TPrevBox box(m_services);
        box.ShowPicture(filled(2000, 1500));
        auto* area = box.findChild<QScrollArea*>(u"ScrollBox1"_s);
        QTRY_VERIFY(area->horizontalScrollBar()->maximum() > 0);
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        // Scrolling right moves the content widget left, so its x goes negative. The loop below
        // expects it back at 0, 0 for a small picture.
        QVERIFY(area->widget()->x() < 0);

        // A small picture afterwards, closed in between or not, needs no scrolling.
        for (const bool closeFirst : {false, true}) {
            box.ShowPicture(filled(2000, 1500));
            // The user looks first: the large picture is laid out and scrolls.
            QTRY_VERIFY(area->horizontalScrollBar()->maximum() > 0);
            if (closeFirst) {
                box.close();
                QCoreApplication::sendPostedEvents(); // whatever the closing left pending
            }
            box.ShowPicture(filled(120, 80));
            QTRY_COMPARE(area->horizontalScrollBar()->maximum(), 0);
            QTRY_COMPARE(area->verticalScrollBar()->maximum(), 0);
            QCOMPARE(area->widget()->pos(), QPoint(0, 0));
        }
    }

    void emptyPicture() {
        TPrevBox box(m_services);
        box.ShowPicture(QPixmap());
        QVERIFY(box.isVisible());
        QVERIFY(box.findChild<QLabel*>(u"Image1"_s)->pixmap().isNull());
    }

    void progressBoxLooks() {
        TLoadBox box(m_services);
        QCOMPARE(box.windowTitle(), u"LoadBox"_s);
        QVERIFY(!(box.windowFlags() & Qt::WindowCloseButtonHint));
        // Qt::Tool shares bits with other window types, so the whole masked type is compared
        // instead of testing one flag.
        QCOMPARE(box.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        QCOMPARE(box.findChild<QLabel*>(u"Label1"_s)->text(), u"Working! Please wait..."_s);
        QCOMPARE(box.Flash()->minimum(), 0);
        QCOMPARE(box.Flash()->maximum(), 100);
        QCOMPARE(box.Flash()->value(), 0);
    }

    void progressBoxClosesOnlyByItsCaller() {
        TLoadBox box(m_services);
        box.showNow();
        QVERIFY(box.isVisible());
        // Modal: while the work lets the event loop run, input goes nowhere else.
        QCOMPARE(box.windowModality(), Qt::ApplicationModal);
        // close() returns false when the window refuses the close event. Escape is tried
        // separately because it arrives as a key press.
        QVERIFY(!box.close());
        QTest::keyClick(&box, Qt::Key_Escape);
        QVERIFY(box.isVisible());
        box.Flash()->setMaximum(2);
        box.step();
        box.step();
        box.step(); // beyond the maximum: stays full
        QCOMPARE(box.Flash()->value(), 2);
        box.hide();
        QVERIFY(!box.isVisible());
    }

    void aboutBoxContents() {
        TAboutBox box(m_services);
        QCOMPARE(box.windowTitle(), u"About app..."_s);
        QCOMPARE(box.findChild<QLabel*>(u"Label1"_s)->text(), u"Embedora Lite v1.1"_s);
        QCOMPARE(box.findChild<QLabel*>(u"Label3"_s)->text(),
                 u"For updates and more apps please visit:"_s);
        QCOMPARE(box.findChild<QLabel*>(u"Label4"_s)->text(), QString::fromUtf8(HomePageURL));
        QCOMPARE(box.findChild<QLabel*>(u"Image1"_s)->pixmap().size(), QSize(64, 64));
        QCOMPARE(box.findChild<QLabel*>(u"Image2"_s)->pixmap().size(), QSize(125, 125));
        QCOMPARE(box.findChild<QPushButton*>(u"OKBtn"_s)->text(), u"OK"_s);
    }

    void aboutBoxLinks() {
        // Its own services, so that the list of opened addresses holds just the two clicks made
        // here, in order.
        FakeDesktopServices services;
        TAboutBox box(services);
        box.show();
        QTest::mouseClick(box.findChild<QLabel*>(u"Label4"_s), Qt::LeftButton);
        QTest::mouseClick(box.findChild<QLabel*>(u"Image2"_s), Qt::LeftButton);
        QCOMPARE(services.openedUrls,
                 (QStringList{QString::fromUtf8(HomePageURL), QString::fromUtf8(BrowserPromoURL)}));
    }

    void aboutBoxOkCloses() {
        TAboutBox box(m_services);
        // exec() blocks until the dialog ends, so the click is queued beforehand and runs inside
        // the dialog's own event loop.
        QTimer::singleShot(0, &box, [&] { box.findChild<QPushButton*>(u"OKBtn"_s)->click(); });
        QCOMPARE(box.exec(), int(QDialog::Accepted));
        QVERIFY(!box.isVisible());
    }
};

// Supplies main() with a QApplication, which must exist before any widget or pixmap is made.
QTEST_MAIN(SmallWindowsTest)
#include "smallwindows_test.moc"
