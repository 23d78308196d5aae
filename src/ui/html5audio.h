#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class THTML5Audio;
}

namespace embedora {

class DesktopServices;

class THTML5Audio : public QDialog {
    Q_OBJECT

public:
    explicit THTML5Audio(DesktopServices& services, QWidget* parent = nullptr);
    ~THTML5Audio() override;

private:
    std::unique_ptr<Ui::THTML5Audio> ui;
    DesktopServices& m_services;
};

} // namespace embedora
