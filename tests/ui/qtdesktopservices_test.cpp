#include "qtdesktopservices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace embedora;
using namespace Qt::StringLiterals;

namespace {

// Runs `inspect` on the modal dialog the next call opens, then lets `answer` close it.
void whenModal(QObject* context, std::function<void(QWidget*)> inspect) {
    QTimer::singleShot(0, context, [inspect = std::move(inspect)] {
        QWidget* w = QApplication::activeModalWidget();
        QVERIFY(w);
        inspect(w);
        if (w->isVisible()) // a failed check must not leave the test waiting
            w->close();
    });
}

} // namespace

class QtDesktopServicesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nameFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one pair") << u"Text Files (*.txt)|*.txt"_s
                                  << QStringList{u"Text Files (*.txt) (*.txt)"_s};
        QTest::newRow("patterns") << u"WAVE Audio(*.wav)|*.wav;*.wave|All|*.*"_s
                                  << QStringList{u"WAVE Audio(*.wav) (*.wav *.wave)"_s,
                                                 u"All (*)"_s};
        QTest::newRow("all files")
            << u"Any File (*.*)|*.*|ZIP Archive (*.zip)|*.zip"_s
            << QStringList{u"Any File (*.*) (*)"_s, u"ZIP Archive (*.zip) (*.zip)"_s};
        QTest::newRow("trailing semicolon")
            << u"MP4 Video(*.mp4)|*.mp4;"_s << QStringList{u"MP4 Video(*.mp4) (*.mp4)"_s};
        QTest::newRow("empty") << QString() << QStringList{};
    }

    void nameFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(QtNameFilters(filter), expected);
    }

    void displayText() { QCOMPARE(DisplayText(u"a\rb\r\nc\nd"_s), u"a\nb\nc\nd"_s); }

    void defaultExtension() {
        QCOMPARE(NormalizedDefaultExt(u"txt"_s), u".txt"_s);
        QCOMPARE(NormalizedDefaultExt(u".css"_s), u".css"_s);
        QCOMPARE(NormalizedDefaultExt(QString()), QString());
    }

    void saveDialogSettings() {
        QtDesktopServices services;
        FileDialog dialog;
        dialog.kind = FileDialog::Kind::Save;
        dialog.title = u"Save files list as..."_s;
        dialog.filter = u"Text Files (*.txt)|*.txt|All|*.*"_s;
        dialog.defaultExt = u"txt"_s;
        dialog.overwritePrompt = true;
        bool seen = false;
        whenModal(this, [&](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            QVERIFY(dlg);
            QCOMPARE(dlg->windowTitle(), u"Save files list as..."_s);
            QCOMPARE(dlg->acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dlg->defaultSuffix(), u"txt"_s);
            QCOMPARE(dlg->selectedNameFilter(), u"Text Files (*.txt)"_s); // as the user sees it
            QVERIFY(dlg->testOption(QFileDialog::HideNameFilterDetails));
            QVERIFY(!dlg->testOption(QFileDialog::DontConfirmOverwrite));
            seen = true;
            dlg->reject();
        });
        QCOMPARE(services.saveFile(nullptr, dialog), std::nullopt);
        QVERIFY(seen);
        QCOMPARE(dialog.defaultExt, u".txt"_s);
    }

    void openDialogReturnsAndRemembersPath() {
        QtDesktopServices services;
        QTemporaryDir dir;
        const QString file = dir.filePath(u"pick.png"_s);
        QFile(file).open(QIODevice::WriteOnly);
        FileDialog dialog;
        dialog.kind = FileDialog::Kind::OpenPicture;
        dialog.filter = u"Portable Network Graphic (*.png)|*.png"_s;
        dialog.fileMustExist = true;
        dialog.fileName = file;
        whenModal(this, [&](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            QVERIFY(dlg);
            QCOMPARE(dlg->fileMode(), QFileDialog::ExistingFile);
            QCOMPARE(dlg->acceptMode(), QFileDialog::AcceptOpen);
            QVERIFY(dlg->testOption(QFileDialog::DontConfirmOverwrite));
            static_cast<QDialog*>(dlg)->accept(); // QFileDialog's own accept, public in QDialog
        });
        const auto chosen = services.openFile(nullptr, dialog);
        QCOMPARE(chosen, std::optional<QString>(file));
        QCOMPARE(dialog.fileName, file);
    }

    void plainMessage() {
        QtDesktopServices services;
        whenModal(this, [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), u"Embedora Lite"_s);
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->text(), u"first\nsecond"_s);
            QCOMPARE(box->buttons().size(), 1);
            box->buttons().first()->click();
        });
        services.showMessage(nullptr, u"first\rsecond"_s);
    }

    void errorReportAnswers_data() {
        QTest::addColumn<QMessageBox::StandardButton>("press");
        QTest::addColumn<MessageButton>("answer");
        QTest::newRow("OK") << QMessageBox::Ok << MessageButton::Ok;
        QTest::newRow("Cancel") << QMessageBox::Cancel << MessageButton::Cancel;
    }

    void errorReportAnswers() {
        QFETCH(QMessageBox::StandardButton, press);
        QFETCH(MessageButton, answer);
        QtDesktopServices services;
        whenModal(this, [press](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), u"Embedora Lite"_s);
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            box->button(press)->click();
        });
        QCOMPARE(services.errorReport(nullptr, ErrorReportText(u"Boom"_s)), answer);
    }

    void questionClosedAnswersNo() {
        QtDesktopServices services;
        whenModal(this, [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), u"Continue?"_s);
            QCOMPARE(box->icon(), QMessageBox::Information);
            QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QCOMPARE(services.messageDialog(nullptr, u"Continue?"_s, u"Go on?"_s,
                                        MessageIcon::Information, MessageButtons::YesNo),
                 MessageButton::No);
    }

    void colourDialog() {
        QtDesktopServices services;
        whenModal(this, [](QWidget* w) {
            auto* dlg = qobject_cast<QColorDialog*>(w);
            QVERIFY(dlg);
            QCOMPARE(dlg->currentColor(), QColor(Qt::black));
            dlg->setCurrentColor(QColor(0, 128, 255));
            dlg->accept();
        });
        QCOMPARE(services.pickColor(nullptr, Qt::black),
                 std::optional<QColor>(QColor(0, 128, 255)));
        whenModal(this, [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        QCOMPARE(services.pickColor(nullptr, Qt::black), std::nullopt);
    }

    void clipboard() {
        QtDesktopServices services;
        services.setClipboardText(u"data:image/png;base64,AAAA"_s);
        QCOMPARE(services.clipboardText(), u"data:image/png;base64,AAAA"_s);
        services.clearClipboard();
        QCOMPARE(services.clipboardText(), QString());
    }
};

QTEST_MAIN(QtDesktopServicesTest)
#include "qtdesktopservices_test.moc"
