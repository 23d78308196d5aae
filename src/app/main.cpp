#include "appinfo.h"
#include "fileio.h"
#include "icons.h"
#include "image_messages.h"
#include "mainform.h"
#include "qtdesktopservices.h"
#include "standard_fds.h"
#include "windows.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

// For the start-up benchmark: prints the monotonic clock once the main window's first paint has
// reached the window (the paint and its flush end one event), then quits.
class FirstPaintReport final : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, this, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("shown %lld\n",
                            static_cast<long long>(std::chrono::nanoseconds(now).count()));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char* argv[]) {
    embedora::OpenStandardDescriptors();
    using namespace embedora;
    QuietImageLibraryMessages();
    QApplication app(argc, argv);
    // Ctrl-C in the terminal that started us must not leave a named temporary file behind.
    RemoveTemporaryFilesOnSignals();
    QApplication::setApplicationName(ApplicationTitle());
    QGuiApplication::setDesktopFileName(QStringLiteral(EMBEDORA_APP_ID));
    QApplication::setWindowIcon(icons::ProgramIcon());

    QtDesktopServices services;
    Shell shell(services);
    TMainForm& mainForm = shell.mainForm();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        mainForm.move(screen->availableGeometry().center() - mainForm.rect().center());
    FirstPaintReport firstPaint;
    if (qEnvironmentVariableIsSet("EMBEDORA_REPORT_SHOWN"))
        mainForm.installEventFilter(&firstPaint);
    mainForm.show();

    // Lets the smoke test start the real program and have it quit by itself.
    bool ok = false;
    const int quitAfter = qEnvironmentVariableIntValue("EMBEDORA_QUIT_AFTER_MS", &ok);
    if (ok && quitAfter >= 0)
        QTimer::singleShot(quitAfter, &mainForm, &QWidget::close);

    return QApplication::exec();
}
