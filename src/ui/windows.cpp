/*
 * Creates the program's windows in one fixed order, the main form first and the others as its
 * children, so that Qt deletes them with it. The plain pointers are gathered in a ShellWindows,
 * which setWindows hands to the main form once it is filled; windows() reads it back from there.
 */
#include "ui/windows.h"

#include "ui/aboutbox.h"
#include "ui/base64box.h"
#include "ui/csscode.h"
#include "ui/encodebox.h"
#include "ui/html5audio.h"
#include "ui/html5video.h"
#include "ui/internal/loadbox.h"
#include "ui/internal/prevbox.h"
#include "ui/internal/renamebox.h"
#include "ui/mainform.h"
#include "ui/optionsbox.h"

namespace embedora {

Shell::Shell(DesktopServices& services) : m_mainForm(std::make_unique<TMainForm>(services)) {
    TMainForm* main = m_mainForm.get();
    ShellWindows w;
    w.loadBox = new TLoadBox(services, main);
    w.renameBox = new TRenameBox(services, main);
    w.prevBox = new TPrevBox(services, main);
    w.encodeBox = new TEncodeBox(services, main);
    w.base64Box = new TBase64Box(services, main->SaveTXT(), main);
    w.cssCode = new TCSSCode(services, main);
    w.aboutBox = new TAboutBox(services, main);
    w.html5Audio = new THTML5Audio(services, main);
    w.html5Video = new THTML5Video(services, main);
    // Not one of the design's ten: it comes after them, so their order stays.
    w.optionsBox = new TOptionsBox(services, main);
    main->setWindows(w);
}

// Defined here because deleting the main form needs its complete type.
Shell::~Shell() = default;

const ShellWindows& Shell::windows() const {
    return m_mainForm->windows();
}

} // namespace embedora
