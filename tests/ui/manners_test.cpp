/*
 * Qt Test suite that starts the program's whole shell and checks how its windows behave for the
 * user: readable colours, painted grounds, accessible names, shortcuts and mnemonics. Helper
 * functions judge a widget's colours and decide whether it counts, and the test class walks or
 * looks up the shell's windows and applies them. The application palette is shared state: it is
 * set dark once before the first test, and the one test that changes it puts it back at its end.
 * The shell, by contrast, is started and stopped around each test row, so widget pointers must be
 * looked up again in every test.
 */
#include "fakedesktopservices.h"
#include "shellfixture.h"

#include "ui/aboutbox.h"
#include "ui/base64box.h"
#include "ui/csscode.h"
#include "ui/encodebox.h"
#include "ui/html5audio.h"
#include "ui/html5video.h"
#include "ui/internal/conversionlistmodel.h"
#include "ui/internal/loadbox.h"
#include "ui/internal/prevbox.h"
#include "ui/internal/renamebox.h"
#include "ui/mainform.h"
#include "ui/windows.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

using namespace embedora;
using namespace Qt::StringLiterals;

namespace {

// WCAG's contrast ratio of two colours: 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance, from 0 for black to 1 for white. Each channel is first turned from its
    // gamma-coded value into linear light, with a straight segment near black, and then weighted
    // by how bright the eye sees it. The three weights add up to 1.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger luminance on top makes the order of the arguments irrelevant, and the 0.05
    // keeps black from dividing by zero. White on black gives 1.05 / 0.05 = 21. Grey 230 on grey
    // 35, the dark palette's Text on Base, gives about 0.84 / 0.067, or 12.6.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(60, 60, 60));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, QColor(35, 35, 35));
    p.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
    return p;
}

// Controls of our own design: Qt's inner parts (a combo box's line edit, scroll bars) have no
// object name or one that starts with "qt_".
bool ours(const QWidget* w) {
    const QString name = w->objectName();
    // An empty name is tested as well as the prefix, since a nameless widget could not be
    // identified in a failure message either. Direct children of a tab bar, such as its scroll
    // buttons, are left out whatever they are called.
    return !name.isEmpty() && !name.startsWith(u"qt_"_s) &&
           !qobject_cast<const QTabBar*>(w->parentWidget());
}

// Whether a style sheet of the widget or of a parent inside its window decides its colours.
bool styled(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (!p->styleSheet().isEmpty())
            return true;
        // The window's own sheet has been looked at by now. Stopping here keeps the sheet of a
        // parent window from counting for a dialog that belongs to it.
        if (p->isWindow())
            break;
    }
    return false;
}

// Decoration nobody can reach: not focusable and not clickable.
bool decoration(const QWidget* w) {
    // Only the mouse attribute is tested here. The focus policy is looked at separately in
    // accessibleNames.
    return w->testAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

// Each private slot is a test, except the four that Qt Test treats specially: initTestCase runs
// once, init and cleanup run around every data row, and a slot ending in _data fills the table for
// the test of the same name. The shell, its temporary directory and the fake services come from
// the fixture base.
class MannersTest : public QObject, protected ShellFixture {
    Q_OBJECT

private:
    // Gives null for an unknown name, so callers have to check the result before using it.
    QAction* action(const QString& name) { return form().findChild<QAction*>(name); }

    // Built anew from the running shell at each call, because the windows of an earlier row belong
    // to a shell that has been stopped. A window missing from this list is skipped by the tests
    // that walk all windows and cannot be found by windowNamed.
    QList<QWidget*> allWindows() {
        const ShellWindows& w = m_shell->windows();
        return {&form(),     w.loadBox, w.renameBox, w.prevBox,    w.encodeBox,
                w.base64Box, w.cssCode, w.aboutBox,  w.html5Audio, w.html5Video};
    }

    // The window whose object name is name, or null.
    QWidget* windowNamed(const QString& name) {
        for (QWidget* window : allWindows())
            if (window->objectName() == name)
                return window;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        // A fixed style makes the sampled pixels and the check box geometry independent of the
        // desktop the tests run on. It is set before the first shell starts, so the widgets are
        // built with it.
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
        QApplication::setPalette(darkPalette());
    }

    void init() { startShell(); }
    void cleanup() { stopShell(); }

    // Under a dark theme every text stays readable: a colour we fix comes with its ground, and
    // what we leave to the theme comes from the theme as a pair.
    void darkThemeKeepsTextReadable() {
        // Failures are collected rather than checked one by one, so a single run names every
        // unreadable control.
        QStringList unreadable;
        for (QWidget* window : allWindows()) {
            for (QWidget* w : window->findChildren<QWidget*>()) {
                // findChildren also descends into dialogs parented to this window. Comparing
                // window() leaves their controls to the dialog's own turn, so each is reported
                // once and under the right window. Controls coloured by a style sheet are skipped
                // because their palette does not tell what is painted.
                if (w->window() != window || !ours(w) || styled(w))
                    continue;
                const QPalette& p = w->palette();
                QPalette::ColorRole text = QPalette::NoRole;
                QPalette::ColorRole ground = QPalette::NoRole;
                if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                    qobject_cast<QAbstractItemView*>(w)) {
                    text = QPalette::Text;
                    // Item views and text fields paint their text on Base, so the two roles are
                    // judged together. The order of the branches matters: a push button is also an
                    // abstract button and must get the Button pair before the general case below
                    // gives it the Window pair.
                    ground = QPalette::Base;
                } else if (qobject_cast<QPushButton*>(w) || qobject_cast<QComboBox*>(w)) {
                    text = QPalette::ButtonText;
                    ground = QPalette::Button;
                } else if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) ||
                           qobject_cast<QAbstractButton*>(w)) {
                    text = QPalette::WindowText;
                    ground = QPalette::Window;
                } else {
                    continue;
                }
                const double ratio =
                    contrast(p.color(QPalette::Active, text), p.color(QPalette::Active, ground));
                // 4.5 is WCAG's AA minimum for text of normal size. The message reads like
                // "window::control (3.9)".
                if (ratio < 4.5)
                    unreadable << u"%1::%2 (%3)"_s.arg(window->objectName(), w->objectName())
                                      .arg(ratio, 0, 'f', 1);
            }
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(u", "_s)));
    }

    // The controls with a look of their own keep it under any theme: their grounds, sampled
    // where nothing is drawn on them, are the windows' style sheet's colours.
    void styledGrounds_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QPoint>("at"); // from the left or, negative, the right or bottom edge
        QTest::addColumn<QColor>("expected");
        QTest::newRow("list") << u"TMainForm"_s << u"ImgList"_s << QPoint(-8, -8)
                              << QColor(244, 248, 251);
        QTest::newRow("preview panel")
            << u"TMainForm"_s << u"Panel1"_s << QPoint(8, 8) << QColor(148, 181, 214);
        QTest::newRow("toolbar edge") << u"TMainForm"_s << u"BGRAWin7ToolBar1"_s << QPoint(-3, -1)
                                      << QColor(0x9f, 0xb2, 0xc9);
        QTest::newRow("toolbar button")
            << u"TMainForm"_s << u"ImgImport"_s << QPoint(3, 4) << QColor(0xfe, 0xfe, 0xff);
        QTest::newRow("colour code")
            << u"TMainForm"_s << u"CBtn"_s << QPoint(3, 3) << QColor(110, 144, 184);
        QTest::newRow("status bar edge")
            << u"TMainForm"_s << u"Status"_s << QPoint(-30, 0) << QColor(40, 40, 40);
        QTest::newRow("input file box")
            << u"TBase64Box"_s << u"FList"_s << QPoint(-8, -8) << QColor(Qt::white);
        // The same control name occurs in two windows, here disabled and in the next row enabled,
        // with a different ground for each. This is why a row names the window as well as the
        // control.
        QTest::newRow("disabled image button")
            << u"TBase64Box"_s << u"EnButton"_s << QPoint(3, 3) << QColor(177, 187, 199);
        QTest::newRow("image button")
            << u"TEncodeBox"_s << u"EnButton"_s << QPoint(3, 3) << QColor(123, 157, 197);
        QTest::newRow("name taken banner")
            << u"TRenameBox"_s << u"Already"_s << QPoint(3, 3) << QColor(230, 84, 72);
        QTest::newRow("progress bar")
            << u"TLoadBox"_s << u"Flash"_s << QPoint(-8, -8) << QColor(24, 24, 24);
    }

    void styledGrounds() {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QPoint, at);
        QFETCH(QColor, expected);
        QWidget* w = windowNamed(window);
        if (!w)
            QFAIL("no window of that name");
        auto* c = w->findChild<QWidget*>(control);
        QVERIFY(c);
        // Must come before the grab, and is harmless for controls that are already visible.
        c->setVisible(true); // the banner shows only for a taken name
        const QImage image = c->grab().toImage();
        // A negative coordinate counts back from the far edge: -8 in an image 200 wide gives 192,
        // and -1 is the last column or row. Zero is not negative and means the first one.
        const QPoint point(at.x() < 0 ? image.width() + at.x() : at.x(),
                           at.y() < 0 ? image.height() + at.y() : at.y());
        const QColor seen = image.pixelColor(point * image.devicePixelRatio());
        // The largest difference of any single channel, so a shift in one colour cannot be
        // averaged away by the other two. With 244, 248, 251 expected, a red of 240 gives 4 and
        // passes, while 237 gives 7 and fails.
        const int off =
            qMax(qMax(qAbs(seen.red() - expected.red()), qAbs(seen.green() - expected.green())),
                 qAbs(seen.blue() - expected.blue()));
        QVERIFY2(off <= 6, qPrintable(u"%1 at (%2, %3), not %4"_s.arg(
                               seen.name(), QString::number(point.x()), QString::number(point.y()),
                               expected.name())));
    }

    // The tick of "Set PNG Backgound Color" must show: checked and unchecked look different in
    // the box, under the light theme and the dark one.
    void pngTickVisible_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark theme") << true;
        QTest::newRow("light theme") << false;
    }

    void pngTickVisible() {
        QFETCH(bool, dark);
        // init has already built a shell under the dark palette. For the light row the palette is
        // changed first and the shell then restarted, so that its widgets are created under the
        // light one. The check box must be looked up after this, as the restart replaces it.
        if (!dark) {
            QApplication::setPalette(QApplication::style()->standardPalette());
            cleanup();
            init();
        }
        auto* box = form().findChild<QCheckBox*>(u"PNGAlpha"_s);
        QStyleOptionButton option;
        option.initFrom(box);
        // Only the square of the tick box is compared, without the label. Both grabs use the same
        // rectangle, so their pixels correspond one to one.
        const QRect indicator =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        box->setChecked(false);
        const QImage off = box->grab(indicator).toImage();
        box->setChecked(true);
        const QImage on = box->grab(indicator).toImage();
        int strong = 0;
        for (int y = 0; y < off.height(); ++y) {
            // Counts pixels whose grey value changes by more than 100 of 255, so a faint tick does
            // not pass: from 35 to 230 counts, from 60 to 120 does not.
            for (int x = 0; x < off.width(); ++x)
                strong += qAbs(qGray(off.pixel(x, y)) - qGray(on.pixel(x, y))) > 100 ? 1 : 0;
        }
        QVERIFY2(strong >= 6, qPrintable(QString::number(strong)));
        // The palette belongs to the application and outlives the shell, and initTestCase does not
        // run again, so later tests would otherwise start light.
        if (!dark)
            QApplication::setPalette(darkPalette());
    }

    // Every control has a name for screen readers, and a button without text has a tooltip.
    void accessibleNames() {
        QStringList nameless;
        QStringList tipless;
        for (QWidget* window : allWindows()) {
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (w->window() != window || !ours(w) || decoration(w))
                    continue;
                auto* button = qobject_cast<QAbstractButton*>(w);
                // Buttons are kept even when they refuse the focus, since they can still be
                // clicked. Anything else without focus, such as a plain label, needs no name of
                // its own.
                if (!button && w->focusPolicy() == Qt::NoFocus)
                    continue;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                QVERIFY(a);
                // Trimming makes a name of nothing but blanks count as missing.
                if (a->text(QAccessible::Name).trimmed().isEmpty())
                    nameless << window->objectName() + u"::"_s + w->objectName();
                if (button && button->text().isEmpty() && button->toolTip().isEmpty())
                    tipless << window->objectName() + u"::"_s + w->objectName();
            }
        }
        QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(u", "_s)));
        QVERIFY2(tipless.isEmpty(), qPrintable(tipless.join(u", "_s)));
    }

    // Each shortcut of the main window runs its command.
    void shortcuts_data() {
        QTest::addColumn<QString>("entry");
        // Each entry is the object name of an action and also serves as the row's label, so a
        // failure shows which command it was.
        for (const char* name : {"MenuItem10", "MenuItem12", "MenuCSS", "MenuHTML", "MenuCode",
                                 "ClearList", "RemoveSelItem", "RenameF", "MenuItem26"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void shortcuts() {
        QFETCH(QString, entry);
        const QString file = m_dir->filePath(u"a.png"_s);
        QVERIFY(QFile::copy(QStringLiteral(EMBEDORA_FIXTURES "/core/logo.png"), file));
        // Puts one image into the list, which is then made current, so that commands working on a
        // selected entry have something to act on.
        form().FormDropFiles({file});
        auto* list = form().findChild<QListView*>(u"ImgList"_s);
        list->setCurrentIndex(form().listModel()->index(0));
        for (const char* menu : {"MenuItem1", "EditMenu"}) {
            QMenu* m = form().findChild<QMenu*>(QLatin1String(menu));
            // Opening a menu emits aboutToShow, so whatever is connected to it has run before the
            // action's enabled state is checked below.
            m->popup(QPoint(0, 0));
            m->hide();
        }
        QAction* a = action(entry);
        QVERIFY(a);
        QVERIFY(!a->shortcut().isEmpty());
        // Qt does not trigger a disabled action by its shortcut. Checking here tells that case
        // apart from a key sequence that fails to arrive.
        QVERIFY(a->isEnabled());
        form().activateWindow();
        // Shortcuts are matched against the active window, so the keys may be sent only once
        // activation has really happened.
        QVERIFY(QTest::qWaitForWindowActive(&form()));
        list->setFocus();
        QSignalSpy triggered(a, &QAction::triggered);
        // A command that opens a modal window (Rename) has it closed again.
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        // The timer has to run before the keys are sent: a modal dialog keeps keySequence from
        // returning, and only its nested event loop lets the timer fire. It repeats, so a second
        // dialog would be closed too, and it does nothing while no modal window is open.
        closer.start(20);
        QTest::keySequence(&form(), a->shortcut());
        // Exactly one: zero would also be the result if two commands shared the sequence, because
        // Qt then reports it as ambiguous and triggers neither.
        QCOMPARE(triggered.count(), 1);
        QVERIFY(m_services->errorReports.isEmpty());
    }

    // Buttons that never take the focus are reached by their mnemonics.
    void mnemonicsOfFocuslessButtons_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button");
        // The key travels as an int, a type the data table knows without registration, and is
        // turned back into Qt::Key when it is sent.
        QTest::addColumn<int>("key");
        QTest::newRow("Encode") << u"TEncodeBox"_s << u"EnButton"_s << int(Qt::Key_E);
        QTest::newRow("Clear Text") << u"TEncodeBox"_s << u"ImgImport3"_s << int(Qt::Key_L);
        QTest::newRow("Import File") << u"TBase64Box"_s << u"DeButton1"_s << int(Qt::Key_I);
        QTest::newRow("Help") << u"THTML5Video"_s << u"SpeedButton1"_s << int(Qt::Key_H);
    }

    void mnemonicsOfFocuslessButtons() {
        QFETCH(QString, window);
        QFETCH(QString, button);
        QFETCH(int, key);
        QWidget* w = windowNamed(window);
        if (!w)
            QFAIL("no window of that name");
        auto* b = w->findChild<QAbstractButton*>(button);
        QVERIFY(b);
        // Guards the premise of the test: if the button took the focus, it could be reached by Tab
        // and the row would no longer belong here.
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        w->show();
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        QSignalSpy clicked(b, &QAbstractButton::clicked);
        QTest::keyClick(w, Qt::Key(key), Qt::AltModifier);
        // A mnemonic presses the button with a short animation, so clicked can arrive after
        // keyClick has returned. The macro therefore keeps processing events until the count is 1
        // or its time runs out.
        QTRY_COMPARE(clicked.count(), 1);
        w->hide();
    }
};

// Supplies a main that creates the QApplication and runs the slots. The moc output is included
// after it because a class with Q_OBJECT that is declared in a source file needs its meta-object
// code compiled in that same file.
QTEST_MAIN(MannersTest)
#include "manners_test.moc"
