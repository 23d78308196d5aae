/*
 * Gives windows their shared font and palette, widens combo boxes in fixed layouts, and writes
 * lines of text to a file the user picks. The functions keep no state between calls; each works on
 * the widget or dialog handed to it. SaveLinesAs leaves its filter and extension set in the
 * caller's dialog, so a dialog shared by several commands has to be set again before another use.
 */
#include "ui/internal/look.h"

#include "codecs/fileio.h"
#include "codecs/lines.h"

#include <QColor>
#include <QComboBox>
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

// Starts from the window's present palette and replaces only the roles listed here; the others,
// such as the highlight, stay as the desktop theme has them.
void ApplyToolWindowLook(QWidget* window) {
    QPalette pal = window->palette();
    const QColor ground(239, 239, 239);
    const QColor disabledText(128, 128, 128);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Window, ground);
        pal.setColor(group, QPalette::WindowText, Qt::black);
        pal.setColor(group, QPalette::Base, Qt::white);
        pal.setColor(group, QPalette::AlternateBase, QColor(246, 246, 246));
        pal.setColor(group, QPalette::Text, Qt::black);
        pal.setColor(group, QPalette::PlaceholderText, disabledText);
        pal.setColor(group, QPalette::Button, ground);
        pal.setColor(group, QPalette::ButtonText, Qt::black);
        pal.setColor(group, QPalette::Light, Qt::white);
        pal.setColor(group, QPalette::Midlight, QColor(227, 227, 227));
        pal.setColor(group, QPalette::Mid, QColor(160, 160, 160));
        pal.setColor(group, QPalette::Dark, QColor(160, 160, 160));
        pal.setColor(group, QPalette::Shadow, QColor(105, 105, 105));
    }
    // Disabled boxes take the window's ground instead of white, so they look flat as well as grey.
    pal.setColor(QPalette::Disabled, QPalette::Window, ground);
    pal.setColor(QPalette::Disabled, QPalette::Base, ground);
    pal.setColor(QPalette::Disabled, QPalette::Button, ground);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    pal.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

void FitComboToItems(QComboBox* box, bool keepRightEdge) {
    const QRect place = box->geometry();
    const int width = qMax(place.width(), box->sizeHint().width());
    if (width == place.width())
        return;
    // right() is left + width - 1, hence the + 1. A box at left 100 and 80 wide has right() 179;
    // widened to 120 with its right edge kept it starts at 179 + 1 - 120 = 60 and still ends at
    // 179.
    box->setGeometry(keepRightEdge ? place.right() + 1 - width : place.left(), place.top(), width,
                     place.height());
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
