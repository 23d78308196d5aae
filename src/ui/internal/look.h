#pragma once

#include "ui/desktopservices.h"

#include <QFont>
#include <QString>

#include <string>
#include <vector>

class QComboBox;
class QWidget;

namespace embedora {

// The windows' Tahoma at a pixel size; the platform's sans where Tahoma is not installed.
[[nodiscard]] QFont TahomaFont(int pixelSize, bool bold = false);

// The light grey ground and black text that the tool windows share. Every colour comes with its
// partner (text with its ground, in the window, its boxes and its buttons), so that a dark desktop
// theme never puts its light text on our light ground or our black text on its dark one.
void ApplyToolWindowLook(QWidget* window);

// Widens a combo box of a fixed layout so that its longest item shows whole in the font the
// desktop gives us, growing to the left when `keepRightEdge` (a box at the window's edge).
void FitComboToItems(QComboBox* box, bool keepRightEdge);

// Asks for a file through `dialog`, set to `filter` and `defaultExt` first, and writes `lines`
// there (CR LF after each, atomically). A cancelled dialog writes nothing.
void SaveLinesAs(DesktopServices& services, QWidget* parent, FileDialog& dialog,
                 const QString& defaultExt, const QString& filter,
                 const std::vector<std::string>& lines);

} // namespace embedora
