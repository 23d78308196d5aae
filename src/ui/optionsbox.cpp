/*
 * A modal dialog that edits the export options. setSettings fills the controls, settings builds a
 * fresh value from them, and between the two the controls themselves are the only store, so a
 * cancelled dialog has changed nothing outside itself. Each edit of the selector template runs
 * SelectorChange, which shows an example or the problem and decides whether OK can be pressed.
 */
#include "ui/optionsbox.h"

#include "ui/internal/errorguard.h"
#include "ui_optionsbox.h"

#include <QPalette>
#include <QPushButton>

#include <optional>
#include <string>

namespace embedora {

namespace {

// The picture the example's selector is made for.
constexpr std::string_view kExampleFile = "icons/edit-copy.png";

} // namespace

TOptionsBox::TOptionsBox(DesktopServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TOptionsBox>()), m_services(services) {
    ui->setupUi(this);
    setModal(true);

    // Help on each control: as a tooltip for the mouse and as What's This (Shift+F1) and the
    // accessible description for the keyboard and screen readers.
    const auto help = [](QWidget* control, const QString& text) {
        control->setToolTip(text);
        control->setWhatsThis(text);
        control->setAccessibleDescription(text);
    };
    help(ui->PairRetina,
         QStringLiteral("NAME@2x.png and NAME@3x.png beside NAME.png join its rule as an "
                        "image-set, for sharp pictures on high-density screens. They must be "
                        "exactly twice or three times its size; the list shows them under it."));
    help(ui->SheetForm,
         QStringLiteral("What Export To CSS and Copy Code write: a rule per picture, one :root "
                        "rule of custom properties, Sass maps with a mixin, or JSON. The XHTML "
                        "page always shows the style sheet."));
    help(ui->Selector,
         QStringLiteral("Each rule's selector: {class} is the class made from the file name, "
                        "{name} the file name without its extension. Empty is .{class}."));
    help(ui->SelectorExample,
         QStringLiteral("The selector the template makes for icons/edit-copy.png, or why the "
                        "template can't be used."));
    help(ui->LineEnds,
         QStringLiteral("CR LF ends every line as Windows editors expect; LF as Linux and macOS "
                        "tools do."));
    help(ui->Optimize,
         QStringLiteral("PNG and JPEG pictures are stored again without losing anything, and SVG "
                        "is minified, wherever that makes them smaller. Exports take longer; the "
                        "status bar then tells the bytes saved and what the file costs to send."));
    ui->SelectorExample->setAccessibleName(QStringLiteral("Selector example"));
    // The button box creates its standard buttons itself, so their object names are set here in
    // code. Each button asked for must be among the box's standard buttons, as button() returns
    // null for one that isn't and the result is used unchecked.
    ui->ButtonBox->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
    ui->ButtonBox->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
    ui->ButtonBox->button(QDialogButtonBox::RestoreDefaults)
        ->setObjectName(QStringLiteral("DefaultsBtn"));

    // The handlers are connected after setupUi, once the widgets exist, and through the guard
    // rather than by a plain connect.
    connectGuarded(m_services, ui->Selector, &QLineEdit::textChanged, this,
                   &TOptionsBox::SelectorChange);
    connectGuarded(m_services, ui->ButtonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked,
                   this, &TOptionsBox::OKBtnClick);
    connectGuarded(m_services, ui->ButtonBox->button(QDialogButtonBox::Cancel),
                   &QPushButton::clicked, this, &TOptionsBox::CancelBtnClick);
    connectGuarded(m_services, ui->ButtonBox->button(QDialogButtonBox::RestoreDefaults),
                   &QPushButton::clicked, this, &TOptionsBox::DefaultsBtnClick);
    // Connecting sends no signal, so the example and the OK button are brought in line with the
    // form's initial text by hand.
    SelectorChange();
}

TOptionsBox::~TOptionsBox() = default;

void TOptionsBox::setSettings(const ExportSettings& settings) {
    ui->PairRetina->setChecked(settings.retina);
    // The enum's value is used as the row number, here and in settings(), so the rows of the box
    // must stand in the order of SheetForm's values. Adding or moving a form means changing both.
    ui->SheetForm->setCurrentIndex(static_cast<int>(settings.form));
    ui->Selector->setText(QString::fromStdString(settings.selector));
    ui->Optimize->setChecked(settings.optimize);
    // Row 0 is CR LF and row 1 is LF; settings() reads the rows the same way.
    ui->LineEnds->setCurrentIndex(settings.lfLineEnds ? 1 : 0);
    // textChanged is sent only when the text differs from what the field held. The direct call
    // brings the example up to date in either case.
    SelectorChange();
}

ExportSettings TOptionsBox::settings() const {
    ExportSettings settings;
    settings.retina = ui->PairRetina->isChecked();
    settings.form = static_cast<SheetForm>(ui->SheetForm->currentIndex());
    settings.selector = ui->Selector->text().toStdString();
    settings.optimize = ui->Optimize->isChecked();
    settings.lfLineEnds = ui->LineEnds->currentIndex() == 1;
    return settings;
}

void TOptionsBox::SelectorChange() {
    const std::string text = ui->Selector->text().toStdString();
    // An empty template skips the check because it is allowed and stands for the default selector.
    // For other text, a message means it can't be used and no value means it can.
    const std::optional<std::string> problem =
        text.empty() ? std::nullopt : SelectorTemplateMessage(text);
    QPalette palette = ui->SelectorExample->palette();
    if (problem) {
        ui->SelectorExample->setText(QStringLiteral("Can't be used: ") +
                                     QString::fromStdString(*problem));
        // The theme's own colour for a warning's text would be nicer; Qt has none, and dark red
        // reads on the light grounds the dialog is shown on.
        palette.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    } else {
        // The example comes from RuleSelector with the text as typed, empty included, so no
        // default is filled in here. Both values go into one arg call, which leaves a %1 or %2
        // typed into the template as it is.
        ui->SelectorExample->setText(
            QStringLiteral("For %1: %2")
                .arg(QString::fromUtf8(kExampleFile.data(), qsizetype(kExampleFile.size())),
                     QString::fromStdString(RuleSelector(kExampleFile, text))));
        // A default palette sets no colours of its own, so the label drops the red of an earlier
        // problem and takes the inherited colours again.
        palette = QPalette();
    }
    ui->SelectorExample->setPalette(palette);
    // With OK disabled, a template that has a problem can't be confirmed; Cancel and Restore
    // Defaults stay usable.
    ui->ButtonBox->button(QDialogButtonBox::Ok)->setEnabled(!problem);
}

void TOptionsBox::OKBtnClick() {
    // A disabled button sends no click, but the handler can also be called directly, so the state
    // is checked here too.
    if (ui->ButtonBox->button(QDialogButtonBox::Ok)->isEnabled())
        accept();
}

void TOptionsBox::CancelBtnClick() {
    reject();
}

void TOptionsBox::DefaultsBtnClick() {
    // Only the controls change: the defaults take effect when OK is pressed, and Cancel still
    // drops them.
    setSettings(ExportSettings());
}

} // namespace embedora
