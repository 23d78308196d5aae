#include "ui/desktopservices.h"

namespace embedora {

QString NormalizedDefaultExt(const QString& ext) {
    if (ext.isEmpty() || ext.startsWith(QLatin1Char('.')))
        return ext;
    return QLatin1Char('.') + ext;
}

QString ErrorReportText(const QString& message) {
    QString text = message;
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    text += QStringLiteral("\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
                           "Press Cancel to kill the program.");
    return text;
}

std::optional<QString> DesktopServices::openFile(QWidget* parent, FileDialog& dialog) {
    dialog.defaultExt = NormalizedDefaultExt(dialog.defaultExt);
    auto chosen = runOpenDialog(parent, dialog);
    if (chosen)
        dialog.fileName = *chosen;
    return chosen;
}

std::optional<QString> DesktopServices::saveFile(QWidget* parent, FileDialog& dialog) {
    dialog.defaultExt = NormalizedDefaultExt(dialog.defaultExt);
    auto chosen = runSaveDialog(parent, dialog);
    if (chosen)
        dialog.fileName = *chosen;
    return chosen;
}

} // namespace embedora
