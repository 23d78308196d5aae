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
    void WaveButtonClick();
    void MP3ButtonClick();
    void OGGButtonClick();
    void AACButtonClick();
    void CleanWAVClick();
    void CleanMP3Click();
    void CleanOGGClick();
    void CleanACCClick();
    void ExportHTMLClick();
    void ExportTextClick();
    void CopyCodeClick();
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
