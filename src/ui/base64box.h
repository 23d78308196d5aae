#pragma once

#include "ui/desktopservices.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class TBase64Box;
}

namespace embedora {

// "Base64 Encoder/Decoder": one input file, chosen by import or drop, saved as Base64 text,
// copied as Base64 text, or, when it is a Base64 text file, decoded into a file. Created once and
// only hidden when closed, so the input file stays chosen. Show it modally with exec().
class TBase64Box : public QDialog {
    Q_OBJECT

public:
    // saveTxt is the main window's files-list save dialog, which "Encode File" borrows.
    explicit TBase64Box(DesktopServices& services, FileDialog& saveTxt, QWidget* parent = nullptr);
    ~TBase64Box() override;

    // The full path of the input file; empty until the first import or drop.
    [[nodiscard]] const QString& InputFile() const { return m_inputFile; }

    // The Import File dialog and the Decode File target dialog.
    [[nodiscard]] const FileDialog& OpenB64() const { return m_openB64; }
    [[nodiscard]] const FileDialog& SaveB64() const { return m_saveB64; }

    // Makes the path the input file, whatever it names.
    void SelectInputFile(const QString& path);

    // Handlers; the buttons and drops run them through the error guard.
    void DeButton1Click();
    void ApplicationProperties1DropFiles(const QStringList& paths);
    void EnButtonClick();
    void CopyBtnClick();
    void DeButtonClick();
    void ImgImport2Click();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setupLook();
    void connectControls();
    void updateCommands();

    std::unique_ptr<Ui::TBase64Box> ui;
    DesktopServices& m_services;
    FileDialog& m_saveTxt; // the main window's SaveTXT, borrowed
    FileDialog m_openB64;
    FileDialog m_saveB64;
    QString m_inputFile;
};

} // namespace embedora
