#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TCSSCode;
}

namespace embedora {

class DesktopServices;

class TCSSCode : public QDialog {
    Q_OBJECT

public:
    explicit TCSSCode(DesktopServices& services, QWidget* parent = nullptr);
    ~TCSSCode() override;

private:
    std::unique_ptr<Ui::TCSSCode> ui;
    DesktopServices& m_services;
};

} // namespace embedora
