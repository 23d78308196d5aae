/*
 * Fills in the fixed-size modal About dialog and turns clicks on its address and banner into
 * requests to open a page. The constructor makes the dialog the event filter of both, so their
 * mouse events reach eventFilter first. Those clicks and the OK button run their handlers through
 * RunGuarded. The services object is held by reference and must outlive the dialog.
 */
#include "ui/aboutbox.h"

#include "ui/desktopservices.h"
#include "ui/icons.h"
#include "ui/internal/errorguard.h"
#include "ui/internal/linksettings.h"
#include "ui/internal/look.h"
#include "ui_aboutbox.h"

#include <QMouseEvent>

namespace embedora {

TAboutBox::TAboutBox(DesktopServices& services, QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TAboutBox>()), m_services(services) {
    ui->setupUi(this);
    // Comes after setupUi, so the size frozen here is the one the form has set.
    setFixedSize(size());
    setModal(true);

    ApplyToolWindowLook(this);
    QFont base(QStringLiteral("Tahoma"));
    base.setStyleHint(QFont::SansSerif);
    base.setPixelSize(13);
    setFont(base);
    QFont title = base;
    title.setBold(true);
    ui->Label1->setFont(title);
    ui->Label2->setStyleSheet(QStringLiteral("color: rgb(90, 90, 90);"));

    ui->Image1->setPixmap(icons::ProgramIcon().pixmap(64));
    ui->Image2->setPixmap(icons::BrowserBanner());
    ui->Image2->setToolTip(QString::fromUtf8(BrowserPromoURL));
    ui->Label4->setText(QString::fromUtf8(HomePageURL));
    ui->Label4->setStyleSheet(QStringLiteral("color: navy; text-decoration: underline;"));
    ui->OKBtn->setIcon(icons::Ok());
    ui->OKBtn->setIconSize(QSize(16, 16));

    ui->Label4->installEventFilter(this);
    ui->Image2->installEventFilter(this);
    connect(ui->OKBtn, &QPushButton::clicked, this,
            [this] { RunGuarded(m_services, this, [this] { OKBtnClick(); }); });
}

// Defined here because the unique_ptr needs the complete Ui::TAboutBox to delete it, and the
// header only declares that class.
TAboutBox::~TAboutBox() = default;

void TAboutBox::OKBtnClick() {
    accept();
}

void TAboutBox::Label4Click() {
    m_services.openUrl(QString::fromUtf8(HomePageURL));
}

void TAboutBox::Image2Click() {
    m_services.openUrl(QString::fromUtf8(BrowserPromoURL));
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested before the cast, since only a mouse event may be treated as a
    // QMouseEvent.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == ui->Label4) {
            RunGuarded(m_services, this, [this] { Label4Click(); });
            // True ends the handling here; other events, such as a right-button release, go on to
            // the base class.
            return true;
        }
        if (watched == ui->Image2) {
            RunGuarded(m_services, this, [this] { Image2Click(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace embedora
