#pragma once

#include <memory>

class QGuiApplication;

namespace embedora::cli {

// The process-wide state of embedora-cli, made first thing in main() and held for the run: the
// programs' common set-up (setup/process_setup.h), and the application object Qt SVG needs, made
// only for a command that reads pictures so that the codecs start without a platform. Destroyed
// at the end of main(), after the commands and their threads are done.
class ProgramSetup {
public:
    ProgramSetup();
    ~ProgramSetup();
    ProgramSetup(const ProgramSetup&) = delete;
    ProgramSetup& operator=(const ProgramSetup&) = delete;

private:
    friend void MakeGuiApplication();
    void makeGuiApplication();

    int m_argc = 3;
    char m_name[9] = "embedora";
    char m_option[10] = "-platform";
    char m_platform[10] = "offscreen";
    char* m_argv[4] = {m_name, m_option, m_platform, nullptr};
    std::unique_ptr<QGuiApplication> m_application;
};

// For a command about to read pictures, on the main thread before any picture is decoded: the
// QGuiApplication on the offscreen platform, made by the ProgramSetup main() holds unless an
// application object exists. Without a ProgramSetup nothing is made, and SVG pictures fail with
// the loader's message.
void MakeGuiApplication();

} // namespace embedora::cli
