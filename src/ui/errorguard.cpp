/*
 * Runs a window's command so that no exception from it escapes: each is reported, and the program
 * is ended if the answer is Cancel; otherwise RunGuarded returns false.
 */
#include "ui/internal/errorguard.h"

#include "ui/desktopservices.h"

#include <exception>
#include <new>

namespace embedora {

namespace {

void report(DesktopServices& services, QWidget* parent, const QString& message) {
    if (services.errorReport(parent, ErrorReportText(message)) == MessageButton::Cancel)
        services.terminateProgram();
}

} // namespace

bool RunGuarded(DesktopServices& services, QWidget* parent, const std::function<void()>& command) {
    // std::bad_alloc derives from std::exception, so its handler must come first.
    try {
        command();
        return true;
    } catch (const std::bad_alloc&) {
        report(services, parent, QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        report(services, parent, QString::fromUtf8(e.what()));
    } catch (...) {
        report(services, parent, QStringLiteral("Unknown error"));
    }
    return false;
}

} // namespace embedora
