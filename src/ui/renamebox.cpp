#include "renamebox.h"

#include "desktopservices.h"
#include "ui_renamebox.h"

namespace embedora {

TRenameBox::TRenameBox(DesktopServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TRenameBox>()), m_services(services) {
    ui->setupUi(this);
}

TRenameBox::~TRenameBox() = default;

} // namespace embedora
