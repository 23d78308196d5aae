#pragma once

namespace embedora {

// What every program of ours sets for the whole process before it reads a picture; call it in
// main(), before any thread starts:
// - logging rules that turn the image libraries' categories off ("qt.gui.imageio*", "qt.svg*",
//   "embedora.imageio*"): their complaints about a broken file ("Corrupt JPEG data: ...") are
//   already in the loader's error. Qt applies QT_LOGGING_RULES after these, so a developer
//   turns them back on with, say, QT_LOGGING_RULES="qt.gui.imageio*=true".
// - Qt's image allocation limit at the picture loader's kDecodeLimitMiB.
// - libtiff's messages through Qt's logging (RouteImageLibraryMessages).
void SetUpProcessForPictures();

} // namespace embedora
