#pragma once

#include <QDialog>
#include <QPlainTextEdit>

#include <memory>

namespace Ui {
class TEncodeBox;
}

namespace embedora {

class DesktopServices;

// A memo that can upper-case what comes in: typed, pasted or dropped text is converted before it
// enters, so each insertion stays one undo step.
class CharCaseMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit CharCaseMemo(QWidget* parent = nullptr);

    [[nodiscard]] bool upperCase() const { return m_upperCase; }
    // Switching upper-case on converts the current text at once; switching it off changes nothing.
    void setUpperCase(bool on);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool m_upperCase = false;
};

// "Encode and Decode Text": a typed text encoded as Base64, URL encoding or HEX on one page and
// decoded on the other. Created once and only hidden when closed, so the texts, the chosen codecs
// and the page in front stay as the user left them. Show it modally with exec().
class TEncodeBox : public QDialog {
    Q_OBJECT

public:
    enum Codec { Base64 = 0, Url = 1, Hex = 2 };

    explicit TEncodeBox(DesktopServices& services, QWidget* parent = nullptr);
    ~TEncodeBox() override;

    // The codec of each page; each follows the radio button checked on its page.
    [[nodiscard]] int EncodeMode() const { return m_encodeMode; }
    [[nodiscard]] int DecodeMode() const { return m_decodeMode; }

    // True while DMemo2 upper-cases its text (exactly while HEX is chosen for decoding).
    [[nodiscard]] bool decodeInputUpperCase() const;

    // Handlers; the buttons run the commands through the error guard.

    // Encode: shows the typed text in the chosen encoding.
    void EnButtonClick();
    // Decode: shows the typed text decoded with the chosen codec.
    void DeButtonClick();
    // Clear Text on the Encode page.
    void ImgImport3Click();
    // Clear Text on the Decode page.
    void ImgImport4Click();
    // Closes the window.
    void ImgImport2Click();
    // Leaving an empty input on the Encode page empties its result.
    void DMemoEditingDone();
    // Leaving an empty input on the Decode page empties its result.
    void DMemo2EditingDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupLook();
    void connectControls();
    void setDecodeMode(int mode);

    std::unique_ptr<Ui::TEncodeBox> ui;
    DesktopServices& m_services;
    int m_encodeMode = Base64;
    int m_decodeMode = Base64;
};

} // namespace embedora
