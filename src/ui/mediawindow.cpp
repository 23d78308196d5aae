/*
 * Shared steps for windows that make media markup: reading the playback controls into options,
 * filling a file field, dressing a clear button, and saving or copying the generated lines. The
 * functions keep no state; the caller passes in the services, the dialog and the widgets to work
 * on. Pages are saved as HTML and single elements as plain text.
 */
#include "ui/internal/mediawindow.h"

#include "codecs/paths.h"
#include "media/markup.h"
#include "ui/icons.h"
#include "ui/internal/look.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include <string>

namespace embedora {

void ReadPlayback(const PlaybackControls& from, MediaPlaybackOptions& into) {
    into.Controls = from.controls->isChecked();
    into.Autoplay = from.autoplay->isChecked();
    into.Loop = from.loop->isChecked();
    into.Muted = from.muted->isChecked();
    into.Preload = from.preload->isChecked();
    // The value is taken over even when Preload is unchecked, so it has a meaning only together
    // with the Preload flag.
    into.PreloadValue = from.preloadValue->currentText().toStdString();
}

void ChooseByBareName(DesktopServices& services, QWidget* parent, FileDialog& dialog,
                      QLineEdit* edit) {
    // A dialog that returns no path leaves the field as it was.
    if (const auto path = services.openFile(parent, dialog))
        edit->setText(QString::fromStdString(std::string(FileNameOf(path->toStdString()))));
}

void SetUpClearButton(QToolButton* button, const QString& toolTip) {
    button->setIcon(icons::Cancel());
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    // No text is set here beside the icon, so the tooltip also serves as the name a screen reader
    // speaks.
    button->setAccessibleName(toolTip);
}

void SaveMediaPage(DesktopServices& services, QWidget* parent, FileDialog& dialog,
                   const LineList& page) {
    SaveLinesAs(services, parent, dialog, QStringLiteral(".html"),
                QStringLiteral("HTML Files(*.html)|*.html;*.htm"), page);
}

void SaveMediaElement(DesktopServices& services, QWidget* parent, FileDialog& dialog,
                      const LineList& element) {
    SaveLinesAs(services, parent, dialog, QStringLiteral(".txt"),
                QStringLiteral("Plain Text (*.txt)|*.txt"), element);
}

void CopyMediaElement(DesktopServices& services, const LineList& element) {
    services.setClipboardText(QString::fromStdString(LinesToText(element)));
}

} // namespace embedora
