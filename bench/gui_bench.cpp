// Start-up and list-scale measurements of the desktop program, one measurement per process so
// that every figure includes the first-use costs a user meets (fonts, styles, icons):
//   gui_bench startup PROGRAM        starts PROGRAM (the real embedora) once and prints the
//                                    milliseconds from the spawn to its main window's first paint
//   gui_bench make-folder DIR N [--digits]
//                                    fills DIR with N copies of one small PNG, named img00001.png
//                                    on, or 00001.png on with --digits (every name then gets
//                                    the name check's warning mark)
//   gui_bench import DIR             opens the main window, imports DIR through "Import Folder"
//                                    and prints the milliseconds from the click until the list
//                                    holds every file and the list view has painted them
//   gui_bench export DIR OUT         opens the main window with DIR's pictures in the list and
//                                    prints the milliseconds from the Export To CSS click until
//                                    OUT is written and the window is idle again (the options at
//                                    their defaults: the CLI's `css DIR/* -o OUT`)
// Run it under the platform the figures are for (run.sh uses QT_QPA_PLATFORM=offscreen).

#include "ui/desktopservices.h"
#include "ui/mainform.h"
#include "ui/windows.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "gui_bench: %s\n", message.c_str());
    std::exit(1);
}

// The program prints "shown <steady clock in ns>" after its first paint (EMBEDORA_REPORT_SHOWN);
// steady_clock is CLOCK_MONOTONIC, the same clock in both processes.
int startup(const char* program) {
    setenv("EMBEDORA_REPORT_SHOWN", "1", 1);
    setenv("EMBEDORA_QUIT_AFTER_MS", "20000", 1); // never hang the benchmark
    int out[2];
    if (pipe(out) != 0)
        fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0)
        fail(std::string("cannot start ") + program);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const auto at = text.find("shown ");
    if (at == std::string::npos)
        fail("the program reported no first paint (is EMBEDORA_REPORT_SHOWN built in?)");
    const Clock::time_point shown{Clock::duration(std::stoll(text.substr(at + 6)))};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("the program did not end cleanly");
    std::printf("%.1f\n", std::chrono::duration<double, std::milli>(shown - start).count());
    return 0;
}

// A 16x16 RGBA disc, a few hundred bytes like a small icon.
QByteArray smallPng() {
    QImage image(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int d = (2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15);
            image.setPixel(x, y, d < 196 ? qRgba(0x33, 0x66 + 4 * x, 0x99, 255) : 0);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        fail("cannot encode the PNG");
    return bytes;
}

int makeFolder(const QString& folder, int count, bool digits) {
    QDir dir(folder);
    if (dir.exists() && !dir.removeRecursively())
        fail("cannot empty " + folder.toStdString());
    if (!QDir().mkpath(folder))
        fail("cannot create " + folder.toStdString());
    const QByteArray png = smallPng();
    for (int i = 1; i <= count; ++i) {
        const std::string name = (digits ? "" : "img") + std::to_string(100000 + i).substr(1);
        std::ofstream file(folder.toStdString() + '/' + name + ".png", std::ios::binary);
        file.write(png.constData(), png.size());
        if (!file)
            fail("cannot write into " + folder.toStdString());
    }
    return 0;
}

// The folder dialog answers with the benchmark's folder and the save dialog with its output;
// nothing else is asked. Pauses last as long as the program's (the progress box's wait), and the
// settings are a scratch file's, at their defaults.
class BenchServices final : public embedora::DesktopServices {
public:
    explicit BenchServices(QString folder, QString output = {})
        : m_folder(std::move(folder)), m_output(std::move(output)) {}

    std::optional<QString> selectFolder(QWidget*, const QString&, const QString&) override {
        return m_folder;
    }
    std::optional<QColor> pickColor(QWidget*, const QColor&) override { return {}; }
    void showMessage(QWidget*, const QString& text) override { unexpected(text); }
    embedora::MessageButton messageDialog(QWidget*, const QString&, const QString& text,
                                          embedora::MessageIcon,
                                          embedora::MessageButtons) override {
        unexpected(text);
    }
    embedora::MessageButton errorReport(QWidget*, const QString& text) override {
        unexpected(text);
    }
    QString clipboardText() override { return {}; }
    void setClipboardText(const QString&) override {}
    void clearClipboard() override {}
    void openUrl(const QString&) override {}
    void openDocument(const QString&) override {}
    void pause(int milliseconds, QObject* context, std::function<void()> then) override {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, std::move(then));
    }
    std::unique_ptr<QSettings> settings() override {
        return std::make_unique<QSettings>(m_settings.filePath(QStringLiteral("embedora.conf")),
                                           QSettings::IniFormat);
    }
    void terminateProgram() override { std::exit(1); }

protected:
    std::optional<QString> runOpenDialog(QWidget*, const embedora::FileDialog&) override {
        return {};
    }
    std::optional<QString> runSaveDialog(QWidget*, const embedora::FileDialog&) override {
        if (m_output.isEmpty())
            return {};
        return m_output;
    }

private:
    [[noreturn]] static void unexpected(const QString& text) {
        fail("unexpected message: " + text.toStdString());
    }

    QString m_folder;
    QString m_output;
    QTemporaryDir m_settings;
};

// Quits `loop` once `widget` has been painted while `ready` holds, after that paint has been
// flushed to the window (the flush ends the event that painted).
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, QEventLoop& loop, std::function<bool()> ready)
        : m_loop(loop), m_ready(std::move(ready)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen && m_ready()) {
            m_seen = true;
            QTimer::singleShot(0, &m_loop, &QEventLoop::quit);
        }
        return false;
    }

private:
    QEventLoop& m_loop;
    std::function<bool()> m_ready;
    bool m_seen = false;
};

void waitForPaint(QWidget* widget, std::function<bool()> ready) {
    QEventLoop loop;
    PaintWatch watch(widget, loop, std::move(ready));
    QTimer::singleShot(60000, &loop, [] { fail("nothing was painted within a minute"); });
    loop.exec();
}

int import(int argc, char* argv[], const QString& folder) {
    QApplication app(argc, argv);
    const int files = static_cast<int>(QDir(folder).entryList(QDir::Files).size());
    BenchServices services(folder);
    embedora::Shell shell(services);
    embedora::TMainForm& form = shell.mainForm();
    auto* list = form.findChild<QListView*>(QStringLiteral("ImgList"));
    auto* importFolder = form.findChild<QAction*>(QStringLiteral("MenuItem12"));
    if (!list || !importFolder)
        fail("the main window has no ImgList or Import Folder");
    form.show();
    waitForPaint(list->viewport(), [] { return true; });

    const Clock::time_point start = Clock::now();
    // Posted, as a click would be, so that the paint watch sees the whole command.
    QTimer::singleShot(0, importFolder, &QAction::trigger);
    waitForPaint(list->viewport(), [list, files] { return list->model()->rowCount() == files; });
    const double elapsed = millisecondsSince(start);

    const QModelIndex last = list->model()->index(files - 1, 0);
    if (!list->model()->data(last).toString().startsWith(folder))
        fail("the list does not hold the folder's files");
    std::printf("%.1f\n", elapsed);
    return 0;
}

int exportCss(int argc, char* argv[], const QString& folder, const QString& output) {
    QApplication app(argc, argv);
    BenchServices services(folder, output);
    embedora::Shell shell(services);
    embedora::TMainForm& form = shell.mainForm();
    auto* list = form.findChild<QListView*>(QStringLiteral("ImgList"));
    auto* exportCss = form.findChild<QAction*>(QStringLiteral("MenuCSS"));
    if (!list || !exportCss)
        fail("the main window has no ImgList or Export CSS");
    QStringList paths;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& name : names)
        paths << dir.filePath(name);
    form.show();
    form.FormDropFiles(paths);
    waitForPaint(list->viewport(), [] { return true; });
    QFile::remove(output);

    const Clock::time_point start = Clock::now();
    QEventLoop loop;
    QTimer idle;
    idle.setInterval(0);
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        if (!form.working())
            loop.quit();
    });
    QTimer::singleShot(0, exportCss, [&] {
        exportCss->trigger();
        idle.start();
    });
    QTimer::singleShot(600000, &loop, [] { fail("the export took more than ten minutes"); });
    loop.exec();
    const double elapsed = millisecondsSince(start);
    if (!form.statusText().startsWith(QStringLiteral("Exported to: ")) || !QFile::exists(output))
        fail("the export wrote nothing: " + form.statusText().toStdString());
    std::printf("%.1f\n", elapsed);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup" && argc == 3)
        return startup(argv[2]);
    if (mode == "make-folder" &&
        (argc == 4 || (argc == 5 && std::strcmp(argv[4], "--digits") == 0)))
        return makeFolder(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), argc == 5);
    if (mode == "import" && argc == 3)
        return import(argc, argv, QDir(QString::fromLocal8Bit(argv[2])).absolutePath());
    if (mode == "export" && argc == 4)
        return exportCss(argc, argv, QDir(QString::fromLocal8Bit(argv[2])).absolutePath(),
                         QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath());
    std::fprintf(stderr, "usage: gui_bench startup PROGRAM | make-folder DIR N [--digits] | "
                         "import DIR | export DIR OUT\n");
    return 2;
}
