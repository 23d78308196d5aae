#pragma once

// What the HTML5 Audio and HTML5 Video windows share: the playback controls read into the
// markup options, sources chosen by their bare names, and the element saved or copied.

#include "codecs/lines.h"
#include "ui/desktopservices.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QString;
class QToolButton;
class QWidget;

namespace embedora {

struct MediaPlaybackOptions;

// A media window's playback controls, in the order of the markup's attributes.
struct PlaybackControls {
    const QCheckBox* controls;
    const QCheckBox* autoplay;
    const QCheckBox* loop;
    const QCheckBox* muted;
    const QCheckBox* preload;
    const QComboBox* preloadValue;
};

// The playback attributes as the controls stand now.
void ReadPlayback(const PlaybackControls& from, MediaPlaybackOptions& into);

// Asks for a file through `dialog`; the chosen file's bare name goes into `edit`, since the page
// refers to it so and it plays beside the page. A cancelled dialog changes nothing.
void ChooseByBareName(DesktopServices& services, QWidget* parent, FileDialog& dialog,
                      QLineEdit* edit);

// A source's clear button: the cancel icon, a pointing hand, and the tip also read out by screen
// readers.
void SetUpClearButton(QToolButton* button, const QString& toolTip);

// The element's three outputs: a whole page saved as HTML, the element alone saved as text (both
// through the window's one save dialog), and the element copied to the clipboard.
void SaveMediaPage(DesktopServices& services, QWidget* parent, FileDialog& dialog,
                   const LineList& page);
void SaveMediaElement(DesktopServices& services, QWidget* parent, FileDialog& dialog,
                      const LineList& element);
void CopyMediaElement(DesktopServices& services, const LineList& element);

} // namespace embedora
