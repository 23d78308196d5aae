#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace embedora {

// The buttons of a window that a keyboard user can tab to (check boxes and radio buttons are
// left out: Enter on them belongs to the window).
inline QList<QAbstractButton*> FocusableButtons(QWidget& window) {
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b))
            continue;
        if (b->focusPolicy() & Qt::TabFocus)
            buttons << b;
    }
    return buttons;
}

// For every button that takes the focus: shows the dialog (not modally), lets `prepare` set it
// up, puts the focus on the button and presses `key` there. The button itself must be pressed,
// once, and no other one. `prepare` runs before each button, so one that closes the dialog or
// changes files leaves the next one a fresh start.
inline void VerifyEnterPressesFocusedButton(QDialog& dialog, const std::function<void()>& prepare,
                                            Qt::Key key = Qt::Key_Return) {
    const QList<QAbstractButton*> buttons = FocusableButtons(dialog);
    QVERIFY(!buttons.isEmpty());
    for (QAbstractButton* target : buttons) {
        if (prepare)
            prepare();
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        if (!target->isEnabled())
            continue;
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (QAbstractButton* b : buttons)
            spies.push_back(std::make_unique<QSignalSpy>(b, &QAbstractButton::clicked));
        QTest::keyClick(target, key);
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            const int expected = buttons[i] == target ? 1 : 0;
            if (spies[std::size_t(i)]->count() != expected)
                qWarning("Enter on %s pressed %s", qPrintable(target->objectName()),
                         qPrintable(buttons[i]->objectName()));
            QCOMPARE(spies[std::size_t(i)]->count(), expected);
        }
        dialog.hide();
    }
}

} // namespace embedora
