#include "ui/base64box.h"

#include "ui/internal/look.h"

#include "codecs/base64file.h"
#include "core/paths.h"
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
    updateCommands();
}

TBase64Box::~TBase64Box() = default;

void TBase64Box::setupLook() {
    setWindowIcon(icons::Base64File());
    setFont(TahomaFont(12));
    ApplyToolWindowLook(this);

    ui->FList->setAccessibleName(QStringLiteral("Input file"));
    ui->FList->setStyleSheet(QStringLiteral(
        "QListWidget { background: white; color: black; border: 1px solid rgb(160, 170, 184); }"
        "QListWidget::item:selected { background: rgb(204, 226, 250); color: black; }"));
    ui->Label1->setStyleSheet(QStringLiteral("color: rgb(90, 90, 90);"));

    // The gradient image buttons: they never take the keyboard focus.
    const QString buttonStyle = QStringLiteral(
        "QPushButton { color: white; border: 1px solid rgb(70, 102, 140); border-radius: 6px;"
        " padding: 0 8px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 rgb(124, 158, 198), stop:1 rgb(78, 112, 154)); }"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 rgb(142, 176, 214), stop:1 rgb(92, 128, 172)); }"
        "QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 rgb(70, 102, 140), stop:1 rgb(104, 138, 178)); }"
        "QPushButton:disabled { color: rgb(214, 220, 228); border-color: rgb(150, 160, 172);"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(178, 188, 200),"
        " stop:1 rgb(150, 160, 174)); }");
    const struct {
        QPushButton* button;
        QIcon icon;
    } buttons[] = {
        {ui->DeButton1, icons::OpenFile()}, {ui->EnButton, icons::Base64File()},
        {ui->DeButton, icons::SaveFile()},  {ui->CopyBtn, icons::CopyCode()},
        {ui->ImgImport2, icons::Cancel()},
    };
    for (const auto& b : buttons) {
        b.button->setStyleSheet(buttonStyle);
        b.button->setIcon(b.icon);
        b.button->setIconSize(QSize(18, 18));
        b.button->setFocusPolicy(Qt::NoFocus);
        b.button->setCursor(Qt::PointingHandCursor);
    }
    ui->DeButton1->setIconSize(QSize(24, 24));
    QFont bigger = TahomaFont(13);
    bigger.setBold(true);
    ui->DeButton1->setFont(bigger);
}

void TBase64Box::connectControls() {
    const auto guarded = [this](void (TBase64Box::*handler)()) {
        return [this, handler] {
            RunGuarded(m_services, this, [this, handler] { (this->*handler)(); });
        };
    };
    connect(ui->DeButton1, &QPushButton::clicked, this, guarded(&TBase64Box::DeButton1Click));
    connect(ui->EnButton, &QPushButton::clicked, this, guarded(&TBase64Box::EnButtonClick));
    connect(ui->CopyBtn, &QPushButton::clicked, this, guarded(&TBase64Box::CopyBtnClick));
    connect(ui->DeButton, &QPushButton::clicked, this, guarded(&TBase64Box::DeButtonClick));
    connect(ui->ImgImport2, &QPushButton::clicked, this, guarded(&TBase64Box::ImgImport2Click));
}

void TBase64Box::updateCommands() {
    // Once a file was chosen there is always one: the input is replaced, never cleared.
    const bool chosen = !m_inputFile.isEmpty();
    ui->EnButton->setEnabled(chosen);
    ui->DeButton->setEnabled(chosen);
    ui->CopyBtn->setEnabled(chosen);
}

void TBase64Box::SelectInputFile(const QString& path) {
    ui->FList->clear();
    const QString name = QString::fromStdString(std::string(FileNameOf(path.toStdString())));
    auto* item = new QListWidgetItem(QIcon(icons::LockedDocumentPicture()), name, ui->FList);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_inputFile = path;
    updateCommands();
}

void TBase64Box::DeButton1Click() {
    if (const auto path = m_services.openFile(this, m_openB64))
        SelectInputFile(*path);
}

void TBase64Box::ApplicationProperties1DropFiles(const QStringList& paths) {
    if (!paths.isEmpty())
        SelectInputFile(paths.constFirst());
}

void TBase64Box::EnButtonClick() {
    // The dialog keeps this filter; the files-list command sets its own before each use.
    m_saveTxt.filter = QStringLiteral("Base64 Files (*.b64)|*.b64");
    const auto target = m_services.saveFile(this, m_saveTxt);
    if (!target)
        return;
    WriteBase64TextFile(m_inputFile.toStdString(), target->toStdString());
}

void TBase64Box::CopyBtnClick() {
    const std::string text = EncodeFileToBase64Text(m_inputFile.toStdString());
    m_services.setClipboardText(
        QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void TBase64Box::DeButtonClick() {
    const std::string input = m_inputFile.toStdString();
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
    if (!LocalPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TBase64Box::dragMoveEvent(QDragMoveEvent* event) {
    if (!LocalPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TBase64Box::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    RunGuarded(m_services, this, [this, &paths] { ApplicationProperties1DropFiles(paths); });
}

} // namespace embedora
