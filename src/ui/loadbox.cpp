#include "loadbox.h"

#include "ui_loadbox.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>

namespace embedora {

TLoadBox::TLoadBox(DesktopServices&, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TLoadBox>()) {
    ui->setupUi(this);
    setFixedSize(size());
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
