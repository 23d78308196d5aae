#pragma once

#include <memory>

namespace embedora {

class DesktopServices;
class TMainForm;
struct ShellWindows;

// The program's ten windows, created once in their fixed order, the main window first, and kept
// until the program ends; the others belong to the main window.
class Shell {
public:
    explicit Shell(DesktopServices& services);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    [[nodiscard]] TMainForm& mainForm() const { return *m_mainForm; }
    [[nodiscard]] const ShellWindows& windows() const;

private:
    std::unique_ptr<TMainForm> m_mainForm;
};

} // namespace embedora
