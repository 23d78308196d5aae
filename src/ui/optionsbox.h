#pragma once

#include "ui/desktopservices.h"
#include "ui/exportsettings.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TOptionsBox;
}

namespace embedora {

// The Export Options window: retina pairs, the output form, the rule's selector, lossless
// optimisation and line ends, for the exports of the main window. It shows the settings it is
// given and hands back what the user confirmed; a selector template the engine refuses can't be
// confirmed, and the reason shows where the example would.
class TOptionsBox : public QDialog {
    Q_OBJECT

public:
    explicit TOptionsBox(DesktopServices& services, QWidget* parent = nullptr);
    ~TOptionsBox() override;

    void setSettings(const ExportSettings& settings);
    // What the controls say now.
    [[nodiscard]] ExportSettings settings() const;

    // Handlers.

    // The selector changes: the example follows, and OK is there only for a usable template.
    void SelectorChange();
    // OK: closes with the settings confirmed.
    void OKBtnClick();
    // Cancel: closes; the caller keeps what it had.
    void CancelBtnClick();
    // Restore Defaults: the controls as the program starts without settings.
    void DefaultsBtnClick();

private:
    std::unique_ptr<Ui::TOptionsBox> ui;
    DesktopServices& m_services;
};

} // namespace embedora
