#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace embedora {

class DesktopServices;

// Runs one command. An exception ends the command where it was thrown and shows the error report
// with the exception's message: OK carries on with the command abandoned, Cancel ends the
// program through DesktopServices::terminateProgram. Returns true when the command completed.
bool RunGuarded(DesktopServices& services, QWidget* parent, const std::function<void()>& command);

// Runs `handler` of `window` through RunGuarded each time `sender` emits `signal`, whatever the
// signal carries. The connection ends with the window, so a sender that outlives it calls nothing.
template <typename Sender, typename Signal, typename Window>
QMetaObject::Connection connectGuarded(DesktopServices& services, const Sender* sender,
                                       Signal signal, Window* window, void (Window::*handler)()) {
    return QObject::connect(sender, signal, window, [&services, window, handler] {
        RunGuarded(services, window, [window, handler] { (window->*handler)(); });
    });
}

} // namespace embedora
