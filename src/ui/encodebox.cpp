#include "encodebox.h"

#include "desktopservices.h"
#include "ui_encodebox.h"

namespace embedora {

TEncodeBox::TEncodeBox(DesktopServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TEncodeBox>()), m_services(services) {
    ui->setupUi(this);
}

TEncodeBox::~TEncodeBox() = default;

} // namespace embedora
