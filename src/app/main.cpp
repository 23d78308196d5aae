#include "codecs/fileio.h"
#include "codecs/standard_fds.h"
#include "setup/process_setup.h"
#include "ui/appinfo.h"
#include "ui/icons.h"
#include "ui/mainform.h"
#include "ui/qtdesktopservices.h"
#include "ui/windows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include <cstring>

#ifdef EMBEDORA_TEST_HOOKS
#include <QEvent>

#include <chrono>
#include <cstdio>
#endif

namespace {

using namespace embedora;

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Embeds images into CSS style sheets as Base64 data URIs."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral("Images to put in the list; a files list (.txt) is loaded as by Load Files "
                       "List."),
        QStringLiteral("[FILE...]"));
}

void nameTheProgram() {
    QCoreApplication::setApplicationName(ApplicationTitle());
    QCoreApplication::setApplicationVersion(ApplicationVersion());
}

// --help and --version answer without a display: a plain core application handles them and ends
// the program.
void answerInformationOptions(int argc, char* argv[]) {
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            asked = asked || std::strcmp(argv[i], option) == 0;
    }
    if (!asked)
        return;
    QCoreApplication app(argc, argv);
    nameTheProgram();
    QCommandLineParser parser;
    describe(parser);
    parser.process(app); // prints and exits
}

#ifdef EMBEDORA_TEST_HOOKS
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
#endif

} // namespace

int main(int argc, char* argv[]) {
    embedora::OpenStandardDescriptors();
    answerInformationOptions(argc, argv);

    // The program's whole set-up: the common part for pictures, then the application object.
    SetUpProcessForPictures();
    QApplication app(argc, argv);
    // Ctrl-C in the terminal that started us must not leave a named temporary file behind.
    RemoveTemporaryFilesOnSignals();
    nameTheProgram();
    QGuiApplication::setDesktopFileName(QStringLiteral(EMBEDORA_APP_ID));
    QApplication::setWindowIcon(icons::ProgramIcon());
    QCommandLineParser parser;
    describe(parser);
    parser.process(app); // Qt's own options (-style, -platform...) are gone by now

    QtDesktopServices services;
    Shell shell(services);
    TMainForm& mainForm = shell.mainForm();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        mainForm.move(screen->availableGeometry().center() - mainForm.rect().center());

#ifdef EMBEDORA_TEST_HOOKS
    // Only in builds for the tests and the benchmark: the smoke test starts the real program and
    // has it quit by itself; the start-up benchmark has it report its first paint.
    FirstPaintReport firstPaint;
    if (qEnvironmentVariableIsSet("EMBEDORA_REPORT_SHOWN"))
        mainForm.installEventFilter(&firstPaint);
    bool ok = false;
    const int quitAfter = qEnvironmentVariableIntValue("EMBEDORA_QUIT_AFTER_MS", &ok);
    if (ok && quitAfter >= 0)
        QTimer::singleShot(quitAfter, &mainForm, &QWidget::close);
#endif

    mainForm.show();
    // The files named on the command line join the list once the window is up.
    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty())
        QTimer::singleShot(0, &mainForm, [&mainForm, files] { mainForm.OpenFiles(files); });

    return QApplication::exec();
}
