#pragma once

#include "ui/desktopservices.h"

#include <QDialog>

#include <memory>

class QLineEdit;

namespace Ui {
class THTML5Video;
}

namespace embedora {

struct VideoMarkupOptions;

// "HTML5 Video": up to three video files, a preview picture, a size and the playback attributes
// give a video element, saved as a page or as the element alone, or copied. Created once and only
// hidden when closed, so the choices stay for the next showing. Show it modally with exec().
class THTML5Video : public QDialog {
    Q_OBJECT

public:
    explicit THTML5Video(DesktopServices& services, QWidget* parent = nullptr);
    ~THTML5Video() override;

    // The dialogs, as the last command left them.
    [[nodiscard]] const FileDialog& OpenVideo() const { return m_openVideo; }
    [[nodiscard]] const FileDialog& OpenPic() const { return m_openPic; }
    [[nodiscard]] const FileDialog& SaveCode() const { return m_saveCode; }

    // Handlers; the buttons run them through the error guard.
    void OpenOGGClick();
    void OpenWEBMClick();
    void OpenMPEGClick();
    void OPenPosterClick();
    void CleanOGGClick();
    void CleanWebMClick();
    void CleanMP4Click();
    void CleanThumbClick();
    void MakeHTMLClick();
    void SaveTextClick();
    void CopyCodeClick();
    void SpeedButton1Click();
    void BitBtn1Click();

private:
    void setupLook();
    void connectControls();
    void chooseVideo(const QString& filter, const QString& defaultExt, QLineEdit* edit);
    // The controls read afresh, as every command uses them.
    [[nodiscard]] VideoMarkupOptions markupOptions() const;

    std::unique_ptr<Ui::THTML5Video> ui;
    DesktopServices& m_services;
    FileDialog m_openVideo;
    FileDialog m_openPic;
    FileDialog m_saveCode;
};

} // namespace embedora
