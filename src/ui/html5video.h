#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class THTML5Video;
}

namespace embedora {

class DesktopServices;

class THTML5Video : public QDialog {
    Q_OBJECT

public:
    explicit THTML5Video(DesktopServices& services, QWidget* parent = nullptr);
    ~THTML5Video() override;

private:
    std::unique_ptr<Ui::THTML5Video> ui;
    DesktopServices& m_services;
};

} // namespace embedora
