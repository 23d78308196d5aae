/*
 * Turns the state of a dialog's controls into HTML audio markup and hands it on to be saved or
 * copied. The source buttons share one open dialog for the four file fields, and the clear buttons
 * put a marker text into those fields. The controls are the only store of the choices: the export
 * and copy handlers read them through markupOptions, build the text and pass it to the media
 * window helpers. The form has to be set up first, since both the look and the connections use its
 * widgets.
 */
#include "ui/html5audio.h"

#include "ui/internal/look.h"

#include "media/markup.h"
#include "ui/icons.h"
#include "ui/internal/errorguard.h"
#include "ui/internal/mediawindow.h"
#include "ui_html5audio.h"

namespace embedora {

namespace {

// Stands in a source field that was cleared. markupOptions passes field text on unchanged, so the
// markup builders receive this very text and not an empty string.
constexpr QLatin1StringView kNone("<none>");

} // namespace

// Keeps only a reference to services, which the handlers use on later clicks, so it has to outlive
// the dialog.
THTML5Audio::THTML5Audio(DesktopServices& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::THTML5Audio>()), m_services(services) {
    ui->setupUi(this);
    // Freezes the size the form has just been given; before setupUi, size() would not be the
    // form's.
    setFixedSize(size());

    m_openAudio.kind = FileDialog::Kind::Open;
    m_openAudio.defaultExt = QStringLiteral(".wav");

    // The starting state for both exports, the page and the element alone, which share this one
    // dialog.
    m_saveCode.kind = FileDialog::Kind::Save;
    m_saveCode.defaultExt = QStringLiteral(".html");
    m_saveCode.overwritePrompt = true;
    m_saveCode.pathMustExist = true;

    setupLook();
    connectControls();
}

// Defaulted here, where the Ui type is complete: unique_ptr needs that to delete it, and the
// header only declares the type.
THTML5Audio::~THTML5Audio() = default;

void THTML5Audio::setupLook() {
    setWindowIcon(icons::Audio());
    setFont(TahomaFont(12));
    ApplyToolWindowLook(this);

    ui->Label1->setFont(TahomaFont(12, true));
    // Keeps a field, its clear button and its spoken name together. The first row gives the
    // tooltip "Clear the WAV source" and the accessible name "WAV source file".
    const struct {
        QToolButton* clean;
        QLineEdit* edit;
        QString kind;
    } sources[] = {{ui->CleanWAV, ui->WavFile, QStringLiteral("WAV")},
                   {ui->CleanMP3, ui->Mp3File, QStringLiteral("MP3")},
                   {ui->CleanOGG, ui->OggFile, QStringLiteral("OGG")},
                   {ui->CleanACC, ui->AACFile, QStringLiteral("AAC")}};
    for (const auto& slot : sources) {
        SetUpClearButton(slot.clean, QStringLiteral("Clear the %1 source").arg(slot.kind));
        slot.edit->setAccessibleName(QStringLiteral("%1 source file").arg(slot.kind));
    }
    ui->PreloadBox->setAccessibleName(QStringLiteral("Preload value"));
    for (QPushButton* source : {ui->WaveButton, ui->MP3Button, ui->OGGButton, ui->AACButton})
        source->setIcon(icons::OpenFile());
    ui->ExportHTML->setIcon(icons::ExportHtml());
    ui->ExportText->setIcon(icons::SaveFile());
    ui->CopyCode->setIcon(icons::CopyCode());
    ui->BitBtn1->setIcon(icons::Ok());
    ui->BitBtn1->setDefault(true);
    FitComboToItems(ui->PreloadBox, true);
}

// An exception leaving a handler would end up in Qt's event loop, which does not support that, so
// a new button should be connected through the guard too.
void THTML5Audio::connectControls() {
    connectGuarded(m_services, ui->WaveButton, &QPushButton::clicked, this,
                   &THTML5Audio::WaveButtonClick);
    connectGuarded(m_services, ui->MP3Button, &QPushButton::clicked, this,
                   &THTML5Audio::MP3ButtonClick);
    connectGuarded(m_services, ui->OGGButton, &QPushButton::clicked, this,
                   &THTML5Audio::OGGButtonClick);
    connectGuarded(m_services, ui->AACButton, &QPushButton::clicked, this,
                   &THTML5Audio::AACButtonClick);
    connectGuarded(m_services, ui->CleanWAV, &QToolButton::clicked, this,
                   &THTML5Audio::CleanWAVClick);
    connectGuarded(m_services, ui->CleanMP3, &QToolButton::clicked, this,
                   &THTML5Audio::CleanMP3Click);
    connectGuarded(m_services, ui->CleanOGG, &QToolButton::clicked, this,
                   &THTML5Audio::CleanOGGClick);
    connectGuarded(m_services, ui->CleanACC, &QToolButton::clicked, this,
                   &THTML5Audio::CleanACCClick);
    connectGuarded(m_services, ui->ExportHTML, &QPushButton::clicked, this,
                   &THTML5Audio::ExportHTMLClick);
    connectGuarded(m_services, ui->ExportText, &QPushButton::clicked, this,
                   &THTML5Audio::ExportTextClick);
    connectGuarded(m_services, ui->CopyCode, &QPushButton::clicked, this,
                   &THTML5Audio::CopyCodeClick);
    connectGuarded(m_services, ui->BitBtn1, &QPushButton::clicked, this,
                   &THTML5Audio::BitBtn1Click);
}

// Sets both the extension and the filter before the dialog runs, because it still holds those of
// the source chosen last; the kind stays as the constructor set it.
void THTML5Audio::chooseSource(const QString& defaultExt, const QString& filter, QLineEdit* edit) {
    m_openAudio.defaultExt = defaultExt;
    m_openAudio.filter = filter;
    ChooseByBareName(m_services, this, m_openAudio, edit);
}

void THTML5Audio::WaveButtonClick() {
    chooseSource(QStringLiteral(".wav"), QStringLiteral("WAVE Audio(*.wav)|*.wav;*.wave"),
                 ui->WavFile);
}

void THTML5Audio::MP3ButtonClick() {
    chooseSource(QStringLiteral(".mp3"), QStringLiteral("MPEG Audio(*.mp3)|*.mp3"), ui->Mp3File);
}

void THTML5Audio::OGGButtonClick() {
    chooseSource(QStringLiteral(".ogg"), QStringLiteral("Ogg Vorbis (*.ogg)|*.ogg"), ui->OggFile);
}

void THTML5Audio::AACButtonClick() {
    chooseSource(QStringLiteral(".aac"),
                 QStringLiteral("Advanced Audio Coding (*.aac)|*.aac;*.m4a"), ui->AACFile);
}

void THTML5Audio::CleanWAVClick() {
    ui->WavFile->setText(kNone);
}

void THTML5Audio::CleanMP3Click() {
    ui->Mp3File->setText(kNone);
}

void THTML5Audio::CleanOGGClick() {
    ui->OggFile->setText(kNone);
}

void THTML5Audio::CleanACCClick() {
    ui->AACFile->setText(kNone);
}

// Field text goes over as UTF-8, with the marker of a cleared field left in for the builders.
AudioMarkupOptions THTML5Audio::markupOptions() const {
    AudioMarkupOptions options;
    ReadPlayback({ui->player, ui->autoplay, ui->loop, ui->muted, ui->preload, ui->PreloadBox},
                 options);
    options.WavFile = ui->WavFile->text().toStdString();
    options.Mp3File = ui->Mp3File->text().toStdString();
    options.OggFile = ui->OggFile->text().toStdString();
    options.AACFile = ui->AACFile->text().toStdString();
    return options;
}

// The page is built before the helper is called, so it shows the controls as they were at the
// click, and a failure while building comes before any saving.
void THTML5Audio::ExportHTMLClick() {
    SaveMediaPage(m_services, this, m_saveCode, BuildAudioPage(markupOptions()));
}

void THTML5Audio::ExportTextClick() {
    SaveMediaElement(m_services, this, m_saveCode, BuildAudioElement(markupOptions()));
}

void THTML5Audio::CopyCodeClick() {
    CopyMediaElement(m_services, BuildAudioElement(markupOptions()));
}

void THTML5Audio::BitBtn1Click() {
    accept();
}

} // namespace embedora
