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
#include <dlfcn.h>
#include <mutex>

namespace embedora {

namespace {

Q_LOGGING_CATEGORY(lcPng, "embedora.imageio.png")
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

// The toolkit's PNG reader and writer leave libpng's error hook empty, and libpng then prints
// "libpng error: ..." to standard error before it gives up. Every program linked with the core
// defines the hook setter itself (the dynamic linker prefers the program's definition), fills an
// empty error hook with one that logs through Qt, and passes everything on to libpng's own.
namespace {

using PngMessageFunction = void (*)(void* png, const char* message);
using PngSetErrorFunction = void (*)(void* png, void* errorData, PngMessageFunction error,
                                     PngMessageFunction warning);

[[noreturn]] void pngError(void* png, const char* message) {
    qCWarning(embedora::lcPng, "libpng error: %s", message);
    // As libpng's own handler ends: back to the reader's setjmp.
    using PngLongJump = void (*)(void* png, int value);
    static const auto longJump = reinterpret_cast<PngLongJump>(dlsym(RTLD_DEFAULT, "png_longjmp"));
    longJump(png, 1);
    std::abort();
}

} // namespace

extern "C" void png_set_error_fn(void* png, void* errorData, PngMessageFunction error,
                                 PngMessageFunction warning) {
    static const auto libpngSetter =
        reinterpret_cast<PngSetErrorFunction>(dlsym(RTLD_NEXT, "png_set_error_fn"));
    if (libpngSetter)
        libpngSetter(png, errorData, error ? error : pngError, warning);
}
