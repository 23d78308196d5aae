#pragma once

#include "ui/desktopservices.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TCSSCode;
}

namespace embedora {

// The Add additional CSS code dialog. Its memo holds the extra lines that every rule of the style
// sheet gets once the user has confirmed the dialog; the text is read afresh at each generation.
class TCSSCode : public QDialog {
    Q_OBJECT

public:
    explicit TCSSCode(DesktopServices& services, QWidget* parent = nullptr);
    ~TCSSCode() override;

    // The memo's text as lines (a final line break adds no empty line).
    [[nodiscard]] std::vector<std::string> codeLines() const;

    [[nodiscard]] FileDialog& OpenCSS() { return m_openCss; }

    // Handlers.
    void LoadBtnClick();
    void LoadBtn1Click();
    void OKBtnClick();
    void CancelBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Ui::TCSSCode> ui;
    DesktopServices& m_services;
    FileDialog m_openCss; // OpenCSS
    QSize m_designSize;
};

} // namespace embedora
