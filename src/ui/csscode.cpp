#include "csscode.h"

#include "desktopservices.h"
#include "ui_csscode.h"

namespace embedora {

TCSSCode::TCSSCode(DesktopServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TCSSCode>()), m_services(services) {
    ui->setupUi(this);
}

TCSSCode::~TCSSCode() = default;

} // namespace embedora
