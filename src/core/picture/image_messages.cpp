// The image libraries' messages routed through Qt's logging, where a program can filter them by
// category, instead of straight to standard error.
#include "core/picture/image_messages.h"

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <tiffio.h>

#include <cstdarg>
#include <mutex>

namespace embedora {

namespace {

Q_LOGGING_CATEGORY(lcTiff, "embedora.imageio.tiff")

void tiffMessage(const char* module, const char* format, va_list arguments) {
    const QString text = QString::vasprintf(format, arguments);
    if (module)
        qCWarning(lcTiff, "%s: %s", module, qUtf8Printable(text));
    else
        qCWarning(lcTiff, "%s", qUtf8Printable(text));
}

} // namespace

void RouteImageLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Also serves the toolkit's TIFF reader, which sets no handlers of its own.
        TIFFSetErrorHandler(tiffMessage);
        TIFFSetWarningHandler(tiffMessage);
    });
}

} // namespace embedora
