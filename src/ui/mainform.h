#pragma once

#include "core/sheet/conversion_list.h"
#include "core/sheet/generation_progress.h"
#include "core/sheet/stylesheet.h"
#include "ui/desktopservices.h"
#include "ui/exportsettings.h"

#include <QColor>
#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QPixmap;

namespace Ui {
class TMainForm;
}

namespace embedora {

class BackgroundWork;
class ConversionListModel;
class TAboutBox;
class TBase64Box;
class TCSSCode;
class TEncodeBox;
class THTML5Audio;
class THTML5Video;
class TLoadBox;
class TOptionsBox;
class TPrevBox;
class TRenameBox;

// The windows the main window opens; created after it and owned by it.
struct ShellWindows {
    TLoadBox* loadBox = nullptr;
    TRenameBox* renameBox = nullptr;
    TPrevBox* prevBox = nullptr;
    TEncodeBox* encodeBox = nullptr;
    TBase64Box* base64Box = nullptr;
    TCSSCode* cssCode = nullptr;
    TAboutBox* aboutBox = nullptr;
    THTML5Audio* html5Audio = nullptr;
    THTML5Video* html5Video = nullptr;
    TOptionsBox* optionsBox = nullptr;
};

// The main window: the conversion list, the preview panel, the toolbar and the menus. It owns the
// list and the PNG background settings, and it is the progress observer of long operations, which
// run on a worker thread (BackgroundWork) while the progress box shows their steps.
class TMainForm : public QMainWindow, public GenerationProgress {
    Q_OBJECT

public:
    explicit TMainForm(DesktopServices& services, QWidget* parent = nullptr);
    ~TMainForm() override;

    void setWindows(const ShellWindows& windows);
    [[nodiscard]] const ShellWindows& windows() const { return m_windows; }

    [[nodiscard]] ConversionList& conversionList() { return m_list; }
    [[nodiscard]] ConversionListModel* listModel() const { return m_model; }
    // The selected entry's index, or -1.
    [[nodiscard]] int selectedIndex() const;

    // The export commands' enabled state, held by the toolbar buttons.
    [[nodiscard]] bool exportEnabled() const;
    void setExportEnabled(bool enabled);

    [[nodiscard]] QString statusText() const;
    void setStatusText(const QString& text);

    [[nodiscard]] bool pngBackground() const { return m_pngBackground; }
    [[nodiscard]] QColor pngBackgroundColor() const { return m_pngColor; }
    [[nodiscard]] bool additionalCss() const { return m_additionalCss; }
    // The export options, read from the user's settings at start and written there whenever the
    // Options window's OK changes them.
    [[nodiscard]] const ExportSettings& exportSettings() const { return m_exportSettings; }
    void setExportSettings(const ExportSettings& settings);
    void setAdditionalCss(bool on) { m_additionalCss = on; }

    // The picture the preview shows: the placeholder at start.
    [[nodiscard]] QPixmap previewPicture() const;

    // The files-list save dialog, which the Base64 window borrows.
    [[nodiscard]] FileDialog& SaveTXT() { return m_saveTxt; }

    // The progress box and the busy caption (Begin shows, Step steps, End restores).
    void Begin(int total) override;
    void Step() override;
    void End() override;

    // True while an export, a files-list load or a folder scan runs on its worker thread.
    [[nodiscard]] bool working() const;

    // Handlers, each one command; the menus, buttons and drops run them through the error guard.

    // Import Image: adds one picture chosen in the open dialog and previews it.
    void ImgImportClick();
    // Import Folder: adds the pictures directly in a chosen folder.
    void FolderImportClick();
    // Adds the dropped files that have a picture extension; the rest are ignored.
    void FormDropFiles(const QStringList& paths);
    // A click on an entry previews it; an entry whose file has gone is reported and removed.
    void ImgListClick();
    // Remove Selected and Rename are enabled while an entry is selected.
    void ImgListSelectItem();
    // Shows the preview at full size in its own window.
    void PrevDblClick();
    // Set PNG Background Color: whether exports put PNGs on the chosen colour.
    void PNGAlphaChange();
    // The swatch: chooses the PNG background colour.
    void PickColorClick();
    // The File menu opens: its export entries follow the toolbar's.
    void MenuItem1Click();
    // The Edit or context menu opens: list commands need a non-empty list.
    void EditMenuClick();
    // File > Exit.
    void MenuItem2Click();
    // The toolbar's Exit button.
    void QuitBtnClick();
    // Clear Clipboard: empties the system clipboard.
    void MenuItem9Click();
    // Encode Any File To Base64: opens the Base64 Encoder/Decoder window.
    void EncodeFilesClick();
    // Encode/Decode String: opens the Encode and Decode Text window.
    void EncodeStringClick();
    // Opens the HTML5 Audio window.
    void MenuItem31Click();
    // Opens the HTML5 Video window.
    void MenuItem32Click();
    // About...: opens the About window.
    void MenuItem4Click();
    // Help Contents: opens the manual, or says it is missing.
    void MenuItem26Click();
    // Opens the maker's Facebook page.
    void MenuItem28Click();
    // Opens the maker's Twitter account.
    void MenuItem29Click();
    // Check for updates and more apps: opens the maker's web site.
    void MenuItem30Click();
    // CSS Gradients Editor(Online): opens it in the web browser.
    void MenuItem33Click();
    // Export CSS: writes the style sheet of the list to a chosen file.
    void ExportCSSClick();
    // Export XHTML: writes the gallery page of the list to a chosen file.
    void ExportHTMLClick();
    // Copy Code To Clipboard: the style sheet, asking first for a long list.
    void ExportCodeClick();
    // Add Aditional CSS Code: once the dialog is confirmed, exports add its code.
    void MenuItem24Click();
    // Export Options: the Options window; what it confirms is kept for this run and the next.
    void MenuOptionsClick();
    // Clear List: empties the list and the preview.
    void ClearListClick();
    // Remove Selected: removes the selected entry from the list.
    void RemoveSelItemClick();
    // Rename: renames the selected entry's file on disk through the Rename dialog.
    void RenameFClick();
    // Save Files List: the list's paths as a text file.
    void SaveListClick();
    // Load Files List: adds the entries of a chosen files list.
    void LoadListClick();

    // The files named on the command line: images join the list as a drop would add them, a
    // files list (.txt) is loaded as by Load Files List. Runs through the error guard.
    void OpenFiles(const QStringList& paths);

    // The folder the manual is looked for from (see FindManual); the program's own folder unless
    // a test says else.
    void setProgramFolder(const QString& folder) { m_programFolder = folder; }

    // The filter of the open-picture dialog.
    static QString OpenImageFilter();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing stops the work running: nothing it brings back reaches a closed window.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class WorkShown;

    void setupLook();
    void setupIcons();
    void connectCommands();
    void runNameCheck();
    void showBusy();
    void hideBusy();
    void showPngColor();
    void showStatusText();
    // Shows in the status bar when the content is another type than the name says.
    [[nodiscard]] QPixmap loadPicture(const QString& path);
    [[nodiscard]] StyleSheetOptions styleSheetOptions() const;
    void resetProgressBar();
    // Writes the style sheet or the gallery page to path on the worker; the status bar then
    // says `done` and the file's name, what was written, and the warnings of the pictures.
    void exportToFile(const QString& path, bool galleryPage, const QString& done);
    // done (may be empty), then the first of warnings and how many more there are.
    void showExportStatus(const QString& done, const std::vector<std::string>& warnings);
    // The Save dialog of Export To CSS offers the form's suffix and filter.
    void setSaveCssForm();
    void loadFilesList(const QString& path);
    // OpenFiles from `next` on, each after the files-list load before it has ended.
    void openFilesFrom(const QStringList& paths, qsizetype next);
    static void clearFileNameKeepingFolder(FileDialog& dialog);

    std::unique_ptr<Ui::TMainForm> ui;
    DesktopServices& m_services;
    ShellWindows m_windows;
    ConversionList m_list;
    ConversionListModel* m_model = nullptr;
    QMenu* m_popupMenu = nullptr; // PopupMenu1
    QLabel* m_statusText = nullptr;
    QString m_status; // the whole status text; the bar may show it cut short

    FileDialog m_openImage; // OpenImage
    FileDialog m_saveTxt;   // SaveTXT
    FileDialog m_openTxt;   // OpenTXT
    FileDialog m_saveCss;   // SaveCSS

    bool m_pngBackground = false;
    QColor m_pngColor = Qt::white;
    QColor m_colorDialogColor = Qt::black; // ColorDialog1 keeps the colour last chosen
    QString m_lastFolder;                  // SelectDir opens in the folder last chosen
    bool m_additionalCss = false;
    ExportSettings m_exportSettings;
    int m_busyDepth = 0;
    QString m_programFolder;
    std::unique_ptr<WorkShown> m_workShown;
    std::unique_ptr<BackgroundWork>
        m_work; // declared last, so it goes first: it shows on the window
};

} // namespace embedora
