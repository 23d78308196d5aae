#pragma once

#include <QString>

namespace embedora {

// The application title: the name the system shows for the program and the caption of plain
// message boxes.
inline QString ApplicationTitle() {
    return QStringLiteral("Embedora Lite");
}

// The version that `embedora --version` reports.
inline QString ApplicationVersion() {
    return QStringLiteral("1.1");
}

// The main window's caption, and its caption while a long operation runs.
inline QString MainCaption() {
    return QStringLiteral("Embedora Lite v1.1");
}
inline QString BusyCaption() {
    return QStringLiteral("Working...Please wait!");
}

} // namespace embedora
