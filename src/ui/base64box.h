#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TBase64Box;
}

namespace embedora {

class DesktopServices;
struct FileDialog;

class TBase64Box : public QDialog {
    Q_OBJECT

public:
    explicit TBase64Box(DesktopServices& services, FileDialog& saveTxt, QWidget* parent = nullptr);
    ~TBase64Box() override;

private:
    std::unique_ptr<Ui::TBase64Box> ui;
    DesktopServices& m_services;
    FileDialog& m_saveTxt; // the main window's SaveTXT, borrowed
};

} // namespace embedora
