/*
 * Carries out the program's dialogs, message boxes, clipboard, shell and timer requests with Qt.
 * Open and save requests meet in runFileDialog, which sets up one CheckedFileDialog from the
 * caller's FileDialog and asks again until the chosen folder is acceptable or the user cancels.
 * The three message calls meet in runMessageBox, which maps the program's own button and icon
 * values to Qt's and back. A cancelled dialog comes back as an empty optional. The free functions
 * at the top do the text, filter and preview work and need no window.
 */
#include "ui/qtdesktopservices.h"

#include "codecs/fileio.h"
#include "codecs/paths.h"
#include "core/picture/picture.h"
#include "core/picture/picture_decode.h"
#include "ui/appinfo.h"
#include "ui/icons.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QSettings>
#include <QStyleFactory>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

namespace embedora {

QImage PicturePreview(const QString& path, QSize box) {
    // Merely highlighting a file must not hang or crash the dialog: the file is read only when
    // it is a regular file, and drawn by the loader that checks pictures for an export.
    const QFileInfo info(path);
    if (!info.isFile() || !CanDecodeExtension(ExtensionOf(path.toStdString())))
        return {};
    try {
        const std::string file = path.toStdString();
        QImage image = DecodeImage(ReadWholeFile(file), file);
        // A picture that fits keeps its own size and is not enlarged. A 400 x 100 picture for a
        // 172 x 172 box comes out 172 x 43.
        if (image.width() <= box.width() && image.height() <= box.height())
            return image;
        return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } catch (const std::exception&) {
        // The preview calls this from a Qt signal, and an exception must not pass through Qt's
        // event handling; a failed read or decode therefore becomes a null image.
        return {};
    }
}

QStringList QtNameFilters(const QString& pipeFilter) {
    QStringList filters;
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    // Labels and patterns alternate, so the loop steps by two. A label without a pattern after it
    // is dropped, and an empty filter splits into one part and gives an empty list.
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
    // CR LF has to go first: with the lone CR replaced before it, each CR LF would turn into two
    // line feeds.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

bool FolderOfPathExists(const FileDialog& dialog, const QString& path) {
    // Only the folder is tested, not the file: for "/a/b/c.txt" it is "/a/b". A relative path is
    // taken from the current folder.
    return !dialog.pathMustExist || QFileInfo(path).absoluteDir().exists();
}

namespace {

QString missingFolderText(const QString& path) {
    return QStringLiteral("The folder \"%1\" does not exist.\nPlease choose an existing folder.")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
}

// Qt's own file dialog takes a typed name in a folder that does not exist; this one refuses it
// and stays open, as it does for a missing file.
class CheckedFileDialog final : public QFileDialog {
public:
    CheckedFileDialog(QWidget* parent, const FileDialog& settings)
        : QFileDialog(parent, settings.title), m_settings(settings) {}

    void accept() override {
        // A native dialog has closed already (Qt then keeps its own off screen): the caller
        // checks the answer.
        const bool native = testAttribute(Qt::WA_DontShowOnScreen);
        const QStringList files = selectedFiles();
        // The empty test must stand before files.first(). An empty choice and a folder go to Qt's
        // own accept(), which deals with them itself, for instance by entering the folder.
        if (native || files.isEmpty() || QFileInfo(files.first()).isDir() ||
            FolderOfPathExists(m_settings, files.first())) {
            QFileDialog::accept();
            return;
        }
        // Without a call to the base accept() the dialog stays open, with the typed name still in
        // it.
        QMessageBox::warning(this, windowTitle(), missingFolderText(files.first()));
    }

private:
    // Held by reference, so the settings must outlive the dialog. In runFileDialog they do, as the
    // dialog is a local object there.
    const FileDialog& m_settings;
};

// Shows the picture under the cursor of a picture-open dialog.
void addPicturePreview(QFileDialog& dlg) {
    // Qt's own dialog lays its widgets out in a grid. Should the layout be something else, the
    // dialog simply goes without a preview.
    auto* grid = qobject_cast<QGridLayout*>(dlg.layout());
    if (!grid)
        return;
    auto* preview = new QLabel(&dlg);
    preview->setFixedSize(180, 180);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    // A new column right of the last one, from row 1 to the bottom. With 4 rows and 3 columns the
    // label goes to column 3 and spans rows 1 to 3.
    grid->addWidget(preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);
    QObject::connect(&dlg, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
        // The 8 pixels leave room for the frame: a 180 pixel label gives a 172 pixel box. A null
        // image clears the picture shown before.
        preview->setPixmap(QPixmap::fromImage(PicturePreview(path, preview->size() - QSize(8, 8))));
    });
}

// Builds, fills and runs one dialog for both opening and saving. The answer is the chosen path, or
// nothing when the user cancels.
std::optional<QString> runFileDialog(QWidget* parent, const FileDialog& dialog, bool save) {
    CheckedFileDialog dlg(parent, dialog);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(!save && dialog.fileMustExist ? QFileDialog::ExistingFile
                                                  : QFileDialog::AnyFile);
    dlg.setViewMode(QFileDialog::Detail);
    QFileDialog::Options options = QFileDialog::HideNameFilterDetails;
    if (!dialog.overwritePrompt)
        options |= QFileDialog::DontConfirmOverwrite;
    // The preview is a widget added to the layout of Qt's own dialog, so a native dialog could not
    // show it. This must be set before addPicturePreview runs.
    if (dialog.kind == FileDialog::Kind::OpenPicture)
        options |= QFileDialog::DontUseNativeDialog;
    dlg.setOptions(options);
    const QStringList filters = QtNameFilters(dialog.filter);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        dlg.selectNameFilter(filters.first());
    }
    // defaultExt is taken to start with its dot, which Qt's suffix goes without: ".txt" gives
    // "txt". An empty string or a lone dot sets no suffix.
    if (dialog.defaultExt.size() > 1)
        dlg.setDefaultSuffix(dialog.defaultExt.mid(1));
    if (!dialog.initialDir.isEmpty())
        dlg.setDirectory(dialog.initialDir);
    if (!dialog.fileName.isEmpty())
        dlg.selectFile(dialog.fileName);
    if (dialog.kind == FileDialog::Kind::OpenPicture)
        addPicturePreview(dlg);
    // A native dialog checks on its own; should one return a missing folder all the same, it is
    // refused and asked again.
    for (;;) {
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return std::nullopt;
        const QString chosen = dlg.selectedFiles().constFirst();
        if (FolderOfPathExists(dialog, chosen))
            return chosen;
        QMessageBox::warning(parent, dlg.windowTitle(), missingFolderText(chosen));
        // Puts the refused name back, so that the next round starts from it and the user need not
        // type it again.
        dlg.selectFile(chosen);
    }
}

MessageButton toButton(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
        return MessageButton::Ok;
    case QMessageBox::Yes:
        return MessageButton::Yes;
    case QMessageBox::No:
        return MessageButton::No;
    // Cancel, and also whatever is none of the three above, such as NoButton when no button was
    // clicked.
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

// The application's style, but with the message box pictures drawn from our own SVG icons: the
// toolkit's are small bitmaps, enlarged and blurred at a scale factor of 2.
class MessageIconStyle final : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the style it wraps. A new style of the same name is created
    // because the application's own one would otherwise be deleted along with this object.
    MessageIconStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        switch (which) {
        case SP_MessageBoxInformation:
            return icons::MessageInformation();
        case SP_MessageBoxWarning:
            return icons::MessageWarning();
        case SP_MessageBoxCritical:
            return icons::MessageError();
        default:
            return QProxyStyle::standardIcon(which, option, widget);
        }
    }
};

// `escapeAnswer`: what Escape and the close box answer, when not the box's usual No or Cancel.
MessageButton runMessageBox(QWidget* parent, const QString& caption, const QString& text,
                            MessageIcon icon, MessageButtons buttons,
                            QMessageBox::StandardButton escapeAnswer = QMessageBox::NoButton) {
    MessageIconStyle style; // outlives the box
    QMessageBox box(QMessageBox::NoIcon, caption, DisplayText(text), QMessageBox::NoButton, parent);
    // The box looks up its picture in the style when the icon is set. That is why it is created
    // with NoIcon and gets the style before setIcon. setStyle does not take ownership.
    box.setStyle(&style);
    box.setIcon(toIcon(icon));
    // Texts can hold file names and other outside words; left to detect the format, Qt could read
    // a "<" in them as markup.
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
    // Must follow the switch, which has set the usual escape button already. errorReport uses it
    // to let Escape answer Ok in an Ok and Cancel box.
    if (escapeAnswer != QMessageBox::NoButton)
        box.setEscapeButton(escapeAnswer);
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
    // Only a deliberate click on Cancel ends the program: Escape or the close box must not
    // throw away the user's work.
    return runMessageBox(parent, ApplicationTitle(), text, MessageIcon::Error,
                         MessageButtons::OkCancel, QMessageBox::Ok);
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
    // fromLocalFile keeps "#", "?" and "%" as parts of the file name, where parsing the path as an
    // address would give them a meaning.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

std::unique_ptr<QSettings> QtDesktopServices::settings() {
    // On Linux ~/.config/Embedora/embedora.conf, under XDG_CONFIG_HOME where it is set.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Embedora"), QStringLiteral("embedora"));
}

void QtDesktopServices::pause(int milliseconds, QObject* context, std::function<void()> then) {
    // Returns at once; the function runs later from the event loop, and not at all if context is
    // destroyed first. A negative time counts as 0.
    QTimer::singleShot(qMax(milliseconds, 0), Qt::PreciseTimer, context, std::move(then));
}

void QtDesktopServices::terminateProgram() {
    // _Exit runs no destructors and no exit handlers, so buffered C output is written out by hand
    // before it.
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace embedora
