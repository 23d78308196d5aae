#include "look.h"

#include "fileio.h"
#include "lines.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace embedora {

QFont TahomaFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void ApplyToolWindowLook(QWidget* window) {
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, QColor(239, 239, 239));
    pal.setColor(QPalette::WindowText, Qt::black);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

void SaveLinesAs(DesktopServices& services, QWidget* parent, FileDialog& dialog,
                 const QString& defaultExt, const QString& filter,
                 const std::vector<std::string>& lines) {
    dialog.defaultExt = defaultExt;
    dialog.filter = filter;
    const auto path = services.saveFile(parent, dialog);
    if (!path)
        return;
    WriteWholeFile(path->toStdString(), LinesToText(lines));
}

} // namespace embedora
