/*
 * Checks that icons, pictures, message boxes and the marks in the list come out with twice their
 * logical size in pixels at a scale factor of 2. The basic check takes a logical size, expects
 * twice as many pixels each way, and lets hasDrawing make sure that something was painted. The
 * message box test opens the boxes of the real desktop services and compares the picture shown
 * with the icon itself. Everything depends on main setting the scale before the application object
 * exists.
 */
#include "core/sheet/conversion_list.h"
#include "ui/icons.h"
#include "ui/internal/conversionlistmodel.h"
#include "ui/qtdesktopservices.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace embedora;
using namespace Qt::StringLiterals;

namespace {

// Counts the pixels that are neither transparent nor the same as the first opaque one: a picture
// that rendered at all shows more than one colour.
bool hasDrawing(const QImage& image) {
    QList<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // QRgb carries the alpha too, so one colour at two degrees of transparency counts as
            // two values. The list never grows past two, which keeps the lookup cheap on large
            // images.
            if (qAlpha(pixel) > 0 && !seen.contains(pixel) && seen.size() < 2)
                seen << pixel;
        }
    return seen.size() >= 2;
}

} // namespace

// Runs at a scale factor of 2 (see main): every icon and picture must come out at twice the
// pixels, drawn at that size rather than blown up.
class IconsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QT_SCALE_FACTOR multiplies the screen's own ratio, so this holds when the platform itself
    // reports 1; with another ratio the sizes below would be off as well.
    void runsAtScaleTwo() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

    void iconsRenderSharpAtScaleTwo_data() {
        QTest::addColumn<QIcon>("icon");
        const std::pair<const char*, std::function<QIcon()>> all[] = {
            {"ProgramIcon", icons::ProgramIcon},
            {"ImportImage", icons::ImportImage},
            {"ImportFolder", icons::ImportFolder},
            {"Chevron", icons::Chevron},
            {"ExportCss", icons::ExportCss},
            {"ExportHtml", icons::ExportHtml},
            {"CopyCode", icons::CopyCode},
            {"Quit", icons::Quit},
            {"ClearList", icons::ClearList},
            {"ClearClipboard", icons::ClearClipboard},
            {"RemoveEntry", icons::RemoveEntry},
            {"SaveList", icons::SaveList},
            {"LoadList", icons::LoadList},
            {"Rename", icons::Rename},
            {"AddCss", icons::AddCss},
            {"Base64File", icons::Base64File},
            {"EncodeString", icons::EncodeString},
            {"Audio", icons::Audio},
            {"Video", icons::Video},
            {"Gradient", icons::Gradient},
            {"Help", icons::Help},
            {"WebLink", icons::WebLink},
            {"About", icons::About},
            {"LifeBuoy", icons::LifeBuoy},
            {"Ok", icons::Ok},
            {"Cancel", icons::Cancel},
            {"OpenFile", icons::OpenFile},
            {"SaveFile", icons::SaveFile},
            {"MessageInformation", icons::MessageInformation},
            {"MessageWarning", icons::MessageWarning},
            {"MessageError", icons::MessageError},
        };
        for (const auto& [name, make] : all)
            QTest::newRow(name) << make();
        for (int mark = 0; mark < 5; ++mark)
            QTest::addRow("mark %d", mark) << icons::MarkIcon(mark);
    }

    void iconsRenderSharpAtScaleTwo() {
        QFETCH(QIcon, icon);
        QVERIFY(!icon.isNull());
        for (int size : {16, 24, 48}) {
            // No ratio is passed, so QIcon takes the application's: size 16 must give 32 x 32
            // pixels with a ratio of 2. An icon that held only small bitmaps would come back
            // smaller, since QIcon doesn't enlarge them.
            const QPixmap pixmap = icon.pixmap(QSize(size, size));
            QCOMPARE(pixmap.size(), QSize(size * 2, size * 2));
            QCOMPARE(pixmap.devicePixelRatio(), 2.0);
            QVERIFY(hasDrawing(pixmap.toImage()));
        }
    }

    void picturesRenderSharpAtScaleTwo_data() {
        QTest::addColumn<QPixmap>("picture");
        QTest::addColumn<QSize>("size");
        QTest::newRow("no image") << icons::NoImagePicture() << QSize(128, 128);
        QTest::newRow("locked document") << icons::LockedDocumentPicture() << QSize(64, 64);
        QTest::newRow("browser banner") << icons::BrowserBanner() << QSize(125, 125);
    }

    void picturesRenderSharpAtScaleTwo() {
        QFETCH(QPixmap, picture);
        QFETCH(QSize, size);
        QCOMPARE(picture.deviceIndependentSize().toSize(), size);
        QCOMPARE(picture.size(), size * 2);
        QVERIFY(hasDrawing(picture.toImage()));
    }

    // The message boxes draw their picture from our icons, at the screen's pixels, like the
    // toolbar, not the toolkit's small bitmaps blown up; the box keeps its kind for the screen
    // reader.
    void messageBoxIconsAreSharp_data() {
        QTest::addColumn<MessageIcon>("icon");
        QTest::addColumn<QMessageBox::Icon>("kind");
        QTest::addColumn<QIcon>("expected");
        QTest::newRow("information")
            << MessageIcon::Information << QMessageBox::Information << icons::MessageInformation();
        QTest::newRow("warning") << MessageIcon::Warning << QMessageBox::Warning
                                 << icons::MessageWarning();
        QTest::newRow("error") << MessageIcon::Error << QMessageBox::Critical
                               << icons::MessageError();
    }

    void messageBoxIconsAreSharp() {
        QFETCH(MessageIcon, icon);
        QFETCH(QMessageBox::Icon, kind);
        QFETCH(QIcon, expected);
        QtDesktopServices services;
        QPixmap shown;
        QMessageBox::Icon shownKind = QMessageBox::NoIcon;
        // Both calls below block in a modal box, so the timer is set first and fires inside the
        // box's own event loop. It copies out what is needed and closes the box, which lets the
        // call return. If no message box is up, shownKind stays NoIcon and the comparison fails.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            shownKind = box->icon();
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (!label->pixmap().isNull())
                    shown = label->pixmap();
            }
            box->close();
        });
        // Errors are shown through errorReport, which is given no icon, the other two kinds
        // through messageDialog.
        if (icon == MessageIcon::Error)
            (void)services.errorReport(nullptr, u"Something failed."_s);
        else
            (void)services.messageDialog(nullptr, u"Caption"_s, u"Text"_s, icon,
                                         MessageButtons::Ok);
        QCOMPARE(shownKind, kind);
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.devicePixelRatio(), 2.0);
        const QSize size = shown.deviceIndependentSize().toSize();
        QVERIFY2(size.width() >= 32, qPrintable(QString::number(size.width())));
        QCOMPARE(shown.size(), size * 2);
        // Images of different formats compare unequal even with the same pixels, so both are
        // converted first. The expected side is rendered at the logical size and ratio of the
        // shown picture, for example 32 and 2.0 for 64 pixels.
        QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 expected.pixmap(size, 2.0).toImage().convertToFormat(
                     QImage::Format_ARGB32_Premultiplied));
    }

    // The list view draws what the model hands it: an icon, so the view picks the pixels for the
    // screen it is on, instead of a 16-pixel picture stretched to 32.
    void listMarksAreIcons() {
        ConversionList list;
        // The model works on the list it was given, so the list must outlive it; here it is
        // declared first and destroyed last. The entries are added after the model is built and
        // still have to show up as its rows.
        ConversionListModel model(list);
        list.Append(std::vector<std::string>{"/p/a.png", "/p/b.png", "/p/c.png"});
        list.SetMark(1, EntryMark::Missing);
        list.SetMark(2, EntryMark::NameWarning);
        for (int row = 0; row < 3; ++row) {
            const QVariant decoration = model.index(row).data(Qt::DecorationRole);
            // A decoration may also be a pixmap or a colour, so the type is checked before the
            // value is taken.
            QCOMPARE(decoration.metaType(), QMetaType::fromType<QIcon>());
            const QPixmap shown = decoration.value<QIcon>().pixmap(QSize(16, 16));
            QCOMPARE(shown.size(), QSize(32, 32));
            QVERIFY(hasDrawing(shown.toImage()));
        }
    }
};

int main(int argc, char* argv[]) {
    // Qt reads the variable while the application starts up, so it has to be set before app is
    // built, which is why main is written by hand. The result of qExec, the number of failures,
    // becomes the exit code.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    IconsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "icons_test.moc"
