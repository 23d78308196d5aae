#include "html5audio.h"

#include "desktopservices.h"
#include "ui_html5audio.h"

namespace embedora {

THTML5Audio::THTML5Audio(DesktopServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::THTML5Audio>()), m_services(services) {
    ui->setupUi(this);
}

THTML5Audio::~THTML5Audio() = default;

} // namespace embedora
