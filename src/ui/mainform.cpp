/*
 * Runs the main window: it collects pictures into a conversion list, previews them, and writes
 * them out as a style sheet, a gallery page or clipboard text. Menu items, tool buttons and drops
 * lead to handlers that ask the user through m_services, change m_list, and hand long work to
 * m_work. Such a job leaves its output in a holder shared with a second function, which runs after
 * it and updates the window, so the job itself stays away from the widgets. The view follows
 * m_list through m_model. The other windows come in through setWindows and are tested for null
 * before use.
 */
#include "ui/mainform.h"

#include "ui/internal/look.h"

#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/lines.h"
#include "codecs/paths.h"
#include "core/picture/picture.h"
#include "core/picture/picture_decode.h"
#include "core/picture/picture_format.h"
#include "core/sheet/checks.h"
#include "core/sheet/export_report.h"
#include "core/sheet/files_list.h"
#include "core/sheet/folderscan.h"
#include "core/sheet/gallery.h"
#include "core/sheet/transfer_size.h"
#include "ui/aboutbox.h"
#include "ui/appinfo.h"
#include "ui/base64box.h"
#include "ui/csscode.h"
#include "ui/encodebox.h"
#include "ui/html5audio.h"
#include "ui/html5video.h"
#include "ui/icons.h"
#include "ui/internal/backgroundwork.h"
#include "ui/internal/conversionlistmodel.h"
#include "ui/internal/errorguard.h"
#include "ui/internal/linksettings.h"
#include "ui/internal/loadbox.h"
#include "ui/internal/manual.h"
#include "ui/internal/prevbox.h"
#include "ui/internal/renamebox.h"
#include "ui/optionsbox.h"
#include "ui_mainform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace embedora {

// The progress box and the busy caption for the whole of a job on the worker.
class TMainForm::WorkShown final : public WorkDisplay {
public:
    explicit WorkShown(TMainForm& form) : m_form(form) {}
    void workStarted() override { m_form.showBusy(); }
    void workEnded() override {
        // A finished job clears whatever nesting is left. With a depth of 3, the cap makes it 1
        // and the one hideBusy call below brings it to 0, which hides the box and restores the
        // caption. A depth of 0 stays 0 and hideBusy returns at once.
        m_form.m_busyDepth = qMin(m_form.m_busyDepth, 1);
        m_form.hideBusy();
    }
    // The form itself receives the job's progress calls; Begin and Step further down pass the
    // counts on to the progress box.
    GenerationProgress& progress() override { return m_form; }

private:
    TMainForm& m_form;
};

namespace {

// Threads that read and check pictures ahead of the output, as the CLI has them.
unsigned DecodeWorkers() {
    // hardware_concurrency() may return 0 when the number can't be told; the lower bound turns
    // that into one worker. A machine with 16 threads gets 4.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

// The sheet's suffix and the Save dialog's filter for a form.
struct FormFile {
    // Both members point at string literals, so a FormFile can be returned and copied freely and
    // owns nothing.
    const char* suffix;
    const char* filter;
};

// Vars and Css share the result after the switch. There is no default label, so a form added to
// the enum would also end up as .css, and a compiler that warns about unhandled enumerators would
// point here.
FormFile FileOfForm(SheetForm form) {
    switch (form) {
    case SheetForm::Scss:
        return {".scss", "Sass Style Sheets|*.scss"};
    case SheetForm::Json:
        return {".json", "JSON Files|*.json"};
    case SheetForm::Vars:
    case SheetForm::Css:
        break;
    }
    return {".css", "Cascading Style Sheets|*.css"};
}

} // namespace

// Builds the filter as label and pattern pairs, all joined by a vertical bar: first one entry for
// everything, then one for each group. A group whose only pattern is *.png becomes "Portable
// Network Graphic (*.png)|*.png", the pattern standing once in the label for the user and once for
// the dialog.
QString TMainForm::OpenImageFilter() {
    // The design's groups, in its order; their extensions come from the format table.
    static constexpr std::pair<PictureType, const char*> kGroups[] = {
        {PictureType::Bmp, "Bitmaps"},
        {PictureType::Icon, "Icon"},
        {PictureType::Jpeg, "Joint Picture Expert Group"},
        {PictureType::Tiff, "Tagged Image File Format"},
        {PictureType::Gif, "Graphics Interchange Format"},
        {PictureType::Png, "Portable Network Graphic"},
    };
    // Joins the patterns of the formats that `take` accepts with semicolons, in the order of the
    // extension table. Rows marked LoaderOnly are left out, so those extensions are not offered in
    // the dialog although the table has them.
    auto patterns = [](const std::function<bool(const PictureFormat&)>& take) -> QString {
        QStringList list;
        for (const PictureExtension& row : PictureExtensions())
            if (row.listing != PictureListing::LoaderOnly && take(*row.format))
                list << QLatin1Char('*') + QString::fromLatin1(row.extension.data(),
                                                               qsizetype(row.extension.size()));
        return list.join(QLatin1Char(';'));
    };
    QString filter = QStringLiteral("All Supported Formats |") +
                     patterns([](const PictureFormat&) { return true; });
    for (const auto& [type, label] : kGroups) {
        // The init-capture makes an ordinary variable of `type`: before C++20 a lambda can't
        // capture a structured binding by its plain name.
        const QString group =
            patterns([type = type](const PictureFormat& format) { return format.type == type; });
        filter += QLatin1Char('|') + QString::fromLatin1(label) + QStringLiteral(" (") + group +
                  QStringLiteral(")|") + group;
    }
    return filter;
}

TMainForm::TMainForm(DesktopServices& services, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TMainForm>()), m_services(services),
      m_programFolder(QCoreApplication::applicationDirPath()) {
    ui->setupUi(this);

    // FormCreate: the list paints double-buffered (Qt widgets always do).
    m_model = new ConversionListModel(m_list, this);
    // The view needs its model before connectCommands runs: setModel() gives the view a new
    // selection model, and connections made to the earlier one would hear nothing.
    ui->ImgList->setModel(m_model);

    // A long text is cut short rather than widening the window.
    m_statusText = new QLabel;
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    // Ignored makes the layout disregard the width of the label's text. The event filter installed
    // below then hears of each resize and cuts the text to the new width.
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusText->installEventFilter(this);
    ui->Status->addWidget(m_statusText, 1);
    setStatusText(QStringLiteral("You can drag and drop files on the form..."));

    m_popupMenu = new QMenu(this);
    m_popupMenu->setObjectName(QStringLiteral("PopupMenu1"));
    m_popupMenu->addAction(ui->CList);
    m_popupMenu->addSeparator();
    m_popupMenu->addAction(ui->RSel);
    m_popupMenu->addSeparator();
    m_popupMenu->addAction(ui->SList);
    m_popupMenu->addAction(ui->MenuItem15);
    m_popupMenu->addSeparator();
    m_popupMenu->addAction(ui->Ren);

    // The file dialogs are members, set up once here, so what they hold lasts from one use to the
    // next. A handler that needs another filter or extension has to set it right before it opens
    // the dialog.
    m_openImage.kind = FileDialog::Kind::OpenPicture;
    m_openImage.filter = OpenImageFilter();
    m_openImage.defaultExt = QStringLiteral(".png");
    m_openImage.fileMustExist = true;
    m_openImage.pathMustExist = true;

    m_saveTxt.kind = FileDialog::Kind::Save;
    m_saveTxt.title = QStringLiteral("Save files list as...");
    m_saveTxt.filter = QStringLiteral("Text Files (*.txt)|*.txt");
    m_saveTxt.defaultExt = QStringLiteral(".txt");
    m_saveTxt.overwritePrompt = true;
    m_saveTxt.pathMustExist = true;

    m_openTxt.kind = FileDialog::Kind::Open;
    m_openTxt.title = QStringLiteral("Open files list...");
    m_openTxt.filter = QStringLiteral("Text Files (*.txt)|*.txt");
    m_openTxt.defaultExt = QStringLiteral(".txt");
    m_openTxt.fileMustExist = true;
    m_openTxt.pathMustExist = true;

    m_saveCss.kind = FileDialog::Kind::Save;
    m_saveCss.defaultExt = QStringLiteral(".css");
    m_saveCss.overwritePrompt = true;
    m_saveCss.pathMustExist = true;

    // The options of the last run; the model pairs retina pictures by them.
    if (const std::unique_ptr<QSettings> store = m_services.settings())
        m_exportSettings = ReadExportSettings(*store);
    m_model->setRetinaPairs(m_exportSettings.retina);

    m_workShown = std::make_unique<WorkShown>(*this);
    // The display is dereferenced here, so m_workShown has to be created first. The destructor
    // resets m_work by hand for the opposite reason: the job must be gone while the display and
    // the widgets still exist.
    m_work = std::make_unique<BackgroundWork>(m_services, this, *m_workShown);

    ui->Prev->setPicture(icons::NoImagePicture());
    setupLook();
    setupIcons();
    connectCommands();
    showPngColor();
}

TMainForm::~TMainForm() {
    // A job still running is stopped and forgotten before the window it shows on goes.
    m_work.reset();
    // FormDestroy: the list outlives the model's observation of it.
    ui->ImgList->setModel(nullptr);
}

bool TMainForm::working() const {
    return m_work->running();
}

// A window that is not given leaves its command without effect. Without a loadBox, jobs still run
// and only the caption tells that the program is busy.
void TMainForm::setWindows(const ShellWindows& windows) {
    m_windows = windows;
}

void TMainForm::setupLook() {
    setWindowIcon(icons::ProgramIcon());
    setFont(TahomaFont(12));
    SetColors(this, {{QPalette::Window, QColor(58, 58, 58)},
                     {QPalette::WindowText, QColor(192, 192, 192)}});
    SetColors(ui->MainMenu1, {{QPalette::Window, QColor(240, 243, 247)},
                              {QPalette::WindowText, Qt::black},
                              {QPalette::ButtonText, Qt::black}});

    ApplyStyleSheet(ui->BGRAWin7ToolBar1);
    // The search covers the tool bar's whole subtree, so it finds the buttons only after setupUi
    // has built them. Settings meant for a single button come after this loop, or the loop would
    // overwrite them.
    for (QToolButton* button : ui->BGRAWin7ToolBar1->findChildren<QToolButton*>()) {
        button->setFont(TahomaFont(12));
        button->setIconSize(QSize(18, 18));
        button->setCursor(Qt::PointingHandCursor);
    }
    // This button only shows a chevron and has no command: it gets the plain arrow back in place
    // of the loop's pointing hand, and mouse events pass through it.
    ui->BGRAButton1->setCursor(Qt::ArrowCursor);
    ui->BGRAButton1->setAttribute(Qt::WA_TransparentForMouseEvents);

    ui->ImgList->setAccessibleName(QStringLiteral("Conversion list"));
    ui->Prev->setAccessibleName(QStringLiteral("Preview"));
    ui->Prev->setToolTip(QStringLiteral("Double-click to see the picture at full size"));
    ui->QuitBtn->setToolTip(QStringLiteral("Exit"));
    ui->QuitBtn->setAccessibleName(QStringLiteral("Exit"));
    // The swatch is the only way to the colour dialog: it takes the focus like a button.
    ui->PickColor->setFocusPolicy(Qt::StrongFocus);
    ui->PickColor->setAccessibleName(QStringLiteral("PNG background color"));
    ui->PickColor->setToolTip(QStringLiteral("Choose the PNG background color"));
    ui->CBtn->setAccessibleDescription(QStringLiteral("PNG background color code"));
    ui->ImgList->setFont(TahomaFont(12));
    ApplyStyleSheet(ui->ImgList);
    ApplyStyleSheet(ui->Panel1);
    ui->PNGAlpha->setFont(TahomaFont(12, true));
    // Only the caption is white: the box and its tick keep the theme's pair of colours, so the
    // tick shows on any theme.
    QPalette alphaPal = ui->PNGAlpha->palette();
    // Only the active and inactive groups are set. The disabled group keeps its own colour, so a
    // disabled caption can still be told from an enabled one.
    alphaPal.setColor(QPalette::Active, QPalette::WindowText, Qt::white);
    alphaPal.setColor(QPalette::Inactive, QPalette::WindowText, Qt::white);
    ui->PNGAlpha->setPalette(alphaPal);
    ui->CBtn->setFont(TahomaFont(16, true));
    ApplyStyleSheet(ui->CBtn);
    ui->Status->setFont(TahomaFont(12));
    ui->Status->setFixedHeight(23);
    ApplyStyleSheet(ui->Status);
}

void TMainForm::setupIcons() {
    ui->ImgImport->setIcon(icons::ImportImage());
    ui->FolderImport->setIcon(icons::ImportFolder());
    ui->BGRAButton1->setIcon(icons::Chevron());
    ui->ExportCSS->setIcon(icons::ExportCss());
    ui->ExportHTML->setIcon(icons::ExportHtml());
    ui->ExportCode->setIcon(icons::CopyCode());
    ui->QuitBtn->setIcon(icons::Quit());
    // The loop in setupLook gives the tool bar's buttons 18 x 18 icons, so this larger size has to
    // be set after it; the constructor calls setupLook first for that.
    ui->QuitBtn->setIconSize(QSize(24, 24));

    ui->MenuItem10->setIcon(icons::ImportImage());
    ui->MenuItem12->setIcon(icons::ImportFolder());
    ui->MenuCSS->setIcon(icons::ExportCss());
    ui->MenuHTML->setIcon(icons::ExportHtml());
    ui->MenuCode->setIcon(icons::CopyCode());
    ui->MenuItem2->setIcon(icons::Quit());
    ui->ClearList->setIcon(icons::ClearList());
    ui->CList->setIcon(icons::ClearList());
    ui->MenuItem9->setIcon(icons::ClearClipboard());
    ui->RemoveSelItem->setIcon(icons::RemoveEntry());
    ui->RSel->setIcon(icons::RemoveEntry());
    ui->SaveList->setIcon(icons::SaveList());
    ui->SList->setIcon(icons::SaveList());
    ui->LoadList->setIcon(icons::LoadList());
    ui->MenuItem15->setIcon(icons::LoadList());
    ui->RenameF->setIcon(icons::Rename());
    ui->Ren->setIcon(icons::Rename());
    ui->MenuItem24->setIcon(icons::AddCss());
    ui->MenuOptions->setIcon(icons::ExportCss());
    ui->MenuItem20->setIcon(icons::Base64File());
    ui->MenuItem16->setIcon(icons::EncodeString());
    ui->MenuItem31->setIcon(icons::Audio());
    ui->MenuItem32->setIcon(icons::Video());
    ui->MenuItem33->setIcon(icons::Gradient());
    ui->MenuItem26->setIcon(icons::Help());
    ui->MenuItem28->setIcon(icons::WebLink());
    ui->MenuItem29->setIcon(icons::WebLink());
    ui->MenuItem30->setIcon(icons::WebLink());
    ui->MenuItem4->setIcon(icons::About());
}

void TMainForm::connectCommands() {
    // The two helpers take a pointer to a member function without arguments, so a tool button, a
    // menu item and a pop-up item can share one handler and can't drift apart in what they do.
    const auto on = [this](QAction* action, void (TMainForm::*handler)()) {
        connectGuarded(m_services, action, &QAction::triggered, this, handler);
    };
    const auto onButton = [this](QToolButton* button, void (TMainForm::*handler)()) {
        connectGuarded(m_services, button, &QToolButton::clicked, this, handler);
    };

    onButton(ui->ImgImport, &TMainForm::ImgImportClick);
    onButton(ui->FolderImport, &TMainForm::FolderImportClick);
    onButton(ui->QuitBtn, &TMainForm::QuitBtnClick);
    onButton(ui->ExportCSS, &TMainForm::ExportCSSClick);
    onButton(ui->ExportHTML, &TMainForm::ExportHTMLClick);
    onButton(ui->ExportCode, &TMainForm::ExportCodeClick);

    on(ui->MenuItem10, &TMainForm::ImgImportClick);
    on(ui->MenuItem12, &TMainForm::FolderImportClick);
    on(ui->MenuCSS, &TMainForm::ExportCSSClick);
    on(ui->MenuHTML, &TMainForm::ExportHTMLClick);
    on(ui->MenuCode, &TMainForm::ExportCodeClick);
    on(ui->MenuItem2, &TMainForm::MenuItem2Click);
    on(ui->ClearList, &TMainForm::ClearListClick);
    on(ui->CList, &TMainForm::ClearListClick);
    on(ui->RemoveSelItem, &TMainForm::RemoveSelItemClick);
    on(ui->RSel, &TMainForm::RemoveSelItemClick);
    on(ui->SaveList, &TMainForm::SaveListClick);
    on(ui->SList, &TMainForm::SaveListClick);
    on(ui->LoadList, &TMainForm::LoadListClick);
    on(ui->MenuItem15, &TMainForm::LoadListClick);
    on(ui->RenameF, &TMainForm::RenameFClick);
    on(ui->Ren, &TMainForm::RenameFClick);
    on(ui->MenuItem24, &TMainForm::MenuItem24Click);
    on(ui->MenuOptions, &TMainForm::MenuOptionsClick);
    on(ui->MenuItem9, &TMainForm::MenuItem9Click);
    on(ui->MenuItem20, &TMainForm::EncodeFilesClick);
    on(ui->MenuItem16, &TMainForm::EncodeStringClick);
    on(ui->MenuItem31, &TMainForm::MenuItem31Click);
    on(ui->MenuItem32, &TMainForm::MenuItem32Click);
    on(ui->MenuItem33, &TMainForm::MenuItem33Click);
    on(ui->MenuItem26, &TMainForm::MenuItem26Click);
    on(ui->MenuItem28, &TMainForm::MenuItem28Click);
    on(ui->MenuItem29, &TMainForm::MenuItem29Click);
    on(ui->MenuItem30, &TMainForm::MenuItem30Click);
    on(ui->MenuItem4, &TMainForm::MenuItem4Click);

    // Menus bring their items' enabled state up to date as they open, so the code that changes the
    // list or the export buttons need not know about them.
    connectGuarded(m_services, ui->MenuItem1, &QMenu::aboutToShow, this,
                   &TMainForm::MenuItem1Click);
    connectGuarded(m_services, ui->EditMenu, &QMenu::aboutToShow, this, &TMainForm::EditMenuClick);
    connectGuarded(m_services, m_popupMenu, &QMenu::aboutToShow, this, &TMainForm::EditMenuClick);
    connect(ui->ImgList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A scroll area reports the position in its viewport's coordinates, so the viewport has to
        // map it; mapping through the list widget would be off by the frame.
        m_popupMenu->popup(ui->ImgList->viewport()->mapToGlobal(pos));
    });

    // A mouse click on an entry; choosing one with the keyboard does not preview it.
    connectGuarded(m_services, ui->ImgList, &QAbstractItemView::clicked, this,
                   &TMainForm::ImgListClick);
    connectGuarded(m_services, ui->ImgList->selectionModel(),
                   &QItemSelectionModel::selectionChanged, this, &TMainForm::ImgListSelectItem);
    // A removed entry was the selected one: nothing is selected afterwards.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        // clear() drops the current entry as well as the selection. It signals no selection change
        // when nothing was selected, so ImgListSelectItem is also called directly.
        ui->ImgList->selectionModel()->clear();
        ImgListSelectItem();
    });
    // On a reset the selection model empties itself without any signal, so the commands that need
    // a selection are updated from here.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { ImgListSelectItem(); });

    connectGuarded(m_services, ui->Prev, &PictureView::doubleClicked, this,
                   &TMainForm::PrevDblClick);
    connectGuarded(m_services, ui->PNGAlpha, &QCheckBox::toggled, this, &TMainForm::PNGAlphaChange);
    connectGuarded(m_services, ui->PickColor, &QPushButton::clicked, this,
                   &TMainForm::PickColorClick);
}

// Gives the index in m_list of the first selected entry, or -1 when nothing is selected. The
// view's row goes through the model's entryAt, so use this result, and not a view row, to reach
// into m_list.
int TMainForm::selectedIndex() const {
    const QModelIndexList rows = ui->ImgList->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : m_model->entryAt(rows.constFirst().row());
}

// The ExportCSS button's own state is the record of whether exporting is allowed; no separate flag
// exists. Change it through setExportEnabled, which keeps the three buttons alike.
bool TMainForm::exportEnabled() const {
    return ui->ExportCSS->isEnabled();
}

void TMainForm::setExportEnabled(bool enabled) {
    ui->ExportCSS->setEnabled(enabled);
    ui->ExportHTML->setEnabled(enabled);
    ui->ExportCode->setEnabled(enabled);
}

QString TMainForm::statusText() const {
    return m_status;
}

// m_status keeps the whole text while the label holds only the part that fits, so a window made
// wider later can show more of it.
void TMainForm::setStatusText(const QString& text) {
    m_status = text;
    m_statusText->setToolTip(text); // a long text may not fit the bar
    showStatusText();
}

void TMainForm::showStatusText() {
    // A label narrower than its padding gives a negative room: 6 pixels leave -2, which the qMax
    // below raises to 0. Setting the text from a resize event starts no loop, because the label's
    // size policy ignores its text.
    const int room = m_statusText->contentsRect().width() - 8; // the label's left padding
    m_statusText->setText(
        m_statusText->fontMetrics().elidedText(m_status, Qt::ElideRight, qMax(room, 0)));
}

// The filter only looks on: the event goes to the base class and the label still handles its own
// resize.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_statusText && event->type() == QEvent::Resize)
        showStatusText();
    return QMainWindow::eventFilter(watched, event);
}

QPixmap TMainForm::previewPicture() const {
    return ui->Prev->picture();
}

// Calls nest, and the depth goes up each time, but only the call that finds it at 0 changes the
// caption and shows the box. Each call needs its hideBusy, save that a job's end closes all levels
// left open.
void TMainForm::showBusy() {
    if (m_busyDepth++ == 0) {
        setWindowTitle(BusyCaption());
        if (m_windows.loadBox)
            m_windows.loadBox->showNow();
    }
}

// A call with nothing shown returns before the decrement, so the depth can't fall below 0. At a
// depth of 2 the first call makes it 1 and returns; the second reaches 0 and restores the window.
// The box is hidden, not closed, because it refuses close events.
void TMainForm::hideBusy() {
    if (m_busyDepth == 0 || --m_busyDepth > 0)
        return;
    if (m_windows.loadBox)
        m_windows.loadBox->hide();
    setWindowTitle(MainCaption());
}

// A negative total counts as 0. TLoadBox::step() stops at this maximum, so more steps than were
// announced just leave the bar full.
void TMainForm::Begin(int total) {
    // The box shows once the work has gone on for a while (BackgroundWork::kShowAfter), with
    // the steps taken so far.
    if (m_windows.loadBox)
        m_windows.loadBox->Flash()->setMaximum(qMax(total, 0));
}

void TMainForm::Step() {
    if (m_windows.loadBox)
        m_windows.loadBox->step();
}

void TMainForm::End() {
    // The box goes with the job (WorkShown::workEnded).
}

// An empty result text leaves the status bar as it is, so an earlier message is not wiped by a
// check that has nothing to tell.
void TMainForm::runNameCheck() {
    const NameCheckResult result = CheckEntryNames(m_list);
    if (!result.statusText.empty())
        setStatusText(QString::fromStdString(result.statusText));
}

// Reads the file once and hands the same bytes to each step: the size, whose value is dropped,
// then the image, then the format. An exception from any of them leaves before the caller's
// setPicture, so the old preview stays.
QPixmap TMainForm::loadPicture(const QString& path) {
    // The engine's loader decides what can be read, words the errors and draws it, so the
    // preview takes every format an export takes, by the same reading of the content.
    const std::string file = path.toStdString();
    const std::string bytes = ReadWholeFile(file);
    (void)DecodePictureSize(bytes, file);
    const QImage image = DecodeImage(bytes, file);
    const ResolvedPictureFormat format = ResolvePictureFormat(bytes, file);
    // A picture whose content and file name disagree about the format is still shown; the user
    // only gets a warning in the status bar.
    if (format.mismatched())
        setStatusText(QString::fromStdString(MismatchedFormatWarning(file, format)));
    return QPixmap::fromImage(image);
}

void TMainForm::ImgImportClick() {
    const auto path = m_services.openFile(this, m_openImage);
    if (!path)
        return;
    // The picture is loaded before its path is added, so a file whose loading throws never enters
    // the list.
    ui->Prev->setPicture(loadPicture(*path));
    {
        // The batch lasts until the inner block ends and so takes in both the append and the name
        // check, and it is over before the export buttons are enabled.
        ConversionList::UpdateBatch batch(m_list);
        m_list.Append(path->toStdString());
        runNameCheck();
    }
    setExportEnabled(true);
}

void TMainForm::FolderImportClick() {
    const auto folder = m_services.selectFolder(this, QString(), m_lastFolder);
    if (!folder)
        return;
    m_lastFolder = *folder;
    // A folder on a slow disk or a network takes its time to list: that is done on the worker.
    auto lines = std::make_shared<std::vector<std::string>>();
    // The shared pointer keeps the lines alive for both functions after this handler has returned.
    // The job does not capture the form; m_list is changed only by the second function, once the
    // folder has been read.
    m_work->start([lines, folder = WithOneTrailingSeparator(folder->toStdString())](
                      GenerationProgress&) { ScanFolder(folder, FolderExtensionText, *lines); },
                  [this, lines] {
                      m_list.Append(*lines);
                      runNameCheck();
                      setExportEnabled(true);
                  });
}

void TMainForm::FormDropFiles(const QStringList& paths) {
    {
        ConversionList::UpdateBatch batch(m_list);
        std::vector<std::string> accepted;
        for (const QString& path : paths) {
            std::string file = path.toStdString();
            // Files without an image extension are passed over without a message.
            if (HasImageFileExtension(file))
                accepted.push_back(std::move(file));
        }
        m_list.Append(accepted);
    }
    // The whole list is tested, not what this drop added. If the list is still empty, the export
    // buttons keep their state.
    if (m_list.Count() > 0) {
        runNameCheck();
        setExportEnabled(true);
    }
}

// Previews the selected entry from disk. If its file has gone since it was added, the user is told
// first and the entry is removed after that; the model's removal signal then clears the selection.
void TMainForm::ImgListClick() {
    const int row = selectedIndex();
    if (m_list.Count() == 0 || row < 0)
        return;
    const std::string path = m_list.EntryAt(row).Path;
    if (FileExists(path)) {
        ui->Prev->setPicture(loadPicture(QString::fromStdString(path)));
        return;
    }
    m_services.showMessage(this, QStringLiteral("Can't find the file on disk:\r") +
                                     QString::fromStdString(path) +
                                     QStringLiteral("\rIt will be removed from conversion"));
    m_list.RemoveAt(row);
}

// Runs on a changed selection, on removed rows and on a model reset, so the menu items and their
// pop-up twins follow the selection in all three cases.
void TMainForm::ImgListSelectItem() {
    const bool selected = selectedIndex() >= 0;
    ui->RemoveSelItem->setEnabled(selected);
    ui->RSel->setEnabled(selected);
    ui->RenameF->setEnabled(selected);
    ui->Ren->setEnabled(selected);
}

// Passes on whatever the preview holds: before the first picture is loaded, that is the
// placeholder set by the constructor.
void TMainForm::PrevDblClick() {
    if (m_windows.prevBox)
        m_windows.prevBox->ShowPicture(ui->Prev->picture());
}

void TMainForm::PNGAlphaChange() {
    m_pngBackground = ui->PNGAlpha->isChecked();
}

void TMainForm::PickColorClick() {
    const auto color = m_services.pickColor(this, m_colorDialogColor);
    if (!color)
        return;
    m_colorDialogColor = *color;
    // Rebuilt from red, green and blue alone, so any transparency picked in the dialog is dropped
    // from the exported colour. m_colorDialogColor keeps the pick as it was, for the dialog to
    // start from next time.
    m_pngColor = QColor(color->red(), color->green(), color->blue());
    showPngColor();
}

void TMainForm::showPngColor() {
    // Each part is padded to two hex digits, then the whole is put in capitals: 255, 128, 0 gives
    // #FF8000, and a part of 5 gives 05. Without the padding the code could come out shorter than
    // six digits.
    const QString hex = QStringLiteral("#%1%2%3")
                            .arg(m_pngColor.red(), 2, 16, QLatin1Char('0'))
                            .arg(m_pngColor.green(), 2, 16, QLatin1Char('0'))
                            .arg(m_pngColor.blue(), 2, 16, QLatin1Char('0'))
                            .toUpper();
    ui->CBtn->setText(hex);
    // The swatch's bevel comes from the windows' sheet, its ground is the colour.
    ui->PickColor->setStyleSheet(
        WindowsStyleSheet() + QStringLiteral("#TMainForm #PickColor { background: %1; }").arg(hex));
}

void TMainForm::MenuItem1Click() {
    const bool enabled = ui->ExportCSS->isEnabled();
    ui->MenuCSS->setEnabled(enabled);
    ui->MenuHTML->setEnabled(enabled);
    ui->MenuCode->setEnabled(enabled);
}

// Serves both the Edit menu and the pop-up menu: whichever opens, the items of both are set in one
// pass.
void TMainForm::EditMenuClick() {
    const bool any = m_list.Count() > 0;
    ui->SaveList->setEnabled(any);
    ui->SList->setEnabled(any);
    ui->ClearList->setEnabled(any);
    ui->CList->setEnabled(any);
    ui->RSel->setEnabled(any);
}

// Leaving goes through close(), as it does for the button below, so closeEvent runs and stops a
// job that is still at work.
void TMainForm::MenuItem2Click() {
    close();
}

void TMainForm::QuitBtnClick() {
    close();
}

void TMainForm::MenuItem9Click() {
    m_services.clearClipboard();
}

void TMainForm::EncodeFilesClick() {
    if (m_windows.base64Box)
        m_windows.base64Box->exec();
}

void TMainForm::EncodeStringClick() {
    if (m_windows.encodeBox)
        m_windows.encodeBox->exec();
}

void TMainForm::MenuItem31Click() {
    if (m_windows.html5Audio)
        m_windows.html5Audio->exec();
}

void TMainForm::MenuItem32Click() {
    if (m_windows.html5Video)
        m_windows.html5Video->exec();
}

void TMainForm::MenuItem4Click() {
    if (m_windows.aboutBox)
        m_windows.aboutBox->exec();
}

void TMainForm::MenuItem26Click() {
    // The manual is HTML, so the system opens it in the web browser.
    const QString manual = FindManual(m_programFolder);
    if (!manual.isEmpty())
        m_services.openDocument(manual);
    else
        m_services.showMessage(this, QStringLiteral("Sorry... can't find included \"Help.chm\""));
}

void TMainForm::MenuItem28Click() {
    m_services.openUrl(QString::fromUtf8(FacebookPageURL));
}

void TMainForm::MenuItem29Click() {
    m_services.openUrl(QString::fromUtf8(TwitterPageURL));
}

void TMainForm::MenuItem30Click() {
    m_services.openUrl(QString::fromUtf8(HomePageURL));
}

void TMainForm::MenuItem33Click() {
    m_services.openUrl(QString::fromUtf8(GradientEditorURL));
}

// Gathers the settings of the moment into one value. The export handlers call it before they start
// a job, so the worker has its own copy and reads neither the widgets nor members that may change
// meanwhile.
StyleSheetOptions TMainForm::styleSheetOptions() const {
    StyleSheetOptions options;
    options.pngBackground = m_pngBackground;
    // QColor gives its parts as ints from 0 to 255, so the casts lose nothing.
    options.pngBackgroundColor = RgbColor{static_cast<std::uint8_t>(m_pngColor.red()),
                                          static_cast<std::uint8_t>(m_pngColor.green()),
                                          static_cast<std::uint8_t>(m_pngColor.blue())};
    options.additionalCss = m_additionalCss;
    // The dialog's text as it stands now, whether or not it was confirmed since it changed.
    if (m_additionalCss && m_windows.cssCode)
        options.additionalCssLines = m_windows.cssCode->codeLines();
    options.retina = m_exportSettings.retina;
    options.form = m_exportSettings.form;
    options.selectorTemplate = m_exportSettings.selector;
    options.optimize = m_exportSettings.optimize;
    options.lineEnds = m_exportSettings.lfLineEnds ? LineEnds::Lf : LineEnds::CrLf;
    return options;
}

// TLoadBox::step() only adds to the value it finds, so without this the bar would go on from where
// the last job left it.
void TMainForm::resetProgressBar() {
    if (m_windows.loadBox)
        m_windows.loadBox->Flash()->setValue(0);
}

void TMainForm::exportToFile(const QString& path, bool galleryPage, const QString& done) {
    // The job fills this holder and the second function reads it afterwards; they share it by
    // pointer because this method returns long before either is done. `transfer` stays empty
    // unless the output is optimized, and both sides test it.
    struct Written {
        explicit Written(bool retina) : report(retina) {}
        std::vector<std::string> warnings;
        ExportReport report;
        std::optional<TransferSize> transfer;
    };
    StyleSheetOptions options = styleSheetOptions();
    if (galleryPage) {
        // The page shows the style sheet, whose classes its blocks name.
        options.form = SheetForm::Css;
        options.selectorTemplate.clear();
    }
    auto written = std::make_shared<Written>(options.retina);
    // Called for each embedded picture while the text is being written. The callback holds the
    // shared pointer by value, since the options are moved into the job and outlive this method's
    // locals.
    options.embedded = [written](const EmbeddedPicture& picture) {
        written->warnings.insert(written->warnings.end(), picture.warnings.begin(),
                                 picture.warnings.end());
        written->report.add(picture);
    };
    // The list is copied into the job, so the export works on the entries as they are now,
    // whatever happens to m_list later. The path is converted here too, and the job needs nothing
    // from the form.
    m_work->start(
        [written, snapshot = m_list, options = std::move(options), file = path.toStdString(),
         galleryPage](GenerationProgress& progress) {
            if (options.optimize)
                written->transfer.emplace();
            // The file replaces the old one only when the whole text was generated and written.
            FileWriter writer(file);
            // Each piece goes to the file as it comes and is measured on the way, so this method
            // never holds the whole text in memory.
            const TextSink sink = [&](std::string_view text) {
                if (written->transfer)
                    written->transfer->add(text);
                writer.write(text);
            };
            if (galleryPage)
                WriteGalleryPage(snapshot, options, &progress, sink, DecodeWorkers());
            else
                WriteStyleSheet(snapshot, options, &progress, sink, DecodeWorkers());
            // Ends the measuring before the second function reads the plain, gzip and brotli
            // sizes.
            if (written->transfer)
                written->transfer->finish();
            writer.commit();
        },
        [this, written,
         status =
             QString(done + QString::fromStdString(std::string(FileNameOf(path.toStdString()))))] {
            // What the CLI's --verbose tells, in one line.
            std::string told = written->report.shortSummary();
            if (written->transfer)
                told += "; " + written->report.beforeAfterInAll() + "; " +
                        ExportReport::transferLine(written->transfer->plainBytes(),
                                                   written->transfer->gzipBytes(),
                                                   written->transfer->brotliBytes());
            showExportStatus(status + QStringLiteral(" - ") + QString::fromStdString(told),
                             written->warnings);
        });
}

// Shows the first warning in full and only counts the others: three warnings give the first one
// followed by "(and 2 more)". With no `done` text and no warnings the status bar stays as it is,
// which is what a clean copy to the clipboard leads to.
void TMainForm::showExportStatus(const QString& done, const std::vector<std::string>& warnings) {
    QString text = done;
    if (!warnings.empty()) {
        if (!text.isEmpty())
            text += QStringLiteral(" - ");
        text += QString::fromStdString(warnings.front());
        if (warnings.size() > 1)
            text += QStringLiteral(" (and %1 more)").arg(warnings.size() - 1);
    }
    if (!text.isEmpty())
        setStatusText(text);
}

// The folder has to be taken before the name is cleared. A name of /work/css/a.css leaves
// /work/css as the starting folder; if the name is already empty, the earlier starting folder
// stays.
void TMainForm::clearFileNameKeepingFolder(FileDialog& dialog) {
    // An empty name, yet the dialog opens where the last file went.
    if (!dialog.fileName.isEmpty())
        dialog.initialDir = QFileInfo(dialog.fileName).absolutePath();
    dialog.fileName.clear();
}

// The page export uses the same dialog and leaves its HTML filter and extension in it, so both are
// set again before each style sheet export.
void TMainForm::setSaveCssForm() {
    const FormFile file = FileOfForm(m_exportSettings.form);
    m_saveCss.filter = QString::fromLatin1(file.filter);
    m_saveCss.defaultExt = QString::fromLatin1(file.suffix);
}

void TMainForm::ExportCSSClick() {
    setSaveCssForm();
    clearFileNameKeepingFolder(m_saveCss);
    const auto path = m_services.saveFile(this, m_saveCss);
    if (!path)
        return;
    resetProgressBar();
    // Runs before exportToFile copies the list, so what the check changes in the entries reaches
    // the export. The message only informs: the export goes on after it.
    const MissingFilesResult missing = MarkMissingFiles(m_list);
    if (!missing.message.empty())
        m_services.showMessage(this, QString::fromStdString(missing.message));
    exportToFile(*path, false, QStringLiteral("Exported to: "));
}

void TMainForm::ExportHTMLClick() {
    clearFileNameKeepingFolder(m_saveCss);
    m_saveCss.filter = QStringLiteral("HTML Files|*.html;*.xhtml");
    // A page typed without extension becomes a page file, not a ".css" one.
    m_saveCss.defaultExt = QStringLiteral(".html");
    const auto path = m_services.saveFile(this, m_saveCss);
    if (!path)
        return;
    resetProgressBar();
    exportToFile(*path, true, QStringLiteral("Exported as: "));
}

void TMainForm::ExportCodeClick() {
    // From 20 entries on the user is asked first; with 19 the dialog does not open. Any answer
    // other than Yes stops here, before the progress bar or the clipboard is touched.
    if (m_list.Count() >= 20 &&
        m_services.messageDialog(
            this, QStringLiteral("Continue?"),
            QStringLiteral("You are going to copy lots of image data.\rDo you want to continue?"),
            MessageIcon::Information, MessageButtons::YesNo) != MessageButton::Yes)
        return;
    resetProgressBar();
    struct Copied {
        QString text;
        std::vector<std::string> warnings;
    };
    auto copied = std::make_shared<Copied>();
    StyleSheetOptions options = styleSheetOptions();
    options.embedded = [copied](const EmbeddedPicture& picture) {
        copied->warnings.insert(copied->warnings.end(), picture.warnings.begin(),
                                picture.warnings.end());
    };
    m_work->start(
        [copied, snapshot = m_list, options = std::move(options)](GenerationProgress& progress) {
            std::string text;
            // Unlike the file export, this gathers the whole text in memory, since the clipboard
            // takes it in one piece.
            WriteStyleSheet(
                snapshot, options, &progress, [&text](std::string_view piece) { text += piece; },
                DecodeWorkers());
            copied->text = QString::fromStdString(text);
        },
        [this, copied] {
            // Qt's clipboard belongs to the GUI thread, so the worker only prepares the text and
            // it is put there after the job.
            m_services.setClipboardText(copied->text);
            showExportStatus(QString(), copied->warnings);
        });
}

// Confirming the dialog turns the additional CSS on; cancelling leaves the flag as it was. Once it
// is on, styleSheetOptions takes the dialog's text at each export.
void TMainForm::MenuItem24Click() {
    if (m_windows.cssCode && m_windows.cssCode->exec() == QDialog::Accepted)
        m_additionalCss = true;
}

void TMainForm::MenuOptionsClick() {
    TOptionsBox* box = m_windows.optionsBox;
    if (!box)
        return;
    // The settings in force are put into the box each time it opens, so changes left from a
    // cancelled visit are gone.
    box->setSettings(m_exportSettings);
    if (box->exec() == QDialog::Accepted)
        setExportSettings(box->settings());
}

// The new settings hold for this run at once, and the model pairs its pictures anew. They are
// stored for the next run only if the services provide a settings store.
void TMainForm::setExportSettings(const ExportSettings& settings) {
    m_exportSettings = settings;
    m_model->setRetinaPairs(settings.retina);
    if (const std::unique_ptr<QSettings> store = m_services.settings())
        WriteExportSettings(*store, settings);
}

void TMainForm::ClearListClick() {
    m_list.Clear();
    ui->Prev->setPicture(QPixmap());
    setExportEnabled(false);
}

// With nothing selected the index is -1 and no entry goes. That case can come up, because
// EditMenuClick enables RSel by the number of entries alone. Exports are turned off once the last
// entry is removed.
void TMainForm::RemoveSelItemClick() {
    const int row = selectedIndex();
    if (row >= 0)
        m_list.RemoveAt(row);
    if (m_list.Count() == 0)
        setExportEnabled(false);
}

void TMainForm::RenameFClick() {
    const int row = selectedIndex();
    if (row < 0 || !m_windows.renameBox)
        return;
    TRenameBox& box = *m_windows.renameBox;
    box.setOldPath(QString::fromStdString(m_list.EntryAt(row).Path));
    if (box.exec() != QDialog::Accepted)
        return;
    // OK comes back only after the file was renamed on disk, so the list just has to follow. The
    // mark goes back to Normal because one set for the old name says nothing about the new path.
    // The batch covers both changes.
    ConversionList::UpdateBatch batch(m_list);
    m_list.SetPath(row, box.newPath().toStdString());
    m_list.SetMark(row, EntryMark::Normal);
}

void TMainForm::SaveListClick() {
    // The Base64 window borrows this dialog with a filter of its own.
    m_saveTxt.filter = QStringLiteral("Text Files (*.txt)|*.txt");
    const auto path = m_services.saveFile(this, m_saveTxt);
    if (!path)
        return;
    SaveFilesList(m_list, path->toStdString());
}

void TMainForm::LoadListClick() {
    const auto path = m_services.openFile(this, m_openTxt);
    if (path)
        loadFilesList(*path);
}

void TMainForm::loadFilesList(const QString& path) {
    resetProgressBar();
    // The file is read into a list of its own, so an invalid one leaves the entries in the window
    // untouched: the second function returns before it assigns m_list.
    struct Loaded {
        ConversionList list;
        FilesListLoadResult result;
    };
    auto loaded = std::make_shared<Loaded>();
    m_work->start(
        [loaded, file = path.toStdString()](GenerationProgress& progress) {
            loaded->result = LoadFilesList(file, loaded->list, &progress);
        },
        [this, loaded, path] {
            const FilesListLoadResult& result = loaded->result;
            if (!result.Valid) {
                m_services.messageDialog(
                    this, QStringLiteral("Operation Aborted"),
                    QString::fromStdString(InvalidFilesListMessage(path.toStdString())),
                    MessageIcon::Warning, MessageButtons::Ok);
                return;
            }
            // Loading replaces the whole list; nothing is added to the entries that were there.
            m_list = loaded->list;
            if (!result.MissingMessage.empty())
                m_services.showMessage(this, QString::fromStdString(result.MissingMessage));
            // Exports are allowed if at least one listed file exists: 5 lines with 4 missing
            // enable them, 5 with 5 missing do not. A valid but empty file compares 0 with 0 and
            // disables them too.
            setExportEnabled(result.LineCount != result.MissingCount);
        });
}

// The base class decides first whether the window closes. The job is cancelled only when it does,
// so a refused close leaves the work running.
void TMainForm::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        m_work->cancel();
}

void TMainForm::OpenFiles(const QStringList& paths) {
    openFilesFrom(paths, 0);
}

// Walks the paths from `next`, gathers images to add them in one go, and stops at a files list
// until it is loaded. With a.png, l.txt, b.png: loading starts at index 1, a.png is added, the
// loaded list then replaces the entries, and the walk goes on from index 2 with b.png.
void TMainForm::openFilesFrom(const QStringList& paths, qsizetype next) {
    QStringList images;
    QStringList missing;
    for (qsizetype i = next; i < paths.size(); ++i) {
        const QFileInfo info(paths[i]);
        // Relative paths, as a command line may have them, are resolved against the current folder
        // here.
        const QString full = info.absoluteFilePath();
        // isFile() is false for a folder as well, so folders are reported along with the files
        // that do not exist.
        if (!info.isFile()) {
            missing << full;
        } else if (full.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)) {
            RunGuarded(m_services, this, [this, &full] { loadFilesList(full); });
            // If loading could not be started, no job is running and the walk goes straight on to
            // the next path.
            if (m_work->running()) {
                // The rest once the list is in, as the user would have opened them.
                connect(
                    m_work.get(), &BackgroundWork::finished, this,
                    [this, paths, i] { openFilesFrom(paths, i + 1); }, Qt::SingleShotConnection);
                break;
            }
        } else {
            images << full;
        }
    }
    if (!images.isEmpty())
        RunGuarded(m_services, this, [this, &images] { FormDropFiles(images); });
    if (!missing.isEmpty())
        m_services.showMessage(this, QStringLiteral("Can't find the file on disk:\r") +
                                         missing.join(QLatin1Char('\r')));
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    // The modal progress box keeps clicks and keys away while a job runs; a drag from another
    // program is refused here too, as a files list being loaded would replace what it adds.
    if (!working() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Makes the same test as on entering, because a job may start or end while the drag is over the
// window.
void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
    if (!working() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    // A drop of web links alone has no local files; it is left unaccepted and changes nothing.
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // Goes the same way as files opened from outside: FormDropFiles picks out the images by their
    // extension, so a dropped text file is not loaded as a files list.
    RunGuarded(m_services, this, [this, &paths] { FormDropFiles(paths); });
}

} // namespace embedora
