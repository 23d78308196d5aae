#include "qtdesktopservices.h"

#include "appinfo.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace embedora {

QStringList QtNameFilters(const QString& pipeFilter) {
    QStringList filters;
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            // "All files" as Windows writes it; here "*.*" would hide every name without a dot.
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

QString DisplayText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

namespace {

// Shows the picture under the cursor of a picture-open dialog.
void addPicturePreview(QFileDialog& dlg) {
    auto* grid = qobject_cast<QGridLayout*>(dlg.layout());
    if (!grid)
        return;
    auto* preview = new QLabel(&dlg);
    preview->setFixedSize(180, 180);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    grid->addWidget(preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);
    QObject::connect(&dlg, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid())
            reader.setScaledSize(
                size.scaled(preview->size() - QSize(8, 8), Qt::KeepAspectRatio).boundedTo(size));
        const QImage image = QFileInfo(path).isFile() ? reader.read() : QImage();
        preview->setPixmap(QPixmap::fromImage(image));
    });
}

std::optional<QString> runFileDialog(QWidget* parent, const FileDialog& dialog, bool save) {
    QFileDialog dlg(parent, dialog.title);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(!save && dialog.fileMustExist ? QFileDialog::ExistingFile
                                                  : QFileDialog::AnyFile);
    dlg.setViewMode(QFileDialog::Detail);
    QFileDialog::Options options = QFileDialog::HideNameFilterDetails;
    if (!dialog.overwritePrompt)
        options |= QFileDialog::DontConfirmOverwrite;
    if (dialog.kind == FileDialog::Kind::OpenPicture)
        options |= QFileDialog::DontUseNativeDialog;
    dlg.setOptions(options);
    const QStringList filters = QtNameFilters(dialog.filter);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        dlg.selectNameFilter(filters.first());
    }
    if (dialog.defaultExt.size() > 1)
        dlg.setDefaultSuffix(dialog.defaultExt.mid(1));
    if (!dialog.initialDir.isEmpty())
        dlg.setDirectory(dialog.initialDir);
    if (!dialog.fileName.isEmpty())
        dlg.selectFile(dialog.fileName);
    if (dialog.kind == FileDialog::Kind::OpenPicture)
        addPicturePreview(dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().constFirst();
}

MessageButton toButton(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
        return MessageButton::Ok;
    case QMessageBox::Yes:
        return MessageButton::Yes;
    case QMessageBox::No:
        return MessageButton::No;
    default:
        return MessageButton::Cancel;
    }
}

QMessageBox::Icon toIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

MessageButton runMessageBox(QWidget* parent, const QString& caption, const QString& text,
                            MessageIcon icon, MessageButtons buttons) {
    QMessageBox box(toIcon(icon), caption, DisplayText(text), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    switch (buttons) {
    case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }
    box.exec();
    return toButton(box.standardButton(box.clickedButton()));
}

} // namespace

std::optional<QString> QtDesktopServices::runOpenDialog(QWidget* parent, const FileDialog& dialog) {
    return runFileDialog(parent, dialog, false);
}

std::optional<QString> QtDesktopServices::runSaveDialog(QWidget* parent, const FileDialog& dialog) {
    return runFileDialog(parent, dialog, true);
}

std::optional<QString> QtDesktopServices::selectFolder(QWidget* parent, const QString& title,
                                                       const QString& initialDir) {
    QFileDialog dlg(parent, title, initialDir);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().constFirst();
}

std::optional<QColor> QtDesktopServices::pickColor(QWidget* parent, const QColor& initial) {
    QColorDialog dlg(initial, parent);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.selectedColor();
}

void QtDesktopServices::showMessage(QWidget* parent, const QString& text) {
    runMessageBox(parent, ApplicationTitle(), text, MessageIcon::None, MessageButtons::Ok);
}

MessageButton QtDesktopServices::messageDialog(QWidget* parent, const QString& caption,
                                               const QString& text, MessageIcon icon,
                                               MessageButtons buttons) {
    return runMessageBox(parent, caption, text, icon, buttons);
}

MessageButton QtDesktopServices::errorReport(QWidget* parent, const QString& text) {
    return runMessageBox(parent, ApplicationTitle(), text, MessageIcon::Error,
                         MessageButtons::OkCancel);
}

QString QtDesktopServices::clipboardText() {
    return QApplication::clipboard()->text();
}

void QtDesktopServices::setClipboardText(const QString& text) {
    QApplication::clipboard()->setText(text);
}

void QtDesktopServices::clearClipboard() {
    QApplication::clipboard()->clear();
}

void QtDesktopServices::openUrl(const QString& address) {
    QDesktopServices::openUrl(QUrl(address));
}

void QtDesktopServices::openDocument(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtDesktopServices::pause(int milliseconds) {
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void QtDesktopServices::terminateProgram() {
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace embedora
