// Build tool: writes the program icon as PNG files for installation.
// Usage: embedora-iconwriter <size> <file.png> [<size> <file.png> ...]
#include "icons.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s <size> <file.png> [...]\n", argv[0]);
        return EXIT_FAILURE;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const int size = std::atoi(argv[i]);
        const QString file = QString::fromLocal8Bit(argv[i + 1]);
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (size <= 0 || !embedora::icons::ProgramIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", argv[i + 1]);
            return EXIT_FAILURE;
        }
    }
    return EXIT_SUCCESS;
}
