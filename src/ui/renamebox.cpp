#include "ui/internal/renamebox.h"

#include "codecs/fileio.h"
#include "codecs/paths.h"
#include "core/sheet/class_id.h"
#include "ui/desktopservices.h"
#include "ui/internal/errorguard.h"
#include "ui/internal/look.h"
#include "ui_renamebox.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace embedora {

namespace {

// A separator in the new name would move the file out of its folder.
bool holdsSeparator(const QString& name) {
    return name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
           name.contains(QLatin1Char(':'));
}

// Renames a file within its folder and never replaces an existing file: a name that was taken
// meanwhile makes it fail. Folders are not renamed.
bool renameFileNoReplace(const std::string& from, const std::string& to) {
    if (!FileExists(from))
        return false;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // Without the flag: a hard link fails on an existing name; then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

TRenameBox::TRenameBox(DesktopServices& services, QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TRenameBox>()), m_services(services) {
    ui->setupUi(this);
    setFixedSize(size());
    setModal(true);

    setFont(TahomaFont(13));
    ApplyToolWindowLook(this);

    ui->Already->setFont(TahomaFont(13, true));
    ApplyStyleSheet(ui->Already);
    ui->Already->hide();
    ui->Label1->setBuddy(ui->Edit1);
    ui->Label2->setBuddy(ui->Edit2);
    ui->Edit3->setAccessibleName(QStringLiteral("Extension"));

    // Enter in the name box renames when the name is good and does nothing otherwise; Enter on
    // a focused button presses that button, Cancel included.
    ui->Rename->setDefault(true);
    ui->Rename1->setAutoDefault(true);

    connectGuarded(m_services, ui->Edit2, &QLineEdit::textChanged, this, &TRenameBox::Edit2Change);
    connectGuarded(m_services, ui->Rename, &QPushButton::clicked, this, &TRenameBox::RenameClick);
    connectGuarded(m_services, ui->Rename1, &QPushButton::clicked, this, &TRenameBox::Rename1Click);
}

TRenameBox::~TRenameBox() = default;

void TRenameBox::setOldPath(const QString& path) {
    const std::string full = path.toStdString();
    const std::string_view name = FileNameOf(full);
    m_folderPart = QString::fromStdString(full.substr(0, full.size() - name.size()));
    ui->Edit1->setText(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    const std::string_view extension = ExtensionOf(name);
    ui->Edit3->setText(
        QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size())));
    ui->Edit2->clear();
    Edit2Change(); // every showing starts with Rename disabled
    ui->Edit2->setFocus();
}

QString TRenameBox::newPath() const {
    return m_folderPart + ui->Edit2->text() + ui->Edit3->text();
}

void TRenameBox::Edit2Change() {
    const QString name = ui->Edit2->text();
    const bool taken = FileExists(newPath().toStdString()) || name == ui->Edit1->text();
    ui->Already->setVisible(taken);
    ui->Rename->setEnabled(!name.isEmpty() && HasAllowedFirstCharacter(name.toStdString()) &&
                           !taken && !holdsSeparator(name));
}

void TRenameBox::RenameClick() {
    // A refusal keeps the dialog open: the user can change the name or cancel.
    if (renameFileNoReplace(QString(m_folderPart + ui->Edit1->text()).toStdString(),
                            newPath().toStdString()))
        accept();
}

void TRenameBox::Rename1Click() {
    reject();
}

} // namespace embedora
