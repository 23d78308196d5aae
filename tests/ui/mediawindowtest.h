#pragma once

// What the HTML5 Audio and HTML5 Video tests share: the playback controls, the element's three
// outputs held to the markup builders, and a window shown twice.

#include "windowtest.h"

#include "codecs/lines.h"
#include "media/markup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace embedora {

// The save dialog's filters of the page and of the element alone.
inline const QString kHtmlFilter = QStringLiteral("HTML Files(*.html)|*.html;*.htm");
inline const QString kTextFilter = QStringLiteral("Plain Text (*.txt)|*.txt");

// The design names that differ between the windows: the player controls' box and the preload
// value's box. Autoplay, loop, muted and preload are named alike in both.
struct PlaybackNames {
    const char* controls;
    const char* preloadValue;
};

// Controls on, the rest off, and the preload value an editable "auto" with its two others.
inline void VerifyPlaybackDefaults(const QWidget& box, const PlaybackNames& names) {
    QVERIFY(child<QCheckBox>(box, names.controls)->isChecked());
    for (const char* name : {"autoplay", "loop", "muted", "preload"})
        QVERIFY(!child<QCheckBox>(box, name)->isChecked());
    auto* preload = child<QComboBox>(box, names.preloadValue);
    QVERIFY(preload->isEditable());
    QCOMPARE(preload->currentText(), QStringLiteral("auto"));
    QCOMPARE(preload->count(), 3);
    QCOMPARE(preload->itemText(1), QStringLiteral("metadata"));
    QCOMPARE(preload->itemText(2), QStringLiteral("none"));
}

// Sets the flags (Controls, Autoplay, Loop, Muted, Preload, in this order) and the preload text
// in the window, and the same in `expected`.
inline void SetPlayback(const QWidget& box, const PlaybackNames& names, const QList<bool>& flags,
                        const QString& preloadValue, MediaPlaybackOptions& expected) {
    const char* checks[] = {names.controls, "autoplay", "loop", "muted", "preload"};
    for (int i = 0; i < 5; ++i)
        child<QCheckBox>(box, checks[i])->setChecked(flags[i]);
    child<QComboBox>(box, names.preloadValue)->setEditText(preloadValue);
    expected.Controls = flags[0];
    expected.Autoplay = flags[1];
    expected.Loop = flags[2];
    expected.Muted = flags[3];
    expected.Preload = flags[4];
    expected.PreloadValue = preloadValue.toStdString();
}

// Saves the page and the element (both into dir) and copies the element: each must hold the
// builders' lines, with no error.
inline void VerifyOutputs(const QWidget& box, FakeDesktopServices& services,
                          const QTemporaryDir& dir, const char* pageButton, const char* textButton,
                          const LineList& page, const LineList& element) {
    const QString pagePath = dir.filePath(QStringLiteral("page.html"));
    const QString textPath = dir.filePath(QStringLiteral("element.txt"));
    services.enqueueSave(pagePath);
    click(box, pageButton);
    services.enqueueSave(textPath);
    click(box, textButton);
    click(box, "CopyCode");
    QVERIFY(services.errorReports.isEmpty());

    QCOMPARE(readFile(pagePath), Bytes(LinesToText(page)));
    QCOMPARE(readFile(textPath), Bytes(LinesToText(element)));
    QCOMPARE(services.clipboard.toUtf8(), readFile(textPath));
}

// A source's open button and its clear button. A cancelled dialog (an open dialog with the
// source's filter and extension) leaves the field as it was, a chosen file gives its bare name,
// and the clear button sets the field to `cleared`.
inline void VerifySourceButtons(const QWidget& box, FakeDesktopServices& services,
                                const char* button, const char* clean, const char* field,
                                const QString& filter, const QString& defaultExt,
                                const QString& chosen, const QString& expected,
                                const QString& cleared) {
    QLineEdit* target = edit(box, field);
    const QString before = target->text();
    const qsizetype shown = services.fileDialogs.size();
    services.enqueueCancel(services.openAnswers);
    click(box, button);
    QCOMPARE(services.fileDialogs.size(), shown + 1);
    QVERIFY(!services.fileDialogs.constLast().save);
    QCOMPARE(services.lastFileDialog().filter, filter);
    QCOMPARE(services.lastFileDialog().defaultExt, defaultExt);
    QCOMPARE(target->text(), before);

    services.enqueueOpen(chosen);
    click(box, button);
    QCOMPARE(target->text(), expected);
    click(box, clean);
    QCOMPARE(target->text(), cleared);
    QVERIFY(services.errorReports.isEmpty());
}

// Shows the window modally twice: `whileShown` runs in the first showing and ends it with OK;
// the second is closed by the window manager. In between the window is hidden, not destroyed.
inline void ShowTwice(QDialog& box, const std::function<void()>& whileShown) {
    QTimer::singleShot(0, &box, whileShown);
    QCOMPARE(box.exec(), int(QDialog::Accepted));
    QVERIFY(box.isHidden());
    QTimer::singleShot(0, &box, [&box] { box.close(); });
    QCOMPARE(box.exec(), int(QDialog::Rejected));
}

} // namespace embedora
