#include "windows.h"

#include "aboutbox.h"
#include "base64box.h"
#include "csscode.h"
#include "encodebox.h"
#include "html5audio.h"
#include "html5video.h"
#include "loadbox.h"
#include "mainform.h"
#include "prevbox.h"
#include "renamebox.h"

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
    main->setWindows(w);
}

Shell::~Shell() = default;

const ShellWindows& Shell::windows() const {
    return m_mainForm->windows();
}

} // namespace embedora
