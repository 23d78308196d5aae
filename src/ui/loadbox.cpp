#include "ui/internal/loadbox.h"

#include "ui_loadbox.h"

#include <QCloseEvent>
#include <QCoreApplication>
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
void askForTitleOnlyFrame([[maybe_unused]] QWidget* window) {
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
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), atom->atom, atom->atom, 32, 5,
                        hints);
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
    // The event loop runs while the work waits between steps: the box keeps every input away
    // from the other windows, so no command starts while one is running.
    setWindowModality(Qt::ApplicationModal);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(37, 37, 37));
    setPalette(pal);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    font.setBold(true);
    ui->Label1->setFont(font);
    ui->Label1->setStyleSheet(QStringLiteral("color: rgb(192, 192, 192);"));
    ui->Flash->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid rgb(90, 90, 90); border-radius: 4px;"
        " background: rgb(24, 24, 24); }"
        "QProgressBar::chunk { border-radius: 3px; background: qlineargradient(x1:0, y1:0,"
        " x2:0, y2:1, stop:0 rgb(168, 80, 255), stop:0.5 rgb(128, 0, 255),"
        " stop:1 rgb(96, 0, 200)); }"));
}

TLoadBox::~TLoadBox() = default;

QProgressBar* TLoadBox::Flash() const {
    return ui->Flash;
}

void TLoadBox::showNow() {
    if (!isVisible())
        askForTitleOnlyFrame(this);
    show();
    raise();
    // The work runs on this thread: let the window system map and paint the box, but hold back
    // every user input until the work is done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

void TLoadBox::step() {
    ui->Flash->setValue(qMin(ui->Flash->value() + 1, ui->Flash->maximum()));
    repaint();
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
