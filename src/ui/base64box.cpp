/*
 * Runs the dialog that encodes one chosen file to Base64 text, on disk or on the clipboard, or
 * decodes it. An import or a drop leads to SelectInputFile, which stores the path in m_inputFile
 * and lets updateCommands enable the commands that read it. Encoding and decoding ask for a target
 * first and do nothing when none is given. Button clicks and drops reach their handlers through
 * the error guard. The services and the borrowed save dialog are references that must outlive this
 * window.
 */
#include "ui/base64box.h"

#include "ui/internal/look.h"

#include "codecs/base64file.h"
#include "codecs/paths.h"
#include "ui/icons.h"
#include "ui/internal/errorguard.h"
#include "ui_base64box.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <string>

namespace embedora {

namespace {

// Keeps the order of the dropped URLs and skips those that are not local files: a web link and one
// file give one path. Null data gives an empty list.
QStringList LocalPaths(const QMimeData* data) {
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

} // namespace

TBase64Box::TBase64Box(DesktopServices& services, FileDialog& saveTxt, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TBase64Box>()), m_services(services), m_saveTxt(saveTxt) {
    // The form's widgets exist only after this call, so it precedes the setup steps below that
    // reach them through ui.
    ui->setupUi(this);
    setFixedSize(size());
    setAcceptDrops(true);

    m_openB64.kind = FileDialog::Kind::Open;
    m_openB64.title = QStringLiteral("Open existing file");
    m_openB64.filter =
        QStringLiteral("All Files (*.*)|*.*|Base64 Files (*.b64)|*.b64|Text Files (*.txt)|*.txt");
    m_openB64.fileMustExist = true;
    m_openB64.pathMustExist = true;

    m_saveB64.kind = FileDialog::Kind::Save;
    m_saveB64.title = QStringLiteral("Save file as");
    m_saveB64.filter = QStringLiteral(
        "Any File (*.*)|*.*|ZIP Archive (*.zip)|*.zip|Executable File (*.exe)|*.exe");
    m_saveB64.overwritePrompt = true;
    m_saveB64.pathMustExist = true;

    setupLook();
    connectControls();
    // No file is chosen yet, so the encode, decode and copy buttons start out disabled.
    updateCommands();
}

// Defined where Ui::TBase64Box is complete, as the unique_ptr needs that to delete it.
TBase64Box::~TBase64Box() = default;

void TBase64Box::setupLook() {
    setWindowIcon(icons::Base64File());
    setFont(TahomaFont(12));
    ApplyToolWindowLook(this);

    ui->FList->setAccessibleName(QStringLiteral("Input file"));
    ApplyStyleSheet(ui->FList);
    ApplyStyleSheet(ui->Label1);

    MakeImageButton(ui->DeButton1, icons::OpenFile());
    MakeImageButton(ui->EnButton, icons::Base64File());
    MakeImageButton(ui->DeButton, icons::SaveFile());
    MakeImageButton(ui->CopyBtn, icons::CopyCode());
    MakeImageButton(ui->ImgImport2, icons::Cancel());
    ui->DeButton1->setIconSize(QSize(24, 24));
    ui->DeButton1->setFont(TahomaFont(13, true));
}

void TBase64Box::connectControls() {
    connectGuarded(m_services, ui->DeButton1, &QPushButton::clicked, this,
                   &TBase64Box::DeButton1Click);
    connectGuarded(m_services, ui->EnButton, &QPushButton::clicked, this,
                   &TBase64Box::EnButtonClick);
    connectGuarded(m_services, ui->CopyBtn, &QPushButton::clicked, this, &TBase64Box::CopyBtnClick);
    connectGuarded(m_services, ui->DeButton, &QPushButton::clicked, this,
                   &TBase64Box::DeButtonClick);
    connectGuarded(m_services, ui->ImgImport2, &QPushButton::clicked, this,
                   &TBase64Box::ImgImport2Click);
}

void TBase64Box::updateCommands() {
    // Once a file was chosen there is always one: the input is replaced, never cleared.
    const bool chosen = !m_inputFile.isEmpty();
    ui->EnButton->setEnabled(chosen);
    ui->DeButton->setEnabled(chosen);
    ui->CopyBtn->setEnabled(chosen);
}

void TBase64Box::SelectInputFile(const QString& path) {
    // Clearing deletes the previous item, so the list never shows more than the one input file.
    ui->FList->clear();
    const QString name = QString::fromStdString(std::string(FileNameOf(path.toStdString())));
    // Giving the list as parent also adds the item to it, and the list then owns it. Only the file
    // name is shown; the full path is kept in m_inputFile.
    auto* item = new QListWidgetItem(QIcon(icons::LockedDocumentPicture()), name, ui->FList);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_inputFile = path;
    // Must follow the assignment above, because the buttons are enabled by whether m_inputFile is
    // empty.
    updateCommands();
}

void TBase64Box::DeButton1Click() {
    if (const auto path = m_services.openFile(this, m_openB64))
        SelectInputFile(*path);
}

void TBase64Box::ApplicationProperties1DropFiles(const QStringList& paths) {
    // Only the first path of a drop is used: dropping three files selects one. An empty list
    // leaves the current input as it is.
    if (!paths.isEmpty())
        SelectInputFile(paths.constFirst());
}

void TBase64Box::EnButtonClick() {
    // The dialog keeps this filter; the files-list command sets its own before each use.
    m_saveTxt.filter = QStringLiteral("Base64 Files (*.b64)|*.b64");
    const auto target = m_services.saveFile(this, m_saveTxt);
    // Without a target nothing is written, though the borrowed dialog has already taken the new
    // filter.
    if (!target)
        return;
    WriteBase64TextFile(m_inputFile.toStdString(), target->toStdString());
}

void TBase64Box::CopyBtnClick() {
    const std::string text = EncodeFileToBase64Text(m_inputFile.toStdString());
    // Base64 text is plain ASCII, so the Latin-1 conversion turns each byte into exactly one
    // character.
    m_services.setClipboardText(
        QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void TBase64Box::DeButtonClick() {
    const std::string input = m_inputFile.toStdString();
    // Checked before the save dialog opens, so the user is not asked for a target when the input
    // is refused.
    if (!IsBase64TextFileName(input)) {
        m_services.messageDialog(this, QStringLiteral("Operation Aborted"),
                                 QString::fromStdString(NotBase64TextFileMessage(input)),
                                 MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    const auto target = m_services.saveFile(this, m_saveB64);
    if (!target)
        return;
    DecodeBase64TextFile(input, target->toStdString());
}

void TBase64Box::ImgImport2Click() {
    accept();
}

void TBase64Box::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends the later move and drop events only to a widget that accepted the enter event, so a
    // drag without local files stops here.
    if (!LocalPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TBase64Box::dragMoveEvent(QDragMoveEvent* event) {
    // The same test as on entering, so the answer does not change while the drag moves across the
    // window.
    if (!LocalPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TBase64Box::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // A drop arrives as an event and not through connectGuarded, so the guard is applied by hand
    // here.
    RunGuarded(m_services, this, [this, &paths] { ApplicationProperties1DropFiles(paths); });
}

} // namespace embedora
