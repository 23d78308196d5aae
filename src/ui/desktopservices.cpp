/*
 * Wraps the virtual file dialogs with what each showing needs before and after it. openFile and
 * saveFile both go through RunRemembering and differ in the virtual method they pass; it corrects
 * the stored extension, runs the dialog on a const view and keeps a confirmed name.
 * ErrorReportText separately builds the text of the error report.
 */
#include "ui/desktopservices.h"

#include <utility>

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

namespace {

// Both dialogs take the extension with or without its dot, and remember the name chosen for
// their next showing.
template <typename Run> std::optional<QString> RunRemembering(FileDialog& dialog, Run run) {
    dialog.defaultExt = NormalizedDefaultExt(dialog.defaultExt);
    auto chosen = run(std::as_const(dialog));
    // A cancel arrives as an empty optional, so the name from an earlier showing stays in place.
    if (chosen)
        dialog.fileName = *chosen;
    return chosen;
}

} // namespace

std::optional<QString> DesktopServices::openFile(QWidget* parent, FileDialog& dialog) {
    return RunRemembering(dialog,
                          [&](const FileDialog& shown) { return runOpenDialog(parent, shown); });
}

std::optional<QString> DesktopServices::saveFile(QWidget* parent, FileDialog& dialog) {
    return RunRemembering(dialog,
                          [&](const FileDialog& shown) { return runSaveDialog(parent, shown); });
}

} // namespace embedora
