#include "ui/internal/loadbox.h"

#include "ui/internal/look.h"
#include "ui_loadbox.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <cstdint>
#include <cstdlib>

#if __has_include(<xcb/xcb.h>) && defined(EMBEDORA_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#define EMBEDORA_MOTIF_HINTS 1
#endif

namespace embedora {

namespace {

// Asks an X11 window manager for a frame with a title and nothing to click: the box can't be
// minimised, maximised or closed. Qt sets no function hints for a customised title-only window,
// and window managers then offer them all.
void askForTitleOnlyFrame([[maybe_unused]] WId window) {
#ifdef EMBEDORA_MOTIF_HINTS
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    static constexpr char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    enum : std::uint32_t {
        Functions = 1,
        Decorations = 2,
        FuncMove = 4,
        DecorBorder = 2,
        DecorTitle = 8
    };
    const std::uint32_t hints[5] = {Functions | Decorations, FuncMove, DecorBorder | DecorTitle, 0,
                                    0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window),
                        atom->atom, atom->atom, 32, 5, hints);
    xcb_flush(connection);
    std::free(atom);
#endif
}

} // namespace

TLoadBox::TLoadBox(DesktopServices&, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TLoadBox>()) {
    ui->setupUi(this);
    setFixedSize(size());
    // The work runs on a worker while the event loop goes on: the box keeps every input away
    // from the other windows, so no command starts while one is running.
    setWindowModality(Qt::ApplicationModal);
    SetColors(this, {{QPalette::Window, QColor(37, 37, 37)}});
    setAutoFillBackground(true);
    ui->Label1->setFont(TahomaFont(13, true));
    ApplyStyleSheet(ui->Label1);
    ApplyStyleSheet(ui->Flash);
}

TLoadBox::~TLoadBox() = default;

QProgressBar* TLoadBox::Flash() const {
    return ui->Flash;
}

void TLoadBox::showNow() {
    if (!isVisible()) {
        // The handle of the box's own window only: winId() would make Qt give every widget of the
        // main window (the box's parent) a native window of its own too, for the rest of the run.
        create();
        askForTitleOnlyFrame(internalWinId());
    }
    show();
    raise();
}

void TLoadBox::step() {
    // The event loop runs while the work does: the bar is painted at its next turn, once for
    // however many steps came in meanwhile.
    ui->Flash->setValue(qMin(ui->Flash->value() + 1, ui->Flash->maximum()));
}

void TLoadBox::closeEvent(QCloseEvent* event) {
    // Only the caller closes the box (hide()); the window manager's close request is refused.
    event->ignore();
}

void TLoadBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace embedora
