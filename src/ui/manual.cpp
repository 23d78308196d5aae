/*
 * Finds the manual's index page, trying the path relative to the program's folder first and the
 * source tree's copy second, the latter only for a program run from inside the build folder.
 */
#include "ui/internal/manual.h"

#include <QDir>
#include <QFileInfo>

namespace embedora {

namespace {

bool isFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

// Whether folder lies inside parent, both as the file system sees them (symlinks resolved).
bool isInside(const QString& folder, const QString& parent) {
    const QString inner = QFileInfo(folder).canonicalFilePath();
    const QString outer = QFileInfo(parent).canonicalFilePath();
    // The added slash keeps siblings apart: /a/build/bin is inside /a/build, /a/build2 is not. A
    // path that doesn't exist has an empty canonical form and counts as outside.
    return !inner.isEmpty() && !outer.isEmpty() &&
           (inner == outer || inner.startsWith(outer + QLatin1Char('/')));
}

} // namespace

QString FindManual(const QString& programFolder) {
    QString installed = QDir::cleanPath(programFolder + QLatin1Char('/') +
                                        QStringLiteral(EMBEDORA_MANUAL_FROM_BINDIR) +
                                        QStringLiteral("/index.html"));
    if (isFile(installed))
        return installed;
    QString source = QStringLiteral(EMBEDORA_SOURCE_MANUAL "/index.html");
    if (isInside(programFolder, QStringLiteral(EMBEDORA_BUILD_DIR)) && isFile(source))
        return source;
    return {};
}

} // namespace embedora
