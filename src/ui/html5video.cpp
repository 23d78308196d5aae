/*
 * Collects video sources, a poster, a size and playback choices from a dialog and turns them into
 * HTML video markup. The three video buttons go through chooseVideo and share one open dialog,
 * while the poster has a dialog of its own. Nothing is kept beside the controls: the save and copy
 * handlers call markupOptions for a new snapshot, build a page or an element from it and leave the
 * delivery to the media window helpers. Handlers run through the error guard, so a failure ends
 * only that command unless the user chooses to end the program.
 */
#include "ui/html5video.h"

#include "ui/internal/look.h"

#include "media/markup.h"
#include "ui/icons.h"
#include "ui/internal/errorguard.h"
#include "ui/internal/linksettings.h"
#include "ui/internal/mediawindow.h"
#include "ui_html5video.h"

namespace embedora {

// The order matters: setupUi creates the widgets that setupLook and connectControls then use. The
// services object is held by reference and must outlive the dialog.
THTML5Video::THTML5Video(DesktopServices& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::THTML5Video>()), m_services(services) {
    ui->setupUi(this);
    setFixedSize(size());

    // Only the kind is fixed here; chooseVideo fills in the filter and extension before each use.
    m_openVideo.kind = FileDialog::Kind::Open;

    m_openPic.kind = FileDialog::Kind::OpenPicture;
    m_openPic.defaultExt = QStringLiteral(".jpg");
    // Label and patterns alternate, separated by bars, giving three pairs: JPEG, PNG and GIF. The
    // two literals join into one string, so the bar that ends the first one is what separates the
    // JPEG patterns from the PNG label.
    m_openPic.filter = QStringLiteral(
        "Joint Picture Expert Group (*.jpg;*.jpeg;*.jpe;*.jfif)|*.jpg;*.jpeg;*.jpe;*.jfif|"
        "Portable Network Graphic (*.png)|*.png|Graphics Interchange Format (*.gif)|*.gif");

    m_saveCode.kind = FileDialog::Kind::Save;
    m_saveCode.defaultExt = QStringLiteral(".txt");
    m_saveCode.filter = QStringLiteral("Plain Text (*.txt)|*.txt");
    m_saveCode.overwritePrompt = true;
    m_saveCode.pathMustExist = true;

    setupLook();
    connectControls();
}

// Has to be in this file, since deleting the form needs the full Ui type that the header leaves
// undeclared in detail.
THTML5Video::~THTML5Video() = default;

void THTML5Video::setupLook() {
    setWindowIcon(icons::Video());
    setFont(TahomaFont(12));
    ApplyToolWindowLook(this);

    // Ties each file field to its label and clear button. A row with mixed-up members would still
    // compile, but would describe the wrong field.
    const struct {
        QToolButton* clean;
        QLabel* label;
        QLineEdit* edit;
    } sources[] = {{ui->CleanOGG, ui->Label3, ui->oggfile},
                   {ui->CleanWebM, ui->Label4, ui->webmvideo},
                   {ui->CleanMP4, ui->Label5, ui->mp4video},
                   {ui->CleanThumb, ui->Label6, ui->prev}};
    for (const auto& slot : sources) {
        // The buddy link lets assistive tools name the field by its label, so no accessible name
        // is set here as it is for PBox.
        slot.label->setBuddy(slot.edit);
        // The tooltip follows the label's wording in the form: a label reading "Poster:" would
        // give "Clear the Poster". Changing the label therefore changes the tooltip.
        QString kind = slot.label->text();
        kind.remove(QLatin1Char(':'));
        SetUpClearButton(slot.clean, QStringLiteral("Clear the %1").arg(kind));
    }
    ui->Label1->setBuddy(ui->VideoW);
    ui->Label2->setBuddy(ui->VideoH);
    ui->PBox->setAccessibleName(QStringLiteral("Preload value"));
    for (QPushButton* open : {ui->OpenOGG, ui->OpenWEBM, ui->OpenMPEG, ui->OPenPoster})
        open->setIcon(icons::OpenFile());
    ui->SpeedButton1->setIcon(icons::LifeBuoy());
    ui->SpeedButton1->setCursor(Qt::PointingHandCursor);
    // Shows the same address that SpeedButton1Click opens, so the user sees the target before
    // clicking.
    ui->SpeedButton1->setToolTip(QString::fromUtf8(VideoTagHelpURL));
    ui->MakeHTML->setIcon(icons::ExportHtml());
    ui->CopyCode->setIcon(icons::CopyCode());
    ui->SaveText->setIcon(icons::SaveFile());
    ui->BitBtn1->setIcon(icons::Ok());
    ui->BitBtn1->setDefault(true);
    FitComboToItems(ui->PBox, false);
}

void THTML5Video::connectControls() {
    connectGuarded(m_services, ui->OpenOGG, &QPushButton::clicked, this,
                   &THTML5Video::OpenOGGClick);
    connectGuarded(m_services, ui->OpenWEBM, &QPushButton::clicked, this,
                   &THTML5Video::OpenWEBMClick);
    connectGuarded(m_services, ui->OpenMPEG, &QPushButton::clicked, this,
                   &THTML5Video::OpenMPEGClick);
    connectGuarded(m_services, ui->OPenPoster, &QPushButton::clicked, this,
                   &THTML5Video::OPenPosterClick);
    connectGuarded(m_services, ui->CleanOGG, &QToolButton::clicked, this,
                   &THTML5Video::CleanOGGClick);
    connectGuarded(m_services, ui->CleanWebM, &QToolButton::clicked, this,
                   &THTML5Video::CleanWebMClick);
    connectGuarded(m_services, ui->CleanMP4, &QToolButton::clicked, this,
                   &THTML5Video::CleanMP4Click);
    connectGuarded(m_services, ui->CleanThumb, &QToolButton::clicked, this,
                   &THTML5Video::CleanThumbClick);
    connectGuarded(m_services, ui->MakeHTML, &QPushButton::clicked, this,
                   &THTML5Video::MakeHTMLClick);
    connectGuarded(m_services, ui->SaveText, &QPushButton::clicked, this,
                   &THTML5Video::SaveTextClick);
    connectGuarded(m_services, ui->CopyCode, &QPushButton::clicked, this,
                   &THTML5Video::CopyCodeClick);
    connectGuarded(m_services, ui->SpeedButton1, &QToolButton::clicked, this,
                   &THTML5Video::SpeedButton1Click);
    connectGuarded(m_services, ui->BitBtn1, &QPushButton::clicked, this,
                   &THTML5Video::BitBtn1Click);
}

// The filter comes first and the extension second. Both are strings, so swapping them compiles and
// goes unnoticed until the dialog opens.
void THTML5Video::chooseVideo(const QString& filter, const QString& defaultExt, QLineEdit* edit) {
    m_openVideo.filter = filter;
    m_openVideo.defaultExt = defaultExt;
    ChooseByBareName(m_services, this, m_openVideo, edit);
}

void THTML5Video::OpenOGGClick() {
    chooseVideo(QStringLiteral("Ogg Video(*.ogg)|*.ogg;*.ogv"), QStringLiteral(".ogg"),
                ui->oggfile);
}

void THTML5Video::OpenWEBMClick() {
    chooseVideo(QStringLiteral("WebM Video(*.webm)|*.webm"), QStringLiteral(".webm"),
                ui->webmvideo);
}

void THTML5Video::OpenMPEGClick() {
    chooseVideo(QStringLiteral("MP4 Video(*.mp4)|*.mp4;"), QStringLiteral(".mp4"), ui->mp4video);
}

// Needs no setup step, because this dialog serves the poster alone and keeps the filter and
// extension from the constructor.
void THTML5Video::OPenPosterClick() {
    ChooseByBareName(m_services, this, m_openPic, ui->prev);
}

// Clearing leaves an empty string, which markupOptions hands to the builders as it is; the other
// clear handlers here do the same.
void THTML5Video::CleanOGGClick() {
    ui->oggfile->clear();
}

void THTML5Video::CleanWebMClick() {
    ui->webmvideo->clear();
}

void THTML5Video::CleanMP4Click() {
    ui->mp4video->clear();
}

void THTML5Video::CleanThumbClick() {
    ui->prev->clear();
}

// Returned by value, so later changes to the controls do not reach markup already being built.
VideoMarkupOptions THTML5Video::markupOptions() const {
    VideoMarkupOptions options;
    // The controls are matched by position, so their order must follow the parameter type that
    // ReadPlayback declares.
    ReadPlayback({ui->mediac, ui->autoplay, ui->loop, ui->muted, ui->preload, ui->PBox}, options);
    options.OggFile = ui->oggfile->text().toStdString();
    options.Mp4File = ui->mp4video->text().toStdString();
    options.WebMFile = ui->webmvideo->text().toStdString();
    options.Width = ui->VideoW->value();
    options.Height = ui->VideoH->value();
    options.Poster = ui->prev->text().toStdString();
    return options;
}

void THTML5Video::MakeHTMLClick() {
    SaveMediaPage(m_services, this, m_saveCode, BuildVideoPage(markupOptions()));
}

// Uses the same builder as CopyCodeClick, so with unchanged controls both start from the same
// element text.
void THTML5Video::SaveTextClick() {
    SaveMediaElement(m_services, this, m_saveCode, BuildVideoElement(markupOptions()));
}

void THTML5Video::CopyCodeClick() {
    CopyMediaElement(m_services, BuildVideoElement(markupOptions()));
}

void THTML5Video::SpeedButton1Click() {
    m_services.openUrl(QString::fromUtf8(VideoTagHelpURL));
}

// Hides the dialog and ends exec() with Accepted; the object and its controls live on.
void THTML5Video::BitBtn1Click() {
    accept();
}

} // namespace embedora
