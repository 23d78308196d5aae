#pragma once

#include "desktopservices.h"

#include <QFont>
#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace embedora {

// The windows' Tahoma at a pixel size; the platform's sans where Tahoma is not installed.
[[nodiscard]] QFont TahomaFont(int pixelSize, bool bold = false);

// The light grey ground and black text that the tool windows share.
void ApplyToolWindowLook(QWidget* window);

// Asks for a file through `dialog`, set to `filter` and `defaultExt` first, and writes `lines`
// there (CR LF after each, atomically). A cancelled dialog writes nothing.
void SaveLinesAs(DesktopServices& services, QWidget* parent, FileDialog& dialog,
                 const QString& defaultExt, const QString& filter,
                 const std::vector<std::string>& lines);

} // namespace embedora
