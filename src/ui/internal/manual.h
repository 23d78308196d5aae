#pragma once

#include <QString>

namespace embedora {

// The user manual's start page for a program that runs from programFolder: the installed manual
// (share/doc/embedora/manual beside the program's bin folder), or, for a program inside this
// build tree, the manual in the source tree. Empty when neither exists.
[[nodiscard]] QString FindManual(const QString& programFolder);

} // namespace embedora
