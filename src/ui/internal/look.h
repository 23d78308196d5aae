#pragma once

#include "ui/desktopservices.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QIcon;
class QPushButton;
class QWidget;

namespace embedora {

// The windows' Tahoma at a pixel size; the platform's sans where Tahoma is not installed.
[[nodiscard]] QFont TahomaFont(int pixelSize, bool bold = false);

// The light grey ground and black text that the tool windows share. Every colour comes with its
// partner (text with its ground, in the window, its boxes and its buttons), so that a dark desktop
// theme never puts its light text on our light ground or our black text on its dark one.
void ApplyToolWindowLook(QWidget* window);

// Colours of a widget's own palette, each set for every state (active, inactive and disabled).
void SetColors(QWidget* widget,
               std::initializer_list<std::pair<QPalette::ColorRole, QColor>> colors);

// The windows' one style sheet (look.qss in the resources). Its rules name the window and the
// control they dress, so that a control given the whole sheet takes only its own rules.
[[nodiscard]] const QString& WindowsStyleSheet();

// Gives `widget` the windows' style sheet. Only the controls that have a look of their own get it:
// every other control keeps the desktop's style and its pair of colours.
void ApplyStyleSheet(QWidget* widget);

// The tool windows' gradient image buttons: the icon, a pointing hand, and no keyboard focus, so
// the text being edited keeps it (the mnemonics still reach them).
void MakeImageButton(QPushButton* button, const QIcon& icon);

// Widens a combo box of a fixed layout so that its longest item shows whole in the font the
// desktop gives us, growing to the left when `keepRightEdge` (a box at the window's edge).
void FitComboToItems(QComboBox* box, bool keepRightEdge);

// Asks for a file through `dialog`, set to `filter` and `defaultExt` first, and writes `lines`
// there (CR LF after each, atomically). A cancelled dialog writes nothing.
void SaveLinesAs(DesktopServices& services, QWidget* parent, FileDialog& dialog,
                 const QString& defaultExt, const QString& filter,
                 const std::vector<std::string>& lines);

} // namespace embedora
