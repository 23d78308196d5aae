// Takes the manual's screenshots: the real windows, filled with a small sample, each shown alone
// under a window manager and grabbed from the screen with its frame.
// Usage: embedora-manual-shots OUTPUT_FOLDER (run by scripts/manual-shots.sh under Xvfb).
#include "ui/aboutbox.h"
#include "ui/base64box.h"
#include "ui/csscode.h"
#include "ui/encodebox.h"
#include "ui/html5audio.h"
#include "ui/html5video.h"
#include "ui/mainform.h"
#include "ui/optionsbox.h"
#include "ui/qtdesktopservices.h"
#include "ui/windows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>

#include <cstdio>

using namespace embedora;

namespace {

// Runs the event loop for the whole period instead of sleeping, since showing, framing and
// painting a window all arrive as events that must be handled before a grab. Each pass takes at
// most about 20 ms of events, so the wait ends close to the time asked for.
void settle(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A picture to put in the list: a few shapes in the given colours.
void writeSample(const QString& path, QSize size, QColor back, QColor front) {
    // Shapes are placed as fractions of the size, so one routine serves every picture. At 96 x 96
    // the ellipse runs from x = 14.4 to 57.6 and the rectangle from 48 to 86.4, so they overlap a
    // little, with the rectangle on top.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(back);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(front);
    p.drawEllipse(QRectF(size.width() * 0.15, size.height() * 0.15, size.width() * 0.45,
                         size.height() * 0.7));
    p.setBrush(front.lighter(150));
    p.drawRoundedRect(
        QRectF(size.width() * 0.5, size.height() * 0.3, size.width() * 0.4, size.height() * 0.5), 6,
        6);
    // Painting has to be finished before the image is saved.
    p.end();
    image.save(path);
}

// The window alone on the black screen of Xvfb, with the frame the window manager drew around it:
// the screen cut to what is not black.
QImage cutToWindow(const QImage& screen) {
    // Grows to the smallest rectangle holding every pixel that is not pure black: lit pixels at
    // (40, 30) and (500, 400) give a box of 461 x 371 at (40, 30). Black pixels inside it stay in
    // the picture.
    QRect box;
    for (int y = 0; y < screen.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x)
            if (qRed(line[x]) | qGreen(line[x]) | qBlue(line[x]))
                box |= QRect(x, y, 1, 1);
    }
    // If the screen is all black, box is still null and copy() returns the whole screen.
    return screen.copy(box);
}

// Shows one window, grabs it and hides it again, so the next call starts from an empty screen.
// Returns false if there is no picture or it cannot be written.
bool shoot(QWidget& window, const QString& file) {
    window.show();
    window.raise();
    window.activateWindow();
    settle(900);
    // Window id 0 means the whole screen, which is what brings the window manager's frame into the
    // picture. RGB32 gives the one QRgb per pixel that cutToWindow() reads.
    const QImage shot =
        cutToWindow(window.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32));
    window.hide();
    // The hidden window must be gone from the screen before the next grab, or the cut would take
    // in both windows.
    settle(300);
    if (shot.isNull() || !shot.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// Finds a control by its object name, at any depth below parent; the result is null if name or
// type does not match.
template <typename T> T* child(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QLatin1String(name));
}

} // namespace

int main(int argc, char* argv[]) {
    // Built before the arguments are counted, because QApplication takes Qt's own options, such as
    // -platform, out of argc and argv.
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());

    // The list shows full paths: a folder named like a web site's reads better than a random one.
    QDir dir(QDir::tempPath() + QStringLiteral("/my-site/images"));
    // An existing folder is refused before the cleanup guard exists, so its contents are never
    // deleted.
    if (dir.exists()) {
        std::fprintf(stderr, "%s is in the way\n", qPrintable(dir.path()));
        return 1;
    }
    dir.mkpath(dir.path());
    // Removes the samples on every return from here on. The parent my-site goes only if it is
    // empty, as rmdir() leaves a filled folder alone. Declared before the shell, it is destroyed
    // after the windows.
    struct Cleanup {
        QDir dir;
        ~Cleanup() {
            dir.removeRecursively();
            QDir().rmdir(QFileInfo(dir.path()).path());
        }
    } cleanup{dir};
    writeSample(dir.filePath(QStringLiteral("logo.png")), {96, 96}, QColor(0x2f, 0x7f, 0xd6),
                QColor(0xf6, 0xc3, 0x3b));
    writeSample(dir.filePath(QStringLiteral("header-banner.jpg")), {320, 90},
                QColor(0x1c, 0x4f, 0x8f), QColor(0x3a, 0xa3, 0x4a));
    writeSample(dir.filePath(QStringLiteral("button-ok.png")), {48, 24}, QColor(0x3a, 0xa3, 0x4a),
                Qt::white);
    writeSample(dir.filePath(QStringLiteral("1st-prize.png")), {64, 64}, QColor(0xf0, 0x9a, 0x20),
                QColor(0xd9, 0x44, 0x3a));
    writeSample(dir.filePath(QStringLiteral("icon-search.bmp")), {32, 32}, Qt::white,
                QColor(0x7a, 0x80, 0x8a));
    QStringList paths;
    for (const char* name :
         {"logo.png", "header-banner.jpg", "button-ok.png", "1st-prize.png", "icon-search.bmp"})
        paths << dir.filePath(QLatin1String(name));

    QtDesktopServices services;
    Shell shell(services);
    TMainForm& main = shell.mainForm();
    const ShellWindows& windows = shell.windows();
    main.move(40, 40);
    main.FormDropFiles(paths);
    // Setting the current index does not emit a click, so the click handler is called directly.
    if (auto* list = child<QListView>(&main, "ImgList")) {
        list->setCurrentIndex(list->model()->index(0, 0));
        main.ImgListClick();
    }

    bool ok = shoot(main, out.filePath(QStringLiteral("main-window.png")));

    // A box that is null is skipped without counting as a failure.
    if (TEncodeBox* box = windows.encodeBox) {
        box->move(60, 60);
        child<QPlainTextEdit>(box, "DMemo")->setPlainText(QStringLiteral("Hello, world!"));
        box->EnButtonClick();
        // shoot() stands before && so that the picture is taken even when an earlier one failed.
        ok = shoot(*box, out.filePath(QStringLiteral("encode-string.png"))) && ok;
    }
    if (TBase64Box* box = windows.base64Box) {
        box->move(60, 60);
        box->SelectInputFile(paths.first());
        ok = shoot(*box, out.filePath(QStringLiteral("base64-file.png"))) && ok;
    }
    if (THTML5Audio* box = windows.html5Audio) {
        box->move(60, 60);
        child<QLineEdit>(box, "Mp3File")->setText(QStringLiteral("music/theme.mp3"));
        child<QLineEdit>(box, "OggFile")->setText(QStringLiteral("music/theme.ogg"));
        ok = shoot(*box, out.filePath(QStringLiteral("html5-audio.png"))) && ok;
    }
    if (THTML5Video* box = windows.html5Video) {
        box->move(60, 60);
        child<QLineEdit>(box, "mp4video")->setText(QStringLiteral("video/intro.mp4"));
        child<QLineEdit>(box, "webmvideo")->setText(QStringLiteral("video/intro.webm"));
        ok = shoot(*box, out.filePath(QStringLiteral("html5-video.png"))) && ok;
    }
    if (TCSSCode* box = windows.cssCode) {
        box->move(60, 60);
        child<QPlainTextEdit>(box, "Memo1")
            ->setPlainText(QStringLiteral("background-repeat: no-repeat;\ndisplay: inline-block;"));
        ok = shoot(*box, out.filePath(QStringLiteral("additional-css.png"))) && ok;
    }
    if (TOptionsBox* box = windows.optionsBox) {
        box->move(60, 60);
        ExportSettings settings;
        settings.retina = true;
        settings.selector = ".icon-{name}";
        box->setSettings(settings);
        ok = shoot(*box, out.filePath(QStringLiteral("export-options.png"))) && ok;
    }
    // The list with retina pairs: the logo's @2x picture under it.
    {
        // Twice the 96 x 96 of logo.png, and written before its path is dropped on the form.
        writeSample(dir.filePath(QStringLiteral("logo@2x.png")), {192, 192},
                    QColor(0x2f, 0x7f, 0xd6), QColor(0xf6, 0xc3, 0x3b));
        // Kept in the scratch configuration manual-shots.sh gives the program.
        ExportSettings pairs = main.exportSettings();
        pairs.retina = true;
        main.setExportSettings(pairs);
        main.FormDropFiles({dir.filePath(QStringLiteral("logo@2x.png"))});
        ok = shoot(main, out.filePath(QStringLiteral("retina-pairs.png"))) && ok;
    }
    if (TAboutBox* box = windows.aboutBox) {
        box->move(60, 60);
        ok = shoot(*box, out.filePath(QStringLiteral("about.png"))) && ok;
    }
    return ok ? 0 : 1;
}
