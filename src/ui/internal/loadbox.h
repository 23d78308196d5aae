#pragma once

#include <QDialog>

#include <memory>

class QProgressBar;

namespace Ui {
class TLoadBox;
}

namespace embedora {

class DesktopServices;

// The progress box of long operations. Its caller sets the maximum, shows it, steps it once per
// item and hides it at the end; the user can't close it. It is application-modal: while the work
// runs on its worker, no other window takes input.
class TLoadBox : public QDialog {
    Q_OBJECT

public:
    explicit TLoadBox(DesktopServices& services, QWidget* parent = nullptr);
    ~TLoadBox() override;

    [[nodiscard]] QProgressBar* Flash() const;

    // Shows the box, asking the window manager for a frame without buttons.
    void showNow();
    // Raises the bar by one; it is painted at the event loop's next turn.
    void step();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::TLoadBox> ui;
};

} // namespace embedora
