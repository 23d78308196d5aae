#pragma once

namespace embedora {

// Keeps the image libraries' own diagnostics ("libpng error: ...", "Corrupt JPEG data: ...",
// libtiff's complaints, anything logged while a picture decodes) off standard error for the rest of
// the run; the loader's errors already say what went wrong. Installs a Qt message handler that
// drops the image-reading categories and hands every other message to the handler before it, so
// call it once at start-up, before any thread logs. Nothing else is touched: standard error stays
// where it is for everything else.
void QuietImageLibraryMessages();

// Sends what libtiff would print to standard error through Qt's logging instead (category
// "embedora.imageio.tiff"); libpng's warnings reach "embedora.imageio.png" from the PNG reader's
// own hooks. Done once; the picture loader does it before its first decode.
void RouteImageLibraryMessages();

// Marks the calling thread as decoding a picture for as long as it lives: whatever Qt logs on
// that thread meanwhile (its buffer complaining about a seek past the end of a cut file, say)
// comes from the image reader, and QuietImageLibraryMessages drops it too.
class ImageDecodingScope {
public:
    ImageDecodingScope();
    ~ImageDecodingScope();
    ImageDecodingScope(const ImageDecodingScope&) = delete;
    ImageDecodingScope& operator=(const ImageDecodingScope&) = delete;
};

} // namespace embedora
