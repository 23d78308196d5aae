#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TAboutBox;
}

namespace embedora {

class DesktopServices;

// The About window: program name, the maker's address and a banner, both of which open in the
// web browser.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(DesktopServices& services, QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Closes the window.
    void OKBtnClick();
    // The address: opens the maker's web site.
    void Label4Click();
    // The banner: opens the page of the web browser it promotes.
    void Image2Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui;
    DesktopServices& m_services;
};

} // namespace embedora
