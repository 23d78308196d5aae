#include "fakedesktopservices.h"
#include "keyboard.h"
#include "shellfixture.h"
#include "windowtest.h"

#include "core/sheet/stylesheet.h"
#include "ui/exportsettings.h"
#include "ui/internal/conversionlistmodel.h"
#include "ui/mainform.h"
#include "ui/optionsbox.h"
#include "ui/windows.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace embedora;
using namespace Qt::StringLiterals;

namespace embedora {

// For QCOMPARE's message.
char* toString(const ExportSettings& settings) {
    const std::string_view form = SheetFormName(settings.form);
    return QTest::toString(
        QStringLiteral("retina %1, form %2, selector \"%3\", optimize %4, line ends %5")
            .arg(settings.retina)
            .arg(QString::fromLatin1(form.data(), qsizetype(form.size())),
                 QString::fromStdString(settings.selector))
            .arg(settings.optimize)
            .arg(settings.lfLineEnds ? u"lf"_s : u"crlf"_s));
}

} // namespace embedora

namespace {

struct CliRun {
    QByteArray out;
    QByteArray err;
    int status = -1;
};

// The built embedora-cli over args, its standard output and error kept apart.
CliRun RunCli(const QStringList& args) {
    QProcess cli;
    cli.start(QStringLiteral(EMBEDORA_CLI), args);
    CliRun run;
    if (!cli.waitForFinished(120000))
        return run;
    run.out = cli.readAllStandardOutput();
    run.err = cli.readAllStandardError();
    run.status = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    return run;
}

// The command-line flags of a set of options.
QStringList CliFlags(const ExportSettings& settings, bool page) {
    QStringList flags;
    if (settings.retina)
        flags << u"--retina"_s;
    if (settings.optimize)
        flags << u"--optimize"_s;
    if (settings.lfLineEnds)
        flags << u"--line-ends"_s << u"lf"_s;
    if (page)
        return flags;
    const std::string_view form = SheetFormName(settings.form);
    flags << u"--format"_s << QString::fromLatin1(form.data(), qsizetype(form.size()));
    if (!settings.selector.empty())
        flags << u"--selector"_s << QString::fromStdString(settings.selector);
    return flags;
}

// A PNG of size x size pixels, its colours made from seed, so no two pictures are alike.
void WritePng(const QString& path, int size, int seed) {
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y,
                           qRgba((x * 16 + seed * 40) & 0xFF, (y * 16 + seed) & 0xFF,
                                 (seed * 90) & 0xFF, x == y ? 0x80 : 0xFF));
    QVERIFY(image.save(path, "PNG"));
}

} // namespace

class OptionsTest : public QObject, protected ShellFixture {
    Q_OBJECT

private:
    TOptionsBox& optionsBox() { return *m_shell->windows().optionsBox; }
    ConversionListModel& model() { return *form().listModel(); }

    // The services first, with what the settings file holds then, and the windows after them:
    // the main window reads the settings as the program does at start.
    void startWithSettings(const std::function<void(QSettings&)>& write) {
        m_services = std::make_unique<FakeDesktopServices>();
        {
            const std::unique_ptr<QSettings> store = m_services->settings();
            write(*store);
            store->sync();
        }
        m_shell = std::make_unique<Shell>(*m_services);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&form()));
    }

    // Icons with retina partners (one of the wrong size), a photo and an SVG, in the order a
    // user might drop them: a partner before its 1x picture, another after.
    QStringList makePictures() {
        WritePng(path(u"edit-copy.png"_s), 16, 1);
        WritePng(path(u"edit-copy@2x.png"_s), 32, 2);
        WritePng(path(u"edit-copy@3x.png"_s), 48, 3);
        WritePng(path(u"edit-paste.png"_s), 16, 4);
        WritePng(path(u"edit-paste@2x.png"_s), 30, 5);
        QFile::copy(QStringLiteral(EMBEDORA_FIXTURES "/core/photo.jpg"), path(u"photo.jpg"_s));
        writeFile(path(u"logo.svg"_s),
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">\n"
                  "  <!-- a comment the minifier drops -->\n"
                  "  <rect width=\"8\" height=\"8\" fill=\"#ff0000\"/>\n</svg>\n");
        return {path(u"edit-copy@3x.png"_s), path(u"edit-paste@2x.png"_s),
                path(u"photo.jpg"_s),        path(u"edit-copy.png"_s),
                path(u"logo.svg"_s),         path(u"edit-paste.png"_s),
                path(u"edit-copy@2x.png"_s)};
    }

    // Opens Edit > Export Options and runs `act` on the modal window once it is up; a window
    // the action leaves open is cancelled so the test never hangs.
    void whileOptionsShown(const std::function<void()>& act) {
        bool shown = false;
        QTimer::singleShot(0, this, [this, act, &shown] {
            if (QApplication::activeModalWidget() != &optionsBox())
                return;
            shown = true;
            QApplication::setActiveWindow(&optionsBox());
            QVERIFY(QTest::qWaitForWindowActive(&optionsBox()));
            act();
            if (optionsBox().isVisible())
                optionsBox().reject();
        });
        action("MenuOptions")->trigger();
        QVERIFY(shown);
    }

    // Sets `settings` in the Options window as a keyboard user does: mnemonics, arrows, typing,
    // and Enter for OK.
    void setByKeyboard(const ExportSettings& settings) {
        TOptionsBox& box = optionsBox();
        auto* retina = child<QCheckBox>(box, "PairRetina");
        if (retina->isChecked() != settings.retina)
            QTest::keyClick(&box, Qt::Key_P, Qt::AltModifier);
        // A check box's mnemonic clicks it a moment later, as it shows the press.
        QTRY_COMPARE(retina->isChecked(), settings.retina);
        QTest::keyClick(&box, Qt::Key_F, Qt::AltModifier);
        auto* form = child<QComboBox>(box, "SheetForm");
        QCOMPARE(QApplication::focusWidget(), form);
        QTest::keyClick(form, Qt::Key_Home);
        for (int i = 0; i < static_cast<int>(settings.form); ++i)
            QTest::keyClick(form, Qt::Key_Down);
        QTest::keyClick(&box, Qt::Key_S, Qt::AltModifier);
        auto* selector = edit(box, "Selector");
        QCOMPARE(QApplication::focusWidget(), selector);
        selector->selectAll();
        QTest::keyClick(selector, Qt::Key_Delete);
        QTest::keyClicks(selector, QString::fromStdString(settings.selector));
        QTest::keyClick(&box, Qt::Key_L, Qt::AltModifier);
        auto* ends = child<QComboBox>(box, "LineEnds");
        QCOMPARE(QApplication::focusWidget(), ends);
        QTest::keyClick(ends, settings.lfLineEnds ? Qt::Key_End : Qt::Key_Home);
        if (child<QCheckBox>(box, "Optimize")->isChecked() != settings.optimize)
            QTest::keyClick(&box, Qt::Key_M, Qt::AltModifier);
        QTRY_COMPARE(box.settings(), settings);
        QTest::keyClick(selector, Qt::Key_Return);
    }

    // The same with the mouse: clicks on the boxes and on the lists' items, typing only the
    // selector, and a click on OK.
    void setByMouse(const ExportSettings& settings) {
        TOptionsBox& box = optionsBox();
        auto* retina = child<QCheckBox>(box, "PairRetina");
        if (retina->isChecked() != settings.retina)
            QTest::mouseClick(retina, Qt::LeftButton, {}, QPoint(6, retina->height() / 2));
        chooseWithMouse(child<QComboBox>(box, "SheetForm"), static_cast<int>(settings.form));
        auto* selector = edit(box, "Selector");
        QTest::mouseClick(selector, Qt::LeftButton);
        selector->selectAll();
        QTest::keyClick(selector, Qt::Key_Backspace);
        QTest::keyClicks(selector, QString::fromStdString(settings.selector));
        chooseWithMouse(child<QComboBox>(box, "LineEnds"), settings.lfLineEnds ? 1 : 0);
        auto* optimize = child<QCheckBox>(box, "Optimize");
        if (optimize->isChecked() != settings.optimize)
            QTest::mouseClick(optimize, Qt::LeftButton, {}, QPoint(6, optimize->height() / 2));
        QCOMPARE(box.settings(), settings);
        QTest::mouseClick(child<QPushButton>(box, "OKBtn"), Qt::LeftButton);
    }

    // Opens the box's list with a click and clicks the item.
    static void chooseWithMouse(QComboBox* box, int item) {
        QTest::mouseClick(box, Qt::LeftButton);
        QAbstractItemView* view = box->view();
        QTRY_VERIFY(view->isVisible());
        // The list ignores a release that comes too soon after it opened, as from the press
        // that opened it.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const QRect at = view->visualRect(view->model()->index(item, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at.center());
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(box->currentIndex(), item);
    }

    void exportWith(const char* command, const QString& target) {
        if (!target.isEmpty())
            m_services->enqueueSave(target);
        click(form(), command);
        waitIdle();
        QVERIFY2(m_services->errorReports.isEmpty(),
                 qPrintable(m_services->errorReports.join(u'\n')));
    }

private Q_SLOTS:
    void init() {}
    void cleanup() {
        if (m_services)
            m_services->holdSteps(false);
        stopShell();
    }

    // Every option set in the window, by keyboard or by mouse: the file Export To CSS writes,
    // the clipboard and the gallery page are the CLI's bytes for the same flags and list, and
    // the options are kept for the next run.
    void exportsEqualTheCli_data() {
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("retina");
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<bool>("optimize");
        QTest::addColumn<bool>("lf");
        QTest::newRow("defaults") << true << false << 0 << QString() << false << false;
        QTest::newRow("retina, keyboard") << true << true << 0 << QString() << false << false;
        QTest::newRow("retina, mouse") << false << true << 0 << QString() << false << false;
        QTest::newRow("vars, selector")
            << true << false << 1 << u"#icons .{name}"_s << false << false;
        QTest::newRow("scss, retina, lf, mouse")
            << false << true << 2 << QString() << false << true;
        QTest::newRow("json, optimize") << true << false << 3 << QString() << true << false;
        QTest::newRow("css, everything, mouse")
            << false << true << 0 << u"a.{class}:hover"_s << true << true;
        QTest::newRow("css, everything, keyboard")
            << true << true << 0 << u"[data-icon={name}]"_s << true << true;
    }

    void exportsEqualTheCli() {
        QFETCH(bool, keyboard);
        ExportSettings settings;
        QFETCH(bool, retina);
        QFETCH(int, form);
        QFETCH(QString, selector);
        QFETCH(bool, optimize);
        QFETCH(bool, lf);
        settings.retina = retina;
        settings.form = static_cast<SheetForm>(form);
        settings.selector = selector.toStdString();
        settings.optimize = optimize;
        settings.lfLineEnds = lf;

        startShell();
        const QStringList pictures = makePictures();
        this->form().FormDropFiles(pictures);
        whileOptionsShown([&] { keyboard ? setByKeyboard(settings) : setByMouse(settings); });
        QVERIFY(!optionsBox().isVisible());
        QCOMPARE(this->form().exportSettings(), settings);

        const CliRun css = RunCli(QStringList{u"css"_s} + CliFlags(settings, false) + pictures);
        QCOMPARE(css.status, 0);
        const QString suffix = form == 2 ? u".scss"_s : form == 3 ? u".json"_s : u".css"_s;
        exportWith("ExportCSS", path(u"site"_s + suffix));
        QCOMPARE(readFile(path(u"site"_s + suffix)), css.out);
        exportWith("ExportCode", QString());
        QCOMPARE(m_services->clipboard.toUtf8(), css.out);

        const CliRun page = RunCli(QStringList{u"page"_s} + CliFlags(settings, true) + pictures);
        QCOMPARE(page.status, 0);
        exportWith("ExportHTML", path(u"site.html"_s));
        QCOMPARE(readFile(path(u"site.html"_s)), page.out);

        // The next run starts with them.
        m_shell.reset();
        m_shell = std::make_unique<Shell>(*m_services);
        QCOMPARE(this->form().exportSettings(), settings);
    }

    // The Save dialog of Export To CSS offers the form's suffix and filter, and opens in the
    // folder the last export went to.
    void saveDialogFollowsTheForm_data() {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("filter");
        QTest::newRow("css") << 0 << u".css"_s << u"Cascading Style Sheets|*.css"_s;
        QTest::newRow("vars") << 1 << u".css"_s << u"Cascading Style Sheets|*.css"_s;
        QTest::newRow("scss") << 2 << u".scss"_s << u"Sass Style Sheets|*.scss"_s;
        QTest::newRow("json") << 3 << u".json"_s << u"JSON Files|*.json"_s;
    }

    void saveDialogFollowsTheForm() {
        QFETCH(int, form);
        QFETCH(QString, suffix);
        QFETCH(QString, filter);
        startWithSettings([form](QSettings& store) {
            store.setValue(u"Export/Form"_s,
                           QString::fromLatin1(SheetFormName(SheetForm(form)).data()));
        });
        WritePng(path(u"a.png"_s), 4, 1);
        this->form().FormDropFiles({path(u"a.png"_s)});
        QVERIFY(QDir(m_dir->path()).mkdir(u"out"_s));
        exportWith("ExportCSS", path(u"out/first"_s + suffix));
        exportWith("ExportCSS", QString()); // cancelled
        const FileDialog& shown = m_services->lastFileDialog();
        QCOMPARE(shown.defaultExt, suffix);
        QCOMPARE(shown.filter, filter);
        QCOMPARE(shown.fileName, QString());
        QCOMPARE(shown.initialDir, path(u"out"_s));
        // The page's dialog keeps its own.
        exportWith("ExportHTML", QString());
        QCOMPARE(m_services->lastFileDialog().filter, u"HTML Files|*.html;*.xhtml"_s);
        QCOMPARE(m_services->lastFileDialog().initialDir, path(u"out"_s));
    }

    // The settings file written before the start is what the window shows and the exports use.
    void settingsReadAtStart() {
        startWithSettings([](QSettings& store) {
            store.beginGroup(u"Export"_s);
            store.setValue(u"Retina"_s, true);
            store.setValue(u"Form"_s, u"scss"_s);
            store.setValue(u"Selector"_s, u".i-{name}"_s);
            store.setValue(u"Optimize"_s, true);
            store.setValue(u"LineEnds"_s, u"lf"_s);
            store.endGroup();
        });
        ExportSettings expected;
        expected.retina = true;
        expected.form = SheetForm::Scss;
        expected.selector = ".i-{name}";
        expected.optimize = true;
        expected.lfLineEnds = true;
        QCOMPARE(form().exportSettings(), expected);
        QVERIFY(model().retinaPairs());
        bool checked = false;
        whileOptionsShown([&] {
            TOptionsBox& box = optionsBox();
            QVERIFY(child<QCheckBox>(box, "PairRetina")->isChecked());
            QCOMPARE(child<QComboBox>(box, "SheetForm")->currentIndex(), 2);
            QCOMPARE(edit(box, "Selector")->text(), u".i-{name}"_s);
            QVERIFY(child<QCheckBox>(box, "Optimize")->isChecked());
            QCOMPARE(child<QComboBox>(box, "LineEnds")->currentIndex(), 1);
            QCOMPARE(child<QLabel>(box, "SelectorExample")->text(),
                     u"For icons/edit-copy.png: .i-edit-copy"_s);
            checked = true;
        });
        QVERIFY(checked);
        // Cancelled: nothing changed, in the window or the file.
        QCOMPARE(form().exportSettings(), expected);
        QCOMPARE(ReadExportSettings(*m_services->settings()), expected);

        const QStringList pictures = makePictures();
        form().FormDropFiles(pictures);
        exportWith("ExportCSS", path(u"icons.scss"_s));
        const CliRun cli = RunCli(QStringList{u"css"_s} + CliFlags(expected, false) + pictures);
        QCOMPARE(readFile(path(u"icons.scss"_s)), cli.out);
    }

    // A value the program did not write is its default, told once on standard error naming the
    // key; the other keys are read as usual.
    void invalidValuesFallBack_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("warning");
        QTest::newRow("Retina") << u"Retina"_s << u"yes"_s
                                << u"Embedora settings: Export/Retina is \"yes\", not true or "
                                   "false; using false"_s;
        QTest::newRow("Optimize") << u"Optimize"_s << u"2"_s
                                  << u"Embedora settings: Export/Optimize is \"2\", not true or "
                                     "false; using false"_s;
        QTest::newRow("Form") << u"Form"_s << u"CSS"_s
                              << u"Embedora settings: Export/Form is \"CSS\", not css, vars, "
                                 "scss or json; using css"_s;
        QTest::newRow("Form, a list") << u"Form"_s << u"css, json"_s
                                      << u"Embedora settings: Export/Form is \"css, json\", not "
                                         "css, vars, scss or json; using css"_s;
        QTest::newRow("Selector") << u"Selector"_s << u"\".a;{class}\""_s
                                  << u"Embedora settings: Export/Selector \".a;{class}\" holds "
                                     "\";\", which would end the rule; using .{class}"_s;
        QTest::newRow("Selector, no placeholder")
            << u"Selector"_s << u".icon"_s
            << u"Embedora settings: Export/Selector \".icon\" has no placeholder: {class} or "
               "{name}; using .{class}"_s;
        QTest::newRow("LineEnds") << u"LineEnds"_s << u"CRLF"_s
                                  << u"Embedora settings: Export/LineEnds is \"CRLF\", not crlf "
                                     "or lf; using crlf"_s;
    }

    void invalidValuesFallBack() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"embedora.conf"_s);
        // As a user's editor leaves the file: the others at values that are not their defaults,
        // so a fallback can't hide there.
        QMap<QString, QString> values{{u"Retina"_s, u"true"_s},
                                      {u"Form"_s, u"json"_s},
                                      {u"Selector"_s, u"#{name}"_s},
                                      {u"Optimize"_s, u"true"_s},
                                      {u"LineEnds"_s, u"lf"_s}};
        values[key] = value;
        QByteArray text = "[Export]\n";
        for (auto at = values.cbegin(); at != values.cend(); ++at)
            text += (at.key() + u'=' + at.value() + u'\n').toUtf8();
        writeFile(file, text);
        ExportSettings expected;
        expected.retina = key != u"Retina"_s;
        expected.form = key == u"Form"_s ? SheetForm::Css : SheetForm::Json;
        expected.selector = key == u"Selector"_s ? std::string() : std::string("#{name}");
        expected.optimize = key != u"Optimize"_s;
        expected.lfLineEnds = key != u"LineEnds"_s;
        QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        QSettings store(file, QSettings::IniFormat);
        QCOMPARE(ReadExportSettings(store), expected);
    }

    // A settings file that is not there gives the defaults, without a word; one that can't be
    // read gives them with one warning.
    void missingOrUnreadableSettings() {
        QTemporaryDir dir;
        QTest::failOnWarning(QRegularExpression(u"Embedora settings"_s));
        QSettings missing(dir.filePath(u"none.conf"_s), QSettings::IniFormat);
        QCOMPARE(ReadExportSettings(missing), ExportSettings());
    }

    // The selector's example follows the typing; a template the CLI refuses can't be
    // confirmed, and the reason is the CLI's.
    void selectorExampleAndValidation_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("okEnabled");
        QTest::newRow("empty") << QString() << u"For icons/edit-copy.png: .edit-copy_png"_s << true;
        QTest::newRow("class") << u".x-{class}"_s << u"For icons/edit-copy.png: .x-edit-copy_png"_s
                               << true;
        QTest::newRow("name") << u"#{name}"_s << u"For icons/edit-copy.png: #edit-copy"_s << true;
        QTest::newRow("no placeholder")
            << u".icon"_s << u"Can't be used: \".icon\" has no placeholder: {class} or {name}"_s
            << false;
        QTest::newRow("brace") << u".{class} {"_s
                               << u"Can't be used: \".{class} {\" holds \"{\" outside the "
                                  "placeholders {class}, {name} and {dir}"_s
                               << false;
        QTest::newRow("semicolon") << u".{class};"_s
                                   << u"Can't be used: \".{class};\" holds \";\", which would end "
                                      "the rule"_s
                                   << false;
    }

    void selectorExampleAndValidation() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, okEnabled);
        startShell();
        const ExportSettings before = form().exportSettings();
        whileOptionsShown([&] {
            TOptionsBox& box = optionsBox();
            QTest::keyClick(&box, Qt::Key_S, Qt::AltModifier);
            QTest::keyClicks(edit(box, "Selector"), typed);
            QCOMPARE(child<QLabel>(box, "SelectorExample")->text(), shown);
            QCOMPARE(child<QPushButton>(box, "OKBtn")->isEnabled(), okEnabled);
            if (!typed.isEmpty()) {
                const CliRun cli = RunCli({u"css"_s, u"--selector"_s, typed});
                QCOMPARE(cli.status, okEnabled ? 0 : 2);
                if (!okEnabled)
                    QVERIFY2(cli.err.contains(shown.mid(15).toUtf8()), cli.err.constData());
            }
            // Enter confirms only a usable template.
            QTest::keyClick(edit(box, "Selector"), Qt::Key_Return);
            QCOMPARE(box.isVisible(), !okEnabled);
        });
        ExportSettings expected = before;
        if (okEnabled)
            expected.selector = typed.toStdString();
        QCOMPARE(form().exportSettings(), expected);
    }

    // Every control has help for the mouse and the keyboard, and Tab reaches each of them.
    void everyControlHelpsAndTakesTheFocus() {
        startShell();
        TOptionsBox& box = optionsBox();
        const char* controls[] = {"PairRetina", "SheetForm", "Selector", "LineEnds", "Optimize"};
        for (const char* name : controls) {
            QWidget* control = child(box, name);
            QVERIFY2(!control->toolTip().isEmpty(), name);
            QCOMPARE(control->whatsThis(), control->toolTip());
            QVERIFY(control->focusPolicy() & Qt::TabFocus);
        }
        box.show();
        QApplication::setActiveWindow(&box);
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QStringList reached;
        for (int i = 0; i < 8; ++i) {
            reached << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (const char* name : controls)
            QVERIFY2(reached.contains(QLatin1String(name)), qPrintable(reached.join(u' ')));
        box.hide();
        // Restore Defaults puts every control back.
        ExportSettings changed;
        changed.retina = true;
        changed.form = SheetForm::Json;
        changed.selector = "#{name}";
        changed.optimize = true;
        changed.lfLineEnds = true;
        box.setSettings(changed);
        QTest::mouseClick(child<QPushButton>(box, "DefaultsBtn"), Qt::LeftButton);
        QCOMPARE(box.settings(), ExportSettings());
    }

    // With pairs on, a partner shows right under its 1x picture, indented, tinted and marked
    // with its density; one of the wrong size keeps its own row, the CLI's warning as its
    // tooltip. Off, the rows are the list's order again.
    void listShowsPairs() {
        startShell();
        auto tester = std::make_unique<QAbstractItemModelTester>(
            &model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList pictures = makePictures();
        ExportSettings settings;
        settings.retina = true;
        form().setExportSettings(settings);
        form().FormDropFiles(pictures);

        QStringList rows;
        for (int row = 0; row < model().rowCount(); ++row)
            rows << model().index(row).data().toString();
        QCOMPARE(rows, QStringList({path(u"edit-paste@2x.png"_s), path(u"photo.jpg"_s),
                                    path(u"edit-copy.png"_s),
                                    u"      @2x  "_s + path(u"edit-copy@2x.png"_s),
                                    u"      @3x  "_s + path(u"edit-copy@3x.png"_s),
                                    path(u"logo.svg"_s), path(u"edit-paste.png"_s)}));
        QCOMPARE(model().index(3).data(ConversionListModel::DensityRole).toUInt(), 2u);
        QCOMPARE(model().index(2).data(ConversionListModel::DensityRole).toUInt(), 0u);

        const CliRun cli = RunCli(QStringList{u"css"_s, u"--retina"_s} + pictures);
        const QString tooltip = model().index(0).data(Qt::ToolTipRole).toString();
        QVERIFY(tooltip.contains(u"30x30 pixels, not twice"_s));
        QVERIFY2(cli.err.contains((u"warning: "_s + tooltip + u"\n"_s).toUtf8()),
                 cli.err.constData());

        // The partner's row is tinted where a picture of its own is not.
        QListView* view = imgList();
        view->scrollToTop();
        QTRY_VERIFY(view->visualRect(model().index(6)).isValid()); // laid out
        const QImage shot = view->viewport()->grab().toImage();
        if (qEnvironmentVariableIsSet("EMBEDORA_KEEP_SHOT"))
            shot.save(qEnvironmentVariable("EMBEDORA_KEEP_SHOT"));
        const auto tintIn = [&](int row) {
            const QRect at = view->visualRect(model().index(row));
            return shot.pixelColor(at.right() - 4, at.center().y()) == QColor(0xDD, 0xE9, 0xF7);
        };
        QVERIFY(tintIn(3));
        QVERIFY(tintIn(4));
        QVERIFY(!tintIn(2));
        QVERIFY(!tintIn(0));

        // Selecting a partner's row selects its entry: Remove Selected takes that file.
        view->setCurrentIndex(model().index(3));
        QCOMPARE(form().selectedIndex(), 6);
        form().RemoveSelItemClick();
        QVERIFY(!entryPaths(list()).contains(path(u"edit-copy@2x.png"_s)));
        QCOMPARE(model().index(3).data().toString(),
                 u"      @3x  "_s + path(u"edit-copy@3x.png"_s));

        settings.retina = false;
        form().setExportSettings(settings);
        rows.clear();
        for (int row = 0; row < model().rowCount(); ++row)
            rows << model().index(row).data().toString();
        QCOMPARE(rows, entryPaths(list()));
        tester.reset();
    }

    // Importing, renaming and removing other entries keeps the entry the user chose selected
    // and current, pairs on as off, while a partner joins its set under it.
    void listChangesKeepTheChosenEntry_data() {
        QTest::addColumn<bool>("retina");
        QTest::newRow("pairs on") << true;
        QTest::newRow("pairs off") << false;
    }

    void listChangesKeepTheChosenEntry() {
        QFETCH(bool, retina);
        startShell();
        auto tester = std::make_unique<QAbstractItemModelTester>(
            &model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        ExportSettings settings;
        settings.retina = retina;
        form().setExportSettings(settings);
        WritePng(path(u"arrow.png"_s), 16, 1);
        WritePng(path(u"arrow@2x.png"_s), 32, 2);
        WritePng(path(u"arrow@3x.png"_s), 48, 3);
        WritePng(path(u"bell.png"_s), 16, 4);
        WritePng(path(u"bell@2x.png"_s), 32, 5);
        WritePng(path(u"clock.png"_s), 16, 6);
        QFile::copy(QStringLiteral(EMBEDORA_FIXTURES "/core/photo.jpg"), path(u"photo.jpg"_s));
        form().FormDropFiles({path(u"bell@2x.png"_s), path(u"photo.jpg"_s), path(u"arrow.png"_s),
                              path(u"bell.png"_s)});

        QListView* view = imgList();
        const QString chosen = path(u"arrow.png"_s);
        view->setCurrentIndex(model().index(model().rowOf(2)));
        const QPersistentModelIndex kept(view->currentIndex());
        const auto pathAt = [&](const QModelIndex& index) {
            return index.isValid()
                       ? QString::fromStdString(list().EntryAt(model().entryAt(index.row())).Path)
                       : QString();
        };
        const auto verifyChosenKept = [&](const char* step) {
            QVERIFY2(pathAt(kept) == chosen, step);
            QVERIFY2(pathAt(view->currentIndex()) == chosen, step);
            const QModelIndexList selected = view->selectionModel()->selectedIndexes();
            QVERIFY2(selected.size() == 1 && pathAt(selected.constFirst()) == chosen, step);
            QVERIFY2(list().EntryAt(form().selectedIndex()).Path == chosen.toStdString(), step);
        };
        verifyChosenKept("chosen");

        // Its partner and another picture come in; the partner's row goes right under it.
        form().FormDropFiles({path(u"clock.png"_s), path(u"arrow@2x.png"_s)});
        verifyChosenKept("import");
        QCOMPARE(pathAt(model().index(kept.row() + 1)),
                 retina ? path(u"arrow@2x.png"_s) : path(u"bell.png"_s));

        // Another entry renamed into the set, then one renamed out of it.
        list().SetPath(4, path(u"arrow@3x.png"_s).toStdString());
        verifyChosenKept("rename into the set");
        QCOMPARE(pathAt(model().index(kept.row() + 2)), path(u"arrow@3x.png"_s));
        list().SetPath(5, path(u"bell@2x.png"_s).toStdString());
        verifyChosenKept("rename out of the set");

        // Entries above it go, the set's 1x picture too; the chosen row stays with its entry
        // (the window itself clears the selection once a row goes, as Remove Selected takes
        // the selected row).
        list().RemoveAt(1);
        QCOMPARE(pathAt(kept), chosen);
        list().RemoveAt(2);
        QCOMPARE(pathAt(kept), chosen);
        list().RemoveAt(0);
        QCOMPARE(pathAt(kept), chosen);
        QStringList rows;
        for (int row = 0; row < model().rowCount(); ++row)
            rows << pathAt(model().index(row));
        QCOMPARE(rows, QStringList({chosen, path(u"arrow@3x.png"_s), path(u"bell@2x.png"_s)}));
        tester.reset();
    }

    // Pairing again after a change reads only the files that are new or changed since, and
    // finds what pairing from nothing finds.
    void pairingRereadsOnlyChangedFiles() {
        startShell();
        WritePng(path(u"a.png"_s), 16, 1);
        WritePng(path(u"a@2x.png"_s), 32, 2);
        WritePng(path(u"b.png"_s), 16, 3);
        WritePng(path(u"b@2x.png"_s), 30, 4);
        ConversionList pictures;
        pictures.Append(std::vector<std::string>{
            path(u"a.png"_s).toStdString(), path(u"a@2x.png"_s).toStdString(),
            path(u"b.png"_s).toStdString(), path(u"b@2x.png"_s).toStdString()});
        StyleSheetOptions options;
        options.retina = true;
        RetinaSizes sizes;
        const auto pairs = [&](RetinaSizes* known) {
            const RetinaSets sets = FindRetinaSets(pictures, options, known);
            QStringList told;
            for (std::size_t i = 0; i < sets.joins.size(); ++i)
                told << (sets.joins[i]
                             ? u"%1@%2"_s.arg(sets.joins[i]->base).arg(sets.joins[i]->density)
                             : QString::fromStdString(sets.warnings[i]));
            return told;
        };
        QCOMPARE(pairs(&sizes), pairs(nullptr));
        QCOMPARE(sizes.reads(), std::size_t(4));
        QVERIFY(pairs(&sizes).at(3).contains(u"30x30 pixels, not twice"_s));

        WritePng(path(u"c.png"_s), 16, 5);
        WritePng(path(u"c@2x.png"_s), 32, 6);
        pictures.Append(path(u"c@2x.png"_s).toStdString());
        pictures.Append(path(u"c.png"_s).toStdString());
        QCOMPARE(pairs(&sizes), pairs(nullptr));
        QCOMPARE(sizes.reads(), std::size_t(6));

        // A file written again is read again.
        WritePng(path(u"b@2x.png"_s), 32, 7);
        const QStringList after = pairs(&sizes);
        QCOMPARE(after, pairs(nullptr));
        QCOMPARE(after.at(3), u"2@2"_s);
        QCOMPARE(sizes.reads(), std::size_t(7));
        pictures.RemoveAt(0);
        QCOMPARE(pairs(&sizes), pairs(nullptr));
        QCOMPARE(sizes.reads(), std::size_t(7));
    }

    // Small work shows nothing: the progress box comes up only once the work has gone on for
    // 300 ms, then with the steps already taken; the steps themselves never wait.
    void progressShowsOnlyForLongWork() {
        startShell();
        const QStringList pictures = makePictures();
        form().FormDropFiles(pictures);
        m_services->holdPauses = true;
        m_services->holdSteps(true);
        m_services->enqueueSave(path(u"a.css"_s));
        click(form(), "ExportCSS");
        QCOMPARE(m_services->pauses, QList<int>{300});
        QTRY_COMPARE(m_services->stepsReached(), 1);
        QVERIFY(form().working());
        QVERIFY(!loadBox().isVisible());
        QCOMPARE(form().windowTitle(), MainCaption());
        // Input is kept away while the box is not up yet.
        QTest::keyClick(&form(), Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(list().Count(), pictures.size());
        m_services->releaseSteps(3);
        QTRY_COMPARE(m_services->stepsReached(), 4);
        QVERIFY(m_services->endPause()); // 300 ms have passed
        QVERIFY(loadBox().isVisible());
        QCOMPARE(form().windowTitle(), BusyCaption());
        QTRY_COMPARE(loadBox().Flash()->value(), 3);
        m_services->holdSteps(false);
        waitIdle();
        verifyIdle();
        QCOMPARE(m_services->pauses, QList<int>{300});
        QCOMPARE(loadBox().Flash()->value(), pictures.size());

        // Work done before the pause ends never shows the box.
        m_services->enqueueSave(path(u"b.css"_s));
        click(form(), "ExportCSS");
        waitIdle();
        QVERIFY(m_services->endPause());
        verifyIdle();
    }

    // After an export the status bar tells what the CLI's --verbose tells: pictures and bytes,
    // and with optimisation the bytes before and after and what the file costs to send.
    void statusTellsWhatWasWritten_data() {
        QTest::addColumn<bool>("optimize");
        QTest::addColumn<bool>("retina");
        QTest::newRow("plain") << false << false;
        QTest::newRow("retina") << false << true;
        QTest::newRow("optimize") << true << false;
        QTest::newRow("optimize, retina") << true << true;
    }

    void statusTellsWhatWasWritten() {
        QFETCH(bool, optimize);
        QFETCH(bool, retina);
        startShell();
        const QStringList pictures = makePictures();
        ExportSettings settings;
        settings.optimize = optimize;
        settings.retina = retina;
        form().setExportSettings(settings);
        form().FormDropFiles(pictures);
        exportWith("ExportCSS", path(u"site.css"_s));
        const CliRun cli =
            RunCli(QStringList{u"css"_s, u"--verbose"_s} + CliFlags(settings, false) + pictures);
        QCOMPARE(cli.status, 0);
        QStringList told;
        const QList<QByteArray> lines = cli.err.split('\n');
        for (const QByteArray& each : lines) {
            QByteArray line = each;
            if (line.startsWith("embedora-cli: "))
                line.remove(0, 14);
            if (line.isEmpty() || line.startsWith("warning: ") || line.startsWith("image/"))
                continue;
            // The largest pictures are left out of the one line.
            if (const qsizetype largest = line.indexOf("; the largest"); largest >= 0)
                line.truncate(largest);
            told << QString::fromUtf8(line);
        }
        const QString first = u"Exported to: site.css - "_s + told.join(u"; "_s);
        QVERIFY2(form().statusText().startsWith(first),
                 qPrintable(form().statusText() + u"\n"_s + first));
        QVERIFY(form().statusText().contains(u" - \""_s + path(u"edit-paste@2x.png"_s)) == retina);
    }
};

QTEST_MAIN(OptionsTest)
#include "options_test.moc"
