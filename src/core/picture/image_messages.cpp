// The image libraries' messages routed through Qt's logging, where a program can filter them by
// category, instead of straight to standard error.
#include "core/picture/image_messages.h"

#include <QByteArrayView>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <tiffio.h>

#include <atomic>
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

std::atomic<QtMessageHandler> g_nextHandler{nullptr};
thread_local int t_decoding = 0;

bool isImageLibraryCategory(const char* category) {
    const QByteArrayView name(category ? category : "");
    return name.startsWith("qt.gui.imageio") || name.startsWith("embedora.imageio");
}

void dropImageLibraryMessages(QtMsgType type, const QMessageLogContext& context,
                              const QString& message) {
    if (type != QtFatalMsg && (t_decoding > 0 || isImageLibraryCategory(context.category)))
        return;
    if (const QtMessageHandler next = g_nextHandler.load())
        next(type, context, message);
}

} // namespace

void RouteImageLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        // libtiff's handlers are global to the process, so they also serve the toolkit's TIFF
        // reader, which sets none of its own.
        TIFFSetErrorHandler(tiffMessage);
        TIFFSetWarningHandler(tiffMessage);
    });
}

ImageDecodingScope::ImageDecodingScope() {
    ++t_decoding;
}

ImageDecodingScope::~ImageDecodingScope() {
    --t_decoding;
}

void QuietImageLibraryMessages() {
    RouteImageLibraryMessages();
    g_nextHandler = qInstallMessageHandler(dropImageLibraryMessages);
}

} // namespace embedora
