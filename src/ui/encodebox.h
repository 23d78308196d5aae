#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TEncodeBox;
}

namespace embedora {

class DesktopServices;

class TEncodeBox : public QDialog {
    Q_OBJECT

public:
    explicit TEncodeBox(DesktopServices& services, QWidget* parent = nullptr);
    ~TEncodeBox() override;

private:
    std::unique_ptr<Ui::TEncodeBox> ui;
    DesktopServices& m_services;
};

} // namespace embedora
