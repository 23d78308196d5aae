// embedora-cli: the engine of Embedora for build scripts. No pauses, no windows.

#include "cli.h"

#include "fileio.h"
#include "image_messages.h"
#include "standard_fds.h"

int main(int argc, char** argv) {
    embedora::OpenStandardDescriptors();
    embedora::QuietImageLibraryMessages();
    embedora::RemoveTemporaryFilesOnSignals();
    return embedora::cli::RunCommandLine(argc, argv);
}
