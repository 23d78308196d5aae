#include "cli/program_setup.h"

#include "setup/process_setup.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QtGlobal>

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace embedora::cli {

namespace {

ProgramSetup* g_setup = nullptr;

} // namespace

ProgramSetup::ProgramSetup() {
    SetUpProcessForPictures();
    g_setup = this;
}

ProgramSetup::~ProgramSetup() {
    g_setup = nullptr;
}

void ProgramSetup::makeGuiApplication() {
    if (QCoreApplication::instance())
        return;
    // The platform's start-up talks about the session it finds ("XDG_RUNTIME_DIR not set"),
    // uncategorised, which is none of a command-line user's business; nothing else runs yet.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Without a session Qt makes itself a runtime folder in the temporary folder; a command
    // leaves nothing behind, so one it made is removed again (it stays empty).
    std::string runtime;
    if (!std::getenv("XDG_RUNTIME_DIR"))
        if (const passwd* user = ::getpwuid(::getuid()))
            runtime = QDir::tempPath().toStdString() + "/runtime-" + user->pw_name;
    struct stat before {};
    const bool existed = runtime.empty() || ::lstat(runtime.c_str(), &before) == 0;
    m_application = std::make_unique<QGuiApplication>(m_argc, m_argv);
    if (!existed)
        ::rmdir(runtime.c_str());
    qInstallMessageHandler(previous);
}

void MakeGuiApplication() {
    if (g_setup)
        g_setup->makeGuiApplication();
}

} // namespace embedora::cli
