#include "ui/encodebox.h"

#include "ui/internal/look.h"

#include "codecs/textcodecs.h"
#include "ui/desktopservices.h"
#include "ui/icons.h"
#include "ui/internal/errorguard.h"
#include "ui_encodebox.h"

#include <QEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

#include <string>

namespace embedora {

namespace {

// The memo's text with its lines joined by CR LF, every other character as typed (toPlainText
// would turn no-break spaces into blanks).
QString MemoText(const QPlainTextEdit* memo) {
    QString text = memo->document()->toRawText();
    text.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
    text.replace(QChar(QChar::LineSeparator), QStringLiteral("\r\n"));
    return text;
}

// Bytes shown as text: invalid UTF-8 becomes the replacement character, and a zero byte is kept
// as a character so nothing after it is lost.
QString BytesAsText(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

CharCaseMemo::CharCaseMemo(QWidget* parent) : QPlainTextEdit(parent) {}

void CharCaseMemo::setUpperCase(bool on) {
    m_upperCase = on;
    if (!on)
        return;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    const QString text = cursor.selectedText();
    const QString upper = text.toUpper();
    if (upper == text)
        return;
    const int position = textCursor().position();
    cursor.insertText(upper);
    QTextCursor kept = textCursor();
    kept.setPosition(qMin(position, document()->characterCount() - 1));
    setTextCursor(kept);
}

void CharCaseMemo::keyPressEvent(QKeyEvent* event) {
    const QString upper = event->text().toUpper();
    if (!m_upperCase || upper == event->text()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QKeyEvent converted(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                        event->nativeVirtualKey(), event->nativeModifiers(), upper,
                        event->isAutoRepeat(), event->count(), event->device());
    QPlainTextEdit::keyPressEvent(&converted);
    event->setAccepted(converted.isAccepted());
}

void CharCaseMemo::inputMethodEvent(QInputMethodEvent* event) {
    const QString upper = event->commitString().toUpper();
    if (!m_upperCase || upper == event->commitString()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent converted(event->preeditString(), event->attributes());
    converted.setCommitString(upper, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&converted);
    event->setAccepted(converted.isAccepted());
}

void CharCaseMemo::insertFromMimeData(const QMimeData* source) {
    if (!m_upperCase || !source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QMimeData converted;
    converted.setText(source->text().toUpper());
    QPlainTextEdit::insertFromMimeData(&converted);
}

TEncodeBox::TEncodeBox(DesktopServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TEncodeBox>()), m_services(services) {
    ui->setupUi(this);
    setupLook();
    connectControls();
    // Opens where it was placed, not centred over the main window.
    move(312, 185);
}

TEncodeBox::~TEncodeBox() = default;

void TEncodeBox::setupLook() {
    setWindowIcon(icons::EncodeString());
    setFont(TahomaFont(12));
    ApplyToolWindowLook(this);

    for (QPlainTextEdit* memo :
         {ui->DMemo, ui->EMemo, static_cast<QPlainTextEdit*>(ui->DMemo2), ui->EMemo2}) {
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    // The read-only results on a slightly darker ground than the inputs.
    for (QPlainTextEdit* result : {ui->EMemo, ui->EMemo2}) {
        QPalette resultPal = result->palette();
        resultPal.setColor(QPalette::Base, resultPal.color(QPalette::AlternateBase));
        result->setPalette(resultPal);
    }

    // The gradient image buttons: they never take the keyboard focus, so a memo keeps it.
    const QString buttonStyle = QStringLiteral(
        "QPushButton { color: white; border: 1px solid rgb(70, 102, 140); border-radius: 6px;"
        " padding: 0 8px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 rgb(124, 158, 198), stop:1 rgb(78, 112, 154)); }"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 rgb(142, 176, 214), stop:1 rgb(92, 128, 172)); }"
        "QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 rgb(70, 102, 140), stop:1 rgb(104, 138, 178)); }");
    const struct {
        QPushButton* button;
        QIcon icon;
    } buttons[] = {
        {ui->EnButton, icons::EncodeString()}, {ui->ImgImport3, icons::ClearList()},
        {ui->DeButton, icons::EncodeString()}, {ui->ImgImport4, icons::ClearList()},
        {ui->ImgImport2, icons::Cancel()},
    };
    for (const auto& b : buttons) {
        b.button->setStyleSheet(buttonStyle);
        b.button->setIcon(b.icon);
        b.button->setIconSize(QSize(18, 18));
        b.button->setFocusPolicy(Qt::NoFocus);
        b.button->setCursor(Qt::PointingHandCursor);
    }
    ui->PageControl1->setAccessibleName(windowTitle());
    ui->Label1->setBuddy(ui->DMemo);
    ui->Label2->setBuddy(ui->EMemo);
    ui->Label3->setBuddy(ui->DMemo2);
    ui->Label4->setBuddy(ui->EMemo2);
    ui->BottomStrip->setAutoFillBackground(true);
    QPalette strip = ui->BottomStrip->palette();
    strip.setColor(QPalette::Window, QColor(226, 230, 236));
    ui->BottomStrip->setPalette(strip);
    ui->PageControl1->setCurrentWidget(ui->TabSheet1);
}

void TEncodeBox::connectControls() {
    const auto guarded = [this](void (TEncodeBox::*handler)()) {
        return [this, handler] {
            RunGuarded(m_services, this, [this, handler] { (this->*handler)(); });
        };
    };
    connect(ui->EnButton, &QPushButton::clicked, this, guarded(&TEncodeBox::EnButtonClick));
    connect(ui->DeButton, &QPushButton::clicked, this, guarded(&TEncodeBox::DeButtonClick));
    connect(ui->ImgImport3, &QPushButton::clicked, this, guarded(&TEncodeBox::ImgImport3Click));
    connect(ui->ImgImport4, &QPushButton::clicked, this, guarded(&TEncodeBox::ImgImport4Click));
    connect(ui->ImgImport2, &QPushButton::clicked, this, guarded(&TEncodeBox::ImgImport2Click));

    const auto onChecked = [this](QRadioButton* button, auto apply) {
        connect(button, &QRadioButton::toggled, this, [apply](bool checked) {
            if (checked)
                apply();
        });
    };
    onChecked(ui->Base64Code, [this] { m_encodeMode = Base64; });
    onChecked(ui->URLCode, [this] { m_encodeMode = Url; });
    onChecked(ui->HexCode, [this] { m_encodeMode = Hex; });
    onChecked(ui->Base64Code1, [this] { setDecodeMode(Base64); });
    onChecked(ui->URLCode1, [this] { setDecodeMode(Url); });
    onChecked(ui->HexCode1, [this] { setDecodeMode(Hex); });

    ui->DMemo->installEventFilter(this);
    ui->DMemo2->installEventFilter(this);
}

bool TEncodeBox::eventFilter(QObject* watched, QEvent* event) {
    // Editing is done when the focus moves to another control, not when a context menu opens
    // or another window becomes active.
    const auto leaves = [event] {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
    };
    if (event->type() == QEvent::FocusOut && leaves()) {
        if (watched == ui->DMemo)
            DMemoEditingDone();
        else if (watched == ui->DMemo2)
            DMemo2EditingDone();
    }
    return QDialog::eventFilter(watched, event);
}

bool TEncodeBox::decodeInputUpperCase() const {
    return ui->DMemo2->upperCase();
}

void TEncodeBox::setDecodeMode(int mode) {
    m_decodeMode = mode;
    ui->DMemo2->setUpperCase(mode == Hex);
}

void TEncodeBox::EnButtonClick() {
    const QString text = MemoText(ui->DMemo);
    if (text.isEmpty())
        return;
    const std::string bytes = text.toStdString();
    std::string encoded;
    switch (m_encodeMode) {
    case Url:
        encoded = EncodeUrl(bytes);
        break;
    case Hex:
        encoded = EncodeHex(bytes);
        break;
    default:
        encoded = EncodeBase64(bytes);
        break;
    }
    ui->EMemo->setPlainText(
        QString::fromLatin1(encoded.data(), static_cast<qsizetype>(encoded.size())));
}

void TEncodeBox::DeButtonClick() {
    const QString text = MemoText(ui->DMemo2);
    if (text.isEmpty())
        return;
    const std::string input = text.toStdString();
    std::string decoded;
    switch (m_decodeMode) {
    case Url:
        decoded = DecodeUrl(input);
        break;
    case Hex:
        decoded = DecodeHex(input);
        break;
    default:
        decoded = DecodeBase64(input); // throws before the result changes
        break;
    }
    ui->EMemo2->setPlainText(BytesAsText(decoded));
}

void TEncodeBox::ImgImport3Click() {
    ui->DMemo->clear();
}

void TEncodeBox::ImgImport4Click() {
    ui->DMemo2->clear();
}

void TEncodeBox::ImgImport2Click() {
    accept();
}

void TEncodeBox::DMemoEditingDone() {
    if (ui->DMemo->document()->isEmpty())
        ui->EMemo->clear();
}

void TEncodeBox::DMemo2EditingDone() {
    if (ui->DMemo2->document()->isEmpty())
        ui->EMemo2->clear();
}

} // namespace embedora
