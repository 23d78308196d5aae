/*
 * Declares a dialog that owns its form and refers to the desktop services, which must therefore
 * live longer than the dialog.
 */
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TRenameBox;
}

namespace embedora {

class DesktopServices;

class TRenameBox : public QDialog {
    Q_OBJECT

public:
    explicit TRenameBox(DesktopServices& services, QWidget* parent = nullptr);
    ~TRenameBox() override;

private:
    std::unique_ptr<Ui::TRenameBox> ui;
    DesktopServices& m_services;
};

} // namespace embedora
