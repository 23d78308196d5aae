/*
 * Drives the dialog that encodes and decodes text through its own child widgets, looked up by
 * name, and compares what the result memos hold afterwards. The tests create a FakeDesktopServices
 * first and the TEncodeBox on top of it, so the services outlive the box and its error reports end
 * in a list that can be checked. The table tests send codec, input and expected text through one
 * shared helper. The others cover upper-casing of HEX input, undo, clearing of stale results when
 * the focus leaves, and the state a box keeps between two modal showings.
 */
#include "fakedesktopservices.h"
#include "ui/encodebox.h"
#include "windowtest.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace embedora;
using namespace Qt::StringLiterals;

namespace {

// Takes the window as const but returns a memo that can be changed, so helpers that hold only a
// const box can still set text.
QPlainTextEdit* memo(const QWidget& window, const char* name) {
    return child<QPlainTextEdit>(window, name);
}

// Checks the codec's button, puts the input in the memo `from` and clicks `button`: the text of
// the memo `to` then.
QString convert(const QWidget& box, const QString& codec, const char* from, const char* button,
                const char* to, const QString& input) {
    // The button converts with the codec selected at the moment of the click, so the choice has to
    // come first. The temporary Latin-1 array lives until the end of the whole statement, which
    // keeps its pointer valid during the lookup.
    child<QRadioButton>(box, codec.toLatin1().constData())->setChecked(true);
    memo(box, from)->setPlainText(input);
    // Clicking goes through the button's signal connection, which the tests that call
    // EnButtonClick or DeButtonClick directly do not exercise.
    QTest::mouseClick(child<QPushButton>(box, button), Qt::LeftButton);
    return memo(box, to)->toPlainText();
}

} // namespace

// Each test makes a fresh box, so no text or codec choice leaks into the next one. The application
// clipboard is the exception: it is shared by the whole process.
class EncodeBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsAsDesigned() {
        FakeDesktopServices services;
        TEncodeBox box(services);
        QCOMPARE(box.windowTitle(), QStringLiteral("Encode and Decode Text"));
        QCOMPARE(box.pos(), QPoint(312, 185));
        QCOMPARE(child<QTabWidget>(box, "PageControl1")->currentWidget(),
                 child<QWidget>(box, "TabSheet1"));
        QVERIFY(child<QRadioButton>(box, "Base64Code")->isChecked());
        QVERIFY(child<QRadioButton>(box, "Base64Code1")->isChecked());
        // The modes number the radio buttons: 0 is Base64, 1 URL and 2 HEX, as the later tests
        // show for both directions.
        QCOMPARE(box.EncodeMode(), 0);
        QCOMPARE(box.DecodeMode(), 0);
        QVERIFY(!box.decodeInputUpperCase());
        QVERIFY(memo(box, "EMemo")->isReadOnly());
        QVERIFY(memo(box, "EMemo2")->isReadOnly());
        QVERIFY(!memo(box, "DMemo")->isReadOnly());
        // Buttons that refuse the focus leave it in the memo when clicked. clearTextAndEditingDone
        // depends on this, because a result is cleared only once the focus leaves an emptied input
        // memo.
        for (const char* name : {"EnButton", "DeButton", "ImgImport2", "ImgImport3", "ImgImport4"})
            QCOMPARE(child<QPushButton>(box, name)->focusPolicy(), Qt::NoFocus);
    }

    void encode_data() {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Hello is five bytes: the first three give SGVs, the last two give bG8 and one padding
        // character.
        QTest::newRow("Base64") << u"Base64Code"_s << u"Hello"_s << u"SGVsbG8="_s;
        // The memo separates lines with a single line feed, yet the encoder must see CR LF: a, 0D,
        // 0A, b.
        QTest::newRow("URL, two lines") << u"URLCode"_s << u"a\nb"_s << u"a%0D%0Ab"_s;
        QTest::newRow("HEX, two lines") << u"HexCode"_s << u"a\nb"_s << u"610D0A62"_s;
        // The final break is encoded even though nothing follows it, giving 61 0D 0A and not just
        // 61.
        QTest::newRow("trailing line break counts") << u"HexCode"_s << u"a\n"_s << u"610D0A"_s;
        QTest::newRow("UTF-8 bytes") << u"URLCode"_s << QStringLiteral("\u00e9") << u"%C3%A9"_s;
        // QPlainTextEdit::toPlainText turns a no-break space into an ordinary one, which would
        // give 6120. The expected C2 A0 is the UTF-8 form of the original character, so the input
        // must be read in another way.
        QTest::newRow("no-break space kept")
            << u"HexCode"_s << QStringLiteral("a\u00a0") << u"61C2A0"_s;
    }

    void encode() {
        QFETCH(QString, codec);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        FakeDesktopServices services;
        TEncodeBox box(services);
        QCOMPARE(convert(box, codec, "DMemo", "EnButton", "EMemo", input), expected);
        QVERIFY(services.errorReports.isEmpty());
    }

    // Uses key events where encode() sets the text at once, so that a break made with Return is
    // shown to become CR LF too.
    void typedLinesAreJoinedByCrLf() {
        FakeDesktopServices services;
        TEncodeBox box(services);
        child<QRadioButton>(box, "URLCode")->setChecked(true);
        QCOMPARE(box.EncodeMode(), 1);
        QPlainTextEdit* input = memo(box, "DMemo");
        QTest::keyClicks(input, QStringLiteral("a"));
        QTest::keyClick(input, Qt::Key_Return);
        QTest::keyClicks(input, QStringLiteral("b"));
        box.EnButtonClick();
        QCOMPARE(memo(box, "EMemo")->toPlainText(), QStringLiteral("a%0D%0Ab"));
        // The codec applies from the next Encode only.
        child<QRadioButton>(box, "HexCode")->setChecked(true);
        QCOMPARE(memo(box, "EMemo")->toPlainText(), QStringLiteral("a%0D%0Ab"));
        // The input is unchanged, so the same four bytes now appear as HEX: 61 0D 0A 62.
        box.EnButtonClick();
        QCOMPARE(memo(box, "EMemo")->toPlainText(), QStringLiteral("610D0A62"));
    }

    // An empty input is no conversion at all, so the old results survive. This differs from a
    // conversion whose outcome is empty, such as the odd-length HEX row in decode_data, which does
    // replace the result.
    void emptyInputLeavesResult() {
        FakeDesktopServices services;
        TEncodeBox box(services);
        memo(box, "EMemo")->setPlainText(QStringLiteral("old"));
        memo(box, "EMemo2")->setPlainText(QStringLiteral("old2"));
        box.EnButtonClick();
        box.DeButtonClick();
        QCOMPARE(memo(box, "EMemo")->toPlainText(), QStringLiteral("old"));
        QCOMPARE(memo(box, "EMemo2")->toPlainText(), QStringLiteral("old2"));
    }

    void decode_data() {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Base64") << u"Base64Code1"_s << u"SGVsbG8="_s << u"Hello"_s;
        // QUJD gives ABC and RA== gives D; the line break between the two groups is passed over.
        QTest::newRow("Base64 over lines") << u"Base64Code1"_s << u"QUJD\nRA=="_s << u"ABCD"_s;
        // A plus sign is not read as a space, unlike in form data; only percent escapes are
        // decoded.
        QTest::newRow("URL plus stays") << u"URLCode1"_s << u"a+b"_s << u"a+b"_s;
        QTest::newRow("URL escape") << u"URLCode1"_s << u"a%20b"_s << u"a b"_s;
        // The decoded CR LF is one line break in the memo, which reports it as a single line feed.
        QTest::newRow("URL line break") << u"URLCode1"_s << u"a%0D%0Ab"_s << u"a\nb"_s;
        QTest::newRow("URL UTF-8") << u"URLCode1"_s << u"%C3%A9"_s << QStringLiteral("\u00e9");
        QTest::newRow("HEX") << u"HexCode1"_s << u"4A"_s << u"J"_s;
        // Three digits make no whole number of bytes. The result becomes empty, and decode() also
        // checks that no error is reported for it.
        QTest::newRow("HEX odd length empties") << u"HexCode1"_s << u"abc"_s << u""_s;
        // The expected text has three characters with the zero in the middle; a result cut at the
        // zero byte would be only "a".
        QTest::newRow("zero byte keeps the rest")
            << u"URLCode1"_s << u"a%00b"_s << QString(QStringLiteral("a") + QChar(0) + u'b');
        // The byte FF cannot occur in UTF-8, so it turns into one replacement character while its
        // neighbours stay.
        QTest::newRow("invalid UTF-8") << u"URLCode1"_s << u"x%FFy"_s << QStringLiteral("x\ufffdy");
    }

    void decode() {
        QFETCH(QString, codec);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        FakeDesktopServices services;
        TEncodeBox box(services);
        // Text is put in the result beforehand so that the row expecting an empty string proves
        // the memo was written. Had the click done nothing, "previous" would still be there.
        memo(box, "EMemo2")->setPlainText(QStringLiteral("previous"));
        QCOMPARE(convert(box, codec, "DMemo2", "DeButton", "EMemo2", input), expected);
        QVERIFY(services.errorReports.isEmpty());
    }

    void failedDecodeReportsAndKeepsResult() {
        FakeDesktopServices services;
        TEncodeBox box(services);
        memo(box, "EMemo2")->setPlainText(QStringLiteral("kept"));
        // Two Base64 characters without their padding are an incomplete group of four, which the
        // decoder refuses with an error.
        memo(box, "DMemo2")->setPlainText(QStringLiteral("QQ"));
        QTest::mouseClick(child<QPushButton>(box, "DeButton"), Qt::LeftButton);
        QCOMPARE(services.errorReports,
                 QStringList{ErrorReportText(QStringLiteral("Invalid stream operation"))});
        QCOMPARE(memo(box, "EMemo2")->toPlainText(), QStringLiteral("kept"));
        QCOMPARE(services.terminations, 0);
    }

    void hexUpperCasesDecodeInput() {
        FakeDesktopServices services;
        TEncodeBox box(services);
        QPlainTextEdit* input = memo(box, "DMemo2");
        // Set while Base64 is selected, so the lower-case letter stays until HexCode1 is checked,
        // which converts the text already in the memo.
        input->setPlainText(QStringLiteral("4a"));
        child<QRadioButton>(box, "HexCode1")->setChecked(true);
        QCOMPARE(box.DecodeMode(), 2);
        QVERIFY(box.decodeInputUpperCase());
        QCOMPARE(input->toPlainText(), QStringLiteral("4A"));

        // Typed and pasted characters come in upper-cased, where the cursor is.
        input->moveCursor(QTextCursor::End);
        QTest::keyClicks(input, QStringLiteral("6b"));
        // Pasting reads the application's clipboard, not the one kept by the fake services.
        QGuiApplication::clipboard()->setText(QStringLiteral("6c"));
        input->paste();
        QTest::keyClicks(input, QStringLiteral("x"));
        QCOMPARE(input->toPlainText(), QStringLiteral("4A6B6CX"));
        // Seven is the length of 4A6B6CX: changing the case must leave the cursor behind the
        // character just typed, or the next one would land in the wrong place.
        QCOMPARE(input->textCursor().position(), 7);
        // Removes the X, which is no HEX digit. The remaining pairs 4A, 6B and 6C decode to J, k
        // and l.
        QTest::keyClick(input, Qt::Key_Backspace);
        box.DeButtonClick();
        QCOMPARE(memo(box, "EMemo2")->toPlainText(), QStringLiteral("Jkl"));

        // Back to Base64: normal case again, earlier text stays upper-cased.
        child<QRadioButton>(box, "Base64Code1")->setChecked(true);
        QVERIFY(!box.decodeInputUpperCase());
        QTest::keyClicks(input, QStringLiteral("ab"));
        QCOMPARE(input->toPlainText(), QStringLiteral("4A6B6Cab"));
        child<QRadioButton>(box, "URLCode1")->setChecked(true);
        QCOMPARE(box.DecodeMode(), 1);
        QVERIFY(!box.decodeInputUpperCase());
    }

    void upperCasedTypingUndoes() {
        FakeDesktopServices services;
        TEncodeBox box(services);
        QPlainTextEdit* input = memo(box, "DMemo2");
        child<QRadioButton>(box, "HexCode1")->setChecked(true);
        QTest::keyClicks(input, QStringLiteral("4a"));
        QCOMPARE(input->toPlainText(), QStringLiteral("4A"));
        // One undo takes back the whole typed run, so upper-casing may neither add undo steps of
        // its own nor bring back the lower-case letters.
        input->undo();
        QCOMPARE(input->toPlainText(), QString());
    }

    void clearTextAndEditingDone() {
        FakeDesktopServices services;
        TEncodeBox box(services);
        box.show();
        // A widget has the focus only in an active window, so the focus checks below would fail
        // without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QPlainTextEdit* input = memo(box, "DMemo");
        input->setFocus();
        QTest::keyClicks(input, QStringLiteral("Hello"));
        QTest::mouseClick(child<QPushButton>(box, "EnButton"), Qt::LeftButton);
        QCOMPARE(memo(box, "EMemo")->toPlainText(), QStringLiteral("SGVsbG8="));

        // Clear Text keeps the focus in the memo: the stale result stays until it leaves.
        QTest::mouseClick(child<QPushButton>(box, "ImgImport3"), Qt::LeftButton);
        QCOMPARE(input->toPlainText(), QString());
        QVERIFY(input->hasFocus());
        QCOMPARE(memo(box, "EMemo")->toPlainText(), QStringLiteral("SGVsbG8="));
        // Opening the memo's context menu is no end of editing.
        QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
        // Sending the event by hand delivers it at once and leaves the real focus where it is, so
        // only the handling of the popup reason is tested.
        QCoreApplication::sendEvent(input, &popup);
        QCOMPARE(memo(box, "EMemo")->toPlainText(), QStringLiteral("SGVsbG8="));
        // Now the focus really leaves the empty input memo, and the result that no longer belongs
        // to any input is cleared.
        memo(box, "EMemo")->setFocus();
        QCOMPARE(memo(box, "EMemo")->toPlainText(), QString());

        // A memo holding text keeps its result when it loses the focus.
        auto* tabs = child<QTabWidget>(box, "PageControl1");
        tabs->setCurrentIndex(1);
        QPlainTextEdit* input2 = memo(box, "DMemo2");
        input2->setFocus();
        input2->setPlainText(QStringLiteral("SGk="));
        box.DeButtonClick();
        memo(box, "EMemo2")->setFocus();
        QCOMPARE(memo(box, "EMemo2")->toPlainText(), QStringLiteral("Hi"));

        // Switching pages takes the focus from the emptied memo.
        input2->setFocus();
        QTest::mouseClick(child<QPushButton>(box, "ImgImport4"), Qt::LeftButton);
        QCOMPARE(input2->toPlainText(), QString());
        QCOMPARE(memo(box, "EMemo2")->toPlainText(), QStringLiteral("Hi"));
        tabs->setCurrentIndex(0);
        QCOMPARE(memo(box, "EMemo2")->toPlainText(), QString());
    }

    void stateKeptBetweenShowings() {
        FakeDesktopServices services;
        TEncodeBox box(services);
        const char* memos[] = {"DMemo", "EMemo", "DMemo2", "EMemo2"};
        int result = -1;
        // exec() blocks until the dialog ends, so the actions are queued first and run from the
        // dialog's own event loop.
        QTimer::singleShot(0, &box, [&] {
            for (const char* name : memos)
                memo(box, name)->setPlainText(QString::fromLatin1(name) + QStringLiteral("61"));
            child<QRadioButton>(box, "URLCode")->setChecked(true);
            child<QRadioButton>(box, "HexCode1")->setChecked(true);
            child<QTabWidget>(box, "PageControl1")->setCurrentIndex(1);
            QTest::mouseClick(child<QPushButton>(box, "ImgImport2"), Qt::LeftButton);
        });
        result = box.exec();
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(box.isHidden());

        // The close box ends the second showing with Cancel; nothing changes either way.
        QTimer::singleShot(0, &box, [&] { box.close(); });
        QCOMPARE(box.exec(), int(QDialog::Rejected));

        QCOMPARE(memo(box, "DMemo")->toPlainText(), QStringLiteral("DMemo61"));
        QCOMPARE(memo(box, "EMemo")->toPlainText(), QStringLiteral("EMemo61"));
        // Only this memo is upper-cased, because HexCode1 was checked after DMemo261 had been put
        // in. The encoding side and both results keep their case.
        QCOMPARE(memo(box, "DMemo2")->toPlainText(), QStringLiteral("DMEMO261"));
        QCOMPARE(memo(box, "EMemo2")->toPlainText(), QStringLiteral("EMemo261"));
        QVERIFY(child<QRadioButton>(box, "URLCode")->isChecked());
        QVERIFY(child<QRadioButton>(box, "HexCode1")->isChecked());
        QCOMPARE(box.EncodeMode(), 1);
        QCOMPARE(box.DecodeMode(), 2);
        QCOMPARE(child<QTabWidget>(box, "PageControl1")->currentIndex(), 1);
    }
};

// Supplies a main() with the QApplication that widgets need. The include below brings in the moc
// output, needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(EncodeBoxTest)
#include "encodebox_test.moc"
