#pragma once

#include "ui/desktopservices.h"

#include <QDialog>

#include <memory>

class QLineEdit;

namespace Ui {
class THTML5Audio;
}

namespace embedora {

struct AudioMarkupOptions;

// "HTML5 Audio": up to four audio files and the playback attributes give an audio element, saved
// as a page or as the element alone, or copied. Created once and only hidden when closed, so the
// choices stay for the next showing. Show it modally with exec().
class THTML5Audio : public QDialog {
    Q_OBJECT

public:
    explicit THTML5Audio(DesktopServices& services, QWidget* parent = nullptr);
    ~THTML5Audio() override;

    // The shared source dialog and the shared save dialog, as the last command left them.
    [[nodiscard]] const FileDialog& OpenAudio() const { return m_openAudio; }
    [[nodiscard]] const FileDialog& SaveCode() const { return m_saveCode; }

    // Handlers; the buttons run them through the error guard.
    // Chooses the WAV source.
    void WaveButtonClick();
    // Chooses the MP3 source.
    void MP3ButtonClick();
    // Chooses the OGG source.
    void OGGButtonClick();
    // Chooses the AAC source.
    void AACButtonClick();
    // Sets the WAV source back to <none>.
    void CleanWAVClick();
    // Sets the MP3 source back to <none>.
    void CleanMP3Click();
    // Sets the OGG source back to <none>.
    void CleanOGGClick();
    // Sets the AAC source back to <none>.
    void CleanACCClick();
    // Saves a page holding the audio element.
    void ExportHTMLClick();
    // Saves the audio element alone as text.
    void ExportTextClick();
    // Copies the audio element to the clipboard.
    void CopyCodeClick();
    // Closes the window.
    void BitBtn1Click();

private:
    void setupLook();
    void connectControls();
    void chooseSource(const QString& defaultExt, const QString& filter, QLineEdit* edit);
    // The controls read afresh, as every command uses them.
    [[nodiscard]] AudioMarkupOptions markupOptions() const;

    std::unique_ptr<Ui::THTML5Audio> ui;
    DesktopServices& m_services;
    FileDialog m_openAudio;
    FileDialog m_saveCode;
};

} // namespace embedora
