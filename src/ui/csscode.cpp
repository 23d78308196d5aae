#include "ui/csscode.h"

#include "codecs/fileio.h"
#include "core/sheet/text_lines.h"
#include "ui/internal/errorguard.h"
#include "ui_csscode.h"

#include <QFileInfo>
#include <QStringList>

namespace embedora {

TCSSCode::TCSSCode(DesktopServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TCSSCode>()), m_services(services) {
    ui->setupUi(this);
    setModal(true);
    m_designSize = size();
    setMinimumSize(m_designSize); // smaller would hide the buttons
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    ui->Memo1->setFont(mono);
    ui->Memo1->setAccessibleName(QStringLiteral("Additional CSS code"));

    m_openCss.kind = FileDialog::Kind::Open;
    m_openCss.filter = QStringLiteral("Cascading Style Sheet (*.css)|*.css");
    m_openCss.defaultExt = QStringLiteral(".css");
    m_openCss.pathMustExist = true;

    connectGuarded(m_services, ui->LoadBtn, &QPushButton::clicked, this, &TCSSCode::LoadBtnClick);
    connectGuarded(m_services, ui->LoadBtn1, &QPushButton::clicked, this, &TCSSCode::LoadBtn1Click);
    connectGuarded(m_services, ui->OKBtn, &QPushButton::clicked, this, &TCSSCode::OKBtnClick);
    connectGuarded(m_services, ui->CancelBtn, &QPushButton::clicked, this,
                   &TCSSCode::CancelBtnClick);
}

TCSSCode::~TCSSCode() = default;

void TCSSCode::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The design's places at its own size; a larger dialog gives the room to the memo, keeps
    // Load and OK at the left edge and moves Clear and Cancel with the right edge, the bottom row
    // with the bottom edge.
    const QSize extra = size() - m_designSize;
    ui->Memo1->setGeometry(16, 64, 414 + extra.width(), 234 + extra.height());
    ui->LoadBtn1->move(288 + extra.width(), 24);
    ui->OKBtn->move(40, 312 + extra.height());
    ui->CancelBtn->move(280 + extra.width(), 312 + extra.height());
}

void TCSSCode::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui->Memo1->setFocus(); // typing goes to the code, never to a button
}

std::vector<std::string> TCSSCode::codeLines() const {
    // The raw text keeps non-breaking spaces; its paragraph separators are line breaks.
    QString text = ui->Memo1->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return SplitLines(text.toStdString());
}

void TCSSCode::LoadBtnClick() {
    const auto path = m_services.openFile(this, m_openCss);
    if (!path)
        return;
    const QFileInfo info(*path);
    const qint64 size = info.isFile() ? info.size() : 0;
    if (size / 1024 >= 100 &&
        m_services.messageDialog(
            this, QStringLiteral("Continue?"),
            QStringLiteral("The input file is larger then 100Kb.\rDo you want to continue?"),
            MessageIcon::Information, MessageButtons::YesNo) != MessageButton::Yes)
        return;
    const std::vector<std::string> lines = SplitLines(ReadTextInput(path->toStdString()));
    QStringList text;
    for (const std::string& line : lines)
        text << QString::fromStdString(line);
    ui->Memo1->setPlainText(text.join(QLatin1Char('\n')));
}

void TCSSCode::LoadBtn1Click() {
    ui->Memo1->clear();
}

void TCSSCode::OKBtnClick() {
    accept();
}

void TCSSCode::CancelBtnClick() {
    reject();
}

} // namespace embedora
