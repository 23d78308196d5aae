/*
 * Converts text between plain and encoded form in a two-way dialog, and supplies the memo that
 * upper-cases its input. The radio buttons set m_encodeMode and m_decodeMode, which the two button
 * handlers read at the click: they take the input through MemoText, pass its UTF-8 bytes to a
 * codec and put the outcome in the read-only memo. Choosing HEX for decoding also switches DMemo2
 * to upper case. An event filter watches the input memos and empties a result once its input is
 * left empty.
 */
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
    // Each line break becomes two bytes for the codecs: "a" and "b" on two lines are encoded as
    // the four bytes 61 0D 0A 62.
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
    // Text that is already upper case is left alone, so no needless undo step is added.
    if (upper == text)
        return;
    // Read before the insertion, which replaces the whole document and moves the view's own cursor
    // with it.
    const int position = textCursor().position();
    // Replacing the selection is one undo step. The paragraph separators that selectedText put
    // between the lines become paragraph breaks again here.
    cursor.insertText(upper);
    QTextCursor kept = textCursor();
    // characterCount includes the final paragraph separator, so the last valid position is one
    // less: "ABC" counts 4 and allows positions 0 to 3.
    kept.setPosition(qMin(position, document()->characterCount() - 1));
    setTextCursor(kept);
}

void CharCaseMemo::keyPressEvent(QKeyEvent* event) {
    const QString upper = event->text().toUpper();
    // Keys without letters, such as arrows and digits, have nothing to convert and keep their
    // original event.
    if (!m_upperCase || upper == event->text()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // The base class inserts the event's text, so a copy carries the upper-case text while key,
    // modifiers and native codes stay as they came.
    QKeyEvent converted(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                        event->nativeVirtualKey(), event->nativeModifiers(), upper,
                        event->isAutoRepeat(), static_cast<quint16>(event->count()),
                        event->device());
    QPlainTextEdit::keyPressEvent(&converted);
    // Qt looks at the original event to decide whether the parent gets the key as well, so the
    // copy's answer is carried back.
    event->setAccepted(converted.isAccepted());
}

void CharCaseMemo::inputMethodEvent(QInputMethodEvent* event) {
    const QString upper = event->commitString().toUpper();
    if (!m_upperCase || upper == event->commitString()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // Just the committed text is converted; the preedit text still being composed is passed on
    // unchanged, together with its attributes.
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
    // The replacement offers plain text alone, so no other format of the source can bring in
    // unconverted letters.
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

    // DMemo2 is a CharCaseMemo; the cast gives the braced list the single element type that the
    // loop needs.
    for (QPlainTextEdit* memo :
         {ui->DMemo, ui->EMemo, static_cast<QPlainTextEdit*>(ui->DMemo2), ui->EMemo2}) {
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    // The read-only results on a slightly darker ground than the inputs.
    for (QPlainTextEdit* result : {ui->EMemo, ui->EMemo2})
        SetColors(result, {{QPalette::Base, result->palette().color(QPalette::AlternateBase)}});

    MakeImageButton(ui->EnButton, icons::EncodeString());
    MakeImageButton(ui->ImgImport3, icons::ClearList());
    MakeImageButton(ui->DeButton, icons::EncodeString());
    MakeImageButton(ui->ImgImport4, icons::ClearList());
    MakeImageButton(ui->ImgImport2, icons::Cancel());
    ui->PageControl1->setAccessibleName(windowTitle());
    ui->Label1->setBuddy(ui->DMemo);
    ui->Label2->setBuddy(ui->EMemo);
    ui->Label3->setBuddy(ui->DMemo2);
    ui->Label4->setBuddy(ui->EMemo2);
    // A plain child widget does not paint its Window colour by itself, so the colour set next
    // shows only with this on.
    ui->BottomStrip->setAutoFillBackground(true);
    SetColors(ui->BottomStrip, {{QPalette::Window, QColor(226, 230, 236)}});
    ui->PageControl1->setCurrentWidget(ui->TabSheet1);
}

void TEncodeBox::connectControls() {
    connectGuarded(m_services, ui->EnButton, &QPushButton::clicked, this,
                   &TEncodeBox::EnButtonClick);
    connectGuarded(m_services, ui->DeButton, &QPushButton::clicked, this,
                   &TEncodeBox::DeButtonClick);
    connectGuarded(m_services, ui->ImgImport3, &QPushButton::clicked, this,
                   &TEncodeBox::ImgImport3Click);
    connectGuarded(m_services, ui->ImgImport4, &QPushButton::clicked, this,
                   &TEncodeBox::ImgImport4Click);
    connectGuarded(m_services, ui->ImgImport2, &QPushButton::clicked, this,
                   &TEncodeBox::ImgImport2Click);

    const auto onChecked = [this](QRadioButton* button, auto apply) {
        // toggled fires for the button switched off as well as the one switched on; reacting to
        // the checked one alone applies each change once. The connections come after setupUi, so
        // the starting modes are the members' initial values.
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
    // The type is tested first because leaves() casts the event to QFocusEvent, which is valid
    // only for focus events.
    if (event->type() == QEvent::FocusOut && leaves()) {
        if (watched == ui->DMemo)
            DMemoEditingDone();
        else if (watched == ui->DMemo2)
            DMemo2EditingDone();
    }
    // The event is passed on in every case, so the memo still handles its own loss of focus.
    return QDialog::eventFilter(watched, event);
}

bool TEncodeBox::decodeInputUpperCase() const {
    return ui->DMemo2->upperCase();
}

void TEncodeBox::setDecodeMode(int mode) {
    m_decodeMode = mode;
    // The memo follows the mode here, which keeps decodeInputUpperCase true exactly while Hex is
    // set.
    ui->DMemo2->setUpperCase(mode == Hex);
}

void TEncodeBox::EnButtonClick() {
    const QString text = MemoText(ui->DMemo);
    // Nothing to encode leaves the result untouched; emptying it is the task of DMemoEditingDone.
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
    // Latin-1 maps each byte of the encoded text to one character, and the explicit size makes the
    // length independent of a terminating zero.
    ui->EMemo->setPlainText(
        QString::fromLatin1(encoded.data(), static_cast<qsizetype>(encoded.size())));
}

void TEncodeBox::DeButtonClick() {
    const QString text = MemoText(ui->DMemo2);
    if (text.isEmpty())
        return;
    // The codecs get the line breaks of the input too, as CR LF.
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
    // Reached only when decoding succeeded; after an exception the earlier result is still shown
    // and the click's guard reports the error.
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
    // Tests the document itself, so a lone blank or line break counts as input and keeps the
    // result.
    if (ui->DMemo->document()->isEmpty())
        ui->EMemo->clear();
}

void TEncodeBox::DMemo2EditingDone() {
    if (ui->DMemo2->document()->isEmpty())
        ui->EMemo2->clear();
}

} // namespace embedora
