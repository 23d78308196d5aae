#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QSettings;
class QWidget;

namespace embedora {

// A file dialog as a window keeps it between uses: its settings and the name last chosen in it.
// The filter is the pipe-separated form "Description|*.a;*.b|Description|*.c", the first pair
// selected. A default extension without its leading "." gets one when the dialog is shown.
struct FileDialog {
    enum class Kind { Open, OpenPicture, Save };

    Kind kind = Kind::Open;
    QString title;      // empty: the platform's default title
    QString filter;     // "Desc|patterns|Desc|patterns..."
    QString defaultExt; // appended to a name typed without extension
    QString fileName;   // offered when shown; the full path last chosen afterwards
    QString initialDir; // empty: the folder of fileName, else the platform's choice
    bool overwritePrompt = false;
    bool fileMustExist = false;
    bool pathMustExist = false;
};

enum class MessageIcon { None, Information, Warning, Error };
enum class MessageButtons { Ok, YesNo, OkCancel };
enum class MessageButton { Ok, Cancel, Yes, No };

// Everything a window needs from the desktop: dialogs, message boxes, the clipboard, the shell
// and the clock. Windows reach them only through this, so tests can script the answers.
// Message texts use a lone CR (or CR LF) to break a line.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Shows an open or save dialog. On confirmation the chosen full path is returned and also
    // kept in dialog.fileName; a cancel returns nothing and leaves the dialog as it was.
    std::optional<QString> openFile(QWidget* parent, FileDialog& dialog);
    std::optional<QString> saveFile(QWidget* parent, FileDialog& dialog);

    // The chosen folder, or nothing when cancelled.
    virtual std::optional<QString> selectFolder(QWidget* parent, const QString& title,
                                                const QString& initialDir) = 0;

    // The chosen colour, or nothing when cancelled. `initial` is selected when the dialog opens.
    virtual std::optional<QColor> pickColor(QWidget* parent, const QColor& initial) = 0;

    // The plain message: the application title as caption, no icon, one OK button.
    virtual void showMessage(QWidget* parent, const QString& text) = 0;

    // A message box with the caller's caption, icon and buttons; returns the button pressed.
    // Closing a box that has a No or Cancel button answers with that button.
    virtual MessageButton messageDialog(QWidget* parent, const QString& caption,
                                        const QString& text, MessageIcon icon,
                                        MessageButtons buttons) = 0;

    // The unexpected-error report: `text` (see ErrorReportText) with the application title as
    // caption, the error icon and the buttons OK and Cancel. Returns Ok or Cancel; only the
    // Cancel button answers Cancel, Escape and the close box answer Ok.
    virtual MessageButton errorReport(QWidget* parent, const QString& text) = 0;

    virtual QString clipboardText() = 0;
    virtual void setClipboardText(const QString& text) = 0;
    virtual void clearClipboard() = 0;

    // Asks the system to open a web address, or a local file with its registered program.
    // The outcome is not reported: nothing depends on it.
    virtual void openUrl(const QString& address) = 0;
    virtual void openDocument(const QString& path) = 0;

    // Waits without holding the GUI thread: `then` runs on it once `milliseconds` have passed,
    // unless `context` is gone by then. Windows paint and answer meanwhile; the caller keeps user
    // input away where it must (the progress box is modal).
    virtual void pause(int milliseconds, QObject* context, std::function<void()> then) = 0;

    // Called on the worker thread at each step of a window's background job. The real services
    // return at once: a job is never held back to show its steps. A test's fake may hold the
    // worker here to look at the windows between two steps.
    virtual void workerStep() {}

    // The user's settings kept between runs (the export options): for the program, the user's
    // configuration of organisation "Embedora", application "embedora".
    [[nodiscard]] virtual std::unique_ptr<QSettings> settings() = 0;

    // Ends the program at once, after the user chose Cancel in the error report.
    virtual void terminateProgram() = 0;

protected:
    // `dialog` arrives with its default extension normalised to a leading ".".
    virtual std::optional<QString> runOpenDialog(QWidget* parent, const FileDialog& dialog) = 0;
    virtual std::optional<QString> runSaveDialog(QWidget* parent, const FileDialog& dialog) = 0;
};

// ".txt" for "txt" and ".txt"; empty stays empty.
[[nodiscard]] QString NormalizedDefaultExt(const QString& ext);

// The text of the unexpected-error report for an error message: the message, "." appended unless
// it ends in one, CR LF CR LF, "Press OK to ignore and risk data corruption.", CR LF,
// "Press Cancel to kill the program.".
[[nodiscard]] QString ErrorReportText(const QString& message);

} // namespace embedora
