#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TRenameBox;
}

namespace embedora {

class DesktopServices;

// The Rename File dialog. The caller fills the old name (Edit1), its extension (Edit3) and
// FolderPart, empties the new name (Edit2) and shows it modally; OK comes back only after the
// file was renamed on disk to FolderPart + Edit2 + Edit3.
class TRenameBox : public QDialog {
    Q_OBJECT

public:
    explicit TRenameBox(DesktopServices& services, QWidget* parent = nullptr);
    ~TRenameBox() override;

    // Fills Edit1, Edit3 and FolderPart from an entry's path and empties Edit2.
    void setOldPath(const QString& path);

    [[nodiscard]] QString FolderPart() const { return m_folderPart; }
    // FolderPart + Edit2 + Edit3: the path the file gets.
    [[nodiscard]] QString newPath() const;

    // Handlers.
    void Edit2Change();
    void RenameClick();
    void Rename1Click();

private:
    std::unique_ptr<Ui::TRenameBox> ui;
    DesktopServices& m_services;
    QString m_folderPart;
};

} // namespace embedora
