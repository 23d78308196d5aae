#include "base64box.h"

#include "desktopservices.h"
#include "ui_base64box.h"

namespace embedora {

TBase64Box::TBase64Box(DesktopServices& services, FileDialog& saveTxt, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TBase64Box>()), m_services(services),
      m_saveTxt(saveTxt) {
    ui->setupUi(this);
}

TBase64Box::~TBase64Box() = default;

} // namespace embedora
