#pragma once

namespace embedora {

// Sends what libtiff would print to standard error through Qt's logging instead (category
// "embedora.imageio.tiff"), where a program's category rules decide whether it is shown; libpng's
// warnings reach "embedora.imageio.png" from the PNG reader's own hooks. libtiff's handlers are
// the whole process's, so this is the program's call, made once at start-up: the picture loader
// never makes it itself. Without it libtiff keeps printing to standard error.
void RouteImageLibraryMessages();

} // namespace embedora
