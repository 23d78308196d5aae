#include "html5video.h"

#include "desktopservices.h"
#include "ui_html5video.h"

namespace embedora {

THTML5Video::THTML5Video(DesktopServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::THTML5Video>()), m_services(services) {
    ui->setupUi(this);
}

THTML5Video::~THTML5Video() = default;

} // namespace embedora
