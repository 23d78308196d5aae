#pragma once

#include <QDialog>

#include <memory>

class QPixmap;

namespace Ui {
class TPrevBox;
}

namespace embedora {

class DesktopServices;

// The full-size preview: the picture at its own size over a white-to-grey gradient, scrolling
// when larger than the window. Maximised it loses its frame; every other state brings back a
// normal 640 x 480 window.
class TPrevBox : public QDialog {
    Q_OBJECT

public:
    explicit TPrevBox(DesktopServices& services, QWidget* parent = nullptr);
    ~TPrevBox() override;

    // Resets the window to 640 x 480, normal state and border, takes a copy of the picture and
    // shows the window without making it modal.
    void ShowPicture(const QPixmap& picture);

    static constexpr int DefaultWidth = 640;
    static constexpr int DefaultHeight = 480;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormWindowStateChange();
    void ScrollBox1Paint(QPaintEvent* event);
    void setNormalBorder();

    std::unique_ptr<Ui::TPrevBox> ui;
    bool m_adjusting = false;
};

} // namespace embedora
