#pragma once

#include <functional>

class QWidget;

namespace embedora {

class DesktopServices;

// Runs one command. An exception ends the command where it was thrown and shows the error report
// with the exception's message: OK carries on with the command abandoned, Cancel ends the
// program through DesktopServices::terminateProgram. Returns true when the command completed.
bool RunGuarded(DesktopServices& services, QWidget* parent, const std::function<void()>& command);

} // namespace embedora
