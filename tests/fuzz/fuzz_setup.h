#pragma once

#include "setup/process_setup.h"

#include <QGuiApplication>

namespace embedora::fuzz {

// For a target that reads pictures: the process set up as the programs set it, and for SVG the
// application object Qt SVG needs, on the offscreen platform. Never destroyed: libFuzzer ends
// the process by exit(), also after a finding.
inline void SetUpLikeThePrograms(bool svg) {
    SetUpProcessForPictures();
    if (!svg || QCoreApplication::instance())
        return;
    static int argc = 3;
    static char name[] = "fuzz";
    static char option[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
}

} // namespace embedora::fuzz
