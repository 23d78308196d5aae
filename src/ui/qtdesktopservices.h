#pragma once

#include "ui/desktopservices.h"

#include <QImage>
#include <QSize>
#include <QStringList>

namespace embedora {

// The desktop services of the running program: Qt's dialogs, message boxes, clipboard and shell.
class QtDesktopServices final : public DesktopServices {
public:
    std::optional<QString> selectFolder(QWidget* parent, const QString& title,
                                        const QString& initialDir) override;
    std::optional<QColor> pickColor(QWidget* parent, const QColor& initial) override;
    void showMessage(QWidget* parent, const QString& text) override;
    MessageButton messageDialog(QWidget* parent, const QString& caption, const QString& text,
                                MessageIcon icon, MessageButtons buttons) override;
    MessageButton errorReport(QWidget* parent, const QString& text) override;
    QString clipboardText() override;
    void setClipboardText(const QString& text) override;
    void clearClipboard() override;
    void openUrl(const QString& address) override;
    void openDocument(const QString& path) override;
    void pause(int milliseconds, QObject* context, std::function<void()> then) override;
    [[nodiscard]] std::unique_ptr<QSettings> settings() override;
    void terminateProgram() override;

protected:
    std::optional<QString> runOpenDialog(QWidget* parent, const FileDialog& dialog) override;
    std::optional<QString> runSaveDialog(QWidget* parent, const FileDialog& dialog) override;
};

// Qt's name filters for a pipe-separated filter: "Text Files (*.txt)|*.txt" gives
// "Text Files (*.txt) (*.txt)"; the dialog hides the trailing pattern part. The pattern "*.*"
// becomes "*", so that it takes names without a dot too.
[[nodiscard]] QStringList QtNameFilters(const QString& pipeFilter);

// The picture of the file at path for the picture-open dialog's preview, scaled down to fit
// box: read and decoded by the picture loader, as an export reads it (an SVG follows no
// reference outside itself); a null image for anything the loader refuses.
[[nodiscard]] QImage PicturePreview(const QString& path, QSize box);

// The folder a dialog's chosen path lies in must exist: true when it does, or when the dialog
// does not ask for it.
[[nodiscard]] bool FolderOfPathExists(const FileDialog& dialog, const QString& path);

// A message text as Qt shows it: CR LF and lone CR become LF.
[[nodiscard]] QString DisplayText(const QString& text);

} // namespace embedora
